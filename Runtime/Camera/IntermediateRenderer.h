#pragma once
// IntermediateRenderer: a renderer (type 7) that lives for one frame or one
// camera render and draws one sub-mesh of a mesh with one material at a
// world matrix, so that immediate mesh drawing and the terrain's details
// take part in culling, sorting, lighting and shadows without a game object.
// Each is queued on one camera's list or on the scene's list and destroyed
// when that list is cleared (ClearIntermediateRenderers).
//
// Renderers come from the fixed-block pool (IntermediateRendererPool.h),
// never the general heap: scripts may draw thousands of meshes a frame. The
// transform info is set once at construction and both dirty flags cleared,
// so culling never refreshes it.
//
// Out-of-range layers and sub-mesh indices become 0; a missing mesh gives an
// empty box and no drawing; a mesh destroyed while the renderer is queued
// leaves it drawing nothing.
//
// Compiled into the renderers' library: it draws through the meshes.
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Camera;
class Material;
class Mesh;

class IntermediateRenderer : public BaseRenderer
{
public:
  IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, PPtr<Material> material, int32_t layer, bool castShadows,
                       bool receiveShadows, int32_t subMeshIndex);
  // The terrain's form: local bounds given by the caller.
  IntermediateRenderer(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, PPtr<Material> material,
                       int32_t layer, bool castShadows, bool receiveShadows, int32_t subMeshIndex);
  ~IntermediateRenderer() override;

  // Blocks come from and go back to the intermediate renderer pool; null
  // (and no construction) when the pool has none.
  static void* operator new(size_t size) noexcept;
  static void operator delete(void* block);

  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
  // Set once at construction.
  void UpdateTransformInfo() override {}
  int32_t GetLayer() const override { return m_Layer; }
  int32_t GetMaterialCount() const override { return 1; }
  int32_t GetMaterial(int32_t) const override { return m_Material.GetInstanceID(); }
  uint32_t GetLayerMask() const { return 1u << m_Layer; }

  Mesh* GetMesh() const { return m_Mesh; }
  int32_t GetSubMeshIndex() const { return m_SubMeshIndex; }
  const SceneNode& GetSceneNode() const { return m_SceneNode; }
  // A copy of block replaces the renderer's own and is handed to the device
  // when drawing.
  void SetPropertyBlock(const MaterialPropertyBlock& block);
  // The mesh is going away: draw nothing from now on.
  void OnMeshDestroyed();

private:
  void Initialize(const Matrix4x4f& matrix, Mesh* mesh, const AABB& localBounds, PPtr<Material> material, int32_t layer,
                  bool castShadows, bool receiveShadows, int32_t subMeshIndex);

  SceneNode m_SceneNode;
  ListNode<IntermediateRenderer> m_MeshUserNode;
  PPtr<Material> m_Material;
  Mesh* m_Mesh = nullptr;
  MaterialPropertyBlock m_PropertyBlock;
  int32_t m_Layer = 0;
  int32_t m_SubMeshIndex = 0;
};

// Queues renderer on camera's list, or on the scene's list for every camera
// of the frame when camera is null. Without a scene the renderer is
// destroyed at once (nothing would ever clear it).
void AddIntermediateRenderer(IntermediateRenderer* renderer, Camera* camera);

// The native entry of the immediate mesh drawing: builds a renderer from
// the caller's values (and property block, when given) and queues it.
void DrawMeshIntermediate(Mesh* mesh, const Matrix4x4f& matrix, PPtr<Material> material, int32_t layer, Camera* camera,
                          int32_t subMeshIndex, const MaterialPropertyBlock* properties, bool castShadows,
                          bool receiveShadows);
