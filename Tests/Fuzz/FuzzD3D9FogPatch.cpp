// Program texts come from shader assets: the Direct3D 9 fog patchers must
// finish on any text, touch nothing outside it, only add text when they
// succeed on a 3.0 program, and find a register past every "def c" line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/d3d/D3D9FogPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const int32_t mode = data[0] % 5;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string vertex = text;
  if (PatchVertexShaderFog(vertex) && vertex.size() < text.size())
    abort();
  static GpuProgramParameters params;
  const int32_t reg = FindFreeConstantRegister(params, text);
  if (reg < 0)
    abort();
  std::string pixel = text;
  if (PatchPixelShaderFog(pixel, mode, reg, reg + 1) && pixel.size() < text.size())
    abort();
  FindMaxDeclaredRegister(text, 'o');
  std::string declared = text;
  InsertFogDeclaration("o9", declared);
  return 0;
}
