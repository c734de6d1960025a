#pragma once
// Facts about Direct3D 9 formats that the context, the capability code and
// the device share.

#include <cstdint>
#include "Platform/Direct3D9/D3D9Api.h"

// Bits of one pixel (or the average over a compressed block); an unknown
// format is logged and counted as 32.
int32_t GetBitsPerPixelFromD3DFormat(D3DFORMAT format);
// Stencil bits of a depth format: the device clears stencil only when positive.
int32_t GetStencilBitsFromD3DFormat(D3DFORMAT format);
// The Direct3D format a texture format (0 to 40) uploads as in its own
// right; D3DFMT_UNKNOWN when it has none.
D3DFORMAT GetD3D9TextureFormat(int32_t textureFormat);
// An RGBA colour (0..1 floats) as Direct3D's ARGB bytes.
D3DCOLOR ColorToD3D(const float color[4]);
