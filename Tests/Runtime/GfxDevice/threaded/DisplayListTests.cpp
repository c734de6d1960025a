// Display lists recorded by hand through the client, threaded and without a
// worker, on the Direct3D 9 reference device: refreshed values reach both
// the device and the client's copies, each call's stand-in calls equal the
// direct calls with the same values, what cannot be replayed spoils a
// recording without losing its effect, and a list outlives its device only
// as something to release.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/NamedPropertyValues.h"
#include "Tests/Support/TestWatchdog.h"
#include "Tests/Support/ThreadedReferenceDevice.h"

namespace
{
using Mode = ReferenceDeviceMode;
// Both modes put a GfxDeviceClient in front of the device, which Client() relies on. Direct mode
// has no client, so only the last test adds it, in its own list.
constexpr Mode kModes[] = {Mode::kClient, Mode::kThreaded};

const char* ModeName(Mode mode)
{
  // Any mode other than kClient reads as threaded here, so a caller that also runs kDirect has to
  // name that one itself.
  return mode == Mode::kClient ? "client without worker" : "threaded client";
}

GfxDeviceClient& Client()
{
  // The cast is unchecked: it holds only while a device made in one of the kModes is current.
  return static_cast<GfxDeviceClient&>(GetGfxDevice());
}

// body(device) once behind the client without a worker and once threaded.
template<class Body>
void InEachMode(Body&& body)
{
  for (Mode mode : kModes)
  {
    SCOPED_TRACE(ModeName(mode));
    ReferenceDevice device(mode);
    // A failed assertion here returns from the whole helper, so the remaining mode is not run. One
    // inside body returns from body alone, and the Calls() after it still runs.
    ASSERT_TRUE(device.Made()) << device.Output();
    body(device);
    device.Calls();
  }
}

GfxFogParams Fog(int32_t mode, float start, float end, float density, Vector4f color)
{
  GfxFogParams fog;
  fog.mode = mode;
  std::memcpy(fog.color, color.GetPtr(), sizeof(fog.color));
  fog.start = start;
  fog.end = end;
  fog.density = density;
  return fog;
}

bool SameFog(const GfxFogParams& a, const GfxFogParams& b)
{
  // Compares bytes, not numbers, so 0.0f and -0.0f would differ. That suits values expected to
  // arrive unchanged, with no arithmetic on the way.
  return std::memcmp(&a, &b, sizeof(a)) == 0;
}

void SetFogGlobals(const GfxFogParams& fog)
{
  // The mode is left out because the recording passes it as a constant; only start, end, density
  // and colour are looked up by name.
  GlazeKit::PropertySheet& global = GlazeKit::GetGlobalProperties();
  global.SetFloat(FastPropertyName("_ListFogStart"), fog.start);
  global.SetFloat(FastPropertyName("_ListFogEnd"), fog.end);
  global.SetFloat(FastPropertyName("_ListFogDensity"), fog.density);
  global.SetVector(FastPropertyName("_ListFogColor"), Vector4f(fog.color[0], fog.color[1], fog.color[2], fog.color[3]));
}

// Takes a plain function pointer, so the lambdas given to it cannot capture. The caller owns the
// returned list and must release it. Since a function returning a value cannot use ASSERT, a
// failure still returns, possibly with null, and callers check for that.
GfxDisplayList* Record(bool callAfter, void (*body)(GfxDeviceClient&))
{
  EXPECT_TRUE(Client().BeginRecording(callAfter));
  body(Client());
  GfxDisplayList* list = nullptr;
  EXPECT_TRUE(Client().EndRecording(&list));
  return list;
}

TEST(DisplayList, FogFromGlobalsIsRefreshedOnEachCallAndMatchesDirectCalls)
{
  TestWatchdog watchdog;
  // The two entries differ in start, end, density and colour, so a value left over from the
  // earlier call shows up in the comparison.
  const GfxFogParams values[] = {Fog(kFogLinear, 1, 50, 0.5f, Vector4f(1, 0, 0, 1)),
                                 Fog(kFogLinear, 2, 80, 0.25f, Vector4f(0, 0.5f, 1, 1))};
  for (Mode mode : kModes)
  {
    SCOPED_TRACE(ModeName(mode));
    // Declared outside the inner block so that the replayed calls outlive the device that made
    // them and can be compared with those of a fresh one.
    std::vector<std::vector<std::string>> replayed;
    {
      ReferenceDevice device(mode);
      ASSERT_TRUE(device.Made()) << device.Output();
      SetFogGlobals(values[0]);
      GfxDisplayList* list = Record(false, [](GfxDeviceClient& c) {
        c.EnableFogFromProperties(kFogLinear, NamedFloat("_ListFogStart"), NamedFloat("_ListFogEnd"),
                                  NamedFloat("_ListFogDensity"), NamedVector("_ListFogColor"), nullptr);
      });
      ASSERT_NE(nullptr, list);
      // Nothing happened yet: the client's record is as it was.
      EXPECT_EQ(kFogDisabled, Client().GetFogParams().mode);
      EXPECT_EQ(std::vector<std::string>{}, device.Calls());
      // The filler names join mode, call index and i, so none repeats within a run: 2 modes x 2
      // calls x 64 gives 256 new properties. Repeated names would only overwrite values and the
      // sheet would not grow.
      for (const GfxFogParams& fog : values)
      {
        // The global sheet grows between calls: its storage moves, and the
        // list must still find the values it refreshes.
        for (int32_t i = 0; i < 64; ++i)
          GlazeKit::GetGlobalProperties().SetFloat(
            FastPropertyName(("_ListGrow" + std::to_string(int(mode)) + "_" + std::to_string(replayed.size()) + "_" +
                              std::to_string(i)).c_str()),
            float(i));
        // Must come before the call, which reads the sheet at that moment. In the second pass
        // start goes from 1 to 2 and end from 50 to 80, though the list was recorded with the
        // first pair.
        SetFogGlobals(fog);
        list->Call();
        // Checked before Calls() waits for the worker: the client's copy has to be right as soon
        // as Call() returns.
        EXPECT_TRUE(SameFog(fog, Client().GetFogParams()));
        // Calls() hands over what arrived since it was last asked, so each entry holds one replay.
        // The push also advances the size used in the filler names.
        replayed.push_back(device.Calls());
      }
      list->Release();
    }
    ReferenceDevice device(mode);
    ASSERT_TRUE(device.Made()) << device.Output();
    for (size_t i = 0; i < std::size(values); ++i)
    {
      Client().EnableFog(values[i]);
      EXPECT_EQ(device.Calls(), replayed[i]) << "call " << i;
    }
  }
}

TEST(DisplayList, AListDisablingFogLeavesModeZeroAndOneWithoutFogLeavesItAlone)
{
  TestWatchdog watchdog;
  InEachMode([](ReferenceDevice&) {
    const GfxFogParams live = Fog(kFogExp, 0, 0, 0.125f, Vector4f(1, 1, 1, 1));
    Client().EnableFog(live);
    // Recorded while fog is on. The first check in the loop still expects the live fog, so it also
    // shows that recording DisableFog did not touch the client's record.
    GfxDisplayList* disabling = Record(false, [](GfxDeviceClient& c) { c.DisableFog(); });
    GfxDisplayList* without = Record(false, [](GfxDeviceClient& c) {
      const float red[4] = {1, 0, 0, 1};
      c.SetColor(red);
    });
    ASSERT_NE(nullptr, disabling);
    ASSERT_NE(nullptr, without);
    for (int32_t round = 0; round < 2; ++round)
    {
      without->Call();
      EXPECT_TRUE(SameFog(live, Client().GetFogParams()));
      disabling->Call();
      EXPECT_EQ(kFogDisabled, Client().GetFogParams().mode);
      // Puts the fog back so that the second round starts from the same state as the first.
      Client().EnableFog(live);
    }
    disabling->Release();
    without->Release();
  });
}

// A program of the kind only OpenGL tests: as a vertex program it sets both flags.
class ThirdKindProgram final : public GpuProgram
{
public:
  ThirdKindProgram() : GpuProgram(kShaderThirdKind) {}
};

TEST(DisplayList, AListWithAThirdKindVertexProgramSetsBothProgramFlagsOnEachCall)
{
  TestWatchdog watchdog;
  InEachMode([](ReferenceDevice& device) {
    // Static because the lambda below cannot capture a local. It points at an object on this stack
    // frame and is set again for each mode.
    static GlazeKit::SubProgram* program = nullptr;
    GlazeKit::SubProgram subProgram;
    subProgram.SetGpuProgram(new ThirdKindProgram());
    program = &subProgram;
    GfxDisplayList* list = Record(false, [](GfxDeviceClient& c) { c.SetGpuPrograms(program, nullptr, nullptr); });
    ASSERT_NE(nullptr, list);
    EXPECT_FALSE(Client().IsShaderActive(1));
    for (int32_t round = 0; round < 2; ++round)
    {
      list->Call();
      EXPECT_TRUE(Client().IsShaderActive(1));
      EXPECT_TRUE(Client().IsShaderActive(2));
      // Clears the flags between rounds; otherwise the second round would pass on what the first
      // call left behind.
      Client().SetGpuPrograms(nullptr, nullptr, nullptr);
      EXPECT_FALSE(Client().IsShaderActive(2));
    }
    list->Release();
    // The worker replays the list after the calls return: it must be done
    // with the program before the program leaves this scope.
    device.Calls();
  });
}

TEST(DisplayList, WhatCannotBeReplayedSpoilsTheRecordingButCallAfterAppliesItOnce)
{
  TestWatchdog watchdog;
  const uint8_t pixels[4 * 4 * 4] = {};
  const auto countCreates = [](const std::vector<std::string>& calls) {
    size_t n = 0;
    // Searching backwards from position 0 can only match at the start, so this is a prefix test
    // that ignores the arguments after the name.
    for (const std::string& call : calls)
      n += call.rfind("CreateTexture", 0) == 0 ? 1 : 0;
    return n;
  };
  InEachMode([&](ReferenceDevice& device) {
    GfxDeviceClient& client = Client();
    for (bool callAfter : {false, true})
    {
      SCOPED_TRACE(callAfter ? "call after" : "no call after");
      const TextureID texture = client.CreateTextureID();
      ASSERT_TRUE(client.BeginRecording(callAfter));
      client.UploadTexture2D(texture, kTexDim2D, pixels, sizeof(pixels), 4, 4, 4, 1, 0, 0, 0, 0);
      // Starts as a non-null value that is never dereferenced, so the null check below proves that
      // a failed EndRecording writes the pointer.
      GfxDisplayList* list = reinterpret_cast<GfxDisplayList*>(1);
      EXPECT_FALSE(client.EndRecording(&list));
      EXPECT_EQ(nullptr, list);
      EXPECT_EQ(callAfter ? 1u : 0u, countCreates(device.Calls()));
      client.DeleteTexture(texture);
    }

    // A read-back waits for the worker: it happens at once, on the live
    // stream, with its real answer, and the recording is spoilt.
    ASSERT_TRUE(client.BeginRecording(false));
    uint8_t rgba[4 * 4 * 4] = {};
    EXPECT_TRUE(client.CaptureScreenshot(0, 0, 4, 4, rgba));
    GfxDisplayList* list = nullptr;
    EXPECT_FALSE(client.EndRecording(&list));
    EXPECT_EQ(nullptr, list);

    // Recordings do not nest.
    LogCapture log;
    ASSERT_TRUE(client.BeginRecording(false));
    EXPECT_FALSE(client.BeginRecording(false));
    // The refused second begin leaves the first recording open, and an empty recording still gives
    // a list.
    EXPECT_TRUE(client.EndRecording(&list));
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "recordings do not nest"));
    ASSERT_NE(nullptr, list);
    list->Release();
    // No recording is open any more, so ending one fails.
    EXPECT_FALSE(client.EndRecording(&list));
  });
}

