// Shadow caster culling: the planes between a light and the shadowed view,
// the per-renderer tests, the collection through the scene and the cascade
// masks of a directional light's casters.
#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
enum CasterPlane
{
  kCasterLeft = 0,
  kCasterRight = 1,
  kCasterBottom = 2,
  kCasterTop = 3,
  kCasterNear = 4,
  kCasterFar = 5
};

// Each frustum plane's outward direction in clip space: a frustum corner is
// the sum of three of them.
const Vector3f kClipPlaneDirections[6] = {Vector3f(-1, 0, 0), Vector3f(1, 0, 0), Vector3f(0, -1, 0),
                                          Vector3f(0, 1, 0),  Vector3f(0, 0, -1), Vector3f(0, 0, 1)};

// The side planes in turn around the frustum, so neighbours share an edge.
const int kCasterSideCycle[4] = {kCasterLeft, kCasterBottom, kCasterRight, kCasterTop};

// A light whose plane distance lies within this of a frustum plane counts
// on both sides of it.
constexpr float kCasterPlaneSlack = 0.01f;

struct CasterPlaneSet
{
  Plane* planes;
  int count = 0;
  bool Full() const { return count >= kMaxShadowCasterCullPlanes; }
  void Add(const Plane& plane)
  {
    // A plane past the limit is dropped. Fewer planes only enlarge the volume, so more casters
    // pass and no shadow goes missing.
    if (!Full())
      planes[count++] = plane;
  }
};

struct EdgePlaneInput
{
  const Plane* frustum;
  const Matrix4x4f* clipToWorld;
  Vector3f position;
  // Scale of a corner's offset from the camera: 1 leaves it in place, while a farFactor of 0.05
  // pulls a corner at depth 1000 in to depth 50.
  float nearFactor;
  float farFactor;
  bool directional;
  // The direction the light shines along if directional is set, otherwise the light's world
  // position.
  Vector3f light;
};

// A frustum corner in world space, pulled along its ray from the camera.
Vector3f CasterFrustumCorner(const EdgePlaneInput& in, const Vector3f& clip)
{
  Vector3f world;
  in.clipToWorld->PerspectiveMultiplyPoint3(clip, world);
  const float factor = clip.z < 0.0f ? in.nearFactor : in.farFactor;
  return in.position + (world - in.position) * factor;
}

// The plane through the edge shared by frustum planes p and q (its ends
// told apart by plane r), through the light or along its direction, facing
// the way the two frustum planes face.
Plane CasterEdgePlane(const EdgePlaneInput& in, int p, int q, int r)
{
  // With p left, q bottom and r near, the sum is (-1, -1, 0), and adding or subtracting (0, 0, -1)
  // gives the edge's near and far ends. The three planes must lie on different axes to yield
  // corners.
  const Vector3f edge = kClipPlaneDirections[p] + kClipPlaneDirections[q];
  const Vector3f a = CasterFrustumCorner(in, edge + kClipPlaneDirections[r]);
  const Vector3f b = CasterFrustumCorner(in, edge - kClipPlaneDirections[r]);
  const Vector3f normal =
    in.directional ? NormalizeSafe(Cross(b - a, in.light)) : NormalizeSafe(Cross(a - in.light, b - in.light));
  // The sign of the cross product depends on the order of the two ends. The frustum normals point
  // inwards, so their sum tells which side to keep.
  const Vector3f facing = in.frustum[p].GetNormal() + in.frustum[q].GetNormal();
  Plane plane;
  plane.SetNormalAndPosition(Dot(normal, facing) < 0.0f ? -normal : normal, a);
  return plane;
}

// Gives -1 for a layer outside 0 to 31, because the caller uses the result as a shift count and an
// array index.
int BitOfLayer(int32_t layer)
{
  return layer >= 0 && layer < 32 ? layer : -1;
}

bool IsFiniteBox(const AABB& box)
{
  const Vector3f& c = box.GetCenter();
  const Vector3f& e = box.GetExtent();
  return std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z) && std::isfinite(e.x) && std::isfinite(e.y) &&
         std::isfinite(e.z);
}

