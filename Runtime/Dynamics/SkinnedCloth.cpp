/*
 * Runs a kit cloth on top of a skinned mesh. Each skinned frame enters through
 * SetUpSkinnedBuffers, which folds the mesh vertices onto the welded ones through m_VertexRemap
 * and gives them to the kit as constraints; ReadBackSkinnedBuffers later spreads the results over
 * the same streams. The stream pointers tie the two together: they are set once a frame is
 * accepted and cleared when it is written back. LateUpdate turns the root bone's motion into an
 * acceleration and advances the fade, which scales the coefficients. Disabling or destroying the
 * cloth also unlinks the renderer.
 */
#include "Runtime/Dynamics/SkinnedCloth.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
Vector3f ReadVector(const uint8_t* stream, size_t index, int32_t stride)
{
  Vector3f v;
  // Copied as bytes because an interleaved stream does not promise an aligned vector at each
  // stride. The caller must make sure that index and stride stay inside the buffer.
  std::memcpy(&v, stream + index * size_t(stride), sizeof(v));
  return v;
}

void WriteVector(uint8_t* stream, size_t index, int32_t stride, const Vector3f& v)
{
  std::memcpy(stream + index * size_t(stride), &v, sizeof(v));
}
}  // namespace

SkinnedCloth::SkinnedCloth(MemLabelId label, ObjectCreationMode mode) : Cloth(label, mode), m_LateUpdateNode(this) {}

SkinnedCloth::~SkinnedCloth()
{
  m_LateUpdateNode.RemoveFromList();
  // The renderer keeps a plain pointer to this cloth, which would dangle after destruction.
  DetachFromRenderer();
}

SkinnedMeshRenderer* SkinnedCloth::GetRenderer() const
{
  return GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<SkinnedMeshRenderer>() : nullptr;
}

void SkinnedCloth::LinkRenderer(SkinnedMeshRenderer& renderer)
{
  // Moving to another renderer first clears the old one's pointer, so two renderers never both
  // name this cloth through this link.
  if (m_LinkedRenderer != &renderer)
    DetachFromRenderer();
  renderer.SetSkinnedCloth(this);
  m_LinkedRenderer = &renderer;
}

void SkinnedCloth::DetachFromRenderer()
{
  SkinnedMeshRenderer* renderer = m_LinkedRenderer;
  m_LinkedRenderer = nullptr;
  // The renderer may have been given another cloth since; only a pointer that still names this one
  // is cleared.
  if (renderer != nullptr && renderer->GetSkinnedCloth() == this)
    renderer->SetSkinnedCloth(nullptr);
}

// --- Kit cloth ----------------------------------------------------------------------

void SkinnedCloth::CreateCloth()
{
  // The base version is called by name: this class's own DestroyCloth would also drop the renderer
  // link.
  Cloth::DestroyCloth();
  SkinnedMeshRenderer* renderer = GetRenderer();
  if (renderer == nullptr)
    return;
  // Linked even before the renderer has a mesh: its cloth pass is what
  // builds the kit cloth once one comes (a level may post-load the cloth
  // before the renderer has read its mesh).
  LinkRenderer(*renderer);
  Mesh* mesh = renderer->GetMesh();
  if (mesh == nullptr)
    return;
  // Starting from the bone's present place keeps the first LateUpdate from reading the distance
  // from an old position as a huge velocity.
  m_LastRootPosition = renderer->GetActualRootBone().GetPosition();
  m_LastRootVelocity = Vector3f(0.0f, 0.0f, 0.0f);
  // SetUpSkinnedBuffers compares this with the renderer's mesh to notice a swap and rebuild.
  m_Mesh = PPtr<Mesh>(mesh);
  // A mesh that cannot be welded leaves nothing to cook, and the cooking
  // below fails with its error.
  SetupMeshData(false, true, 1);
  PhysicsClothDesc desc;
  SetupClothDesc(desc, false);
  desc.flags |= kPhysicsClothDisableCollision;
  if (desc.clothMesh != nullptr)
  {
    m_ClothScene = PhysicsManager::GetClothSceneForNewCloth();
    m_Cloth = m_ClothScene != nullptr ? m_ClothScene->CreateCloth(desc) : nullptr;
    if (m_Cloth == nullptr)
    {
      // With no cloth made, nothing else would release the mesh cooked for the descriptor, so it
      // is released here.
      if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk != nullptr)
        sdk->ReleaseClothMesh(*desc.clothMesh);
      m_ClothScene = nullptr;
    }
  }
  // Runs even when no kit cloth came out, because it also fits the stored array to the new vertex
  // count.
  ApplyCoefficients();
  m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
  m_SkinnedStride = 0;
}

