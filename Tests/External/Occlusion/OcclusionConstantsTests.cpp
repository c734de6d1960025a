/*
 * Checks the occlusion code's shared four-lane constants against bit patterns written out by hand.
 * A table ties each constant to its four expected words, and one test walks that table, reading
 * the constant both through its lanes member and through its 128-bit Vector() form. Both readings
 * are compared with the same words, so a wrong value or a different lane order in either form
 * shows up. One constant is also read as floats at the end.
 */
#include "External/Occlusion/OcclusionConstants.h"
#include <gtest/gtest.h>
#include <cstring>

namespace
{
struct Expected
{
  const char* name;
  // Held by reference, so building the table only binds addresses and reads no constant's value
  // before the test runs.
  const OcclusionConstant& constant;
  // Lane 0 is the word at the lowest address. Float constants are given as their bits: 63.5 is
  // 1.984375 * 2^5, so the exponent field is 127 + 5 = 132 and the word is 0x427E0000.
  uint32_t lanes[4];
};

// Each constant's lanes as bit patterns, and the 128-bit form holding the same bytes.
const Expected kTable[] = {
  {"one in each byte", OcclusionConstants::kOneInEachByte, {0x01010101u, 0x01010101u, 0x01010101u, 0x01010101u}},
  {"all bits", OcclusionConstants::kAllBits, {~0u, ~0u, ~0u, ~0u}},
  {"1.0f", OcclusionConstants::kOne, {0x3F800000u, 0x3F800000u, 0x3F800000u, 0x3F800000u}},
  {"-1.0f", OcclusionConstants::kMinusOne, {0xBF800000u, 0xBF800000u, 0xBF800000u, 0xBF800000u}},
  {"all but sign", OcclusionConstants::kAllButSign, {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu}},
  {"sign bit", OcclusionConstants::kSignBit, {0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}},
  {"nibble 0", OcclusionConstants::kNibble[0], {0xFu, 0xFu, 0xFu, 0xFu}},
  {"nibble 1", OcclusionConstants::kNibble[1], {0xF0u, 0xF0u, 0xF0u, 0xF0u}},
  {"nibble 2", OcclusionConstants::kNibble[2], {0xF00u, 0xF00u, 0xF00u, 0xF00u}},
  {"nibble 3", OcclusionConstants::kNibble[3], {0xF000u, 0xF000u, 0xF000u, 0xF000u}},
  {"nibble 4", OcclusionConstants::kNibble[4], {0xF0000u, 0xF0000u, 0xF0000u, 0xF0000u}},
  {"nibble 5", OcclusionConstants::kNibble[5], {0xF00000u, 0xF00000u, 0xF00000u, 0xF00000u}},
  {"low 24 bits", OcclusionConstants::kLow24Bits, {0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}},
  {"128", OcclusionConstants::k128, {128, 128, 128, 128}},
  {"127", OcclusionConstants::k127, {127, 127, 127, 127}},
  {"63.5f", OcclusionConstants::k63_5, {0x427E0000u, 0x427E0000u, 0x427E0000u, 0x427E0000u}},
  {"lanes from 0", OcclusionConstants::kLanesFrom[0], {~0u, ~0u, ~0u, ~0u}},
  {"lanes from 1", OcclusionConstants::kLanesFrom[1], {0, ~0u, ~0u, ~0u}},
  {"lanes from 2", OcclusionConstants::kLanesFrom[2], {0, 0, ~0u, ~0u}},
  {"lanes from 3", OcclusionConstants::kLanesFrom[3], {0, 0, 0, ~0u}},
  {"lanes below 0", OcclusionConstants::kLanesBelow[0], {0, 0, 0, 0}},
  {"lanes below 1", OcclusionConstants::kLanesBelow[1], {~0u, 0, 0, 0}},
  {"lanes below 2", OcclusionConstants::kLanesBelow[2], {~0u, ~0u, 0, 0}},
  {"lanes below 3", OcclusionConstants::kLanesBelow[3], {~0u, ~0u, ~0u, 0}},
  {"upper four bytes", OcclusionConstants::kUpperBytes[0], {~0u, ~0u, ~0u, ~0u}},
  {"upper three bytes", OcclusionConstants::kUpperBytes[1], {0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u, 0xFFFFFF00u}},
  {"upper two bytes", OcclusionConstants::kUpperBytes[2], {0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u, 0xFFFF0000u}},
  {"top byte", OcclusionConstants::kUpperBytes[3], {0xFF000000u, 0xFF000000u, 0xFF000000u, 0xFF000000u}},
  {"no bytes", OcclusionConstants::kLowerBytes[0], {0, 0, 0, 0}},
  {"low byte", OcclusionConstants::kLowerBytes[1], {0xFFu, 0xFFu, 0xFFu, 0xFFu}},
  {"low two bytes", OcclusionConstants::kLowerBytes[2], {0xFFFFu, 0xFFFFu, 0xFFFFu, 0xFFFFu}},
  {"low three bytes", OcclusionConstants::kLowerBytes[3], {0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}},
};
}

TEST(OcclusionConstants, ScalarAndVectorFormsHoldTheTableValues)
{
  for (const Expected& e : kTable)
  {
    SCOPED_TRACE(e.name);
    uint32_t scalar[4];
    // Bits are compared, not floats: 0x7FFFFFFF, for one, is a NaN when read as a float and would
    // not equal even itself.
    std::memcpy(scalar, e.constant.lanes, sizeof scalar);
    uint32_t vector[4];
    // The unaligned store is needed because a local uint32_t array need not lie on a 16-byte
    // boundary; lane 0 lands in vector[0].
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vector), e.constant.Vector());
    for (int lane = 0; lane < 4; ++lane)
    {
      EXPECT_EQ(scalar[lane], e.lanes[lane]) << "lane " << lane;
      EXPECT_EQ(vector[lane], e.lanes[lane]) << "lane " << lane;
    }
  }
  float floats[4];
  _mm_storeu_ps(floats, OcclusionConstants::k63_5.FloatVector());
  // 63.5 is exact in binary, so plain equality holds.
  EXPECT_EQ(floats[3], 63.5f);
}
