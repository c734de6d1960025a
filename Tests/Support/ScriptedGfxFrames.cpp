/*
 * Builds one fixed sequence of device calls whose inputs are all constants apart from the device
 * and target passed in. Surfaces and state objects are created once before the loop, then each
 * frame draws three triangles: one to the back buffer, one to the 64 x 64 target, one to the back
 * buffer again. The second frame differs by blending, by a shifted world matrix and by the pixel
 * capture.
 */
#include "Tests/Support/ScriptedGfxFrames.h"

#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
// Copied byte for byte into the dynamic chunk, so the field order and the 16-byte size must match
// the channels requested in DrawTriangle.
struct ColoredVertex
{
  float x, y, z;
  uint8_t rgba[4];
};

ChannelAssigns PositionAndColor()
{
  ChannelAssigns channels;
  channels.Bind(kShaderChannelVertex, 1);
  channels.Bind(kShaderChannelColor, 2);
  return channels;
}

// A chunk must be filled, released and then drawn, in that order. When no chunk is available the
// triangle is left out and the frame goes on.
void DrawTriangle(GfxDevice& device, float offset, uint8_t red)
{
  const ColoredVertex triangle[3] = {{-0.5f + offset, -0.5f, 0.5f, {red, 0, 0, 255}},
                                     {0.5f + offset, -0.5f, 0.5f, {0, red, 0, 255}},
                                     {offset, 0.5f, 0.5f, {0, 0, red, 255}}};
  const uint16_t indices[3] = {0, 1, 2};
  DynamicVBO& dynamic = device.GetDynamicVBO();
  void* vertices = nullptr;
  void* indexMemory = nullptr;
  const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
  if (!dynamic.GetChunk(mask, 3, 3, DynamicVBO::kDrawIndexedTriangles, &vertices, &indexMemory))
    return;
  std::memcpy(vertices, triangle, sizeof(triangle));
  std::memcpy(indexMemory, indices, sizeof(indices));
  dynamic.ReleaseChunk(3, 3);
  dynamic.DrawChunk(PositionAndColor(), 1);
}

// Made once, as renderers keep theirs: the client hands out one record per
// description, while a real device may make a new object each time asked.
struct States
{
  explicit States(GfxDevice& device)
  {
    GfxBlendState blend;
    opaque = device.CreateBlendState(blend);
    // The same description is reused, so the opaque state must be created before these factors
    // change.
    blend.srcBlend = kBlendSrcAlpha;
    blend.dstBlend = kBlendOneMinusSrcAlpha;
    blended = device.CreateBlendState(blend);
    depth = device.CreateDepthState(GfxDepthState());
    raster = device.CreateRasterState(GfxRasterState());
    stencil = device.CreateStencilState(GfxStencilState());
  }
  void Set(GfxDevice& device, bool useBlend) const
  {
    device.SetBlendState(useBlend ? blended : opaque, 0.0f);
    device.SetDepthState(depth);
    device.SetRasterState(raster);
    device.SetStencilState(stencil, 0);
  }

  const DeviceBlendState* opaque;
  const DeviceBlendState* blended;
  const DeviceDepthState* depth;
  const DeviceRasterState* raster;
  const DeviceStencilState* stencil;
};

void SetMatrices(GfxDevice& device, float shift)
{
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The translation sits in elements 12 to 14, so a shift of 0.25 in the second frame moves x by
  // 0.25.
  const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, shift, 0, 0, 1};
  device.SetViewMatrix(identity);
  device.SetWorldMatrix(world);
  device.SetProjectionMatrix(identity, false);
}
}

std::vector<uint8_t> RunScriptedGfxFrames(GfxDevice& device, TextureID target)
{
  const float black[4] = {0, 0, 0, 1};
  const float blue[4] = {0, 0, 1, 1};
  RenderSurfaceHandle color = device.CreateRenderColorSurface(target, 64, 64, 0, 0);
  RenderSurfaceHandle depth = device.CreateRenderDepthSurface(TextureID(), 64, 64, kDepthFormat24, 0);
  const States states(device);
  std::vector<uint8_t> pixels;
  for (int32_t frame = 0; frame < 2; ++frame)
  {
    device.BeginFrame();
    device.SetViewport(0, 0, 640, 480);
    device.Clear(kGfxClearAll, black, 1.0f, 0);
    states.Set(device, frame == 1);
    SetMatrices(device, 0.25f * float(frame));
    DrawTriangle(device, 0.0f, 255);
    // Into the render target and back to the back buffer.
    RenderSurfaceHandle backColor = device.GetActiveRenderColorSurface(0);
    // Both active surfaces are read before the switch, since afterwards the device would report
    // the render target's own.
    RenderSurfaceHandle backDepth = device.GetActiveRenderDepthSurface();
    device.SetRenderTargets(1, &color, depth, 0);
    device.SetViewport(0, 0, 64, 64);
    device.Clear(kGfxClearAll, blue, 1.0f, 0);
    DrawTriangle(device, 0.1f, 128);
    device.SetRenderTargets(1, &backColor, backDepth, 0);
    device.SetViewport(0, 0, 640, 480);
    DrawTriangle(device, -0.2f, 64);
    device.EndFrame();
    if (frame == 1)
    {
      // Four bytes for each of 4 x 4 pixels, 64 in all. The capture comes after EndFrame but
      // before PresentFrame, while the finished frame is still the current one.
      pixels.resize(4 * 4 * 4);
      if (!device.CaptureScreenshot(0, 0, 4, 4, pixels.data()))
        pixels.clear();
    }
    device.PresentFrame();
  }
  device.DestroyRenderSurface(color);
  device.DestroyRenderSurface(depth);
  return pixels;
}
