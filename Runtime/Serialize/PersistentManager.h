#pragma once
// PersistentManager: the one owner of every open serialized file of the
// running game and the only way objects get from disk into memory.
//
// It numbers every path it hears of (file indices, never written anywhere),
// opens the file behind a path on first need, and turns (file index, local
// id) into a run-time instance id and back through the Remapper. Inside
// object data references are file-relative pairs (m_FileID, m_PathID): file
// id 0 is the file itself, n >= 1 the n-th entry of its externals list. Each
// open file gets two small tables between its own file numbers and the
// manager's indices; the file whose objects are being read sits on top of
// the name-space stack, and the read visitors convert every PPtr against it.
//
// Files stay open until unloaded; the Remapper keeps its entries across an
// unload, so an object read again later gets the same instance id.
//
// An external reference comes from data: it may name only a relative path
// without "..", or a built-in resources file. Anything else is refused with
// an error and the references through it resolve to nothing, so a data file
// cannot make the player open arbitrary files.
//
// Locks, always taken in this order (a thread holding a later one never
// takes an earlier one):
//   1. main lock: file access, object reads, id conversions, the name-space
//      stack and the path tables; recursive, so post-load calls made while
//      it is held may load further objects;
//   2. integration lock: the activation queue of objects read on the
//      loading thread;
//   3. the object-table lock of the instance-id table.
// The registered-paths lock guards only the set of explicitly opened paths
// and is taken last or alone. The order is checked on every acquisition.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <set>
#include <string_view>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/Remapper.h"
#include "Runtime/Serialize/SerializedFile.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Utilities/vector_map.h"

class TypeTree;
class PostLoadQueue;

// How far a threaded load has come. The loader steps it once for every object
// it handled (read or skipped) and publishes weight x done / total into the
// watching operation's progress value (the whole weight for an empty load).
struct LoadProgress
{
  std::atomic<float>* value = nullptr;  // null: nobody watches
  float weight = 1.0f;
  int32_t done = 0;
  int32_t total = 0;

  void AddToTotal(int32_t count);
  // One more object handled; never past the total.
  void Step();
};

// The clock timed integration reads and the sleep of the loading thread's
// waits; tests step both threads with their own.
struct ThreadedLoadTiming
{
  double (*now)();
  void (*sleep)(double seconds);
};

typedef std::set<int32_t, std::less<int32_t>, STLAllocator<int32_t>> InstanceIdSet;

// The path under which the game's data names the built-in resources file.
inline constexpr const char* kDefaultResourcesPath = "library/brimo default resources";
inline constexpr const char* kEditorResourcesPath = "library/brimo editor resources";

// Block cache parameters of files opened from disk.
inline constexpr size_t kPersistentCacheBlockSize = 7168;

// The persistent manager's locks, in the order they are taken. A lock is
// taken only while no lock of a higher rank is held by the same thread, else
// an assert names both (re-entering a lock already held is always fine).
enum PersistentLockRank : int32_t
{
  kPersistentMainLock = 0,
  kPersistentIntegrationLock = 1,
  kPersistentRegisteredPathsLock = 2,
  kPersistentLockRankCount = 3
};

class RankedMutex
{
public:
  explicit RankedMutex(PersistentLockRank rank) : m_Rank(rank) {}
  void Lock();
  bool TryLock();
  void Unlock();

  class AutoLock
  {
  public:
    explicit AutoLock(RankedMutex& m) : m_Mutex(m) { m_Mutex.Lock(); }
    ~AutoLock() { m_Mutex.Unlock(); }
    AutoLock(const AutoLock&) = delete;
    AutoLock& operator=(const AutoLock&) = delete;

  private:
    RankedMutex& m_Mutex;
  };

  // How many times the calling thread holds locks of this rank (any instance).
  static int32_t HeldByThisThread(PersistentLockRank rank);

private:
  void CheckOrder() const;

  Mutex m_Mutex;
  PersistentLockRank m_Rank;
};

class PersistentManager
{
public:
  // options: stored for the embedding code, never read here. cacheBlockCount:
  // resident blocks of each file's cache. Becomes the single instance.
  PersistentManager(int32_t options, int32_t cacheBlockCount);
  virtual ~PersistentManager();
  PersistentManager(const PersistentManager&) = delete;
  PersistentManager& operator=(const PersistentManager&) = delete;

