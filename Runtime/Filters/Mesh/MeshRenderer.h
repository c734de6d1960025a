#pragma once
// MeshRenderer (class 23): draws the mesh its game object's MeshFilter
// names, one sub-mesh per material slot.
//
// It follows the mesh through the mesh's user list, so edits, bounds
// changes and the mesh's destruction reach it. While its object is scaled
// non-uniformly (and it is not static-batched) it draws a private copy of
// the mesh with the scale baked in, so normals stay right under a world
// matrix without scale; the copy goes as soon as the scale is uniform again.
//
// Runs of mesh renderers that the batch queue hands over draw together:
// entries of one combined mesh through a static batch, small meshes through
// a dynamic batch on the device, anything else one by one. Sub-mesh indices
// from stored subset indices are clamped to the mesh's sub-meshes. A mesh
// without a buffer (no indices, or one the device refused) draws nothing.
//
// Main thread only.

#include <cstdint>
#include <memory>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Mesh;
class VBO;
struct BatchInstanceData;

class MeshRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(MeshRenderer, Renderer, 23)
public:
  // Dynamic batching limits: vertex count times the pass's channel count of
  // one mesh, and the estimated indices of one batch.
  static constexpr uint32_t kDynamicBatchingVertexChannels = 900;
  static constexpr uint32_t kMaxBatchIndexEstimate = 32000;

  MeshRenderer(MemLabelId label, ObjectCreationMode mode);
  ~MeshRenderer() override;

  // Message handlers and the primitive material hook.
  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void UpdateLocalAABB() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
  int32_t GetStaticBatchIndex() const override;

  void SetSharedMesh(PPtr<Mesh> mesh);
  PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
  // Resolves the reference; a new mesh marks bounds and the scaled copy for
  // renewal and moves the user-list membership.
  void UpdateCachedMesh();
  // The mesh to draw: the scaled copy while one is wanted, else the mesh;
  // null without a mesh.
  Mesh* GetMeshForRendering();
  // The scaled copy, null when none is held (for tests).
  const Mesh* GetScaledMesh() const;

  // Draws count (two or more) consecutive entries of one pass, batching what
  // can be batched. Every entry's renderer is a MeshRenderer.
  static void RenderMultiple(const BatchInstanceData* entries, int32_t count, const ChannelAssigns& channels);

private:
  struct ScaledMesh;
  struct ScaledMeshDeleter
  {
    void operator()(ScaledMesh* record) const;
  };

  static bool RenderStaticBatch(Mesh& mesh, VBO& vbo, const BatchInstanceData* entries, int32_t count,
                                const ChannelAssigns& channels, uint32_t missing);
  static bool RenderDynamicBatch(const BatchInstanceData* entries, int32_t count, uint32_t vertexTotal,
                                 uint32_t indexEstimate, uint32_t meshChannels, const ChannelAssigns& channels,
                                 bool strip);

  void OnTransformChangedMessage(int32_t, MessageData& data);
  void OnMeshBoundsChanged(int32_t, MessageData&) { TransformChanged(); }
  void OnMeshModified(int32_t, MessageData&);
  void OnMeshDeleted(int32_t, MessageData&) { m_CachedMesh = nullptr; }

  ListNode<Object> m_MeshNode;
  Mesh* m_CachedMesh = nullptr;
  PPtr<Mesh> m_Mesh;
  std::unique_ptr<ScaledMesh, ScaledMeshDeleter> m_ScaledMesh;
  bool m_ScaledMeshDirty = true;
  bool m_MeshWasModified = false;
};
