/*
 * Stores a local position, rotation and scale per transform, links transforms into a tree through
 * a father reference and a child list, and derives world poses and matrices by walking up the
 * father links. The notifying setters store local values and then call SendTransformChanged, which
 * drops the cached world matrices from that transform down and messages the game objects.
 * CalculateLocalToWorldMatrix refills the cache on demand, starting below the nearest cached
 * ancestor. The plain pose getters bypass the cache and walk the chain on each call, so they stay
 * right even while it is empty. Path lookups recurse one name at a time under a shared nesting
 * limit.
 */
#include "Runtime/Graphics/Transform/Transform.h"
#include <cmath>
#include <cstring>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/HierarchyWalk.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Scale classification tolerance; the float value, compared in double.
constexpr double kScaleEpsilon = double(0.0001f);
// Radians to degrees as the Euler getters use it (the float 57.2957763671875).
constexpr float kRad2DegEuler = 57.2957763671875f;
// Ancestors gathered per pass of the world-matrix rebuild.
constexpr int kMaxGatheredAncestors = 30;
// Nested path lookups allowed before a lookup gives up.
constexpr int kMaxFindDepth = 2000;

// Shared by Find and FindRelative through FindDepthGuard. It is a plain int with no locking, so
// lookups must not run on two threads at once.
int gFindDepth = 0;

bool NearlyEqual(float a, float b)
{
  // A NaN on either side makes the comparison false, so it counts as different.
  return std::fabs(double(a) - double(b)) < kScaleEpsilon;
}

// A reference read from a file may name something else than a transform:
// the first resolution drops it, later uses cost one bit test.
Transform* ResolveTransform(LazyObjectRef& ref)
{
  if (!ref.IsResolved())
  {
    Object* object = ref.Resolve();
    if (object != nullptr && !object->IsDerivedFrom(Transform::kClassID))
      ref.SetObject(nullptr);
  }
  return static_cast<Transform*>(ref.Resolve());
}

float ZeroIfNotFinite(float value)
{
  return std::isfinite(value) ? value : 0.0f;
}

// Quaternion for a turn by angle about a unit axis.
Quaternionf AxisAngle(const Vector3f& unitAxis, float angle)
{
  // A quaternion holds half the angle: a turn by pi about (0, 1, 0) gives s = sin(pi/2) = 1 and w
  // close to 0, so (0, 1, 0, 0). An axis that is not of unit length would give a quaternion that
  // is not either.
  const float s = std::sin(angle * 0.5f);
  return Quaternionf(unitAxis.x * s, unitAxis.y * s, unitAxis.z * s, std::cos(angle * 0.5f));
}

Matrix3x3f Multiply3x3(const Matrix3x3f& a, const Matrix3x3f& b)
{
  Matrix3x3f result = a;
  result *= b;
  return result;
}

Matrix3x3f RotationMatrix(const Quaternionf& q)
{
  Matrix3x3f m;
  QuaternionToMatrix3x3(q, m);
  return m;
}

Matrix4x4f Multiply4x4(const Matrix4x4f& a, const Matrix4x4f& b)
{
  Matrix4x4f result;
  // The product goes into a separate result, so callers may assign it back to one of the operands,
  // as the upward walks do with their running matrix.
  MultiplyMatrices4x4Fast(a, b, result);
  return result;
}

// This rotation and scale as one 3x3 matrix.
Matrix3x3f RotationAndScale(const Quaternionf& rotation, const Vector3f& scale)
{
  Matrix3x3f m = RotationMatrix(rotation);
  Matrix3x3f s;
  s.SetScale(scale);
  // Scale stands on the right, so a vector is scaled along the local axes first and rotated
  // afterwards, the same order TransformPoint uses.
  m *= s;
  return m;
}

// The ancestors of a transform, nearest first. Only a file can make a parent
// chain that comes back on itself (SetParent refuses one, and
// CheckConsistency cuts it after loading), but a walk may run before that
// check or without it, so every walk up the chain ends at a loop: at once
// when the chain comes back to its start, else by Brent's detection (a
// marker left at every power of two steps), which costs one comparison per
// step and no memory.
template<class T>
class ParentWalk
{
public:
  explicit ParentWalk(T* start) : m_Start(start), m_Current(start), m_Marker(start) {}

  // The next ancestor; null at the root or once the chain loops.
  T* Next()
  {
    if (m_Current == nullptr)
      return nullptr;
    T* parent = m_Current->GetParent();
    // Tested before the step is taken, so the start is not handed out as its own ancestor. The
    // marker catches loops further up: with S -> A -> B -> A, the first step marks A, the second
    // returns B and the third meets A again and ends. On longer loops an ancestor may be returned
    // twice before the marker is met.
    if (parent == m_Start || parent == m_Marker)
    {
      m_CameBackToStart = parent == m_Start && parent != nullptr;
      // A null current keeps later calls returning null, so a finished walk cannot start going
      // round again.
      m_Current = nullptr;
      return nullptr;
    }
    // The marker moves to ancestors 1, 3, 7, 15 and so on. The growing gap means that it ends up
    // inside a loop with enough steps left to go all the way round, whatever the loop's length.
    if (++m_Steps == m_Power)
    {
      m_Marker = parent;
      m_Power *= 2;
      m_Steps = 0;
    }
    m_Current = parent;
    return parent;
  }
  // Whether the walk ended because the chain came back to its start.
  bool CameBackToStart() const { return m_CameBackToStart; }

private:
  T* m_Start;
  T* m_Current;
  T* m_Marker;
  size_t m_Power = 1;
  size_t m_Steps = 0;
  bool m_CameBackToStart = false;
};

