// The curve identities' hash and the open-addressing set that numbers them:
// hashes worked out by hand from the ELF rule over signed bytes, and the
// set's growth, shrink and lookups through erased entries.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationBinding.h"

TEST(CurveBindingHash, TextsHashByTheElfRuleOverSignedBytes)
{
  struct Case
  {
    const char* text;
    uint32_t hash;
  };
  const Case cases[] = {
    {"", 0},
    // 'a' = 97; 97 * 16 + 'b' (98).
    {"ab", 1650},
    {"m_LocalRotation", 99729038},
    {"arm/hand", 151380676},
    // 0xC3 is -61 as a signed byte: the first step is 0xFFFFFFC3, whose top
    // bits fold to 0x0FFFFF33; the rest follows the same way.
    {"\xC3\xA9t\xC3\xA9", 254017065},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.hash, CurveBindingTextHash(c.text)) << c.text;
  EXPECT_EQ(int32_t(0x0FFFFF33), int32_t(CurveBindingTextHash("\xC3")));

  // A key's hash: path ^ attribute ^ class id; 0 and 1 become 2.
  EXPECT_EQ(99729038 ^ 1650 ^ 4, CurveBindingKey::ComputeHash("ab", "m_LocalRotation", 4));
  EXPECT_EQ(2, CurveBindingKey::ComputeHash("", "", 0));
  EXPECT_EQ(2, CurveBindingKey::ComputeHash("", "", 1));
}

namespace
{
struct KeyTexts
{
  std::vector<std::string> paths;
  CurveBindingKey Key(size_t i)
  {
    CurveBindingKey key;
    key.path = paths[i];
    key.classID = 4;
    key.attribute = "m_LocalPosition";
    key.hash = CurveBindingKey::ComputeHash(key.path, key.attribute, key.classID);
    return key;
  }
};
}

TEST(CurveBindingSet, GrowsPastHalfFullShrinksAfterErasesAndFindsThroughErasedEntries)
{
  KeyTexts texts;
  for (int i = 0; i < 200; ++i)
    texts.paths.push_back("bone" + std::to_string(i));
  CurveBindingSet set;
  EXPECT_EQ(32u, set.BucketCount());
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_TRUE(set.Insert(texts.Key(size_t(i)), i));
  EXPECT_EQ(32u, set.BucketCount());
  // The seventeenth would make the table more than half full.
  EXPECT_TRUE(set.Insert(texts.Key(16), 16));
  EXPECT_EQ(64u, set.BucketCount());
  EXPECT_FALSE(set.Insert(texts.Key(3), 99));
  EXPECT_EQ(3, set.Find(texts.Key(3)));

  for (int32_t i = 17; i < 200; ++i)
    set.Insert(texts.Key(size_t(i)), i);
  EXPECT_EQ(512u, set.BucketCount());
  for (size_t i = 0; i < 190; ++i)
    set.Erase(texts.Key(i));
  EXPECT_EQ(10u, set.Size());
  // Keys probed past erased buckets are still found.
  for (size_t i = 190; i < 200; ++i)
    EXPECT_EQ(int32_t(i), set.Find(texts.Key(i)));
  EXPECT_EQ(-1, set.Find(texts.Key(0)));
  // The next insertion halves while under a fifth full: ten keys in 512
  // buckets go down to 32 (ten is still under a fifth of 64).
  EXPECT_TRUE(set.Insert(texts.Key(0), 0));
  EXPECT_EQ(32u, set.BucketCount());
  EXPECT_EQ(11u, set.Size());
  size_t visited = 0;
  set.ForEach([&](CurveBindingSet::Entry&) { ++visited; });
  EXPECT_EQ(11u, visited);

  CurveBindingSet reserved;
  reserved.Reserve(1024);
  EXPECT_EQ(2048u, reserved.BucketCount());
  for (size_t i = 0; i < 200; ++i)
    reserved.Insert(texts.Key(i), int32_t(i));
  EXPECT_EQ(2048u, reserved.BucketCount());
}
