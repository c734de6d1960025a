/*
 * Works through queued path requests one at a time on a single search object. A request claims a
 * free slot and gets a handle; later updates start its search, carry it across calls as far as the
 * iteration budget allows, and store the polygons in the slot's own buffer. The caller polls with
 * the handle, then collects the result, which empties the slot. Initialisation must succeed first:
 * without the search object requests are refused and updates do nothing.
 */
#include "External/Recast/DetourCrowd/DetourPathQueue.h"

#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{
namespace
{
// Updates a finished result outlives unread.
constexpr int kMaxKeepAlive = 2;

inline bool Finished(dtStatus status) { return dtStatusSucceed(status) || dtStatusFailed(status); }
} // namespace

dtPathQueue::~dtPathQueue() { purge(); }

// Slots lose their handles along with their buffers, so a handle from before an init finds nothing
// afterwards. m_nextHandle runs on, which keeps new requests from repeating recent handles.
void dtPathQueue::purge()
{
  dtFreeNavMeshQuery(m_navquery);
  m_navquery = nullptr;
  for (PathQuery& q : m_queue)
  {
    dtFree(q.path, DT_ALLOC_PERM);
    q.path = nullptr;
    q.ref = DT_PATHQ_INVALID;
    q.status = 0;
  }
  m_maxPathSize = 0;
}

bool dtPathQueue::init(int maxPathSize, int maxSearchNodes, const dtNavMesh* nav)
{
  purge();
  if (maxPathSize <= 0)
    return false;
  m_navquery = dtAllocNavMeshQuery();
  if (!m_navquery || dtStatusFailed(m_navquery->init(nav, maxSearchNodes)))
  {
    purge();
    return false;
  }
  for (PathQuery& q : m_queue)
  {
    q.path = static_cast<dtPolyRef*>(dtAlloc(sizeof(dtPolyRef) * size_t(maxPathSize), DT_ALLOC_PERM));
    if (!q.path)
    {
      purge();
      return false;
    }
    q.npath = 0;
  }
  m_maxPathSize = maxPathSize;
  m_queueHead = 0;
  return true;
}

void dtPathQueue::update(int maxIters)
{
  if (!m_navquery)
    return;
  int iterCount = maxIters;
  for (int i = 0; i < MAX_QUEUE; ++i)
  {
    PathQuery& q = m_queue[m_queueHead % MAX_QUEUE];
    if (q.ref == DT_PATHQ_INVALID)
    {
      ++m_queueHead;
      continue;
    }
    if (Finished(q.status))
    {
      // A finished slot ages by one per visit: with a limit of 2, two visits raise keepAlive to 1
      // and 2, and the third, reaching 3, frees the slot.
      if (++q.keepAlive > kMaxKeepAlive)
      {
        q.ref = DT_PATHQ_INVALID;
        q.status = 0;
      }
      ++m_queueHead;
      continue;
    }
    if (q.status == 0)
      q.status = m_navquery->initSlicedFindPath(q.startRef, q.endRef, q.startPos, q.endPos, &q.filter);
    if (dtStatusInProgress(q.status))
    {
      int iters = 0;
      q.status = m_navquery->updateSlicedFindPath(iterCount, &iters);
      iterCount -= iters;
    }
    if (dtStatusSucceed(q.status))
      q.status = m_navquery->finalizeSlicedFindPath(q.path, &q.npath, m_maxPathSize);
    // Once the budget is spent the head stays put, so the next update resumes this same search.
    // Moving on would start another search on m_navquery and overwrite the unfinished one.
    if (iterCount <= 0)
      break;
    ++m_queueHead;
  }
}

dtPathQueueRef dtPathQueue::request(dtPolyRef startRef, dtPolyRef endRef, const float* startPos, const float* endPos,
                                    const dtQueryFilter* filter)
{
  PathQuery* q = findSlot(DT_PATHQ_INVALID);
  if (!q || !filter || !m_navquery)
    return DT_PATHQ_INVALID;
  q->ref = m_nextHandle;
  // Zero marks a free slot, so the handle after 0xFFFFFFFF is 1.
  if (++m_nextHandle == DT_PATHQ_INVALID)
    m_nextHandle = 1;
  q->startRef = startRef;
  q->endRef = endRef;
  dtVcopy(q->startPos, startPos);
  dtVcopy(q->endPos, endPos);
  q->filter = *filter;
  q->status = 0;
  q->npath = 0;
  q->keepAlive = 0;
  return q->ref;
}

dtPathQueue::PathQuery* dtPathQueue::findSlot(dtPathQueueRef ref)
{
  for (PathQuery& q : m_queue)
    if (q.ref == ref)
      return &q;
  return nullptr;
}

dtStatus dtPathQueue::getRequestStatus(dtPathQueueRef ref) const
{
  if (ref == DT_PATHQ_INVALID)
    return DT_FAILURE;
  for (const PathQuery& q : m_queue)
    if (q.ref == ref)
      return q.status;
  return DT_FAILURE;
}

dtStatus dtPathQueue::getPathResult(dtPathQueueRef ref, dtPolyRef* path, int* pathSize, int maxPath)
{
  // Handle 0 is screened out first because findSlot(0) would return a free slot.
  PathQuery* q = ref == DT_PATHQ_INVALID ? nullptr : findSlot(ref);
  if (!q)
    return DT_FAILURE;
  // Reading a running search would hand back an empty path as a success.
  if (!Finished(q->status))
    return DT_IN_PROGRESS;
  const int n = dtMax(0, dtMin(q->npath, maxPath));
  for (int i = 0; i < n; ++i)
    path[i] = q->path[i];
  *pathSize = n;
  q->ref = DT_PATHQ_INVALID;
  q->status = 0;
  return DT_SUCCESS;
}

} // namespace BrimoDetour
