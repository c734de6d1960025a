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
// far: the target, viewport and matrices set on the device, then the
// OnRenderObject scripts. Clearing and the render loops come with them.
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
class Plane;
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
    kRenderFlagScriptDriven = 1,
    kRenderFlagSetTarget = 2
  };
  // One frame of this camera, as the render manager runs it: nothing for an
  // invalid camera; else it becomes current, sets itself up on the device
  // and runs its scripts.
  void Render(int32_t flags);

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
  // The render manager's current viewport from the physical rectangle; with
  // kRenderFlagSetTarget also the device viewport; then the matrices.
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

  // Fills the camera entries of the behaviour managers' hooks; the clean-up
  // empties them.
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

  ImageFilters m_ImageFilters;
  RenderLoop* m_RenderLoop;
  VisibleNodes m_VisibleNodes;
  std::unique_ptr<Culler> m_Culler;
  IntermediateRenderers m_IntermediateRenderers;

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
