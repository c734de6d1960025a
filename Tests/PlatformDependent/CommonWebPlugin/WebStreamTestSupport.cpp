/*
 * Supplies the web stream tests with containers, a stream driven without a worker thread, private
 * cache roots and control over waiting threads. The fixtures build on each other: the data home is
 * redirected first, then the caching manager starts below it, then the loopback server is checked;
 * teardown runs in reverse. HangGuard and WebStreamGate bound their waits in time, so a stuck test
 * ends with a message or a flag. The gate is reached through one process-wide pointer, so only one
 * may exist at a time.
 */
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <pthread.h>
#include <string_view>
#include <thread>
#include "Runtime/Misc/ApplicationFolders.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/SerializedFileWriter.h"

template<class TransferFunction>
void WebStreamTestNode::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // The order of these calls is the stored layout. A name can end at any byte, so the position is
  // aligned before the integer that follows.
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Other, "m_Other");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(WebStreamTestNode)

std::vector<uint8_t> MakeNodeFile(int32_t value, size_t nameLength, const char* external)
{
  WebStreamTestNode node(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&node);
  node.m_Value = value;
  // Varied enough that LZMA does not shrink it to nothing.
  uint32_t seed = uint32_t(value) * 2654435761u + 1;
  node.m_Name.resize(nameLength);
  for (char& c : node.m_Name)
  {
    seed = seed * 1103515245u + 12345u;
    // Takes the bits from 16 up, because the low bits of this kind of generator repeat after a
    // short period. The seed depends on value alone, so equal arguments give equal names.
    c = char('a' + (seed >> 16) % 26);
  }
  SerializedFileWriter writer;
  if (external != nullptr)
  {
    // Any id the writer does not own stands for the other file's object.
    const int32_t standIn = node.GetInstanceID() + 1000000;
    node.m_Other.SetInstanceID(standIn);
    writer.MapReference(standIn, writer.AddExternal(external), 1);
  }
  writer.AddObject(1, node);
  return writer.Write();
}

std::vector<uint8_t> MakeBundleContainer(const std::string& tag, const AssetBundle::ClassHashes& classes,
                                         const std::vector<std::pair<std::string, std::vector<uint8_t>>>& others)
{
  AssetBundle* bundle = CreateTestObject<AssetBundle>();
  bundle->SetName(tag.c_str());
  bundle->m_ClassCompatibility = classes;
  SerializedFileWriter writer;
  writer.AddObject(1, *bundle);
  const std::vector<uint8_t> first = writer.Write();
  // The bundle is already serialized into first, so the object can go before the container is
  // built.
  DeleteObject(bundle);
  WebStreamWriter container;
  container.SetPreset(0);
  container.AddFile("CustomAssetBundle-" + tag, first, 0);
  for (const auto& [name, bytes] : others)
    container.AddFile(name, bytes, 0);
  return container.Write();
}

// Feeds the bytes in pieces with a worker pass after each, all on the calling thread, so the
// outcome does not depend on timing. Ten bytes in pieces of 4 arrive as 4, 4 and 2, the last one
// flagged as the end. pieceSize must be above zero or the loop does not advance. The caller gets a
// retained stream and has to release it.
BrimoWebStream* RunStreamOnThisThread(const std::vector<uint8_t>& bytes, size_t pieceSize, bool registerFiles,
                                      std::string_view cacheKey, int32_t cacheVersion)
{
  BrimoWebStream* stream = BrimoWebStream::Create(cacheKey, cacheVersion, false);
  stream->Retain();
  stream->SetRegisterFiles(registerFiles);
  size_t at = 0;
  // The body runs at least once, so an empty container is still fed as zero bytes with the end
  // flag.
  do
  {
    const size_t piece = std::min(pieceSize, bytes.size() - at);
    stream->FeedDownloadedData(bytes.data() + at, piece, at + piece == bytes.size());
    at += piece;
    stream->RunWorkerPass();
  } while (at < bytes.size());
  stream->RunWorkerPass();
  stream->UpdateProgress();
  return stream;
}

namespace
{
// A constant clock lets tests compare a stored entry time with kNow exactly.
int64_t FixedNow()
{
  return LocalLowTest::kNow;
}
}

void LocalLowTest::SetUp()
{
  // The text is copied because setenv may invalidate the pointer from getenv. A null m_OldDataHome
  // records that the variable was not set, which TearDown must tell from an empty value.
  if (const char* old = getenv("XDG_DATA_HOME"))
    m_OldDataHome = std::make_unique<std::string>(old);
  setenv("XDG_DATA_HOME", std::string(m_Base.Path()).c_str(), 1);
  // Has to follow setenv, so that folders are worked out again from the new value.
  ForgetUserBaseFoldersForTests();
  SetCacheClock(&FixedNow);
  m_Root = m_Base.Child("Brimo/WebPlayer/Cache");
}

void LocalLowTest::TearDown()
{
  SetCacheClock(nullptr);
  if (m_OldDataHome)
    setenv("XDG_DATA_HOME", m_OldDataHome->c_str(), 1);
  else
    unsetenv("XDG_DATA_HOME");
  ForgetUserBaseFoldersForTests();
}

void CacheRootTest::SetUp()
{
  // The base comes first: the manager must find the redirected data home when it initializes.
  LocalLowTest::SetUp();
  CachingManager& manager = GetCachingManager();
  manager.Initialize();
  WaitUntilCacheReady(manager.GetCurrentCache());
}

