#pragma once
// Small value types shared by the graphics device, the shader library and the
// texture classes. Header-only so that every layer can name them without
// linking the device.

#include <cstdint>

// What kind of texture a property expects or a texture is. kTexDimAny accepts
// every kind; it is never the dimension of a real texture.
enum TextureDimension : int32_t
{
  kTexDimNone = 0,
  kTexDim1D = 1,
  kTexDim2D = 2,
  kTexDim3D = 3,
  kTexDimCUBE = 4,
  kTexDimAny = 5,
  kTexDimCount = 6
};

inline bool IsValidTextureDimension(int32_t dimension)
{
  return dimension >= kTexDimNone && dimension < kTexDimCount;
}

// How texture coordinates are generated; the values of the shader text's
// texgen words.
enum TexGenMode : int32_t
{
  kTexGenNone = 0,          // the mesh's own coordinates
  kTexGenSphereMap = 1,
  kTexGenObject = 2,
  kTexGenEyeLinear = 3,
  kTexGenCubeReflect = 4,
  kTexGenCubeNormal = 5,
  kTexGenModeCount = 6
};

// A texture as the device knows it; 0 is no texture.
struct TextureID
{
  int32_t m_ID = 0;

  constexpr TextureID() = default;
  constexpr explicit TextureID(int32_t id) : m_ID(id) {}
  constexpr bool IsValid() const { return m_ID != 0; }
  constexpr bool operator==(const TextureID& other) const { return m_ID == other.m_ID; }
};