// Rows of a world-to-local matrix without scale are the local axes.
Vector3f LightAxis(const Light& light, int axis)
{
  const Vector4f row = light.GetWorldToLocalMatrix().GetRow(axis);
  return Vector3f(row.x, row.y, row.z);
}

// Compares list sizes because AddShadowCaster may still turn the renderer down, when none of its
// materials casts shadows; such a node is not reported as visible.
bool DirectionalCasterCallback(void* userData, const SceneNode& node, const AABB& bounds)
{
  ShadowCasterCullData& data = *static_cast<ShadowCasterCullData*>(userData);
  if (!IsShadowCasterCandidate(data, node, bounds))
    return false;
  const size_t before = data.casters->size();
  // A caster outside the camera frustum can still throw a shadow into it, so it is listed, but it
  // does not widen castersInView. This frustum reaches to the camera's far plane, not the shadow
  // range.
  AddShadowCaster(node, bounds, data, IntersectAABBFrustumFull(bounds, data.context->cameraCullPlanes));
  return data.casters->size() != before;
}

// The cull planes do not limit how far the light reaches, hence the range sphere. Casters kept
// here extend castersInView whether or not the camera sees them.
bool PointCasterCallback(void* userData, const SceneNode& node, const AABB& bounds)
{
  ShadowCasterCullData& data = *static_cast<ShadowCasterCullData*>(userData);
  if (!IsShadowCasterCandidate(data, node, bounds) || !IntersectAABBSphere(bounds, data.lightPosition, data.lightRange))
    return false;
  const size_t before = data.casters->size();
  AddShadowCaster(node, bounds, data, true);
  return data.casters->size() != before;
}

bool SpotCasterCallback(void* userData, const SceneNode& node, const AABB& bounds)
{
  ShadowCasterCullData& data = *static_cast<ShadowCasterCullData*>(userData);
  if (!IsShadowCasterCandidate(data, node, bounds) || !IntersectAABBFrustumFull(bounds, data.conePlanes))
    return false;
  // The renderer's own box in the cone's space: tighter than its world box.
  const TransformInfo& info = node.renderer->GetTransformInfo();
  // Extracted planes lie in the space the matrix maps from. Ending the chain with the renderer's
  // world matrix gives the cone's planes in local space, where the box is not inflated by
  // rotation: a cube of half extent 1 turned by 45 degrees has world half extents of about 1.41.
  Matrix4x4f coneFromWorld, coneFromLocal;
  MultiplyMatrices4x4(data.coneProjection, data.worldToLight, coneFromWorld);
  MultiplyMatrices4x4(coneFromWorld, info.worldMatrix, coneFromLocal);
  Plane localPlanes[6];
  ExtractProjectionPlanes(coneFromLocal, localPlanes);
  if (!IntersectAABBFrustumFull(info.localAABB, localPlanes))
    return false;
  const size_t before = data.casters->size();
  // Intermediate renderers are listed as casters but leave castersInView alone.
  AddShadowCaster(node, bounds, data, node.isIntermediate == 0);
  return data.casters->size() != before;
}

}

