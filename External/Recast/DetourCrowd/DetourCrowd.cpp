/*
 * Steers a crowd of agents over a navigation mesh. An agent is a slot number that indexes the
 * agents, filters and animations alike; these tables grow together, and init must succeed before
 * agents are added. Targets arrive as move requests, which update turns into corridors through a
 * sliced path search. Each update then finds neighbours and corners, chooses velocities, moves the
 * agents, pushes overlapping ones apart and puts them back on the mesh. Neighbour entries index
 * the active list rebuilt at the start of each update, so they mean nothing beyond it.
 */
#include "External/Recast/DetourCrowd/DetourCrowd.h"

#include <cmath>
#include <cstring>
#include <new>
#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{
namespace
{
// Given both to the path queue and to each agent's corridor.
constexpr int kCorridorPath = 256;
constexpr int kPathQueueNodes = 4096;
constexpr int kCrowdQueryNodes = 512;
constexpr int kMaxNeighbourIds = 64;
constexpr int kMaxMoveVisited = 16;
// Walking time an agent gathers, in the units of dt, before its corridor is due for a topology
// pass.
constexpr float kTopologyOptTime = 0.5f;
constexpr int kTopologyOptPerUpdate = 1;
// A multiple of the agent's radius: an agent of radius 0.5 starts a link within 1.125 of its
// corner.
constexpr float kOffMeshTriggerRadius = 2.25f;
// Also a multiple of the radius: an agent of radius 0.5 keeps away from neighbours closer than
// 1.25.
constexpr float kSeparationDist = 2.5f;
constexpr float kSeparationWeight = 0.7f;
constexpr float kCollisionResolveFactor = 0.7f;
constexpr int kCollisionIterations = 4;
// Multiplied by the radius too, so radius 0.5 looks 15 ahead for a short cut.
constexpr float kVisibilityRange = 30.0f;
constexpr float kFarAway = 3.4028235e38f;

// Hands out raw memory and runs no constructors. Callers construct or fill the elements themselves
// and must handle null.
template<class T>
T* AllocArray(int n)
{
  return static_cast<T*>(dtAlloc(sizeof(T) * size_t(n), DT_ALLOC_PERM));
}

float Len2D(const float* v) { return std::sqrt(v[0] * v[0] + v[2] * v[2]); }

// The x-z direction from pos toward target, unit length (zero when they meet).
void DirectionTo(float* dir, const float* target, const float* pos)
{
  // The height is dropped before normalising, so a target up a slope still gives a full-length x-z
  // direction.
  dtVsub(dir, target, pos);
  dir[1] = 0;
  dtVnormaliseSafe(dir);
}

// Heads for the first corner while turning early toward the second.
void SmoothSteerDirection(const dtCrowdAgent* ag, float* dir)
{
  dir[0] = dir[1] = dir[2] = 0;
  if (!ag->ncorners)
    return;
  // With a single corner both vectors are the same, and the result is simply the direction to that
  // corner.
  const int ip1 = dtMin(1, ag->ncorners - 1);
  float d0[3], d1[3];
  dtVsub(d0, &ag->cornerVerts[0], ag->npos);
  dtVsub(d1, &ag->cornerVerts[ip1 * 3], ag->npos);
  d0[1] = d1[1] = 0;
  const float len0 = Len2D(d0), len1 = Len2D(d1);
  // Avoids dividing by almost nothing when the agent stands on that corner.
  if (len1 > 0.001f)
    dtVscale(d1, d1, 1.0f / len1);
  // With corners at (4, 0) and (4, 3) from the agent, d1 is (0.8, 0.6) and len0 is 4, which gives
  // (2.4, -1.2): the agent swings out to the side away from the second corner and takes the turn
  // in a wider curve.
  dir[0] = d0[0] - d1[0] * len0 * 0.5f;
  dir[2] = d0[2] - d1[2] * len0 * 0.5f;
  // At an off-mesh corner the agent stands on both terms cancel.
  dtVnormaliseSafe(dir);
}
} // namespace

// The object is built in memory from dtAlloc, so it must be given back through dtFreeCrowd and not
// with delete.
dtCrowd* dtAllocCrowd()
{
  void* mem = dtAlloc(sizeof(dtCrowd), DT_ALLOC_PERM);
  return mem ? new (mem) dtCrowd : nullptr;
}

void dtFreeCrowd(dtCrowd* ptr)
{
  if (!ptr)
    return;
  ptr->~dtCrowd();
  dtFree(ptr, DT_ALLOC_PERM);
}

dtCrowd::~dtCrowd() { purge(); }

// Releases the tables sized by the capacity. It also zeroes the capacity and both counts, so grow
// has to save the request count before calling it.
void dtCrowd::freeTables()
{
  // m_capacity is the number of constructed agents, so it must still be the old value here.
  if (m_agents)
    for (int i = 0; i < m_capacity; ++i)
      m_agents[i].~dtCrowdAgent();
  dtFree(m_agents, DT_ALLOC_PERM);
  dtFree(m_activeAgents, DT_ALLOC_PERM);
  dtFree(m_agentAnims, DT_ALLOC_PERM);
  dtFree(m_filters, DT_ALLOC_PERM);
  dtFree(m_moveRequests, DT_ALLOC_PERM);
  m_agents = nullptr;
  m_activeAgents = nullptr;
  m_agentAnims = nullptr;
  m_filters = nullptr;
  m_moveRequests = nullptr;
  m_capacity = 0;
  m_nactive = 0;
  m_nmoveRequests = 0;
}

// Clears each pointer once its object is freed, so init can start over on a crowd that was used
// before or only half built. The mesh itself is only forgotten, not freed.
void dtCrowd::purge()
{
  freeTables();
  dtFreeProximityGrid(m_grid);
  m_grid = nullptr;
  dtFreeObstacleAvoidanceQuery(m_obstacleQuery);
  m_obstacleQuery = nullptr;
  dtFree(m_pathResult, DT_ALLOC_PERM);
  m_pathResult = nullptr;
  dtFreeNavMeshQuery(m_navquery);
  m_navquery = nullptr;
  m_nav = nullptr;
}

