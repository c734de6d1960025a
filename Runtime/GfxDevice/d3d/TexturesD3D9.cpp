#include "Runtime/GfxDevice/d3d/TexturesD3D9.h"

TexturesD3D9::~TexturesD3D9()
{
  Clear();
}

void TexturesD3D9::AddTexture(TextureID id, IDirect3DBaseTexture9* texture)
{
  if (texture == nullptr)
    return;
  texture->AddRef();
  IDirect3DBaseTexture9*& slot = m_Textures[id.m_ID];
  if (slot != nullptr)
    slot->Release();
  slot = texture;
}

bool TexturesD3D9::DeleteTexture(TextureID id)
{
  const auto it = m_Textures.find(id.m_ID);
  if (it == m_Textures.end())
    return false;
  it->second->Release();
  m_Textures.erase(it);
  return true;
}

IDirect3DBaseTexture9* TexturesD3D9::Find(TextureID id) const
{
  const auto it = m_Textures.find(id.m_ID);
  return it != m_Textures.end() ? it->second : nullptr;
}

bool TexturesD3D9::SetTexture(IDirect3DDevice9* device, DWORD sampler, TextureID id) const
{
  IDirect3DBaseTexture9* texture = Find(id);
  if (texture == nullptr || device == nullptr)
    return false;
  device->SetTexture(sampler, texture);
  return true;
}

void TexturesD3D9::Clear()
{
  for (auto& entry : m_Textures)
    entry.second->Release();
  m_Textures.clear();
}
