#pragma once
// LineRenderer (class 120, renderer kind 6): draws a polyline as a
// camera-facing ribbon whose width and colour go linearly from a start value
// at the first point to an end value at the last. The points are world
// positions or positions in the game object's space. Each draw builds the
// ribbon anew into a chunk of the device's dynamic vertex buffer; a chunk the
// device refuses draws nothing that frame.
//
// A line of fewer than two points is never in the scene. Script input is
// checked: a point index outside the points or a negative point count is
// logged and changes nothing.
//
// Stored form after the Renderer fields: m_Positions, m_Parameters (widths
// and the two colours), m_UseWorldSpace (older data: "m_WorldSpace").

#include <cstdint>
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class LineRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(LineRenderer, Renderer, 120)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kLineRendererType = 6;

  LineRenderer(MemLabelId label, ObjectCreationMode mode);

  static void InitializeClass();

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void UpdateRenderer() override;
  void UpdateTransformInfo() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;

  void SetPosition(int32_t index, const Vector3f& position);
  void SetVertexCount(int32_t count);
  int32_t GetVertexCount() const { return int32_t(m_Positions.size()); }
  const Vector3f& GetPosition(int32_t index) const { return m_Positions[size_t(index)]; }
  void SetUseWorldSpace(bool useWorldSpace);
  bool GetUseWorldSpace() const { return m_UseWorldSpace; }
  // Scripts' SetWidth and SetColors.
  void SetWidth(float start, float end);
  void SetColors(const ColorRGBAf& start, const ColorRGBAf& end);
  const LineParameters& GetParameters() const { return m_Parameters; }

private:
  bool m_UseWorldSpace = true;
  LineParameters m_Parameters;
  dynamic_array<Vector3f> m_Positions;
};

template<class TransferFunction>
void LineRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Positions, "m_Positions", 0x800);
  transfer.Transfer(m_Parameters, "m_Parameters", 0x800);
  transfer.Transfer(m_UseWorldSpace, "m_UseWorldSpace");
}