// Builds the helpers first and the agent tables last. A false return can leave some helpers in
// place; update and addAgent test for the ones they need, and the next init or the destructor
// frees them.
bool dtCrowd::init(int capacity, float maxAgentRadius, dtNavMesh* nav, int pathIterations)
{
  purge();
  // A smaller radius would push the grid's cell size, radius times GRID_CELL_SCALE, below its
  // minimum. A NaN radius fails the comparison below and takes the minimum too.
  constexpr float minimumRadius = MIN_GRID_CELL_SIZE / GRID_CELL_SCALE;
  m_maxAgentRadius = maxAgentRadius >= minimumRadius ? maxAgentRadius : minimumRadius;
  m_pathIterations = pathIterations;
  // Extent of the search for a polygon under a new agent: a largest radius of 0.5 gives 1, 0.75
  // and 1.
  m_ext[0] = m_maxAgentRadius * 2.0f;
  m_ext[1] = m_maxAgentRadius * 1.5f;
  m_ext[2] = m_maxAgentRadius * 2.0f;

  m_obstacleQuery = dtAllocObstacleAvoidanceQuery();
  if (!m_obstacleQuery || !m_obstacleQuery->init(DT_CROWDAGENT_MAX_NEIGHBOURS, DT_CROWDAGENT_MAX_NEIGHBOURS))
    return false;

  // Every avoidance type starts with the same settings, until setObstacleAvoidanceParams replaces
  // them.
  for (dtObstacleAvoidanceParams& p : m_obstacleQueryParams)
  {
    p = dtObstacleAvoidanceParams {};
    p.velBias = 0.7f;
    p.weightDesVel = 1.0f;
    p.weightCurVel = 0.0f;
    p.weightSide = 0.8f;
    p.weightToi = 1.0f;
    p.weightTargetTime = 0.0f;
    p.horizTime = 2.0f;
    // Zero makes planVelocities choose adaptive sampling over the fixed grid.
    p.gridSize = 0;
    p.adaptiveDivs = 7;
    p.adaptiveRings = 3;
    p.adaptiveDepth = 3;
  }

  m_pathResult = AllocArray<dtPolyRef>(MAX_RESULT_PATH);
  if (!m_pathResult || !m_pathq.init(kCorridorPath, kPathQueueNodes, nav))
    return false;

  m_navquery = dtAllocNavMeshQuery();
  if (!m_navquery || dtStatusFailed(m_navquery->init(nav, kCrowdQueryNodes)))
    return false;
  m_nav = nav;
  m_nmoveRequests = 0;
  // Comes last because the grid built there takes its cell size from m_maxAgentRadius.
  return grow(capacity);
}

// Allocates the whole new set before touching the old one, so a failure leaves the crowd as it
// was. On success the agents live at new addresses, and pointers obtained earlier from getAgent or
// getFilter no longer hold.
bool dtCrowd::grow(int n)
{
  if (n <= m_capacity)
    return true;
  if (n > MAX_CAPACITY)
    return false;
  dtCrowdAgent* agents = AllocArray<dtCrowdAgent>(n);
  MoveRequest* requests = AllocArray<MoveRequest>(n);
  dtQueryFilter* filters = AllocArray<dtQueryFilter>(n);
  dtCrowdAgentAnimation* anims = AllocArray<dtCrowdAgentAnimation>(n);
  dtCrowdAgent** active = AllocArray<dtCrowdAgent*>(n);
  dtProximityGrid* grid = dtAllocProximityGrid();
  if (!agents || !requests || !filters || !anims || !active || !grid
      || !grid->init(n * 4, m_maxAgentRadius * GRID_CELL_SCALE))
  {
    // Nothing has been constructed in these arrays yet, so giving back the memory is enough.
    dtFree(agents, DT_ALLOC_PERM);
    dtFree(requests, DT_ALLOC_PERM);
    dtFree(filters, DT_ALLOC_PERM);
    dtFree(anims, DT_ALLOC_PERM);
    dtFree(active, DT_ALLOC_PERM);
    dtFreeProximityGrid(grid);
    return false;
  }
  // The grid's items need no copying, as each update fills it afresh.
  dtFreeProximityGrid(m_grid);
  m_grid = grid;

  for (int i = 0; i < n; ++i)
  {
    if (i < m_capacity)
    {
      // Moved instead of copied; the emptied original is destroyed later in freeTables.
      new (&agents[i]) dtCrowdAgent(static_cast<dtCrowdAgent&&>(m_agents[i]));
      filters[i] = m_filters[i];
      anims[i] = m_agentAnims[i];
      continue;
    }
    new (&agents[i]) dtCrowdAgent;
    new (&filters[i]) dtQueryFilter;
    anims[i] = dtCrowdAgentAnimation {};
  }
  if (m_nmoveRequests > 0)
    std::memcpy(requests, m_moveRequests, sizeof(MoveRequest) * size_t(m_nmoveRequests));
  // freeTables sets the count to zero, although the requests have already been copied across.
  const int requestCount = m_nmoveRequests;
  freeTables();
  m_agents = agents;
  m_moveRequests = requests;
  m_filters = filters;
  m_agentAnims = anims;
  // Left unfilled: freeTables has reset m_nactive, and the next update writes the list.
  m_activeAgents = active;
  m_nmoveRequests = requestCount;
  m_capacity = n;
  return true;
}

// A table that can still grow does not count as full, even when all its present slots are taken.
bool dtCrowd::isFull() const
{
  if (m_capacity < MAX_CAPACITY)
    return false;
  for (int i = 0; i < m_capacity; ++i)
    if (!m_agents[i].active)
      return false;
  return true;
}

const dtCrowdAgent* dtCrowd::getAgent(int idx) const { return validIndex(idx) ? &m_agents[idx] : nullptr; }

const dtCrowdAgentAnimation* dtCrowd::getAgentAnimation(int idx) const
{
  return validIndex(idx) ? &m_agentAnims[idx] : nullptr;
}

// Goes by the slots instead of m_activeAgents, so agents added or removed since the last update
// are reported correctly. Stops quietly at maxAgents.
int dtCrowd::getActiveAgents(const dtCrowdAgent** agents, int maxAgents) const
{
  int n = 0;
  for (int i = 0; i < m_capacity && n < maxAgents; ++i)
    if (m_agents[i].active)
      agents[n++] = &m_agents[i];
  return n;
}

// Copies the whole block and then caps the avoidance type, because planVelocities uses it as an
// array index without another check.
void dtCrowd::updateAgentParameters(int idx, const dtCrowdAgentParams* params)
{
  if (!validIndex(idx) || !params)
    return;
  dtCrowdAgentParams& p = m_agents[idx].params;
  p = *params;
  // The agent component narrows a script's 32-bit avoidance type to 8 bits.
  p.obstacleAvoidanceType = dtMin<uint8_t>(p.obstacleAvoidanceType, DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS - 1);
}

// Writes the position only and leaves the corridor alone; moveAgent is the call that moves both
// together.
void dtCrowd::setAgentPosition(int idx, const float* pos)
{
  if (validIndex(idx))
    dtVcopy(m_agents[idx].npos, pos);
}

void dtCrowd::setAgentVelocity(int idx, const float* vel)
{
  if (validIndex(idx))
    dtVcopy(m_agents[idx].vel, vel);
}

// Refreshes the slot's filter from the agent on each call, so a changed walkable mask takes effect
// at the next use. Code that needs the filter should come through here and not read m_filters
// directly.
dtQueryFilter* dtCrowd::getFilter(int idx)
{
  if (!validIndex(idx))
    return nullptr;
  dtQueryFilter* filter = &m_filters[idx];
  filter->setIncludeFlags(m_agents[idx].params.walkableMask);
  filter->setAgentRadius(m_agents[idx].queryRadius);
  return filter;
}

const dtObstacleAvoidanceParams* dtCrowd::getObstacleAvoidanceParams(int i) const
{
  return i >= 0 && i < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS ? &m_obstacleQueryParams[i] : nullptr;
}

void dtCrowd::setObstacleAvoidanceParams(int i, const dtObstacleAvoidanceParams* params)
{
  if (i >= 0 && i < DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS && params)
    m_obstacleQueryParams[i] = *params;
}

