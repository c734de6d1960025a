#pragma once
// What the two OpenGL ES devices do alike: state objects kept per distinct
// description, the depth, raster, viewport, scissor and front-face caches
// (each sends a call only when its value changes; -1 never matches), clears,
// texture sampling parameters and the immediate-mode vertex buffer. Only the
// thread that owns the device uses them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

// One device object per distinct description, kept for the device's life.
template<class Object, class Desc, class Make>
const Object* FindOrMakeStateGLES(std::map<Desc, Object*, GfxStateByteOrder>& states, const Desc& desc, Make make)
{
  auto found = states.find(desc);
  if (found == states.end())
  {
    Object* object = BRIMO_NEW(Object, kMemRenderer)();
    object->source = desc;
    make(*object);
    found = states.emplace(desc, object).first;
  }
  return found->second;
}

template<class Map>
void DeleteStatesGLES(Map& states)
{
  for (auto& entry : states)
    BRIMO_DELETE(entry.second, kMemRenderer);
  states.clear();
}

struct StateCacheGLES
{
  int32_t depthFunc = -1;  // 0: the test is off
  int32_t depthWrite = -1;
  int32_t cullMode = -1;
  float polygonOffset[2] = {-1.0f, -1.0f};
  int32_t colorMask = -1;
  int32_t frontFace = -1;
  int32_t scissor = -1;
  int32_t viewport[4] = {};
  int32_t scissorRect[4] = {};

  // Every cached value unset (the viewport and scissor rectangles stay).
  void Invalidate();
  // glFunction 0 turns the test off.
  void ApplyDepth(uint32_t glFunction, bool write);
  void ApplyRaster(const GfxRasterState& desc);
  // Clockwise unless exactly one of the two flips is on.
  void ApplyFrontFace(bool userBackface, bool oddNegativeScale);
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height);
  void DisableScissor();
  // Clears what clearFlags names (the colour not on a depth-only target),
  // opening the colour and depth masks first; returns kClearForcedColorMask
  // and kClearForcedDepthWrite for the masks it had to open, whose state
  // objects the device then forgets.
  uint32_t Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil, bool depthOnlyTarget);
  static constexpr uint32_t kClearForcedColorMask = 1;
  static constexpr uint32_t kClearForcedDepthWrite = 2;
};

struct EGLContextRecord;
struct RenderColorSurfaceGLES;
// The size of what draws go to: the colour surface, else the record's surface.
void GetTargetSizeGLES(const RenderColorSurfaceGLES* color, const EGLContextRecord& record, int32_t& width,
                       int32_t& height);
// After a device's context was made current again: every texture and
// shader reloaded and every render texture released (the screen's hooks).
void ResetGfxResourcesGLES();

// Wrap, filters and anisotropy of the texture bound to target.
void SetTextureSamplingGLES(uint32_t target, int32_t filter, int32_t wrap, int32_t anisoLevel, bool hasMipMap);

// The GL format and type of a colour render-texture format (4: 565,
// 5: 4444, 6: 5551, anything else RGBA bytes).
void GetRenderTextureGLFormatGLES(int32_t format, uint32_t& glFormat, uint32_t& type);

// The vertices of one immediate-mode primitive: position, normal, RGBA
// bytes, then 8 texture coordinates of texCoordSize floats each.
class ImmediateVerticesGLES
{
public:
  static constexpr int32_t kUnits = 8;
  explicit ImmediateVerticesGLES(int32_t texCoordSize, size_t reserveVertices);

  void Begin(GfxPrimitiveType type);
  void Add(float x, float y, float z);
  void Normal(float x, float y, float z);
  void Color(float r, float g, float b, float a);
  void TexCoordAll(float x, float y, float z);
  // False for a unit outside 0..7.
  bool TexCoord(int32_t unit, float x, float y, float z);
  void Clear() { m_Bytes.clear(); }

  int32_t VertexSize() const { return m_VertexSize; }
  int32_t Count() const { return int32_t(m_Bytes.size() / size_t(m_VertexSize)); }
  GfxPrimitiveType Primitive() const { return m_Primitive; }
  const uint8_t* Data() const { return m_Bytes.data(); }
  size_t ByteSize() const { return m_Bytes.size(); }

private:
  int32_t m_TexCoordSize;
  int32_t m_VertexSize;
  GfxPrimitiveType m_Primitive = kPrimitiveTriangles;
  std::vector<uint8_t> m_Bytes;
  float m_Normal[3] = {0, 0, 0};
  uint8_t m_Color[4] = {255, 255, 255, 255};
  float m_TexCoords[kUnits][3] = {};
};
