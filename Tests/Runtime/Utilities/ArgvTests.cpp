/*
 * Loads word lists into the command line store and checks what the lookups find in it. The store
 * is shared by the whole process, so each test sets its own words before it asks anything. The
 * table test runs one option through the presence, value list and single value lookups, which must
 * agree.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Utilities/Argv.h"

namespace
{
  struct ArgvCase
  {
    std::vector<const char*> words;
    const char* option;
    bool present;
    std::vector<std::string> values;
  };

  // Copies the values into strings so that the comparison is by content and not by pointer.
  std::vector<std::string> Values(const char* option)
  {
    std::vector<std::string> out;
    for (const char* v : GetCommandLineValues(option))
      out.emplace_back(v);
    return out;
  }

  // GoogleTest finds this by argument type and uses it to print a case.
  void PrintTo(const ArgvCase& c, std::ostream* out)
  {
    *out << c.option << "_of_" << c.words.size() << "_words";
  }

  class ArgvTable : public testing::TestWithParam<ArgvCase> {};
}

TEST_P(ArgvTable, LooksUpOptionsAndValues)
{
  const ArgvCase& c = GetParam();
  SetCommandLineArguments(int32_t(c.words.size()), c.words.data());
  EXPECT_EQ(c.present, HasCommandLineArgument(c.option));
  EXPECT_EQ(c.values, Values(c.option));
  // An option without values gives an empty string here, not null.
  EXPECT_STREQ(c.values.empty() ? "" : c.values[0].c_str(), GetCommandLineValue(c.option));
}

// Names match as whole words and ignore ASCII case, and even the first word is searched. Values
// run up to the next word with a dash, and a repeated option keeps its first occurrence: "-logfile
// a -logfile b" gives only "a".
INSTANTIATE_TEST_SUITE_P(Argv, ArgvTable, testing::Values(
  ArgvCase{{"player", "-adapter", "1", "2"}, "adapter", true, {"1", "2"}},
  ArgvCase{{"player", "-ADAPTER", "1", "-nolog"}, "Adapter", true, {"1"}},
  ArgvCase{{"player", "-logfile"}, "logfile", true, {}},
  ArgvCase{{"player", "-logfile", "-nolog"}, "logfile", true, {}},
  ArgvCase{{"player", "-batchmodex"}, "batchmode", false, {}},
  ArgvCase{{"-nolog"}, "nolog", true, {}},
  ArgvCase{{"player", "-logfile", "a", "-logfile", "b"}, "logfile", true, {"a"}},
  ArgvCase{{"player", "logfile", "x"}, "logfile", false, {}},
  ArgvCase{{"player", "-", "x"}, "", true, {"x"}},
  ArgvCase{{"player", "-\xC3\x84", "v"}, "\xC3\xA4", false, {}}));

TEST(Argv, BatchModeAndAutomatedDecideInteractiveSession)
{
  const char* batch[] = {"player", "-BatchMode"};
  SetCommandLineArguments(2, batch);
  EXPECT_TRUE(IsBatchMode());
  EXPECT_FALSE(IsInteractiveSession());

  const char* automated[] = {"player", "-automated"};
  SetCommandLineArguments(2, automated);
  EXPECT_FALSE(IsBatchMode());
  EXPECT_FALSE(IsInteractiveSession());

  const char* plain[] = {"player", "-batchmodes"};
  SetCommandLineArguments(2, plain);
  EXPECT_FALSE(IsBatchMode());
  EXPECT_TRUE(IsInteractiveSession());
}

TEST(Argv, EmptyStoreFindsNothing)
{
  // Replaces whatever an earlier test left, so a null array with a count of zero must be accepted.
  SetCommandLineArguments(0, nullptr);
  EXPECT_FALSE(HasCommandLineArgument("batchmode"));
  EXPECT_TRUE(GetCommandLineValues("logfile").empty());
  EXPECT_STREQ("", GetCommandLineValue("logfile"));
  EXPECT_FALSE(IsBatchMode());
  EXPECT_TRUE(IsInteractiveSession());
  EXPECT_EQ(0, GetCommandLineArgumentCount());
}
