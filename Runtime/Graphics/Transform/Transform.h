#pragma once
// Transform: the component that places a game object relative to its parent
// and holds the parent/children hierarchy of game objects. Every game object
// has one.
//
// The pose is stored locally (rotation, position, scale relative to the
// parent); world values are computed by walking the parent chain. The
// local-to-world matrix is cached per transform and rebuilt only along the
// part of the chain that was invalidated. Every change is announced to the
// components of the changed game object and of every game object below it
// with "OnTransformChanged" and a TransformChangeMask, so renderers, physics
// and audio can follow without polling.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/LazyObjectRef.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/dynamic_array.h"

// What changed, as "OnTransformChanged" and SendTransformChanged carry it.
enum TransformChangeMask : int32_t
{
  kPositionChanged = 1,
  kRotationChanged = 2,
  kScaleChanged = 8,
  kParentingChanged = 32,
  kPositionAndRotationChanged = kPositionChanged | kRotationChanged,
  kPoseChanged = kPositionChanged | kRotationChanged | kScaleChanged,
  kAllTransformChanges = kPoseChanged | kParentingChanged
};

// The game object's message mask bit that says a component wants
// "OnTransformChanged" (Transform::GetMessageFlags reports it).
inline constexpr uint32_t kSupportsTransformChanged = 8;

class Transform : public Component
{
  BRIMO_OBJECT_CLASS(Transform, Component, 4)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef dynamic_array<LazyObjectRef> TransformComList;

  // SetParent option: keep the world position, rotation and scale.
  static constexpr uint32_t kWorldPositionStays = 1;

  // Leaves the local fields to Reset or a read.
  Transform(MemLabelId label, ObjectCreationMode mode);

  // --- Object and component operations -------------------------------------------
  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  uint32_t GetMessageFlags() override;

  // --- Hierarchy ---------------------------------------------------------------
  // Each read resolves the lazy reference (find, else load); a reference
  // that names no transform reads as none.
  Transform* GetParent() const;
  Transform* GetRoot();
  size_t GetChildrenCount() const { return m_Children.size(); }
  // Null when the child cannot be had.
  Transform* GetChild(size_t index) const;
  int32_t CountAncestors() const;
  // Index of the first child entry that is the transform; the count when none.
  size_t FindChild(const Transform* child) const;
  // False, with nothing changed, while either game object is being
  // destroyed or when the new parent is this transform or below it.
  bool SetParent(Transform* newParent, uint32_t options = kWorldPositionStays);
  // Drops this transform from its parent's children; m_Father stays.
  void RemoveFromParent();
  // A descendant by a "/"-separated path of names ("..", a leading "/" for
  // the active roots); null when none.
  Transform* Find(const char* path);
  // The same for a path below this transform: no leading "/" test.
  Transform* FindRelative(const char* path);

  // The raw hierarchy links, as loading and cloning code set them.
  TransformComList& GetChildrenInternal() { return m_Children; }
  LazyObjectRef& GetParentRefInternal() { return m_Father; }

  // --- Local pose --------------------------------------------------------------
  const Vector3f& GetLocalPosition() const { return m_LocalPosition; }
  const Quaternionf& GetLocalRotation() const { return m_LocalRotation; }
  const Vector3f& GetLocalScale() const { return m_LocalScale; }
  void SetLocalPosition(const Vector3f& position);
  void SetLocalRotation(const Quaternionf& rotation);
  void SetLocalEulerAngles(const Vector3f& degrees);
  Vector3f GetLocalEulerAngles() const;
  void SetLocalScale(const Vector3f& scale);
  void SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
  // Turns by angle (radians) about a local axis; nothing for a near-zero axis.
  void RotateAroundLocal(const Vector3f& axis, float angle);

  // --- World pose --------------------------------------------------------------
  Vector3f GetPosition() const;
  Quaternionf GetRotation() const;
  void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const;
  Vector3f TransformPoint(const Vector3f& point) const;
  Vector3f InverseTransformPoint(const Vector3f& point) const;
  Vector3f TransformDirection(const Vector3f& direction) const;
  Vector3f InverseTransformDirection(const Vector3f& direction) const;
  Matrix3x3f GetWorldRotationAndScale() const;
  // World scale with the rotation removed.
  Matrix3x3f GetWorldScale() const;
  Vector3f GetLossyScale() const;

