/*
 * Keeps one flat array of quadtree patch records per terrain and moves each record between hidden,
 * split and drawn for the current camera. Steps 1 and 2 settle the state; step 3 compares it with
 * previousState, the state it last acted on, to decide which meshes to create, reuse or delete.
 * The steps pass camera values along in members, so they run in order for one camera. Two static
 * lists hold raw pointers, one to the live renderers for unlinking and one to those drawn by
 * cameras, and the destructor takes the renderer out of both.
 */
#include "Runtime/Terrain/TerrainRenderer.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraTerrainHooks.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/DetailRenderer.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainIntermediate.h"
#include "Runtime/Terrain/TreeRenderer.h"

namespace
{
constexpr uint32_t kPatchMeshHideFlags = 4;
// A lookup across terrains fixes one coordinate a hop; more hops than this
// only happen on links that loop.
constexpr int32_t kMaxNeighbourHops = 4;

std::vector<TerrainRenderer*>& GetCameraDrawnTerrains()
{
  static std::vector<TerrainRenderer*> renderers;
  return renderers;
}

// Every live renderer, so that one going away unlinks itself from the others.
std::vector<TerrainRenderer*>& GetLiveTerrainRenderers()
{
  static std::vector<TerrainRenderer*> renderers;
  return renderers;
}
}  // namespace

// If the asset does not resolve yet, the level count stays 0 and the patch array empty;
// CheckLevels rebuilds both once it does.
TerrainRenderer::TerrainRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex)
    : m_SplatMaterials(std::make_unique<SplatMaterials>(terrainData)), m_Position(position), m_TerrainData(terrainData),
      m_LightmapIndex(lightmapIndex)
{
  if (const TerrainData* data = GetTerrainData())
  {
    m_Scale = data->GetHeightmap().GetScale();
    m_Levels = data->GetHeightmap().GetLevels();
  }
  // Needs m_Levels, so it comes after the heightmap values are read.
  BuildPatches();
  GetLiveTerrainRenderers().push_back(this);
}

TerrainRenderer::~TerrainRenderer()
{
  SetDrawnByCameras(false);
  std::vector<TerrainRenderer*>& live = GetLiveTerrainRenderers();
  // Erased before the loop, which then visits only the other renderers.
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Neighbours keep no dangling link to this renderer.
  for (TerrainRenderer* other : live)
  {
    if (other->m_Left == this) other->m_Left = nullptr;
    if (other->m_Right == this) other->m_Right = nullptr;
    if (other->m_Top == this) other->m_Top = nullptr;
    if (other->m_Bottom == this) other->m_Bottom = nullptr;
  }
  ReleaseMeshes();
  m_SplatMaterials->Cleanup();
}

// Repeated calls with the same value change nothing, so a renderer is in the list at most once and
// is not stepped twice per camera.
void TerrainRenderer::SetDrawnByCameras(bool drawn)
{
  std::vector<TerrainRenderer*>& renderers = GetCameraDrawnTerrains();
  const auto found = std::find(renderers.begin(), renderers.end(), this);
  if (drawn && found == renderers.end())
    renderers.push_back(this);
  else if (!drawn && found != renderers.end())
    renderers.erase(found);
  m_DrawnByCameras = drawn;
}

// Sets this side only: the neighbours' own links are untouched, so each terrain of a pair needs
// its own call for lookups to work both ways.
void TerrainRenderer::SetNeighbors(TerrainRenderer* left, TerrainRenderer* top, TerrainRenderer* right, TerrainRenderer* bottom)
{
  m_Left = left;
  m_Top = top;
  m_Right = right;
  m_Bottom = bottom;
}

// --- Patch records --------------------------------------------------------------------------

void TerrainRenderer::BuildPatches()
{
  const TerrainData* data = GetTerrainData();
  if (data == nullptr)
  {
    m_Patches.clear();
    return;
  }
  const Heightmap& heightmap = data->GetHeightmap();
  // Level 0 is the finest. With m_Levels = 2 the sides are 4, 2 and 1, giving 16 + 4 + 1 = 21
  // records with the root last, which is what GetRoot relies on.
  m_Patches.resize(size_t(heightmap.GetPatchCount()));
  for (int32_t level = 0; level <= m_Levels; ++level)
  {
    const int32_t side = 1 << (m_Levels - level);
    for (int32_t y = 0; y < side; ++y)
    {
      for (int32_t x = 0; x < side; ++x)
      {
        Patch& patch = m_Patches[size_t(heightmap.GetPatchIndex(x, y, level))];
        patch.x = x;
        patch.y = y;
        patch.level = level;
        patch.error = heightmap.GetMaximumHeightError(x, y, level);
        patch.bounds = heightmap.GetPatchBounds(x, y, level);
        // Moves the bounds to world space, where the camera distance is measured; RenderPatch
        // subtracts the position again.
        patch.bounds.GetCenter() += m_Position;
      }
    }
  }
}

