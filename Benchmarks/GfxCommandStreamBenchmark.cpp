// The threaded device's command stream, end to end: the main thread encodes
// commands into the 8 MB ring and the worker, on its own thread, decodes and
// performs them on the null device. Beside it, boost::lockfree::spsc_queue
// carries the same payloads to a consumer thread (one for the whole run, as
// the worker is) that dispatches them to the same device, and a plain memcpy of the streamed bytes gives the bandwidth
// ceiling of one copy.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/lockfree/spsc_queue.hpp>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"

namespace
{
constexpr int32_t kStateCommands = 1 << 18;  // per iteration, in groups of three
constexpr int32_t kBlocks = 512;             // 64 KB blocks per iteration (32 MB)
constexpr uint32_t kBlockSize = 64 * 1024;
constexpr int32_t kPublishEvery = 64;

GfxDevice* NullFactory(int32_t, bool)
{
  return CreateNullGfxDevice();
}

// The peer's consumer: one thread for the whole run, like the ring's worker.
// Each iteration hands it a batch and waits until it has taken all of it;
// an empty queue is where it notices the end of the run.
class PeerConsumer
{
public:
  template<class TakeOne>
  explicit PeerConsumer(TakeOne takeOne)
    : m_Thread([this, takeOne]() mutable {
        for (;;)
        {
          if (!takeOne())
          {
            if (m_Quit.load(std::memory_order_relaxed))
              return;
            continue;
          }
          m_Taken.store(m_Taken.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        }
      })
  {
  }
  ~PeerConsumer()
  {
    m_Quit.store(true, std::memory_order_relaxed);
    m_Thread.join();
  }
  // Returns once count more items have been taken since the last wait.
  void WaitFor(int64_t count)
  {
    m_Expected += count;
    while (m_Taken.load(std::memory_order_acquire) < m_Expected)
      ;
  }

private:
  std::atomic<int64_t> m_Taken{0};
  std::atomic<bool> m_Quit{false};
  int64_t m_Expected = 0;
  std::thread m_Thread;
};

// The ring, and a worker on its own thread over it.
struct LiveStream
{
  LiveStream()
  {
    SetGfxDeviceFactoryForTests(&NullFactory);
    ring.Create(ThreadedStreamBuffer::kModeThreaded, kGfxLiveRingSize);
    worker = std::make_unique<GfxDeviceWorker>(GfxDeviceWorker::kReplayCapacity, &ring);
    worker->CreateRealDevice(kGfxRendererNull, true, kGfxCreateThreaded);
  }
  ~LiveStream()
  {
    WriteGfxCommand(ring, kGfxCmd_Quit);
    ring.WriteSubmitData();
    worker->WaitForSignal();
    worker.reset();
    SetGfxDeviceFactoryForTests(nullptr);
  }
  // Returns once the worker has run everything written.
  void Sync()
  {
    WriteGfxCommand(ring, kGfxCmd_FinishRendering);
    ring.WriteSubmitData();
    worker->WaitForSignal();
  }

