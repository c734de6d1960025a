/*
 * Holds the work that the concrete cloth components share. SetupMeshData turns the source mesh
 * into welded simulation arrays with spare room, SetupClothDesc cooks them and describes them to
 * the kit, and the kit then writes its results and counts straight back into those members.
 * UpdateMeshBuffers carries the results on to the render arrays, which are either the simulation
 * arrays themselves or separate copies reached through m_VertexRemap. The setters store a value
 * and pass it on at once or leave it to FixedUpdate. DestroyCloth releases the kit objects and
 * zeroes the counts.
 */
#include "Runtime/Dynamics/DeformableMesh.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// 16-bit indices reach vertices 0 to 65535.
constexpr uint32_t kMaxClothBufferVertices = 65536;
// An accepted mesh uses indices up to 65534, so the casts to uint16_t in SetupMeshData lose
// nothing.
constexpr uint32_t kMaxClothMeshVertices = 65535;

// Emptiness carries meaning for the callers: an empty m_VertexRemap means that drawing uses the
// simulation arrays, and an empty m_ParentIndices means that the kit is given no parent array.
template<class T>
void FreeArray(dynamic_array<T>& array)
{
  array.clear_dealloc();
}

// Copies one mesh channel into a render array of the given size, or frees
// the array when the mesh lacks the channel.
template<class T>
void CopyChannel(dynamic_array<T>& array, StrideIterator<const T> begin, uint32_t size, uint32_t count)
{
  if (begin.GetPointer() == nullptr)
  {
    FreeArray(array);
    return;
  }
  // The size is the capacity and may exceed count; the entries past count are room for torn
  // vertices, which CopyAttribute fills later.
  array.resize_initialized(size);
  for (uint32_t i = 0; i < count; ++i, ++begin)
    array[i] = *begin;
}

// Copies entry `from` of an attribute array to entry `to`, when both exist.
template<class T>
void CopyAttribute(dynamic_array<T>& array, uint32_t from, uint32_t to)
{
  // A channel the mesh lacks has size 0, so this test skips it as well.
  if (from < array.size() && to < array.size())
    array[to] = array[from];
}
}  // namespace

// The three render pointers start on the simulation arrays, so the render getters can be called
// before any mesh has been read.
Cloth::Cloth(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode),
      m_Vertices(kMemPhysics),
      m_RenderVertices(kMemPhysics),
      m_RenderVertexBuffer(&m_Vertices),
      m_Normals(kMemPhysics),
      m_RenderNormals(kMemPhysics),
      m_RenderNormalBuffer(&m_Normals),
      m_Indices(kMemPhysics),
      m_RenderIndices(kMemPhysics),
      m_RenderIndexBuffer(&m_Indices),
      m_Tangents(kMemPhysics),
      m_UV(kMemPhysics),
      m_UV1(kMemPhysics),
      m_Colors(kMemPhysics),
      m_ParentIndices(kMemPhysics),
      m_VertexRemap(kMemPhysics),
      m_FixedUpdateNode(this)
{
}

Cloth::~Cloth()
{
  m_FixedUpdateNode.RemoveFromList();
  // Subclasses release their kit cloth in their own destructors (the
  // virtual call would not reach them here); this catches the base's part.
  if (m_Cloth != nullptr && m_ClothScene != nullptr)
  {
    // The mesh is fetched first because the cloth cannot be asked for it once it has been
    // released.
    PhysicsClothMesh* mesh = m_Cloth->GetClothMesh();
    m_ClothScene->ReleaseCloth(*m_Cloth);
    if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk != nullptr && mesh != nullptr)
      sdk->ReleaseClothMesh(*mesh);
    m_Cloth = nullptr;
  }
}

// --- Setters ---------------------------------------------------------------------

float Cloth::ClampAtLeast(float value, bool zeroAllowed)
{
  if (zeroAllowed ? value < 0.0f : value <= 0.0f)
  {
    ErrorStringObject(zeroAllowed ? "value must be greater than or equal to 0" : "value must be greater than 0", GetInstanceID());
    return 0.0f;
  }
  return value;
}

