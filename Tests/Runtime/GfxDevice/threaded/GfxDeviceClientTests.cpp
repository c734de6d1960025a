// The device client in both modes over a recording device: what it answers
// from its own copies, which commands reach the real device, and the
// ownership, fence and frame-throttling rules. Each case runs threaded and
// as the unthreaded client unless it names one mode.
#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
// Also records what the recording device leaves out: discards. A test may
// hold the worker inside SetColor until it opens the gate.
class ClientTestDevice : public RecordingGfxDevice
{
public:
  ClientTestDevice() : RecordingGfxDevice(kGfxRendererD3D9) {}
  void DiscardSurfaceContents(RenderSurfaceHandle) override { Note("DiscardSurfaceContents"); }
  void SetColor(const float color[4]) override
  {
    while (closedGate.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    RecordingGfxDevice::SetColor(color);
  }
  std::atomic<bool> closedGate{false};
};

ClientTestDevice* gClientTestDevice = nullptr;

GfxDevice* ClientTestDeviceFactory(int32_t, bool)
{
  gClientTestDevice = BRIMO_NEW(ClientTestDevice, kMemRenderer)();
  return gClientTestDevice;
}

GfxDevice* RefusingFactory(int32_t, bool)
{
  return nullptr;
}

// A client over a recording device, current as the process's device.
class ClientOverRecording
{
public:
  explicit ClientOverRecording(bool threaded)
  {
    SetGfxDeviceFactoryForTests(&ClientTestDeviceFactory);
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateGfxDevice(kGfxRendererD3D9, threaded ? kGfxCreateThreaded : 0);
    m_Output = testing::internal::GetCapturedStdout();
    SetGfxDevice(device);
    client = static_cast<GfxDeviceClient*>(device);
  }
  ~ClientOverRecording()
  {
    DestroyGfxDevice();
    SetGfxDeviceFactoryForTests(nullptr);
    SetGfxThreadingMode(kGfxDeviceDirect);
  }
  // The real device's calls once the worker has run everything sent so far.
  std::vector<std::string> Calls()
  {
    client->FinishRendering();
    std::vector<std::string> calls = gClientTestDevice->TakeCalls();
    calls.pop_back();  // the FinishRendering just sent
    return calls;
  }
  size_t Count(const std::string& name)
  {
    const std::vector<std::string> calls = Calls();
    return size_t(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; }));
  }

  GfxDeviceClient* client = nullptr;
  std::string m_Output;
};

struct Case
{
  const char* name;
  std::function<void(ClientOverRecording&)> run;
};

const Case kCases[] = {
  {"the same blend description twice gives one record and one create",
   [](ClientOverRecording& c) {
     GfxBlendState blend;
     blend.srcBlend = kBlendSrcAlpha;
     const DeviceBlendState* first = c.client->CreateBlendState(blend);
     const DeviceBlendState* second = c.client->CreateBlendState(blend);
     EXPECT_EQ(first, second);
     blend.dstBlend = kBlendOneMinusSrcAlpha;
     EXPECT_NE(first, c.client->CreateBlendState(blend));
     c.client->SetBlendState(first, 0.25f);
     EXPECT_EQ(2u, c.Count("CreateBlendState"));
     EXPECT_NE(nullptr, gClientTestDevice->GetBlendState());
     EXPECT_EQ(0.25f, gClientTestDevice->GetAlphaRef());
   }},
  {"the scissor is off before any call and follows the client's own copy",
   [](ClientOverRecording& c) {
     EXPECT_FALSE(c.client->IsScissorEnabled());
     c.client->SetScissorRect(1, 2, 3, 4);
     EXPECT_TRUE(c.client->IsScissorEnabled());
     int32_t rect[4];
     c.client->GetScissorRect(rect);
     EXPECT_EQ(4, rect[3]);
     c.client->DisableScissor();
     EXPECT_FALSE(c.client->IsScissorEnabled());
   }},
  {"no colour surface gives the back-buffer height, a surface its own",
   [](ClientOverRecording& c) {
     c.client->SetBackBufferHeight(480);
     RenderSurfaceHandle color = c.client->CreateRenderColorSurface(c.client->CreateTextureID(), 64, 32, 0, 0);
     EXPECT_TRUE(c.client->SetRenderTargets(1, &color, nullptr, 0));
     EXPECT_EQ(32, c.client->GetCurrentTargetHeight());
     EXPECT_EQ(color, c.client->GetActiveRenderColorSurface(0));
     RenderSurfaceHandle none = nullptr;
     c.client->SetRenderTargets(1, &none, nullptr, 0);
     EXPECT_EQ(480, c.client->GetCurrentTargetHeight());
     c.client->DestroyRenderSurface(color);
     EXPECT_EQ(nullptr, color);
     const std::vector<std::string> calls = c.Calls();
     EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(),
                                [](const std::string& s) { return s.rfind("DestroyRenderSurface", 0) == 0; }));
   }},
  {"state asked of the client never needs the worker",
   [](ClientOverRecording& c) {
     const float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
     const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1};
     c.client->SetViewMatrix(view);
     c.client->SetWorldMatrix(world);
     float worldView[16];
     c.client->GetWorldViewMatrix(worldView);
     EXPECT_EQ(-2.0f, worldView[14]);
     c.client->SetViewport(0, 0, 320, 240);
     int32_t port[4];
     c.client->GetViewport(port);
     EXPECT_EQ(240, port[3]);
     c.client->SetInvertProjectionMatrix(true);
     c.client->SetSRGBWrite(true);
     EXPECT_TRUE(c.client->GetInvertProjectionMatrix());
     EXPECT_TRUE(c.client->GetSRGBWrite());
     GfxVertexLight light;
     light.type = 1;
     light.position = Vector4f(0, 0, 1, 0);
     light.color = Vector4f(1, 0.5f, 0.25f, 1);
     c.client->SetLight(0, light);
     const Vector4f* position = c.client->GetBuiltinParamValues().GetVectorParam(kShaderVecLight0Position);
     EXPECT_EQ(-1.0f, position->z);
     EXPECT_EQ(0.0f, position->w);
     c.client->DisableLights(0);
     EXPECT_EQ(0.0f, c.client->GetBuiltinParamValues().GetVectorParam(kShaderVecLight0Color)->x);
     c.client->InvalidateState();
     EXPECT_EQ(-1, c.client->GetFogParams().mode);
   }},
};

