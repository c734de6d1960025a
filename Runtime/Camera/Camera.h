#pragma once
// Camera: the component (class 20) that renders the scene as seen from its
// game object. An enabled camera on an active game object is listed by the
// render manager, which renders it once per frame.
//
// What is here: the stored settings (class version 2; version-1 data with its
// "Viewport" record is read too), their consistency rules, the membership in
// the render manager (screen or render-texture list by the target texture),
// the matrices, pixel rectangles and point conversions, the image filters
// that script behaviours add, and the part of a render this engine has so
// far: the path the device can run, the target (the camera's texture or the
// screen), viewport, matrices and built-in shader values, the clear, the
// render loop with its sky, the OnRenderObject scripts; the depth and
// depth-normals textures, renders that scripts ask for (which leave the
// device as they found it unless told not to) and renders into cube maps.
// Every temporary a render takes goes back to the pool when it ends.
//
// Stored values are taken as they come: CheckConsistency puts the clip
// planes and the rendering path in range, and an invalid camera (IsValid) is
// not rendered. A target texture that does not name a live render texture
// leaves the camera drawing to the screen.

#include <cstdint>
#include <memory>
#include <string>
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Serialize/ObjectTransfer.h"

// Names the class a stored target reference points to ("PPtr<RenderTexture>").
class Culler;
class Cubemap;
class Material;
class Plane;
class RenderTexture;
class Shader;
struct RenderLoop;

struct RenderTextureRef
{
  static const char* GetClassStringStatic() { return "RenderTexture"; }
};

// What cameras need of render textures, which the textures subsystem owns:
// the size of a live render texture by instance id. Until it fills the entry
// no target resolves and every camera draws to the screen.
struct CameraRenderTextureHooks
{
  bool (*getRenderTextureSize)(int32_t instanceID, int32_t& width, int32_t& height) = nullptr;
};
CameraRenderTextureHooks& GetCameraRenderTextureHooks();

class Camera : public Behaviour
{
  BRIMO_OBJECT_CLASS(Camera, Behaviour, 20)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Camera(MemLabelId label, ObjectCreationMode mode);
  ~Camera() override;

  void JoinManagers() override;
  void LeaveManagers() override;
  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;

