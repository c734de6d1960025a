/*
 * Turns the particles of a legacy emitter into view-space quads on the CPU and draws them with one
 * chunk. UpdateRenderer ties visibility to the particle count, UpdateTransformInfo derives the
 * local and world boxes from the emitter's own box, and Render does the drawing. Render first
 * gathers the per-draw constants in a LegacyDrawSetup, sorts the emitter's array in place if the
 * mode asks for it, then has WriteLegacyParticleQuads fill the chunk. Since the vertices are
 * finished in view space, the device's view matrix is identity during the draw and put back
 * afterwards. The sorting buffers live in one static scratch object that outlasts the draw.
 */
#include "Runtime/Filters/Particles/ParticleRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Misc/LineBuilder.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/ParticleSystem/ParticleQuadCorners.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Half the diagonal of a unit square: a quad of size s reaches at most 0.7071 × s from its centre,
// however it is turned.
constexpr float kHalfSqrt2 = 0.70710677f;
// Compared with squared lengths, so the limit itself is about 0.0032.
constexpr float kMinStretchSpeedSquared = 0.00001f;

// The sorted mode's arrays, shared by every legacy renderer and kept at the
// largest size seen so a steady draw allocates nothing.
struct LegacySortScratch
{
  // Filled by Render and handed to SortLegacyParticlesByDepth as its depths argument, so the sort
  // must gather into sortedDepths instead of here.
  dynamic_array<float> depths{kMemParticles};
  dynamic_array<float> sortedDepths{kMemParticles};
  // Depth key in the high 32 bits, original array index in the low 32.
  dynamic_array<uint64_t> keys{kMemParticles};
  dynamic_array<uint64_t> swapKeys{kMemParticles};
  ParticleArray particles{kMemParticles};
};

LegacySortScratch& SortScratch()
{
  // Built at the first sorted draw, so a program without one never allocates these arrays.
  static LegacySortScratch scratch;
  return scratch;
}

// An unsigned key in the order of the depths: -0 and +0 equal, NaN last.
inline uint32_t LegacyDepthKey(float depth)
{
  // Above the key of +infinity, which is 0xFF800000, so no number ties with NaN.
  if (std::isnan(depth))
    return 0xFFFFFFFFu;
  // Turns -0 into +0; without it the two would get the different keys 0x7FFFFFFF and 0x80000000.
  depth += 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &depth, sizeof(bits));
  // Positive floats already ascend as integers and only need to move above the negatives; negative
  // ones descend, so all their bits are flipped. For example -2 gives 0x3FFFFFFF, -1 gives
  // 0x407FFFFF, 0 gives 0x80000000 and 1 gives 0xBF800000.
  return (bits & 0x80000000u) != 0 ? ~bits : (bits | 0x80000000u);
}

// Least-significant-digit radix sort of (key << 32 | index) words on their
// key bytes: stable, so equal depths keep their order as a gnome sort keeps it.
void RadixSortDepthKeys(dynamic_array<uint64_t>& keys, dynamic_array<uint64_t>& swap)
{
  // Must not be 0, because the loop reads from[0]. The sort calls this only after finding an
  // element out of order, which takes at least two.
  const size_t n = keys.size();
  swap.resize_uninitialized(n);
  uint64_t* from = keys.data();
  uint64_t* to = swap.data();
  // Starts at bit 32: the index bytes need no pass, since the words arrive in index order and
  // stable passes keep it among equal keys.
  for (uint32_t shift = 32; shift < 64; shift += 8)
  {
    size_t offsets[256] = {};
    for (size_t i = 0; i < n; ++i)
      ++offsets[(from[i] >> shift) & 0xFF];
    // Every key shares this byte: the pass would move nothing.
    if (offsets[(from[0] >> shift) & 0xFF] == n)
      continue;
    // Turns the counts into the first output slot of each byte value: counts 2, 0, 3 become
    // offsets 0, 2, 2.
    size_t sum = 0;
    for (size_t& offset : offsets)
    {
      const size_t count = offset;
      offset = sum;
      sum += count;
    }
    for (size_t i = 0; i < n; ++i)
      to[offsets[(from[i] >> shift) & 0xFF]++] = from[i];
    // The output of this pass is the input of the next. Skipped passes do not swap, so the result
    // can end in either buffer.
    std::swap(from, to);
  }
  // After an odd number of real passes the result lies in swap, while the caller reads keys.
  if (from != keys.data())
    std::memcpy(keys.data(), from, n * sizeof(uint64_t));
}

