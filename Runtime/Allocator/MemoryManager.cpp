/*
 * Routes labelled requests through a table that is filled once, when the manager is first asked
 * for and built in a static arena. Temporary labels try the calling thread's stack block before
 * the general path, and use the default heap on threads that have no block from ThreadInitialize.
 * A release starts from its label, then searches the allocators by address, and ends at the system
 * heap when nobody claims the pointer. The reports are formatted into fixed buffers, so running
 * out of memory can still be described.
 */
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/DynamicHeapAllocator.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/SystemHeapAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include "Runtime/Utilities/LogAssert.h"
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

namespace
{
#if BRIMO_SYSTEM_HEAP
typedef SystemHeapAllocator HeapAllocator;
// The system heap variant takes just a name; the sizes are accepted so that the constructor can
// call either MakeHeap alike.
HeapAllocator* MakeHeap(void* at, size_t, size_t, const char* name) { return new (at) SystemHeapAllocator(name); }
#else
typedef DynamicHeapAllocator HeapAllocator;
HeapAllocator* MakeHeap(void* at, size_t poolSize, size_t split, const char* name)
{
  return new (at) DynamicHeapAllocator(poolSize, split, name);
}
#endif

// Rounds up to a multiple of 64, which keeps every slot on the arena's 64-byte alignment: 1 gives
// 64, 64 stays 64, 65 gives 128.
constexpr size_t Slot(size_t bytes) { return (bytes + 63) & ~size_t(63); }
constexpr int kHeapCount = 5;
// Has to cover every ArenaSlot request, so another object placed in the arena needs its slot added
// to this sum.
constexpr size_t kArenaSize = Slot(sizeof(MemoryManager)) + Slot(sizeof(ThreadTempAllocator)) + kHeapCount * Slot(sizeof(HeapAllocator));

// The manager and its allocators live here, in the program image, never on the heap.
alignas(64) unsigned char g_Arena[kArenaSize];
size_t g_ArenaUsed = 0;
// Constant-initialised, so it already works when a static constructor in another file makes the
// first allocation.
constinit std::mutex g_CreateLock;

// Hands out consecutive slots and never takes one back. Calls come from Create and the constructor
// it runs, so g_CreateLock guards the plain counter.
void* ArenaSlot(size_t bytes)
{
  if (g_ArenaUsed + Slot(bytes) > kArenaSize)
    return nullptr;
  void* p = g_Arena + g_ArenaUsed;
  g_ArenaUsed += Slot(bytes);
  return p;
}


bool IsQuiet(int options) { return (options & kAllocateOptionReturnNullIfOutOfMemory) != 0; }

[[noreturn]] void OutOfMemoryAndExit(size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
  OutOfMemoryError(size, alignment, label, line, file);
  // Callers do not check for null: going on would only crash later, further from the cause.
  std::abort();
}

void ReportForeignTempFree()
{
  ErrorString("Temporary memory was released on a thread that did not allocate it; the release is ignored");
}
}

// Constant initialisation matters here: a dynamic initialiser could run late and reset a manager
// that an earlier static constructor had already brought up.
constinit std::atomic<MemoryManager*> MemoryManagerDetail::g_Instance{nullptr};

// Slow path of GetMemoryManager. Threads that race here queue on the lock, and the second load
// lets the later ones pick up the finished manager instead of building another.
MemoryManager* MemoryManagerDetail::Create()
{
  std::lock_guard<std::mutex> lock(g_CreateLock);
  MemoryManager* m = g_Instance.load(std::memory_order_acquire);
  if (m == nullptr)
  {
    m = new (ArenaSlot(sizeof(MemoryManager))) MemoryManager();
    // Stored after the constructor has finished, and paired with the acquire load in
    // GetMemoryManager, so a thread that sees the pointer also sees the filled tables. The
    // constructor must not allocate through the manager: it would still find null and enter Create
    // again with the lock held.
    g_Instance.store(m, std::memory_order_release);
  }
  return m;
}

