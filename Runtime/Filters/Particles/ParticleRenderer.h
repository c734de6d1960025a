#pragma once
// ParticleRenderer (class 26, renderer type 4): draws the particles of the
// legacy emitter on its game object. Each draw builds one quad per particle
// on the CPU in view space (camera-facing, sorted, stretched forward or back
// along the velocity, horizontal or vertical), clamps each particle's drawn
// size to a share of the view width at its depth, maps each quad to the
// frame of the texture sheet its life has reached, and draws all quads with
// one chunk of the device's dynamic buffer. It is hidden while its emitter
// has no particles, and takes its bounds from the emitter's.
//
// Outside data: a sheet of more than 65536 frames (x Tile × y Tile, formed
// in 64 bits) is refused with an error and the whole texture is used; tile
// counts below 1 become 1, a size limit that is not above 0 becomes 0 and
// cycles that are not above 0 become 0. A render mode outside 0..5 draws
// nothing. The sorted mode orders NaN depths last.
//
// Main thread only: the sorted mode's depth and scratch arrays are shared by
// every legacy renderer.

#include <cstdint>
#include "Runtime/Filters/Particles/ParticleStruct.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Utilities/dynamic_array.h"

class ParticleEmitter;

enum class ParticleRenderMode : int32_t
{
  Billboard = 0,
  ForwardStretched = 1,
  SortedBillboard = 2,
  Stretched = 3,
  HorizontalBillboard = 4,
  VerticalBillboard = 5
};

// A texture sheet of xTile × yTile frames, walked cycles times over a life.
struct UVAnimation
{
  int32_t xTile = 1;
  int32_t yTile = 1;
  float cycles = 1.0f;
  static const char* GetTypeString() { return "UVAnimation"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(xTile, "x Tile", 0x800);
    transfer.Transfer(yTile, "y Tile", 0x800);
    transfer.Transfer(cycles, "cycles", 0x800);
  }
};

// What the legacy renderer writes per corner: channels 15 (position, normal,
// colour, uv0).
struct LegacyParticleVertex
{
  Vector3f position;
  Vector3f normal;
  ColorRGBA32 color;
  Vector2f uv;
};
static_assert(sizeof(LegacyParticleVertex) == 36);
inline constexpr uint32_t kLegacyParticleChannelMask = 15;
// Larger sheets are refused (the frame table would outgrow any texture).
inline constexpr int64_t kMaxUVAnimationFrames = 65536;

class ParticleRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(ParticleRenderer, Renderer, 26)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kParticleRendererType = 4;

  ParticleRenderer(MemLabelId label, ObjectCreationMode mode);
  ~ParticleRenderer() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void UpdateRenderer() override;
  void UpdateTransformInfo() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;

  // Rebuilds the frame table from the tile counts.
  void UpdateUVFrames();
  // A copy of count rectangles replaces the table (a count of 1 is kept).
  void SetUVFrames(const Rectf* rects, int32_t count);
  const dynamic_array<Rectf>& GetUVFrames() const { return m_UVFrames; }
  int32_t GetUVFrameCount() const { return int32_t(m_UVFrames.size()); }
  void SetXTile(int32_t x) { m_UVAnimation.xTile = x; }
  void SetYTile(int32_t y) { m_UVAnimation.yTile = y; }
  void SetCycles(float cycles) { m_UVAnimation.cycles = cycles; }
  const UVAnimation& GetUVAnimation() const { return m_UVAnimation; }

  // The first component of the game object deriving from ParticleEmitter.
  ParticleEmitter* GetEmitter() const;

  int32_t m_StretchParticles = int32_t(ParticleRenderMode::Billboard);
  float m_LengthScale = 2.0f;
  float m_VelocityScale = 0.0f;
  float m_MaxParticleSize = 0.25f;
  float m_CameraVelocityScale = 0.0f;

private:
  UVAnimation m_UVAnimation;
  dynamic_array<Rectf> m_UVFrames;
};

// The sorted mode's order: the particles by the view depth of their
// positions (depths[i] belongs to particles[i]), stable, NaN depths last.
// Reorders both arrays; linear when they are already in order.
void SortLegacyParticlesByDepth(ParticleArray& particles, dynamic_array<float>& depths);

template<class TransferFunction>
void ParticleRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
  transfer.Transfer(m_StretchParticles, "m_StretchParticles", 0x800);
  transfer.Transfer(m_LengthScale, "m_LengthScale", 0x800);
  transfer.Transfer(m_VelocityScale, "m_VelocityScale");
  transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
  // Version 1 stored only the number of frames along x.
  if (transfer.IsSafeRead() && !transfer.StoredVersionIs(2))
    transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
  else
    transfer.Transfer(m_UVAnimation, "UV Animation");
}
