/*
 * Draws mesh renderers, one at a time or in batches. Transform and mesh messages mark state as
 * stale, and GetMeshForRendering does the costly part later, choosing between the shared mesh and
 * a copy with the scale baked in. A changed mesh reference goes through UpdateCachedMesh, which
 * sets the stale flags and moves the user-list node. RenderMultiple grows a run of compatible
 * entries from each head entry, tries a static or dynamic batch for it, and draws the run entry by
 * entry when the batch is refused.
 */
#include "Runtime/Filters/Mesh/MeshRenderer.h"

#include <bit>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshDrawing.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// A scale matrix closer than this in every element is the same scale.
constexpr float kScaleEpsilon = 0.00001f;

bool SameScale(const Matrix4x4f& a, const Matrix4x4f& b)
{
  for (int i = 0; i < 16; ++i)
  {
    const float d = a.m_Data[i] - b.m_Data[i];
    // Written as a negated range test so that a NaN difference counts as a different scale. A
    // difference of 0.000005 passes, 0.00002 does not.
    if (!(d < kScaleEpsilon && d > -kScaleEpsilon))
      return false;
  }
  return true;
}

// CreatePrimitive's material: the slot grows to take it.
void SetPrimitiveMaterial(Component* component, int32_t index, Object* material)
{
  Renderer* renderer = dynamic_cast<Renderer*>(component);
  if (renderer == nullptr || index < 0)
    return;
  // Index 2 on a renderer with one slot grows it to three; a renderer that already has the slot
  // keeps its count.
  if (index >= renderer->GetMaterialCount())
    renderer->SetMaterialCount(index + 1);
  renderer->SetMaterial(PPtr<Material>(dynamic_cast<Material*>(material)), index);
}

// What RenderMultiple learns of one entry.
struct BatchEntry
{
  MeshRenderer* renderer = nullptr;
  Mesh* mesh = nullptr;
  // Set only together with mesh, so it must not be read before mesh or vbo is known to be
  // non-null.
  const SubMesh* sub = nullptr;
  // Null without a mesh, and also when the mesh yields no shared buffer; either way the entry
  // draws nothing.
  VBO* vbo = nullptr;
  // Filled in by GetSharedVBO for the pass's channel mask. A dynamic batch is tried only when this
  // is zero.
  uint32_t missing = 0;
  int32_t staticBatchIndex = 0;
  // The sub-mesh's isTriStrip value, or -1 when there is no mesh.
  int32_t topology = -1;
};

// Gathers what the run tests compare. This is not a pure read: GetMeshForRendering may rebuild or
// drop the renderer's scaled copy on the way.
BatchEntry ExamineEntry(const BatchInstanceData& item, uint32_t channelMask)
{
  BatchEntry entry;
  entry.renderer = static_cast<MeshRenderer*>(item.renderer);
  entry.staticBatchIndex = entry.renderer->GetStaticBatchIndex();
  entry.mesh = entry.renderer->GetMeshForRendering();
  if (entry.mesh == nullptr)
    return entry;
  entry.sub = &GetSubMeshClamped(*entry.mesh, uint32_t(item.subsetIndex));
  entry.topology = int32_t(entry.sub->isTriStrip);
  entry.vbo = entry.mesh->GetSharedVBO(channelMask, entry.missing);
  return entry;
}

void DrawEntriesAlone(const BatchInstanceData* entries, int32_t count, const ChannelAssigns& channels)
{
  GfxDevice& device = GetGfxDevice();
  for (int32_t i = 0; i < count; ++i)
  {
    // Examined afresh because the run search keeps only the head's result.
    const BatchEntry entry = ExamineEntry(entries[i], channels.GetSourceMap());
    if (entry.vbo == nullptr)
      continue;
    SetDeviceWorldMatrixAndType(device, entries[i].xform, entries[i].xformType);
    DrawVBOSubMesh(*entry.vbo, *entry.mesh, channels, entries[i].subsetIndex, entry.missing, -1);
  }
}

bool DynamicBatchingEnabled()
{
  // Before the build settings are loaded, the stored default: on.
  const BuildSettings* settings = GetBuildSettingsPtr();
  return settings == nullptr || settings->enableDynamicBatching;
}
}

