/*
 * Poses a mesh by its bones and keeps the bounds that follow them. PrepareSkin builds one job from
 * the cached mesh, its bone weights and the pose; UpdateAllSkinnedMeshes runs the jobs of the
 * listed renderers as a batch, and Render skins on the spot when no usable result is waiting.
 * Renderers with cloth take pass 0 into a memory copy that is handed to the cloth, and
 * UploadSkinnedVertices later moves that copy into the vertex buffer. The list holds renderers
 * that are visible, enabled and active, so a change to any of these has to be followed by
 * UpdateSkinnedListMembership.
 */
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"

#include <algorithm>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char* const kBindPoseMismatch = "Number of bind poses doesn't match number of bones in skinned mesh.";
const char* const kNoSkinInformation = "SkinnedMeshRenderer requires a mesh with skinning information.";

// Scratch below these sizes lives on the stack.
constexpr size_t kStackMatrixBytes = 1983;
// With 64-byte matrices, 1983 / 64 rounds down to 30, so a mesh with 31 bones is the first to use
// the heap.
constexpr size_t kStackMatrices = kStackMatrixBytes / sizeof(Matrix4x4f);
constexpr size_t kStackJobBytes = 1999;
// Also sizes the renderer list in UpdateAllSkinnedMeshes, so the jobs and their renderers move to
// the heap at the same count.
constexpr size_t kStackJobs = kStackJobBytes / sizeof(SkinMeshInfo);

// Transform-type bits.
constexpr int32_t kUniformScaleBit = 2;
constexpr int32_t kNonUniformScaleBit = 4;
// The one type bit UpdateTransformInfo passes on: mirroring flips the triangles' winding, and the
// world matrix stored beside it carries no scale to show it.
constexpr int32_t kOddNegativeScaleBit = 8;
// The dynamic vertex stream mode: the buffer is rewritten every frame.
constexpr int32_t kDynamicVertexStream = 1;

constexpr uint32_t ChannelBit(int32_t channel)
{
  return 1u << channel;
}

// The nodes live inside the renderers, so the list owns nothing and each renderer has to leave it
// before it dies.
IntrusiveList<SkinnedMeshRenderer>& SkinnedList()
{
  static IntrusiveList<SkinnedMeshRenderer> list;
  return list;
}

// The renderers the last cloth pass skinned, for UploadSkinnedVertices.
dynamic_array<SkinnedMeshRenderer*>& ClothCollected()
{
  static dynamic_array<SkinnedMeshRenderer*> collected(kMemRenderer);
  return collected;
}

void UpdateSkinnedMeshesHook()
{
  // Pass 1 covers the renderers without cloth; the cloth pass is not started from this hook.
  SkinnedMeshRenderer::UpdateAllSkinnedMeshes(1);
}

// Bytes of the channels of mask that come before channel in a vertex.
int32_t OffsetOfChannel(uint32_t mask, int32_t channel)
{
  // Channels are packed in index order and absent ones take no room. For a channel that is itself
  // absent the result is the place it would have had, which PrepareSkin relies on for its copy
  // offset.
  int32_t offset = 0;
  for (int32_t c = 0; c < channel; ++c)
    if ((mask & ChannelBit(c)) != 0)
      offset += GetVertexChannelSize(c);
  return offset;
}

// Stack memory for up to kStack elements, the heap beyond.
template<class T, size_t kStack>
class Scratch
{
public:
  Scratch(size_t count, MemLabelId label) : m_Heap(label)
  {
    m_Data = m_Stack;
    if (count > kStack)
    {
      // Heap elements are not initialized, so a user has to assign each one before reading it.
      m_Heap.resize_uninitialized(count);
      m_Data = m_Heap.data();
    }
  }
  T* data() { return m_Data; }
  T& operator[](size_t i) { return m_Data[i]; }

private:
  T m_Stack[kStack];
  dynamic_array<T> m_Heap;
  // May point into this object's own m_Stack, so a Scratch must not be copied or moved.
  T* m_Data;
};
}

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kSkinnedMeshRendererType, label, mode), m_Bones(kMemRenderer), m_SkinnedCopy(kMemSkinning),
    m_MeshNode(this), m_SkinnedListNode(this)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
  SetSkinnedCloth(nullptr);
  DeleteVBO();
  m_MeshNode.RemoveFromList();
  m_SkinnedListNode.RemoveFromList();
  // The cloth pass leaves bare pointers behind; without this erase UploadSkinnedVertices could
  // follow one to a destroyed renderer.
  dynamic_array<SkinnedMeshRenderer*>& collected = ClothCollected();
  collected.erase(std::remove(collected.begin(), collected.end(), this), collected.end());
}

