/*
 * Keeps a component's scene node in step with its flags, and caches its matrices and bounds for
 * drawing. Flag changes go through SetVisible: a renderer that should appear joins a shared update
 * list, and UpdateDirtyRenderers later adds it to the scene, while one that should disappear is
 * taken out at once. Transform, bounds and layer changes set dirty flags or write to the node, so
 * they touch the scene only while the renderer holds a handle. The material slots and the subset
 * map are resized together. An empty subset map means the identity mapping and also selects which
 * transform is used for drawing.
 */
#include "Runtime/Filters/Renderer.h"

#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The game object's message mask bit of "OnWillRenderObject".
constexpr uint32_t kWillRenderObjectMessageBit = 0x10;

IntrusiveList<Renderer>& UpdateList()
{
  // The list links nodes that live inside the renderers, so joining allocates nothing, and a
  // renderer has to unlink itself before it dies.
  static IntrusiveList<Renderer> list;
  return list;
}

Transform*& FallbackTransform()
{
  // Handed out by reference so that the initialize and cleanup functions can replace the pointer
  // itself.
  static Transform* transform = nullptr;
  return transform;
}

Transform* TransformOf(const Component& component)
{
  GameObject* gameObject = component.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

bool IsFinite(const Vector3f& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The renderer that bounds helpers may use: first of class 25, on an active
// game object, with its visible flag set (the enabled flag is not asked).
Renderer* UsableRenderer(const GameObject& gameObject)
{
  Renderer* renderer = static_cast<Renderer*>(FindComponentOfClass(gameObject, Renderer::kClassID));
  if (renderer == nullptr || !gameObject.IsActive() || !renderer->GetVisible())
    return nullptr;
  return renderer;
}

Mesh* FilterMesh(const GameObject& gameObject)
{
  MeshFilter* filter = static_cast<MeshFilter*>(FindComponentOfClass(gameObject, MeshFilter::kClassID));
  return filter != nullptr ? filter->GetSharedMesh().Dereference() : nullptr;
}
}

Renderer::Renderer(uint8_t rendererType, MemLabelId label, ObjectCreationMode mode)
  : Component(label, mode), BaseRenderer(rendererType), m_UpdateListNode(this), m_Materials(kMemRenderer),
    m_SubsetIndices(kMemRenderer)
{
}

Renderer::~Renderer()
{
  // The LOD group and the culling animation refer to this renderer, so both are told before its
  // memory goes.
  if (m_LODGroup != nullptr)
    m_LODGroup->RemoveFromCachedRenderers(*this);
  if (m_CullingAnimation != nullptr)
    m_CullingAnimation->RemoveCulledRenderer(*this);
  // The base class holds a plain pointer to the property block. It is dropped here because
  // m_PropertyBlock frees the block only after this body has run.
  SetCustomProperties(nullptr);
  m_UpdateListNode.RemoveFromList();
}

void Renderer::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<Renderer, &Renderer::OnTransformChanged>,
                         kOnTransformChanged.parameterKind);
  RegisterMessageHandler(kClassID, kOnLayersChanged, &MessageHandlerForMember<Renderer, &Renderer::OnLayersChanged>,
                         kOnLayersChanged.parameterKind);
  // The player loop reaches the update walk through this pointer; CleanupClass takes it back
  // before the list and the fallback transform go away.
  GetPlayerLoopHooks().updateDirtyRenderers = &UpdateDirtyRenderers;
}

void Renderer::CleanupClass()
{
  GetPlayerLoopHooks().updateDirtyRenderers = nullptr;
  UpdateList().clear();
  CleanupFallbackTransform();
}

