// Program texts come from shader assets: the fog patchers must finish on any
// text, touch nothing outside it, and a successful patch only adds text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const int32_t mode = data[0] % 5;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string copy = text;
  if (PatchARBFragmentFog(copy, mode) && copy.size() <= text.size())
    abort();
  copy = text;
  if (PatchARBVertexFog(copy) && copy.size() <= text.size())
    abort();
  copy = text;
  PatchGLSLFog(copy, mode);
  // The ES form takes the two halves of the text as its two stages.
  std::string vertex = text.substr(0, text.size() / 2), fragment = text.substr(text.size() / 2);
  PatchGLSLESFog(vertex, fragment, mode);
  return 0;
}
