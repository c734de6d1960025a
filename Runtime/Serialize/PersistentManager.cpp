/*
 * Opens serialized files on demand and turns the objects stored in them into live objects,
 * addressed by instance id. A path becomes a file index, which selects one slot in the parallel
 * tables m_Streams, m_GlobalToLocal and m_LocalToGlobal, while the remapper ties an instance id to
 * a file index and a local id. The main thread reads an object and post-loads it at once; a
 * loading thread puts it into the activation queue, from which it is later registered and
 * post-loaded. The main lock covers files and ids, the integration lock the queue; they are taken
 * in that order.
 */
#include "Runtime/Serialize/PersistentManager.h"
#include <algorithm>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/PostLoadQueue.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
// Set by the constructor and reset by the destructor. The hooks below test it, because the object
// model can call them when no manager exists.
PersistentManager* gPersistentManager = nullptr;

// Hold depth of each lock rank for this thread. It is a count and not a flag because a thread may
// take a lock it already holds, and thread_local because the order rule concerns one thread at a
// time.
thread_local int32_t tHeldLocks[kPersistentLockRankCount] = {};

// Indexed by lock rank, so the order of the names has to follow the order of the ranks.
const char* const kLockNames[kPersistentLockRankCount] = {"main lock", "integration lock", "registered-paths lock"};

// Block size of the node pool of the activation queue.
constexpr size_t kActivationNodeSize = 64;
constexpr size_t kActivationNodeBubbleSize = 16384;

bool IsBuiltinResourcesPath(std::string_view path)
{
  // Case is ignored here as it is in the path table, so any spelling of the name gets the same
  // treatment.
  return StrICmp(path, kDefaultResourcesPath) == 0;
}

// --- The object model's entry points into this manager -------------------------

Object* HookReadObject(int32_t instanceID)
{
  // Without a manager each hook gives the neutral answer: null, false, a zero id or a zero
  // reference.
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr ? manager->ReadObject(instanceID) : nullptr;
}
Object* HookReadObjectThreaded(int32_t instanceID)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr ? manager->ReadObjectThreaded(instanceID) : nullptr;
}
bool HookIsObjectAvailable(int32_t instanceID)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr && manager->IsObjectAvailable(instanceID);
}
void HookDetachObjectFromFile(int32_t instanceID, int32_t mode)
{
  if (PersistentManager* manager = GetPersistentManagerPtr())
    manager->DetachObjectFromFile(instanceID, mode);
}
SerializedObjectRef HookInstanceIdToSerializedRef(int32_t instanceID)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr ? manager->InstanceIdToSerializedRef(instanceID) : SerializedObjectRef{0, 0};
}
int32_t HookSerializedRefToInstanceId(SerializedObjectRef ref)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr ? manager->SerializedRefToInstanceId(ref) : 0;
}

// The initializer is positional: the entries must stay in the field order of
// ObjectPersistenceHooks.
const ObjectPersistenceHooks kPersistentManagerHooks = {
  &HookReadObject, &HookReadObjectThreaded, &HookIsObjectAvailable, &HookDetachObjectFromFile,
  &HookInstanceIdToSerializedRef, &HookSerializedRefToInstanceId};

// The vector of path pairs is sorted by path with ASCII case folded.
template<class Vector>
auto FindRemapPosition(Vector& table, std::string_view path)
{
  // Gives the first entry not less than path, which is either the match or the place to insert it.
  // Callers must therefore compare the found entry with the path again before using it.
  return std::lower_bound(table.begin(), table.end(), path,
                          [](const auto& entry, std::string_view p) { return StrICmp(entry.first, p) < 0; });
}
}

// --- Lock order -------------------------------------------------------------------

namespace
{
void ReportLockOrderViolation(const char* taking, const char* holding)
{
  // Only a report: Lock and TryLock go on to take the mutex afterwards.
  LabeledString message =
    FormatString("Persistent manager lock order violated: taking the %s while holding the %s", taking, holding);
  AssertString(message.c_str());
}
}

// A lock may be taken only while no lock of a later rank is held. For example, a thread that holds
// just the integration lock and takes the main lock finds a count above zero for the later rank
// and reports both names.
void RankedMutex::CheckOrder() const
{
  // Taking a held lock again cannot wait on another thread, so the order does not matter then.
  // OpenStreamFromMemory depends on this: RemapPath takes the main lock a second time inside it.
  if (tHeldLocks[m_Rank] > 0)
    return;
  for (int32_t later = m_Rank + 1; later < kPersistentLockRankCount; ++later)
  {
    if (tHeldLocks[later] > 0)
      return ReportLockOrderViolation(kLockNames[m_Rank], kLockNames[later]);
  }
  // The object-table lock follows the main and integration locks; the
  // registered-paths lock is taken last or alone.
  if (m_Rank != kPersistentRegisteredPathsLock && ObjectTableHeldByThisThread())
    ReportLockOrderViolation(kLockNames[m_Rank], "object-table lock");
}

void RankedMutex::Lock()
{
  // Checked before the wait, so that a wrong order is reported even when the wait itself would
  // never end.
  CheckOrder();
  // The main thread may hold these while it integrates, which runs scripts
  // that may collect: an attached loader waits in a collector-safe region.
  LockAsBlockingWait(m_Mutex);
  ++tHeldLocks[m_Rank];
}

bool RankedMutex::TryLock()
{
  CheckOrder();
  // A failed try must leave the count alone, since the caller will not call Unlock for it.
  if (!m_Mutex.TryLock())
    return false;
  ++tHeldLocks[m_Rank];
  return true;
}

void RankedMutex::Unlock()
{
  // The count belongs to the calling thread, so a lock has to be released by the thread that took
  // it.
  --tHeldLocks[m_Rank];
  m_Mutex.Unlock();
}

int32_t RankedMutex::HeldByThisThread(PersistentLockRank rank)
{
  // The result is a depth: 2 after the same lock was taken twice.
  return tHeldLocks[rank];
}

// --- Construction -------------------------------------------------------------------

PersistentManager::PersistentManager(int32_t options, int32_t cacheBlockCount)
  : m_Streams(kMemSerialization)
  , m_GlobalToLocal(STLAllocator<IndexMap>(kMemSerialization))
  , m_LocalToGlobal(STLAllocator<IndexMap>(kMemSerialization))
  , m_Remapper(BRIMO_NEW(Remapper, kMemSerialization)())
  , m_PathRemap(STLAllocator<std::pair<LabeledString, LabeledString>>(kMemSerialization))
  , m_CacheBlockCount(cacheBlockCount)
  , m_NameSpaceStack(kMemSerialization)
  , m_Options(options)
  , m_RegisteredPaths(STLAllocator<LabeledString>(kMemSerialization))
  , m_Mutex(kPersistentMainLock)
  , m_IntegrationMutex(kPersistentIntegrationLock)
  , m_RegisteredPathsMutex(kPersistentRegisteredPathsLock)
  , m_NodePool(false, "Remapper pool", kActivationNodeSize, kActivationNodeBubbleSize, kMemPoolAlloc)
  , m_ActivationQueue(PoolNodeAllocator<ThreadedObjectActivation>(m_NodePool))
  , m_OnDemandThreadLoadedObjects(STLAllocator<int32_t>(kMemSerialization))
  , m_TimedIntegration(false)
  , m_Timing{&::GetTimeSinceStartup, &Thread::Sleep}
{
  // The newest manager takes over both the global pointer and the hooks.
  gPersistentManager = this;
  SetObjectPersistenceHooks(kPersistentManagerHooks);
  // Files with older layouts are read against their stored type trees.
  RegisterBuiltinSafeReadConversions();
}