void Renderer::InitializeFallbackTransform()
{
  // A second call keeps the existing transform, so GetTransformForRendering may call this whenever
  // it lacks one.
  if (FallbackTransform() != nullptr)
    return;
  Transform* transform = static_cast<Transform*>(ProduceObject<Transform>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(transform);
  transform->SetHideFlags(kHideAndDontSave);
  transform->Reset();
  FallbackTransform() = transform;
}

void Renderer::CleanupFallbackTransform()
{
  if (FallbackTransform() == nullptr)
    return;
  DeleteObject(FallbackTransform());
  FallbackTransform() = nullptr;
}

// --- Scene membership ------------------------------------------------------------------

bool Renderer::IsWanted() const
{
  // All three must hold. The two flags are independent, so enabling a hidden renderer does not
  // bring it into the scene.
  return m_Enabled && m_Visible && IsActive();
}

void Renderer::UpdateRenderer()
{
  // The flags may have changed since the renderer was queued, so they are asked again here.
  // RemoveFromScene does nothing if it never got in.
  if (!IsWanted())
  {
    RemoveFromScene();
    return;
  }
  if (!IsInScene())
  {
    // Only success is checked here. UpdateSceneInfo then works with m_SceneHandle, so the renderer
    // must already carry its handle when AddRenderer returns.
    Scene* scene = GetScenePtr();
    // Refused while a cull runs: the renderer stays out until updated again.
    if (scene == nullptr || scene->AddRenderer(*this) == kInvalidSceneHandle)
      return;
  }
  UpdateSceneInfo();
}

void Renderer::UpdateSceneInfo()
{
  // Precondition: the renderer is in the scene and has a valid handle, which UpdateRenderer has
  // just ensured.
  Scene& scene = *GetScenePtr();
  scene.SetBounds(m_SceneHandle, GetWorldAABB());
  // The argument is ignored; the handler reads the mask from the game object itself.
  SupportedMessagesDidChange(0);
  SceneNode& node = scene.GetNode(m_SceneHandle);
  node.layer = GetLayer();
  // Outside a LOD group the node belongs to none.
  int32_t lodGroupIndex = 0;
  // Index and mask start at 0 so that a renderer that has left its group does not keep the old
  // values in its node.
  uint32_t lodMask = 0;
  if (m_LODGroup != nullptr)
    m_LODGroup->GetLODGroupIndexAndMask(*this, lodGroupIndex, lodMask);
  node.lodGroupIndex = lodGroupIndex;
  node.lodMask = lodMask;
}

void Renderer::SupportedMessagesDidChange(uint32_t)
{
  Scene* scene = GetScenePtr();
  GameObject* gameObject = GetGameObjectPtr();
  // Without a node there is nothing to store. UpdateSceneInfo calls this again when the renderer
  // joins.
  if (!IsInScene() || scene == nullptr || gameObject == nullptr)
    return;
  uint32_t mask = gameObject->GetSupportedMessages();
  if (mask == GameObject::kMessageMaskUnknown)
    mask = gameObject->RecomputeMessageMask();
  // Only one bit counts: a mask of 0x12 gives 1, a mask of 0x0F gives 0.
  scene->GetNode(m_SceneHandle).needsWillRenderObject = (mask & kWillRenderObjectMessageBit) != 0 ? 1 : 0;
}

void Renderer::RemoveFromScene()
{
  if (!IsInScene())
    return;
  // Read while the renderer is still in the scene, because the answer decides whether a message is
  // due after the removal.
  const bool wasSeen = BaseRenderer::IsVisibleInScene();
  if (Scene* scene = GetScenePtr())
    scene->RemoveRenderer(m_SceneHandle);
  // The handle is cleared before the message goes out, so a receiver sees the renderer as outside
  // the scene and a nested call to RemoveFromScene returns at once.
  m_SceneHandle = kInvalidSceneHandle;
  if (wasSeen)
    RendererBecameInvisible();
}

void Renderer::SetVisible(bool visible)
{
  m_Visible = visible;
  const bool wanted = IsWanted();
  // Nothing moves when membership already fits. A renderer that was queued and is hidden before
  // its turn stays in the list; UpdateRenderer then finds it unwanted and leaves it out.
  if (wanted != IsInScene())
  {
    // Joining waits for the next UpdateDirtyRenderers, whereas leaving happens right here.
    if (wanted)
      SetDirty(true);
    else
    {
      RemoveFromScene();
      SetDirty(false);
    }
  }
  if (m_CullingAnimation != nullptr)
    m_CullingAnimation->CheckRendererVisibleState();
}

void Renderer::SetEnabled(bool enabled)
{
  m_Enabled = enabled;
  // Passing the visible flag unchanged sends the new enabled flag down the same path, including
  // the notice to the culling animation.
  SetVisible(m_Visible);
}

void Renderer::SetDirty(bool dirty)
{
  // Asking for the state the node already has changes nothing, so a renderer is never linked
  // twice.
  if (dirty == m_UpdateListNode.IsInList())
    return;
  if (dirty)
    UpdateList().push_front(m_UpdateListNode);
  else
    m_UpdateListNode.RemoveFromList();
}

void UpdateDirtyRenderers()
{
  // The walk takes the list as it stands: a renderer that joins again during
  // its own update waits for the next walk, and one that leaves (or is
  // destroyed) before its turn simply drops out.
  IntrusiveList<Renderer> pending;
  pending.swap(UpdateList());
  while (!pending.empty())
  {
    Renderer& renderer = *pending.front();
    // Unlinked before its update, so that UpdateRenderer may queue it again. A new entry goes to
    // the global list and not to this one, which is why the loop ends.
    pending.front().RemoveFromList();
    renderer.UpdateRenderer();
  }
}

void Renderer::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  if ((mode & kPostLoadFromFile) == 0)
    SetVisible(m_Visible);
  // An active renderer is queued even if it is already in the scene, so that its node takes up the
  // loaded values. An inactive one leaves the list.
  const bool active = IsActive();
  if (active != m_UpdateListNode.IsInList())
    SetDirty(active);
}

