/*
 * Turns level heights into switching distances when a group is added or changed, then compares
 * them with the camera at each culling. Masks, fades and records sit in three parallel arrays
 * sharing one index, so they grow, shrink and move together. CalculateLODMasks must run for a
 * camera before GetLODFade is asked about it, because the fade is read from that last result.
 */
#include "Runtime/Camera/LODGroupManager.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include "Runtime/Camera/CullingParameters.h"

namespace
{
  // Heights and biases at or below this would make distances infinite.
  constexpr float kMinimumHeight = 1e-6f;
  // Transition heights at or below this give no fade band.
  constexpr float kMinimumTransitionHeight = 0.00001f;

  // The chosen mask and fade for a group once level i (bit) is chosen and u
  // is how far inside that level's distance the camera is.
  void ChooseLevel(uint8_t& mask, float& fade, uint32_t bit, float u, float fadeDistance)
  {
    // With a band of 2 and u at 0.5, level 0 gives mask 3 and fade 0.25. The fade falls from 1 at
    // the band's start towards 0 at the level's limit. For level 7 the second bit falls outside
    // the byte.
    if (fadeDistance != 0.0f && fadeDistance > u)
    {
      mask = uint8_t(bit | (bit << 1));
      fade = u / fadeDistance;
      return;
    }
    mask = uint8_t(bit);
    fade = 1.0f;
  }
}

int32_t LODGroupManager::AddLODGroup(LODGroup* group, const Levels& levels, const Vector3f& worldReferencePoint,
                                     float worldSize)
{
  const int32_t index = int32_t(m_Groups.size());
  m_LODMasks.push_back(0);
  m_LODFades.push_back(0.0f);
  m_Groups.push_back(CachedLODGroup());
  UpdateLODGroupParameters(index, group, levels, worldReferencePoint, worldSize);
  return index;
}

void LODGroupManager::UpdateLODGroupParameters(int32_t index, LODGroup* group, const Levels& levels,
                                               const Vector3f& worldReferencePoint, float worldSize)
{
  if (index <= 0 || index >= GetLODGroupCount())
    return;
  CachedLODGroup& record = m_Groups[size_t(index)];
  record.worldReferencePoint = worldReferencePoint;
  record.lodGroup = group;
  record.lodCount = int32_t(std::min<size_t>(levels.screenRelativeHeights.size(), kMaximumLODLevels));
  // World size 3 with heights 0.6, 0.3 and 0.1 gives distances 5, 10 and 30, so maxDistanceSqr is
  // 900. The largest is searched for because nothing here requires descending heights.
  float largest = 0.0f;
  for (int32_t i = 0; i < kMaximumLODLevels; ++i)
  {
    float distance = 0.0f;
    if (i < record.lodCount && levels.screenRelativeHeights[size_t(i)] > kMinimumHeight)
      distance = worldSize / levels.screenRelativeHeights[size_t(i)];
    record.lodDistances[i] = std::isfinite(distance) ? distance : 0.0f;
    largest = std::max(largest, record.lodDistances[i]);
  }
  record.maxDistanceSqr = largest * largest;

  // The band comes from level 0 alone and serves every transition.
  record.fadeDistance = 0.0f;
  const float transition = levels.transitionHeight;
  if (transition > kMinimumTransitionHeight && record.lodCount > 0)
  {
    const float h0 = levels.screenRelativeHeights[0];
    // A transition that reaches h0 would divide by zero or a negative number. With size 3, h0 0.6
    // and transition 0.1 the band is 3/0.5 - 3/0.6 = 1.
    if (h0 > kMinimumHeight && h0 - transition > kMinimumHeight)
    {
      const float band = worldSize / (h0 - transition) - worldSize / h0;
      record.fadeDistance = std::isfinite(band) ? band : 0.0f;
    }
  }
}

void LODGroupManager::SetWorldReferencePoint(int32_t index, const Vector3f& point)
{
  if (index > 0 && index < GetLODGroupCount())
    m_Groups[size_t(index)].worldReferencePoint = point;
}

