/*
 * Pins the kit's handshake and its connectionless datagrams to exact bytes, then feeds the parsers
 * both good and damaged input. Writers return complete messages, so the parser tests start from a
 * written message and change one thing at a time: cut it, lengthen it or alter a byte. Control
 * messages must fit their length exactly or they come back as kInvalid. The connectionless parser
 * has to tell three cases apart: another protocol's traffic, a damaged datagram of the kit, and a
 * valid one.
 */
#include <gtest/gtest.h>

#include <vector>
#include "Platform/NetworkKit/NetworkKitProtocol.h"
#include "Platform/NetworkKit/NetworkTypes.h"

using namespace NetworkKitProtocol;

// The handshake as laid out in WIRE.md, byte by byte.
TEST(NetworkKitProtocol, HelloHasItsGoldenBytes)
{
  const std::vector<uint8_t> expected = {
    0x01,                                            // hello
    'B', 'R', 'N', 'K',                              // magic
    0x00, 0x00, 0x00, 0x02,                          // protocol version
    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // GUID
    0x80, 0xFF, 0xFF, 0xFE, 0x1F, 0x90,              // 127.0.0.1 (bits inverted), port 8080
    0x02, 'p', 'w'};                                 // password
  EXPECT_EQ(WriteHello(NetworkGuid{0x0102030405060708ull}, MakeSystemAddress(127, 0, 0, 1, 8080), "pw"), expected);
  // The welcome is shorter than the hello: type, GUID and address, 1 + 8 + 6 = 15 bytes, without
  // magic or version. The host bytes are inverted (10 becomes 0xF5), the port is not.
  EXPECT_EQ(WriteWelcome(NetworkGuid{0x1122334455667788ull}, MakeSystemAddress(10, 1, 2, 3, 0x1234)),
            (std::vector<uint8_t>{0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                                  0xF5, 0xFE, 0xFD, 0xFC, 0x12, 0x34}));
  EXPECT_EQ(WriteRefuse(23), (std::vector<uint8_t>{0x03, 23}));
  EXPECT_EQ(WritePong(1, 2), (std::vector<uint8_t>{0x05, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2}));
  // Five prefix bytes and a type, then the time in eight bytes and a final byte for the flag.
  EXPECT_EQ(WriteUnconnectedPing(0x10, true),
            (std::vector<uint8_t>{0x7F, 0xFF, 'B', 'N', 'K', 0x01, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x01}));
}

TEST(NetworkKitProtocol, ControlParserTakesOnlyExactLengths)
{
  std::vector<uint8_t> hello = WriteHello(NetworkGuid{42}, MakeSystemAddress(192, 168, 0, 9, 25000), "secret");
  ControlMessage m = ParseControl(hello.data(), hello.size());
  ASSERT_EQ(m.kind, kHello);
  EXPECT_EQ(m.guid, NetworkGuid{42});
  EXPECT_EQ(m.seenAddress, MakeSystemAddress(192, 168, 0, 9, 25000));
  EXPECT_EQ(m.password, "secret");
  EXPECT_EQ(m.protocolVersion, kProtocolVersion);
  const std::vector<uint8_t> welcome = WriteWelcome(NetworkGuid{43}, MakeSystemAddress(1, 2, 3, 4, 5));
  m = ParseControl(welcome.data(), welcome.size());
  ASSERT_EQ(m.kind, kWelcome);
  EXPECT_EQ(m.seenAddress, MakeSystemAddress(1, 2, 3, 4, 5));
  EXPECT_EQ(ParseControl(welcome.data(), welcome.size() - 1).kind, kInvalid);

  // One byte short, one byte long, a length byte that claims more than is there.
  EXPECT_EQ(ParseControl(hello.data(), hello.size() - 1).kind, kInvalid);
  std::vector<uint8_t> longer = hello;
  longer.push_back(0);
  EXPECT_EQ(ParseControl(longer.data(), longer.size()).kind, kInvalid);
  std::vector<uint8_t> claims = hello;
  // The fixed part is 1 + 4 + 4 + 8 + 6 = 23 bytes, so index 23 is the password's length byte. It
  // now claims 255 where only six bytes follow, and the parser must not read beyond them.
  claims[23] = 255;
  EXPECT_EQ(ParseControl(claims.data(), claims.size()).kind, kInvalid);
  std::vector<uint8_t> badMagic = hello;
  // Turns the first magic byte from 'B' into 'C'; a single wrong bit is enough for a refusal.
  badMagic[1] ^= 1;
  EXPECT_EQ(ParseControl(badMagic.data(), badMagic.size()).kind, kInvalid);

  // A pong carries two 64-bit times and is 17 bytes long, so three bytes are refused before either
  // time is read.
  const std::vector<uint8_t> shortPong = {0x05, 0, 0};
  EXPECT_EQ(ParseControl(shortPong.data(), shortPong.size()).kind, kInvalid);
  const std::vector<uint8_t> unknown = {0x09};
  EXPECT_EQ(ParseControl(unknown.data(), unknown.size()).kind, kInvalid);
  // An empty message has no type byte, so the length must be checked before the pointer is used.
  EXPECT_EQ(ParseControl(nullptr, 0).kind, kInvalid);
}

TEST(NetworkKitProtocol, UnconnectedParserTellsOursFromEnetTraffic)
{
  // Without the five-byte prefix a datagram is reported as kNotOurs, not as invalid, which keeps
  // ENet's own traffic apart from damaged datagrams of the kit.
  const std::vector<uint8_t> enetLike = {0x8F, 0xFF, 0x00, 0x02};
  EXPECT_EQ(ParseUnconnected(enetLike.data(), enetLike.size()).kind, kNotOurs);
  // The whole prefix but no type byte: this one claims to be the kit's, so it counts as invalid
  // rather than foreign.
  const std::vector<uint8_t> prefixOnly = {0x7F, 0xFF, 'B', 'N', 'K'};
  EXPECT_EQ(ParseUnconnected(prefixOnly.data(), prefixOnly.size()).kind, kUnconnectedInvalid);
  std::vector<uint8_t> ping = WriteUnconnectedPing(77, false);
  UnconnectedMessage m = ParseUnconnected(ping.data(), ping.size());
  EXPECT_EQ(m.kind, kUnconnectedPing);
  EXPECT_EQ(m.time, 77u);
  // The last byte of a ping is its flag, which may be 0 or 1; 2 makes the datagram invalid even
  // though its length is right.
  ping.back() = 2;
  EXPECT_EQ(ParseUnconnected(ping.data(), ping.size()).kind, kUnconnectedInvalid);
  const uint8_t payload[2] = {253, 9};
  std::vector<uint8_t> data = WriteUnconnectedData(payload, 2);
  m = ParseUnconnected(data.data(), data.size());
  ASSERT_EQ(m.kind, kUnconnectedData);
  // The payload length leaves out the prefix and the type byte, so it equals the 2 passed to the
  // writer, and payload[0] is the first byte of the caller's data.
  EXPECT_EQ(m.payloadLength, 2u);
  EXPECT_EQ(m.payload[0], 253);
}