const Transform* TransformOfLegacyComponent(const Component& component)
{
  const GameObject* gameObject = component.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// The emitter's particles when there are any to draw.
ParticleEmitter* EmitterWithParticles(const ParticleRenderer& renderer)
{
  ParticleEmitter* emitter = renderer.GetEmitter();
  return emitter != nullptr && emitter->GetParticleCount() > 0 ? emitter : nullptr;
}

// What one draw computes once for all particles.
struct LegacyDrawSetup
{
  // From simulation space (world, or the emitter's local space) to view space.
  Matrix4x4f modelView;
  // In simulation space, like the particle velocities it is subtracted from.
  Vector3f cameraVelocity = Vector3f::zero;  // already scaled by the camera velocity share
  // The in-plane directions of horizontal and vertical quads, in simulation space: they go through
  // modelView with the corners, so for a local-space emitter they turn with it.
  Vector3f axisA = Vector3f(1.0f, 0.0f, 0.0f);
  Vector3f axisB = Vector3f(0.0f, 0.0f, 1.0f);
  ParticleSizeLimit sizeLimit{0.0f, 0.0f};
  // Borrowed from the renderer for the length of the draw. It must be set before quads are
  // written, as it is dereferenced there; an empty table means the whole texture.
  const dynamic_array<Rectf>* frames = nullptr;
  float totalFrames = 0.0f;
  float lengthScale = 2.0f;
  float velocityScale = 0.0f;
  // Sorted billboards are drawn as billboards, vertical ones as horizontal
  // ones with other axes.
  ParticleRenderMode mode = ParticleRenderMode::Billboard;
  bool limitSize = true;
  bool swapRedBlue = false;
};

// Stretch factor q of a velocity: lengthScale × size / speed + velocityScale,
// 0 for a particle at rest.
inline float StretchFactor(const Vector3f& v, float size, float lengthScale, float velocityScale)
{
  // Displacement v × q has length lengthScale × size + speed × velocityScale. With size 1, speed 4
  // and scales 2 and 0.5, q is 2 / 4 + 0.5 = 1 and the quad stretches over 4 units.
  const float speedSquared = SqrMagnitude(v);
  return speedSquared > kMinStretchSpeedSquared ? lengthScale * size / std::sqrt(speedSquared) + velocityScale : 0.0f;
}

inline void WriteLegacyQuad(LegacyParticleVertex* out, const Vector3f corners[4], ColorRGBA32 color, const Rectf* frame)
{
  // Same order as the corners: top left, top right, bottom right, bottom left, with v growing
  // upwards. Changing one order without the other would flip or twist the image.
  Vector2f uv[4] = {Vector2f(0.0f, 1.0f), Vector2f(1.0f, 1.0f), Vector2f(1.0f, 0.0f), Vector2f(0.0f, 0.0f)};
  if (frame != nullptr)
  {
    uv[0] = Vector2f(frame->x, frame->y + frame->height);
    uv[1] = Vector2f(frame->x + frame->width, frame->y + frame->height);
    uv[2] = Vector2f(frame->x + frame->width, frame->y);
    uv[3] = Vector2f(frame->x, frame->y);
  }
  for (int k = 0; k < 4; ++k)
  {
    out[k].position = corners[k];
    // View space, where the camera looks along negative z, so the normal faces the viewer even for
    // quads that are tilted.
    out[k].normal = Vector3f(0.0f, 0.0f, 1.0f);
    out[k].color = color;
    out[k].uv = uv[k];
  }
}

inline float DrawnHalfSize(const LegacyDrawSetup& setup, float size, float z)
{
  // z is a view-space depth. Callers choose which point of the quad it belongs to, and that choice
  // decides how strongly the size is limited.
  return 0.5f * (setup.limitSize ? LimitedParticleSize(setup.sizeLimit, size, z) : size);
}

// The frame a particle's life has reached: trunc((1 − life) × totalFrames)
// wrapped into the table.
inline const Rectf* FrameOfParticle(const Particle& p, const dynamic_array<Rectf>& frames, float totalFrames)
{
  // Also keeps the modulo below from dividing by zero.
  if (frames.empty())
    return nullptr;
  // A start energy of 0 gives NaN or an infinity here; the negated test sends NaN to 0 and the
  // clamps bound the rest, so the conversion to an integer below gets a number that is not
  // negative.
  float life = p.energy / p.startEnergy;
  if (!(life >= 0.0f))
    life = 0.0f;
  else if (life > 1.0f)
    life = 1.0f;
  // With 4 frames and totalFrames 4, life 0.4 gives 0.6 × 4 = 2.4 and so frame 2; life 0 gives 4,
  // which wraps to frame 0.
  const float frame = std::trunc((1.0f - life) * totalFrames);
  // totalFrames is below 2^32 × 65536: the product fits a 64-bit count.
  const uint64_t index = uint64_t(frame) % uint64_t(frames.size());
  return &frames[size_t(index)];
}

// The four view-space corners of every particle, in array order. Billboards
// and horizontal quads switch to their turned forms at the first particle
// with a rotation and keep them for the rest of the draw, so a draw without
// rotations pays no sine or cosine.
void WriteLegacyParticleQuads(const ParticleArray& particles, const LegacyDrawSetup& setup, LegacyParticleVertex* out)
{
  const Matrix4x4f& mv = setup.modelView;
  bool turning = false;
  for (const Particle& p : particles)
  {
    Vector3f corners[4];
    switch (setup.mode)
    {
    case ParticleRenderMode::Billboard:
    {
      turning = turning || p.rotation != 0.0f;
      const Vector3f center = mv.MultiplyPoint3(p.position);
      const float h = DrawnHalfSize(setup, p.size, center.z);
      if (turning)
        TurnedBillboardCorners(center, h * std::cos(p.rotation), h * std::sin(p.rotation), corners);
      else
        TurnedBillboardCorners(center, h, 0.0f, corners);
      break;
    }
    case ParticleRenderMode::HorizontalBillboard:
    {
      turning = turning || p.rotation != 0.0f;
      // Unlike billboards, these quads are laid out in simulation space and their corners
      // transformed at the end, so the view's perspective on the plane is kept.
      const float z = mv.MultiplyPoint3(p.position).z;
      if (turning)
      {
        // In the turned form the size limit is judged at the centre's depth.
        const float h = DrawnHalfSize(setup, p.size, z);
        TurnedPlaneCorners(p.position, setup.axisA * h, setup.axisB * h, std::sin(p.rotation), std::cos(p.rotation), corners);
      }
      else
      {
        // The flat square's far corner is judged, not its centre.
        const float h = DrawnHalfSize(setup, p.size, z - p.size * kHalfSqrt2);
        const Vector3f a = setup.axisA * h;
        const Vector3f b = setup.axisB * h;
        corners[0] = p.position - a + b;
        corners[1] = p.position + a + b;
        corners[2] = p.position + a - b;
        corners[3] = p.position - a - b;
      }
      for (Vector3f& corner : corners)
        corner = mv.MultiplyPoint3(corner);
      break;
    }
    case ParticleRenderMode::ForwardStretched:
    {
      // Stretching follows the motion relative to the camera, weighted by the camera velocity
      // share.
      const Vector3f v = p.velocity - setup.cameraVelocity;
      const float q = StretchFactor(v, p.size, setup.lengthScale, setup.velocityScale);
      const Vector3f head = mv.MultiplyPoint3(p.position);
      const Vector3f tip = mv.MultiplyPoint3(p.position + v * q);
      // The tip, ahead of the particle, sets the depth for the size limit.
      const float h = DrawnHalfSize(setup, p.size, tip.z);
      float dx = tip.x - head.x;
      float dy = tip.y - head.y;
      // A particle at rest, or one moving straight along the view axis, has no direction on
      // screen. The x axis stands in, which keeps the division by length below away from zero.
      if (dx * dx + dy * dy < kMinStretchSpeedSquared)
      {
        dx = 1.0f;
        dy = 0.0f;
      }
      const float length = std::sqrt(dx * dx + dy * dy);
      // The screen direction turned by 90 degrees and scaled to h: dx 3, dy 4 and h 0.5 give
      // (-0.4, 0.3), which has length 0.5.
      StretchedQuadCorners(head, tip, Vector2f(-dy * h / length, dx * h / length), corners);
      break;
    }
    case ParticleRenderMode::Stretched:
    {
      const Vector3f v = p.velocity - setup.cameraVelocity;
      const float q = StretchFactor(v, p.size, setup.lengthScale, setup.velocityScale);
      const Vector3f head = mv.MultiplyPoint3(p.position);
      // Trails behind the particle, where ForwardStretched reaches ahead; the size limit is judged
      // at this end.
      const Vector3f tail = mv.MultiplyPoint3(p.position - v * q);
      const float h = DrawnHalfSize(setup, p.size, tail.z);
      StretchedQuadCorners(head, tail, CalcScaledPerpendicularXY(head, head - tail, h), corners);
      break;
    }
    // Leaves the vertices unwritten. Render does not get here: it refuses modes out of range and
    // maps the sorted and vertical ones to cases above.
    default: return;
    }
    WriteLegacyQuad(out, corners, ParticleVertexColor(p.color, setup.swapRedBlue),
                    FrameOfParticle(p, *setup.frames, setup.totalFrames));
    out += 4;
  }
}
}

