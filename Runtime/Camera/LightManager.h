#pragma once
// LightManager: the list of every light that can light the scene (enabled
// lights on active game objects, in order of registration), the scene's
// main light (the brightest directional light that may be rendered per
// pixel), and the per-camera light culling: one ActiveLight record per light
// that can matter for the camera being rendered. The render settings of the
// loaded level own one; lights join and leave it from their JoinManagers and
// LeaveManagers.
//
// Threads: everything runs on the main thread except BuildActiveLights,
// which may run as one job of the job scheduler while the main thread culls
// renderers. The job reads only a copy of the lights (taken on the main
// thread when the culling starts) and a copy of the camera's context, and
// writes only the program's one job output array; the main thread reads the
// records after WaitForLightCulling has joined the job. A light that leaves
// while a job runs waits for it, and its records are dropped, so no record
// names a destroyed light. Starting a camera's culling first finishes any
// other manager's job: two cullings never overlap.
//
// Outside values: a light of a type outside 0-3, a range that is 0,
// negative or not finite, a spot cone without a usable angle, or a
// directional cookie of size 0 gets no record and never reaches a division.

#include <cstddef>
#include <cstdint>
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Misc/MemoryBlock.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class GfxDevice;
class Light;
struct VisibleNode;

// One light as a camera's culling found it.
struct ActiveLight
{
  Light* light;
  // The light reaches the part of the view where shadows are drawn; always
  // true for directional lights.
  bool hasShadows;
  // The light's volume meets the camera's culling planes.
  bool isVisible;
  // Distance along the view direction from the camera; −infinity for directional lights.
  float viewDepth;
  // World bounds of the light's volume; infinite for directional lights.
  AABB bounds;
};

// What the culling reads of one light, copied on the main thread so the job
// never touches the light or its transform.
struct LightCullInput
{
  Light* light;
  Matrix4x4f localToWorld;  // without scale
  float range;
  float spotCotangent;
  float spotInverseCosine;
  float cookieSize;
  int32_t type;
  int32_t lightmapping;  // the effective mode
  uint32_t cullingMask;
  bool hasCookie;
};

// One light that may light one renderer, kept in a scratch block while the
// renderer's lights are chosen.
struct LightCandidate
{
  Light* light;
  float importance;
  bool isVisible;  // from the light's ActiveLight
};

// What the forward loops draw one renderer with, appended to the loop's
// per-frame block and followed directly by addLightCount + vertexLightCount
// light pointers: the additive lights by decreasing importance, then the
// vertex lights.
struct ObjectLightBlock
{
  static constexpr int32_t kSHCount = 27;
  static constexpr int32_t kMaxVertexLights = 4;
  // Coefficient k of channel c (0 red, 1 green, 2 blue) at 3k + c.
  float sh[kSHCount];
  Light* mainLight;  // the base pass's directional light; null for none
  int32_t addLightCount;
  int32_t vertexLightCount;
  float lastAddLightBlend;  // brightness of the last additive light (1 full)
  float lastVertexLightBlend;  // brightness of the last vertex light (1 full)

  Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
  Light* const* GetAddLights() const { return GetLights(); }
  Light* const* GetVertexLights() const { return GetLights() + addLightCount; }
};
static_assert(sizeof(ObjectLightBlock) % alignof(Light*) == 0, "the light pointers follow the block");

// The vertex-lit loop's lights of one renderer: count pointers follow.
struct VertexLitLightList
{
  int32_t count;
  int32_t padding;
  Light* const* GetLights() const { return reinterpret_cast<Light* const*>(this + 1); }
};
static_assert(sizeof(VertexLitLightList) % alignof(Light*) == 0, "the light pointers follow the list");

// The records, in the order of the inputs, for the camera of context.
void BuildActiveLights(const ShadowCullContext& context, const LightCullInput* lights, size_t count,
                       dynamic_array<ActiveLight>& out);

class LightManager
{
public:
  typedef IntrusiveList<Light> Lights;
  typedef dynamic_array<ActiveLight> ActiveLights;

