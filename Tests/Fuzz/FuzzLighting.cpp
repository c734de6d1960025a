// Reads a light or the render settings from the input through every reader,
// then runs what a level load runs on them: the consistency rules, the
// post-load, the device record and the texture matrix. A finite stored range
// must give finite device terms, and the checked angles must stay in range.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Support/FuzzReaders.h"

namespace
{
struct Objects
{
  RenderSettings* settings;
  Light* light;
};

Objects& Made()
{
  static Objects objects = [] {
    ProvideCameraClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
    RegisterBuiltinSafeReadConversions();
    auto* settings = static_cast<RenderSettings*>(CreateObjectOfClass(RenderSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kRenderSettingsSlot, settings);
    auto* light = static_cast<Light*>(CreateObjectOfClass(Light::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    return Objects{settings, light};
  }();
  return objects;
}

void Check(Light& light)
{
  light.CheckConsistency();
  light.PostLoad(kPostLoadFromFile);
  GfxVertexLight record;
  light.BuildDeviceLight(record);
  Matrix4x4f matrix = Matrix4x4f::identity;
  light.ComputeTextureMatrix(Matrix4x4f::identity, matrix);
  if (std::isfinite(light.GetRange()) && !std::isfinite(record.quadAtten))
    std::abort();
  if (std::isfinite(light.GetSpotAngle()) && (light.GetSpotAngle() < 1 || light.GetSpotAngle() > 179))
    std::abort();
  if (std::isfinite(light.GetRange()) && !std::isfinite(light.ApproximateAttenuation(1)))
    std::abort();
}

void Check(RenderSettings& settings)
{
  settings.CheckConsistency();
  settings.PostLoad(kPostLoadFromFile);
  const float density = settings.GetFogDensity();
  if (std::isfinite(density) && (density < 0 || density > 1))
    std::abort();
}
}

// The first byte: bit 7 picks the class, the rest the reader and block size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Objects& objects = Made();
  if (size < 1)
    return 0;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if ((mode & 0x80) != 0)
  {
    ReadObjectForFuzzing(*objects.light, mode & 0x7F, data, size);
    Check(*objects.light);
  }
  else
  {
    ReadObjectForFuzzing(*objects.settings, mode, data, size);
    Check(*objects.settings);
  }
  return 0;
}