// Takes the first free slot, growing the table when there is none, and returns its index, or -1
// when there is no room or no polygon near pos.
int dtCrowd::addAgent(const float* pos, const dtCrowdAgentParams* params)
{
  if (!m_navquery || !m_navquery->getAttachedNavMesh() || !params)
    return -1;
  // An empty table has idx and capacity both at 0 and grows to one slot, then doubles from there.
  int idx = 0;
  while (idx < m_capacity && m_agents[idx].active)
    ++idx;
  // Doubling, but up to the last size the grid's ids allow rather than
  // stopping at the power of two below it.
  if (idx == m_capacity && (m_capacity >= MAX_CAPACITY || !grow(dtMin(dtMax(1, m_capacity * 2), MAX_CAPACITY))))
    return -1;

  // A temporary filter, since the slot has not yet received these parameters.
  dtQueryFilter filter;
  filter.setIncludeFlags(params->walkableMask);
  dtPolyRef ref = 0;
  float nearest[3];
  if (dtStatusFailed(m_navquery->findNearestPoly(pos, m_ext, &filter, &ref, nearest)) || !ref)
    return -1;

  dtCrowdAgent& ag = m_agents[idx];
  // Set up anew for each agent, because removeAgent releases the slot's corridor.
  if (!ag.corridor.init(m_nav, kCorridorPath))
    return -1;
  ag.corridor.reset(ref, nearest);
  ag.boundary.reset();
  updateAgentParameters(idx, params);

  ag.nneis = 0;
  std::memset(ag.disp, 0, sizeof(ag.disp));
  std::memset(ag.dvel, 0, sizeof(ag.dvel));
  std::memset(ag.vel, 0, sizeof(ag.vel));
  std::memset(ag.nvel, 0, sizeof(ag.nvel));
  std::memset(ag.avel, 0, sizeof(ag.avel));
  ag.ncorners = 0;
  // The agent starts on the mesh at the nearest point found, which may differ from pos.
  dtVcopy(ag.npos, nearest);
  ag.state = DT_CROWDAGENT_STATE_IDLE;
  // Set only after the steps that can fail, so a failed add leaves the slot free.
  ag.active = 1;
  ag.queryRadius = 0;
  ag.topologyOptTime = 0;
  ag.stopped = 0;
  ag.nearGoal = 0;
  ag.desiredSpeed = 0;
  ag.requestPending = 0;
  return idx;
}

void dtCrowd::removeAgent(int idx)
{
  if (!validIndex(idx))
    return;
  // Frees a link the agent may be holding and clears its animation, which addAgent does not reset.
  completeOffMeshLink(idx);
  // A request left behind would steer the next agent put into this slot.
  for (int i = m_nmoveRequests - 1; i >= 0; --i)
    if (m_moveRequests[i].idx == idx)
      removeRequest(i);
  m_agents[idx].requestPending = 0;
  m_agents[idx].active = 0;
  m_agents[idx].corridor.release();
}

dtCrowd::MoveRequest* dtCrowd::findRequest(int idx)
{
  for (int i = 0; i < m_nmoveRequests; ++i)
    if (m_moveRequests[i].idx == idx)
      return &m_moveRequests[i];
  return nullptr;
}

// Returns the agent's pending request or appends a new one. newState applies only to a new record;
// an existing one keeps its state, which is how an adjustment can join a search already under way.
dtCrowd::MoveRequest* dtCrowd::requestFor(int idx, uint8_t newState)
{
  if (m_agents[idx].requestPending)
    if (MoveRequest* req = findRequest(idx))
      return req;
  // The request table has as many entries as there are slots.
  if (m_nmoveRequests >= m_capacity)
    return nullptr;
  MoveRequest* req = &m_moveRequests[m_nmoveRequests++];
  std::memset(req, 0, sizeof(MoveRequest));
  req->idx = idx;
  req->state = newState;
  return req;
}

// Fills the gap with the last entry, so the order changes. Loops that remove while walking must
// run from the end, where the entry moved in has already been visited.
void dtCrowd::removeRequest(int i)
{
  m_nmoveRequests--;
  if (i != m_nmoveRequests)
    m_moveRequests[i] = m_moveRequests[m_nmoveRequests];
}

// Shared start of both target calls: checks the slot and the reference, finds the record and wakes
// the agent. An agent on an off-mesh link keeps that state, so a new order does not break off its
// crossing.
dtCrowd::MoveRequest* dtCrowd::beginRequest(int idx, dtPolyRef ref, uint8_t newState)
{
  if (!validIndex(idx) || !ref)
    return nullptr;
  MoveRequest* req = requestFor(idx, newState);
  if (!req)
    return nullptr;
  dtCrowdAgent& ag = m_agents[idx];
  if (ag.state != DT_CROWDAGENT_STATE_OFFMESH)
    ag.state = DT_CROWDAGENT_STATE_WALKING;
  ag.requestPending = 1;
  return req;
}

// Starts a search for a new target, or turns a pending request towards it.
bool dtCrowd::requestMoveTarget(int idx, dtPolyRef ref, const float* pos)
{
  MoveRequest* req = beginRequest(idx, ref, MR_REQUESTING);
  if (!req)
    return false;
  req->ref = ref;
  dtVcopy(req->pos, pos);
  req->pathqRef = DT_PATHQ_INVALID;
  // Needed for a reused record, whose state may still be that of the earlier search.
  req->state = MR_REQUESTING;
  // temp follows the target's polygon when the target is adjusted during the search; it begins
  // with the target alone.
  req->temp[0] = ref;
  req->ntemp = 1;
  // An adjustment aimed at the replaced target would drag the new one.
  req->aref = 0;
  return true;
}

// Only notes the new place. updateMoveRequests later drags either the corridor's end or the end of
// a running search to it.
bool dtCrowd::adjustMoveTarget(int idx, dtPolyRef ref, const float* pos)
{
  MoveRequest* req = beginRequest(idx, ref, MR_ADJUST);
  if (!req)
    return false;
  req->aref = ref;
  dtVcopy(req->apos, pos);
  return true;
}

void dtCrowd::resetMoveTarget(int idx)
{
  if (!validIndex(idx))
    return;
  dtCrowdAgent& ag = m_agents[idx];
  ag.ncorners = 0;
  // While this flag is down, updateMoveRequests marks the agent's requests as failed and drops
  // them.
  ag.requestPending = 0;
  // Shrinks the corridor to the polygon the agent stands on, with its own position as the target.
  ag.corridor.reset(ag.corridor.getFirstPoly(), ag.npos);
  ag.state = DT_CROWDAGENT_STATE_IDLE;
  std::memset(ag.dvel, 0, sizeof(ag.dvel));
  m_agentAnims[idx].active = 0;
}