void Renderer::Deactivate(DeactivateOperation operation)
{
  Component::Deactivate(operation);
  // Leaves without asking IsWanted, and then leaves the list too, so that a pending update cannot
  // run for a deactivated renderer.
  RemoveFromScene();
  SetDirty(false);
}

void Renderer::QueueBoundsRefresh()
{
  Scene* scene = GetScenePtr();
  // A renderer outside the scene needs no notice, since UpdateSceneInfo sets its bounds when it
  // joins.
  if (IsInScene() && scene != nullptr)
    scene->SetBoundsDirty(m_SceneHandle);
}

void Renderer::BoundsChanged()
{
  // Makes the next UpdateTransformInfo refill the local box; the scene is told separately that its
  // stored bounds are stale.
  m_BoundsDirty = true;
  QueueBoundsRefresh();
}

void Renderer::TransformChanged()
{
  // A moved transform changes the world box as well, so both flags are set.
  m_TransformDirty = true;
  BoundsChanged();
}

void Renderer::LayersChanged()
{
  Scene* scene = GetScenePtr();
  // Written straight to the node without queuing an update; a renderer outside the scene gets its
  // layer from UpdateSceneInfo.
  if (IsInScene() && scene != nullptr)
    scene->GetNode(m_SceneHandle).layer = GetLayer();
}

void Renderer::RendererBecameVisible()
{
  BaseRenderer::RendererBecameVisible();
  if (m_CullingAnimation != nullptr)
  {
    // The animation catches up at once; its event handlers may destroy
    // this renderer.
    const int32_t id = GetInstanceID();
    m_CullingAnimation->SetVisible(true);
    if (FindObjectById(id) == nullptr)
      return;
  }
  SendMessage(kOnBecameVisible);
}