ParticleRenderer::ParticleRenderer(MemLabelId label, ObjectCreationMode mode)
  : Renderer(kParticleRendererType, label, mode), m_UVFrames(kMemParticles)
{
  // Stays hidden until UpdateRenderer finds particles in the emitter.
  SetVisible(false);
}

ParticleRenderer::~ParticleRenderer() = default;

ParticleEmitter* ParticleRenderer::GetEmitter() const
{
  const GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<ParticleEmitter>() : nullptr;
}

void ParticleRenderer::Reset()
{
  Renderer::Reset();
  m_StretchParticles = int32_t(ParticleRenderMode::Billboard);
  m_LengthScale = 2.0f;
  m_VelocityScale = 0.0f;
  m_MaxParticleSize = 0.25f;
  m_CameraVelocityScale = 0.0f;
  m_UVAnimation = UVAnimation();
  m_UVFrames.clear();
}

void ParticleRenderer::PostLoad(PostLoadMode mode)
{
  Renderer::PostLoad(mode);
  // Only the tile counts and cycles are serialized, so the frame table has to be rebuilt after
  // loading.
  UpdateUVFrames();
}

void ParticleRenderer::CheckConsistency()
{
  Renderer::CheckConsistency();
  // Written as a negated comparison so that NaN becomes 0 as well; the cycles test below does the
  // same.
  if (!(m_MaxParticleSize > 0.0f))
    m_MaxParticleSize = 0.0f;
  m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
  m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
  if (!(m_UVAnimation.cycles > 0.0f))
    m_UVAnimation.cycles = 0.0f;
}

