/*
 * Turns particle arrays into vertices in the device's dynamic buffer and draws them. Quads go out
 * in batches: a chunk is taken, the batch is split into jobs that fill separate vertex ranges,
 * possibly on worker threads, and the chunk is released and drawn once they are done. The four
 * quad generators differ in how they place corners and share the size limit, texture tiles and
 * vertex writing. Quad corners end up in view space, so they are drawn under an identity view
 * matrix. Mesh particles take a single-threaded path that writes a world-space copy of the mesh
 * per particle and draws with the real view.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemVertices.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/ParticleSystem/ParticleQuadCorners.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Threads/JobScheduler.h"

namespace
{
// What the four quad modes share per particle: the size limit and the
// texture-sheet tile of the particle.
struct QuadSetup
{
  ParticleSizeLimit sizeLimit;
  // Multiplied by a particle's frame, a fraction of the whole sheet, this gives the tile index
  // plus the blend towards the next tile.
  float tiles;  // tx * ty
  int32_t tilesX;
  float invX;
  float invY;
};

// Depends only on the render parameters, so each generator builds it once before its loop and no
// particle repeats the divisions.
QuadSetup MakeQuadSetup(const ParticleRenderParams& params)
{
  QuadSetup setup;
  setup.sizeLimit = MakeParticleSizeLimit(params.farWidth, params.maxParticleSize, params.farDistance, params.orthographic);
  // The counts come from the texture sheet module, which keeps them at 1 or more.
  setup.tilesX = std::max(params.tilesX, 1);
  const int32_t tilesY = std::max(params.tilesY, 1);
  setup.tiles = float(setup.tilesX) * float(tilesY);
  setup.invX = 1.0f / float(setup.tilesX);
  setup.invY = 1.0f / float(tilesY);
  return setup;
}

// z is the view-space depth at which the limit is applied; callers pass the depth of the point
// they want measured.
inline float LimitedHalfSize(const QuadSetup& setup, float size, float z)
{
  return 0.5f * LimitedParticleSize(setup.sizeLimit, size, z);
}

// Writes the four vertices of one particle: corners, the colour and the
// current and next tiles of the sheet. Inlined into each mode's loop: as a
// call it cost as much as the corners.
__attribute__((always_inline)) inline void WriteQuad(ParticleVertex* out, const Vector3f corners[4], ColorRGBA32 color,
                                                     const QuadSetup& setup, const float* frames, size_t i)
{
  // Without frames these defaults hold: the first tile, at the top left of the sheet, and no
  // blend. On a 1 x 1 sheet that is the whole texture.
  float tu = 0.0f;
  float tv = 1.0f - setup.invY;
  float nu = 0.0f;
  float nv = tv;
  float blend = 0.0f;
  if (frames != nullptr)
  {
    // On a 4 x 2 sheet a frame of 0.45 gives f = 3.6: tile 3, blend 0.6, row 0, column 3. The next
    // column would be 4, so the next tile is row 1, column 0. That makes (tu, tv) = (0.75, 0.5)
    // and (nu, nv) = (0, 0).
    const float f = frames[i] * setup.tiles;
    const int32_t tile = int32_t(f);
    blend = f - std::floor(f);
    int32_t row, column, nextRow, nextColumn;
    if (tile >= 0)
    {
      // One division: the next tile is the next column, or the next row's first.
      row = tile / setup.tilesX;
      column = tile - row * setup.tilesX;
      nextColumn = column + 1;
      nextRow = row;
      if (nextColumn == setup.tilesX)
      {
        nextColumn = 0;
        ++nextRow;
      }
    }
    else
    {
      // Integer division truncates towards zero, so the shortcut above fails for negative tiles.
      // With 4 columns, tile -4 is row -1, column 0, but tile -3 is row 0, column -3, not row -1,
      // column 1. Hence the second division.
      row = tile / setup.tilesX;
      column = tile % setup.tilesX;
      nextRow = (tile + 1) / setup.tilesX;
      nextColumn = (tile + 1) % setup.tilesX;
    }
    tu = float(column) * setup.invX;
    // Rows count down from the top while v grows upwards, hence the subtraction. Nothing is
    // clamped: the tile after the last one lands below v = 0, where the texture's wrap mode
    // decides what is sampled.
    tv = (1.0f - setup.invY) - float(row) * setup.invY;
    nu = float(nextColumn) * setup.invX;
    nv = (1.0f - setup.invY) - float(nextRow) * setup.invY;
  }
  // The order is upper left, upper right, lower right, lower left of the tile. The corners passed
  // in must follow the same order, or the image is flipped or twisted.
  const Vector2f uv[4] = {Vector2f(tu, tv + setup.invY), Vector2f(tu + setup.invX, tv + setup.invY),
                          Vector2f(tu + setup.invX, tv), Vector2f(tu, tv)};
  const Vector4f next[4] = {Vector4f(nu, nv + setup.invY, blend, 0.0f), Vector4f(nu + setup.invX, nv + setup.invY, blend, 0.0f),
                            Vector4f(nu + setup.invX, nv, blend, 0.0f), Vector4f(nu, nv, blend, 0.0f)};
  for (int k = 0; k < 4; ++k)
  {
    out[k].position = corners[k];
    out[k].normal = Vector3f(0.0f, 0.0f, 1.0f);
    out[k].color = color;
    out[k].uv = uv[k];
    // The tangent carries no direction for quads: xy is the next tile's coordinate and z the blend
    // factor.
    out[k].tangent = next[k];
  }
}

// An empty array means no sheet animation, and null tells WriteQuad so. Otherwise the array is
// indexed by particle, so it needs an entry for each one drawn.
const float* FramesOf(const ParticleRenderData& data)
{
  return data.frame.empty() ? nullptr : data.frame.data();
}

// Modes 2 and 3: the corners W ± R, W ± U turned by the rotation, into view space.
inline void WriteWorldPlaneQuad(ParticleVertex* out, const ParticleRenderParams& params, const Vector3f& w,
                                const Vector3f& r, const Vector3f& u, float angle, ColorRGBA32 color,
                                const QuadSetup& setup, const float* frames, size_t i)
{
  Vector3f world[4];
  // The turn happens in world space, before the view transform, so the quad spins within its own
  // plane whatever the camera's angle.
  TurnedPlaneCorners(w, r, u, std::sin(angle), std::cos(angle), world);
  Vector3f corners[4];
  for (int k = 0; k < 4; ++k)
    corners[k] = params.view.MultiplyPoint3(world[k]);
  WriteQuad(out, corners, color, setup, frames, i);
}

// Adapts the scheduler's untyped callback. userData must point to a ParticleQuadJob that stays
// alive until the job has finished.
int32_t ParticleQuadJobFunction(void* userData)
{
  GenerateParticleQuads(*static_cast<const ParticleQuadJob*>(userData));
  return 0;
}
}

// Moves only the centre into view space and offsets the corners there, which keeps the quad facing
// the camera. The rotation is a roll in the view plane.
void GenerateBillboardQuads(const ParticleQuadJob& job)
{
  const ParticleRenderParams& params = *job.params;
  const ParticleSystemParticles& p = *job.particles;
  const QuadSetup setup = MakeQuadSetup(params);
  Matrix4x4f toView;
  MultiplyMatrices3x4(params.view, params.particleToWorld, toView);
  const float* frames = FramesOf(*job.renderData);
  ParticleVertex* out = job.vertices;
  // i indexes the full particle arrays, but out starts at the job's own first vertex, so job.first
  // must not be added to it.
  for (size_t i = job.first, end = job.first + job.count; i < end; ++i, out += 4)
  {
    const Vector3f v = toView.MultiplyPoint3(p.position[i]);
    const float h = LimitedHalfSize(setup, job.renderData->size[i], v.z);
    const float angle = p.rotation[i];
    Vector3f corners[4];
    TurnedBillboardCorners(v, h * std::cos(angle), h * std::sin(angle), corners);
    WriteQuad(out, corners, ParticleVertexColor(job.renderData->color[i], params.swapRedBlue), setup, frames, i);
  }
}

// Each quad runs from the particle's position back along its velocity. The particle's rotation is
// not used in this mode.
void GenerateStretchedQuads(const ParticleQuadJob& job)
{
  const ParticleRenderParams& params = *job.params;
  const ParticleSystemParticles& p = *job.particles;
  const QuadSetup setup = MakeQuadSetup(params);
  const float* frames = FramesOf(*job.renderData);
  // Subtracted from each particle's world velocity below, so the streak can follow motion relative
  // to the camera. A scale of 0 leaves the camera out.
  const Vector3f cameraVelocity = params.cameraVelocity * params.cameraVelocityScale;
  ParticleVertex* out = job.vertices;
  for (size_t i = job.first, end = job.first + job.count; i < end; ++i, out += 4)
  {
    const Vector3f w = params.particleToWorld.MultiplyPoint3(p.position[i]);
    const Vector3f velocity =
      params.particleToWorld.MultiplyVector3(p.velocity[i] + p.animatedVelocity[i]) - cameraVelocity;
    const float size = job.renderData->size[i];
    const float speedSquared = SqrMagnitude(velocity);
    // The tail lies speed * q behind the head, which comes to lengthScale * size + velocityScale *
    // speed. With speed 4, size 0.5, lengthScale 2 and velocityScale 0.1, q = 0.25 + 0.1 = 0.35
    // and the length is 1.4. A particle almost at rest gets q = 0, which avoids dividing by a
    // speed near zero and puts the tail on the head.
    const float q = speedSquared > 0.00001f ? params.lengthScale * size / std::sqrt(speedSquared) + params.velocityScale : 0.0f;
    const Vector3f head = params.view.MultiplyPoint3(w);
    const Vector3f tail = params.view.MultiplyPoint3(w - velocity * q);
    // The limit is measured at the tail's depth and affects only the width; the length above uses
    // the unlimited size.
    const float h = LimitedHalfSize(setup, size, tail.z);
    Vector3f corners[4];
    StretchedQuadCorners(head, tail, CalcScaledPerpendicularXY(head, head - tail, h), corners);
    WriteQuad(out, corners, ParticleVertexColor(job.renderData->color[i], params.swapRedBlue), setup, frames, i);
  }
}

// Lays the quad flat in the world's xz plane. The camera affects only the size limit, through the
// depth of the centre.
void GenerateHorizontalQuads(const ParticleQuadJob& job)
{
  const ParticleRenderParams& params = *job.params;
  const ParticleSystemParticles& p = *job.particles;
  const QuadSetup setup = MakeQuadSetup(params);
  const float* frames = FramesOf(*job.renderData);
  ParticleVertex* out = job.vertices;
  for (size_t i = job.first, end = job.first + job.count; i < end; ++i, out += 4)
  {
    const Vector3f w = params.particleToWorld.MultiplyPoint3(p.position[i]);
    const float h = LimitedHalfSize(setup, job.renderData->size[i], params.view.MultiplyPoint3(w).z);
    WriteWorldPlaneQuad(out, params, w, Vector3f(-h, 0.0f, 0.0f), Vector3f(0.0f, 0.0f, h), p.rotation[i],
                        ParticleVertexColor(job.renderData->color[i], params.swapRedBlue), setup, frames, i);
  }
}

// Keeps the quad upright along the world's y axis and turns it about that axis to face the camera,
// with the particle's rotation applied in that plane.
void GenerateVerticalQuads(const ParticleQuadJob& job)
{
  const ParticleRenderParams& params = *job.params;
  const ParticleSystemParticles& p = *job.particles;
  const QuadSetup setup = MakeQuadSetup(params);
  const float* frames = FramesOf(*job.renderData);
  // F is the view's third row, the camera's depth axis in world space (the
  // third column, the world's z axis seen from the camera, turns the quad
  // edge-on at 45 degrees of yaw); R = up x F, level and across the view.
  const Vector3f forward(params.view.Get(2, 0), params.view.Get(2, 1), params.view.Get(2, 2));
  // Pitch shortens the level part of forward: at 60 degrees it has length 0.5, and without
  // normalising the quad would be half as wide. Looking straight up or down leaves no level part
  // at all, hence the safe variant.
  const Vector3f right = NormalizeSafe(Vector3f(forward.z, 0.0f, -forward.x));
  ParticleVertex* out = job.vertices;
  for (size_t i = job.first, end = job.first + job.count; i < end; ++i, out += 4)
  {
    const Vector3f w = params.particleToWorld.MultiplyPoint3(p.position[i]);
    const float h = LimitedHalfSize(setup, job.renderData->size[i], params.view.MultiplyPoint3(w).z);
    WriteWorldPlaneQuad(out, params, w, right * h, Vector3f(0.0f, h, 0.0f), p.rotation[i],
                        ParticleVertexColor(job.renderData->color[i], params.swapRedBlue), setup, frames, i);
  }
}

// Runs on worker threads as well as on the caller. A mode outside the four writes nothing and
// leaves the job's vertices as they were.
void GenerateParticleQuads(const ParticleQuadJob& job)
{
  switch (job.params->renderMode)
  {
  case kParticleRenderBillboard: GenerateBillboardQuads(job); break;
  case kParticleRenderStretched: GenerateStretchedQuads(job); break;
  case kParticleRenderHorizontalBillboard: GenerateHorizontalQuads(job); break;
  case kParticleRenderVerticalBillboard: GenerateVerticalQuads(job); break;
  default: break;
  }
}

// Fills ranges relative to the start of the batch and returns how many there are, at most 8. If
// kParticlesPerQuadJob were 1000, an n of 2500 past the threshold would give firsts 0, 1000, 2000
// and counts 1000, 1000, 500.
size_t SplitParticleQuadJobs(size_t n, size_t firsts[8], size_t counts[8])
{
  if (n < kParticleQuadJobThreshold)
  {
    firsts[0] = 0;
    counts[0] = n;
    return 1;
  }
  size_t jobs = 0;
  for (size_t first = 0; first < n && jobs < 8; first += kParticlesPerQuadJob)
  {
    firsts[jobs] = first;
    // The last slot takes whatever remains (never reached within a batch).
    counts[jobs] = jobs == 7 ? n - first : std::min(kParticlesPerQuadJob, n - first);
    ++jobs;
  }
  return jobs;
}

// out needs room for 4 * n vertices. The jobs write disjoint ranges and only read the shared
// inputs, so they need no locking. With first = 5000 and firsts[1] = 1000, the second job reads
// from particle 6000 and writes from vertex 4000.
void GenerateParticleQuadBatch(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                               const ParticleRenderData& renderData, size_t first, size_t n, ParticleVertex* out,
                               JobScheduler* scheduler)
{
  size_t firsts[8];
  size_t counts[8];
  const size_t jobCount = SplitParticleQuadJobs(n, firsts, counts);
  ParticleQuadJob jobs[8];
  for (size_t j = 0; j < jobCount; ++j)
    jobs[j] = ParticleQuadJob{&params, &particles, &renderData, first + firsts[j], counts[j], out + 4 * firsts[j]};
  // A negative group means running on the calling thread, which is also the choice for a single
  // job, where a group would gain nothing.
  const JobGroupID group = jobCount > 1 && scheduler != nullptr ? scheduler->BeginGroup(1) : -1;
  for (size_t j = 0; j < jobCount; ++j)
  {
    // Without a group (no scheduler, or every group in use) the job runs here.
    if (group < 0 || !scheduler->SubmitJob(group, &ParticleQuadJobFunction, &jobs[j]))
      GenerateParticleQuads(jobs[j]);
  }
  // The jobs point into the array on this stack frame and write to the caller's chunk, so
  // returning before they finish would leave them with dangling pointers.
  if (group >= 0)
    scheduler->WaitForGroup(group);
}

void DrawParticleQuads(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels)
{
  DrawParticleQuads(particles, params, renderData, channels, HasJobScheduler() ? &GetJobScheduler() : nullptr);
}

void DrawParticleQuads(const ParticleSystemParticles& particles, const ParticleRenderParams& params,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels, JobScheduler* scheduler)
{
  // Relies on the four quad modes being contiguous in the enum, with billboard first and vertical
  // last.
  if (params.renderMode < kParticleRenderBillboard || params.renderMode > kParticleRenderVerticalBillboard)
    return;
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  const size_t total = particles.array_size();
  for (size_t start = 0; start < total; start += kMaxParticleQuadBatch)
  {
    const size_t n = std::min(kMaxParticleQuadBatch, total - start);
    // If the chunk can't be had, this batch and the ones after it are dropped; earlier batches
    // have already been drawn.
    void* vertices = nullptr;
    // No index pointer: the threaded client takes one as asking for indices.
    if (!buffer.GetChunk(kParticleVertexChannelMask, uint32_t(4 * n), 0, DynamicVBO::kDrawQuads, &vertices, nullptr))
      return;
    GenerateParticleQuadBatch(particles, params, renderData, start, n, static_cast<ParticleVertex*>(vertices), scheduler);
    buffer.ReleaseChunk(uint32_t(4 * n), 0);
    // The view transform is already in the vertices, and the device would otherwise apply it
    // twice. The real view is restored after the draw for whatever is drawn next.
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    // DrawChunk takes a triangle count, two per quad, whereas the chunk was sized in vertices,
    // four per quad.
    buffer.DrawChunk(channels, uint32_t(2 * n));
    device.SetViewMatrix(params.view.GetPtr());
  }
}

void DrawMeshParticles(const ParticleRenderParams& params, const ParticleSystemParticles& particles,
                       const ParticleRenderData& renderData, const ChannelAssigns& channels)
{
  // The const is cast away because preparing the vertex data below can modify the mesh.
  Mesh* mesh = const_cast<Mesh*>(params.mesh);
  if (mesh == nullptr || mesh->GetSubMeshCount() == 0)
    return;
  const size_t vc = mesh->GetSubMesh(0).vertexCount;
  const size_t ic = params.meshIndexCount;
  // Nothing to draw, and the batch limits below divide by both counts.
  if (vc == 0 || ic == 0 || params.meshIndices == nullptr || vc > mesh->GetVertexCount())
    return;
  // A batch is capped by its indices and by the 65536 vertices a 16-bit index can reach. A mesh
  // with 24 vertices and 36 indices gives 888 and 2730, so maxBatch is 887. A quotient of 1 would
  // make maxBatch 0 and the loop would never advance, and 0 would wrap around; such large meshes
  // are not drawn.
  const size_t byIndices = 32000 / ic;
  const size_t byVertices = 65536 / vc;
  if (byIndices <= 1 || byVertices <= 1)
    return;
  const size_t maxBatch = std::min(byIndices - 1, byVertices - 1);
  // The mesh may have shrunk since its indices were cached: an index past
  // its vertices would reach into the next particle's copy or past the chunk.
  if (*std::max_element(params.meshIndices, params.meshIndices + ic) >= vc)
    return;
  const size_t total = particles.array_size();
  // The loop reads axisOfRotation for each particle, so particles that don't keep that array can't
  // be drawn as meshes.
  if (total != 0 && !particles.UsesAxisOfRotation())
    return;
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  const Matrix4x4f view = params.view;
  const uint32_t triangles = uint32_t(ic / 3);
  for (size_t start = 0; start < total; start += maxBatch)
  {
    const size_t n = std::min(maxBatch, total - start);
    void* vertices = nullptr;
    void* indices = nullptr;
    if (!buffer.GetChunk(kParticleVertexChannelMask, uint32_t(n * vc), uint32_t(n * ic), DynamicVBO::kDrawIndexedTriangles,
                         &vertices, &indices))
      return;
    // Gives a mesh without colours white ones and puts its colours in the
    // device's order.
    VertexBufferData unused;
    uint32_t missing = 0;
    mesh->GetVertexBufferData(unused, 15, missing);
    // Read after the call above, which can change the mesh's vertex data; pointers or strides
    // fetched earlier could be stale.
    const VertexData& data = mesh->GetVertexData();
    const uint8_t* positions = data.GetChannelPointer(kShaderChannelVertex);
    const uint8_t* normals = data.GetChannelPointer(kShaderChannelNormal);
    const uint8_t* tangents = data.GetChannelPointer(kShaderChannelTangent);
    const uint8_t* colors = data.GetChannelPointer(kShaderChannelColor);
    const uint8_t* uvs = data.GetChannelPointer(kShaderChannelTexCoord0);
    const size_t positionStride = data.GetChannel(kShaderChannelVertex).stride;
    const size_t normalStride = data.GetChannel(kShaderChannelNormal).stride;
    const size_t tangentStride = data.GetChannel(kShaderChannelTangent).stride;
    const size_t colorStride = data.GetChannel(kShaderChannelColor).stride;
    const size_t uvStride = data.GetChannel(kShaderChannelTexCoord0).stride;
    if (positions == nullptr)
      return;

    ParticleVertex* out = static_cast<ParticleVertex*>(vertices);
    uint16_t* outIndices = static_cast<uint16_t*>(indices);
    for (size_t j = 0; j < n; ++j)
    {
      const size_t i = start + j;
      // Quaternion from axis and angle: the axis times sin(half), and cos(half) as w. The axis
      // must have unit length and the angle is in radians. Half a turn about y gives (0, 1, 0, 0).
      const float half = 0.5f * particles.rotation[i];
      const float s = std::sin(half);
      const Vector3f& axis = particles.axisOfRotation[i];
      const Quaternionf rotation(axis.x * s, axis.y * s, axis.z * s, std::cos(half));
      const float size = renderData.size[i];
      Matrix4x4f trs;
      Matrix4x4f positionMatrix;
      Matrix4x4f normalMatrix;
      trs.SetTRS(particles.position[i], rotation, Vector3f(size, size, size));
      MultiplyMatrices3x4(params.particleToWorld, trs, positionMatrix);
      // The same rotation and position with unit scale, so the particle's size does not stretch
      // normals and tangents. Any scale in particleToWorld still reaches them.
      trs.SetTRS(particles.position[i], rotation, Vector3f::one);
      MultiplyMatrices3x4(params.particleToWorld, trs, normalMatrix);
      const ColorRGBA32 color = ParticleVertexColor(renderData.color[i], params.swapRedBlue);
      for (size_t k = 0; k < vc; ++k, ++out)
      {
        Vector3f position;
        // The channels are raw bytes at their own stride, so elements are copied out rather than
        // read through a cast pointer, which would assume alignment and type.
        std::memcpy(&position, positions + k * positionStride, sizeof(position));
        out->position = positionMatrix.MultiplyPoint3(position);
        // Defaults for a mesh lacking these channels. Tangents are filled in only when normals
        // exist too.
        out->normal = Vector3f::zero;
        out->tangent = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
        if (normals != nullptr)
        {
          Vector3f normal;
          std::memcpy(&normal, normals + k * normalStride, sizeof(normal));
          out->normal = normalMatrix.MultiplyVector3(normal);
          if (tangents != nullptr)
          {
            Vector4f tangent;
            std::memcpy(&tangent, tangents + k * tangentStride, sizeof(tangent));
            const Vector3f turned = normalMatrix.MultiplyVector3(Vector3f(tangent.x, tangent.y, tangent.z));
            // w is the sign of the bitangent, not part of the direction, so it passes through
            // unrotated.
            out->tangent = Vector4f(turned.x, turned.y, turned.z, tangent.w);
          }
        }
        // White is neutral in the multiplication below, so without mesh colours the particle's own
        // colour comes through. Both factors must be in the device's channel order.
        ColorRGBA32 meshColor(255, 255, 255, 255);
        if (colors != nullptr)
          std::memcpy(&meshColor, colors + k * colorStride, sizeof(meshColor));
        out->color = MultiplyColorRGBA32(color, meshColor);
        Vector2f uv(0.0f, 0.0f);
        if (uvs != nullptr)
          std::memcpy(&uv, uvs + k * uvStride, sizeof(uv));
        out->uv = uv;
      }
      // Shifts the mesh's indices to this particle's copy: with 24 vertices, index 5 of the third
      // particle (j = 2) becomes 53. The batch limit keeps the sum within 16 bits.
      const uint16_t base = uint16_t(vc * j);
      for (size_t k = 0; k < ic; ++k)
        *outIndices++ = uint16_t(base + params.meshIndices[k]);
    }
    buffer.ReleaseChunk(uint32_t(n * vc), uint32_t(n * ic));
    // Unlike the quads, these vertices are in world space, so the draw needs the camera's view
    // matrix.
    device.SetViewMatrix(view.GetPtr());
    buffer.DrawChunk(channels, uint32_t(n) * triangles);
  }
}
