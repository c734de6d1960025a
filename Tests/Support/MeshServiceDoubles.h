#pragma once
// Doubles of the mesh code's services to the graphics device (skinning job,
// strided vertex transform, mesh batching run), for device tests that run
// without the mesh code. ScopedMeshServices installs a table for its life
// and puts the one before back.

#include <atomic>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"

class ScopedMeshServices
{
public:
  explicit ScopedMeshServices(const GfxDeviceMeshServices& services) : m_Saved(GetGfxDeviceMeshServices())
  {
    GetGfxDeviceMeshServices() = services;
  }
  ~ScopedMeshServices() { GetGfxDeviceMeshServices() = m_Saved; }
  ScopedMeshServices(const ScopedMeshServices&) = delete;
  ScopedMeshServices& operator=(const ScopedMeshServices&) = delete;

private:
  GfxDeviceMeshServices m_Saved;
};

// A skinning job that copies the source vertices to the output from the
// last vertex to the first, so a reader that comes too early finds the first
// vertices not written yet. Counts the jobs it ran.
struct CopyingSkinJob
{
  static inline std::atomic<int32_t> runs{0};

  static int32_t Run(void* userData)
  {
    const SkinMeshInfo& info = *static_cast<const SkinMeshInfo*>(userData);
    const uint8_t* in = static_cast<const uint8_t*>(info.inVertices);
    uint8_t* out = static_cast<uint8_t*>(info.outVertices);
    const size_t stride = size_t(info.outStride);
    for (size_t v = size_t(info.vertexCount); v-- > 0;)
      std::memcpy(out + v * stride, in + v * stride, stride);
    runs.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
};

// A mesh batching run that notes each run it is handed ("batch <count>
// subset <first item's subset>") instead of drawing.
struct NotingMeshBatch
{
  static inline std::vector<std::string> runs;

  static void Draw(const BatchInstanceData* items, int32_t count, const ChannelAssigns&)
  {
    runs.push_back("batch " + std::to_string(count) + " subset " + std::to_string(items[0].subsetIndex));
  }
};
