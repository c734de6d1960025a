/*
 * Gathers the trees of one terrain that a camera can see and queues them as mesh or billboard
 * draws. Render squares its distances into members, Cull walks the cell tree and fills the lists
 * of billboard cells, near billboards and mesh trees, and the draws are queued from those lists.
 * RenderShadowCasters does the same for trees outside the view; it reuses m_MeshTrees and the
 * billboard distance stored by the last Render, so a Render has to come first. Both compare the
 * prototype count with the database before they use the cells. Billboard and mesh draws share
 * m_PropertyBlock, so its contents depend on the order of queueing.
 */
#include "Runtime/Terrain/TreeRenderer.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Terrain/ImposterRenderTexture.h"
#include "Runtime/Terrain/PerlinNoise.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainIntermediate.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/Terrain/Wind.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
constexpr const char* kBillboardTreeShader = "Hidden/TerrainEngine/BillboardTree";
constexpr float kTreeDeg2Rad = 3.1415927f / 180.0f;

std::vector<TreeRenderer*>& GetCameraDrawnTrees()
{
  // Holds plain pointers and owns nothing: a renderer has to leave the list before it dies, which
  // its destructor sees to.
  static std::vector<TreeRenderer*> renderers;
  return renderers;
}

float TreeSqrHorizontalDistance(const Vector3f& p, const AABB& box)
{
  // Height is ignored, and a point above or below the box has distance 0. For a box spanning x
  // 10..20 and z 0..10, the point x 4, z 18 gives dx 6 and dz 8, so the result is 100.
  const Vector3f min = box.GetMin(), max = box.GetMax();
  const float dx = p.x < min.x ? min.x - p.x : p.x > max.x ? p.x - max.x : 0.0f;
  const float dz = p.z < min.z ? min.z - p.z : p.z > max.z ? p.z - max.z : 0.0f;
  return dx * dx + dz * dz;
}

void AddTreeVector(MaterialPropertyBlock& block, FastPropertyName name, float x, float y, float z, float w)
{
  const float values[4] = {x, y, z, w};
  block.AddVector(name, values);
}

bool ImpostersAvailable() { return RenderTexture::IsEnabled() && GetGraphicsCaps().hasVertexPrograms; }

void SortTreesFarthestFirst(std::vector<TreeInstance>& trees)
{
  // The distances are squared, which gives the same order as the plain ones. Callers rely on the
  // farthest trees being at the front when they cut a list down to its limit.
  std::sort(trees.begin(), trees.end(), [](const TreeInstance& a, const TreeInstance& b) { return a.distance > b.distance; });
}

float TreeTimeSinceLevelLoad()
{
  // Without a time manager the time stays 0, so the wind stands still but trees are still drawn.
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetTimeSinceLevelLoad() : 0.0f;
}
}  // namespace

TreeRenderer::TreeRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex)
    : m_TerrainData(terrainData), m_Position(position), m_LightmapIndex(lightmapIndex)
{
  const TerrainData* data = terrainData.Dereference();
  if (data == nullptr)
    return;
  const TreeDatabase& database = data->GetTreeDatabase();
  const auto& prototypes = database.GetRuntimePrototypes();
  // With no prototype that has a material, m_HasDatabase stays false. GetDatabase then returns
  // null, and Render, RenderShadowCasters and InjectTree return at once. The flag is set nowhere
  // but in this constructor.
  if (std::none_of(prototypes.begin(), prototypes.end(), [](const TreeDatabase::Prototype& p) { return !p.materials.empty(); }))
    return;
  m_HasDatabase = true;
  m_PrototypeCount = prototypes.size();
  m_TerrainSize = data->GetHeightmap().GetSize();
  // Has to exist before the material takes its texture and before Rebuild, because GetContext
  // hands the imposter's columns to the cells.
  m_Imposter = std::make_unique<ImposterRenderTexture>(database);
  const ScriptMapper* mapper = GetScriptMapperPtr();
  Shader* shader = mapper != nullptr ? mapper->FindShader(kBillboardTreeShader) : nullptr;
  if (shader == nullptr)
    LogMessage("Unable to find Hidden/TerrainEngine/BillboardTree shader", 0, __FILE__, __LINE__, kLogModeLog, 0);
  else
    m_BillboardMaterial = Material::CreateMaterial(*shader, kHideAndDontSave);
  if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(TreePropertyNames::mainTex))
    m_BillboardMaterial->SetTexture(TreePropertyNames::mainTex, m_Imposter->GetTexture());
  if (!database.GetInstances().empty())
    Rebuild();
}

