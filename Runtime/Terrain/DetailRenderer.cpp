/*
 * Caches the detail patch meshes around a camera and queues the visible ones for drawing. Render
 * works in three sweeps: it requests the patches in range through GetPatch and culls them, queues
 * the cached meshes flagged visible with each mode's material, then evicts the entries this call
 * did not stamp. The sweeps communicate through the CachedPatch flags and m_FrameCount, so their
 * order matters. SetDrawnByCameras enters a renderer in a list shared by the instances, which
 * RenderDetailsForCamera walks for one camera.
 */
#include "Runtime/Terrain/DetailRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainIntermediate.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Runtime/python/ScriptMapper.h"

namespace
{
// Indexed by render mode. The same index selects the material, the cache and the mode passed to
// BuildPatchMesh, so the order cannot change on its own.
constexpr const char* kDetailShaderNames[DetailRenderer::kModeCount] = {
  "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", "Hidden/TerrainEngine/Details/Vertexlit",
  "Hidden/TerrainEngine/Details/WavingDoublePass"};
constexpr float kDetailCutoff = 0.375f;
constexpr size_t kDetailPoolBubbleSize = 32768;
// A map node: the tree links and colour, then the entry.
constexpr size_t kDetailNodeBlockSize =
  (4 * sizeof(void*) + sizeof(std::pair<const int32_t, DetailRenderer::CachedPatch>) + 15) & ~size_t(15);

// Holds plain pointers without owning them; the destructor takes its renderer out. Being a
// function-local static, the list exists from its first use, whatever the initialisation order of
// other statics.
std::vector<DetailRenderer*>& GetCameraDrawnDetails()
{
  static std::vector<DetailRenderer*> renderers;
  return renderers;
}

// The patch of a float coordinate, clamped to 0..n-1 before it becomes an
// integer (a NaN or a huge camera position must not overflow the cast).
int32_t ClampDetailPatch(float value, int32_t n)
{
  // Written as a negation because NaN fails every ordered comparison and so ends up at 0 too.
  if (!(value > 0.0f))
    return 0;
  // With n = 16, a value of 20.0 gives 15 and 3.7 truncates to 3.
  if (value >= float(n - 1))
    return n - 1;
  return int32_t(value);
}

Vector3f NormalizeDetailVector(const Vector3f& v)
{
  const float length = Magnitude(v);
  // A vector too short to have a direction becomes zero instead of being divided by almost
  // nothing. This happens to the up vector when the camera looks straight up or down.
  return length > 0.00001f ? v / length : Vector3f::zero;
}
}  // namespace

// The caches allocate from *m_NodePool, so the pool must be declared before them in the class:
// members are built in declaration order and destroyed in reverse, which lets the maps return
// their nodes to a live pool.
DetailRenderer::DetailRenderer(PPtr<TerrainData> terrainData, const Vector3f& position, int32_t lightmapIndex)
    : m_TerrainData(terrainData), m_LightmapIndex(lightmapIndex),
      m_NodePool(std::make_unique<MemoryPool>(false, "mempoolalloc", kDetailNodeBlockSize, kDetailPoolBubbleSize)),
      m_Caches{{PatchCache(PatchCache::allocator_type(*m_NodePool)), PatchCache(PatchCache::allocator_type(*m_NodePool)),
                PatchCache(PatchCache::allocator_type(*m_NodePool))}},
      m_Position(position)
{
  const ScriptMapper* mapper = GetScriptMapperPtr();
  for (int32_t mode = 0; mode < kModeCount; ++mode)
  {
    Shader* shader = mapper != nullptr ? mapper->FindShader(kDetailShaderNames[mode]) : nullptr;
    // The slot stays null, which is why Render tests each material before using it.
    if (shader == nullptr)
      continue;
    Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
    if (material != nullptr)
      material->SetFloat(TreePropertyNames::cutoff, kDetailCutoff);
    m_Materials[size_t(mode)] = material;
  }
}

