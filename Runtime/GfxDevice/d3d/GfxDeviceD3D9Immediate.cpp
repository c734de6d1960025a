// The Direct3D 9 device's immediate mode (vertices gathered one at a time in
// one fixed 124-byte layout and drawn from user memory) and its read-back of
// the current render target: screenshots, engine images and grabs into
// render textures.
//
// Read-back rectangles come from scripts (texture pixel reads) and use the
// engine's bottom-left origin. They are clipped to the target and the
// destination to the image: a rectangle that leaves either logs one bounds
// error and copies the overlap; an empty one logs it and reads nothing.
#include <algorithm>
#include <array>
#include <cstring>
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int32_t kQuadIndexCount = ImmediateModeD3D9::kMaxQuads * 6;

// Quad q (a = 4q) as the triangles (a+1, a+2, a) and (a+2, a+3, a).
const uint16_t* QuadIndices()
{
  static const std::array<uint16_t, kQuadIndexCount> table = [] {
    std::array<uint16_t, kQuadIndexCount> indices{};
    for (int32_t quad = 0; quad < ImmediateModeD3D9::kMaxQuads; ++quad)
    {
      const uint16_t a = uint16_t(quad * 4);
      uint16_t* at = &indices[size_t(quad) * 6];
      at[0] = uint16_t(a + 1);
      at[1] = uint16_t(a + 2);
      at[2] = a;
      at[3] = uint16_t(a + 2);
      at[4] = uint16_t(a + 3);
      at[5] = a;
    }
    return indices;
  }();
  return table.data();
}

IDirect3DVertexDeclaration9* CreateImmediateDeclaration(IDirect3DDevice9* device)
{
  D3DVERTEXELEMENT9 elements[12] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
  };
  for (int32_t unit = 0; unit < 8; ++unit)
    elements[3 + unit] = {0, WORD(28 + 12 * unit), D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD,
                          BYTE(unit)};
  elements[11] = D3DDECL_END();
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (device->CreateVertexDeclaration(elements, &declaration) != D3D_OK)
    return nullptr;
  return declaration;
}

void LogOutOfBounds()
{
  ErrorString("Trying to read pixel out of bounds");
}

// A read of the target's (x, y, width, height), bottom-left origin, into a
// destination at (destX, destY) of destWidth x destHeight pixels, clipped to
// both. False when nothing is left; outOfBounds tells whether anything was cut.
struct ReadRect
{
  int32_t x, y, width, height, destX, destY;

  bool Clip(int32_t targetWidth, int32_t targetHeight, int32_t destWidth, int32_t destHeight, bool& outOfBounds)
  {
    const int64_t shiftX = std::max<int64_t>({0, -int64_t(x), -int64_t(destX)});
    const int64_t shiftY = std::max<int64_t>({0, -int64_t(y), -int64_t(destY)});
    const int64_t left = x + shiftX, bottom = y + shiftY;
    const int64_t toX = destX + shiftX, toY = destY + shiftY;
    const int64_t right = std::min<int64_t>({int64_t(x) + width, targetWidth, left + destWidth - toX});
    const int64_t top = std::min<int64_t>({int64_t(y) + height, targetHeight, bottom + destHeight - toY});
    const int64_t clippedWidth = std::max<int64_t>(right - left, 0);
    const int64_t clippedHeight = std::max<int64_t>(top - bottom, 0);
    outOfBounds = clippedWidth != width || clippedHeight != height;
    if (clippedWidth == 0 || clippedHeight == 0)
      return false;
    // Everything left lies inside the target and the destination.
    *this = ReadRect{int32_t(left), int32_t(bottom), int32_t(clippedWidth), int32_t(clippedHeight), int32_t(toX),
                     int32_t(toY)};
    return true;
  }

  // The Direct3D rectangle (top-left origin) in a target of the given height.
  RECT ToD3D(uint32_t targetHeight) const
  {
    const LONG top = LONG(targetHeight) - y - height;
    return RECT{x, top, x + width, top + height};
  }
};