// Builds the volume a caster must touch to shadow the frustum. A frustum plane is kept when the
// light leaves through it, since a caster beyond it throws its shadow further out; a plane the
// light enters through is dropped. For a directional light, planes along the light then close the
// edges between kept and dropped planes. With a level camera and light along (0, -1, 0), the
// bottom plane is kept, and upright planes rise from its edges with left, right, near and far:
// five in total.
int ShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& position,
                              float nearFactor, float farFactor, int32_t lightType, const Vector3f& light,
                              Plane out[kMaxShadowCasterCullPlanes], const bool skip[6])
{
  const bool directional = lightType == kLightDirectional;
  bool away[6], usable[6];
  CasterPlaneSet set{out};
  for (int i = 0; i < 6; ++i)
  {
    Plane plane = frustum[i];
    if (directional)
    {
      // The normals point inwards, so a negative product means the light crosses this plane on its
      // way out. A light parallel to the plane gives 0 and counts as entering.
      away[i] = Dot(plane.GetNormal(), light) < 0.0f;
      usable[i] = true;
    }
    else
    {
      const float t = plane.GetDistanceToPoint(light);
      away[i] = t > -kCasterPlaneSlack;
      usable[i] = t >= kCasterPlaneSlack;
      // A light just outside moves the plane out to pass through it.
      if (t < 0.0f)
        plane.d -= t;
    }
    if (away[i] && !skip[i])
      set.Add(plane);
  }

  // The two factors must bring the corners of clipToWorld to the depths of the near and far planes
  // in frustum, or edge planes and frustum planes describe different volumes.
  const EdgePlaneInput in{frustum, &clipToWorld, position, nearFactor, farFactor, directional, light};
  // Silhouette edges between neighbouring side planes.
  for (int k = 0; k < 4 && !set.Full(); ++k)
  {
    const int p = kCasterSideCycle[k], q = kCasterSideCycle[(k + 1) % 4];
    if (!skip[p] && away[p] != away[q] && usable[p] && usable[q])
      set.Add(CasterEdgePlane(in, p, q, kCasterNear));
  }
  // Silhouette edges of the near and far caps.
  for (int cap : {int(kCasterNear), int(kCasterFar)})
  {
    if (skip[cap])
      continue;
    for (int k = 0; k < 4 && !set.Full(); ++k)
    {
      // For the near cap and the left side, next is bottom, so the edge runs between the two left
      // near corners. The side's own skip flag is not consulted: AssignCascadeMasks skips the side
      // planes and still gets the edges of its inner boundaries.
      const int side = kCasterSideCycle[k], next = kCasterSideCycle[(k + 1) % 4];
      if (away[cap] != away[side] && usable[cap] && usable[side])
        set.Add(CasterEdgePlane(in, cap, side, next));
    }
  }
  return set.count;
}

int CalculateShadowCasterCullPlanes(const Light& light, Camera& camera, Plane out[kMaxShadowCasterCullPlanes])
{
  const Transform* transform = camera.GetGameObject().QueryComponent<Transform>();
  if (transform == nullptr)
    return 0;
  ShadowCullContext context;
  ShadowCullContext::Setup(camera, transform->GetPosition(), context);
  const bool directional = light.GetType() == kLightDirectional;
  const bool skip[6] = {};
  // The far cull plane sits at the shadow range while clipToWorld reaches the camera's far plane,
  // so the far corners are scaled by range over far, such as 50 / 1000 = 0.05.
  return ShadowCasterCullingPlanes(context.shadowCullPlanes, context.clipToWorld, context.cameraPosition, 1.0f,
                                   context.shadowRangeRatio, light.GetType(),
                                   directional ? LightAxis(light, 2) : light.GetWorldPosition(), out, skip);
}

bool IsShadowCasterCandidate(const ShadowCasterCullData& data, const SceneNode& node, const AABB& worldBounds)
{
  const BaseRenderer* renderer = node.renderer;
  if (renderer == nullptr || !renderer->GetCastShadows())
    return false;
  if (data.skipLightmapped && renderer->IsLightmappedForRendering())
    return false;
  const int layer = BitOfLayer(node.layer);
  if (layer < 0 || (data.layerMask & (1u << layer)) == 0)
    return false;
  const LightShadowContext& context = *data.context;
  const float distance = context.layerCullDistances[layer];
  if (distance == 0.0f)
    return true;
  // The spherical test looks at the box centre alone, the planar one at the whole box. With a
  // limit of 50, a box centred 52 straight ahead with half extent 5 fails the first and passes the
  // second.
  if (context.layerCullSpherical)
    return SqrMagnitude(worldBounds.GetCenter() - context.cameraPosition) <= distance * distance;
  Plane layerFar = context.shadowCullPlanes[ShadowCullContext::kFarPlane];
  // farPlaneBase is the camera's own position along the view direction, so the plane ends up
  // distance in front of the camera.
  layerFar.d = context.farPlaneBase + distance;
  return IntersectAABBPlaneBounds(worldBounds, &layerFar, 1);
}