void SkinnedCloth::DestroyCloth()
{
  Cloth::DestroyCloth();
  m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
  DetachFromRenderer();
}

// --- Coefficients -------------------------------------------------------------------

bool SkinnedCloth::SetCoefficients(const ClothConstrainCoefficients* coefficients, size_t count)
{
  // A null array passes only together with a count of 0, when there is nothing to copy.
  if (count != m_Coefficients.size() || (count != 0 && coefficients == nullptr))
  {
    ErrorStringObject("Number of coefficients must match number of vertices!", GetInstanceID());
    return false;
  }
  m_Coefficients.assign(coefficients, coefficients + count);
  ApplyCoefficients();
  return true;
}

void SkinnedCloth::ApplyCoefficients()
{
  // SetCoefficients compares against this size, so it must follow m_NumVertices after every
  // rebuild. Extra records are cut and missing ones get the struct's defaults.
  m_Coefficients.resize(m_NumVertices);
  if (m_Cloth == nullptr)
    return;
  const uint32_t count = uint32_t(m_Coefficients.size());
  if (m_FadeValue == 1.0f)
  {
    m_Cloth->SetConstrainCoefficients(m_Coefficients.data(), sizeof(ClothConstrainCoefficients), count);
    return;
  }
  // The fade works on a copy, so the stored distances survive it: 0.05 at a fade of 0.5 reaches
  // the kit as 0.025, and at 0 each vertex is held to its skinned place.
  std::vector<ClothConstrainCoefficients> faded(m_Coefficients);
  for (ClothConstrainCoefficients& c : faded)
    c.maxDistance *= m_FadeValue;
  m_Cloth->SetConstrainCoefficients(faded.data(), sizeof(ClothConstrainCoefficients), count);
}

// --- The skinned frame --------------------------------------------------------------

void SkinnedCloth::SetSkinnedVertices(const void* positions, const void* normals, const void* tangents, int32_t stride,
                                      int32_t vertexCount)
{
  // The cloth writes its results back into the renderer's own copy.
  SetUpSkinnedBuffers(const_cast<void*>(positions), const_cast<void*>(normals), const_cast<void*>(tangents), stride,
                      vertexCount);
}

