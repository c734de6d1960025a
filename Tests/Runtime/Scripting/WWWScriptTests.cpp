/*
 * Runs script probes from the test game's assembly against the web-request, caching and texture
 * bindings and compares the strings they return, so one comparison covers many properties at once.
 * WWWScripts reloads the engine and game assemblies for each test; its tests write files, pass
 * their URLs to a probe and then look at the captured log. WWWCoroutines steps frames and delayed
 * calls by hand, because the wait it checks sits in the delayed-call queue. The log capture is
 * shared state: it is drained during set-up so that a later Take returns what the test itself
 * caused.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Export/WWWBindings.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Misc/WWWCached.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LoopbackHttpServer.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
LabeledString Text(const char* text)
{
  return MakeLabeledString(text, kMemFile);
}

// The test game's probes on a download cache of the test's own, with files
// that file:// URLs name and a loopback server for what needs HTTP.
class WWWScripts : public LoopbackCacheTest
{
protected:
  void SetUp() override
  {
    LoopbackCacheTest::SetUp();
    // A failed ASSERT in the base set-up only returns from that function, so this check is what
    // keeps the rest from running on a half-built fixture.
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(StartScriptingRuntime());
    std::string log;
    ASSERT_EQ(0, ReloadEngineAndGame(m_Folder, *m_Manager, true, &log)) << log;
    // What the reload reported is the loader's business.
    m_Log.Take();
  }

  // Writes the bytes under that name in the temporary folder and returns the URL. Binary mode and
  // an explicit length preserve line ends and embedded zeros, which the PNG and the zero-byte test
  // depend on. The stream is a temporary, so the file is closed before anyone can open the URL.
  std::string FileUrl(const char* name, const std::string& bytes)
  {
    const std::string path = std::string(m_Files.Path()) + "/" + name;
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    return "file://" + path;
  }

  // Turns each text into a managed string, in the order given, and passes them to a static method
  // of WWWProbe. The number of texts has to fit the method: CachedDone is called with none,
  // Textures with three.
  std::string Probe(const char* method, std::initializer_list<std::string> texts)
  {
    std::vector<void*> arguments;
    for (const std::string& text : texts)
      arguments.push_back(CStringToMonoString(text.c_str()));
    MonoClass* probe = m_Manager->GetMonoClassInAssembly("WWWProbe", "BrimoTests", "Game.dll");
    return CallStaticString(probe, method, arguments.data(), int32_t(arguments.size()));
  }

  // Declared before the manager and therefore destroyed after it, since the manager was loaded
  // from this folder.
  ManagedDataFolder m_Folder;
  ScopedMonoManager m_Manager;
  TemporaryFolder m_Files;
  LogCapture m_Log;
};
}

// Strings are taken two at a time as name and value. With three strings the odd "B" has no value
// and is dropped; with "A" given twice, the later 2 replaces the 1.
TEST(WWWHeaderPairs, StringsPairUpAndALaterNameWins)
{
  const struct
  {
    std::vector<LabeledString> strings;
    WWWHeaders headers;
  } cases[] = {
    {{}, {}},
    {{Text("A")}, {}},
    {{Text("A"), Text("1"), Text("B")}, {{"A", "1"}}},
    {{Text("A"), Text("1"), Text("B"), Text("2")}, {{"A", "1"}, {"B", "2"}}},
    {{Text("A"), Text("1"), Text("A"), Text("2")}, {{"A", "2"}}},
  };
  for (const auto& test : cases)
    EXPECT_EQ(test.headers, PairWWWHeaders(test.strings)) << test.strings.size() << " strings";
}

TEST_F(WWWScripts, AFileDownloadGivesItsBytesTextAndFacts)
{
  const std::string url = FileUrl("hello.txt", "hello");
  // The five bytes of "hello" appear as size 5 and bytes 5. The empty log afterwards shows that
  // reading the data of a finished download draws no complaint.
  EXPECT_EQ("done True error null size 5 bytes 5 text hello progress 1 url True priority Normal High", Probe("Download", {url}));
  EXPECT_EQ(std::vector<std::string>(), m_Log.Take());
}

TEST_F(WWWScripts, AFailedDownloadAnswersEmptyWithItsErrorLogged)
{
  const std::string line = Probe("Download", {"file:///no/such/file.txt"});
  // Only the start of the line is fixed, because the wording of the error is not this test's
  // concern.
  EXPECT_EQ(0u, line.find("done True error ")) << line;
  // An empty text leaves two spaces side by side between "text" and "progress".
  EXPECT_NE(std::string::npos, line.find(" size 0 bytes 0 text  progress")) << line;
  const std::vector<std::string> messages = m_Log.Take();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(0u, messages.front().find("You are trying to load data from a www stream which had the following error"));
}

TEST_F(WWWScripts, EveryCallOnADisposedRequestRaises)
{
  // The file exists, so a failed load cannot be what raises.
  EXPECT_EQ("all raised", Probe("AfterDispose", {FileUrl("gone.txt", "x")}));
}

TEST_F(WWWScripts, PostDataAndHeadersReachTheServer)
{
  EXPECT_EQ("hi one two upload 1", Probe("Echo", {server->Url("/echo")}));
}

TEST_F(WWWScripts, GetURLEndsTheTextAtTheFirstZeroByte)
{
  // The length 12 is 6 + 1 + 5. Without it the string would be built only up to the zero, and the
  // test would pass without any bytes to cut off.
  EXPECT_EQ("before", Probe("GetURL", {FileUrl("zero.txt", std::string("before\0after", 12))}));
  EXPECT_EQ("", Probe("GetURL", {"file:///no/such/file.txt"}));
}

TEST_F(WWWScripts, LoadBrimoWebOnlyLogsAndPlainDataIsNoBundle)
{
  const std::string url = FileUrl("game.bundle", "not a container");
  EXPECT_EQ("no bundle", Probe("LoadBrimoWeb", {url}));
  const std::vector<std::string> messages = m_Log.Take();
  // The notice comes first and at least one more message has to follow it. The check also guards
  // the index below.
  ASSERT_LE(2u, messages.size());
  EXPECT_EQ("Requested loading brimo web file " + url + ". This will only be loaded in the web player.", messages[0]);
}

TEST_F(WWWScripts, ACachedRequestRefusesItsRawDataButGivesItsBundle)
{
  // Lives to the end of the test, so it is still there when the preload manager is stopped and
  // deleted in the last lines.
  StandalonePersistentManager persistent{0, 2};
  const std::vector<uint8_t> bytes = MakeBundleContainer("cached");
  const std::string url = FileUrl("cached.bundle", std::string(bytes.begin(), bytes.end()));

  ASSERT_EQ("started", Probe("StartCached", {url}));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (Probe("CachedDone", {}) != "True" && std::chrono::steady_clock::now() < deadline)
  {
    // Nothing else drives the streams and the preloading here, so each round steps both by hand.
    // The sleep gives other threads time, and the deadline turns a download that never ends into a
    // failed comparison instead of a hang.
    UpdateAllWebStreams();
    GetPreloadManager().UpdatePreloading();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ("bytes null text  bundle cached error null", Probe("CachedResult", {}));
  const std::vector<std::string> messages = m_Log.Take();
  // One refusal for the bytes, which read as null, and one for the text, which reads as empty.
  EXPECT_EQ(2, std::count(messages.begin(), messages.end(), std::string(kWWWCachedDataError)));
  // The version has to match the one the probe's cached request asks for.
  EXPECT_TRUE(GetCachingManager().IsVersionCached(url, 3));
  StopPreloadManager();
  DeletePreloadManager();
}

TEST_F(WWWScripts, TheCacheAnswersAScriptAndIsCleaned)
{
  const std::string url = "http://host/level.bundle";
  CachingManager& manager = GetCachingManager();
  const LabeledString name = manager.GetCurrentCache().GetName();
  const LabeledString entry = manager.GetCurrentCache().GetFolder(Cache::GetEntryName(url, 2), true);
  const std::string bytes(100, 'x');
  ASSERT_TRUE(WriteBytesToFile(bytes.data(), int64_t(bytes.size()), entry + "/file0"));
  // The entry is laid down by hand, data first and then the info that names it, so the cache has
  // to be reopened before it counts them. The 100 data bytes and 22 of info make the 122 used;
  // with a maximum of 40 the free space is 40 - 122 = -82, which is not clamped to zero.
  WriteEntryInfo(entry, {MakeLabeledString("file0", kMemFile)}, kNow - 50);
  ASSERT_TRUE(WaitUntilCacheReady(manager.OpenCache(name, true)));
  ASSERT_TRUE(CreateDirectoryRecursive(GetCachePath("Other", true)));

  // Entries count with their __info.
  EXPECT_EQ("ready True enabled True False used 122 122 max 40 free -82 -82 delay 12960000 3600 cached True False"
            " used True False delete False version -1",
            Probe("Cache", {url}));
  // The index's caches measure their entries on threads of their own.
  for (const std::unique_ptr<Cache>& cache : manager.GetIndex())
    ASSERT_TRUE(WaitUntilCacheReady(*cache));
  // Each time in the index is 1800000000 plus a delay the first probe printed: 12960000 for Other
  // and 3600 for the current cache.
  EXPECT_EQ("index Other 0 1812960000; index " + std::string(name) + " 122 1800003600; named True clean True used 0",
            Probe("CacheIndexAndClean", {"Other"}));
  EXPECT_EQ(std::vector<std::string>{"Cache expiration may not be higher then 12960000"}, m_Log.Take());
  int64_t used = 0;
  EXPECT_FALSE(ReadEntryInfo(entry, &used, nullptr)) << "the cache folder is deleted";
  EXPECT_FALSE(IsDirectoryCreated(GetCachePath("Other", false)));
}

TEST_F(WWWScripts, TheConsoleWritesToTheLog)
{
  LogFileCapture capture;
  EXPECT_EQ("written", Probe("WriteConsole", {"to the log"}));
  // The exclamation mark is not in the argument, so finding it shows that text added on the
  // script's side arrives too.
  EXPECT_NE(std::string::npos, capture.Finish().find("to the log!"));
}

// A coroutine that yields a download steps again once it is done; one that
// yields a disposed download steps again after the next Update.
class WWWCoroutines : public ScriptBehaviourTest
{
protected:
  // A probe whose coroutine waits for a file download of those bytes.
  MonoBehaviour* BeginDownload(const char* name, const char* bytes)
  {
    const std::string path = std::string(m_Files.Path()) + "/" + name;
    // Unlike FileUrl, this writes a C string and stops at its first zero, so it suits plain text
    // only.
    std::ofstream(path, std::ios::binary) << bytes;
    void* arguments[] = {CStringToMonoString(("file://" + path).c_str())};
    // The URL goes in through a static method before the behaviour exists, so the probe has it
    // from the start.
    EXPECT_EQ("set", CallStaticString(GameClass("BrimoTests", "DownloadProbe"), "SetUrl", arguments, 1));
    MonoBehaviour* probe = Add("DownloadProbe");
    // Drops what adding the probe logged, so that the tests see only what Begin and the coroutine
    // write.
    m_Log.Take();
    MonoObject* exception = nullptr;
    mono_runtime_invoke(mono_class_get_method_from_name(probe->GetClass(), "Begin", 0), probe->GetInstance(), nullptr, &exception);
    // A managed exception comes back through the pointer, not as a C++ one. This is EXPECT because
    // ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(nullptr, exception);
    return probe;
  }

  TemporaryFolder m_Files;
};

TEST_F(WWWCoroutines, AYieldedDownloadWakesTheCoroutineWhenDone)
{
  BeginDownload("wake.txt", "awake");
  std::vector<std::string> logged;
  // Runs for at least 30 seconds if nothing happens, but leaves as soon as both lines have
  // arrived.
  for (int32_t frame = 0; frame < 30000 && logged.size() < 2; ++frame)
  {
    AdvanceFrame();
    // The wait is a queued delayed call, so this update is what can resume the coroutine.
    m_Delayed.Update(kRunDynamicFrameRate);
    for (std::string& message : m_Log.Take())
      logged.push_back(std::move(message));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ((std::vector<std::string>{"downloaded True awake", "after disposed"}), logged);
}

// StopAllCoroutines drops a download wait with the rest: nothing is left
// queued to wake the stopped coroutine (which would log "Coroutine continue
// failure" once the download is done).
TEST_F(WWWCoroutines, StoppingAllCoroutinesDropsADownloadWait)
{
  MonoBehaviour* probe = BeginDownload("stopped.txt", "never read");
  // Without this check the zero below would prove nothing, as the wait might never have been
  // queued.
  ASSERT_EQ(1u, m_Delayed.GetQueuedCallCount());
  probe->StopAllCoroutines();
  EXPECT_EQ(0u, m_Delayed.GetQueuedCallCount());
  EXPECT_FALSE(probe->HasActiveCoroutines());
}

TEST_F(WWWScripts, ADownloadedImageBecomesATextureOrLoadsIntoOne)
{
  RecordingGfxDevice device;
  // The device is a local, so it has to be unset at the end of the test. The textures are
  // destroyed inside the loop, while it is still in place.
  SetGfxDevice(&device);
  uint8_t pixels[2 * 3 * 4] = {};
  std::vector<uint8_t> png;
  // The 8 is the row length in bytes: 2 pixels of 4 bytes each.
  ASSERT_TRUE(ConvertImageToPNGBuffer(ImageReference(2, 3, 8, kTexFormatRGBA32, pixels), png));
  const std::string image = FileUrl("image.png", std::string(png.begin(), png.end()));
  const std::string text = FileUrl("note.txt", "not an image");
  // Sizes and formats must come out the same for both settings.
  for (const char* nonReadable : {"no", "yes"})
  {
    SCOPED_TRACE(nonReadable);
    // The image, then text loaded into the same texture: the question mark.
    const std::string id = Probe("Textures", {image, text, nonReadable});
    // The probe returns an instance id as text. If it returns something else, the assert below
    // prints it.
    Texture2D* texture = dynamic_cast<Texture2D*>(FindObjectById(std::atoi(id.c_str())));
    ASSERT_NE(nullptr, texture) << id;
    // A width of 8 and RGB24 mark the placeholder, against 2 by 3 and ARGB32 for the decoded PNG,
    // so the failed load did replace the good image.
    EXPECT_EQ(8, texture->GetDataWidth());
    EXPECT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
    // Text first: the question mark, then the image replaces it.
    const std::string second = Probe("Textures", {text, image, nonReadable});
    texture = dynamic_cast<Texture2D*>(FindObjectById(std::atoi(second.c_str())));
    ASSERT_NE(nullptr, texture) << second;
    EXPECT_EQ(2, texture->GetDataWidth());
    EXPECT_EQ(3, texture->GetDataHeight());
    // The format comes from loading the PNG: the pixels it was made from were RGBA32.
    EXPECT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
    DestroyObjectById(std::atoi(id.c_str()));
    DestroyObjectById(std::atoi(second.c_str()));
  }
  SetGfxDevice(nullptr);
}