// A pixel of a 32- or 16-bit render-target format as R, G, B, A bytes;
// false for a format the read-back does not know.
bool BytesPerPixel(D3DFORMAT format, int32_t& bytes)
{
  switch (format)
  {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: bytes = 4; return true;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: bytes = 2; return true;
    default: return false;
  }
}

void DecodePixel(D3DFORMAT format, const uint8_t* from, uint8_t rgba[4])
{
  if (format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8)
  {
    // B, G, R, A in memory; an X8 byte is copied as the surface holds it.
    rgba[0] = from[2];
    rgba[1] = from[1];
    rgba[2] = from[0];
    rgba[3] = from[3];
    return;
  }
  const uint32_t pixel = uint32_t(from[0]) | (uint32_t(from[1]) << 8);
  if (format == D3DFMT_R5G6B5)
  {
    rgba[0] = uint8_t(((pixel >> 11) & 31) << 3);
    rgba[1] = uint8_t(((pixel >> 5) & 63) << 2);
    rgba[2] = uint8_t((pixel & 31) << 3);
    rgba[3] = 255;
    return;
  }
  rgba[0] = uint8_t(((pixel >> 10) & 31) << 3);
  rgba[1] = uint8_t(((pixel >> 5) & 31) << 3);
  rgba[2] = uint8_t((pixel & 31) << 3);
  rgba[3] = (pixel & 0x8000) != 0 ? 0x80 : 0;
}

// The current render target copied into system memory; every surface is
// released (and the copy unlocked) when it goes away.
class TargetReadD3D9
{
public:
  explicit TargetReadD3D9(IDirect3DDevice9* device) : m_Device(device) {}
  ~TargetReadD3D9()
  {
    if (m_Locked)
      m_System->UnlockRect();
    for (IDirect3DSurface9* surface : {m_System, m_Resolved, m_Target})
      if (surface != nullptr)
        surface->Release();
  }
  TargetReadD3D9(const TargetReadD3D9&) = delete;
  TargetReadD3D9& operator=(const TargetReadD3D9&) = delete;

  bool Open()
  {
    return m_Device != nullptr && m_Device->GetRenderTarget(0, &m_Target) == D3D_OK && m_Target != nullptr &&
           m_Target->GetDesc(&m_Desc) == D3D_OK;
  }
  const D3DSURFACE_DESC& Desc() const { return m_Desc; }
  IDirect3DSurface9* Target() const { return m_Target; }

  // Locks (x, y, width, height), bottom-left origin, read-only: rows top down.
  bool Lock(const ReadRect& rect, D3DLOCKED_RECT& locked)
  {
    IDirect3DSurface9* source = m_Target;
    if (m_Desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
      if (m_Device->CreateRenderTarget(m_Desc.Width, m_Desc.Height, m_Desc.Format, D3DMULTISAMPLE_NONE, 0, FALSE,
                                       &m_Resolved, nullptr) != D3D_OK ||
          m_Device->StretchRect(m_Target, nullptr, m_Resolved, nullptr, D3DTEXF_NONE) != D3D_OK)
        return false;
      source = m_Resolved;
    }
    if (m_Device->CreateOffscreenPlainSurface(m_Desc.Width, m_Desc.Height, m_Desc.Format, D3DPOOL_SYSTEMMEM, &m_System,
                                              nullptr) != D3D_OK ||
        m_Device->GetRenderTargetData(source, m_System) != D3D_OK)
      return false;
    const RECT area = rect.ToD3D(m_Desc.Height);
    m_Locked = m_System->LockRect(&locked, &area, D3DLOCK_READONLY) == D3D_OK;
    return m_Locked;
  }

private:
  IDirect3DDevice9* m_Device;
  IDirect3DSurface9* m_Target = nullptr;
  IDirect3DSurface9* m_Resolved = nullptr;
  IDirect3DSurface9* m_System = nullptr;
  D3DSURFACE_DESC m_Desc{};
  bool m_Locked = false;
};

