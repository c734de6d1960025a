#pragma once
// Renderer (class 25, abstract): the base of every component that draws
// something in the scene. It keeps the stored rendering settings (enabled
// flag, shadows, lightmap, materials, sub-mesh mapping, static batch root,
// light probes), keeps the renderer's scene node in step with its enabled
// flag, its visible flag and its game object's activity, and caches world
// and local bounds for culling.
//
// Membership: a renderer that becomes wanted joins the global update list
// and gets its scene node at the next UpdateDirtyRenderers; one that stops
// being wanted leaves the scene at once, with "OnBecameInvisible" when a
// camera saw it, so the two visibility messages always alternate.
//
// Outside input: material and subset indices from scripts are checked
// against the material count (an index past it is logged and changes
// nothing); a lightmap index that does not fit the stored byte is logged and
// stored as "none".
//
// Pipeline (class 17) is the placeholder component registered beside it.
//
// Main thread only: the update list and the scene are not locked.

#include <cstdint>
#include <memory>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class LODGroup;
class Material;
class MaterialPropertyBlock;
struct MessageData;
class Transform;
class VBO;

class Renderer : public Component, public BaseRenderer, public LevelLightmapIndex
{
  BRIMO_OBJECT_CLASS(Renderer, Component, 25)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Renderer(uint8_t rendererType, MemLabelId label, ObjectCreationMode mode);
  ~Renderer() override;

  // Message handlers and the update hooks of the player loop.
  static void InitializeClass();
  static void CleanupClass();
  // The transform that stands in for a missing static batch root.
  static void InitializeFallbackTransform();
  static void CleanupFallbackTransform();

  // --- Object and component operations ---
  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void ResetFromContext() override;
  void SupportedMessagesDidChange(uint32_t mask) override;
  void Deactivate(DeactivateOperation operation) override;

  // --- Scene membership ---
  // Fills the local AABB of the transform info; nothing here.
  virtual void UpdateLocalAABB() {}
  // Brings scene membership in line with the flags and refreshes the node.
  virtual void UpdateRenderer();
  void SetVisible(bool visible);
  bool GetVisible() const { return m_Visible; }
  void SetEnabled(bool enabled);
  bool GetEnabled() const { return m_Enabled; }
  // Joins (true) or leaves (false) the update list.
  void SetDirty(bool dirty);
  bool IsInUpdateList() const { return m_UpdateListNode.IsInList(); }
  bool IsInScene() const { return m_SceneHandle != kInvalidSceneHandle; }
  // Seen by some camera while in the scene (scripts' isVisible).
  bool IsVisibleInScene() const { return IsInScene() && BaseRenderer::IsVisibleInScene(); }
  void BoundsChanged();
  void TransformChanged();
  void LayersChanged();

  // --- BaseRenderer ---
  void UpdateTransformInfo() override;
  void RendererBecameVisible() override;
  void RendererBecameInvisible() override;
  void SendRendererMessage(const MessageIdentifier& message) override;
  int32_t GetLayer() const override;
  int32_t GetMaterialCount() const override { return int32_t(m_Materials.size()); }
  int32_t GetMaterial(int32_t index) const override;
  int32_t GetSubsetIndex(int32_t materialIndex) const override;

  // --- Materials and subsets ---
  PPtr<Material> GetMaterialRef(int32_t index) const;
  // Logged and refused for an index outside the material slots.
  void SetMaterial(PPtr<Material> material, int32_t index);
  void SetMaterialCount(int32_t count);
  // The renderer's private copy of the material in the slot (the slots grow
  // to reach index); null only for a negative index.
  Material* GetAndAssignInstantiatedMaterial(int32_t index, bool quiet);
  // Logged and refused for a material index outside the material slots.
  void SetSubsetIndex(int32_t materialIndex, int32_t subsetIndex);
  void SyncSubsetIndices();
  const dynamic_array<PPtr<Material>>& GetMaterialArray() const { return m_Materials; }
  const dynamic_array<uint32_t>& GetSubsetIndices() const { return m_SubsetIndices; }

