// A material pass of 30 state commands on Mesa's llvmpipe, 100,000 times:
// replayed from a display list recorded through the threaded client (the
// colour, material and fog values come from the global sheet and are
// refreshed at each call), the same 30 calls issued one by one through the
// threaded client, and an OpenGL display list (glNewList/glCallList) of 30
// equivalent fixed-function calls. Real time is the main thread's time for
// the 100,000 passes up to the point where the GPU side has run them all.
#include <benchmark/benchmark.h>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Tests/Support/NamedPropertyValues.h"

namespace
{
// Passes per benchmark iteration. Items processed are counted in passes, so the reported rate is
// passes and not single commands per second.
constexpr int32_t kPasses = 100000;
constexpr int32_t kTextureUnits = 5;

// The device state objects that one pass binds. They belong to the device that made them, so each
// benchmark builds a fresh set after creating its device.
struct PassStates
{
  const DeviceBlendState* blend = nullptr;
  const DeviceDepthState* depth = nullptr;
  const DeviceRasterState* raster = nullptr;
  const DeviceStencilState* stencil = nullptr;
};

// Stores the values that ApplyPass refers to by name. The colour, ambient, diffuse and fog numbers
// are repeated as plain arrays in BM_OpenGLDisplayList, so change both together.
void SetGlobals()
{
  GlazeKit::PropertySheet& global = GlazeKit::GetGlobalProperties();
  global.SetVector(FastPropertyName("_BenchColor"), Vector4f(1, 0.5f, 0.25f, 1));
  global.SetVector(FastPropertyName("_BenchAmbient"), Vector4f(0.1f, 0.1f, 0.1f, 1));
  global.SetVector(FastPropertyName("_BenchDiffuse"), Vector4f(0.8f, 0.8f, 0.8f, 1));
  global.SetVector(FastPropertyName("_BenchFogColor"), Vector4f(0.5f, 0.5f, 0.6f, 1));
  global.SetFloat(FastPropertyName("_BenchShininess"), 0.7f);
  global.SetFloat(FastPropertyName("_BenchFogStart"), 1.0f);
  global.SetFloat(FastPropertyName("_BenchFogEnd"), 100.0f);
}

// Alpha blending and disabled culling are the settings chosen here; the remaining fields keep the
// defaults of their description structs.
PassStates MakeStates(GfxDevice& device)
{
  GfxBlendState blend;
  blend.srcBlend = kBlendSrcAlpha;
  blend.dstBlend = kBlendOneMinusSrcAlpha;
  GfxDepthState depth;
  GfxRasterState raster;
  raster.cullMode = kCullOff;
  GfxStencilState stencil;
  return PassStates{device.CreateBlendState(blend), device.CreateDepthState(depth), device.CreateRasterState(raster),
                    device.CreateStencilState(stencil)};
}

// The pass: 15 state calls and three per texture unit.
void ApplyPass(GfxDevice& device, const PassStates& states)
{
  // Static storage keeps these pointers valid after the function returns, while recorded or queued
  // commands may still be waiting to run.
  static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  static const float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  static const float white[4] = {1, 1, 1, 1};
  device.SetBlendState(states.blend, 0.0f);
  device.SetDepthState(states.depth);
  device.SetRasterState(states.raster);
  device.SetStencilState(states.stencil, 0);
  device.SetColorFromProperty(NamedVector("_BenchColor"), nullptr);
  device.SetMaterialFromProperties(NamedVector("_BenchAmbient"), NamedVector("_BenchDiffuse"),
                                   NamedVector("_BenchDiffuse"), NamedVector("_BenchAmbient"), NamedFloat("_BenchShininess"),
                                   nullptr);
  device.EnableFogFromProperties(kFogLinear, NamedFloat("_BenchFogStart"), NamedFloat("_BenchFogEnd"),
                                 NamedFloat("_BenchFogStart"), NamedVector("_BenchFogColor"), nullptr);
  device.SetFFLighting(true, false, 0);
  device.SetAmbient(ambient);
  device.DisableLights(1);
  device.SetNormalizationBackface(1, false);
  device.SetSRGBWrite(false);
  device.SetRevertBackfacing(false);
  device.SetInverseScale(1.0f);
  device.SetColor(white);
  // Five units with three calls each add 15 to the 15 above, giving the 30 commands of a pass.
  // Changing kTextureUnits changes the length of the OpenGL list too, but by two commands per
  // unit.
  for (int32_t unit = 0; unit < kTextureUnits; ++unit)
  {
    device.SetTexture(unit, TextureID(), kTexDim2D);
    device.SetTextureBias(unit, 0.0f);
    device.SetTextureTransform(unit, kTexDim2D, kTexGenNone, true, identity);
  }
}

// Makes the new device the current one only when creation succeeded; the caller must handle null.
GfxDevice* MakeDevice(int32_t flags)
{
  GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGL, flags);
  if (device != nullptr)
    SetGfxDevice(device);
  return device;
}

// Leaves the threading mode at direct once the device is gone, so the next benchmark starts from
// the same mode whichever kind ran before it. Exits taken after a device was made go through here.
void EndDevice()
{
  DestroyGfxDevice();
  SetGfxThreadingMode(kGfxDeviceDirect);
}

// The threaded client over the OpenGL device with the pass's globals set; null (skipped) without a display.
GfxDevice* StartThreadedClient(benchmark::State& state)
{
  GfxDevice* device = MakeDevice(kGfxCreateThreaded);
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return nullptr;
  }
  SetGlobals();
  return device;
}