TEST(DisplayList, AListCalledInsideARecordingReplaysAtDepthTwoAndTheLiveStreamGoesOnAfterIt)
{
  TestWatchdog watchdog;
  const float red[4] = {1, 0, 0, 1};
  const float blue[4] = {0, 0, 1, 1};
  const float ambient[4] = {0.25f, 0.25f, 0.25f, 1};
  for (Mode mode : kModes)
  {
    SCOPED_TRACE(ModeName(mode));
    std::vector<std::string> viaLists;
    {
      ReferenceDevice device(mode);
      ASSERT_TRUE(device.Made()) << device.Output();
      GfxDeviceClient& client = Client();
      GfxDisplayList* inner = Record(false, [](GfxDeviceClient& c) {
        const float color[4] = {1, 0, 0, 1};
        c.SetColor(color);
      });
      ASSERT_NE(nullptr, inner);
      // The nested call spoils the recording, so there will be no outer list. Call-after is what
      // still sends these commands to the device, once.
      ASSERT_TRUE(client.BeginRecording(true));
      client.SetColor(blue);
      inner->Call();
      client.SetAmbient(ambient);
      GfxDisplayList* outer = nullptr;
      EXPECT_FALSE(client.EndRecording(&outer));
      EXPECT_EQ(nullptr, outer);
      // Sent after the replay has been queued. If the worker did not return from the inner list to
      // the outer one and then to the live stream, this colour would be missing or out of order:
      // blue, red, ambient, blue is expected.
      client.SetColor(blue);
      viaLists = device.Calls();
      // Read after Calls(), once the worker has finished; earlier it might still be inside a
      // replay.
      EXPECT_EQ(0, client.GetWorker().GetReplayDepth());
      // The replay dropped the reference the recorded call held.
      EXPECT_EQ(1, inner->GetRefCount());
      inner->Release();
    }
    ReferenceDevice device(mode);
    ASSERT_TRUE(device.Made()) << device.Output();
    GfxDeviceClient& client = Client();
    client.SetColor(blue);
    client.SetColor(red);
    client.SetAmbient(ambient);
    client.SetColor(blue);
    EXPECT_EQ(device.Calls(), viaLists);
  }
}

