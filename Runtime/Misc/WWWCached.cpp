/*
 * Delivers an asset bundle for a URL and version, from the disk cache if possible and by download
 * otherwise. LoadCachedAssetBundleOperation opens a cache entry's files in Perform and publishes
 * the bundle's id in IntegrateMainThread. WWWCached drives it: try the cache, else download into
 * the cache and load from there, else download into memory. IsDone makes these transitions even
 * though it is const, so a request advances only while someone polls it or blocks on it.
 */
#include "Runtime/Misc/WWWCached.h"
#include <memory>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/AssetBundleClasses.h"
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
constexpr double kCachedWaitSeconds = 0.05;

// The record that lets unloading the bundle close the cache files it was read from.
void AttachCachedFiles(AssetBundle& bundle, int32_t version, const std::vector<LabeledString>& names)
{
  auto record = std::make_unique<AssetBundleCachedFiles>();
  record->version = version;
  record->files = names;
  bundle.SetCachedFiles(std::move(record));
}

// The bundle's class and script checks (both run, each logging its own
// warnings); false with the request's error when either fails.
bool CheckCachedBundleCompatibility(AssetBundle& bundle, const std::string& url, LabeledString* error)
{
  const bool scripts = CheckScriptCompatibility(bundle.m_ScriptCompatibility);
  const bool classes = CheckClassCompatibility(bundle.m_ClassCompatibility);
  if (!scripts)
    *error = FormatString("The asset bundle '%s' couldn't be loaded because it references scripts that are not "
                          "compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error.",
                          url.c_str());
  // When both checks fail, this message replaces the one about scripts.
  if (!classes)
    *error = FormatString("The asset bundle '%s' couldn't be loaded because it contains run-time classes of "
                          "incompatible version. Rebuild the AssetBundle to fix this error.",
                          url.c_str());
  return scripts && classes;
}

// What AssetBundleFromWWW answers for a request of this kind.
AssetBundle* CachedRequestBundle(WWW& request)
{
  // The cast holds only while the loader calls this for WWWCached requests alone.
  return static_cast<WWWCached&>(request).GetAssetBundle();
}

// Closes the files of the list that this load opened.
void CloseOpenedFiles(PersistentManager& manager, const std::vector<LabeledString>& names, size_t count)
{
  for (size_t i = 0; i < count; ++i)
    manager.UnloadStream(names[i]);
}
}

// --- LoadCachedAssetBundleOperation ---------------------------------------------------

LoadCachedAssetBundleOperation::LoadCachedAssetBundleOperation(std::string_view url, int32_t version)
  : m_Url(MakeLabeledString(url, kMemFile)), m_Version(version), m_Result(0), m_Bundle(nullptr),
    m_Error(MakeLabeledString("", kMemFile)), m_Failed(false)
{
}

bool LoadCachedAssetBundleOperation::OpenFiles(const LabeledString& folder)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  if (manager == nullptr)
  {
    m_Error = kCachedBundleLoadError;
    return false;
  }
  // Held to the end of the method, so a name found free below is still free when it is opened.
  PersistentMainAutoLock lock;
  // Every name is checked before any file is opened, so a clash leaves nothing to close. Only a
  // clash sets m_Failed, which makes WWWCached give up; after the other errors it downloads
  // instead.
  for (const LabeledString& name : m_FileNames)
  {
    if (manager->IsStreamLoaded(name))
    {
      m_Error = kCachedBundleClashError;
      m_Failed = true;
      return false;
    }
  }
  for (size_t i = 0; i < m_FileNames.size(); ++i)
  {
    if (!manager->OpenStreamAtPath(m_FileNames[i], AppendPathName(folder, m_FileNames[i])))
    {
      // Index i failed, so exactly the i files before it are open: a failure at 2 closes 0 and 1.
      CloseOpenedFiles(*manager, m_FileNames, i);
      m_Error = kCachedBundleLoadError;
      return false;
    }
  }
  // The bundle object is the first file's local id 1, or a new empty one.
  Object* bundle = nullptr;
  if (!m_FileNames.empty() && manager->GetStoredClassId(m_FileNames[0], 1) == AssetBundle::kClassID)
  {
    const int32_t id = manager->LocalIdToInstanceId(m_FileNames[0], 1);
    // A bundle object already in memory is reused rather than read a second time.
    bundle = FindObjectByIdLocked(id);
    if (bundle == nullptr)
      bundle = manager->ReadObjectThreaded(id);
  }
  else
    bundle = CreateObjectOfClass(AssetBundle::kClassID, 0, kMemBaseObject, kCreateObjectFromLoadingThread);
  m_Bundle = dynamic_cast<AssetBundle*>(bundle);
  if (m_Bundle == nullptr)
  {
    CloseOpenedFiles(*manager, m_FileNames, m_FileNames.size());
    m_Error = kCachedBundleLoadError;
    return false;
  }
  AttachCachedFiles(*m_Bundle, m_Version, m_FileNames);
  return true;
}