void ParticleRenderer::UpdateUVFrames()
{
  // Clamped here too, because SetXTile and SetYTile store values unchecked. Those setters leave
  // the table alone, so a new tile count shows only after this method has run.
  m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
  m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
  const int32_t xTile = m_UVAnimation.xTile;
  const int32_t yTile = m_UVAnimation.yTile;
  const int64_t count = int64_t(xTile) * int64_t(yTile);
  // Cleared before the early returns, so a single tile or a refused sheet leaves an empty table
  // and the whole texture is drawn.
  m_UVFrames.clear();
  if (count == 1)
    return;
  if (count > kMaxUVAnimationFrames)
  {
    ErrorStringObject(FormatString("UV Animation of %d x %d tiles has more than %d frames: the whole texture is used",
                                   xTile, yTile, int32_t(kMaxUVAnimationFrames))
                        .c_str(),
                      GetInstanceID());
    return;
  }
  m_UVFrames.resize_uninitialized(size_t(count));
  const float width = 1.0f / float(xTile);
  const float height = 1.0f / float(yTile);
  for (int32_t i = 0; i < int32_t(count); ++i)
  {
    Rectf& frame = m_UVFrames[size_t(i)];
    // Frames run left to right starting with the top row, and v grows upwards. In a 4 × 2 sheet
    // frame 1 lies at (0.25, 0.5) and frame 5 at (0.25, 0).
    frame.x = float(i % xTile) / float(xTile);
    frame.y = 1.0f - 1.0f / float(yTile) - float(i / xTile) / float(yTile);
    frame.width = width;
    frame.height = height;
  }
}

