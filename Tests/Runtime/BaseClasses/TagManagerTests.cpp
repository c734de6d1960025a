/*
 * Checks tag and layer lookups while a TagManager is filled from hand-built byte streams.
 * TagStream lays out the bytes, the fixture's Read feeds them to the manager, and WrittenTags
 * serializes the manager again and decodes just the leading tag list. The lookups are free
 * functions over state that outlives a single test, so the fixture registers the defaults both
 * before and after each one.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// The stream of a stored TagManager: the tag list, then 32 layer names.
class TagStream
{
public:
  // The index must lie in 0 to 31, as it is not checked. Layers that are not set stay empty
  // strings.
  TagStream& Layer(int32_t layer, const std::string& name)
  {
    layers.resize(kNumberOfLayers);
    layers[layer] = name;
    return *this;
  }
  dynamic_array<uint8_t> Bytes(const std::vector<std::string>& tags)
  {
    bytes.clear();
    Int(int32_t(tags.size()));
    for (const std::string& tag : tags)
      String(tag);
    // Needed when Layer was not called: the stored form has 32 names even if all are empty, and a
    // shorter stream would end before the read does.
    layers.resize(kNumberOfLayers);
    for (const std::string& layer : layers)
      String(layer);
    dynamic_array<uint8_t> out;
    out.assign(bytes.data(), bytes.data() + bytes.size());
    return out;
  }

private:
  void Int(int32_t v)
  {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&v);
    bytes.insert(bytes.end(), p, p + 4);
  }
  void String(const std::string& s)
  {
    Int(int32_t(s.size()));
    bytes.insert(bytes.end(), s.begin(), s.end());
    // Strings are padded to four bytes. "Enemy" takes 4 bytes of length and 5 of text, so 3 zeros
    // bring it to 12. As each record starts on a multiple of four, padding by the total size
    // equals padding by the string's own length.
    while (bytes.size() % 4 != 0)
      bytes.push_back(0);
  }

  std::vector<uint8_t> bytes;
  std::vector<std::string> layers;
};

class TagManagerTest : public ::testing::Test
{
protected:
  void SetUp() override { RegisterDefaultTagsAndLayerMasks(); }
  // Without this, user tags registered by one test would still resolve in tests outside this
  // fixture.
  void TearDown() override { RegisterDefaultTagsAndLayerMasks(); }

  // Reads a stored manager through the streamed read.
  void Read(const std::vector<std::string>& tags, int32_t layer = -1, const std::string& layerName = "")
  {
    TagStream stream;
    if (layer >= 0)
      stream.Layer(layer, layerName);
    ReadObjectFromBuffer(manager, stream.Bytes(tags));
  }

  std::vector<std::string> WrittenTags()
  {
    dynamic_array<uint8_t> buffer;
    WriteObjectToBuffer(manager, buffer);
    std::vector<std::string> tags;
    size_t at = 0;
    auto readInt = [&] {
      int32_t v;
      memcpy(&v, buffer.data() + at, 4);
      at += 4;
      return v;
    };
    const int32_t count = readInt();
    for (int32_t i = 0; i < count; ++i)
    {
      const int32_t length = readInt();
      tags.emplace_back(reinterpret_cast<const char*>(buffer.data() + at), size_t(length));
      // Skips the text and its padding: a length of 5 gives (5 + 3) & ~3 = 8. Leaving out the
      // rounding would read the next length from the padding bytes.
      at += (size_t(length) + 3) & ~size_t(3);
    }
    return tags;
  }

  TagManager manager{kMemBaseObject, kCreateObjectDefault};
};

TEST_F(TagManagerTest, BuiltinTagsAndLayersExistFromStartUp)
{
  struct TagCase
  {
    const char* name;
    int32_t id;
  };
  // Id 4 is left out because no built-in tag has it; looking it up below gives an empty name.
  // "Enemy" is not built in, so its id is -1 until data registers it.
  const TagCase tags[] = {{"Untagged", 0}, {"Respawn", 1}, {"Finish", 2}, {"EditorOnly", 3},
                          {"MainCamera", 5}, {"Player", 6}, {"GameController", 7}, {"Enemy", -1}};
  for (const TagCase& c : tags)
  {
    EXPECT_EQ(c.id, TagNameToId(c.name)) << c.name;
    if (c.id >= 0)
    {
      EXPECT_EQ(c.name, TagIdToName(uint32_t(c.id)));
    }
  }
  EXPECT_EQ("", TagIdToName(4));

  const char* const layers[] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "", "", "", ""};
  for (uint32_t i = 0; i < 9; ++i)
    EXPECT_EQ(layers[i], LayerToName(i)) << i;
  EXPECT_EQ(2, LayerNameToIndex("Ignore Raycast"));
  EXPECT_EQ(-1, LayerNameToIndex("Nothing"));

  LogCapture log;
  // 32 is the first index past the end, and uint32_t(-1) is the largest value the parameter can
  // take. Both give an empty name and log one message each.
  EXPECT_EQ("", LayerToName(32));
  EXPECT_EQ("", LayerToName(uint32_t(-1)));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Layer index out of bounds"));
}

TEST_F(TagManagerTest, StoredTagsAndLayersFollowTheRegistrationRules)
{
  struct Case
  {
    const char* what;
    std::vector<std::string> tags;
    int32_t layer;
    std::string layerName;
    // Expectations
    std::vector<std::pair<std::string, int32_t>> tagIds;       // name -> TagNameToId
    std::vector<std::pair<uint32_t, std::string>> idNames;     // id -> TagIdToName
    std::vector<std::pair<std::string, int32_t>> layerIndices; // name -> LayerNameToIndex
    std::vector<std::pair<uint32_t, std::string>> layerNames;  // layer -> LayerToName
    const char* logged;
    std::vector<std::string> written;
  };
  // User tags are numbered from 20000 by their position in the list. In "Boss", "Player" the
  // second entry makes 20001 read back as "Player", yet the name still maps to the built-in 6. A
  // user layer 8 called "Water" behaves alike: both indices give the name, but the name gives 4.
  // The written list ends in exactly one empty tag, whether or not the stored one did.
  const Case cases[] = {
    {"two tags and an empty one", {"Enemy", "Pickup", ""}, -1, "",
     {{"Enemy", 20000}, {"Pickup", 20001}}, {{20002, ""}}, {}, {}, nullptr, {"Enemy", "Pickup", ""}},
    {"no trailing empty tag", {"Enemy"}, -1, "",
     {{"Enemy", 20000}}, {}, {}, {}, nullptr, {"Enemy", ""}},
    {"no tags at all", {}, -1, "", {}, {}, {}, {}, nullptr, {""}},
    {"a built-in tag stored again", {"Boss", "Player"}, -1, "",
     {{"Player", 6}, {"Boss", 20000}}, {{20001, "Player"}, {6, "Player"}}, {}, {},
     "Default GameObject Tag: Player already registered", {"Boss", "Player", ""}},
    {"a user layer", {}, 9, "Ground", {}, {}, {{"Ground", 9}}, {{9, "Ground"}}, nullptr, {""}},
    {"a user layer named like a built-in one", {}, 8, "Water", {}, {},
     {{"Water", 4}}, {{8, "Water"}, {4, "Water"}}, "Default GameObject BitMask: Water already registered", {""}},
    {"a built-in layer renamed in data", {}, 4, "Lava", {}, {},
     {{"Lava", -1}, {"Water", 4}}, {{4, "Water"}}, nullptr, {""}},
  };
  for (const Case& c : cases)
  {
    // "Enemy" occurs in more than one case, so the tables are reset each time. Otherwise an
    // earlier registration could show up as a duplicate. The log capture starts after the reset
    // and sees the read alone.
    RegisterDefaultTagsAndLayerMasks();
    LogCapture log;
    Read(c.tags, c.layer, c.layerName);
    for (const auto& [name, id] : c.tagIds)
      EXPECT_EQ(id, TagNameToId(name)) << c.what << ": " << name;
    for (const auto& [id, name] : c.idNames)
      EXPECT_EQ(name, std::string(TagIdToName(id))) << c.what << ": " << id;
    for (const auto& [name, index] : c.layerIndices)
      EXPECT_EQ(index, LayerNameToIndex(name)) << c.what << ": " << name;
    for (const auto& [layer, name] : c.layerNames)
      EXPECT_EQ(name, std::string(LayerToName(layer))) << c.what << ": " << layer;
    const std::vector<std::string> messages = log.Take();
    if (c.logged != nullptr)
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.logged)) << c.what;
    else
      EXPECT_EQ(0u, CountMessagesContaining(messages, "already registered")) << c.what;
    // The built-in names survive whatever was stored.
    EXPECT_EQ(5, TagNameToId("MainCamera")) << c.what;
    EXPECT_EQ(2, LayerNameToIndex("Ignore Raycast")) << c.what;
    // Writing gives back the stored tags in their order, including a duplicate of a built-in one
    // that did not win the name lookup.
    EXPECT_EQ(c.written, WrittenTags()) << c.what;
  }
}

TEST_F(TagManagerTest, TheStoredLayoutNamesEveryLayer)
{
  TypeTree tree;
  GenerateTypeTree(manager, tree, 0);
  // One child for the tag list and 32 for the layer names, which are separate fields and not an
  // array.
  ASSERT_EQ(33u, tree.children.size());
  auto child = tree.children.begin();
  EXPECT_EQ("tags", child->fieldName);
  EXPECT_EQ("vector", child->typeName);
  EXPECT_EQ(2048u, child->metaFlags & 2048u);
  ++child;
  EXPECT_EQ("Builtin Layer 0", child->fieldName);
  EXPECT_EQ("string", child->typeName);
  EXPECT_EQ(16u, child->metaFlags & 16u);
  // The iterator stands on layer 0, so eight steps lead to layer 8, the first one named as a user
  // layer. Bit 16 is set on layer 0 and clear here.
  std::advance(child, 8);
  EXPECT_EQ("User Layer 8", child->fieldName);
  EXPECT_EQ(0u, child->metaFlags & 16u);
  EXPECT_EQ("User Layer 31", tree.children.back().fieldName);
}

TEST_F(TagManagerTest, ASafeReadOfDataWithoutTagsKeepsTheCurrentTags)
{
  Read({"Enemy", "Pickup"});
  // The stored tree and data of an older layout: the layer names only.
  TypeTree tree;
  GenerateTypeTree(manager, tree, 0);
  // Dropping the first child leaves a layout that describes layer names alone, so the read has no
  // stored source for the tags.
  tree.children.pop_front();
  TagStream stream;
  stream.Layer(10, "Clouds");
  dynamic_array<uint8_t> bytes = stream.Bytes({});
  dynamic_array<uint8_t> layersOnly;
  // Even an empty tag list is written as a four-byte count. Those bytes are skipped so that the
  // data matches the shortened tree.
  layersOnly.assign(bytes.data() + 4, bytes.data() + bytes.size());

  BufferCacheReader cache(layersOnly);
  SafeBinaryRead read;
  read.InitRead(cache, 0, layersOnly.size(), tree);
  manager.TransferSafeRead(read);
  read.EndRead();
  // A field missing from the stored tree keeps its present value, so the tags from the first read
  // remain while the layer names are replaced.
  EXPECT_EQ(20000, TagNameToId("Enemy"));
  EXPECT_EQ(20001, TagNameToId("Pickup"));
  EXPECT_EQ(10, LayerNameToIndex("Clouds"));
}

TEST_F(TagManagerTest, TagsPastTheUserRangeAreNotRegistered)
{
  // 30000 - 20000 + 2 = 10002 entries: index 0 becomes tag 20000, index 10000 becomes 30000, and
  // index 10001 falls one past the range. The empty strings between them hold their positions
  // without logging, so the single message expected comes from the whole read.
  std::vector<std::string> tags(kLastUserTag - kFirstUserTag + 2, "");
  tags.front() = "First";
  tags[tags.size() - 2] = "Last";
  tags.back() = "Beyond";
  LogCapture log;
  Read(tags);
  EXPECT_EQ(1u, log.Take().size());
  EXPECT_EQ(20000, TagNameToId("First"));
  EXPECT_EQ(30000, TagNameToId("Last"));
  EXPECT_EQ(-1, TagNameToId("Beyond"));
  EXPECT_EQ("", TagIdToName(30001));
}

TEST_F(TagManagerTest, TheManagerIsMadeByClassId)
{
  Object* made = CreateObjectOfClass(78, 0, kMemBaseObject, kCreateObjectDefault);
  ASSERT_NE(nullptr, made);
  // The class id alone does not prove which C++ type was built, so the cast checks it.
  EXPECT_NE(nullptr, dynamic_cast<TagManager*>(made));
  EXPECT_STREQ("TagManager", made->GetName());
  DeleteObject(made);
}
}
