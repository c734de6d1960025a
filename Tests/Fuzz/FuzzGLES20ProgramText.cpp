// GLSL ES program texts come from shader assets: splitting them into their
// sections, searching them for the engine's vertex attributes and patching
// the split halves for fog must finish on any text and never read outside
// it. A section taken out plus what remains is never longer than the text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLFogPatch.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const int32_t mode = data[0] % 5;
  // The attribute limit from the input too: below, at and above the table.
  GetGraphicsCaps().gl.maxVertexAttribs = data[0] % 17;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string afterVertex;
  std::string common;
  const std::string vertexSection = ExtractShaderSection("VERTEX", text, &afterVertex);
  const std::string fragmentSection = ExtractShaderSection("FRAGMENT", afterVertex, &common);
  if (vertexSection.size() + afterVertex.size() > text.size() ||
      fragmentSection.size() + common.size() > afterVertex.size())
    abort();
  std::string vertex = common + vertexSection;
  std::string fragment = common + fragmentSection;

  ChannelAssigns channels;
  GLESAttributeBinding bindings[kMaxGLESAttributeBindings];
  int32_t count = 0;
  FindVertexAttributesGLES20(vertex, channels, bindings, count);
  if (count < 0 || count > kMaxGLESAttributeBindings)
    abort();

  PatchGLSLESFog(vertex, fragment, mode);
  return 0;
}