// The private copy together with the scale it was baked for, so a later call can tell whether the
// copy still fits.
struct MeshRenderer::ScaledMesh
{
  Matrix4x4f scale;
  // Owned by this record and destroyed by ScaledMeshDeleter.
  Mesh* mesh = nullptr;
};

// The mesh is an engine object and goes through DeleteObject, while the record itself came from
// plain new.
void MeshRenderer::ScaledMeshDeleter::operator()(ScaledMesh* record) const
{
  if (record->mesh != nullptr)
    DeleteObject(record->mesh);
  delete record;
}

MeshRenderer::MeshRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kMeshRendererType, label, mode), m_MeshNode(this)
{
}

MeshRenderer::~MeshRenderer()
{
  m_ScaledMesh.reset();
  // The node is a member of this object, so it has to leave the mesh's user list before the
  // object's memory goes.
  m_MeshNode.RemoveFromList();
}

void MeshRenderer::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged,
                         &MessageHandlerForMember<MeshRenderer, &MeshRenderer::OnTransformChangedMessage>,
                         kOnTransformChanged.parameterKind);
  RegisterMessageHandler(kClassID, kOnDidModifyMeshBounds,
                         &MessageHandlerForMember<MeshRenderer, &MeshRenderer::OnMeshBoundsChanged>,
                         kOnDidModifyMeshBounds.parameterKind);
  RegisterMessageHandler(kClassID, kOnDidModifyMesh, &MessageHandlerForMember<MeshRenderer, &MeshRenderer::OnMeshModified>,
                         kOnDidModifyMesh.parameterKind);
  // OnMeshDeleted clears the raw m_CachedMesh pointer, which would otherwise dangle once the mesh
  // is destroyed.
  RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete,
                         &MessageHandlerForMember<MeshRenderer, &MeshRenderer::OnMeshDeleted>,
                         kOnDidModifyMeshDelete.parameterKind);
  PrimitiveHooks hooks = GetPrimitiveHooks();
  hooks.setMaterial = &SetPrimitiveMaterial;
  SetPrimitiveHooks(hooks);
}

void MeshRenderer::CleanupClass()
{
  PrimitiveHooks hooks = GetPrimitiveHooks();
  hooks.setMaterial = nullptr;
  SetPrimitiveHooks(hooks);
}

void MeshRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  UpdateCachedMesh();
}

void MeshRenderer::OnTransformChangedMessage(int32_t, MessageData& data)
{
  // The copy bakes in scale alone, so moving or rotating the object leaves it valid.
  if ((data.GetInt() & kScaleChanged) != 0)
    m_ScaledMeshDirty = true;
  TransformChanged();
}

void MeshRenderer::OnMeshModified(int32_t, MessageData&)
{
  // Both flags are needed: the dirty flag makes GetMeshForRendering look again, and this one
  // forces a new bake even though the scale has not changed.
  m_MeshWasModified = true;
  m_ScaledMeshDirty = true;
  SetTransformDirty();
  BoundsChanged();
}

void MeshRenderer::SetSharedMesh(PPtr<Mesh> mesh)
{
  m_Mesh = mesh;
  UpdateCachedMesh();
}

void MeshRenderer::UpdateCachedMesh()
{
  Mesh* mesh = m_Mesh.Dereference();
  // Setting the same mesh again costs nothing: the flags, the bounds and the list membership stay
  // as they are.
  if (mesh == m_CachedMesh)
    return;
  m_ScaledMeshDirty = true;
  m_MeshWasModified = true;
  SetTransformDirty();
  // Assigned before BoundsChanged, because UpdateLocalAABB reads the cached pointer and must see
  // the new mesh.
  m_CachedMesh = mesh;
  BoundsChanged();
  // The node leaves the old mesh's list before it joins another; with a null mesh it stays in
  // none.
  m_MeshNode.RemoveFromList();
  if (mesh != nullptr)
    mesh->AddObjectUser(m_MeshNode);
}