// A transform and its ancestors, for the computations that run from the root
// down. The usual depths fit the inline slots; a deeper chain (a file can make
// one of any depth) goes to temporary memory, where a recursion would
// exhaust the call stack.
class AncestorChain
{
public:
  explicit AncestorChain(const Transform& transform) : m_Chain(kMemTempAlloc)
  {
    // The array starts on the inline slots with size zero: a transform and up to 31 ancestors fit
    // there before a push needs more room.
    m_Chain.assign_external(m_Inline, m_Inline + kInlineSlots);
    m_Chain.resize_uninitialized(0);
    m_Chain.push_back(&transform);
    ParentWalk<const Transform> walk(&transform);
    while (const Transform* parent = walk.Next())
      m_Chain.push_back(parent);
  }
  // The array may point into this object's own inline slots, so a copy would refer to the slots of
  // the original.
  AncestorChain(const AncestorChain&) = delete;
  AncestorChain& operator=(const AncestorChain&) = delete;

  size_t size() const { return m_Chain.size(); }
  // Index 0 is the root, the last index the transform itself.
  const Transform& FromRoot(size_t index) const { return *m_Chain[m_Chain.size() - 1 - index]; }

private:
  static constexpr size_t kInlineSlots = 32;
  const Transform* m_Inline[kInlineSlots];
  dynamic_array<const Transform*> m_Chain;
};

// Counts nested path lookups for as long as one is running.
struct FindDepthGuard
{
  bool exceeded;
  // The counter goes up even when the limit is exceeded, because the destructor takes one off in
  // either case. The 2000th nested guard still passes and the 2001st is refused.
  FindDepthGuard() : exceeded(++gFindDepth > kMaxFindDepth) {}
  ~FindDepthGuard() { --gFindDepth; }
  // A copied guard would lower the counter twice for one increase.
  FindDepthGuard(const FindDepthGuard&) = delete;
  FindDepthGuard& operator=(const FindDepthGuard&) = delete;
};
}

Transform::Transform(MemLabelId label, ObjectCreationMode mode)
  : Component(label, mode), m_CachedTransformType(kNoScaleTransform), m_HasCachedMatrix(false),
    m_InternalTransformType(kNoScaleTransform), m_Children(kMemTransform)
{
}

// --- Object and component operations -------------------------------------------------

void Transform::Reset()
{
  Component::Reset();
  m_LocalRotation = Quaternionf::identity();
  m_LocalPosition = Vector3f::zero;
  m_LocalScale = Vector3f::one;
  // The kind must match the new scale before the messages go out, since handlers may ask for
  // matrices and GetLocalMatrix chooses its form by the kind.
  RecalculateScaleKind();
  SendTransformChanged(kAllTransformChanges);
}

void Transform::PostLoad(PostLoadMode mode)
{
  // Done in every mode: the loaded values replace the pose without passing through a setter, so
  // matrices cached earlier no longer hold for this transform or those below it.
  InvalidateCachedMatrices();
  if ((mode & 1) == 0)
  {
    RecalculateScaleKind();
    SendTransformChanged(kPoseChanged);
  }
}

uint32_t Transform::GetMessageFlags()
{
  // Yields the same bit that NotifyTransformChanged looks for before it sends, so a game object
  // without a handler for the message costs no dispatch.
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject != nullptr && gameObject->WillHandleMessage(kOnTransformChanged))
    return kSupportsTransformChanged;
  return 0;
}

void Transform::CheckConsistency()
{
  Component::CheckConsistency();

  // Infinities and NaNs go first, since a single one would spread through the normalization below
  // and then into the world pose of each descendant.
  float* values[] = {&m_LocalRotation.x, &m_LocalRotation.y, &m_LocalRotation.z, &m_LocalRotation.w,
                     &m_LocalPosition.x, &m_LocalPosition.y, &m_LocalPosition.z,
                     &m_LocalScale.x,    &m_LocalScale.y,    &m_LocalScale.z};
  for (float* value : values)
    *value = ZeroIfNotFinite(*value);
  m_LocalRotation = NormalizeSafeQuaternion(m_LocalRotation);

  // Only a file can make a parent chain that comes back to this transform
  // (SetParent refuses it), and every walk up the chain would never end.
  if (IsOwnAncestor())
  {
    ErrorStringObject("CheckConsistency: Transform is its own ancestor. Making it a root!", GetInstanceID());
    // Only the father link is cut here. The former parent may still list this transform; its own
    // check then finds that the child names another father and drops the entry.
    m_Father.SetObject(nullptr);
  }

  if (Transform* parent = GetParent())
  {
    // FindChild answers the list size when nothing matches, so equality means the parent does not
    // know this child. Adding it makes the two links agree, which the hierarchy walks need before
    // they visit a child.
    if (parent->FindChild(this) == parent->GetChildrenCount())
      parent->m_Children.push_back(LazyObjectRef(this));
  }

  // The index moves on only when an entry is kept: after an erase, the next entry has slid into
  // the same slot.
  for (size_t i = 0; i < m_Children.size();)
  {
    Transform* child = ResolveTransform(m_Children[i]);
    if (child == nullptr)
    {
      ErrorStringObject("CheckConsistency: Transform child can't be loaded", GetInstanceID());
      m_Children.erase(m_Children.begin() + i);
      continue;
    }
    if (child->GetParent() != this)
    {
      m_Children.erase(m_Children.begin() + i);
      ErrorStringObject("CheckConsistency: Transform child has another parent", child->GetInstanceID());
      continue;
    }
    // A child listed twice would be visited, and destroyed, twice.
    if (FindChild(child) != i)
    {
      m_Children.erase(m_Children.begin() + i);
      ErrorStringObject("CheckConsistency: Transform child is listed twice", child->GetInstanceID());
      continue;
    }
    ++i;
  }
}