TreeRenderer::~TreeRenderer()
{
  // Leaves the shared list first, so RenderTreesForCamera can no longer find a renderer that is
  // being torn down.
  SetDrawnByCameras(false);
  // m_BillboardCells points into the tree under m_Root, so the meshes are destroyed while those
  // cells still exist.
  for (TreeCell* cell : m_BillboardCells)
    cell->DestroyBillboardMeshes();
  for (const PPtr<Mesh>& mesh : m_NearBillboardMeshes)
    DeleteObject(mesh.Dereference());
  DeleteObject(m_BillboardMaterial);
  m_Imposter.reset();
  m_Root.reset();
}

void TreeRenderer::SetDrawnByCameras(bool drawn)
{
  std::vector<TreeRenderer*>& renderers = GetCameraDrawnTrees();
  const auto found = std::find(renderers.begin(), renderers.end(), this);
  // Repeating a call with the same value changes nothing. The list therefore holds a renderer at
  // most once, and a camera does not draw its trees twice.
  if (drawn && found == renderers.end())
    renderers.push_back(this);
  else if (!drawn && found != renderers.end())
    renderers.erase(found);
  m_DrawnByCameras = drawn;
}

TreeDatabase* TreeRenderer::GetDatabase() const
{
  // Looked up again on each call instead of being cached, so the result turns null when the
  // terrain data goes away. Callers have to test it.
  TerrainData* data = m_HasDatabase ? m_TerrainData.Dereference() : nullptr;
  return data != nullptr ? &data->GetTreeDatabase() : nullptr;
}

TreeBillboardContext TreeRenderer::GetContext() const
{
  static const std::vector<Rectf> kNoColumns;
  TreeBillboardContext context;
  // GetDatabase must not be null here; callers check it first. The context only borrows pointers
  // into the database and the imposter, so make a new one after either is replaced. The empty
  // column list is static so that its address outlives the call.
  context.prototypes = &GetDatabase()->GetRuntimePrototypes();
  context.columns = m_Imposter != nullptr ? &m_Imposter->GetColumns() : &kNoColumns;
  context.terrainPosition = m_Position;
  context.terrainSize = m_TerrainSize;
  return context;
}

void TreeRenderer::DropCells()
{
  // The billboard list goes first: its pointers would dangle once the root is released.
  m_BillboardCells.clear();
  m_Root.reset();
}

void TreeRenderer::Rebuild()
{
  DropCells();
  const TreeDatabase* database = GetDatabase();
  // The count is recorded even when there are no trees, so CheckPrototypeCount does not see a
  // change on the next frame. An empty database leaves m_Root null, which the draw methods treat
  // as nothing to draw.
  m_PrototypeCount = database != nullptr ? database->GetRuntimePrototypes().size() : 0;
  if (database == nullptr || database->GetInstances().empty())
    return;
  m_Root = TreeCell::Build(database->GetInstances(), GetContext(), TreeCell::kBuildLimit);
}

void TreeRenderer::ReloadTrees() { Rebuild(); }

void TreeRenderer::CheckPrototypeCount()
{
  const size_t count = GetDatabase()->GetRuntimePrototypes().size();
  if (count == m_PrototypeCount)
    return;
  // The order matters: meshes are destroyed while the cell pointers are still valid, then the
  // imposter is replaced, and only then does Rebuild run, because the new cells are built with the
  // new imposter's columns.
  for (TreeCell* cell : m_BillboardCells)
    cell->DestroyBillboardMeshes();
  m_Imposter = std::make_unique<ImposterRenderTexture>(*GetDatabase());
  if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(TreePropertyNames::mainTex))
    m_BillboardMaterial->SetTexture(TreePropertyNames::mainTex, m_Imposter->GetTexture());
  Rebuild();
}