  LightManager();
  // A running culling job is joined first; every light still listed is
  // unlinked, so none keeps a link into a freed list.
  ~LightManager();
  LightManager(const LightManager&) = delete;
  LightManager& operator=(const LightManager&) = delete;

  // Appended at the end (moved there when already listed), then ranked.
  void AddLight(Light& light);
  // Waits for a running culling job and drops the light's records.
  void RemoveLight(Light& light);
  // Re-ranks one light after its type, colour, intensity or shadows changed.
  void RankMainLight(Light& light);
  void RescanMainLight();

  Lights& GetLights() { return m_Lights; }
  Light* GetMainLight() const { return m_MainLight; }

  // 0 unless the light is a directional light that may be per-pixel and is
  // not baked only; otherwise its luminance times intensity, 16 times that
  // when it casts shadows.
  static float MainLightImportance(const Light& light);

  // Starts the culling of the listed lights for the camera of context: as a
  // job with onJob (inline when there is no scheduler or it has no workers),
  // else at once. A culling still open on this manager is cleared first.
  void CullLightsForCamera(const ShadowCullContext& context, bool onJob);
  // Makes the records ready; at once after the first call.
  void WaitForLightCulling();
  // End of the camera: drops the records.
  void ClearLightCulling();
  // Whether a culling for that camera has started and not been cleared.
  bool IsCullStartedFor(const Camera& camera) const { return m_CullStarted && m_CullCamera == &camera; }
  // The records of the camera being rendered; waits for them first.
  const ActiveLights& GetActiveLights();

  // --- Per-object light selection (after the culling of the camera) ---
  // How much light reaches point from light: luminance times intensity,
  // attenuated by distance for local lights; 16 times for a shadowed
  // directional light.
  static float ObjectLightImportance(const Vector3f& point, const Light& light);
  // Appends the lights that can reach the renderer to scratch as
  // LightCandidate records, most important first; returns their count.
  // excludeAutoLights leaves out lights baked with lightmapping Auto.
  size_t CollectLightCandidates(const AABB& worldAABB, const AABB& localAABB, const Matrix4x4f& worldMatrix,
                                float invScale, uint32_t layerMask, MemoryBlock& scratch, bool excludeAutoLights);
  // Appends one ObjectLightBlock for the node at out.size (the caller keeps
  // that offset); scratch is working room, left at its entry size.
  void SelectObjectLights(const VisibleNode& node, bool lightmapped, bool dualLightmaps, bool vertexLitOnly,
                          int32_t maxAddLights, bool noAddPass, const ColorRGBAf& ambient, MemoryBlock& out,
                          MemoryBlock& scratch);
  // Appends one VertexLitLightList: the most important lights, at most 8
  // and at most the device's fixed-function limit.
  void SelectVertexLitLights(const VisibleNode& node, bool excludeAutoLights, MemoryBlock& out, MemoryBlock& scratch);

  // --- Shader constants of the chosen lights ---
  // Adds one light, as the renderer sees it, to 27 SH coefficients.
  static void AccumulateLightIntoSH(const Light& light, const VisibleNode& node, float* sh, float blend);
  // The forward base pass: SH, up to four vertex lights and the main light.
  static void ApplyBaseLightConstants(const ObjectLightBlock& block, GfxDevice& device);
  // One additive pass: the light at blend strength.
  static void ApplyAddLightConstants(const Light& light, float blend, GfxDevice& device);
  // The vertex-lit loop's fixed-function lights.
  static void ApplyVertexLitLights(int32_t count, Light* const* lights, GfxDevice& device);

private:
  void GatherCullInputs();

  Lights m_Lights;
  ActiveLights m_ActiveLights;
  Light* m_MainLight = nullptr;
  float m_MainLightImportance = 0.0f;
  bool m_CullStarted = false;
  bool m_CullOnJob = false;
  bool m_CullDone = false;
  // The camera of the remembered context.
  const Camera* m_CullCamera = nullptr;
  // The copy of the lights the culling reads; its room is kept between cameras.
  dynamic_array<LightCullInput> m_CullInputs;
};