void TerrainRenderer::ReleaseMeshes()
{
  for (Patch& patch : m_Patches)
  {
    // Clearing both states along with the handle makes step 3 treat the patch as new and build a
    // fresh mesh.
    DeleteObject(patch.mesh.Dereference());
    patch.mesh = PPtr<Mesh>();
    patch.state = kPatchHidden;
    patch.previousState = kPatchHidden;
  }
}

void TerrainRenderer::ReloadPrecomputedError()
{
  const TerrainData* data = GetTerrainData();
  if (data == nullptr || !CheckLevels())
    return;
  for (Patch& patch : m_Patches)
    patch.error = data->GetHeightmap().GetMaximumHeightError(patch.x, patch.y, patch.level);
}

void TerrainRenderer::ReloadBounds()
{
  const TerrainData* data = GetTerrainData();
  if (data == nullptr || !CheckLevels())
    return;
  for (Patch& patch : m_Patches)
  {
    patch.bounds = data->GetHeightmap().GetPatchBounds(patch.x, patch.y, patch.level);
    patch.bounds.GetCenter() += m_Position;
  }
}

void TerrainRenderer::ReloadAll()
{
  // Must precede m_Patches.clear(), because the records hold the only handles through which the
  // meshes are deleted.
  ReleaseMeshes();
  m_SplatMaterials->Cleanup();
  if (const TerrainData* data = GetTerrainData())
  {
    m_Scale = data->GetHeightmap().GetScale();
    m_Levels = data->GetHeightmap().GetLevels();
  }
  // Built from the current asset id, so a change made through SetTerrainDataID reaches the
  // materials here.
  m_SplatMaterials = std::make_unique<SplatMaterials>(m_TerrainData);
  m_Patches.clear();
  BuildPatches();
}

bool TerrainRenderer::CheckLevels()
{
  // The asset's grid changed without a reload: the records would address
  // patches it no longer has.
  const TerrainData* data = GetTerrainData();
  if (data == nullptr)
    return false;
  if (data->GetHeightmap().GetLevels() != m_Levels || int32_t(m_Patches.size()) != data->GetHeightmap().GetPatchCount())
    ReloadAll();
  return !m_Patches.empty();
}

// Accepts coordinates one step outside the grid and continues in the linked terrain. A diagonal
// step such as (-1, d) takes two hops, left and then top; anything further out gives null.
TerrainRenderer::Patch* TerrainRenderer::GetPatch(int32_t x, int32_t y, int32_t level, TerrainRenderer** owner)
{
  TerrainRenderer* terrain = this;
  for (int32_t hop = 0; hop <= kMaxNeighbourHops; ++hop)
  {
    if (level < 0 || level > terrain->m_Levels || terrain->m_Patches.empty())
      return nullptr;
    const int32_t d = 1 << (terrain->m_Levels - level);
    if (x >= 0 && x < d && y >= 0 && y < d)
    {
      if (owner != nullptr)
        *owner = terrain;
      int32_t index = 0;
      // Skips the records of the finer levels. With m_Levels = 3, patch (2, 1) of level 1 has d =
      // 4 and lies after 64 level 0 records, at 64 + 1 * 4 + 2 = 70. This must agree with
      // Heightmap::GetPatchIndex, which BuildPatches uses.
      for (int32_t l = 0; l < level; ++l)
        index += 1 << (2 * (terrain->m_Levels - l));
      return &terrain->m_Patches[size_t(index + y * d + x)];
    }
    if (x == -1 && terrain->m_Left != nullptr)
    {
      // The left terrain's last column, given that both terrains have the same number of levels.
      x = d - 1;
      terrain = terrain->m_Left;
    }
    else if (x == d && terrain->m_Right != nullptr)
    {
      x = 0;
      terrain = terrain->m_Right;
    }
    else if (y == d && terrain->m_Top != nullptr)
    {
      y = 0;
      terrain = terrain->m_Top;
    }
    else if (y == -1 && terrain->m_Bottom != nullptr)
    {
      y = d - 1;
      terrain = terrain->m_Bottom;
    }
    else
    {
      return nullptr;
    }
  }
  return nullptr;
}