void LoadCachedAssetBundleOperation::Perform()
{
  Cache& cache = GetCachingManager().GetCurrentCache();
  const LabeledString folder = cache.GetFolder(Cache::GetEntryName(m_Url, m_Version), false);
  // This and the other early returns leave m_Bundle null, so the result id stays 0 and the request
  // turns to a download.
  if (folder.empty())
  {
    m_Error = LabeledString("Cannot find cache folder for ") + m_Url;
    return;
  }
  int64_t time = 0;
  std::vector<LabeledString> names;
  if (!ReadEntryInfo(folder, &time, &names))
  {
    m_Error = "Could not read __info file.";
    return;
  }
  // The names become paths: one that would leave the entry opens nothing.
  for (const LabeledString& name : names)
  {
    if (!IsValidCacheFileName(name) || !IsPathBelowFolder(folder, AppendPathName(folder, name)))
    {
      m_Error = kCachedBundleLoadError;
      return;
    }
  }
  const int64_t now = GetCacheTime();
  // Rewrites the entry with the same names and the current time, which records this use. It has to
  // run before the names are moved away.
  WriteEntryInfo(folder, names, now);
  cache.MarkEntryUsed(folder, now);
  m_FileNames = std::move(names);
  // After a failure none of the files are open any more, so the list must not name them.
  if (!OpenFiles(folder))
    m_FileNames.clear();
  SetProgress(1.0f);
}

void LoadCachedAssetBundleOperation::IntegrateMainThread()
{
  GetPersistentManager().IntegrateThreadedObjects();
  if (m_Bundle != nullptr)
  {
    // Id 0 marks the empty bundle made in OpenFiles; one read from a file already has its id.
    if (m_Bundle->GetInstanceID() == 0)
    {
      AssignInstanceId(m_Bundle);
      m_Bundle->PostLoad(kPostLoadCreated);
    }
    // Kept as an id, not a pointer, so GetAssetBundle gives null once the bundle has been
    // unloaded.
    m_Result = m_Bundle->GetInstanceID();
    m_Bundle = nullptr;
  }
  // Marked done last: whoever sees the operation done may read its result.
  MarkDone();
}

AssetBundle* LoadCachedAssetBundleOperation::GetAssetBundle() const
{
  return m_Result != 0 ? dynamic_instanceID_cast<AssetBundle*>(m_Result) : nullptr;
}

LoadCachedAssetBundleOperation* CachingManager::LoadCachedAssetBundle(std::string_view url, int32_t version)
{
  LoadCachedAssetBundleOperation* operation = new LoadCachedAssetBundleOperation(url, version);
  GetPreloadManager().AddToQueue(operation);
  return operation;
}

// --- WWWCached: life --------------------------------------------------------------------

WWWCached* WWWCached::Create(std::string_view url, int32_t version)
{
  // Before any request of this kind exists, the bundle loader learns how to ask one.
  SetCachedAssetBundleFunction(&CachedRequestBundle);
  return new WWWCached(url, version);
}

WWWCached::WWWCached(std::string_view url, int32_t version)
  : WWW(false, version), m_Url(url), m_Version(version), m_ReferenceCount(1), m_Error(MakeLabeledString("", kMemFile)),
    m_Download(nullptr), m_DownloadCached(false), m_CacheLoad(nullptr), m_Done(false), m_DownloadedIntoCache(false),
    m_BundleHandedOut(false)
{
  // Work starts on construction. With caching disabled the bundle is downloaded straight into
  // memory and the cache is never asked.
  if (GetCachingManager().GetEnabled())
    StartCacheLoad();
  else
    StartDownload(false);
}