void ParticleRenderer::SetUVFrames(const Rectf* rects, int32_t count)
{
  // Null or a count not above 0 leaves the table empty. The tile counts stay untouched, so a later
  // UpdateUVFrames replaces these rectangles.
  m_UVFrames.clear();
  if (rects == nullptr || count <= 0)
    return;
  m_UVFrames.assign(rects, rects + count);
}

void ParticleRenderer::UpdateRenderer()
{
  if (ParticleEmitter* emitter = GetEmitter())
  {
    const bool visible = emitter->GetParticleCount() > 0;
    SetVisible(visible);
    // Live particles move, so the box from the last update no longer holds.
    if (visible)
      BoundsChanged();
  }
  else
    SetDirty(false);
  Renderer::UpdateRenderer();
}

void ParticleRenderer::UpdateTransformInfo()
{
  Transform& transform = GetTransformForRendering();
  if (m_TransformDirty)
    UpdateTransformMatrix(transform);
  if (!m_BoundsDirty)
    return;
  const ParticleEmitter* emitter = GetEmitter();
  if (emitter == nullptr)
  {
    m_TransformInfo.localAABB = AABB(Vector3f::zero, Vector3f::zero);
    m_TransformInfo.worldAABB = AABB(Vector3f::zero, Vector3f::zero);
    return;
  }
  const ParticleEmitterInfo& info = emitter->GetInfo();
  // Encloses particle positions only; the size of the quads and the stretched tails are added
  // below.
  MinMaxAABB box = info.bounds;
  if (m_StretchParticles == int32_t(ParticleRenderMode::Stretched))
  {
    for (const Particle& p : emitter->GetParticles())
    {
      const float speedSquared = SqrMagnitude(p.velocity);
      // The tail end lies behind the position and can leave the emitter's box. The speed test
      // avoids a division by zero, as in StretchFactor.
      if (speedSquared > kMinStretchSpeedSquared)
        box.Encapsulate(p.position - p.velocity * (m_LengthScale * p.size / std::sqrt(speedSquared) + m_VelocityScale));
    }
  }
  // An emitter that never held a particle has no box: nothing to pad.
  AABB bounds(Vector3f::zero, Vector3f::zero);
  if (box.IsValid())
  {
    // A quad may be turned any way, so half its diagonal is added on all sides: a largest size of
    // 2 pads by about 1.41.
    const float pad = info.maxParticleSize * kHalfSqrt2;
    bounds = AABB(MinMaxAABB(box.GetMin() - Vector3f(pad, pad, pad), box.GetMax() + Vector3f(pad, pad, pad)));
  }
  const Vector3f position = transform.GetPosition();
  const Quaternionf rotation = transform.GetRotation();
  // The box is in simulation space, so it is directly one of the two results and the other is
  // derived from it. Only position and rotation take part, since Render ignores the scale as well.
  if (info.useWorldSpace)
  {
    m_TransformInfo.worldAABB = bounds;
    m_TransformInfo.localAABB = InverseTransformAABB(bounds, position, rotation);
  }
  else
  {
    m_TransformInfo.localAABB = bounds;
    m_TransformInfo.worldAABB = TransformAABBByPosRot(bounds, position, rotation);
  }
}

