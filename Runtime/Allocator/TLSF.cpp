/*
 * Runs a heap inside one caller-supplied pool, finding free memory through bitmaps instead of
 * scanning. Blocks lie back to back and are walked by their sizes, while free ones are also linked
 * into lists chosen by size. An allocation unlinks a block, splits off what it does not need and
 * lists the remainder; a release merges with free neighbours on both sides before listing the
 * result, so two free blocks never stay adjacent. All state lives in the pool and no lock is
 * taken, so calls on one heap must be serialised by the caller.
 */
#include "Runtime/Allocator/TLSF.h"
#include <cstdio>
#include <cstring>

using namespace tlsf;

namespace
{
struct Block
{
  // Valid only while the previous block is free.
  Block* prevPhys;
  // Payload size; bit 0 block free, bit 1 previous block free.
  size_t size;
  // Only present while the block is free (they lie in the payload).
  Block* nextFree;
  Block* prevFree;
};

// Sizes are multiples of 16, which leaves the low bits of the size word free for flags.
constexpr size_t kBlockFreeBit = 1;
constexpr size_t kPrevFreeBit = 2;
constexpr size_t kFlagBits = kBlockFreeBit | kPrevFreeBit;

struct Control
{
  // Its links absorb the writes made when the first or last block of a list is unlinked, so those
  // paths need no null checks.
  Block nullBlock;   // end of every free list
  uint32_t flBitmap;
  uint32_t slBitmap[kFLIndexCount];
  Block* blocks[kFLIndexCount][kSLIndexCount];
  Block* firstBlock;
};

constexpr size_t kControlSize = (sizeof(Control) + kAlignSize - 1) & ~(kAlignSize - 1);

int Fls(size_t v) { return v == 0 ? -1 : 63 - __builtin_clzll(v); }
int Ffs(uint32_t v) { return v == 0 ? -1 : __builtin_ctz(v); }

size_t BlockSize(const Block* b) { return b->size & ~kFlagBits; }
void SetBlockSize(Block* b, size_t s) { b->size = s | (b->size & kFlagBits); }
// Real blocks hold at least 16 bytes, so size 0 identifies the sentinel at the end of the pool.
bool IsLast(const Block* b) { return BlockSize(b) == 0; }
bool IsFree(const Block* b) { return (b->size & kBlockFreeBit) != 0; }
void SetFree(Block* b) { b->size |= kBlockFreeBit; }
void SetUsed(Block* b) { b->size &= ~kBlockFreeBit; }
bool IsPrevFree(const Block* b) { return (b->size & kPrevFreeBit) != 0; }
void SetPrevFree(Block* b) { b->size |= kPrevFreeBit; }
void SetPrevUsed(Block* b) { b->size &= ~kPrevFreeBit; }

char* BlockToPtr(const Block* b) { return reinterpret_cast<char*>(const_cast<Block*>(b)) + kBlockHeaderSize; }
Block* PtrToBlock(const void* p) { return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(p)) - kBlockHeaderSize); }
Block* BlockNext(const Block* b) { return reinterpret_cast<Block*>(BlockToPtr(b) + BlockSize(b)); }

Block* LinkNext(Block* b)
{
  Block* next = BlockNext(b);
  next->prevPhys = b;
  return next;
}

void MarkAsFree(Block* b)
{
  Block* next = LinkNext(b);
  SetPrevFree(next);
  SetFree(b);
}

void MarkAsUsed(Block* b)
{
  // The next block's prevPhys is left stale; clearing its flag is what marks it as not to be read.
  SetPrevUsed(BlockNext(b));
  SetUsed(b);
}

size_t AdjustRequestSize(size_t size)
{
  // 0 doubles as the failure value. The limit is itself a multiple of 16, so rounding cannot pass
  // it: 1 becomes 16, 20 becomes 32.
  if (size == 0 || size > kBlockSizeMax)
    return 0;
  size_t aligned = (size + kAlignSize - 1) & ~(kAlignSize - 1);
  return aligned < kBlockSizeMin ? kBlockSizeMin : aligned;
}

void MappingInsert(size_t size, int* fl, int* sl)
{
  if (size < kSmallBlockSize)
  {
    *fl = 0;
    *sl = int(size / (kSmallBlockSize / kSLIndexCount));
  }
  else
  {
    // The xor strips the leading bit, leaving the 32nd of the power-of-two range. For 1552, f is
    // 10, 1552 >> 5 is 48, and the result is class 2, list 16, which covers 1536 to 1567.
    int f = Fls(size);
    *sl = int(size >> (f - kSLIndexCountLog2)) ^ (1 << kSLIndexCountLog2);
    *fl = f - (kFLIndexShift - 1);
  }
}

