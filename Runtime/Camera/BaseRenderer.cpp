/*
 * Implements the state shared by renderers: transform data refreshed on demand, the checked
 * lightmap index, and the copying of per-renderer properties into a material. Destruction takes
 * the renderer out of its scene and, during a render, out of the cullers' records.
 */
#include "Runtime/Camera/BaseRenderer.h"
#include <algorithm>
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/LogAssert.h"

BaseRenderer::BaseRenderer(uint8_t rendererType) : m_RendererType(rendererType)
{
}

BaseRenderer::~BaseRenderer()
{
  if (Scene* scene = GetScenePtr())
    scene->RendererDestroyed(*this);
  // Outside a render the records are stale until the next cull empties them
  // and nothing reads them; one-frame renderers go in their thousands when
  // their list is cleared, after the render that read them.
  if (GetRenderingDepth() > 0 && m_RendererType != kIntermediateRendererType)
    Culler::ForgetRenderer(*this);
}

const TransformInfo& BaseRenderer::GetTransformInfo()
{
  // One refresh serves both flags, which are cleared after UpdateTransformInfo returns; a flag set
  // during that call is cleared as well.
  if (m_TransformDirty || m_BoundsDirty)
  {
    UpdateTransformInfo();
    m_TransformDirty = false;
    m_BoundsDirty = false;
  }
  return m_TransformInfo;
}

const AABB& BaseRenderer::GetWorldAABB()
{
  return GetTransformInfo().worldAABB;
}

void BaseRenderer::SetLightmapIndex(int32_t index)
{
  if (index == -1)
  {
    m_LightmapIndex = kNoLightmap;
    return;
  }
  // The cast turns other negative values into large ones, so -2 is refused like 256.
  if (static_cast<uint32_t>(index) > 255u)
  {
    ErrorString("Lightmap index must be less than 256");
    m_LightmapIndex = kNoLightmap;
    return;
  }
  m_LightmapIndex = static_cast<uint8_t>(index);
}

bool BaseRenderer::ApplyCustomProperties(MaterialPropertyTarget& material, std::span<const int32_t> subShaderProperties,
                                         GfxDevice& device) const
{
  if (m_CustomProperties == nullptr)
    return false;
  // There is a block but nothing the sub-shader reads, so the material and the combiner cache stay
  // untouched.
  if (subShaderProperties.empty())
    return true;
  for (const MaterialPropertyBlock::Property& property : m_CustomProperties->GetProperties())
  {
    if (std::find(subShaderProperties.begin(), subShaderProperties.end(), property.nameIndex) == subShaderProperties.end())
      continue;
    const FastPropertyName name(property.nameIndex);
    const float* values = m_CustomProperties->GetPropertyValues(property);
    // The shape selects the setter: 1x1 is a float, 1x4 a color, 4x4 a matrix. Other shapes are
    // skipped.
    if (property.rows == 1 && property.cols == 1)
      material.SetFloat(name, values[0]);
    else if (property.rows == 1 && property.cols == 4)
      material.SetColor(name, values);
    else if (property.rows == 4 && property.cols == 4)
    {
      Matrix4x4f matrix;
      std::copy(values, values + 16, matrix.GetPtr());
      material.SetMatrix(name, matrix);
    }
  }
  device.InvalidateCombinerCache();
  return true;
}
