// The fog mode in effect reaches the shader library through its hook table,
// without disturbing the table's other entries.
#include <gtest/gtest.h>
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "Runtime/Camera/RenderingGlobals.h"

TEST(FogModeInEffect, TheShaderLibraryReadsItThroughItsHookAndKeepsItsOtherHooks)
{
  const GlazeKit::ShaderRenderHooks saved = GlazeKit::GetShaderRenderHooks();
  GlazeKit::ShaderRenderHooks withCamera;
  withCamera.currentCamera = [] { return static_cast<Camera*>(nullptr); };
  GlazeKit::SetShaderRenderHooks(withCamera);

  InstallFogModeInEffectHook();
  const GlazeKit::ShaderRenderHooks& hooks = GlazeKit::GetShaderRenderHooks();
  ASSERT_NE(nullptr, hooks.globalFogMode);
  EXPECT_EQ(withCamera.currentCamera, hooks.currentCamera);
  EXPECT_EQ(0, hooks.globalFogMode());
  SetFogModeInEffect(3);
  EXPECT_EQ(3, hooks.globalFogMode());

  SetFogModeInEffect(0);
  GlazeKit::SetShaderRenderHooks(saved);
}