void SkinnedMeshRenderer::InitializeClass()
{
  // Data saved under the first name is read into the field with the second.
  RegisterOldFieldName("SkinnedMeshRenderer", "m_LodMesh", "m_Mesh");
  RegisterOldFieldName("SkinnedMeshRenderer", "m_Animation", "m_DisableAnimationWhenOffscreen");
  RegisterMessageHandler(kClassID, kOnBecameVisible,
                         &MessageHandlerForMember<SkinnedMeshRenderer, &SkinnedMeshRenderer::OnBecameVisibleMessage>,
                         kOnBecameVisible.parameterKind);
  RegisterMessageHandler(kClassID, kOnBecameInvisible,
                         &MessageHandlerForMember<SkinnedMeshRenderer, &SkinnedMeshRenderer::OnBecameInvisibleMessage>,
                         kOnBecameInvisible.parameterKind);
  RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete,
                         &MessageHandlerForMember<SkinnedMeshRenderer, &SkinnedMeshRenderer::OnMeshDeleted>,
                         kOnDidModifyMeshDelete.parameterKind);
  RegisterMessageHandler(kClassID, kOnDidModifyMesh,
                         &MessageHandlerForMember<SkinnedMeshRenderer, &SkinnedMeshRenderer::OnMeshModified>,
                         kOnDidModifyMesh.parameterKind);
  GetPlayerLoopHooks().updateSkinnedMeshes = &UpdateSkinnedMeshesHook;
}

void SkinnedMeshRenderer::CleanupClass()
{
  // The hook goes first, so the player loop has no way into skinning once the lists are emptied.
  GetPlayerLoopHooks().updateSkinnedMeshes = nullptr;
  SkinnedList().clear();
  ClothCollected().clear();
}

// --- Object and component operations ---------------------------------------------------

void SkinnedMeshRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  // Loading fills m_Mesh without going through SetMesh, so the cached pointer and the mesh's user
  // list catch up here.
  UpdateCachedMesh();
  UpdateSkinnedListMembership(IsActive());
  TransformChanged();
}

void SkinnedMeshRenderer::Reset()
{
  Renderer::Reset();
  // Zero means that GetBonesPerVertex takes the count from the quality settings.
  m_Quality = 0;
  m_UpdateWhenOffscreen = false;
  m_AABB = AABB::zero;
}

void SkinnedMeshRenderer::Deactivate(DeactivateOperation operation)
{
  Renderer::Deactivate(operation);
  // Out of the scene no camera sees it, whether or not the notice reached
  // it on the way out; otherwise reactivation would rejoin the list unseen.
  if (m_VisibleInCamera)
    BecameInvisible();
  m_SkinnedListNode.RemoveFromList();
}

void SkinnedMeshRenderer::UpdateRenderer()
{
  const bool active = IsActive();
  // In these two cases the bounds hang on transforms other than this object's own, the bones or a
  // separate root bone, so they are marked as changed on each update.
  if (GetEnabled() && active && (m_UpdateWhenOffscreen || m_RootBone.GetInstanceID() != 0))
  {
    SetDirty(true);
    TransformChanged();
  }
  UpdateSkinnedListMembership(active);
  Renderer::UpdateRenderer();
}

void SkinnedMeshRenderer::BecameVisible()
{
  m_VisibleInCamera = true;
  if (m_UpdateWhenOffscreen || m_RootBone.GetInstanceID() != 0)
    SetTransformDirty();
  UpdateSkinnedListMembership(IsActive());
  // While unseen the renderer was out of the list, so its buffer may hold an old pose. The flag
  // makes Render skin at once if the frame's batch has already run.
  m_NeedsSkinning = true;
  // At a count of zero there is no earlier RendererBecameInvisible to balance.
  if (m_Cloth != nullptr && m_Cloth->GetInvisibleRendererCount() != 0)
    m_Cloth->RendererBecameVisible();
}

