#pragma once
// SkinnedMeshRenderer (class 137, renderer kind 2): draws a mesh deformed by a
// list of bone transforms. Once per rendered frame the player loop skins every
// renderer some camera saw last (one CPU skinning job each, run by the device
// into the renderer's own vertex buffer); one that becomes visible later in
// the frame skins itself when first drawn. Bounds follow the bones every
// frame when updating off screen, else come from a stored box in the root
// bone's space. A skinned cloth on the same object gets its skinned vertices
// in a pass of its own that the physics step runs (pass 0).
//
// Stored after the Renderer fields (version 2): m_Quality, m_UpdateWhenOffscreen,
// m_Mesh (older data: "m_LodMesh"), m_Bones, m_RootBone, m_AABB, m_DirtyAABB.
//
// Outside input: a mesh whose bind poses do not number the bones, or whose
// influences name a bone index outside 0 .. bone count - 1 (negative ones
// included), is refused with the bind-pose error and not skinned; per-bone
// boxes are read only for the bones there are.
//
// Main thread only; the jobs run on the job scheduler while the main thread
// waits in GfxDevice::EndSkinning.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Mesh;
class Transform;
class VBO;
struct SkinMeshInfo;

// What a skinned cloth on the renderer's object offers it. The cloth (a
// higher library) fills it in; the renderer hands it the skinned vertices of
// the cloth pass and tells it of the renderer's visibility.
class SkinnedClothTarget
{
public:
  // positions, normals and tangents point into one interleaved copy (normals
  // and tangents null when not skinned), stride bytes apart.
  virtual void SetSkinnedVertices(const void* positions, const void* normals, const void* tangents, int32_t stride,
                                  int32_t vertexCount) = 0;
  virtual int32_t GetInvisibleRendererCount() const = 0;
  virtual void RendererBecameVisible() = 0;
  virtual void RendererBecameInvisible() = 0;
  // The renderer no longer points to this cloth (another cloth took its
  // place, or the renderer is going away): forget it.
  virtual void RendererUnlinked() {}

protected:
  ~SkinnedClothTarget() = default;
};

class SkinnedMeshRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(SkinnedMeshRenderer, Renderer, 137)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr uint8_t kSkinnedMeshRendererType = 2;
  static constexpr int32_t kStoredVersion = 2;

  // Flags of PrepareSkin.
  enum SkinFlags : uint32_t
  {
    kSkinNoOwnBuffer = 1,       // make no vertex buffer of its own
    kSkinIntoCopy = 2,          // write into the skinned vertex copy, not the buffer
    kSkinRootPositionOnly = 4,  // root space is the root bone's position only
    kSkinPerFramePass = 8       // none of the above: the per-frame pass
  };

  SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode);
  ~SkinnedMeshRenderer() override;

  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void Deactivate(DeactivateOperation operation) override;
  void UpdateRenderer() override;
  void UpdateTransformInfo() override;
  void Render(int32_t subsetIndex, const ChannelAssigns& channels) override;
  virtual void BecameVisible();
  virtual void BecameInvisible();

  // --- Mesh and bones ----------------------------------------------------------
  Mesh* GetMesh() const { return m_CachedMesh; }
  void SetMesh(PPtr<Mesh> mesh);
  PPtr<Mesh> GetMeshRef() const { return m_Mesh; }
  void UpdateCachedMesh();
  const dynamic_array<PPtr<Transform>>& GetBones() const { return m_Bones; }
  void SetBones(const dynamic_array<PPtr<Transform>>& bones);
  PPtr<Transform> GetRootBone() const { return m_RootBone; }
  void SetRootBone(PPtr<Transform> root) { m_RootBone = root; }
  // The root bone when it names a Transform, else the rendering transform.
  Transform& GetActualRootBone() const;

  // --- Settings (scripts) --------------------------------------------------------
  int32_t GetQuality() const { return m_Quality; }
  void SetQuality(int32_t quality) { m_Quality = quality; }
  // m_Quality when set, else the quality level's blend weights; always 1, 2 or 4.
  int32_t GetBonesPerVertex() const;
  bool GetUpdateWhenOffscreen() const { return m_UpdateWhenOffscreen; }
  void SetUpdateWhenOffscreen(bool update);
  AABB GetLocalBounds();
  void SetLocalBounds(const AABB& bounds);
  bool IsAABBDirty() const { return m_DirtyAABB; }
  const AABB& GetStoredAABB() const { return m_AABB; }

  // --- Skinning ----------------------------------------------------------------
  // Fills one job for the channels (flags from SkinFlags); false, with the
  // reason logged where the data is at fault, when there is nothing to skin.
  bool PrepareSkin(SkinMeshInfo& job, uint32_t channels, uint32_t flags);
  // Skins this renderer now through the device; the preparation's answer.
  bool SkinMeshImmediate(uint32_t channels);
  // pass 1: the per-frame pass over the renderers without a skinned cloth;
  // pass 0: the cloth pass over those with one.
  static void UpdateAllSkinnedMeshes(int32_t pass);
  // After the cloth pass: each collected renderer's copy into its buffer.
  static void UploadSkinnedVertices();
  // pose[i] = root x world(bone i) x bindPose[i]; false when no bone resolves.
  bool CalculateBoneMatrices(const Matrix4x4f& root, Matrix4x4f* pose);
  // The box of the mesh's per-bone boxes moved by their bones; false without
  // a mesh or when the boxes or the skin do not fit the bones.
  bool CalculateBoneBounds(const Matrix4x4f* boneMatrices, size_t boneCount, AABB& out);
  // In the skinned list exactly when seen by a camera, enabled and active.
  void UpdateSkinnedListMembership(bool active);
  bool IsInSkinnedList() const { return m_SkinnedListNode.IsInList(); }

  // --- Cloth and device --------------------------------------------------------
  void SetSkinnedCloth(SkinnedClothTarget* cloth)
  {
    SkinnedClothTarget* previous = m_Cloth;
    m_Cloth = cloth;
    if (previous != nullptr && previous != cloth)
      previous->RendererUnlinked();
  }
  SkinnedClothTarget* GetSkinnedCloth() const { return m_Cloth; }
  VBO* GetVBO() const { return m_VBO; }
  const dynamic_array<uint8_t>& GetSkinnedVertexCopy() const { return m_SkinnedCopy; }
  uint32_t GetBufferChannels() const { return m_BufferChannels; }

