#pragma once
// Scenes and block helpers shared by the occlusion tests.

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Tests/Support/OcclusionDataBuilder.h"

struct OcclusionDataDeleter
{
  void operator()(OcclusionData* block) const { FreeOcclusionData(block); }
};
using OcclusionDataPtr = std::unique_ptr<OcclusionData, OcclusionDataDeleter>;

inline OcclusionDataPtr Load(const std::vector<uint8_t>& bytes)
{
  return OcclusionDataPtr(LoadOcclusionData(bytes.data(), bytes.size()));
}

// Three tiles over [0,32] along x: 16 rooms splitting at midpoints with
// doorways and gates; 8 rooms in a compressed tile with a candidate vector,
// view-cell rows, a grid and split leaves; 8 rooms with explicit splits. One
// loose object.
OcclusionScene MakeThreeTileScene();
// Two tiles whose top tree has three leaves (a leaf-to-tile table): rooms
// 0..2 in a bit-packed tile with split leaves and a gate, room 3 in another.
OcclusionScene MakeLeafToTileScene();

// Word access to a block's bytes by absolute offset.
inline uint32_t GetWord(const std::vector<uint8_t>& b, size_t at)
{
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline void SetWord(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void SetFloat(std::vector<uint8_t>& b, size_t at, float v) { std::memcpy(b.data() + at, &v, 4); }
inline size_t IndexAt(const std::vector<uint8_t>& b) { return GetWord(b, 8); }
inline size_t TileAt(const std::vector<uint8_t>& b, uint32_t t) { return GetWord(b, GetWord(b, 12) + 4 * t); }
// Absolute position of the chunk that record's field names.
inline size_t ChunkAt(const std::vector<uint8_t>& b, size_t record, size_t field) { return record + GetWord(b, record + field); }

// World to clip (0 <= z <= w) for a camera at eye turned by yaw about y and
// pitch about x, looking along +z before turning; cotangent of half the view
// angle; far beyond all data when zFar is 0 (z' = z_view - zNear).
Matrix4x4f MakeOcclusionViewProjection(const Vector3f& eye, float yaw, float pitch, float cotangent, float zNear, float zFar);
// A camera as the scene fills it: Init, the planes beyond the first six, the matrix.
OcclusionCamera MakeOcclusionCamera(const Matrix4x4f& worldToClip, const Vector3f& eye,
                                    const std::vector<std::array<float, 4>>& extraPlanes = {});
OcclusionInternalCamera MakeInternalCamera(const Matrix4x4f& worldToClip, const Vector3f& eye = Vector3f(0, 0, 0),
                                           const std::vector<std::array<float, 4>>& extraPlanes = {});

// The query in its own allocation, as the scene makes it; the allocation is
// deliberately not 16-aligned so the arena must align itself.
class QueryHolder
{
public:
  explicit QueryHolder(const OcclusionData* data) : m_Memory(new uint8_t[kOcclusionQueryAllocationSize + 8])
  {
    m_Query = new (m_Memory.get() + 8) OcclusionQuery(data);
  }
  ~QueryHolder() { m_Query->~OcclusionQuery(); }
  OcclusionQuery& operator*() { return *m_Query; }
  OcclusionQuery* operator->() { return m_Query; }

private:
  std::unique_ptr<uint8_t[]> m_Memory;
  OcclusionQuery* m_Query;
};

// Forces one form for the scope of a test.
class ForcedForm
{
public:
  explicit ForcedForm(bool sse2) : m_Saved(GetProcessorFeatures())
  {
    ProcessorFeatures forced = m_Saved;
    forced.hasSSE2 = sse2;
    SetProcessorFeaturesForTests(forced);
  }
  ~ForcedForm() { SetProcessorFeaturesForTests(m_Saved); }

private:
  ProcessorFeatures m_Saved;
};
