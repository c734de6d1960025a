#pragma once
// ThreadedDisplayList: a recorded run of device commands in the command
// stream's own encoding, replayed by the graphics worker. Values that may
// change between replays are patches: each names where in the bytes a value
// of 4, 16 or 64 bytes sits. A call sends the fresh values right after the
// list pointer, in patch order and 4-aligned; the worker stores each at its
// offset before it reads the bytes, so only the worker writes the bytes
// while a replay may be under way.
//
// Lists the client records also carry what the client must learn from a
// call without asking the worker: the recorded fog block (with its own
// patches, refreshed on the main thread) and the program flags.
//
// Refreshed values are looked up by name each call (global sheet, then the
// device's built-in values, then the default), never through a pointer kept
// from recording time: the global sheet's storage moves when it grows.
//
// What it refuses: a patch whose value would not lie inside the bytes, and
// a call of a recorded list on any device but the one whose worker recorded
// it (logged; a later worker may sit at the gone one's address).

#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

class GfxDeviceWorker;
class ThreadedStreamBuffer;

// What a recording leaves besides its bytes.
struct GfxRecordingFacts
{
  GfxPatchInfo patches;
  bool programsSet = false;
  // Indexed by shader type: 0 none, 1 vertex, 2 fragment.
  bool programFlags[3] = {};
  // kFogUntouched, kFogDisabledByList, or the offset of the last fog block.
  int32_t fogState = -1;

  static constexpr int32_t kFogUntouched = -1;
  static constexpr int32_t kFogDisabledByList = -2;
};

class ThreadedDisplayList : public GfxDisplayList
{
public:
  struct Patch
  {
    uint32_t offset;
    uint32_t size;
    // A texture record's first 16 bytes keep the identity-matrix bit they were recorded with.
    bool keepIdentityBit = false;
  };

  // worker: the unthreaded worker that Call replays on when no client drives
  // it (null where only a threaded stream calls the list).
  ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker);
  // A client's recording: its bytes (ending with the list end), patches,
  // program flags and fog state. False from IsValid when a patch lay outside.
  ThreadedDisplayList(const void* bytes, size_t size, GfxDeviceWorker* worker, const GfxRecordingFacts& facts);

  // False (and nothing added) when the value would pass the end of the bytes.
  bool AddPatch(uint32_t offset, uint32_t size);
  const std::vector<Patch>& GetPatches() const { return m_Patches; }
  bool IsValid() const { return m_Valid; }

  // On the current client (stream or direct replay), else on the worker it was made for.
  void Call() override;

  const uint8_t* GetData() const { return m_Bytes.data(); }
  size_t GetSize() const { return m_Bytes.size(); }
  // The worker's side of a call: the patch values from the stream into the bytes.
  void ReadPatchValues(ThreadedStreamBuffer& stream);
  // The client's side: the fresh values in patch order, each 4-aligned, into the stream.
  void WritePatchValues(ThreadedStreamBuffer& stream) const;
  // The client's side without a worker thread: the fresh values straight into the bytes.
  void RefreshPatchesInPlace();
  // The recorded fog block with its patches refreshed (fog state >= 0 only).
  GfxFogParams RefreshFog();

  GfxDeviceWorker* GetWorker() const { return m_Worker; }
  const GfxRecordingFacts& GetFacts() const { return m_Facts; }

private:
  void BuildPatchList();

  std::vector<uint8_t> m_Bytes;
  std::vector<Patch> m_Patches;
  GfxDeviceWorker* m_Worker;
  // The worker's serial, taken while it lived: its address alone may be a
  // later worker's.
  uint64_t m_WorkerSerial;
  GfxRecordingFacts m_Facts;
  // The fog block's copy and the patches that fall inside it, aimed at the copy.
  uint8_t m_FogCopy[sizeof(GfxFogParams)] = {};
  GfxPatchInfo m_FogPatches;
  bool m_Valid = true;
  // Made by a client's EndRecording (not by hand around a worker).
  bool m_Recorded = false;
};