DetailRenderer::~DetailRenderer()
{
  // Leaves the shared list first, so that it never holds a pointer to a destroyed renderer.
  SetDrawnByCameras(false);
  for (Material*& material : m_Materials)
  {
    DeleteObject(material);
    material = nullptr;
  }
  // Destroying the maps would free only their nodes; the meshes are separate objects and have to
  // be deleted explicitly.
  ReloadAllDetails();
}

void DetailRenderer::SetDrawnByCameras(bool drawn, float viewDistance, int32_t layer, float density)
{
  std::vector<DetailRenderer*>& renderers = GetCameraDrawnDetails();
  // Joining twice keeps a single entry and just updates the settings below; leaving when not
  // listed changes nothing in the list.
  const auto found = std::find(renderers.begin(), renderers.end(), this);
  if (drawn && found == renderers.end())
    renderers.push_back(this);
  else if (!drawn && found != renderers.end())
    renderers.erase(found);
  m_DrawnByCameras = drawn;
  m_CameraViewDistance = viewDistance;
  m_CameraLayer = layer;
  m_CameraDensity = density;
}

void DetailRenderer::ClearCache(PatchCache& cache)
{
  for (auto& entry : cache)
    DeleteObject(entry.second.mesh.Dereference());
  cache.clear();
}

void DetailRenderer::ReloadAllDetails()
{
  for (PatchCache& cache : m_Caches)
    ClearCache(cache);
}

void DetailRenderer::ReloadDirtyDetails()
{
  const TerrainData* data = m_TerrainData.Dereference();
  const DetailDatabase* details = data != nullptr ? &data->GetDetailDatabase() : nullptr;
  // Without terrain data n is 0, so each patch counts as outside and the short-circuit below never
  // reads the null details.
  const int32_t n = details != nullptr ? details->GetPatchCount() : 0;
  for (PatchCache& cache : m_Caches)
  {
    for (auto it = cache.begin(); it != cache.end();)
    {
      const CachedPatch& patch = it->second;
      // A patch outside a shrunk grid has no mark to read: drop it unread.
      const bool outside = patch.x >= n || patch.y >= n || n != m_CachedPatchCount;
      if (outside || details->IsPatchDirty(patch.x, patch.y))
      {
        DeleteObject(patch.mesh.Dereference());
        it = cache.erase(it);
      }
      else
      {
        ++it;
      }
    }
  }
}

DetailRenderer::CachedPatch& DetailRenderer::GetPatch(int32_t x, int32_t y, int32_t mode, float density)
{
  DetailDatabase& details = m_TerrainData.Dereference()->GetDetailDatabase();
  // The key is y * n + x, so patch (3, 2) of a 16 x 16 grid has key 35. A missing key inserts a
  // default entry, which the initialised flag tells apart from a built one. Map references survive
  // later insertions.
  CachedPatch& patch = m_Caches[size_t(mode)][y * details.GetPatchCount() + x];
  if (!patch.initialised)
  {
    Mesh* mesh = details.BuildPatchMesh(x, y, m_TerrainSize, m_LightmapIndex, mode, density);
    patch.mesh = mesh;
    // A null mesh is remembered as a result as well, so a patch without details in this mode is
    // not rebuilt on each request.
    patch.empty = mesh == nullptr;
    patch.x = x;
    patch.y = y;
    patch.initialised = true;
  }
  // This stamp is what spares the entry from the eviction at the end of Render.
  patch.lastFrame = m_FrameCount;
  return patch;
}