// Installs a path found elsewhere. It tries to cut the path at the agent's polygon, then to walk
// back from the path's start, and otherwise leaves the agent idle with its corridor marked
// invalid.
void dtCrowd::setPath(int idx, const float* target, const dtPolyRef* path, int count, bool partial)
{
  if (!validIndex(idx))
    return;
  dtCrowdAgent& ag = m_agents[idx];
  m_agentAnims[idx].active = 0;
  ag.ncorners = 0;
  const dtPolyRef q = ag.corridor.getFirstPoly();
  if (path && count > 0)
  {
    int at = 0;
    // For path 7, 8, 9 and an agent in 8 the corridor becomes 8, 9. If the agent has no polygon
    // the path is taken from its start.
    if (q)
      while (at < count && path[at] != q)
        ++at;
    if (at < count)
    {
      ag.corridor.setCorridor(target, path + at, count - at, partial);
      ag.state = DT_CROWDAGENT_STATE_WALKING;
      return;
    }
    // The path starts elsewhere: walk back from its first polygon to where
    // the agent stands and keep the path when that reaches the agent's polygon.
    const float far[3] = { kFarAway, kFarAway, kFarAway };
    // The corridor begins at the path's first polygon for now, so that movePosition can link it to
    // the agent's place.
    ag.corridor.reset(path[0], far);
    ag.corridor.setCorridor(target, path, count, partial);
    ag.corridor.movePosition(ag.npos, m_navquery, getFilter(idx));
    if (ag.corridor.getFirstPoly() == q)
    {
      ag.state = DT_CROWDAGENT_STATE_WALKING;
      return;
    }
  }
  // The failed attempt has overwritten the corridor, so it is put back on the agent's own polygon.
  ag.corridor.reset(q, ag.npos);
  ag.corridor.setValid(false);
  ag.state = DT_CROWDAGENT_STATE_IDLE;
}

// Moves through the corridor, so the agent ends where the corridor got to, which need not be pos.
void dtCrowd::moveAgent(int idx, const float* pos)
{
  if (!validIndex(idx) || !m_navquery)
    return;
  dtCrowdAgent& ag = m_agents[idx];
  ag.corridor.movePosition(pos, m_navquery, getFilter(idx));
  dtVcopy(ag.npos, ag.corridor.getPos());
}

// Holds the speed at zero and pauses a link animation, but keeps the corridor and state, so resume
// carries on from the same place.
void dtCrowd::stop(int idx)
{
  if (validIndex(idx))
    m_agents[idx].stopped = 1;
}

void dtCrowd::resume(int idx)
{
  if (validIndex(idx))
    m_agents[idx].stopped = 0;
}

void dtCrowd::completeOffMeshLink(int idx)
{
  if (!validIndex(idx))
    return;
  dtCrowdAgent& ag = m_agents[idx];
  dtCrowdAgentAnimation& anim = m_agentAnims[idx];
  ag.state = DT_CROWDAGENT_STATE_WALKING;
  std::memset(ag.vel, 0, sizeof(ag.vel));
  // The link is released once: a second completion (or the removal of an
  // agent that crossed long ago) must not free a link another agent holds.
  if (anim.polyRef && m_nav)
    m_nav->setOffMeshLinkOccupied(anim.polyRef, false);
  anim.polyRef = 0;
  anim.active = 0;
}

void dtCrowd::markPathStale(int idx)
{
  if (validIndex(idx))
    m_agents[idx].corridor.markStale(true);
}

// Falls back to the corridor's target when no corners are known.
const float* dtCrowd::getSteeringTarget(const dtCrowdAgent* agent) const
{
  return agent->ncorners ? &agent->cornerVerts[0] : agent->corridor.getTarget();
}

// --- update

void dtCrowd::update(float dt, dtCrowdAgentDebugInfo* debug, dtCrowdContext*)
{
  // Summed up again by planVelocities.
  m_velocitySampleCount = 0;
  // A crowd whose set-up failed part way has nothing to move.
  if (!m_navquery || !m_grid || !m_obstacleQuery)
    return;
  m_nactive = 0;
  for (int i = 0; i < m_capacity; ++i)
    if (m_agents[i].active)
      m_activeAgents[m_nactive++] = &m_agents[i];

  // The order of the steps matters. Requests settle the corridors that corners are read from,
  // corners decide which links are triggered, and all desired velocities must be known before
  // planning, because avoidance reads those of the neighbours too.
  updateMoveRequests();
  updateTopologyOptimization(dt);
  findNeighboursAndBoundary();
  updateCorners(debug);
  checkPathValidity();
  triggerOffMeshConnections();
  computeDesiredVelocities(dt);
  planVelocities(debug);
  integrate(dt);
  resolveCollisions();

  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH)
      continue;
    // Integration and collision pushes move agents freely, so the corridor follows the new
    // position along the mesh and the agent takes the place it reached.
    ag->corridor.movePosition(ag->npos, m_navquery, getFilter(indexOf(ag)));
    dtVcopy(ag->npos, ag->corridor.getPos());
  }

  // After the step above, because points along a link lie off the walkable surface.
  animateOffMeshConnections(dt);

  // integrate left each agent's starting position in its actual velocity.
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (dt > 0)
    {
      float moved[3];
      // Taken from the real change of position, so collision pushes and link movement count: 0.5
      // moved in a dt of 0.1 gives 5. Without elapsed time the velocity is set to zero, which
      // avoids the division.
      dtVsub(moved, ag->npos, ag->avel);
      dtVscale(ag->avel, moved, 1.0f / dt);
    }
    else
      ag->avel[0] = ag->avel[1] = ag->avel[2] = 0;
  }
}

// Carries the requests forward in stages: apply adjustments and start searches, give the queue its
// share of iterations, collect results, then remove what is finished. A search that completes in
// this update is applied in this update.
void dtCrowd::updateMoveRequests()
{
  for (int i = 0; i < m_nmoveRequests; ++i)
  {
    MoveRequest& req = m_moveRequests[i];
    dtCrowdAgent& ag = m_agents[req.idx];
    if (!ag.active || !ag.requestPending)
    {
      req.state = MR_FAILED;
      continue;
    }
    dtQueryFilter* filter = getFilter(req.idx);
    if (req.aref)
    {
      if (req.state == MR_ADJUST)
      {
        // No search is involved, so the end of the existing corridor is moved and the request is
        // done.
        ag.corridor.moveTargetPosition(req.apos, m_navquery, filter);
        req.state = MR_VALID;
        continue;
      }
      // The search is under way: move the end it aims at.
      float result[3];
      dtPolyRef visited[kMaxMoveVisited];
      int nvisited = 0;
      // Slides from the last polygon temp reached toward the adjusted point and records the
      // polygons crossed.
      if (dtStatusSucceed(m_navquery->moveAlongSurface(req.temp[req.ntemp - 1], req.pos, req.apos, filter, result,
                                                       visited, &nvisited, kMaxMoveVisited)))
      {
        req.ntemp = dtMergeCorridorEndMoved(req.temp, req.ntemp, MAX_TEMP_PATH, visited, nvisited);
        req.ref = req.temp[req.ntemp - 1];
        dtVcopy(req.pos, result);
      }
      // Cleared even when the slide failed, so each adjustment is tried once. A request not yet
      // started goes on to search for the moved target.
      req.aref = 0;
      std::memset(req.apos, 0, sizeof(req.apos));
    }
    if (req.state == MR_REQUESTING)
    {
      const dtPolyRef first = ag.corridor.getFirstPoly();
      req.pathqRef = m_pathq.request(first, req.ref, ag.corridor.getPos(), req.pos, filter);
      // When the queue does not accept the search, the state stays as it is and the request is
      // tried again in the next update.
      if (req.pathqRef != DT_PATHQ_INVALID)
      {
        // The agent waits on a corridor of one polygon, the same one the search starts from, which
        // is what resolvePathResult needs to join the two.
        ag.corridor.setCorridor(ag.corridor.getPos(), &first, 1, false);
        req.state = MR_WAITING_FOR_PATH;
      }
    }
  }

  m_pathq.update(m_pathIterations);

  for (int i = 0; i < m_nmoveRequests; ++i)
    if (m_moveRequests[i].state == MR_WAITING_FOR_PATH)
      resolvePathResult(m_moveRequests[i]);

  // Runs from the end because removeRequest moves the last entry into the gap.
  for (int i = m_nmoveRequests - 1; i >= 0; --i)
  {
    MoveRequest& req = m_moveRequests[i];
    if (req.state != MR_VALID && req.state != MR_FAILED)
      continue;
    m_agents[req.idx].requestPending = 0;
    removeRequest(i);
  }
}