PersistentManager::~PersistentManager()
{
  {
    // Files, remapper and hooks go under the main lock. The queue is emptied after this block
    // without the integration lock, so no loading thread may still be running by then.
    RankedMutex::AutoLock lock(m_Mutex);
    for (size_t i = 0; i < m_Streams.size(); ++i)
      CloseStream(int32_t(i));
    BRIMO_DELETE(m_Remapper, kMemSerialization);
    m_Remapper = nullptr;
    // A manager made later may have taken over the pointer and the hooks; destroying an older one
    // must leave them in place.
    if (gPersistentManager == this)
    {
      gPersistentManager = nullptr;
      // Back to the object model's defaults: no files, nothing to read.
      SetObjectPersistenceHooks(ObjectPersistenceHooks{});
    }
  }
  // Nodes of objects never integrated: the objects were never made live.
  for (ThreadedObjectActivation& node : m_ActivationQueue)
  {
    // The pointer is null where a read produced no object.
    if (node.object != nullptr)
      DeleteObjectUnlocked(node.object);
  }
  m_ActivationQueue.clear();
}

// Must run once for each new file index, in index order, so that the three tables keep the same
// length. Growing them can move their elements: references into them do not survive a call that
// may add a path.
void PersistentManager::AddStreamSlot()
{
  m_Streams.push_back(StreamNameSpace{nullptr, 0, false, false, false});
  m_GlobalToLocal.emplace_back(kMemSerialization);
  m_LocalToGlobal.emplace_back(kMemSerialization);
}

// --- Path remapping ------------------------------------------------------------------

void PersistentManager::SetPathRemap(std::string_view path, std::string_view replacement)
{
  RankedMutex::AutoLock lock(m_Mutex);
  auto position = FindRemapPosition(m_PathRemap, path);
  const bool present = position != m_PathRemap.end() && StrICmp(position->first, path) == 0;
  // An empty replacement means removal; for a path with no entry it does nothing.
  if (replacement.empty())
  {
    if (present)
      m_PathRemap.erase(position);
    return;
  }
  // The first replacement stays. To change it, remove the entry with an empty replacement and then
  // set the new one.
  if (present)
    return;
  // Inserting at the lower bound keeps the table sorted, which the binary search in
  // FindRemapPosition needs.
  m_PathRemap.emplace(position, MakeLabeledString(path, kMemSerialization), MakeLabeledString(replacement, kMemSerialization));
}

// Only a whole path matches, not a folder prefix. A replacement is returned as it was given; only
// a path without an entry is turned into an absolute one.
LabeledString PersistentManager::RemapPath(std::string_view path)
{
  RankedMutex::AutoLock lock(m_Mutex);
  auto position = FindRemapPosition(m_PathRemap, path);
  if (position != m_PathRemap.end() && StrICmp(position->first, path) == 0)
    return position->second;
  return PathToAbsolutePath(path);
}

// Decides by the text of the path alone, without looking at the disk. The two built-in names are
// accepted first, before the rules for ordinary relative paths apply.
bool PersistentManager::IsAllowedExternalPath(std::string_view path)
{
  if (IsBuiltinResourcesPath(path) || StrICmp(path, kEditorResourcesPath) == 0)
    return true;
  // The colon test also refuses drive-relative forms such as "C:file", which have no leading
  // separator.
  if (path.empty() || path.front() == '/' || path.front() == '\\' || path.find(':') != std::string_view::npos ||
      IsAbsoluteFilePath(path))
    return false;
  // No component may climb out of the data folder.
  size_t start = 0;
  // Walks the components between separators of either kind. For "a/../b" the first is [0, 1) "a"
  // and the next [2, 4) "..", which refuses the path. A name such as "a..b" passes, since a
  // component must equal ".." as a whole.
  while (start <= path.size())
  {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos)
      end = path.size();
    if (path.substr(start, end - start) == "..")
      return false;
    start = end + 1;
  }
  return true;
}

// --- Opening and closing ---------------------------------------------------------------

void PersistentManager::RegisterStreamNameSpace(int32_t fileIndex)
{
  StreamNameSpace& record = m_Streams[fileIndex];
  // The file lives on the heap, so this reference outlasts a growth of m_Streams. The record above
  // does not, and must not be used once the loop has started adding paths.
  SerializedFile& file = *record.stream;
  // The maximum is kept over several openings of the same slot, since CloseStream leaves highestID
  // as it is.
  record.highestID = std::max(record.highestID, int32_t(file.GetHighestPathId()));

  for (size_t i = 0; i < file.GetExternalCount(); ++i)
  {
    const ExternalFileRef& ref = file.GetExternal(i);
    if (!IsAllowedExternalPath(ref.path))
    {
      // Its references resolve to nothing: the local number stays unmapped.
      LabeledString message = FormatString("The file '%s' references the external file '%s', which is neither a "
                                           "relative path inside the data folder nor a built-in resources file; "
                                           "the reference is refused.",
                                           file.GetPathName(), ref.path.c_str());
      ErrorString(message.c_str());
      continue;
    }
    const int32_t global = InsertFileRef(ref, true);
    // Externals count from 1 because 0 stands for the file itself. A refused entry still uses up
    // its number: if the first of two is refused, the second is still number 2, as the stored
    // references expect.
    const int32_t local = int32_t(i + 1);
    // InsertFileRef may have grown the tables.
    m_GlobalToLocal[fileIndex].insert(std::make_pair(global, local));
    m_LocalToGlobal[fileIndex].insert(std::make_pair(local, global));
  }
  // File number 0 is the file itself, in both directions.
  m_GlobalToLocal[fileIndex].insert(std::make_pair(fileIndex, 0));
  m_LocalToGlobal[fileIndex].insert(std::make_pair(0, fileIndex));
}

namespace
{
// A file that is there but refused at its header would otherwise go unnamed
// (a refused level reads as an empty one): say which and why. Refusals of
// the metadata log their own messages. True when something was logged.
bool ReportHeaderRefusal(const SerializedFile& file)
{
  if (file.GetHeaderRefusal().empty())
    return false;
  LabeledString message = FormatString("The file '%s' can not be loaded: %s.", file.GetPathName(),
                                       file.GetHeaderRefusal().c_str());
  ErrorString(message.c_str());
  return true;
}
}

