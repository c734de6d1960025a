/*
 * Fills the keyword table from its built-in names to its limit of 64, then checks that a name
 * without a slot leaves the enabled set alone.
 */
#include <gtest/gtest.h>
#include <string>
#include "Runtime/Shaders/ShaderKeywords.h"

// The table is process-wide: this one test owns filling it to its limit.
TEST(ShaderKeywords, BuiltinNamesFirstThenNewNamesUpToSixtyFour)
{
  EXPECT_EQ(ShaderKeywordFromName("SPOT"), 0);
  EXPECT_EQ(ShaderKeywordFromName("HDR_LIGHT_PREPASS_ON"), 18);
  int32_t lower = ShaderKeywordFromName("spot");
  EXPECT_GE(lower, 19);
  EXPECT_LT(lower, 64);
  EXPECT_EQ(ShaderKeywordFromName("spot"), lower);

  for (int i = 0; i < 64; ++i)
    ShaderKeywordFromName("FILLER_" + std::to_string(i));
  // The fillers follow "spot" directly; with the built-in names ahead of them not all 64 fit, so
  // FILLER_63 is refused below.
  EXPECT_EQ(ShaderKeywordFromName("FILLER_0"), lower + 1);
  for (const char* name : {"ONE_TOO_MANY", "ANOTHER", "FILLER_63"})
  {
    SCOPED_TRACE(name);
    EXPECT_EQ(ShaderKeywordFromName(name), 64);
    EXPECT_EQ(ShaderKeywordBit(ShaderKeywordFromName(name)), 0u);
  }
  EXPECT_EQ(ShaderKeywordFromName("SPOT"), 0);

  SetEnabledShaderKeywords(0);
  EnableShaderKeyword("POINT");
  EnableShaderKeyword("ONE_TOO_MANY");
  // POINT has index 3, while the refused name's bit is 0 and changes nothing.
  EXPECT_EQ(GetEnabledShaderKeywords(), ShaderKeywordSet(1) << 3);
  DisableShaderKeyword("ONE_TOO_MANY");
  EXPECT_EQ(GetEnabledShaderKeywords(), ShaderKeywordSet(1) << 3);
  DisableShaderKeyword("POINT");
  EXPECT_EQ(GetEnabledShaderKeywords(), 0u);
  EXPECT_EQ(ShaderKeywordBit(63), ShaderKeywordSet(1) << 63);
  EXPECT_EQ(ShaderKeywordBit(-1), 0u);
}
