/*
 * Checks how a SubstanceArchive is stored and how its class manages the process-wide generation
 * system. Most tests build the expected bytes by hand, then write or read an archive through the
 * streamed and safe transfers in both byte orders, and one sends it through a file and the
 * persistent manager. The hand-written byte tables first prove the layout helper, on which the
 * later read tests then rest. The last test installs a factory, starts and cleans up the class,
 * and follows the notice sent when an archive is deleted; that state is global, so it has to be
 * put back at the end.
 */
#include <cstring>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
SubstanceArchive* MakeArchive()
{
  // Created through the class system like a loaded object, so the caller has to end it with
  // DeleteObject.
  return static_cast<SubstanceArchive*>(CreateObjectOfClass(SubstanceArchive::kClassID, 0, kMemTexture, kCreateObjectDefault));
}

// Name "pkg" (length, three bytes, one pad), then the package's count, its
// bytes and padding to 4.
std::vector<uint8_t> LayOutArchive(const std::vector<uint8_t>& package, ByteBuilder::Order order)
{
  // The byte order affects only the two 32-bit counts; characters, package bytes and padding are
  // the same in both.
  ByteBuilder b(order);
  b.I32(3).Bytes("pkg", 3).U8(0);
  b.I32(int32_t(package.size())).Bytes(package);
  // Five package bytes end at 17 and are padded to 20; an empty package ends at 12 and gets no
  // padding.
  while (b.Size() % 4 != 0)
    b.U8(0);
  return b.Data();
}

// One package together with its expected stored form. The literal bytes do not come from
// LayOutArchive, so they can check that helper as well as the writer.
struct ArchiveCase
{
  const char* what;
  std::vector<uint8_t> package;
  std::vector<uint8_t> littleEndian;  // written out byte by byte
};

const ArchiveCase kArchiveCases[] = {
  {"five bytes", {0xA1, 0xB2, 0xC3, 0xD4, 0xE5},
   {3, 0, 0, 0, 'p', 'k', 'g', 0, 5, 0, 0, 0, 0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0, 0, 0}},
  {"empty", {}, {3, 0, 0, 0, 'p', 'k', 'g', 0, 0, 0, 0, 0}},
};

typedef TextureTest SubstanceArchiveTest;

TEST_F(SubstanceArchiveTest, TheStoredFormMatchesTheHandComputedBytes)
{
  for (const ArchiveCase& c : kArchiveCases)
  {
    SCOPED_TRACE(c.what);
    SubstanceArchive* archive = MakeArchive();
    archive->SetName("pkg");
    archive->GetPackageData().assign(c.package.data(), c.package.data() + c.package.size());
    // Proving the helper against the literals first lets its big-endian output serve as the
    // expectation two lines down.
    EXPECT_EQ(c.littleEndian, LayOutArchive(c.package, ByteBuilder::kLittleEndian));
    EXPECT_EQ(c.littleEndian, WriteStream<StreamWriteTransfer>(*archive));
    EXPECT_EQ(LayOutArchive(c.package, ByteBuilder::kBigEndian), WriteStream<SwappedStreamWriteTransfer>(*archive));
    DeleteObject(archive);
  }
}

TEST_F(SubstanceArchiveTest, TheTypeTreeIsTheNameAndAPaddedByteVector)
{
  SubstanceArchive* archive = MakeArchive();
  const TypeTree tree = GenerateTree(*archive);
  EXPECT_EQ("Base", std::string(tree.fieldName.c_str()));
  EXPECT_EQ("SubstanceArchive", std::string(tree.typeName.c_str()));
  ASSERT_EQ(2u, tree.children.size());
  EXPECT_EQ("m_Name", std::string(tree.children.front().fieldName.c_str()));
  const TypeTree& package = tree.children.back();
  EXPECT_EQ("m_PackageData", std::string(package.fieldName.c_str()));
  EXPECT_EQ("vector", std::string(package.typeName.c_str()));
  // This flag stands for the padding after the bytes; without it the tree would not match a stored
  // form padded to 4.
  EXPECT_NE(0, package.metaFlags & kMetaAlignAfter);
  ASSERT_EQ(1u, package.children.size());
  const TypeTree& array = package.children.front();
  EXPECT_EQ("Array", std::string(array.typeName.c_str()));
  ASSERT_EQ(2u, array.children.size());
  EXPECT_EQ("data", std::string(array.children.back().fieldName.c_str()));
  // The last child describes one element, a single byte; the child before it belongs to the
  // element count.
  EXPECT_EQ(1, array.children.back().byteSize);
  DeleteObject(archive);
}

TEST_F(SubstanceArchiveTest, TheFixturesReadInEveryFormWithTheBytesAsStored)
{
  for (const ArchiveCase& c : kArchiveCases)
    for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << c.what << ", " << FormName(form));
      SubstanceArchive* archive = MakeArchive();
      const std::vector<uint8_t> bytes =
        LayOutArchive(c.package, IsSwappedForm(form) ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian);
      // All stored bytes must be consumed, padding included, or whatever follows in a file would
      // be read from the wrong offset. The tree is generated from the archive itself, so stored
      // and current layout agree.
      EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *archive, form, GenerateTree(*archive)));
      EXPECT_STREQ("pkg", archive->GetName());
      ASSERT_EQ(c.package.size(), archive->GetBufferSize());
      // An empty package has no buffer at all, so it is checked for null and not passed to memcmp.
      if (c.package.empty())
        EXPECT_EQ(nullptr, archive->GetBufferData());
      else
        EXPECT_EQ(0, std::memcmp(c.package.data(), archive->GetBufferData(), c.package.size()));
      DeleteObject(archive);
    }
}