void SortLegacyParticlesByDepth(ParticleArray& particles, dynamic_array<float>& depths)
{
  const size_t n = particles.size();
  // Frame-to-frame coherence: most draws find the array already in order.
  size_t firstOutOfOrder = 1;
  // Compares keys instead of floats so that this check agrees with the sort on NaN and on -0
  // against +0. Zero or one particle falls straight through to the return.
  while (firstOutOfOrder < n && LegacyDepthKey(depths[firstOutOfOrder]) >= LegacyDepthKey(depths[firstOutOfOrder - 1]))
    ++firstOutOfOrder;
  if (firstOutOfOrder >= n)
    return;
  LegacySortScratch& scratch = SortScratch();
  scratch.keys.resize_uninitialized(n);
  for (size_t i = 0; i < n; ++i)
    scratch.keys[i] = (uint64_t(LegacyDepthKey(depths[i])) << 32) | uint64_t(i);
  RadixSortDepthKeys(scratch.keys, scratch.swapKeys);
  scratch.particles.resize_uninitialized(n);
  dynamic_array<float>& sortedDepths = scratch.sortedDepths;
  sortedDepths.resize_uninitialized(n);
  for (size_t i = 0; i < n; ++i)
  {
    // The low half is where the particle stood before sorting. Gathering goes to separate arrays,
    // as writing in place would overwrite particles still to be read.
    const size_t from = size_t(scratch.keys[i] & 0xFFFFFFFFu);
    scratch.particles[i] = particles[from];
    sortedDepths[i] = depths[from];
  }
  // The emitter's own array is reordered, which is what lets the next draw find it nearly sorted.
  // Particle must stay trivially copyable for this.
  std::memcpy(particles.data(), scratch.particles.data(), n * sizeof(Particle));
  std::memcpy(depths.data(), sortedDepths.data(), n * sizeof(float));
}