// Opens the file on first use and gives the resident one afterwards. Null means a bad index, an
// empty path, no file on disk or a refused file. A failure is not remembered, so a file that
// appears later is found by a later call.
SerializedFile* PersistentManager::GetStreamAtIndex(int32_t fileIndex)
{
  if (!IsValidIndex(fileIndex))
    return nullptr;
  if (m_Streams[fileIndex].stream != nullptr)
    return m_Streams[fileIndex].stream;

  const LabeledString path = GetPathNameAt(fileIndex);
  if (path.empty())
    return nullptr;
  const LabeledString absolute = RemapPath(path);
  if (!IsFileCreated(absolute))
    return nullptr;

  // Tested on the path as registered and not on the remapped one, so a built-in file that is
  // redirected elsewhere still hides its objects.
  const uint32_t options = IsBuiltinResourcesPath(path) ? kSerializedFileHideObjects : 0;

  // The position in this array is the image's index, which is compared with kResourceImageStreamed
  // below, so the order matters.
  static const char* const kImageSuffixes[3] = {"resG", "res", "resS"};
  ResourceImage* images[3] = {nullptr, nullptr, nullptr};
  for (int32_t i = 0; i < 3; ++i)
  {
    const LabeledString imagePath = AppendPathNameExtension(absolute, kImageSuffixes[i]);
    // The images are optional: one that is not on disk is passed on as null.
    if (IsFileCreated(imagePath))
      images[i] = BRIMO_NEW(ResourceImage, kMemResource)(imagePath, i == kResourceImageStreamed);
  }

  SerializedFile* file = BRIMO_NEW(SerializedFile, kMemSerialization)();
  if (!file->InitializeFromFile(absolute, images, kPersistentCacheBlockSize, size_t(m_CacheBlockCount), options, 0))
  {
    // Once per path: every later lookup tries the file again.
    if (!m_Streams[fileIndex].refusalReported)
      m_Streams[fileIndex].refusalReported = ReportHeaderRefusal(*file);
    BRIMO_DELETE(file, kMemSerialization);
    return nullptr;
  }
  // The slot is filled first because RegisterStreamNameSpace takes the file from it.
  m_Streams[fileIndex].stream = file;
  RegisterStreamNameSpace(fileIndex);
  return file;
}

// Adds the path when it is new and may open the file. It takes no lock itself, so the caller has
// to hold the main lock.
SerializedFile* PersistentManager::GetSerializedFileAtPath(std::string_view path)
{
  return GetStreamAtIndex(InsertPathName(path, true));
}

void PersistentManager::AddRegisteredPath(std::string_view path)
{
  RankedMutex::AutoLock lock(m_RegisteredPathsMutex);
  m_RegisteredPaths.insert(MakeLabeledString(path, kMemSerialization));
}

void PersistentManager::RemoveRegisteredPath(std::string_view path)
{
  RankedMutex::AutoLock lock(m_RegisteredPathsMutex);
  auto found = m_RegisteredPaths.find(MakeLabeledString(path, kMemSerialization));
  if (found != m_RegisteredPaths.end())
    m_RegisteredPaths.erase(found);
}

// Opens a file at a given offset and marks the slot as explicit, which keeps UnloadUnusedStreams
// from closing it. With occupiedFails a file already in the slot stays untouched and the call
// fails; without it the earlier file is closed and replaced.
bool PersistentManager::OpenExplicitStream(std::string_view pathName, std::string_view absolutePath, uint32_t options,
                                           size_t dataOffset, bool occupiedFails)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(pathName, true);
  if (!IsValidIndex(index))
    return false;
  if (m_Streams[index].stream != nullptr)
  {
    if (occupiedFails)
      return false;
    ErrorString("Tryng to load a stream which is already loaded.");
    // The earlier file would be lost with the slot: close it properly.
    CloseStream(index);
  }
  if (!IsFileCreated(absolutePath))
    return false;

  SerializedFile* file = BRIMO_NEW(SerializedFile, kMemSerialization)();
  // Null for the images: unlike GetStreamAtIndex, this way of opening looks for no resource files
  // beside the data file.
  if (!file->InitializeFromFile(absolutePath, nullptr, kPersistentCacheBlockSize, size_t(m_CacheBlockCount), options,
                                dataOffset))
  {
    ReportHeaderRefusal(*file);
    BRIMO_DELETE(file, kMemSerialization);
    return false;
  }
  // Fetched and filled before RegisterStreamNameSpace, which reads the stream from the slot and
  // may move the record by growing the table.
  StreamNameSpace& record = m_Streams[index];
  record.stream = file;
  record.openedExplicitly = true;
  RegisterStreamNameSpace(index);
  // Taking the registered-paths lock under the main lock follows the lock order, in which it comes
  // last.
  AddRegisteredPath(pathName);
  return true;
}

bool PersistentManager::OpenStreamAtPath(std::string_view pathName, std::string_view absolutePath)
{
  return OpenExplicitStream(pathName, absolutePath, kTransferFromDataFile, 0, false);
}

bool PersistentManager::OpenStreamAtOffset(std::string_view pathName, std::string_view absolutePath, uint32_t options,
                                           size_t dataOffset)
{
  return OpenExplicitStream(pathName, absolutePath, options, dataOffset, true);
}

// Both memory forms take over the path's slot (an occupied one is closed with
// the design's message) and register the file the initializer filled.
template <class Initialize>
bool PersistentManager::OpenMemoryStream(std::string_view pathName, Initialize&& initialize)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(pathName, true);
  if (!IsValidIndex(index))
    return false;
  if (m_Streams[index].stream != nullptr)
  {
    ErrorString("Tryng to load a stream which is already loaded.");
    CloseStream(index);
  }
  uint32_t options = kTransferFromDataFile;
  // Decided here because GetStreamAtIndex, which sets this option for files on disk, finds the
  // slot filled and never gets that far.
  if (IsBuiltinResourcesPath(pathName))
    options |= kSerializedFileHideObjects;

  SerializedFile* file = BRIMO_NEW(SerializedFile, kMemSerialization)();
  if (!initialize(*file, options))
  {
    ReportHeaderRefusal(*file);
    BRIMO_DELETE(file, kMemSerialization);
    return false;
  }
  StreamNameSpace& record = m_Streams[index];
  record.stream = file;
  // Marks a stream that could not be opened again from its path, so that UnloadUnusedStreams keeps
  // it.
  record.loadedFromMemory = true;
  RegisterStreamNameSpace(index);
  AddRegisteredPath(pathName);
  return true;
}

bool PersistentManager::OpenStreamFromMemory(std::string_view pathName, const uint8_t* data, size_t dataOffset, size_t size)
{
  // The lambda runs before OpenMemoryStream returns, so capturing the arguments by reference is
  // enough.
  return OpenMemoryStream(pathName, [&](SerializedFile& file, uint32_t options) {
    return file.InitializeFromMemory(data, size, options, dataOffset, RemapPath(pathName));
  });
}