  // --- Transforms, bounds and light ---
  Transform& GetTransformForRendering() const;
  Matrix4x4f GetWorldToLocalMatrix() const;
  Matrix4x4f GetLocalToWorldMatrix() const;
  Vector3f GetLightProbeInterpolationPosition(const TransformInfo* info);
  // -1 for none; 256 and above are logged and stored as none.
  int32_t GetLightmapIndex() const override { return BaseRenderer::GetLightmapIndex(); }
  void SetLightmapIndex(int32_t index) override { BaseRenderer::SetLightmapIndex(index); }
  void SetLightmapTilingOffset(const Vector4f& tilingOffset);
  PPtr<Transform> GetStaticBatchRoot() const { return m_StaticBatchRoot; }
  void SetStaticBatchRoot(PPtr<Transform> root) { m_StaticBatchRoot = root; }
  bool GetUseLightProbes() const { return m_UseLightProbes; }
  bool UsesLightProbes() const override { return m_UseLightProbes; }
  Vector3f GetLightProbePosition(const TransformInfo& info) override { return GetLightProbeInterpolationPosition(&info); }
  void SetUseLightProbes(bool use) { m_UseLightProbes = use; }
  PPtr<Transform> GetLightProbeAnchor() const { return m_LightProbeAnchor; }
  void SetLightProbeAnchor(PPtr<Transform> anchor) { m_LightProbeAnchor = anchor; }

  // The LOD group that claimed the renderer (null for none); its node takes
  // the group's index and level bits from it.
  LODGroup* GetLODGroup() const { return m_LODGroup; }
  void SetLODGroup(LODGroup* group) { m_LODGroup = group; }

  // The renderer's own block, made empty on first request.
  MaterialPropertyBlock& GetPropertyBlock();
  // A copy of block replaces the renderer's; null frees it.
  void SetPropertyBlock(const MaterialPropertyBlock* block);
  void ClearPropertyBlock();

protected:
  bool IsWanted() const;
  bool IsBoundsDirty() const { return m_BoundsDirty; }
  // The world matrix and transform-type bits of the rendering transform.
  void UpdateTransformMatrix(Transform& transform);
  // Deletes a buffer the renderer made through the device, and nulls it.
  static void DeleteOwnedVBO(VBO*& vbo);

private:
  void RemoveFromScene();
  void UpdateSceneInfo();
  void QueueBoundsRefresh();
  void OnTransformChanged(int32_t, MessageData&) { TransformChanged(); }
  void OnLayersChanged(int32_t, MessageData&) { LayersChanged(); }

  ListNode<Renderer> m_UpdateListNode;
  dynamic_array<PPtr<Material>> m_Materials;
  dynamic_array<uint32_t> m_SubsetIndices;
  PPtr<Transform> m_StaticBatchRoot;
  bool m_Enabled = true;
  bool m_Visible = true;
  bool m_UseLightProbes = false;
  PPtr<Transform> m_LightProbeAnchor;
  std::unique_ptr<MaterialPropertyBlock> m_PropertyBlock;
  LODGroup* m_LODGroup = nullptr;
};

// Runs the pending Renderer::UpdateRenderer of every renderer in the update
// list: once per frame before rendering, after a level load and before a
// script-driven camera render.
void UpdateDirtyRenderers();

// Bounds of a game object from its renderer (active, visible) or else its
// mesh filter's mesh; false and the zero box when it has neither.
bool CalculateWorldAABB(GameObject& gameObject, AABB& out);
bool CalculateLocalAABB(GameObject& gameObject, AABB& out);

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Enabled, "m_Enabled", 1);
  transfer.Transfer(m_CastShadows, "m_CastShadows");
  transfer.Transfer(m_ReceiveShadows, "m_ReceiveShadows");
  transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 1);
  transfer.Transfer(m_LightmapTilingOffset, "m_LightmapTilingOffset", 1);
  transfer.Transfer(m_Materials, "m_Materials");
  transfer.Transfer(m_SubsetIndices, "m_SubsetIndices", 1);
  transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", 1);
  transfer.Transfer(m_UseLightProbes, "m_UseLightProbes");
  transfer.Align();
  transfer.Transfer(m_LightProbeAnchor, "m_LightProbeAnchor");
}

// Pipeline (class 17): a placeholder component with no fields of its own.
class Pipeline : public Component
{
  BRIMO_OBJECT_CLASS(Pipeline, Component, 17)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Pipeline(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

template<class TransferFunction>
void Pipeline::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
