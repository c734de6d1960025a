/*
 * Checks the text forms of network addresses and GUIDs in both directions, along with host name
 * resolution. Each parser returns a bool and writes through an out parameter, so the tests also
 * inspect that parameter after a refusal, where it must keep its old value.
 */
#include <gtest/gtest.h>

#include "Platform/NetworkKit/NetworkTypes.h"

TEST(NetworkTypes, AddressTextWithAndWithoutPort)
{
  const SystemAddress a = MakeSystemAddress(192, 168, 0, 17, 23466);
  EXPECT_EQ(SystemAddressToString(a), "192.168.0.17:23466");
  EXPECT_EQ(SystemAddressToString(a, false), "192.168.0.17");
  EXPECT_EQ(SystemAddressToString(kUnassignedSystemAddress), "255.255.255.255:65535");
}

TEST(NetworkTypes, AddressParsingAcceptsOnlyDottedAddressesAndPorts)
{
  struct Case { const char* text; bool ok; SystemAddress expected; };
  // Only the first row lacks a port, so it alone shows the fallback port 7. A port of 000001 is
  // refused for its six digits although its value would fit.
  const Case cases[] = {
    {"127.0.0.1", true, MakeSystemAddress(127, 0, 0, 1, 7)},
    {"10.0.0.2:50005", true, MakeSystemAddress(10, 0, 0, 2, 50005)},
    {"1.2.3.4:0", true, MakeSystemAddress(1, 2, 3, 4, 0)},
    {"1.2.3.4:65535", true, MakeSystemAddress(1, 2, 3, 4, 65535)},
    {"1.2.3.4:65536", false, {}},
    {"1.2.3.4:", false, {}},
    {"1.2.3.4:12a", false, {}},
    {"1.2.3.4:000001", false, {}},
    {"1.2.3.4:-1", false, {}},
    {"1.2.3", false, {}},
    {"256.1.1.1", false, {}},
    {"", false, {}},
    {":80", false, {}},
    {"example", false, {}},
    {"1.2.3.4.5.6.7.8.9.10.11.12", false, {}},
  };
  for (const Case& c : cases)
  {
    // A pattern that no row expects, so a refused text that still wrote part of its result fails
    // the comparison below.
    SystemAddress out{0xAAAAAAAA, 0xBBBB};
    EXPECT_EQ(SystemAddressFromString(c.text, 7, out), c.ok) << c.text;
    const SystemAddress expected = c.ok ? c.expected : SystemAddress{0xAAAAAAAA, 0xBBBB};
    EXPECT_EQ(out, expected) << c.text;
  }
  SystemAddress out{};
  EXPECT_FALSE(SystemAddressFromString(nullptr, 0, out));
  EXPECT_TRUE(ResolveSystemAddress("localhost", 9, out));
  EXPECT_EQ(SystemAddressToString(out), "127.0.0.1:9");
}

TEST(NetworkTypes, GuidDecimalText)
{
  EXPECT_EQ(NetworkGuidToString(NetworkGuid{0}), "0");
  EXPECT_EQ(NetworkGuidToString(NetworkGuid{12345678901234567890ull}), "12345678901234567890");
  EXPECT_EQ(NetworkGuidToString(kUnassignedNetworkGuid), "18446744073709551615");
  NetworkGuid g{1};
  EXPECT_TRUE(NetworkGuidFromString("18446744073709551615", g));
  EXPECT_EQ(g, kUnassignedNetworkGuid);
  // One more than the largest 64-bit value: it must be refused, not wrapped round to 0.
  EXPECT_FALSE(NetworkGuidFromString("18446744073709551616", g));
  EXPECT_FALSE(NetworkGuidFromString("12x", g));
  EXPECT_FALSE(NetworkGuidFromString("", g));
  EXPECT_EQ(g, kUnassignedNetworkGuid);
  EXPECT_NE(GenerateNetworkGuid(), GenerateNetworkGuid());
}