void MeshRenderer::UpdateLocalAABB()
{
  AABB& local = m_TransformInfo.localAABB;
  if (m_CachedMesh == nullptr)
  {
    local = AABB();
    return;
  }
  const dynamic_array<uint32_t>& subsets = GetSubsetIndices();
  // No subset indices means the renderer is not static-batched, so the whole mesh's bounds apply.
  if (subsets.empty())
  {
    local = m_CachedMesh->GetBounds();
    return;
  }
  // Static batching writes the subset indices; a mesh swapped under them
  // may have fewer sub-meshes, hence the clamp.
  const int32_t slots = GetMaterialCount();
  // Zero slots are treated like one, so the box still comes from the first subset index.
  if (slots <= 1)
  {
    local = GetSubMeshClamped(*m_CachedMesh, uint32_t(GetSubsetIndex(0))).localAABB;
    return;
  }
  // With several slots the box is the union of the sub-meshes this renderer draws, not of the
  // whole combined mesh.
  MinMaxAABB box;
  for (int32_t i = 0; i < slots; ++i)
    box.EncapsulateAABB(GetSubMeshClamped(*m_CachedMesh, uint32_t(GetSubsetIndex(i))).localAABB);
  local = AABB(box);
}

// Zero stands for "not static-batched". Otherwise the mesh's instance ID serves as the key, so
// renderers of one combined mesh get the same value and can form a run.
int32_t MeshRenderer::GetStaticBatchIndex() const
{
  if (m_CachedMesh == nullptr || GetSubsetIndices().empty())
    return 0;
  return m_CachedMesh->GetInstanceID();
}

const Mesh* MeshRenderer::GetScaledMesh() const
{
  return m_ScaledMesh ? m_ScaledMesh->mesh : nullptr;
}

Mesh* MeshRenderer::GetMeshForRendering()
{
  if (m_CachedMesh == nullptr)
    return nullptr;
  // A static-batched renderer draws the combined mesh as it is.
  if (!m_ScaledMeshDirty || !GetSubsetIndices().empty())
    return m_ScaledMesh ? m_ScaledMesh->mesh : m_CachedMesh;

  // Cleared before the work, so later calls return at the test above until the scale or the mesh
  // changes again.
  m_ScaledMeshDirty = false;
  Matrix4x4f matrix;
  Matrix4x4f scale;
  float uniformScale = 1.0f;
  const uint8_t type = GetTransformForRendering().CalculateMatrixAndScale(matrix, scale, uniformScale);
  // Without the non-uniform bit the shared mesh is right as it is, and the copy's memory is
  // released.
  if ((type & kNonUniformScaleTransform) == 0)
  {
    m_ScaledMesh.reset();
    m_MeshWasModified = false;
    return m_CachedMesh;
  }
  // The dirty flag may be set although the scale came out the same, for example after going from
  // (2,1,1) to (3,1,1) and back between two draws; the old copy is then reused.
  if (m_ScaledMesh && !m_MeshWasModified && SameScale(m_ScaledMesh->scale, scale))
    return m_ScaledMesh->mesh;
  if (!m_ScaledMesh)
  {
    // Kept out of saving and the hierarchy.
    Mesh* copy = CreateHiddenObject<Mesh>();
    if (copy == nullptr)
      return m_CachedMesh;
    // The identity scale is a placeholder, overwritten below before the record is compared with
    // anything.
    m_ScaledMesh.reset(new ScaledMesh{Matrix4x4f::identity, copy});
  }
  m_MeshWasModified = false;
  m_ScaledMesh->scale = scale;
  // Always baked from the shared mesh, never from the earlier copy, so scales do not pile up.
  m_ScaledMesh->mesh->CopyTransformed(*m_CachedMesh, scale);
  return m_ScaledMesh->mesh;
}

void MeshRenderer::Render(int32_t subsetIndex, const ChannelAssigns& channels)
{
  Mesh* mesh = GetMeshForRendering();
  if (mesh == nullptr)
    return;
  if (const MaterialPropertyBlock* block = GetCustomProperties())
    GetGfxDevice().SetMaterialPropertyBlock(*block);
  DrawMeshSubMesh(channels, *mesh, subsetIndex);
}