bool PersistentManager::LoadMemoryStream(std::string_view pathName, const uint8_t* const* blocks, size_t offset,
                                         size_t end)
{
  // Only a reversed range is turned down here; an empty one, with offset equal to end, is left for
  // the initializer to judge.
  if (offset > end)
    return false;
  return OpenMemoryStream(pathName, [&](SerializedFile& file, uint32_t options) {
    return file.InitializeFromMemoryBlocks(blocks, kSerializedFileMemoryBlockSize, offset, end, options, pathName);
  });
}

bool PersistentManager::IsStreamLoaded(std::string_view path)
{
  RankedMutex::AutoLock lock(m_Mutex);
  // Passing false means that asking about an unknown path adds no slot; it gives -1, which
  // IsValidIndex rejects.
  const int32_t index = InsertPathName(path, false);
  return IsValidIndex(index) && m_Streams[index].stream != nullptr;
}

bool PersistentManager::IsStreamPathRegistered(std::string_view path)
{
  // Needs only the registered-paths lock, so it can answer while a loading thread holds the main
  // lock for a whole batch. Files that GetStreamAtIndex opened on demand are not in this set.
  RankedMutex::AutoLock lock(m_RegisteredPathsMutex);
  return m_RegisteredPaths.count(MakeLabeledString(path, kMemSerialization)) == 1;
}

// Empties the slot but keeps it: the path keeps its index and the remapper its instance ids, so a
// later lookup can open the file again under the same numbers. The caller holds the main lock.
void PersistentManager::CloseStream(int32_t fileIndex)
{
  StreamNameSpace& record = m_Streams[fileIndex];
  if (record.stream != nullptr)
    BRIMO_DELETE(record.stream, kMemSerialization);
  record.stream = nullptr;
  record.openedExplicitly = false;
  record.loadedFromMemory = false;
  // The numbering of externals belongs to the open file, including entries added by
  // InstanceIdToSerializedRef. RegisterStreamNameSpace builds it anew at the next opening.
  m_GlobalToLocal[fileIndex].clear();
  m_LocalToGlobal[fileIndex].clear();
}

void PersistentManager::UnloadStream(std::string_view path)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(path, false);
  if (!IsValidIndex(index) || m_Streams[index].stream == nullptr)
    return;
  CloseStream(index);
  RemoveRegisteredPath(path);
}

int32_t PersistentManager::UnloadUnusedStreams()
{
  RankedMutex::AutoLock lock(m_Mutex);
  int32_t closed = 0;
  int32_t kept = 0;
  for (size_t i = 0; i < m_Streams.size(); ++i)
  {
    const StreamNameSpace& record = m_Streams[i];
    if (record.stream == nullptr)
      continue;
    // GetStreamAtIndex could not bring these back: it looks for a file on disk and reads it from
    // offset 0 with its own options. The others reopen by themselves when they are next needed.
    if (record.loadedFromMemory || record.openedExplicitly)
    {
      ++kept;
      continue;
    }
    CloseStream(int32_t(i));
    ++closed;
  }
  LogPrintf("Unloading %d Unused Serialized files (Serialized files now loaded: %d / Dirty serialized files: %d)\n",
            closed, kept, 0);
  return closed;
}

// --- Identity -------------------------------------------------------------------------

int32_t PersistentManager::LocalIdToInstanceId(std::string_view path, int32_t localID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  // Hands out an id without opening the file or checking that the object is in it.
  return m_Remapper->GetOrCreateInstanceId(InsertPathName(path, true), localID);
}

// Resolves a reference as the file being read sees it; that file is on top of the namespace stack.
// File number 0 with path id 5 is object 5 of the same file, and file number 2 goes through the
// second external. Path id 0 is the null reference.
int32_t PersistentManager::SerializedRefToInstanceId(SerializedObjectRef ref)
{
  RankedMutex::AutoLock lock(m_Mutex);
  if (ref.pathID == 0 || m_NameSpaceStack.empty())
    return 0;
  int32_t fileIndex = m_NameSpaceStack.back();
  if (ref.fileID != 0)
  {
    const IndexMap& localToGlobal = m_LocalToGlobal[fileIndex];
    auto found = localToGlobal.find(ref.fileID);
    // A number without a mapping, such as that of a refused external, makes the reference null.
    if (found == localToGlobal.end())
      return 0;
    fileIndex = found->second;
  }
  // The other file is not opened here. The id is enough, and the object is read when somebody asks
  // for it.
  return m_Remapper->GetOrCreateInstanceId(fileIndex, ref.pathID);
}

// The reverse of SerializedRefToInstanceId: expresses an id as the current file would store it. It
// can change that file, since a target in a file it does not list yet is appended to its
// externals.
SerializedObjectRef PersistentManager::InstanceIdToSerializedRef(int32_t instanceID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  SerializedObjectIdentifier where;
  if (instanceID == 0 || m_NameSpaceStack.empty() || !m_Remapper->InstanceIdToLocalId(instanceID, where))
    return SerializedObjectRef{0, 0};

  const int32_t current = m_NameSpaceStack.back();
  IndexMap& globalToLocal = m_GlobalToLocal[current];
  auto found = globalToLocal.find(where.serializedFileIndex);
  int32_t fileID;
  if (found != globalToLocal.end())
    fileID = found->second;
  else
  {
    SerializedFile* file = m_Streams[current].stream;
    if (file == nullptr)
      return SerializedObjectRef{0, 0};
    file->AddExternal(GetFileRefAt(where.serializedFileIndex));
    // Counted after the addition, which gives the new entry its 1-based number: with three
    // externals before, the new one is 4. Both maps must learn it, so that the reference resolves
    // back to the same file.
    fileID = int32_t(file->GetExternalCount());
    globalToLocal.insert(std::make_pair(where.serializedFileIndex, fileID));
    m_LocalToGlobal[current].insert(std::make_pair(fileID, where.serializedFileIndex));
  }
  return SerializedObjectRef{fileID, where.localIdentifierInFile};
}

LabeledString PersistentManager::GetPathNameOfInstanceId(int32_t instanceID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  SerializedObjectIdentifier where;
  if (!m_Remapper->InstanceIdToLocalId(instanceID, where))
    return LabeledString();
  return GetPathNameAt(where.serializedFileIndex);
}

int32_t PersistentManager::GetStoredClassId(std::string_view path, int32_t localID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  SerializedFile* file = GetStreamAtIndex(InsertPathName(path, true));
  // Opens the file if necessary but does not read the object. -1 stands for a missing file as well
  // as a missing object.
  if (file == nullptr || !file->IsObjectAvailable(localID))
    return -1;
  return file->GetStoredClassId(localID);
}

void PersistentManager::CollectLoadedInstanceIdsAtPath(std::string_view path, InstanceIdSet& out)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(path, false);
  if (index != -1)
    m_Remapper->CollectLoadedInstanceIds(index, out);
}

