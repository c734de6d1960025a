/*
 * Turns a particle system's buffers into draw calls and keeps the mesh cache and bounds those
 * draws need. Render gathers the system and the sub-emitters it covers through GetSubEmitters,
 * sorts by view depth when asked, fills one ParticleRenderParams and hands the buffers to
 * DrawParticleSet, which picks mesh or quad drawing. Mesh mode depends on UpdateCachedMesh having
 * accepted the mesh and on PrepareMeshParticles running before the buffers are read. SetBounds
 * stores world bounds and marks the renderer dirty; UpdateRenderer then reports them changed.
 * SortParticles also serves the system's own update, for the lifetime orders.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ParticleSystemRenderer)

namespace
{
// Sort keys are integers, so values are scaled first: differences down to 1/40000 survive, and
// values beyond about 53687 saturate.
constexpr float kSortKeyScale = 40000.0f;

// A system without a game object counts as having no renderer, so its parent's renderer draws it.
bool HasOwnRenderer(const ParticleSystem& system)
{
  const GameObject* gameObject = system.GetGameObjectPtr();
  return gameObject != nullptr && gameObject->QueryComponent<ParticleSystemRenderer>() != nullptr;
}

bool Contains(const dynamic_array<ParticleSystem*>& systems, const ParticleSystem* system)
{
  return std::find(systems.begin(), systems.end(), system) != systems.end();
}

// The output list doubles as the visited set, so start must already be in it when the walk begins.
void WalkSubEmitters(ParticleSystem& system, dynamic_array<ParticleSystem*>& out)
{
  ParticleSystem* subEmitters[kSubEmitterTypeCount];
  system.GetSubModule().GetSubEmitters(subEmitters);
  RemoveDuplicateSubEmitters(subEmitters);
  for (ParticleSystem* sub : subEmitters)
  {
    // Skipping a system with its own renderer also skips its whole subtree, which that renderer
    // covers itself.
    if (sub == nullptr || Contains(out, sub) || HasOwnRenderer(*sub))
      continue;
    // Added before descending: if A names B and B names A, the walk finds A already listed and
    // ends with A, B. Adding afterwards would recurse without end.
    out.push_back(sub);
    WalkSubEmitters(*sub, out);
  }
}

// Lays the arrays of particles over block, each holding count particles, in
// the order of the 80-byte record (the emit accumulator left out).
void LayOverBlock(ParticleSystemParticles& particles, uint8_t* block, size_t count, bool axis)
{
  // block is captured by reference, so each call starts where the previous array ended: with 10
  // particles, velocity begins 10 * sizeof(Vector3f) bytes in.
  auto lay = [&block, count](auto& array) {
    using Element = std::remove_reference_t<decltype(array[0])>;
    Element* first = reinterpret_cast<Element*>(block);
    array.assign_external(first, first + count);
    block += count * sizeof(Element);
  };
  lay(particles.position);
  lay(particles.velocity);
  lay(particles.animatedVelocity);
  lay(particles.rotation);
  lay(particles.angularVelocity);
  lay(particles.size);
  lay(particles.color);
  lay(particles.randomSeed);
  lay(particles.lifetime);
  lay(particles.startLifetime);
  // The axis array comes last, so leaving it out moves none of the others and only leaves the
  // block's tail unused.
  if (axis)
  {
    lay(particles.axisOfRotation);
    particles.SetUsesAxisOfRotation();
  }
}

// The target must already hold offset + from.size() elements, as nothing is resized here: 20
// elements at offset 100 fill slots 100 to 119.
template<class Array>
void CopyAt(Array& to, const Array& from, size_t offset)
{
  // An empty array may have a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!from.empty())
    std::memcpy(to.data() + offset, from.data(), from.size() * sizeof(from[0]));
}

void AppendAt(ParticleSystemParticles& to, const ParticleSystemParticles& from, size_t offset)
{
  CopyAt(to.position, from.position, offset);
  CopyAt(to.velocity, from.velocity, offset);
  CopyAt(to.animatedVelocity, from.animatedVelocity, offset);
  CopyAt(to.rotation, from.rotation, offset);
  CopyAt(to.angularVelocity, from.angularVelocity, offset);
  CopyAt(to.size, from.size, offset);
  CopyAt(to.color, from.color, offset);
  CopyAt(to.randomSeed, from.randomSeed, offset);
  CopyAt(to.lifetime, from.lifetime, offset);
  CopyAt(to.startLifetime, from.startLifetime, offset);
  // Both sides need the array. In mesh mode Render has switched it on for each merged system, so
  // no axis slot keeps the block's uninitialised bytes.
  if (to.UsesAxisOfRotation() && from.UsesAxisOfRotation())
    CopyAt(to.axisOfRotation, from.axisOfRotation, offset);
}

// Render data comes from the given system's modules, whichever system the particles came from; a
// merged buffer therefore passes the parent here.
void DrawParticleSet(ParticleSystem& system, const ParticleRenderParams& params, const ParticleSystemParticles& particles,
                     const ChannelAssigns& channels)
{
  if (particles.array_size() == 0)
    return;
  ParticleRenderData renderData;
  system.ComputeRenderData(particles, renderData);
  if (params.renderMode == kParticleRenderMesh)
    DrawMeshParticles(params, particles, renderData, channels);
  else
    DrawParticleQuads(particles, params, renderData, channels);
}
}

ParticleSystemRenderer::ParticleSystemRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kParticleSystemRendererType, label, mode), m_RenderMode(kParticleRenderBillboard),
    m_SortMode(kParticleSortNone), m_MaxParticleSize(0.5f), m_CameraVelocityScale(0.0f), m_VelocityScale(0.0f),
    m_LengthScale(2.0f), m_SortingFudge(0.0f), m_CachedMesh(nullptr), m_CachedIndices(kMemRenderer),
    m_Bounds(Vector3f::zero, Vector3f::zero)
{
  // Stays hidden until UpdateRenderer finds a ParticleSystem on the game object.
  SetVisible(false);
}

ParticleSystemRenderer::~ParticleSystemRenderer() = default;

void ParticleSystemRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  UpdateCachedMesh();
}

void ParticleSystemRenderer::CheckConsistency()
{
  Renderer::CheckConsistency();
  // The negated test also catches NaN, which a plain "less than zero" test would let through.
  if (!(m_MaxParticleSize > 0.0f))
    m_MaxParticleSize = 0.0f;
}

void ParticleSystemRenderer::Reset()
{
  Renderer::Reset();
  m_RenderMode = kParticleRenderBillboard;
  m_SortMode = kParticleSortNone;
  m_MaxParticleSize = 0.5f;
  m_CameraVelocityScale = 0.0f;
  m_VelocityScale = 0.0f;
  m_LengthScale = 2.0f;
  m_SortingFudge = 0.0f;
  m_Mesh = PPtr<Mesh>();
  m_CachedMesh = nullptr;
  m_CachedIndices.clear();
  m_Bounds = AABB(Vector3f::zero, Vector3f::zero);
}

AABB ParticleSystemRenderer::GetLocalBounds() const
{
  const Transform& transform = GetTransformForRendering();
  return InverseTransformAABB(m_Bounds, transform.GetPosition(), transform.GetRotation());
}

void ParticleSystemRenderer::UpdateLocalAABB()
{
  // m_Bounds is in world space, so it is brought into the transform's space before being stored as
  // the local box.
  m_TransformInfo.localAABB = GetLocalBounds();
}

void ParticleSystemRenderer::UpdateRenderer()
{
  const GameObject* gameObject = GetGameObjectPtr();
  if (gameObject != nullptr && gameObject->QueryComponent<ParticleSystem>() != nullptr)
  {
    SetVisible(true);
    BoundsChanged();
  }
  else
    SetDirty(false);
  Renderer::UpdateRenderer();
}

void ParticleSystemRenderer::SetBounds(const AABB& bounds)
{
  m_Bounds = bounds;
  SetDirty(true);
}

void ParticleSystemRenderer::SetMesh(PPtr<Mesh> mesh)
{
  m_Mesh = mesh;
  UpdateCachedMesh();
}

void ParticleSystemRenderer::UpdateCachedMesh()
{
  // Emptied first and set last, so each early return leaves a null mesh and no indices, the state
  // in which Render draws nothing in mesh mode.
  m_CachedMesh = nullptr;
  m_CachedIndices.clear();
  Mesh* mesh = m_Mesh.Dereference();
  if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
    return;
  const SubMesh& subMesh = mesh->GetSubMesh(0);
  const uint16_t* indices = mesh->GetSubMeshIndexPointer(0);
  // A missing index pointer is accepted only for an empty sub-mesh, where nothing is read through
  // it.
  if (indices == nullptr && subMesh.indexCount != 0)
    return;
  // The strip helpers take a signed count, so the unsigned one is held at INT32_MAX instead of
  // turning negative.
  const int32_t count = int32_t(std::min<uint32_t>(subMesh.indexCount, INT32_MAX));
  if (subMesh.isTriStrip != 0)
  {
    // Strips are stored as a plain triangle list, three indices per triangle, so 4 triangles need
    // 12 slots. The size must be set before Destripify writes through the raw pointer.
    m_CachedIndices.resize_uninitialized(size_t(CountTrianglesInStrip(indices, count)) * 3);
    Destripify(indices, count, m_CachedIndices.data());
  }
  else
    m_CachedIndices.assign(indices, indices + count);
  // Each particle's copy reads the sub-mesh's vertices from the first one
  // on: an index past them would reach into the next particle's copy or
  // past the chunk.
  const uint32_t vertexCount = std::min(subMesh.vertexCount, mesh->GetVertexCount());
  for (uint16_t index : m_CachedIndices)
  {
    // One bad index refuses the whole mesh: with 24 vertices, 23 passes and 24 does not.
    if (index >= vertexCount)
    {
      m_CachedIndices.clear();
      return;
    }
  }
  m_CachedMesh = mesh;
}

void ParticleSystemRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  GameObject* gameObject = GetGameObjectPtr();
  ParticleSystem* system = gameObject != nullptr ? gameObject->QueryComponent<ParticleSystem>() : nullptr;
  if (system == nullptr)
    return;
  if (m_RenderMode == kParticleRenderMesh)
  {
    // The mesh went away since it was cached.
    if (m_CachedMesh != nullptr && m_Mesh.Dereference() != m_CachedMesh)
      UpdateCachedMesh();
    // A mesh that was refused earlier is not tried again here, since the check above only acts on
    // a non-null cache.
    if (m_CachedMesh == nullptr)
      return;
    // The system's update does this too, but a script can switch to mesh mode after that update
    // and before this draw.
    PrepareMeshParticles(*system, true);
  }
  ParticleSystemParticles* particles = &system->GetParticles();
  if (particles->array_size() == 0)
    return;

  GfxDevice& device = GetGfxDevice();
  ParticleRenderParams params;
  std::memcpy(params.view.GetPtr(), device.GetViewMatrix(), sizeof(float) * 16);
  params.particleToWorld = system->IsLocalSpace() ? system->GetState().localToWorld : Matrix4x4f::identity;

  dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
  GetSubEmitters(*system, true, systems);

  // ByDistance: the system and its renderer-less sub-emitters in one buffer,
  // sorted together.
  ParticleSystemParticles merged;
  // Declared outside the sorting branch because particles may point to merged, whose arrays lie in
  // this block, until the draw below.
  dynamic_array<uint8_t> block(kMemGeometryTemp);
  bool isMerged = false;
  if (m_SortMode == kParticleSortByDistance)
  {
    size_t total = 0;
    for (ParticleSystem* each : systems)
      total += each->GetParticles().array_size();
    // Equal totals mean the sub-emitters hold no particles: 100 own and 0 others sort in the
    // system's own buffer, which stays reordered, while 100 and 20 build a merged buffer of 120.
    if (total > particles->array_size())
    {
      const bool axis = m_RenderMode == kParticleRenderMesh;
      block.resize_uninitialized(total * sizeof(ParticleSystemParticle));
      LayOverBlock(merged, block.data(), total, axis);
      size_t offset = 0;
      for (ParticleSystem* each : systems)
      {
        AppendAt(merged, each->GetParticles(), offset);
        offset += each->GetParticles().array_size();
      }
      particles = &merged;
      isMerged = true;
    }
    Matrix4x4f toView;
    MultiplyMatrices3x4(params.view, params.particleToWorld, toView);
    SortParticles(toView, *particles, kParticleSortByDistance);
  }

  params.mesh = m_CachedMesh;
  // Borrowed from the cache, so the cached indices must not be rebuilt before the draws below
  // finish.
  params.meshIndices = m_CachedIndices.data();
  params.meshIndexCount = m_CachedIndices.size();
  params.renderMode = m_RenderMode;
  params.tilesX = system->GetState().numTilesX;
  params.tilesY = system->GetState().numTilesY;
  params.maxParticleSize = m_MaxParticleSize;
  params.cameraVelocityScale = m_CameraVelocityScale;
  params.lengthScale = m_LengthScale;
  params.velocityScale = m_VelocityScale;
  params.swapRedBlue = GetGraphicsCaps().needsToSwizzleVertexColors;
  RenderManager* manager = GetRenderManagerPtr();
  if (Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr)
  {
    params.cameraVelocity = camera->GetVelocity();
    params.farWidth = camera->GetFarPlaneViewportWidth();
    params.farDistance = camera->GetFar();
    params.orthographic = camera->GetOrthographic();
  }
  else
  {
    // Drawn outside a camera (a script's immediate draw): no size limit.
    params.orthographic = true;
    params.farWidth = std::numeric_limits<float>::infinity();
    params.maxParticleSize = 1.0f;
  }

  if (isMerged)
  {
    DrawParticleSet(*system, params, *particles, channels);
    return;
  }
  for (ParticleSystem* each : systems)
  {
    // start is first in the list, so its values set above are still intact when it is drawn; later
    // systems overwrite space and tiles, while mode, mesh and scales stay this renderer's.
    if (each != system)
    {
      params.particleToWorld = each->IsLocalSpace() ? each->GetState().localToWorld : Matrix4x4f::identity;
      params.tilesX = each->GetState().numTilesX;
      params.tilesY = each->GetState().numTilesY;
    }
    DrawParticleSet(*each, params, each->GetParticles(), channels);
  }
}

size_t GetSubEmitters(ParticleSystem& start, bool top, dynamic_array<ParticleSystem*>& out)
{
  out.clear();
  // A renderer passes top as true for its own system, which would otherwise be rejected by this
  // very test.
  if (!top && HasOwnRenderer(start))
    return 0;
  out.push_back(&start);
  WalkSubEmitters(start, out);
  return out.size();
}

void SortParticles(const Matrix4x4f& matrix, ParticleSystemParticles& particles, int32_t mode)
{
  if (mode < kParticleSortByDistance || mode > kParticleSortByLifetimeAscending)
    return;
  const size_t count = particles.array_size();
  dynamic_array<ParticleSortKey> keys(kMemGeometryTemp);
  keys.resize_uninitialized(count);
  const float* m = matrix.GetPtr();
  // Keys are truncated toward zero; a value past the int range (a particle
  // flung to infinity) is held at the range's end rather than left undefined.
  auto toKey = [](float value) {
    // NaN fails this comparison as well and gets key 0, which keeps the ordering given to
    // std::sort consistent.
    if (!(value > -2147483520.0f))
      return value != value ? 0 : INT32_MIN;
    if (!(value < 2147483520.0f))
      return INT32_MAX;
    return int32_t(value);
  };
  for (size_t i = 0; i < count; ++i)
  {
    float value = 0.0f;
    if (mode == kParticleSortByDistance)
    {
      const Vector3f& p = particles.position[i];
      // Only the view-space z row is used; its translation is the same for each particle and
      // cannot change the order. The view looks down negative z, so ascending keys put the
      // farthest first: z of -10 gives -400000, ahead of -80000 for -2.
      value = float(p.x * m[2] + p.y * m[6] + p.z * m[10]) * kSortKeyScale;
    }
    else if (mode == kParticleSortByLifetimeAscending)
      value = particles.lifetime[i] * kSortKeyScale;
    else
      value = particles.lifetime[i] * -kSortKeyScale;
    keys[i] = ParticleSortKey{int32_t(i), toKey(value)};
  }
  std::sort(keys.begin(), keys.end(), [](const ParticleSortKey& a, const ParticleSortKey& b) { return a.key < b.key; });
  // Each pair's key becomes its particle's destination.
  for (size_t i = 0; i < count; ++i)
    keys[i].key = int32_t(i);
  dynamic_array<int32_t> destination(kMemGeometryTemp);
  destination.resize_uninitialized(count);
  // Inverts the sorted list: for particles A, B, C sorted as C, A, B the indices are 2, 0, 1 and
  // the destinations 1, 2, 0.
  for (size_t i = 0; i < count; ++i)
    destination[size_t(keys[i].index)] = keys[i].key;
  // Apply the permutation by swaps: each swap puts one particle in its place.
  for (size_t j = 0; j < count; ++j)
  {
    // Slot j keeps swapping until its own particle arrives. With destinations 1, 2, 0, swapping
    // slots 0 and 1 gives B, A, C, then 0 and 2 gives C, A, B. Each swap settles slot d for good,
    // so at most count - 1 swaps are made.
    while (size_t(destination[j]) != j)
    {
      const size_t d = size_t(destination[j]);
      std::swap(destination[j], destination[d]);
      particles.element_swap(j, d);
    }
  }
}

void PrepareMeshParticles(ParticleSystem& system, bool top)
{
  dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
  GetSubEmitters(system, top, systems);
  for (ParticleSystem* each : systems)
  {
    if (!each->GetParticles().UsesAxisOfRotation())
      each->GetParticles().SetUsesAxisOfRotation();
  }
}
