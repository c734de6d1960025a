/*
 * Keeps a path of polygons between an agent and its target and repairs it as either end moves. The
 * first entry is the polygon the position is in and the last belongs to the target; both moves
 * walk along the mesh surface and splice the polygons crossed into that end of the path. The two
 * optimize methods replace the beginning with a shorter way when one is found. All splicing goes
 * through the three merge functions, which work in place and never exceed maxPath. A change
 * counter taken from the mesh tells whether the path may be out of date.
 */
#include "External/Recast/DetourCrowd/DetourPathCorridor.h"

#include <cmath>
#include <cstring>
#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{
namespace
{
// Indices of a polygon shared by both lists; -1 means that none was found.
struct Common
{
  int path = -1, visited = -1;
};

// The last (or first) path entry found in visited, with its earliest
// position there.
Common FindCommon(const dtPolyRef* path, int npath, const dtPolyRef* visited, int nvisited, bool lastInPath)
{
  Common c;
  for (int k = 0; k < npath; ++k)
  {
    // The direction decides how much of the path survives: searching from the back cuts off as
    // much of the start as possible, searching from the front as much of the end.
    const int i = lastInPath ? npath - 1 - k : k;
    for (int j = 0; j < nvisited; ++j)
      if (path[i] == visited[j])
      {
        c.path = i;
        c.visited = j;
        return c;
      }
  }
  return c;
}

// Puts req new entries before path[orig..npath), cut at maxPath; the caller
// writes the new entries. Returns the new count.
int MakeRoomAtStart(dtPolyRef* path, int npath, int maxPath, int orig, int& req)
{
  // req is lowered in place, so the caller writes no more entries than fit. With npath 5, maxPath
  // 6, orig 2 and req 4, the tail of 3 is cut to 2 and the result is 6.
  req = dtMin(req, maxPath);
  int size = dtMax(0, npath - orig);
  if (req + size > maxPath)
    size = maxPath - req;
  // Source and destination can overlap, in either direction.
  if (size > 0)
    std::memmove(path + req, path + orig, size_t(size) * sizeof(dtPolyRef));
  return req + size;
}
} // namespace

// Path 1 2 3 4 with visited 1 2 becomes 2 3 4, as the agent moved ahead. With visited 1 5 6 it
// becomes 6 5 1 2 3 4, leading back from where the agent now is. Without a shared polygon the path
// is left unchanged.
int dtMergeCorridorStartMoved(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited)
{
  const Common c = FindCommon(path, npath, visited, nvisited, true);
  if (c.path < 0)
    return npath;
  // The visited polygons back from the last one to the common one.
  int req = nvisited - c.visited;
  // The shared polygon is among the entries written below, so the kept tail starts just after it.
  const int n = MakeRoomAtStart(path, npath, maxPath, dtMin(c.path + 1, npath), req);
  for (int i = 0; i < req; ++i)
    path[i] = visited[(nvisited - 1) - i];
  return n;
}

// Path 1 2 3 with visited 3 7 becomes 1 2 3 7, and with visited 3 2 it shrinks to 1 2. Everything
// after the first shared polygon is replaced by what was visited after it.
int dtMergeCorridorEndMoved(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited)
{
  const Common c = FindCommon(path, npath, visited, nvisited, false);
  if (c.path < 0)
    return npath;
  const int ppos = c.path + 1, vpos = c.visited + 1;
  // May be zero or negative when the shared polygon is the last one visited or the path is full.
  const int count = dtMin(nvisited - vpos, maxPath - ppos);
  if (count > 0)
    std::memcpy(path + ppos, visited + vpos, size_t(count) * sizeof(dtPolyRef));
  return ppos + dtMax(count, 0);
}