// Joins a finished path to the agent's corridor and picks the final target. A request that is
// still searching is left for a later update.
void dtCrowd::resolvePathResult(MoveRequest& req)
{
  const dtStatus status = m_pathq.getRequestStatus(req.pathqRef);
  if (dtStatusFailed(status))
  {
    req.state = MR_FAILED;
    return;
  }
  if (!dtStatusSucceed(status))
    return;

  dtCrowdAgent& ag = m_agents[req.idx];
  dtPolyRef* res = m_pathResult;
  int nres = 0;
  if (dtStatusFailed(m_pathq.getPathResult(req.pathqRef, res, &nres, MAX_RESULT_PATH)) || nres <= 0)
  {
    req.state = MR_FAILED;
    return;
  }
  // The target was dragged during the search, so the polygons it crossed are worked into the
  // path's end.
  if (req.ntemp > 1)
    nres = dtMergeCorridorEndMoved(res, nres, MAX_RESULT_PATH, req.temp, req.ntemp);

  // The agent has walked on since the search began: the result must still
  // join the corridor's end.
  const dtPolyRef* path = ag.corridor.getPath();
  const int npath = ag.corridor.getPathCount();
  if (npath <= 0 || path[npath - 1] != res[0])
  {
    req.state = MR_FAILED;
    return;
  }
  if (npath > 1)
  {
    // The joining polygon is in both lists, so the corridor gives all but its last: corridor 3, 4,
    // 5 and result 5, 6, 7 become 3, 4, 5, 6, 7.
    const int lead = npath - 1;
    // The part behind the agent's corridor is kept whole and the far end is cut when the buffer is
    // too small.
    if (lead + nres > MAX_RESULT_PATH)
      nres = MAX_RESULT_PATH - lead;
    // The ranges overlap, which calls for memmove, and the shift must come before the corridor is
    // copied into the front.
    std::memmove(res + lead, res, sizeof(dtPolyRef) * size_t(dtMax(0, nres)));
    std::memcpy(res, path, sizeof(dtPolyRef) * size_t(lead));
    nres += lead;
  }

  const bool partial = dtStatusDetail(status, DT_PARTIAL_RESULT);
  // The last entry of temp, which is the polygon of the target after any adjustments.
  const dtPolyRef targetRef = req.temp[req.ntemp - 1];
  if (res[nres - 1] == targetRef)
  {
    ag.corridor.setCorridor(req.pos, res, nres, partial);
    req.state = MR_VALID;
    return;
  }
  // The path stops short: aim at the nearest point of its last polygon.
  float nearest[3];
  if (dtStatusFailed(m_navquery->closestPointOnPolyOrLink(res[nres - 1], req.pos, nearest)))
  {
    req.state = MR_FAILED;
    return;
  }
  // Marked partial whatever the search reported, since the path does not reach the requested
  // polygon.
  ag.corridor.setCorridor(nearest, res, nres, true);
  req.state = MR_VALID;
}

// Spreads the cost of corridor clean-up: at most one agent is treated per update, and the others
// keep gathering time until theirs is the longest wait.
void dtCrowd::updateTopologyOptimization(float dt)
{
  dtCrowdAgent* chosen[kTopologyOptPerUpdate];
  int nchosen = 0;
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state != DT_CROWDAGENT_STATE_WALKING || !(ag->params.updateFlags & DT_CROWD_OPTIMIZE_TOPO)
        || ag->corridor.getPathCount() <= 2)
      continue;
    ag->topologyOptTime += dt;
    if (ag->topologyOptTime < kTopologyOptTime)
      continue;
    // Keep the longest waiting, oldest first among equals.
    int at = nchosen;
    while (at > 0 && ag->topologyOptTime > chosen[at - 1]->topologyOptTime)
      --at;
    if (at >= kTopologyOptPerUpdate)
      continue;
    // When the list is full the last entry is overwritten by the shift, dropping the shortest
    // wait.
    const int last = dtMin(nchosen, kTopologyOptPerUpdate - 1);
    for (int k = last; k > at; --k)
      chosen[k] = chosen[k - 1];
    chosen[at] = ag;
    nchosen = dtMin(nchosen + 1, kTopologyOptPerUpdate);
  }
  for (int i = 0; i < nchosen; ++i)
  {
    dtCrowdAgent* ag = chosen[i];
    ag->corridor.optimizePathTopology(m_navquery, getFilter(indexOf(ag)));
    ag->topologyOptTime = 0;
  }
}

// Fills the grid with the active agents, then gives each avoiding agent its neighbours and nearby
// walls. The corners read here are those of the previous update, as updateCorners runs later.
void dtCrowd::findNeighboursAndBoundary()
{
  m_grid->clear();
  for (int i = 0; i < m_nactive; ++i)
  {
    const dtCrowdAgent* ag = m_activeAgents[i];
    const float r = ag->params.radius;
    // The id is the position in the active list, not the slot number, and it has to fit in 16
    // bits.
    m_grid->addItem(uint16_t(i), ag->npos[0] - r, ag->npos[2] - r, ag->npos[0] + r, ag->npos[2] + r);
  }

  // Two agents further apart in height than this are taken to be on different floors. Without a
  // loaded first tile the limit is so large that it has no effect.
  float heightLimit = kFarAway;
  if (const dtMeshTile* tile = m_nav->getTile(0); tile && tile->header)
    heightLimit = tile->header->walkableHeight;

  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    // Neighbour entries point into this update's list: none survive from an
    // earlier one, whose list may have been longer.
    ag->nneis = 0;
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH || !(ag->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE))
      continue;
    // Looks further ahead at higher speed: at speed 3 the range is 6, while an agent at rest uses
    // its radius.
    const float range = dtMax(2.0f * std::sqrt(dtVlenSqr(ag->vel)), ag->params.radius);
    gatherNeighbours(ag, range, heightLimit);

    const bool corridorEnds = ag->corridor.getFirstPoly() == ag->corridor.getLastPoly();
    const bool cornerEnds = ag->ncorners > 0
                            && (ag->cornerFlags[0] & (DT_STRAIGHTPATH_END | DT_STRAIGHTPATH_OFFMESH_CONNECTION));
    // Walls are dropped near the end of the way or before a link, where they could keep the agent
    // from its goal. Otherwise they are gathered again only after it has moved a quarter of the
    // range, 1.5 for a range of 6.
    if (corridorEnds || cornerEnds)
      ag->boundary.reset();
    else if (dtVdist2DSqr(ag->npos, ag->boundary.getCenter()) >= dtSqr(range * 0.25f))
      ag->boundary.update(ag->corridor.getFirstPoly(), ag->npos, ag->queryRadius + range, m_navquery,
                          getFilter(indexOf(ag)));
  }
}