float Cloth::ClampUnit(float value)
{
  if (value > 1.0f)
  {
    ErrorStringObject("value must be smaller than or equal to 1", GetInstanceID());
    return 1.0f;
  }
  return value;
}

// Without a kit cloth nothing is lost: the setters have stored the value, and SetupClothDesc
// derives the same flags from the members when a cloth is built.
void Cloth::ChangeKitFlags(uint32_t bits, bool set)
{
  if (m_Cloth == nullptr)
    return;
  const uint32_t flags = m_Cloth->GetFlags();
  m_Cloth->SetFlags(set ? flags | bits : flags & ~bits);
}

// Zero switches bending off through the flag and is not passed to the kit as a stiffness. For
// example, -0.5 logs an error, becomes 0 and clears the flag, while 1.5 logs an error and is used
// as 1.
void Cloth::SetBendingStiffness(float value)
{
  value = ClampUnit(ClampAtLeast(value, true));
  Store(m_BendingStiffness, value);
  if (m_Cloth != nullptr && value > 0.0f)
    m_Cloth->SetBendingStiffness(value);
  ChangeKitFlags(kPhysicsClothBending, value > 0.0f);
}

void Cloth::SetStretchingStiffness(float value)
{
  value = ClampUnit(ClampAtLeast(value, false));
  Store(m_StretchingStiffness, value);
  if (m_Cloth != nullptr)
    m_Cloth->SetStretchingStiffness(value);
}

// Works like the bending setter: 0 clears the damping flag and leaves the kit's last coefficient
// in place.
void Cloth::SetDamping(float value)
{
  value = ClampUnit(ClampAtLeast(value, true));
  Store(m_Damping, value);
  if (m_Cloth != nullptr && value > 0.0f)
    m_Cloth->SetDampingCoefficient(value);
  ChangeKitFlags(kPhysicsClothDamping, value > 0.0f);
}

// One value serves both as the thickness and as the self-collision thickness, as in
// SetupClothDesc. There is no upper bound.
void Cloth::SetThickness(float value)
{
  value = ClampAtLeast(value, false);
  Store(m_Thickness, value);
  if (m_Cloth != nullptr)
  {
    m_Cloth->SetThickness(value);
    m_Cloth->SetSelfCollisionThickness(value);
  }
}

void Cloth::SetUseGravity(bool value)
{
  Store(m_UseGravity, value);
  ChangeKitFlags(kPhysicsClothGravity, value);
}

void Cloth::SetSelfCollision(bool value)
{
  Store(m_SelfCollision, value);
  ChangeKitFlags(kPhysicsClothSelfCollision, value);
}

// Only stored here; FixedUpdate hands the sum of this and the random part to the kit in every
// step.
void Cloth::SetExternalAcceleration(const Vector3f& value) { Store(m_ExternalAcceleration, value); }

void Cloth::SetRandomAcceleration(const Vector3f& value) { Store(m_RandomAcceleration, value); }

// --- Mesh data ---------------------------------------------------------------------

