/*
 * Builds asset bundles from live objects, loads them again through web streams, memory requests
 * and stored files, and checks what gets mounted, logged and unloaded. BundleFile serializes the
 * first file and Container packs it together with shared.assets. The bytes then go to
 * RunStreamOnThisThread, to AssetBundleCreateRequest, or through WriteFile to
 * LoadAssetBundleFromFile. Objects are looked up by the instance ids that the fixture's manager
 * gives for a file name and a local id. Taking the log empties it, so each count covers just the
 * messages since the last Take.
 */
#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

// An asset bundle as version 1 stored it: assets without preload slices.
class AssetBundleVersion1 : public Object
{
  BRIMO_OBJECT_CLASS(AssetBundleVersion1, Object, 1602)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AssetBundleVersion1(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  LabeledString m_Name;
  // A multimap, so several assets may share one path. Each entry points straight at its asset,
  // with no index or size beside it.
  std::multimap<LabeledString, PPtr<Object>> m_Container;
  PPtr<Object> m_MainAsset;
};

// The order of these calls is the order of the stored fields, so changing it changes the bytes
// that the version 1 test hands to the current reader.
template<class TransferFunction>
void AssetBundleVersion1::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(1);
  transfer.Transfer(m_Name, "m_Name");
  transfer.Align();
  transfer.Transfer(m_Container, "m_Container");
  transfer.Transfer(m_MainAsset, "m_MainAsset");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AssetBundleVersion1)

namespace
{
typedef ScratchClassRegistry<WebStreamTestNode, AssetBundle, AssetBundleVersion1, ResourceManager> BundleTestClasses;

// Passes the letters on unchanged. A key that a path lookup should find has to be given in lower
// case, since GetPathRange finds "node" when asked for "NODE".
LabeledString Lower(const char* text)
{
  return MakeLabeledString(text, kMemSerialization);
}

class AssetBundleLoading : public ::testing::Test
{
protected:
  AssetBundleLoading() { SetWebStreamWaitFunction(&YieldWait); }
  // The body runs before the members are destroyed, so the manager and the class registry still
  // exist while leftover objects are deleted. The preload manager goes first, so that no queued
  // load is still at work on those objects.
  ~AssetBundleLoading() override
  {
    DeletePreloadManager();
    SetWebStreamWaitFunction(nullptr);
    // Objects a test left loaded would answer to the next test's ids.
    dynamic_array<Object*> left;
    CollectObjectsOfClass(Object::kClassID, &left, false);
    for (Object* object : left)
      DeleteObject(object);
  }

  // A first file holding a bundle at local id 1 listing "node" (local id 2,
  // whose slice is the node at local id 3) as its main asset too.
  std::vector<uint8_t> BundleFile(int32_t value, AssetBundle::ClassHashes classes = {})
  {
    AssetBundle* bundle = CreateTestObject<AssetBundle>();
    WebStreamTestNode* node = CreateTestObject<WebStreamTestNode>();
    WebStreamTestNode* preload = CreateTestObject<WebStreamTestNode>();
    node->m_Value = value;
    // BundleFile(7) stores 7 in the node and 8 in its preload, so a test that reads 7 knows it
    // reached the listed asset and not the slice.
    preload->m_Value = value + 1;
    bundle->m_PreloadTable = {PPtr<Object>(preload)};
    bundle->m_Container.emplace(Lower("node"), AssetInfo{0, 1, PPtr<Object>(node)});
    bundle->m_MainAsset = AssetInfo{0, 1, PPtr<Object>(node)};
    bundle->m_ClassCompatibility = classes;
    SerializedFileWriter writer;
    writer.AddObject(1, *bundle);
    writer.AddObject(2, *node);
    writer.AddObject(3, *preload);
    // The objects stay alive until the bytes are made, because the writer was handed references to
    // them.
    std::vector<uint8_t> bytes = writer.Write();
    DeleteObject(bundle);
    DeleteObject(node);
    DeleteObject(preload);
    return bytes;
  }

