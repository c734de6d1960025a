#pragma once
// The download cache: asset bundles downloaded with a version number kept on
// disk, so that a later request for the same bundle and version loads from
// disk. The root is the user's LocalLow folder joined with "Brimo" and
// "WebPlayer/Cache"; each cache is a folder of it, each entry a folder of
// that cache named by the SHA-1 of its key, holding the bundle's files and an
// `__info` file. A Cache object stands for one cache folder and tracks the
// space its entries use; a scan thread measures them. CachingManager is the
// process-wide entry point behind the managed Caching API.
//
// What it does with outside data: info files are read as text, every number
// range-checked, stored times read as 64-bit seconds, and a file count never
// sizes a reservation. A cache name that holds "/", "\" or ".." (from a
// script or a folder listing) is refused, and so are "" and ".", so nothing
// outside one cache is opened or deleted. Folders with a file in use are never deleted.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LabeledString.h"

inline constexpr int32_t kMaxCacheExpirationDelay = 12960000;  // 150 days
inline constexpr int64_t kInitialCacheExpiration = 2147483647;
inline constexpr int64_t kUnlimitedCacheSpace = INT64_MAX;
inline constexpr const char* kCacheInfoFileName = "__info";
inline constexpr const char* kCacheLockFileName = "__lock";
inline constexpr const char* kCacheTempFolderName = "Temp";

// The clock of the cache: seconds since 1970. Tests inject theirs; null
// restores the system clock.
typedef int64_t (*CacheClockFunction)();
void SetCacheClock(CacheClockFunction clock);
int64_t GetCacheTime();

// The root folder; empty when the user has no LocalLow folder.
LabeledString GetCacheRoot();
// The root joined with the sub-path; with create, the folder and its parents
// are made, and a failure gives an empty path.
LabeledString GetCachePath(std::string_view subPath, bool create);
// False for "", "." and a name holding "/", "\" or "..": each would name the
// root or a folder outside one cache.
bool IsValidCacheName(std::string_view name);
// Deletes root/name; false when the name is refused or a file below it is in use.
bool DeleteCacheFolder(std::string_view name);

// A file name of an entry (from a downloaded container's directory or read
// back from an entry's __info): it is joined to the entry folder as a path,
// so it is refused when empty, ".", "..", "__info" or "__lock", or when it
// holds "/", "\" or NUL.
bool IsValidCacheFileName(std::string_view name);
// Whether path lies strictly below folder (both as given, "/"-separated),
// with no empty, "." or ".." component in between.
bool IsPathBelowFolder(std::string_view folder, std::string_view path);
// Moves a finished download's folder (below root/"Temp") to its entry folder
// and syncs both parent folders. An existing entry is swapped out atomically
// and then deleted; where the file system cannot swap, the old entry is
// first moved into "Temp", where the start-up clean-up finds it if the
// delete does not happen. False when nothing could be moved.
bool MoveCacheFolderIntoPlace(std::string_view from, std::string_view to);
// Tests: makes the atomic swap fail as on a file system without it.
void SetCacheFolderExchangeRefusedForTests(bool refused);

// Entry __info: "-1", the last-used time, the file count, one name a line.
size_t WriteEntryInfo(std::string_view folder, const std::vector<LabeledString>& names, int64_t time);
// names may be null when only the time is wanted.
bool ReadEntryInfo(std::string_view folder, int64_t* time, std::vector<LabeledString>* names);
bool ParseEntryInfo(std::string_view text, int64_t* time, std::vector<LabeledString>* names);
// Cache __info: the expiration time, 1, the oldest entry's last-used time.
// With one line only, oldest is left alone.
bool ReadCacheInfo(std::string_view folder, int64_t* expiration, int64_t* oldest);
bool ParseCacheInfo(std::string_view text, int64_t* expiration, int64_t* oldest);

class Cache
{
public:
  struct Entry
  {
    LabeledString folder;
    int64_t size;
    int32_t version;
    int64_t lastUsed;
  };

