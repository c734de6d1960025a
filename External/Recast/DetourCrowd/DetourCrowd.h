#pragma once
// dtCrowd owns every agent that walks the navigation mesh: per agent a path
// corridor, a local wall boundary, neighbours, corners, velocities, a query
// filter, an off-mesh animation record and at most one pending move request.
// Its update plans paths through a time-sliced queue, steers, avoids, moves
// agents along the surface and animates off-mesh traversals.
//
// The agent table doubles when an agent finds no free slot; every agent keeps
// its state, corridor and pending request (the path queue holds copies of the
// filters, so searches in flight survive the move). Agent indexes and
// avoidance qualities come from scripts: an index outside the table does
// nothing (or answers null / false), and a quality past the 8 parameter sets
// is clamped to the last one. The table stops growing where the proximity
// grid's 16-bit ids end (MAX_CAPACITY agents). Main thread only.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMeshQuery.h"
#include "External/Recast/DetourCrowd/DetourLocalBoundary.h"
#include "External/Recast/DetourCrowd/DetourObstacleAvoidance.h"
#include "External/Recast/DetourCrowd/DetourPathCorridor.h"
#include "External/Recast/DetourCrowd/DetourPathQueue.h"
#include "External/Recast/DetourCrowd/DetourProximityGrid.h"

namespace BrimoDetour
{

inline constexpr int DT_CROWDAGENT_MAX_NEIGHBOURS = 8;
inline constexpr int DT_CROWDAGENT_MAX_CORNERS = 4;
inline constexpr int DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS = 8;

enum UpdateFlags : uint8_t
{
  DT_CROWD_ANTICIPATE_TURNS = 0x01,
  DT_CROWD_OBSTACLE_AVOIDANCE = 0x02,
  DT_CROWD_SEPARATION = 0x04,
  DT_CROWD_OPTIMIZE_VIS = 0x08,
  DT_CROWD_OPTIMIZE_TOPO = 0x10,
  DT_CROWD_AUTO_TRAVERSE_OFFMESH = 0x20
};

enum CrowdAgentState : uint8_t
{
  DT_CROWDAGENT_STATE_IDLE = 0,
  DT_CROWDAGENT_STATE_WALKING = 1,
  DT_CROWDAGENT_STATE_OFFMESH = 2,
  DT_CROWDAGENT_STATE_WAITING_OFFMESH = 3
};

struct dtCrowdNeighbour
{
  int idx;      // position in the update's active-agent list
  float dist;   // squared x-z distance
};

struct dtCrowdAgentParams
{
  float radius;
  float height;
  float maxAcceleration;
  float maxSpeed;
  uint8_t updateFlags;
  uint8_t obstacleAvoidanceType;   // parameter set 0..7
  uint32_t walkableMask;           // the filter's include flags
  void* userData;                  // the owning agent component
};

struct dtCrowdAgent
{
  dtPathCorridor corridor;
  dtLocalBoundary boundary;
  dtCrowdAgentParams params {};

  dtCrowdNeighbour neis[DT_CROWDAGENT_MAX_NEIGHBOURS] {};
  int nneis = 0;

  dtPolyRef cornerPolys[DT_CROWDAGENT_MAX_CORNERS] {};
  float cornerVerts[DT_CROWDAGENT_MAX_CORNERS * 3] {};
  uint8_t cornerFlags[DT_CROWDAGENT_MAX_CORNERS] {};
  int ncorners = 0;

  float npos[3] {};   // the position integrated this update
  float disp[3] {};   // collision displacement
  float dvel[3] {};   // desired velocity
  float vel[3] {};
  float nvel[3] {};   // the obstacle-avoidance result
  float avel[3] {};   // position change of the last update over its time step

  float queryRadius = 0;   // put into the agent's filter
  float topologyOptTime = 0;
  float desiredSpeed = 0;

  uint8_t state = DT_CROWDAGENT_STATE_IDLE;
  uint8_t active = 0;
  uint8_t stopped = 0;
  uint8_t nearGoal = 0;
  uint8_t requestPending = 0;
};

struct dtCrowdAgentAnimation
{
  float initPos[3];    // where the approach to the connection starts
  float startPos[3];   // the connection's start
  float endPos[3];     // the connection's end
  dtPolyRef polyRef;   // the connection polygon while the agent holds it
  float t, tmax;
  uint8_t active;
};

struct dtCrowdAgentDebugInfo
{
  int idx;
  float optStart[3], optEnd[3];
  dtObstacleAvoidanceDebugData* vod;   // may be null
};

// The caller's diagnostics switches. The update's stage timers carry nothing
// back into the crowd, so the crowd only takes the context along.
class dtCrowdContext
{
public:
  virtual ~dtCrowdContext() = default;
  uint8_t logEnabled = 0;
  uint8_t timerEnabled = 0;
};

class dtCrowd
{
public:
  static constexpr int MAX_RESULT_PATH = 256;
  static constexpr int MAX_TEMP_PATH = 32;
  // The proximity grid holds 4 entries per agent under 16-bit ids.
  static constexpr int MAX_CAPACITY = 65535 / 4;
  // The proximity grid's cell is this times the maximum agent radius, and
  // never below the minimum: tinier cells make every update walk a huge
  // number of them (init raises a smaller radius to fit).
  static constexpr float GRID_CELL_SCALE = 1.1f;
  static constexpr float MIN_GRID_CELL_SIZE = 0.01f;

  dtCrowd() = default;
  ~dtCrowd();
  dtCrowd(const dtCrowd&) = delete;
  dtCrowd& operator=(const dtCrowd&) = delete;

