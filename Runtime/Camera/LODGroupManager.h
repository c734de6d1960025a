#pragma once
// LODGroupManager: one compact record per registered LOD group, and for the
// camera being culled the level mask and fade of every group. The scene asks
// for the masks at the start of each collection and hides a renderer whose
// level bits miss its group's mask; the culler asks for each visible
// renderer's fade. The quality levels write the bias and the maximum level.
//
// Index 0 is a dummy entry that is never computed (mask 0): renderers of a
// disabled group are tagged with it and so never drawn.
//
// Input from data: level heights at or below 1e-6 are never chosen, a bias
// at or below 1e-6 counts as 1e-6, and a fade band that would reach past the
// first level is dropped, so no distance is infinite or NaN.
//
// Main thread only: every camera culls on the main thread.

#include <cstdint>
#include <span>
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class LODGroup;
struct CullingParameters;

inline constexpr int32_t kMaximumLODLevels = 8;
// The fade of a renderer that is not fading.
inline constexpr float kLODFadeNone = 0.999f;

struct CachedLODGroup
{
  Vector3f worldReferencePoint = Vector3f::zero;
  float maxDistanceSqr = 0.0f;
  // World size / screen-relative height of each level (0: never chosen).
  float lodDistances[kMaximumLODLevels] = {};
  int32_t lodCount = 0;
  float fadeDistance = 0.0f;
  LODGroup* lodGroup = nullptr;
};

// Construction and the two settings are inline: the quality settings, in a
// library below this one, write them without linking the culling code.
class LODGroupManager
{
public:
  LODGroupManager() : m_LODMasks(kMemRenderer), m_LODFades(kMemRenderer), m_Groups(kMemRenderer)
  {
    m_LODMasks.push_back(0);
    m_LODFades.push_back(0.0f);
    m_Groups.push_back(CachedLODGroup());
  }
  LODGroupManager(const LODGroupManager&) = delete;
  LODGroupManager& operator=(const LODGroupManager&) = delete;

  // What a group hands the manager about its levels.
  struct Levels
  {
    std::span<const float> screenRelativeHeights;
    float transitionHeight = 0.0f;
  };

  // Appends a record for group and returns its index (1 or more).
  int32_t AddLODGroup(LODGroup* group, const Levels& levels, const Vector3f& worldReferencePoint, float worldSize);
  void UpdateLODGroupParameters(int32_t index, LODGroup* group, const Levels& levels, const Vector3f& worldReferencePoint,
                                float worldSize);
  void SetWorldReferencePoint(int32_t index, const Vector3f& point);
  // Moves the last record into index and returns the group that moved (the
  // caller re-tags its renderers), or null when index was the last. An index
  // outside 1 .. count-1 changes nothing.
  LODGroup* RemoveLODGroup(int32_t index);

  // Chooses every group's mask and fade for the camera; returns the masks,
  // GetLODGroupCount() of them.
  const uint8_t* CalculateLODMasks(const CullingParameters& parameters);
  // The fade (0 .. 0.999) of a renderer with the level bits nodeMask in the
  // group; 0.999 for an index outside the records.
  float GetLODFade(int32_t index, uint32_t nodeMask) const;

  // Records including the dummy at index 0.
  int32_t GetLODGroupCount() const { return int32_t(m_Groups.size()); }
  const CachedLODGroup& GetRecord(int32_t index) const { return m_Groups[size_t(index)]; }
  uint8_t GetLODMask(int32_t index) const { return m_LODMasks[size_t(index)]; }
  float GetLODFadeValue(int32_t index) const { return m_LODFades[size_t(index)]; }

  void SetLODBias(float bias) { m_LODBias = bias; }
  float GetLODBias() const { return m_LODBias; }
  void SetMaximumLOD(int32_t level) { m_MaximumLOD = level; }
  int32_t GetMaximumLOD() const { return m_MaximumLOD; }

private:
  dynamic_array<uint8_t> m_LODMasks;
  dynamic_array<float> m_LODFades;
  dynamic_array<CachedLODGroup> m_Groups;
  float m_LODBias = 1.0f;
  int32_t m_MaximumLOD = 0;
};

inline LODGroupManager& GetLODGroupManager()
{
  static LODGroupManager manager;
  return manager;
}
