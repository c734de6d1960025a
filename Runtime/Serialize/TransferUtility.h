#pragma once
// Moving one object's serialized state through a byte vector in memory:
// writing an object into a vector, reading it back, and copying one object's
// state into another of the same class by doing both. The copy duplicates an
// object without class-specific copy code.
//
// Also the walk that collects every object reachable from an object through
// its owned (strong) references, used to gather the dependencies of what is
// loaded or kept.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/dynamic_array.h"

// A cache writer over a growing byte vector: block i is bytes [256 i, 256 i +
// 256). Completing sets the vector's size to the bytes written.
class BufferCacheWriter : public CacheWriterBase
{
public:
  static constexpr size_t kBlockSize = 256;

  explicit BufferCacheWriter(dynamic_array<uint8_t>& buffer) : m_Buffer(buffer), m_LockCount(0) {}

  bool CompleteWriting(size_t size) override;
  void LockCacheBlock(size_t blockIndex, uint8_t** begin, uint8_t** end) override;
  void UnlockCacheBlock(size_t) override { --m_LockCount; }
  size_t GetCacheSize() const override { return kBlockSize; }
  const char* GetPathName() const override { return "MemoryStream"; }
  size_t GetCacheFileLength() const override { return m_Buffer.size(); }

  int32_t GetLockCount() const { return m_LockCount; }

private:
  dynamic_array<uint8_t>& m_Buffer;
  int32_t m_LockCount;
};

// A cache reader over an existing byte vector, in 256-byte blocks.
class BufferCacheReader : public CacheReaderBase
{
public:
  static constexpr size_t kBlockSize = 256;

  explicit BufferCacheReader(const dynamic_array<uint8_t>& buffer) : m_Buffer(buffer), m_LockCount(0) {}

  bool DirectRead(uint8_t* dest, size_t position, size_t size) override;
  void LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end) override;
  void UnlockCacheBlock(size_t) override { --m_LockCount; }
  size_t GetCacheSize() const override { return kBlockSize; }
  const char* GetPathName() const override { return "MemoryStream"; }
  size_t GetCacheFileLength() const override { return m_Buffer.size(); }
  const uint8_t* GetAddressOfMemory() override { return m_Buffer.data(); }

  int32_t GetLockCount() const { return m_LockCount; }

private:
  const dynamic_array<uint8_t>& m_Buffer;
  int32_t m_LockCount;
};

// Replaces the vector's contents with the object's native stream.
void WriteObjectToBuffer(Object& object, dynamic_array<uint8_t>& buffer, TransferInstructionFlags flags = 0);
// Reads the object's fields from the vector's native stream.
void ReadObjectFromBuffer(Object& object, const dynamic_array<uint8_t>& buffer, TransferInstructionFlags flags = 0);
// Copies the source's serialized state into the destination (same class);
// references are copied as instance ids, so both point at the same objects.
// The destination then gets ResetReferencesAfterCopy and PostLoad (created).
void CopyObjectSerialized(Object& source, Object& destination);
// Adds the object's id and those of every object reachable from it through
// strong references (depth first, each once; loaded when needed).
void CollectStrongReferences(Object& object, InstanceIdSet& out);