  // Render flags.
  enum : int32_t
  {
    kRenderFlagStandalone = 1,
    kRenderFlagScriptDriven = kRenderFlagStandalone,
    kRenderFlagSetTarget = 2,
    kRenderFlagPrepareImageFilters = 4,
    kRenderFlagDontRestore = 8,
    kRenderFlagImageFilterTarget = 16
  };
  // One frame of this camera, culled just before: nothing for an invalid
  // camera; else OnPreRender, the clear, the render loop (or the replacement
  // shader's draw), OnPostRender, the flares and OnRenderObject scripts. A
  // replacement given here sends no messages and runs no scripts; without
  // one the camera's own replacement shader is used.
  void Render(int32_t flags, Shader* replacement = nullptr, const std::string& replacementTag = std::string());
  // A render a script asks for: culled here, and the device's target,
  // viewport, matrices and current camera put back afterwards unless
  // kRenderFlagDontRestore is set.
  void StandaloneRender(int32_t flags, Shader* replacement, const std::string& replacementTag);
  // This camera becomes current and sets its target and matrices up.
  void SetupCurrent();
  // The script clear: the clear flags with the background colour as stored.
  void Clear();
  // The camera's sky, drawn after the opaque objects.
  void RenderSkybox();
  // The enabled Skybox component's material on this game object, else the
  // render settings' sky; null when neither has one.
  Material* GetSkyboxMaterial() const;
  // The device's built-in camera, time and screen values for the shaders.
  void SetCameraShaderProps();
  bool NeedsIntermediateTarget() const;
  bool ShouldRenderDirectlyToScreen(bool needsIntermediate) const;
  // Renders the depth (and depth-normals) textures the camera asks for.
  void UpdateDepthTextures();
  void ReleaseDepthTextures();
  RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
  RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }
  // The faces of faceMask rendered from the camera's position, 90 degrees
  // each; the field of view, aspect, target and path are kept. False (with
  // an error for bad input) when nothing could be rendered.
  bool RenderToCubemap(RenderTexture* target, int32_t faceMask);
  bool RenderToCubemap(Cubemap* cubemap, int32_t faceMask);
  bool IsUsingHDR() const { return m_UsingHDR; }
  // The warnings of an HDR camera that cannot have HDR buffers.
  void CheckHDRSupport();

  // --- Culling ------------------------------------------------------------------------------------
  // Fills the visible nodes with what source's parameters see (OnPreCull
  // first). A disabled camera, or one on an inactive game object, collects
  // nothing unless forced.
  void Cull(Camera& source, bool force, bool useOcclusion);
  void CalculateCullingParameters(CullingParameters& out, bool useOcclusion);
  // Everything but the matrix, the culling position and the layer distances.
  void SetupCullingParameters(CullingParameters& out, bool useOcclusion, const Plane* planes, int32_t planeCount);
  // The six planes of the matrix; exact near and far planes (at farDistance)
  // for an implicit world-to-camera matrix or when exact is asked. base is
  // the far plane's distance term less the far distance.
  void CalculateFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float farDistance, float& base, bool exact);
  // Per layer: base + the layer's distance, or the far plane's without one.
  void CalculateLayerCullDistances(float out[CullingParameters::kLayerCount], float base) const;
  const VisibleNodes& GetVisibleNodes() const { return m_VisibleNodes; }
  IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }
  // The target (an image-filter buffer, the camera's texture or the
  // screen), with kRenderFlagPrepareImageFilters once the filters borrowed
  // their buffers; the render manager's current viewport from the physical rectangle; with kRenderFlagSetTarget
  // the target bound and the device viewport set; then the matrices and the
  // built-in shader values.
  void SetupRender(int32_t flags);
  // After the render loop: flares (with the flare layer) and then the
  // render manager's OnRenderObject scripts.
  void RenderFlaresAndScripts();

  void AddImageFilter(const ImageFilter& filter) { m_ImageFilters.AddImageFilter(filter); }
  void RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc)
  {
    m_ImageFilters.RemoveImageFilter(component, renderFunc);
  }
  const ImageFilters& GetImageFilters() const { return m_ImageFilters; }
  ImageFilters& GetImageFilters() { return m_ImageFilters; }
  RenderLoop& GetRenderLoop() { return *m_RenderLoop; }

  // --- Replacement shader -----------------------------------------------------------------------
  // Every render draws the visible nodes with the shader (by tag) while it
  // names a live shader; one that names none is as good as none.
  void SetReplacementShader(const Shader* shader, const std::string& tag);
  void ResetReplacementShader();
  int32_t GetReplacementShaderID() const { return m_ReplacementShader.GetInstanceID(); }
  const std::string& GetReplacementTag() const { return m_ReplacementTag; }

  // --- Settings ---------------------------------------------------------------------------------
  static constexpr int kLayerCount = 32;

  float GetFov() const { return m_FieldOfView; }
  void SetFov(float fov);
  float GetNear() const { return m_NearClip; }
  void SetNear(float nearClip);
  float GetFar() const { return m_FarClip; }
  void SetFar(float farClip);
  float GetOrthographicSize() const { return m_OrthographicSize; }
  void SetOrthographicSize(float size);
  bool GetOrthographic() const { return m_Orthographic; }
  void SetOrthographic(bool orthographic);
  float GetAspect() const { return m_Aspect; }
  void SetAspect(float aspect);
  // The aspect follows the pixel rectangle again.
  void ResetAspect();
  float GetDepth() const { return m_Depth; }
  // A listed camera leaves and joins the render manager again so the depth order is renewed.
  void SetDepth(float depth);
  uint32_t GetCullingMask() const { return m_CullingMask.m_Bits; }
  void SetCullingMask(uint32_t mask) { m_CullingMask.m_Bits = mask; }
  const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
  void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
  int32_t GetClearFlags() const { return m_ClearFlags; }
  void SetClearFlags(int32_t flags) { m_ClearFlags = flags; }
  // Clear flags stored by older versions (0, 256, 0x4000, 0x4100 and others)
  // become one of the four kinds.
  void ConvertLegacyClearFlags();
  const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
  void SetNormalizedViewportRect(const Rectf& rect);

  // Settings the render loops read; the camera only keeps them.
  int32_t m_RenderingPath = -1;
  bool m_HDR = false;
  int32_t m_TransparencySortMode = 0;
  bool m_UseOcclusionCulling = true;
  bool m_LayerCullSpherical = false;
  int32_t m_DepthTextureMode = 0;
  float m_LayerCullDistances[kLayerCount] = {};

  const Vector3f& GetVelocity() const { return m_Velocity; }
  // The world position of the camera's transform (the origin without one).
  Vector3f GetPosition() const;
  // The path the device can run: -1 takes the player settings' path;
  // deferred lighting falls back to forward, forward to vertex-lit.
  int32_t GetRenderingPath() const;

  // --- Target texture ---------------------------------------------------------------------------
  int32_t GetTargetTextureID() const { return m_TargetTexture.GetInstanceID(); }
  // A listed camera moves between the render manager's lists; a current
  // camera that moves between two render textures stays current.
  void SetTargetTexture(int32_t renderTextureID);
  // True when the target texture names a live render texture (its size out).
  bool HasLiveTargetTexture(int32_t* width = nullptr, int32_t* height = nullptr) const;
  // The render texture drawn into during a render (0 for the screen).
  int32_t GetCurrentTargetTextureID() const { return m_CurrentTargetTexture; }
  // The live render texture the target names, or null.
  RenderTexture* GetTargetTexture() const;
  int32_t GetCubemapFace() const { return m_CubemapFace; }
  void SetCurrentTargetTextureID(int32_t id) { m_CurrentTargetTexture = id; }

  // Viewport inside the window, positive sizes, planes in order, a usable
  // field of view or size: only a valid camera is culled and rendered.
  bool IsValid() const;

  // --- Rectangles, matrices and conversions ------------------------------------------------------
  // The normalized rectangle in pixels of the target texture or the window,
  // clamped to it.
  Rectf GetScreenViewportRect() const;
  // The same against the window's back buffer.
  Rectf GetPhysicalViewportRect() const;
  // The rectangle of the current render target.
  Rectf GetRenderRectangle() const;
  void SetScreenViewportRect(const Rectf& pixels);
  // The aspect follows the new window size when it is implicit.
  void WindowSizeHasChanged();

  Matrix4x4f GetProjectionMatrix();
  void SetProjectionMatrix(const Matrix4x4f& matrix);
  void ResetProjectionMatrix();
  // True while a script-set projection stands in for the computed one.
  bool IsProjectionExplicit() const { return !m_ImplicitProjection; }
  Matrix4x4f GetWorldToCameraMatrix();
  void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
  void ResetWorldToCameraMatrix();
  Matrix4x4f GetCameraToWorldMatrix();
  Matrix4x4f GetWorldToClipMatrix();
  // The implicit projection with other clip planes; nothing is stored.
  void CalculateProjectionMatrix(float nearClip, Matrix4x4f& out) const;
  void CalculateProjectionMatrix(float nearClip, float farClip, Matrix4x4f& out) const;

  Vector3f WorldToScreenPoint(const Vector3f& point, bool* ok = nullptr);
  Vector3f ScreenToWorldPoint(const Vector3f& point, bool* ok = nullptr);
  Vector3f WorldToViewportPoint(const Vector3f& point);
  Vector3f ViewportToWorldPoint(const Vector3f& point);
  Vector3f ScreenToViewportPoint(const Vector3f& point) const;
  Vector3f ViewportToScreenPoint(const Vector3f& point) const;
  Ray ScreenPointToRay(const Vector2f& point);
  Ray ViewportPointToRay(const Vector2f& point);
  // A viewport point with z the distance along the view, in camera space.
  Vector3f ViewportToCameraPoint(const Vector3f& point);
  // World width of the viewport at the far plane.
  float GetFarPlaneViewportWidth();

  // This camera's transform, layer and settings taken from the other camera.
  void CopyFrom(Camera& other);

  // Held while the camera culls or renders: the render's frames use the
  // camera throughout, so a script that destroys it (or a game object above
  // it) meanwhile has the destruction deferred until the last hold ends.
  class RenderHold
  {
  public:
    explicit RenderHold(Camera& camera);
    // May destroy the camera: nothing touches it after the hold ends.
    ~RenderHold();
    RenderHold(const RenderHold&) = delete;
    RenderHold& operator=(const RenderHold&) = delete;

  private:
    Camera& m_Camera;
  };
  bool IsRenderHeld() const { return m_RenderHolds > 0; }

  // Fills the camera entries of the behaviour managers' hooks and the
  // deferral of a held camera's destruction; the clean-up empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  // Fills this camera's shadow-cull context and starts the level's light
  // culling with it (as a job with onJob).
  void StartLightCulling(bool onJob);
  // The target texture's size, or the window's.
  void GetBaseSize(const Rectf& window, float& width, float& height) const;
  template<class TransferFunction>
  void TransferVersion1(TransferFunction& transfer);

  // The near and far planes replaced by exact ones at the camera's position.
  float ReplaceNearAndFarPlanes(Plane planes[6], float farDistance);
  void DoRender(bool replacementGiven, Shader* shader, const std::string& tag);
  void RenderDepthTexture(RenderTexture*& slot, int32_t colorFormat, Shader* shader, const ColorRGBAf& clearColor,
                          int32_t propertyName);
  // The faces of faceMask, each culled and rendered into target with the
  // face's view; onFace runs after each face's render.
  template<class OnFace>
  void RenderCubemapFaces(RenderTexture* target, bool bindEachFace, int32_t faceMask, OnFace onFace);

  ImageFilters m_ImageFilters;
  RenderLoop* m_RenderLoop;
  VisibleNodes m_VisibleNodes;
  std::unique_ptr<Culler> m_Culler;
  IntermediateRenderers m_IntermediateRenderers;
  int32_t m_RenderHolds = 0;

  float m_FieldOfView = 60.0f;
  float m_NearClip = 0.3f;
  float m_FarClip = 1000.0f;
  float m_OrthographicSize = 100.0f;
  bool m_Orthographic = false;
  float m_Depth = 0.0f;
  BitField m_CullingMask{0xFFFFFFFFu};
  ColorRGBAf m_BackGroundColor{49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f};
  Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
  int32_t m_ClearFlags = 1;
  float m_Aspect = 1.0f;
  bool m_ImplicitAspect = true;
  PPtr<RenderTextureRef> m_TargetTexture;
  int32_t m_CurrentTargetTexture = 0;
  int32_t m_CubemapFace = -1;
  bool m_UsingHDR = false;
  RenderTexture* m_DepthTexture = nullptr;
  RenderTexture* m_DepthNormalsTexture = nullptr;
  PPtr<Shader> m_ReplacementShader;
  std::string m_ReplacementTag;

  Vector3f m_Velocity = Vector3f::zero;
  Vector3f m_LastPosition = Vector3f::zero;

  // An implicit world-to-camera matrix is rebuilt from the transform on every
  // read, so a moved transform needs no message; the projection is cached.
  Matrix4x4f m_WorldToCameraMatrix = Matrix4x4f::identity;
  Matrix4x4f m_ProjectionMatrix = Matrix4x4f::identity;
  bool m_DirtyProjection = true;
  bool m_ImplicitWorldToCamera = true;
  bool m_ImplicitProjection = true;
};

