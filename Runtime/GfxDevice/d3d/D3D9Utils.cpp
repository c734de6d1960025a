/*
 * Answers questions about Direct3D 9 formats from fixed switch tables and packs a colour into
 * Direct3D's byte order. The functions share no state and can be called in any order; only the
 * bits-per-pixel lookup has a side effect, a log line for a format it does not list.
 */
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Utilities/LogAssert.h"

int32_t GetBitsPerPixelFromD3DFormat(D3DFORMAT format)
{
  switch (format)
  {
    case D3DFMT_UNKNOWN:
    case kD3DFmtNULL:
      return 0;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R8G8B8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2R10G10B10:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D24X4S4:
    case D3DFMT_R32F:
    case kD3DFmtDF24:
    case kD3DFmtINTZ:
    case kD3DFmtRAWZ:
      return 32;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_D16_LOCKABLE:
    case D3DFMT_D15S1:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_R16F:
    case kD3DFmtDF16:
      return 16;
    case D3DFMT_A8:
    case D3DFMT_L8:
    // A DXT3 or DXT5 block spends 128 bits on 4x4 pixels, so 128 / 16 = 8; a DXT1 block spends 64,
    // which gives the 4 below.
    case D3DFMT_DXT3:
    case D3DFMT_DXT5:
      return 8;
    case D3DFMT_A16B16G16R16F:
      return 64;
    case D3DFMT_A32B32G32R32F:
      return 128;
    case D3DFMT_DXT1:
      return 4;
    default:
      LogString(FormatString("Unknown D3D format %x", static_cast<uint32_t>(format)).c_str());
      return 32;
  }
}

int32_t GetStencilBitsFromD3DFormat(D3DFORMAT format)
{
  switch (format)
  {
    case D3DFMT_D15S1:
      return 1;
    case D3DFMT_D24S8:
      return 8;
    case D3DFMT_D24X4S4:
      return 4;
    default:
      return 0;
  }
}

D3DFORMAT GetD3D9TextureFormat(int32_t textureFormat)
{
  switch (textureFormat)
  {
    case 1:
      return D3DFMT_A8;
    case 2:
      return D3DFMT_A4R4G4B4;
    case 3:
    case 8:
    case 34:
    case 35:
      return D3DFMT_X8R8G8B8;
    case 4:
    case 5:
    case 36:
      return D3DFMT_A8R8G8B8;
    case 7:
      return D3DFMT_R5G6B5;
    case 9:
      return D3DFMT_L16;
    case 10:
      return D3DFMT_DXT1;
    case 11:
      return D3DFMT_DXT3;
    case 12:
      return D3DFMT_DXT5;
    default:
      return D3DFMT_UNKNOWN;
  }
}

D3DCOLOR ColorToD3D(const float color[4])
{
  // The input order is red, green, blue, alpha, but alpha belongs in the top byte, so index 3
  // comes first. Each byte is widened to the unsigned D3DCOLOR before its shift, because 255 << 24
  // does not fit a signed int.
  return (D3DCOLOR(NormalizedToByte(color[3])) << 24) | (D3DCOLOR(NormalizedToByte(color[0])) << 16) |
         (D3DCOLOR(NormalizedToByte(color[1])) << 8) | D3DCOLOR(NormalizedToByte(color[2]));
}