bool Cloth::SetupMeshData(bool worldSpace, bool skinned, uint32_t capacityFactor)
{
  // The order below matters: weld, decide whether drawing needs its own arrays, size everything
  // for tearing, fill the channels, and only then move to world space.
  const Mesh* mesh = m_Mesh;
  if (mesh == nullptr)
    return false;
  const uint32_t meshVertexCount = mesh->GetVertexCount();
  if (meshVertexCount > kMaxClothMeshVertices)
  {
    // The buffers are 16-bit indexed: such a mesh cannot be addressed whole.
    ErrorStringObject("Cloth meshes can have at most 65535 vertices", GetInstanceID());
    return false;
  }
  // Extraction goes into local arrays, so a failure leaves the current buffers as they were; the
  // swaps come after the checks.
  dynamic_array<Vector3f> vertices(kMemPhysics);
  dynamic_array<uint16_t> indices(kMemPhysics);
  dynamic_array<uint16_t> remap(kMemPhysics);
  // The remap is indexed by every mesh vertex below.
  if (!CollisionMeshData::ExtractTriangles(*mesh, vertices, indices, remap) || indices.empty() || remap.size() != meshVertexCount)
    return false;
  m_Vertices.swap(vertices);
  m_Indices.swap(indices);
  m_VertexRemap.swap(remap);
  m_NumVertices = uint32_t(m_Vertices.size());
  m_NumIndices = uint32_t(m_Indices.size());
  // A skinned cloth skips the comparison below and keeps its remap, but it still gets no separate
  // render arrays.
  bool separate = skinned;

  const StrideIterator<const Vector2f> uv0 = mesh->GetUvBegin(0), uv1 = mesh->GetUvBegin(1);
  const StrideIterator<const ColorRGBA32> colors = mesh->GetColorBegin();
  if (!skinned)
  {
    // The simulation vertices can be drawn as they are only when the first
    // mesh vertices are the welded ones in order (a duplicate among them
    // would shift every later one) and each later duplicate looks the same
    // as the vertex it was welded onto.
    for (uint32_t i = 0; i < m_NumVertices && !separate; ++i)
      separate = m_VertexRemap[i] != i;
    // The first loop has shown that welded vertex w is also mesh vertex w, so w can index the mesh
    // channels directly. With a remap of 0, 1, 2, 0, vertex 3 is compared with vertex 0; with 0,
    // 1, 0, 2 the first loop already stops at i = 2.
    for (uint32_t i = m_NumVertices; i < meshVertexCount && !separate; ++i)
    {
      const uint32_t w = m_VertexRemap[i];
      separate = (uv0.GetPointer() != nullptr && !(uv0[i] == uv0[w])) || (uv1.GetPointer() != nullptr && !(uv1[i] == uv1[w])) ||
                 (colors.GetPointer() != nullptr && !(colors[i] == colors[w]));
    }
    if (!separate)
      FreeArray(m_VertexRemap);
  }

  // A count set through SetNumVerticesFromKit can raise the capacity, so that many vertices still
  // fit. With 100 welded vertices, factor 1 and a count of 150, the capacity is 150; with 1000
  // vertices, factor 2 and a count of 0, it is 2000.
  const uint32_t fromKit = std::min(m_NumVerticesFromKit, kMaxClothBufferVertices);
  const uint32_t vertexCapacity =
      std::min(std::max({m_NumVertices, fromKit, m_NumVertices * capacityFactor}), kMaxClothBufferVertices);
  const uint32_t indexCapacity = std::max(m_NumIndices, m_NumIndices * capacityFactor);
  // Growing the arrays leaves m_NumVertices and m_NumIndices at the used part; the rest is room
  // the kit may write into.
  m_Vertices.resize_initialized(vertexCapacity);
  m_Normals.resize_initialized(vertexCapacity);
  m_Indices.resize_initialized(indexCapacity);
  // GetMeshData leaves the parent fields at their defaults when this array is empty.
  if (capacityFactor < 2)
    FreeArray(m_ParentIndices);
  else
    m_ParentIndices.resize_initialized(vertexCapacity);

  uint32_t renderCapacity = vertexCapacity;
  // Drawing reads the simulation arrays directly, so the kit's results need no copying.
  if (!separate || skinned)
  {
    FreeArray(m_RenderVertices);
    FreeArray(m_RenderNormals);
    FreeArray(m_RenderIndices);
    m_RenderVertexBuffer = &m_Vertices;
    m_RenderNormalBuffer = &m_Normals;
    m_RenderIndexBuffer = &m_Indices;
    m_NumRenderVertices = m_NumVertices;
    m_NumRenderIndices = m_NumIndices;
  }
  else
  {
    // Every submesh's triangles in order; each index is below the vertex
    // count, which fits 16 bits.
    dynamic_array<uint32_t> all(kMemPhysics);
    mesh->GetTriangles(all);
    m_RenderIndices.resize_initialized(size_t(capacityFactor - 1) * m_NumIndices + all.size());
    for (size_t i = 0; i < all.size(); ++i)
      m_RenderIndices[i] = uint16_t(all[i]);
    m_NumRenderIndices = uint32_t(all.size());
    // The render side needs a slot for each mesh vertex plus the torn ones. With 1000 welded
    // vertices, 1200 mesh vertices and factor 2, that is 1000 + 1200 = 2200.
    renderCapacity = std::min((capacityFactor - 1) * m_NumVertices + meshVertexCount, kMaxClothBufferVertices + meshVertexCount);
    m_RenderVertices.resize_initialized(renderCapacity);
    m_RenderNormals.resize_initialized(renderCapacity);
    m_NumRenderVertices = meshVertexCount;
    m_RenderVertexBuffer = &m_RenderVertices;
    m_RenderNormalBuffer = &m_RenderNormals;
    m_RenderIndexBuffer = &m_RenderIndices;
  }

  StrideIterator<const Vector3f> normals = mesh->GetNormalBegin();
  const bool hasNormals = normals.GetPointer() != nullptr;
  if (!hasNormals)
  {
    ErrorStringObject("Cloth simulation requires normals!", GetInstanceID());
    // Missing normals are reported but do not stop the setup; the cloth starts with zero normals.
    std::fill(m_Normals.begin(), m_Normals.end(), Vector3f(0.0f, 0.0f, 0.0f));
  }
  else if (!separate)
  {
    for (uint32_t i = 0; i < m_NumVertices; ++i)
      m_Normals[i] = normals[i];
  }
  else
  {
    // Several mesh vertices can share one welded vertex, in which case the last one's normal is
    // kept.
    for (uint32_t i = 0; i < meshVertexCount && i < m_VertexRemap.size(); ++i)
      m_Normals[m_VertexRemap[i]] = normals[i];
  }

  if (!skinned)
  {
    // Sized by the render capacity, so UpdateMeshBuffers can give torn vertices their parent's
    // attributes without resizing.
    CopyChannel(m_UV, uv0, renderCapacity, m_NumRenderVertices);
    CopyChannel(m_UV1, uv1, renderCapacity, m_NumRenderVertices);
    CopyChannel(m_Colors, colors, renderCapacity, m_NumRenderVertices);
    CopyChannel(m_Tangents, mesh->GetTangentBegin(), renderCapacity, m_NumRenderVertices);
  }

  if (worldSpace)
  {
    Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    if (transform != nullptr)
    {
      const Matrix4x4f toWorld = transform->GetLocalToWorldMatrix();
      const Quaternionf rotation = transform->GetRotation();
      // Only the used vertices are moved. Positions take the whole matrix, normals just the
      // rotation, so scale does not change their length.
      for (uint32_t i = 0; i < m_NumVertices; ++i)
        m_Vertices[i] = toWorld.MultiplyPoint3(m_Vertices[i]);
      if (hasNormals)
      {
        for (uint32_t i = 0; i < m_NumVertices; ++i)
          m_Normals[i] = rotation * m_Normals[i];
      }
    }
    // Starts the kit's count level with the engine's, so UpdateMeshBuffers sees no added vertices
    // until the kit reports more.
    m_NumVerticesFromKit = m_NumVertices;
  }
  return true;
}

