// The connection tester against the tester double on 127.0.0.1: NAT type
// results, the public-address port test, the 60-second error hold and the
// time-out, all on the manager's injected clock.
#include <gtest/gtest.h>

#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkManager.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/LoopbackConnectionTester.h"

using namespace NetworkTest;

namespace
{
  // The verdict picks the kind of test: false leads to the NAT test, true to the port test unless
  // the caller forces NAT.
  bool Public() { return true; }
  bool Private() { return false; }

  // A manager whose tester is the double, with the public-address verdict given.
  void PointAt(Managed& managed, const SystemAddress& tester, ConnectionTester::PublicAddressCheck check)
  {
    managed->SetConnectionTesterAddress(tester);
    managed->GetConnectionTester()->SetPublicAddressCheck(check);
  }

  bool WaitForResult(Managed& managed)
  {
    // -1 stands for no result yet. An error, -2, ends the wait as well, so callers still have to
    // check the value.
    return PumpUntil({&managed}, [&] { return managed->GetConnectionTestResult() != -1; });
  }
}

TEST(ConnectionTester, NatTypesGiveTheirResultsAndAnUnknownTypeIsAnError)
{
  LoopbackConnectionTester tester;
  ASSERT_TRUE(tester.Start());
  struct Case
  {
    uint8_t natType;
    int32_t result;
  };
  // Types 0 to 4 have results of their own; 5 and 255, the first and last values past them, are
  // errors.
  const Case cases[] = {{0, 2}, {1, 7}, {2, 8}, {3, 5}, {4, 6}, {5, -2}, {255, -2}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.natType));
    tester.SetNatType(c.natType);
    // A finished result is cached by the manager, so each case needs a new one.
    Managed managed;
    PointAt(managed, tester.GetAddress(), &Private);
    EXPECT_EQ(-1, managed->TestConnection(false, false));
    EXPECT_EQ(-1, managed->TestConnection(false, true)) << "a call while testing starts nothing";
    ASSERT_TRUE(WaitForResult(managed));
    EXPECT_EQ(c.result, managed->GetConnectionTestResult());
    EXPECT_EQ(ConnectionTester::kIdle, managed->GetConnectionTester()->GetState());
  }
}

TEST(ConnectionTester, ANatTestCanBeForcedOnAPublicAddressAndTheCachedResultStays)
{
  LoopbackConnectionTester tester;
  ASSERT_TRUE(tester.Start());
  tester.SetNatType(1);
  Managed managed;
  PointAt(managed, tester.GetAddress(), &Public);
  // The first argument forces the NAT test in spite of the public verdict, so the answer is 7, the
  // result of type 1, and not one of the port test.
  EXPECT_EQ(-1, managed->TestConnection(true, false));
  ASSERT_TRUE(WaitForResult(managed));
  EXPECT_EQ(7, managed->TestConnection(true, false)) << "cached";

  // A new address (even the same one) forgets the result: the next call tests again.
  managed->SetConnectionTesterAddress(tester.GetAddress());
  EXPECT_EQ(-1, managed->GetConnectionTestResult());
  // Switching the type makes the repeat visible: 6 can only come from a second test, as the cached
  // answer was 7.
  tester.SetNatType(4);
  EXPECT_EQ(-1, managed->TestConnection(true, false));
  ASSERT_TRUE(WaitForResult(managed));
  EXPECT_EQ(6, managed->GetConnectionTestResult());
}

TEST(ConnectionTester, PublicAddressTestsNeedARunningServerAndReportItsPort)
{
  LoopbackConnectionTester tester;
  ASSERT_TRUE(tester.Start());
  tester.SetConnectAttempts(4, 100);

  Managed client;
  PointAt(client, tester.GetAddress(), &Public);
  // A port test needs a port to connect back to, so without a server the result 4 comes from the
  // call itself and no test is started.
  EXPECT_EQ(4, client->TestConnection(false, false)) << "no server: answered at once";
  EXPECT_EQ(ConnectionTester::kIdle, client->GetConnectionTester()->GetState());

  // The tester connects back to the server's port: the new connection is the answer.
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  PointAt(server, tester.GetAddress(), &Public);
  EXPECT_EQ(-1, server->TestConnection(false, false));
  ASSERT_TRUE(WaitForResult(server));
  // The same 2 that NAT type 0 gives; the caller cannot tell from it which test ran.
  EXPECT_EQ(2, server->GetConnectionTestResult());
  EXPECT_EQ(0, server->GetConnectionCount()) << "the tester is no player";

  // A server that takes no one in: the port counts as blocked.
  Managed full;
  ASSERT_EQ(0, full->InitializeServer(0, 0, false));
  PointAt(full, tester.GetAddress(), &Public);
  EXPECT_EQ(-1, full->TestConnection(false, false));
  ASSERT_TRUE(WaitForResult(full));
  EXPECT_EQ(3, full->GetConnectionTestResult());
}

