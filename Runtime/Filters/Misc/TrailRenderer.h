#pragma once
// TrailRenderer (class 96, renderer kind 5): leaves a camera-facing ribbon
// behind a moving game object. Each frame it records the object's world
// position once the object has moved farther than m_MinVertexDistance from
// the newest point, forgets points older than m_Time seconds of game time,
// and draws the points as a strip from m_StartWidth at the object to
// m_EndWidth at the oldest point, coloured through five colours. With
// m_Autodestruct it destroys its game object once the trail has faded.
//
// Stored after the Renderer fields: m_Time, m_StartWidth, m_EndWidth,
// m_Colors (five colours), m_MinVertexDistance, m_Autodestruct. The points
// exist only at run time.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

// The trail's five colours at 0, 1/4, 1/2, 3/4 and the whole of its length,
// newest end first.
struct TrailGradient
{
  static constexpr int32_t kColorCount = 5;
  ColorRGBA32 colors[kColorCount];

  static const char* GetTypeString() { return "Gradient"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(colors[0], "m_Color[0]");
    transfer.Transfer(colors[1], "m_Color[1]");
    transfer.Transfer(colors[2], "m_Color[2]");
    transfer.Transfer(colors[3], "m_Color[3]");
    transfer.Transfer(colors[4], "m_Color[4]");
  }
};

class TrailRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(TrailRenderer, Renderer, 96)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kTrailRendererType = 5;
  enum AutodestructState : int32_t
  {
    kAutodestructOff = 0,
    kAutodestructOn = 1,
    kAutodestructArmed = 2
  };

  TrailRenderer(MemLabelId label, ObjectCreationMode mode);

  static void InitializeClass();

  void Reset() override;
  void UpdateRenderer() override;
  void UpdateTransformInfo() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;

  // --- Scripts -------------------------------------------------------------------
  float GetTime() const { return m_Time; }
  void SetTime(float time) { m_Time = time; }
  float GetStartWidth() const { return m_StartWidth; }
  void SetStartWidth(float width) { m_StartWidth = width; }
  float GetEndWidth() const { return m_EndWidth; }
  void SetEndWidth(float width) { m_EndWidth = width; }
  float GetMinVertexDistance() const { return m_MinVertexDistance; }
  void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
  bool GetAutodestruct() const { return m_AutodestructState != kAutodestructOff; }
  // Stores on or off, so it also disarms an armed trail until the next update.
  void SetAutodestruct(bool autodestruct);
  void SetColor(int32_t index, ColorRGBA32 color);
  const TrailGradient& GetColors() const { return m_Colors; }

  // --- Run-time state ------------------------------------------------------------
  // The recorded points, oldest first, and their time stamps.
  const dynamic_array<Vector3f>& GetPoints() const { return m_Positions; }
  const dynamic_array<float>& GetTimeStamps() const { return m_TimeStamps; }
  int32_t GetAutodestructState() const { return m_AutodestructState; }
  const AABB& GetWorldBox() const { return m_WorldBox; }

private:
  // Replaces the Renderer's handler for this class, so it does its part too.
  void OnTransformChangedMessage(int32_t, MessageData&)
  {
    m_TransformChanged = true;
    TransformChanged();
  }

  float m_Time = 5.0f;
  float m_StartWidth = 1.0f;
  float m_EndWidth = 1.0f;
  TrailGradient m_Colors;
  float m_MinVertexDistance = 0.1f;
  bool m_Autodestruct = false;

  // Oldest first, so recording appends and ageing drops a prefix.
  dynamic_array<Vector3f> m_Positions;
  dynamic_array<float> m_TimeStamps;
  bool m_TransformChanged = true;
  AABB m_WorldBox = AABB::zero;
  int32_t m_AutodestructState = kAutodestructOff;
};

template<class TransferFunction>
void TrailRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Time, "m_Time", 0x800);
  transfer.Transfer(m_StartWidth, "m_StartWidth", 0x800);
  transfer.Transfer(m_EndWidth, "m_EndWidth", 0x800);
  transfer.Transfer(m_Colors, "m_Colors", 0x800);
  transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
  m_Autodestruct = m_AutodestructState != kAutodestructOff;
  transfer.Transfer(m_Autodestruct, "m_Autodestruct");
  // A read sets the state; an armed trail that is written stays armed.
  if (m_Autodestruct != (m_AutodestructState != kAutodestructOff))
    m_AutodestructState = m_Autodestruct ? kAutodestructOn : kAutodestructOff;
}