// Collects the nearest agents within twice the range, in no particular order. The dist stored with
// each is the squared distance.
void dtCrowd::gatherNeighbours(dtCrowdAgent* ag, float range, float heightLimit)
{
  const float queryRadius = 2.0f * range;
  const int maxNeis = dtMin(DT_CROWDAGENT_MAX_NEIGHBOURS, m_nactive);
  uint16_t ids[kMaxNeighbourIds];
  const int nids = m_grid->queryItems(ag->npos[0], ag->npos[2], queryRadius, ids, kMaxNeighbourIds);
  // The agent itself is in the grid, so a single hit means it is alone.
  if (nids < 2)
    return;
  for (int j = 0; j < nids; ++j)
  {
    const dtCrowdAgent* nei = m_activeAgents[ids[j]];
    if (nei == ag)
      continue;
    if (std::fabs(ag->npos[1] - nei->npos[1]) > heightLimit)
      continue;
    const float distSqr = dtVdist2DSqr(ag->npos, nei->npos);
    if (distSqr > dtSqr(queryRadius))
      continue;
    if (ag->nneis < maxNeis)
    {
      ag->neis[ag->nneis++] = { int(ids[j]), distSqr };
      continue;
    }
    // With the list full, a nearer agent takes the place of the farthest one held.
    int farthest = 0;
    for (int k = 1; k < ag->nneis; ++k)
      if (ag->neis[k].dist > ag->neis[farthest].dist)
        farthest = k;
    if (distSqr < ag->neis[farthest].dist)
      ag->neis[farthest] = { int(ids[j]), distSqr };
  }
}

// Only walking agents get new corners; agents in the other states keep the count they had.
void dtCrowd::updateCorners(dtCrowdAgentDebugInfo* debug)
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state != DT_CROWDAGENT_STATE_WALKING)
      continue;
    dtQueryFilter* filter = getFilter(indexOf(ag));
    ag->ncorners = ag->corridor.findCorners(ag->cornerVerts, ag->cornerFlags, ag->cornerPolys,
                                            DT_CROWDAGENT_MAX_CORNERS, m_navquery, filter);
    if (debug && debug->idx == indexOf(ag))
    {
      // Cleared first, so the debug segment stays empty unless a short cut is tried in this
      // update.
      std::memset(debug->optStart, 0, sizeof(debug->optStart));
      std::memset(debug->optEnd, 0, sizeof(debug->optEnd));
    }
    if ((ag->params.updateFlags & DT_CROWD_OPTIMIZE_VIS) && ag->ncorners > 0)
      optimizeVisibility(ag, debug);
  }
}

void dtCrowd::optimizeVisibility(dtCrowdAgent* ag, dtCrowdAgentDebugInfo* debug)
{
  const dtQueryFilter* filter = getFilter(indexOf(ag));
  // The second corner when there is one, since reaching it directly is what would save the detour.
  const float* target = &ag->cornerVerts[dtMin(1, ag->ncorners - 1) * 3];
  if (ag->ncorners >= 2)
  {
    // Skip when the straight ray to the second corner costs no less than the
    // way round the first.
    const float* c0 = &ag->cornerVerts[0];
    const float* c1 = &ag->cornerVerts[3];
    float t, normal[3], costA = 0, costB = 0, costC = 0;
    uint32_t blockFlags = 0;
    const dtPolyRef first = ag->corridor.getFirstPoly();
    m_navquery->raycastWithCost(first, ag->corridor.getPos(), c1, filter, &t, normal, &blockFlags, &costA);
    m_navquery->raycastWithCost(first, ag->corridor.getPos(), c0, filter, &t, normal, &blockFlags, &costB);
    m_navquery->raycastWithCost(ag->cornerPolys[0], c0, c1, filter, &t, normal, &blockFlags, &costC);
    // Legs of 3 and 4 against a straight cost of 5 go on to the optimisation; against 7 they
    // return.
    if (costB + costC <= costA)
      return;
  }
  ag->corridor.optimizePathVisibility(target, kVisibilityRange * ag->params.radius, m_navquery, filter);
  if (debug && debug->idx == indexOf(ag))
  {
    dtVcopy(debug->optStart, ag->corridor.getPos());
    dtVcopy(debug->optEnd, target);
  }
}

// Tests the corridor from the agent up to the polygon it will need next, and no further, so a
// blocked polygon far ahead does not yet make the path invalid.
void dtCrowd::checkPathValidity()
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    const dtPolyRef* path = ag->corridor.getPath();
    const int npath = ag->corridor.getPathCount();
    if (npath <= 0)
      continue;
    // Without corners the second polygon is used, or the only one in a corridor of one.
    const dtPolyRef lookAhead = ag->ncorners > 0 ? ag->cornerPolys[0] : path[dtMin(1, npath - 1)];
    if (!lookAhead)
      continue;
    const dtQueryFilter* filter = getFilter(indexOf(ag));
    bool valid = true;
    for (int k = 0; k < npath; ++k)
    {
      if (!m_navquery->isPolyPassable(path[k], filter))
      {
        valid = false;
        break;
      }
      // Tested after the passability check, so the look-ahead polygon itself is covered. If it is
      // not in the corridor, the whole corridor is checked.
      if (path[k] == lookAhead)
        break;
    }
    if (valid != ag->corridor.isValid())
      ag->corridor.setValid(valid);
  }
}

// Moves agents from walking to waiting at a link, and from waiting to crossing once the link is
// active and free. A waiting agent that is no longer near the link's corner goes back to walking.
void dtCrowd::triggerOffMeshConnections()
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH)
      continue;
    const int last = ag->ncorners - 1;
    const bool atLink = last >= 0 && (ag->cornerFlags[last] & DT_STRAIGHTPATH_OFFMESH_CONNECTION)
                        && dtVdist2DSqr(ag->npos, &ag->cornerVerts[last * 3])
                             < dtSqr(kOffMeshTriggerRadius * ag->params.radius);
    if (atLink)
      ag->state = DT_CROWDAGENT_STATE_WAITING_OFFMESH;
    else if (ag->state == DT_CROWDAGENT_STATE_WAITING_OFFMESH)
      ag->state = DT_CROWDAGENT_STATE_WALKING;
    if (ag->state != DT_CROWDAGENT_STATE_WAITING_OFFMESH)
      continue;

    // last is at least 0 here, because an agent is waiting at this point only when atLink was
    // true.
    const dtPolyRef link = ag->cornerPolys[last];
    uint16_t linkState = 0;
    // The agent stays in the waiting state and asks again in the next update.
    if (dtStatusFailed(m_nav->getOffMeshLinkState(link, &linkState)) || !(linkState & DT_OFFMESH_ACTIVATED)
        || (linkState & DT_OFFMESH_OCCUPIED))
      continue;
    const int idx = indexOf(ag);
    dtCrowdAgentAnimation& anim = m_agentAnims[idx];
    dtPolyRef refs[2];
    if (!ag->corridor.moveOverOffmeshConnection(link, refs, anim.startPos, anim.endPos, m_navquery))
      continue;
    // Marked at once, so another agent handled later in this loop finds the link taken.
    m_nav->setOffMeshLinkOccupied(refs[1], true);
    dtVcopy(anim.initPos, ag->npos);
    anim.polyRef = refs[1];
    anim.t = 0;
    // The animation clock counts distance, so its end is the link's x-z length.
    anim.tmax = std::sqrt(dtVdist2DSqr(anim.startPos, anim.endPos));
    anim.active = 1;
    ag->state = DT_CROWDAGENT_STATE_OFFMESH;
    ag->ncorners = 0;
    ag->nneis = 0;
  }
}