// Clears the rectangle (rounded, flipped for the device, as scissor) by the
// camera clear flags: 1 sky (depth and stencil only when there is a sky),
// 3 depth only, 4 nothing, any other value everything.
void ClearCamera(int32_t clearFlags, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, float depth,
                 int32_t stencil);
// The camera's matrices on the device, depth and stencil cleared when asked,
// then its sky; nothing for a null camera or one without a sky.
void ClearWithSkybox(bool clearDepth, Camera* camera);

// What a script render changes and puts back.
struct CameraRenderOldState
{
  int32_t viewport[4];
  int32_t cameraID;
  int32_t activeRenderTextureID;
  Matrix4x4f world;
  Matrix4x4f view;
  Matrix4x4f projection;
};
void SaveCameraRenderState(CameraRenderOldState& state);
void RestoreCameraRenderState(const CameraRenderOldState& state);

// The rows of each cube face's view rotation, faces +X, -X, +Y, -Y, +Z, -Z.
extern const float kCubemapFaceRows[6][3][3];

// Stored settings of class version 2, after the behaviour's.
template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(1))
  {
    TransferVersion1(transfer);
    return;
  }
  transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int", 0x800);
  transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x800);
  transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
  transfer.Transfer(m_NearClip, "near clip plane");
  transfer.Transfer(m_FarClip, "far clip plane");
  transfer.Transfer(m_FieldOfView, "field of view", 0x800);
  transfer.Transfer(m_Orthographic, "orthographic");
  transfer.Align();
  transfer.Transfer(m_OrthographicSize, "orthographic size");
  transfer.Transfer(m_Depth, "m_Depth");
  transfer.Transfer(m_CullingMask, "m_CullingMask");
  transfer.Transfer(m_RenderingPath, "m_RenderingPath");
  transfer.Transfer(m_TargetTexture, "m_TargetTexture");
  transfer.Transfer(m_HDR, "m_HDR");
}

