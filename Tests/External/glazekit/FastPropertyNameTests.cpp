/*
 * Checks how FastPropertyName turns shader property names into integer ids and back. Built-in
 * names have fixed ids with a family mark in the top two bits, while other names get ids from a
 * counter that starts at zero. The name table is shared by the whole process, so ids depend on
 * which names were used earlier unless Cleanup() runs first.
 */
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include "External/glazekit/Library/FastPropertyName.h"

TEST(FastPropertyName, BuiltinNamesGetTheirReservedIds)
{
  struct Case
  {
    const char* name;
    uint32_t id;
    // The name the id reads back as. It differs from the input where names share an id:
    // glstate_light0_diffuse and brimo_LightColor0 are both 0x40000000, and the second is the one
    // returned.
    const char* nameOfId;
  };
  const Case cases[] = {
    {"white", 0xC0000000u, "white"},
    {"brimo_RandomRotation16", 0xC000000Du, "brimo_RandomRotation16"},
    {"_WorldToCamera", 0x80000000u, "_WorldToCamera"},
    {"brimo_World2Shadow0", 0x80000002u, "_World2Shadow"},
    {"brimo_LightColor0", 0x40000000u, "brimo_LightColor0"},
    {"glstate_light0_diffuse", 0x40000000u, "brimo_LightColor0"},
    {"glstate_light3_attenuation", 0x4000000Fu, "brimo_LightAtten3"},
    {"_glesFogParams", 0x4000005Fu, "_glesFogParams"},
  };
  for (const Case& c : cases)
  {
    FastPropertyName name(c.name);
    // The index is signed, so ids with the top bit set are negative; the cast compares them as bit
    // patterns.
    EXPECT_EQ(uint32_t(name.index), c.id) << c.name;
    EXPECT_TRUE(name.IsBuiltin()) << c.name;
    EXPECT_STREQ(name.GetName(), c.nameOfId) << c.name;
  }
}

TEST(FastPropertyName, RunTimeNamesCountFromZeroInOrderOfFirstUse)
{
  // Names interned by earlier tests would otherwise have moved the counter past 0.
  FastPropertyName::Cleanup();
  FastPropertyName first("_FirstOfThisRun");
  FastPropertyName second("_SecondOfThisRun");
  EXPECT_EQ(first.index, 0);
  EXPECT_EQ(second.index, 1);
  // Built-ins and names seen before do not move the counter.
  EXPECT_EQ(FastPropertyName("_FirstOfThisRun").index, 0);
  FastPropertyName("white");
  // The device's state matrices are no property family: they get counter ids.
  EXPECT_EQ(FastPropertyName("glstate_matrix_mvp").index, 2);
  // The two names of this run and glstate_matrix_mvp; "white" is not counted.
  EXPECT_EQ(FastPropertyName::GetInternedNameCount(), 3);
  EXPECT_STREQ(second.GetName(), "_SecondOfThisRun");
}

TEST(FastPropertyName, NamesAreCaseSensitive)
{
  FastPropertyName lower("_maintex");
  FastPropertyName upper("_MainTex");
  EXPECT_NE(lower.index, upper.index);
  EXPECT_STREQ(lower.GetName(), "_maintex");
  EXPECT_STREQ(upper.GetName(), "_MainTex");
}

TEST(FastPropertyName, UnissuedIdsHaveNoName)
{
  // The last three lie past known ends: 0x40000000 | 96 follows _glesFogParams at 0x4000005F, and
  // 0xC0000000 | 14 follows brimo_RandomRotation16 at 0xC000000D. As -1 has both top bits set, the
  // family bits alone cannot show that an id is valid.
  const int32_t ids[] = {-1, 0x3FFFFFFF, int32_t(0x40000000u | 96), int32_t(0x80000000u | 12), int32_t(0xC0000000u | 14)};
  for (int32_t id : ids)
    EXPECT_STREQ(FastPropertyName(id).GetName(), "<noninit>") << id;
  FastPropertyName unset;
  unset.Init(nullptr);
  EXPECT_FALSE(unset.IsValid());
}

TEST(FastPropertyName, ThreadsInterningTheSameNamesGetOneIdPerName)
{
  const int kNames = 300;
  auto intern = [](std::vector<int32_t>& ids) {
    for (int i = 0; i < kNames; ++i)
    {
      std::string name = "_Threaded" + std::to_string(i);
      ids.push_back(FastPropertyName(name.c_str()).index);
      // Reads a name back while the other thread may be adding more, so lookups overlap with
      // growth of the table.
      FastPropertyName(ids.back()).GetName();
    }
  };
  std::vector<int32_t> a, b;
  std::thread ta(intern, std::ref(a));
  std::thread tb(intern, std::ref(b));
  ta.join();
  tb.join();
  // The ids are compared with each other, not with fixed numbers, since the counter starts
  // wherever earlier tests left it.
  EXPECT_EQ(a, b);
  EXPECT_EQ(std::set<int32_t>(a.begin(), a.end()).size(), size_t(kNames));
  for (int i = 0; i < kNames; ++i)
    EXPECT_EQ(FastPropertyName(a[i]).GetName(), "_Threaded" + std::to_string(i));
}
