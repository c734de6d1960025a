#pragma once
// The name of every desktop GL entry-point slot as a constant with linkage,
// so a template per slot (a recording or counting wrapper) can carry it.

#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace glslot
{
#define BRIMO_GL_SLOT_NAME(name) inline constexpr char kName_##name[] = #name;
BRIMO_GL_CORE_FUNCTIONS(BRIMO_GL_SLOT_NAME)
#undef BRIMO_GL_SLOT_NAME
#define BRIMO_GL_EXT_SLOT_NAME(type, name) inline constexpr char kName_##name[] = #name;
BRIMO_GL_EXTENSION_FUNCTIONS(BRIMO_GL_EXT_SLOT_NAME)
#undef BRIMO_GL_EXT_SLOT_NAME
}