void MeshRenderer::RenderMultiple(const BatchInstanceData* entries, int32_t count, const ChannelAssigns& channels)
{
  const uint32_t channelMask = channels.GetSourceMap();
  // Counts the mask's set bits: a mask of binary 1011 gives 3 channels.
  const uint32_t channelCount = uint32_t(std::popcount(channelMask));
  const bool dynamicBatching = DynamicBatchingEnabled();
  int32_t p = 0;
  // Entries p to q - 1 form the current run. Since q starts at p + 1 and p moves to q, each round
  // consumes at least one entry.
  while (p < count)
  {
    const BatchInstanceData& head = entries[p];
    const BatchEntry first = ExamineEntry(head, channelMask);
    int32_t q = p + 1;
    // Wide sums: sub-mesh counts come from the mesh's data.
    uint64_t indexEstimate = first.sub != nullptr ? uint64_t(first.sub->indexCount) + 1 : 0;
    uint64_t vertexTotal = first.sub != nullptr ? first.sub->vertexCount : 0;

    if (first.staticBatchIndex != 0)
    {
      for (; q < count; ++q)
      {
        const BatchEntry next = ExamineEntry(entries[q], channelMask);
        // Tested before the estimate, because next.sub is null for an entry without a mesh.
        if (next.vbo == nullptr)
          break;
        // The head starts at its index count plus 1 and each later entry adds its count plus 3:
        // two entries of 36 indices give 37 + 39 = 76. Growth stops before the sum passes 32000.
        const uint64_t estimate = indexEstimate + next.sub->indexCount + 3;
        if (estimate > kMaxBatchIndexEstimate || next.staticBatchIndex != first.staticBatchIndex ||
            next.vbo != first.vbo || next.topology != first.topology || entries[q].xformType != head.xformType ||
            next.missing != first.missing)
          break;
        indexEstimate = estimate;
      }
      // The whole run goes to the device with the head's buffer, transform type and missing mask,
      // which is why the loop above demands that they match. On refusal the same run is drawn one
      // by one below.
      if (first.vbo != nullptr && RenderStaticBatch(*first.mesh, *first.vbo, entries + p, q - p, channels, first.missing))
      {
        p = q;
        continue;
      }
    }
    else if (first.vbo != nullptr && first.missing == 0 && dynamicBatching)
    {
      // The head must fit the limits by itself. With 3 channels, 300 vertices give 900 and pass,
      // while 301 give 903 and the entry is drawn alone.
      if (channelCount * vertexTotal <= kDynamicBatchingVertexChannels && indexEstimate <= kMaxBatchIndexEstimate)
      {
        const uint32_t meshChannels = first.mesh->GetAvailableChannels();
        for (; q < count; ++q)
        {
          const BatchEntry next = ExamineEntry(entries[q], channelMask);
          // Every mesh in a dynamic batch is read with the head's channel set, so a mesh with
          // other channels ends the run.
          if (next.vbo == nullptr || next.mesh->GetAvailableChannels() != meshChannels)
            break;
          const uint64_t estimate = indexEstimate + next.sub->indexCount + 3;
          if (next.staticBatchIndex != 0 ||
              uint64_t(next.sub->vertexCount) * channelCount > kDynamicBatchingVertexChannels ||
              estimate > kMaxBatchIndexEstimate || entries[q].xformType != head.xformType ||
              next.topology != first.topology || next.missing != first.missing)
            break;
          indexEstimate = estimate;
          // The vertex limit holds for each mesh, not for the run; the total only tells the device
          // how much room to reserve.
          vertexTotal += next.sub->vertexCount;
        }
        if (RenderDynamicBatch(entries + p, q - p, uint32_t(vertexTotal), uint32_t(indexEstimate), meshChannels,
                               channels, first.topology != 0))
        {
          p = q;
          continue;
        }
      }
    }
    // Reached by runs of one, entries without a buffer and batches that were refused.
    DrawEntriesAlone(entries + p, q - p, channels);
    p = q;
  }
}

