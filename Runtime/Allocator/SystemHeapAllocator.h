#pragma once
// SystemHeapAllocator: serves a heap allocator's labels straight from the
// system heap, so AddressSanitizer and UndefinedBehaviorSanitizer see every
// block exactly as the caller asked for it (no headers, no pools). Sizes are
// kept in a side table so statistics, Contains and GetPtrSize still hold.

#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Threads/Mutex.h"

class SystemHeapAllocator : public BaseAllocator
{
public:
  explicit SystemHeapAllocator(const char* name);
  ~SystemHeapAllocator() override;

  void* Allocate(size_t size, size_t alignment) override;
  void* Reallocate(void* p, size_t size, size_t alignment) override;
  void Deallocate(void* p) override;
  bool Contains(const void* p) override;
  bool CheckIntegrity() override;
  size_t GetPtrSize(const void* p) const override;

private:
  struct Node
  {
    Node* next;
    // The block's address, complemented: the leak checker scans the table
    // like any memory, and a plain pointer here would keep every block alive.
    uintptr_t hiddenPtr;
    void* Ptr() const { return reinterpret_cast<void*>(~hiddenPtr); }
    bool Holds(const void* p) const { return hiddenPtr == ~reinterpret_cast<uintptr_t>(p); }
    size_t size;
    size_t alignment;
  };
  Node** Slot(const void* p) const;
  Node* Find(const void* p) const;
  bool Insert(void* p, size_t size, size_t alignment);
  Node* Remove(const void* p);
  void Grow();

  mutable Mutex m_Lock;
  Node** m_Buckets = nullptr;
  size_t m_BucketCountLog2 = 0;
  size_t m_Count = 0;
};
