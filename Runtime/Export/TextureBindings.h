#pragma once
// The native side of BrimoEngine.Texture2D as far as scripts use it so far:
// loading image files and packing textures into an atlas.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

// Sources that are null, gone or not readable count as missing (the last
// logged); the rectangles, one per source, or null when packing failed.
MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  uint8_t makeNoLongerReadable);

// JPEG or PNG bytes into the texture, compressed when it was DXT before;
// always true (bytes of neither format leave a question mark).
uint8_t Texture2D_LoadImage(MonoObject* self, MonoArray* data);