// --- Serialized fields ------------------------------------------------------------------

namespace
{
// The children cross the visitors as a "vector" of "PPtr<Transform>" (strong
// references: the reference walk follows children, not the parent). A read,
// or a remap that writes back, leaves them unresolved.
template<class TransferFunction>
void TransferChildren(TransferFunction& transfer, Transform::TransformComList& children)
{
  // Works on instance ids, so writing or remapping the list does not force the children to be
  // resolved.
  dynamic_array<PPtr<Transform>> references(kMemSerialization);
  references.resize_uninitialized(children.size());
  for (size_t i = 0; i < children.size(); ++i)
    references[i] = PPtr<Transform>::FromInstanceID(GetLazyObjectRefInstanceID(children[i]));
  transfer.Transfer(references, "m_Children", 65601);
  bool storeBack = TransferFunction::IsReading();
  if constexpr (TransferFunction::IsRemapReferences())
    storeBack = transfer.IsWriteBack();
  // A plain write stops here, leaving references that are already resolved as they are.
  if (!storeBack)
    return;
  // The resize leaves new entries without a value, so the loop has to set each one.
  children.resize_uninitialized(references.size());
  for (size_t i = 0; i < references.size(); ++i)
    children[i].SetInstanceID(references[i].GetInstanceID());
}
}

template<class TransferFunction>
void Transform::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_LocalRotation, "m_LocalRotation", 2048);
  transfer.Transfer(m_LocalPosition, "m_LocalPosition", 2048);
  transfer.Transfer(m_LocalScale, "m_LocalScale", 2048);
  // Placed before the early return below, so clones that skip the links still get a kind that
  // matches the scale just read.
  RecalculateScaleKind();
  // Instantiation links the hierarchy of the clones itself.
  if (transfer.SkipsOwnerLink())
    return;
  TransferChildren(transfer, m_Children);
  TransferLazyObjectRef(transfer, m_Father, "m_Father", "PPtr<Transform>", 65537);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Transform)

// --- Scale kinds -------------------------------------------------------------------------

uint8_t Transform::ComputeScaleKind(const Vector3f& s)
{
  // For example (1, 1, 1) is no scale, (2, 2, 2) uniform and (1, 2, 1) non-uniform. Equality is
  // within the tolerance, so 1.00005 on each axis still counts as no scale.
  if (NearlyEqual(s.x, s.y) && NearlyEqual(s.y, s.z))
  {
    if (NearlyEqual(s.x, 1.0f))
      return kNoScaleTransform;
    if (s.x > 0.0f)
      return kUniformScaleTransform;
    // Equal axes at or below zero are filed as non-uniform and negative: (-1, -1, -1) mirrors and
    // (0, 0, 0) flattens, and neither may take the uniform path. The negative flag therefore
    // always comes with the non-uniform one.
    return kNonUniformScaleTransform | kNegativeScaleTransform;
  }
  if (s.x <= 0.0f || s.y <= 0.0f || s.z <= 0.0f)
    return kNonUniformScaleTransform | kNegativeScaleTransform;
  return kNonUniformScaleTransform;
}

void Transform::RecalculateScaleKind()
{
  m_InternalTransformType = ComputeScaleKind(m_LocalScale);
}

bool Transform::CheckOddNegativeScale() const
{
  // Two mirrored axes amount to a rotation, so only an odd count turns the handedness over: (-1,
  // 1, 1) answers true and (-1, -1, 1) false.
  const Matrix3x3f scale = GetWorldScale();
  int negatives = 0;
  for (int i = 0; i < 3; ++i)
    negatives += scale.Get(i, i) < 0.0f ? 1 : 0;
  return (negatives & 1) != 0;
}

uint8_t Transform::FixWorldType(uint8_t type) const
{
  // The callers OR the kinds of a whole chain together, so both scale flags can be set; one
  // non-uniform level makes the result non-uniform.
  if (type & kNonUniformScaleTransform)
    type &= uint8_t(~kUniformScaleTransform);
  // A negative level may be cancelled by another. A transform scaled (-1, 1, 1) under a parent
  // scaled the same has world scale (1, 1, 1), so the flag goes. The check walks the chain several
  // times and is made only when the flag is set.
  if ((type & kNegativeScaleTransform) && !CheckOddNegativeScale())
    type &= uint8_t(~kNegativeScaleTransform);
  return type;
}

// --- Hierarchy ------------------------------------------------------------------------------

Transform* Transform::GetParent() const
{
  return ResolveTransform(m_Father);
}

Transform* Transform::GetChild(size_t index) const
{
  // The index is not checked and must be below the child count. The result is null when the entry
  // does not lead to a transform.
  return ResolveTransform(m_Children[index]);
}

Transform* Transform::GetRoot()
{
  // A transform without a parent is its own root. On a looping chain this is the last ancestor the
  // walk gave before it stopped.
  Transform* root = this;
  ParentWalk<Transform> walk(this);
  while (Transform* parent = walk.Next())
    root = parent;
  return root;
}

bool Transform::IsOwnAncestor() const
{
  // Detects only a loop that passes through this transform. When the loop lies further up, the
  // answer is false here and true for the transforms inside it.
  ParentWalk<const Transform> walk(this);
  while (walk.Next() != nullptr)
  {
  }
  return walk.CameBackToStart();
}