void SkinnedCloth::SetUpSkinnedBuffers(void* positions, void* normals, void* tangents, int32_t stride, int32_t vertexCount)
{
  // Cleared first so that every early return below leaves the read-back with nothing to write.
  m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
  SkinnedMeshRenderer* renderer = GetRenderer();
  if (renderer == nullptr)
    return;
  Mesh* mesh = renderer->GetMesh();
  if (mesh == nullptr || PPtr<Mesh>(mesh) != m_Mesh || mesh->GetVertexCount() != m_VertexRemap.size())
    CreateCloth();
  // Read after the possible rebuild, which can replace the remap table. The checks below need a
  // stride that holds a whole vector and at least one stream vertex per remap entry; the negative
  // test comes before the cast to size_t.
  const size_t count = m_VertexRemap.size();
  if (m_Cloth == nullptr || positions == nullptr || stride < int32_t(sizeof(Vector3f)) || vertexCount < 0 ||
      size_t(vertexCount) < count)
    return;
  const uint8_t* p = static_cast<const uint8_t*>(positions);
  const uint8_t* n = static_cast<const uint8_t*>(normals);
  for (size_t i = 0; i < count; ++i)
  {
    // Several mesh vertices can share one welded vertex, for example along a seam; the last one
    // read sets its position and normal.
    const uint16_t w = m_VertexRemap[i];
    if (w >= m_Vertices.size())
      continue;
    m_Vertices[w] = ReadVector(p, i, stride);
    if (n != nullptr)
      m_Normals[w] = ReadVector(n, i, stride);
  }
  // After enabling, the simulated positions may be old, so they are placed on the skin once. On
  // later frames only the constraints move and the simulation keeps its own positions.
  if (m_NeedsFullUpload)
  {
    m_NeedsFullUpload = false;
    m_Cloth->SetPositions(m_Vertices.data(), sizeof(Vector3f), m_NumVertices);
  }
  m_Cloth->SetConstrainPositions(m_Vertices.data(), sizeof(Vector3f), m_NumVertices);
  // The skin moves it every frame: a cloth resting at its limits must not
  // fall asleep on its own, only when disabled or unseen.
  if (!m_IsSleeping)
    m_Cloth->WakeUp(kWakeCounter);
  if (n != nullptr)
    m_Cloth->SetConstrainNormals(m_Normals.data(), sizeof(Vector3f), m_NumVertices);
  m_SkinnedPositions = static_cast<uint8_t*>(positions);
  m_SkinnedNormals = static_cast<uint8_t*>(normals);
  m_SkinnedTangents = static_cast<uint8_t*>(tangents);
  m_SkinnedStride = stride;
  m_SkinnedRootRotation = renderer->GetActualRootBone().GetRotation();
}

void SkinnedCloth::ReadBackSkinnedBuffers()
{
  if (m_SkinnedPositions == nullptr)
    return;
  Matrix3x3f r;
  // For a unit quaternion the conjugate is the inverse, so this matrix takes the root bone's
  // rotation back out of the results.
  QuaternionToMatrix3x3(Conjugate(m_SkinnedRootRotation), r);
  const uint32_t simulated = std::min<uint32_t>(m_NumVertices, uint32_t(m_Vertices.size()));
  for (uint32_t i = 0; i < simulated; ++i)
  {
    // Rotated in place, so a second pass over the same frame would turn the vertices twice; the
    // null check at the top prevents that.
    m_Vertices[i] = r.MultiplyVector3(m_Vertices[i]);
    m_Normals[i] = r.MultiplyVector3(m_Normals[i]);
  }
  const size_t count = m_VertexRemap.size();
  for (size_t i = 0; i < count; ++i)
  {
    const uint16_t w = m_VertexRemap[i];
    if (w >= simulated)
      continue;
    WriteVector(m_SkinnedPositions, i, m_SkinnedStride, m_Vertices[w]);
    if (m_SkinnedNormals != nullptr)
      WriteVector(m_SkinnedNormals, i, m_SkinnedStride, m_Normals[w]);
  }
  if (m_SkinnedTangents != nullptr)
  {
    // Tangents are not simulated: the skinned ones are only turned by the same matrix, and bytes
    // after the three floats stay as they were.
    for (size_t i = 0; i < count; ++i)
      WriteVector(m_SkinnedTangents, i, m_SkinnedStride, r.MultiplyVector3(ReadVector(m_SkinnedTangents, i, m_SkinnedStride)));
  }
  // The streams belong to the renderer's copy of this frame: a later step
  // without a new skinned frame must not write into them.
  m_SkinnedPositions = m_SkinnedNormals = m_SkinnedTangents = nullptr;
}

// --- Frame, enabling, fading --------------------------------------------------------