void Renderer::RendererBecameInvisible()
{
  BaseRenderer::RendererBecameInvisible();
  // The ID is taken before the message, because a receiver may destroy the renderer and its
  // members could not be read afterwards.
  const int32_t id = GetInstanceID();
  SendMessage(kOnBecameInvisible);
  // A receiver may have destroyed the renderer, which left its animation's list.
  if (FindObjectById(id) != nullptr && m_CullingAnimation != nullptr)
    m_CullingAnimation->CheckRendererVisibleState();
}

void Renderer::SendRendererMessage(const MessageIdentifier& message)
{
  SendMessage(message);
}

int32_t Renderer::GetLayer() const
{
  GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr ? int32_t(gameObject->GetLayer()) : 0;
}

// --- Materials and subsets ----------------------------------------------------------------

int32_t Renderer::GetMaterial(int32_t index) const
{
  return GetMaterialRef(index).GetInstanceID();
}

PPtr<Material> Renderer::GetMaterialRef(int32_t index) const
{
  if (index < 0 || index >= GetMaterialCount())
    return PPtr<Material>();
  return m_Materials[size_t(index)];
}

int32_t Renderer::GetSubsetIndex(int32_t materialIndex) const
{
  // Without a map entry an index stands for itself. With the map {3, 5}, material 1 gives 5,
  // material 2 gives 2 and -1 stays -1.
  if (m_SubsetIndices.empty() || materialIndex < 0 || size_t(materialIndex) >= m_SubsetIndices.size())
    return materialIndex;
  return int32_t(m_SubsetIndices[size_t(materialIndex)]);
}

void Renderer::SetMaterial(PPtr<Material> material, int32_t index)
{
  if (index < 0 || index >= GetMaterialCount())
  {
    ErrorStringObject("Renderer.SetMaterial index out of bounds!", GetInstanceID());
    return;
  }
  m_Materials[size_t(index)] = material;
}

void Renderer::SetMaterialCount(int32_t count)
{
  if (count < 0 || size_t(count) == m_Materials.size())
    return;
  m_Materials.resize_initialized(size_t(count), PPtr<Material>());
  // Must follow the resize, because it fits the subset map to the new number of slots.
  SyncSubsetIndices();
  BoundsChanged();
}

void Renderer::SyncSubsetIndices()
{
  // An empty map stays empty: it already means the identity for any number of slots.
  if (m_SubsetIndices.empty() || m_SubsetIndices.size() == m_Materials.size())
    return;
  const size_t oldSize = m_SubsetIndices.size();
  dynamic_array<uint32_t> resized(kMemRenderer);
  resized.reserve(m_Materials.size());
  // Old entries are kept and new ones map to themselves. The map {4, 7} becomes {4, 7, 2, 3} for
  // four materials and {4} for one.
  for (size_t i = 0; i < m_Materials.size(); ++i)
    resized.push_back(i < oldSize ? m_SubsetIndices[i] : uint32_t(i));
  m_SubsetIndices.swap(resized);
  BoundsChanged();
}

void Renderer::SetSubsetIndex(int32_t materialIndex, int32_t subsetIndex)
{
  if (materialIndex < 0 || materialIndex >= GetMaterialCount())
  {
    ErrorStringObject("Renderer.SetSubsetIndex index out of bounds!", GetInstanceID());
    return;
  }
  // The first explicit entry needs a full map, so the identity is written out first. With three
  // materials, setting slot 1 to 7 gives {0, 7, 2}. From then on GetTransformForRendering uses the
  // static batch root instead of the renderer's own transform.
  if (m_SubsetIndices.empty())
  {
    m_SubsetIndices.reserve(m_Materials.size());
    for (size_t k = 0; k < m_Materials.size(); ++k)
      m_SubsetIndices.push_back(uint32_t(k));
  }
  m_SubsetIndices[size_t(materialIndex)] = uint32_t(subsetIndex);
  BoundsChanged();
}

