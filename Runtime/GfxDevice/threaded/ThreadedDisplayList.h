#pragma once
// ThreadedDisplayList: a recorded run of device commands in the command
// stream's own encoding, replayed by the graphics worker. Values that may
// change between replays are patches: each names where in the bytes a value
// of 4, 16 or 64 bytes sits. A call sends the fresh values right after the
// list pointer, in patch order and 4-aligned; the worker stores each at its
// offset before it reads the bytes, so only the worker writes the bytes
// while a replay may be under way.
//
// What it refuses: a patch whose value would not lie inside the bytes.

#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDisplayList.h"

class GfxDeviceWorker;
class ThreadedStreamBuffer;

class ThreadedDisplayList : public GfxDisplayList
{
public:
  struct Patch
  {
    uint32_t offset;
    uint32_t size;
  };

  // worker: the unthreaded worker that Call replays on (null where only a
  // threaded client calls the list through the stream).
  ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker);

  // False (and nothing added) when the value would pass the end of the bytes.
  bool AddPatch(uint32_t offset, uint32_t size);
  const std::vector<Patch>& GetPatches() const { return m_Patches; }

  // Replays the list on the unthreaded worker it was made for.
  void Call() override;

  const uint8_t* GetData() const { return m_Bytes.data(); }
  size_t GetSize() const { return m_Bytes.size(); }
  // The worker's side of a call: the patch values from the stream into the bytes.
  void ReadPatchValues(ThreadedStreamBuffer& stream);

private:
  std::vector<uint8_t> m_Bytes;
  std::vector<Patch> m_Patches;
  GfxDeviceWorker* m_Worker;
};
