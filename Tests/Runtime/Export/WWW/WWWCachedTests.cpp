#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "PlatformDependent/CommonWebPlugin/CacheWriters.h"
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LoopbackHttpServer.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
typedef ScratchClassRegistry<AssetBundle, WebStreamTestNode, BuildSettings> CachedBundleClasses;

struct ReleaseCached
{
  void operator()(WWWCached* request) const { request->Release(); }
};
typedef std::unique_ptr<WWWCached, ReleaseCached> CachedPtr;

// Runs frames (web streams and the preload manager) until the request is done.
bool RunUntilDone(WWW& request)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!request.IsDone())
  {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    UpdateAllWebStreams();
    GetPreloadManager().UpdatePreloading();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class WWWCachedLoopback : public LoopbackCacheTest
{
protected:
  void SetUp() override
  {
    LoopbackCacheTest::SetUp();
    if (HasFatalFailure())
      return;
    SetWebStreamWaitFunction(&YieldWait);
  }
  void TearDown() override
  {
    for (AssetBundle* bundle : m_Loaded)
      UnloadAssetBundle(*bundle, true);
    StopPreloadManager();
    DeletePreloadManager();
    SetWebStreamWaitFunction(nullptr);
    CacheRootTest::TearDown();
  }

  // A container of two files: "CustomAssetBundle-<tag>" holding an
  // AssetBundle named tag at local id 1, and "<tag>.data" holding a node
  // with the value.
  std::vector<uint8_t> MakeBundle(const std::string& tag, int32_t value, AssetBundle::ClassHashes classes = {})
  {
    m_FileNames = {MakeLabeledString("CustomAssetBundle-" + tag, kMemFile),
                     MakeLabeledString(tag + ".data", kMemFile)};
    return MakeBundleContainer(tag, classes, {{tag + ".data", MakeNodeFile(value, 100)}});
  }

  std::string Serve(const std::string& name, const std::vector<uint8_t>& bytes)
  {
    server->AddFile(name, bytes);
    return server->Url("/files/" + name);
  }
  size_t Hits(const std::string& name) { return server->CountHits("GET /files/" + name); }

  LabeledString Entry(const std::string& url, int32_t version)
  {
    return GetCachingManager().GetCurrentCache().GetFolder(Cache::GetEntryName(url, version), false);
  }

  // The request's bundle, unloaded with its objects at the end of the test.
  AssetBundle* TakeBundle(WWWCached& request)
  {
    AssetBundle* bundle = request.GetAssetBundle();
    if (bundle != nullptr)
      m_Loaded.push_back(bundle);
    return bundle;
  }
  void Unload(AssetBundle* bundle)
  {
    UnloadAssetBundle(*bundle, true);
    m_Loaded.erase(std::find(m_Loaded.begin(), m_Loaded.end(), bundle));
  }

  CachedBundleClasses classes;
  StandalonePersistentManager manager{0, 2};
  std::vector<AssetBundle*> m_Loaded;
  std::vector<LabeledString> m_FileNames;
};

// Missing entry: one download fills the cache and the bundle comes from it; the
// same URL and version then come from the cache alone; a new version downloads.
TEST_F(WWWCachedLoopback, DownloadsOnceAndThenLoadsFromTheCache)
{
  const std::string url = Serve("once.bundle", MakeBundle("once", 7));
  {
    CachedPtr request(WWWCached::Create(url, 4));
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ("", request->GetError());
    AssetBundle* bundle = TakeBundle(*request);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(std::string("once"), bundle->GetName());
    EXPECT_EQ(1.0f, request->GetProgress());
    Unload(bundle);
  }
  EXPECT_EQ(1u, Hits("once.bundle"));
  const LabeledString entry = Entry(url, 4);
  EXPECT_EQ(40u, GetLastPathNameComponent(entry).size());
  std::vector<LabeledString> names;
  int64_t time = 0;
  ASSERT_TRUE(ReadEntryInfo(entry, &time, &names));
  EXPECT_EQ(m_FileNames, names);
  for (const LabeledString& name : names)
    EXPECT_TRUE(IsFileCreated(AppendPathName(entry, name))) << name;

  {
    CachedPtr request(WWWCached::Create(url, 4));
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ(nullptr, request->GetDownload());
    AssetBundle* bundle = TakeBundle(*request);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(std::string("once"), bundle->GetName());
    EXPECT_EQ(7, dynamic_instanceID_cast<WebStreamTestNode*>(manager.LocalIdToInstanceId("once.data", 1))->m_Value);
    // The bundle keeps the record of its cache files, and unloading closes them.
    ASSERT_NE(nullptr, bundle->GetCachedFiles());
    EXPECT_EQ(4, bundle->GetCachedFiles()->version);
    EXPECT_EQ(m_FileNames, bundle->GetCachedFiles()->files);
    Unload(bundle);
    EXPECT_FALSE(manager.IsStreamLoaded("once.data"));
  }
  EXPECT_EQ(1u, Hits("once.bundle"));

  CachedPtr request(WWWCached::Create(url, 5));
  ASSERT_TRUE(RunUntilDone(*request));
  EXPECT_NE(nullptr, TakeBundle(*request));
  EXPECT_EQ(2u, Hits("once.bundle"));
  EXPECT_TRUE(IsDirectoryCreated(Entry(url, 5)));
}

// A whole container whose levels its data never completes (none at all, or
// an end past the data): the synchronous assetBundle of a file:// request
// ends, cached and uncached, with the container's fault and no bundle.
TEST_F(WWWCachedLoopback, AContainerWhoseLevelsNeverCompleteEndsWithItsFault)
{
  std::vector<uint8_t> pastTheData = MakeBundle("past", 2);
  // Level 0's uncompressed end (the writer's level table starts at byte 39).
  for (size_t i = 43; i < 47; ++i)
    pastTheData[i] = 0x7F;
  ByteBuilder noLevels(ByteBuilder::kBigEndian);
  noLevels.CString("BrimoRaw").U32(2).CString("").CString("").U32(0).U32(35).U32(0).U32(0).U32(39).U32(0);
  const struct
  {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {{"nolevels.bundle", noLevels.Data(), "Invalid Brimo Web File (no levels)."},
               {"past.bundle", pastTheData, "Invalid Brimo Web File (level 0 ends past the data)."}};
  TemporaryFolder folder;
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(folder.Child(c.name));
    ASSERT_TRUE(WriteBytesToFile(c.bytes.data(), int64_t(c.bytes.size()), path));
    const std::string url = "file://" + path;
    for (const bool caching : {true, false})
    {
      GetCachingManager().SetEnabled(caching);
      CachedPtr request(WWWCached::Create(url, 1));
      LogCapture log;
      {
        HangGuard guard("assetBundle of a container whose levels never complete");
        EXPECT_EQ(nullptr, TakeBundle(*request));
      }
      EXPECT_TRUE(request->IsDone());
      EXPECT_EQ(std::string(c.error) + " URL: " + url, std::string(std::string_view(request->GetError())));
      EXPECT_FALSE(IsDirectoryCreated(Entry(url, 1)));
    }
  }
  GetCachingManager().SetEnabled(true);
}

// A bundle whose files another loaded bundle holds ends with the clash text
// and is not downloaded.
TEST_F(WWWCachedLoopback, FilesAlreadyLoadedEndTheRequestWithoutADownload)
{
  const std::string url = Serve("clash.bundle", MakeBundle("clash", 1));
  CachedPtr first(WWWCached::Create(url, 1));
  ASSERT_TRUE(RunUntilDone(*first));
  ASSERT_NE(nullptr, TakeBundle(*first));

  CachedPtr second(WWWCached::Create(url, 1));
  ASSERT_TRUE(RunUntilDone(*second));
  EXPECT_EQ(kCachedBundleClashError, second->GetError());
  EXPECT_EQ(nullptr, second->GetAssetBundle());
  EXPECT_EQ(1u, Hits("clash.bundle"));
}

// With caching off, and with a cache that cannot make room, the bundle is
// downloaded without caching and no entry is left.
TEST_F(WWWCachedLoopback, UncachedDownloadsLeaveNoEntry)
{
  const std::string url = Serve("plain.bundle", MakeBundle("plain", 2));
  {
    GetCachingManager().SetEnabled(false);
    CachedPtr request(WWWCached::Create(url, 1));
    ASSERT_NE(nullptr, request->GetDownload());
    ASSERT_TRUE(RunUntilDone(*request));
    EXPECT_EQ("", request->GetError());
    EXPECT_EQ(1u, Hits("plain.bundle"));
    GetCachingManager().SetEnabled(true);
    AssetBundle* bundle = TakeBundle(*request);
    ASSERT_NE(nullptr, bundle);
    EXPECT_EQ(std::string("plain"), bundle->GetName());
    Unload(bundle);
  }
  EXPECT_FALSE(IsDirectoryCreated(Entry(url, 1)));

  GetCachingManager().GetCurrentCache().SetMaximumAvailableDiskSpace(100);
  CachedPtr request(WWWCached::Create(url, 1));
  ASSERT_TRUE(RunUntilDone(*request));
  EXPECT_EQ("", request->GetError());
  // The cached download failed for want of room and was fetched once more.
  EXPECT_EQ(3u, Hits("plain.bundle"));
  EXPECT_FALSE(IsDirectoryCreated(Entry(url, 1)));
  // Through the bundle loader, as the managed property asks.
  EXPECT_EQ(request->GetAssetBundle(), AssetBundleFromWWW(*request));
  EXPECT_NE(nullptr, TakeBundle(*request));
  EXPECT_TRUE(ListTree(AppendPathName(m_Root, kCacheTempFolderName)).empty());
}

// A hand-edited __info naming a file outside the entry opens nothing: the
// entry is downloaded again, replaced, and the bundle still comes.
TEST_F(WWWCachedLoopback, HostileNamesInAnEntryOpenNothingOutsideIt)
{
  const std::string url = Serve("edited.bundle", MakeBundle("edited", 3));
  {
    CachedPtr request(WWWCached::Create(url, 1));
    ASSERT_TRUE(RunUntilDone(*request));
    Unload(TakeBundle(*request));
  }
  const LabeledString entry = Entry(url, 1);
  const LabeledString outside = AppendPathName(DeleteLastPathNameComponent(entry), "CustomAssetBundle-edited");
  ASSERT_TRUE(WriteBytesToFile("x", 1, outside));
  for (const char* name : {"../CustomAssetBundle-edited", "a/b", "__info"})
  {
    SCOPED_TRACE(name);
    WriteEntryInfo(entry, {MakeLabeledString(name, kMemFile)}, kNow);
    const auto before = ListTree(m_Base.Path());
    CachedPtr request(WWWCached::Create(url, 1));
    ASSERT_TRUE(RunUntilDone(*request));
    AssetBundle* bundle = TakeBundle(*request);
    ASSERT_NE(nullptr, bundle);
    EXPECT_FALSE(manager.IsStreamLoaded(name));
    Unload(bundle);
    // Only the entry's own __info changed (it was written anew).
    auto after = ListTree(m_Base.Path());
    EXPECT_EQ(before.size(), after.size());
    EXPECT_EQ(1, GetFileLength(outside));
  }
}

// Reading bytes logs the assetBundle message and yields nothing.
TEST_F(WWWCachedLoopback, RawDataIsRefused)
{
  const std::string url = Serve("raw.bundle", MakeBundle("raw", 4));
  CachedPtr request(WWWCached::Create(url, 1));
  ASSERT_TRUE(RunUntilDone(*request));
  LogCapture log;
  EXPECT_EQ(nullptr, request->GetData());
  EXPECT_EQ(0u, request->GetSize());
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(2, std::count(messages.begin(), messages.end(), std::string(kWWWCachedDataError)));
  EXPECT_EQ(2, request->GetType());
  EXPECT_NE(nullptr, TakeBundle(*request));
}
}

