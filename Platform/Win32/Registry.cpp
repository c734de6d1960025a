/*
 * Keeps registry keys and values as trees in three files, one per root key, and answers the ANSI
 * registry calls from them. A typical call takes gRegistryLock, turns its handle into a root and a
 * path, loads that root's tree through the cache and walks the path in it. Changes go through
 * ModifyHive, which also locks the hive against other processes, alters the cached tree, saves it
 * through a temporary file and adopts the result. Helpers that touch shared state expect
 * gRegistryLock to be held already. Handles hold a path, not a node, so trees can be reloaded
 * between calls.
 */
#include "Platform/Win32/Registry.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <unordered_set>
#include <vector>
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// --- The tree ------------------------------------------------------------------

struct RegValue
{
  std::string name;
  DWORD type;
  // Raw bytes with their own length, so zero bytes inside a value survive.
  std::string data;
};

struct RegKeyNode
{
  std::string name;
  std::vector<RegValue> values;
  // Held by pointer so that a node keeps its address when the list of its siblings grows.
  std::vector<std::unique_ptr<RegKeyNode>> subkeys;
};

// Windows limits: key names of 255 characters, 512 levels of nesting.
constexpr size_t kMaxKeyNameLength = 255;
constexpr size_t kMaxKeyDepth = 512;
constexpr size_t kMaxValueNameLength = 16383;

// Folds only a-z, byte by byte and without the locale: "Run" equals "RUN", while the bytes of a
// multi-byte UTF-8 character must match exactly.
bool NamesEqual(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
  {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y)
      return false;
  }
  return true;
}

RegKeyNode* FindSubkey(RegKeyNode& node, std::string_view name)
{
  for (auto& child : node.subkeys)
    if (NamesEqual(child->name, name))
      return child.get();
  return nullptr;
}

// The pointer goes into the vector itself, so adding or erasing a value of this key makes it
// invalid.
RegValue* FindValue(RegKeyNode& node, std::string_view name)
{
  for (RegValue& value : node.values)
    if (NamesEqual(value.name, name))
      return &value;
  return nullptr;
}

typedef std::vector<std::string> KeyPath;

// Splits "A\\B\\C"; a null or empty sub key is the key itself.
bool SplitSubKey(const char* subKey, KeyPath& path)
{
  // Leaves the path as the caller filled it, so the handle's own key is the target.
  if (subKey == nullptr || *subKey == 0)
    return true;
  std::string_view text(subKey);
  size_t start = 0;
  for (;;)
  {
    size_t end = text.find('\\', start);
    std::string_view part = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.size() > kMaxKeyNameLength)
      return false;
    // Parts are appended to what the path already holds: a handle on "A" with the sub key "B\\C"
    // gives A, B, C. On failure the path may be partly extended, and callers give it up.
    path.emplace_back(part);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  // Counts the handle's own parts too, so the depth limit holds for the whole path from the root
  // and not just for this sub key.
  return path.size() <= kMaxKeyDepth;
}

// An empty path gives the root; the first part that is missing ends the walk with null.
RegKeyNode* Resolve(RegKeyNode& root, const KeyPath& path)
{
  RegKeyNode* node = &root;
  for (const std::string& part : path)
  {
    node = FindSubkey(*node, part);
    if (node == nullptr)
      return nullptr;
  }
  return node;
}

// --- The hive file ---------------------------------------------------------------
// "BRGH", format version, payload size (64-bit), FNV-1a checksum of the
// payload, payload; all little-endian. A key is its name, its values (name,
// type, data) and its subkeys, each list preceded by its count.

constexpr char kHiveMagic[4] = {'B', 'R', 'G', 'H'};
// A file with another number fails DecodeHive and so counts as damaged, which keeps it from being
// overwritten.
constexpr uint32_t kHiveVersion = 1;
// Magic 4, version 4, payload size 8 and checksum 4 bytes make 20.
constexpr size_t kHiveHeaderSize = 20;

uint32_t Checksum(const char* data, size_t size)
{
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i)
  {
    h ^= static_cast<unsigned char>(data[i]);
    // The product wraps at 32 bits, which the hash relies on.
    h *= 16777619u;
  }
  return h;
}

