// Mesh skin data: the per-vertex bone influences and bind poses scripts set,
// the one- and two-bone forms CPU skinning reads, and the per-bone boxes the
// skinned mesh renderer bounds itself with. The derived forms are built on
// first request and dropped whenever the skin or the geometry changes.
#include "Runtime/Filters/Mesh/Mesh.h"

#include <algorithm>
#include <cstring>

#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
const char kBoneWeightsOutOfBounds[] =
  "Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";
const char kBindposesOutOfBounds[] = "Mesh.bindposes is out of bounds. The supplied array may not have a negative length.";
}

bool Mesh::SetBoneWeights(const BoneInfluence* weights, int32_t count)
{
  WaitOnRenderThreadUse();
  ClearCachedData();
  if (count == 0 || (weights == nullptr && count > 0))
  {
    m_Skin.clear_dealloc();
    return true;
  }
  if (count < 0 || uint32_t(count) != GetVertexCount())
  {
    ErrorStringObject(kBoneWeightsOutOfBounds, GetInstanceID());
    return false;
  }
  m_Skin.assign(weights, weights + count);
  NotifyObjectUsers(kOnDidModifyMesh);
  m_CachedBonesAABB.clear_dealloc();
  return true;
}

void Mesh::SetBindposes(const Matrix4x4f* matrices, int32_t count)
{
  if (count < 0)
  {
    ErrorStringObject(kBindposesOutOfBounds, GetInstanceID());
    return;
  }
  if (matrices == nullptr)
    count = 0;
  m_BindPose.assign(matrices, matrices + count);
}

const void* Mesh::GetBoneWeights(int32_t bonesPerVertex)
{
  if (m_Skin.empty())
    return nullptr;
  switch (bonesPerVertex)
  {
  case 1:
    if (m_CachedSkin1.empty())
    {
      m_CachedSkin1.resize_uninitialized(m_Skin.size());
      for (size_t i = 0; i < m_Skin.size(); ++i)
        m_CachedSkin1[i] = m_Skin[i].boneIndex[0];
    }
    return m_CachedSkin1.data();
  case 2:
    if (m_CachedSkin2.empty())
    {
      m_CachedSkin2.resize_uninitialized(m_Skin.size());
      for (size_t i = 0; i < m_Skin.size(); ++i)
      {
        const BoneInfluence& in = m_Skin[i];
        BoneInfluence2& out = m_CachedSkin2[i];
        const float sum = in.weight[0] + in.weight[1];
        // Two zero weights would give non-finite ones: the first bone takes all.
        if (sum == 0.0f)
        {
          out.weight[0] = 1.0f;
          out.weight[1] = 0.0f;
        }
        else
        {
          const float scale = 1.0f / sum;
          out.weight[0] = in.weight[0] * scale;
          out.weight[1] = in.weight[1] * scale;
        }
        out.boneIndex[0] = in.boneIndex[0];
        out.boneIndex[1] = in.boneIndex[1];
      }
    }
    return m_CachedSkin2.data();
  case 4:
    return m_Skin.data();
  default:
    return nullptr;
  }
}

const dynamic_array<MinMaxAABB>& Mesh::GetCachedBonesBounds()
{
  const size_t bones = m_BindPose.size();
  if (m_CachedBonesAABB.size() == bones)
    return m_CachedBonesAABB;
  // Every box starts empty: boxes kept from other bind poses would stay in the union.
  m_CachedBonesAABB.clear();
  m_CachedBonesAABB.resize_initialized(bones, MinMaxAABB());
  const uint8_t* positions = m_VertexData.GetChannelPointer(kShaderChannelVertex);
  if (positions == nullptr)
    return m_CachedBonesAABB;
  const uint32_t stride = m_VertexData.GetChannel(kShaderChannelVertex).stride;
  const size_t count = std::min<size_t>(GetVertexCount(), m_Skin.size());
  for (size_t v = 0; v < count; ++v)
  {
    Vector3f position;
    memcpy(&position, positions + v * stride, sizeof(position));
    const BoneInfluence& influence = m_Skin[v];
    for (int k = 0; k < 4; ++k)
    {
      const int32_t bone = influence.boneIndex[k];
      // Bone indices are not checked when set: one naming no bind pose adds nothing.
      if (influence.weight[k] > 0.0f && bone >= 0 && size_t(bone) < bones)
        m_CachedBonesAABB[size_t(bone)].Encapsulate(m_BindPose[size_t(bone)].MultiplyPoint3(position));
    }
  }
  return m_CachedBonesAABB;
}
