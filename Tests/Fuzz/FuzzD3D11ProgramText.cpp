// Direct3D 11 program texts come from shader assets: decoding their letter
// pairs must read only inside the text and give at most one byte per two
// characters, and making programs from any text on the recording stand-in,
// binding them and drawing a small mesh with them must neither crash nor
// leak, whatever byte code the text decodes to.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Platform/Direct3D11/D3D11Reference.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/d3d11/GpuProgramsD3D11.h"
#include "Tests/Support/FakeModuleLoader.h"

namespace
{
void Quiet(const char*, void*) {}

// One device for the whole run, made on the first input.
bool MakeDevice()
{
  static FakeModuleLoader* loader = [] {
    auto* made = new FakeModuleLoader();
    made->AddEntry("d3d11.dll", "D3D11CreateDevice", reinterpret_cast<void*>(&D3D11CreateDevice));
    SetD3D11LogSink(&Quiet, nullptr);
    GfxDevice* device = CreateD3D11GfxDevice();
    if (device != nullptr)
    {
      SetGfxDevice(device);
      int32_t color, front, depth, samples;
      CreateD3D11SwapChain(nullptr, 16, 16, 0, false, 0, 0, color, front, depth, samples);
    }
    return made;
  }();
  return loader != nullptr && GetD3D11Device() != nullptr;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  // An exact-sized copy, so reading one character past the text is caught.
  std::unique_ptr<char[]> exact(new char[size != 0 ? size : 1]);
  std::memcpy(exact.get(), data, size);
  const std::vector<uint8_t> code = DecodeD3D11ProgramText(exact.get(), size);
  if (code.size() > size / 2)
    abort();

  if (size == 0 || !MakeDevice())
    return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  GlazeKit::ShaderErrors errors;
  GlazeKit::SubProgram vertex, fragment;
  vertex.Create(("vs_dx11" + rest).c_str(), errors);
  fragment.Create(("ps_dx11" + rest).c_str(), errors);

  // The first byte picks the channels; the mesh draws with the programs bound.
  static const float kVertices[3][16] = {};
  static const uint16_t kIndices[3] = {0, 1, 2};
  VertexBufferData vertices;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if (data[0] & (1u << channel))
      vertices.channel[channel] = const_cast<float*>(kVertices[0]);
  vertices.stride = 64;
  vertices.vertexCount = 3;
  IndexBufferData indices;
  indices.indices = kIndices;
  indices.count = 3;
  GfxDevice& device = GetGfxDevice();
  VBO* vbo = device.CreateVBO();
  vbo->UpdateVertexData(vertices);
  vbo->UpdateIndexData(indices);
  device.SetGpuPrograms(&vertex, &fragment, nullptr);
  ChannelAssigns assigns;
  vbo->DrawVBO(assigns, (data[0] >> 6) * 2u, 3, data[0] & 0x80 ? 1 : 0, 1, 0, 3, 0, 0);
  device.DeleteVBO(vbo);
  if (D3D11Recording* recording = GetD3D11Recording(GetD3D11Device()))
    recording->ClearCalls();
  return 0;
}
