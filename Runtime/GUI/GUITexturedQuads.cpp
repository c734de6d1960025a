/*
 * Turns a screen rectangle, a source rectangle and four borders into one quad or a 4 by 4 grid of
 * vertices in the device's dynamic vertex buffer. Both drawing paths gather their input in
 * MakeQuadInput and get their grid from the same column and row helpers; GUI and screen
 * coordinates differ only in which edge is the bottom and in the sign of the step. DrawGUITexture
 * then binds the texture with its scale and draws the chunk once per pass, while
 * FillGUITextureQuadsScreen stops once the chunk is filled. The default material is kept through
 * one file-level integer, which the release function sets back to 0.
 */
#include "Runtime/GUI/GUITexturedQuads.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Vertices are numbered row by row, four to a row. The cell whose first corner is b uses b, b+4,
// b+1 and b+1, b+4, b+5, so nine cells of six indices make the 54.
constexpr uint16_t kNinePartIndices[kGUINinePartIndexCount] = {
  0, 4, 1, 1, 4, 5,   1, 5, 2, 2, 5, 6,     2, 6, 3, 3, 6, 7,
  4, 8, 5, 5, 8, 9,   5, 9, 6, 6, 9, 10,    6, 10, 7, 7, 10, 11,
  8, 12, 9, 9, 12, 13, 9, 13, 10, 10, 13, 14, 10, 14, 11, 11, 14, 15};
// The same winding as a nine-part cell, with the next row starting at vertex 2 instead of 4.
constexpr uint16_t kQuadIndices[6] = {0, 2, 1, 1, 2, 3};

int32_t gDefaultGUITextureMaterial = 0;

float SnapQuad(float value)
{
  // Halves go upward for both signs: 2.5 becomes 3 and -2.5 becomes -2. std::round would give -3
  // for the latter and make the snap depend on the side of zero.
  return std::floor(value + 0.5f);
}

// Columns of x and u, rows of y and v (from the first row's edge on).
void WriteNinePart(const float xs[4], const float us[4], const float ys[4], const float vs[4], ColorRGBA32 color,
                   GUIQuadVertex* out)
{
  for (int32_t row = 0; row < 4; ++row)
    for (int32_t column = 0; column < 4; ++column)
      out[row * 4 + column] = GUIQuadVertex{Vector3f(xs[column], ys[row], 0.0f), color, Vector2f(us[column], vs[row])};
}

void NinePartColumns(const GUIQuadInput& in, float x0, float x3, float xs[4], float us[4])
{
  const float uMin = in.sourceRect.x;
  const float uMax = in.sourceRect.x + in.sourceRect.width;
  // A texture reporting a width of 0 is taken as 1 wide, which keeps the divisions below finite.
  const float width = float(std::max(in.textureWidth, 1));
  xs[0] = x0;
  // Borders keep their texel size on screen and only the middle column stretches. From x 10 to 110
  // with borders of 6 on a texture 64 wide, the columns are 10, 16, 104, 110 and u is 0, 0.09375,
  // 0.90625, 1.
  xs[1] = x0 + float(in.left);
  xs[2] = x3 - float(in.right);
  xs[3] = x3;
  us[0] = uMin;
  us[1] = uMin + float(in.left) / width;
  us[2] = uMax - float(in.right) / width;
  us[3] = uMax;
}

// Rows from the bottom edge upward; step is -1 where y grows downward.
void NinePartRows(const GUIQuadInput& in, float bottomEdge, float topEdge, float step, float ys[4], float vs[4])
{
  const float vMin = in.sourceRect.y;
  const float vMax = in.sourceRect.y + in.sourceRect.height;
  const float height = float(std::max(in.textureHeight, 1));
  ys[0] = bottomEdge;
  // With y downward, a rectangle from 20 to 60, bottom border 4 and top border 6, the rows are 60,
  // 56, 26, 20. The v values rise from vMin in the same order, so the source stays upright for
  // either step.
  ys[1] = bottomEdge + step * float(in.bottom);
  ys[2] = topEdge - step * float(in.top);
  ys[3] = topEdge;
  vs[0] = vMin;
  vs[1] = vMin + float(in.bottom) / height;
  vs[2] = vMax - float(in.top) / height;
  vs[3] = vMax;
}

GUIQuadInput MakeQuadInput(const Rectf& screenRect, const Texture& texture, const Rectf& sourceRect, int32_t left,
                           int32_t right, int32_t top, int32_t bottom, ColorRGBA32 color)
{
  GUIQuadInput input;
  input.screenRect = screenRect;
  input.sourceRect = sourceRect;
  input.textureWidth = texture.GetDataWidth();
  input.textureHeight = texture.GetDataHeight();
  input.left = left;
  input.right = right;
  input.top = top;
  input.bottom = bottom;
  // Red and blue change places here, once, for devices that want it; the builders below only copy
  // the colour.
  input.color = GetGraphicsCaps().needsToSwizzleVertexColors ? ColorRGBA32(color.b, color.g, color.r, color.a) : color;
  return input;
}
}