int32_t Transform::CountAncestors() const
{
  int32_t count = 0;
  ParentWalk<const Transform> walk(this);
  while (walk.Next() != nullptr)
    ++count;
  return count;
}

size_t Transform::FindChild(const Transform* child) const
{
  for (size_t i = 0; i < m_Children.size(); ++i)
  {
    // Returns the first matching index, or the list size when there is none; callers compare with
    // the size before they erase.
    if (ResolveTransform(m_Children[i]) == child)
      return i;
  }
  return m_Children.size();
}

bool IsChildOrSameTransform(const Transform* transform, const Transform* other)
{
  if (transform == nullptr)
    return false;
  if (transform == other)
    return true;
  // True when the second argument is the first one or lies above it. SetParent relies on this to
  // refuse a parent taken from its own subtree.
  ParentWalk<const Transform> walk(transform);
  while (const Transform* parent = walk.Next())
  {
    if (parent == other)
      return true;
  }
  return false;
}

bool Transform::SetParent(Transform* newParent, uint32_t options)
{
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject != nullptr && gameObject->IsBeingDestroyed())
    return false;
  if (newParent != nullptr)
  {
    GameObject* parentObject = newParent->GetGameObjectPtr();
    if (parentObject != nullptr && parentObject->IsBeingDestroyed())
      return false;
    if (IsChildOrSameTransform(newParent, this))
      return false;
  }

  // The world pose must be read while the old father is still linked; after the relinking the same
  // getters would answer for the new chain.
  const Vector3f worldPosition = GetPosition();
  const Quaternionf worldRotation = GetRotation();
  const Matrix3x3f worldRotationAndScale = GetWorldRotationAndScale();

  if (Transform* oldParent = GetParent())
  {
    const size_t index = oldParent->FindChild(this);
    // Unlinked before it is added to the new list, so re-parenting to the current parent leaves
    // one entry, moved to the end.
    if (index != oldParent->m_Children.size())
      oldParent->m_Children.erase(oldParent->m_Children.begin() + index);
  }
  if (newParent != nullptr)
    newParent->m_Children.push_back(LazyObjectRef(this));
  m_Father.SetObject(newParent);

  if (options & kWorldPositionStays)
  {
    // The father is already the new one, so these setters solve the local values against it.
    // Rotation has to precede scale, because SetWorldRotationAndScale measures the scale that is
    // left over once the current local rotation is applied.
    SetRotation(worldRotation);
    SetPosition(worldPosition);
    SetWorldRotationAndScale(worldRotationAndScale);
    // The three setters above have already reported rotation, position and scale, so only the
    // change of parent remains to be told.
    SendTransformChanged(kParentingChanged);
  }
  else
    SendTransformChanged(kAllTransformChanges);

  // Handlers of the messages above may have had matrices built and cached while the walk was still
  // under way; this clears the whole subtree once more.
  InvalidateCachedMatrices();
  return true;
}

void Transform::RemoveFromParent()
{
  Transform* parent = GetParent();
  if (parent == nullptr)
    return;
  // Takes this transform out of the parent's list only. m_Father keeps its value and no message is
  // sent.
  TransformComList& siblings = parent->m_Children;
  // The last child is tested first, which makes removing children from the back cheap: no search
  // and no shifting of entries.
  if (!siblings.empty() && ResolveTransform(siblings.back()) == this)
  {
    siblings.pop_back();
    return;
  }
  const size_t index = parent->FindChild(this);
  if (index != siblings.size())
    siblings.erase(siblings.begin() + index);
}

// --- Local pose -------------------------------------------------------------------------------

void Transform::SetLocalPosition(const Vector3f& position)
{
  m_LocalPosition = position;
  SendTransformChanged(kPositionChanged);
}

void Transform::SetLocalRotationNormalized(const Quaternionf& rotation)
{
  // Stores without a message and without touching the cache; callers send the change themselves
  // once their other values are in place.
  m_LocalRotation = NormalizeSafeQuaternion(rotation);
}

void Transform::SetLocalRotation(const Quaternionf& rotation)
{
  SetLocalRotationNormalized(rotation);
  SendTransformChanged(kRotationChanged);
}

void Transform::SetLocalEulerAngles(const Vector3f& degrees)
{
  // Angles arrive in degrees and EulerToQuaternion is given radians.
  SetLocalRotationNormalized(EulerToQuaternion(degrees * kDeg2Rad));
  SendTransformChanged(kRotationChanged);
}

Vector3f Transform::GetLocalEulerAngles() const
{
  return QuaternionToEuler(NormalizeSafeQuaternion(m_LocalRotation)) * kRad2DegEuler;
}

void Transform::SetLocalScale(const Vector3f& scale)
{
  m_LocalScale = scale;
  // The kind decides whether matrices include the scale at all, so it must be current before
  // handlers run.
  RecalculateScaleKind();
  SendTransformChanged(kPoseChanged);
}

void Transform::SetLocalTRS(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale)
{
  SetLocalRotationNormalized(rotation);
  m_LocalPosition = position;
  m_LocalScale = scale;
  RecalculateScaleKind();
  // One message after all three values are stored, so handlers do not see a half-set pose.
  SendTransformChanged(kPoseChanged);
}

void Transform::RotateAroundLocal(const Vector3f& axis, float angle)
{
  // An axis too short to normalize leaves the rotation as it is and sends nothing.
  if (SqrMagnitude(axis) <= kNormalizeEpsilon)
    return;
  const Quaternionf turn = AxisAngle(NormalizeVector3f(axis), angle);
  // The turn stands on the left, so it applies after the local rotation and the axis is read in
  // the parent's space. The angle is in radians. Normalizing here keeps repeated small turns from
  // drifting away from unit length.
  m_LocalRotation = NormalizeQuaternion(turn * m_LocalRotation);
  SendTransformChanged(kRotationChanged);
}