bool PersistentManager::ForgetInstanceIdsAtPath(std::string_view path)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(path, false);
  if (index == -1)
    return false;
  dynamic_array<int32_t> removed(kMemTempAlloc);
  // The remapper reports the ids it dropped, which are not needed here. The path keeps its index,
  // and an open stream stays open.
  m_Remapper->RemoveFileIndex(index, removed);
  return true;
}

void PersistentManager::ReserveLowInstanceIds()
{
  RankedMutex::AutoLock lock(m_Mutex);
  m_Remapper->ReserveInstanceIdsUpTo(10000);
  ReserveLowRuntimeInstanceIds();
}

// --- Objects ----------------------------------------------------------------------------

namespace
{
// Every object read from a file is repaired before its post-load sees it:
// stored data can hold values out of range, repeated entries and parent
// loops that no setter would have let through.
void AwakeLoadedObject(Object& object, PostLoadMode mode)
{
  object.CheckConsistency();
  object.PostLoad(mode);
}
}

// False means only that the file could not be opened. True does not promise an object, so a caller
// that passed null must test the pointer as well. The caller holds the main lock.
bool PersistentManager::ReadIntoObject(const SerializedObjectIdentifier& where, int32_t instanceID, Object*& object)
{
  SerializedFile* file = GetStreamAtIndex(where.serializedFileIndex);
  if (file == nullptr)
    return false;
  // References met while the fields are read resolve against this file for as long as the scope
  // lasts.
  NameSpaceScope scope(*this, where.serializedFileIndex);
  const TypeTree* storedTree = nullptr;
  bool readThroughTypeTree = false;
  file->ReadObject(where.localIdentifierInFile, instanceID, kCreateObjectDefault, true, &storedTree,
                   &readThroughTypeTree, object);
  return true;
}

// Looks in the queue first, then among the live objects, and only then reads from the file. The
// order keeps one id from getting two objects.
Object* PersistentManager::ReadObject(int32_t instanceID)
{
  // Off the main thread (a reference met while the loading thread reads) an
  // object must not be made live, nor post-loaded there: it joins the
  // activation queue, and an id queued already gives the queued object.
  if (!CurrentThreadIsMainThread())
    return ReadObjectThreaded(instanceID);
  RankedMutex::AutoLock lock(m_Mutex);
  bool queued = false;
  // A finished queued object is integrated at once, ahead of its turn in the queue.
  if (Object* ready = TakeReadyQueuedObject(instanceID, &queued))
    return ready;
  // A queued object still being read keeps its id: a second copy read here
  // would take the id and the queued one would be lost at integration.
  if (queued)
    return nullptr;

  SerializedObjectIdentifier where;
  if (!m_Remapper->InstanceIdToLocalId(instanceID, where) || where.serializedFileIndex == -1)
    return nullptr;
  // Reading an id that is already live would make a second object under it.
  if (Object* live = FindObjectByIdLocked(instanceID))
    return live;

  Object* object = nullptr;
  if (!ReadIntoObject(where, instanceID, object) || object == nullptr)
    return nullptr;
  // The main lock is still held here. A check or post-load that reads further objects takes it
  // again on the same thread, which is allowed.
  AwakeLoadedObject(*object, kPostLoadFromFile);
  return object;
}

bool PersistentManager::ReloadFromDisk(Object* object)
{
  if (object == nullptr)
    return false;
  RankedMutex::AutoLock lock(m_Mutex);
  SerializedObjectIdentifier where;
  if (!m_Remapper->InstanceIdToLocalId(object->GetInstanceID(), where) || where.serializedFileIndex == -1)
  {
    ErrorString("Trying to reload asset from disk that is not stored on disk");
    return false;
  }
  SerializedFile* file = GetStreamAtIndex(where.serializedFileIndex);
  // Tested beforehand because ReadIntoObject reports only a file that cannot be opened, not an
  // object missing from it.
  if (file == nullptr || !file->IsObjectAvailable(where.localIdentifierInFile))
  {
    ErrorString("Trying to reload asset but can't find object on disk");
    return false;
  }
  // ReadIntoObject takes the pointer by reference, so it gets a copy. Passing the existing object
  // instead of null makes this a read into that object, which is then post-loaded again.
  Object* target = object;
  ReadIntoObject(where, object->GetInstanceID(), target);
  AwakeLoadedObject(*object, kPostLoadFromFile);
  return true;
}

void PersistentManager::DetachObjectFromFile(int32_t instanceID, int32_t mode)
{
  Object* live = FindObjectByIdLocked(instanceID);
  // A live object that is not persistent has no link to a file. For an id with no live object the
  // function goes on and still removes the mapping.
  if (live != nullptr && !live->IsPersistent())
    return;

  RankedMutex::AutoLock lock(m_Mutex);
  // Modes 1 and 2 also mark the stored object as destroyed in its file; other modes only cut the
  // link. This has to happen before Remove below, which drops the mapping that tells where the
  // object is stored.
  if (mode == 1 || mode == 2)
  {
    SerializedObjectIdentifier where;
    if (m_Remapper->InstanceIdToLocalId(instanceID, where) && where.serializedFileIndex != -1)
    {
      if (SerializedFile* file = GetStreamAtIndex(where.serializedFileIndex))
        file->MarkDestroyed(where.localIdentifierInFile);
    }
  }
  m_Remapper->Remove(instanceID);
  if (live != nullptr)
    live->SetIsPersistent(false);
}

// Tells whether the object could be had, without reading it. It may open the file, though.
bool PersistentManager::IsObjectAvailable(int32_t instanceID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  // Asked first, so that an object still waiting in the queue counts as available without a look
  // at its file.
  if (IsQueuedOrLoadingOnDemand(instanceID))
    return true;
  SerializedObjectIdentifier where;
  if (!m_Remapper->InstanceIdToLocalId(instanceID, where) || where.serializedFileIndex == -1)
    return false;
  SerializedFile* file = GetStreamAtIndex(where.serializedFileIndex);
  if (file == nullptr || !file->IsObjectAvailable(where.localIdentifierInFile))
    return false;
  // A stored object whose class is unknown or abstract cannot be created, so it does not count as
  // available.
  const ClassInfo* info = FindClassInfo(file->GetStoredClassId(where.localIdentifierInFile));
  return info != nullptr && !info->isAbstract;
}

// --- Loading thread -----------------------------------------------------------------------

Object* PersistentManager::FindInActivationQueue(int32_t instanceID, bool* queued)
{
  // The flag separates two null results: an id that is not queued, and one that is queued but
  // whose fields are still being read.
  if (queued != nullptr)
    *queued = false;
  RankedMutex::AutoLock lock(m_IntegrationMutex);
  for (const ThreadedObjectActivation& node : m_ActivationQueue)
  {
    if (node.instanceID == instanceID)
    {
      if (queued != nullptr)
        *queued = true;
      return node.object;
    }
  }
  return nullptr;
}

