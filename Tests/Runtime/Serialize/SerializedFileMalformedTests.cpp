// Files that must be refused: every count, offset and size of the header and
// metadata is checked against the bytes present. Headers are damaged in
// files the writer made; metadata is laid out byte by byte.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "Runtime/Serialize/SerializedFile.h"
#include "SerializedFileTestClasses.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
constexpr const char* kCorrupted = "Failed to read file 'bad file' because it is corrupted.";
constexpr const char* kHeaderInvalid = "Fatal error while reading file. Header is invalid!";
constexpr const char* kDuplicateId3 = "The file 'bad file' is corrupted! It stores two objects with path id 3.";

// A good file of one object, as the writer makes it.
std::vector<uint8_t> GoodFile(uint32_t version)
{
  TestFlag* flag = CreateTestObject<TestFlag>();
  SerializedFileWriter writer;
  writer.SetVersion(version);
  writer.AddObject(1, *flag);
  std::vector<uint8_t> bytes = writer.Write();
  DeleteObject(flag);
  return bytes;
}

// Header numbers are big-endian 32-bit words. By position, as FileAround lays them out, 0 is the
// metadata size, 1 the file size, 2 the version and 3 the data offset. The shifts run 24, 16, 8,
// 0, so 0x01020304 is stored as 01 02 03 04.
void PatchHeader(std::vector<uint8_t>& bytes, size_t word, uint32_t value)
{
  for (size_t i = 0; i < 4; ++i)
    bytes[word * 4 + i] = uint8_t(value >> (24 - 8 * i));
}

// The reverse of PatchHeader; it lets a case set a word just past a limit found in the file
// itself, such as the file size plus one.
uint32_t HeaderWord(const std::vector<uint8_t>& bytes, size_t word)
{
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = (value << 8) | bytes[word * 4 + i];
  return value;
}

// A version-9 little-endian file around hand-made metadata and dataSize bytes of data.
std::vector<uint8_t> FileAround(const ByteBuilder& metadata, size_t dataSize)
{
  ByteBuilder file(ByteBuilder::kBigEndian);
  // Data starts at the next multiple of 16 after the 20-byte header and the metadata: with 13
  // bytes of metadata, 20 + 13 + 15 is 48, so at 48; with none, at 32.
  const size_t dataOffset = (20 + metadata.Size() + 15) / 16 * 16;
  // The last word holds the byte order in its first byte, offset 16 of the file; 0 means
  // little-endian.
  file.U32(uint32_t(metadata.Size())).U32(uint32_t(dataOffset + dataSize)).U32(9).U32(uint32_t(dataOffset)).U32(0);
  // C++17 runs Append before it evaluates the argument of Zeros, so Size already includes the
  // metadata, and the zeros cover the gap and the data.
  file.Append(metadata).Zeros(dataOffset + dataSize - file.Size());
  return file.Data();
}

// One version-9 type-tree node without its children.
void Node(ByteBuilder& b, const char* type, const char* name, int32_t byteSize, int32_t childCount)
{
  // The children must follow as calls of their own, straight after the parent and childCount in
  // number, unless a case wants a wrong count. A node with empty strings still takes 26 bytes: two
  // NULs and six 32-bit numbers.
  b.CString(type).CString(name).I32(byteSize).I32(0).I32(0).I32(1).U32(0).I32(childCount);
}

// Metadata up to the type count: engine version and build target.
ByteBuilder MetadataStart(int32_t buildTarget = 5)
{
  ByteBuilder b;
  b.CString("3.5.6f4").I32(buildTarget);
  return b;
}

// The rest after the types: no big ids, the given objects, no externals.
void ObjectsAndRest(ByteBuilder& b, const std::vector<std::vector<uint32_t>>& objects)
{
  b.I32(0).I32(int32_t(objects.size()));
  // A row needs five numbers: path id, start in the data, size, and two more written as 32 and 16
  // bits. A record takes 20 bytes.
  for (const std::vector<uint32_t>& o : objects)
    b.I32(int32_t(o[0])).U32(o[1]).U32(o[2]).I32(int32_t(o[3])).I16(int16_t(o[4])).I16(0);
  b.I32(0).CString("");
}

ByteBuilder NestedTree(int32_t depth)
{
  ByteBuilder b = MetadataStart();
  b.I32(1).I32(TestFlag::kClassID);
  // Writes depth - 1 levels with one child each; the leaf below is the last level. Depth 51 gives
  // 50 of these and a leaf, one level more than is accepted.
  for (int32_t i = 1; i < depth; ++i)
    Node(b, "Deep", "level", -1, 1);
  Node(b, "UInt8", "m_On", 1, 0);
  ObjectsAndRest(b, {});
  return b;
}