// Rounds up to the next list boundary, so every block of the list found fits.
void MappingSearch(size_t size, int* fl, int* sl)
{
  // For 1552 this adds 31, giving list 17, which starts at 1568. List 16 is skipped because it may
  // hold a block of only 1536 bytes.
  if (size >= kSmallBlockSize)
    size += (size_t(1) << (Fls(size) - kSLIndexCountLog2)) - 1;
  MappingInsert(size, fl, sl);
}

Block* SearchSuitableBlock(Control* c, int* fl, int* sl)
{
  // Rounding up a request close to 4 GiB can carry into class 24, one past the last.
  if (*fl >= kFLIndexCount)
    return nullptr;
  uint32_t slMap = c->slBitmap[*fl] & (~0u << *sl);
  if (slMap == 0)
  {
    // Every list in a higher class fits, so the lowest non-empty one is taken. The guard avoids a
    // shift by 32, which is undefined.
    uint32_t flMap = *fl + 1 >= 32 ? 0 : c->flBitmap & (~0u << (*fl + 1));
    if (flMap == 0)
      return nullptr;
    *fl = Ffs(flMap);
    slMap = c->slBitmap[*fl];
  }
  *sl = Ffs(slMap);
  return c->blocks[*fl][*sl];
}

void RemoveFreeBlock(Control* c, Block* b, int fl, int sl)
{
  Block* prev = b->prevFree;
  Block* next = b->nextFree;
  next->prevFree = prev;
  prev->nextFree = next;
  if (c->blocks[fl][sl] == b)
  {
    c->blocks[fl][sl] = next;
    // The bitmaps must follow the lists exactly: a bit left set on an empty list would make the
    // search return the null block.
    if (next == &c->nullBlock)
    {
      c->slBitmap[fl] &= ~(1u << sl);
      if (c->slBitmap[fl] == 0)
        c->flBitmap &= ~(1u << fl);
    }
  }
}

void InsertFreeBlock(Control* c, Block* b, int fl, int sl)
{
  Block* current = c->blocks[fl][sl];
  b->nextFree = current;
  b->prevFree = &c->nullBlock;
  current->prevFree = b;
  c->blocks[fl][sl] = b;
  c->flBitmap |= 1u << fl;
  c->slBitmap[fl] |= 1u << sl;
}

void BlockRemove(Control* c, Block* b)
{
  int fl, sl;
  // The list is derived from the current size, so a block must be unlinked before its size
  // changes.
  MappingInsert(BlockSize(b), &fl, &sl);
  RemoveFreeBlock(c, b, fl, sl);
}

void BlockInsert(Control* c, Block* b)
{
  int fl, sl;
  MappingInsert(BlockSize(b), &fl, &sl);
  InsertFreeBlock(c, b, fl, sl);
}

// The remainder needs its own header and a minimal payload: cutting to 64 bytes requires a block
// of at least 96.
bool CanSplit(const Block* b, size_t size) { return BlockSize(b) >= kBlockHeaderSize + kBlockSizeMin + size; }

Block* Split(Block* b, size_t size)
{
  Block* remaining = reinterpret_cast<Block*>(BlockToPtr(b) + size);
  size_t remainSize = BlockSize(b) - (size + kBlockHeaderSize);
  // This header lies in old payload bytes, so it is cleared before SetBlockSize, which preserves
  // the flag bits. Cutting 256 bytes to 64 leaves a remainder of 176.
  remaining->size = 0;
  SetBlockSize(remaining, remainSize);
  SetBlockSize(b, size);
  MarkAsFree(remaining);
  return remaining;
}

Block* Absorb(Block* prev, Block* b)
{
  // The absorbed header becomes payload too, and LinkNext points the block after it back at the
  // merged one.
  SetBlockSize(prev, BlockSize(prev) + BlockSize(b) + kBlockHeaderSize);
  LinkNext(prev);
  return prev;
}

Block* MergePrev(Control* c, Block* b)
{
  if (IsPrevFree(b))
  {
    Block* prev = b->prevPhys;
    BlockRemove(c, prev);
    b = Absorb(prev, b);
  }
  return b;
}