// Gives the kit raw pointers into the arrays and to the counters of this object. Resizing or
// swapping an array while the kit cloth lives would leave the kit writing to freed memory. The
// maxima are the full array sizes, which is what bounds tearing.
void Cloth::GetMeshData(PhysicsMeshData& data)
{
  data = PhysicsMeshData();
  data.positions = m_Vertices.data();
  data.positionStrideBytes = sizeof(Vector3f);
  data.normals = m_Normals.empty() ? nullptr : m_Normals.data();
  data.normalStrideBytes = sizeof(Vector3f);
  data.maxVertices = uint32_t(m_Vertices.size());
  data.numVertices = &m_NumVerticesFromKit;
  data.indices = m_Indices.data();
  data.indexStrideBytes = sizeof(uint16_t);
  data.maxIndices = uint32_t(m_Indices.size());
  data.numIndices = &m_NumIndicesFromKit;
  data.flags = kPhysicsMeshData16BitIndices;
  if (!m_ParentIndices.empty())
  {
    data.parentIndices = m_ParentIndices.data();
    data.parentIndexStrideBytes = sizeof(uint16_t);
    data.maxParentIndices = uint32_t(m_ParentIndices.size());
    data.numParentIndices = &m_NumParentIndices;
  }
}

// Cooks the used vertices and triangles, not the spare room, so it must run after SetupMeshData.
// It returns null when there is no SDK or cooking fails. DestroyCloth releases the mesh after the
// cloth that uses it.
PhysicsClothMesh* Cloth::CookClothMesh(bool tearable)
{
  PhysicsSDK* sdk = GetPhysicsSDK();
  PhysicsClothMeshDesc desc;
  desc.numVertices = m_NumVertices;
  desc.numTriangles = m_NumIndices / 3;
  desc.pointStrideBytes = sizeof(Vector3f);
  desc.triangleStrideBytes = 3 * sizeof(uint16_t);
  desc.points = m_Vertices.data();
  desc.triangles = m_Indices.data();
  desc.flags = kPhysicsClothMesh16BitIndices | (tearable ? kPhysicsClothMeshTearable : 0u);
  MemoryStream stream;
  if (sdk == nullptr || !CookPhysicsClothMesh(desc, stream))
  {
    ErrorStringObject("Failed cooking cloth", GetInstanceID());
    return nullptr;
  }
  return sdk->CreateClothMesh(stream);
}

