/*
 * Classifies program text by comparing its first characters with one fixed header table; the
 * resulting class then leads to whatever maker a back end registered for it. ChooseGpuProgramClass
 * and IsGpuProgramTextSupported read the same table, but treat unknown headers and the null device
 * differently. The maker table is the only state kept here, so a maker has to be registered before
 * GetGpuProgramMaker can return it.
 */
#include "Runtime/GfxDevice/GpuProgram.h"
#include <cstring>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A header, the class it makes and the renderers that make it (-1: none).
struct ProgramHeader
{
  const char* prefix;
  GpuProgramClass programClass;
  int32_t renderer;
  int32_t otherRenderer;
};

constexpr int32_t kRendererGLES20Other = 10;

// No prefix here begins another, so the order of the rows does not affect which one matches.
const ProgramHeader kProgramHeaders[] = {
  {"!!ARBvp1.0", kGpuProgramARBVertex, kGfxRendererOpenGL, -1},
  {"3.0-!!ARBvp1.0", kGpuProgramARBVertex, kGfxRendererOpenGL, -1},
  {"!!ARBfp1.0", kGpuProgramARBFragment, kGfxRendererOpenGL, -1},
  {"3.0-!!ARBfp1.0", kGpuProgramARBFragment, kGfxRendererOpenGL, -1},
  {"!!GLSL", kGpuProgramGLSL, kGfxRendererOpenGL, -1},
  {"!!GLES", kGpuProgramGLES20, kGfxRendererOpenGLES20Emulation, kRendererGLES20Other},
  {"vs_1_1", kGpuProgramD3D9Vertex, kGfxRendererD3D9, -1},
  {"vs_2_0", kGpuProgramD3D9Vertex, kGfxRendererD3D9, -1},
  {"vs_3_0", kGpuProgramD3D9Vertex, kGfxRendererD3D9, -1},
  {"ps_2_0", kGpuProgramD3D9Fragment, kGfxRendererD3D9, -1},
  {"ps_3_0", kGpuProgramD3D9Fragment, kGfxRendererD3D9, -1},
  {"vs_dx11", kGpuProgramD3D11Vertex, kGfxRendererD3D11, -1},
  {"ps_dx11", kGpuProgramD3D11Fragment, kGfxRendererD3D11, -1},
  // Other platforms' programs: never made here.
  {"vs_360", kGpuProgramNone, -1, -1},
  {"ps_360", kGpuProgramNone, -1, -1},
  {"sce_vp_rsx", kGpuProgramNone, -1, -1},
  {"sce_fp_rsx", kGpuProgramNone, -1, -1},
  {"agal_vs", kGpuProgramNone, -1, -1},
  {"agal_ps", kGpuProgramNone, -1, -1},
};

const char kATIHeader[] = "!!ATIfs1.0";

bool StartsWith(const char* text, const char* prefix)
{
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

const ProgramHeader* FindHeader(const char* text)
{
  for (const ProgramHeader& header : kProgramHeaders)
    if (StartsWith(text, header.prefix))
      return &header;
  return nullptr;
}

// Indexed by class; a slot is null until SetGpuProgramMaker fills it.
GpuProgramMaker gMakers[kGpuProgramClassCount] = {};
}

// The program's own failure flag wins over the device capabilities, which are asked only on
// OpenGL.
bool GpuProgram::IsSupported() const
{
  if (m_NotSupported)
    return false;
  if (GetRealGfxDevice().GetRenderer() != kGfxRendererOpenGL)
    return true;
  switch (m_Type)
  {
  case kShaderVertex: return GetGraphicsCaps().hasVertexPrograms;
  case kShaderFragment: return GetGraphicsCaps().hasFragmentPrograms;
  case kShaderThirdKind: return GetGraphicsCaps().hasThirdProgramKind;
  default: return true;
  }
}

void GpuProgram::ApplyGpuProgram(GpuProgramParameters&, const uint8_t*)
{
}

GpuProgramChoice ChooseGpuProgramClass(const char* text, int32_t renderer)
{
  if (text == nullptr)
    return GpuProgramChoice{kGpuProgramUnrecognized, 0, false};
  // Tested apart from the table because it also sets the ATI flag. sizeof counts the closing zero,
  // so the length is 11 - 1 = 10.
  if (StartsWith(text, kATIHeader))
    return GpuProgramChoice{kGpuProgramNone, int32_t(sizeof(kATIHeader) - 1), true};
  const ProgramHeader* header = FindHeader(text);
  if (header == nullptr)
    return GpuProgramChoice{kGpuProgramUnrecognized, 0, false};
  // A known header keeps its length even when the class is none: vs_3_0 under D3D11 gives
  // kGpuProgramNone and 6.
  const bool made = header->renderer != -1 && (renderer == header->renderer || renderer == header->otherRenderer);
  return GpuProgramChoice{made ? header->programClass : kGpuProgramNone, int32_t(std::strlen(header->prefix)), false};
}

bool IsGpuProgramTextSupported(const char* text)
{
  // Comes before the null device's blanket yes, so null text is refused there too.
  if (text == nullptr)
    return false;
  // The null device takes every program: batch mode never draws them.
  const int32_t renderer = GetRealGfxDevice().GetRenderer();
  if (renderer == kGfxRendererNull)
    return true;
  if (StartsWith(text, kATIHeader))
  {
    LogGpuProgramATIHeader();
    return false;
  }
  const ProgramHeader* header = FindHeader(text);
  // Text without a known header counts as supported, although ChooseGpuProgramClass reports it as
  // unrecognized.
  if (header == nullptr)
    return true;
  return header->renderer != -1 && (renderer == header->renderer || renderer == header->otherRenderer);
}

void SetGpuProgramMaker(GpuProgramClass programClass, GpuProgramMaker maker)
{
  // An out-of-range class is ignored instead of written past the table; a second call for a class
  // replaces its maker.
  if (programClass >= 0 && programClass < kGpuProgramClassCount)
    gMakers[programClass] = maker;
}

GpuProgramMaker GetGpuProgramMaker(GpuProgramClass programClass)
{
  return programClass >= 0 && programClass < kGpuProgramClassCount ? gMakers[programClass] : nullptr;
}

void LogGpuProgramATIHeader()
{
  LogString("@TODO: found ATIfs1.0 shader; those are not supported anymore");
}
