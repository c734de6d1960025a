/*
 * Takes a pass's draws one by one through Add and issues them on the current device, as a batched
 * run or singly, in the order they came. Each item carries its own copy of the matrix, while one
 * channel map serves the whole queue, so m_Channels is set whenever m_Items holds something.
 */
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"

namespace
{
void DrawAlone(const BatchInstanceData& item, const ChannelAssigns& channels)
{
  GetGfxDevice().SetWorldMatrixAndType(item.xform.GetPtr(), item.xformType);
  item.renderer->Render(item.subsetIndex, channels);
}
}

void BatchRenderer::Add(BaseRenderer* renderer, int32_t subsetIndex, const ChannelAssigns& channels,
                        const Matrix4x4f& xform, int32_t xformType)
{
  if (renderer == nullptr)
    return;
  if (m_Channels != &channels)
  {
    // Flush draws with m_Channels, so it must run before the new map is stored; otherwise the old
    // pass's items would draw with the wrong channels.
    Flush();
    m_Channels = &channels;
  }
  const BatchInstanceData item{xform, renderer, subsetIndex, xformType};
  // Batched vertices reach the pass in their natural channels.
  if (channels.IsDirectlyWired() && renderer->GetRendererType() == BaseRenderer::kMeshRendererType)
  {
    m_Items.push_back(item);
    return;
  }
  // What is queued was added first and draws first: blended draws come sorted.
  Flush();
  DrawAlone(item, channels);
}

void BatchRenderer::Flush()
{
  const size_t count = m_Items.size();
  if (count == 1)
    DrawAlone(m_Items[0], *m_Channels);
  else if (count > 1)
  {
    const GfxDeviceMeshServices& services = GetGfxDeviceMeshServices();
    if (services.drawMeshRendererBatch != nullptr)
      services.drawMeshRendererBatch(m_Items.data(), int32_t(count), *m_Channels);
    else
    {
      for (const BatchInstanceData& item : m_Items)
        DrawAlone(item, *m_Channels);
    }
  }
  m_Items.clear();
  // With the map forgotten, the next Add stores it again, even within the same pass.
  m_Channels = nullptr;
}
