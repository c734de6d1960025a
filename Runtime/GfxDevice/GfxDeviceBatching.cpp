// The device's skinning passes and its static and dynamic batches: the
// bodies every back end shares, and the threaded worker runs on the real
// device.
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include <algorithm>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace
{
// Every entry starts null, so code that uses one tests it first, as SkinMesh and
// TransformBatchVertices do.
GfxDeviceMeshServices gMeshServices;

// Dynamic batches address their vertices with 16-bit indices.
constexpr uint64_t kMaxIndexedVertices = 0x10000;
constexpr size_t kStaticIndexBufferAlignment = 32;

// The joining and padding indices of strips count too: strips of 4 and 5 indices joined into 12
// give 10 primitives, though only 5 of those come from the source strips.
uint32_t CountPrimitives(uint32_t indexCount, bool strip)
{
  if (strip)
    return indexCount > 2 ? indexCount - 2 : 0;
  return indexCount / 3;
}

// Indices of a mesh from the byte offset its sub-mesh names; null for an odd
// offset, which no 16-bit index starts at.
const uint16_t* IndicesAt(const uint16_t* indices, uint32_t firstIndexByte)
{
  if (indices == nullptr || (firstIndexByte & 1) != 0)
    return nullptr;
  // The sub-mesh offset is in bytes, the pointer steps in 16-bit indices: byte 6 is index 3.
  return indices + firstIndexByte / 2;
}
}

// Everything a skinning pass, a static batch and a dynamic batch keep between their begin and end
// calls. The three use separate fields, and the device makes the object on first use.
struct GfxDevice::BatchingState
{
  // Nested rather than file-local: the device, which every back end names, holds them.
  struct SkinJob
  {
    SkinMeshInfo info;
    // Null when the job writes to memory the caller named; otherwise the buffer stays mapped until
    // EndSkinning.
    VBO* vbo;
  };

  // One draw of a static batch: at most kMaxStaticBatchIndices indices.
  struct StaticRun
  {
    // Borrowed from staticBuffers, which frees it; clearing the runs leaves the buffer in place.
    uint16_t* indices;
    uint32_t indexCount;
    uint32_t meshCount;
    // Sum of the meshes' vertex counts, whereas firstVertex and vertexEnd are the span that covers
    // them all. Meshes at 100 to 120 and 200 to 250 give a total of 70 and a span of 100 to 250.
    uint32_t vertexTotal;
    uint32_t firstVertex;
    uint32_t vertexEnd;
  };

  // Skinning.
  dynamic_array<SkinJob> skinJobs{kMemSkinning};
  // Negative means no group is open, and jobs then run on the calling thread.
  JobGroupID skinGroup = -1;
  bool skinning = false;
  bool reportedNoSkinningCode = false;

  // Static batch. The first buffer is made once and kept; a batch that
  // passes it takes the next, kept as well.
  dynamic_array<uint16_t*> staticBuffers{kMemRenderer};
  // Run i writes into staticBuffers[i], so there are never more runs than buffers.
  dynamic_array<StaticRun> staticRuns{kMemRenderer};
  ChannelAssigns staticChannels;
  uint64_t staticStart = 0;
  bool staticStrip = false;
  // Also false when the first run got no memory, which turns the later static batch calls into
  // no-ops.
  bool staticActive = false;

  // Dynamic batch.
  ChannelAssigns dynamicChannels;
  uint64_t dynamicStart = 0;
  uint32_t dynamicMask = 0;
  uint32_t maxVertices = 0;
  uint32_t maxIndices = 0;
  uint32_t vertexStride = 0;
  // Moves forward with each mesh, while indexBase stays at the start of the chunk and
  // indicesWritten is the offset into it.
  uint8_t* vertexWrite = nullptr;
  uint16_t* indexBase = nullptr;
  uint32_t indicesWritten = 0;
  uint32_t verticesWritten = 0;
  uint32_t dynamicMeshes = 0;
  bool dynamicStrip = false;
  // Guards the two pointers above: they are used only while this is set.
  bool chunkObtained = false;

  // The array holds raw pointers, so its own destructor would not free the buffers.
  ~BatchingState()
  {
    for (uint16_t* buffer : staticBuffers)
      BRIMO_FREE(kMemRenderer, buffer);
  }

