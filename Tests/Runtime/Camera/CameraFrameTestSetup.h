#pragma once
// What tests of whole camera frames on the recording device start and end
// with, as the player has it: the render textures' camera hooks, the
// scene's class, the rendering keywords (none enabled) and the pool of
// temporary render textures (made here when none is there). The end also
// destroys the test's shaders and materials and gives back the device, the
// capabilities' defaults and an empty window rectangle.

#include <cstdint>
#include <vector>
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

// True when it made the pool (the end then removes it).
inline bool BeginCameraFrameTest()
{
  BindRenderTextureCameraHooks();
  Scene::InitializeClass();
  InitRenderingShaderKeywords();
  SetEnabledShaderKeywords(0);
  if (GetRenderBufferManagerPtr() != nullptr)
    return false;
  InitializeRenderBufferManager();
  return true;
}

inline void EndCameraFrameTest(bool madePool, const std::vector<int32_t>& shadersAndMaterials)
{
  if (madePool)
    CleanupRenderBufferManager();
  DestroyTestShadersAndMaterials(shadersAndMaterials);
  Scene::CleanupClass();
  UnbindRenderTextureCameraHooks();
  SetEnabledShaderKeywords(0);
  SetGfxDevice(nullptr);
  ApplyGraphicsCapsProfile("default");
  SetRenderWindowRect(Rectf());
}