const uint16_t* GetGUINinePartIndices()
{
  return kNinePartIndices;
}

const uint16_t* GetGUIQuadIndices()
{
  return kQuadIndices;
}

int32_t BuildGUITextureQuads(const GUIQuadInput& in, GUIQuadVertex* vertices, uint16_t* indices, int32_t& vertexCount,
                             int32_t& indexCount)
{
  const float x0 = SnapQuad(in.screenRect.x);
  // The far edge is snapped, not the width, so rectangles that share an edge still meet after
  // snapping. An x of 0.4 with width 10.2 gives edges 0 and 11.
  const float x3 = SnapQuad(in.screenRect.x + in.screenRect.width);
  const float y0 = SnapQuad(in.screenRect.y);
  const float y3 = SnapQuad(in.screenRect.y + in.screenRect.height);
  // One border above zero is enough to need the grid; with none, four vertices show the same
  // picture.
  if (in.left == 0 && in.right == 0 && in.top == 0 && in.bottom == 0)
  {
    const float uMin = in.sourceRect.x;
    const float uMax = in.sourceRect.x + in.sourceRect.width;
    const float vMin = in.sourceRect.y;
    const float vMax = in.sourceRect.y + in.sourceRect.height;
    // The top of the rectangle shows the top of the source.
    vertices[0] = GUIQuadVertex{Vector3f(x0, y3, 0.0f), in.color, Vector2f(uMin, vMin)};
    vertices[1] = GUIQuadVertex{Vector3f(x3, y3, 0.0f), in.color, Vector2f(uMax, vMin)};
    vertices[2] = GUIQuadVertex{Vector3f(x0, y0, 0.0f), in.color, Vector2f(uMin, vMax)};
    vertices[3] = GUIQuadVertex{Vector3f(x3, y0, 0.0f), in.color, Vector2f(uMax, vMax)};
    std::memcpy(indices, kQuadIndices, sizeof(kQuadIndices));
    vertexCount = 4;
    indexCount = 6;
    return 2;
  }
  float xs[4], us[4], ys[4], vs[4];
  NinePartColumns(in, x0, x3, xs, us);
  // In GUI coordinates y3 is the bottom edge, so the rows start there and step by -1.
  NinePartRows(in, y3, y0, -1.0f, ys, vs);
  WriteNinePart(xs, us, ys, vs, in.color, vertices);
  std::memcpy(indices, kNinePartIndices, sizeof(kNinePartIndices));
  vertexCount = kGUINinePartVertexCount;
  indexCount = kGUINinePartIndexCount;
  return kGUINinePartIndexCount / 3;
}

// There is no short form for zero borders here: the inner rows and columns then fall on the outer
// edges, the eight border cells have no area and the middle cell covers the whole rectangle.
void BuildGUITextureQuadsScreen(const GUIQuadInput& in, GUIQuadVertex* vertices, uint16_t* indices)
{
  const float x0 = SnapQuad(in.screenRect.x);
  const float x3 = SnapQuad(in.screenRect.x + in.screenRect.width);
  const float y0 = SnapQuad(in.screenRect.y);
  const float y3 = SnapQuad(in.screenRect.y + in.screenRect.height);
  float xs[4], us[4], ys[4], vs[4];
  NinePartColumns(in, x0, x3, xs, us);
  // With y upward the lower value y0 is the bottom edge, so the rows start there and step by +1.
  NinePartRows(in, y0, y3, 1.0f, ys, vs);
  WriteNinePart(xs, us, ys, vs, in.color, vertices);
  std::memcpy(indices, kNinePartIndices, sizeof(kNinePartIndices));
}

Material* GetDefaultGUITextureMaterial()
{
  return GetBuiltinShaderMaterial(gDefaultGUITextureMaterial, "Internal-GUITexture.shader");
}

void ReleaseDefaultGUITextureMaterial()
{
  // The material stays with the objects; only the GUI forgets it.
  gDefaultGUITextureMaterial = 0;
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, const Rectf& sourceRect, int32_t left, int32_t right,
                    int32_t top, int32_t bottom, ColorRGBA32 color, Material* material)
{
  if (texture == nullptr)
  {
    ErrorString("DrawGUITexture: texture is null");
    return;
  }
  if (material == nullptr)
    material = GetDefaultGUITextureMaterial();
  // The default material can be null too; nothing is drawn then, and no chunk has been taken yet.
  if (material == nullptr)
    return;
  const GUIQuadInput input = MakeQuadInput(screenRect, *texture, sourceRect, left, right, top, bottom, color);
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  // The room asked for is the nine-part maximum, because the layout is chosen only while the chunk
  // is being written.
  if (!buffer.GetChunk(kGUIQuadChannelMask, kGUINinePartVertexCount, kGUINinePartIndexCount,
                       DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
    return;
  int32_t vertexCount = 0;
  int32_t indexCount = 0;
  const int32_t triangles = BuildGUITextureQuads(input, static_cast<GUIQuadVertex*>(vertices),
                                                 static_cast<uint16_t*>(indices), vertexCount, indexCount);
  // Hands back the counts really written, 4 and 6 for a plain quad, before the passes draw the
  // chunk.
  buffer.ReleaseChunk(uint32_t(vertexCount), uint32_t(indexCount));

  // Bound before the pass loop, so every pass draws with this texture. The binding goes into the
  // material's own property sheet and stays there after the draw.
  SetGUIMainTexture(material->GetProperties(), texture);
  const int32_t passes = material->GetPassCount();
  for (int32_t pass = 0; pass < passes; ++pass)
  {
    const ChannelAssigns* channels = material->SetPass(pass);
    // A pass that yields no channels is skipped and the others still draw; the geometry is written
    // once and shared by them.
    if (channels != nullptr)
      buffer.DrawChunk(*channels, uint32_t(triangles));
  }
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, int32_t left, int32_t right, int32_t top,
                    int32_t bottom, ColorRGBA32 color, Material* material)
{
  DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), left, right, top, bottom, color, material);
}