void dtCrowd::computeDesiredVelocities(float dt)
{
  // Cleared for every agent, including those the next loop skips, because integrate reads it for
  // them as well.
  for (int i = 0; i < m_nactive; ++i)
    m_activeAgents[i]->nearGoal = 0;
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state == DT_CROWDAGENT_STATE_IDLE || ag->state == DT_CROWDAGENT_STATE_OFFMESH)
      continue;
    float dir[3] = { 0, 0, 0 };
    if (ag->params.updateFlags & DT_CROWD_ANTICIPATE_TURNS)
      SmoothSteerDirection(ag, dir);
    else if (ag->state == DT_CROWDAGENT_STATE_WALKING)
    {
      if (ag->ncorners > 0)
        DirectionTo(dir, &ag->cornerVerts[0], ag->npos);
      else if (ag->corridor.getPathCount() > 0)
        DirectionTo(dir, ag->corridor.getTarget(), ag->npos);
    }

    // A stopped or waiting agent keeps its direction but gets speed zero.
    float speed = 0;
    if (!ag->stopped && ag->state != DT_CROWDAGENT_STATE_WAITING_OFFMESH)
      steerSpeed(ag, dt, &speed);
    ag->desiredSpeed = speed;
    dtVscale(ag->dvel, dir, speed);
    // Added after the steering velocity, which it pushes aside and then limits.
    if (ag->params.updateFlags & DT_CROWD_SEPARATION)
      addSeparation(ag, speed);
  }
}

// Gives full speed far from the goal, slows down within two radii of it and snaps to it on
// arrival. With radius 0.5 slowing starts at 1, but the factor 3 * g / slowDown only drops below
// one under a third of that: at 0.2 left it is 0.6.
void dtCrowd::steerSpeed(dtCrowdAgent* ag, float dt, float* speed)
{
  *speed = ag->params.maxSpeed;
  const float slowDown = 2.0f * ag->params.radius;
  // The distance left to the goal, when the goal is in sight.
  bool goalInSight = false;
  float toGoal = 0;
  // With fewer than two corners the corridor's target is taken as the goal.
  if (ag->ncorners < 2)
  {
    goalInSight = true;
    toGoal = std::sqrt(dtVdist2DSqr(ag->npos, ag->corridor.getTarget()));
  }
  else if (ag->cornerFlags[ag->ncorners - 1] & DT_STRAIGHTPATH_END)
  {
    goalInSight = true;
    toGoal = std::sqrt(dtVdist2DSqr(ag->npos, &ag->cornerVerts[(ag->ncorners - 1) * 3]));
  }
  const float g = goalInSight ? dtMin(slowDown, toGoal) : slowDown;
  const float step = std::sqrt(dtVlenSqr(ag->vel)) * dt;
  const float gStep = goalInSight ? dtMin(step, toGoal) : step;
  // The second part catches steps longer than the slowing distance. With slowDown 1, a step of 0.3
  // and 0.25 left arrives by the first part; a step of 2 and 1.5 left arrives by the second, where
  // g is capped at 1. When no goal is in sight neither part can hold.
  const bool arrive = (g < step + 0.0001f && g < slowDown) || (slowDown < step && gStep < step);
  if (arrive)
  {
    *speed = 0;
    ag->corridor.collapseToTarget();
    dtVcopy(ag->npos, ag->corridor.getPos());
    ag->vel[0] = ag->vel[1] = ag->vel[2] = 0;
    ag->boundary.reset();
    // Tells integrate to take the desired velocity directly, so the agent stops without braking
    // through the acceleration limit.
    ag->nearGoal = 1;
  }
  else if (g < slowDown)
  {
    *speed *= dtMin(1.0f, 3.0f * g / slowDown);
    ag->boundary.reset();
    ag->nearGoal = 1;
  }
}

// Bends the desired velocity away from close neighbours by the average of their pushes.
void dtCrowd::addSeparation(dtCrowdAgent* ag, float speed)
{
  const float separationDist = kSeparationDist * ag->params.radius;
  const float invSeparationDist = 1.0f / separationDist;
  float disp[3] = { 0, 0, 0 };
  float w = 0;
  for (int j = 0; j < ag->nneis; ++j)
  {
    const dtCrowdAgent* nei = m_activeAgents[ag->neis[j].idx];
    float diff[3];
    dtVsub(diff, ag->npos, nei->npos);
    diff[1] = 0;
    const float distSqr = dtVlenSqr(diff);
    // Agents on the same spot give no direction to move in and are left to resolveCollisions.
    if (distSqr < 0.00001f || distSqr > dtSqr(separationDist))
      continue;
    const float dist = std::sqrt(distSqr);
    // Falls from 0.7 at contact to 0 at the separation distance; halfway there it is 0.7 * (1 -
    // 0.25) = 0.525.
    const float weight = kSeparationWeight * (1.0f - dtSqr(dist * invSeparationDist));
    dtVmad(disp, disp, diff, weight / dist);
    w += 1.0f;
  }
  if (w <= 0.0001f)
    return;
  dtVmad(ag->dvel, ag->dvel, disp, 1.0f / w);
  const float speedSqr = dtVlenSqr(ag->dvel);
  const float desiredSqr = dtSqr(speed);
  // The factor is a ratio of squares, so a velocity that grew too long ends below the wanted
  // speed: length 4 with speed 2 is scaled by 4 / 16 to length 1.
  if (speedSqr > desiredSqr)
    dtVscale(ag->dvel, ag->dvel, desiredSqr / speedSqr);
}