  // A run with an index buffer of its own; false when memory runs out.
  bool StartStaticRun()
  {
    // Runs are cleared for every batch but buffers are not, so a batch of three runs leaves three
    // buffers and the next batch allocates only from its fourth run on.
    const size_t index = staticRuns.size();
    if (index == staticBuffers.size())
    {
      void* buffer = BRIMO_MALLOC_NULL(kMemRenderer, kMaxStaticBatchIndices * sizeof(uint16_t),
                                       kStaticIndexBufferAlignment);
      if (buffer == nullptr)
        return false;
      staticBuffers.push_back(static_cast<uint16_t*>(buffer));
    }
    // The span starts inverted (highest first vertex, end 0), so the first mesh's min and max
    // replace both ends.
    staticRuns.push_back(StaticRun{staticBuffers[index], 0, 0, 0, UINT32_MAX, 0});
    return true;
  }
};

GfxDeviceMeshServices& GetGfxDeviceMeshServices()
{
  return gMeshServices;
}

uint32_t GetMaxStaticBatchIndices()
{
  return kMaxStaticBatchIndices;
}

// Both append functions write exactly this many indices, so callers can test for room before
// anything is written. The padding index keeps a strip batch at an even length.
uint32_t GetAppendedBatchIndexCount(uint32_t batchIndexCount, uint32_t count, bool strip)
{
  if (count == 0)
    return 0;
  if (!strip)
    return count;
  return count + (batchIndexCount != 0 ? 2 : 0) + (count & 1);
}

// Example for strips: onto 0 1 2 3 the source 4 5 6 7 8 adds 3 4, then 4 5 6 7 8, then 8 again.
// That is 8 indices, 12 in all, so the next strip also starts at an even position.
void AppendBatchIndices(uint16_t* destination, uint32_t& indexCount, const uint16_t* source, uint32_t count,
                        bool strip)
{
  if (count == 0)
    return;
  uint16_t* out = destination + indexCount;
  if (strip && indexCount != 0)
  {
    // Reads the index before the write position, which exists only because the batch is not empty.
    out[0] = out[-1];
    out[1] = source[0];
    out += 2;
  }
  std::memcpy(out, source, count * sizeof(uint16_t));
  out += count;
  if (strip && (count & 1) != 0)
  {
    out[0] = out[-1];
    ++out;
  }
  indexCount = uint32_t(out - destination);
}

uint32_t AppendRebasedBatchIndices(uint16_t* destination, uint32_t indexCount, const uint16_t* source,
                                   uint32_t count, uint32_t sourceFirstVertex, uint32_t verticesWritten, bool strip)
{
  if (count == 0)
    return 0;
  // May wrap below zero, which the 16-bit cast undoes: with first vertex 100 and 24 vertices
  // written, source index 103 becomes 27.
  const uint32_t offset = verticesWritten - sourceFirstVertex;
  uint16_t* const first = destination + indexCount;
  uint16_t* out = first;
  if (strip && indexCount != 0)
  {
    out[0] = out[-1];
    // The join must use the rebased index. The one copied from out[-1] was rebased when its own
    // mesh was appended.
    out[1] = uint16_t(source[0] + offset);
    out += 2;
  }
  for (uint32_t i = 0; i < count; ++i)
    out[i] = uint16_t(source[i] + offset);
  out += count;
  if (strip && (count & 1) != 0)
  {
    out[0] = out[-1];
    ++out;
  }
  return uint32_t(out - first);
}