// Cancelling a request whose bundle was never handed out waits for the cache
// load and unloads what it loaded.
TEST_F(WWWCachedLoopback, CancelUnloadsABundleNotHandedOut)
{
  const std::string url = Serve("cancel.bundle", MakeBundle("cancel", 5));
  {
    CachedPtr request(WWWCached::Create(url, 1));
    ASSERT_TRUE(RunUntilDone(*request));
    Unload(TakeBundle(*request));
  }
  CachedPtr request(WWWCached::Create(url, 1));
  request->Cancel();
  EXPECT_TRUE(request->IsDone());
  EXPECT_FALSE(manager.IsStreamLoaded("CustomAssetBundle-cancel"));
  EXPECT_FALSE(manager.IsStreamLoaded("cancel.data"));
  EXPECT_EQ(1u, Hits("cancel.bundle"));
}

// A bundle built with another layout of a class ends the request with the
// class text, and is unloaded rather than left holding its files.
TEST_F(WWWCachedLoopback, AnIncompatibleBundleEndsWithTheClassTextAndIsUnloaded)
{
  BuildSettings settings(kMemBaseObject, kCreateObjectDefault);
  settings.runtimeClassHashes[WebStreamTestNode::kClassID].value = 0x2222u;
  SetManagerInSlot(kBuildSettingsSlot, &settings);
  const std::string url = Serve("old.bundle", MakeBundle("old", 6, {{WebStreamTestNode::kClassID, 0x1111u}}));
  CachedPtr request(WWWCached::Create(url, 1));
  LogCapture log;
  const bool done = RunUntilDone(*request);
  SetManagerInSlot(kBuildSettingsSlot, nullptr);
  ASSERT_TRUE(done);
  EXPECT_EQ("The asset bundle '" + url + "' couldn't be loaded because it contains run-time classes of incompatible "
            "version. Rebuild the AssetBundle to fix this error.",
            std::string(std::string_view(request->GetError())));
  EXPECT_EQ(nullptr, request->GetAssetBundle());
  EXPECT_FALSE(manager.IsStreamLoaded("old.data"));
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1, std::count_if(messages.begin(), messages.end(), [](const std::string& m) {
              return m.find("class serialization hash does not match") != std::string::npos;
            }));
}