// Appends the submeshes that can cast, then one entry with their index range, end excluded.
// Indices survive growth of the list, where pointers would not. With 10 submeshes already listed
// and three materials, the second one missing, the range is 10 to 12.
void AddShadowCaster(const SceneNode& node, const AABB& worldBounds, ShadowCasterCullData& data, bool extendInViewBounds)
{
  BaseRenderer& renderer = *node.renderer;
  ShadowCasterSubMeshes& subMeshes = *data.subMeshes;
  const size_t first = subMeshes.size();
  const int32_t materialCount = renderer.GetMaterialCount();
  for (int32_t k = 0; k < materialCount; ++k)
  {
    Material* material = dynamic_instanceID_cast<Material*>(renderer.GetMaterial(k));
    const Shader* shader = material != nullptr ? material->GetShader() : nullptr;
    if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
      continue;
    subMeshes.push_back(ShadowCasterSubMesh{renderer.GetSubsetIndex(k), material});
  }
  if (subMeshes.size() == first)
    return;
  data.casters->push_back(ShadowCasterEntry{&renderer, worldBounds, int32_t(first), int32_t(subMeshes.size()), 1});
  // A box of NaN or infinities would poison the cascade fit: it is no bounds.
  if (extendInViewBounds && data.castersInView != nullptr && IsFiniteBox(worldBounds))
  {
    data.castersInView->Encapsulate(worldBounds.GetMin());
    data.castersInView->Encapsulate(worldBounds.GetMax());
  }
}

// Appends to both lists and grows castersInView without resetting them, so the caller prepares
// their starting state. The early returns leave them untouched.
void CollectShadowCasters(const Light& light, ShadowCasters& casters, ShadowCasterSubMeshes& subMeshes,
                          const LightShadowContext& context, bool skipLightmapped, MinMaxAABB& castersInView)
{
  Camera* camera = context.camera;
  Scene* scene = GetScenePtr();
  if (camera == nullptr || scene == nullptr)
    return;
  // Written so that a NaN range collects nothing too.
  if (!(context.projectionNear < context.shadowRange))
    return;
  const uint32_t layerMask = camera->GetCullingMask() & light.GetCullingMask();
  if (layerMask == 0)
    return;

  const int32_t type = light.GetType();
  const bool skip[6] = {};
  Plane planes[kMaxShadowCasterCullPlanes];
  const int planeCount = ShadowCasterCullingPlanes(
    context.shadowCullPlanes, context.clipToWorld, context.cameraPosition, 1.0f, context.shadowRangeRatio, type,
    type == kLightDirectional ? LightAxis(light, 2) : light.GetWorldPosition(), planes, skip);

  CullingParameters parameters;
  camera->SetupCullingParameters(parameters, false, planes, planeCount);
  // Mask and position are written after the camera's setup call so that the light's values stand.
  parameters.cullingMask = layerMask;
  parameters.cullingPosition = light.GetWorldPosition();

  ShadowCasterCullData data;
  data.context = &context;
  data.casters = &casters;
  data.subMeshes = &subMeshes;
  data.skipLightmapped = skipLightmapped;
  data.layerMask = layerMask;
  data.castersInView = &castersInView;
  SceneCullingCallback callback = nullptr;
  switch (type)
  {
    case kLightDirectional:
      callback = &DirectionalCasterCallback;
      break;
    case kLightPoint:
      data.lightPosition = light.GetWorldPosition();
      data.lightRange = light.GetRange();
      callback = &PointCasterCallback;
      break;
    case kLightSpot:
    {
      data.worldToLight = light.GetWorldToLocalMatrix();
      Matrix4x4f perspective, flip;
      // The projection looks down -z while the light shines along its +z, hence the flip. A
      // perspective needs a near distance above zero, so a tiny one approximates the cone's tip.
      perspective.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0001f, light.GetRange());
      flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
      MultiplyMatrices4x4(perspective, flip, data.coneProjection);
      Matrix4x4f coneFromWorld;
      MultiplyMatrices4x4(data.coneProjection, data.worldToLight, coneFromWorld);
      ExtractProjectionPlanes(coneFromWorld, data.conePlanes);
      callback = &SpotCasterCallback;
      break;
    }
    default:
      return;  // an area light casts no realtime shadow
  }
  scene->CollectVisibleNodes(parameters, callback, &data, &camera->GetIntermediateRenderers());
}