uint32_t TransformBatchVertices(const Matrix4x4f& matrix, void* output, const VertexBufferData& data,
                                uint32_t firstVertex, uint32_t count)
{
  const uint8_t* sources[kShaderChannelCount];
  size_t steps[kShaderChannelCount];
  // Stays true only if every present channel steps by the common stride; absent channels do not
  // matter. The strided service takes a single stride for all channels, so anything else goes
  // through the loop below.
  bool shareStride = data.stride > 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    size_t step = size_t(GetVertexChannelSize(channel));
    if (data.channelStride[channel] > 0)
      step = size_t(data.channelStride[channel]);
    else if (data.stride > 0)
      step = size_t(data.stride);
    const uint8_t* source = static_cast<const uint8_t*>(data.channel[channel]);
    // Absent channels stay null, with no offset added, because null is how the code below tells
    // that a channel is missing.
    sources[channel] = source != nullptr ? source + size_t(firstVertex) * step : nullptr;
    steps[channel] = step;
    if (source != nullptr && step != size_t(data.stride))
      shareStride = false;
  }
  const GfxDeviceMeshServices& services = GetGfxDeviceMeshServices();
  if (shareStride && services.transformVerticesStrided != nullptr)
  {
    const void* channels[kShaderChannelCount];
    std::copy(sources, sources + kShaderChannelCount, channels);
    services.transformVerticesStrided(channels, output, matrix, count, uint32_t(data.stride));
    return count;
  }

  uint8_t* out = static_cast<uint8_t*>(output);
  // Output is packed: each present channel advances the write position by its own size and absent
  // ones take no room. The caller's vertex stride has to equal the sum of those sizes.
  for (size_t v = 0; v < count; ++v)
  {
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      if (sources[channel] == nullptr)
        continue;
      const uint8_t* in = sources[channel] + v * steps[channel];
      const size_t size = size_t(GetVertexChannelSize(channel));
      // Colours, texture sets and the tangent's w go as they are.
      std::memcpy(out, in, size);
      if (channel == kShaderChannelVertex || channel == kShaderChannelNormal || channel == kShaderChannelTangent)
      {
        Vector3f xyz;
        // Read again from the source and written over the first three floats only, so a tangent's
        // w from the copy above survives. memcpy asks for no alignment of either side.
        std::memcpy(&xyz, in, sizeof(xyz));
        xyz = channel == kShaderChannelVertex ? matrix.MultiplyPoint3(xyz) : matrix.MultiplyVector3(xyz);
        std::memcpy(out, &xyz, sizeof(xyz));
      }
      out += size;
    }
  }
  return count;
}

// --- The device's operations -------------------------------------------------

GfxDevice::BatchingState& GfxDevice::GetBatchingState()
{
  if (m_BatchingState == nullptr)
    m_BatchingState = BRIMO_NEW(BatchingState, kMemRenderer)();
  return *m_BatchingState;
}

void GfxDevice::DestroyBatchingState()
{
  if (m_BatchingState == nullptr)
    return;
  // The derived device has already gone with its buffers: jobs still out are
  // waited for and their poses freed, but nothing is unmapped.
  BatchingState& state = *m_BatchingState;
  if (state.skinning && state.skinGroup >= 0)
    GetJobScheduler().WaitForGroup(state.skinGroup);
  for (BatchingState::SkinJob& job : state.skinJobs)
    job.info.Release();
  BRIMO_DELETE(m_BatchingState, kMemRenderer);
  // A null pointer makes a second call harmless and lets GetBatchingState build a fresh state.
  m_BatchingState = nullptr;
}

// A pass that is still open is finished first, so its buffers are unmapped and its jobs released
// before the array is cleared.
void GfxDevice::BeginSkinning(int32_t maxSkinCount)
{
  BatchingState& state = GetBatchingState();
  if (state.skinning)
    EndSkinning();
  state.skinJobs.clear();
  // A count of zero or less still reserves one slot; a negative one would otherwise turn into a
  // huge size_t.
  state.skinJobs.reserve(size_t(std::max(maxSkinCount, 1)));
  // Without a scheduler (or a free group) the jobs run as they are added.
  state.skinGroup = HasJobScheduler() ? GetJobScheduler().BeginGroup(0) : -1;
  state.skinning = true;
}