void DrawGUITexture(const Rectf& screenRect, Texture* texture, ColorRGBA32 color, Material* material)
{
  DrawGUITexture(screenRect, texture, Rectf(0.0f, 0.0f, 1.0f, 1.0f), 0, 0, 0, 0, color, material);
}

bool FillGUITextureQuadsScreen(const Rectf& screenRect, int32_t left, int32_t right, int32_t top, int32_t bottom,
                               ColorRGBA32 color, const Rectf& sourceRect, Texture* texture)
{
  // Unlike DrawGUITexture, a null texture fails here without a log line. Neither texture nor
  // material is bound in this function, so the caller does that before drawing.
  if (texture == nullptr)
    return false;
  const GUIQuadInput input = MakeQuadInput(screenRect, *texture, sourceRect, left, right, top, bottom, color);
  DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  if (!buffer.GetChunk(kGUIQuadChannelMask, kGUINinePartVertexCount, kGUINinePartIndexCount,
                       DynamicVBO::kDrawIndexedTriangles, &vertices, &indices))
    return false;
  BuildGUITextureQuadsScreen(input, static_cast<GUIQuadVertex*>(vertices), static_cast<uint16_t*>(indices));
  // The screen builder always writes the full grid, so the counts are fixed.
  buffer.ReleaseChunk(kGUINinePartVertexCount, kGUINinePartIndexCount);
  return true;
}

Vector2f GetGUIMainTextureScale(const Texture& texture)
{
  Vector2f scale(texture.GetUVScaleX(), texture.GetUVScaleY());
  const int32_t dataWidth = texture.GetDataWidth();
  const int32_t dataHeight = texture.GetDataHeight();
  // A power of two has one bit set, so v & (v - 1) clears it to 0: 64 & 63 is 0, but 48 & 47 is
  // 32. Zero and negative values are ruled out first.
  const auto isPowerOfTwo = [](int32_t v) { return v > 0 && (v & (v - 1)) == 0; };
  if (texture.GetDimension() == kTexDim2D && (!isPowerOfTwo(dataWidth) || !isPowerOfTwo(dataHeight)))
  {
    // The master limit drops top mip levels, so it applies only to textures that have mips. The
    // clamp keeps the shift count valid for a 32-bit integer.
    const int32_t shift = texture.HasMipMap() ? std::clamp(Texture::GetMasterTextureLimit(), 0, 30) : 0;
    const int32_t deviceWidth = texture.GetGLWidth() >> shift;
    const int32_t deviceHeight = texture.GetGLHeight() >> shift;
    // Data 100 wide stored 128 wide gives 100 / 128 = 0.78125, and with a shift of 1 it is 50 /
    // 64, the same. A device size shifted down to 0 takes ratio 1 instead of dividing by it.
    const float ratioX = deviceWidth < 1 ? 1.0f : float(dataWidth >> shift) / float(deviceWidth);
    const float ratioY = deviceHeight < 1 ? 1.0f : float(dataHeight >> shift) / float(deviceHeight);
    scale = Vector2f(ratioX * scale.x, ratioY * scale.y);
  }
  return scale;
}

void SetGUIMainTexture(GlazeKit::PropertySheet& sheet, Texture* texture)
{
  static const FastPropertyName kMainTex("_MainTex");
  // The null test comes after this call, so a null texture still replaces the sheet's earlier one;
  // only the scale is left alone.
  GlazeKit::TexEnv* env = sheet.SetTexture(kMainTex, texture);
  if (texture == nullptr || env == nullptr)
    return;
  const Vector2f scale = GetGUIMainTextureScale(*texture);
  env->SetUVScale(scale.x, scale.y);
  // The scale-offset vector gets the same scale with offset 0, so it agrees with the scale just
  // set.
  if (Vector4f* scaleOffset = env->GetScaleOffsetVector().Get())
    *scaleOffset = Vector4f(scale.x, scale.y, 0.0f, 0.0f);
}