  // --- Path table (supplied by the subclass) --------------------------------
  // File index of the reference's path; -1 when it is new and create is false.
  virtual int32_t InsertFileRef(const ExternalFileRef& ref, bool create) = 0;
  virtual int32_t InsertPathName(std::string_view path, bool create) = 0;
  // The path as first given; empty for an unknown index.
  virtual LabeledString GetPathNameAt(int32_t fileIndex) = 0;
  virtual ExternalFileRef GetFileRefAt(int32_t fileIndex) = 0;

  // The main lock, for callers that string several calls together.
  void Lock() { m_Mutex.Lock(); }
  void Unlock() { m_Mutex.Unlock(); }

  int32_t GetOptions() const { return m_Options; }

  // --- Path remapping ----------------------------------------------------------
  // An empty replacement erases the entry; an existing entry is kept.
  void SetPathRemap(std::string_view path, std::string_view replacement);
  // The replacement (ASCII case ignored), else the absolute form of path.
  LabeledString RemapPath(std::string_view path);

  // --- Opening and closing files ----------------------------------------------
  // The open file of the index, opened on first need; null when the path is
  // empty, missing or refused. Caller holds the main lock.
  SerializedFile* GetStreamAtIndex(int32_t fileIndex);
  SerializedFile* GetSerializedFileAtPath(std::string_view path);
  bool OpenStreamAtPath(std::string_view pathName, std::string_view absolutePath);
  // A file held in memory (size bytes from data, the file starting at
  // dataOffset). The memory must outlive the stream.
  bool OpenStreamFromMemory(std::string_view pathName, const uint8_t* data, size_t dataOffset, size_t size);
  // A file held in blocks of kSerializedFileMemoryBlockSize bytes (a web
  // stream's decompressed data), lying between offset and end. The blocks
  // must outlive the stream. False, with nothing mounted, when the file is
  // refused.
  bool LoadMemoryStream(std::string_view pathName, const uint8_t* const* blocks, size_t offset, size_t end);
  // Like OpenStreamAtPath with the caller's options and offset; false when
  // the slot is already occupied.
  bool OpenStreamAtOffset(std::string_view pathName, std::string_view absolutePath, uint32_t options, size_t dataOffset);
  bool IsStreamLoaded(std::string_view path);
  bool IsStreamPathRegistered(std::string_view path);
  void UnloadStream(std::string_view path);
  // Closes every file opened on demand; returns how many.
  int32_t UnloadUnusedStreams();

  // --- Identity ----------------------------------------------------------------
  int32_t LocalIdToInstanceId(std::string_view path, int32_t localID);
  // Relative to the file on top of the name-space stack.
  int32_t SerializedRefToInstanceId(SerializedObjectRef ref);
  SerializedObjectRef InstanceIdToSerializedRef(int32_t instanceID);
  LabeledString GetPathNameOfInstanceId(int32_t instanceID);
  // Opens the file when needed; -1 when the object is absent or destroyed.
  int32_t GetStoredClassId(std::string_view path, int32_t localID);
  void CollectLoadedInstanceIdsAtPath(std::string_view path, InstanceIdSet& out);
  // Later reads of the file's objects get new ids; false for an unknown path.
  bool ForgetInstanceIdsAtPath(std::string_view path);
  // After the global managers: file ids continue from 10000, run-time ids
  // from -10000.
  void ReserveLowInstanceIds();

  // --- Objects -----------------------------------------------------------------
  // The load-on-miss of LoadObjectById. On the main thread it reads and
  // post-loads the object, or integrates it when the loading thread queued
  // it; an id still being read there gives null. On any other thread it is
  // ReadObjectThreaded, so a reference met while loading never makes a
  // second object under a queued id.
  Object* ReadObject(int32_t instanceID);
  // Reads the stored data again into the object itself.
  bool ReloadFromDisk(Object* object);
  // Mode 1 or 2: marked destroyed in its file, never read again; mode 0:
  // unloaded, readable later under a new id. Clears the persistent flag.
  void DetachObjectFromFile(int32_t instanceID, int32_t mode);
  bool IsObjectAvailable(int32_t instanceID);