void TreeRenderer::InjectTree(const TreeInstance& tree)
{
  const TreeDatabase* database = GetDatabase();
  if (database == nullptr)
    return;
  const TreeBillboardContext context = GetContext();
  // A tree of no prototype would be left out by a rebuild as well.
  if (!TreeCell::HasPrototype(tree, context))
    return;
  // When this falls back to Rebuild, the cells are filled from the database's instances and the
  // argument is not used, so the caller must have added the tree to the database beforehand.
  if (m_Root == nullptr || !TreeCell::Inject(*m_Root, tree, context, TreeCell::kBuildLimit))
    Rebuild();
}

void TreeRenderer::InvalidateImposters()
{
  if (m_Imposter != nullptr)
    m_Imposter->Invalidate();
}

void TreeRenderer::ReplaceImposterIfNeeded()
{
  // Compares what the device can do now with the state of the current imposter. With no columns
  // and no prototypes there is nothing to enable, and the early return below keeps an empty
  // imposter from being made again on each Render.
  const bool available = ImpostersAvailable();
  if (m_Imposter != nullptr && available == m_Imposter->IsEnabled())
    return;
  // The texture's columns are baked into the cells' billboard meshes.
  if (m_Imposter != nullptr && available && m_Imposter->GetColumns().empty() &&
      GetDatabase()->GetRuntimePrototypes().empty())
    return;
  m_Imposter = std::make_unique<ImposterRenderTexture>(*GetDatabase());
  if (m_BillboardMaterial != nullptr && m_BillboardMaterial->HasProperty(TreePropertyNames::mainTex))
    m_BillboardMaterial->SetTexture(TreePropertyNames::mainTex, m_Imposter->GetTexture());
  // Only the meshes depend on the columns, so the cell tree itself stays. With the list emptied,
  // Cull collects the cells afresh in the same Render.
  for (TreeCell* cell : m_BillboardCells)
    cell->DestroyBillboardMeshes();
  m_BillboardCells.clear();
}

// --- Culling ----------------------------------------------------------------------------------

void TreeRenderer::Cull(TreeCell& cell, const Plane* planes, const Vector3f& p)
{
  // Measured to the nearest edge of the cell, so a cell is dropped only when its whole bounds lie
  // beyond the billboard range. Children of a dropped cell are not visited.
  const float h = TreeSqrHorizontalDistance(p, cell.bounds);
  if (h > m_SqrBillboardTreeDistance || !IntersectAABBFrustumFull(cell.bounds, planes))
    return;
  if (!cell.IsLeaf())
  {
    // Picks the visiting order only: on the positive side of the split plane the right child goes
    // first, otherwise the left. Both children are visited either way.
    const bool rightFar = Dot(cell.splitNormal, p) + cell.splitDistance > 0.0f;
    Cull(rightFar ? *cell.right : *cell.left, planes, p);
    Cull(rightFar ? *cell.left : *cell.right, planes, p);
    return;
  }
  const TreeBillboardContext context = GetContext();
  // Even the nearest edge of this leaf is past the mesh and fade range, so its trees are handled
  // as one batch without a test per tree.
  if (h > m_SqrCrossFadeEndDistance)
  {
    const int32_t region = TreeCell::CameraRegion(cell.bounds, p);
    cell.sortRegion = region;
    TreeCell::EnsureBillboardMesh(cell, context, m_BillboardCells);
    // Sorting depends only on the region the camera is in relative to the cell, so a camera that
    // stays within one region costs no new sort.
    if (region != cell.lastSortRegion)
    {
      cell.lastSortRegion = region;
      TreeCell::SortBillboards(cell, region, context);
    }
    return;
  }
  for (const TreeInstance& tree : cell.trees)
  {
    if (!IntersectAABBFrustumFull(TreeCell::ScaledMeshBounds(tree, context), planes))
      continue;
    const Vector3f w = TreeCell::WorldPosition(tree, context);
    const float distance = (w.x - p.x) * (w.x - p.x) + (w.z - p.z) * (w.z - p.z);
    // This leaf reaches into the mesh range, so its trees are split one by one. With a mesh
    // distance of 50, a fade of 5 and a billboard distance of 200 the limits are 3025 and 40000: a
    // tree 52 away (2704) becomes a mesh, one 60 away (3600) a near billboard. The squared
    // distance is kept for sorting and fading.
    if (distance < m_SqrCrossFadeEndDistance)
    {
      m_MeshTrees.push_back(tree);
      m_MeshTrees.back().distance = distance;
    }
    else if (distance < m_SqrBillboardTreeDistance)
    {
      m_NearBillboards.push_back(tree);
      m_NearBillboards.back().distance = distance;
    }
  }
}