// Returns true once the mesh is queued or already skinned. Output from a queued job is complete
// only after EndSkinning, which also unmaps the vertex buffer.
bool GfxDevice::SkinMesh(const SkinMeshInfo& skin, VBO* vbo)
{
  BatchingState& state = GetBatchingState();
  // This copy is released on each refusal below or, once queued, by EndSkinning or
  // DestroyBatchingState.
  BatchingState::SkinJob job{skin, vbo};
  const JobFunction deform = GetGfxDeviceMeshServices().deformSkinnedMeshJob;
  if (!state.skinning)
  {
    ErrorString("GfxDevice: SkinMesh outside BeginSkinning and EndSkinning; the mesh is not skinned");
    job.info.Release();
    return false;
  }
  if (deform == nullptr)
  {
    // Said once: a player without the skinning code would say it every frame.
    if (!state.reportedNoSkinningCode)
      ErrorString("GfxDevice: no skinning code is installed; skinned meshes are not skinned");
    state.reportedNoSkinningCode = true;
    job.info.Release();
    return false;
  }
  if (vbo != nullptr)
  {
    VertexBufferData mapped;
    if (!vbo->MapVertexStream(mapped, 0))
    {
      job.info.Release();
      return false;
    }
    // The job writes vertexCount vertices of outStride bytes from the position.
    const bool fits = mapped.channel[kShaderChannelVertex] != nullptr && skin.vertexCount >= 0 &&
                      mapped.stride == skin.outStride && mapped.vertexCount >= skin.vertexCount;
    // Equal strides are required because the job steps the output by outStride. The buffer may
    // hold more vertices than the mesh, not fewer. It is already mapped here, so a refusal has to
    // unmap it.
    if (!fits)
    {
      ErrorString("GfxDevice: a skinned mesh's vertex buffer does not match its skinning job; not skinned");
      vbo->UnmapVertexStream(0);
      job.info.Release();
      return false;
    }
    job.info.outVertices = mapped.channel[kShaderChannelVertex];
    job.info.outBytes = size_t(mapped.vertexCount) * size_t(mapped.stride);
  }
  else if (skin.outVertices == nullptr)
  {
    ErrorString("GfxDevice: a skinning job has neither output memory nor a vertex buffer; not skinned");
    job.info.Release();
    return false;
  }

  // Queued jobs point into the array, so it never grows under them: when it
  // is full, the jobs so far finish first.
  if (state.skinJobs.size() == state.skinJobs.capacity() && state.skinGroup >= 0)
  {
    // After the wait no job reads the array, so the push below may move it. Finished entries stay
    // in it, since EndSkinning still has to unmap and release them.
    GetJobScheduler().WaitForGroup(state.skinGroup);
    state.skinGroup = GetJobScheduler().BeginGroup(0);
  }
  state.skinJobs.push_back(job);
  // Taken after the push, as the job must point at the array's element and not at the local copy.
  SkinMeshInfo* queued = &state.skinJobs.back().info;
  // With no group, or when the scheduler does not take the job, the mesh is skinned here before
  // returning.
  if (state.skinGroup < 0 || !GetJobScheduler().SubmitJob(state.skinGroup, deform, queued))
    deform(queued);
  return true;
}

void GfxDevice::EndSkinning()
{
  BatchingState& state = GetBatchingState();
  if (!state.skinning)
    return;
  // The wait has to come before the loop: running jobs still write to the mapped buffers and read
  // the infos released there.
  if (state.skinGroup >= 0)
    GetJobScheduler().WaitForGroup(state.skinGroup);
  state.skinGroup = -1;
  for (BatchingState::SkinJob& job : state.skinJobs)
  {
    if (job.vbo != nullptr)
      job.vbo->UnmapVertexStream(0);
    job.info.Release();
  }
  state.skinJobs.clear();
  state.skinning = false;
}

void GfxDevice::BeginStaticBatching(const ChannelAssigns& channels, bool strip)
{
  BatchingState& state = GetBatchingState();
  state.staticStart = GetPerformanceCounter();
  state.staticChannels = channels;
  state.staticStrip = strip;
  state.staticRuns.clear();
  // One empty run always exists while the batch is active, so StaticBatchMesh can use back()
  // unchecked.
  state.staticActive = state.StartStaticRun();
  if (!state.staticActive)
    ErrorString("GfxDevice: out of memory for the static batch indices; the batch draws nothing");
}

