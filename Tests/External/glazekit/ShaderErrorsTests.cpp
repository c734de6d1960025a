/*
 * Checks the container for shader messages: its iteration order, its rejection of repeated entries
 * and its split between errors and warnings. Entries flattens it into line and text pairs so that
 * one comparison covers the whole order; the warning flag is not part of a pair and is checked
 * separately.
 */
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "External/glazekit/Library/ShaderErrors.h"

using GlazeKit::ShaderErrors;

namespace
{
std::vector<std::pair<int32_t, std::string>> Entries(const ShaderErrors& errors)
{
  std::vector<std::pair<int32_t, std::string>> out;
  for (const GlazeKit::ShaderError& e : errors)
    out.emplace_back(e.line, e.message);
  return out;
}
}

TEST(ShaderErrors, OrderedByLineThenByBytesWithAPrefixFirst)
{
  ShaderErrors errors;
  errors.AddError("b", 3, false);
  errors.AddError("ab", 3, true);
  errors.AddError("a", 3, false);
  errors.AddError("Z", 3, false);
  errors.AddError("zzz", -1, false);
  errors.AddError("\xC3\xA9", 3, false);  // bytes above 0x7F sort after ASCII
  errors.AddError("late", 10, true);
  std::vector<std::pair<int32_t, std::string>> expected = {
    {-1, "zzz"}, {3, "Z"}, {3, "a"}, {3, "ab"}, {3, "b"}, {3, "\xC3\xA9"}, {10, "late"}};
  EXPECT_EQ(Entries(errors), expected);
}

TEST(ShaderErrors, AnEqualEntryIsNotAddedWhateverItsWarningFlag)
{
  ShaderErrors errors;
  // Line and text alone decide equality. The first entry stays, so its warning flag survives the
  // later error.
  errors.AddError("Parse error: syntax error", 7, true);
  errors.AddError("Parse error: syntax error", 7, false);
  errors.AddError("Parse error: syntax error", 7, true);
  EXPECT_EQ(errors.GetCount(), 1u);
  EXPECT_TRUE(errors.begin()->warning);
  // The error that was not added does not count.
  EXPECT_FALSE(errors.HasErrors());
  errors.AddError("Parse error: syntax error", 8, false);
  EXPECT_EQ(errors.GetCount(), 2u);
  EXPECT_TRUE(errors.HasErrors());
}

TEST(ShaderErrors, WarningsAloneAreNoErrors)
{
  ShaderErrors errors;
  EXPECT_FALSE(errors.HasErrors());
  errors.AddError("first warning", 1, true);
  errors.AddError("second warning", 2, true);
  EXPECT_FALSE(errors.HasErrors());
  errors.AddError("an error", 2, false);
  EXPECT_TRUE(errors.HasErrors());
  // Clear must drop the error state together with the entries.
  errors.Clear();
  EXPECT_TRUE(errors.IsEmpty());
  EXPECT_FALSE(errors.HasErrors());
}
