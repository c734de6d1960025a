/*
 * Keeps downloaded entries in cache folders on disk and tracks, for each open cache, which entries
 * it holds and how much space they take. Free functions build and check paths, move finished
 * folders into place, and write and parse the info files. A Cache opens on a name, then its scan
 * thread passes each sub-folder to AddEntry, which fills a map ordered by last-used time;
 * MakeSpace deletes from the front of that map. The byte count, map, limits and expiration are
 * shared with the scan thread under m_Lock. CachingManager owns the current cache and an index of
 * caches, and goes through Initialize before its first use by way of GetCachingManager.
 */
#include "Runtime/Misc/CachingManager.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include "Runtime/Misc/ApplicationFolders.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/GenerateHash.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
int64_t SystemClock()
{
  return int64_t(std::time(nullptr));
}
std::atomic<CacheClockFunction> gCacheClock{&SystemClock};

// The lines of a text split at "\n" (a last line without one counts).
void SplitLines(std::string_view text, std::vector<std::string_view>* lines)
{
  while (!text.empty())
  {
    // "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a". The pieces are views into the
    // text, so the text has to outlive them.
    const size_t end = text.find('\n');
    lines->push_back(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// A whole line as a signed 64-bit decimal.
bool ParseInt64(std::string_view line, int64_t* value)
{
  // The longest value, "-9223372036854775808", has 20 characters, so a longer line is refused
  // before it is copied for strtoll, which needs a terminated string.
  if (line.empty() || line.size() > 20)
    return false;
  const std::string text(line);
  char* end = nullptr;
  errno = 0;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  // errno catches a number outside 64 bits, which strtoll would otherwise clamp. The end check
  // catches trailing characters, an embedded NUL and a line without digits.
  if (errno != 0 || end != text.c_str() + text.size())
    return false;
  *value = int64_t(parsed);
  return true;
}

// Writes the text whole, waiting for a reader to let go, not content-indexed.
size_t WriteInfoFile(std::string_view path, std::string_view text)
{
  File file;
  if (!file.Open(path, kWritePermission, kFileOpenRetry))
    return 0;
  const bool written = file.Write(text.data(), int64_t(text.size()));
  file.Close();
  if (!written)
    return 0;
  SetFileFlags(path, kFileFlagDontIndex, kFileFlagDontIndex);
  return text.size();
}

// Maximum less used, held within 64 bits: an answer past the range would wrap.
int64_t FreeSpace(int64_t maximum, int64_t used)
{
  int64_t free = 0;
  // Negative answers are normal: a maximum of 100 with 150 used gives -50. Only a true overflow is
  // clamped, as for INT64_MAX less -1, which becomes INT64_MAX.
  if (__builtin_sub_overflow(maximum, used, &free))
    return used > 0 ? INT64_MIN : INT64_MAX;
  return free;
}

// Sub-folders of the root that hold caches: every folder but "Temp" whose
// name is one the cache accepts.
std::vector<LabeledString> ListCacheNames()
{
  std::vector<LabeledString> names;
  const LabeledString root = GetCacheRoot();
  PathNameSet paths;
  if (root.empty() || !ListDirectory(root, &paths, false))
    return names;
  for (const LabeledString& path : paths)
  {
    const LabeledString name = GetLastPathNameComponent(path);
    if (name != kCacheTempFolderName && IsDirectoryCreated(path) && IsValidCacheName(name))
      names.push_back(name);
  }
  return names;
}
}

// --- Paths and info files -------------------------------------------------------------

void SetCacheClock(CacheClockFunction clock)
{
  // The pointer stored is never null, so GetCacheTime can call it without a check.
  gCacheClock.store(clock != nullptr ? clock : &SystemClock, std::memory_order_release);
}

int64_t GetCacheTime()
{
  return gCacheClock.load(std::memory_order_acquire)();
}

LabeledString GetCacheRoot()
{
  const LabeledString& base = GetUserLocalLowFolder();
  if (base.empty())
    return LabeledString();
  const LabeledString brimo = AppendPathName(base, "Brimo");
  const LabeledString current = AppendPathName(brimo, "WebPlayer/Cache");
  const LabeledString earlier = AppendPathName(brimo, "Web Player/Cache");
  // The "Web Player" folder is used only while it exists and the "WebPlayer" one does not; with
  // neither on disk the answer is the "WebPlayer" path. This is decided anew on each call, so
  // creating that folder changes the root from then on.
  if (!IsDirectoryCreated(current) && IsDirectoryCreated(earlier))
    return earlier;
  return current;
}

LabeledString GetCachePath(std::string_view subPath, bool create)
{
  const LabeledString root = GetCacheRoot();
  if (root.empty())
    return root;
  LabeledString path = subPath.empty() ? root : AppendPathName(root, subPath);
  // Without create the path comes back whether or not anything exists there, so callers test for
  // the folder themselves.
  if (create && !CreateDirectoryRecursive(path))
    return LabeledString();
  return path;
}

bool IsValidCacheName(std::string_view name)
{
  // "" and "." would name the root itself, and with it every game's caches.
  return !name.empty() && name != "." && name.find_first_of("/\\") == std::string_view::npos &&
         name.find("..") == std::string_view::npos;
}

// A folder that does not exist counts as deleted and gives true, so false means a refused name, no
// root, a file in use or a failed delete.
bool DeleteCacheFolder(std::string_view name)
{
  if (!IsValidCacheName(name))
  {
    ErrorString("A cache name may not be empty or \".\", nor hold \"/\", \"\\\" or \"..\"; nothing is deleted.");
    return false;
  }
  const LabeledString folder = GetCachePath(name, false);
  if (folder.empty())
    return false;
  if (!IsDirectoryCreated(folder))
    return true;
  if (IsFileOrDirectoryInUse(folder))
    return false;
  return DeleteDirectoryRecursive(folder);
}

bool IsValidCacheFileName(std::string_view name)
{
  if (name.empty() || name == "." || name == ".." || name == kCacheInfoFileName || name == kCacheLockFileName)
    return false;
  // The explicit length of 3 keeps the NUL in the set; built from the literal alone, the view
  // would end before it.
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

bool IsPathBelowFolder(std::string_view folder, std::string_view path)
{
  // Trailing slashes go first so that the separator is looked for at one place. A folder of only
  // slashes becomes empty and is refused.
  while (!folder.empty() && folder.back() == '/')
    folder.remove_suffix(1);
  // A bare prefix match is not enough: "a/bcd/e" starts with "a/b" but has "c" where the slash
  // must be. The size test also refuses "a/b/" itself, which has nothing after the slash.
  if (folder.empty() || path.size() <= folder.size() + 1 || path.substr(0, folder.size()) != folder ||
      path[folder.size()] != '/')
    return false;
  std::string_view rest = path.substr(folder.size() + 1);
  while (true)
  {
    const size_t slash = rest.find('/');
    const std::string_view part = rest.substr(0, slash);
    // Each component is checked, the last included, so "a/b/c/" fails on its empty end and
    // "a/b/c/../../x" cannot climb out of the folder.
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos)
      return false;
    if (slash == std::string_view::npos)
      return true;
    rest.remove_prefix(slash + 1);
  }
}

namespace
{
std::atomic<bool> gExchangeRefused{false};

// The directory entries of a folder reach the disk.
void SyncFolder(std::string_view folder)
{
  const int handle = open(PathToAbsolutePath(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle == -1)
    return;
  fsync(handle);
  close(handle);
}

bool ExchangeFolders(const LabeledString& a, const LabeledString& b)
{
  if (gExchangeRefused.load(std::memory_order_acquire))
  {
    // EINVAL is one of the errors that send MoveCacheFolderIntoPlace to its two-step way, so the
    // test switch exercises that branch.
    errno = EINVAL;
    return false;
  }
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}
}

void SetCacheFolderExchangeRefusedForTests(bool refused)
{
  gExchangeRefused.store(refused, std::memory_order_release);
}

bool MoveCacheFolderIntoPlace(std::string_view from, std::string_view to)
{
  const LabeledString source = PathToAbsolutePath(from);
  const LabeledString target = PathToAbsolutePath(to);
  const LabeledString sourceParent = DeleteLastPathNameComponent(source);
  const LabeledString targetParent = DeleteLastPathNameComponent(target);
  LabeledString old;
  // rename puts a folder over an empty one in a single step, but fails with EEXIST or ENOTEMPTY
  // when the target has content. Only those two errors lead on to the swap. Each later branch
  // reads errno from the call just before it, so no other call may come between them.
  if (rename(source.c_str(), target.c_str()) == 0)
  {
    // An empty folder in the way is simply replaced.
  }
  else if (errno != EEXIST && errno != ENOTEMPTY)
    return false;
  else if (ExchangeFolders(source, target))
    old = source;  // the old entry now sits where the download was
  else if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
  {
    // No atomic swap here: the old entry steps aside into Temp first.
    old = AppendPathName(sourceParent, GUIDToString(GenerateGUID()));
    // If this step fails, nothing has moved and the existing entry stays in place.
    if (rename(target.c_str(), old.c_str()) != 0)
      return false;
    if (rename(source.c_str(), target.c_str()) != 0)
    {
      // The new folder could not take the place, so the old entry is put back; otherwise the
      // failed move would also have cost the entry that was there.
      rename(old.c_str(), target.c_str());
      return false;
    }
  }
  else
    return false;
  // Both parents are synced before the old entry is deleted, so the renames are flushed ahead of
  // the removal. The result of the delete does not change the answer: the new entry is already in
  // place.
  SyncFolder(sourceParent);
  SyncFolder(targetParent);
  if (!old.empty())
    DeleteDirectoryRecursive(old);
  return true;
}

size_t WriteEntryInfo(std::string_view folder, const std::vector<LabeledString>& names, int64_t time)
{
  // Two files "a" and "b" used at 1000 give the lines "-1", "1000", "2", "a", "b". The negative
  // first line is what ParseEntryInfo tells an entry's file by, as a cache's file starts with an
  // unsigned expiration.
  LabeledString text = FormatString("-1\n%" PRId64 "\n%d\n", time, int32_t(names.size()));
  for (const LabeledString& name : names)
    text.append(name).append("\n");
  return WriteInfoFile(AppendPathName(folder, kCacheInfoFileName), text);
}

bool ParseEntryInfo(std::string_view text, int64_t* time, std::vector<LabeledString>* names)
{
  std::vector<std::string_view> lines;
  SplitLines(text, &lines);
  int64_t marker = 0;
  if (lines.empty() || !ParseInt64(lines[0], &marker) || marker >= 0)
    return false;
  // The time is stored before the remaining lines are checked, so it may have changed even when
  // the answer is false.
  if (lines.size() < 2 || !ParseInt64(lines[1], time))
    return false;
  if (lines.size() < 3)
    return false;
  if (names == nullptr)
    return true;
  int64_t count = 0;
  // At least four lines are needed once names are wanted, so an entry with no files passes with
  // null names but not here.
  if (!ParseInt64(lines[2], &count) || count < 0 || lines.size() < 4)
    return false;
  // The count comes from the file: only names that are there are taken.
  if (uint64_t(count) > lines.size() - 3)
    return false;
  names->clear();
  for (int64_t i = 0; i < count; ++i)
    names->push_back(MakeLabeledString(lines[size_t(3 + i)], kMemFile));
  return true;
}

bool ReadEntryInfo(std::string_view folder, int64_t* time, std::vector<LabeledString>* names)
{
  LabeledString text;
  return ReadStringFromFile(&text, AppendPathName(folder, kCacheInfoFileName)) && ParseEntryInfo(text, time, names);
}

bool ParseCacheInfo(std::string_view text, int64_t* expiration, int64_t* oldest)
{
  std::vector<std::string_view> lines;
  SplitLines(text, &lines);
  int64_t value = 0;
  // As the expiration is stored once the first line parses, a fault in a later line gives false
  // with the expiration already replaced.
  if (lines.empty() || !ParseInt64(lines[0], &value))
    return false;
  *expiration = value;
  if (lines.size() == 1)
    return true;
  int64_t marker = 0;
  if (!ParseInt64(lines[1], &marker) || marker < 1 || lines.size() < 3)
    return false;
  if (!ParseInt64(lines[2], &value))
    return false;
  *oldest = value;
  return true;
}

bool ReadCacheInfo(std::string_view folder, int64_t* expiration, int64_t* oldest)
{
  LabeledString text;
  return ReadStringFromFile(&text, AppendPathName(folder, kCacheInfoFileName)) &&
         ParseCacheInfo(text, expiration, oldest);
}

// --- Cache ----------------------------------------------------------------------------

Cache::Cache()
  : m_UseName(false), m_ExpirationTime(kInitialCacheExpiration), m_BytesUsed(0), m_MaximumBytes(kUnlimitedCacheSpace),
    m_ExpirationDelay(kMaxCacheExpirationDelay), m_ScanStarted(false), m_Stop(false), m_Ready(false)
{
}

Cache::~Cache()
{
  // The thread works on this object through a plain pointer, so it has to end before the members
  // are destroyed.
  StopScan();
}

void Cache::StopScan()
{
  if (!m_ScanStarted)
    return;
  // The scan looks at the flag only between folders, so the wait can last as long as measuring the
  // current one. The caller must not hold m_Lock: the thread takes it in AddEntry and would never
  // finish.
  m_Stop.store(true, std::memory_order_release);
  m_ScanThread.WaitForExit(true);
  m_ScanStarted = false;
}

bool Cache::Open(std::string_view name, bool scan, bool renew)
{
  if (!IsValidCacheName(name))
  {
    ErrorString("A cache name may not hold \"/\", \"\\\" or \"..\"; the cache is not opened.");
    return false;
  }
  // The scan thread reads m_Name through GetFolder, so it must have ended before the name changes.
  StopScan();
  m_Name = name;
  if (renew)
    WriteCacheInfo(true);
  {
    Mutex::AutoLock lock(m_Lock);
    // This is the fallback for a cache without a readable info file: ReadCacheInfo overwrites it
    // only when there is a stored value. Such a cache therefore counts as fresh, not as expired.
    m_ExpirationTime = GetCacheTime() + m_ExpirationDelay;
    int64_t oldest = 0;
    ReadCacheInfo(GetFolder("", false), &m_ExpirationTime, &oldest);
  }
  if (!scan)
  {
    // Ready here means only that no scan is pending; the entries on disk have not been listed or
    // measured.
    m_Ready.store(true, std::memory_order_release);
    return true;
  }
  m_Ready.store(false, std::memory_order_release);
  {
    Mutex::AutoLock lock(m_Lock);
    m_BytesUsed = 0;
    m_Entries.clear();
  }
  // The flag may still be set from an earlier StopScan and has to be cleared before the thread
  // starts, or the new scan would quit at its first folder.
  m_Stop.store(false, std::memory_order_release);
  m_ScanStarted = true;
  m_ScanThread.SetName("CacheScan");
  m_ScanThread.Run(&ScanThread, this);
  return true;
}

void* Cache::ScanThread(void* self)
{
  Cache& cache = *static_cast<Cache*>(self);
  PathNameSet paths;
  ListDirectory(cache.GetFolder("", false), &paths, false);
  for (const LabeledString& path : paths)
  {
    if (cache.m_Stop.load(std::memory_order_acquire))
      return nullptr;
    if (IsDirectoryCreated(path))
      cache.AddEntry(path, GetDirectorySize(path));
  }
  // WriteCacheInfo takes m_Lock again on this thread, so the mutex has to be recursive. It is
  // called without renew: the scan records the oldest entry it found but does not extend the
  // cache's life.
  Mutex::AutoLock lock(cache.m_Lock);
  cache.WriteCacheInfo(false);
  cache.m_Ready.store(true, std::memory_order_release);
  return nullptr;
}

LabeledString Cache::GetEntryName(std::string_view url, int32_t version)
{
  // For "dir/level.bin?t=5" the key is "level.bin", hashed as "level.bin@3" for version 3 and as
  // "level.bin" for version 0. What precedes the last slash does not count, so equal file names
  // from different places share an entry.
  std::string_view key = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  key = key.substr(0, key.find('?'));
  LabeledString text(key);
  if (version != 0)
    text += FormatString("@%d", version);
  return GenerateHash(text);
}

LabeledString Cache::GetFolder(std::string_view subPath, bool create) const
{
  if (subPath.empty())
    return GetCachePath(m_Name, create);
  return GetCachePath(AppendPathName(m_Name, subPath), create);
}

void Cache::WriteCacheInfo(bool renew)
{
  const LabeledString folder = GetFolder("", false);
  // A cache folder is never created here. When it does not exist, a renewal is dropped as well and
  // m_ExpirationTime keeps its value.
  if (folder.empty() || !IsDirectoryCreated(folder))
    return;
  Mutex::AutoLock lock(m_Lock);
  if (renew)
    m_ExpirationTime = GetCacheTime() + m_ExpirationDelay;
  // The map is ordered by last-used time, so its first key is the oldest; 0 stands for no entries.
  const int64_t oldest = m_Entries.empty() ? 0 : m_Entries.begin()->first;
  WriteInfoFile(AppendPathName(folder, kCacheInfoFileName),
                FormatString("%" PRIu64 "\n%d\n%" PRIu64 "\n", uint64_t(m_ExpirationTime), 1, uint64_t(oldest)));
}

void Cache::AddEntry(std::string_view folder, int64_t size)
{
  int64_t lastUsed = 0;
  // An entry without a readable info file gets 0. That exempts it from the expiry test below, but
  // sorts it first, so MakeSpace tries it before dated entries.
  if (!ReadEntryInfo(folder, &lastUsed, nullptr))
    lastUsed = 0;
  // With a delay of 12960000 and a clock at 20000000, an entry last used before 7040000 is deleted
  // instead of listed, unless one of its files is in use.
  if (lastUsed > 0 && lastUsed < GetCacheTime() - GetExpirationDelay() && !IsFileOrDirectoryInUse(folder))
  {
    DeleteDirectoryRecursive(folder);
    return;
  }
  const LabeledString name = GetLastPathNameComponent(folder);
  const size_t at = name.rfind('@');
  const int32_t version = at == LabeledString::npos ? 0 : std::atoi(name.c_str() + at + 1);
  Mutex::AutoLock lock(m_Lock);
  // The map is keyed by time, so finding a folder takes a walk. The old size is taken off before
  // the new one is added, which keeps m_BytesUsed equal to the sum of the listed sizes.
  for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
  {
    if (it->second.folder != folder)
      continue;
    m_BytesUsed -= it->second.size;
    m_Entries.erase(it);
    break;
  }
  m_BytesUsed += size;
  m_Entries.emplace(lastUsed, Entry{MakeLabeledString(folder, kMemFile), size, version, lastUsed});
}

void Cache::MarkEntryUsed(std::string_view folder, int64_t time)
{
  Mutex::AutoLock lock(m_Lock);
  for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
  {
    if (it->second.folder != folder)
      continue;
    // A map key cannot be changed in place, so the entry is copied, erased and inserted under its
    // new time. The copy must come first, as erasing destroys the original. Only memory changes
    // here; MarkAsUsed writes the info file.
    Entry entry = it->second;
    entry.lastUsed = time;
    m_Entries.erase(it);
    m_Entries.emplace(time, entry);
    return;
  }
}

bool Cache::MakeSpace(int64_t bytes)
{
  Mutex::AutoLock lock(m_Lock);
  // Oldest entries go first, and only until there is room. With a maximum of 100, 90 used and 30
  // wanted, removing an oldest entry of 25 leaves 65 used and 35 free, and the loop stops.
  for (auto it = m_Entries.begin(); it != m_Entries.end() && FreeSpace(m_MaximumBytes, m_BytesUsed) < bytes;)
  {
    const Entry& entry = it->second;
    // A folder that has already vanished from disk also gives its bytes back. One that is in use
    // or cannot be deleted stays listed and is passed over.
    const bool gone = !IsDirectoryCreated(entry.folder) ||
                      (!IsFileOrDirectoryInUse(entry.folder) && DeleteDirectoryRecursive(entry.folder));
    if (!gone)
    {
      ++it;
      continue;
    }
    m_BytesUsed -= entry.size;
    it = m_Entries.erase(it);
  }
  // Entries removed on the way stay removed even when the answer is false.
  return FreeSpace(m_MaximumBytes, m_BytesUsed) >= bytes;
}

bool Cache::Clean()
{
  // The scan is stopped before the lock is taken, because the thread needs the lock to finish.
  // Ending it first also keeps it from listing folders that are being deleted.
  StopScan();
  Mutex::AutoLock lock(m_Lock);
  const bool deleted = DeleteCacheFolder(m_Name);
  // When a file is in use nothing is deleted, and the entries and byte count stay as they are.
  if (deleted)
  {
    m_BytesUsed = 0;
    m_Entries.clear();
  }
  return deleted;
}

int64_t Cache::GetSpaceFree() const
{
  Mutex::AutoLock lock(m_Lock);
  return FreeSpace(m_MaximumBytes, m_BytesUsed);
}

int64_t Cache::GetSpaceOccupied() const
{
  Mutex::AutoLock lock(m_Lock);
  return m_BytesUsed;
}

int64_t Cache::GetMaximumAvailableDiskSpace() const
{
  Mutex::AutoLock lock(m_Lock);
  return m_MaximumBytes;
}

bool Cache::SetMaximumAvailableDiskSpace(int64_t bytes)
{
  Mutex::AutoLock lock(m_Lock);
  if (bytes < 0)
  {
    ErrorString(FormatString("The cache's maximum available disk space may not be negative (%lld); it stays %lld.",
                             static_cast<long long>(bytes), static_cast<long long>(m_MaximumBytes)).c_str());
    return false;
  }
  // Lowering the maximum deletes nothing by itself; the free space may turn negative until
  // MakeSpace is called.
  m_MaximumBytes = bytes;
  return true;
}

int32_t Cache::GetExpirationDelay() const
{
  Mutex::AutoLock lock(m_Lock);
  return m_ExpirationDelay;
}

void Cache::SetExpirationDelay(int32_t seconds)
{
  if (seconds > kMaxCacheExpirationDelay)
  {
    ErrorString(FormatString("Cache expiration may not be higher then %d", kMaxCacheExpirationDelay).c_str());
    seconds = kMaxCacheExpirationDelay;
  }
  {
    // The delay is changed first, since WriteCacheInfo then computes the new expiration from it:
    // the current time plus the delay.
    Mutex::AutoLock lock(m_Lock);
    m_ExpirationDelay = seconds;
  }
  WriteCacheInfo(true);
}

int64_t Cache::GetExpirationTime() const
{
  Mutex::AutoLock lock(m_Lock);
  return m_ExpirationTime;
}

std::vector<Cache::Entry> Cache::GetEntries() const
{
  Mutex::AutoLock lock(m_Lock);
  std::vector<Entry> entries;
  for (const auto& item : m_Entries)
    entries.push_back(item.second);
  return entries;
}

// --- CachingManager -------------------------------------------------------------------

CachingManager::CachingManager() : m_Enabled(false), m_Current(std::make_unique<Cache>()), m_IndexBuilt(false)
{
}

CachingManager::~CachingManager() = default;

LabeledString CachingManager::GetDefaultCacheName(std::string_view company, std::string_view product)
{
  // The underscore in the middle means the name is never empty or ".", both of which
  // IsValidCacheName refuses.
  return MakeFileNameSafe(company) + "_" + MakeFileNameSafe(product);
}

void CachingManager::CloseCache()
{
  // m_Current is replaced, not reset to null, so GetCurrentCache has an object to return. The old
  // cache's destructor stops its scan, and references to it are invalid afterwards.
  m_Current = std::make_unique<Cache>();
  m_Index.clear();
  m_IndexBuilt = false;
}

Cache& CachingManager::OpenCache(std::string_view name, bool scan)
{
  m_Current = std::make_unique<Cache>();
  // A refused name leaves a cache that is not ready and has no name. The returned reference holds
  // until the next OpenCache or CloseCache.
  m_Current->Open(name, scan);
  return *m_Current;
}

void CachingManager::Initialize()
{
  CloseCache();
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  const LabeledString name = settings != nullptr ? GetDefaultCacheName(settings->companyName, settings->productName)
                                                 : GetDefaultCacheName("", "");
  // The default cache is opened first, which renews its stored expiration and gives
  // DeleteExpiredCaches the name to spare. Caching is enabled last, once the old folders are
  // cleared.
  Cache& cache = OpenCache(name, true);
  cache.SetMaximumAvailableDiskSpace(kUnlimitedCacheSpace);
  cache.SetUseName(false);
  DeleteExpiredCaches();
  CleanTempFolder();
  SetEnabled(true);
}

void CachingManager::DeleteExpiredCaches()
{
  const int64_t now = GetCacheTime();
  for (const LabeledString& name : ListCacheNames())
  {
    // Its own object: opening the manager's would replace the default cache,
    // and renewing would keep every cache alive for ever.
    Cache cache;
    // The comparison is strict: a cache that expires at 1000 is kept at 1000 and deleted at 1001.
    if (name != m_Current->GetName() && cache.Open(name, false, false) && cache.GetExpirationTime() < now)
      DeleteCacheFolder(name);
  }
}

void CachingManager::CleanTempFolder()
{
  const LabeledString temp = GetCachePath(kCacheTempFolderName, false);
  PathNameSet paths;
  if (temp.empty() || !ListDirectory(temp, &paths, false))
    return;
  for (const LabeledString& path : paths)
  {
    // A download that is still writing keeps its __lock open.
    if (!IsFileCreated(AppendPathName(path, kCacheLockFileName)) || !IsFileOrDirectoryInUse(path))
      DeleteFileOrDirectory(path);
  }
}

LabeledString CachingManager::GetTempFolder()
{
  // A fresh GUID keeps simultaneous downloads apart. Lying under the cache root normally puts the
  // folder on the entries' file system, which the rename in MoveCacheFolderIntoPlace needs.
  return GetCachePath(AppendPathName(kCacheTempFolderName, GUIDToString(GenerateGUID())), true);
}

bool CachingManager::IsVersionCached(std::string_view url, int32_t version)
{
  int64_t time = 0;
  // Only the info file is consulted; whether the files it names are present is not checked.
  return ReadEntryInfo(m_Current->GetFolder(Cache::GetEntryName(url, version), false), &time, nullptr);
}

bool CachingManager::MarkAsUsed(std::string_view url, int32_t version)
{
  const LabeledString folder = m_Current->GetFolder(Cache::GetEntryName(url, version), false);
  int64_t time = 0;
  std::vector<LabeledString> names;
  // The names are read because WriteEntryInfo rewrites the whole file, and without them the new
  // time would replace the list.
  if (!ReadEntryInfo(folder, &time, &names))
    return false;
  const int64_t now = GetCacheTime();
  WriteEntryInfo(folder, names, now);
  m_Current->MarkEntryUsed(folder, now);
  return true;
}

bool CachingManager::CleanCache()
{
  // Dropping the index destroys its Cache objects, which stops their scans before the folder is
  // deleted and keeps the index from describing entries that are gone.
  m_Index.clear();
  m_IndexBuilt = false;
  return m_Current->Clean();
}

bool CachingManager::CleanNamedCache(std::string_view name)
{
  m_Index.clear();
  m_IndexBuilt = false;
  return DeleteCacheFolder(name);
}

const std::vector<std::unique_ptr<Cache>>& CachingManager::GetIndex()
{
  if (m_IndexBuilt)
    return m_Index;
  m_IndexBuilt = true;
  const int64_t now = GetCacheTime();
  for (const LabeledString& name : ListCacheNames())
  {
    auto cache = std::make_unique<Cache>();
    // The first opening only reads the stored expiration, without renewing it, so an expired cache
    // is deleted before a scan is started for it.
    if (!cache->Open(name, false, false))
      continue;
    if (cache->GetExpirationTime() < now)
    {
      DeleteCacheFolder(name);
      continue;
    }
    cache->Open(name, true, false);
    // Moving the pointer leaves the Cache at its address, which the running scan thread holds.
    m_Index.push_back(std::move(cache));
  }
  return m_Index;
}

CachingManager& GetCachingManager()
{
  static CachingManager manager;
  static std::once_flag once;
  // Other threads wait here until Initialize has finished, so none sees a half-opened manager.
  // Initialize must not call GetCachingManager itself, as it would wait on its own call.
  std::call_once(once, [] { manager.Initialize(); });
  return manager;
}