// --- Drawing ----------------------------------------------------------------------------------

void TreeRenderer::SetBillboardParameters(const Vector3f& cameraPosition)
{
  if (m_Imposter == nullptr || !m_Imposter->IsEnabled())
    return;
  // Basis and weights come from the imposter, so Render calls this after UpdateImposters. The two
  // weights travel in the w components of the up and position vectors.
  const Matrix4x4f& basis = m_Imposter->GetCameraBasis();
  const Vector3f right = basis.GetAxisX(), up = basis.GetAxisY(), front = basis.GetAxisZ();
  const auto [positionWeight, upWeight] = m_Imposter->GetBillboardWeights();
  m_PropertyBlock.Clear();
  AddTreeVector(m_PropertyBlock, TreePropertyNames::billboardCameraRight, right.x, right.y, right.z, 0.0f);
  AddTreeVector(m_PropertyBlock, TreePropertyNames::billboardCameraUp, up.x, up.y, up.z, upWeight);
  AddTreeVector(m_PropertyBlock, TreePropertyNames::billboardCameraFront, front.x, front.y, front.z, 0.0f);
  AddTreeVector(m_PropertyBlock, TreePropertyNames::billboardCameraPos, cameraPosition.x, cameraPosition.y,
                cameraPosition.z, positionWeight);
  AddTreeVector(m_PropertyBlock, TreePropertyNames::billboardDistances, m_SqrBillboardTreeDistance, 0.0f, 0.0f, 0.0f);
}

