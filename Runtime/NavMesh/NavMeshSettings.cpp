/*
 * Runs the crowd that agents walk in and ties it to the level's mesh. InitializeClass makes the
 * single manager and hooks its update into the player loop; PostLoad of the level's settings then
 * hands the mesh to SetupCrowd, which evicts the old agents, re-initialises the crowd and resets
 * the link states. Each update moves the crowd and afterwards tells the owners of active agents.
 * The settings also pass link state changes to the level's mesh, and CleanupClass unhooks the
 * update before it frees the manager.
 */
#include "Runtime/NavMesh/NavMeshSettings.h"

#include <new>
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

using namespace BrimoDetour;

namespace
{
NavMeshManager* gNavMeshManager = nullptr;

constexpr int kInitialAgentCapacity = 4;
// Multiplies the baked walkable radius: 0.5 gives the crowd a largest agent radius of 5.
constexpr float kMaxAgentRadiusScale = 10.0f;
constexpr int kPathIterations = 100;

// The crowd's diagnostics: logging and timers on, with nothing behind them.
class NavMeshCrowdContext : public dtCrowdContext
{
public:
  NavMeshCrowdContext()
  {
    logEnabled = 1;
    timerEnabled = 1;
  }
};

NavMeshCrowdOwner* OwnerOf(const dtCrowdAgent& agent)
{
  // The void pointer is cast back without a check, so whoever adds an agent must store a
  // NavMeshCrowdOwner pointer; a pointer to a derived class with several bases could point
  // elsewhere in the object.
  return static_cast<NavMeshCrowdOwner*>(agent.params.userData);
}

// Adaptive sampling of presets 1 to 4; the rest of each equals preset 0.
struct AdaptivePreset
{
  uint8_t divisions, rings, depth;
};
// Entry i fills preset i + 1: entry 2, {7, 2, 3}, becomes preset 3.
constexpr AdaptivePreset kAdaptivePresets[] = {{5, 2, 1}, {5, 2, 2}, {7, 2, 3}, {7, 3, 3}};
}

// --- NavMeshManager ---------------------------------------------------------------

NavMeshManager::~NavMeshManager()
{
  // The crowd's query may still point at the height sampler as its provider, so the crowd goes
  // first.
  dtFreeCrowd(m_Crowd);
  delete m_HeightMeshQuery;
}

dtNavMeshQuery* NavMeshManager::GetCrowdQuery() const
{
  return m_Crowd != nullptr ? m_Crowd->getNavMeshQuery() : nullptr;
}

const dtNavMesh* NavMeshManager::GetCrowdNavMesh() const
{
  const dtNavMeshQuery* query = GetCrowdQuery();
  return query != nullptr ? query->getAttachedNavMesh() : nullptr;
}

void NavMeshManager::EvictAllAgents()
{
  if (m_Crowd == nullptr)
    return;
  for (int i = 0; i < m_Crowd->getAgentCount(); ++i)
  {
    const dtCrowdAgent* agent = m_Crowd->getAgent(i);
    if (agent != nullptr && agent->active)
    {
      if (NavMeshCrowdOwner* owner = OwnerOf(*agent))
        owner->RemoveFromCrowd();
    }
  }
  // Owners are told while the slots can still be read; the purge comes last because it empties the
  // crowd the loop walks.
  m_Crowd->purge();
}

void NavMeshManager::NotifyNavMeshRemoved(const dtNavMesh* mesh)
{
  if (m_Crowd == nullptr || mesh == nullptr || mesh != GetCrowdNavMesh())
    return;
  EvictAllAgents();
}

