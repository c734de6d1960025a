/*
 * Tests named remote calls at two levels. WriteCall and ReadCall are checked directly against
 * fixed byte vectors, with no network involved. Two connected loopback peers then send calls, and
 * a handler registered on the server copies what it receives into a record the test can inspect.
 * One byte vector, a timestamped call to "Hi", serves as both the expected writer output and the
 * reader's valid input, so a layout change shows up on both sides.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Tests/Support/LoopbackPeers.h"
#include "Tests/Support/BitStreamBytes.h"

using namespace LoopbackPeers;

namespace
{
  struct ReceivedCall
  {
    int calls = 0;
    std::string name;
    std::vector<uint8_t> bits;
    uint32_t bitCount = 0;
    SystemAddress sender = kUnassignedSystemAddress;
    bool hasTimestamp = false;
    uint64_t timestamp = 0;
  };

  void Record(RPCParameters* p)
  {
    // userData is the pointer given at registration, so a test that registers Record must pass a
    // ReceivedCall; a null one would be dereferenced here.
    ReceivedCall& r = *static_cast<ReceivedCall*>(p->userData);
    r.name = p->functionName;
    // The bit count is rounded up to whole bytes: 3 bits give (3 + 7) / 8 = 1 byte, and 0 bits
    // give an empty vector.
    r.bits.assign(p->input, p->input + (p->numberOfBitsOfData + 7) / 8);
    r.bitCount = p->numberOfBitsOfData;
    r.sender = p->sender;
    r.hasTimestamp = p->hasTimestamp;
    r.timestamp = p->remoteTimestamp;
    ++r.calls;
  }

  // Both peers read the same stopped clock, so a timestamp arrives as sent.
  uint64_t StoppedClock(void*) { return 500000; }

  BitStream ThreeBits()
  {
    // Three bits do not fill a byte. Padded with zeros on the right, 101 becomes 1010 0000, the
    // 0xA0 that the tests expect.
    BitStream s;
    s.Write(true);
    s.Write(false);
    s.Write(true);
    return s;
  }

  // "Hi" with the bits 101, timestamp 0x0102030405060708.
  const std::vector<uint8_t> kTimestampedCall = {27, 1, 2, 3, 4, 5, 6, 7, 8, 11, 2, 'H', 'i', 0, 0, 0, 3, 0xA0};
}

// The call layout, byte by byte: timestamp header, id, name, bit count, bits;
// with a relay target the relay id (and for 134 the client's address) first.
TEST(NetworkRPC, CallLayoutIsPinnedWithAndWithoutRelayPrefix)
{
  const BitStream bits = ThreeBits();
  const uint64_t time = 0x0102030405060708ull;
  BitStream plain;
  ASSERT_TRUE(NetworkRPC::WriteCall(plain, "Hi", &bits, &time, 0, kUnassignedSystemAddress));
  EXPECT_EQ(Bytes(plain), kTimestampedCall);

  const SystemAddress client = MakeSystemAddress(127, 0, 0, 1, 0x1234);
  BitStream toServer, toClient;
  ASSERT_TRUE(NetworkRPC::WriteCall(toServer, "Hi", &bits, &time, 133, client));
  ASSERT_TRUE(NetworkRPC::WriteCall(toClient, "Hi", &bits, &time, 134, client));
  // With 133 only the id goes in front; the client address passed to WriteCall does not appear in
  // the bytes.
  std::vector<uint8_t> expected = {133};
  expected.insert(expected.end(), kTimestampedCall.begin(), kTimestampedCall.end());
  EXPECT_EQ(Bytes(toServer), expected);
  // 127.0.0.1 inverted bit by bit, then the port.
  expected = {134, 0x80, 0xFF, 0xFF, 0xFE, 0x12, 0x34};
  expected.insert(expected.end(), kTimestampedCall.begin(), kTimestampedCall.end());
  EXPECT_EQ(Bytes(toClient), expected);

  // The three refused calls share one stream, so the final zero check also shows that no partial
  // header is left behind. The 256-character name is one more than the single length byte can
  // express.
  BitStream untouched;
  EXPECT_FALSE(NetworkRPC::WriteCall(untouched, "Hi", &bits, nullptr, 135, client));
  EXPECT_FALSE(NetworkRPC::WriteCall(untouched, "", &bits, nullptr, 0, kUnassignedSystemAddress));
  EXPECT_FALSE(NetworkRPC::WriteCall(untouched, std::string(256, 'x').c_str(), nullptr, nullptr, 0, kUnassignedSystemAddress));
  EXPECT_EQ(untouched.GetNumberOfBitsUsed(), 0u);
}

TEST(NetworkRPC, ReaderRefusesEveryShortOrMalformedCall)
{
  NetworkRPC::Call call;
  // An empty string means success and any other string is a refusal. The full vector must pass
  // first, or the refusals below would prove little.
  ASSERT_EQ(NetworkRPC::ReadCall(kTimestampedCall.data(), kTimestampedCall.size(), call), "");
  EXPECT_EQ(call.name, "Hi");
  EXPECT_TRUE(call.hasTimestamp);
  EXPECT_EQ(call.timestamp, 0x0102030405060708ull);
  EXPECT_EQ(call.parameterBits, 3u);
  EXPECT_EQ(call.parameters, std::vector<uint8_t>{0xA0});

  // Every cut of the call is refused, wherever it falls.
  for (size_t length = 0; length < kTimestampedCall.size(); ++length)
  {
    NetworkRPC::Call cut;
    EXPECT_NE(NetworkRPC::ReadCall(kTimestampedCall.data(), length, cut), "") << "length " << length;
  }
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // Most entries break one rule in an otherwise plausible call. A count of 9 needs two bytes but
  // one follows. The huge count guards the rounding: in 32 bits 0xFFFFFFFF + 7 wraps to 6, and 6 /
  // 8 is 0 bytes, which would match the empty remainder.
  const Case cases[] = {
    {"bit count past the end", {11, 1, 'a', 0, 0, 0, 9, 0xFF}},
    {"huge bit count", {11, 1, 'a', 0xFF, 0xFF, 0xFF, 0xFF}},
    {"empty name", {11, 0, 0, 0, 0, 0}},
    {"name past the end", {11, 200, 'a', 'b'}},
    {"NUL in the name", {11, 2, 'a', 0, 0, 0, 0, 0}},
    {"bytes after the bits", {11, 1, 'a', 0, 0, 0, 1, 0x80, 0}},
    {"another id", {12, 1, 'a', 0, 0, 0, 0}},
    {"timestamp before another id", {27, 0, 0, 0, 0, 0, 0, 0, 0, 12}},
  };
  for (const Case& c : cases)
  {
    NetworkRPC::Call refused;
    EXPECT_NE(NetworkRPC::ReadCall(c.bytes.data(), c.bytes.size(), refused), "") << c.what;
  }
}

// Calls between two loopback peers: Receive runs them on the receiving thread
// and hands over only the other packets; the timestamp and the bits arrive
// as sent.
TEST(NetworkRPC, CallsRunByNameWithAndWithoutTimestamp)
{
  Pair pair(4, StoppedClock, nullptr, StoppedClock);
  ASSERT_NO_FATAL_FAILURE(pair.ConnectAndWait());
  ReceivedCall received;
  ASSERT_TRUE(pair.server.RegisterAsRemoteProcedureCall("Hi", Record, &received));

  const BitStream bits = ThreeBits();
  for (const bool withTimestamp : {false, true})
  {
    SCOPED_TRACE(withTimestamp);
    // Reset in place, because the server keeps the address registered above; this also brings
    // calls back to 0 for the second round.
    received = ReceivedCall{};
    const uint64_t time = 424242;
    ASSERT_TRUE(pair.client.RPC("Hi", &bits, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false,
                                withTimestamp ? &time : nullptr));
    // A marker packet sent after the call with the same ordering and channel. Once it arrives, the
    // call has already been handled, so the record can be checked without a further wait.
    const uint8_t after[] = {200, 1};
    ASSERT_TRUE(pair.client.Send(after, sizeof after, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
    PacketPtr next = WaitFor(pair.server, [](const Packet& p) { return p.data[0] == 200; });
    ASSERT_TRUE(next);
    EXPECT_EQ(received.calls, 1);
    EXPECT_EQ(received.name, "Hi");
    EXPECT_EQ(received.bitCount, 3u);
    EXPECT_EQ(received.bits, std::vector<uint8_t>{0xA0});
    EXPECT_EQ(received.sender, pair.ClientAddress());
    EXPECT_EQ(received.hasTimestamp, withTimestamp);
    EXPECT_EQ(received.timestamp, withTimestamp ? time : 0u);
  }
}

TEST(NetworkRPC, UnknownNameComesBackAsErrorTextForTheDispatcher)
{
  Pair pair;
  ASSERT_NO_FATAL_FAILURE(pair.ConnectAndWait());
  ASSERT_TRUE(pair.client.RPC("Nobody", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false, nullptr));
  PacketPtr call;
  for (int i = 0; i < kPollRounds && !call; ++i)
  {
    // ReceiveIgnoreRPC hands the call over as a packet instead of running it, so the test can pass
    // it to HandleRPCPacket itself. The deleter keeps a pointer to the server, which outlives the
    // packet because pair is declared before call.
    if (Packet* p = pair.server.ReceiveIgnoreRPC())
      call = PacketPtr(p, PacketDeleter{&pair.server});
    else
      ShortSleep();
  }
  ASSERT_TRUE(call);
  ASSERT_EQ(call->data[0], ID_RPC);
  const std::string error = pair.server.HandleRPCPacket(call->data, call->length, call->systemAddress);
  EXPECT_NE(error.find("\"Nobody\""), std::string::npos) << error;
  // Three bytes cut the call off inside its name, so the handler must report an error here too.
  EXPECT_NE(pair.server.HandleRPCPacket(call->data, 3, call->systemAddress), "");
  EXPECT_FALSE(pair.server.RegisterAsRemoteProcedureCall("", Record, nullptr));
  EXPECT_FALSE(pair.server.UnregisterAsRemoteProcedureCall("Nobody"));
}