// Reads rect of the current target, clipped to the target and to a
// destination of destWidth x destHeight, and hands each pixel as R, G, B, A
// bytes to write(column, row) at its destination place (bottom-left origin).
template<class Write>
bool ReadTarget(IDirect3DDevice9* device, ReadRect rect, int32_t destWidth, int32_t destHeight, Write write)
{
  if (rect.width <= 0 || rect.height <= 0)
  {
    LogOutOfBounds();
    return false;
  }
  TargetReadD3D9 read(device);
  int32_t bytes = 0;
  if (!read.Open() || !BytesPerPixel(read.Desc().Format, bytes))
    return false;
  bool outOfBounds = false;
  const bool any = rect.Clip(int32_t(read.Desc().Width), int32_t(read.Desc().Height), destWidth, destHeight,
                             outOfBounds);
  if (outOfBounds)
    LogOutOfBounds();
  D3DLOCKED_RECT locked{};
  if (!any || !read.Lock(rect, locked))
    return false;
  // The first locked row is the top one.
  for (int32_t row = 0; row < rect.height; ++row)
  {
    const uint8_t* from = static_cast<const uint8_t*>(locked.pBits) + size_t(row) * size_t(locked.Pitch);
    for (int32_t column = 0; column < rect.width; ++column)
    {
      uint8_t rgba[4];
      DecodePixel(read.Desc().Format, from + size_t(column) * size_t(bytes), rgba);
      write(rect.destX + column, rect.destY + rect.height - 1 - row, rgba);
    }
  }
  return true;
}
}

void GfxDeviceD3D9::ImmediateBegin(GfxPrimitiveType type)
{
  m_Immediate.kind = type;
  m_Immediate.vertices.clear();
}

void GfxDeviceD3D9::ImmediateVertex(float x, float y, float z)
{
  // A batch never outgrows the quad index table: a whole number of
  // primitives past the limit is drawn before the next vertex.
  const size_t count = m_Immediate.vertices.size();
  const size_t perPrimitive = m_Immediate.kind == kPrimitiveTriangles ? 3 : 4;
  if (count > size_t(ImmediateModeD3D9::kFlushAfter) && count % perPrimitive == 0)
  {
    const GfxPrimitiveType kind = m_Immediate.kind;
    ImmediateEnd();
    ImmediateBegin(kind);
  }
  ImmediateVertexD3D9& current = m_Immediate.current;
  current.position[0] = x;
  current.position[1] = y;
  current.position[2] = z;
  m_Immediate.vertices.push_back(current);
}

void GfxDeviceD3D9::ImmediateNormal(float x, float y, float z)
{
  ImmediateVertexD3D9& current = m_Immediate.current;
  current.normal[0] = x;
  current.normal[1] = y;
  current.normal[2] = z;
}

void GfxDeviceD3D9::ImmediateColor(float r, float g, float b, float a)
{
  m_Immediate.current.color = (D3DCOLOR(NormalizedToByte(a)) << 24) | (D3DCOLOR(NormalizedToByte(r)) << 16) |
                              (D3DCOLOR(NormalizedToByte(g)) << 8) | D3DCOLOR(NormalizedToByte(b));
}

void GfxDeviceD3D9::ImmediateTexCoordAll(float x, float y, float z)
{
  for (float* coordinate : m_Immediate.current.texCoords)
  {
    coordinate[0] = x;
    coordinate[1] = y;
    coordinate[2] = z;
  }
}

void GfxDeviceD3D9::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  if (unit < 0 || unit >= 8)
  {
    ErrorString("Invalid unit for texcoord");
    return;
  }
  float* coordinate = m_Immediate.current.texCoords[unit];
  coordinate[0] = x;
  coordinate[1] = y;
  coordinate[2] = z;
}