bool PersistentManager::IsQueuedOrLoadingOnDemand(int32_t instanceID)
{
  RankedMutex::AutoLock lock(m_IntegrationMutex);
  // The set also covers objects that were read on demand and have left the queue since: an id
  // stays in it until ClearOnDemandSet.
  if (m_OnDemandThreadLoadedObjects.count(instanceID) != 0)
    return true;
  for (const ThreadedObjectActivation& node : m_ActivationQueue)
  {
    if (node.instanceID == instanceID)
      return true;
  }
  return false;
}

bool PersistentManager::HasThreadedObjects()
{
  RankedMutex::AutoLock lock(m_IntegrationMutex);
  return !m_ActivationQueue.empty();
}

namespace
{
// A queued object whose id another object took meanwhile: it never becomes
// live, so it is reported and freed instead of being left behind unseen.
void DropObjectWithTakenId(Object& object)
{
  // The message is put together first, because the object is gone after the deletion below.
  LabeledString message = FormatString("The %s read on the loading thread under instance id %d is dropped: another "
                                       "object holds that id already.",
                                       object.GetClassName(), object.GetInstanceID());
  ErrorString(message.c_str());
  object.SetIsPersistent(false);
  DeleteObjectUnlocked(&object);
}
}

// Called with the integration lock held and returns with it released, whatever the outcome. Gives
// null when the node had no object or its id was taken.
Object* PersistentManager::IntegrateThreadedObject(ActivationQueue::iterator node)
{
  Object* object = node->object;
  // The erase ends the node's life, so its object pointer is copied beforehand.
  m_ActivationQueue.erase(node);
  if (object != nullptr)
  {
    ObjectTableAutoLock table;
    if (!RegisterInstanceIdUnlocked(object))
    {
      DropObjectWithTakenId(*object);
      object = nullptr;
    }
  }
  // Released before the check and the post-load, which may read more objects and so take the main
  // lock. Taking that while holding the later integration lock would break the lock order.
  m_IntegrationMutex.Unlock();
  if (object != nullptr)
    AwakeLoadedObject(*object, kPostLoadThreaded);
  return object;
}

Object* PersistentManager::TakeReadyQueuedObject(int32_t instanceID, bool* queued)
{
  if (queued != nullptr)
    *queued = false;
  // Locked by hand and not with an AutoLock, because IntegrateThreadedObject releases the lock
  // itself on the way out.
  m_IntegrationMutex.Lock();
  auto node = std::find_if(m_ActivationQueue.begin(), m_ActivationQueue.end(),
                           [instanceID](const ThreadedObjectActivation& n) { return n.instanceID == instanceID; });
  if (node == m_ActivationQueue.end())
  {
    m_IntegrationMutex.Unlock();
    return nullptr;
  }
  if (queued != nullptr)
    *queued = true;
  // The caller gets null with the queued flag set, which tells ReadObject not to read a second
  // copy.
  if (!node->completedThreadAwake)
  {
    ErrorString("Internal thread activation error. Activating object that has not been fully thread loaded.");
    m_IntegrationMutex.Unlock();
    return nullptr;
  }
  return IntegrateThreadedObject(node);
}

// Works in three locked steps: an empty node is queued, then filled with the object, then marked
// complete. The read and ThreadAwake run between them without the integration lock, so the main
// thread can go on integrating other nodes. The caller holds the main lock.
Object* PersistentManager::ReadIntoActivationQueue(SerializedFile& file, int32_t instanceID, int32_t localID,
                                                   bool persistent, bool onDemand)
{
  ActivationQueue::iterator node;
  {
    RankedMutex::AutoLock integration(m_IntegrationMutex);
    // Queued before the read, so that a reference back to this id, direct or through other
    // objects, finds it in the queue and ends there. The iterator is kept across the unlocked
    // steps; integration leaves the node alone until it is marked complete.
    node = m_ActivationQueue.insert(m_ActivationQueue.end(),
                                    ThreadedObjectActivation{instanceID, nullptr, nullptr, false, false});
    if (onDemand)
      m_OnDemandThreadLoadedObjects.insert(instanceID);
  }
  const TypeTree* storedTree = nullptr;
  bool readThroughTypeTree = false;
  Object* object = nullptr;
  file.ReadObject(localID, instanceID, kCreateObjectFromLoadingThread, persistent, &storedTree, &readThroughTypeTree,
                  object);
  // Read: references met from its thread awake on (to itself too) find it
  // in its node. The main thread reads the node under the integration lock;
  // filling it there too orders the object's whole state before its
  // integration, which waits for the complete flag.
  {
    RankedMutex::AutoLock integration(m_IntegrationMutex);
    node->oldType = storedTree;
    node->didTypeTreeChange = readThroughTypeTree;
    node->object = object;
  }
  if (object != nullptr)
    object->ThreadAwake();
  RankedMutex::AutoLock integration(m_IntegrationMutex);
  // Once this is set and the lock released, the main thread may erase the node at any moment. That
  // is why the local pointer is returned and the node is not read again.
  node->completedThreadAwake = true;
  return object;
}

Object* PersistentManager::ReadObjectThreaded(int32_t instanceID)
{
  RankedMutex::AutoLock lock(m_Mutex);
  // A queued id gives its object, also one still being read (null until its
  // fields are in): reading it again would make a second object under the
  // id, and a reference to itself would never end.
  bool queued = false;
  Object* found = FindInActivationQueue(instanceID, &queued);
  // May be null although the id is queued, while its fields are still being read.
  if (queued)
    return found;

  SerializedObjectIdentifier where;
  if (!m_Remapper->InstanceIdToLocalId(instanceID, where) || where.serializedFileIndex == -1)
    return nullptr;
  SerializedFile* file = GetStreamAtIndex(where.serializedFileIndex);
  if (file == nullptr || !file->IsObjectAvailable(where.localIdentifierInFile))
    return nullptr;

  NameSpaceScope scope(*this, where.serializedFileIndex);
  // Objects of a scene read as a block belong to the scene, not the file.
  const bool persistent = !m_Remapper->IsInPreallocatedRange(instanceID);
  // Marked as on demand, so that a running batch that has this id further down its list skips it.
  return ReadIntoActivationQueue(*file, instanceID, where.localIdentifierInFile, persistent, true);
}

bool PersistentManager::IsLoadingOnDemand(int32_t instanceID)
{
  RankedMutex::AutoLock integration(m_IntegrationMutex);
  return m_OnDemandThreadLoadedObjects.count(instanceID) != 0;
}

void PersistentManager::ClearOnDemandSet()
{
  RankedMutex::AutoLock integration(m_IntegrationMutex);
  m_OnDemandThreadLoadedObjects.clear();
}

namespace
{
// The ids a batch has already handled: a list that names one object twice
// must not make two objects under one id.
bool IsFirstInBatch(InstanceIdSet& seen, int32_t instanceID)
{
  // The insert reports false for an id that is in the set already.
  return seen.insert(instanceID).second;
}
}

