/*
 * Holds a polyline with its widths and colours, and draws it as a strip. The setters change the
 * points or parameters, and those that touch points also keep visibility or bounds in step.
 * UpdateTransformInfo turns the points into local and world boxes, while Render brings them into
 * world space and hands them to DrawLineStrip. The same m_UseWorldSpace flag decides in both how
 * the points are read, so the two must agree.
 */
#include "Runtime/Filters/Misc/LineRenderer.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Misc/StripDrawing.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const ColorRGBA32 kOpaqueWhite(255, 255, 255, 255);
}

LineRenderer::LineRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kLineRendererType, label, mode), m_Positions(kMemRenderer)
{
  // There are no points yet; Reset, PostLoad or SetVertexCount shows the line once it has two.
  SetVisible(false);
}

void LineRenderer::InitializeClass()
{
  RegisterOldFieldName("LineRenderer", "m_WorldSpace", "m_UseWorldSpace");
}

void LineRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  // Loading fills the points without going through SetVertexCount, so visibility is worked out
  // again here.
  SetVisible(m_Positions.size() > 1);
  if ((mode & kPostLoadFromFile) == 0)
    BoundsChanged();
}

void LineRenderer::Reset()
{
  Renderer::Reset();
  m_UseWorldSpace = true;
  m_Positions.clear();
  m_Positions.push_back(Vector3f(0.0f, 0.0f, 0.0f));
  m_Positions.push_back(Vector3f(0.0f, 0.0f, 1.0f));
  m_Parameters.color1 = kOpaqueWhite;
  m_Parameters.color2 = kOpaqueWhite;
  SetVisible(true);
}

void LineRenderer::UpdateRenderer()
{
  Renderer::UpdateRenderer();
  if (IsBoundsDirty())
    BoundsChanged();
}

void LineRenderer::SetPosition(int32_t index, const Vector3f& position)
{
  SetDirty(true);
  if (index < 0 || size_t(index) >= m_Positions.size())
    ErrorStringObject("LineRenderer.SetPosition index out of bounds!", GetInstanceID());
  else
    m_Positions[size_t(index)] = position;
  BoundsChanged();
}

void LineRenderer::SetVertexCount(int32_t count)
{
  if (count < 0)
  {
    ErrorStringObject("LineRenderer.SetVertexCount count must not be negative!", GetInstanceID());
    return;
  }
  if (size_t(count) > kMaxStripPoints)
  {
    ErrorStringObject(FormatString("LineRenderer.SetVertexCount count must not be more than %d!", int32_t(kMaxStripPoints))
                        .c_str(),
                      GetInstanceID());
    return;
  }
  SetDirty(true);
  // Growing adds points at the origin, shrinking drops them from the end; a count of 0 or 1 is
  // accepted but hides the line.
  m_Positions.resize_initialized(size_t(count), Vector3f::zero);
  SetVisible(count > 1);
  BoundsChanged();
}

void LineRenderer::SetUseWorldSpace(bool useWorldSpace)
{
  m_UseWorldSpace = useWorldSpace;
  SetDirty(true);
  BoundsChanged();
}

void LineRenderer::SetWidth(float start, float end)
{
  m_Parameters.startWidth = start;
  m_Parameters.endWidth = end;
  BoundsChanged();
}

void LineRenderer::SetColors(const ColorRGBAf& start, const ColorRGBAf& end)
{
  m_Parameters.color1 = ColorRGBA32(start);
  m_Parameters.color2 = ColorRGBA32(end);
}

// Rebuilds the boxes only while the bounds are dirty. The box of the raw points is stored directly
// for the space they are given in, and the other space's box is derived from it through the
// transform's matrix.
void LineRenderer::UpdateTransformInfo()
{
  Transform& transform = GetTransformForRendering();
  if (m_TransformDirty)
    UpdateTransformMatrix(transform);
  if (!m_BoundsDirty)
    return;
  MinMaxAABB box;
  for (const Vector3f& point : m_Positions)
    box.Encapsulate(point);
  // Without points the box is never grown and stays invalid, so zero bounds take its place.
  const AABB bounds = box.IsValid() ? AABB(box) : AABB::zero;
  if (m_UseWorldSpace)
  {
    m_TransformInfo.worldAABB = bounds;
    m_TransformInfo.localAABB = TransformAABB(bounds, transform.GetWorldToLocalMatrix());
  }
  else
  {
    m_TransformInfo.localAABB = bounds;
    m_TransformInfo.worldAABB = TransformAABB(bounds, transform.GetLocalToWorldMatrix());
  }
}

void LineRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  const size_t count = m_Positions.size();
  if (count < 2 || count > kMaxStripPoints)
    return;
  StripPointScratch scratch(count);
  Vector3f* points = scratch.data();
  const GameObject* gameObject = GetGameObjectPtr();
  // A null transform means the points are used as they stand. Local points must be converted here,
  // because DrawLineStrip applies only a world-to-camera matrix.
  const Transform* transform = m_UseWorldSpace || gameObject == nullptr ? nullptr : gameObject->QueryComponent<Transform>();
  for (size_t i = 0; i < count; ++i)
    points[i] = transform != nullptr ? transform->TransformPoint(m_Positions[i]) : m_Positions[i];
  // DrawLineStrip needs a box to grow; this renderer takes its bounds from UpdateTransformInfo and
  // drops this one.
  MinMaxAABB unusedBox;
  DrawLineStrip(m_Parameters, points, count, channels, GetCustomProperties(), unusedBox);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LineRenderer)
