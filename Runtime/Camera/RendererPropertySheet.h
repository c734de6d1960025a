#pragma once
// RendererPropertySheet: the values a renderer's material property block
// draws with. The material is shared by every renderer that names it, so
// the block is written into a copy of the material's values that only this
// renderer's passes are set up with; the copy goes at the next object.
// The forward and vertex-lit loops each keep one.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class BatchRenderer;
class ChannelAssigns;
class GfxDevice;
class Material;
class Shader;
namespace GlazeKit
{
class PropertySheet;
}

class RendererPropertySheet
{
public:
  RendererPropertySheet() = default;
  ~RendererPropertySheet();
  RendererPropertySheet(const RendererPropertySheet&) = delete;
  RendererPropertySheet& operator=(const RendererPropertySheet&) = delete;

  // Drops the previous object's copy; when the renderer carries a block,
  // flushes batch (the queued objects draw with the material's own values)
  // and makes the copy. True when it had one.
  bool Apply(const BaseRenderer& renderer, Material& material, BatchRenderer& batch, GfxDevice& device);
  // The pass of material, with the copy's values when there is one.
  const ChannelAssigns* SetPass(Material& material, Shader* shader, int32_t pass, int32_t subShader);
  void Release();

private:
  dynamic_array<int32_t> m_Names = dynamic_array<int32_t>(kMemRenderer);
  GlazeKit::PropertySheet* m_Sheet = nullptr;
};
