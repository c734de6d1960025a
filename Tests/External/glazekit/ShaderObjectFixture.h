#pragma once
// What the shader object tests share: a recording device installed as the
// current device (caps, render hooks and grab textures reset after each
// test), device programs that say whether they are supported, and helpers
// that make programs and passes by hand, as the builder would.

#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include "External/glazekit/Library/GrabTextures.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Support/RecordingGfxDevice.h"

class FakeGpuProgram : public GpuProgram
{
public:
  FakeGpuProgram(GpuProgramType type, bool supported) : GpuProgram(type) { SetNotSupported(!supported); }
};

inline GlazeKit::SubProgram* MakeSubProgram(bool supported = true, GpuProgramType type = kShaderVertex)
{
  GlazeKit::SubProgram* subProgram = new GlazeKit::SubProgram();
  subProgram->SetGpuProgram(new FakeGpuProgram(type, supported));
  return subProgram;
}

// A program with one supported variant per mask, in order.
inline GlazeKit::Program* MakeProgram(std::initializer_list<ShaderKeywordSet> masks, GpuProgramType type = kShaderVertex)
{
  GlazeKit::Program* program = new GlazeKit::Program(int32_t(masks.size()));
  for (ShaderKeywordSet mask : masks)
    program->AddSubProgram(MakeSubProgram(true, type), mask);
  return program;
}

// Passes delete themselves through Release; this holds one reference.
struct PassRef
{
  GlazeKit::Pass* pass;
  explicit PassRef(GlazeKit::PassKind kind = GlazeKit::kPassNormal) : pass(new GlazeKit::Pass(kind)) {}
  ~PassRef() { pass->Release(); }
  PassRef(const PassRef&) = delete;
  PassRef& operator=(const PassRef&) = delete;
  GlazeKit::Pass* operator->() const { return pass; }
  GlazeKit::Pass& operator*() const { return *pass; }
};

inline void SetTag(GlazeKit::TagMap& tags, const char* key, const char* value)
{
  tags[GlazeKit::GetTagID(key)] = GlazeKit::GetTagID(value);
}

class ShaderObjectTest : public ::testing::Test
{
protected:
  void SetUp() override { Install(kGfxRendererNull); }
  void TearDown() override
  {
    GlazeKit::ReleaseGrabTextures();
    GlazeKit::SetShaderRenderHooks(GlazeKit::ShaderRenderHooks());
    SetEnabledShaderKeywords(0);
    GlazeKit::CleanupGlobalProperties();
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
  }
  RecordingGfxDevice& Install(GfxDeviceRenderer renderer, bool openGLCoords = false)
  {
    return InstallRecordingGfxDevice(m_Device, renderer, openGLCoords);
  }
  RecordingGfxDevice& Device() { return *m_Device; }
  GraphicsCaps& Caps() { return GetGraphicsCaps(); }

  // Gives the pass device state objects made from the descriptions.
  static void CreateStates(GlazeKit::Pass& pass, const GfxBlendState& blend = GfxBlendState())
  {
    pass.GetState().CreateDeviceStates(blend, GfxDepthState(), GfxRasterState());
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
};
