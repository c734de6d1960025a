#pragma once
// dtPathCorridor is a crowd agent's list of polygons from where it stands
// (path[0]) to its target (the last entry), kept short and valid as the
// agent and its target move. Moves along the surface are merged into the
// list at either end; shortcuts found by rays or small searches replace its
// start. The path is stale once the mesh's change counter moved past the
// snapshot taken when it was set. Counts handed in are cut at the capacity.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMeshQuery.h"

namespace BrimoDetour
{

class dtPathCorridor
{
public:
  dtPathCorridor() = default;
  ~dtPathCorridor();
  dtPathCorridor(const dtPathCorridor&) = delete;
  dtPathCorridor& operator=(const dtPathCorridor&) = delete;
  // The crowd moves agents into bigger tables: the path buffer goes along.
  dtPathCorridor(dtPathCorridor&& other) noexcept;
  dtPathCorridor& operator=(dtPathCorridor&& other) noexcept;

  enum Flags : uint32_t
  {
    VALID = 1,
    PARTIAL = 2
  };

  bool init(const dtNavMesh* nav, int maxPath);
  void reset(dtPolyRef ref, const float* pos);
  void setCorridor(const float* target, const dtPolyRef* path, int npath, bool partial);
  void collapseToTarget();

  void setValid(bool on) { m_flags = on ? (m_flags | VALID) : (m_flags & ~uint32_t(VALID)); }
  bool isValid() const { return (m_flags & VALID) != 0; }
  bool isPartial() const { return (m_flags & PARTIAL) != 0; }
  // On forgets the change-counter snapshot; off renews it.
  void markStale(bool on);
  bool isStale() const;

  // Corners toward the target, without one the position stands on and
  // ending at the first off-mesh connection; flags and refs are required.
  int findCorners(float* cornerVerts, uint8_t* cornerFlags, dtPolyRef* cornerPolys, int maxCorners,
                  const dtNavMeshQuery* navquery, const dtQueryFilter* filter) const;
  void optimizePathVisibility(const float* next, float pathOptimizationRange, const dtNavMeshQuery* navquery,
                              const dtQueryFilter* filter);
  bool optimizePathTopology(dtNavMeshQuery* navquery, const dtQueryFilter* filter);
  void movePosition(const float* npos, dtNavMeshQuery* navquery, const dtQueryFilter* filter);
  void moveTargetPosition(const float* npos, dtNavMeshQuery* navquery, const dtQueryFilter* filter);
  bool moveOverOffmeshConnection(dtPolyRef offMeshConRef, dtPolyRef* refs, float* startPos, float* endPos,
                                 const dtNavMeshQuery* navquery);

  const float* getPos() const { return m_pos; }
  const float* getTarget() const { return m_target; }
  dtPolyRef getFirstPoly() const { return m_npath ? m_path[0] : 0; }
  dtPolyRef getLastPoly() const { return m_npath ? m_path[m_npath - 1] : 0; }
  const dtPolyRef* getPath() const { return m_path; }
  int getPathCount() const { return m_npath; }
  int getMaxPath() const { return m_maxPath; }
  uint32_t getFlags() const { return m_flags; }

  // Frees the path buffer (a removed agent keeps none); init makes the
  // corridor usable again.
  void release();

private:
  float m_pos[3] = { 0, 0, 0 };
  float m_target[3] = { 0, 0, 0 };
  const dtNavMesh* m_nav = nullptr;
  dtPolyRef* m_path = nullptr;
  int m_npath = 0;
  int m_maxPath = 0;
  uint32_t m_flags = VALID;
  uint32_t m_stateCounter = 0;
};

// Merges that return the new path count; nothing changes without a polygon
// common to both lists.
int dtMergeCorridorStartMoved(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited);
int dtMergeCorridorEndMoved(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited);
int dtMergeCorridorStartShortcut(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited);

} // namespace BrimoDetour