void GfxDevice::StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                uint32_t firstIndexByte, uint32_t indexCount)
{
  BatchingState& state = GetBatchingState();
  if (!state.staticActive || indexCount == 0)
    return;
  const uint16_t* source = IndicesAt(indices, firstIndexByte);
  const bool strip = state.staticStrip;
  // Measured against an empty run: a mesh that passes this test fits any newly started run, so one
  // new run is always enough.
  if (source == nullptr || GetAppendedBatchIndexCount(0, indexCount, strip) > kMaxStaticBatchIndices)
  {
    ErrorString("GfxDevice: a mesh's indices do not fit a static batch; it is not drawn");
    return;
  }
  // A mesh that would pass the buffer starts the next draw of the batch.
  if (state.staticRuns.back().indexCount + GetAppendedBatchIndexCount(state.staticRuns.back().indexCount, indexCount,
                                                                      strip) > kMaxStaticBatchIndices &&
      !state.StartStaticRun())
  {
    ErrorString("GfxDevice: out of memory for the static batch indices; a mesh is not drawn");
    return;
  }
  // Taken only now, because starting a run may move the array. With 31998 indices held, a list of
  // 6 would reach 32004, so it goes whole into the new run.
  BatchingState::StaticRun& run = state.staticRuns.back();
  AppendBatchIndices(run.indices, run.indexCount, source, indexCount, strip);
  run.vertexTotal += vertexCount;
  run.firstVertex = std::min(run.firstVertex, firstVertex);
  run.vertexEnd = std::max(run.vertexEnd, firstVertex + vertexCount);
  ++run.meshCount;
}

BatchTotals GfxDevice::EndStaticBatching(VBO& vbo, const float matrix[16], int32_t transformType,
                                         int32_t triangleCount, uint32_t channelMask, int32_t drawFlag)
{
  BatchingState& state = GetBatchingState();
  BatchTotals totals;
  if (!state.staticActive)
    return totals;
  state.staticActive = false;
  SetWorldMatrixAndType(matrix, transformType);
  // Zero only if every run is empty, and the loop skips empty runs before dividing by it.
  uint32_t indexTotal = 0;
  for (const BatchingState::StaticRun& run : state.staticRuns)
    indexTotal += run.indexCount;
  // The caller's triangle count is shared out by index count when the batch
  // needs several draws.
  uint32_t indicesBefore = 0;
  uint32_t meshes = 0;
  for (const BatchingState::StaticRun& run : state.staticRuns)
  {
    if (run.indexCount == 0)
      continue;
    // 64-bit because the product can pass 32 bits: 200000 triangles times 32000 indices is 6.4
    // billion.
    const uint64_t triangles = uint64_t(std::max(triangleCount, 0));
    const uint32_t before = uint32_t(triangles * indicesBefore / indexTotal);
    indicesBefore += run.indexCount;
    // Taking differences of running totals loses nothing to rounding: 10 triangles over runs of 30
    // and 15 indices give 6, then 10 - 6 = 4.
    const uint32_t runTriangles = uint32_t(triangles * indicesBefore / indexTotal) - before;
    vbo.DrawCustomIndexed(state.staticChannels, run.indices, run.indexCount, state.staticStrip, runTriangles,
                          run.firstVertex, run.vertexEnd, run.vertexTotal, channelMask, drawFlag);
    // Totals come from the indices drawn, not from the caller's triangle count.
    totals.primitives += int32_t(CountPrimitives(run.indexCount, state.staticStrip));
    totals.vertices += int32_t(run.vertexTotal);
    meshes += run.meshCount;
  }
  state.staticRuns.clear();
  m_Stats.AddBatch(int32_t(meshes), totals.primitives, totals.vertices,
                   int64_t(GetPerformanceCounterElapsed(state.staticStart)));
  return totals;
}

bool GfxDevice::BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t maxVertices,
                                     uint32_t maxIndices, bool strip)
{
  BatchingState& state = GetBatchingState();
  state.dynamicStart = GetPerformanceCounter();
  state.dynamicChannels = channels;
  // Bits beyond the known channels are dropped, since DynamicBatchMesh compares this mask for
  // equality with the channels a mesh has.
  state.dynamicMask = channelMask & ((1u << kShaderChannelCount) - 1);
  state.maxVertices = maxVertices;
  state.maxIndices = maxIndices;
  state.dynamicStrip = strip;
  state.indicesWritten = 0;
  state.verticesWritten = 0;
  state.dynamicMeshes = 0;
  state.vertexStride = uint32_t(GetVertexStrideForChannelMask(state.dynamicMask));
  void* vertices = nullptr;
  void* indices = nullptr;
  state.chunkObtained = GetDynamicVBO().GetChunk(
    state.dynamicMask, maxVertices, maxIndices,
    strip ? DynamicVBO::kDrawIndexedTriangleStrip : DynamicVBO::kDrawIndexedTriangles, &vertices, &indices);
  // A missing index pointer is accepted only when no indices were asked for.
  state.chunkObtained = state.chunkObtained && vertices != nullptr && (indices != nullptr || maxIndices == 0);
  state.vertexWrite = static_cast<uint8_t*>(vertices);
  state.indexBase = static_cast<uint16_t*>(indices);
  return state.chunkObtained;
}