// --- World pose ----------------------------------------------------------------------------------

Vector3f Transform::TransformPoint(const Vector3f& point) const
{
  // Each level scales, rotates and then moves. With no rotation, local scale 2 and position (1, 0,
  // 0), the point (1, 0, 0) becomes (3, 0, 0); a parent with scale 2 at (0, 5, 0) then gives (6,
  // 5, 0).
  Vector3f p = RotateVectorByQuat(m_LocalRotation, Scale(m_LocalScale, point)) + m_LocalPosition;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
    p = RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p)) + a->m_LocalPosition;
  return p;
}

Vector3f Transform::GetPosition() const
{
  // The same walk as TransformPoint for the local origin. A transform's own rotation and scale do
  // not move its origin, so the sum starts with the local position.
  Vector3f p = m_LocalPosition;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
    p = RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p)) + a->m_LocalPosition;
  return p;
}

Quaternionf Transform::GetRotation() const
{
  // Each ancestor multiplies from the left, as its turn applies after those below it. Scale plays
  // no part, so mirroring does not show in the result.
  Quaternionf q = m_LocalRotation;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
    q = MultiplyQuaternions(a->m_LocalRotation, q);
  return q;
}

void Transform::GetPositionAndRotation(Vector3f& position, Quaternionf& rotation) const
{
  // Gathers both in one walk instead of the two that GetPosition and GetRotation would take.
  Vector3f p = m_LocalPosition;
  Quaternionf q = m_LocalRotation;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
  {
    p = RotateVectorByQuat(a->m_LocalRotation, Scale(a->m_LocalScale, p)) + a->m_LocalPosition;
    q = MultiplyQuaternions(a->m_LocalRotation, q);
  }
  position = p;
  rotation = q;
}

Vector3f Transform::InverseTransformPoint(const Vector3f& point) const
{
  // Into the root's space first, then one level down at a time.
  const AncestorChain chain(*this);
  Vector3f p = point;
  for (size_t i = 0; i < chain.size(); ++i)
  {
    const Transform& t = chain.FromRoot(i);
    // Undoes the steps of TransformPoint in reverse: move back, turn back, then divide out the
    // scale. With its example, (6, 5, 0) becomes (3, 0, 0) below the parent and (1, 0, 0) in local
    // space.
    p = RotateVectorByQuat(Conjugate(t.m_LocalRotation), p - t.m_LocalPosition);
    if (t.m_InternalTransformType != kNoScaleTransform)
      p = Scale(p, InverseSafe(t.m_LocalScale));
  }
  return p;
}

Vector3f Transform::TransformDirection(const Vector3f& direction) const
{
  // Uses the rotation alone, so neither position nor scale affects a direction.
  return RotateVectorByQuat(GetRotation(), direction);
}

Vector3f Transform::InverseTransformDirection(const Vector3f& direction) const
{
  return RotateVectorByQuat(Conjugate(GetRotation()), direction);
}

Matrix3x3f Transform::GetWorldRotationAndScale() const
{
  // From the root down: each level's product is the parent's times its own.
  const AncestorChain chain(*this);
  // The chain holds at least this transform, so index 0 exists even for a root.
  Matrix3x3f world = RotationAndScale(chain.FromRoot(0).m_LocalRotation, chain.FromRoot(0).m_LocalScale);
  for (size_t i = 1; i < chain.size(); ++i)
    world = Multiply3x3(world, RotationAndScale(chain.FromRoot(i).m_LocalRotation, chain.FromRoot(i).m_LocalScale));
  return world;
}

Matrix3x3f Transform::GetWorldScale() const
{
  // Taking the world rotation out of rotation and scale leaves the scale as seen along this
  // transform's own axes. Under a parent scaled (2, 1, 1), a child turned 90 degrees about z gets
  // the diagonal (1, 2, 1). At slanted angles terms off the diagonal appear as well.
  return Multiply3x3(RotationMatrix(Conjugate(GetRotation())), GetWorldRotationAndScale());
}

Vector3f Transform::GetLossyScale() const
{
  const Matrix3x3f scale = GetWorldScale();
  // Keeps only the diagonal, so any skew from rotated children under non-uniform scale is lost.
  return Vector3f(scale.Get(0, 0), scale.Get(1, 1), scale.Get(2, 2));
}

Vector3f Transform::LocalPositionFromWorld(const Vector3f& position) const
{
  if (const Transform* parent = GetParent())
    return parent->InverseTransformPoint(position);
  return position;
}

Quaternionf Transform::LocalRotationFromWorld(const Quaternionf& rotation) const
{
  if (const Transform* parent = GetParent())
    return MultiplyQuaternions(Conjugate(parent->GetRotation()), rotation);
  return rotation;
}

void Transform::SetPosition(const Vector3f& position)
{
  m_LocalPosition = LocalPositionFromWorld(position);
  SendTransformChanged(kPositionChanged);
}

void Transform::SetPositionWithoutNotification(const Vector3f& position)
{
  // The cached matrices keep the old pose until SendTransformChanged or InvalidateCachedMatrices
  // runs, so the caller has to see to that.
  m_LocalPosition = LocalPositionFromWorld(position);
}

void Transform::SetRotation(const Quaternionf& rotation)
{
  SetLocalRotationNormalized(LocalRotationFromWorld(rotation));
  SendTransformChanged(kRotationChanged);
}

