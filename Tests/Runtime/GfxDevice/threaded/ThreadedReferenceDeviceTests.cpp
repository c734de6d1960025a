// The Direct3D 9 device on the reference stand-in run three ways: direct,
// behind the client without a worker, and behind the threaded client. The
// same scripted frames must reach the stand-in as the same calls and draw
// the same frames; a device lost on the worker recovers through the client.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/ScriptedGfxFrames.h"
#include "Tests/Support/TestWatchdog.h"
#include "Tests/Support/ThreadedReferenceDevice.h"

namespace
{
using Mode = ReferenceDeviceMode;
const TextureID kTarget(900);

struct FramesRun
{
  std::vector<std::string> calls;
  std::vector<FrameTrace> frames;
  std::vector<uint8_t> pixels;
};

FramesRun RunFrames(Mode mode)
{
  ReferenceDevice device(mode);
  EXPECT_TRUE(device.Made()) << device.Output();
  FramesRun run;
  if (!device.Made())
    return run;
  run.pixels = RunScriptedGfxFrames(GetGfxDevice(), kTarget);
  run.calls = device.Calls();
  run.frames = device.Frames();
  return run;
}

// The first line where two call logs part, for a failure message.
std::string FirstDifference(const std::vector<std::string>& a, const std::vector<std::string>& b)
{
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i)
  {
    const std::string left = i < a.size() ? a[i] : "(end)";
    const std::string right = i < b.size() ? b[i] : "(end)";
    if (left != right)
      return "line " + std::to_string(i) + ": " + left + " != " + right;
  }
  return "";
}

RecordingGfxDevice* gRecording = nullptr;

GfxDevice* RecordingFactory(int32_t, bool)
{
  gRecording = BRIMO_NEW(RecordingGfxDevice, kMemRenderer)(kGfxRendererD3D9);
  return gRecording;
}

// The same frames on the recording device, whose buffers and surfaces are
// all there: what the real device was asked, line by line.
std::vector<std::string> RunFramesOnRecording(Mode mode)
{
  SetGfxDeviceFactoryForTests(&RecordingFactory);
  testing::internal::CaptureStdout();
  GfxDevice* device =
    CreateGfxDevice(kGfxRendererD3D9, mode == Mode::kDirect ? kGfxCreateDirect
                                      : mode == Mode::kThreaded ? kGfxCreateThreaded : 0);
  testing::internal::GetCapturedStdout();
  SetGfxDevice(device);
  gRecording->TakeCalls();
  RunScriptedGfxFrames(*device, kTarget);
  device->FinishRendering();
  std::vector<std::string> calls = gRecording->TakeCalls();
  DestroyGfxDevice();
  SetGfxDeviceFactoryForTests(nullptr);
  SetGfxThreadingMode(kGfxDeviceDirect);
  return calls;
}

TEST(ThreadedReferenceDevice, TheSameFramesDirectUnthreadedAndThreadedGiveTheSameCallsAndTraces)
{
  TestWatchdog watchdog;
  const FramesRun direct = RunFrames(Mode::kDirect);
  ASSERT_FALSE(direct.calls.empty());
  ASSERT_EQ(2u, direct.frames.size());
  const std::vector<std::string> recorded = RunFramesOnRecording(Mode::kDirect);
  const auto has = [&recorded](const std::string& line) {
    return std::find(recorded.begin(), recorded.end(), line) != recorded.end();
  };
  EXPECT_TRUE(has("ReleaseChunk 3 3")) << testing::PrintToString(recorded);
  EXPECT_TRUE(has("CaptureScreenshot 0 0 4 4")) << testing::PrintToString(recorded);
  for (Mode mode : {Mode::kClient, Mode::kThreaded})
  {
    SCOPED_TRACE(mode == Mode::kClient ? "client without worker" : "threaded client");
    const FramesRun other = RunFrames(mode);
    EXPECT_EQ("", FirstDifference(direct.calls, other.calls));
    ASSERT_EQ(direct.frames.size(), other.frames.size());
    for (size_t i = 0; i < direct.frames.size(); ++i)
      EXPECT_EQ(std::vector<std::string>{}, CompareFrameTraces(direct.frames[i], other.frames[i])) << "frame " << i;
    EXPECT_EQ(direct.pixels, other.pixels);
    EXPECT_EQ("", FirstDifference(recorded, RunFramesOnRecording(mode)));
  }
}

// The depth resolve names a client surface: the real device must get its
// own. On hardware with the resolve trick it draws one point with the depth
// texture bound, behind the client exactly as direct.
TEST(ThreadedReferenceDevice, ADepthResolveOnAResolveProfileGivesTheDirectDevicesCalls)
{
  TestWatchdog watchdog;
  std::vector<std::string> direct;
  for (Mode mode : {Mode::kDirect, Mode::kClient, Mode::kThreaded})
  {
    SCOPED_TRACE(int(mode));
    ReferenceDevice device(mode, "ati-resz");
    ASSERT_TRUE(device.Made()) << device.Output();
    GfxDevice& gfx = GetGfxDevice();
    RenderSurfaceHandle depth = gfx.CreateRenderDepthSurface(TextureID(9), 64, 32, 2, 0);
    ASSERT_NE(nullptr, depth);
    gfx.BeginFrame();
    device.Calls();
    gfx.ResolveDepthIntoTexture(depth);
    const std::vector<std::string> calls = device.Calls();
    gfx.EndFrame();
    gfx.DestroyRenderSurface(depth);
    if (mode == Mode::kDirect)
    {
      direct = calls;
      const auto bound = std::find_if(direct.begin(), direct.end(),
                                      [](const std::string& c) { return c.rfind("SetTexture(0, ", 0) == 0; });
      ASSERT_NE(direct.end(), bound) << testing::PrintToString(direct);
      EXPECT_EQ(std::string::npos, bound->find("null")) << *bound;
    }
    else
      EXPECT_EQ("", FirstDifference(direct, calls));
  }
}

TEST(ThreadedReferenceDevice, ALostDeviceRecoversThroughTheClientWithTheFrameReopened)
{
  TestWatchdog watchdog;
  ReferenceDevice device(Mode::kThreaded);
  ASSERT_TRUE(device.Made()) << device.Output();
  GfxDevice& client = GetGfxDevice();
  ASSERT_TRUE(SetD3D9FaultScript("lose Present 1\n", nullptr));
  client.BeginFrame();
  client.EndFrame();
  client.PresentFrame();
  client.BeginFrame();
  device.Calls();
  EXPECT_FALSE(client.IsValidState());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(client.HandleInvalidState());
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(client.IsValidState());
  const float black[4] = {0, 0, 0, 1};
  client.Clear(kGfxClearColor, black, 1.0f, 0);
  client.EndFrame();
  client.PresentFrame();
  const std::vector<std::string> calls = device.Calls();
  // Reset on the main thread while it held the device, the scene begun again,
  // then the worker's clear, end and present.
  std::vector<std::string> heads;
  for (const std::string& call : calls)
    heads.push_back(call.substr(0, call.find('(')));
  const auto at = [&](const std::string& name) { return std::find(heads.begin(), heads.end(), name) - heads.begin(); };
  ASSERT_LT(at("Reset"), std::ptrdiff_t(heads.size())) << testing::PrintToString(calls);
  EXPECT_LT(at("Reset"), at("BeginScene"));
  EXPECT_LT(at("BeginScene"), at("Clear"));
  EXPECT_LT(at("Clear"), at("EndScene"));
  EXPECT_LT(at("EndScene"), at("Present"));
  EXPECT_TRUE(static_cast<GfxDeviceClient&>(client).IsEncoding());
}
}