void TreeRenderer::Render(Camera& camera, const std::vector<Light*>& lights, float meshTreeDistance,
                          float billboardTreeDistance, float crossFadeLength, int32_t maxMeshTrees, int32_t layer)
{
  if (GetDatabase() == nullptr)
    return;
  CheckPrototypeCount();
  if (m_Root == nullptr)
    return;
  ReplaceImposterIfNeeded();
  const bool imposters = m_Imposter->IsEnabled();

  // Without imposters the billboard range shrinks to the mesh range and the fade to 0. Cull then
  // finds no tree for billboards, as both of its limits are equal.
  if (!imposters)
  {
    billboardTreeDistance = meshTreeDistance;
    crossFadeLength = 0.0f;
  }
  const float meshDistance = std::min(meshTreeDistance, billboardTreeDistance);
  // The fade has to fit between the mesh and billboard distances. With 50 and 200 a length of 5
  // stays 5; with 50 and 50 it becomes 0 and trees end without a fade.
  const float crossFade = std::clamp(crossFadeLength, 0.0f, std::max(0.0f, billboardTreeDistance - meshDistance));
  m_SqrBillboardTreeDistance = billboardTreeDistance * billboardTreeDistance;
  m_SqrMeshTreeDistance = meshDistance * meshDistance;
  m_CrossFadeLength = crossFade;
  m_SqrCrossFadeEndDistance = (meshDistance + crossFade) * (meshDistance + crossFade);

  const Vector3f p = camera.GetPosition();
  const Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
  const Vector3f forward = transform.TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
  Plane planes[6];
  ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);

  // A moved-from vector has no guaranteed contents, hence the clear before Cull fills the list
  // again.
  const std::vector<TreeCell*> previousCells = std::move(m_BillboardCells);
  m_BillboardCells.clear();
  // Marks last frame's cells as pending. A cell still at -1 after Cull was not taken up again this
  // frame, and its meshes are freed below.
  for (TreeCell* cell : previousCells)
    if (cell->billboardState == 1)
      cell->billboardState = -1;
  m_MeshTrees.clear();
  m_NearBillboards.clear();
  Cull(*m_Root, planes, p);
  for (TreeCell* cell : previousCells)
    if (cell->billboardState == -1)
      cell->DestroyBillboardMeshes();

  SortTreesFarthestFirst(m_MeshTrees);
  // A negative limit counts as 0. With 60 mesh trees and a limit of 50, the 10 farthest at the
  // front move to the near billboards.
  const size_t maxMesh = size_t(std::max(maxMeshTrees, 0));
  if (m_MeshTrees.size() > maxMesh)
  {
    const size_t excess = m_MeshTrees.size() - maxMesh;
    m_NearBillboards.insert(m_NearBillboards.end(), m_MeshTrees.begin(), m_MeshTrees.begin() + std::ptrdiff_t(excess));
    m_MeshTrees.erase(m_MeshTrees.begin(), m_MeshTrees.begin() + std::ptrdiff_t(excess));
  }
  // Sorted only now, because Cull adds trees in cell order and the surplus mesh trees were
  // appended behind them.
  SortTreesFarthestFirst(m_NearBillboards);

  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  const size_t lightCount = std::min<size_t>(lights.size(), 4);
  // The global properties outlast this call, so slots without a light get a black colour;
  // otherwise an earlier camera's light would still shine on the trees.
  for (size_t i = 0; i < 4; ++i)
  {
    if (i < lightCount && lights[i] != nullptr)
    {
      const Light& light = *lights[i];
      const Vector3f f = light.GetGameObject().QueryComponent<Transform>()->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f));
      // Negated forward: the vector points from the tree towards the light.
      globals.SetVector(TreePropertyNames::lightDirections[i], Vector4f(-f.x, -f.y, -f.z, 0.0f));
      const ColorRGBAf c = light.GetColor() * light.GetIntensity();
      globals.SetVector(TreePropertyNames::lightColors[i], Vector4f(c.r, c.g, c.b, c.a));
    }
    else
    {
      globals.SetVector(TreePropertyNames::lightColors[i], Vector4f(0.0f, 0.0f, 0.0f, 0.0f));
    }
  }
  if (const RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetupAmbient();

  if (imposters)
    m_Imposter->UpdateImposters(camera);
  SetBillboardParameters(p);

  // Billboards are queued before the mesh trees because QueueMeshTree clears the property block
  // that SetBillboardParameters has just filled. Their matrix is the identity, so the mesh
  // vertices must already be in world space.
  TerrainDraw billboardDraw;
  billboardDraw.layer = layer;
  billboardDraw.castShadows = true;
  billboardDraw.receiveShadows = true;
  billboardDraw.properties = &m_PropertyBlock;
  billboardDraw.lightmapIndex = m_LightmapIndex;
  const bool drawBillboards = imposters && m_BillboardMaterial != nullptr;
  if (drawBillboards)
  {
    for (TreeCell* cell : m_BillboardCells)
      for (const PPtr<Mesh>& reference : cell->billboardMeshes)
        if (Mesh* mesh = reference.Dereference())
          QueueTerrainIntermediate(camera, Matrix4x4f::identity, *mesh, mesh->GetBounds(), m_BillboardMaterial, billboardDraw);
    if (!m_NearBillboards.empty())
    {
      TreeCell::WriteBillboardMeshes(m_NearBillboardMeshes, m_NearBillboards, GetContext(), true);
      for (const PPtr<Mesh>& reference : m_NearBillboardMeshes)
        if (Mesh* mesh = reference.Dereference())
          QueueTerrainIntermediate(camera, Matrix4x4f::identity, *mesh, mesh->GetBounds(), m_BillboardMaterial, billboardDraw);
    }
  }

  const float squashWeight = imposters ? m_Imposter->GetBillboardWeights().second : 1.0f;
  const float time = TreeTimeSinceLevelLoad();
  for (const TreeInstance& tree : m_MeshTrees)
  {
    float k = 1.0f;
    // Guards the division below; with no fade range a mesh tree is drawn at full weight.
    if (std::fabs(m_CrossFadeLength) > 1e-6f)
    {
      // Falls from 1 at the mesh distance to 0 at the end of the fade, then is smoothed. With 50
      // and 5, a tree 54 away gives 0.2, which smooths to 0.12 - 0.016 = 0.104.
      k = std::clamp((meshDistance + m_CrossFadeLength - std::sqrt(tree.distance)) / m_CrossFadeLength, 0.0f, 1.0f);
      k = 3.0f * k * k - 2.0f * k * k * k;
    }
    QueueMeshTree(camera, tree, k, squashWeight, forward, false, layer, time);
  }
}