TerrainRenderer::Patch* TerrainRenderer::GetChild(const Patch& patch, int32_t index)
{
  // Bit 0 of index picks the column and bit 1 the row: child 2 of patch (3, 1) is (6, 3) one level
  // finer. A level 0 patch has no children, as level -1 gives null.
  return GetPatch(2 * patch.x + (index & 1), 2 * patch.y + (index >> 1), patch.level - 1);
}

TerrainRenderer::Patch* TerrainRenderer::GetNeighbour(const Patch& patch, int32_t direction, TerrainRenderer** owner)
{
  // The directions are left, right, top, bottom, with top at y + 1. ComputeEdgeMask uses the same
  // order for its bits.
  static constexpr int32_t kStepX[4] = {-1, 1, 0, 0};
  static constexpr int32_t kStepY[4] = {0, 0, 1, -1};
  return GetPatch(patch.x + kStepX[direction], patch.y + kStepY[direction], patch.level, owner);
}

uint32_t TerrainRenderer::ComputeEdgeMask(const Patch& patch)
{
  uint32_t mask = 0;
  for (int32_t direction = 0; direction < 4; ++direction)
  {
    const Patch* neighbour = GetNeighbour(patch, direction, nullptr);
    // A hidden neighbour is covered by a coarser drawn patch, so its bit stays clear; a missing,
    // drawn or split one sets it. With only the left neighbour coarser the mask is 14.
    if (neighbour == nullptr || neighbour->state != kPatchHidden)
      mask |= 1u << direction;
  }
  return mask;
}

float TerrainRenderer::SqrDistanceToCamera(const Patch& patch) const
{
  return SqrDistancePointAABB(m_CameraPosition, patch.bounds);
}

// --- Step 1: level of detail ---------------------------------------------------------------

void TerrainRenderer::RenderStep1(Camera& camera, int32_t maxLodLevel, float tau, float basemapDistance)
{
  if (!CheckLevels())
    return;
  // A limit at or above m_Levels draws the root alone; a negative one allows the finest level.
  m_MaxLod = maxLodLevel < 0 ? 0 : std::min(maxLodLevel, m_Levels);
  const float halfFov = camera.GetFov() * 0.5f / 360.0f * 2.0f * 3.14159265358979f;
  const float nearClip = camera.GetNear();
  const float viewportHeight = camera.GetScreenViewportRect().height;
  // Turns a height error into the distance beyond which it projects to less than tau pixels. With
  // a 90 degree field of view, height 1000 and tau 5 it is 1 / 0.01 = 100, so an error of 2 is
  // accepted beyond 200 units.
  m_ErrorFactor = (nearClip / std::fabs(nearClip * std::tan(halfFov))) / (2.0f * tau / viewportHeight);
  m_CameraPosition = camera.GetPosition();
  m_SqrBasemapDistance = basemapDistance * basemapDistance;
  SelectLod(GetRoot());
}

void TerrainRenderer::SelectLod(Patch& patch)
{
  const float sqrDistance = SqrDistanceToCamera(patch);
  const float error = m_ErrorFactor * patch.error;
  // Both sides are squared to avoid a root. An infinite error never passes the first test, so such
  // a patch splits down to m_MaxLod. As m_MaxLod is at least 0, level 0 ends the recursion.
  if (error * error < sqrDistance || patch.level <= m_MaxLod)
  {
    patch.state = kPatchDrawn;
    patch.useSplatMaterials = sqrDistance < m_SqrBasemapDistance;
    HideChildren(patch);
    return;
  }
  patch.state = kPatchSplit;
  for (int32_t i = 0; i < 4; ++i)
    if (Patch* child = GetChild(patch, i))
      SelectLod(*child);
}

void TerrainRenderer::HideChildren(Patch& patch)
{
  if (patch.level == 0)
    return;
  for (int32_t i = 0; i < 4; ++i)
  {
    Patch* child = GetChild(patch, i);
    // Everything below a hidden patch is hidden already, so the walk can stop here. previousState
    // is left alone, since step 3 still needs it to find the meshes to free.
    if (child == nullptr || child->state == kPatchHidden)
      continue;
    child->state = kPatchHidden;
    HideChildren(*child);
  }
}

// --- Step 2: neighbours at most one level apart -----------------------------------------

void TerrainRenderer::RenderStep2()
{
  if (!m_Patches.empty())
    LimitNeighbourLevels(GetRoot());
}