// Here visited is a better route from the start, so it is copied in its own order: path 1 2 3 4
// with visited 1 5 4 becomes 1 5 4. If the shared polygon is the first one visited, there is
// nothing before it to put in.
int dtMergeCorridorStartShortcut(dtPolyRef* path, int npath, int maxPath, const dtPolyRef* visited, int nvisited)
{
  const Common c = FindCommon(path, npath, visited, nvisited, true);
  if (c.path < 0 || c.visited <= 0)
    return npath;
  int req = c.visited;
  const int n = MakeRoomAtStart(path, npath, maxPath, c.path, req);
  for (int i = 0; i < req; ++i)
    path[i] = visited[i];
  return n;
}

dtPathCorridor::~dtPathCorridor() { release(); }

dtPathCorridor::dtPathCorridor(dtPathCorridor&& other) noexcept { *this = static_cast<dtPathCorridor&&>(other); }

dtPathCorridor& dtPathCorridor::operator=(dtPathCorridor&& other) noexcept
{
  // Without this check, release would free the very buffer that is about to be taken over.
  if (this == &other)
    return *this;
  release();
  dtVcopy(m_pos, other.m_pos);
  dtVcopy(m_target, other.m_target);
  m_nav = other.m_nav;
  m_path = other.m_path;
  m_npath = other.m_npath;
  m_maxPath = other.m_maxPath;
  m_flags = other.m_flags;
  m_stateCounter = other.m_stateCounter;
  // Ownership of the buffer has moved, so the source must forget it or its destructor would free
  // it as well.
  other.m_path = nullptr;
  other.m_npath = other.m_maxPath = 0;
  return *this;
}

void dtPathCorridor::release()
{
  dtFree(m_path, DT_ALLOC_PERM);
  m_path = nullptr;
  m_npath = m_maxPath = 0;
}

// Frees any earlier path and allocates the new one. The path is empty until reset or setCorridor
// fills it, and the mesh is kept by pointer, so it has to outlive the corridor.
bool dtPathCorridor::init(const dtNavMesh* nav, int maxPath)
{
  release();
  if (!nav || maxPath <= 0)
    return false;
  m_path = static_cast<dtPolyRef*>(dtAlloc(sizeof(dtPolyRef) * size_t(maxPath), DT_ALLOC_PERM));
  if (!m_path)
    return false;
  m_nav = nav;
  m_maxPath = maxPath;
  m_npath = 0;
  m_flags = VALID;
  m_stateCounter = nav->getChangeCounter();
  return true;
}

// Shrinks the corridor to one polygon with position and target on the same spot. It does nothing
// before a successful init, which also guarantees room for this entry.
void dtPathCorridor::reset(dtPolyRef ref, const float* pos)
{
  if (!m_path)
    return;
  dtVcopy(m_pos, pos);
  dtVcopy(m_target, pos);
  m_path[0] = ref;
  m_npath = 1;
  m_flags = VALID;
  m_stateCounter = m_nav->getChangeCounter();
}

// Replaces path and target but leaves the position alone, so the first polygon should be the one
// the agent is in. The change counter is not touched either; markStale does that.
void dtPathCorridor::setCorridor(const float* target, const dtPolyRef* path, int npath, bool partial)
{
  dtVcopy(m_target, target);
  m_npath = dtClamp(npath, 0, m_maxPath);
  if (m_npath > 0)
    std::memcpy(m_path, path, sizeof(dtPolyRef) * size_t(m_npath));
  m_flags = partial ? (VALID | PARTIAL) : VALID;
}

void dtPathCorridor::collapseToTarget()
{
  dtVcopy(m_pos, m_target);
  if (m_npath > 0)
  {
    // The last polygon is the one that belongs to the target, so it becomes the whole path.
    m_path[0] = m_path[m_npath - 1];
    m_npath = 1;
  }
}

// Staleness is a stored count, not a flag: clearing it copies the mesh's present count, so any
// later change makes the corridor stale again.
void dtPathCorridor::markStale(bool on) { m_stateCounter = on ? 0 : (m_nav ? m_nav->getChangeCounter() : 0); }

// A corridor without a mesh counts as stale.
bool dtPathCorridor::isStale() const { return !m_nav || m_stateCounter != m_nav->getChangeCounter(); }

