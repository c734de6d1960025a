#pragma once
// The textures the engine makes in code at start-up, once the device exists:
// the defaults behind the built-in texture names shaders may use ("white",
// "black", "bump", the lightmap names, ...), the light attenuation look-up,
// the default halo falloff, the dither mask and a neutral grey texture per
// dimension that stands in for a missing texture. They are hidden, never
// saved, and live as long as the process.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class Texture2D;

// Makes every built-in texture and binds the named ones to the device's
// built-in texture environments; later calls do nothing.
void CreateBuiltinTextures();

// Deletes them and forgets them, defaults included, so that the next
// CreateBuiltinTextures makes them again (for a new device).
void DestroyBuiltinTextures();

// Null when never made.
Texture2D* GetBuiltinWhiteTexture();
Texture2D* GetBuiltinBlackTexture();
Texture2D* GetBuiltinAttenuationTexture();
Texture2D* GetBuiltinHaloTexture();
Texture2D* GetBuiltinDitherMaskTexture();
// A soft round spot cookie (opaque centre fading to a clear rim, clamped),
// for spot lights while no built-in resources file provides one.
Texture2D* GetBuiltinSpotCookieTexture();
TextureID GetBuiltinBlackTextureID();