// A stored count beyond the 8 bytes left (5 and the padding) is refused
// before the package is sized; a negative one likewise.
TEST_F(SubstanceArchiveTest, ACountBeyondTheStoredBytesIsRefused)
{
  // With 8 bytes left, 9 is the smallest count that has to fail; 0x7FFFFFFF and -1 cover the
  // extremes of a signed count.
  for (int32_t count : {9, 0x7FFFFFFF, -1})
    for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << count << ", " << FormName(form));
      ByteBuilder b(IsSwappedForm(form) ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian);
      b.I32(3).Bytes("pkg", 3).U8(0).I32(count).Bytes(std::vector<uint8_t>{1, 2, 3, 4, 5}).U8(0).U8(0).U8(0);
      SubstanceArchive* archive = MakeArchive();
      LogCapture log;
      ReadStoredBytes(b.Data(), *archive, form, GenerateTree(*archive));
      EXPECT_EQ(0u, archive->GetBufferSize());
      // What the refusal logs is taken but not compared; only the empty package matters here.
      log.Take();
      DeleteObject(archive);
    }
}

// The player's loader makes the archive through the class system and reads it
// against the file's tree.
TEST_F(SubstanceArchiveTest, AStoredArchiveLoadsThroughThePersistentManager)
{
  CurrentFolderFixture folder;
  // The manager finds the file by its bare name, so the folder fixture has to exist while it
  // loads.
  StandalonePersistentManager manager{0, 2};
  SubstanceArchive* written = MakeArchive();
  written->SetName("pkg");
  const uint8_t package[] = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5};
  written->GetPackageData().assign(package, package + 5);
  SerializedFileWriter writer;
  // The identifier 1 has to match the local identifier looked up after writing.
  writer.AddObject(1, *written);
  ASSERT_TRUE(writer.WriteToFile(folder.Child("packages.assets")));
  // The original goes before loading, so the pixels of comparison below can only be met by what
  // the file holds.
  DeleteObject(written);

  LogCapture log;
  Object* object = LoadObjectById(manager.LocalIdToInstanceId("packages.assets", 1));
  ASSERT_NE(nullptr, object);
  // The class is asserted before the static_cast, which checks nothing by itself.
  ASSERT_TRUE(object->IsDerivedFrom(SubstanceArchive::kClassID));
  SubstanceArchive* archive = static_cast<SubstanceArchive*>(object);
  EXPECT_STREQ("pkg", archive->GetName());
  ASSERT_EQ(5u, archive->GetBufferSize());
  EXPECT_EQ(0, std::memcmp(package, archive->GetBufferData(), 5));
  EXPECT_TRUE(log.Take().empty());
  DeleteObject(archive);
}

// --- The process-wide generation system ----------------------------------------------

struct RecordingSystem : SubstanceSystemBase
{
  // These totals belong to the process and are not reset here, so the exact counts below hold only
  // while no other code makes a RecordingSystem.
  static inline int created = 0, destroyed = 0;
  static inline std::vector<SubstanceArchive*> released;
  RecordingSystem() { ++created; }
  ~RecordingSystem() override { ++destroyed; }
  // Only the address is kept. It is compared later, when the archive is gone, and must not be
  // dereferenced.
  void NotifyPackageDestruction(SubstanceArchive* archive) override { released.push_back(archive); }
};

TEST(SubstanceSystemLifetime, TheArchiveClassMakesAndDestroysTheSystemItsFactoryBuilds)
{
  // The player's class system ran InitializeClass with no factory installed.
  EXPECT_EQ(nullptr, GetSubstanceSystemBase());
  SubstanceArchive* before = MakeArchive();
  DeleteObject(before);  // no system: nothing to tell

  // The factory hands over a new system; CleanupClass destroys it, so the test never deletes it
  // itself.
  SetSubstanceSystemFactory([]() -> SubstanceSystemBase* { return new RecordingSystem(); });
  SubstanceArchive::InitializeClass();
  // A second system would leave created at 2 and the first one without an owner.
  SubstanceArchive::InitializeClass();  // a second start keeps the one system
  ASSERT_NE(nullptr, GetSubstanceSystemBase());
  EXPECT_EQ(1, RecordingSystem::created);
  SubstanceArchive* archive = MakeArchive();
  // Deleting the archive is what sends the notice, and it has to happen before CleanupClass
  // removes the receiver.
  DeleteObject(archive);
  ASSERT_EQ(1u, RecordingSystem::released.size());
  EXPECT_EQ(archive, RecordingSystem::released[0]);

  SubstanceArchive::CleanupClass();
  EXPECT_EQ(1, RecordingSystem::destroyed);
  EXPECT_EQ(nullptr, GetSubstanceSystemBase());
  // The factory is global: left installed, a later InitializeClass in this process would build
  // another RecordingSystem.
  SetSubstanceSystemFactory(nullptr);
}
}  // namespace
