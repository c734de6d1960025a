// The state packer both ways, with and without delta: what each value costs
// on the wire, when a float counts as changed, the state buffer's layout
// (pinned byte for byte) and what a short or broken stream leaves behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkViewID.h"

namespace
{
  // One float written against a previous state; the bits it cost and the
  // state it left.
  struct FloatPass
  {
    size_t bits;
    std::vector<uint8_t> state;
    bool changed;
  };

  FloatPass WriteFloat(float value, float maxDelta, const std::vector<uint8_t>& previous)
  {
    BitStream stream;
    FloatPass pass{};
    NetworkStatePacker packer(stream, &pass.state, previous.data(), int32_t(previous.size()), false);
    packer.Serialize(value, maxDelta);
    pass.bits = stream.GetNumberOfBitsUsed();
    pass.changed = packer.HasChanged();
    return pass;
  }

  std::vector<uint8_t> FloatState(float value)
  {
    std::vector<uint8_t> bytes(4);
    std::memcpy(bytes.data(), &value, 4);
    return bytes;
  }
}

TEST(NetworkStatePacker, WhatEachValueCostsOnTheWire)
{
  // Without delta every value goes out in full, in network byte order.
  BitStream stream;
  NetworkStatePacker plain(stream, false);
  bool flag = true;
  int32_t number = 0x01020304;
  float one = 1.0f;
  plain.Serialize(flag);
  plain.Serialize(number);
  plain.Serialize(one, 0.5f);
  EXPECT_TRUE(plain.HasChanged());
  ASSERT_EQ(1u + 32u + 32u, stream.GetNumberOfBitsUsed());
  // 1, then 0x01020304 and 0x3F800000 shifted right by one bit.
  const uint8_t expected[] = {0x80, 0x81, 0x01, 0x82, 0x1F, 0xC0, 0x00, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(expected, stream.GetData(), sizeof(expected)));

  // With delta an unchanged value costs its change bit, a changed one the
  // bit and the value; a bool costs one bit either way.
  struct Case
  {
    const char* what;
    float value;
    float maxDelta;
    float previous;
    size_t bits;
  } cases[] = {
    {"unchanged", 2.0f, 0.1f, 2.0f, 1},
    {"changed", 3.0f, 0.1f, 2.0f, 33},
    {"max delta 0 sends an equal value", 2.0f, 0.0f, 2.0f, 33},
    {"negative max delta sends an equal value", 2.0f, -1.0f, 2.0f, 33},
    {"a drift of exactly max delta is sent", 2.5f, 0.5f, 2.0f, 33},
    {"a drift below max delta is not", 2.25f, 0.5f, 2.0f, 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.bits, WriteFloat(c.value, c.maxDelta, FloatState(c.previous)).bits) << c.what;

  for (bool previous : {false, true})
  {
    BitStream bits;
    std::vector<uint8_t> state;
    const uint8_t old = previous ? 1 : 0;
    NetworkStatePacker packer(bits, &state, &old, 1, false);
    bool value = true;
    packer.Serialize(value);
    EXPECT_EQ(1u, bits.GetNumberOfBitsUsed());
    EXPECT_EQ(!previous, packer.HasChanged());
  }
}

TEST(NetworkStatePacker, SlowDriftIsSentOnlyWhenItReachesMaxDelta)
{
  // The stored state stays the last value sent while each pass drifts less
  // than max delta from it.
  std::vector<uint8_t> state = FloatState(0.0f);
  const struct
  {
    float value;
    bool sent;
    float stored;
  } passes[] = {{0.5f, false, 0.0f}, {0.75f, false, 0.0f}, {1.0f, true, 1.0f}, {1.5f, false, 1.0f}, {2.0f, true, 2.0f}};
  for (const auto& p : passes)
  {
    const FloatPass pass = WriteFloat(p.value, 1.0f, state);
    EXPECT_EQ(p.sent, pass.changed) << p.value;
    EXPECT_EQ(FloatState(p.stored), pass.state) << p.value;
    state = pass.state;
  }
}

TEST(NetworkStatePacker, TheStateBufferLayout)
{
  // Native byte order, one value after another, view ids as three words and
  // strings as a length and their bytes.
  BitStream stream;
  std::vector<uint8_t> state;
  NetworkStatePacker packer(stream, &state, nullptr, 0, false);
  bool flag = true;
  char letter = 'A';
  int16_t small = 0x0102;
  int32_t word = 0x03040506;
  float half = 0.5f;
  Vector3f vector(1.0f, 2.0f, -2.0f);
  Quaternionf rotation(0.0f, 0.0f, 0.0f, 1.0f);
  NetworkViewID view = NetworkViewID::Scene(5, 2);
  std::string text = "hi";
  packer.Serialize(flag);
  packer.Serialize(letter);
  packer.Serialize(small);
  packer.Serialize(word);
  packer.Serialize(half, 0.1f);
  packer.Serialize(vector, 0.1f);
  packer.Serialize(rotation, 0.1f);
  packer.Serialize(view);
  packer.Serialize(text);
  const std::vector<uint8_t> expected = {
    0x01,                                            // bool
    0x41,                                            // char
    0x02, 0x01,                                      // short
    0x06, 0x05, 0x04, 0x03,                          // int
    0x00, 0x00, 0x00, 0x3F,                          // 0.5f
    0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0,  // 1, 2, -2
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3F,  // 0, 0, 0, 1
    0x02, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // prefix 2, id 5, scene
    0x02, 0x00, 0x00, 0x00, 'h', 'i',                // string
  };
  EXPECT_EQ(expected, state);

  // Written again against that state: the bool's own bit and 13 change
  // bits, and the same buffer.
  BitStream again;
  std::vector<uint8_t> rebuilt;
  NetworkStatePacker writer(again, &rebuilt, state.data(), int32_t(state.size()), false);
  writer.Serialize(flag);
  writer.Serialize(letter);
  writer.Serialize(small);
  writer.Serialize(word);
  writer.Serialize(half, 0.1f);
  writer.Serialize(vector, 0.1f);
  writer.Serialize(rotation, 0.1f);
  writer.Serialize(view);
  writer.Serialize(text);
  EXPECT_FALSE(writer.HasChanged());
  EXPECT_EQ(1u + 13u, again.GetNumberOfBitsUsed());
  EXPECT_EQ(state, rebuilt);
}

TEST(NetworkStatePacker, ReadsAgainstAShortPreviousStateAndFromBrokenStreams)
{
  // A previous state with one float: the second float compares with 0.
  const std::vector<uint8_t> previous = FloatState(7.0f);
  BitStream stream;
  std::vector<uint8_t> written;
  NetworkStatePacker writer(stream, &written, previous.data(), int32_t(previous.size()), false);
  float first = 7.0f, second = 0.0f, third = 4.0f;
  writer.Serialize(first, 0.1f);
  writer.Serialize(second, 0.1f);
  writer.Serialize(third, 0.1f);
  EXPECT_EQ(1u + 1u + 33u, stream.GetNumberOfBitsUsed());

  std::vector<uint8_t> received;
  NetworkStatePacker reader(stream, &received, previous.data(), int32_t(previous.size()), true);
  float a = -1.0f, b = -1.0f, c = -1.0f;
  reader.Serialize(a, 0.1f);
  reader.Serialize(b, 0.1f);
  reader.Serialize(c, 0.1f);
  EXPECT_TRUE(reader.IsOk());
  EXPECT_EQ(7.0f, a);
  EXPECT_EQ(0.0f, b);
  EXPECT_EQ(4.0f, c);
  EXPECT_EQ(written, received);

  // A change bit with too few bits behind it: the read fails and the
  // variable keeps its value; reads with and without delta alike.
  for (bool delta : {false, true})
  {
    BitStream shortStream;
    if (delta)
      shortStream.Write(true);
    shortStream.Write(uint16_t(0x4000));
    std::vector<uint8_t> state;
    NetworkStatePacker packer = delta ? NetworkStatePacker(shortStream, &state, nullptr, 0, true)
                                      : NetworkStatePacker(shortStream, true);
    float value = 3.0f;
    packer.Serialize(value, 0.1f);
    EXPECT_FALSE(packer.IsOk()) << delta;
    EXPECT_EQ(3.0f, value) << delta;
  }
}

TEST(NetworkStatePacker, StringsThatFailToDecode)
{
  // A compressed string that claims more characters than its bits hold.
  BitStream broken;
  broken.Write(uint32_t(1000));
  broken.Write(uint8_t(0xFF));

  BitStream plainStream;
  plainStream.Write(broken);
  NetworkStatePacker plain(plainStream, true);
  std::string text = "kept?";
  plain.Serialize(text);
  EXPECT_EQ("", text);
  EXPECT_TRUE(plain.IsOk());

  // With delta the previous value stays, and it is what the state keeps.
  const std::vector<uint8_t> previous = {3, 0, 0, 0, 'o', 'l', 'd'};
  BitStream deltaStream;
  deltaStream.Write(true);
  deltaStream.Write(broken);
  std::vector<uint8_t> state;
  NetworkStatePacker delta(deltaStream, &state, previous.data(), int32_t(previous.size()), true);
  std::string value = "new";
  delta.Serialize(value);
  EXPECT_EQ("old", value);
  EXPECT_EQ(previous, state);

  // A good string round-trips with and without delta.
  for (bool withDelta : {false, true})
  {
    BitStream stream;
    std::vector<uint8_t> sent, got;
    std::string out = "network view";
    NetworkStatePacker writer = withDelta ? NetworkStatePacker(stream, &sent, nullptr, 0, false)
                                          : NetworkStatePacker(stream, false);
    writer.Serialize(out);
    NetworkStatePacker reader = withDelta ? NetworkStatePacker(stream, &got, nullptr, 0, true)
                                          : NetworkStatePacker(stream, true);
    std::string in;
    reader.Serialize(in);
    EXPECT_EQ(out, in);
    EXPECT_EQ(sent, got);
  }
}