  void SetPosition(const Vector3f& position);
  void SetRotation(const Quaternionf& rotation);
  void SetRotationUnnormalized(const Quaternionf& rotation);
  void SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation);
  // These two only store: no message, no cache invalidation (physics writes
  // back poses it was told about).
  void SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation);
  void SetPositionWithoutNotification(const Vector3f& position);
  void SetPositionWithLocalOffset(const Vector3f& position, const Vector3f& localOffset);
  Vector3f ComputePositionWithLocalOffset(const Vector3f& position, const Vector3f& localOffset) const;
  // Turns by angle (radians) about a world axis through the own origin.
  void RotateAround(const Vector3f& worldAxis, float angle);
  // Sets the local scale so that the world rotation-and-scale matrix becomes m.
  void SetWorldRotationAndScale(const Matrix3x3f& m);

  // --- Matrices ------------------------------------------------------------------
  // Fills and uses the cache; returns the world TransformType.
  uint8_t CalculateLocalToWorldMatrix(Matrix4x4f& matrix);
  Matrix4x4f GetLocalToWorldMatrix();
  // Computed without the cache.
  Matrix4x4f GetWorldToLocalMatrix() const;
  Matrix4x4f GetLocalToWorldMatrixNoScale() const;
  Matrix4x4f GetWorldToLocalMatrixNoScale() const;
  // With non-uniform scale, matrix is the world TR and scaleMatrix the
  // scale part; else scaleMatrix is the identity.
  uint8_t CalculateMatrixAndScale(Matrix4x4f& matrix, Matrix4x4f& scaleMatrix, float& uniformScale) const;
  uint8_t CalculateWorldScaleMatrix(Matrix4x4f& scaleMatrix);
  uint8_t GetPositionRotationAndType(Vector3f& position, Quaternionf& rotation) const;

  // --- Change messages ---------------------------------------------------------
  void SendTransformChanged(int32_t mask);
  void InvalidateCachedMatrices();
  // To this game object's components, then each child's, pre-order.
  void SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data);

  // Scale flags of m_LocalScale alone.
  uint8_t GetScaleKind() const { return m_InternalTransformType; }
  void RecalculateScaleKind();
  static uint8_t ComputeScaleKind(const Vector3f& scale);
  bool HasValidCachedMatrix() const { return m_HasCachedMatrix; }
  // Whether following the parents leads back to this transform.
  bool IsOwnAncestor() const;

private:
  Matrix4x4f GetLocalMatrix() const;
  // The inverse of the local matrix.
  Matrix4x4f GetLocalInverseMatrix() const;
  // This transform's part of SendTransformChanged: clears its cache and
  // tells its components when they listen.
  void NotifyTransformChanged(int32_t mask);
  uint8_t CalculateLocalToWorldMatrixSingle();
  // OR-ed kinds with bit 4 clearing bit 2 and bit 8 kept only for a mirroring world scale.
  uint8_t FixWorldType(uint8_t type) const;
  bool CheckOddNegativeScale() const;
  void SetLocalRotationNormalized(const Quaternionf& rotation);
  Quaternionf LocalRotationFromWorld(const Quaternionf& rotation) const;
  Vector3f LocalPositionFromWorld(const Vector3f& position) const;

  Quaternionf m_LocalRotation;
  Vector3f m_LocalPosition;
  Vector3f m_LocalScale;
  Matrix4x4f m_CachedMatrix;
  uint8_t m_CachedTransformType;
  bool m_HasCachedMatrix;
  uint8_t m_InternalTransformType;
  mutable TransformComList m_Children;
  mutable LazyObjectRef m_Father;
};

// Whether other is the transform itself or one of its ancestors; false for a
// null transform.
bool IsChildOrSameTransform(const Transform* transform, const Transform* other);

// The transform of an active game object by a path from the active roots.
// A root matches when the path begins with its name; a rooted path ("/...")
// takes only game objects without a parent.
Transform* FindActiveTransformWithPath(const char* path);
