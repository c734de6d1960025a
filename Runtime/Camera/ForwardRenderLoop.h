#pragma once
// ForwardRenderLoop: draws one list of a camera's render objects with the
// forward passes of each object's shader: the passes that ignore lights,
// one base pass with the main directional light, the vertex and SH lights
// and the lightmaps, and one additive pass per extra per-pixel light.
// Shaders without forward passes draw with their vertex-lit passes inside
// the same loop. Each RenderLoop owns one, so its arrays keep their room
// from frame to frame.
//
// Every pass becomes one RenderPassEntry; the entries are sorted (opaque:
// by queue, first passes before later ones, then by state; transparent:
// far to near) and drawn, consecutive entries of equal state sharing one
// pass set-up through the batch renderer. The render manager's queue
// callbacks run between the queues, each at most once per run.
//
// A renderer's material property block is written into the material it
// draws with before its passes are set up.
//
// The opaque list draws shadows: before its first draw every shadow map it
// needs is rendered (the main directional light's collected into a
// screen-space texture the base passes read, a map for each shadowed
// additive light the receivers in shadow range meet), and after its last
// draw every map goes back to the pool. A light whose map comes back none
// draws unshadowed.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueCallbackWalk.h"
#include "Runtime/Camera/RendererPropertySheet.h"
#include "Runtime/Camera/ForwardShadows.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Misc/MemoryBlock.h"
#include "Runtime/Utilities/dynamic_array.h"

struct ObjectLightBlock;
class Light;
class RenderTexture;
namespace GlazeKit
{
class SubShader;
}

// Bits of a forward pass entry's passKey.
inline constexpr uint32_t kForwardPassIndexMask = 0xFFu;
inline constexpr uint32_t kForwardLightModeShift = 8;
inline constexpr uint32_t kForwardLightModeMask = 0xFFu << kForwardLightModeShift;
inline constexpr uint32_t kForwardFirstPassBit = 1u << 24;
inline constexpr uint32_t kForwardSeveralPassesBit = 1u << 25;

// What one draw is compared with the previous one on; equal states share
// the pass set-up and go to the batch renderer together.
struct ForwardBatchState
{
  RenderBatchState base;
  int32_t lightMode;
  const ObjectLightBlock* lightBlock;
  // Receives shadows and lies in the shadow range.
  bool receivesShadows;

  // The shared batch comparison, the light mode, and the light blocks by
  // ObjectLightBlockEquals.
  bool Equals(const ForwardBatchState& other) const;
};

// Both present, the same lights in the same order, the same SH bits, the
// same last blends within 1e-6.
bool ObjectLightBlockEquals(const ObjectLightBlock* a, const ObjectLightBlock* b);

// Whether a pass of the given light mode and required options draws for an
// object: options are the quality level's (bit 0 soft vegetation); a
// vertex-lit-only object draws its Always pass and the one vertex pass that
// fits its lightmap, a forward object its Always and base passes and, with
// additive lights, its additive pass.
bool IsForwardPassUsable(int32_t lightMode, int32_t requiredOptions, int32_t options, bool lightmapped,
                         bool rgbmLightmaps, bool vertexLitOnly, bool hasAddLights);

// The forward criteria: first passes first, lightmap, static batch
// (descending), slot of an unbatched object, shader, material.
inline constexpr RenderPassOrder kForwardPassOrder{kForwardFirstPassBit, true, true};

class ForwardRenderLoop
{
public:
  ForwardRenderLoop();
  ~ForwardRenderLoop();
  ForwardRenderLoop(const ForwardRenderLoop&) = delete;
  ForwardRenderLoop& operator=(const ForwardRenderLoop&) = delete;

