// Parses raw bytes as shader text for a renderer kind chosen by the first
// byte, and builds what parsed cleanly on the null device (as batch mode
// does). Every failure must come back as messages; nothing may crash, read
// outside the text or leak. The corpus folder is seeded with the shader
// reader's test fixtures when it is empty.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/ShaderParser.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Tests/Support/ShaderTextFixtures.h"

namespace
{
const int32_t kRenderers[] = {0, 1, 2, 3, 4, 6, 7, 8, 9, 10};
volatile size_t g_Sink;

void WriteSeed(const std::filesystem::path& folder, const char* name, char renderer, const std::string& text)
{
  std::ofstream(folder / name, std::ios::binary) << renderer << text;
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  for (int i = 1; i < *argc; ++i)
  {
    std::filesystem::path folder((*argv)[i]);
    std::error_code error;
    if ((*argv)[i][0] == '-' || !std::filesystem::is_directory(folder, error) || !std::filesystem::is_empty(folder, error))
      continue;
    WriteSeed(folder, "two-pass", 0, ShaderTextFixtures::kTwoPass);
    WriteSeed(folder, "programs-d3d9", 1, ShaderTextFixtures::kPrograms);
    WriteSeed(folder, "programs-d3d11", 2, ShaderTextFixtures::kPrograms);
    WriteSeed(folder, "directives", 8, "Shader \"d\" {\n#LINE 40\n#warning w\n/* a /* b */ c */ SubShader { Pass { } } }");
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  int32_t renderer = kRenderers[data[0] % (sizeof(kRenderers) / sizeof(kRenderers[0]))];
  GlazeKit::ShaderErrors errors;
  std::unique_ptr<GlazeKit::ParserShader> shader =
    GlazeKit::ParseShaderText(reinterpret_cast<const char*>(data + 1), size - 1, renderer, errors);
  g_Sink = errors.GetCount() + (shader != nullptr ? shader->subShaders.size() : 0);

  // The build, as the null device's batch mode runs it.
  static const bool deviceReady = [] {
    SetGfxDevice(CreateNullGfxDevice());
    return true;
  }();
  std::unique_ptr<GlazeKit::ParserShader> parsed;
  std::unique_ptr<GlazeKit::IntShader> built(GlazeKit::ParseShader(
    reinterpret_cast<const char*>(data + 1), size - 1, parsed, errors, GlazeKit::kShaderRendererNull));
  if (built != nullptr)
  {
    built->ComputeActiveSubShaders();
    g_Sink += size_t(built->GetSubShaderCount()) + (deviceReady ? 1 : 0);
  }
  return 0;
}