class GfxDeviceClientCases : public testing::TestWithParam<bool>
{
};

TEST_P(GfxDeviceClientCases, Table)
{
  TestWatchdog watchdog;
  for (const Case& row : kCases)
  {
    SCOPED_TRACE(row.name);
    ClientOverRecording c(GetParam());
    ASSERT_NE(nullptr, c.client);
    row.run(c);
  }
}

INSTANTIATE_TEST_SUITE_P(BothModes, GfxDeviceClientCases, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Threaded" : "Unthreaded"; });

TEST(GfxDeviceClient, CreationLogsTheModeAndSetsTheThreadingMode)
{
  TestWatchdog watchdog;
  for (bool threaded : {false, true})
  {
    ClientOverRecording c(threaded);
    EXPECT_EQ(std::string("GfxDevice: creating device client; threaded=") + (threaded ? "1" : "0") + "\n", c.m_Output);
    EXPECT_EQ(threaded ? kGfxDeviceThreadedClient : kGfxDeviceClientWithoutWorker, GetGfxThreadingMode());
    EXPECT_EQ(kGfxRendererD3D9, c.client->GetRenderer());
    EXPECT_EQ(&GetRealGfxDevice(), gClientTestDevice);
  }
}

TEST(GfxDeviceClient, AFailedRealDeviceGivesNoClientAndDoesNotHang)
{
  TestWatchdog watchdog;
  SetGfxDeviceFactoryForTests(&RefusingFactory);
  for (int32_t flags : {0, int32_t(kGfxCreateThreaded)})
  {
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, CreateGfxDevice(kGfxRendererD3D9, flags));
    testing::internal::GetCapturedStdout();
  }
  SetGfxDeviceFactoryForTests(nullptr);
}

// A surface whose create command the worker has not run (it is not
// published until the next synchronising command) has nothing to discard.
TEST(GfxDeviceClient, DiscardingASurfaceNotYetCreatedSendsNothing)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  RenderSurfaceHandle color = c.client->CreateRenderColorSurface(c.client->CreateTextureID(), 16, 16, 0, 0);
  c.client->DiscardSurfaceContents(color);
  EXPECT_EQ(0u, c.Count("DiscardSurfaceContents"));
  c.client->DiscardSurfaceContents(color);
  EXPECT_EQ(1u, c.Count("DiscardSurfaceContents"));
  c.client->DestroyRenderSurface(color);
}

TEST(GfxDeviceClient, NestedOwnershipTalksToTheWorkerOnceAndCallsGoDirect)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  c.Calls();
  c.client->AcquireThreadOwnership();
  c.client->AcquireThreadOwnership();
  EXPECT_FALSE(c.client->IsEncoding());
  const float red[4] = {1, 0, 0, 1};
  // Owned: the call reaches the real device at once, on this thread.
  c.client->SetColor(red);
  EXPECT_EQ(1.0f, gClientTestDevice->GetColor()[0]);
  c.client->ReleaseThreadOwnership();
  EXPECT_FALSE(c.client->IsEncoding());
  c.client->ReleaseThreadOwnership();
  EXPECT_TRUE(c.client->IsEncoding());
  // One release by the worker (10125) and the client's acquire; the client's
  // release and one acquire by the worker (10124).
  const std::vector<std::string> calls = c.Calls();
  EXPECT_EQ((std::vector<std::string>{"ReleaseThreadOwnership", "AcquireThreadOwnership", "SetColor [1 0 0 1]",
                                      "ReleaseThreadOwnership", "AcquireThreadOwnership"}),
            calls);
}