void DetailRenderer::Render(Camera& camera, float viewDistance, int32_t layer, float detailDensity)
{
  TerrainData* data = m_TerrainData.Dereference();
  if (data == nullptr)
    return;
  const float density = std::clamp(detailDensity, 0.0f, 1.0f);
  DetailDatabase& details = data->GetDetailDatabase();
  const TimeManager* time = GetTimeManagerPtr();
  m_WaveTime += details.GetWavingGrassStrength() * (time != nullptr ? time->GetDeltaTime() : 0.0f) * 0.05f;
  // Counts Render calls rather than engine frames. It must advance before the first GetPatch,
  // since eviction compares the stamps with the new value.
  ++m_FrameCount;
  m_TerrainSize = data->GetHeightmap().GetSize();

  const int32_t n = details.GetPatchCount();
  if (n != m_CachedPatchCount)
  {
    // Old keys would name other patches: key 17 is (1, 2) in a grid of 8 but (1, 1) in a grid of
    // 16.
    ReloadAllDetails();
    m_CachedPatchCount = n;
  }
  if (n == 0)
    return;
  details.RefreshPrototypesIfDirty();
  for (Material* material : m_Materials)
    if (material != nullptr && material->HasProperty(DetailPropertyNames::mainTex))
      material->SetTexture(DetailPropertyNames::mainTex, details.GetAtlasTexture());

  // Camera position relative to the terrain's origin, the space the patch bounds are in.
  const Vector3f r = camera.GetPosition() - m_Position;
  const float fn = float(n);
  // Centre and reach of the search, in patches. On a 1000 unit terrain with n = 16, r.x = 200
  // gives 3.2 and cx = 3; a view distance of 80 gives 1.28, rounded up to 2, plus 1 for the
  // rounding of the centre, so kx = 3 and patches 0 to 6 are searched.
  const float cx = std::floor(r.x * fn / m_TerrainSize.x + 0.5f);
  const float cz = std::floor(r.z * fn / m_TerrainSize.z + 0.5f);
  const float kx = std::trunc(std::ceil(viewDistance * fn / m_TerrainSize.x) + 1.0f);
  const float kz = std::trunc(std::ceil(viewDistance * fn / m_TerrainSize.z) + 1.0f);
  // A camera far off the terrain clamps both ends to the same border patch, which the distance
  // test then rejects.
  const int32_t xBegin = ClampDetailPatch(cx - kx, n), xEnd = ClampDetailPatch(cx + kx, n);
  const int32_t zBegin = ClampDetailPatch(cz - kz, n), zEnd = ClampDetailPatch(cz + kz, n);

  const float sqrDistance = viewDistance * viewDistance;
  Plane planes[6];
  ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), planes);
  const Material* billboardMaterial = m_Materials[kDetailBillboard];
  const bool drawBillboards = billboardMaterial != nullptr && billboardMaterial->GetShader() != nullptr &&
                              billboardMaterial->GetShader()->IsSupported();

  for (int32_t z = zBegin; z <= zEnd; ++z)
  {
    for (int32_t x = xBegin; x <= xEnd; ++x)
    {
      if (details.IsPatchEmpty(x, z))
        continue;
      for (int32_t mode = 0; mode < kModeCount; ++mode)
      {
        if (m_Materials[size_t(mode)] == nullptr || (mode == kDetailBillboard && !drawBillboards))
          continue;
        // Requested before culling, so patches behind the camera stay cached while in range and
        // turning around does not rebuild them.
        CachedPatch& patch = GetPatch(x, z, mode, density);
        const Mesh* mesh = patch.mesh.Dereference();
        patch.visible = mesh != nullptr;
        if (mesh == nullptr)
          continue;
        const AABB& bounds = mesh->GetBounds();
        // Two spaces meet here: the distance test uses terrain-relative r and bounds, while the
        // frustum planes are in world space and need the bounds moved by m_Position.
        if (SqrDistancePointAABB(r, bounds) > sqrDistance ||
            !IntersectAABBFrustumFull(AABB(bounds.GetCenter() + m_Position, bounds.GetExtent()), planes))
          patch.visible = false;
      }
    }
  }

  const Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
  // Projects world up onto the view plane by dropping its depth component in camera space, giving
  // billboards an up axis perpendicular to the view direction.
  Vector3f upInView = transform.InverseTransformDirection(Vector3f(0.0f, 1.0f, 0.0f));
  upInView.z = 0.0f;
  const Vector3f up = NormalizeDetailVector(transform.TransformDirection(upInView));
  // Local -z, opposite to the view direction. An unrotated camera then gets (0, 0, -1) x (0, 1, 0)
  // = (1, 0, 0) as its right axis.
  const Vector3f forward = transform.TransformDirection(Vector3f(0.0f, 0.0f, -1.0f));
  const Vector3f right = NormalizeDetailVector(Cross(forward, up));

  Matrix4x4f matrix;
  matrix.SetTranslate(m_Position);
  MaterialPropertyBlock block;
  TerrainDraw draw;
  draw.layer = layer;
  draw.castShadows = false;
  draw.receiveShadows = true;
  draw.properties = &block;
  draw.lightmapIndex = m_LightmapIndex;
  const float inverseSqrDistance = 1.0f / sqrDistance;
  for (int32_t mode = 0; mode < kModeCount; ++mode)
  {
    Material* material = m_Materials[size_t(mode)];
    if (material == nullptr)
      continue;
    block.Clear();
    block.AddFloat(DetailPropertyNames::maxDistanceSqr, sqrDistance);
    const float cameraPosition[4] = {r.x, r.y, r.z, inverseSqrDistance};
    block.AddVector(DetailPropertyNames::cameraPosition, cameraPosition);
    // Lit meshes do not wave, so their amount is zero whatever the database says.
    const float amount = mode == kDetailMeshLit ? 0.0f : details.GetWavingGrassAmount() * 6.0f;
    const float wave[4] = {m_WaveTime, details.GetWavingGrassSpeed() * 0.4f, amount, sqrDistance};
    block.AddVector(DetailPropertyNames::waveAndDistance, wave);
    const ColorRGBAf& tint = details.GetWavingGrassTint();
    const float tintValues[4] = {tint.r, tint.g, tint.b, tint.a};
    block.AddVector(DetailPropertyNames::wavingTint, tintValues);
    const float rightValues[4] = {right.x, right.y, right.z, 0.0f};
    block.AddVector(DetailPropertyNames::cameraRight, rightValues);
    const float upValues[4] = {up.x, up.y, up.z, 0.0f};
    block.AddVector(DetailPropertyNames::cameraUp, upValues);
    for (auto& entry : m_Caches[size_t(mode)])
    {
      Mesh* mesh = entry.second.mesh.Dereference();
      if (entry.second.visible && mesh != nullptr)
        QueueTerrainIntermediate(camera, matrix, *mesh, mesh->GetBounds(), material, draw);
    }
  }

  for (PatchCache& cache : m_Caches)
  {
    for (auto it = cache.begin(); it != cache.end();)
    {
      // Not requested by this call: out of range, empty in the database, or of a mode that was
      // skipped.
      if (it->second.lastFrame < m_FrameCount)
      {
        DeleteObject(it->second.mesh.Dereference());
        it = cache.erase(it);
      }
      else
      {
        ++it;
      }
    }
  }
}

void RenderDetailsForCamera(Camera& camera, uint32_t cullingMask)
{
  // Iterates over a copy, so a renderer joining or leaving the list during a Render call cannot
  // invalidate the loop.
  const std::vector<DetailRenderer*> renderers = GetCameraDrawnDetails();
  for (DetailRenderer* renderer : renderers)
  {
    const int32_t layer = renderer->m_CameraLayer;
    // The range is tested first because shifting a 32-bit value by a negative count or by 32 and
    // more is undefined.
    if (layer >= 0 && layer < 32 && (cullingMask & (1u << layer)) != 0)
      renderer->Render(camera, renderer->m_CameraViewDistance, layer, renderer->m_CameraDensity);
  }
}