void ParticleRenderer::Render(int32_t, const ChannelAssigns& channels)
{
  const int32_t requestedMode = m_StretchParticles;
  // Checked as an integer before the cast, because the serialized value can be any number.
  if (requestedMode < int32_t(ParticleRenderMode::Billboard) || requestedMode > int32_t(ParticleRenderMode::VerticalBillboard))
    return;
  ParticleEmitter* emitter = EmitterWithParticles(*this);
  if (emitter == nullptr)
    return;
  ParticleArray& particles = emitter->GetParticles();
  const size_t n = particles.size();
  const ParticleRenderMode mode = ParticleRenderMode(requestedMode);

  GfxDevice& device = GetGfxDevice();
  Matrix4x4f view;
  // A copy, because the device's view matrix is replaced for the draw and restored from this one.
  std::memcpy(view.GetPtr(), device.GetViewMatrix(), sizeof(float) * 16);
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;

  LegacyDrawSetup setup;
  setup.mode = mode == ParticleRenderMode::SortedBillboard      ? ParticleRenderMode::Billboard
               : mode == ParticleRenderMode::VerticalBillboard ? ParticleRenderMode::HorizontalBillboard
                                                               : mode;
  if (mode == ParticleRenderMode::VerticalBillboard)
  {
    const Transform* cameraTransform = camera != nullptr ? TransformOfLegacyComponent(*camera) : nullptr;
    const Vector3f forward = cameraTransform != nullptr
                               ? RotateVectorByQuat(cameraTransform->GetRotation(), Vector3f(0.0f, 0.0f, 1.0f))
                               : Vector3f(0.0f, 0.0f, 1.0f);
    // The quad stands upright and turns about y towards the camera. axisA is up × forward: a
    // camera looking along (0, 0, 1) gives (1, 0, 0). Looking straight up or down leaves a zero
    // vector, hence NormalizeSafe.
    setup.axisB = Vector3f(0.0f, 1.0f, 0.0f);
    setup.axisA = NormalizeSafe(Vector3f(forward.z, 0.0f, -forward.x));
  }
  const Vector3f cameraVelocity = camera != nullptr ? camera->GetVelocity() : Vector3f::zero;
  const Transform* emitterTransform = TransformOfLegacyComponent(*emitter);
  if (emitter->GetInfo().useWorldSpace || emitterTransform == nullptr)
  {
    setup.modelView = view;
    setup.cameraVelocity = cameraVelocity * m_CameraVelocityScale;
  }
  else
  {
    // Local-space particles are drawn without the transform's scale.
    MultiplyMatrices3x4(view, emitterTransform->GetLocalToWorldMatrixNoScale(), setup.modelView);
    // Particle velocities are in the emitter's space here, so the camera's has to be brought there
    // before the subtraction.
    setup.cameraVelocity = emitterTransform->InverseTransformDirection(cameraVelocity) * m_CameraVelocityScale;
  }
  if (camera != nullptr)
    setup.sizeLimit =
      MakeParticleSizeLimit(camera->GetFarPlaneViewportWidth(), m_MaxParticleSize, camera->GetFar(), camera->GetOrthographic());
  else
    setup.limitSize = false;  // a script's draw outside a camera: no view width to share

  if (mode == ParticleRenderMode::SortedBillboard)
  {
    const float* m = setup.modelView.GetPtr();
    dynamic_array<float>& depths = SortScratch().depths;
    depths.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
    {
      const Vector3f& x = particles[i].position;
      // The third row of the column-major matrix, which is view-space z without its translation;
      // that is the same for all particles and cannot change the order. Farther means more
      // negative, so ascending order draws back to front.
      depths[i] = m[2] * x.x + m[6] * x.y + m[10] * x.z;
    }
    SortLegacyParticlesByDepth(particles, depths);
  }

  setup.frames = &m_UVFrames;
  // Truncated to a whole number of frames per life: 4 frames at 1.5 cycles give 6, at 0.3 cycles
  // 1.
  setup.totalFrames = std::trunc(m_UVAnimation.cycles * float(m_UVFrames.size()));
  setup.lengthScale = m_LengthScale;
  setup.velocityScale = m_VelocityScale;
  setup.swapRedBlue = GetGraphicsCaps().needsToSwizzleVertexColors;
  // Four vertices per particle: at the cap of 16250 particles that makes 65000, still below 65536.
  DynamicVBO& buffer = device.GetDynamicVBO();
  void* vertices = nullptr;
  // No index pointer: the threaded client takes one as asking for indices.
  if (!buffer.GetChunk(kLegacyParticleChannelMask, uint32_t(4 * n), 0, DynamicVBO::kDrawQuads, &vertices, nullptr))
    return;
  WriteLegacyParticleQuads(particles, setup, static_cast<LegacyParticleVertex*>(vertices));
  buffer.ReleaseChunk(uint32_t(4 * n), 0);

  // The vertices are in view space already.
  device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
  if (const MaterialPropertyBlock* block = GetCustomProperties())
    device.SetMaterialPropertyBlock(*block);
  // Two triangles per quad.
  buffer.DrawChunk(channels, uint32_t(2 * n));
  // Later draws depend on this. A return added after the identity was set would leave them without
  // a view.
  device.SetViewMatrix(view.GetPtr());
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ParticleRenderer)
