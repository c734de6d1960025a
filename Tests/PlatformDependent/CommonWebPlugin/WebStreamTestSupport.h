#pragma once
// What the web stream tests share: a serializable test class, containers
// made of serialized files, and a stream run on the calling thread.

#include <gtest/gtest.h>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string_view>
#include <string>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Tests/Support/LoopbackHttpServer.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestObjectClasses.h"
#include "Tests/Support/WebStreamWriter.h"

// A named value; a long name makes a file span several 100 KB blocks.
class WebStreamTestNode : public Object
{
  BRIMO_OBJECT_CLASS(WebStreamTestNode, Object, 1601)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  WebStreamTestNode(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

  std::string m_Name;
  int32_t m_Value = 0;
  PPtr<Object> m_Other;
};

typedef ScratchClassRegistry<WebStreamTestNode> WebStreamTestClasses;

// A wait that only yields: the stream's worker runs on while the caller polls.
inline void YieldWait(double)
{
  std::this_thread::yield();
}

// A serialized file holding one node under path id 1; with an external path,
// the node references path id 1 of that file.
std::vector<uint8_t> MakeNodeFile(int32_t value, size_t nameLength, const char* external = nullptr);

// A container (preset 0) whose first file "CustomAssetBundle-<tag>" holds an
// AssetBundle named tag at local id 1, built with the class hashes, and then
// the other files as given (name, bytes).
std::vector<uint8_t> MakeBundleContainer(const std::string& tag, const AssetBundle::ClassHashes& classes = {},
                                         const std::vector<std::pair<std::string, std::vector<uint8_t>>>& others = {});

// A stream without a worker thread, fed in pieces of at most pieceSize bytes
// with a worker pass after each, the last piece marked last; then one
// progress update (registering files when asked). Released by the caller.
// With a cache key the stream writes into the download cache.
BrimoWebStream* RunStreamOnThisThread(const std::vector<uint8_t>& bytes, size_t pieceSize = kWebStreamChunkSize,
                                      bool registerFiles = false, std::string_view cacheKey = {},
                                      int32_t cacheVersion = 0);

// LocalLow (XDG_DATA_HOME) in a temporary folder of each test, and the
// cache's clock fixed at kNow.
class LocalLowTest : public ::testing::Test
{
public:
  static constexpr int64_t kNow = 1800000000;  // seconds since 1970

protected:
  void SetUp() override;
  void TearDown() override;

  TemporaryFolder m_Base;
  LabeledString m_Root;  // root of the download cache
  std::unique_ptr<std::string> m_OldDataHome;
};

// The same with the process's caching manager started over on that root.
class CacheRootTest : public LocalLowTest
{
protected:
  void SetUp() override;
  void TearDown() override;
};

// The same with the suite's loopback server (BRIMO_LOOPBACK_HTTP_SERVER),
// started once for the suite; each test checks that it runs.
class LoopbackCacheTest : public CacheRootTest
{
protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  void SetUp() override;

  static LoopbackHttpServer* server;
};

// Waits (30 s at most) for the cache's scan; whether it is ready.
class Cache;
bool WaitUntilCacheReady(const Cache& cache);

// Every path below folder, relative to it, with the size of each file.
std::map<std::string, int64_t> ListTree(std::string_view folder);

// Aborts the test program when its scope is not left within the limit: a
// guard around calls that once hung, never a measurement.
class HangGuard
{
public:
  explicit HangGuard(const char* what, double seconds = 5.0);
  ~HangGuard();

private:
  std::mutex m_Mutex;
  std::condition_variable m_Left;
  bool m_Done = false;
  std::thread m_Watch;
};

// Installed as the web streams' wait while it lives. The waits of stream
// workers (threads named "WebStream") are held until Open, so a stream fills
// up and throttles whoever feeds it. Every wait is counted. Waits on any
// other thread (a feeder) are held until Open too with holdFeeders, else they
// pass at once. A held wait gives up after 60 s, as a guard only;
// GuardExpired tells. A worker keeps going for as long as a full chunk is
// queued, so only its first wait stops it: a feeder ahead of it all the way
// never fills the stream.
class WebStreamGate
{
public:
  explicit WebStreamGate(bool holdFeeders);
  ~WebStreamGate();
  WebStreamGate(const WebStreamGate&) = delete;
  WebStreamGate& operator=(const WebStreamGate&) = delete;

  void Open();
  // Block until a feeder, or a stream worker, has waited (the hold limit at
  // most); whether one did.
  bool WaitForFeederWait();
  bool WaitForWorkerWait();
  int32_t GetFeederWaits();
  bool GuardExpired();

private:
  static void Wait(double seconds);

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  bool m_HoldFeeders;
  bool m_Open = false;
  bool m_GuardExpired = false;
  int32_t m_FeederWaits = 0;
  int32_t m_WorkerWaits = 0;
};