void PersistentManager::ReadObjectsThreaded(const int32_t* instanceIDs, size_t count, LoadProgress* progress)
{
  if (count == 0 || instanceIDs == nullptr)
    return;
  RankedMutex::AutoLock lock(m_Mutex);
  // A copy, since ClearLoadedInstanceIds overwrites ids with 0 and the caller's list is const.
  dynamic_array<int32_t> ids(kMemTempAlloc);
  ids.assign(instanceIDs, instanceIDs + count);
  ClearLoadedInstanceIds(ids.data(), ids.size());

  InstanceIdSet seen{STLAllocator<int32_t>(kMemTempAlloc)};
  for (int32_t id : ids)
  {
    SerializedObjectIdentifier where;
    SerializedFile* file = nullptr;
    // The on-demand test has to be made for each id as its turn comes: reading an earlier object
    // can pull in a later one through a reference. A zero marks an id that was live or queued at
    // the start.
    if (id != 0 && !IsLoadingOnDemand(id) && IsFirstInBatch(seen, id) &&
        m_Remapper->InstanceIdToLocalId(id, where) && where.serializedFileIndex != -1)
      file = GetStreamAtIndex(where.serializedFileIndex);
    if (file != nullptr && file->IsObjectAvailable(where.localIdentifierInFile))
    {
      NameSpaceScope scope(*this, where.serializedFileIndex);
      ReadIntoActivationQueue(*file, id, where.localIdentifierInFile, true, false);
    }
    // Skipped ids count as well, so that the progress reaches its total.
    if (progress != nullptr)
      progress->Step();
  }
  ClearOnDemandSet();
}

void PersistentManager::ReadBatchIntoQueue(const int32_t* instanceIDs, const int32_t* localIDs, size_t count,
                                           int32_t fileIndex, bool persistent, LoadProgress* progress)
{
  // LoadFileThreaded has opened the file already under the main lock, so this only fetches it from
  // its slot.
  SerializedFile* file = GetStreamAtIndex(fileIndex);
  InstanceIdSet seen{STLAllocator<int32_t>(kMemTempAlloc)};
  // One scope serves the whole batch because all its objects come from one file;
  // ReadObjectsThreaded needs a scope for each object.
  NameSpaceScope scope(*this, fileIndex);
  for (size_t i = 0; i < count; ++i)
  {
    const int32_t id = instanceIDs[i];
    // The two arrays run in parallel: entry i of each describes the same object, and an instance
    // id of 0 means skip it.
    if (id != 0 && !IsLoadingOnDemand(id) && IsFirstInBatch(seen, id) && file->IsObjectAvailable(localIDs[i]))
      ReadIntoActivationQueue(*file, id, localIDs[i], persistent, false);
    if (progress != nullptr)
      progress->Step();
  }
}

// Loads objects of one file into the activation queue and returns 0, or 1 when the file cannot be
// opened. A count of -1 means every object, and localIDs is then filled from the file. The caller
// gets the ids in instanceIDs, with 0 for those left out because they were loaded or queued.
int32_t PersistentManager::LoadFileThreaded(std::string_view path, dynamic_array<int32_t>& localIDs,
                                            dynamic_array<int32_t>& instanceIDs, int32_t count, bool scene,
                                            LoadProgress* progress)
{
  RankedMutex::AutoLock lock(m_Mutex);
  const int32_t index = InsertPathName(path, true);
  SerializedFile* file = GetStreamAtIndex(index);
  if (file == nullptr)
    return 1;

  if (count == -1)
  {
    localIDs.clear();
    file->GetAllFileIDs(localIDs);
    count = int32_t(localIDs.size());
    if (progress != nullptr)
      progress->AddToTotal(count);
  }
  // Keeps the count within the list: 10 with three local ids becomes 3, and a negative count other
  // than -1 becomes 0.
  count = std::clamp(count, 0, int32_t(localIDs.size()));
  instanceIDs.resize_uninitialized(size_t(count));

  if (scene)
  {
    // The block is sized by the largest local id and not by the number of objects: local ids 1, 2
    // and 7 ask for a range up to 7.
    int32_t largest = 0;
    for (int32_t i = 0; i < count; ++i)
      largest = std::max(largest, localIDs[i]);
    // A block the 32-bit id range cannot hold is not made: every object then
    // gets a mapped id, as do negative local ids inside a block.
    int32_t base = 0;
    // Has to come before the ids are made in the loop below, so that they can fall into the block.
    m_Remapper->PreallocateIdRange(index, largest, &base);
  }
  for (int32_t i = 0; i < count; ++i)
    instanceIDs[i] = m_Remapper->GetOrCreateInstanceId(index, localIDs[i]);
  // Objects of an ordinary file that are already live or queued are left out. A scene skips this
  // step.
  if (!scene)
    ClearLoadedInstanceIds(instanceIDs.data(), instanceIDs.size());

  ReadBatchIntoQueue(instanceIDs.data(), localIDs.data(), size_t(count), index, !scene, progress);

  ClearOnDemandSet();
  // Kept until the batch is read, because ReadObjectThreaded asks for the range to decide whether
  // an object pulled in by a reference belongs to the scene.
  if (scene)
    m_Remapper->ClearPreallocatedIdRange();
  return 0;
}

// Run by the loading thread to let the main thread empty the queue in timed slices. The flag opens
// IntegrateThreadedObjectsTimed, and the queue is then polled until it is empty. The caller should
// not hold the main lock, which integration may need.
void PersistentManager::WaitForIntegration()
{
  m_TimedIntegration.store(true);
  for (;;)
  {
    {
      // Held only for the test and released before the sleep; otherwise the main thread's TryLock
      // would fail for the whole wait.
      RankedMutex::AutoLock integration(m_IntegrationMutex);
      if (m_ActivationQueue.empty())
        break;
    }
    BlockingWait([this] { m_Timing.sleep(0.1); });
  }
  // Clearing the flag under the lock waits until nobody else is working on the queue.
  RankedMutex::AutoLock integration(m_IntegrationMutex);
  m_TimedIntegration.store(false);
}

void PersistentManager::IntegrateThreadedObjectsTimed(double budget)
{
  // Does not wait: if no loader has asked for integration or the lock is busy, the work is left
  // for the next call.
  if (!m_TimedIntegration.load() || !m_IntegrationMutex.TryLock())
    return;
  if (!m_ActivationQueue.empty())
  {
    const double start = m_Timing.now();
    // The budget is tested after each object, so one ready object is integrated even with a budget
    // of 0. With a budget of 2 and objects that take 1.5 each, the second still starts at 1.5 and
    // the loop ends at 3.
    do
    {
      ActivationQueue::iterator head = m_ActivationQueue.begin();
      // Objects are integrated strictly in queue order. Ones read on demand behind an unfinished
      // head may be complete earlier, but they wait for it.
      if (!head->completedThreadAwake)
      {
        ErrorString("Stalling Integration because ThreadAwake for object is not completed");
        break;
      }
      IntegrateThreadedObject(head);
      // IntegrateThreadedObject has released the lock, so it must be taken anew for the next
      // round. Returning here needs no unlock, as the lock is not held at this point.
      if (!m_TimedIntegration.load() || !m_IntegrationMutex.TryLock())
        return;
    } while (!m_ActivationQueue.empty() && m_Timing.now() - start <= budget);
  }
  // Reached with the lock held: the queue was empty, its head was unfinished or the budget was
  // used up.
  m_IntegrationMutex.Unlock();
}