void SkinnedMeshRenderer::BecameInvisible()
{
  m_VisibleInCamera = false;
  UpdateSkinnedListMembership(IsActive());
  if (m_Cloth != nullptr)
    m_Cloth->RendererBecameInvisible();
}

void SkinnedMeshRenderer::UpdateSkinnedListMembership(bool active)
{
  // Comparing the wanted state with the node's real one makes repeated calls do nothing, so a
  // renderer is not pushed twice.
  const bool wanted = m_VisibleInCamera && GetEnabled() && active;
  if (wanted == m_SkinnedListNode.IsInList())
    return;
  if (wanted)
    SkinnedList().push_back(m_SkinnedListNode);
  else
    m_SkinnedListNode.RemoveFromList();
}

// --- Mesh, bones and settings ---------------------------------------------------------

void SkinnedMeshRenderer::SetMesh(PPtr<Mesh> mesh)
{
  m_Mesh = mesh;
  UpdateCachedMesh();
}

void SkinnedMeshRenderer::UpdateCachedMesh()
{
  Mesh* mesh = m_Mesh.Dereference();
  if (mesh == m_CachedMesh)
    return;
  // Makes the next PrepareSkin fill the vertex buffer again, since it still holds the old mesh.
  m_MeshChanged = true;
  m_CachedMesh = mesh;
  BoundsChanged();
  SetTransformDirty();
  // The node can sit in one mesh's user list at a time, so it leaves the old mesh before joining
  // the new one.
  m_MeshNode.RemoveFromList();
  if (mesh != nullptr)
    mesh->AddObjectUser(m_MeshNode);
}

void SkinnedMeshRenderer::SetBones(const dynamic_array<PPtr<Transform>>& bones)
{
  m_Bones.assign(bones.begin(), bones.end());
}

Transform& SkinnedMeshRenderer::GetActualRootBone() const
{
  // An unset root bone and one that no longer exists both fall back to the transform used for
  // rendering.
  if (Transform* root = m_RootBone.Dereference())
    return *root;
  return GetTransformForRendering();
}

int32_t SkinnedMeshRenderer::GetBonesPerVertex() const
{
  int32_t bones = m_Quality;
  if (bones == 0)
  {
    const QualitySettings* settings = GetQualitySettingsPtr();
    bones = settings != nullptr ? settings->GetCurrent().blendWeights : QualitySetting().blendWeights;
  }
  // Stored or scripted values other than 1, 2 and 4 take the nearest form
  // the kernels have, as the quality settings do.
  bones = std::clamp(bones, 1, 4);
  // A stored 7 becomes 4, -1 becomes 1, and 3 goes down to 2 rather than up to 4.
  return bones == 3 ? 2 : bones;
}

void SkinnedMeshRenderer::SetUpdateWhenOffscreen(bool update)
{
  m_UpdateWhenOffscreen = update;
  SetDirty(IsActive());
  BoundsChanged();
}

AABB SkinnedMeshRenderer::GetLocalBounds()
{
  if (m_UpdateWhenOffscreen)
    return GetTransformInfo().localAABB;
  return m_AABB;
}

void SkinnedMeshRenderer::SetLocalBounds(const AABB& bounds)
{
  m_AABB = bounds;
  // Explicit bounds cancel the pending computation in UpdateTransformInfo, which would otherwise
  // overwrite them.
  m_DirtyAABB = false;
  BoundsChanged();
}

// --- Bones and bounds -----------------------------------------------------------------

bool SkinnedMeshRenderer::GetBoneWorldMatrices(Matrix4x4f* out)
{
  // The output needs room for one matrix per bone. A missing bone gets identity, which keeps the
  // indices in step with the bind poses; the result is false when no bone exists, as with an empty
  // list.
  bool any = false;
  for (size_t i = 0; i < m_Bones.size(); ++i)
  {
    if (Transform* bone = m_Bones[i].Dereference())
    {
      out[i] = bone->GetLocalToWorldMatrix();
      any = true;
    }
    else
      out[i] = Matrix4x4f::identity;
  }
  return any;
}

