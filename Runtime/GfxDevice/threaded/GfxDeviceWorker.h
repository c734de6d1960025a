#pragma once
// GfxDeviceWorker: owns the real graphics device behind the threaded client.
// Threaded, it runs the thread "BrimoGfxDeviceWorker", which creates the real
// device through the device factory and then performs every command of the
// live ring on it until the quit command. Unthreaded, it creates the device
// on the calling thread and only replays display lists. RunCommand decodes
// and performs one command in both cases, with the same Transfer routines
// the client encodes with (GfxCommands.h).
//
// What it does with outside data: the stream is the client's own, but an id
// outside the command table means the stream is corrupt and nothing after
// it can be read safely (the sizes that follow are unknown). The worker then
// logs "Gfx command not handled:%d" once, stops reading, marks the stream
// corrupt and wakes whoever waits on a reply or a frame, so the client sees
// a lost device instead of hanging. A display-list call beyond the four
// replay levels is refused with a log line, as is a list end with no list.

#include <atomic>
#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceStats.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

class ThreadedDisplayList;

class GfxDeviceWorker
{
public:
  static constexpr int32_t kReplayCapacity = 4;
  static constexpr int32_t kMaxPendingSignals = 255;

  // mainStream: the live ring when threaded; the client keeps it.
  GfxDeviceWorker(int32_t capacity, ThreadedStreamBuffer* mainStream);
  // Waits for the thread (which must have had the quit command or stopped).
  // The quit command destroys the real device on the worker thread that made
  // it; an unthreaded worker's (or a stopped thread's) is destroyed here.
  ~GfxDeviceWorker();
  GfxDeviceWorker(const GfxDeviceWorker&) = delete;
  GfxDeviceWorker& operator=(const GfxDeviceWorker&) = delete;

  // Creates the real device through the device factory: on the worker
  // thread when threaded (waiting until it exists or failed), else here.
  // Null when the factory made none.
  GfxDevice* CreateRealDevice(int32_t renderer, bool threaded, int32_t flags);

  // Reads one command from stream (the current stream) and performs it.
  void RunCommand(ThreadedStreamBuffer& stream);
  // Unthreaded: replays a list and every list it calls, synchronously.
  void RunDisplayList(ThreadedDisplayList* list);

  // The client's side of a W command; returns at once once the stream is corrupt.
  void WaitForSignal();
  void WaitForFence(uint32_t fence);
  void WaitForFrame();
  // A frame slot when one is free, without blocking (false when none is).
  bool TryWaitForFrame() { return m_FrameSemaphore.TryWait(); }
  void SignalFrame();
  void GetFrameStats(GfxDeviceStats& destination);

  int32_t GetPassedFenceCount() const { return m_PassedFences.load(std::memory_order_acquire); }
  int32_t GetReplayDepth() const { return m_ReplayDepth; }
  bool IsQuitting() const { return m_Quit.load(std::memory_order_acquire); }
  // Set when an unknown id was met: the device behind the stream is lost for good.
  bool IsStreamCorrupt() const { return m_Corrupt.load(std::memory_order_acquire); }
  GfxDevice* GetRealDevice() const { return m_Device; }
  // No other worker of this process has had it: a later worker may sit at
  // this one's address once it is gone.
  uint64_t GetSerial() const { return m_Serial; }

private:
  static void* WorkerEntry(void* self);
  // Performs one command; false for an id outside the table.
  bool Execute(uint32_t id, ThreadedStreamBuffer& stream);
  bool ExecuteState(uint32_t id, ThreadedStreamBuffer& stream);
  bool ExecuteResources(uint32_t id, ThreadedStreamBuffer& stream);
  bool ExecuteFrame(uint32_t id, ThreadedStreamBuffer& stream);
  bool ExecuteBuffers(uint32_t id, ThreadedStreamBuffer& stream);
  void StopOnCorruptStream(uint32_t id);
  void CallDisplayList(ThreadedStreamBuffer& stream);
  // Makes list the current stream one level deeper; false (logged, its
  // reference dropped) when the replay stack is full.
  bool PushDisplayList(ThreadedDisplayList* list);
  void EndDisplayList();
  void Reply();
  void DestroyDevice();
  uint8_t* UploadBuffer(uint32_t size);

  const uint64_t m_Serial;
  int32_t m_ReplayDepth = 0;
  int32_t m_ReplayCapacity;
  Thread* m_Thread = nullptr;
  int32_t m_Renderer = kGfxRendererNone;
  int32_t m_Flags = 0;
  ThreadedStreamBuffer* m_CurrentStream;
  ThreadedStreamBuffer* m_MainStream;
  ThreadedStreamBuffer m_ReplayStreams[kReplayCapacity];
  ThreadedDisplayList* m_ReplayStack[kReplayCapacity] = {};
  std::vector<uint8_t> m_UploadBuffer;
  Semaphore m_FrameSemaphore{1, kMaxPendingSignals};
  Semaphore m_ReplySemaphore{0, kMaxPendingSignals};
  std::atomic<int32_t> m_PassedFences{0};
  Mutex m_StatsLock;
  GfxDeviceStats m_SharedStats;
  GfxDevice* m_Device = nullptr;
  // The worker thread hands the new device to the creator through this slot.
  std::atomic<GfxDevice*> m_CreatedDevice{nullptr};
  bool m_FrameBegun = false;
  // The reader stall time when the frame's statistics began.
  double m_StallAtFrameStart = 0.0;
  std::atomic<bool> m_Quit{false};
  std::atomic<bool> m_Corrupt{false};
};
