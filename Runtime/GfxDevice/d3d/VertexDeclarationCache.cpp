/*
 * Turns a channel mask into a Direct3D 9 vertex declaration by walking a fixed element table and
 * packing the chosen channels one after another. Results, failed ones included, are stored under
 * the mask, so a repeated request ends at the map lookup. The map owns the references and callers
 * borrow them, so Clear invalidates the pointers handed out.
 */
#include "Runtime/GfxDevice/d3d/VertexDeclarationCache.h"

namespace
{
struct ChannelElement
{
  BYTE type;
  BYTE usage;
  BYTE usageIndex;
  WORD size;
};

// In channel order: position, normal, colour, texture coordinates 0 and 1, tangent.
const ChannelElement kChannelElements[] = {
  {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12}, {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12},
  {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4},   {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0, 8},
  {D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1, 8},  {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_TANGENT, 0, 16},
};
constexpr uint32_t kChannelCount = sizeof(kChannelElements) / sizeof(kChannelElements[0]);
}

IDirect3DVertexDeclaration9* VertexDeclarationCache::GetVertexDecl(IDirect3DDevice9* device, uint32_t channelMask)
{
  // Six channels give the mask 63, so 0x41 and 0x01 share the entry for 1.
  channelMask &= (1u << kChannelCount) - 1;
  const auto found = m_Declarations.find(channelMask);
  if (found != m_Declarations.end())
    return found->second;
  // Returns before anything is stored, so the mask can still be built once a device exists.
  if (device == nullptr)
    return nullptr;
  D3DVERTEXELEMENT9 elements[kChannelCount + 1];
  uint32_t count = 0;
  WORD offset = 0;
  for (uint32_t channel = 0; channel < kChannelCount; ++channel)
  {
    if ((channelMask & (1u << channel)) == 0)
      continue;
    const ChannelElement& element = kChannelElements[channel];
    elements[count++] = {0, offset, element.type, D3DDECLMETHOD_DEFAULT, element.usage, element.usageIndex};
    // Mask 0x0B puts position at 0, normal at 12 and texture coordinate 0 at 24.
    offset = WORD(offset + element.size);
  }
  elements[count] = D3DDECL_END();
  IDirect3DVertexDeclaration9* declaration = nullptr;
  if (device->CreateVertexDeclaration(elements, &declaration) != D3D_OK)
    declaration = nullptr;
  m_Declarations.emplace(channelMask, declaration);
  return declaration;
}

void VertexDeclarationCache::Clear()
{
  for (auto& entry : m_Declarations)
    if (entry.second != nullptr)
      entry.second->Release();
  m_Declarations.clear();
}
