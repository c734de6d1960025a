/*
 * Checks the reading of serialized files: SerializedFileWriter builds the bytes, SerializedFile
 * opens them from memory or disk, and the objects that come back are compared with those that went
 * in. The fixture sets up the class registry and the reference resolver, and its Read helper owns
 * what it reads until the test ends. An object is read either straight from the stream or field by
 * field against its stored type tree, and several tests check which route was taken. Captured log
 * messages matter as much as results, because a damaged object can still come back non-null.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "SerializedFileTestClasses.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
// Objects made by a test, deleted when it ends.
struct ObjectList
{
  std::vector<Object*> objects;
  ~ObjectList()
  {
    for (Object* o : objects)
      DeleteObject(o);
  }
  template<class T>
  T* Make()
  {
    T* o = CreateTestObject<T>();
    objects.push_back(o);
    return o;
  }
  // Null is ignored, so the result of a failed read can be passed in unchecked. An object must be
  // added only once, or the destructor would delete it twice.
  void Keep(Object* o)
  {
    if (o != nullptr)
      objects.push_back(o);
  }
};

// Sets every stored field except m_Other, which stays null unless the test sets it. The values are
// picked to show mistakes: negative numbers for lost signs, eight different bytes in m_Big for a
// wrong byte order, and floats with exact binary values so that they can be compared with
// EXPECT_EQ.
void FillItem(TestItem& item, const char* name, int32_t value)
{
  item.m_Name = name;
  item.m_Value = value;
  item.m_Scale = 2.5f;
  item.m_Enabled = true;
  item.m_Small = -3;
  item.m_Big = 0x0102030405060708ull;
  item.m_Numbers = {1, -2, 300000};
  item.m_Position = Vector3f(1.5f, -2, 3.25f);
}

// Leaves out m_Other, because a reference comes back as whatever id the resolver gives, not as the
// id it had when written. Tests that care about it check it themselves.
void ExpectSameFields(const TestItem& expected, const TestItem& actual)
{
  EXPECT_EQ(expected.m_Name, actual.m_Name);
  EXPECT_EQ(expected.m_Value, actual.m_Value);
  EXPECT_EQ(expected.m_Scale, actual.m_Scale);
  EXPECT_EQ(expected.m_Enabled, actual.m_Enabled);
  EXPECT_EQ(expected.m_Small, actual.m_Small);
  EXPECT_EQ(expected.m_Big, actual.m_Big);
  EXPECT_EQ(expected.m_Numbers, actual.m_Numbers);
  EXPECT_EQ(expected.m_Position.x, actual.m_Position.x);
  EXPECT_EQ(expected.m_Position.y, actual.m_Position.y);
  EXPECT_EQ(expected.m_Position.z, actual.m_Position.z);
}

class SerializedFileTest : public testing::Test
{
protected:
  // Opens bytes from memory; the bytes must outlive the file.
  std::unique_ptr<SerializedFile> OpenMemory(const std::vector<uint8_t>& bytes, uint32_t options = 0)
  {
    auto file = std::make_unique<SerializedFile>();
    // The name given here is the one that error messages quote, and the engine version test looks
    // for it. The 0 before it is the offset of the file within the bytes.
    if (!file->InitializeFromMemory(bytes.data(), bytes.size(), options, 0, "memory file"))
      return nullptr;
    return file;
  }
  std::unique_ptr<SerializedFile> OpenDisk(const std::vector<uint8_t>& bytes, uint32_t options = 0)
  {
    // Every call writes to the same path, so a file opened by an earlier call should be gone
    // before the next one. The layout test does this by letting its file go out of scope on each
    // pass.
    const LabeledString path = folder.Child("data.assets");
    if (!WriteBytesToFile(bytes.data(), int64_t(bytes.size()), path))
      return nullptr;
    auto file = std::make_unique<SerializedFile>();
    ResourceImage* noImages[3] = {nullptr, nullptr, nullptr};
    // Small blocks, so objects cross block boundaries.
    if (!file->InitializeFromFile(path, noImages, 64, 2, options))
      return nullptr;
    return file;
  }

  template<class T>
  T* Read(SerializedFile& file, LocalIdentifierInFileType pathID, int32_t instanceID, bool* throughTree = nullptr,
          const TypeTree** stored = nullptr)
  {
    Object* o = nullptr;
    bool through = false;
    const TypeTree* tree = nullptr;
    // Passing a null object asks for a new one to be made, and the true marks it persistent.
    // Without a result, o stays null and the cast below returns null too.
    file.ReadObject(pathID, instanceID, kCreateObjectDefault, true, &tree, &through, o);
    // Kept before the cast, so an object of an unexpected class is still deleted although the
    // caller gets null.
    made.Keep(o);
    if (throughTree != nullptr)
      *throughTree = through;
    if (stored != nullptr)
      *stored = tree;
    return dynamic_cast<T*>(o);
  }

  // Members are destroyed in reverse order, so the objects in made go first, while the class
  // registry and the reference hooks are still in place. Keep made last.
  SerializedFileTestClasses classes;
  FakeReferenceResolver references;
  TemporaryFolder folder;
  ObjectList made;
};

struct LayoutCase
{
  const char* name;
  uint32_t version;
  bool bigEndian;
  bool typeTrees;
  bool bigIds;
};

// Type trees are left out only in version 9, in both byte orders, while 8-byte ids are tried in
// versions 9 and 7. The name is only for the trace of a failing case.
const LayoutCase kLayouts[] = {
  {"v9", 9, false, true, false},
  {"v9 big-endian", 9, true, true, false},
  {"v9 without type trees", 9, false, false, false},
  {"v9 big-endian without type trees", 9, true, false, false},
  {"v9 big ids", 9, false, true, true},
  {"v8", 8, false, true, false},
  {"v7 big-endian big ids", 7, true, true, true},
  {"v6", 6, false, true, false},
  {"v5 big-endian", 5, true, true, false},
  {"v4", 4, false, true, false},
  {"v3", 3, false, true, false},
  {"v2 big-endian", 2, true, true, false},
};
}

// Two objects, the second referring to the first, in every layout: written by
// the writer, opened from memory and from disk, read back equal.
TEST_F(SerializedFileTest, EveryLayoutRoundTripsTwoObjectsAndTheirReference)
{
  for (const LayoutCase& layout : kLayouts)
  {
    SCOPED_TRACE(layout.name);
    TestItem* first = made.Make<TestItem>();
    TestItem* second = made.Make<TestItem>();
    FillItem(*first, "first", 7);
    FillItem(*second, "a second name, long enough to cross a block", -70000);
    second->m_Other = PPtr<Object>(first);

    SerializedFileWriter writer;
    writer.SetVersion(layout.version);
    writer.SetBigEndian(layout.bigEndian);
    writer.SetTypeTrees(layout.typeTrees);
    writer.SetBigIds(layout.bigIds);
    // Added in descending order on purpose: the checks below expect entry 0 to be path id 10, so
    // the order of the table must not depend on the order of adding. It also makes the writer meet
    // a reference to an object it has not been given yet.
    writer.AddObject(20, *second);
    writer.AddObject(10, *first);
    std::string error;
    const std::vector<uint8_t> bytes = writer.Write(&error);
    // The writer signals failure with an empty result and puts the reason in error.
    ASSERT_FALSE(bytes.empty()) << error;

    // File id 0 means the file itself, so the stored reference to the first object is the pair (0,
    // 10).
    references.Map(0, 10, 5000010);
    for (bool fromDisk : {false, true})
    {
      SCOPED_TRACE(fromDisk ? "from disk" : "from memory");
      // Starts before the file is opened, so messages from opening it fail the test as well as
      // those from reading.
      LogCapture log;
      std::unique_ptr<SerializedFile> file = fromDisk ? OpenDisk(bytes) : OpenMemory(bytes);
      ASSERT_NE(nullptr, file);
      EXPECT_EQ(layout.version, file->GetVersion());
      EXPECT_EQ(layout.bigEndian ? SerializedFile::kBigEndian : SerializedFile::kLittleEndian, file->GetEndianness());
      EXPECT_EQ(layout.typeTrees, file->HasTypeTrees());
      ASSERT_EQ(2u, file->GetObjectCount());
      EXPECT_EQ(10, file->GetObjectEntry(0).pathID);
      EXPECT_EQ(20, file->GetHighestPathId());
      EXPECT_EQ(TestItem::kClassID, file->GetStoredClassId(20));

      bool throughTree = true;
      const TypeTree* stored = nullptr;
      // The disk pass reads under ids 100 higher, here 5000110, while the ids for the memory pass
      // are 5000010 and 5000020.
      TestItem* readFirst = Read<TestItem>(*file, 10, 5000010 + (fromDisk ? 100 : 0), &throughTree, &stored);
      ASSERT_NE(nullptr, readFirst);
      // Version 3 trees lack the padding marks, so they differ from the code's.
      EXPECT_EQ(layout.version == 3, throughTree);
      EXPECT_EQ(layout.typeTrees, stored != nullptr);
      EXPECT_TRUE(readFirst->IsPersistent());
      ExpectSameFields(*first, *readFirst);

      TestItem* readSecond = Read<TestItem>(*file, 20, 5000020 + (fromDisk ? 100 : 0));
      ASSERT_NE(nullptr, readSecond);
      ExpectSameFields(*second, *readSecond);
      // Expected to be 5000010 in the disk pass too, although the first object was read there as
      // 5000110: the id comes from the resolver's table, not from the objects read so far.
      EXPECT_EQ(5000010, readSecond->m_Other.GetInstanceID());
      EXPECT_EQ(0, readFirst->m_Other.GetInstanceID());
      EXPECT_TRUE(log.Take().empty());
    }
  }
}

TEST_F(SerializedFileTest, ExternalsRoundTripWithTheFieldsTheirVersionHolds)
{
  // The four versions cover three sets of fields: 6 and 9 return everything, 5 loses extraPath,
  // and 4 also loses the guid and refType and keeps just the path. Lost fields must come back
  // empty or zero.
  for (uint32_t version : {9u, 6u, 5u, 4u})
  {
    SCOPED_TRACE(version);
    SerializedFileWriter writer;
    writer.SetVersion(version);
    writer.SetUserInformation("made by a test");
    ExternalFileRef ref;
    ref.extraPath = "extra";
    ref.guid = GUID{{1, 2, 3, 0xFFFFFFFFu}};
    ref.refType = 3;
    ref.path = "library/shared.assets";
    // File ids for externals start at 1, since 0 is the file itself, while GetExternal counts from
    // 0. File id 1 is therefore GetExternal(0).
    EXPECT_EQ(1, writer.AddExternal(ref));
    EXPECT_EQ(2, writer.AddExternal("level1"));
    TestFlag* flag = made.Make<TestFlag>();
    writer.AddObject(1, *flag);
    const std::vector<uint8_t> bytes = writer.Write();
    std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
    ASSERT_NE(nullptr, file);
    ASSERT_EQ(2u, file->GetExternalCount());
    const ExternalFileRef& read = file->GetExternal(0);
    EXPECT_EQ("library/shared.assets", read.path);
    EXPECT_EQ(version >= 6 ? "extra" : "", read.extraPath);
    EXPECT_EQ(version >= 5 ? 3 : 0, read.refType);
    // The extra parentheses are needed because the preprocessor would otherwise split the macro's
    // argument at the commas inside the braces.
    EXPECT_EQ(version >= 5 ? ref.guid : (GUID{{0, 0, 0, 0}}), read.guid);
    EXPECT_EQ("level1", file->GetExternal(1).path);
  }
}

TEST_F(SerializedFileTest, ReferencesIntoExternalFilesGoThroughTheirFileId)
{
  TestItem* item = made.Make<TestItem>();
  TestFlag* elsewhere = made.Make<TestFlag>();
  item->m_Other = PPtr<Object>(elsewhere);
  SerializedFileWriter writer;
  const int32_t fileID = writer.AddExternal("sharedassets0.assets");
  // The referenced object is not written to this file, so the writer has to be told what to store
  // for it. The reference goes out as the pair (1, 33), and the table entry below turns that pair
  // into 7000000 on reading.
  writer.MapReference(elsewhere->GetInstanceID(), fileID, 33);
  writer.AddObject(1, *item);
  const std::vector<uint8_t> bytes = writer.Write();

  references.Map(1, 33, 7000000);
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
  ASSERT_NE(nullptr, file);
  TestItem* read = Read<TestItem>(*file, 1, 7000002);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(7000000, read->m_Other.GetInstanceID());
}

// Data of an older layout stored under the current class: the stored tree
// differs, so fields are found by name and converted (both byte orders).
TEST_F(SerializedFileTest, AnOlderLayoutIsReadFieldByFieldAgainstItsStoredTree)
{
  for (bool bigEndian : {false, true})
  {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    TestItemOld* old = made.Make<TestItemOld>();
    TestFlag* target = made.Make<TestFlag>();
    old->m_Value = -5;
    old->m_Name = "old";
    old->m_Retired = 99;
    old->m_Other = PPtr<Object>(target);
    SerializedFileWriter writer;
    writer.SetBigEndian(bigEndian);
    writer.AddObject(1, *target);
    // The third argument stores the old object's data under TestItem's class id. The reader
    // therefore makes a TestItem, while the stored tree still describes the fields of TestItemOld.
    writer.AddObject(2, *old, TestItem::kClassID);
    const std::vector<uint8_t> bytes = writer.Write();

    references.Map(0, 1, 8000002);
    std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
    ASSERT_NE(nullptr, file);
    bool throughTree = false;
    const TypeTree* stored = nullptr;
    LogCapture log;
    TestItem* read = Read<TestItem>(*file, 2, 8000004 + (bigEndian ? 10 : 0), &throughTree, &stored);
    ASSERT_NE(nullptr, read);
    EXPECT_TRUE(throughTree);
    ASSERT_NE(nullptr, stored);
    // The root's type name proves that this is the tree from the file and not one generated from
    // the current class.
    EXPECT_EQ("TestItemOld", stored->typeName);
    EXPECT_EQ(1, read->m_ResetCount);
    // Stored in 16 bits and read into 32, so the sign has to be carried over: the bytes of -5
    // taken as unsigned would give 65531.
    EXPECT_EQ(-5, read->m_Value);
    EXPECT_EQ("old", read->m_Name);
    // The old layout has no m_Scale, so it keeps the constructor's 0. The stored m_Retired has no
    // field to go to and must be passed over without a message.
    EXPECT_EQ(0.0f, read->m_Scale);
    EXPECT_EQ(8000002, read->m_Other.GetInstanceID());
    EXPECT_TRUE(log.Take().empty());
  }
}

// Index changes keep the plain stream; a changed version forces the safe read.
TEST_F(SerializedFileTest, OnlyMeaningfulTreeChangesLeaveTheStreamedRead)
{
  TestItem* item = made.Make<TestItem>();
  FillItem(*item, "item", 4);
  TypeTree generated;
  GenerateTypeTree(*item, generated, kNoTransferInstructionFlags);

  struct Change
  {
    const char* name;
    void (*apply)(TypeTree&);
    bool throughTree;
  };
  // Neither change alters the layout of the bytes, so the fields come back equal on both routes
  // and only the throughTree flag tells them apart.
  const Change changes[] = {
    {"index", [](TypeTree& t) { t.children.front().index = 77; }, false},
    {"version", [](TypeTree& t) { t.children.back().version = 2; }, true},
  };
  for (const Change& change : changes)
  {
    SCOPED_TRACE(change.name);
    // A fresh copy for each case, so that the changed index of the first does not carry over into
    // the second.
    TypeTree stored = generated;
    change.apply(stored);
    SerializedFileWriter writer;
    writer.SetTypeTree(TestItem::kClassID, stored);
    writer.AddObject(1, *item);
    const std::vector<uint8_t> bytes = writer.Write();
    std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
    ASSERT_NE(nullptr, file);
    // Starts as the wrong answer, so a flag that was never written would fail the check.
    bool throughTree = !change.throughTree;
    TestItem* read = Read<TestItem>(*file, 1, 0, &throughTree);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(change.throughTree, throughTree);
    ExpectSameFields(*item, *read);
  }
}

TEST_F(SerializedFileTest, AnEightBytePathIdKeepsItsLowWord)
{
  for (bool bigEndian : {false, true})
  {
    TestFlag* flag = made.Make<TestFlag>();
    flag->m_On = 9;
    SerializedFileWriter writer;
    writer.SetVersion(7);
    writer.SetBigEndian(bigEndian);
    writer.SetBigIds(true);
    // The id is 0x100000005, with 1 in its high word and 5 in its low word. A big-endian file
    // stores the high word first, so a reader that took just the first four bytes would find 1
    // instead of 5.
    writer.AddObject((int64_t(1) << 32) + 5, *flag);
    const std::vector<uint8_t> bytes = writer.Write();
    std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
    ASSERT_NE(nullptr, file);
    EXPECT_TRUE(file->HasBigIds());
    EXPECT_TRUE(file->IsObjectAvailable(5));
    TestFlag* read = Read<TestFlag>(*file, 5, 0);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(9, read->m_On);
  }
}

TEST_F(SerializedFileTest, WithoutTypeTreesTheEngineVersionMustMatch)
{
  struct Case
  {
    const char* version;
    uint32_t options;
    bool opens;
  };
  // With a line break in the version, the number after it decides: "any text" opens with 1 and is
  // refused with 2. Without one, the whole text has to match. The last case shows that the option
  // to hide objects lifts the check for a version that was refused above.
  const Case cases[] = {
    {"3.5.6f4", 0, true},
    {"4.0.0f1", 0, false},
    {"3.5.6f4\n1", 0, true},
    {"any text\n1", 0, true},
    {"any text\n2", 0, false},
    {"4.0.0f1", kSerializedFileHideObjects, true},
  };
  TestFlag* flag = made.Make<TestFlag>();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.version);
    SerializedFileWriter writer;
    writer.SetTypeTrees(false);
    writer.SetEngineVersion(c.version);
    writer.AddObject(1, *flag);
    const std::vector<uint8_t> bytes = writer.Write();
    LogCapture log;
    std::unique_ptr<SerializedFile> file = OpenMemory(bytes, c.options);
    EXPECT_EQ(c.opens, file != nullptr);
    const std::vector<std::string> messages = log.Take();
    if (c.opens)
      EXPECT_TRUE(messages.empty());
    else
    {
      // The version is quoted whole, so the case ending in 2 expects a line break inside the
      // message. The refusal is reported twice, first with this reason and then with the general
      // message checked below.
      const std::string expected = std::string("Invalid serialized file version. File: \"memory file\". Expected version: 3.5.6f4. Actual version: ") + c.version + ".";
      EXPECT_EQ(1u, CountMessagesContaining(messages, expected));
      EXPECT_EQ(1u, CountMessagesContaining(messages, "Failed to read file 'memory file' because it is corrupted."));
    }
  }
}

TEST_F(SerializedFileTest, HiddenFilesHideEveryObjectTheyRead)
{
  TestFlag* flag = made.Make<TestFlag>();
  SerializedFileWriter writer;
  writer.AddObject(1, *flag);
  const std::vector<uint8_t> bytes = writer.Write();
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes, kSerializedFileHideObjects);
  ASSERT_NE(nullptr, file);
  // Only the hide option was passed in, yet the file's options must also show this flag.
  EXPECT_NE(0u, file->GetOptions() & kTransferFromDataFile);
  TestFlag* read = Read<TestFlag>(*file, 1, 0);
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(uint32_t(kHideFlagsMask), read->GetHideFlags());
}

TEST_F(SerializedFileTest, AvailabilityDestroyedObjectsAndTheFileIdList)
{
  TestFlag* flag = made.Make<TestFlag>();
  SerializedFileWriter writer;
  writer.AddObject(2, *flag);
  // The arguments are the path id, the class id, the type id, the bytes and whether the object is
  // marked destroyed. The four bytes are m_On followed by the three bytes of padding that
  // TestFlag's Transfer aligns over.
  writer.AddRawObject(4, TestFlag::kClassID, TestFlag::kClassID, {1, 0, 0, 0}, true);
  writer.AddRawObject(6, 4321, TestFlag::kClassID, {1, 0, 0, 0});  // a class nobody registered
  writer.AddRawObject(8, TestFlag::kClassID, TestFlag::kClassID, {1, 0, 0, 0});
  const std::vector<uint8_t> bytes = writer.Write();
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
  ASSERT_NE(nullptr, file);

  EXPECT_TRUE(file->IsObjectAvailable(2));
  EXPECT_FALSE(file->IsObjectAvailable(4));
  EXPECT_FALSE(file->IsObjectAvailable(3));
  dynamic_array<LocalIdentifierInFileType> ids;
  file->GetAllFileIDs(ids);
  // Of the four objects, 4 is left out because it is destroyed and 6 because its class is not
  // registered.
  EXPECT_EQ((std::vector<LocalIdentifierInFileType>{2, 8}), std::vector<LocalIdentifierInFileType>(ids.begin(), ids.end()));

  // Missing and destroyed objects are not read, and say nothing.
  LogCapture log;
  EXPECT_EQ(nullptr, Read<TestFlag>(*file, 4, 0));
  EXPECT_EQ(nullptr, Read<TestFlag>(*file, 5, 0));
  EXPECT_TRUE(log.Take().empty());

  EXPECT_TRUE(file->MarkDestroyed(8));
  EXPECT_FALSE(file->MarkDestroyed(9));
  EXPECT_TRUE(file->IsChanged());
  EXPECT_FALSE(file->IsObjectAvailable(8));
  EXPECT_FALSE(file->IsObjectAvailable(9));
  // The highest id was 8 until now. Marking 9 returned false because there is no such object, but
  // it still raises the highest id.
  EXPECT_EQ(9, file->GetHighestPathId());
  ids.clear();
  file->GetAllFileIDs(ids);
  EXPECT_EQ(1u, ids.size());

  // A class that cannot be made is reported and skipped.
  EXPECT_EQ(nullptr, Read<Object>(*file, 6, 0));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Could not produce class with ID 4321"));
}

// A bad object is reported once and never stops the good ones.
TEST_F(SerializedFileTest, BadObjectsAreReportedAndTheRestStillLoad)
{
  TestItem* good = made.Make<TestItem>();
  FillItem(*good, "good", 1);
  TestFlag* flag = made.Make<TestFlag>();
  flag->m_On = 1;
  // Object 2 is object 1's data with its number count made a billion.
  SerializedFileWriter single;
  single.AddObject(1, *good);
  const std::vector<uint8_t> one = single.Write();
  const size_t at = single.GetLayout().objectOffsets[0];
  // Cuts out exactly the stored bytes of the object, using the offset and size that the writer
  // recorded while writing.
  std::vector<uint8_t> hugeCount(one.begin() + ptrdiff_t(at), one.begin() + ptrdiff_t(at + single.GetLayout().objectSizes[0]));
  // m_Name (4 + 4 bytes "good"), m_Value, m_Scale, m_Enabled + 3, m_Small + 2, m_Big, then the count.
  hugeCount[8 + 4 + 4 + 4 + 4 + 8 + 3] = 0x40;

  SerializedFileWriter writer;
  writer.AddObject(1, *good);
  writer.AddObject(3, *flag);
  writer.AddRawObject(2, TestItem::kClassID, TestItem::kClassID, hugeCount);
  // TestFlag reads one byte and aligns over three, so it stops after 4 of the 8 stored bytes. That
  // gives the numbers in the message expected below.
  writer.AddRawObject(4, TestFlag::kClassID, TestFlag::kClassID, {1, 0, 0, 0, 0, 0, 0, 0});  // 4 bytes too many
  writer.AddRawObject(5, TestFlag::kClassID, 555, {1, 0, 0, 0});  // a type with no stored tree
  const std::vector<uint8_t> bytes = writer.Write();
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
  ASSERT_NE(nullptr, file);

  LogCapture log;
  TestItem* bad = Read<TestItem>(*file, 2, 0);
  // A damaged object is still handed back, so a caller cannot tell from the pointer alone that the
  // read went wrong.
  ASSERT_NE(nullptr, bad);
  // Take also empties the capture, so each later check sees only the messages given since the one
  // before.
  std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "is corrupted! Remove it and launch brimo again!"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Mismatched serialization in the builtin class 'TestItem'."));

  TestFlag* tooLong = Read<TestFlag>(*file, 4, 0);
  ASSERT_NE(nullptr, tooLong);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(),
    "Mismatched serialization in the builtin class 'TestFlag'. (Read 4 bytes but expected 8 bytes)"));

  EXPECT_EQ(nullptr, Read<TestFlag>(*file, 5, 0));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "has no stored type tree"));

  // The good objects are read after all the bad ones, so this also shows that a failed read leaves
  // the file usable.
  TestItem* readGood = Read<TestItem>(*file, 1, 0);
  ASSERT_NE(nullptr, readGood);
  ExpectSameFields(*good, *readGood);
  TestFlag* readFlag = Read<TestFlag>(*file, 3, 0);
  ASSERT_NE(nullptr, readFlag);
  EXPECT_EQ(1, readFlag->m_On);
  EXPECT_TRUE(log.Take().empty());
}

// Read against its stored tree (the root's version differs), an object whose
// number count is refused keeps every later field, with one report and no
// mismatch report after it.
TEST_F(SerializedFileTest, ARefusedCountInTheSafeReadKeepsTheRestOfTheObject)
{
  TestItem* item = made.Make<TestItem>();
  FillItem(*item, "safe", 4);
  TypeTree tree;
  GenerateTypeTree(*item, tree, kNoTransferInstructionFlags);
  tree.version = 2;
  SerializedFileWriter writer;
  writer.SetTypeTree(TestItem::kClassID, tree);
  writer.AddObject(1, *item);
  std::vector<uint8_t> bytes = writer.Write();
  // m_Name (4 + 4 bytes "safe"), m_Value, m_Scale, m_Enabled + 3, m_Small + 2, m_Big, then the count.
  const int32_t refused = -1;
  // Has to happen after Write, which decides the offset, and before the file is opened. All four
  // bytes of -1 are 0xFF, so the byte order makes no difference.
  memcpy(bytes.data() + writer.GetLayout().objectOffsets[0] + 32, &refused, 4);
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
  ASSERT_NE(nullptr, file);

  LogCapture log;
  bool throughTree = false;
  TestItem* read = Read<TestItem>(*file, 1, 0, &throughTree);
  ASSERT_NE(nullptr, read);
  EXPECT_TRUE(throughTree);
  EXPECT_EQ(read->m_Name, "safe");
  EXPECT_EQ(read->m_Big, item->m_Big);
  EXPECT_TRUE(read->m_Numbers.empty());
  // The stored x is 1.5, so 0 means that the field after the refused array was not read and kept
  // the value from the constructor.
  EXPECT_EQ(read->m_Position.x, 0);
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, messages.size());
  EXPECT_EQ(1u, CountMessagesContaining(messages, "The file 'none' is corrupted! Array 'm_Numbers' stores -1 elements"));
}

// An object given by the caller is read into, not replaced.
TEST_F(SerializedFileTest, ReadsIntoAGivenObject)
{
  TestItem* item = made.Make<TestItem>();
  FillItem(*item, "given", 12);
  SerializedFileWriter writer;
  writer.AddObject(1, *item);
  const std::vector<uint8_t> bytes = writer.Write();
  std::unique_ptr<SerializedFile> file = OpenMemory(bytes);
  ASSERT_NE(nullptr, file);
  TestItem* target = made.Make<TestItem>();
  Object* object = target;
  // Called directly and not through Read, which always starts from a null object and would add the
  // result to made a second time. Both out pointers may be null when the caller does not need
  // them. The false leaves the object non-persistent.
  file->ReadObject(1, 0, kCreateObjectDefault, false, nullptr, nullptr, object);
  EXPECT_EQ(target, object);
  EXPECT_FALSE(target->IsPersistent());
  ExpectSameFields(*item, *target);
}

// Padding counts from the serialized file's first byte, wherever the object
// lies in its file and wherever the file lies in its container: every field
// after an odd-length string or a one-byte field reads in place, through the
// stream and through the stored tree alike.
TEST_F(SerializedFileTest, PaddingCountsFromTheFilesStartWhereverObjectAndFileLie)
{
  TestItem* item = made.Make<TestItem>();
  TestItem* other = made.Make<TestItem>();
  // The two names need different padding: at an aligned offset, 4 + 5 bytes are followed by 3 of
  // padding and 4 + 2 bytes by 2.
  FillItem(*item, "abcde", 7);
  FillItem(*other, "xy", -9);
  TypeTree changed;
  GenerateTypeTree(*item, changed, kNoTransferInstructionFlags);
  changed.children.back().version = 2;  // same layout, but read field by field

  for (uint32_t version : {9u, 6u})
  {
    for (size_t skew : {0u, 1u, 2u, 3u, 5u})
    {
      for (bool safeRead : {false, true})
      {
        SerializedFileWriter writer;
        writer.SetVersion(version);
        writer.SetObjectSkew(skew);
        if (safeRead)
          writer.SetTypeTree(TestItem::kClassID, changed);
        writer.AddObject(1, *item);
        writer.AddObject(2, *other);
        std::string error;
        const std::vector<uint8_t> inner = writer.Write(&error);
        ASSERT_FALSE(inner.empty()) << error;
        // The offset 3 is the telling one. A string that ends at file offset 9 needs 3 bytes of
        // padding, but counted from the container's start it ends at 12 and would seem to need
        // none.
        for (size_t container : {0u, 3u, 64u})
        {
          SCOPED_TRACE(testing::Message() << "version " << version << ", object skew " << skew << ", file at "
                                          << container << (safeRead ? ", safe read" : ", streamed read"));
          // The filler on both sides is not zero, so a read that strays outside the file picks up
          // wrong values and not harmless zeros.
          std::vector<uint8_t> outer(container, 0xEE);
          outer.insert(outer.end(), inner.begin(), inner.end());
          outer.resize(outer.size() + 32, 0xEE);
          // Declared after outer and so destroyed before it, as the file reads from those bytes.
          SerializedFile file;
          ASSERT_TRUE(file.InitializeFromMemory(outer.data(), outer.size(), 0, container));
          LogCapture log;
          bool throughTree = !safeRead;
          TestItem* first = Read<TestItem>(file, 1, 0, &throughTree);
          TestItem* second = Read<TestItem>(file, 2, 0);
          ASSERT_NE(nullptr, first);
          ASSERT_NE(nullptr, second);
          EXPECT_EQ(safeRead, throughTree);
          ExpectSameFields(*item, *first);
          ExpectSameFields(*other, *second);
          EXPECT_TRUE(log.Take().empty());
        }
      }
    }
  }
}

// The stored bytes of an object one byte past a multiple of 4, worked out by
// hand: each padding fills up to a multiple of 4 from the file's start.
TEST_F(SerializedFileTest, AnObjectAtAnOddOffsetIsPaddedAgainstTheFilesStart)
{
  TestItem* item = made.Make<TestItem>();
  FillItem(*item, "abcde", 7);
  SerializedFileWriter writer;
  writer.SetObjectSkew(1);
  writer.AddObject(1, *item);
  const std::vector<uint8_t> bytes = writer.Write();
  const SerializedFileWriter::Layout& layout = writer.GetLayout();
  ASSERT_EQ(1u, layout.objectOffsets.size());
  // The padding below is worked out for a remainder of 1. At an aligned offset the name would be
  // followed by three zeros and not two.
  ASSERT_EQ(1u, layout.objectOffsets[0] % 4);

  ByteBuilder expected(ByteBuilder::kLittleEndian);
  expected.U32(5).Bytes("abcde", 5).Zeros(2);  // file offset 4k+1+9 -> 4k+12
  expected.I32(7).F32(2.5f).U8(1).Zeros(3);     // m_Value, m_Scale, m_Enabled to 4k+24
  expected.I16(-3).Zeros(2);                    // m_Small to 4k+28
  expected.U64(0x0102030405060708ull);
  expected.U32(3).I32(1).I32(-2).I32(300000);
  expected.F32(1.5f).F32(-2).F32(3.25f);
  expected.I32(0).I32(0);                       // a null reference
  // The size covers the object alone, without the bytes skipped in front of it. The expected
  // fields add up to 71 bytes, so the object ends at 4k + 72.
  const std::vector<uint8_t> stored(bytes.begin() + ptrdiff_t(layout.objectOffsets[0]),
                                    bytes.begin() + ptrdiff_t(layout.objectOffsets[0] + layout.objectSizes[0]));
  EXPECT_EQ(expected.Data(), stored);
}

// Little-endian files hand their resource images to streamed reads; a
// reference outside the image is refused with the image's message.
TEST_F(SerializedFileTest, StreamedReadsTakeBulkDataFromTheResourceImage)
{
  const LabeledString imagePath = folder.Child("data.assets.res");
  ASSERT_TRUE(WriteBytesToFile("0123456789", 10, imagePath));
  SerializedFileWriter writer;
  writer.SetTypeTrees(false);
  // The eight bytes are a count and an offset into the image: 4 bytes from offset 2 give "2345".
  // The second object asks for 100 bytes, but the image holds 10.
  writer.AddRawObject(1, TestImageUser::kClassID, TestImageUser::kClassID, {4, 0, 0, 0, 2, 0, 0, 0});
  writer.AddRawObject(2, TestImageUser::kClassID, TestImageUser::kClassID, {100, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_TRUE(writer.WriteToFile(folder.Child("data.assets")));

  SerializedFile file;
  // The image goes into the middle slot, which is where TestImageUser's Transfer finds it through
  // kResourceImageNonStreamed.
  ResourceImage* images[3] = {nullptr, BRIMO_NEW(ResourceImage, kMemResource)(imagePath, false), nullptr};
  ASSERT_TRUE(file.InitializeFromFile(folder.Child("data.assets"), images, 64, 2, 0));
  TestImageUser* inside = Read<TestImageUser>(file, 1, 0);
  ASSERT_NE(nullptr, inside);
  EXPECT_EQ("2345", std::string(inside->m_Data.begin(), inside->m_Data.end()));

  LogCapture log;
  TestImageUser* outside = Read<TestImageUser>(file, 2, 0);
  // As with other damaged data, the object itself still comes back; only its array stays empty,
  // with one message.
  ASSERT_NE(nullptr, outside);
  EXPECT_TRUE(outside->m_Data.empty());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "couldn't be loaded!"));
}