int dtPathCorridor::findCorners(float* cornerVerts, uint8_t* cornerFlags, dtPolyRef* cornerPolys, int maxCorners,
                                const dtNavMeshQuery* navquery, const dtQueryFilter*) const
{
  int ncorners = 0;
  if (m_npath <= 0 || maxCorners <= 0)
    return 0;
  navquery->findStraightPath(m_pos, m_target, m_path, m_npath, cornerVerts, cornerFlags, cornerPolys, &ncorners,
                             maxCorners);
  ncorners = dtClamp(ncorners, 0, maxCorners);

  // A corner the agent already stands on is no direction to steer toward.
  constexpr float kMinTargetDistSqr = 0.0001f;
  // An off-mesh connection is never skipped, even when the agent stands on its start, because it
  // still has to be crossed.
  int skip = 0;
  while (skip < ncorners && !(cornerFlags[skip] & DT_STRAIGHTPATH_OFFMESH_CONNECTION)
         && dtVdist2DSqr(&cornerVerts[skip * 3], m_pos) <= kMinTargetDistSqr)
    ++skip;
  if (skip > 0)
  {
    // The three arrays run in parallel and must be shifted by the same number of corners.
    ncorners -= skip;
    std::memmove(cornerVerts, cornerVerts + skip * 3, sizeof(float) * 3 * size_t(ncorners));
    std::memmove(cornerFlags, cornerFlags + skip, size_t(ncorners));
    std::memmove(cornerPolys, cornerPolys + skip, sizeof(dtPolyRef) * size_t(ncorners));
  }
  // Steering stops at an off-mesh connection's start.
  for (int i = 0; i < ncorners; ++i)
    if (cornerFlags[i] & DT_STRAIGHTPATH_OFFMESH_CONNECTION)
      return i + 1;
  return ncorners;
}

void dtPathCorridor::optimizePathVisibility(const float* next, float pathOptimizationRange,
                                            const dtNavMeshQuery* navquery, const dtQueryFilter* filter)
{
  if (m_npath <= 0)
    return;
  float dist = std::sqrt(dtVdist2DSqr(m_pos, next));
  // Too close to give a usable direction for the ray.
  if (dist < 0.01f)
    return;
  // Stretches the ray past next to about the full range: with range 30 and next 10 away, scale is
  // near 3. Capping dist keeps scale at 1 or more, so the goal never falls short of next.
  dist = dtMin(dist + 0.01f, pathOptimizationRange);
  const float scale = pathOptimizationRange / dist;
  const float goal[3] = { m_pos[0] + (next[0] - m_pos[0]) * scale, m_pos[1] + (next[1] - m_pos[1]) * scale,
                          m_pos[2] + (next[2] - m_pos[2]) * scale };
  constexpr int kMaxRes = 32;
  dtPolyRef res[kMaxRes];
  int nres = 0;
  float t = 0, norm[3];
  navquery->raycastWithRadius(m_path[0], m_pos, goal, filter, filter->getAgentRadius(), &t, nullptr, norm, res, &nres,
                              kMaxRes);
  // Only a ray that got practically all the way, and crossed into another polygon, proves a
  // straight shortcut.
  if (nres > 1 && t > 0.99f)
    m_npath = dtMergeCorridorStartShortcut(m_path, m_npath, m_maxPath, res, dtMin(nres, kMaxRes));
}

