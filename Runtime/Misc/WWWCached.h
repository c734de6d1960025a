#pragma once
// WWWCached: the request a script gets when it asks for an asset bundle by
// URL and version. When the download cache holds an entry for them the bundle
// is loaded from it; otherwise the URL is downloaded with caching on (the
// cache writers put the entry in place) and the bundle is then loaded from
// the cache. A download whose cache writing fails is downloaded once more
// without caching. The only product is the asset bundle: the raw data
// operations refuse.
//
// The load from the cache is LoadCachedAssetBundleOperation, run by the
// preload manager: on the preload thread it reads the entry's __info, stamps
// it used and opens the entry's files in the persistent manager; at
// main-thread integration the bundle gets its instance id.
//
// What it does with outside data: the names read back from an entry's
// __info are checked as the cache writers check them (IsValidCacheFileName,
// and the joined path must lie below the entry folder); a bad one fails the
// load with "Cannot load cached AssetBundle.", and nothing outside the entry
// is opened. A load that fails part-way closes the files it opened, so they
// do not block a later load of the same bundle.
//
// Threads: every WWW operation runs on the main thread; Perform runs on the
// preload thread and publishes its results through the operation's done flag.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LabeledString.h"

class AssetBundle;

inline constexpr const char* kWWWCachedDataError = "WWWCached data can only be accessed using the assetBundle property!";
inline constexpr const char* kCachedBundleLoadError = "Cannot load cached AssetBundle.";
inline constexpr const char* kCachedBundleClashError =
  "Cannot load cached AssetBundle. A file of the same name is already loaded from another AssetBundle.";

class LoadCachedAssetBundleOperation : public PreloadOperation
{
public:
  LoadCachedAssetBundleOperation(std::string_view url, int32_t version);

  void Perform() override;
  void IntegrateMainThread() override;
  bool HasIntegrateMainThread() const override { return true; }
  bool MustCompleteNextFrame() const override { return false; }

  // Valid once done (main thread).
  int32_t GetBundleInstanceId() const { return m_Result; }
  // The bundle, found or loaded by its id; null when there is none.
  AssetBundle* GetAssetBundle() const;
  const LabeledString& GetError() const { return m_Error; }
  // Set only when the bundle's files clash with files already loaded.
  bool HasFailed() const { return m_Failed; }

private:
  bool OpenFiles(const LabeledString& folder);

  LabeledString m_Url;
  int32_t m_Version;
  int32_t m_Result;
  AssetBundle* m_Bundle;  // made on the preload thread, not integrated yet
  LabeledString m_Error;
  bool m_Failed;
  std::vector<LabeledString> m_FileNames;
};

class WWWCached : public WWW
{
public:
  // A new request with one reference held by the caller.
  static WWWCached* Create(std::string_view url, int32_t version);

  void Retain() override;
  void Release() override;
  const uint8_t* GetData() override;
  const uint8_t* GetPartialData() const override;
  size_t GetSize() override;
  size_t GetPartialSize() const override;
  double GetETA() const override;
  void LockPartialData() override {}
  void UnlockPartialData() override {}
  void Cancel() override;
  bool IsDone() const override;
  float GetProgress() const override;
  float GetUploadProgress() const override { return 0.0f; }
  LabeledString GetError() override;
  const char* GetUrl() const override { return m_Url.c_str(); }
  LabeledString GetResponseHeaders() override { return LabeledString(); }
  bool HasDownloadedOrMayBlock() override;
  void BlockUntilDone() override;
  int32_t GetType() const override { return 2; }
  BrimoWebStream* GetBrimoWebStream() const override { return nullptr; }
  void SetThreadPriority(int32_t priority) override;

  // The managed assetBundle property.
  AssetBundle* GetAssetBundle();

  // The current download, for tests; null when there is none.
  WWW* GetDownload() const { return m_Download; }

private:
  WWWCached(std::string_view url, int32_t version);
  ~WWWCached() override;

  void StartDownload(bool cache) const;
  void StartCacheLoad() const;
  void ReleaseDownload() const;
  void ReleaseCacheLoad() const;
  bool CacheLoadHasBundle() const;

  std::string m_Url;
  int32_t m_Version;
  // Counted without a lock: the last release deletes the request, and the
  // other holder may still be inside an unlock of a lock it owned.
  std::atomic<int32_t> m_ReferenceCount;
  // IsDone moves the request through its states; it is a query to callers.
  mutable LabeledString m_Error;
  mutable WWW* m_Download;
  mutable bool m_DownloadCached;
  mutable LoadCachedAssetBundleOperation* m_CacheLoad;
  mutable bool m_Done;
  mutable bool m_DownloadedIntoCache;
  bool m_BundleHandedOut;
};