  bool init(int capacity, float maxAgentRadius, dtNavMesh* nav, int pathIterations);
  void purge();

  // The new agent's index, or -1: no mesh, no polygon near pos, or a full
  // crowd (isFull tells which).
  int addAgent(const float* pos, const dtCrowdAgentParams* params);
  // Every slot taken and the table at MAX_CAPACITY.
  bool isFull() const;
  void removeAgent(int idx);
  const dtCrowdAgent* getAgent(int idx) const;
  const dtCrowdAgentAnimation* getAgentAnimation(int idx) const;
  int getActiveAgents(const dtCrowdAgent** agents, int maxAgents) const;
  int getAgentCount() const { return m_capacity; }
  // The radius the crowd was set up for; its grid cells are 1.1 times it.
  float getMaxAgentRadius() const { return m_maxAgentRadius; }

  void updateAgentParameters(int idx, const dtCrowdAgentParams* params);
  void setAgentPosition(int idx, const float* pos);
  void setAgentVelocity(int idx, const float* vel);
  // The agent's filter with its include flags and radius brought up to date;
  // null for an index outside the table.
  dtQueryFilter* getFilter(int idx);

  const dtObstacleAvoidanceParams* getObstacleAvoidanceParams(int i) const;
  void setObstacleAvoidanceParams(int i, const dtObstacleAvoidanceParams* params);

  bool requestMoveTarget(int idx, dtPolyRef ref, const float* pos);
  bool adjustMoveTarget(int idx, dtPolyRef ref, const float* pos);
  void resetMoveTarget(int idx);
  void setPath(int idx, const float* target, const dtPolyRef* path, int count, bool partial);
  void moveAgent(int idx, const float* pos);
  void stop(int idx);
  void resume(int idx);
  void completeOffMeshLink(int idx);
  void markPathStale(int idx);
  // The first corner, or the corridor's target without corners.
  const float* getSteeringTarget(const dtCrowdAgent* agent) const;

  void update(float dt, dtCrowdAgentDebugInfo* debug, dtCrowdContext* context);

  const float* getQueryExtents() const { return m_ext; }
  int getVelocitySampleCount() const { return m_velocitySampleCount; }
  int getMoveRequestCount() const { return m_nmoveRequests; }
  dtNavMeshQuery* getNavMeshQuery() { return m_navquery; }
  const dtNavMeshQuery* getNavMeshQuery() const { return m_navquery; }

private:
  enum RequestState : uint8_t
  {
    MR_FAILED = 0,
    MR_VALID = 1,
    MR_REQUESTING = 2,
    MR_WAITING_FOR_PATH = 3,
    MR_ADJUST = 4
  };

  struct MoveRequest
  {
    uint8_t state;
    int idx;
    dtPolyRef ref;
    float pos[3];
    dtPathQueueRef pathqRef;
    dtPolyRef aref;
    float apos[3];
    dtPolyRef temp[MAX_TEMP_PATH];
    int ntemp;
  };

  bool grow(int capacity);
  void freeTables();
  bool validIndex(int idx) const { return idx >= 0 && idx < m_capacity; }
  int indexOf(const dtCrowdAgent* agent) const { return int(agent - m_agents); }
  MoveRequest* findRequest(int idx);
  // The agent's request, reused or appended in the given state; null when
  // the table is full.
  MoveRequest* requestFor(int idx, uint8_t newState);
  void removeRequest(int i);
  // The request of a valid index and reference, its agent walking (unless
  // it is on a link) with the request flag set; null when refused.
  MoveRequest* beginRequest(int idx, dtPolyRef ref, uint8_t newState);

  void updateMoveRequests();
  void resolvePathResult(MoveRequest& req);
  void updateTopologyOptimization(float dt);
  void findNeighboursAndBoundary();
  void gatherNeighbours(dtCrowdAgent* ag, float range, float heightLimit);
  void updateCorners(dtCrowdAgentDebugInfo* debug);
  void optimizeVisibility(dtCrowdAgent* ag, dtCrowdAgentDebugInfo* debug);
  void checkPathValidity();
  void triggerOffMeshConnections();
  void computeDesiredVelocities(float dt);
  void steerSpeed(dtCrowdAgent* ag, float dt, float* speed);
  void addSeparation(dtCrowdAgent* ag, float speed);
  void planVelocities(dtCrowdAgentDebugInfo* debug);
  void integrate(float dt);
  void resolveCollisions();
  void animateOffMeshConnections(float dt);

  int m_capacity = 0;
  int m_pathIterations = 0;
  dtCrowdAgent* m_agents = nullptr;
  dtCrowdAgent** m_activeAgents = nullptr;
  int m_nactive = 0;
  dtCrowdAgentAnimation* m_agentAnims = nullptr;
  dtQueryFilter* m_filters = nullptr;
  dtPathQueue m_pathq;
  dtObstacleAvoidanceParams m_obstacleQueryParams[DT_CROWD_MAX_OBSTAVOIDANCE_PARAMS] {};
  dtObstacleAvoidanceQuery* m_obstacleQuery = nullptr;
  dtProximityGrid* m_grid = nullptr;
  dtPolyRef* m_pathResult = nullptr;
  float m_ext[3] = { 0, 0, 0 };
  float m_maxAgentRadius = 0;
  int m_velocitySampleCount = 0;
  MoveRequest* m_moveRequests = nullptr;
  int m_nmoveRequests = 0;
  dtNavMesh* m_nav = nullptr;
  dtNavMeshQuery* m_navquery = nullptr;
};

dtCrowd* dtAllocCrowd();
void dtFreeCrowd(dtCrowd* ptr);

} // namespace BrimoDetour