void Transform::SetRotationUnnormalized(const Quaternionf& rotation)
{
  // Keeps the product at whatever length it has, unlike SetRotation.
  m_LocalRotation = LocalRotationFromWorld(rotation);
  SendTransformChanged(kRotationChanged);
}

void Transform::SetPositionAndRotation(const Vector3f& position, const Quaternionf& rotation)
{
  m_LocalPosition = LocalPositionFromWorld(position);
  SetLocalRotationNormalized(LocalRotationFromWorld(rotation));
  SendTransformChanged(kPositionAndRotationChanged);
}

void Transform::SetPositionAndRotationWithoutNotification(const Vector3f& position, const Quaternionf& rotation)
{
  m_LocalPosition = LocalPositionFromWorld(position);
  SetLocalRotationNormalized(LocalRotationFromWorld(rotation));
}

Vector3f Transform::ComputePositionWithLocalOffset(const Vector3f& position, const Vector3f& localOffset) const
{
  // TransformPoint minus GetPosition is the offset turned and scaled into world space. With world
  // scale 2, no rotation, position (10, 0, 0) and offset (1, 0, 0), the result is (12, 0, 0).
  return position + TransformPoint(localOffset) - GetPosition();
}

void Transform::SetPositionWithLocalOffset(const Vector3f& position, const Vector3f& localOffset)
{
  SetPosition(ComputePositionWithLocalOffset(position, localOffset));
}

void Transform::RotateAround(const Vector3f& worldAxis, float angle)
{
  // Brings the world axis into local space, where the turn can be applied on the right of the
  // local rotation; the effect equals a world-space turn without solving for the parent. The
  // position stays unchanged.
  const Vector3f localAxis = RotateVectorByQuat(Conjugate(GetRotation()), worldAxis);
  if (SqrMagnitude(localAxis) <= kNormalizeEpsilon)
    return;
  const Quaternionf turn = AxisAngle(NormalizeVector3f(localAxis), angle);
  m_LocalRotation = NormalizeQuaternion(m_LocalRotation * turn);
  SendTransformChanged(kRotationChanged);
}

void Transform::SetWorldRotationAndScale(const Matrix3x3f& m)
{
  // With the own scale set to one, the world product holds the parents and the local rotation
  // only. Its inverse times the target is then the missing local scale: under a parent of scale 2,
  // a target of scale 6 gives 0.5 * 6 = 3.
  m_LocalScale = Vector3f::one;
  Matrix3x3f inverse = GetWorldRotationAndScale();
  // A singular matrix inverts to zeros, which gives the scale (0, 0, 0).
  inverse.Invert();
  const Matrix3x3f product = Multiply3x3(inverse, m);
  // Only the diagonal can be stored as a scale, so a target with a different rotation or with skew
  // is matched approximately. The local rotation is not changed here.
  m_LocalScale = Vector3f(product.Get(0, 0), product.Get(1, 1), product.Get(2, 2));
  RecalculateScaleKind();
  SendTransformChanged(kPoseChanged);
}

// --- Matrices -------------------------------------------------------------------------------------

Matrix4x4f Transform::GetLocalMatrix() const
{
  Matrix4x4f local;
  // A scale classed as none is left out entirely, which means that tiny deviations from one do not
  // reach the matrix.
  if (m_InternalTransformType == kNoScaleTransform)
    local.SetTR(m_LocalPosition, m_LocalRotation);
  else
    local.SetTRS(m_LocalPosition, m_LocalRotation, m_LocalScale);
  return local;
}

uint8_t Transform::CalculateLocalToWorldMatrixSingle()
{
  Matrix4x4f world = GetLocalMatrix();
  uint8_t type = m_InternalTransformType;
  ParentWalk<Transform> walk(this);
  while (Transform* a = walk.Next())
  {
    if (a->m_HasCachedMatrix)
    {
      // The cached matrix already covers everything above that ancestor, so the walk can end
      // there.
      world = Multiply4x4(a->m_CachedMatrix, world);
      type |= a->m_CachedTransformType;
      break;
    }
    world = Multiply4x4(a->GetLocalMatrix(), world);
    type |= a->m_InternalTransformType;
  }
  // Only this transform's cache is filled; the ancestors passed on the way stay uncached.
  m_CachedMatrix = world;
  m_CachedTransformType = FixWorldType(type);
  m_HasCachedMatrix = true;
  return m_CachedTransformType;
}

uint8_t Transform::CalculateLocalToWorldMatrix(Matrix4x4f& matrix)
{
  if (!m_HasCachedMatrix)
  {
    // This transform, then the uncached ancestors above it.
    Transform* chain[kMaxGatheredAncestors + 1];
    int count = 0;
    chain[count++] = this;
    Transform* stop = nullptr;
    ParentWalk<Transform> walk(this);
    while (Transform* a = walk.Next())
    {
      if (a->m_HasCachedMatrix)
      {
        stop = a;
        break;
      }
      // The array holds this transform and 30 ancestors. With 40 uncached ancestors, the 31st gets
      // its matrix from CalculateLocalToWorldMatrixSingle, which folds in the other nine, and the
      // pass below starts from it.
      if (count == kMaxGatheredAncestors + 1)
      {
        a->CalculateLocalToWorldMatrixSingle();
        stop = a;
        break;
      }
      chain[count++] = a;
    }

    uint8_t passType = stop != nullptr ? stop->m_CachedTransformType : 0;
    const Transform* above = stop;
    // Runs from the topmost gathered transform down to this one, so each level finds its parent's
    // matrix ready and every transform on the way gets cached too.
    for (int i = count - 1; i >= 0; --i)
    {
      Transform* t = chain[i];
      const Matrix4x4f local = t->GetLocalMatrix();
      if (above != nullptr)
        MultiplyMatrices4x4Fast(above->m_CachedMatrix, local, t->m_CachedMatrix);
      else
        t->m_CachedMatrix = local;
      // passType keeps the raw flags while FixWorldType works on a copy. A mirroring cancelled at
      // one level can thus be judged anew at the next, by that level's own world scale.
      passType |= t->m_InternalTransformType;
      t->m_CachedTransformType = t->FixWorldType(passType);
      t->m_HasCachedMatrix = true;
      above = t;
    }
  }
  matrix = m_CachedMatrix;
  return m_CachedTransformType;
}