// Needs the buffers SetupMeshData built. A failed cook leaves desc.clothMesh null, which the
// caller has to check before creating a cloth. The collision group is the game object's layer, or
// 0 without a game object.
void Cloth::SetupClothDesc(PhysicsClothDesc& desc, bool tearable)
{
  GetMeshData(desc.meshData);
  desc.collisionGroup = uint16_t(GetGameObjectPtr() != nullptr ? GetGameObject().GetLayer() : 0);
  desc.clothMesh = CookClothMesh(tearable);
  desc.bendingStiffness = m_BendingStiffness;
  desc.stretchingStiffness = m_StretchingStiffness;
  desc.dampingCoefficient = m_Damping;
  desc.thickness = m_Thickness;
  desc.selfCollisionThickness = m_Thickness;
  desc.userData = this;
  auto flag = [&desc](uint32_t bit, bool set) { desc.flags = set ? desc.flags | bit : desc.flags & ~bit; };
  flag(kPhysicsClothBending, m_BendingStiffness > 0.0f);
  flag(kPhysicsClothDamping, m_Damping > 0.0f);
  flag(kPhysicsClothGravity, m_UseGravity);
  flag(kPhysicsClothSelfCollision, m_SelfCollision);
}

// --- Stepping and tearing -----------------------------------------------------------

void Cloth::FixedUpdate()
{
  if (m_Cloth != nullptr)
  {
    // A new random point is drawn in every step, so the random part varies around the constant
    // one.
    const Vector3f random = RandomPointInsideBox(GetSharedRandomState(1), m_RandomAcceleration);
    const Vector3f a = m_ExternalAcceleration + random;
    m_Cloth->SetExternalAcceleration(PhysicsVec3{a.x, a.y, a.z});
    // A property change must not wake a cloth that the engine has suspended, so m_IsSleeping takes
    // precedence.
    if (m_NeedsWakeUp && !m_IsSleeping)
      m_Cloth->WakeUp(kWakeCounter);
  }
  // Cleared even when nothing was woken; a request does not outlive the step.
  m_NeedsWakeUp = false;
}

