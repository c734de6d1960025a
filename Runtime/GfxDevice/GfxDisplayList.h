#pragma once
// GfxDisplayList: device state recorded between GfxDevice::BeginRecording and
// EndRecording, replayed on the device that made it. Materials keep one per
// applied pass; the threaded device may hold a list too, so the count is
// atomic and the list deletes itself when the last reference goes.

#include <atomic>
#include <cstdint>

class GfxDisplayList
{
public:
  GfxDisplayList() = default;
  GfxDisplayList(const GfxDisplayList&) = delete;
  GfxDisplayList& operator=(const GfxDisplayList&) = delete;

  // Re-issues the recorded state on the device.
  virtual void Call() = 0;

  void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
  void Release()
  {
    if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
      delete this;
  }
  int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

protected:
  // Only Release deletes a list.
  virtual ~GfxDisplayList() = default;

private:
  // A new list holds the one reference EndRecording hands out.
  std::atomic<int32_t> m_RefCount{1};
};