// All checks come before the first write, so a refused mesh leaves the batch as it was and later
// meshes can still be added.
void GfxDevice::DynamicBatchMesh(const float matrix[16], const VertexBufferData& vertices, uint32_t firstVertex,
                                 uint32_t vertexCount, const uint16_t* indices, uint32_t firstIndexByte,
                                 uint32_t indexCount)
{
  BatchingState& state = GetBatchingState();
  if (!state.chunkObtained || indexCount == 0)
    return;
  const uint16_t* source = IndicesAt(indices, firstIndexByte);
  const char* refusal = nullptr;
  // Depends on the indices already written, as a strip pays for the join only when it follows
  // another.
  const uint32_t appended = GetAppendedBatchIndexCount(state.indicesWritten, indexCount, state.dynamicStrip);
  if (source == nullptr)
    refusal = "GfxDevice: a dynamically batched mesh has no indices at its offset; it is not drawn";
  else if (GetPresentChannelMask(vertices) != state.dynamicMask)
    refusal = "GfxDevice: a dynamically batched mesh lacks channels of its batch; it is not drawn";
  else if (uint64_t(firstVertex) + vertexCount > uint64_t(std::max(vertices.vertexCount, 0)))
    refusal = "GfxDevice: a dynamically batched mesh names vertices it does not have; it is not drawn";
  else if (uint64_t(state.verticesWritten) + vertexCount > std::min<uint64_t>(state.maxVertices, kMaxIndexedVertices) ||
           uint64_t(state.indicesWritten) + appended > state.maxIndices)
    refusal = "GfxDevice: a dynamically batched mesh does not fit its batch; it is not drawn";
  else
  {
    // One unsigned comparison covers both ends: with first vertex 10, index 5 wraps to a huge
    // value and fails just like an index past the end.
    for (uint32_t i = 0; i < indexCount && refusal == nullptr; ++i)
      if (uint32_t(source[i] - firstVertex) >= vertexCount)
        refusal = "GfxDevice: a dynamically batched mesh's indices pass its vertices; it is not drawn";
  }
  if (refusal != nullptr)
  {
    ErrorString(refusal);
    return;
  }
  // Uses verticesWritten as it stands before this mesh, so the counters may move only after this
  // call.
  AppendRebasedBatchIndices(state.indexBase, state.indicesWritten, source, indexCount, firstVertex,
                            state.verticesWritten, state.dynamicStrip);
  const uint32_t transformed = TransformBatchVertices(Matrix4x4f(matrix), state.vertexWrite, vertices, firstVertex,
                                                      vertexCount);
  state.indicesWritten += appended;
  state.verticesWritten += transformed;
  state.vertexWrite += size_t(transformed) * state.vertexStride;
  ++state.dynamicMeshes;
}

BatchTotals GfxDevice::EndDynamicBatching(int32_t transformType, int32_t triangleCount)
{
  BatchingState& state = GetBatchingState();
  BatchTotals totals;
  if (!state.chunkObtained)
    return totals;
  // Cleared first, so a second end call returns zero totals and does not release or draw the chunk
  // again.
  state.chunkObtained = false;
  DynamicVBO& dynamic = GetDynamicVBO();
  dynamic.ReleaseChunk(state.verticesWritten, state.indicesWritten);
  // The vertices were already transformed by each mesh's matrix, so a world matrix other than
  // identity would move them twice.
  SetWorldMatrixAndType(Matrix4x4f::identity.GetPtr(), transformType);
  dynamic.DrawChunk(state.dynamicChannels, uint32_t(std::max(triangleCount, 0)));
  totals.primitives = int32_t(CountPrimitives(state.indicesWritten, state.dynamicStrip));
  totals.vertices = int32_t(state.verticesWritten);
  m_Stats.AddBatch(int32_t(state.dynamicMeshes), totals.primitives, totals.vertices,
                   int64_t(GetPerformanceCounterElapsed(state.dynamicStart)));
  return totals;
}