void Cloth::UpdateMeshBuffers()
{
  // The kit's counts are checked against the arrays it writes into.
  const uint32_t fromKit = std::min<uint32_t>(m_NumVerticesFromKit, uint32_t(m_Vertices.size()));
  // Runs only when the kit reports more vertices than were folded before. Example: 100 welded and
  // 120 mesh vertices with a kit count of 103 give three new vertices, simulation slots 100 to
  // 102, drawn as render vertices 120 to 122.
  if (m_NumVertices < fromKit)
  {
    const uint32_t added = fromKit - m_NumVertices;
    uint32_t firstRender = m_NumVertices;
    if (!m_VertexRemap.empty())
    {
      firstRender = uint32_t(m_VertexRemap.size());
      // The new entries keep the rule that m_VertexRemap[render vertex] is its simulation vertex.
      // A slot is at most 65535, as the arrays stop at 65536 entries.
      for (uint32_t k = 0; k < added; ++k)
        m_VertexRemap.push_back(uint16_t(m_NumVertices + k));
    }
    const uint32_t renderRoom = uint32_t(m_RenderVertexBuffer->size());
    uint32_t folded = 0;
    for (uint32_t k = 0; k < added && firstRender + k < renderRoom; ++k, ++folded)
    {
      const uint32_t slot = m_NumVertices + k;
      // A parent is a render vertex already there; anything else is not one.
      const uint32_t parent = slot < m_ParentIndices.size() ? m_ParentIndices[slot] : slot;
      // Without a usable parent the vertex is still counted as folded; only its attributes are not
      // copied.
      if (parent >= firstRender + k)
        continue;
      const uint32_t target = firstRender + k;
      CopyAttribute(m_UV, parent, target);
      CopyAttribute(m_UV1, parent, target);
      CopyAttribute(m_Colors, parent, target);
      CopyAttribute(m_Tangents, parent, target);
    }
    // Counts what fitted into the render arrays, which can be fewer than the kit added.
    m_NumRenderVertices += folded;
    m_NumVertices = fromKit;
  }
  const uint32_t indicesFromKit = std::min<uint32_t>(m_NumIndicesFromKit, uint32_t(m_Indices.size()));
  // With shared buffers the kit has already written the new triangles where drawing reads them, so
  // raising the counts is enough.
  if (m_VertexRemap.empty())
  {
    if (indicesFromKit > m_NumIndices)
      m_NumIndices = m_NumRenderIndices = indicesFromKit;
    return;
  }
  const uint32_t renderCount = std::min<uint32_t>(std::min<uint32_t>(m_NumRenderVertices, uint32_t(m_VertexRemap.size())),
                                                  uint32_t(m_RenderVertices.size()));
  // Runs on every call, torn or not, because separate render arrays see the kit's movement only
  // through this copy. Render vertices welded together take the same position and normal.
  for (uint32_t i = 0; i < renderCount; ++i)
  {
    const uint32_t w = m_VertexRemap[i];
    if (w >= m_Vertices.size())
      continue;
    m_RenderVertices[i] = m_Vertices[w];
    m_RenderNormals[i] = m_Normals[w];
  }
  if (indicesFromKit > m_NumIndices)
  {
    // Only triangles added since the last call are appended; the existing render indices stay as
    // they are.
    uint32_t appended = 0;
    for (uint32_t i = m_NumIndices; i < indicesFromKit && m_NumRenderIndices + appended < m_RenderIndices.size(); ++i)
    {
      uint32_t index = m_Indices[i];
      if (index >= m_NumVertices && index < m_VertexRemap.size())
        index = m_VertexRemap[index];
      m_RenderIndices[m_NumRenderIndices + appended++] = uint16_t(index);
    }
    m_NumRenderIndices += appended;
    m_NumIndices = indicesFromKit;
  }
}

const dynamic_array<ColorRGBA32>& Cloth::GetColorsForDrawing()
{
  const size_t count = m_RenderVertexBuffer->size();
  // When the mesh has colours, CopyChannel has already given the array this size, so the resize
  // serves cloths without them, and later calls find the sizes equal.
  if (m_Colors.size() != count)
    m_Colors.resize_initialized(count, ColorRGBA32(255, 255, 255, 255));
  return m_Colors;
}

// --- Sleep, enable, lifecycle -------------------------------------------------------

void Cloth::PutToSleep()
{
  if (m_Cloth->IsSleeping())
    return;
  m_IsSleeping = true;
  m_Cloth->PutToSleep();
}

