#pragma once
// dtPathQueue runs the crowd's path requests as sliced searches on a query
// of its own, spending a fixed budget of search iterations per update so
// that many agents asking in one frame do not stall it. Eight requests can
// be in flight; a finished result that nobody reads is dropped after a few
// updates. Each request keeps its own copy of the filter: the caller's
// filter may move or die while the search runs.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMeshQuery.h"

namespace BrimoDetour
{

typedef uint32_t dtPathQueueRef;
inline constexpr dtPathQueueRef DT_PATHQ_INVALID = 0;

class dtPathQueue
{
public:
  static constexpr int MAX_QUEUE = 8;

  dtPathQueue() = default;
  ~dtPathQueue();
  dtPathQueue(const dtPathQueue&) = delete;
  dtPathQueue& operator=(const dtPathQueue&) = delete;

  bool init(int maxPathSize, int maxSearchNodes, const dtNavMesh* nav);
  void update(int maxIters);

  // 0 when every slot is busy.
  dtPathQueueRef request(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                         const dtQueryFilter* filter);
  dtStatus getRequestStatus(dtPathQueueRef ref) const;
  // Frees the slot of a finished request; a running one answers
  // DT_IN_PROGRESS and keeps its slot.
  dtStatus getPathResult(dtPathQueueRef ref, dtPolyRef* path, int* pathSize, int maxPath);

  const dtNavMeshQuery* getNavQuery() const { return m_navquery; }
  // The next handle request hands out, and setting it (for wrap tests).
  dtPathQueueRef getNextHandle() const { return m_nextHandle; }
  void setNextHandle(dtPathQueueRef handle) { m_nextHandle = handle == DT_PATHQ_INVALID ? 1 : handle; }

private:
  struct PathQuery
  {
    dtPathQueueRef ref;
    float startPos[3], endPos[3];
    dtPolyRef startRef, endRef;
    dtPolyRef* path;
    int npath;
    dtStatus status;
    int keepAlive;
    dtQueryFilter filter;
  };
  PathQuery* findSlot(dtPathQueueRef ref);
  void purge();

  PathQuery m_queue[MAX_QUEUE] {};
  dtPathQueueRef m_nextHandle = 1;
  int m_maxPathSize = 0;
  int m_queueHead = 0;
  dtNavMeshQuery* m_navquery = nullptr;
};

} // namespace BrimoDetour