void TreeRenderer::QueueMeshTree(Camera& camera, const TreeInstance& tree, float fade, float squashWeight,
                                 const Vector3f& forward, bool shadowCaster, int32_t layer, float time)
{
  const TreeBillboardContext context = GetContext();
  // tree.index must name a run-time prototype; it is not checked again here.
  const TreeDatabase::Prototype& prototype = (*context.prototypes)[size_t(tree.index)];
  Mesh* mesh = prototype.mesh.Dereference();
  if (mesh == nullptr)
    return;
  const Vector3f w = TreeCell::WorldPosition(tree, context);
  const float ws = tree.widthScale, hs = tree.heightScale;
  const AABB windBox(w, Scale(Vector3f(ws, hs, ws), prototype.bounds.GetExtent()));
  const auto [bend, wind] = ComputeTreeBend(windBox, prototype.bendFactor * fade, time);
  // A tree in the middle of its fade neither casts nor receives shadows in the camera pass; shadow
  // casters are queued with a fade of 1.
  const bool complete = fade >= 1.0f;
  const ColorRGBAf instance = MultiplyColorRGBA32(tree.color, tree.lightmapColor).ToColorRGBAf();
  Matrix4x4f matrix;
  // The matrix holds the position only. Scale and bend reach the shader as properties, which is
  // why the bounds below are scaled by hand.
  matrix.SetTranslate(w);

  const AABB& meshBounds = mesh->GetBounds();
  const Vector3f& c = meshBounds.GetCenter();
  const Vector3f& e = meshBounds.GetExtent();
  // Raises the centre so that the base stays put. A centre of 5 with extent 5 and a height scale
  // of 2 becomes centre 10 with extent 10: the box grows from 0..10 to 0..20.
  const AABB localBounds(Vector3f(c.x, c.y + e.y * (hs - 1.0f), c.z), Vector3f(e.x * ws, e.y * hs, e.z * ws));
  TerrainDraw draw;
  draw.layer = layer;
  draw.castShadows = shadowCaster || complete;
  draw.receiveShadows = shadowCaster || complete;
  draw.properties = &m_PropertyBlock;
  draw.lightmapIndex = m_LightmapIndex == -1 ? -1 : 254;
  // A submesh without a material, or a material without a submesh, is skipped. The prototype's
  // colours and cutoffs are read with the same index as its materials.
  const size_t count = std::min<size_t>(prototype.materials.size(), mesh->GetSubMeshCount());
  for (size_t i = 0; i < count; ++i)
  {
    // Refilled for each submesh, since colour and cutoff differ between materials and nothing from
    // the previous draw may remain.
    m_PropertyBlock.Clear();
    m_PropertyBlock.AddMatrix(TreePropertyNames::bendTree, bend.GetPtr());
    if (!shadowCaster)
    {
      const ColorRGBAf colour = instance * prototype.colors[i];
      AddTreeVector(m_PropertyBlock, TreePropertyNames::color, colour.r, colour.g, colour.b, colour.a);
    }
    m_PropertyBlock.AddFloat(TreePropertyNames::cutoff, shadowCaster ? 0.525f : 0.5f / prototype.inverseCutoffs[i]);
    AddTreeVector(m_PropertyBlock, TreePropertyNames::scale, ws, hs, ws, 1.0f);
    if (shadowCaster)
      AddTreeVector(m_PropertyBlock, TreePropertyNames::squashPlaneNormal, 0.0f, 0.0f, 0.0f, 0.0f);
    else
      AddTreeVector(m_PropertyBlock, TreePropertyNames::squashPlaneNormal, forward.x, forward.y, forward.z,
                    prototype.treeWidth * ws * 0.5f * squashWeight);
    // Goes from 1 at full weight down to 0.04 at the end of the fade, so the mesh is nearly flat
    // where the billboard takes over. Shadow casters are not squashed.
    m_PropertyBlock.AddFloat(TreePropertyNames::squashAmount, shadowCaster ? 1.0f : 0.04f + 0.96f * fade);
    AddTreeVector(m_PropertyBlock, WindPropertyNames::wind, wind.x, wind.y, wind.z, wind.w);
    draw.subMeshIndex = int32_t(i);
    QueueTerrainIntermediate(camera, matrix, *mesh, localBounds, prototype.materials[i].get(), draw);
  }
}