Material* Renderer::GetAndAssignInstantiatedMaterial(int32_t index, bool quiet)
{
  if (index < 0)
    return nullptr;
  Material* material = index < GetMaterialCount() ? m_Materials[size_t(index)].Dereference() : nullptr;
  Material* instance = Material::GetInstantiatedMaterial(material, this, quiet);
  // The slot already holds this renderer's instance, so nothing has to be stored.
  if (instance == material)
    return instance;
  // Slots grow just far enough. With one material and index 3 the count becomes 4, and slots 1 and
  // 2 hold empty references.
  const size_t count = std::max(m_Materials.size(), size_t(index) + 1);
  if (count != m_Materials.size())
  {
    m_Materials.resize_initialized(count, PPtr<Material>());
    SyncSubsetIndices();
    BoundsChanged();
  }
  m_Materials[size_t(index)] = instance;
  return instance;
}

void Renderer::CheckConsistency()
{
  Component::CheckConsistency();
  // Both arrays are serialized separately, so their lengths can disagree until this call fits the
  // map to the materials.
  SyncSubsetIndices();
}

void Renderer::ResetFromContext()
{
  // Leaves exactly one slot: the first of several materials is kept, and an empty array gets one
  // empty reference.
  if (m_Materials.size() == 1)
    return;
  m_Materials.resize_initialized(1, PPtr<Material>());
  SyncSubsetIndices();
  BoundsChanged();
}

// --- Transforms, bounds and light ---------------------------------------------------------

Transform& Renderer::GetTransformForRendering() const
{
  // A filled subset map marks a statically batched renderer, which is drawn in the space of its
  // batch root. If the chosen transform is missing, the shared fallback takes its place.
  Transform* transform = m_SubsetIndices.empty() ? TransformOf(*this) : m_StaticBatchRoot.Dereference();
  if (transform != nullptr)
    return *transform;
  // Made on first need, so class start-up creates no objects.
  InitializeFallbackTransform();
  return *FallbackTransform();
}

Matrix4x4f Renderer::GetWorldToLocalMatrix() const
{
  return GetTransformForRendering().GetWorldToLocalMatrix();
}

Matrix4x4f Renderer::GetLocalToWorldMatrix() const
{
  return GetTransformForRendering().GetLocalToWorldMatrix();
}

void Renderer::UpdateTransformMatrix(Transform& transform)
{
  // Assumes no scale to undo; UpdateTransformInfo replaces it when the type bits report one.
  m_TransformInfo.invScale = 1.0f;
  m_TransformInfo.transformType = transform.CalculateLocalToWorldMatrix(m_TransformInfo.worldMatrix);
}

void Renderer::DeleteOwnedVBO(VBO*& vbo)
{
  // The pointer comes by reference and is nulled at the end, so a repeated call does nothing.
  if (vbo == nullptr)
    return;
  // A buffer that outlived its device is already out of the device's list.
  if (IsGfxDevice())
    GetGfxDevice().DeleteVBO(vbo);
  else
    BRIMO_DELETE(vbo, kMemRenderer);
  vbo = nullptr;
}

void Renderer::UpdateTransformInfo()
{
  Transform& transform = GetTransformForRendering();
  if (m_TransformDirty)
    UpdateTransformMatrix(transform);
  if (m_BoundsDirty)
    UpdateLocalAABB();
  // The world box is built before the scale is split off below, while the matrix and the local box
  // still belong together.
  m_TransformInfo.worldAABB = TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix);
  if ((m_TransformInfo.transformType & (kUniformScaleTransform | kNonUniformScaleTransform)) == 0)
    return;
  Matrix4x4f scaleMatrix;
  float uniformScale = 1.0f;
  m_TransformInfo.transformType =
    transform.CalculateMatrixAndScale(m_TransformInfo.worldMatrix, scaleMatrix, uniformScale);
  // Lets users of the matrix undo a uniform scale: a scale of 2 gives 0.5.
  m_TransformInfo.invScale = 1.0f / uniformScale;
  if ((m_TransformInfo.transformType & kNonUniformScaleTransform) != 0)
  {
    // The box is refilled before it is scaled, so that the scale goes in once. A half-width of 1
    // under a scale of 2 must become 2; scaling the cached 2 again would give 4.
    UpdateLocalAABB();
    m_TransformInfo.localAABB = TransformAABB(m_TransformInfo.localAABB, scaleMatrix);
  }
}