MemoryManager::MemoryManager()
{
  m_ThreadTempAllocator = new (ArenaSlot(sizeof(ThreadTempAllocator))) ThreadTempAllocator("ALLOC_TEMP_THREAD");
  struct HeapSpec
  {
    const char* name;
    size_t poolSize;
    size_t split;
  };
  // Row order is tied to the made[0] to made[4] picks below; swapping rows would move labels to
  // another heap.
  const HeapSpec heaps[kHeapCount] = {
    {"ALLOC_DEFAULT", kDefaultPoolSize, kDefaultSplitSize},
    {"ALLOC_GFX", kDefaultPoolSize, 0},
    {"ALLOC_TYPETREE", kDefaultPoolSize, 0},
    {"ALLOC_CACHEOBJECTS", kDefaultPoolSize, 0},
    {"ALLOC_PROFILER", kProfilerPoolSize, 0},
  };
  // Index 0 makes address searches ask the thread dispatcher before the heaps.
  m_Allocators[m_NumAllocators++] = m_ThreadTempAllocator;
  BaseAllocator* made[kHeapCount];
  for (int i = 0; i < kHeapCount; ++i)
  {
    void* at = ArenaSlot(sizeof(HeapAllocator));
    made[i] = at ? MakeHeap(at, heaps[i].poolSize, heaps[i].split, heaps[i].name) : nullptr;
    m_Allocators[m_NumAllocators++] = made[i];
  }
  BaseAllocator* defaultAlloc = made[0];
  BaseAllocator* gfx = made[1];
  BaseAllocator* typeTree = made[2];
  BaseAllocator* cacheObjects = made[3];
  BaseAllocator* profiler = made[4];

  // This blanket assignment must come first, since the loops after it override single labels.
  for (int id = 0; id < kMemLabelCount; ++id)
    m_AllocatorMap[id] = defaultAlloc;
  for (MemLabelId id : {kMemDynamicGeometry, kMemVertexData, kMemImmediateGeometry, kMemGeometry, kMemBatchedGeometry, kMemTexture})
    m_AllocatorMap[id] = gfx;
  for (MemLabelId id : {kMemTextureCache, kMemSerialization, kMemFile})
    m_AllocatorMap[id] = cacheObjects;
  m_AllocatorMap[kMemTypeTree] = typeTree;
  for (MemLabelId id : {kMemProfiler, kMemMemoryProfiler, kMemMemoryProfilerString})
    m_AllocatorMap[id] = profiler;
  // Starts at the separator, so ids 73 to 146 use the dispatcher, the same range that IsTempLabel
  // accepts.
  for (int id = kMemLabelSeperatorId; id < kMemLabelTableSize; ++id)
    m_AllocatorMap[id] = m_ThreadTempAllocator;
}

BaseAllocator* MemoryManager::GetAllocator(MemLabelId label)
{
  if (label < 0 || label >= kMemLabelTableSize)
    return nullptr;   // 147 has no allocator, and no custom allocators are registered
  BaseAllocator* a = m_AllocatorMap[label];
  // The answer depends on the calling thread, so one temporary label can lead to different
  // allocators at allocation and release. Deallocate copes by searching.
  if (a == m_ThreadTempAllocator && ThreadTempAllocator::GetCurrent() == nullptr)
    return m_AllocatorMap[kMemDefaultId];
  return a;
}

BaseAllocator* MemoryManager::GetAllocatorContainingPtr(const void* p)
{
  for (int i = 0; i < m_NumAllocators; ++i)
  {
    if (m_Allocators[i] != nullptr && m_Allocators[i]->Contains(p))
      return m_Allocators[i];
  }
  return nullptr;
}

void* MemoryManager::Allocate(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
  // Null is the normal result for zero bytes, with no report even when the quiet option is absent.
  if (size == 0)
    return nullptr;
  // Temporary memory that fits in the thread's block takes no dispatch at all.
  if (IsTempLabel(label))
  {
    if (StackAllocator* stack = ThreadTempAllocator::GetCurrent())
    {
      if (void* p = stack->AllocateInBlock(size, alignment))
        return p;
    }
  }
  // Reached by heap labels and by temporary requests the block could not take. A label outside the
  // table, such as 147, has no allocator and is handled as out of memory.
  BaseAllocator* a = GetAllocator(label);
  void* p = a ? a->Allocate(size, alignment) : nullptr;
  if (p == nullptr && !IsQuiet(options))
    OutOfMemoryAndExit(size, alignment, label, line, file);
  return p;
}

