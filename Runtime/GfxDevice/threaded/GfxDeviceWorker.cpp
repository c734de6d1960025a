#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

#include <cstdio>
#include "Platform/Win32/Win32Backend.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::atomic<uint64_t> gLastWorkerSerial{0};
}

GfxDeviceWorker::GfxDeviceWorker(int32_t capacity, ThreadedStreamBuffer* mainStream)
  : m_Serial(gLastWorkerSerial.fetch_add(1, std::memory_order_relaxed) + 1),
    m_ReplayCapacity(capacity < kReplayCapacity ? capacity : kReplayCapacity),
    m_CurrentStream(mainStream),
    m_MainStream(mainStream)
{
}

GfxDeviceWorker::~GfxDeviceWorker()
{
  if (m_Thread != nullptr)
  {
    m_Thread->WaitForExit(true);
    delete m_Thread;
    m_Thread = nullptr;
  }
  // Lists still on the replay stack (the stream ended inside one) keep no reference.
  for (int32_t depth = 0; depth < m_ReplayDepth; ++depth)
    if (m_ReplayStack[depth] != nullptr)
      m_ReplayStack[depth]->Release();
  // Unthreaded, or a thread that stopped on a corrupt stream: the device is
  // destroyed here.
  DestroyDevice();
}

void GfxDeviceWorker::DestroyDevice()
{
  if (m_Device == nullptr)
    return;
  SetRealGfxDeviceThreadOwnership();
  DestroyRealGfxDevice();
  m_Device = nullptr;
}

GfxDevice* GfxDeviceWorker::CreateRealDevice(int32_t renderer, bool threaded, int32_t flags)
{
  m_Renderer = renderer;
  m_Flags = flags;
  if (!threaded)
  {
    m_Device = CreateRealGfxDeviceFromFactory(renderer, flags);
    if (m_Device != nullptr)
      SetRealGfxDevice(m_Device);
    return m_Device;
  }
  m_Thread = new Thread();
  m_Thread->SetName("BrimoGfxDeviceWorker");
  m_CreatedDevice.store(nullptr, std::memory_order_relaxed);
  m_Thread->Run(&GfxDeviceWorker::WorkerEntry, this, 0);
  m_ReplySemaphore.WaitForSignal();
  // The slot is published with release before the signal.
  GfxDevice* device = m_CreatedDevice.load(std::memory_order_acquire);
  if (device == nullptr)
  {
    m_Thread->WaitForExit(false);
    delete m_Thread;
    m_Thread = nullptr;
  }
  return device;
}

void* GfxDeviceWorker::WorkerEntry(void* self)
{
  GfxDeviceWorker& worker = *static_cast<GfxDeviceWorker*>(self);
  GfxDevice* device = CreateRealGfxDeviceFromFactory(worker.m_Renderer, worker.m_Flags);
  if (device == nullptr)
  {
    ReleaseWin32DisplayThreadState();
    worker.m_ReplySemaphore.Signal();
    return nullptr;
  }
  worker.m_Device = device;
  SetRealGfxDevice(device);
  worker.m_CreatedDevice.store(device, std::memory_order_release);
  worker.m_ReplySemaphore.Signal();
  while (!worker.m_Quit.load(std::memory_order_relaxed) && !worker.IsStreamCorrupt())
  {
    ThreadedStreamBuffer& stream = *worker.m_CurrentStream;
    worker.RunCommand(stream);
    // Releasing after every command (not only after the heavy ones) costs
    // one store when nobody waits, and keeps a long run of small commands
    // from filling the ring while the writer waits for space.
    stream.ReadReleaseData();
  }
  // The device made display calls on this thread (window-system queries).
  ReleaseWin32DisplayThreadState();
  return nullptr;
}

void GfxDeviceWorker::RunCommand(ThreadedStreamBuffer& stream)
{
  const uint32_t id = stream.ReadValueType<uint32_t>();
  if (!Execute(id, stream))
    StopOnCorruptStream(id);
}