// Chooses the new velocity for each agent on the mesh: the desired one as it is, or, with
// avoidance on, the best sample against neighbours and walls.
void dtCrowd::planVelocities(dtCrowdAgentDebugInfo* debug)
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH)
      continue;
    if (!(ag->params.updateFlags & DT_CROWD_OBSTACLE_AVOIDANCE))
    {
      dtVcopy(ag->nvel, ag->dvel);
      continue;
    }
    // One query serves all agents, so the obstacles of the previous agent have to go first.
    m_obstacleQuery->reset();
    for (int j = 0; j < ag->nneis; ++j)
    {
      const dtCrowdAgent* nei = m_activeAgents[ag->neis[j].idx];
      m_obstacleQuery->addCircle(nei->npos, nei->params.radius, nei->vel, nei->dvel);
    }
    for (int j = 0; j < ag->boundary.getSegmentCount(); ++j)
    {
      const float* s = ag->boundary.getSegment(j);
      // Leaves out walls that have the agent on their far side.
      if (dtTriArea2D(ag->npos, s, s + 3) < 0.0f)
        continue;
      m_obstacleQuery->addSegment(s, s + 3, ag->boundary.getSegmentWall(j));
    }
    const int idx = indexOf(ag);
    dtObstacleAvoidanceDebugData* vod = debug && debug->idx == idx ? debug->vod : nullptr;
    const dtObstacleAvoidanceParams* params = &m_obstacleQueryParams[ag->params.obstacleAvoidanceType];
    const float touchRadius = getFilter(idx)->getAgentRadius();
    const float* target = getSteeringTarget(ag);
    const int ns = params->gridSize
                     ? m_obstacleQuery->sampleVelocityGrid(ag->npos, ag->params.radius, touchRadius, ag->desiredSpeed,
                                                           ag->vel, ag->dvel, target, ag->nvel, params, vod)
                     : m_obstacleQuery->sampleVelocityAdaptive(ag->npos, ag->params.radius, touchRadius,
                                                               ag->desiredSpeed, ag->vel, ag->dvel, target, ag->nvel,
                                                               params, vod);
    m_velocitySampleCount += ns;
  }
}

// Moves the agents by their current velocity, then steers that velocity toward the planned one
// within the acceleration limit, so a new plan shows in the position one update later.
void dtCrowd::integrate(float dt)
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    // Held here until the actual velocity is worked out at the end.
    dtVcopy(ag->avel, ag->npos);
    if (ag->state == DT_CROWDAGENT_STATE_OFFMESH)
      continue;
    // Near the goal the limit is bypassed, as a gradual change could carry the agent past its
    // target.
    if (ag->nearGoal)
    {
      dtVcopy(ag->nvel, ag->dvel);
      dtVcopy(ag->vel, ag->dvel);
      dtVmad(ag->npos, ag->npos, ag->vel, dt);
      continue;
    }
    dtVmad(ag->npos, ag->npos, ag->vel, dt);
    float dv[3];
    dtVsub(dv, ag->nvel, ag->vel);
    const float ds = std::sqrt(dtVlenSqr(dv));
    // A maximum acceleration of 8 and a dt of 0.1 let the velocity change by at most 0.8.
    const float maxDelta = ag->params.maxAcceleration * dt;
    if (ds > maxDelta)
      dtVscale(dv, dv, maxDelta / ds);
    dtVadd(ag->vel, ag->vel, dv);
  }
}

// Pushes overlapping agents apart over several passes, since resolving one pair can create another
// overlap.
void dtCrowd::resolveCollisions()
{
  for (int iter = 0; iter < kCollisionIterations; ++iter)
  {
    for (int i = 0; i < m_nactive; ++i)
    {
      dtCrowdAgent* ag = m_activeAgents[i];
      // Zeroed for agents on a link too, because the loop below adds every agent's displacement.
      ag->disp[0] = ag->disp[1] = ag->disp[2] = 0;
      if (ag->state == DT_CROWDAGENT_STATE_OFFMESH)
        continue;
      float w = 0;
      // Agents without obstacle avoidance have no neighbour entries, so they are not pushed
      // themselves, though others still give way to them.
      for (int j = 0; j < ag->nneis; ++j)
      {
        const dtCrowdAgent* nei = m_activeAgents[ag->neis[j].idx];
        float diff[3];
        dtVsub(diff, ag->npos, nei->npos);
        diff[1] = 0;
        const float distSqr = dtVlenSqr(diff);
        const float radii = ag->params.radius + nei->params.radius;
        if (distSqr > dtSqr(radii))
          continue;
        const float dist = std::sqrt(distSqr);
        // A factor on diff, not a length. Two agents of radius 0.5 at distance 0.8 overlap by 0.2,
        // so each gives 1.25 * 0.1 * 0.7 = 0.0875, and 0.0875 * 0.8 moves it by 0.07.
        float pen;
        if (dist < 0.0001f)
        {
          // Coinciding agents step aside across their desired velocity, the
          // two of a pair in opposite directions.
          const float side = indexOf(nei) < indexOf(ag) ? 1.0f : -1.0f;
          diff[0] = -ag->dvel[2] * side;
          diff[1] = 0;
          diff[2] = ag->dvel[0] * side;
          pen = 0.01f;
        }
        else
          pen = (1.0f / dist) * ((radii - dist) * 0.5f) * kCollisionResolveFactor;
        dtVmad(ag->disp, ag->disp, diff, pen);
        w += 1.0f;
      }
      // Averaged over the contacts, so an agent in a dense group is not thrown out by the sum of
      // the pushes.
      if (w > 0.0001f)
        dtVscale(ag->disp, ag->disp, 1.0f / w);
    }
    // Applied only after all displacements are known, so the result of a pass does not depend on
    // the order of the agents.
    for (int i = 0; i < m_nactive; ++i)
      dtVadd(m_activeAgents[i]->npos, m_activeAgents[i]->npos, m_activeAgents[i]->disp);
  }
}

// Carries agents over links in two stretches, first from where they were triggered to the link's
// start and then along it. Agents without the automatic flag are left where they are until
// completeOffMeshLink is called for them.
void dtCrowd::animateOffMeshConnections(float dt)
{
  for (int i = 0; i < m_nactive; ++i)
  {
    dtCrowdAgent* ag = m_activeAgents[i];
    const int idx = indexOf(ag);
    dtCrowdAgentAnimation& anim = m_agentAnims[idx];
    if (ag->stopped || !anim.active || !(ag->params.updateFlags & DT_CROWD_AUTO_TRAVERSE_OFFMESH))
      continue;
    // Distance covered at twice the top speed: a maxSpeed of 3 and a dt of 0.1 add 0.6.
    anim.t += 2.0f * ag->params.maxSpeed * dt;
    if (anim.t > anim.tmax)
    {
      anim.t = anim.tmax;
      completeOffMeshLink(idx);
      continue;
    }
    // Share of the distance given to the approach: for radius 0.5 and a link of length 10 it is
    // the smaller of 1.125 and 1.5.
    const float ta = dtMin(kOffMeshTriggerRadius * ag->params.radius, 0.15f * anim.tmax);
    // t starts at 0 and only grows, so ta is above zero whenever this branch divides by it.
    if (anim.t < ta)
      dtVlerp(ag->npos, anim.initPos, anim.startPos, dtClamp(anim.t / ta, 0.0f, 1.0f));
    else
    {
      // A link with no x-z length (a ladder) has nothing left to cover.
      const float span = anim.tmax - ta;
      const float u = span > 0 ? dtClamp((anim.t - ta) / span, 0.0f, 1.0f) : 1.0f;
      dtVlerp(ag->npos, anim.startPos, anim.endPos, u);
    }
    // The animation sets the position directly, so the agent carries no speed of its own during
    // the crossing.
    ag->vel[0] = ag->vel[1] = ag->vel[2] = 0;
    ag->dvel[0] = ag->dvel[1] = ag->dvel[2] = 0;
  }
}

} // namespace BrimoDetour