void PutU32(std::string& out, uint32_t v)
{
  // Lowest byte first, whatever the machine's own order: 0x00000102 is written as 02 01 00 00.
  for (int i = 0; i < 4; ++i)
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutBytes(std::string& out, std::string_view bytes)
{
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  out.append(bytes);
}

// The order of the fields here must stay in step with HiveReader::Key, which reads them back
// without any tags. A nameless key with no values and no subkeys takes 12 bytes: three zero 32-bit
// numbers.
void EncodeKey(std::string& out, const RegKeyNode& node)
{
  PutBytes(out, node.name);
  PutU32(out, static_cast<uint32_t>(node.values.size()));
  for (const RegValue& value : node.values)
  {
    PutBytes(out, value.name);
    PutU32(out, value.type);
    PutBytes(out, value.data);
  }
  PutU32(out, static_cast<uint32_t>(node.subkeys.size()));
  for (const auto& child : node.subkeys)
    EncodeKey(out, *child);
}

std::string EncodeHive(const RegKeyNode& root)
{
  std::string payload;
  EncodeKey(payload, root);
  std::string out(kHiveMagic, 4);
  PutU32(out, kHiveVersion);
  // The 64-bit size goes out as two 32-bit halves, low half first, and DecodeHive joins them the
  // same way.
  uint64_t size = payload.size();
  PutU32(out, static_cast<uint32_t>(size));
  PutU32(out, static_cast<uint32_t>(size >> 32));
  PutU32(out, Checksum(payload.data(), payload.size()));
  out += payload;
  return out;
}

// A cursor over bytes it does not own. Each read checks the room left before it moves, so pos
// never passes size and size - pos cannot wrap around.
struct HiveReader
{
  const char* data;
  size_t size;
  size_t pos;

  bool U32(uint32_t& v)
  {
    if (size - pos < 4)
      return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    pos += 4;
    return true;
  }
  bool Bytes(std::string& out, size_t maxLength)
  {
    uint32_t length;
    // The length is compared with the bytes left instead of being added to pos, so a huge length
    // cannot overflow the test.
    if (!U32(length) || length > maxLength || size - pos < length)
      return false;
    out.assign(data + pos, length);
    pos += length;
    return true;
  }
  // Every count is checked against the bytes left, so no count sizes an
  // allocation beyond the file.
  bool Count(uint32_t& count, size_t minEntrySize)
  {
    return U32(count) && static_cast<uint64_t>(count) * minEntrySize <= size - pos;
  }
  bool Key(RegKeyNode& node, size_t depth)
  {
    // The root is read at depth 0, so 512 levels below it are accepted. The limit also bounds this
    // function's recursion on a malformed file.
    if (depth > kMaxKeyDepth || !Bytes(node.name, kMaxKeyNameLength))
      return false;
    uint32_t valueCount;
    // The smallest value takes 12 bytes: name length, type and data length, 4 each. With 100 bytes
    // left, a count of 8 passes (96) and 9 fails (108).
    if (!Count(valueCount, 12))
      return false;
    node.values.resize(valueCount);
    for (RegValue& value : node.values)
      if (!Bytes(value.name, kMaxValueNameLength) || !U32(value.type) || !Bytes(value.data, size))
        return false;
    uint32_t keyCount;
    // The smallest subkey is 12 bytes as well: name length, value count and subkey count.
    if (!Count(keyCount, 12))
      return false;
    node.subkeys.reserve(keyCount);
    for (uint32_t i = 0; i < keyCount; ++i)
    {
      node.subkeys.push_back(std::make_unique<RegKeyNode>());
      if (!Key(*node.subkeys.back(), depth + 1))
        return false;
    }
    return true;
  }
};

// Checks the magic, version, exact size and checksum before parsing anything. A false result can
// leave the root partly filled, so LoadHive resets the tree afterwards.
bool DecodeHive(const std::string& file, RegKeyNode& root)
{
  if (file.size() < kHiveHeaderSize || std::memcmp(file.data(), kHiveMagic, 4) != 0)
    return false;
  // Starts behind the magic, which leaves 16 bytes for the four numbers; these reads therefore
  // cannot fail and their results are not tested.
  HiveReader header{file.data(), kHiveHeaderSize, 4};
  uint32_t version, sizeLow, sizeHigh, checksum;
  header.U32(version);
  header.U32(sizeLow);
  header.U32(sizeHigh);
  header.U32(checksum);
  uint64_t payloadSize = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  if (version != kHiveVersion || payloadSize != file.size() - kHiveHeaderSize)
    return false;
  const char* payload = file.data() + kHiveHeaderSize;
  if (Checksum(payload, payloadSize) != checksum)
    return false;
  HiveReader reader{payload, static_cast<size_t>(payloadSize), 0};
  // Bytes left over after the root key make the hive invalid, even when the checksum matches.
  return reader.Key(root, 0) && reader.pos == reader.size;
}

// --- Where the hives are -----------------------------------------------------------

enum RootIndex { kClassesRoot, kCurrentUser, kLocalMachine, kRootCount };
// Indexed by RootIndex, so the names must keep the order of that enum.
const char* const kHiveNames[kRootCount] = {"HKEY_CLASSES_ROOT.hive", "HKEY_CURRENT_USER.hive", "HKEY_LOCAL_MACHINE.hive"};

// Not recursive: a function that holds it must not call another that takes it. It is taken before
// a hive's lock file, so a wait for another process there also holds up the other registry calls
// of this one.
constinit std::mutex gRegistryLock;
// The registry's state behind gRegistryLock is built on first use, so that
// nothing runs before entry.
std::string& RootOverride()
{
  static std::string folder;
  return folder;
}
RegistryWriteStageHook gStageHook = nullptr;
int64_t gWriteByteLimit = -1;

// What an HKEY points to when it is not a predefined root. The path is looked up again at each
// use, which is how a key deleted in the meantime is noticed.
struct OpenKey
{
  int32_t root;
  KeyPath path;
  REGSAM access;
};
// The handles that are open now. NewHandle adds them, and RegCloseKey removes and deletes them; a
// pointer that is not in the set is refused before it is followed.
std::unordered_set<OpenKey*>& OpenKeys()
{
  static std::unordered_set<OpenKey*> keys;
  return keys;
}

// A variable set to nothing counts as unset.
std::string EnvOr(const char* name, const std::string& fallback)
{
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? std::string(value) : fallback;
}

// The first absolute folder of a ':'-separated list. A relative folder would
// put a hive wherever the player's working folder happens to be (the data
// folder), so, as the base-directory rules say, relative folders are skipped
// here and for the user's folder below.
std::string FirstAbsoluteFolder(std::string_view list, const std::string& fallback)
{
  // For "etc:/opt/xdg:/etc/xdg" the relative "etc" is dropped and "/opt/xdg" is returned; the
  // later entry is not looked at.
  while (!list.empty())
  {
    const size_t end = list.find(':');
    const std::string_view entry = list.substr(0, end);
    if (!entry.empty() && entry.front() == '/')
      return std::string(entry);
    if (end == std::string_view::npos)
      break;
    list.remove_prefix(end + 1);
  }
  return fallback;
}

// SetRegistryRootFolder wins over the environment variable, and that over the standard folders.
// The choice is made anew at each call, so the path of a hive can change while the program runs;
// LoadHive compares the cached path for that reason.
std::string HiveFolder(int32_t root)
{
  if (!RootOverride().empty())
    return RootOverride();
  std::string env = EnvOr("BRIMO_REGISTRY_ROOT", "");
  if (!env.empty())
    return env;
  if (root == kCurrentUser)
  {
    const std::string configHome = EnvOr("XDG_CONFIG_HOME", "");
    if (!configHome.empty() && configHome.front() == '/')
      return configHome + "/brimo/registry";
    return EnvOr("HOME", "") + "/.config/brimo/registry";
  }
  return FirstAbsoluteFolder(EnvOr("XDG_CONFIG_DIRS", ""), "/etc/xdg") + "/brimo/registry";
}

std::string HivePath(int32_t root)
{
  return HiveFolder(root) + "/" + kHiveNames[root];
}

int32_t RootIndexOf(HKEY key)
{
  uintptr_t v = reinterpret_cast<uintptr_t>(key);
  if (v == 0x80000000u) return kClassesRoot;
  if (v == 0x80000001u) return kCurrentUser;
  if (v == 0x80000002u) return kLocalMachine;
  return -1;
}

bool MakeFolders(const std::string& folder)
{
  // Makes each parent in turn: "/a/b" gives "/a" and then "/a/b". Starting at 1 avoids an empty
  // name for the leading slash, and a folder that exists already is no error.
  for (size_t i = 1; i <= folder.size(); ++i)
  {
    if (i < folder.size() && folder[i] != '/')
      continue;
    std::string part = folder.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
  }
  return true;
}

// What a hive file holds: missing files are empty hives; unreadable or
// damaged ones are reported so that nobody writes over them.
enum HiveState { kHiveOk, kHiveDamaged, kHiveUnreadable };

// The decoded hive of each root, kept while its file is unchanged so that a
// read costs one stat instead of reading and decoding the whole file. The
// file's identity (device, inode, size, change and modification times to the
// nanosecond) tells whether another writer has been there. The hive's file
// stays open while cached: its inode cannot then be freed and handed to a
// later file, so a replacement always shows a new inode number.
struct CachedHive
{
  bool valid = false;
  std::string path;
  struct stat identity = {};
  int fd = -1;
  HiveState state = kHiveOk;
  RegKeyNode tree;
};
CachedHive (&HiveCache())[kRootCount]
{
  static CachedHive cache[kRootCount];
  return cache;
}
constinit uint64_t gHiveReads = 0;

// The change time is compared too because a program can set a file's modification time back, but
// not its change time.
bool SameFile(const struct stat& a, const struct stat& b)
{
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Replaces the tree with an empty one, so pointers to nodes inside it are dead afterwards.
void DropCachedHive(CachedHive& cache)
{
  if (cache.fd >= 0)
    close(cache.fd);
  cache.fd = -1;
  cache.valid = false;
  cache.path.clear();
  cache.state = kHiveOk;
  cache.tree = RegKeyNode();
}

// Takes over the descriptor but neither closes an earlier one nor touches the tree: the caller has
// closed the old descriptor and put the matching tree in place.
void KeepCachedHive(CachedHive& cache, const std::string& path, const struct stat& identity, int fd, HiveState state)
{
  cache.valid = true;
  cache.path = path;
  cache.identity = identity;
  cache.fd = fd;
  cache.state = state;
}

// The hive's tree, owned by the cache and valid until the next load; callers
// hold gRegistryLock.
HiveState LoadHive(int32_t root, RegKeyNode*& tree)
{
  CachedHive& cache = HiveCache()[root];
  // Set before any return, so the caller has a tree to look at, if only an empty one, whatever the
  // result.
  tree = &cache.tree;
  std::string path = HivePath(root);
  struct stat now;
  if (stat(path.c_str(), &now) != 0)
  {
    // Saved first because closing the cached descriptor can overwrite errno.
    const int error = errno;
    DropCachedHive(cache);
    return error == ENOENT ? kHiveOk : kHiveUnreadable;
  }
  // A damaged state is remembered as well, so a damaged file is not decoded again until it
  // changes.
  if (cache.valid && cache.path == path && SameFile(now, cache.identity))
    return cache.state;

  // Decoding appends subkeys to the node it is given, so it has to begin with an empty tree. This
  // also means that a failed open or read below leaves no stale keys behind.
  DropCachedHive(cache);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return errno == ENOENT ? kHiveOk : kHiveUnreadable;
  // Taken from the descriptor and not from the earlier stat, since the name may have passed to
  // another file in between.
  struct stat before;
  if (fstat(fd, &before) != 0)
  {
    close(fd);
    return kHiveUnreadable;
  }
  std::string bytes;
  char buffer[16384];
  for (;;)
  {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
    {
      close(fd);
      return kHiveUnreadable;
    }
    if (n == 0)
      break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ++gHiveReads;
  HiveState state = kHiveOk;
  if (!DecodeHive(bytes, cache.tree))
  {
    // Throws away what was decoded before the fault, so that a damaged hive reads as empty and not
    // as half its keys.
    cache.tree = RegKeyNode();
    // Each damaged path is reported once per run.
    static std::unordered_set<std::string> reported;
    if (reported.insert(path).second)
      ErrorString(("Registry hive is damaged and is left untouched: " + path).c_str());
    state = kHiveDamaged;
  }
  // A file that changed while it was read is used once and not kept.
  struct stat after;
  // The cache takes over the descriptor when the hive is kept; otherwise it is closed here, and
  // the unmarked tree is dropped at the next load.
  if (fstat(fd, &after) == 0 && SameFile(before, after))
    KeepCachedHive(cache, path, after, fd, state);
  else
    close(fd);
  return state;
}

LONG ErrnoToResult(int error)
{
  if (error == ENOSPC || error == EDQUOT)
    return ERROR_DISK_FULL;
  if (error == EACCES || error == EPERM || error == EROFS)
    return ERROR_ACCESS_DENIED;
  return ERROR_WRITE_FAULT;
}

// The hook runs with gRegistryLock and the hive's lock file held, so it must not call the registry
// functions.
void ReachStage(RegistryWriteStage stage)
{
  if (gStageHook != nullptr)
    gStageHook(stage);
}

bool WriteAll(int fd, const char* data, size_t size, int64_t& written)
{
  while (size > 0)
  {
    size_t chunk = size;
    if (gWriteByteLimit >= 0)
    {
      if (written >= gWriteByteLimit)
      {
        errno = ENOSPC;
        return false;
      }
      // With a limit of 100 and 90 bytes written, a chunk of 50 is cut to 10 and the next round
      // fails as a full disk. Data that ends exactly at the limit succeeds.
      chunk = std::min<size_t>(chunk, static_cast<size_t>(gWriteByteLimit - written));
    }
    ssize_t n = write(fd, data, chunk);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    size -= static_cast<size_t>(n);
    written += n;
  }
  return true;
}

// Replaces the hive file: the new contents go to a temporary file in the same
// folder, reach the disk, and only then take the hive's name.
LONG SaveHive(int32_t root, const RegKeyNode& tree, struct stat& saved)
{
  std::string folder = HiveFolder(root);
  std::string path = HivePath(root);
  std::string temp = path + ".tmp";
  std::string bytes = EncodeHive(tree);

  // A temporary file left behind by an interrupted rewrite is emptied and used again; the hive's
  // lock keeps two writers from sharing it.
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return ErrnoToResult(errno);
  int64_t written = 0;
  size_t half = bytes.size() / 2;
  // Written in two halves only so that the hook can stop between them; both count towards the same
  // byte limit.
  bool ok = WriteAll(fd, bytes.data(), half, written);
  if (ok)
    ReachStage(kRegistryWriteTempPartlyWritten);
  ok = ok && WriteAll(fd, bytes.data() + half, bytes.size() - half, written);
  // Must come before the rename. Otherwise a crash could leave the hive's name on a file whose
  // contents never reached the disk.
  ok = ok && fsync(fd) == 0;
  ok = ok && fstat(fd, &saved) == 0;
  // Taken before close can change errno; it is used only when a step has failed.
  int error = errno;
  if (close(fd) != 0 && ok)
  {
    ok = false;
    error = errno;
  }
  if (!ok)
  {
    unlink(temp.c_str());
    return ErrnoToResult(error);
  }
  ReachStage(kRegistryWriteTempFlushed);
  // The rename is atomic, so a reader opening the path finds either the old hive or the new one.
  if (rename(temp.c_str(), path.c_str()) != 0)
  {
    error = errno;
    unlink(temp.c_str());
    return ErrnoToResult(error);
  }
  ReachStage(kRegistryWriteRenamed);
  // Flushing the folder makes the rename itself durable. A failure here is not reported, as the
  // new hive is already in place.
  int dirFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0)
  {
    fsync(dirFd);
    close(dirFd);
  }
  return ERROR_SUCCESS;
}

// Holds the hive's lock file for one read-modify-write, so that two players
// never interleave their rewrites.
class HiveWriteLock
{
public:
  explicit HiveWriteLock(int32_t root)
  {
    std::string folder = HiveFolder(root);
    if (!MakeFolders(folder))
    {
      m_Result = ErrnoToResult(errno);
      return;
    }
    // The lock is on a file of its own because each rewrite gives the hive a new inode: a lock on
    // the old hive file would not hold off a process that opens the new one.
    std::string lockPath = HivePath(root) + ".lock";
    m_Fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_Fd < 0)
    {
      m_Result = ErrnoToResult(errno);
      return;
    }
    // Waits without a time limit until the other holder is done; a signal only restarts the wait.
    while (flock(m_Fd, LOCK_EX) != 0)
    {
      if (errno != EINTR)
      {
        m_Result = ErrnoToResult(errno);
        return;
      }
    }
    m_Result = ERROR_SUCCESS;
  }
  ~HiveWriteLock()
  {
    // Closing the descriptor releases the lock. The lock file itself stays in the folder.
    if (m_Fd >= 0)
      close(m_Fd);
  }
  HiveWriteLock(const HiveWriteLock&) = delete;
  HiveWriteLock& operator=(const HiveWriteLock&) = delete;
  LONG Result() const { return m_Result; }

private:
  int m_Fd = -1;
  LONG m_Result = ERROR_WRITE_FAULT;
};

// The root, path and access a handle names: a predefined root, or an open key.
bool HandleTarget(HKEY key, OpenKey& target)
{
  target.root = RootIndexOf(key);
  if (target.root >= 0)
  {
    target.path.clear();
    target.access = KEY_ALL_ACCESS;
    return true;
  }
  OpenKey* open = reinterpret_cast<OpenKey*>(key);
  if (OpenKeys().count(open) == 0)
    return false;
  // A copy, so callers can extend the path without changing the open key.
  target = *open;
  return true;
}

// The view flags only choose a view; they are not an access right.
HKEY NewHandle(int32_t root, KeyPath path, REGSAM desired)
{
  // KEY_READ with KEY_WOW64_64KEY is 0x20119 and is stored as 0x20019.
  OpenKey* open = new OpenKey{root, std::move(path), desired & ~(KEY_WOW64_64KEY | KEY_WOW64_32KEY)};
  OpenKeys().insert(open);
  return reinterpret_cast<HKEY>(open);
}

// After a rewrite the cache takes the new tree with the new file's identity,
// provided the file under the hive's name is still the one just written.
void AdoptSavedHive(int32_t root, const struct stat& written)
{
  CachedHive& cache = HiveCache()[root];
  std::string path = HivePath(root);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat now;
  // The times are left out because the rename may have changed the file's change time since
  // SaveHive took its identity. The fresh identity is the one cached, so the next load finds it
  // equal.
  if (fd >= 0 && fstat(fd, &now) == 0 && now.st_dev == written.st_dev && now.st_ino == written.st_ino &&
      now.st_size == written.st_size)
  {
    if (cache.fd >= 0)
      close(cache.fd);
    KeepCachedHive(cache, path, now, fd, kHiveOk);
    return;
  }
  if (fd >= 0)
    close(fd);
  DropCachedHive(cache);
}

// Runs a change of one hive under its lock: load, change, save when changed.
// The change works on the cached tree itself, which is dropped whenever it may
// no longer match the file.
template<class Change>
LONG ModifyHive(int32_t root, Change change)
{
  // Locked before the load: if the tree were read first, another process could save in between and
  // its change would be lost in this rewrite.
  HiveWriteLock lock(root);
  if (lock.Result() != ERROR_SUCCESS)
    return lock.Result();
  RegKeyNode* tree = nullptr;
  HiveState state = LoadHive(root, tree);
  if (state == kHiveDamaged)
    return ERROR_BADDB;
  if (state == kHiveUnreadable)
    return ERROR_ACCESS_DENIED;
  bool changed = false;
  // The change must set the flag whenever it touches the tree. If it did not, the cache would go
  // on serving keys or values that the file does not have.
  LONG result = change(*tree, changed);
  if (!changed)
    return result;
  if (result == ERROR_SUCCESS)
  {
    struct stat written;
    result = SaveHive(root, *tree, written);
    if (result == ERROR_SUCCESS)
    {
      AdoptSavedHive(root, written);
      return result;
    }
  }
  // The tree now holds changes that were not saved, so the next call has to read the file again.
  DropCachedHive(HiveCache()[root]);
  return result;
}
} // namespace

