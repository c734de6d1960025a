#pragma once
// PrePassRenderLoop: draws the opaque list of a camera on the light
// pre-pass (deferred lighting) path in three stages over one sorted list.
// The base pass draws each object's PrePassBase passes into a normals
// buffer while it writes per-pixel lighting flags into the stencil buffer
// of the camera's target; the lighting stage gathers light into a light
// buffer; the final pass draws each object's PrePassFinal passes, which
// combine the light buffer with the material, the lightmaps and the light
// probes. Objects whose shader has no pre-pass sub-shader are handed back
// for the forward loop. The loop also gives the camera its depth and
// depth-normals textures.
//
// Stencil value the base pass writes for each pixel of an object (write
// mask 0x7F, bit 7 never written):
//   bit 0     always (a pre-pass object is there)
//   bit 1     neither lightmapped nor lit by light probes
//   bit 2     beyond the shadow distance
//   bits 3-6  the object's layer is one of the first four layers some
//             light's culling mask leaves out (LayerStencilMap)
//
// The lighting stage joins the light culling and draws every visible light
// into the light buffer, the main light last: a sphere or box around a
// light's volume when the camera is well outside it, else the light's
// screen rectangle. Each lighting pass tests the stencil against the light's
// reference (1: every pre-pass pixel; 3: pixels neither lightmapped nor
// probe-lit; 1 with bit 2 read: lightmapped or probe-lit pixels within the
// shadow distance) and reads the layer bits of the layers the light leaves
// out, which therefore never match. Shadowed lights render their shadow map
// first; a directional light's is collected into a screen-space texture,
// and the main light's is handed to the forward objects drawn after the
// pre-pass. Without any light the final pass reads a 16 x 16 light buffer
// that holds no light (white; black in HDR).
//
// A light whose record names a range (point, spot) or cookie size
// (directional with a cookie) that is not positive and finite is not drawn:
// its attenuation terms would be infinite.
//
// Every texture the loop takes is registered with the RenderLoop's
// release-after-render list as soon as it is taken, so it goes back to the
// pool when the camera has finished even when a stage stops early.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RendererPropertySheet.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

class Light;
class Material;
class RenderTexture;
struct ActiveLight;
struct PrePassLightingFrame;

// The stencil bits of excluded layers, from a mask of layers: layers are
// visited from 0 to 31, the first four set ones get bits 3, 4, 5 and 6;
// later ones are counted but get no bit (every light lights them).
struct LayerStencilMap
{
  static constexpr int32_t kFirstLayerBit = 3;
  static constexpr int32_t kLayerBitCount = 4;

  explicit LayerStencilMap(uint32_t excluded);

  uint32_t excludedLayers;
  int32_t stencilBit[32];  // -1: none
  int32_t count;
};

// What Run hands back for the camera's depth textures and the forward
// objects drawn after it.
struct PrePassOutputs
{
  RenderTexture* depthTexture = nullptr;
  RenderTexture* depthNormalsTexture = nullptr;
  RenderTexture* mainLightShadows = nullptr;
  // The depth was resolved into a texture of its own (Direct3D 9).
  bool depthIsSeparate = false;
};

// The write mask of the base pass's stencil: bit 7 is left alone.
inline constexpr uint8_t kPrePassStencilWriteMask = 0x7F;
// The sqrt(4 pi) of the constant SH term the ambient is added to.
inline constexpr float kPrePassAmbientSHScale = 3.5449078f;
// The light buffer's size when no light made one.
inline constexpr int32_t kPrePassEmptyLightBufferSize = 16;

// The layers at least one listed light does not light (lights with a zero
// culling mask are ignored).
uint32_t ComputeLayersExcludedByLights();
// The half-size along the view axis of a box of those extents:
// |M20| e.x + |M21| e.y + |M22| e.z.
float ProjectedExtentAlongView(const Matrix4x4f& worldToCamera, const Vector3f& extents);
// Queue, lightmap, static batch descending, material instance id, nearest
// first. Sorted stably, so equal records keep list order.
bool PrePassLess(const RenderObjectData& a, const RenderObjectData& b);
// The base-pass stencil reference of an object.
int32_t PrePassStencilReference(bool lightmappedOrProbed, bool inShadowRange, int32_t layerStencilBit);

// One lighting pass of a light: the stencil reference and read mask.
struct PrePassLightPass
{
  int32_t reference;
  uint32_t readMask;
};
// The passes a light of that effective lightmapping mode draws under the
// level's lightmaps mode (one, or two for lights whose baked part the
// lightmaps carry near the camera); returns their count. The read mask
// holds the layer bits of every layer missing from cullingMask.
int32_t PrePassLightPasses(int32_t lightmapping, int32_t lightmapsMode, uint32_t cullingMask,
                           const LayerStencilMap& layerMap, PrePassLightPass passes[2]);