TEST(ConnectionTester, AnErrorHoldsForSixtySecondsThenANewTestRuns)
{
  LoopbackConnectionTester tester;
  ASSERT_TRUE(tester.Start());
  tester.SetNatType(9);
  Managed managed;
  managed.realtime = 100.0;
  PointAt(managed, tester.GetAddress(), &Private);
  EXPECT_EQ(-1, managed->TestConnection(false, false));
  ASSERT_TRUE(WaitForResult(managed));
  EXPECT_EQ(-2, managed->GetConnectionTestResult());

  tester.SetNatType(2);
  // 100 + 60 is 160: at exactly 160.0 the error still holds, and at 160.5 it has run out. The new
  // type is set before both calls, so the -2 is the held error and not a fresh answer.
  managed.realtime = 160.0;
  EXPECT_EQ(-2, managed->TestConnection(false, true)) << "even a forced test waits out the error";
  managed.realtime = 160.5;
  EXPECT_EQ(-1, managed->TestConnection(false, true));
  ASSERT_TRUE(WaitForResult(managed));
  EXPECT_EQ(8, managed->GetConnectionTestResult());
}

TEST(ConnectionTester, ATestWithoutAnAnswerTimesOutAfterSixtySeconds)
{
  // A peer that accepts connections and answers nothing.
  NetworkPeer silent;
  ASSERT_TRUE(silent.Startup(4, 0));
  Managed managed;
  PointAt(managed, LoopbackPeers::Loopback(silent.GetListenPort()), &Private);
  EXPECT_EQ(-1, managed->TestConnection(false, false));
  managed->NetworkUpdate();
  EXPECT_EQ(-1, managed->GetConnectionTestResult());

  LogCapture log;
  // The injected clock jumps past the limit, so nothing waits for a real minute. The next update
  // is what notices it and ends the test.
  managed.realtime = 60.5;
  managed->NetworkUpdate();
  EXPECT_EQ(-2, managed->GetConnectionTestResult());
  EXPECT_EQ(ConnectionTester::kIdle, managed->GetConnectionTester()->GetState());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Timeout during connection test"));
}

TEST(ConnectionTester, NatTypeAnswersOfTheWrongLengthAreNoResult)
{
  struct Case
  {
    std::vector<uint8_t> bytes;
    bool read;
    int32_t result;
  };
  // An answer counts only if it has the right id and exactly one byte after it. 6 is read all the
  // same and becomes -2, because an unknown type is an error while a malformed packet is not an
  // answer at all.
  const Case cases[] = {
    {{ID_NAT_TYPE_DETECTION_RESULT, 3}, true, 5},
    {{ID_NAT_TYPE_DETECTION_RESULT, 6}, true, -2},
    {{ID_NAT_TYPE_DETECTION_RESULT}, false, 0},
    {{ID_NAT_TYPE_DETECTION_RESULT, 0, 0}, false, 0},
    {{ID_NAT_TYPE_DETECTION_REQUEST, 0}, false, 0},
  };
  for (const Case& c : cases)
  {
    std::vector<uint8_t> bytes = c.bytes;
    const Packet packet{LoopbackPeers::Loopback(1), NetworkGuid{1}, uint32_t(bytes.size()),
                        uint32_t(bytes.size() * 8), bytes.data()};
    // The rejected rows expect the 0 to survive: a packet that isn't read must leave the result
    // alone.
    int32_t result = 0;
    EXPECT_EQ(c.read, ConnectionTester::ResultFromNatType(packet, result)) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(c.result, result) << ::testing::PrintToString(c.bytes);
  }
}
