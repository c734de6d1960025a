#pragma once
// ClothRenderer (class 161, renderer kind 3): draws the first Cloth on its
// game object (an InteractiveCloth, simulated in world space). Before a
// draw it folds the newest step into the cloth's render buffers, keeps
// world-space bounds around them and uploads them into its own dynamic
// vertex buffer; every material draws the whole cloth. While no camera sees
// it the cloth may sleep (m_PauseWhenNotVisible).
//
// Without a Cloth on the game object it draws nothing. A second post-load
// replaces the vertex buffer, deleting the old one.
//
// Stored after the Renderer fields: m_PauseWhenNotVisible, no alignment after.
//
// Built into the physics library: it draws what the cloth simulates.

#include <cstdint>
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"

class Cloth;
class VBO;

class ClothRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(ClothRenderer, Renderer, 161)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kClothRendererType = 3;

  ClothRenderer(MemLabelId label, ObjectCreationMode mode);
  ~ClothRenderer() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
  void UpdateTransformInfo() override;
  void RendererBecameVisible() override;
  void RendererBecameInvisible() override;

  bool GetPauseWhenNotVisible() const { return m_PauseWhenNotVisible; }
  // Takes effect at the next visibility change.
  void SetPauseWhenNotVisible(bool pause) { m_PauseWhenNotVisible = pause; }
  bool IsPausedByRenderer() const { return m_PausedByRenderer; }
  uint32_t GetUploadedChannels() const { return m_UploadedChannels; }
  uint32_t GetMissingChannels() const { return m_MissingChannels; }
  const AABB& GetClothBounds() const { return m_ClothBounds; }
  VBO* GetVBO() const { return m_VBO; }

  // Folds the newest step into the cloth's buffers and refits the bounds.
  void UpdateClothAndBounds();

private:
  Cloth* GetCloth() const;
  void UploadMeshData(Cloth& cloth, uint32_t channels);

  VBO* m_VBO = nullptr;
  uint32_t m_UploadedChannels = 0;
  uint32_t m_MissingChannels = 0;
  AABB m_ClothBounds = AABB::zero;
  bool m_PauseWhenNotVisible = true;
  bool m_PausedByRenderer = false;
  bool m_ClothBoundsDirty = true;
};

template<class TransferFunction>
void ClothRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_PauseWhenNotVisible, "m_PauseWhenNotVisible");
}
