#pragma once
// Particle vertex generation: the particles of one draw of a particle system
// renderer become vertices in the device's dynamic vertex buffer.
//
// Quad modes write four 52-byte vertices per particle in view space and draw
// them as quads under an identity view; batches of 1536 particles or more are
// cut into jobs of 1024 on the job scheduler, which write disjoint ranges of
// the locked chunk and only read the particles, the render data and the
// params. Mesh mode copies the renderer's cached mesh once per particle on
// the calling thread, turned about the particle's axis and scaled by its size.
//
// Texture sheets: the tangent stream carries the next tile's corner and the
// blend towards it. The last tile's next tile is not wrapped: it lies one
// row past the sheet (v below 0), so a texture with repeat addressing shows
// tile 0 there and one with clamp addressing its bottom edge.
//
// A chunk the device refuses ends the draw of that set; batches already
// drawn stay drawn. A render mode outside the five draws nothing.

#include <cstddef>
#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class ChannelAssigns;
class JobScheduler;
class Mesh;
class ParticleSystemParticles;
struct ParticleRenderData;

enum ParticleSystemRenderMode : int32_t
{
  kParticleRenderBillboard = 0,
  kParticleRenderStretched = 1,
  kParticleRenderHorizontalBillboard = 2,
  kParticleRenderVerticalBillboard = 3,
  kParticleRenderMesh = 4
};

// Position, normal, colour, uv0, tangent.
inline constexpr uint32_t kParticleVertexChannelMask = 47;

struct ParticleVertex
{
  Vector3f position;
  Vector3f normal;
  ColorRGBA32 color;
  Vector2f uv;
  Vector4f tangent;
};
static_assert(sizeof(ParticleVertex) == 52);
static_assert(offsetof(ParticleVertex, normal) == 12);
static_assert(offsetof(ParticleVertex, color) == 24);
static_assert(offsetof(ParticleVertex, uv) == 28);
static_assert(offsetof(ParticleVertex, tangent) == 36);

// What every generator of one draw reads; built on the stack per draw.
struct ParticleRenderParams
{
  Matrix4x4f view;
  Matrix4x4f particleToWorld;
  Vector3f cameraVelocity = Vector3f::zero;
  const Mesh* mesh = nullptr;
  const uint16_t* meshIndices = nullptr;
  size_t meshIndexCount = 0;
  int32_t renderMode = kParticleRenderBillboard;
  int32_t tilesX = 1;
  int32_t tilesY = 1;
  float maxParticleSize = 0.5f;
  float cameraVelocityScale = 0.0f;
  float lengthScale = 2.0f;
  float velocityScale = 0.0f;
  float farWidth = 0.0f;
  float farDistance = 1.0f;
  bool orthographic = false;
  // The device wants vertex colours with red and blue exchanged.
  bool swapRedBlue = false;
};

// One job's share of a quad batch.
struct ParticleQuadJob
{
  const ParticleRenderParams* params;
  const ParticleSystemParticles* particles;
  const ParticleRenderData* renderData;
  size_t first;               // first particle in the buffer
  size_t count;
  ParticleVertex* vertices;   // 4 × count vertices
};

// Largest quad batch (21332 vertices), batches jobbed from, particles per job.
inline constexpr size_t kMaxParticleQuadBatch = 5333;
inline constexpr size_t kParticleQuadJobThreshold = 1536;
inline constexpr size_t kParticlesPerQuadJob = 1024;

void GenerateBillboardQuads(const ParticleQuadJob& job);
void GenerateStretchedQuads(const ParticleQuadJob& job);
void GenerateHorizontalQuads(const ParticleQuadJob& job);
void GenerateVerticalQuads(const ParticleQuadJob& job);
// The generator of the job's render mode; nothing for another mode.
void GenerateParticleQuads(const ParticleQuadJob& job);

// The job ranges (first particle within the batch, count) of a batch of n:
// one range below the threshold (run on the calling thread), else ranges of
// 1024. Returns the number of ranges written (at most 6 for a full batch).
size_t SplitParticleQuadJobs(size_t n, size_t firsts[8], size_t counts[8]);

// Writes 4 vertices for each of particles [first, first + n) to out: on the
// calling thread below 1536, else in jobs of 1024 on scheduler (waited for).
void GenerateParticleQuadBatch(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                               const ParticleRenderData& renderData, size_t first, size_t n, ParticleVertex* out,
                               JobScheduler* scheduler);

// Modes 0 to 3. The jobs go to scheduler (none: all on the calling thread).
void DrawParticleQuads(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels);
void DrawParticleQuads(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels, JobScheduler* scheduler);
// Mode 4: needs params.mesh, its cached indices and the axis-of-rotation array.
void DrawMeshParticles(const ParticleRenderParams& params, const ParticleSystemParticles& particles,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels);
