#pragma once
// TexturesD3D9: the device's map from texture ids to Direct3D textures. A
// texture joins the map when it is uploaded (the upload code owns what it
// adds) and leaves it when deleted; binding an id the map does not hold binds
// nothing, so the texture-unit cache stays as it was.

#include <unordered_map>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class TexturesD3D9
{
public:
  ~TexturesD3D9();
  // Takes a reference of texture for id, replacing (and releasing) what id had.
  void AddTexture(TextureID id, IDirect3DBaseTexture9* texture);
  // Releases the texture of id; false when the map has none.
  bool DeleteTexture(TextureID id);
  IDirect3DBaseTexture9* Find(TextureID id) const;
  // Binds the texture of id to the Direct3D sampler; false (nothing sent)
  // for an unknown id or without a device.
  bool SetTexture(IDirect3DDevice9* device, DWORD sampler, TextureID id) const;
  void Clear();

private:
  std::unordered_map<int32_t, IDirect3DBaseTexture9*> m_Textures;
};