bool GfxDeviceWorker::Execute(uint32_t id, ThreadedStreamBuffer& stream)
{
  if (!IsGfxCommandAssigned(id))
    return false;
  return ExecuteState(id, stream) || ExecuteResources(id, stream) || ExecuteFrame(id, stream) ||
         ExecuteBuffers(id, stream);
}

void GfxDeviceWorker::StopOnCorruptStream(uint32_t id)
{
  char message[64];
  std::snprintf(message, sizeof(message), "Gfx command not handled:%d", static_cast<int>(id));
  ErrorString(message);
  m_Corrupt.store(true, std::memory_order_release);
  // Whoever waits for a reply or a frame now sees the corrupt flag.
  m_ReplySemaphore.Signal();
  m_FrameSemaphore.Signal();
}

void GfxDeviceWorker::RunDisplayList(ThreadedDisplayList* list)
{
  list->AddRef();
  if (!PushDisplayList(list))
    return;
  while (m_ReplayDepth > 0 && !IsStreamCorrupt())
    RunCommand(*m_CurrentStream);
}

void GfxDeviceWorker::CallDisplayList(ThreadedStreamBuffer& stream)
{
  ThreadedDisplayList* list = stream.ReadValueType<ThreadedDisplayList*>();
  if (list == nullptr)
    return;
  // The values are consumed even for a refused call: the caller wrote them.
  list->ReadPatchValues(stream);
  PushDisplayList(list);
}

bool GfxDeviceWorker::PushDisplayList(ThreadedDisplayList* list)
{
  if (m_ReplayDepth >= m_ReplayCapacity)
  {
    // The replay stack has no room: drop the reference the call carried.
    ErrorString("Display list nested too deeply; call refused");
    list->Release();
    return false;
  }
  const int32_t depth = m_ReplayDepth;
  m_ReplayStack[depth] = list;
  m_ReplayStreams[depth].CreateReadOnly(list->GetData(), list->GetSize());
  m_CurrentStream = &m_ReplayStreams[depth];
  ++m_ReplayDepth;
  return true;
}

void GfxDeviceWorker::EndDisplayList()
{
  if (m_ReplayDepth == 0)
  {
    ErrorString("Display list end with no list being replayed");
    return;
  }
  --m_ReplayDepth;
  ThreadedDisplayList* list = m_ReplayStack[m_ReplayDepth];
  m_ReplayStack[m_ReplayDepth] = nullptr;
  m_ReplayStreams[m_ReplayDepth].Destroy();
  m_CurrentStream = m_ReplayDepth == 0 ? m_MainStream : &m_ReplayStreams[m_ReplayDepth - 1];
  list->Release();
}

void GfxDeviceWorker::Reply()
{
  std::atomic_thread_fence(std::memory_order_seq_cst);
  m_ReplySemaphore.Signal();
}

void GfxDeviceWorker::WaitForSignal()
{
  if (IsStreamCorrupt())
    return;
  m_ReplySemaphore.WaitForSignal();
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void GfxDeviceWorker::WaitForFence(uint32_t fence)
{
  while (int32_t(fence - uint32_t(GetPassedFenceCount())) > 0 && !IsStreamCorrupt())
    Thread::Sleep(0.001);
}

void GfxDeviceWorker::WaitForFrame()
{
  if (IsStreamCorrupt())
    return;
  m_FrameSemaphore.WaitForSignal();
}

void GfxDeviceWorker::SignalFrame()
{
  m_FrameSemaphore.Signal();
}

void GfxDeviceWorker::GetFrameStats(GfxDeviceStats& destination)
{
  Mutex::AutoLock lock(m_StatsLock);
  destination.CopyDrawStats(m_SharedStats);
}

uint8_t* GfxDeviceWorker::UploadBuffer(uint32_t size)
{
  // Grows and never shrinks: uploads of a level reuse it.
  if (m_UploadBuffer.size() < size)
    m_UploadBuffer.resize(size);
  return m_UploadBuffer.data();
}