// Gives each caster one bit per cascade and clears the bits of those its shadow cannot reach. It
// reads the fitted spheres and split distances, so the cascades must be fitted first.
void AssignCascadeMasks(ShadowCasters& casters, const CascadeShadowData* cascades, int cascadeCount,
                        const Quaternionf& lightRotation, const Vector3f& lightDirection, const LightShadowContext& context)
{
  const bool stable = ShadowQualityLevel().shadowProjection == 1;
  cascadeCount = std::clamp(cascadeCount, 1, LightShadowContext::kMaxCascades);
  if (!stable && cascadeCount == 1)
    return;
  const Vector3f axisX = RotateVectorByQuat(lightRotation, Vector3f(1.0f, 0.0f, 0.0f));
  const Vector3f axisY = RotateVectorByQuat(lightRotation, Vector3f(0.0f, 1.0f, 0.0f));

  Vector3f spheres[LightShadowContext::kMaxCascades];
  Plane planes[LightShadowContext::kMaxCascades][kMaxShadowCasterCullPlanes];
  int planeCounts[LightShadowContext::kMaxCascades] = {};
  for (int i = 0; i < cascadeCount; ++i)
  {
    const CascadeShadowData& cascade = cascades[i];
    // Its sphere and planes stay unset, so the loops below skip it too and leave its bit set.
    if (!cascade.valid)
      continue;
    // Shadows travel along the light, so depth in that direction does not matter. The sphere is
    // reduced to a disc across the light, with its radius stored in z.
    if (stable)
      spheres[i] = Vector3f(Dot(axisX, cascade.sphereCentre), Dot(axisY, cascade.sphereCentre), cascade.sphereRadius);
    if (cascadeCount > 1)
    {
      Plane slice[6];
      std::copy(context.shadowCullPlanes, context.shadowCullPlanes + 6, slice);
      // The near plane moves out to the split's start (its normal looks
      // away from the camera), the far plane in to the split's end.
      slice[ShadowCullContext::kNearPlane].d -= cascade.splitNear - context.projectionNear;
      // With a shadow range of 100 and a split end of 20, d drops by 80 and the plane moves from
      // depth 100 to 20.
      slice[ShadowCullContext::kFarPlane].d += cascade.splitFar - context.shadowRange;
      // The collection has already tested the side planes and both ends of the whole range, which
      // leaves the boundaries between cascades.
      const bool skip[6] = {true, true, true, true, i == 0, i == cascadeCount - 1};
      planeCounts[i] = ShadowCasterCullingPlanes(slice, context.clipToWorld, context.cameraPosition,
                                                 cascade.splitNear / context.projectionNear,
                                                 cascade.splitFar / context.projectionFar, kLightDirectional,
                                                 lightDirection, planes[i], skip);
    }
  }

  for (ShadowCasterEntry& caster : casters)
  {
    int mask = (1 << cascadeCount) - 1;
    const AABB& box = caster.worldBounds;
    if (stable)
    {
      const float radius = Magnitude(box.GetExtent());
      const float x = Dot(axisX, box.GetCenter()), y = Dot(axisY, box.GetCenter());
      for (int i = 0; i < cascadeCount; ++i)
      {
        if (!cascades[i].valid)
          continue;
        const float dx = x - spheres[i].x, dy = y - spheres[i].y, reach = radius + spheres[i].z;
        // Discs further apart than the sum of their radii do not meet: radii 1 and 10 at distance
        // 12 compare 144 with 121, and the bit is cleared.
        if (dx * dx + dy * dy > reach * reach)
          mask &= ~(1 << i);
      }
    }
    if (cascadeCount > 1)
    {
      for (int i = 0; i < cascadeCount; ++i)
        if (cascades[i].valid && (mask & (1 << i)) != 0 && !IntersectAABBPlaneBounds(box, planes[i], planeCounts[i]))
          mask &= ~(1 << i);
    }
    caster.cascadeMask = mask;
  }
}