void TerrainRenderer::LimitNeighbourLevels(Patch& patch)
{
  if (patch.state == kPatchSplit)
  {
    for (int32_t i = 0; i < 4; ++i)
      if (Patch* child = GetChild(patch, i))
        LimitNeighbourLevels(*child);
    return;
  }
  if (patch.state != kPatchDrawn)
    return;
  for (int32_t direction = 0; direction < 4; ++direction)
  {
    TerrainRenderer* terrain = nullptr;
    const Patch* neighbour = GetNeighbour(patch, direction, &terrain);
    if (neighbour == nullptr || neighbour->state != kPatchHidden)
      continue;
    // A hidden neighbour alone means one level or more of difference. Only if its parent is hidden
    // too is the gap at least two: a level 0 patch beside a drawn level 2 patch gets that one
    // split into level 1. The owning terrain does the lookup and the split, because the records
    // are its own.
    Patch* parent = terrain->GetPatch(neighbour->x / 2, neighbour->y / 2, neighbour->level + 1);
    if (parent != nullptr && parent->state == kPatchHidden)
      terrain->ForceSplit(*parent);
  }
}

// Makes a hidden patch drawn by splitting its parent. If the parent is hidden as well, the
// recursion first splits from the drawn ancestor downwards, one level at a time.
void TerrainRenderer::ForceSplit(Patch& patch)
{
  Patch* parent = GetPatch(patch.x / 2, patch.y / 2, patch.level + 1);
  if (parent == nullptr)
    return;
  if (parent->state == kPatchHidden)
    ForceSplit(*parent);
  if (parent->state != kPatchDrawn)
    return;
  for (int32_t i = 0; i < 4; ++i)
  {
    if (Patch* child = GetChild(*parent, i))
    {
      child->state = kPatchDrawn;
      // Reads this terrain's own camera position and base map distance, so a neighbour must have
      // finished step 1 for this camera before another terrain's step 2 reaches it.
      child->useSplatMaterials = SqrDistanceToCamera(*child) < m_SqrBasemapDistance;
      HideChildren(*child);
    }
  }
  // The children are finer than the parent was, so a neighbour that was one level coarser may now
  // be two; the check spreads outward from them.
  for (int32_t i = 0; i < 4; ++i)
    if (Patch* child = GetChild(*parent, i))
      LimitNeighbourLevels(*child);
  parent->state = kPatchSplit;
}

// --- Step 3: meshes and renderers -----------------------------------------------------------

void TerrainRenderer::RenderStep3(Camera& camera, int32_t layer, bool castShadows)
{
  if (m_Patches.empty() || GetTerrainData() == nullptr)
    return;
  m_Layer = layer;
  m_Camera = &camera;
  m_CastShadows = castShadows;
  // Fetched again for each step 3, because ReloadAll replaces the SplatMaterials object this
  // pointer leads into.
  m_PassMaterials = &m_SplatMaterials->GetSplatMaterials(m_PassCount);
  m_BasemapMaterial = m_SplatMaterials->GetBasemapMaterial();
  UpdateAndRender(GetRoot());
  m_Camera = nullptr;
}

void TerrainRenderer::UpdateAndRender(Patch& patch)
{
  switch (patch.state)
  {
    case kPatchDrawn:
    {
      const uint32_t mask = ComputeEdgeMask(patch);
      // A mesh is reused only if the patch was drawn last time and its handle still resolves.
      // Otherwise a new one is made, which also retries after a failed creation.
      Mesh* mesh = patch.previousState == kPatchDrawn ? patch.mesh.Dereference() : nullptr;
      if (mesh != nullptr)
      {
        // A deferred error means the heights under the mesh may have moved.
        if (std::isinf(patch.error))
          GetTerrainData()->GetHeightmap().UpdatePatchMesh(*mesh, patch.x, patch.y, patch.level, this);
        if (int32_t(mask) != patch.edgeMask)
        {
          Heightmap::SetPatchIndices(*mesh, mask);
          patch.edgeMask = int32_t(mask);
        }
      }
      else
      {
        CreatePatchMesh(patch, mask);
        mesh = patch.mesh.Dereference();
      }
      if (mesh != nullptr)
        RenderPatch(patch, *mesh);
      // The children's meshes were standing in for this patch. ReleaseSubtree follows their
      // previousState, as their state is already hidden.
      if (patch.previousState == kPatchSplit)
        for (int32_t i = 0; i < 4; ++i)
          if (Patch* child = GetChild(patch, i))
            ReleaseSubtree(*child);
      break;
    }
    case kPatchSplit:
      if (patch.previousState == kPatchDrawn)
      {
        DeleteObject(patch.mesh.Dereference());
        patch.mesh = PPtr<Mesh>();
      }
      for (int32_t i = 0; i < 4; ++i)
        if (Patch* child = GetChild(patch, i))
          UpdateAndRender(*child);
      break;
    default:
      ReleaseSubtree(patch);
      break;
  }
  // Written last, since the branches above compare against the old value.
  patch.previousState = patch.state;
}