  Cache();
  // Stops the scan thread.
  ~Cache();
  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // Makes this object stand for root/name. With renew, an existing folder's
  // expiration is pushed out first (a cache in use stays); without, its
  // stored expiration is read as it is. With scan, the entries are measured
  // on a thread and the cache is ready when it is done. False for a refused name.
  bool Open(std::string_view name, bool scan, bool renew = true);
  bool Clean();

  // Entry name: the SHA-1 of the URL's last path component, cut before its
  // first "?", followed by "@" and the version when it is not 0.
  static LabeledString GetEntryName(std::string_view url, int32_t version);
  LabeledString GetFolder(std::string_view subPath, bool create) const;

  void WriteCacheInfo(bool renew);
  // An entry already listed under the folder (a download that replaced it)
  // is replaced, not counted twice.
  void AddEntry(std::string_view folder, int64_t size);
  void MarkEntryUsed(std::string_view folder, int64_t time);
  bool MakeSpace(int64_t bytes);

  int64_t GetSpaceFree() const;
  int64_t GetSpaceOccupied() const;
  int64_t GetMaximumAvailableDiskSpace() const;
  // A negative maximum is refused with an error; the old one stays.
  bool SetMaximumAvailableDiskSpace(int64_t bytes);
  int32_t GetExpirationDelay() const;
  void SetExpirationDelay(int32_t seconds);
  int64_t GetExpirationTime() const;
  bool IsReady() const { return m_Ready.load(std::memory_order_acquire); }
  const LabeledString& GetName() const { return m_Name; }
  void SetUseName(bool useName) { m_UseName = useName; }
  bool GetUseName() const { return m_UseName; }
  // A copy of the entries, oldest first.
  std::vector<Entry> GetEntries() const;

private:
  static void* ScanThread(void* self);
  void StopScan();

  bool m_UseName;
  LabeledString m_Name;
  int64_t m_ExpirationTime;
  int64_t m_BytesUsed;
  int64_t m_MaximumBytes;
  int32_t m_ExpirationDelay;
  Thread m_ScanThread;
  bool m_ScanStarted;
  std::atomic<bool> m_Stop;
  std::atomic<bool> m_Ready;
  mutable Mutex m_Lock;
  std::multimap<int64_t, Entry> m_Entries;
};

class LoadCachedAssetBundleOperation;

class CachingManager
{
public:
  CachingManager();
  ~CachingManager();
  CachingManager(const CachingManager&) = delete;
  CachingManager& operator=(const CachingManager&) = delete;

  // Opens the default cache, deletes expired caches, cleans "Temp" of
  // downloads no longer writing, and enables caching.
  void Initialize();

  // Replaces the current cache by a new one on root/name.
  Cache& OpenCache(std::string_view name, bool scan);
  void CloseCache();
  Cache& GetCurrentCache() { return *m_Current; }

  // company "_" product, each with every character that is neither
  // alphanumeric nor white space replaced by "_".
  static LabeledString GetDefaultCacheName(std::string_view company, std::string_view product);

  // A new root/"Temp"/GUID folder; empty when it cannot be made.
  LabeledString GetTempFolder();

  bool GetEnabled() const { return m_Enabled.load(std::memory_order_acquire); }
  void SetEnabled(bool enabled) { m_Enabled.store(enabled, std::memory_order_release); }

  bool IsVersionCached(std::string_view url, int32_t version);
  bool MarkAsUsed(std::string_view url, int32_t version);
  bool CleanCache();
  bool CleanNamedCache(std::string_view name);

  // Queues the load of the bundle's entry from the current cache with the
  // preload manager; the operation comes back with the caller's reference.
  LoadCachedAssetBundleOperation* LoadCachedAssetBundle(std::string_view url, int32_t version);

  // Every cache of the root other than "Temp", each opened with a scan of its
  // own, built on first use; expired caches are deleted instead.
  const std::vector<std::unique_ptr<Cache>>& GetIndex();

private:
  void DeleteExpiredCaches();
  void CleanTempFolder();

  std::atomic<bool> m_Enabled;
  std::unique_ptr<Cache> m_Current;
  std::vector<std::unique_ptr<Cache>> m_Index;
  bool m_IndexBuilt;
};

// The process's manager, initialised once on first use from any thread.
CachingManager& GetCachingManager();
