#pragma once
// VertexDeclarationCache: one Direct3D vertex declaration per vertex channel
// mask, built on first request and kept until the device goes away. The
// channels (bit 0 position, 1 normal, 2 colour, 3 and 4 texture coordinates
// 0 and 1, 5 tangent) are interleaved in stream 0 in that order; higher bits
// of a mask are ignored.

#include <cstddef>
#include <cstdint>
#include <map>
#include "Platform/Direct3D9/D3D9Api.h"

class VertexDeclarationCache
{
public:
  VertexDeclarationCache() = default;
  VertexDeclarationCache(const VertexDeclarationCache&) = delete;
  VertexDeclarationCache& operator=(const VertexDeclarationCache&) = delete;
  ~VertexDeclarationCache() { Clear(); }

  // The declaration of the mask; a failed creation is cached too (as null),
  // so it is not retried every draw. Null without a device.
  IDirect3DVertexDeclaration9* GetVertexDecl(IDirect3DDevice9* device, uint32_t channelMask);
  // Releases every declaration (device destruction).
  void Clear();
  size_t GetCount() const { return m_Declarations.size(); }

private:
  std::map<uint32_t, IDirect3DVertexDeclaration9*> m_Declarations;
};