  ThreadedStreamBuffer ring;
  std::unique_ptr<GfxDeviceWorker> worker;
};

// Three small state commands: a colour (16 bytes), a world matrix (64) and a
// texture binding (12), the bulk of a frame's traffic.
constexpr int64_t kStateBytesPerGroup = 3 * 4 + 16 + 64 + 12;

void BM_RingStateCommands(benchmark::State& state)
{
  LiveStream live;
  GfxCmdBlock<Vector4f> color{Vector4f(1, 0.5f, 0.25f, 1)};
  GfxCmdBlock<GfxMatrixBlock> world;
  GfxCmdSetTexture texture{0, TextureID(3), kTexDim2D};
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kStateCommands / 3; ++i)
    {
      WriteGfxCommand(live.ring, kGfxCmd_SetColor, color);
      world.value.m[12] = float(i);
      WriteGfxCommand(live.ring, kGfxCmd_SetWorldMatrix, world);
      WriteGfxCommand(live.ring, kGfxCmd_SetTexture, texture);
      if (i % kPublishEvery == 0)
        live.ring.WriteSubmitData();
    }
    live.Sync();
  }
  state.SetItemsProcessed(state.iterations() * (kStateCommands / 3) * 3);
  state.SetBytesProcessed(state.iterations() * (kStateCommands / 3) * kStateBytesPerGroup);
}
BENCHMARK(BM_RingStateCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same payloads as fixed-size records through a lock-free queue.
struct QueuedCommand
{
  uint32_t id = 0;
  uint8_t payload[sizeof(GfxMatrixBlock)] = {};

  template<class T>
  static QueuedCommand Make(GfxCommand id, const T& value)
  {
    static_assert(sizeof(T) <= sizeof(payload));
    QueuedCommand c;
    c.id = id;
    std::memcpy(c.payload, &value, sizeof(T));
    return c;
  }
  template<class T>
  T Get() const
  {
    T value;
    std::memcpy(&value, payload, sizeof(T));
    return value;
  }
};

void Dispatch(GfxDevice& device, const QueuedCommand& c)
{
  switch (c.id)
  {
    case kGfxCmd_SetColor:
      device.SetColor(c.Get<Vector4f>().GetPtr());
      break;
    case kGfxCmd_SetWorldMatrix:
      device.SetWorldMatrix(c.Get<GfxMatrixBlock>().m);
      break;
    case kGfxCmd_SetTexture:
    {
      const GfxCmdSetTexture t = c.Get<GfxCmdSetTexture>();
      device.SetTexture(t.unit, t.texture, TextureDimension(t.dimension));
      break;
    }
    default:
      break;
  }
}

void BM_SpscQueueStateCommands(benchmark::State& state)
{
  std::unique_ptr<GfxDevice> device(CreateNullGfxDevice());
  auto queue = std::make_unique<boost::lockfree::spsc_queue<QueuedCommand>>(kGfxLiveRingSize / sizeof(QueuedCommand));
  const int64_t total = (kStateCommands / 3) * 3;
  PeerConsumer consumer([&]() {
    QueuedCommand c;
    if (!queue->pop(c))
      return false;
    Dispatch(*device, c);
    return true;
  });
  for (auto _ : state)
  {
    const QueuedCommand color = QueuedCommand::Make(kGfxCmd_SetColor, Vector4f(1, 0.5f, 0.25f, 1));
    GfxMatrixBlock matrix;
    const QueuedCommand texture = QueuedCommand::Make(kGfxCmd_SetTexture, GfxCmdSetTexture{0, TextureID(3), kTexDim2D});
    for (int32_t i = 0; i < kStateCommands / 3; ++i)
    {
      while (!queue->push(color))
        ;
      matrix.m[12] = float(i);
      const QueuedCommand world = QueuedCommand::Make(kGfxCmd_SetWorldMatrix, matrix);
      while (!queue->push(world))
        ;
      while (!queue->push(texture))
        ;
    }
    consumer.WaitFor(total);
  }
  state.SetItemsProcessed(state.iterations() * (kStateCommands / 3) * 3);
  state.SetBytesProcessed(state.iterations() * (kStateCommands / 3) * kStateBytesPerGroup);
}
BENCHMARK(BM_SpscQueueStateCommands)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::vector<uint8_t>& BlockBytes()
{
  static const std::vector<uint8_t> bytes(kBlockSize, 0x3C);
  return bytes;
}

// 64 KB texture uploads: the fixed block, then the pixels streamed in 4 KB chunks.
void BM_RingStreamedBlocks(benchmark::State& state)
{
  LiveStream live;
  GfxCmdUpload<GfxUpload2DArgs> upload;
  upload.args = GfxUpload2DArgs{TextureID(5), kTexDim2D, int32_t(kBlockSize), 128, 128, 4, 1, 0, 0, 0, 0};
  upload.data = GfxStreamedBlock{BlockBytes().data(), nullptr, kBlockSize};
  for (auto _ : state)
  {
    for (int32_t i = 0; i < kBlocks; ++i)
    {
      WriteGfxCommand(live.ring, kGfxCmd_UploadTexture2D, upload);
      GfxCommandWriter writer(live.ring);
      upload.TransferData(writer);
    }
    live.Sync();
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.SetBytesProcessed(state.iterations() * int64_t(kBlocks) * kBlockSize);
}
BENCHMARK(BM_RingStreamedBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpscQueueStreamedBlocks(benchmark::State& state)
{
  std::unique_ptr<GfxDevice> device(CreateNullGfxDevice());
  auto queue = std::make_unique<boost::lockfree::spsc_queue<uint8_t>>(kGfxLiveRingSize);
  std::vector<uint8_t> destination(kBlockSize);
  size_t done = 0;
  // Takes one whole block (uploading it) per call that finishes one.
  PeerConsumer consumer([&]() {
    done += queue->pop(destination.data() + done, kBlockSize - done);
    if (done < kBlockSize)
      return false;
    done = 0;
    device->UploadTexture2D(TextureID(5), kTexDim2D, destination.data(), int32_t(kBlockSize), 128, 128, 4, 1, 0, 0, 0, 0);
    return true;
  });
  for (auto _ : state)
  {
    for (int32_t block = 0; block < kBlocks; ++block)
    {
      const uint8_t* source = BlockBytes().data();
      for (size_t pushed = 0; pushed < kBlockSize;)
        pushed += queue->push(source + pushed, kBlockSize - pushed);
    }
    consumer.WaitFor(kBlocks);
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.SetBytesProcessed(state.iterations() * int64_t(kBlocks) * kBlockSize);
}
BENCHMARK(BM_SpscQueueStreamedBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();

// One copy of the same bytes on one thread: what any hand-off costs at least.
void BM_MemcpyBlocks(benchmark::State& state)
{
  std::vector<uint8_t> destination(kBlockSize);
  for (auto _ : state)
  {
    for (int32_t block = 0; block < kBlocks; ++block)
    {
      std::memcpy(destination.data(), BlockBytes().data(), kBlockSize);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kBlocks);
  state.SetBytesProcessed(state.iterations() * int64_t(kBlocks) * kBlockSize);
}
BENCHMARK(BM_MemcpyBlocks)->Unit(benchmark::kMillisecond)->UseRealTime();
}
