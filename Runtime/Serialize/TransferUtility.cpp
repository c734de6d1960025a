/*
 * Runs an object's own transfer functions against memory instead of a file. The buffer caches hand
 * 256-byte blocks of a vector to the stream visitors; writing and reading an object build on them,
 * and the copy chains the two through a temporary buffer. Collecting strong references needs no
 * bytes: a remap visitor passes references to a collector, which queues the objects it has not
 * met.
 */
#include "Runtime/Serialize/TransferUtility.h"
#include <algorithm>
#include <cstring>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Utilities/LogAssert.h"

// --- Buffer caches ---------------------------------------------------------------

void BufferCacheWriter::LockCacheBlock(size_t blockIndex, uint8_t** begin, uint8_t** end)
{
  // Block 2 needs 256 * 3 = 768 bytes. Growth may move the storage, so pointers from an earlier
  // lock must not be used after it.
  const size_t wanted = kBlockSize * (blockIndex + 1);
  if (wanted > m_Buffer.size())
  {
    // Geometric growth keeps a write of n bytes at amortised O(n).
    if (wanted > m_Buffer.capacity())
      m_Buffer.reserve(std::max(m_Buffer.capacity() * 2, wanted));
    m_Buffer.resize_uninitialized(wanted);
  }
  *begin = m_Buffer.data() + kBlockSize * blockIndex;
  *end = *begin + kBlockSize;
  ++m_LockCount;
}

bool BufferCacheWriter::CompleteWriting(size_t size)
{
  // Locking grew the vector in whole blocks: 300 bytes written occupy 512 and are cut back to 300
  // here.
  m_Buffer.resize_uninitialized(size);
  if (m_Buffer.owns_data())
    m_Buffer.shrink_to_fit();
  return true;
}

void BufferCacheReader::LockCacheBlock(size_t blockIndex, const uint8_t** begin, const uint8_t** end)
{
  const size_t start = kBlockSize * blockIndex;
  // A block past the end yields a null pair yet still counts as a lock, so its unlock balances.
  // The last block may be short: of 300 bytes, block 1 has 44.
  if (start >= m_Buffer.size())
  {
    *begin = nullptr;
    *end = nullptr;
  }
  else
  {
    *begin = m_Buffer.data() + start;
    *end = *begin + std::min(kBlockSize, m_Buffer.size() - start);
  }
  ++m_LockCount;
}

bool BufferCacheReader::DirectRead(uint8_t* dest, size_t position, size_t size)
{
  // Testing position first keeps the subtraction from wrapping below zero.
  if (position > m_Buffer.size() || size > m_Buffer.size() - position)
    return false;
  if (size != 0)
    memcpy(dest, m_Buffer.data() + position, size);
  return true;
}

// --- Write, read, copy -----------------------------------------------------------

void WriteObjectToBuffer(Object& object, dynamic_array<uint8_t>& buffer, TransferInstructionFlags flags)
{
  buffer.clear_dealloc();
  BufferCacheWriter cache(buffer);
  StreamWriteTransfer transfer(flags);
  transfer.InitWrite(cache);
  object.TransferWrite(transfer);
  const size_t written = transfer.GetCachedWriter().GetPosition();
  if (!transfer.CompleteWriting() || buffer.size() != written)
    ErrorString("Error while writing serialized data.");
}

void ReadObjectFromBuffer(Object& object, const dynamic_array<uint8_t>& buffer, TransferInstructionFlags flags)
{
  BufferCacheReader cache(buffer);
  StreamReadTransfer transfer(flags);
  transfer.InitRead(cache, 0, buffer.size());
  object.TransferRead(transfer);
  const size_t position = transfer.EndRead();
  // Stopping short of the end is not an error; running past it is, and so is a count the reader
  // refused.
  if (position > buffer.size() || transfer.GetCachedReader().IsOutOfBounds())
    ErrorString("Error while reading serialized data.");
}

void CopyObjectSerialized(Object& source, Object& destination)
{
  dynamic_array<uint8_t> buffer(kMemTempAlloc);
  WriteObjectToBuffer(source, buffer, 0);
  ReadObjectFromBuffer(destination, buffer, 0);
  destination.ResetReferencesAfterCopy();
  destination.PostLoad(kPostLoadCreated);
}

// --- Strong references -------------------------------------------------------------

namespace
{
// Objects are walked from a work list rather than by recursion, so a long
// chain of references cannot exhaust the stack; the set is the same.
class StrongReferenceCollector : public ReferenceRemapper
{
public:
  explicit StrongReferenceCollector(InstanceIdSet& out) : m_Out(out), m_Pending(kMemTempAlloc) {}

  int32_t Remap(int32_t instanceID, TransferMetaFlags metaFlags) override
  {
    if ((metaFlags & kMetaStrongReference) == 0 || instanceID == 0)
      return instanceID;
    Object* object = FindOrLoadObject(instanceID);
    // Inserting before queuing puts an object on the list at most once, which ends reference
    // cycles. An id whose object cannot be found stays out of the set.
    if (object != nullptr && m_Out.insert(instanceID).second)
      m_Pending.push_back(object);
    return instanceID;
  }

  void Walk(Object& root)
  {
    m_Pending.push_back(&root);
    while (!m_Pending.empty())
    {
      // Popped before the transfer, because Remap pushes onto the same list while it runs.
      Object* object = m_Pending.back();
      m_Pending.pop_back();
      RemapReferencesTransfer transfer(*this, 0, false);
      object->TransferRemap(transfer);
    }
  }

private:
  InstanceIdSet& m_Out;
  dynamic_array<Object*> m_Pending;
};
}

void CollectStrongReferences(Object& object, InstanceIdSet& out)
{
  // An id already in the set counts as walked, so nothing is added for it. An object with id 0 is
  // walked but not recorded.
  if (object.GetInstanceID() != 0 && !out.insert(object.GetInstanceID()).second)
    return;
  StrongReferenceCollector collector(out);
  collector.Walk(object);
}