// What a light is drawn as: its screen rectangle, or, when the camera lies
// well outside the light's volume (viewDepth beyond range x sqrt 3 plus the
// near plane), a sphere (point) or a box (spot) around it.
enum PrePassLightGeometry : int32_t
{
  kPrePassLightQuad = 0,
  kPrePassLightSphere = 1,
  kPrePassLightBox = 2
};
PrePassLightGeometry ChoosePrePassLightGeometry(int32_t lightType, float range, float viewDepth, float projectionNear);

// The light's cookie as the lighting material's _LightTexture0; a spot
// light without one takes the render settings' default spot cookie, other
// lights without one leave the material as it is.
void SetLightCookieOnMaterial(const Light& light, Material& material);

// Collects a directional light's shadow map into a screen-space texture of
// the camera's size through "Hidden/Internal-PrePassCollectShadows",
// blurred for soft shadows. The map goes back to the pool on every path;
// null when the texture or the material cannot be had.
RenderTexture* CollectPrePassShadows(RenderLoop& context, RenderTexture* shadowMap, float softness, float softnessFade,
                                     int32_t shadowType);

// The forward objects' depth joins the target's depth buffer (colour from
// colour, depth from depth, of target's size) through
// "Hidden/Camera-DepthTexture" as replacement shader. Without wantDepth only
// the shadow receivers that have a forward sub-shader are drawn.
void RenderForwardObjectsIntoDepth(const dynamic_array<RenderObjectData>& objects, RenderTexture* target,
                                   RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, int32_t width,
                                   int32_t height, bool wantDepth);
// The camera's depth-normals texture, combined from the depth and normals
// textures with the built-in "Internal-CombineDepthNormals.shader" and set
// as _CameraDepthNormalsTexture; null (nothing set) without the shader.
RenderTexture* MakeDepthNormalsTexture(RenderLoop& context);

class PrePassRenderLoop
{
public:
  PrePassRenderLoop();
  ~PrePassRenderLoop();
  PrePassRenderLoop(const PrePassRenderLoop&) = delete;
  PrePassRenderLoop& operator=(const PrePassRenderLoop&) = delete;

  // Sorts list in place and draws its three stages; the objects without a
  // pre-pass sub-shader are appended to forwardObjects.
  void Run(RenderLoop& context, dynamic_array<RenderObjectData>& list, dynamic_array<RenderObjectData>& forwardObjects,
           PrePassOutputs& out, bool linear);

  // The normals buffer (registered for release), null when none could be
  // had. receiverBounds grows by every shadow receiver.
  RenderTexture* RenderBasePass(RenderTexture* target, const LayerStencilMap& layerMap,
                                dynamic_array<RenderObjectData>& forwardObjects, MinMaxAABB& receiverBounds);
  // The lighting stage; lightBuffer is what the lights were drawn into, or
  // the 16 x 16 buffer without any.
  void RenderLighting(RenderTexture* target, TextureID depthId, RenderTexture* normals, RenderTexture*& lightBuffer,
                      const Vector4f& fade, const LayerStencilMap& layerMap, MinMaxAABB& receiverBounds,
                      RenderTexture*& mainLightShadows);
  void RenderFinalPass(RenderTexture* target, RenderTexture* lightBuffer, bool hdr, bool linear);
  // Draws one light into the light buffer (made here by the first light
  // drawn). Returns the light's screen-space shadow texture when isMain;
  // any other light's goes back to the pool before this returns.
  RenderTexture* RenderLight(PrePassLightingFrame& frame, RenderTexture*& lightBuffer, const ActiveLight& record,
                             bool isMain);

  // The last frame's shadow receivers as the lighting stage took them
  // (widened by 0.01); empty when nothing can receive a shadow.
  const MinMaxAABB& GetReceiverBounds() const { return m_ReceiverBounds; }

private:
  RenderLoop* m_Context = nullptr;
  dynamic_array<RenderObjectData>* m_List = nullptr;
  BatchRenderer m_BatchRenderer;
  RendererPropertySheet m_PropertySheet;
  MinMaxAABB m_ReceiverBounds;
};

PrePassRenderLoop* CreatePrePassRenderLoop();
void DeletePrePassRenderLoop(PrePassRenderLoop* loop);

// Tests: forget the depth-normals, lighting and shadow collection
// materials, as a fresh run would.
void ResetPrePassStateForTests();
