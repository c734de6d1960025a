/*
 * Draws a simulated cloth from a vertex buffer that this renderer owns. Render drives the work: it
 * folds in a waiting simulation step, refits the bounds, uploads the channels the shader asks for
 * and then draws. Two channel masks carry state from the upload to the draw: the channels the
 * buffer was filled for, and those the cloth had no usable data for. PostLoad creates the buffer
 * and clears the masks, so it has to run before the first draw. The visibility callbacks work
 * beside this path and only put the cloth to sleep or wake it.
 */
#include "Runtime/Filters/Misc/ClothRenderer.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/DeformableMesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Shaders/Material.h"

namespace
{
constexpr uint32_t ChannelBit(int32_t channel) { return 1u << channel; }

// Points the channel's stream at the array when it has one entry per
// render vertex, else marks the channel missing.
template<class T>
void StreamChannel(VertexBufferData& data, int32_t channel, const dynamic_array<T>& array, size_t renderCount,
                   uint32_t& missing)
{
  // An array of another length, such as an empty UV set, would be read past its end once the
  // buffer copies one entry per vertex.
  if (array.size() != renderCount || renderCount == 0)
  {
    missing |= ChannelBit(channel);
    return;
  }
  // The stream borrows the array's memory, so the array must not change until UpdateVertexData has
  // been called.
  data.channel[channel] = const_cast<T*>(array.data());
  data.channelStride[channel] = GetVertexChannelSize(channel);
}
}  // namespace

ClothRenderer::ClothRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(kClothRendererType, label, mode) {}

ClothRenderer::~ClothRenderer() { DeleteOwnedVBO(m_VBO); }

void ClothRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  // Keeping the old buffer beside a new one would leak it.
  DeleteOwnedVBO(m_VBO);
  if (IsGfxDevice())
  {
    m_VBO = GetGfxDevice().CreateVBO();
    if (m_VBO != nullptr)
      m_VBO->SetVertexStreamMode(1);
  }
  // The new buffer is empty. With no channel marked as uploaded, the next Render that requests one
  // takes the upload path.
  m_UploadedChannels = m_MissingChannels = 0;
}

void ClothRenderer::Reset()
{
  Renderer::Reset();
  m_PauseWhenNotVisible = true;
}

Cloth* ClothRenderer::GetCloth() const
{
  // Looked up on each call instead of being cached, so a cloth added or removed later is noticed.
  // Callers must handle null.
  return GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Cloth>() : nullptr;
}

void ClothRenderer::UpdateClothAndBounds()
{
  Cloth* cloth = GetCloth();
  if (cloth == nullptr)
    return;
  cloth->UpdateMeshBuffers();
  // Render takes a nonzero kit count as a step still waiting. Clearing it here keeps the same step
  // from being folded in again on the next draw.
  cloth->SetNumVerticesFromKit(0);
  const dynamic_array<Vector3f>& positions = cloth->GetRenderVertices();
  const uint32_t count = std::min<uint32_t>(cloth->GetNumVertices(), uint32_t(positions.size()));
  if (count == 0)
    m_ClothBounds = AABB::zero;
  else
  {
    // The box starts with no size at the first vertex. Growing it from AABB::zero would stretch a
    // cloth lying near x = 100 back to the origin.
    m_ClothBounds = AABB(positions[0], Vector3f(0.0f, 0.0f, 0.0f));
    for (uint32_t i = 0; i < count; ++i)
      m_ClothBounds.Encapsulate(positions[i]);
  }
  BoundsChanged();
  m_ClothBoundsDirty = false;
}

