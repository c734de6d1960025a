#pragma once
// The native side of BrimoEngine.Texture2D as far as scripts use it so far:
// packing textures into an atlas.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

// Sources that are null, gone or not readable count as missing (the last
// logged); the rectangles, one per source, or null when packing failed.
MonoArray* Texture2D_PackTextures(MonoObject* self, MonoArray* textures, int32_t padding, int32_t maximumAtlasSize,
                                  uint8_t makeNoLongerReadable);