bool SkinnedMeshRenderer::CalculateBoneMatrices(const Matrix4x4f& root, Matrix4x4f* pose)
{
  const size_t count = m_Bones.size();
  if (m_CachedMesh == nullptr || m_CachedMesh->GetBindPose().size() != count)
    return false;
  Scratch<Matrix4x4f, kStackMatrices> world(count, kMemSkinning);
  if (!GetBoneWorldMatrices(world.data()))
    return false;
  // For each bone the bind pose takes a vertex into the bone's space, the bone's matrix takes it
  // to the world, and root takes it into the space the result is wanted in.
  MultiplyMatrixArrayWithBase4x4(root, world.data(), m_CachedMesh->GetBindPose().data(), pose, count);
  return true;
}

bool SkinnedMeshRenderer::CalculateBoneBounds(const Matrix4x4f* boneMatrices, size_t boneCount, AABB& out)
{
  if (m_CachedMesh == nullptr)
    return false;
  // The boxes are in each bone's own space, so the caller passes plain bone matrices without bind
  // poses, and the result comes out in the space those matrices lead to.
  const dynamic_array<MinMaxAABB>& boxes = m_CachedMesh->GetCachedBonesBounds();
  // An influence naming a bone past the list has no matrix to follow.
  if (boxes.size() != boneCount || int64_t(m_CachedMesh->GetMaxBoneIndex()) >= int64_t(boneCount))
    return false;
  MinMaxAABB total;
  for (size_t i = 0; i < boneCount; ++i)
  {
    if (!boxes[i].IsValid())
      continue;
    // The total grows to cover each moved box: boxes from -1 to 1 on x, moved by 5 and by 8, give
    // 4 to 9. Invalid boxes add nothing, and if none is valid the caller gets false.
    const AABB moved = TransformAABB(AABB(boxes[i]), boneMatrices[i]);
    total.Encapsulate(moved.GetMin());
    total.Encapsulate(moved.GetMax());
  }
  if (!total.IsValid())
    return false;
  out = AABB(total);
  return true;
}

void SkinnedMeshRenderer::UpdateTransformInfo()
{
  Transform& root = GetActualRootBone();
  Vector3f position;
  Quaternionf rotation;
  const int32_t type = root.GetPositionRotationAndType(position, rotation);
  m_TransformInfo.transformType = type & kOddNegativeScaleBit;
  // Position and rotation only. PrepareSkin poses against a root without scale, so any scale is
  // already in the skinned vertices and must not be applied again when drawing.
  m_TransformInfo.worldMatrix.SetTR(position, rotation);
  m_TransformInfo.invScale = 1.0f;

  const size_t count = m_Bones.size();
  Scratch<Matrix4x4f, kStackMatrices> bones(count, kMemSkinning);
  // Bounds taken from the current pose. When no bone or box can be used, the stored m_AABB below
  // serves instead.
  if (m_UpdateWhenOffscreen)
  {
    AABB box;
    if (GetBoneWorldMatrices(bones.data()) && CalculateBoneBounds(bones.data(), count, box))
    {
      m_TransformInfo.worldAABB = box;
      m_TransformInfo.localAABB = InverseTransformAABB(box, position, rotation);
      return;
    }
  }
  if (m_DirtyAABB)
  {
    AABB box;
    bool computed = false;
    if (GetBoneWorldMatrices(bones.data()))
    {
      // The bones are brought into the root's full local space, scale included, because that is
      // the space m_AABB is kept in.
      const Matrix4x4f rootWorldToLocal = root.GetWorldToLocalMatrix();
      for (size_t i = 0; i < count; ++i)
        MultiplyMatrices4x4(rootWorldToLocal, bones[i], bones[i]);
      computed = CalculateBoneBounds(bones.data(), count, box);
    }
    m_AABB = computed ? box : AABB::zero;
    // A failed attempt leaves the flag set, so the next call tries again; until then the bounds
    // are the zero box.
    m_DirtyAABB = !computed;
  }
  // Without scale the root's local space is the same as the space of worldMatrix, so m_AABB can be
  // used unchanged.
  if ((type & (kUniformScaleBit | kNonUniformScaleBit)) == 0)
  {
    m_TransformInfo.localAABB = m_AABB;
    m_TransformInfo.worldAABB = TransformAABBByPosRot(m_AABB, position, rotation);
    return;
  }
  const Matrix4x4f rootLocalToWorld = root.GetLocalToWorldMatrix();
  m_TransformInfo.worldAABB = TransformAABB(m_AABB, rootLocalToWorld);
  // The inverse of position and rotation times the full matrix leaves just the scale. With the
  // root at x = 10 and scale 2, a box from -1 to 1 becomes -2 to 2 locally and 8 to 12 in the
  // world.
  Matrix4x4f toLocal;
  toLocal.SetTRInverse(position, rotation);
  MultiplyMatrices4x4(toLocal, rootLocalToWorld, toLocal);
  m_TransformInfo.localAABB = TransformAABB(m_AABB, toLocal);
}