private:
  // World matrices of the bones into out (count bones); false when none resolves.
  bool GetBoneWorldMatrices(Matrix4x4f* out);
  // A mesh whose skin names a bone the renderer lacks, or whose bind poses do
  // not number the bones, cannot be skinned.
  bool SkinFitsBones(Mesh& mesh);
  void DeleteVBO();

  void OnBecameVisibleMessage(int32_t, MessageData&) { BecameVisible(); }
  void OnBecameInvisibleMessage(int32_t, MessageData&) { BecameInvisible(); }
  void OnMeshDeleted(int32_t, MessageData&) { m_CachedMesh = nullptr; }
  void OnMeshModified(int32_t, MessageData&) { m_MeshChanged = true; }

  int32_t m_Quality = 0;
  bool m_UpdateWhenOffscreen = false;
  PPtr<Mesh> m_Mesh;
  dynamic_array<PPtr<Transform>> m_Bones;
  PPtr<Transform> m_RootBone;
  AABB m_AABB = AABB::zero;
  bool m_DirtyAABB = true;

  Mesh* m_CachedMesh = nullptr;
  bool m_VisibleInCamera = false;
  VBO* m_VBO = nullptr;
  dynamic_array<uint8_t> m_SkinnedCopy;
  uint32_t m_BufferChannels = 0;
  uint32_t m_BufferMissingChannels = 0;
  bool m_MeshChanged = false;
  bool m_NeedsSkinning = false;
  SkinnedClothTarget* m_Cloth = nullptr;
  ListNode<Object> m_MeshNode;
  ListNode<SkinnedMeshRenderer> m_SkinnedListNode;
};

template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  transfer.Transfer(m_Quality, "m_Quality", 0x800);
  transfer.Transfer(m_UpdateWhenOffscreen, "m_UpdateWhenOffscreen", 0x800);
  transfer.Align();
  transfer.Transfer(m_Mesh, "m_Mesh");
  transfer.Transfer(m_Bones, "m_Bones", 1);
  transfer.Transfer(m_RootBone, "m_RootBone");
  transfer.Transfer(m_AABB, "m_AABB");
  transfer.Transfer(m_DirtyAABB, "m_DirtyAABB", 1);
}