TEST(GfxDeviceClient, FencesAFutureOneIsRefusedOnceAndZeroReturnsAtOnce)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  LogCapture log;
  c.client->WaitOnCPUFence(0);
  EXPECT_EQ(1u, c.client->GetNextCPUFence());
  c.client->WaitOnCPUFence(5);
  EXPECT_EQ(std::vector<std::string>{"CPU fence is invalid or very old!"}, log.Take());
  // The worker is held before the fence: the wait must last until it is let go.
  gClientTestDevice->closedGate = true;
  const float red[4] = {1, 0, 0, 1};
  c.client->SetColor(red);
  const uint32_t fence = c.client->InsertCPUFence();
  EXPECT_EQ(1u, fence);
  std::atomic<bool> waited{false};
  std::thread waiter([&] {
    c.client->WaitOnCPUFence(fence);
    waited = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(waited.load());
  EXPECT_EQ(0, c.client->GetWorker().GetPassedFenceCount());
  gClientTestDevice->closedGate = false;
  waiter.join();
  EXPECT_GE(c.client->GetWorker().GetPassedFenceCount(), 1);
  EXPECT_TRUE(log.Take().empty());

  ClientOverRecording unthreaded(false);
  EXPECT_EQ(0u, unthreaded.client->InsertCPUFence());
  EXPECT_EQ(0u, unthreaded.client->GetNextCPUFence());
}

// The frame semaphore starts with one slot: a throttled frame takes it and
// its end gives it back; an explicit frame does neither.
TEST(GfxDeviceClient, AnExplicitFrameNeitherWaitsNorSignals)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  GfxDeviceWorker& worker = c.client->GetWorker();
  c.client->BeginFrame();
  c.client->EndFrame();
  c.client->FinishRendering();
  ASSERT_TRUE(worker.TryWaitForFrame());
  // No slot left: a waiting begin would never return.
  c.client->BeginFrameExplicit(1);
  c.client->EndFrame();
  c.client->FinishRendering();
  EXPECT_FALSE(worker.TryWaitForFrame());
  worker.SignalFrame();
  const std::vector<std::string> calls = c.Calls();
  EXPECT_EQ(2, std::count(calls.begin(), calls.end(), "BeginFrame"));
}

// A lost real device is recovered through the client: ownership taken from
// the worker, the open frame ended, the device's own recovery, the frame
// begun again and ownership handed back.
TEST(GfxDeviceClient, HandleInvalidStateRecoversWithTheFrameReopened)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  c.client->BeginFrame();
  c.client->FinishRendering();
  gClientTestDevice->SetValidState(false);
  gClientTestDevice->TakeCalls();
  EXPECT_FALSE(c.client->IsValidState());
  EXPECT_TRUE(c.client->HandleInvalidState());
  EXPECT_TRUE(c.client->IsValidState());
  EXPECT_TRUE(c.client->IsEncoding());
  c.client->EndFrame();
  const std::vector<std::string> calls = c.Calls();
  EXPECT_EQ((std::vector<std::string>{"ReleaseThreadOwnership", "AcquireThreadOwnership", "EndFrame",
                                      "HandleInvalidState", "BeginFrame", "ReleaseThreadOwnership",
                                      "AcquireThreadOwnership", "EndFrame"}),
            calls);
}
}

namespace
{
// A worker that met a corrupt stream has stopped for good: waits for it end,
// the device reports itself lost, and later commands, even more than the
// ring holds, are dropped instead of blocking the writer.
TEST(GfxDeviceClient, AStoppedWorkerEndsWaitsAndDropsCommandsWithoutHanging)
{
  TestWatchdog watchdog;
  ClientOverRecording c(true);
  LogCapture log;
  c.client->GetCommandStream().WriteValueType<uint32_t>(10002);
  const uint32_t fence = c.client->InsertCPUFence();
  c.client->WaitOnCPUFence(fence);
  EXPECT_TRUE(c.client->IsWorkerStopped());
  EXPECT_FALSE(c.client->IsValidState());
  EXPECT_FALSE(c.client->HandleInvalidState());
  const std::vector<uint8_t> pixels(kGfxLiveRingSize + 4096, 7);
  c.client->UploadTexture2D(c.client->CreateTextureID(), kTexDim2D, pixels.data(), int32_t(pixels.size()), 1024,
                            (int32_t(pixels.size()) / 4096), 4, 1, 0, 0, 0, 0);
  c.client->BeginFrame();
  c.client->EndFrame();
  c.client->FinishRendering();
  EXPECT_EQ(std::vector<std::string>{"Gfx command not handled:10002"}, log.Take());
}
}