TEST(DisplayList, AListCalledOnADeviceOtherThanTheOneThatRecordedItIsIgnoredWithALogLine)
{
  TestWatchdog watchdog;
  // With two recording modes this makes six pairs. Where both modes are equal the device is still
  // a different one, so the list must be refused there too.
  const Mode callModes[] = {Mode::kDirect, Mode::kClient, Mode::kThreaded};
  for (Mode recordMode : kModes)
    for (Mode callMode : callModes)
    {
      SCOPED_TRACE(std::string("recorded on the ") + ModeName(recordMode) + ", called on the " +
                   (callMode == Mode::kDirect ? "direct device" : ModeName(callMode)));
      // Lives outside the block so that it outlasts the device that recorded it.
      GfxDisplayList* list = nullptr;
      {
        ReferenceDevice device(recordMode);
        ASSERT_TRUE(device.Made()) << device.Output();
        list = Record(false, [](GfxDeviceClient& c) {
          c.EnableFog(Fog(kFogLinear, 1, 50, 0.5f, Vector4f(1, 0, 0, 1)));
        });
        ASSERT_NE(nullptr, list);
        // On its own device the list does reach the device.
        list->Call();
        // Shows that the list has an effect, so the empty result on the other device cannot come
        // from an empty list.
        EXPECT_NE(std::vector<std::string>{}, device.Calls());
      }
      // The new device's parts may well sit where the old one's were.
      ReferenceDevice device(callMode);
      ASSERT_TRUE(device.Made()) << device.Output();
      // Asked through GetGfxDevice() rather than Client(), because in direct mode the current
      // device is no client.
      const int32_t fogMode = GetGfxDevice().GetFogParams().mode;
      LogCapture log;
      list->Call();
      EXPECT_EQ(std::vector<std::string>{}, device.Calls());
      EXPECT_EQ(fogMode, GetGfxDevice().GetFogParams().mode);
      EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "other than the one that recorded it"));
      // Releasing must still work although the recording device is gone and another one is
      // current.
      list->Release();
    }
}
}