void SkinnedCloth::LateUpdate()
{
  const TimeManager* time = GetTimeManagerPtr();
  SkinnedMeshRenderer* renderer = GetRenderer();
  if (m_Cloth != nullptr && renderer != nullptr && time != nullptr)
  {
    Vector3f a = m_ExternalAcceleration + RandomPointInsideBox(GetSharedRandomState(1), m_RandomAcceleration);
    const Vector3f p = renderer->GetActualRootBone().GetPosition();
    const float k = time->GetInvDeltaTime();
    // Points against the root's motion, as the air would seem to blow. A move from x = 0 to 1 with
    // k = 10 gives v.x = -10.
    const Vector3f v = (m_LastRootPosition - p) * k;
    // Grows with the square of the speed: v.x = -10 at a scale of 0.5 adds -50.
    a += v * Magnitude(v) * m_WorldVelocityScale;
    // The change in velocity acts as inertia. From rest to v.x = -10 with k = 10 and a scale of 1
    // this adds another -100; at a steady speed it adds nothing.
    a -= (m_LastRootVelocity - v) * k * m_WorldAccelerationScale;
    m_LastRootPosition = p;
    m_LastRootVelocity = v;
    m_Cloth->SetExternalAcceleration(PhysicsVec3{a.x, a.y, a.z});
  }
  if (m_FadeValue != m_FadeTarget)
  {
    // A fade time that is not a positive number jumps, rather than moving
    // the fade away from its target for good.
    if (!(m_FadeTime > 0.0f) || time == nullptr)
      m_FadeValue = m_FadeTarget;
    else
    {
      // The step is a share of the full range: 0.02 s frames with a fade time of 0.1 s move it by
      // 0.2, so 0 to 1 takes five frames. The clamp stops it exactly on the target, which the
      // equality tests rely on.
      const float step = time->GetDeltaTime() / m_FadeTime;
      m_FadeValue = m_FadeValue < m_FadeTarget ? std::min(m_FadeValue + step, m_FadeTarget) : std::max(m_FadeValue - step, m_FadeTarget);
    }
    ApplyCoefficients();
    // Both must be 0: a fade-in also starts from 0, but with a target of 1.
    if (m_FadeValue == 0.0f && m_FadeTarget == 0.0f)
      SetEnabled(false);
  }
}

void SkinnedCloth::SetEnabled(bool enabled)
{
  if (GetEnabled() == enabled)
    return;
  Cloth::SetEnabled(enabled);
  if (!enabled)
  {
    DetachFromRenderer();
    return;
  }
  m_NeedsFullUpload = true;
  m_FadeValue = 0.0f;
  m_FadeTarget = 1.0f;
  m_FadeTime = kDefaultFadeTime;
  if (SkinnedMeshRenderer* renderer = GetRenderer(); renderer != nullptr)
  {
    LinkRenderer(*renderer);
    // Sampled again because the character may have moved while the cloth was disabled.
    m_LastRootPosition = renderer->GetActualRootBone().GetPosition();
  }
  m_LastRootVelocity = Vector3f(0.0f, 0.0f, 0.0f);
}

void SkinnedCloth::SetEnabledFading(bool enabled, float interpolationTime)
{
  // Must come before the assignments below, since SetEnabled(true) writes the default fade target
  // and time.
  if (enabled && !GetEnabled())
    SetEnabled(true);
  m_FadeTarget = enabled ? 1.0f : 0.0f;
  m_FadeTime = interpolationTime;
}

// LateUpdate depends on this node being in the list, at the order given by kExecutionOrder.
void SkinnedCloth::JoinManagers() { GetLateUpdateBehaviourList().Add(m_LateUpdateNode, kExecutionOrder); }

void SkinnedCloth::LeaveManagers() { BehaviourUpdateList::Remove(m_LateUpdateNode); }

void SkinnedCloth::Reset()
{
  Cloth::Reset();
  // The same values as the member initialisers in the header; the two must be kept in step.
  m_WorldVelocityScale = 0.5f;
  m_WorldAccelerationScale = 1.0f;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SkinnedCloth)