// --- Skinning -------------------------------------------------------------------------

bool SkinnedMeshRenderer::SkinFitsBones(Mesh& mesh)
{
  const int64_t bones = int64_t(m_Bones.size());
  // A negative index would read before the pose array, one at the count past it.
  return int64_t(mesh.GetBindPose().size()) == bones && mesh.GetMinBoneIndex() >= 0 &&
         int64_t(mesh.GetMaxBoneIndex()) < bones;
}

void SkinnedMeshRenderer::DeleteVBO() { DeleteOwnedVBO(m_VBO); }

// Fills the job and returns true, or returns false with nothing to submit; failures after the pose
// was allocated release it first. A filled job points into the mesh's vertex data and, for a copy,
// into m_SkinnedCopy, so neither may be resized before the device has skinned it.
bool SkinnedMeshRenderer::PrepareSkin(SkinMeshInfo& job, uint32_t channels, uint32_t flags)
{
  // Cleared even when a check below fails, so this flag alone does not bring the same failure back
  // on the next draw.
  m_NeedsSkinning = false;
  Mesh* mesh = m_CachedMesh;
  if (mesh == nullptr || mesh->GetSkin().empty())
    return false;
  if (!SkinFitsBones(*mesh))
  {
    ErrorStringObject(kBindPoseMismatch, GetInstanceID());
    return false;
  }

  Transform& rootBone = GetActualRootBone();
  Matrix4x4f root;
  // The cloth pass removes just the root's position and so keeps world orientation. Otherwise the
  // root's rotation is removed too, matching the world matrix that UpdateTransformInfo sets.
  if ((flags & kSkinRootPositionOnly) != 0)
    root.SetTranslate(-rootBone.GetPosition());
  else
    root = rootBone.GetWorldToLocalMatrixNoScale();

  const int32_t bonesPerVertex = GetBonesPerVertex();
  // The weights come in a layout made for this number of influences, so compactSkin and
  // bonesPerVertex have to be set from the same value.
  const void* skin = mesh->GetBoneWeights(bonesPerVertex);
  if (skin == nullptr || !job.AllocatePose(int32_t(m_Bones.size())))
    return false;
  job.bonesPerVertex = bonesPerVertex;
  job.vertexCount = int32_t(mesh->GetVertexCount());
  job.compactSkin = skin;
  if (!CalculateBoneMatrices(root, job.cachedPose))
  {
    job.Release();
    return false;
  }

  GfxDevice& device = GetGfxDevice();
  // A buffer that is not marked as skinned output cannot take the result, so it is dropped and a
  // marked one is made below.
  if (m_VBO != nullptr && !m_VBO->IsSkinnedOutput())
    DeleteVBO();
  if (m_VBO == nullptr && (flags & kSkinNoOwnBuffer) == 0)
  {
    m_VBO = device.CreateVBO();
    if (m_VBO != nullptr)
    {
      m_VBO->SetVertexStreamMode(kDynamicVertexStream);
      m_VBO->MarkAsSkinnedOutput();
      // A new buffer holds nothing yet.
      m_MeshChanged = true;
    }
  }
  // A job into the copy can go on without a buffer; any other has nowhere to write.
  if (m_VBO == nullptr && (flags & kSkinIntoCopy) == 0)
  {
    job.Release();
    return false;
  }

  mesh->InitVertexBufferData(channels);
  VertexData& vertexData = mesh->GetVertexData();
  // Read back from the mesh rather than taken from the argument, because the mesh decides which
  // channels it really holds. The next batch asks for this same set.
  m_BufferChannels = vertexData.GetChannelMask();
  // The job reads one interleaved stream holding every channel, with the
  // position first.
  const StreamInfo& stream = vertexData.GetStream(0);
  if ((m_BufferChannels & ChannelBit(kShaderChannelVertex)) == 0 || stream.channelMask != m_BufferChannels ||
      stream.stride != vertexData.GetVertexSize())
  {
    job.Release();
    return false;
  }
  job.vertexData = &vertexData;
  job.inVertices = vertexData.GetDataPtr();
  job.inStride = job.outStride = int32_t(vertexData.GetVertexSize());
  job.inBytes = size_t(job.vertexCount) * size_t(job.inStride);

  // Sets the buffer up for this mesh before the device writes posed vertices into it. The missing
  // channels noted here are handed to the draw in Render.
  if (m_VBO != nullptr && (m_MeshChanged || m_VBO->IsVertexBufferLost()))
  {
    mesh->CopyToVBO(m_BufferChannels, m_BufferMissingChannels, *m_VBO);
    m_MeshChanged = false;
  }

  job.skinNormals = (m_BufferChannels & ChannelBit(kShaderChannelNormal)) != 0;
  job.skinTangents = (m_BufferChannels & ChannelBit(kShaderChannelTangent)) != 0;
  job.normalOffset = OffsetOfChannel(m_BufferChannels, kShaderChannelNormal);
  job.tangentOffset = OffsetOfChannel(m_BufferChannels, kShaderChannelTangent);
  // The bytes between the normal and the tangent are copied unchanged. With a 12-byte position,
  // 12-byte normal, 8-byte UV and 16-byte tangent, the stride is 48, copyOffset is 24 and copySize
  // is 48 - 24 - 16 = 8.
  job.copyOffset = job.normalOffset + (job.skinNormals ? GetVertexChannelSize(kShaderChannelNormal) : 0);
  job.copySize = job.inStride - job.copyOffset - (job.skinTangents ? GetVertexChannelSize(kShaderChannelTangent) : 0);

  if ((flags & kSkinIntoCopy) != 0)
  {
    m_SkinnedCopy.resize_uninitialized(vertexData.GetDataSize());
    job.outVertices = m_SkinnedCopy.data();
    job.outBytes = m_SkinnedCopy.size();
  }
  return true;
}