LONG RegOpenKeyExA(HKEY key, const char* subKey, DWORD, REGSAM desired, HKEY* result)
{
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  if (!SplitSubKey(subKey, handle.path))
    return ERROR_INVALID_PARAMETER;
  RegKeyNode* tree = nullptr;
  // Only an unreadable hive is an error here. A damaged one passes as an empty tree, so its root
  // opens and any key below it is not found.
  if (LoadHive(handle.root, tree) == kHiveUnreadable)
    return ERROR_ACCESS_DENIED;
  if (Resolve(*tree, handle.path) == nullptr)
    return ERROR_FILE_NOT_FOUND;
  *result = NewHandle(handle.root, std::move(handle.path), desired);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM desired, const void*, HKEY* result, DWORD* disposition)
{
  if (result == nullptr)
    return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  if (!SplitSubKey(subKey, handle.path))
    return ERROR_INVALID_PARAMETER;
  bool created = false;
  LONG status = ModifyHive(handle.root, [&](RegKeyNode& tree, bool& changed) -> LONG {
    RegKeyNode* node = &tree;
    for (const std::string& part : handle.path)
    {
      RegKeyNode* child = FindSubkey(*node, part);
      if (child == nullptr)
      {
        // Missing parents are made on the way: with only A present, "A\\B\\C" adds B and then C,
        // all in one rewrite.
        node->subkeys.push_back(std::make_unique<RegKeyNode>());
        child = node->subkeys.back().get();
        child->name = part;
        changed = true;
      }
      node = child;
    }
    // Once one part is new, the parts below it are new too, so the flag also tells whether the
    // last key was created. An empty sub key changes nothing and counts as opened.
    created = changed;
    return ERROR_SUCCESS;
  });
  // The path is moved into the handle only after this point, because the change above still refers
  // to it.
  if (status != ERROR_SUCCESS)
    return status;
  if (disposition != nullptr)
    *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(handle.root, std::move(handle.path), desired);
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
  if (RootIndexOf(key) >= 0)
    return ERROR_SUCCESS;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey* open = reinterpret_cast<OpenKey*>(key);
  // Removed from the set before it is deleted, so closing the handle a second time finds nothing
  // and is refused.
  if (OpenKeys().erase(open) == 0)
    return ERROR_INVALID_HANDLE;
  delete open;
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* dataSize)
{
  if (data != nullptr && dataSize == nullptr)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  // Checks the rights asked for when the handle was made, not the parent's. Predefined roots have
  // KEY_ALL_ACCESS.
  if ((handle.access & KEY_QUERY_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  RegKeyNode* tree = nullptr;
  if (LoadHive(handle.root, tree) == kHiveUnreadable)
    return ERROR_ACCESS_DENIED;
  RegKeyNode* node = Resolve(*tree, handle.path);
  // The path existed when the handle was opened, so a missing key is told apart from a missing
  // value.
  if (node == nullptr)
    return ERROR_KEY_DELETED;
  RegValue* value = FindValue(*node, valueName != nullptr ? valueName : "");
  if (value == nullptr)
    return ERROR_FILE_NOT_FOUND;
  if (type != nullptr)
    *type = value->type;
  DWORD size = static_cast<DWORD>(value->data.size());
  if (data != nullptr)
  {
    // A 4-byte value asked for with a 2-byte buffer copies nothing and sets the size to 4; the
    // type has been answered by then.
    if (*dataSize < size)
    {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    std::memcpy(data, value->data.data(), size);
  }
  if (dataSize != nullptr)
    *dataSize = size;
  return ERROR_SUCCESS;
}

LONG RegSetValueExA(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
  if (data == nullptr && dataSize != 0)
    return ERROR_INVALID_PARAMETER;
  std::string name = valueName != nullptr ? valueName : "";
  if (name.size() > kMaxValueNameLength)
    return ERROR_INVALID_PARAMETER;
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  if ((handle.access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  std::string bytes(reinterpret_cast<const char*>(data), data != nullptr ? dataSize : 0);
  return ModifyHive(handle.root, [&](RegKeyNode& tree, bool& changed) -> LONG {
    RegKeyNode* node = Resolve(tree, handle.path);
    if (node == nullptr)
      return ERROR_KEY_DELETED;
    // An existing value keeps its place and the spelling of its name; only the type and data are
    // replaced.
    RegValue* value = FindValue(*node, name);
    if (value == nullptr)
    {
      node->values.push_back(RegValue{name, type, std::move(bytes)});
    }
    else
    {
      value->type = type;
      // Moving is possible because ModifyHive runs the change at most once.
      value->data = std::move(bytes);
    }
    // Set even when the new data equals the old, so each successful call rewrites the hive.
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY key, const char* valueName)
{
  std::string name = valueName != nullptr ? valueName : "";
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  if ((handle.access & KEY_SET_VALUE) == 0)
    return ERROR_ACCESS_DENIED;
  return ModifyHive(handle.root, [&](RegKeyNode& tree, bool& changed) -> LONG {
    RegKeyNode* node = Resolve(tree, handle.path);
    if (node == nullptr)
      return ERROR_KEY_DELETED;
    for (auto it = node->values.begin(); it != node->values.end(); ++it)
    {
      if (NamesEqual(it->name, name))
      {
        node->values.erase(it);
        changed = true;
        return ERROR_SUCCESS;
      }
    }
    // The flag is still false here, so a missing value costs no rewrite.
    return ERROR_FILE_NOT_FOUND;
  });
}

namespace
{
LONG DeleteSubKey(HKEY key, const char* subKey, bool withSubkeys)
{
  std::lock_guard<std::mutex> hold(gRegistryLock);
  OpenKey handle;
  if (!HandleTarget(key, handle))
    return ERROR_INVALID_HANDLE;
  KeyPath target = handle.path;
  if (!SplitSubKey(subKey, target))
    return ERROR_INVALID_PARAMETER;
  // A root itself, or the key the handle names, cannot go.
  if (target.size() <= handle.path.size())
    return ERROR_ACCESS_DENIED;
  return ModifyHive(handle.root, [&](RegKeyNode& tree, bool& changed) -> LONG {
    // The check above ensures at least one part, so there is a last one to split off: A, B, C
    // gives the parent A, B and the name C.
    KeyPath parentPath(target.begin(), target.end() - 1);
    RegKeyNode* parent = Resolve(tree, parentPath);
    if (parent == nullptr)
      return ERROR_FILE_NOT_FOUND;
    for (auto it = parent->subkeys.begin(); it != parent->subkeys.end(); ++it)
    {
      if (!NamesEqual((*it)->name, target.back()))
        continue;
      // Nothing has been removed yet, so the refusal leaves the hive as it was.
      if (!withSubkeys && !(*it)->subkeys.empty())
        return ERROR_ACCESS_DENIED;
      // Frees the key with its values and everything below it, since each node owns its subkeys.
      parent->subkeys.erase(it);
      changed = true;
      return ERROR_SUCCESS;
    }
    return ERROR_FILE_NOT_FOUND;
  });
}
} // namespace

LONG RegDeleteKeyA(HKEY key, const char* subKey)
{
  if (subKey == nullptr)
    return ERROR_INVALID_PARAMETER;
  return DeleteSubKey(key, subKey, false);
}

DWORD SHDeleteKeyA(HKEY key, const char* subKey)
{
  // A null sub key is not caught here but in DeleteSubKey, which refuses it as the handle's own
  // key.
  return static_cast<DWORD>(DeleteSubKey(key, subKey, true));
}

void SetRegistryRootFolder(std::string_view folder)
{
  std::lock_guard<std::mutex> hold(gRegistryLock);
  RootOverride().assign(folder);
  // Closes the descriptors of the old files. Open handles stay usable, but their paths are now
  // looked up in the hives of the new folder.
  for (CachedHive& cache : HiveCache())
    DropCachedHive(cache);
  if (!RootOverride().empty())
    MakeFolders(RootOverride());
}

std::string GetRegistryHivePath(HKEY root)
{
  int32_t index = RootIndexOf(root);
  if (index < 0)
    return std::string();
  std::lock_guard<std::mutex> hold(gRegistryLock);
  return HivePath(index);
}

void SetRegistryWriteStageHook(RegistryWriteStageHook hook)
{
  std::lock_guard<std::mutex> hold(gRegistryLock);
  gStageHook = hook;
}

void SetRegistryWriteByteLimitForTests(int64_t limit)
{
  std::lock_guard<std::mutex> hold(gRegistryLock);
  // Applies to each rewrite separately, as SaveHive starts its count at zero.
  gWriteByteLimit = limit;
}

uint64_t GetRegistryHiveReadCountForTests()
{
  std::lock_guard<std::mutex> hold(gRegistryLock);
  // Counts files read to their end, damaged ones included; a missing hive and a tree adopted after
  // a save add nothing.
  return gHiveReads;
}