  // --- Loading thread ----------------------------------------------------------
  // Objects read on the loading thread are made without entering the
  // instance-id table and parked in the activation queue until the main
  // thread integrates them. Each call holds the main lock for its whole batch.
  //
  // One object for a reference met while reading.
  Object* ReadObjectThreaded(int32_t instanceID);
  // A list of objects (asset bundles); ids already live or queued, and ids
  // that name nothing stored, only advance the progress.
  void ReadObjectsThreaded(const int32_t* instanceIDs, size_t count, LoadProgress* progress);
  // The first count local ids of the file (count -1: every loadable object
  // of the file, which localIDs receives). instanceIDs receives their ids.
  // With the scene flag the ids come from one arithmetic block of the
  // Remapper (base + 2 x local id) and the objects belong to the scene, not
  // the file; a local id the block cannot hold gets a mapped id. 0 on
  // success, 1 when the path or its file cannot be had.
  int32_t LoadFileThreaded(std::string_view path, dynamic_array<int32_t>& localIDs,
                           dynamic_array<int32_t>& instanceIDs, int32_t count, bool scene, LoadProgress* progress);
  // Loading thread, without the main lock: turns timed integration on and
  // waits until the main thread has integrated everything queued.
  void WaitForIntegration();

  // --- Integration (main thread) -------------------------------------------------
  // Integrates queued objects for about budget seconds, at least one per
  // call; only while a loader waits in WaitForIntegration, and never waits
  // for the integration lock.
  void IntegrateThreadedObjectsTimed(double budget);
  // Everything queued now, in post-load group order.
  void IntegrateThreadedObjects();
  // The same in two steps: Collect registers every completely read object and
  // returns holding the integration lock; PostLoadCollected releases it and
  // gives the objects their post-load call.
  void CollectThreadedObjects(PostLoadQueue& queue);
  void PostLoadCollectedObjects(PostLoadQueue& queue);
  // Zeroes every id of the array that is queued or already live.
  void ClearLoadedInstanceIds(int32_t* instanceIDs, size_t count);

  void SetThreadedLoadTiming(const ThreadedLoadTiming& timing) { m_Timing = timing; }
  const ThreadedLoadTiming& GetThreadedLoadTiming() const { return m_Timing; }

  // The queued object of the id, complete or not (null while it is still
  // being read); *queued tells whether the id is queued at all.
  Object* FindInActivationQueue(int32_t instanceID, bool* queued = nullptr);
  // Takes a completely read queued object out and integrates it now; null
  // when it is not queued or not complete (*queued tells which). Caller
  // holds the main lock.
  Object* TakeReadyQueuedObject(int32_t instanceID, bool* queued = nullptr);
  bool IsQueuedOrLoadingOnDemand(int32_t instanceID);
  bool HasThreadedObjects();

  Remapper& GetRemapper() { return *m_Remapper; }

  // Pushes a file index for the reads inside the scope.
  class NameSpaceScope
  {
  public:
    NameSpaceScope(PersistentManager& manager, int32_t fileIndex) : m_Manager(manager)
    {
      m_Manager.m_NameSpaceStack.push_back(fileIndex);
    }
    ~NameSpaceScope() { m_Manager.m_NameSpaceStack.pop_back(); }
    NameSpaceScope(const NameSpaceScope&) = delete;
    NameSpaceScope& operator=(const NameSpaceScope&) = delete;

  private:
    PersistentManager& m_Manager;
  };

  // Whether data may name this external path (see the header comment).
  static bool IsAllowedExternalPath(std::string_view path);

protected:
  // The subclass grows the per-index tables when it adds a path.
  void AddStreamSlot();
  size_t GetStreamSlotCount() const { return m_Streams.size(); }

private:
  struct StreamNameSpace
  {
    SerializedFile* stream;
    int32_t highestID;
    bool openedExplicitly;
    bool loadedFromMemory;
    bool refusalReported;  // the header refusal of its file was logged
  };
  typedef vector_map<int32_t, int32_t> IndexMap;

  struct ThreadedObjectActivation
  {
    int32_t instanceID;
    const TypeTree* oldType;
    Object* object;
    bool didTypeTreeChange;
    bool completedThreadAwake;
  };
  typedef std::list<ThreadedObjectActivation, PoolNodeAllocator<ThreadedObjectActivation>> ActivationQueue;

