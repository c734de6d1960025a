#pragma once
// The GUI's textured quads: everything rectangular the GUI draws with a
// texture (style backgrounds and images, cursors, selections, GUITexture
// components, scripts' DrawTexture) is one quad or a nine-part bordered quad
// written straight into the device's dynamic vertex buffer and drawn with a
// material. Positions snap to whole pixels by floor(v + 0.5). Main thread only.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Material;
class Texture;
namespace GlazeKit
{
class PropertySheet;
}

// One vertex of a GUI quad: position (z 0), colour, texture coordinate.
struct GUIQuadVertex
{
  Vector3f position;
  ColorRGBA32 color;
  Vector2f uv;
};
static_assert(sizeof(GUIQuadVertex) == 24, "GUI quad vertices are position, colour and one texture coordinate");

// Position, colour and the first texture coordinate.
inline constexpr uint32_t kGUIQuadChannelMask = 13;
inline constexpr int32_t kGUINinePartVertexCount = 16;
inline constexpr int32_t kGUINinePartIndexCount = 54;

// The nine-part layout's 54 indices and the plain quad's 6.
const uint16_t* GetGUINinePartIndices();
const uint16_t* GetGUIQuadIndices();

// The input of both builders: screen rect, source rect in texture
// coordinates, the texture's data size in texels and the borders in texels.
struct GUIQuadInput
{
  Rectf screenRect;
  Rectf sourceRect{0.0f, 0.0f, 1.0f, 1.0f};
  int32_t textureWidth = 1;
  int32_t textureHeight = 1;
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
  ColorRGBA32 color{255, 255, 255, 255};
};

// GUI orientation (y downward): 4 vertices and 2 triangles with no borders,
// else 16 vertices and 18 triangles. Writes at most 16 vertices and 54
// indices; returns the triangle count and the vertex and index counts.
int32_t BuildGUITextureQuads(const GUIQuadInput& input, GUIQuadVertex* vertices, uint16_t* indices,
                             int32_t& vertexCount, int32_t& indexCount);
// Screen pixels (y upward): always the nine-part layout.
void BuildGUITextureQuadsScreen(const GUIQuadInput& input, GUIQuadVertex* vertices, uint16_t* indices);

// Draws texture over screenRect in GUI coordinates with the material (the
// default GUI texture material when null), every pass. A null texture logs
// "DrawGUITexture: texture is null" and draws nothing.
void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t left, int32_t right,
                    int32_t top, int32_t bottom, ColorRGBA32 color, Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t left, int32_t right, int32_t top,
                    int32_t bottom, ColorRGBA32 color, Material* material);
void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material);

// The nine-part builder for screen pixels into a chunk of the device's
// dynamic buffer, which the caller then draws (18 triangles); false when no
// chunk could be had.
bool FillGUITextureQuadsScreen(const Rectf& screenRect, int32_t left, int32_t right, int32_t top, int32_t bottom,
                               ColorRGBA32 color, const Rectf& sourceRect, Texture* texture);

// Binds texture as the sheet's _MainTex with the scale that samples only its
// data where the device stores it padded to a power of two.
void SetGUIMainTexture(GlazeKit::PropertySheet& sheet, Texture* texture);
// The scale SetGUIMainTexture gives texture.
Vector2f GetGUIMainTextureScale(const Texture& texture);

// The default GUI texture material ("Internal-GUITexture.shader"), made on
// first need; null when the built-in resources lack its shader.
Material* GetDefaultGUITextureMaterial();
// Forgets the default material and its shader (GUITexture's clean-up).
void ReleaseDefaultGUITextureMaterial();