  std::vector<uint8_t> Container(const char* firstName, bool compressed = true, std::vector<uint8_t> first = {},
                                 std::vector<uint8_t> shared = {})
  {
    WebStreamWriter writer;
    writer.SetCompressed(compressed);
    writer.SetPreset(1);
    writer.SetVersionTexts("3.5.6", "3.5.6f4");
    // An empty vector selects the default content: a bundle whose node holds 7, and a shared file
    // whose node holds 12. Many checks below rely on these two values. For the same reason an
    // empty file can't be packed through this method. Both files belong to level 0.
    writer.AddFile(firstName, first.empty() ? BundleFile(7) : first, 0);
    writer.AddFile("shared.assets", shared.empty() ? MakeNodeFile(12, 100) : shared, 0);
    return writer.Write();
  }

  // A bundle of a few MB: more than a stream's chunk limit.
  std::vector<uint8_t> LargeBundle(bool compressed)
  {
    return Container("CustomAssetBundle-L", compressed, {}, MakeNodeFile(21, 3000000));
  }

  std::string WriteFile(const char* name, const std::vector<uint8_t>& bytes)
  {
    const std::string path = m_Folder.Child(name).c_str();
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before the path is returned to a caller that opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  // Loads the object from its mounted file if it isn't in memory yet. The result is -1 when there
  // is no such object or it has another class, which no test here stores as a value.
  int32_t NodeValue(int32_t instanceID)
  {
    WebStreamTestNode* node = dynamic_instanceID_cast<WebStreamTestNode*>(instanceID);
    return node != nullptr ? node->m_Value : -1;
  }

  // Members are destroyed in reverse order, so the class registry declared here outlives the
  // manager, the folder and the log capture.
  BundleTestClasses classes;
  StandalonePersistentManager manager{0, 2};
  TemporaryFolder m_Folder;
  LogCapture log;
};

// --- Bundles from web streams ----------------------------------------------------------------

TEST_F(AssetBundleLoading, TheFirstFileNameDecidesWhetherAContainerIsABundle)
{
  // The test is for a case-sensitive prefix at the very start of the name. "CustomAssetBundle" is
  // enough by itself, while the other prefix includes its dash: "BuildPlayer-" passes with nothing
  // behind it and "BuildPlayer" does not.
  const struct
  {
    const char* name;
    bool loadable;
  } cases[] = {
    {"CustomAssetBundle", true},   {"CustomAssetBundle-1234", true}, {"BuildPlayer-level0", true},
    {"BuildPlayer-", true},        {"BuildPlayer", false},           {"xCustomAssetBundle", false},
    {"customassetbundle-1", false}, {"buildplayer-level0", false},   {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.loadable, IsLoadableBundleName(c.name)) << c.name;

  // The content is a proper bundle and just the name is wrong. The refusal has to come before
  // mounting, so "level0" must not be known to the manager afterwards.
  BrimoWebStream* stream = RunStreamOnThisThread(Container("level0"));
  EXPECT_EQ(nullptr, ExtractAssetBundle(stream, "x"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "The brimo3d file is not a valid asset bundle."));
  EXPECT_FALSE(manager.IsStreamLoaded("level0"));
  stream->Release();
  // A null stream is accepted as input and gets a message of its own.
  EXPECT_EQ(nullptr, ExtractAssetBundle(nullptr, "x"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Failed to load asset bundle"));
}

// One stream yields one bundle; the same bytes again are refused while it
// lives and load once it is unloaded, with its objects gone.
TEST_F(AssetBundleLoading, AStreamMountsItsFilesOnceAndTheSameBytesWaitForTheUnload)
{
  const std::vector<uint8_t> bytes = Container("CustomAssetBundle-1");
  BrimoWebStream* first = RunStreamOnThisThread(bytes);
  AssetBundle* bundle = ExtractAssetBundle(first, "first");
  ASSERT_NE(nullptr, bundle);
  // Asking the same stream again returns the bundle it already gave and isn't treated as a clash
  // with its own mounted files.
  EXPECT_EQ(bundle, ExtractAssetBundle(first, "first"));
  EXPECT_EQ(first, bundle->GetWebStream());
  EXPECT_EQ(std::vector<LabeledString>({Lower("CustomAssetBundle-1"), Lower("shared.assets")}), bundle->GetFileNames());
  // The lookup lowers the letters of the path it is given, so "NODE" reaches the entry stored as
  // "node".
  const AssetBundle::Range range = bundle->GetPathRange("NODE");
  ASSERT_NE(range.first, range.second);
  const int32_t nodeID = range.first->second.asset.GetInstanceID();
  EXPECT_EQ(7, NodeValue(nodeID));
  EXPECT_EQ(12, NodeValue(manager.LocalIdToInstanceId("shared.assets", 1)));

  BrimoWebStream* second = RunStreamOnThisThread(bytes);
  // The second stream is complete and valid; it is refused because its file names are still
  // mounted for the first bundle.
  EXPECT_EQ(nullptr, ExtractAssetBundle(second, "again"));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(),
                                        "The asset bundle 'again' can't be loaded because another asset bundle with the same files are already loaded"));

  // Read before the unload, which deletes the bundle and so leaves the reference unusable. The
  // node's id was taken earlier for the same reason.
  const int32_t bundleID = bundle->GetInstanceID();
  UnloadAssetBundle(*bundle, true);
  EXPECT_EQ(nullptr, FindObjectById(bundleID));
  EXPECT_EQ(nullptr, FindObjectById(nodeID));
  EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle-1"));
  EXPECT_FALSE(manager.IsStreamLoaded("shared.assets"));

  // The refusal above did not use the second stream up: once the names are free, it yields its
  // bundle.
  AssetBundle* reloaded = ExtractAssetBundle(second, "again");
  ASSERT_NE(nullptr, reloaded);
  UnloadAssetBundle(*reloaded, false);
  EXPECT_TRUE(log.Take().empty());
  first->Release();
  second->Release();
}

TEST_F(AssetBundleLoading, AFirstFileWithoutABundleGetsAnEmptyOneHoldingTheStream)
{
  // Local id 1 of the first file is a plain node here, where other tests have the bundle. The name
  // still marks the container as a bundle, so the load goes on.
  BrimoWebStream* stream = RunStreamOnThisThread(Container("BuildPlayer-level0", true, MakeNodeFile(3, 10)));
  AssetBundle* bundle = ExtractAssetBundle(stream, "x");
  ASSERT_NE(nullptr, bundle);
  EXPECT_LT(bundle->GetInstanceID(), 0) << "made at run time";
  EXPECT_TRUE(bundle->GetContainer().empty());
  EXPECT_EQ(stream, bundle->GetWebStream());
  // Stream and bundle know each other: the bundle holds the stream, and the stream keeps the
  // bundle's instance id.
  EXPECT_EQ(bundle->GetInstanceID(), stream->GetBundleInstanceId());
  EXPECT_EQ(3, NodeValue(manager.LocalIdToInstanceId("BuildPlayer-level0", 1)));
  UnloadAssetBundle(*bundle, true);
  EXPECT_FALSE(manager.IsStreamLoaded("BuildPlayer-level0"));
  stream->Release();
}

// A file the manager refuses stops the load and leaves none of the
// bundle's files mounted, so the bundle can be loaded again later.
TEST_F(AssetBundleLoading, AMountFailureUnmountsWhatTheAttemptMounted)
{
  // The first file is good and the second is 64 bytes of 0xEE, which is no serialized file. The
  // failure therefore comes when the first may already be mounted, and the check on its name shows
  // that it was taken back out.
  WebStreamWriter writer;
  writer.SetPreset(1);
  writer.AddFile("CustomAssetBundle-2", BundleFile(1), 0);
  writer.AddFile("broken.assets", std::vector<uint8_t>(64, 0xEE), 0);
  BrimoWebStream* stream = RunStreamOnThisThread(writer.Write());
  EXPECT_EQ(nullptr, ExtractAssetBundle(stream, "two"));
  EXPECT_EQ(1u, CountMessagesContaining(
                  log.Take(), "The asset bundle 'two' can't be loaded because it was not built with the right version or build target."));
  EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle-2"));
  stream->Release();
}

// Hashes of classes the player lists must match; others are accepted.
TEST_F(AssetBundleLoading, AClassThePlayerDoesNotListIsAccepted)
{
  EXPECT_TRUE(CheckClassCompatibility({{1601, 0x1234u}, {99999, 0x5678u}}));
  // The same leniency holds for scripts: one that the player doesn't know passes without a
  // message.
  EXPECT_TRUE(CheckScriptCompatibility({AssetBundleScriptInfo{Lower("Missing"), Lower(""), Lower("Game.dll"), 1}}));
  EXPECT_TRUE(log.Take().empty());
}

// --- Bundles from memory -----------------------------------------------------------------------

TEST_F(AssetBundleLoading, AHeaderThatCannotBeReadFinishesTheRequestAtOnce)
{
  // The header starts with a 9-byte signature, a 4-byte number and the texts "3.5.6" and
  // "3.5.6f4", which take 6 and 8 bytes with their terminators. Cut at 20 bytes, it ends inside
  // the second text, so it counts as incomplete. The garbage has its zero at byte 8, where a real
  // signature ends, so a whole but unknown signature is read and parsing fails instead.
  const std::vector<uint8_t> bytes = Container("CustomAssetBundle-3");
  std::vector<uint8_t> garbage(64, 'x');
  garbage[8] = 0;  // a signature that names no container
  const struct
  {
    const uint8_t* data;
    size_t size;
    const char* message;
  } cases[] = {{bytes.data(), 20, "Asset bundle is incomplete"}, {garbage.data(), garbage.size(), "Error parsing asset bundle"}};
  for (const auto& c : cases)
  {
    // The constructor does all the work in these cases. The request is finished before any thread
    // or update has run, and the caller holds its one reference.
    AssetBundleCreateRequest* request = new AssetBundleCreateRequest(c.data, c.size);
    EXPECT_TRUE(request->IsDone());
    EXPECT_EQ(1.0f, request->GetProgress());
    EXPECT_EQ(nullptr, request->GetAssetBundle());
    EXPECT_EQ(1, request->GetReferenceCount()) << "never queued";
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.message));
    request->Release();
  }
}

TEST_F(AssetBundleLoading, ARequestDecodesOnThePreloadThreadAndMountsOnTheMainThread)
{
  const std::vector<uint8_t> bytes = Container("CustomAssetBundle-4");
  AssetBundleCreateRequest* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
  EXPECT_EQ(2, request->GetReferenceCount()) << "queued";
  // This wait also gives the main thread its share of the work, so the bundle is mounted and ready
  // when it returns.
  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
  ASSERT_TRUE(request->IsDone());
  EXPECT_EQ(1.0f, request->GetProgress());
  AssetBundle* bundle = request->GetAssetBundle();
  ASSERT_NE(nullptr, bundle);
  EXPECT_EQ(request->GetWebStream(), bundle->GetWebStream());
  EXPECT_EQ(7, NodeValue(bundle->GetMainAssetInfo().asset.GetInstanceID()));
  UnloadAssetBundle(*bundle, true);
  request->Release();
  EXPECT_TRUE(log.Take().empty());
}

// Bytes a script holds are fed to the stream whole: the caller never waits
// for the stream's worker, however large the bundle.
TEST_F(AssetBundleLoading, ARequestFromMemoryNeverWaitsForTheWorker)
{
  // The body is stored and its shared file carries a name of 3000000 characters, more than the
  // chunk limit allows at once. A feeder bound by that limit would have to wait here.
  const std::vector<uint8_t> bytes = LargeBundle(false);
  // The gate starts closed and holds the worker back, so nothing drains the chunks while the
  // constructor feeds them.
  WebStreamGate gate(false);
  AssetBundleCreateRequest* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
  EXPECT_EQ(0, gate.GetFeederWaits()) << "the caller waited for the worker";
  // Opened after the count is read and before the wait below, which could not end while the worker
  // is held.
  gate.Open();
  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
  AssetBundle* bundle = request->GetAssetBundle();
  ASSERT_NE(nullptr, bundle);
  EXPECT_EQ(7, NodeValue(bundle->GetMainAssetInfo().asset.GetInstanceID()));
  UnloadAssetBundle(*bundle, true);
  request->Release();
}

// The stream's progress is read on the main thread while the preload thread
// waits for the stream and completes its levels (a ThreadSanitizer run
// checks the fields they share).
TEST_F(AssetBundleLoading, ProgressMayBeReadWhileTheLoadingThreadUpdates)
{
  const std::vector<uint8_t> bytes = LargeBundle(true);
  AssetBundleCreateRequest* request = new AssetBundleCreateRequest(bytes.data(), bytes.size());
  // Borrowed from the request, which has to keep its reference for as long as the loop reads the
  // stream.
  BrimoWebStream* stream = request->GetWebStream();
  float last = 0.0f;
  {
    // A load that never finishes would otherwise leave this loop spinning for good.
    HangGuard guard("a bundle load from memory", 60.0);
    while (!request->IsDone())
    {
      const float progress = stream->GetProgress();
      // Progress may stand still between two reads but must not go back, even while the other
      // thread completes a level.
      EXPECT_LE(last, progress);
      last = progress;
      EXPECT_GE(stream->GetLevelsComplete(), stream->AreRequiredLevelsComplete() ? 1 : 0);
      // Mounting is left to the main thread, which is this one, so the loop has to drive the
      // updates itself or the request would not become done.
      GetPreloadManager().UpdatePreloading();
      std::this_thread::yield();
    }
  }
  EXPECT_EQ(1.0f, request->GetProgress());
  EXPECT_EQ(1.0f, stream->GetProgress());
  AssetBundle* bundle = request->GetAssetBundle();
  ASSERT_NE(nullptr, bundle);
  UnloadAssetBundle(*bundle, true);
  request->Release();
}

// --- The stored layout ----------------------------------------------------------------------------

TEST_F(AssetBundleLoading, AVersion1BundleReadsWithEmptySlices)
{
  AssetBundleVersion1* old = CreateTestObject<AssetBundleVersion1>();
  WebStreamTestNode* node = CreateTestObject<WebStreamTestNode>();
  old->m_Name = Lower("old");
  old->m_Container.emplace(Lower("a"), PPtr<Object>(node));
  old->m_Container.emplace(Lower("b"), PPtr<Object>(node));
  old->m_MainAsset = PPtr<Object>(node);
  SerializedFileWriter writer;
  // Stored under the class id of AssetBundle, so that loading creates an AssetBundle and makes it
  // read version 1 data.
  writer.AddObject(1, *old, AssetBundle::kClassID);
  writer.AddObject(2, *node);
  const std::string path = WriteFile("old.assets", writer.Write());
  DeleteObject(old);
  DeleteObject(node);

  AssetBundle* bundle = dynamic_instanceID_cast<AssetBundle*>(manager.LocalIdToInstanceId(path, 1));
  ASSERT_NE(nullptr, bundle);
  EXPECT_STREQ("old", bundle->GetName());
  EXPECT_TRUE(bundle->m_PreloadTable.empty());
  ASSERT_EQ(2u, bundle->GetContainer().size());
  const int32_t nodeID = manager.LocalIdToInstanceId(path, 2);
  for (const auto& entry : bundle->GetContainer())
  {
    // Version 1 has no numbers to read for these fields, so they have to come out as 0 and not as
    // leftover memory.
    EXPECT_EQ(0, entry.second.preloadIndex);
    EXPECT_EQ(0, entry.second.preloadSize);
    EXPECT_EQ(nodeID, entry.second.asset.GetInstanceID());
    EXPECT_TRUE(bundle->GetPreloadSlice(entry.second).empty());
  }
  EXPECT_EQ(nodeID, bundle->GetMainAssetInfo().asset.GetInstanceID());
}

// The field layout of a stored bundle, byte by byte: name, preload table,
// container (path, index, size, asset), main asset, scripts, classes.
TEST_F(AssetBundleLoading, TheStoredLayoutIsPinned)
{
  // The bundle is the one object in the file and points to itself throughout, so each stored
  // pointer has the same eight bytes: file 0, path id 1.
  AssetBundle* bundle = CreateTestObject<AssetBundle>();
  bundle->SetName("b");
  bundle->m_PreloadTable = {PPtr<Object>(bundle)};
  bundle->m_Container.emplace(Lower("p"), AssetInfo{0, 1, PPtr<Object>(bundle)});
  bundle->m_MainAsset = AssetInfo{0, 1, PPtr<Object>(bundle)};
  bundle->m_ScriptCompatibility = {AssetBundleScriptInfo{Lower("C"), Lower("N"), Lower("A.dll"), 0xAABBCCDDu}};
  bundle->m_ClassCompatibility = {{1, 0x11223344u}};
  SerializedFileWriter writer;
  writer.AddObject(1, *bundle);
  const std::vector<uint8_t> file = writer.Write();
  DeleteObject(bundle);
  const SerializedFileWriter::Layout& layout = writer.GetLayout();
  ASSERT_EQ(1u, layout.objectOffsets.size());

  // Object data is little-endian, unlike the container header around it, whose numbers the tests
  // further down patch as big-endian.
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  auto text = [&expected](const char* s) {
    // A text is its length, its characters and zeros up to the next multiple of four. "b" takes 4
    // + 1 + 3 = 8 bytes and "A.dll" takes 4 + 5 + 3 = 12. Padding by the total size works because
    // each field before it also ends on such a multiple.
    const uint32_t n = uint32_t(std::strlen(s));
    expected.U32(n).Bytes(std::vector<uint8_t>(s, s + n));
    while (expected.Size() % 4 != 0)
      expected.U8(0);
  };
  auto pptr = [&expected]() { expected.U32(0).U32(1); };  // file 0, path id 1
  text("b");
  expected.U32(1);
  pptr();
  expected.U32(1);
  text("p");
  expected.U32(0).U32(1);
  pptr();
  expected.U32(0).U32(1);
  pptr();
  expected.U32(1);
  text("C");
  text("N");
  text("A.dll");
  expected.U32(0xAABBCCDDu);
  // One entry, class 1 and its hash. These 12 bytes bring the object to 112.
  expected.U32(1).U32(1).U32(0x11223344u);
  // Cuts the object out of the file by the writer's own layout, so the file's header and tables
  // stay out of the comparison.
  const std::vector<uint8_t> stored(file.begin() + ptrdiff_t(layout.objectOffsets[0]),
                                    file.begin() + ptrdiff_t(layout.objectOffsets[0] + layout.objectSizes[0]));
  // Compared as text, so that a mismatch prints both byte rows in readable form.
  auto hex = [](const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes)
      text += "0123456789abcdef"[b >> 4], text += "0123456789abcdef"[b & 15], text += ' ';
    return text;
  };
  EXPECT_EQ(hex(expected.Data()), hex(stored));
}