void ClothRenderer::UploadMeshData(Cloth& cloth, uint32_t channels)
{
  m_MissingChannels = 0;
  const size_t renderCount = cloth.GetRenderVertices().size();
  VertexBufferData data;
  if ((channels & ChannelBit(kShaderChannelVertex)) != 0)
    StreamChannel(data, kShaderChannelVertex, cloth.GetRenderVertices(), renderCount, m_MissingChannels);
  if ((channels & ChannelBit(kShaderChannelNormal)) != 0)
    StreamChannel(data, kShaderChannelNormal, cloth.GetRenderNormals(), renderCount, m_MissingChannels);
  if ((channels & ChannelBit(kShaderChannelColor)) != 0)
  {
    StreamChannel(data, kShaderChannelColor, cloth.GetColorsForDrawing(), renderCount, m_MissingChannels);
    data.channelFormat[kShaderChannelColor] = kChannelFormatColor;
  }
  if ((channels & ChannelBit(kShaderChannelTexCoord0)) != 0)
    StreamChannel(data, kShaderChannelTexCoord0, cloth.GetUV(), renderCount, m_MissingChannels);
  if ((channels & ChannelBit(kShaderChannelTexCoord1)) != 0)
    StreamChannel(data, kShaderChannelTexCoord1, cloth.GetUV1(), renderCount, m_MissingChannels);
  if ((channels & ChannelBit(kShaderChannelTangent)) != 0)
    StreamChannel(data, kShaderChannelTangent, cloth.GetTangents(), renderCount, m_MissingChannels);
  // The kit's counts were checked against the buffers when they were folded in.
  data.vertexCount = int32_t(std::min<size_t>(cloth.GetNumRenderVertices(), renderCount));
  m_VBO->UpdateVertexData(data);
  // Records what was requested, including channels found missing. Otherwise a channel the cloth
  // lacks would force a new upload on every draw.
  m_UploadedChannels = channels;
  IndexBufferData indices;
  indices.indices = cloth.GetRenderIndices().data();
  indices.count = int32_t(std::min<size_t>(cloth.GetNumRenderIndices(), cloth.GetRenderIndices().size()));
  indices.elementSize = 2;
  m_VBO->UpdateIndexData(indices);
}

void ClothRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  Cloth* cloth = GetCloth();
  // A cloth whose first step is still waiting has no vertices yet but a nonzero kit count, so both
  // must be zero before the draw is skipped.
  if (cloth == nullptr || m_VBO == nullptr || (cloth->GetNumVertices() == 0 && cloth->GetNumVerticesFromKit() == 0))
    return;
  const uint32_t requested = channels.GetSourceMap();
  const bool newResults = cloth->GetNumVerticesFromKit() != 0;
  // True when the buffer already covers the request: with mask 0b1011 uploaded, 0b0011 passes,
  // while 0b0100 leaves a bit over and needs an upload.
  if ((requested & ~m_UploadedChannels) == 0)
  {
    if (newResults)
    {
      UpdateClothAndBounds();
      UploadMeshData(*cloth, requested);
    }
    else if (m_VBO->IsVertexBufferLost())
      UploadMeshData(*cloth, requested);
  }
  else
  {
    if (newResults)
      UpdateClothAndBounds();
    UploadMeshData(*cloth, requested);
  }
  if (const MaterialPropertyBlock* block = GetCustomProperties())
    GetGfxDevice().SetMaterialPropertyBlock(*block);
  // Read after the possible update above, which can change the counts. Three indices make a
  // triangle, so 300 indices draw 100.
  const uint32_t indexCount = std::min<uint32_t>(cloth->GetNumIndices(), uint32_t(cloth->GetRenderIndices().size()));
  m_VBO->DrawVBO(channels, 0, indexCount, 0, indexCount / 3, 0, cloth->GetNumRenderVertices(), m_MissingChannels,
                 int32_t(m_UploadedChannels));
}

void ClothRenderer::UpdateTransformInfo()
{
  // Cloth vertices are in world space.
  m_TransformInfo.worldMatrix = Matrix4x4f::identity;
  m_TransformInfo.invScale = 1.0f;
  m_TransformInfo.transformType = 1;
  // The flag starts set, so bounds exist before the first draw. Without a cloth it stays set and
  // the fit is tried again next time.
  if (m_ClothBoundsDirty)
    UpdateClothAndBounds();
  m_TransformInfo.worldAABB = m_ClothBounds;
  m_TransformInfo.localAABB = TransformAABB(m_ClothBounds, GetTransformForRendering().GetWorldToLocalMatrixNoScale());
}

void ClothRenderer::RendererBecameInvisible()
{
  Renderer::RendererBecameInvisible();
  Cloth* cloth = GetCloth();
  if (!m_PauseWhenNotVisible || cloth == nullptr)
    return;
  // Kept apart from the setting, so that a cloth put to sleep here is still woken if
  // m_PauseWhenNotVisible is turned off while it is hidden.
  m_PausedByRenderer = true;
  cloth->SetRendererInvisible(true);
}

void ClothRenderer::RendererBecameVisible()
{
  Renderer::RendererBecameVisible();
  if (!m_PausedByRenderer)
    return;
  m_PausedByRenderer = false;
  if (Cloth* cloth = GetCloth(); cloth != nullptr)
    cloth->SetRendererInvisible(false);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ClothRenderer)