// Null p allocates and zero size releases, as with realloc. Otherwise the request goes to the
// allocator that owns p, so passing a different label does not move the block to that label's
// heap.
void* MemoryManager::Reallocate(void* p, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
  if (p == nullptr)
    return Allocate(size, alignment, label, options, file, line);
  if (size == 0)
  {
    Deallocate(p, label);
    return nullptr;
  }
  BaseAllocator* a = GetAllocator(label);
  // The label is a first guess that the address must confirm. If p came from the graphics heap but
  // the label is kMemDefault, the search finds the real owner.
  if (a == nullptr || !a->Contains(p))
    a = GetAllocatorContainingPtr(p);
  void* result;
  if (a != nullptr)
    result = a->Reallocate(p, size, alignment);
  else if (StackAllocator::IsInsideAnyStackBlock(p))
  {
    ReportForeignTempFree();
    return nullptr;
  }
  else
    result = realloc(p, size);   // memory obtained before or outside the manager
  if (result == nullptr && !IsQuiet(options))
    OutOfMemoryAndExit(size, alignment, label, line, file);
  return result;
}

// Each step runs only if the earlier ones declined p, so a pointer is handed back once; the order
// goes from the cheap checks to the full search.
void MemoryManager::Deallocate(void* p, MemLabelId label)
{
  if (p == nullptr)
    return;
  if (IsTempLabel(label))
  {
    // ThreadCleanup may have orphaned the block p lies in. Such a block is no longer the current
    // one of its thread, so the check below would not recognise it.
    if (StackAllocator::ReleaseIfOrphaned(p))
      return;
    // The thread's own block: what its dispatcher's TryDeallocate would do, directly.
    StackAllocator* stack = ThreadTempAllocator::GetCurrent();
    // A null last pointer means the stack holds nothing, the same test ThreadCleanup uses.
    if (stack != nullptr && stack->GetLastPointer() != nullptr && stack->IsInBlock(p))
    {
      stack->Release(p);
      return;
    }
  }
  BaseAllocator* a = GetAllocator(label);
  if (a != nullptr && a->TryDeallocate(p))
    return;
  a = GetAllocatorContainingPtr(p);
  if (a != nullptr)
    a->Deallocate(p);
  else if (StackAllocator::IsInsideAnyStackBlock(p))
    ReportForeignTempFree();   // another thread's stack block: never the system heap's to free
  else
    free(p);
}

void MemoryManager::ThreadInitialize(size_t size)
{
  GetMemoryManager();
  // A repeated call keeps the thread's first block, whatever size is asked for.
  if (kUsesSystemHeap || ThreadTempAllocator::GetCurrent() != nullptr)
    return;
  ThreadTempAllocator::SetCurrent(new StackAllocator(size, "ALLOC_TEMP_THREAD"));
}

void MemoryManager::ThreadCleanup()
{
  StackAllocator* a = ThreadTempAllocator::GetCurrent();
  // Cleared before the block goes, so temporary requests made during the delete use the default
  // heap rather than the dying stack.
  ThreadTempAllocator::SetCurrent(nullptr);
  // Freeing the block under memory a caller still holds would send its later
  // release to the system heap with a pointer into the middle of a block.
  if (a != nullptr && a->GetLastPointer() != nullptr)
    a->Orphan();
  else
    delete a;
}

// --- Reports ---------------------------------------------------------------

void MemoryReportText::Append(const char* format, ...)
{
  if (length + 1 >= capacity)
    return;
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(data + length, capacity - length, format, ap);
  va_end(ap);
  // vsnprintf returns the untruncated length, so a cut text is clamped: with capacity 100, length
  // 90 and n 20, length becomes 99, the terminator's place. A negative n leaves it unchanged.
  if (n > 0)
    length = length + size_t(n) < capacity ? length + size_t(n) : capacity - 1;
}

