#pragma once
// The level-of-detail manager's global bias and maximum LOD level, which the
// quality levels set. LOD groups are not part of the player yet; when they
// are, they read these two values when choosing a level.

#include <cstdint>

class LODGroupManager
{
public:
  void SetLODBias(float bias) { m_LODBias = bias; }
  float GetLODBias() const { return m_LODBias; }
  void SetMaximumLOD(int32_t level) { m_MaximumLOD = level; }
  int32_t GetMaximumLOD() const { return m_MaximumLOD; }

private:
  float m_LODBias = 1.0f;
  int32_t m_MaximumLOD = 0;
};

inline LODGroupManager& GetLODGroupManager()
{
  static LODGroupManager manager;
  return manager;
}