LoopbackHttpServer* LoopbackCacheTest::server = nullptr;

void LoopbackCacheTest::SetUpTestSuite()
{
  server = new LoopbackHttpServer(BRIMO_LOOPBACK_HTTP_SERVER);
}

void LoopbackCacheTest::TearDownTestSuite()
{
  // The server is shared by the whole suite and rebuilt if the suite is set up again.
  delete server;
  server = nullptr;
}

void LoopbackCacheTest::SetUp()
{
  CacheRootTest::SetUp();
  // A fatal failure in SetUp makes the framework skip the test body, so no test talks to a server
  // that is not there.
  ASSERT_TRUE(server->Started()) << "the loopback server did not start";
}

bool WaitUntilCacheReady(const Cache& cache)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cache.IsReady() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Asks again instead of assuming a timeout, so a cache that became ready right at the deadline
  // counts.
  return cache.IsReady();
}

void CacheRootTest::TearDown()
{
  // The next test's root must not meet this one's cache.
  GetCachingManager().CloseCache();
  // Comes last, so the cache is closed while the data home still points at the test's folder.
  LocalLowTest::TearDown();
}

std::map<std::string, int64_t> ListTree(std::string_view folder)
{
  PathNameSet paths;
  ListDirectory(folder, &paths, true);
  std::map<std::string, int64_t> tree;
  // Keys are paths with the folder cut off, so "/t/c/x" listed from "/t/c" becomes "/x".
  // Directories get -1, which keeps them apart from empty files with length 0. The sorted map puts
  // a folder before its contents and lets two listings be compared directly.
  for (const LabeledString& path : paths)
    tree[std::string(std::string_view(path).substr(folder.size()))] = IsFileCreated(path) ? GetFileLength(path) : -1;
  return tree;
}

HangGuard::HangGuard(const char* what, double seconds)
{
  m_Watch = std::thread([this, what, seconds] {
    std::unique_lock<std::mutex> lock(m_Mutex);
    // The predicate covers a guard that ends before this thread begins to wait, as well as
    // spurious wake-ups. Aborting the process is the way out because a hung thread cannot be made
    // to return.
    if (!m_Left.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_Done; }))
    {
      fprintf(stderr, "%s did not end within %.0f s: it hangs.\n", what, seconds);
      std::abort();
    }
  });
}

HangGuard::~HangGuard()
{
  {
    // The lock ends with this block: the watching thread needs the mutex to leave its wait, so
    // joining while holding it would deadlock.
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Done = true;
  }
  m_Left.notify_all();
  m_Watch.join();
}

namespace
{
std::atomic<WebStreamGate*> gGate{nullptr};
// Only a hang guard: a loaded machine running the sanitized suite in parallel
// can take seconds to fetch the first megabyte over loopback.
constexpr std::chrono::seconds kGateHoldLimit{60};

bool OnStreamWorker()
{
  // Linux limits thread names to 16 bytes with the NUL. If the call fails the name stays empty and
  // the thread counts as a feeder.
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return std::string_view(name) == "WebStream";
}
}

WebStreamGate::WebStreamGate(bool holdFeeders) : m_HoldFeeders(holdFeeders)
{
  // The pointer is set before the function is installed, so a thread entering Wait finds the gate.
  gGate.store(this);
  SetWebStreamWaitFunction(&WebStreamGate::Wait);
}

WebStreamGate::~WebStreamGate()
{
  // Held threads are released first; then the hook is removed, and the pointer is cleared last.
  Open();
  SetWebStreamWaitFunction(nullptr);
  gGate.store(nullptr);
}

// Replaces the stream's wait and ignores the duration. Each call is counted and announced, then a
// worker is held until Open; a feeder is held only with m_HoldFeeders. Once the gate is open,
// calls pass through without sleeping.
void WebStreamGate::Wait(double)
{
  WebStreamGate* gate = gGate.load();
  if (gate == nullptr)
    return;
  const bool worker = OnStreamWorker();
  std::unique_lock<std::mutex> lock(gate->m_Mutex);
  ++(worker ? gate->m_WorkerWaits : gate->m_FeederWaits);
  gate->m_Changed.notify_all();
  if (!worker && !gate->m_HoldFeeders)
    return;
  // After 60 s the thread goes on and leaves a flag, so a test can tell an expired hold from a
  // real release.
  if (!gate->m_Changed.wait_for(lock, kGateHoldLimit, [gate] { return gate->m_Open; }))
    gate->m_GuardExpired = true;
  lock.unlock();
  // With the gate open, a caller that waits in a loop would spin; yielding without the lock lets
  // the other side run.
  std::this_thread::yield();
}

void WebStreamGate::Open()
{
  {
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Open = true;
  }
  m_Changed.notify_all();
}

bool WebStreamGate::WaitForFeederWait()
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  // The count is kept, so a wait that happened before this call satisfies it at once. False means
  // none came within the limit.
  return m_Changed.wait_for(lock, kGateHoldLimit, [this] { return m_FeederWaits > 0; });
}

bool WebStreamGate::WaitForWorkerWait()
{
  std::unique_lock<std::mutex> lock(m_Mutex);
  return m_Changed.wait_for(lock, kGateHoldLimit, [this] { return m_WorkerWaits > 0; });
}

int32_t WebStreamGate::GetFeederWaits()
{
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_FeederWaits;
}

bool WebStreamGate::GuardExpired()
{
  std::lock_guard<std::mutex> lock(m_Mutex);
  return m_GuardExpired;
}