  // Builds, sorts and draws the passes of list. opaque: the list is the
  // opaque one (chooses the order); afterPrePass: the objects the light
  // pre-pass left over (no dynamic batching of unbatched objects); linear:
  // the active colour space is linear; prePassShadowTexture: the main
  // light's screen-space shadows the pre-pass already collected (its owner
  // gives it back), or null. The list is read during the call only.
  void Run(RenderLoop& context, const dynamic_array<RenderObjectData>& list, bool opaque, bool afterPrePass,
           bool linear, RenderTexture* prePassShadowTexture = nullptr);

  // The passes of the last run, in drawing order.
  const dynamic_array<RenderPassEntry>& GetPasses() const { return m_Passes; }
  // The shadowed additive lights of the last run.
  const dynamic_array<ShadowedLightEntry>& GetShadowedLights() const { return m_ShadowedLights; }

  // The light's shadow for the draw: its map, or for a directional light
  // the map collected (and blurred when soft) into a screen texture; none
  // when the light casts nothing here. worldToShadow: the map's matrix.
  RenderTexture* RenderShadowsForLight(LightShadowContext& context, Light& light, Matrix4x4f& worldToShadow,
                                       const MinMaxAABB& receiverBounds, bool softShadows,
                                       bool dualLightmapsInForward);
  // Draws the receivers in shadow range with their shadow-collector passes
  // into a screen-sized texture, gives shadowMap back to the pool and
  // returns the texture (blurred for a soft light when soft shadows are on).
  RenderTexture* CollectMainLightShadows(RenderTexture* shadowMap, Light& light, const Matrix4x4f matrices[4],
                                         const float splits[5], const Vector4f spheres[4], bool softShadows,
                                         bool noFade);

private:
  void BuildPasses();
  void DrawPasses(bool afterPrePass, bool sRGBWrite);
  // Each additive light of the object draws the pass once, unbatched.
  void DrawAdditivePass(const RenderPassEntry& entry, const ForwardBatchState& state);
  const ObjectLightBlock& LightBlockOf(int32_t objectIndex) const;
  // The record's pass, with the renderer's property block when it has one.
  const ChannelAssigns* SetPass(const RenderObjectData& record, int32_t pass, int32_t subShader);
  // Records the object's shadow roles (receiver, main-light receiver,
  // additive-light receiver) while the passes are built.
  void NoteShadowReceiver(int32_t objectIndex, const GlazeKit::SubShader& subShader);
  void RenderShadowMaps();
  void ReleaseShadowMaps();
  // The entry of a shadowed additive light holding a map; null otherwise.
  const ShadowedLightEntry* ShadowOf(const Light* light) const;

  RenderLoop* m_Context = nullptr;
  const dynamic_array<RenderObjectData>* m_List = nullptr;
  dynamic_array<PerObjectRenderData> m_PerObject{kMemRenderer};
  MemoryBlock m_LightData{kMemRenderer};
  MemoryBlock m_Scratch{kMemRenderer};
  dynamic_array<RenderPassEntry> m_Passes{kMemRenderer};
  RenderPassSortScratch m_SortScratch;
  BatchRenderer m_BatchRenderer;
  RendererPropertySheet m_PropertySheet;
  RenderQueueCallbackWalk m_QueueCallbacks;

  bool m_ShadowsOn = false;
  bool m_SoftShadows = false;
  float m_ShadowDistance = 0.0f;
  // Per object of the list: receives shadows and lies in the shadow range.
  dynamic_array<uint8_t> m_ReceivesShadows{kMemRenderer};
  // The objects in the shadow range, drawn into the main light's screen texture.
  dynamic_array<int32_t> m_Receivers{kMemRenderer};
  dynamic_array<ShadowedLightEntry> m_ShadowedLights{kMemRenderer};
  MinMaxAABB m_MainLightReceiverBounds;
  Light* m_MainShadowLight = nullptr;
  RenderTexture* m_MainShadowTexture = nullptr;
  RenderTexture* m_PrePassShadowTexture = nullptr;
  Matrix4x4f m_MainWorldToShadow = Matrix4x4f::identity;
};