struct MalformedCase
{
  const char* name;
  // Builds the bytes only when the case runs, so the table itself holds no files.
  std::function<std::vector<uint8_t>()> make;
  bool opens;
  std::vector<const char*> messages;  // each logged exactly once; none at all when empty
};

class SerializedFileMalformedTest : public testing::Test
{
protected:
  SerializedFileTestClasses classes;
};
}

TEST_F(SerializedFileMalformedTest, EveryDamagedFileIsRefusedWithItsMessage)
{
  // A fault in the header is expected to log nothing; one in the metadata logs kCorrupted, in some
  // cases with a more exact text beside it. Some limits are tried from both sides: in 8 bytes of
  // data an object at 4 with size 4 ends exactly at the end and opens, while with size 8 it would
  // end at 12 and is refused. The start 0xFFFFFFF0 plus size 0x20 is only 0x10 in 32 bits, so a
  // 32-bit sum would hide how far out the object lies.
  const MalformedCase cases[] = {
    {"19 bytes", [] { std::vector<uint8_t> b = GoodFile(9); b.resize(19); return b; }, false, {}},
    {"20 bytes pass the size test", [] { return FileAround(ByteBuilder(), 0); }, false, {kCorrupted}},
    {"version 10", [] { std::vector<uint8_t> b = GoodFile(9); PatchHeader(b, 2, 10); return b; }, false, {}},
    {"version 1", [] { std::vector<uint8_t> b = GoodFile(6); PatchHeader(b, 2, 1); return b; }, false, {}},
    {"metadata size all ones", [] { std::vector<uint8_t> b = GoodFile(9); PatchHeader(b, 0, 0xFFFFFFFFu); return b; }, false, {}},
    {"v9 data offset past the end", [] { std::vector<uint8_t> b = GoodFile(9); PatchHeader(b, 3, HeaderWord(b, 1) + 1); return b; }, false, {}},
    {"v9 metadata past the end", [] { std::vector<uint8_t> b = GoodFile(9); PatchHeader(b, 0, HeaderWord(b, 1)); return b; }, false, {}},
    {"v9 file size below the header's",
     [] { std::vector<uint8_t> b = GoodFile(9); PatchHeader(b, 1, 4); PatchHeader(b, 3, 0); PatchHeader(b, 0, 0x80000000u); return b; }, false, {}},
    {"file size past the bytes", [] { std::vector<uint8_t> b = GoodFile(9); b.pop_back(); return b; }, false, {}},
    {"byte order 2", [] { std::vector<uint8_t> b = GoodFile(9); b[16] = 2; return b; }, false, {}},
    {"v6 byte order 2", [] { std::vector<uint8_t> b = GoodFile(6); b[b.size() - HeaderWord(b, 0)] = 2; return b; }, false, {}},
    {"v6 metadata size 0", [] { std::vector<uint8_t> b = GoodFile(6); PatchHeader(b, 0, 0); return b; }, false, {}},
    {"v6 metadata larger than the file", [] { std::vector<uint8_t> b = GoodFile(6); PatchHeader(b, 0, HeaderWord(b, 1) + 1); return b; }, false, {}},
    {"foreign build target",
     [] { ByteBuilder b = MetadataStart(9); b.I32(0); ObjectsAndRest(b, {}); return FileAround(b, 0); }, false,
     {"The file can not be loaded because it was created for another build target that is not compatible with this "
      "platform.\nPlease make sure to build asset bundles using the build target platform that it is used by.\nFile's "
      "Build target is: 9\n",
      kCorrupted}},
    {"5001 children",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -1, 5001);
          b.Zeros(64); return FileAround(b, 0); }, false, {kHeaderInvalid, kCorrupted}},
    {"negative child count",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -1, -1);
          b.Zeros(64); return FileAround(b, 0); }, false, {kHeaderInvalid, kCorrupted}},
    {"more children than bytes",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -1, 4000);
          // 4000 passes the limit on the count but would need at least 4000 x 26 bytes, which are
          // not there, so only the corruption text is logged.
          ObjectsAndRest(b, {}); return FileAround(b, 0); }, false, {kCorrupted}},
    {"51 levels deep", [] { return FileAround(NestedTree(51), 0); }, false, {kHeaderInvalid, kCorrupted}},
    {"50 levels deep", [] { return FileAround(NestedTree(50), 0); }, true, {}},
    {"more types than bytes",
     [] { ByteBuilder b = MetadataStart(); b.I32(0x10000000); ObjectsAndRest(b, {}); return FileAround(b, 0); }, false, {kCorrupted}},
    {"object past the data",
     [] { ByteBuilder b = MetadataStart(); b.I32(0); ObjectsAndRest(b, {{1, 4, 8, 1003, 1003}}); return FileAround(b, 8); }, false, {kCorrupted}},
    {"object ending at the data's end",
     [] { ByteBuilder b = MetadataStart(); b.I32(0); ObjectsAndRest(b, {{1, 4, 4, 1003, 1003}}); return FileAround(b, 8); }, true, {}},
    {"object start overflowing",
     [] { ByteBuilder b = MetadataStart(); b.I32(0); ObjectsAndRest(b, {{1, 0xFFFFFFF0u, 0x20, 1003, 1003}}); return FileAround(b, 8); }, false, {kCorrupted}},
    {"more objects than bytes",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(0x08000000).Zeros(40); return FileAround(b, 0); }, false, {kCorrupted}},
    {"negative object count",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(-1).I32(0).CString(""); return FileAround(b, 0); }, false, {kCorrupted}},
    {"more externals than bytes",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(0).I32(1000).Zeros(30); return FileAround(b, 0); }, false, {kCorrupted}},
    {"negative external count",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(0).I32(-5).Zeros(30); return FileAround(b, 0); }, false, {kCorrupted}},
    {"external cut inside its GUID",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(0).I32(1).CString("extra").Zeros(12); return FileAround(b, 0); }, false, {kCorrupted}},
    {"node size -2",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -2, 0);
          // Of the negative sizes tried here only -1, for a variable size, is accepted.
          ObjectsAndRest(b, {}); return FileAround(b, 0); }, false, {kHeaderInvalid, kCorrupted}},
    {"child size -32",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -1, 1);
          // The root is fine here: the sizes of children are checked as well.
          Node(b, "UInt8", "m_On", -32, 0); ObjectsAndRest(b, {}); return FileAround(b, 0); }, false, {kHeaderInvalid, kCorrupted}},
    {"variable size -1 is no fault",
     [] { ByteBuilder b = MetadataStart(); b.I32(1).I32(TestFlag::kClassID); Node(b, "TestFlag", "Base", -1, 0);
          ObjectsAndRest(b, {}); return FileAround(b, 0); }, true, {}},
    {"two objects with path id 3",
     [] { ByteBuilder b = MetadataStart(); b.I32(0); ObjectsAndRest(b, {{1, 0, 4, 1003, 1003}, {3, 4, 4, 1003, 1003}, {3, 8, 4, 1003, 1003}});
          // The three objects lie at 0, 4 and 8 and fill the 12 bytes exactly, so the repeated id
          // is the one fault.
          return FileAround(b, 12); }, false, {kDuplicateId3, kCorrupted}},
    {"path ids 5 and 2^32 + 5",
     [] { TestFlag* flag = CreateTestObject<TestFlag>();
          SerializedFileWriter writer; writer.SetBigIds(true);
          // The ids differ only above bit 31: cut to 32 bits both are 5, and the file is refused
          // as holding 5 twice.
          writer.AddObject(5, *flag); writer.AddObject((int64_t(1) << 32) + 5, *flag);
          std::vector<uint8_t> bytes = writer.Write(); DeleteObject(flag); return bytes; }, false,
     {"The file 'bad file' is corrupted! It stores two objects with path id 5.", kCorrupted}},
    {"user text without its NUL",
     [] { ByteBuilder b = MetadataStart(); b.I32(0).I32(0).I32(0).I32(0).Bytes("tail", 4); return FileAround(b, 0); }, true, {}},
  };
  for (const MalformedCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = c.make();
    // Capture starts after the bytes are made, so messages from writing a file do not count.
    LogCapture log;
    // Declared after bytes, so it is destroyed first and the memory it was opened on outlives it.
    SerializedFile file;
    EXPECT_EQ(c.opens, file.InitializeFromMemory(bytes.data(), bytes.size(), 0, 0, "bad file"));
    const std::vector<std::string> messages = log.Take();
    // With the total equal and each expected text found once, an additional message fails the case
    // too.
    EXPECT_EQ(c.messages.size(), messages.size());
    for (const char* expected : c.messages)
      EXPECT_EQ(1u, CountMessagesContaining(messages, expected)) << expected;
  }
}

// A refused file on disk leaves the cache usable for nothing and crashes nothing.
TEST_F(SerializedFileMalformedTest, AMissingFileIsRefused)
{
  LogCapture log;
  SerializedFile file;
  ResourceImage* none[3] = {nullptr, nullptr, nullptr};
  EXPECT_FALSE(file.InitializeFromFile("/nonexistent/folder/level0", none, 4096, 2, 0));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Could not open file"));
  // After the refusal the file must still answer: the object is not available, and a read gives
  // null.
  EXPECT_FALSE(file.IsObjectAvailable(1));
  Object* object = nullptr;
  file.ReadObject(1, 0, kCreateObjectDefault, true, nullptr, nullptr, object);
  EXPECT_EQ(nullptr, object);
}