std::pair<Matrix4x4f, Vector4f> TreeRenderer::ComputeTreeBend(const AABB& windBox, float b, float t)
{
  const Vector4f wind = WindManager::GetInstance().ComputeWindForce(windBox, t);
  // Horizontal axis at right angles to the wind, so the tree leans the way the wind blows. The
  // wind's vertical part does not add to the bend.
  Vector3f axis(wind.z, 0.0f, -wind.x);
  float length = Magnitude(axis);
  if (length > 1e-5f)
  {
    axis = axis / length;
  }
  else
  {
    // In calm air the axis cannot be normalised. A length of 0 makes the bend angle 0, and the z
    // component only keeps the axis from being a null vector.
    length = 0.0f;
    axis.z = 1.0f;
  }
  const Vector3f& w = windBox.GetCenter();
  // Shifts and scales the noise so that -0.69 maps to 0 and 0.793 to 1. Time moves only the first
  // coordinate, and the position sets both, so trees in different places sway out of step.
  const float na = (PerlinNoise(w.z * 0.22f - t * 4.3f, w.z * 9.005f) + 0.69f) / 1.483f;
  const float nb = (PerlinNoise(w.x * 0.22f - t * 4.7f, w.x * 9.005f) + 0.69f) / 1.483f;
  const float s = b * kTreeDeg2Rad * wind.w;
  const Quaternionf wobble = EulerToQuaternion(Vector3f(s * 0.7f * nb, 0.0f, s * 0.5f * na));
  // With b of 1 and a horizontal wind of length 1 the tree leans 7 degrees. The wobble depends on
  // the turbulence in wind.w instead, so it goes on when the wind itself cancels out.
  const Quaternionf bendRotation = AxisAngleToQuaternion(axis, b * 7.0f * kTreeDeg2Rad * length);
  Matrix4x4f matrix;
  QuaternionToMatrix4x4(bendRotation * wobble, matrix);
  return {matrix, wind};
}

// --- Shadow casters ---------------------------------------------------------------------------