void BM_ClientDisplayListReplay(benchmark::State& state)
{
  GfxDevice* device = StartThreadedClient(state);
  if (device == nullptr)
    return;
  const PassStates states = MakeStates(*device);
  GfxDisplayList* list = nullptr;
  // The order of the tests matters. If recording cannot begin, the pass is not applied and
  // EndRecording is not called. Otherwise the comma expression applies the pass first and then
  // ends the recording, and only then is the list pointer checked.
  if (!device->BeginRecording(false) || (ApplyPass(*device, states), !device->EndRecording(&list)) || list == nullptr)
  {
    state.SkipWithError("the pass could not be recorded");
    EndDevice();
    return;
  }
  for (auto _ : state)
  {
    for (int32_t pass = 0; pass < kPasses; ++pass)
      list->Call();
    // Stays inside the timed loop: without the wait, the time would cover little more than handing
    // commands over to the other thread.
    device->FinishRendering();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  // The list is released while its device still exists.
  list->Release();
  EndDevice();
}

// Runs the same ApplyPass that the replay benchmark records, so the difference between the two is
// the cost of issuing the calls afresh on each pass.
void BM_ClientDirectCalls(benchmark::State& state)
{
  GfxDevice* device = StartThreadedClient(state);
  if (device == nullptr)
    return;
  const PassStates states = MakeStates(*device);
  for (auto _ : state)
  {
    for (int32_t pass = 0; pass < kPasses; ++pass)
      ApplyPass(*device, states);
    device->FinishRendering();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  EndDevice();
}

// The caller names the function type, since it cannot be deduced from the argument. A missing
// entry point comes back as null through the cast and must be tested before use.
template<class Function>
Function GLFunction(const char* name)
{
  return reinterpret_cast<Function>(gWGL.wglGetProcAddress(name));
}

// Uses a direct device because raw OpenGL calls act on the context current on the calling thread,
// and this benchmark issues them itself.
void BM_OpenGLDisplayList(benchmark::State& state)
{
  GfxDevice* device = MakeDevice(kGfxCreateDirect);
  if (device == nullptr)
  {
    state.SkipWithError("no EGL display");
    return;
  }
  const auto genLists = GLFunction<GLuint (*)(GLsizei)>("glGenLists");
  const auto newList = GLFunction<void (*)(GLuint, GLenum)>("glNewList");
  const auto endList = GLFunction<void (*)()>("glEndList");
  const auto callList = GLFunction<void (*)(GLuint)>("glCallList");
  const auto deleteLists = GLFunction<void (*)(GLuint, GLsizei)>("glDeleteLists");
  const auto activeTexture = GLFunction<void (*)(GLenum)>("glActiveTexture");
  // All six pointers are checked before the first is called. The device already exists at this
  // point, so the exit has to end it.
  if (genLists == nullptr || newList == nullptr || endList == nullptr || callList == nullptr ||
      deleteLists == nullptr || activeTexture == nullptr)
  {
    state.SkipWithError("no display-list entry points");
    EndDevice();
    return;
  }
  const float color[4] = {1, 0.5f, 0.25f, 1};
  const float ambient[4] = {0.1f, 0.1f, 0.1f, 1};
  const float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
  const float fogColor[4] = {0.5f, 0.5f, 0.6f, 1};
  const GLuint list = genLists(1);
  // GL_COMPILE stores the commands without running them. Array arguments such as the material
  // colours are read while compiling, so the list holds fixed values, unlike the client's list,
  // which looks its properties up.
  newList(list, GL_COMPILE);
  gGL.glEnable(GL_BLEND);
  gGL.glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  gGL.glDepthMask(GL_TRUE);
  gGL.glDepthFunc(GL_LEQUAL);
  gGL.glDisable(GL_CULL_FACE);
  gGL.glDisable(GL_STENCIL_TEST);
  gGL.glColor4f(color[0], color[1], color[2], color[3]);
  gGL.glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, ambient);
  gGL.glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
  gGL.glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, diffuse);
  gGL.glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, ambient);
  gGL.glFogi(GL_FOG_MODE, GL_LINEAR);
  gGL.glFogfv(GL_FOG_COLOR, fogColor);
  gGL.glFogf(GL_FOG_START, 1.0f);
  gGL.glFogf(GL_FOG_END, 100.0f);
  gGL.glEnable(GL_FOG);
  gGL.glEnable(GL_LIGHTING);
  gGL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  gGL.glDisable(GL_LIGHT1);
  gGL.glEnable(GL_NORMALIZE);
  // The 20 commands above plus two for each of five units make 30, matching the pass length of the
  // client benchmarks. The unit is selected first because glBindTexture acts on the active one.
  for (int32_t unit = 0; unit < kTextureUnits; ++unit)
  {
    activeTexture(GLenum(GL_TEXTURE0 + unit));
    gGL.glBindTexture(GL_TEXTURE_2D, 0);
  }
  endList();
  for (auto _ : state)
  {
    for (int32_t pass = 0; pass < kPasses; ++pass)
      callList(list);
    // The counterpart of FinishRendering in the other two benchmarks: the iteration ends once the
    // queued work has completed.
    gGL.glFinish();
  }
  state.SetItemsProcessed(state.iterations() * kPasses);
  // Needs the context, so it comes before the device is destroyed.
  deleteLists(list, 1);
  EndDevice();
}
}

// Five iterations are 500,000 passes. Real time is used because CPU time of the main thread would
// miss the time spent waiting for work on other threads.
BENCHMARK(BM_ClientDisplayListReplay)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ClientDirectCalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpenGLDisplayList)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
