#pragma once
// The index and vertex work behind the device's static and dynamic batches,
// and what batching and skinning need of the mesh code.
//
// Static batches join the index lists of several meshes of one vertex buffer
// into one list of at most GetMaxStaticBatchIndices indices; dynamic batches
// rebase each mesh's indices onto the vertices already written into the
// dynamic buffer and transform the vertices there on the CPU. Strips are
// joined by two degenerate triangles (the last index, then the next strip's
// first), and a strip of odd length gets its last index once more, so every
// strip starts with the same winding.
//
// The mesh code links above the device, so the device reaches its skinning
// job, its strided vertex transform and its mesh batching run through
// GfxDeviceMeshServices, which the mesh code fills at start-up. An empty
// entry is a service not there: the device refuses skinning jobs, transforms
// strided sources with its own loop, and draws queued renderers one by one.

#include <cstdint>
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Threads/JobScheduler.h"

class ChannelAssigns;
struct BatchInstanceData;

inline constexpr uint32_t kMaxStaticBatchIndices = 32000;
// The index limit the mesh batching code merges meshes under.
uint32_t GetMaxStaticBatchIndices();

// How many indices appending count indices adds to a batch that holds
// batchIndexCount already: the count, plus the two joining indices of a
// strip that follows another, plus one for a strip of odd length.
uint32_t GetAppendedBatchIndexCount(uint32_t batchIndexCount, uint32_t count, bool strip);

// Appends count source indices after the indexCount in destination, joining
// strips; indexCount grows by GetAppendedBatchIndexCount. An empty source
// appends nothing.
void AppendBatchIndices(uint16_t* destination, uint32_t& indexCount, const uint16_t* source, uint32_t count,
                        bool strip);

// Appends count source indices after the indexCount in destination, each
// moved from the source's first vertex onto the batch's verticesWritten,
// joining strips; returns the indices written (GetAppendedBatchIndexCount).
// Reads exactly count source indices. The result wraps modulo 16 bits: the
// caller checks the source indices and the vertex room first.
uint32_t AppendRebasedBatchIndices(uint16_t* destination, uint32_t indexCount, const uint16_t* source,
                                   uint32_t count, uint32_t sourceFirstVertex, uint32_t verticesWritten, bool strip);

// Transforms count vertices of data from firstVertex on into output,
// interleaved in channel order (the packed layout of data's present
// channels): positions by matrix, normals and tangent xyz by its upper 3x3
// (not renormalised), colours, texture sets and tangent w copied. A source
// whose channels share one stride goes through the mesh code's strided
// transform when it is there. Each channel steps by its channel stride,
// else the common stride, else its own size. Returns count.
uint32_t TransformBatchVertices(const Matrix4x4f& matrix, void* output, const VertexBufferData& data,
                                uint32_t firstVertex, uint32_t count);

struct GfxDeviceMeshServices
{
  // Skins one mesh; userData is the device's copy of the SkinMeshInfo.
  JobFunction deformSkinnedMeshJob = nullptr;
  // TransformVerticesStrided (MeshSkinning.h).
  void (*transformVerticesStrided)(const void* const channels[kShaderChannelCount], void* destination,
                                   const Matrix4x4f& matrix, uint32_t count, uint32_t sourceStride) = nullptr;
  // DrawMeshRendererBatch (MeshBatchServices.h): draws a run of two or more
  // queued mesh renderers of one pass, batching what it can.
  void (*drawMeshRendererBatch)(const BatchInstanceData* items, int32_t count, const ChannelAssigns& channels) =
    nullptr;
};
GfxDeviceMeshServices& GetGfxDeviceMeshServices();
