#pragma once
// What the texture fuzz targets start with, once per process: the texture
// classes filed, the class system started, the safe reader's conversions and
// a recording device made current (left to the process's end).

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"

// provideMore files further classes before the class system starts (only
// the first call's is used).
inline RecordingGfxDevice* StartTextureFuzzingOnce(void (*provideMore)() = nullptr)
{
  static RecordingGfxDevice* device = [provideMore] {
    ProvideTextureClassImplementations();
    if (provideMore != nullptr)
      provideMore();
    RegisterAllClasses();
    StartClassSystem();
    RegisterBuiltinSafeReadConversions();
    auto* recording = new RecordingGfxDevice();
    SetGfxDevice(recording);
    return recording;
  }();
  return device;
}