void AppendMemoryOverview(MemoryReportText& out, BaseAllocator* const* allocators, int count, BaseAllocator* histogramAllocator)
{
  constexpr int kHistogramSize = 30;
  out.Append("Memory overview\n\n");
  for (int i = 0; i < count; ++i)
  {
    BaseAllocator* a = allocators[i];
    if (a == nullptr)
      continue;
    out.Append("\n[ %s ] used: %zuB | peak: %zuB | reserved: %zuB \n", a->GetName(), a->GetAllocatedMemorySize(),
               a->GetPeakAllocatedMemorySize(), a->GetReservedSizeTotal());
    // Null entries were skipped above, so a null histogramAllocator matches nothing and no
    // histogram is printed.
    if (a != histogramAllocator)
      continue;
    uint32_t used[kHistogramSize] = {};
    uint32_t freeBlocks[kHistogramSize] = {};
    a->GetUsedBlockCounts(used, kHistogramSize);
    a->GetFreeBlockCounts(freeBlocks, kHistogramSize);
    out.Append("%-15s|%10s|%10s|\n", "Size", "Num Used", "Num Free");
    // The last entry gathers every larger block and is not printed.
    for (int row = 0; row < kHistogramSize - 1; ++row)
    {
      if (used[row] == 0 && freeBlocks[row] == 0)
        continue;
      // Row k covers 2^k to 2^(k+1)-1 bytes: row 4 prints 16-31, and the last printed row, 28,
      // ends at 536870911.
      out.Append("%7u-%-7u|%10u|%10u|\n", 1u << row, (1u << (row + 1)) - 1, used[row], freeBlocks[row]);
    }
  }
}

// The figures are collected in a local buffer before text grows, so that growth cannot alter them.
// Output beyond 8191 characters is cut.
void MemoryManager::PrintMemoryOverview(std::string& text, MemLabelId label)
{
  char buffer[8192];
  MemoryReportText out{buffer, sizeof(buffer), 0};
  AppendMemoryOverview(out, m_Allocators, m_NumAllocators, GetAllocator(label));
  text.append(buffer, out.length);
}

void FormatOutOfMemoryReport(MemoryReportText& out, size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
  out.Append("Could not allocate memory: System out of memory!\n");
  out.Append("Trying to allocate: %zuB with %d alignment. MemoryLabel: %s\n", size, int(alignment), GetMemoryLabelName(label));
  out.Append("Allocation happend at: Line:%d in %s\n", line, file ? file : "");
  MemoryManager& m = GetMemoryManager();
  BaseAllocator* all[MemoryManager::kMaxAllocators];
  for (int i = 0; i < m.GetAllocatorCount(); ++i)
    all[i] = m.GetAllocatorAt(i);
  AppendMemoryOverview(out, all, m.GetAllocatorCount(), m.GetAllocator(label));
}

void OutOfMemoryError(size_t size, size_t alignment, MemLabelId label, int line, const char* file)
{
  // The report must not need memory itself: one static buffer, one report at a time.
  static char buffer[30720];
  static constinit std::mutex reportLock;
  // Per thread, so a failure on another thread waits for the lock and still gets its full report.
  static constinit thread_local bool reporting = false;
  // If logging itself runs out of memory, the nested call ends here with one plain line instead of
  // locking reportLock twice on the same thread.
  if (reporting)
  {
    fputs("Could not allocate memory: System out of memory!\n", stderr);
    return;
  }
  reporting = true;
  {
    std::lock_guard<std::mutex> lock(reportLock);
    MemoryReportText out{buffer, sizeof(buffer), 0};
    FormatOutOfMemoryReport(out, size, alignment, label, line, file);
    LogPrintf("%s", buffer);
    LogMessage(buffer, 0, __FILE__, __LINE__, kLogModeFatal);
  }
  // Callers such as the non-throwing new carry on afterwards, and their next failure must be
  // reported in full again.
  reporting = false;
}

// --- Labelled entry points -------------------------------------------------

void* AllocateAlignedWithLabel(size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
  return GetMemoryManager().Allocate(size, alignment, label, options, file, line);
}

// Without the quiet option, a nonzero size either yields memory or ends the process.
void* AllocateWithLabel(size_t size, MemLabelId label, const char* file, int line)
{
  return GetMemoryManager().Allocate(size, kDefaultMemoryAlignment, label, kAllocateOptionNone, file, line);
}

void* ReallocateAlignedWithLabel(void* ptr, size_t size, size_t alignment, MemLabelId label, int options, const char* file, int line)
{
  return GetMemoryManager().Reallocate(ptr, size, alignment, label, options, file, line);
}

void FreeWithLabel(void* ptr, MemLabelId label)
{
  GetMemoryManager().Deallocate(ptr, label);
}