// --- Stored bundle files ------------------------------------------------------------------------------

TEST_F(AssetBundleLoading, AStoredBundleFileMountsItsFilesInPlace)
{
  // Written without compression, which loading from a file requires: the files inside are read
  // where they lie in the bundle.
  const std::string path = WriteFile("bundle.bundle", Container("CustomAssetBundle-5", false));
  AssetBundle* bundle = LoadAssetBundleFromFile(path);
  ASSERT_NE(nullptr, bundle);
  ASSERT_NE(nullptr, bundle->GetFileList());
  ASSERT_EQ(2u, bundle->GetFileList()->size());
  EXPECT_EQ(Lower("CustomAssetBundle-5"), (*bundle->GetFileList())[0].name);
  EXPECT_EQ(7, NodeValue(bundle->GetMainAssetInfo().asset.GetInstanceID()));
  EXPECT_EQ(12, NodeValue(manager.LocalIdToInstanceId("shared.assets", 1)));

  // The path stands in for the bundle's name in this message, since the caller gives no other.
  EXPECT_EQ(nullptr, LoadAssetBundleFromFile(path));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "The asset bundle '" + path +
                                                      "' can't be loaded because another asset bundle with the same files are already loaded"));
  UnloadAssetBundle(*bundle, true);
  EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle-5"));
  AssetBundle* again = LoadAssetBundleFromFile(path);
  ASSERT_NE(nullptr, again);
  UnloadAssetBundle(*again, false);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(nullptr, LoadAssetBundleFromFile(m_Folder.Child("missing").c_str()));
  EXPECT_TRUE(log.Take().empty()) << "a file that cannot be opened gives no message";
}