bool SkinnedMeshRenderer::SkinMeshImmediate(uint32_t channels)
{
  GfxDevice& device = GetGfxDevice();
  // The number is taken before the work and the fence inserted after it, so waiting on the mesh's
  // fence covers the skinning that reads its vertices. Begin, end and insert run even when
  // preparing failed, which keeps the calls paired.
  const uint32_t fence = device.GetNextCPUFence();
  device.BeginSkinning(1);
  SkinMeshInfo job;
  const bool prepared = PrepareSkin(job, channels, 0);
  if (prepared)
  {
    m_CachedMesh->SetCPUFence(fence);
    device.SkinMesh(job, m_VBO);
  }
  device.EndSkinning();
  device.InsertCPUFence();
  return prepared;
}

void SkinnedMeshRenderer::UpdateAllSkinnedMeshes(int32_t pass)
{
  const bool clothPass = pass == 0;
  const uint32_t flags = clothPass ? kSkinIntoCopy | kSkinRootPositionOnly : kSkinPerFramePass;
  dynamic_array<SkinnedMeshRenderer*>& clothCollected = ClothCollected();
  // Cleared before the early return below, so UploadSkinnedVertices does not find the renderers of
  // an earlier pass when nothing is listed now.
  if (clothPass)
    clothCollected.clear();

  IntrusiveList<SkinnedMeshRenderer>& list = SkinnedList();
  const size_t candidates = list.size();
  if (candidates == 0 || !IsGfxDevice())
    return;
  Scratch<SkinMeshInfo, kStackJobs> jobs(candidates, kMemTempAlloc);
  Scratch<SkinnedMeshRenderer*, kStackJobs> taken(candidates, kMemTempAlloc);
  size_t count = 0;
  // The second limit keeps count inside the arrays, which were sized before the loop.
  for (IntrusiveList<SkinnedMeshRenderer>::iterator it = list.begin(); it != list.end() && count < candidates; ++it)
  {
    SkinnedMeshRenderer& renderer = *it->GetData();
    // Each renderer belongs to one pass: those with cloth to pass 0, the rest to the other.
    if ((renderer.m_Cloth != nullptr) != clothPass)
      continue;
    SkinMeshInfo& job = jobs[count];
    // The slot may be raw heap memory or hold the leftovers of a renderer that failed to prepare,
    // since count moves on just after a success.
    job = SkinMeshInfo();
    if (!renderer.PrepareSkin(job, renderer.m_BufferChannels, flags))
      continue;
    taken[count++] = &renderer;
  }
  if (count == 0)
    return;

  GfxDevice& device = GetGfxDevice();
  const uint32_t fence = device.GetNextCPUFence();
  // The device is told how many jobs really follow, which is why they are all prepared first. One
  // fence then covers the whole batch.
  device.BeginSkinning(int32_t(count));
  for (size_t i = 0; i < count; ++i)
  {
    taken[i]->m_CachedMesh->SetCPUFence(fence);
    device.SkinMesh(jobs[i], clothPass ? nullptr : taken[i]->m_VBO);
  }
  device.EndSkinning();
  device.InsertCPUFence();

  if (!clothPass)
    return;
  for (size_t i = 0; i < count; ++i)
  {
    SkinnedMeshRenderer& renderer = *taken[i];
    const SkinMeshInfo& job = jobs[i];
    uint8_t* copy = renderer.m_SkinnedCopy.data();
    // The copy starts with the position, as PrepareSkin demanded, so its start serves as the
    // position pointer. Absent normals or tangents are passed as null, not as an offset into other
    // data.
    renderer.m_Cloth->SetSkinnedVertices(copy, job.skinNormals ? copy + job.normalOffset : nullptr,
                                         job.skinTangents ? copy + job.tangentOffset : nullptr, job.outStride,
                                         job.vertexCount);
    clothCollected.push_back(&renderer);
  }
}