void NavMeshManager::SetupCrowd(dtNavMesh* mesh, const HeightmapDataVector* heightmaps, const char* meshName)
{
  // Every agent leaves, whatever mesh the crowd ran on: re-initialising
  // empties the crowd, and an agent kept across a level load would otherwise
  // hold a slot in the emptied crowd.
  EvictAllAgents();
  if (mesh == nullptr || mesh->getTileCount() == 0)
    return;
  // The first tile's header speaks for the whole mesh: its radius, climb and flags set up the
  // crowd and the height sampler.
  const dtMeshTile* tile0 = mesh->getTile(0);
  if (tile0 == nullptr || tile0->header == nullptr)
    return;
  const dtMeshHeader& header = *tile0->header;

  if (m_Crowd == nullptr)
  {
    m_Crowd = dtAllocCrowd();
    if (m_Crowd == nullptr)
      return;
  }
  // The crowd raises a radius whose grid cells would be tinier than it
  // supports; the mesh that asked for it is named here.
  const float maxAgentRadius = header.walkableRadius * kMaxAgentRadiusScale;
  const float minimumRadius = dtCrowd::MIN_GRID_CELL_SIZE / dtCrowd::GRID_CELL_SCALE;
  // Written as a negated >= so that a NaN radius, which fails every ordered comparison, also gets
  // the warning.
  if (!(maxAgentRadius >= minimumRadius))
    WarningString(FormatString("NavMesh '%s' has an agent radius of %g, too small for the crowd's neighbour grid; "
                               "the crowd uses %g",
                               meshName != nullptr ? meshName : "", double(header.walkableRadius),
                               double(minimumRadius / kMaxAgentRadiusScale))
                    .c_str());
  if (!m_Crowd->init(kInitialAgentCapacity, maxAgentRadius, mesh, kPathIterations))
  {
    m_Crowd->purge();
    return;
  }

  dtNavMeshQuery* query = m_Crowd->getNavMeshQuery();
  const bool hasHeightMesh = (header.flags & DT_TILE_HAS_HEIGHT_MESH) != 0;
  if ((heightmaps != nullptr && !heightmaps->empty()) || hasHeightMesh)
  {
    if (m_HeightMeshQuery == nullptr)
      m_HeightMeshQuery = new (std::nothrow) HeightMeshQuery();
    if (m_HeightMeshQuery != nullptr)
      m_HeightMeshQuery->Init(query, heightmaps, header.walkableClimb);
    // If the sampler could not be allocated this passes null, the same as for a mesh without
    // height data.
    query->setHeightProvider(m_HeightMeshQuery);
  }
  else
    query->setHeightProvider(nullptr);

  // Links start activated; the link components restore their own state.
  // The mesh finds each connection's state itself, so a record that names
  // no connection changes nothing.
  for (int t = 0; t < mesh->getTileCount(); ++t)
  {
    const dtMeshTile* tile = mesh->getTile(t);
    if (tile == nullptr || tile->header == nullptr)
      continue;
    // The base carries the tile's part of the reference; or-ing in the polygon index names one
    // connection.
    const dtPolyRef base = mesh->getPolyRefBase(tile);
    for (int k = 0; k < tile->header->offMeshConCount; ++k)
      mesh->resetOffMeshLinkState(base | dtPolyRef(tile->offMeshCons[k].poly));
  }

  // A copy, so that each of the four presets starts from the same preset 0 values and differs just
  // in the adaptive fields.
  const dtObstacleAvoidanceParams base = *m_Crowd->getObstacleAvoidanceParams(0);
  for (int i = 0; i < 4; ++i)
  {
    dtObstacleAvoidanceParams params = base;
    params.adaptiveDivs = kAdaptivePresets[i].divisions;
    params.adaptiveRings = kAdaptivePresets[i].rings;
    params.adaptiveDepth = kAdaptivePresets[i].depth;
    m_Crowd->setObstacleAvoidanceParams(i + 1, &params);
  }
}

void NavMeshManager::Update()
{
  const TimeManager* time = GetTimeManagerPtr();
  Update(time != nullptr ? time->GetDeltaTime() : 0.0f);
}

void NavMeshManager::Update(float deltaTime)
{
  // A delta of 0, which is also what a missing time manager gives, skips the owners' callbacks as
  // well as the movement.
  if (GetCrowdQuery() == nullptr || deltaTime == 0.0f)
    return;
  NavMeshCrowdContext context;
  m_Crowd->update(deltaTime, nullptr, &context);
  // Owners are called once the whole crowd has moved, so none sees a half-finished step.
  for (int i = 0; i < m_Crowd->getAgentCount(); ++i)
  {
    const dtCrowdAgent* agent = m_Crowd->getAgent(i);
    if (agent != nullptr && agent->active)
    {
      if (NavMeshCrowdOwner* owner = OwnerOf(*agent))
        owner->OnCrowdUpdate(deltaTime);
    }
  }
}