Vector3f Renderer::GetLightProbeInterpolationPosition(const TransformInfo* info)
{
  // The anchor wins over any bounds. Next comes the centre of the info passed in, then the
  // renderer's own box.
  if (Transform* anchor = m_LightProbeAnchor.Dereference())
    return anchor->GetPosition();
  if (info != nullptr)
    return info->worldAABB.GetCenter();
  const AABB& bounds = GetWorldAABB();
  // Box values that are not finite fall back to the origin, so that no NaN reaches the probe
  // lookup from here.
  if (IsFinite(bounds.GetCenter()) && IsFinite(bounds.GetExtent()))
    return bounds.GetCenter();
  return Vector3f::zero;
}

void Renderer::SetLightmapTilingOffset(const Vector4f& tilingOffset)
{
  if (!(tilingOffset == m_LightmapTilingOffset))
    m_LightmapTilingOffset = tilingOffset;
}

MaterialPropertyBlock& Renderer::GetPropertyBlock()
{
  if (!m_PropertyBlock)
  {
    m_PropertyBlock = std::make_unique<MaterialPropertyBlock>();
    // The base class keeps the raw address. SetPropertyBlock copies into this same object, so the
    // address holds until ClearPropertyBlock.
    SetCustomProperties(m_PropertyBlock.get());
  }
  return *m_PropertyBlock;
}

void Renderer::SetPropertyBlock(const MaterialPropertyBlock* block)
{
  if (block == nullptr)
  {
    ClearPropertyBlock();
    return;
  }
  GetPropertyBlock() = *block;
}

void Renderer::ClearPropertyBlock()
{
  // The base class lets go of the pointer before the block is freed.
  SetCustomProperties(nullptr);
  m_PropertyBlock.reset();
}

// --- Bounds helpers ----------------------------------------------------------------------

bool CalculateWorldAABB(GameObject& gameObject, AABB& out)
{
  if (Renderer* renderer = UsableRenderer(gameObject))
  {
    out = renderer->GetWorldAABB();
    return true;
  }
  // Also reached when a renderer exists but is hidden or its game object is inactive; the mesh box
  // is then carried to world space by the object's own transform.
  Mesh* mesh = FilterMesh(gameObject);
  Transform* transform = gameObject.QueryComponent<Transform>();
  if (mesh != nullptr && transform != nullptr)
  {
    out = TransformAABB(mesh->GetBounds(), transform->GetLocalToWorldMatrix());
    return true;
  }
  out = AABB::zero;
  return false;
}

bool CalculateLocalAABB(GameObject& gameObject, AABB& out)
{
  Transform* transform = gameObject.QueryComponent<Transform>();
  if (Renderer* renderer = UsableRenderer(gameObject); renderer != nullptr && transform != nullptr)
  {
    const TransformInfo& info = renderer->GetTransformInfo();
    Matrix4x4f toLocal;
    // The info's box belongs to the info's matrix, which may come from a batch root, so it goes
    // through world space into the object's space. With the root at x = 10 and the object at x =
    // 12, both unrotated and unscaled, a box centre at 3 is 13 in the world and 1 locally.
    MultiplyMatrices4x4(transform->GetWorldToLocalMatrix(), info.worldMatrix, toLocal);
    out = TransformAABB(info.localAABB, toLocal);
    return true;
  }
  if (Mesh* mesh = FilterMesh(gameObject))
  {
    out = mesh->GetBounds();
    return true;
  }
  out = AABB::zero;
  return false;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Renderer)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Pipeline)
