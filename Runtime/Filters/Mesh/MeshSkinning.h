#pragma once
// CPU skinning and the vertex loops that share its source file: the job
// description the skinned mesh renderer hands to the graphics device, the
// job itself, dynamic batching's strided vertex transform and the normal
// recalculation kernel of Mesh::RecalculateNormals.
//
// The graphics device runs skinning jobs and transforms batched vertices
// through the services table the mesh code fills at start-up
// (InstallMeshDeviceServices, MeshBatchServices.h), since the device
// library sits below this one.

#include <cstdint>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"

class VertexData;

// One skinning job. The renderer fills it; the device copies it, may point
// outVertices at a mapped vertex buffer, runs it on a job thread and then
// releases the pose. The position is the first 12 bytes of every vertex.
struct SkinMeshInfo
{
  static constexpr size_t kPoseAlignment = 64;

  int32_t bonesPerVertex = 0;           // 1, 2 or 4
  const void* compactSkin = nullptr;    // per-vertex influences in the form for bonesPerVertex
  int32_t boneCount = 0;                // matrices in cachedPose
  const void* inVertices = nullptr;     // source vertices (the mesh's interleaved buffer)
  void* outVertices = nullptr;          // destination; null when the device maps the target buffer
  int32_t inStride = 0;
  int32_t outStride = 0;
  int32_t copyOffset = 0;               // first vertex byte copied unchanged
  int32_t copySize = 0;                 // bytes copied unchanged (a multiple of 4)
  int32_t normalOffset = 0;
  int32_t tangentOffset = 0;
  bool skinNormals = false;
  bool skinTangents = false;
  int32_t vertexCount = 0;
  const VertexData* vertexData = nullptr;  // the mesh's vertex data, when the device fills a buffer
  Matrix4x4f* cachedPose = nullptr;     // boneCount column-major matrices, 64-byte aligned
  // The lengths of the two buffers in bytes, so a job checks it stays
  // inside them; the device sets outBytes when it maps the target buffer.
  size_t inBytes = 0;
  size_t outBytes = 0;

  // Room for count bone matrices under the skinning label. The pointer
  // held before is not freed: the device that ran the last job released it.
  // False, holding none, for a count below 1 or when memory runs out.
  bool AllocatePose(int32_t count)
  {
    cachedPose = nullptr;
    boneCount = 0;
    if (count < 1)
      return false;
    cachedPose = static_cast<Matrix4x4f*>(
      BRIMO_MALLOC_NULL(kMemSkinning, size_t(count) * sizeof(Matrix4x4f), kPoseAlignment));
    boneCount = cachedPose != nullptr ? count : 0;
    return cachedPose != nullptr;
  }
  // Frees the pose once the job is done with it.
  void Release()
  {
    if (cachedPose != nullptr)
      BRIMO_FREE(kMemSkinning, cachedPose);
    cachedPose = nullptr;
  }
};

// Runs one job to completion on the calling thread: each vertex's position,
// normal and tangent go through the weighted sum of its one, two or four
// bone matrices, normals and tangents renormalised, and the copy range goes
// across unchanged. The SSE2 path runs when the processor has it and a
// kernel fits the job, else the portable path. A job that fails
// IsSkinJobSound writes nothing.
void DeformSkinnedMesh(SkinMeshInfo& info);
// The checks every path makes first: bonesPerVertex 1, 2 or 4; buffers and
// a 16-byte aligned pose present; each vertex's position, normal, copy range
// and tangent inside both strides; both buffers at least vertexCount
// strides long; every influence's bone index in 0 .. boneCount - 1.
bool IsSkinJobSound(const SkinMeshInfo& info);
// The two paths, open to tests and benchmarks; both check the job. The
// portable one renormalises with one Newton step from the 0x5F3759DF
// estimate, so a normal skinned to zero stays zero. The SSE2 one scales by
// the approximate reciprocal of the length and returns false, writing
// nothing, for a job it has no kernel for (tangents without normals) or one
// that fails the checks.
void DeformSkinnedMeshPortable(const SkinMeshInfo& info);
bool DeformSkinnedMeshSSE2(const SkinMeshInfo& info);
// The job-scheduler form of DeformSkinnedMesh: userData is the SkinMeshInfo.
int32_t DeformSkinnedMeshJob(void* userData);

// Dynamic batching's vertex transform: for count vertices, position =
// matrix x (p, 1), normal and tangent xyz = the matrix's upper 3x3 times the
// vector (not renormalised, tangent w copied), colour and both texture sets
// copied; written interleaved in channel order, absent (null) channels
// skipped. channels[c] points at the first vertex's channel c; every source
// steps sourceStride bytes. The destination takes count times the packed
// stride of the present channels and nothing past it.
void TransformVertices(const void* const channels[kShaderChannelCount], void* destination, const Matrix4x4f& matrix,
                       uint32_t count, uint32_t sourceStride);
// The device's entry for interleaved sources (GfxDeviceMeshServices): the
// same transform.
void TransformVerticesStrided(const void* const channels[kShaderChannelCount], void* destination,
                              const Matrix4x4f& matrix, uint32_t count, uint32_t sourceStride);

// Sets vertexCount normals (normalStride bytes apart) to the normalised sum
// of the unnormalised normals of the triangles using each vertex, so larger
// triangles weigh more; a vertex no triangle uses, or whose sum is zero, gets
// (0, 0, 0). A triangle with an index outside 0 .. vertexCount - 1 is skipped.
void RecalculateNormalsKernel(const void* positions, uint32_t positionStride, const int32_t* triangles,
                              uint32_t vertexCount, uint32_t triangleCount, void* normals, uint32_t normalStride);