  bool IsValidIndex(int32_t fileIndex) const { return fileIndex >= 0 && size_t(fileIndex) < m_Streams.size(); }
  void RegisterStreamNameSpace(int32_t fileIndex);
  void CloseStream(int32_t fileIndex);
  void AddRegisteredPath(std::string_view path);
  void RemoveRegisteredPath(std::string_view path);
  // Shared by the two explicit openers; occupiedFails refuses a used slot.
  // Shared by the two memory openers; the initializer fills the new file.
  template <class Initialize>
  bool OpenMemoryStream(std::string_view pathName, Initialize&& initialize);
  bool OpenExplicitStream(std::string_view pathName, std::string_view absolutePath, uint32_t options,
                          size_t dataOffset, bool occupiedFails);
  bool ReadIntoObject(const SerializedObjectIdentifier& where, int32_t instanceID, Object*& object);
  // Under the integration lock: registers the object and gives it its
  // post-load call (the lock is released before the call). Returns it, or
  // null when there was none or its id was taken (it is then dropped).
  Object* IntegrateThreadedObject(ActivationQueue::iterator node);
  // Appends a node for the id and reads the object into it (ThreadAwake
  // included); caller holds the main lock and has pushed the file's index.
  Object* ReadIntoActivationQueue(SerializedFile& file, int32_t instanceID, int32_t localID, bool persistent,
                                  bool onDemand);
  // Reads the listed objects of the file on top of the name-space stack;
  // ids 0, ids read earlier in the batch and on-demand reads are skipped.
  void ReadBatchIntoQueue(const int32_t* instanceIDs, const int32_t* localIDs, size_t count, int32_t fileIndex,
                          bool persistent, LoadProgress* progress);
  void ClearOnDemandSet();
  bool IsLoadingOnDemand(int32_t instanceID);

  dynamic_array<StreamNameSpace> m_Streams;
  std::vector<IndexMap, STLAllocator<IndexMap>> m_GlobalToLocal;
  std::vector<IndexMap, STLAllocator<IndexMap>> m_LocalToGlobal;
  Remapper* m_Remapper;
  std::vector<std::pair<LabeledString, LabeledString>, STLAllocator<std::pair<LabeledString, LabeledString>>> m_PathRemap;
  int32_t m_CacheBlockCount;
  dynamic_array<int32_t> m_NameSpaceStack;
  int32_t m_Options;
  std::multiset<LabeledString, std::less<LabeledString>, STLAllocator<LabeledString>> m_RegisteredPaths;
  RankedMutex m_Mutex;
  RankedMutex m_IntegrationMutex;
  RankedMutex m_RegisteredPathsMutex;
  MemoryPool m_NodePool;
  ActivationQueue m_ActivationQueue;
  InstanceIdSet m_OnDemandThreadLoadedObjects;
  std::atomic<bool> m_TimedIntegration;
  ThreadedLoadTiming m_Timing;
};

// The player's path table: paths compared with ASCII capitals folded, kept in
// the form first given.
class StandalonePersistentManager : public PersistentManager
{
public:
  StandalonePersistentManager(int32_t options, int32_t cacheBlockCount) : PersistentManager(options, cacheBlockCount) {}
  ~StandalonePersistentManager() override;

  int32_t InsertFileRef(const ExternalFileRef& ref, bool create) override;
  int32_t InsertPathName(std::string_view path, bool create) override;
  LabeledString GetPathNameAt(int32_t fileIndex) override;
  ExternalFileRef GetFileRefAt(int32_t fileIndex) override;

private:
  std::map<LabeledString, int32_t, std::less<LabeledString>, STLAllocator<std::pair<const LabeledString, int32_t>>> m_PathToIndex;
  std::vector<LabeledString, STLAllocator<LabeledString>> m_IndexToPath;
};

// The single instance; GetPersistentManagerPtr is null before and after it.
PersistentManager& GetPersistentManager();
PersistentManager* GetPersistentManagerPtr();

// Holds the single instance's main lock for a scope (nothing when there is
// none), for callers that take the object-table lock and may then reach the
// persistent manager: the main lock must come first.
class PersistentMainAutoLock
{
public:
  PersistentMainAutoLock() : m_Manager(GetPersistentManagerPtr())
  {
    if (m_Manager != nullptr)
      m_Manager->Lock();
  }
  ~PersistentMainAutoLock()
  {
    if (m_Manager != nullptr)
      m_Manager->Unlock();
  }
  PersistentMainAutoLock(const PersistentMainAutoLock&) = delete;
  PersistentMainAutoLock& operator=(const PersistentMainAutoLock&) = delete;

private:
  PersistentManager* m_Manager;
};