bool MeshRenderer::RenderStaticBatch(Mesh& mesh, VBO& vbo, const BatchInstanceData* entries, int32_t count,
                                     const ChannelAssigns& channels, uint32_t missing)
{
  IndexBufferData indices;
  mesh.GetIndexBufferData(indices);
  // Refusing here, before the device is touched, leaves the caller free to draw the entries
  // singly.
  if (count < 2 || indices.indices == nullptr)
    return false;
  GfxDevice& device = GetGfxDevice();
  const uint16_t* indexData = static_cast<const uint16_t*>(indices.indices);
  device.BeginStaticBatching(channels, GetSubMeshClamped(mesh, uint32_t(entries[0].subsetIndex)).isTriStrip != 0);
  int32_t triangles = 0;
  for (int32_t i = 0; i < count; ++i)
  {
    const SubMesh& sub = GetSubMeshClamped(mesh, uint32_t(entries[i].subsetIndex));
    // The index pointer stays at the start of the mesh's data; the byte offset selects the
    // sub-mesh.
    device.StaticBatchMesh(sub.firstVertex, sub.vertexCount, indexData, sub.firstByte, sub.indexCount);
    triangles += int32_t(sub.triangleCount);
  }
  // One matrix, that of the first entry, serves the whole batch.
  device.EndStaticBatching(vbo, entries[0].xform.GetPtr(), entries[0].xformType, triangles, missing, -1);
  mesh.SetCPUFence(device.InsertCPUFence());
  return true;
}

bool MeshRenderer::RenderDynamicBatch(const BatchInstanceData* entries, int32_t count, uint32_t vertexTotal,
                                      uint32_t indexEstimate, uint32_t meshChannels, const ChannelAssigns& channels,
                                      bool strip)
{
  if (count < 2)
    return false;
  GfxDevice& device = GetGfxDevice();
  // Fetched ahead so that each mesh can be marked while its data is read; the fence itself is
  // inserted after the batch ends.
  const uint32_t fence = device.GetNextCPUFence();
  // Without a chunk the entries would draw nothing: they draw one by one.
  if (!device.BeginDynamicBatching(channels, meshChannels, vertexTotal, indexEstimate, strip))
    return false;
  int32_t triangles = 0;
  // Runs are mostly many renderers of one mesh: its description is made once.
  Mesh* described = nullptr;
  VertexBufferData vertices;
  IndexBufferData indices;
  for (int32_t i = 0; i < count; ++i)
  {
    // RenderMultiple has already examined these entries, so this normally returns the mesh chosen
    // then without baking again.
    Mesh* mesh = static_cast<MeshRenderer*>(entries[i].renderer)->GetMeshForRendering();
    if (mesh == nullptr)
      continue;
    const SubMesh& sub = GetSubMeshClamped(*mesh, uint32_t(entries[i].subsetIndex));
    // Only the previous mesh is remembered: the order A, A, B, A describes three times.
    if (mesh != described)
    {
      uint32_t missing = 0;
      // Emptied first, so nothing of the previous mesh's description carries over.
      vertices = VertexBufferData();
      mesh->GetVertexBufferData(vertices, meshChannels, missing);
      mesh->GetIndexBufferData(indices);
      mesh->SetCPUFence(fence);
      described = mesh;
    }
    // Unlike the static batch, each entry brings its own matrix.
    device.DynamicBatchMesh(entries[i].xform.GetPtr(), vertices, sub.firstVertex, sub.vertexCount,
                            static_cast<const uint16_t*>(indices.indices), sub.firstByte, sub.indexCount);
    triangles += int32_t(sub.triangleCount);
  }
  // The batched normals carry the scale: a uniform scale counts as non-uniform.
  int32_t type = entries[count - 1].xformType;
  // The run shares one transform type, so the last entry's speaks for all. The uniform bit is
  // swapped for the non-uniform one and other bits are kept.
  if ((type & kUniformScaleTransform) != 0)
    type = (type & ~int32_t(kUniformScaleTransform)) | kNonUniformScaleTransform;
  // Set to one because the scale is already in the batched normals and must not be applied a
  // second time.
  device.SetInverseScale(1.0f);
  device.EndDynamicBatching(type, triangles);
  device.InsertCPUFence();
  return true;
}