// Wakes only what PutToSleep marked; a cloth that came to rest by itself stays asleep.
void Cloth::WakeUp()
{
  if (!m_IsSleeping)
    return;
  m_IsSleeping = false;
  m_Cloth->WakeUp(kWakeCounter);
}

void Cloth::ApplySuspension()
{
  if (m_Cloth == nullptr)
    return;
  if (m_SuspendCount != 0)
    PutToSleep();
  else
    WakeUp();
}

// Calls must come in pairs, since each one moves the count. A disabled cloth that is also unseen
// holds 2; enabling it leaves 1, so it sleeps on until it is seen.
void Cloth::SetRendererInvisible(bool invisible)
{
  m_SuspendCount += invisible ? 1 : -1;
  ApplySuspension();
}

void Cloth::SetEnabled(bool enabled)
{
  // Without this test, setting the same state twice would count one reason twice.
  if (GetEnabled() == enabled)
    return;
  Behaviour::SetEnabled(enabled);
  m_SuspendCount += enabled ? -1 : 1;
  ApplySuspension();
}

void Cloth::PostLoad(PostLoadMode mode)
{
  if (m_Cloth != nullptr)
  {
    // Stored values go through the setters, so out-of-range ones are clamped.
    SetThickness(m_Thickness);
    SetBendingStiffness(m_BendingStiffness);
    SetStretchingStiffness(m_StretchingStiffness);
    SetDamping(m_Damping);
    SetExternalAcceleration(m_ExternalAcceleration);
    SetRandomAcceleration(m_RandomAcceleration);
    SetUseGravity(m_UseGravity);
    SetSelfCollision(m_SelfCollision);
  }
  Behaviour::PostLoad(mode);
  // An inactive cloth is torn down, a live one is only asked to wake at the next fixed step, and
  // an active one without a kit cloth is built.
  if (!IsActive())
    DestroyCloth();
  else if (m_Cloth != nullptr)
    m_NeedsWakeUp = true;
  else
    CreateCloth();
  // The count restarts from the enabled state alone. This follows CreateCloth, so a cloth just
  // built while disabled is put to sleep at once.
  m_SuspendCount = 0;
  if (!GetEnabled())
  {
    m_SuspendCount = 1;
    if (m_Cloth != nullptr)
      PutToSleep();
  }
}

// Can be called repeatedly: with no kit cloth it only resets state. The cloth goes before its
// mesh, and the mesh pointer is read before either is released.
void Cloth::DestroyCloth()
{
  if (m_Cloth != nullptr)
  {
    PhysicsClothMesh* mesh = m_Cloth->GetClothMesh();
    if (m_ClothScene != nullptr)
      m_ClothScene->ReleaseCloth(*m_Cloth);
    if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk != nullptr && mesh != nullptr)
      sdk->ReleaseClothMesh(*mesh);
    m_Cloth = nullptr;
  }
  m_IsSleeping = false;
  // Zeroing the kit's count also keeps an old cloth's size from raising the capacity in the next
  // SetupMeshData.
  m_NumVertices = m_NumVerticesFromKit = m_NumRenderVertices = 0;
  m_NumIndices = m_NumIndicesFromKit = m_NumRenderIndices = 0;
}

void Cloth::Deactivate(DeactivateOperation operation)
{
  Behaviour::Deactivate(operation);
  // The call is virtual, so a subclass's override runs and can release its own part.
  DestroyCloth();
}

// Writes the same defaults as the member initialisers in the header. It changes members only; a
// live kit cloth gets the values through the setters in PostLoad.
void Cloth::Reset()
{
  Behaviour::Reset();
  m_BendingStiffness = 0.0f;
  m_StretchingStiffness = 1.0f;
  m_Damping = 0.0f;
  m_Thickness = 0.2f;
  m_UseGravity = true;
  m_SelfCollision = false;
  m_ExternalAcceleration = m_RandomAcceleration = Vector3f(0.0f, 0.0f, 0.0f);
}

void Cloth::JoinManagers() { GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, kExecutionOrder); }

void Cloth::LeaveManagers() { BehaviourUpdateList::Remove(m_FixedUpdateNode); }

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Cloth)