void TreeRenderer::CullShadowCasters(TreeCell& cell, const Plane* casterPlanes, int32_t casterPlaneCount,
                                     const Plane* frustum, const Vector3f& p, float sqrDistance)
{
  // The shadow distance is tested against whole cells only; inside a leaf the billboard distance
  // decides. That distance is the one left by the last Render, and while it is still 0 no tree
  // gets through.
  if (TreeSqrHorizontalDistance(p, cell.bounds) > sqrDistance ||
      SqrDistancePointAABB(p, cell.bounds) > m_SqrBillboardTreeDistance)
    return;
  if (!cell.IsLeaf())
  {
    const bool rightFar = Dot(cell.splitNormal, p) + cell.splitDistance > 0.0f;
    CullShadowCasters(rightFar ? *cell.right : *cell.left, casterPlanes, casterPlaneCount, frustum, p, sqrDistance);
    CullShadowCasters(rightFar ? *cell.left : *cell.right, casterPlanes, casterPlaneCount, frustum, p, sqrDistance);
    return;
  }
  const TreeBillboardContext context = GetContext();
  for (const TreeInstance& tree : cell.trees)
  {
    const Vector3f w = TreeCell::WorldPosition(tree, context);
    const float distance = (w.x - p.x) * (w.x - p.x) + (w.z - p.z) * (w.z - p.z);
    if (distance >= m_SqrBillboardTreeDistance)
      continue;
    const AABB bounds = TreeCell::ScaledMeshBounds(tree, context);
    // Keeps trees that the caster planes accept but the camera cannot see. Those touching the view
    // frustum are left to Render, which gathers them itself.
    if (!IntersectAABBPlaneBounds(bounds, casterPlanes, casterPlaneCount) || IntersectAABBFrustumFull(bounds, frustum))
      continue;
    m_MeshTrees.push_back(tree);
    m_MeshTrees.back().distance = distance;
  }
}

void TreeRenderer::RenderShadowCasters(const Light& light, Camera& camera, float distance, int32_t maxTrees, int32_t layer)
{
  if (GetDatabase() == nullptr)
    return;
  CheckPrototypeCount();
  if (m_Root == nullptr)
    return;
  const float sqrDistance = distance * distance;
  m_SqrMeshTreeDistance = sqrDistance;
  Plane casterPlanes[kMaxShadowCasterCullPlanes];
  const int32_t casterPlaneCount = CalculateShadowCasterCullPlanes(light, camera, casterPlanes);
  Plane frustum[6];
  ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), frustum);
  const Vector3f p = camera.GetPosition();

  // Replaces the mesh trees that Render gathered, so GetMeshTrees returns the shadow casters after
  // this call.
  m_MeshTrees.clear();
  CullShadowCasters(*m_Root, casterPlanes, casterPlaneCount, frustum, p, sqrDistance);
  const size_t maxCount = size_t(std::max(maxTrees, 0));
  // Surplus casters are dropped, farthest first, and do not turn into billboards as they do in
  // Render. The sort is needed only for this cut.
  if (m_MeshTrees.size() > maxCount)
  {
    SortTreesFarthestFirst(m_MeshTrees);
    m_MeshTrees.erase(m_MeshTrees.begin(), m_MeshTrees.begin() + std::ptrdiff_t(m_MeshTrees.size() - maxCount));
  }
  SetBillboardParameters(p);
  const float time = TreeTimeSinceLevelLoad();
  for (const TreeInstance& tree : m_MeshTrees)
    QueueMeshTree(camera, tree, 1.0f, 1.0f, Vector3f::zero, true, layer, time);
}

// --- Cameras ----------------------------------------------------------------------------------

void RenderTreesForCamera(Camera& camera, uint32_t cullingMask)
{
  std::vector<Light*> lights;
  if (const LightManager* manager = GetLightManagerPtr())
    if (Light* main = manager->GetMainLight())
      lights.push_back(main);
  // Iterates over a copy, so a renderer that joins or leaves the list during drawing cannot
  // invalidate the loop.
  const std::vector<TreeRenderer*> renderers = GetCameraDrawnTrees();
  for (TreeRenderer* renderer : renderers)
  {
    const TreeDrawSettings& settings = renderer->GetDrawSettings();
    // The range test has to precede the shift, because shifting by a negative amount or by 32 and
    // more is undefined. Layer 8 is drawn when bit 0x100 of the mask is set.
    if (settings.layer >= 0 && settings.layer < 32 && (cullingMask & (1u << settings.layer)) != 0)
      renderer->Render(camera, lights, settings.meshTreeDistance, settings.billboardTreeDistance, settings.crossFadeLength,
                       settings.maxMeshTrees, settings.layer);
  }
}