void NavMeshManager::SetLayerCost(uint32_t index, float cost)
{
  if (m_Crowd == nullptr || index >= uint32_t(DT_MAX_AREAS))
    return;
  for (int i = 0; i < m_Crowd->getAgentCount(); ++i)
  {
    const dtCrowdAgent* agent = m_Crowd->getAgent(i);
    if (agent == nullptr || !agent->active)
      continue;
    dtQueryFilter* filter = m_Crowd->getFilter(i);
    // Agents that already have this cost keep their path; the others get theirs marked stale,
    // since it was found with the old cost.
    if (filter->getAreaCost(int(index)) == cost)
      continue;
    filter->setAreaCost(int(index), cost);
    m_Crowd->markPathStale(i);
  }
}

NavMeshManager* GetNavMeshManagerPtr()
{
  return gNavMeshManager;
}

NavMeshManager& GetNavMeshManager()
{
  // Dereferences without a check, so callers must run between InitializeClass and CleanupClass;
  // elsewhere use the pointer form.
  return *gNavMeshManager;
}

// --- NavMeshSettings ----------------------------------------------------------------

void NavMeshSettings::InitializeClass()
{
  if (gNavMeshManager == nullptr)
    gNavMeshManager = new NavMeshManager();
  GetPlayerLoopHooks().navMeshCrowdUpdate = [] {
    if (gNavMeshManager != nullptr)
      gNavMeshManager->Update();
  };
}

void NavMeshSettings::CleanupClass()
{
  // The hook goes first so that the player loop cannot call into a manager that is being freed.
  GetPlayerLoopHooks().navMeshCrowdUpdate = nullptr;
  delete gNavMeshManager;
  gNavMeshManager = nullptr;
}

void NavMeshSettings::PostLoad(PostLoadMode mode)
{
  if (mode == kPostLoadDefault || gNavMeshManager == nullptr)
    return;
  NavMesh* navMesh = m_NavMesh;
  if (navMesh == nullptr)
  {
    // A level without a mesh still has to evict agents kept from the level before.
    gNavMeshManager->SetupCrowd(nullptr, nullptr);
    return;
  }
  // The asset may come after this manager in the post-load order: build its
  // mesh now (its own post-load then keeps it).
  navMesh->CreateIfStale();
  gNavMeshManager->SetupCrowd(navMesh->GetNavMesh(), &navMesh->GetHeightmaps(), navMesh->GetName());
}

dtNavMesh* NavMeshSettings::LevelMesh() const
{
  NavMesh* navMesh = m_NavMesh;
  return navMesh != nullptr ? navMesh->GetNavMesh() : nullptr;
}

void NavMeshSettings::SetOffMeshLinkActivated(dtPolyRef ref, bool on)
{
  if (dtNavMesh* mesh = LevelMesh())
    mesh->setOffMeshLinkActivated(ref, on);
}

void NavMeshSettings::SetOffMeshLinkUserValue(dtPolyRef ref, uint32_t value)
{
  if (dtNavMesh* mesh = LevelMesh())
    mesh->setOffMeshLinkUserValue(ref, value);
}

void NavMeshSettings::SetOffMeshLinkCostOverride(dtPolyRef ref, float cost)
{
  if (dtNavMesh* mesh = LevelMesh())
    mesh->setOffMeshLinkCostOverride(ref, cost);
}

void NavMeshSettings::SetOffMeshLinkOccupied(dtPolyRef ref, bool on)
{
  if (dtNavMesh* mesh = LevelMesh())
    mesh->setOffMeshLinkOccupied(ref, on);
}

NavMeshSettings* GetNavMeshSettingsPtr()
{
  // The checked cast gives null when the slot holds an object of another class.
  return dynamic_cast<NavMeshSettings*>(GetManagerFromSlot(kNavMeshSettingsSlot));
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NavMeshSettings)