Matrix4x4f Transform::GetLocalToWorldMatrix()
{
  Matrix4x4f matrix;
  CalculateLocalToWorldMatrix(matrix);
  return matrix;
}

Matrix4x4f Transform::GetLocalInverseMatrix() const
{
  Matrix4x4f m;
  m.SetTRInverse(m_LocalPosition, m_LocalRotation);
  if (m_InternalTransformType != kNoScaleTransform)
  {
    Matrix4x4f scale;
    scale.SetScale(InverseSafe(m_LocalScale));
    // The inverse of move * turn * scale applies the inverse scale last, hence on the left.
    m = Multiply4x4(scale, m);
  }
  return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrix() const
{
  // From the root down: each level's inverse times its parent's world-to-local.
  const AncestorChain chain(*this);
  Matrix4x4f m = chain.FromRoot(0).GetLocalInverseMatrix();
  for (size_t i = 1; i < chain.size(); ++i)
    m = Multiply4x4(chain.FromRoot(i).GetLocalInverseMatrix(), m);
  return m;
}

Matrix4x4f Transform::GetLocalToWorldMatrixNoScale() const
{
  Vector3f position;
  Quaternionf rotation;
  // The position still reflects the scale of the ancestors; what is left out is the scaling of the
  // axes.
  GetPositionAndRotation(position, rotation);
  Matrix4x4f m;
  m.SetTR(position, rotation);
  return m;
}

Matrix4x4f Transform::GetWorldToLocalMatrixNoScale() const
{
  Vector3f position;
  Quaternionf rotation;
  GetPositionAndRotation(position, rotation);
  Matrix4x4f m;
  m.SetTRInverse(position, rotation);
  return m;
}

namespace
{
// The scale part of a world matrix: the inverse world TR times the matrix,
// without translation.
Matrix4x4f ExtractScaleMatrix(const Matrix4x4f& world, const Vector3f& position, const Quaternionf& rotation)
{
  Matrix4x4f inverseTR;
  inverseTR.SetTRInverse(position, rotation);
  Matrix4x4f scale = Multiply4x4(inverseTR, world);
  // Matrix and inverse share one world position, so this column is zero apart from rounding;
  // clearing it keeps the result a pure scale.
  scale.Get(0, 3) = 0.0f;
  scale.Get(1, 3) = 0.0f;
  scale.Get(2, 3) = 0.0f;
  return scale;
}
}

uint8_t Transform::CalculateMatrixAndScale(Matrix4x4f& matrix, Matrix4x4f& scaleMatrix, float& uniformScale) const
{
  Matrix4x4f world = GetLocalMatrix();
  uint8_t type = m_InternalTransformType;
  float scaleX = m_LocalScale.x;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
  {
    // The method is const and does not use the cache: the whole chain is multiplied each time.
    world = Multiply4x4(a->GetLocalMatrix(), world);
    type |= a->m_InternalTransformType;
    scaleX *= a->m_LocalScale.x;
  }
  if (type & kNonUniformScaleTransform)
    type &= uint8_t(~kUniformScaleTransform);
  // Without non-uniform scale the matrix keeps the scale, and the product of the x scales
  // describes it: 2 under 3 gives 6. A negative flag cannot reach this return, since
  // ComputeScaleKind pairs it with the non-uniform one.
  if (!(type & kNonUniformScaleTransform))
  {
    scaleMatrix.SetIdentity();
    matrix = world;
    uniformScale = scaleX;
    return type;
  }
  if ((type & kNegativeScaleTransform) && !CheckOddNegativeScale())
    type &= uint8_t(~kNegativeScaleTransform);
  Vector3f position;
  Quaternionf rotation;
  GetPositionAndRotation(position, rotation);
  // Otherwise the parts are separated: the matrix carries only position and rotation, the scale
  // matrix the rest, and the uniform scale is 1.
  scaleMatrix = ExtractScaleMatrix(world, position, rotation);
  matrix.SetTR(position, rotation);
  uniformScale = 1.0f;
  return type;
}

uint8_t Transform::CalculateWorldScaleMatrix(Matrix4x4f& scaleMatrix)
{
  Matrix4x4f world;
  const uint8_t type = CalculateLocalToWorldMatrix(world);
  // Unlike in CalculateMatrixAndScale, uniform scale also goes into the scale matrix; identity is
  // returned only when no level is scaled.
  if ((type & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
  {
    scaleMatrix.SetIdentity();
    return type;
  }
  Vector3f position;
  Quaternionf rotation;
  GetPositionAndRotation(position, rotation);
  scaleMatrix = ExtractScaleMatrix(world, position, rotation);
  return type;
}

uint8_t Transform::GetPositionRotationAndType(Vector3f& position, Quaternionf& rotation) const
{
  uint8_t type = m_InternalTransformType;
  ParentWalk<const Transform> walk(this);
  while (const Transform* a = walk.Next())
    type |= a->m_InternalTransformType;
  GetPositionAndRotation(position, rotation);
  return FixWorldType(type);
}

// --- Change messages ------------------------------------------------------------------------------

void Transform::NotifyTransformChanged(int32_t mask)
{
  // Cleared before the message, so a handler that asks for this transform's matrix gets a rebuilt
  // one, and also cleared when there is no game object to tell.
  m_HasCachedMatrix = false;
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject == nullptr)
    return;
  uint32_t supported = gameObject->GetSupportedMessages();
  // The mask is computed lazily; the unknown value must be replaced before its bits are tested.
  if (supported == GameObject::kMessageMaskUnknown)
    supported = gameObject->RecomputeMessageMask();
  if (supported & kSupportsTransformChanged)
  {
    MessageData data = MessageData::FromInt(mask);
    SendToComponents(*gameObject, kOnTransformChanged, data);
  }
}

void Transform::SendTransformChanged(int32_t mask)
{
  // Everything below moved with this transform. The walk reads the children
  // by index as it goes: a handler may re-parent.
  WalkTransformHierarchy(*this, [this, mask](Transform& t) { t.NotifyTransformChanged(&t == this ? mask : mask | kPositionChanged); });
}

void Transform::InvalidateCachedMatrices()
{
  // Clears silently; the game objects receive no message.
  WalkTransformHierarchy(*this, [](Transform& t) { t.m_HasCachedMatrix = false; });
}

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data)
{
  WalkTransformHierarchy(*this, [&message, &data](Transform& t) {
    if (GameObject* gameObject = t.GetGameObjectPtr())
      SendToComponents(*gameObject, message, data);
  });
}

// --- Paths -------------------------------------------------------------------------------------------

Transform* Transform::Find(const char* path)
{
  if (path != nullptr && path[0] == '/')
  {
    FindDepthGuard guard;
    // A path from the top does not depend on this transform; the search covers the active game
    // objects.
    return guard.exceeded ? nullptr : FindActiveTransformWithPath(path);
  }
  return FindRelative(path);
}

// The rest of a path after a "/" is relative even when it begins with
// another "/": the segment between two slashes is an empty name.
Transform* Transform::FindRelative(const char* path)
{
  // Each name and each ".." step recurses once and holds a guard, so a path that is too long ends
  // in null instead of exhausting the call stack.
  FindDepthGuard guard;
  if (guard.exceeded || path == nullptr)
    return nullptr;
  if (path[0] == '.' && path[1] == '.')
  {
    // Only ".." as a whole segment means the parent; a name such as "..x" falls through to the
    // ordinary search. For "../Arm" the parent continues with "Arm", three characters on.
    if (path[2] == '/')
    {
      Transform* parent = GetParent();
      return parent != nullptr ? parent->FindRelative(path + 3) : nullptr;
    }
    if (path[2] == '\0')
      return GetParent();
  }

  const char* slash = std::strchr(path, '/');
  const size_t segmentLength = slash != nullptr ? size_t(slash - path) : std::strlen(path);
  for (size_t i = 0; i < m_Children.size(); ++i)
  {
    Transform* child = ResolveTransform(m_Children[i]);
    if (child == nullptr)
      continue;
    const char* name = child->GetName();
    // The lengths are compared first, so the segment "Arm" does not match a child named "Armor".
    if (std::strlen(name) != segmentLength || std::strncmp(name, path, segmentLength) != 0)
      continue;
    if (slash == nullptr)
      return child;
    // The first child with the name decides the result: later siblings of the same name are not
    // tried when the rest of the path fails below it.
    return child->FindRelative(slash + 1);
  }
  return nullptr;
}

namespace
{
// One active game object against the rest of a path whose start matched its name.
Transform* MatchActiveRoot(GameObject& gameObject, const char* path, bool rooted)
{
  const size_t nameLength = std::strlen(gameObject.GetName());
  if (std::strncmp(path, gameObject.GetName(), nameLength) != 0)
    return nullptr;
  const char* rest = path + nameLength;
  if (*rest == '/')
    ++rest;
  Transform* transform = static_cast<Transform*>(FindComponentOfExactClass(gameObject, Transform::kClassID));
  // A path that began with "/" may start only at a transform without a parent; otherwise the match
  // can start anywhere in the tree.
  if (transform == nullptr || (rooted && transform->GetParent() != nullptr))
    return nullptr;
  if (*rest == '\0' && transform->IsActive())
    return transform;
  Transform* found = transform->FindRelative(rest);
  // An inactive target counts as not found, although the transforms on the way to it are not
  // tested.
  return found != nullptr && found->IsActive() ? found : nullptr;
}

Transform* FindInActiveList(GameObjectList& list, const char* path, bool rooted)
{
  for (ListNode<GameObject>& node : list)
  {
    if (Transform* found = MatchActiveRoot(*node, path, rooted))
      return found;
  }
  return nullptr;
}
}

Transform* FindActiveTransformWithPath(const char* path)
{
  // These paths name no object, so the lists are not searched.
  if (path == nullptr || path[0] == '\0' || std::strcmp(path, "/") == 0)
    return nullptr;
  const bool rooted = path[0] == '/';
  if (rooted)
    ++path;
  std::pair<GameObjectList&, GameObjectList&> lists = GetActiveGameObjectLists();
  // A match in the first list wins; the second is searched only when the first has none.
  if (Transform* found = FindInActiveList(lists.first, path, rooted))
    return found;
  return FindInActiveList(lists.second, path, rooted);
}