// Runs a small local search from the start toward the target and splices in what it finds. The
// path changes only if each stage succeeds, and a path under 3 polygons has nothing to shorten.
bool dtPathCorridor::optimizePathTopology(dtNavMeshQuery* navquery, const dtQueryFilter* filter)
{
  if (m_npath < 3)
    return false;
  constexpr int kMaxIter = 8, kMaxRes = 8;
  dtPolyRef res[kMaxRes];
  int nres = 0;
  dtStatus status = navquery->initSlicedFindPath(m_path[0], m_path[m_npath - 1], m_pos, m_target, filter);
  if (dtStatusFailed(status))
    return false;
  status = navquery->updateSlicedFindPath(kMaxIter, nullptr);
  // A search not reported as successful within these few iterations is dropped, which bounds the
  // cost of a call.
  if (!dtStatusSucceed(status))
    return false;
  status = navquery->finalizeSlicedFindPathPartial(m_path, m_npath, res, &nres, kMaxRes);
  if (!dtStatusSucceed(status) || nres <= 0)
    return false;
  m_npath = dtMergeCorridorStartShortcut(m_path, m_npath, m_maxPath, res, nres);
  return true;
}

void dtPathCorridor::movePosition(const float* npos, dtNavMeshQuery* navquery, const dtQueryFilter* filter)
{
  // An exact comparison in x-z: a change of height alone counts as no move.
  if (m_npath <= 0 || dtVdist2DSqr(m_pos, npos) == 0.0f)
    return;
  constexpr int kMaxVisited = 16;
  float result[3];
  dtPolyRef visited[kMaxVisited];
  int nvisited = 0;
  if (dtStatusFailed(navquery->moveAlongSurface(m_path[0], m_pos, npos, filter, result, visited, &nvisited,
                                                kMaxVisited)))
    return;
  // Merging comes before the height lookup, since only then is m_path[0] the polygon the agent
  // ended up in.
  m_npath = dtMergeCorridorStartMoved(m_path, m_npath, m_maxPath, visited, nvisited);
  // Starts from the old height, which remains if the lookup writes nothing.
  float h = m_pos[1];
  navquery->getPolyHeight(m_path[0], result, &h);
  result[1] = h;
  dtVcopy(m_pos, result);
}

// Counterpart of movePosition for the other end: it walks from the last polygon and merges there,
// but keeps the height the surface move returned.
void dtPathCorridor::moveTargetPosition(const float* npos, dtNavMeshQuery* navquery, const dtQueryFilter* filter)
{
  if (m_npath <= 0)
    return;
  constexpr int kMaxVisited = 16;
  float result[3];
  dtPolyRef visited[kMaxVisited];
  int nvisited = 0;
  if (dtStatusFailed(navquery->moveAlongSurface(m_path[m_npath - 1], m_target, npos, filter, result, visited,
                                                &nvisited, kMaxVisited)))
    return;
  m_npath = dtMergeCorridorEndMoved(m_path, m_npath, m_maxPath, visited, nvisited);
  dtVcopy(m_target, result);
}

bool dtPathCorridor::moveOverOffmeshConnection(dtPolyRef offMeshConRef, dtPolyRef* refs, float* startPos,
                                               float* endPos, const dtNavMeshQuery* navquery)
{
  // The connection needs a polygon before it to be entered from.
  int at = 1;
  while (at < m_npath && m_path[at] != offMeshConRef)
    ++at;
  if (at >= m_npath)
    return false;
  // refs is filled before the end points are looked up, so it can be written even when the result
  // is false; position and path change only on success.
  refs[0] = m_path[at - 1];
  refs[1] = offMeshConRef;
  const dtNavMesh* nav = navquery->getAttachedNavMesh();
  if (!nav || dtStatusFailed(nav->getOffMeshConnectionPolyEndPoints(refs[0], refs[1], startPos, endPos)))
    return false;
  // The agent lands past the connection: a path that still began with it
  // would hold the agent at the connection's end, since a move along the
  // surface cannot leave a connection polygon. A connection that ends the
  // path stays, so that the path is never empty.
  const int drop = at + 1 < m_npath ? at + 1 : at;
  // With connection 9, path 1 2 9 3 4 becomes 3 4, while 1 2 9 keeps just 9. The count is lowered
  // first because the move below copies exactly the entries that remain.
  m_npath -= drop;
  std::memmove(m_path, m_path + drop, sizeof(dtPolyRef) * size_t(m_npath));
  dtVcopy(m_pos, endPos);
  return true;
}

} // namespace BrimoDetour