TEST_F(AssetBundleLoading, StoredBundleFilesThatCannotBeLoaded)
{
  // No file is added, so the header is well formed but the directory lists nothing to mount.
  WebStreamWriter empty;
  empty.SetCompressed(false);
  empty.SetVersionTexts("3.5.6", "3.5.6f4");
  // Cut to 42 bytes, this still holds the header size at bytes 31 to 34, but the header itself
  // goes on behind the cut.
  const std::vector<uint8_t> stored = Container("CustomAssetBundle-6", false);
  const struct
  {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string message;
  } cases[] = {
    {"compressed", Container("CustomAssetBundle-6", true),
     "This asset bundle was not created with UncompressedAssetBundle flag, expected id 'BrimoRaw', got 'BrimoWeb'"},
    {"short", std::vector<uint8_t>(stored.begin(), stored.begin() + 42), "Error while reading asset bundle header!"},
    {"no files", empty.Write(), "The brimo3d file is not a valid asset bundle."},
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(nullptr, LoadAssetBundleFromFile(WriteFile(c.name, c.bytes))) << c.name;
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.message)) << c.name;
  }
}

// Sizes from the file are checked against its length before they size a
// buffer or a list.
TEST_F(AssetBundleLoading, HostileSizesAreRefusedBeforeAnythingIsAllocated)
{
  const std::vector<uint8_t> stored = Container("CustomAssetBundle-7", false);
  // The header size sits behind 9 bytes of signature, a 4-byte number, texts of 6 and 8 bytes and
  // another 4-byte number: 9 + 4 + 6 + 8 + 4 = 31. Other version texts in Container would move it.
  // The four bytes are put together with the highest first.
  const size_t headerSize = size_t(stored[31]) << 24 | size_t(stored[32]) << 16 | size_t(stored[33]) << 8 | stored[34];
  const size_t directorySizeAt = headerSize - 4;
  // An uncompressed body starts with the directory itself, right behind the header, and the
  // directory starts with its file count.
  const size_t directoryAt = headerSize;
  // Behind the count come the first name, 19 characters and a terminator, then its offset and its
  // size. The offset is thus 24 bytes into the directory and the size 28.
  const size_t firstOffsetAt = directoryAt + 4 + std::strlen("CustomAssetBundle-7") + 1;
  const struct
  {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {
    {"header size", 31, 0xFFFFFFF0u},       {"directory size", directorySizeAt, 0xFFFFFFF0u},
    {"file count", directoryAt, 0x7FFFFFFFu}, {"file offset", firstOffsetAt, 0xFFFFFFF0u},
    {"file size", firstOffsetAt + 4, 0xFFFFFFF0u},
  };
  for (const auto& c : cases)
  {
    ByteBuilder bytes(ByteBuilder::kBigEndian);
    bytes.Bytes(stored);
    // Each case changes one field in a fresh copy, so the other fields stay valid. 0xFFFFFFF0 plus
    // 16 is 0 in 32 bits, so a check that adds offset and size in that width would let the value
    // pass.
    bytes.PatchU32(c.at, c.value, ByteBuilder::kBigEndian);
    EXPECT_EQ(nullptr, LoadAssetBundleFromFile(WriteFile(c.name, bytes.Data()))) << c.name;
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Failed to parsed asset bundle header")) << c.name;
    EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle-7")) << c.name;
  }
}

// --- Resources ------------------------------------------------------------------------------------------

TEST_F(AssetBundleLoading, ResourceDependenciesLoadOnceThroughCycles)
{
  // Nodes 1 to 4 in a file; records: 1 -> {2, 3}, 2 -> {1}, 3 -> {4, 2}; 4 has none.
  std::vector<WebStreamTestNode*> nodes;
  SerializedFileWriter writer;
  for (int32_t i = 1; i <= 4; ++i)
  {
    nodes.push_back(CreateTestObject<WebStreamTestNode>());
    nodes.back()->m_Value = i;
    writer.AddObject(i, *nodes.back());
  }
  ResourceManager* resources = CreateTestObject<ResourceManager>();
  auto record = [&](int32_t object, std::vector<int32_t> dependencies) {
    ResourceManagerDependency d;
    // Objects are numbered from 1 as in the file, while the vector counts from 0.
    d.m_Object = PPtr<Object>(nodes[size_t(object - 1)]);
    for (int32_t dependency : dependencies)
      d.m_Dependencies.push_back(PPtr<Object>(nodes[size_t(dependency - 1)]));
    resources->m_DependentAssets.push_back(d);
  };
  // Recorded as 3, 1, 2 on purpose, so that the order checked after loading can't come from the
  // input.
  record(3, {4, 2});
  record(1, {2, 3});
  record(2, {1});
  resources->m_Container.emplace(Lower("textures/one"), PPtr<Object>(nodes[0]));
  resources->m_Container.emplace(Lower("Textures/Two"), PPtr<Object>(nodes[1]));
  writer.AddObject(5, *resources);
  const std::string path = WriteFile("resources.assets", writer.Write());
  // With the originals gone, whatever is found later must have been loaded from the file.
  for (WebStreamTestNode* node : nodes)
    DeleteObject(node);
  DeleteObject(resources);

  ResourceManager* loaded = dynamic_instanceID_cast<ResourceManager*>(manager.LocalIdToInstanceId(path, 5));
  ASSERT_NE(nullptr, loaded);
  const ResourceManager::Dependencies& records = loaded->GetDependentAssets();
  ASSERT_EQ(3u, records.size());
  EXPECT_TRUE(std::is_sorted(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
  })) << "sorted after reading";
  // Capitals find the lower-case entry only.
  ResourceManager::Range one = loaded->GetPathRange("TEXTURES/ONE");
  ASSERT_NE(one.first, one.second);
  // The lookup turns this into "textures/two", but the stored key kept its capitals, so even the
  // exact spelling finds nothing.
  ResourceManager::Range two = loaded->GetPathRange("Textures/Two");
  EXPECT_EQ(two.first, two.second);

  std::vector<int32_t> ids;
  // Asking for an instance id does not load the object, which the next check confirms for all
  // four.
  for (int32_t i = 1; i <= 4; ++i)
    ids.push_back(manager.LocalIdToInstanceId(path, i));
  for (int32_t id : ids)
    EXPECT_EQ(nullptr, FindObjectById(id));
  ResourceManager::VisitedSet visited;
  // Starting at 1, the walk reaches 2 and 3. The record of 2 leads back to 1, which is already in
  // the set, so the cycle ends there. The record of 3 loads 4 and names 2 a second time. All four
  // objects are then in memory, but the set holds just 1, 2 and 3, the ones that have records.
  loaded->CollectDependencies(ids[0], visited);
  for (int32_t id : ids)
    EXPECT_NE(nullptr, FindObjectById(id));
  EXPECT_EQ(ResourceManager::VisitedSet({ids[0], ids[1], ids[2]}), visited) << "4 has no record of its own";
}
}