// Returns with the integration lock still held, which PostLoadCollectedObjects releases. The two
// must be called as a pair on the same thread.
void PersistentManager::CollectThreadedObjects(PostLoadQueue& queue)
{
  // A game object's consistency check asks whether its components (still
  // queued behind it) can be had, which takes the main lock: it is taken
  // first, as the lock order wants, and held while collecting.
  RankedMutex::AutoLock main(m_Mutex);
  m_IntegrationMutex.Lock();
  // Covers both the registration and the lookups by id below. A consistency check that takes the
  // main lock under it passes the order check, because this thread holds that lock already.
  ObjectTableAutoLock table;
  queue.Reserve(m_ActivationQueue.size());
  // Callers run this once the loader has finished; a node still being read
  // stays queued, since the loader fills it in place. Every ready object is
  // registered before the first consistency check: a game object's check
  // resolves its components, and one still queued would be taken out and
  // post-loaded at once, ahead of the managers of its level.
  dynamic_array<int32_t> collected(kMemTempAlloc);
  collected.reserve(m_ActivationQueue.size());
  while (!m_ActivationQueue.empty() && m_ActivationQueue.front().completedThreadAwake)
  {
    // Copied before the pop destroys the node.
    Object* object = m_ActivationQueue.front().object;
    m_ActivationQueue.pop_front();
    if (object == nullptr)
      continue;
    if (!RegisterInstanceIdUnlocked(object))
    {
      DropObjectWithTakenId(*object);
      continue;
    }
    collected.push_back(object->GetInstanceID());
  }
  // By id: a check may destroy an object collected after it.
  for (int32_t instanceID : collected)
  {
    if (Object* object = FindObjectById(instanceID))
    {
      object->CheckConsistency();
      queue.Add(*object);
    }
  }
}

void PersistentManager::PostLoadCollectedObjects(PostLoadQueue& queue)
{
  // The collected objects are out of the queue and live; a post-load that
  // reads further objects takes the main lock, which must not wait behind a
  // held integration lock (the loader holds the main lock and takes this one).
  m_IntegrationMutex.Unlock();
  // By now every collected object is registered, so a post-load can find the others by id.
  queue.PostLoadAll(kPostLoadThreaded);
}

void PersistentManager::IntegrateThreadedObjects()
{
  // Takes the whole ready part of the queue without a time limit. Unlike the timed form, which
  // finishes one object after another, it registers all of them before the first post-load.
  PostLoadQueue queue;
  CollectThreadedObjects(queue);
  PostLoadCollectedObjects(queue);
}

// Overwrites with 0 each id that is queued or live, and leaves the length and order alone so that
// parallel arrays still match. With 8 queued and 9 live, the list 5, 8, 9 becomes 5, 0, 0.
void PersistentManager::ClearLoadedInstanceIds(int32_t* instanceIDs, size_t count)
{
  {
    RankedMutex::AutoLock integration(m_IntegrationMutex);
    if (!m_ActivationQueue.empty())
    {
      dynamic_array<int32_t> queued(kMemTempAlloc);
      queued.reserve(m_ActivationQueue.size());
      for (const ThreadedObjectActivation& node : m_ActivationQueue)
        queued.push_back(node.instanceID);
      // Sorted once so that each id can be looked up by binary search instead of a walk through
      // the queue.
      std::sort(queued.begin(), queued.end());
      for (size_t i = 0; i < count; ++i)
      {
        if (std::binary_search(queued.begin(), queued.end(), instanceIDs[i]))
          instanceIDs[i] = 0;
      }
    }
  }
  ObjectTableAutoLock table;
  for (size_t i = 0; i < count; ++i)
  {
    if (instanceIDs[i] != 0 && FindObjectById(instanceIDs[i]) != nullptr)
      instanceIDs[i] = 0;
  }
}

// --- Load progress ------------------------------------------------------------------------

void LoadProgress::AddToTotal(int32_t count)
{
  if (count > 0)
    total += count;
}

void LoadProgress::Step()
{
  // Capped at the total, so that extra steps cannot push the value above the weight.
  done = std::min(done + 1, total);
  // With a total of 0 there is nothing to do, which counts as finished and avoids a division by
  // zero. With weight 0.5 and a total of 4, the first step stores 0.125.
  if (value != nullptr)
    value->store(total == 0 ? weight : weight * float(done) / float(total));
}

// --- The player's path table ----------------------------------------------------------------

StandalonePersistentManager::~StandalonePersistentManager() = default;

int32_t StandalonePersistentManager::InsertPathName(std::string_view path, bool create)
{
  LabeledString key = MakeLabeledString(path, kMemSerialization);
  // Only the lookup key is lowered, so "Level0" and "level0" share one index. The path table keeps
  // the spelling seen first, which is the one used to open the file.
  ToLowerInPlace(key);
  auto found = m_PathToIndex.find(key);
  if (found != m_PathToIndex.end())
    return found->second;
  if (!create)
    return -1;
  // Indices are handed out in sequence and are not reused, so an index stored in the remapper
  // keeps its meaning.
  const int32_t index = int32_t(m_IndexToPath.size());
  m_IndexToPath.push_back(MakeLabeledString(path, kMemSerialization));
  m_PathToIndex.emplace(std::move(key), index);
  // Adds the slot that belongs to the new index; without it the index would point past the end of
  // the stream tables.
  AddStreamSlot();
  return index;
}

int32_t StandalonePersistentManager::InsertFileRef(const ExternalFileRef& ref, bool create)
{
  // The player identifies an external file by its path alone; other fields of the reference play
  // no part.
  return InsertPathName(ref.path, create);
}

LabeledString StandalonePersistentManager::GetPathNameAt(int32_t fileIndex)
{
  // An index out of range gives an empty path, which GetStreamAtIndex treats as having no file.
  if (fileIndex < 0 || size_t(fileIndex) >= m_IndexToPath.size())
    return LabeledString();
  return m_IndexToPath[fileIndex];
}

ExternalFileRef StandalonePersistentManager::GetFileRefAt(int32_t fileIndex)
{
  ExternalFileRef ref;
  // Only the path is known here, so the other fields keep their defaults.
  ref.path = GetPathNameAt(fileIndex);
  return ref;
}

// --- Single instance ---------------------------------------------------------------------------

PersistentManager& GetPersistentManager()
{
  // Requires a living manager; code that may run without one uses GetPersistentManagerPtr and
  // tests for null.
  return *gPersistentManager;
}

PersistentManager* GetPersistentManagerPtr()
{
  return gPersistentManager;
}