WWWCached::~WWWCached()
{
  ReleaseCacheLoad();
  ReleaseDownload();
}

void WWWCached::Retain()
{
  // Relaxed order is enough, because the caller already holds a reference that keeps the object
  // alive.
  m_ReferenceCount.fetch_add(1, std::memory_order_relaxed);
}

void WWWCached::Release()
{
  // The last release sees every other holder's writes before it deletes.
  if (m_ReferenceCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

void WWWCached::ReleaseDownload() const
{
  if (m_Download != nullptr)
    m_Download->Release();
  m_Download = nullptr;
}

void WWWCached::ReleaseCacheLoad() const
{
  if (m_CacheLoad != nullptr)
    m_CacheLoad->Release();
  m_CacheLoad = nullptr;
}

void WWWCached::StartDownload(bool cache) const
{
  ReleaseDownload();
  LogPrintf("starting www download: %s\n", m_Url.c_str());
  m_Download = WWW::Create(m_Url, nullptr, -1, WWWHeaders(), cache, m_Version);
  // Remembered because a download into the cache is not used directly: IsDone follows it with a
  // cache load.
  m_DownloadCached = cache;
  // Each restarted download takes over the priority last set on this request.
  m_Download->SetThreadPriority(GetThreadPriority());
}

void WWWCached::StartCacheLoad() const
{
  ReleaseCacheLoad();
  m_CacheLoad = GetCachingManager().LoadCachedAssetBundle(m_Url, m_Version);
}

bool WWWCached::CacheLoadHasBundle() const
{
  return m_CacheLoad != nullptr && m_CacheLoad->IsDone() && m_CacheLoad->GetBundleInstanceId() != 0;
}

// --- WWWCached: the state machine ---------------------------------------------------------

bool WWWCached::IsDone() const
{
  if (m_Done)
    return true;
  // Entered only without a download, so whoever starts a cache load after one must also release
  // the download.
  if (m_Download == nullptr && m_CacheLoad != nullptr && m_CacheLoad->IsDone())
  {
    if (AssetBundle* bundle = m_CacheLoad->GetAssetBundle())
    {
      // Checked once: the checks log, and a later call only reads done.
      const bool compatible = CheckCachedBundleCompatibility(*bundle, m_Url, &m_Error);
      // The unload leaves GetAssetBundle null, so the caller gets the error and no bundle.
      if (!compatible)
        UnloadAssetBundle(*bundle, true);
      m_Done = true;
      // An incompatible bundle gives false on this call; m_Done makes the next call report
      // completion, with m_Error set.
      return compatible;
    }
    // The load did produce a bundle, but it has been unloaded since. The request counts as
    // finished and does not fetch it again.
    if (m_CacheLoad->GetBundleInstanceId() != 0)
      return true;
    // A name clash is final. Any other miss leads to a download: into the cache the first time if
    // the cache is ready, but into memory if a cached download was already tried, which keeps the
    // two steps from alternating forever.
    if (m_CacheLoad->HasFailed())
    {
      m_Error = m_CacheLoad->GetError();
      m_Done = true;
    }
    else if (m_DownloadedIntoCache)
      StartDownload(false);
    else
      StartDownload(GetCachingManager().GetCurrentCache().IsReady());
    ReleaseCacheLoad();
    return false;
  }
  if (m_Download != nullptr && m_Download->IsDone())
  {
    const LabeledString error = m_Download->GetError();
    if (m_DownloadCached && error.empty())
    {
      // Stays set for the rest of the request, so a failed read back from the cache cannot start
      // another cached download.
      m_DownloadedIntoCache = true;
      LogPrintf("loading from cache: %s\n", m_Url.c_str());
      StartCacheLoad();
      ReleaseDownload();
      return false;
    }
    BrimoWebStream* stream = m_Download->GetBrimoWebStream();
    // Reached by a cached download only when it reports an error; an error held by the stream
    // itself earns a second attempt.
    if (m_DownloadCached && stream != nullptr && stream->HasError() && !stream->GetError().empty())
    {
      // The cache writing failed: the bundle is fetched again and kept in memory.
      StartDownload(false);
      return false;
    }
    // m_Done stays false and the download is kept, because GetAssetBundle builds the bundle from
    // it.
    if (!m_DownloadCached && error.empty())
      return true;
    // The error is copied into the request because the download that reported it is released next.
    m_Error = error;
    m_Done = true;
    ReleaseDownload();
    return true;
  }
  return false;
}

void WWWCached::Cancel()
{
  if (m_Download != nullptr)
    m_Download->Cancel();
  // The load is run to its end so that its bundle can be unloaded. A bundle already handed out
  // belongs to the caller and stays.
  if (m_CacheLoad != nullptr && !m_BundleHandedOut)
  {
    while (!m_CacheLoad->IsDone())
    {
      // The queue is stepped from here, since this call holds up its thread until the load ends.
      GetPreloadManager().UpdatePreloadingSingleStep(false);
      Thread::Sleep(kCachedWaitSeconds);
    }
    if (AssetBundle* bundle = m_CacheLoad->GetAssetBundle())
      UnloadAssetBundle(*bundle, true);
  }
  m_Done = true;
}

void WWWCached::BlockUntilDone()
{
  while (!IsDone())
  {
    if (m_Download != nullptr)
      m_Download->BlockUntilDone();
    else if (m_CacheLoad != nullptr && !m_CacheLoad->IsDone())
      GetPreloadManager().UpdatePreloadingSingleStep(false);
    // The second IsDone makes any transition that has just become possible, and the pause is taken
    // only if the request is still unfinished.
    if (!IsDone())
      Thread::Sleep(kCachedWaitSeconds);
  }
}

AssetBundle* WWWCached::GetAssetBundle()
{
  BlockUntilDone();
  // A finished memory download comes first. After a failed download both pointers are null and the
  // result is null.
  if (m_Download != nullptr && !m_DownloadCached && m_Error.empty())
    return AssetBundleFromWWW(*m_Download);
  if (m_CacheLoad != nullptr)
  {
    // From here on Cancel leaves the bundle loaded.
    m_BundleHandedOut = true;
    return m_CacheLoad->GetAssetBundle();
  }
  return nullptr;
}

// --- WWWCached: queries ---------------------------------------------------------------------

const uint8_t* WWWCached::GetData()
{
  // This kind of request yields only a bundle; each raw data query logs the same error and answers
  // null or 0.
  ErrorString(kWWWCachedDataError);
  return nullptr;
}

const uint8_t* WWWCached::GetPartialData() const
{
  ErrorString(kWWWCachedDataError);
  return nullptr;
}

size_t WWWCached::GetSize()
{
  ErrorString(kWWWCachedDataError);
  return 0;
}

size_t WWWCached::GetPartialSize() const
{
  ErrorString(kWWWCachedDataError);
  return 0;
}

double WWWCached::GetETA() const
{
  if (m_DownloadedIntoCache || CacheLoadHasBundle())
    return 0.0;
  return m_Download != nullptr ? m_Download->GetETA() : 0.0;
}

float WWWCached::GetProgress() const
{
  // The first cache attempt shows 0 until its bundle is there, and a download shows its own
  // progress. Once a download has reached the cache this stays 1, even if a memory download has to
  // follow.
  if (m_DownloadedIntoCache || CacheLoadHasBundle())
    return 1.0f;
  return m_Download != nullptr ? m_Download->GetProgress() : 0.0f;
}

LabeledString WWWCached::GetError()
{
  // The request's own error comes first, as the download it came from may already be released.
  if (!m_Error.empty())
    return m_Error;
  return m_Download != nullptr ? m_Download->GetError() : LabeledString();
}

bool WWWCached::HasDownloadedOrMayBlock()
{
  const LabeledString error = GetError();
  if (!error.empty())
  {
    ErrorString(FormatString("You are trying to load data from a www stream which had the following error when "
                             "downloading.\n%s", error.c_str()).c_str());
    return false;
  }
  // Without a download there is no transfer to ask, and the error check above has already passed.
  return m_Download != nullptr ? m_Download->HasDownloadedOrMayBlock() : true;
}

void WWWCached::SetThreadPriority(int32_t priority)
{
  // The base call comes first and always runs: StartDownload reads the priority back for downloads
  // that begin later.
  WWW::SetThreadPriority(priority);
  if (m_Download != nullptr)
    m_Download->SetThreadPriority(priority);
}