void SkinnedMeshRenderer::UploadSkinnedVertices()
{
  for (SkinnedMeshRenderer* renderer : ClothCollected())
  {
    VBO* vbo = renderer->m_VBO;
    VertexBufferData mapped;
    if (vbo == nullptr || !vbo->MapVertexStream(mapped, 0))
      continue;
    void* destination = mapped.channel[kShaderChannelVertex];
    // Negative counts are taken as zero, and the smaller size wins: room for 100 vertices of 32
    // bytes takes 3200 bytes of a 4800-byte copy.
    const size_t room = size_t(std::max(mapped.vertexCount, 0)) * size_t(std::max(mapped.stride, 0));
    if (destination != nullptr)
      std::memcpy(destination, renderer->m_SkinnedCopy.data(), std::min(room, renderer->m_SkinnedCopy.size()));
    // A successful map is undone even when it gave no position pointer and nothing was copied.
    vbo->UnmapVertexStream(0);
  }
}

// --- Drawing --------------------------------------------------------------------------

void SkinnedMeshRenderer::Render(int32_t subsetIndex, const ChannelAssigns& channels)
{
  if (m_CachedMesh == nullptr)
    return;
  if (m_CachedMesh->GetSkin().empty())
  {
    ErrorStringObject(kNoSkinInformation, GetInstanceID());
    return;
  }
  uint32_t mask = channels.GetSourceMap();
  // Cloth needs normals even when the material does not ask for them.
  if (m_Cloth != nullptr)
    mask |= ChannelBit(kShaderChannelNormal);
  // In the usual frame none of these holds, because the batch has already posed the buffer.
  // Otherwise the mesh is skinned now, with the channels this draw needs, and the draw is dropped
  // if that fails.
  if (m_NeedsSkinning || m_MeshChanged || m_VBO == nullptr || m_VBO->IsVertexBufferLost())
  {
    if (!SkinMeshImmediate(mask) || m_VBO == nullptr)
      return;
  }
  GfxDevice& device = GetGfxDevice();
  if (const MaterialPropertyBlock* block = GetCustomProperties())
    device.SetMaterialPropertyBlock(*block);
  DrawVBOSubMesh(*m_VBO, *m_CachedMesh, channels, subsetIndex, m_BufferMissingChannels, -1);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)