Block* MergeNext(Control* c, Block* b)
{
  Block* next = BlockNext(b);
  // The sentinel is marked used, so merging stops at the end of the pool.
  if (IsFree(next))
  {
    BlockRemove(c, next);
    b = Absorb(b, next);
  }
  return b;
}

void TrimFree(Control* c, Block* b, size_t size)
{
  if (CanSplit(b, size))
  {
    Block* remaining = Split(b, size);
    LinkNext(b);
    SetPrevFree(remaining);
    BlockInsert(c, remaining);
  }
}

void TrimUsed(Control* c, Block* b, size_t size)
{
  if (CanSplit(b, size))
  {
    Block* remaining = Split(b, size);
    SetPrevUsed(remaining);
    // After a shrink the block behind the remainder may be free, so the two are joined before
    // listing.
    remaining = MergeNext(c, remaining);
    BlockInsert(c, remaining);
  }
}

Block* LocateFree(Control* c, size_t size)
{
  int fl = 0, sl = 0;
  MappingSearch(size, &fl, &sl);
  Block* b = SearchSuitableBlock(c, &fl, &sl);
  if (b == nullptr || b == &c->nullBlock)
    return nullptr;
  // The lines a split writes are rarely in cache: start loading them while the
  // free lists are unlinked, so their misses overlap instead of following each other.
  __builtin_prefetch(BlockToPtr(b) + size, 1);
  __builtin_prefetch(BlockNext(b), 1);
  RemoveFreeBlock(c, b, fl, sl);
  return b;
}

void* PrepareUsed(Control* c, Block* b, size_t size)
{
  // The split has to come first: MarkAsUsed clears the flag in whichever block follows, which must
  // be the remainder if there is one.
  TrimFree(c, b, size);
  MarkAsUsed(b);
  return BlockToPtr(b);
}
}

size_t tlsf_control_size() { return kControlSize; }
// The two headers belong to the first block and to the sentinel.
size_t tlsf_pool_size_min() { return kControlSize + 2 * kBlockHeaderSize + kBlockSizeMin; }
size_t tlsf_pool_size_max() { return kControlSize + 2 * kBlockHeaderSize + kBlockSizeMax; }

tlsf_t tlsf_create(void* mem, size_t bytes)
{
  if (bytes < tlsf_pool_size_min() || bytes > tlsf_pool_size_max())
  {
    printf("tlsf_create: Pool size must be between %zu and %zu bytes.\n", tlsf_pool_size_min(), tlsf_pool_size_max());
    return nullptr;
  }
  Control* c = static_cast<Control*>(mem);
  c->nullBlock.prevPhys = nullptr;
  c->nullBlock.size = 0;
  c->nullBlock.nextFree = &c->nullBlock;
  c->nullBlock.prevFree = &c->nullBlock;
  c->flBitmap = 0;
  for (int i = 0; i < kFLIndexCount; ++i)
  {
    c->slBitmap[i] = 0;
    for (int j = 0; j < kSLIndexCount; ++j)
      c->blocks[i][j] = &c->nullBlock;
  }

  // One free block over the rest of the pool, then a zero-size used sentinel.
  Block* first = reinterpret_cast<Block*>(static_cast<char*>(mem) + kControlSize);
  size_t payload = (bytes - kControlSize - 2 * kBlockHeaderSize) & ~(kAlignSize - 1);
  first->prevPhys = nullptr;
  first->size = payload;
  SetFree(first);
  // With no block before it, the first one must read as having a used predecessor, or MergePrev
  // would follow its null prevPhys.
  SetPrevUsed(first);
  BlockInsert(c, first);
  Block* sentinel = LinkNext(first);
  // The pool memory may hold anything, so the size word is reset before flags are set in it.
  sentinel->size = 0;
  SetUsed(sentinel);
  SetPrevFree(sentinel);
  c->firstBlock = first;
  return c;
}

void* tlsf_malloc(tlsf_t tlsf, size_t bytes)
{
  Control* c = static_cast<Control*>(tlsf);
  size_t adjust = AdjustRequestSize(bytes);
  if (adjust == 0)
    return nullptr;
  Block* b = LocateFree(c, adjust);
  return b ? PrepareUsed(c, b, adjust) : nullptr;
}

