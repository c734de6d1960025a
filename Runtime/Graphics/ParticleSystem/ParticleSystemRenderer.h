#pragma once
// ParticleSystemRenderer (class 199, base Renderer): draws the particles of
// the ParticleSystem on its game object, and those of the sub-emitter
// systems that have no renderer of their own, as camera-facing quads or one
// mesh per particle (ParticleSystemVertices.h). The system hands it its
// world bounds after every update; a renderer without a system stays
// invisible and never draws.
//
// Sorting: ByDistance sorts at draw time for the camera being rendered,
// merging the system with its renderer-less sub-emitters into one buffer so
// that all are ordered together (drawn with the parent's colour, size and
// texture-sheet modules). The lifetime orders are sorted by the system after
// its update. Every walk over the sub-emitter references keeps a visited
// set, so systems naming each other end the walk.
//
// Mesh mode needs a mesh with exactly one sub-mesh whose indices all name
// its vertices; any other mesh draws nothing. The cached mesh and indices
// are rebuilt after load and on a script's set_mesh.
//
// Stored form after the Renderer fields: m_RenderMode, m_MaxParticleSize,
// m_CameraVelocityScale, m_VelocityScale, m_LengthScale, m_SortingFudge,
// m_SortMode, m_Mesh (file order, not the declared order).

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemVertices.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class ParticleSystem;

enum ParticleSystemSortMode : int32_t
{
  kParticleSortNone = 0,
  kParticleSortByDistance = 1,
  kParticleSortByLifetimeDescending = 2,
  kParticleSortByLifetimeAscending = 3
};

struct ParticleSortKey
{
  int32_t index;
  int32_t key;
};

class ParticleSystemRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(ParticleSystemRenderer, Renderer, 199)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kParticleSystemRendererType = 8;

  ParticleSystemRenderer(MemLabelId label, ObjectCreationMode mode);
  ~ParticleSystemRenderer() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void UpdateLocalAABB() override;
  void UpdateRenderer() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
  float GetSortingFudge() const override { return m_SortingFudge; }

  // The system's world bounds after its update; the renderer refreshes its
  // scene bounds at its next update.
  void SetBounds(const AABB& bounds);
  const AABB& GetBounds() const { return m_Bounds; }
  // The bounds in the space of the rendering transform (position and
  // rotation only).
  AABB GetLocalBounds() const;
  void UpdateCachedMesh();
  const Mesh* GetCachedMesh() const { return m_CachedMesh; }
  const dynamic_array<uint16_t>& GetCachedIndices() const { return m_CachedIndices; }

  // Script access; stored as given, without a clamp.
  int32_t GetRenderMode() const { return m_RenderMode; }
  void SetRenderMode(int32_t mode) { m_RenderMode = mode; }
  int32_t GetSortMode() const { return m_SortMode; }
  void SetSortMode(int32_t mode) { m_SortMode = mode; }
  float GetLengthScale() const { return m_LengthScale; }
  void SetLengthScale(float value) { m_LengthScale = value; }
  float GetVelocityScale() const { return m_VelocityScale; }
  void SetVelocityScale(float value) { m_VelocityScale = value; }
  float GetCameraVelocityScale() const { return m_CameraVelocityScale; }
  void SetCameraVelocityScale(float value) { m_CameraVelocityScale = value; }
  float GetMaxParticleSize() const { return m_MaxParticleSize; }
  void SetMaxParticleSize(float value) { m_MaxParticleSize = value; }
  void SetSortingFudge(float value) { m_SortingFudge = value; }
  PPtr<Mesh> GetMesh() const { return m_Mesh; }
  void SetMesh(PPtr<Mesh> mesh);

private:
  int32_t m_RenderMode;
  int32_t m_SortMode;
  float m_MaxParticleSize;
  float m_CameraVelocityScale;
  float m_VelocityScale;
  float m_LengthScale;
  float m_SortingFudge;
  PPtr<Mesh> m_Mesh;
  Mesh* m_CachedMesh;
  dynamic_array<uint16_t> m_CachedIndices;
  AABB m_Bounds;
};

template<class TransferFunction>
void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_RenderMode, "m_RenderMode");
  transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
  transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
  transfer.Transfer(m_VelocityScale, "m_VelocityScale");
  transfer.Transfer(m_LengthScale, "m_LengthScale");
  transfer.Transfer(m_SortingFudge, "m_SortingFudge");
  transfer.Transfer(m_SortMode, "m_SortMode");
  transfer.Transfer(m_Mesh, "m_Mesh");
}

// The systems one draw of start's renderer covers, in draw order: start,
// then depth first through the birth, death and collision references (a
// slot repeating a later one dropped), skipping systems with a renderer of
// their own and everything below them, and any system already reached.
// top false skips start too when it has its own renderer (then nothing).
size_t GetSubEmitters(ParticleSystem& start, bool top, dynamic_array<ParticleSystem*>& out);

// Sorts the buffer in place by the mode's key: 1 the view depth under
// matrix (farthest first), 2 most remaining lifetime first, 3 least first;
// any other mode leaves it as it is.
void SortParticles(const Matrix4x4f& matrix, ParticleSystemParticles& particles, int32_t mode);

// Switches on the axis-of-rotation array of the system and of the
// sub-emitter systems its renderer draws.
void PrepareMeshParticles(ParticleSystem& system, bool top);