LODGroup* LODGroupManager::RemoveLODGroup(int32_t index)
{
  if (index <= 0 || index >= GetLODGroupCount())
    return nullptr;
  const size_t last = m_Groups.size() - 1;
  LODGroup* moved = nullptr;
  if (size_t(index) != last)
  {
    moved = m_Groups[last].lodGroup;
    // Mask and fade move with the record, so the last computed results still match their groups.
    m_Groups[size_t(index)] = m_Groups[last];
    m_LODMasks[size_t(index)] = m_LODMasks[last];
    m_LODFades[size_t(index)] = m_LODFades[last];
  }
  m_Groups.pop_back();
  m_LODMasks.pop_back();
  m_LODFades.pop_back();
  return moved;
}

const uint8_t* LODGroupManager::CalculateLODMasks(const CullingParameters& parameters)
{
  // The field of view is in degrees, and dividing by 360 yields the half angle: 90 degrees gives k
  // = 2. A bias of 2 halves k, so levels last twice as far. In orthographic views k itself is
  // compared, and the camera's position plays no part.
  float k = parameters.isOrthographic ? 2.0f * parameters.orthoSize
                                      : 2.0f * std::tan(parameters.fieldOfView * float(M_PI) / 360.0f);
  k /= std::max(m_LODBias, kMinimumHeight);
  const float kSqr = k * k;
  const int32_t first = std::max(m_MaximumLOD, 0);

  for (size_t g = 1; g < m_Groups.size(); ++g)
  {
    const CachedLODGroup& record = m_Groups[g];
    uint8_t mask = 0;
    float fade = 0.0f;
    // The guard avoids a shift past the level bits; from first = 8 on, the loops below do not run
    // either, as lodCount is at most 8.
    uint32_t bit = first < kMaximumLODLevels ? 1u << first : 0u;
    if (parameters.isOrthographic)
    {
      for (int32_t i = first; i < record.lodCount; ++i, bit <<= 1)
      {
        if (record.lodDistances[i] > k)
        {
          ChooseLevel(mask, fade, bit, record.lodDistances[i] - k, record.fadeDistance);
          break;
        }
      }
    }
    else
    {
      // Squares are compared to spare a root per group. With k = 2 and the camera 4 away, rSqr is
      // 64; of distances 5, 10 and 30, the first whose square exceeds it is 10, so level 1 is
      // chosen.
      const float rSqr = kSqr * SqrMagnitude(record.worldReferencePoint - parameters.position);
      if (!(record.maxDistanceSqr < rSqr))
      {
        for (int32_t i = first; i < record.lodCount; ++i, bit <<= 1)
        {
          const float distance = record.lodDistances[i];
          if (distance * distance > rSqr)
          {
            // The square root only where a fade band may apply.
            const float u = record.fadeDistance != 0.0f ? distance - std::sqrt(rSqr) : 0.0f;
            ChooseLevel(mask, fade, bit, u, record.fadeDistance);
            break;
          }
        }
      }
    }
    // Mask 0 remains when the camera is beyond all usable distances, which hides the group.
    m_LODMasks[g] = mask;
    m_LODFades[g] = fade;
  }
  // The pointer leads into the member array, so adding or removing groups can invalidate it.
  return m_LODMasks.data();
}

float LODGroupManager::GetLODFade(int32_t index, uint32_t nodeMask) const
{
  if (nodeMask == 0 || index < 0 || index >= GetLODGroupCount())
    return kLODFadeNone;
  const uint32_t groupMask = m_LODMasks[size_t(index)];
  // A renderer listed in all the chosen levels stays visible throughout, so it does not fade. A
  // group mask of 0 also ends here.
  if ((groupMask & nodeMask) == groupMask)
    return kLODFadeNone;
  const float fade = m_LODFades[size_t(index)];
  // Between two levels the lower one fades out by the group's fade, the
  // other in; with one level its own renderers take the fade.
  const uint32_t ownBit = std::popcount(groupMask) >= 2 ? (groupMask & (~groupMask + 1u)) : groupMask;
  // With group mask 3 and fade 0.25, ownBit is 1: a level 0 renderer gets 0.25 and a level 1
  // renderer 0.75.
  const float value = (nodeMask & ownBit) != 0 ? fade : 1.0f - fade;
  return std::clamp(value, 0.0f, kLODFadeNone);
}