void GfxDeviceD3D9::ImmediateEnd()
{
  std::vector<ImmediateVertexD3D9>& vertices = m_Immediate.vertices;
  IDirect3DDevice9* device = GetD3DDevice();
  if (vertices.empty() || device == nullptr)
  {
    vertices.clear();
    return;
  }
  if (m_Immediate.declaration == nullptr)
    m_Immediate.declaration = CreateImmediateDeclaration(device);
  if (m_Immediate.declaration == nullptr)
  {
    vertices.clear();
    return;
  }
  device->SetVertexDeclaration(m_Immediate.declaration);
  BeforeDrawCall(true);

  const UINT count = UINT(vertices.size());
  const void* data = vertices.data();
  const UINT stride = sizeof(ImmediateVertexD3D9);
  UINT primitives = 0;
  HRESULT hr = D3D_OK;
  // A count too small for one primitive draws nothing: Direct3D refuses empty draws.
  switch (m_Immediate.kind)
  {
    case kPrimitiveTriangles:
      if ((primitives = count / 3) > 0)
        hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, primitives, data, stride);
      break;
    case kPrimitiveTriangleStripDeprecated:
      if ((primitives = count >= 2 ? count - 2 : 0) > 0)
        hr = device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, primitives, data, stride);
      break;
    case kPrimitiveQuads:
      if ((primitives = count / 4 * 2) > 0)
        hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, count, primitives, QuadIndices(), D3DFMT_INDEX16,
                                            data, stride);
      break;
    case kPrimitiveLines:
      if ((primitives = count / 2) > 0)
        hr = device->DrawPrimitiveUP(D3DPT_LINELIST, primitives, data, stride);
      break;
    default:
      break;
  }
  if (primitives > 0 && hr == D3D_OK)
    GetFrameStats().AddDrawCall(int32_t(primitives), int32_t(count));
  vertices.clear();
}

bool GfxDeviceD3D9::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  // The buffer holds width x height pixels; what lies past the target's
  // edges is left as it was.
  const int32_t destWidth = rgba32 != nullptr ? width : 0;
  return ReadTarget(GetD3DDevice(), ReadRect{left, bottom, width, height, 0, 0}, destWidth, height,
                    [&](int32_t column, int32_t row, const uint8_t* rgba) {
                      std::memcpy(rgba32 + (size_t(row) * size_t(width) + size_t(column)) * 4, rgba, 4);
                    });
}

bool GfxDeviceD3D9::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                  int32_t destX, int32_t destY)
{
  const int32_t format = image.GetFormat();
  const int32_t bytes = format == kTexFormatARGB32 ? 4 : format == kTexFormatRGB24 ? 3 : 0;
  // Only the image's own pixels may be written; images of other formats
  // receive nothing, and the read still succeeds.
  const bool usable = image.GetImageData() != nullptr && image.GetWidth() > 0 && image.GetHeight() > 0 &&
                      int64_t(image.GetRowBytes()) >= int64_t(image.GetWidth()) * bytes;
  return ReadTarget(GetD3DDevice(), ReadRect{left, bottom, width, height, destX, destY},
                    usable ? image.GetWidth() : 0, usable ? image.GetHeight() : 0,
                    [&](int32_t column, int32_t row, const uint8_t* rgba) {
                      uint8_t* to = image.GetImageData() + size_t(row) * size_t(image.GetRowBytes()) +
                                    size_t(column) * size_t(bytes);
                      if (bytes == 4)
                      {
                        to[0] = rgba[3];
                        std::memcpy(to + 1, rgba, 3);
                      }
                      else if (bytes == 3)
                        std::memcpy(to, rgba, 3);
                    });
}

void GfxDeviceD3D9::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y,
                                          int32_t width, int32_t height)
{
  const RenderSurfaceD3D9* surface = static_cast<const RenderSurfaceD3D9*>(color);
  TargetReadD3D9 read(GetD3DDevice());
  if (surface == nullptr || width <= 0 || height <= 0 || !read.Open())
    return;
  IDirect3DBaseTexture9* texture = m_Textures.Find(surface->textureID);
  if (texture == nullptr || texture->GetType() != D3DRTYPE_TEXTURE)
    return;
  IDirect3DSurface9* level = nullptr;
  if (static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(0, &level) != D3D_OK || level == nullptr)
    return;
  ReadRect rect{x, y, width, height, 0, 0};
  bool outOfBounds = false;
  if (rect.Clip(int32_t(read.Desc().Width), int32_t(read.Desc().Height), width, height, outOfBounds))
  {
    const RECT area = rect.ToD3D(read.Desc().Height);
    GetD3DDevice()->StretchRect(read.Target(), &area, level, nullptr, D3DTEXF_NONE);
  }
  level->Release();
}
