#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"

#include <cstring>
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"
#include "Runtime/Utilities/LogAssert.h"

ThreadedDisplayList::ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker)
  : m_Bytes(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size), m_Worker(worker)
{
}

bool ThreadedDisplayList::AddPatch(uint32_t offset, uint32_t size)
{
  if (size == 0 || uint64_t(offset) + size > m_Bytes.size())
  {
    ErrorString("Display list patch lies outside the recorded bytes");
    return false;
  }
  m_Patches.push_back(Patch{offset, size});
  return true;
}

void ThreadedDisplayList::Call()
{
  if (m_Worker != nullptr)
    m_Worker->RunDisplayList(this);
  else
    ErrorString("Display list has no worker to replay it");
}

void ThreadedDisplayList::ReadPatchValues(ThreadedStreamBuffer& stream)
{
  for (const Patch& patch : m_Patches)
  {
    const void* value = stream.GetReadDataPointer(patch.size, ThreadedStreamBuffer::kGranularity);
    if (value != nullptr)
      std::memcpy(m_Bytes.data() + patch.offset, value, patch.size);
  }
}
