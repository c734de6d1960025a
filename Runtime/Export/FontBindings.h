#pragma once
// The native side of BrimoEngine.Font. Each call resolves the wrapper's font
// (a null wrapper or a destroyed font raises NullReferenceException). The
// material is read and written as stored, nothing else changes with it;
// names set on a font that is not dynamic are refused by the font with its
// error.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

MonoObject* Font_get_material(MonoObject* self);
void Font_set_material(MonoObject* self, MonoObject* value);
uint8_t Font_HasCharacter(MonoObject* self, uint16_t character);
MonoArray* Font_get_fontNames(MonoObject* self);
void Font_set_fontNames(MonoObject* self, MonoArray* value);
