#pragma once
// A baked-lightmap fixture for level tests on a real device: a plane with
// the lightmap once over it and a small lightmap texture, stored in a level.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ForwardSampleScene.h"

inline constexpr int32_t kLightmapSize = 16;

// A square of side 10 in the xz plane, facing up, the lightmap once over it.
inline Mesh& NewLightmappedPlane(DataScene& scene)
{
  const Vector3f up(0, 1, 0);
  return ForwardSampleScene::NewMesh(
    scene, {Vector3f(-5, 0, -3), Vector3f(-5, 0, 7), Vector3f(5, 0, 7), Vector3f(5, 0, -3)}, {up, up, up, up},
    {0, 1, 2, 0, 2, 3}, {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)});
}

// Dark at the rim, a warm spot in the middle, bilinear; the RGBM range
// (alpha times 8) is 1, so both passes read the same light.
inline Texture2D& NewLightmap(DataScene& scene)
{
  Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  scene.AddObject(texture);
  texture.InitTexture(kLightmapSize, kLightmapSize, kTexFormatRGBA32, 0, 1);
  uint8_t* texel = texture.GetRawImageData();
  for (int32_t y = 0; y < kLightmapSize; ++y)
  {
    for (int32_t x = 0; x < kLightmapSize; ++x, texel += 4)
    {
      const float dx = (x + 0.5f) / kLightmapSize - 0.5f, dy = (y + 0.5f) / kLightmapSize - 0.5f;
      const float light = std::max(0.0f, 1.0f - 2.2f * std::sqrt(dx * dx + dy * dy));
      texel[0] = uint8_t(40 + 215 * light);
      texel[1] = uint8_t(40 + 170 * light);
      texel[2] = uint8_t(40 + 90 * light);
      texel[3] = 32;
    }
  }
  return texture;
}
