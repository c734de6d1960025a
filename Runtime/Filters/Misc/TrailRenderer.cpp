/*
 * Records where a moving object has been and draws those places as a ribbon. A transform message
 * only raises a flag; UpdateRenderer then drops expired points, samples the position and steps the
 * autodestruct state. Render draws the recorded points and replaces the world box with the drawn
 * strip's box, which later updates extend and UpdateTransformInfo publishes. Positions and time
 * stamps are parallel arrays and must be changed together.
 */
#include "Runtime/Filters/Misc/TrailRenderer.h"

#include <algorithm>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Misc/StripDrawing.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// Queued destruction runs at the next delayed-call pass.
constexpr float kDestroyAtOnce = -100.0f;

float CurrentTime()
{
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? float(time->GetCurTime()) : 0.0f;
}
}

TrailRenderer::TrailRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kTrailRendererType, label, mode), m_Positions(kMemRenderer), m_TimeStamps(kMemRenderer)
{
}

void TrailRenderer::InitializeClass()
{
  // The handler does not record a point itself, so several moves between two updates add at most
  // one.
  RegisterMessageHandler(kClassID, kOnTransformChanged,
                         &MessageHandlerForMember<TrailRenderer, &TrailRenderer::OnTransformChangedMessage>,
                         kOnTransformChanged.parameterKind);
}

void TrailRenderer::Reset()
{
  Renderer::Reset();
  m_Time = 5.0f;
  m_MinVertexDistance = 0.1f;
  for (int32_t i = 0; i < TrailGradient::kColorCount - 1; ++i)
    m_Colors.colors[i] = ColorRGBA32(255, 255, 255, 255);
  // The last colour has alpha 0, so the trail fades out towards its oldest end.
  m_Colors.colors[TrailGradient::kColorCount - 1] = ColorRGBA32(255, 255, 255, 0);
  // Lets the next update record a first point even if the object has not moved.
  m_TransformChanged = true;
  m_Positions.clear();
  m_TimeStamps.clear();
}

void TrailRenderer::SetAutodestruct(bool autodestruct)
{
  m_AutodestructState = autodestruct ? kAutodestructOn : kAutodestructOff;
}

void TrailRenderer::SetColor(int32_t index, ColorRGBA32 color)
{
  if (index >= 0 && index < TrailGradient::kColorCount)
    m_Colors.colors[index] = color;
}

void TrailRenderer::UpdateRenderer()
{
  Renderer::UpdateRenderer();
  const float now = CurrentTime();

  // Ageing: a point lives while its stamp + m_Time is not below now.
  size_t expired = 0;
  // Stamps are appended in time order, so the scan can stop at the first live point. With m_Time 5
  // and now 7.5, stamps 1, 2 and 9 lose the first two; at now 7, stamp 2 would still live.
  while (expired < m_TimeStamps.size() && m_TimeStamps[expired] + m_Time < now)
    ++expired;
  if (expired != 0)
  {
    m_Positions.erase(m_Positions.begin(), m_Positions.begin() + expired);
    m_TimeStamps.erase(m_TimeStamps.begin(), m_TimeStamps.begin() + expired);
  }

  if (m_TransformChanged)
  {
    const Transform& transform = GetTransformForRendering();
    const Vector3f position = transform.GetPosition();
    if (m_Positions.empty() || SqrMagnitude(position - m_Positions.back()) > m_MinVertexDistance * m_MinVertexDistance)
    {
      m_Positions.push_back(position);
      m_TimeStamps.push_back(now);
    }
    MinMaxAABB box(m_WorldBox);
    // back() is valid here: an empty array has just received a point above.
    box.Encapsulate(m_Positions.back());
    m_WorldBox = AABB(box);
  }
  BoundsChanged();

  if (m_AutodestructState != kAutodestructOff)
  {
    // Three points arm the trail, and falling back to two or fewer while armed destroys the
    // object. A trail that never reached three points is therefore not destroyed here.
    if (m_Positions.size() > 2)
      m_AutodestructState = kAutodestructArmed;
    else if (m_AutodestructState == kAutodestructArmed && IsInPlayMode())
    {
      // Queued once: the object goes at the next delayed-call pass.
      m_AutodestructState = kAutodestructOn;
      DestroyObjectDelayed(GetGameObjectPtr(), kDestroyAtOnce);
    }
  }

  SetDirty(true);
  m_TransformChanged = false;
}

void TrailRenderer::UpdateTransformInfo()
{
  Transform& transform = GetTransformForRendering();
  UpdateTransformMatrix(transform);
  m_TransformInfo.invScale = 1.0f;
  m_TransformInfo.worldAABB = m_WorldBox;
  Vector3f position;
  Quaternionf rotation;
  transform.GetPositionAndRotation(position, rotation);
  // Only position and rotation are undone, not scale, which agrees with the invScale of 1 set
  // above.
  m_TransformInfo.localAABB = InverseTransformAABB(m_WorldBox, position, rotation);
}

void TrailRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  const size_t count = m_Positions.size();
  if (count < 2 || count > kMaxStripPoints)
    return;
  // Newest first; the strip always starts exactly at the object.
  StripPointScratch scratch(count);
  Vector3f* points = scratch.data();
  for (size_t i = 0; i < count; ++i)
    points[i] = m_Positions[count - 1 - i];
  // The newest recorded point can lag behind by up to m_MinVertexDistance. Only the scratch copy
  // is changed; the recorded points stay as they are.
  points[0] = GetTransformForRendering().GetPosition();

  LineParameters parameters;
  parameters.gradient = m_Colors.colors;
  parameters.startWidth = m_StartWidth;
  parameters.endWidth = m_EndWidth;
  MinMaxAABB box;
  if (!DrawLineStrip(parameters, points, count, channels, GetCustomProperties(), box))
    return;
  AABB world(box);
  // The box is widened on all three axes because the direction of the ribbon's width depends on
  // the camera. Widths 1 and 0.5 add 1 to each extent.
  const float grow = std::max(m_StartWidth, m_EndWidth);
  world.GetExtent() += Vector3f(grow, grow, grow);
  m_WorldBox = world;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TrailRenderer)