void TerrainRenderer::ReleaseSubtree(Patch& patch)
{
  if (patch.previousState == kPatchDrawn)
  {
    DeleteObject(patch.mesh.Dereference());
    patch.mesh = PPtr<Mesh>();
  }
  else if (patch.previousState == kPatchSplit)
  {
    for (int32_t i = 0; i < 4; ++i)
      if (Patch* child = GetChild(patch, i))
        ReleaseSubtree(*child);
  }
  patch.previousState = kPatchHidden;
}

void TerrainRenderer::CreatePatchMesh(Patch& patch, uint32_t mask)
{
  // Drops a mesh still held by the handle, which would otherwise be lost when the new one is
  // stored.
  DeleteObject(patch.mesh.Dereference());
  patch.mesh = PPtr<Mesh>();
  Mesh* mesh = CreateHiddenObject<Mesh>(kPatchMeshHideFlags);
  if (mesh == nullptr)
    return;
  const Heightmap& heightmap = GetTerrainData()->GetHeightmap();
  // These bounds stay in terrain space, because the draw matrix adds m_Position.
  mesh->SetBounds(heightmap.GetPatchBounds(patch.x, patch.y, patch.level));
  heightmap.UpdatePatchMesh(*mesh, patch.x, patch.y, patch.level, this);
  Heightmap::SetPatchIndices(*mesh, mask);
  patch.mesh = mesh;
  patch.edgeMask = int32_t(mask);
}

void TerrainRenderer::RenderPatch(const Patch& patch, Mesh& mesh)
{
  Matrix4x4f matrix;
  matrix.SetTranslate(m_Position);
  const AABB localBounds(patch.bounds.GetCenter() - m_Position, patch.bounds.GetExtent());
  TerrainDraw draw;
  draw.layer = m_Layer;
  draw.castShadows = m_CastShadows;
  draw.lightmapIndex = m_LightmapIndex;
  const auto queue = [&](Material* material) { QueueTerrainIntermediate(*m_Camera, matrix, mesh, localBounds, material, draw); };
  if (patch.useSplatMaterials && m_PassMaterials != nullptr)
  {
    // One draw per splat pass over the same mesh; a pass whose material does not resolve queues
    // nothing.
    for (int32_t i = 0; i < m_PassCount; ++i)
      queue((*m_PassMaterials)[size_t(i)].Dereference());
  }
  else
  {
    queue(m_BasemapMaterial);
  }
}

// --- Cameras --------------------------------------------------------------------------------

void RenderTerrainsForCamera(Camera& camera, uint32_t cullingMask)
{
  // A step may not add or remove renderers, but walk a copy all the same.
  std::vector<TerrainRenderer*> renderers;
  for (TerrainRenderer* renderer : GetCameraDrawnTerrains())
  {
    const int32_t layer = renderer->GetDrawSettings().layer;
    // The range test comes first because shifting by a negative count or by 32 and more is
    // undefined. Layer 8 needs bit 256 of the mask.
    if (layer >= 0 && layer < 32 && (cullingMask & (1u << layer)) != 0)
      renderers.push_back(renderer);
  }
  for (TerrainRenderer* renderer : renderers)
  {
    const TerrainDrawSettings& settings = renderer->GetDrawSettings();
    renderer->RenderStep1(camera, settings.maxLodLevel, settings.pixelError, settings.basemapDistance);
  }
  // A separate loop, because a split here can change records of a neighbour whose step 1 would
  // otherwise overwrite them.
  for (TerrainRenderer* renderer : renderers)
    renderer->RenderStep2();
  for (TerrainRenderer* renderer : renderers)
  {
    const TerrainDrawSettings& settings = renderer->GetDrawSettings();
    renderer->RenderStep3(camera, settings.layer, settings.castShadows);
  }
  RenderDetailsForCamera(camera, cullingMask);
  RenderTreesForCamera(camera, cullingMask);
}

// The hook is a single function pointer, so installing it twice does not run the terrains twice.
void InstallTerrainCameraHook() { GetCameraTerrainHooks().renderTerrains = &RenderTerrainsForCamera; }

void RemoveTerrainCameraHook() { GetCameraTerrainHooks().renderTerrains = nullptr; }
