#pragma once
// SkinnedCloth (class 163): cloth over the output of the SkinnedMeshRenderer
// on the same game object. Each rendered frame the renderer's cloth pass
// hands it the skinned vertices, which become the constrain positions of a
// collision-free kit cloth in one of the physics manager's cloth scenes;
// each vertex may stray from its skinned place by its own maximum distance
// and stays out of its collision sphere. After the scene's step (a job of
// the job scheduler) the simulated vertices go back into the renderer's
// copy, which is then uploaded. Moving the character's root bone drags and
// swings the cloth. Enabling fades the maximum distances in from 0 over
// 0.1 seconds; SetEnabledFading fades in or out over a chosen time.
//
// Outside data: the stored coefficients are fitted to the vertex count
// (cut, or padded with the defaults); a script's array of another length is
// refused. The renderer's vertex count is checked against the welded mesh
// before any vertex is copied, and the renderer's buffers are written only
// in the frame that handed them over.

#include <vector>
#include "Runtime/Dynamics/DeformableMesh.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/SerializeTraits.h"

// One simulation vertex's limits; scripts see it as "ClothSkinningCoefficient".
struct ClothConstrainCoefficients
{
  float maxDistance = 0.05f;
  float maxDistanceBias = 0.0f;
  float collisionSphereRadius = 0.5f;
  float collisionSphereDistance = 0.0f;

  BRIMO_DECLARE_SERIALIZE(ClothConstrainCoefficients)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(maxDistance, "maxDistance");
    transfer.Transfer(maxDistanceBias, "maxDistanceBias");
    transfer.Transfer(collisionSphereRadius, "collisionSphereRadius");
    transfer.Transfer(collisionSphereDistance, "collisionSphereDistance");
  }
};
static_assert(sizeof(ClothConstrainCoefficients) == 16, "the kit reads the records 16 bytes apart");

class SkinnedCloth : public Cloth, public SkinnedClothTarget
{
  BRIMO_OBJECT_CLASS(SkinnedCloth, Cloth, 163)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr float kDefaultFadeTime = 0.1f;

  SkinnedCloth(MemLabelId label, ObjectCreationMode mode);
  ~SkinnedCloth() override;

  void Reset() override;
  void LateUpdate() override;
  void SetEnabled(bool enabled) override;
  void JoinManagers() override;
  void LeaveManagers() override;
  void CreateCloth() override;
  void DestroyCloth() override;

  // Scripts: fades the maximum distances in (enabling first) or out (then
  // disables) over the time; a time of 0 or less jumps.
  void SetEnabledFading(bool enabled, float interpolationTime);
  // False, with the error, for an array whose length is not the vertex count.
  bool SetCoefficients(const ClothConstrainCoefficients* coefficients, size_t count);
  const std::vector<ClothConstrainCoefficients>& GetCoefficients() const { return m_Coefficients; }
  float GetWorldVelocityScale() const { return m_WorldVelocityScale; }
  void SetWorldVelocityScale(float value) { m_WorldVelocityScale = value; }
  float GetWorldAccelerationScale() const { return m_WorldAccelerationScale; }
  void SetWorldAccelerationScale(float value) { m_WorldAccelerationScale = value; }
  float GetFadeValue() const { return m_FadeValue; }

  // The renderer's cloth pass (main thread): the skinned vertices become the
  // constrain positions; the streams are remembered for the read-back.
  void SetUpSkinnedBuffers(void* positions, void* normals, void* tangents, int32_t stride, int32_t vertexCount);
  // After the cloth scene's step (on its job): the simulated vertices into
  // the streams handed over this frame, which are then forgotten.
  void ReadBackSkinnedBuffers();

  // SkinnedClothTarget
  void SetSkinnedVertices(const void* positions, const void* normals, const void* tangents, int32_t stride,
                          int32_t vertexCount) override;
  int32_t GetInvisibleRendererCount() const override { return GetSuspendCount(); }
  void RendererBecameVisible() override { SetRendererInvisible(false); }
  void RendererBecameInvisible() override { SetRendererInvisible(true); }
  void RendererUnlinked() override { m_LinkedRenderer = nullptr; }

private:
  SkinnedMeshRenderer* GetRenderer() const;
  // Points the renderer at this cloth, and remembers it: while the game
  // object is being destroyed its component list may name freed components,
  // so unlinking never looks the renderer up again.
  void LinkRenderer(SkinnedMeshRenderer& renderer);
  // Clears the linked renderer's cloth pointer.
  void DetachFromRenderer();
  // Fits the coefficients to the vertices and hands the kit cloth them,
  // their maximum distances scaled by the fade.
  void ApplyCoefficients();

  SkinnedMeshRenderer* m_LinkedRenderer = nullptr;
  float m_FadeValue = 0.0f;
  float m_FadeTarget = 1.0f;
  float m_FadeTime = kDefaultFadeTime;
  bool m_NeedsFullUpload = true;
  uint8_t* m_SkinnedPositions = nullptr;
  uint8_t* m_SkinnedNormals = nullptr;
  uint8_t* m_SkinnedTangents = nullptr;
  int32_t m_SkinnedStride = 0;
  // The root bone's world rotation when the streams were handed over: the
  // read-back runs on a worker and must not walk the transforms.
  Quaternionf m_SkinnedRootRotation = Quaternionf::identity();
  Vector3f m_LastRootPosition{0.0f, 0.0f, 0.0f};
  Vector3f m_LastRootVelocity{0.0f, 0.0f, 0.0f};
  float m_WorldVelocityScale = 0.5f;
  float m_WorldAccelerationScale = 1.0f;
  ListNode<Behaviour> m_LateUpdateNode;
  std::vector<ClothConstrainCoefficients> m_Coefficients;
};

template<class TransferFunction>
void SkinnedCloth::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_WorldVelocityScale, "m_WorldVelocityScale");
  transfer.Transfer(m_WorldAccelerationScale, "m_WorldAccelerationScale");
  transfer.Transfer(m_Coefficients, "m_Coefficients", 1);
}