// The clip planes and projection of version-1 data, in one record.
struct CameraViewportRecord
{
  float nearClip = 0.1f;
  float farClip = 1000.0f;
  float fov = 47.0f;
  float aspect = 1.0f;
  bool orthographic = false;
  float orthographicSize = 100.0f;
  static const char* GetTypeString() { return "Viewport"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(nearClip, "nearClip");
    transfer.Transfer(farClip, "farClip");
    transfer.Transfer(fov, "fov");
    transfer.Transfer(aspect, "aspect");
    transfer.Transfer(orthographic, "is ortho graphic");
    transfer.Align();
    transfer.Transfer(orthographicSize, "orthgraphic size");
  }
};

template<class TransferFunction>
void Camera::TransferVersion1(TransferFunction& transfer)
{
  transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int", 0x800);
  transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
  transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", 0x800);
  CameraViewportRecord viewport;
  transfer.Transfer(viewport, "m_Viewport");
  m_NearClip = viewport.nearClip;
  m_FarClip = viewport.farClip;
  m_FieldOfView = viewport.fov;
  m_Orthographic = viewport.orthographic;
  m_OrthographicSize = viewport.orthographicSize;
  transfer.Transfer(m_Depth, "m_Depth");
  transfer.Transfer(m_CullingMask, "m_CullingMask");
}