void tlsf_free(tlsf_t tlsf, void* ptr)
{
  if (ptr == nullptr)
    return;
  Control* c = static_cast<Control*>(tlsf);
  Block* b = PtrToBlock(ptr);
  MarkAsFree(b);
  // Each merge unlinks the neighbour from its list first; b itself is not listed until the final
  // insert.
  b = MergePrev(c, b);
  b = MergeNext(c, b);
  BlockInsert(c, b);
}

void* tlsf_realloc(tlsf_t tlsf, void* ptr, size_t bytes)
{
  Control* c = static_cast<Control*>(tlsf);
  if (ptr == nullptr)
    return tlsf_malloc(tlsf, bytes);
  size_t adjust = AdjustRequestSize(bytes);
  // A size of 0 or above the maximum gives null and leaves the old block allocated.
  if (adjust == 0)
    return nullptr;
  Block* b = PtrToBlock(ptr);
  Block* next = BlockNext(b);
  size_t current = BlockSize(b);
  // Merging also gains the neighbour's header: 64 bytes beside a free 128 can grow to 208.
  size_t combined = current + BlockSize(next) + kBlockHeaderSize;
  if (adjust > current && (!IsFree(next) || adjust > combined))
  {
    void* moved = tlsf_malloc(tlsf, bytes);
    if (moved != nullptr)
    {
      memcpy(moved, ptr, current < bytes ? current : bytes);
      tlsf_free(tlsf, ptr);
    }
    return moved;
  }
  if (adjust > current)
  {
    // The whole neighbour is absorbed, the flag behind it is cleared, and TrimUsed then returns
    // the surplus.
    MergeNext(c, b);
    MarkAsUsed(b);
  }
  TrimUsed(c, b, adjust);
  return ptr;
}

size_t tlsf_block_size(const void* ptr)
{
  // This is the rounded payload size, so a 20-byte request reports at least 32.
  return ptr ? BlockSize(PtrToBlock(ptr)) : 0;
}

void tlsf_walk_pool(tlsf_t tlsf, tlsf_walker walker, void* user)
{
  Control* c = static_cast<Control*>(tlsf);
  // The next block is computed after the walker returns, so the walker must not free or resize
  // blocks.
  for (Block* b = c->firstBlock; !IsLast(b); b = BlockNext(b))
    walker(BlockToPtr(b), BlockSize(b), !IsFree(b), user);
}

int tlsf_check(tlsf_t tlsf)
{
  Control* c = static_cast<Control*>(tlsf);
  int errors = 0;
  size_t freeInLists = 0;

  for (int i = 0; i < kFLIndexCount; ++i)
  {
    for (int j = 0; j < kSLIndexCount; ++j)
    {
      bool flBit = (c->flBitmap & (1u << i)) != 0;
      bool slBit = (c->slBitmap[i] & (1u << j)) != 0;
      Block* b = c->blocks[i][j];
      if (!flBit && c->slBitmap[i] != 0) ++errors;
      if (!slBit && b != &c->nullBlock) ++errors;
      if (slBit && b == &c->nullBlock) ++errors;
      for (; b != &c->nullBlock; b = b->nextFree)
      {
        int fl, sl;
        MappingInsert(BlockSize(b), &fl, &sl);
        if (!IsFree(b)) ++errors;
        if (IsPrevFree(b)) ++errors;          // free neighbours are always merged
        if (IsFree(BlockNext(b))) ++errors;
        if (!IsPrevFree(BlockNext(b))) ++errors;
        if (BlockSize(b) < kBlockSizeMin) ++errors;
        if (fl != i || sl != j) ++errors;
        ++freeInLists;
      }
    }
  }

  // Physical walk: sizes chain to the sentinel, flags agree with neighbours.
  size_t freePhysical = 0;
  bool prevFree = false;
  Block* prev = nullptr;
  for (Block* b = c->firstBlock; ; b = BlockNext(b))
  {
    // prevFree holds the state of the block before, starting false for the first. The sentinel's
    // flags are checked too, before the loop ends.
    if (IsPrevFree(b) != prevFree) ++errors;
    if (prevFree && b->prevPhys != prev) ++errors;
    if (IsLast(b))
      break;
    if (BlockSize(b) % kAlignSize != 0) ++errors;
    prevFree = IsFree(b);
    if (prevFree) ++freePhysical;
    prev = b;
  }
  // A difference means a free block is missing from the lists, or a list holds something the walk
  // did not find free.
  if (freePhysical != freeInLists) ++errors;
  return errors;
}
