#include "Runtime/Camera/Camera.h"
#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDispatch.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"

namespace
{
  // The render-texture format of depth textures.
  constexpr int32_t kDepthRenderTextureFormat = 1;

  Camera* AsCamera(Component& component)
  {
    return component.IsDerivedFrom(Camera::kClassID) ? static_cast<Camera*>(&component) : nullptr;
  }

  void AddScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function, bool transformsToLDR,
                            bool afterOpaque)
  {
    if (Camera* camera = AsCamera(component))
      camera->AddImageFilter(ImageFilter{behaviour, function, transformsToLDR, afterOpaque});
  }

  void RemoveScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function)
  {
    if (Camera* camera = AsCamera(component))
      camera->RemoveImageFilter(behaviour, function);
  }

  Transform* TransformOf(const Component& component)
  {
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  }

  bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, const RectInt& r,
                     Vector3f& out)
  {
    Vector3f clip;
    if (!worldToClip.PerspectiveMultiplyPoint3(p, clip))
    {
      out = Vector3f::zero;
      return false;
    }
    const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
    const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
    out = Vector3f((clip.x + 1.0f) * float(r.width) * 0.5f + float(r.x), (clip.y + 1.0f) * float(r.height) * 0.5f + float(r.y),
                   Dot(forward, p - origin));
    return true;
  }

  bool CameraUnProject(const Vector3f& s, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld, const RectInt& r,
                       Vector3f& out)
  {
    out = Vector3f::zero;
    const Vector3f ndc((s.x - float(r.x)) * 2.0f / float(r.width) - 1.0f, (s.y - float(r.y)) * 2.0f / float(r.height) - 1.0f, 0.95f);
    Vector3f p;
    if (!clipToWorld.PerspectiveMultiplyPoint3(ndc, p))
      return false;
    const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
    const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
    const Vector3f d = p - origin;
    const float t = Dot(forward, d);
    if (std::fabs(t) < 0.000001f)
      return false;
    const bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f || clipToWorld.Get(3, 2) != 0.0f ||
                             clipToWorld.Get(3, 3) != 1.0f;
    out = perspective ? origin + d * (s.z / t) : p - forward * (t - s.z);
    return true;
  }
}

CameraRenderTextureHooks& GetCameraRenderTextureHooks()
{
  static constinit CameraRenderTextureHooks hooks;
  return hooks;
}

Camera::Camera(MemLabelId label, ObjectCreationMode mode)
  : Behaviour(label, mode), m_RenderLoop(CreateRenderLoop(*this)), m_VisibleNodes(kMemRenderer),
    m_IntermediateRenderers(kMemRenderer)
{
  m_VisibleNodes.reserve(200);
}

// A camera made current by a script need not be listed; it must not outlive that.
Camera::~Camera()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
  ClearIntermediateRenderers(m_IntermediateRenderers, 0);
  m_Culler.reset();
  DeleteRenderLoop(m_RenderLoop);
}

void Camera::JoinManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->AddCamera(*this);
  if (m_ImplicitAspect)
    ResetAspect();
  m_LastPosition = GetPosition();
  m_Velocity = Vector3f::zero;
}

void Camera::LeaveManagers()
{
  if (!m_Culler)
    m_Culler = std::make_unique<Culler>();
  m_Culler->Flush();
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
}

void Camera::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // A changed depth or target re-sorts a listed camera.
  if ((mode & kPostLoadFromFile) == 0 && IsAddedToManager())
  {
    if (RenderManager* manager = GetRenderManagerPtr())
    {
      manager->RemoveCamera(*this);
      manager->AddCamera(*this);
    }
  }
  m_DirtyProjection = true;
  if (m_ImplicitAspect)
    ResetAspect();
  ConvertLegacyClearFlags();
}

void Camera::CheckConsistency()
{
  Behaviour::CheckConsistency();
  m_RenderingPath = std::clamp(m_RenderingPath, -1, 2);
  if (!m_Orthographic && m_NearClip < 0.01f)
    m_NearClip = 0.01f;
  if (m_FarClip < m_NearClip + 0.01f)
    m_FarClip = m_NearClip + 0.01f;
  m_DirtyProjection = true;
}

void Camera::Reset()
{
  Behaviour::Reset();
  m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
  m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
  m_Orthographic = false;
  m_HDR = false;
  m_Depth = 0.0f;
  m_TransparencySortMode = 0;
  m_NearClip = 0.3f;
  m_FarClip = 1000.0f;
  m_RenderingPath = -1;
  m_ClearFlags = 1;
  m_Aspect = 1.0f;
  m_DirtyProjection = true;
  m_OrthographicSize = 100.0f;
  m_FieldOfView = 60.0f;
}

// The skybox case (an enabled skybox component with the render settings'
// skybox material) needs both, which are not part of this engine yet.
void Camera::ConvertLegacyClearFlags()
{
  if (m_ClearFlags >= 1 && m_ClearFlags <= 4)
    return;
  switch (m_ClearFlags)
  {
  case 256: m_ClearFlags = 3; break;
  case 0x4000:
  case 0x4100: m_ClearFlags = 2; break;
  case 0: m_ClearFlags = 4; break;
  default: m_ClearFlags = 1; break;
  }
}

bool Camera::IsValid() const
{
  const Rectf& v = m_NormalizedViewPortRect;
  if (!(v.width > 0.00001f) || !(v.height > 0.00001f) || !(v.x < 1.0f) || !(v.x + v.width > 0.0f) || !(v.y < 1.0f) ||
      !(v.y + v.height > 0.0f) || !(m_NearClip < m_FarClip))
    return false;
  if (m_Orthographic)
    return std::fabs(m_OrthographicSize) >= 0.000001f;
  return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

void Camera::SetTargetTexture(int32_t renderTextureID)
{
  if (m_TargetTexture.GetInstanceID() == renderTextureID)
    return;
  RenderManager* manager = GetRenderManagerPtr();
  const bool wasCurrent = manager != nullptr && manager->GetCurrentCamera() == this;
  const bool oldWasTexture = HasLiveTargetTexture();
  m_TargetTexture.SetInstanceID(renderTextureID);
  if (manager != nullptr && IsAddedToManager())
  {
    manager->RemoveCamera(*this);
    manager->AddCamera(*this);
  }
  if (manager != nullptr && wasCurrent && oldWasTexture && HasLiveTargetTexture())
    manager->SetCurrentCamera(this);
}

bool Camera::HasLiveTargetTexture(int32_t* width, int32_t* height) const
{
  const CameraRenderTextureHooks& hooks = GetCameraRenderTextureHooks();
  int32_t w = 0;
  int32_t h = 0;
  if (m_TargetTexture.IsNull() || hooks.getRenderTextureSize == nullptr ||
      !hooks.getRenderTextureSize(m_TargetTexture.GetInstanceID(), w, h))
    return false;
  if (width != nullptr)
    *width = w;
  if (height != nullptr)
    *height = h;
  return true;
}

void Camera::Render(int32_t flags)
{
  if (!IsValid())
    return;
  SetRenderingInProgress(true);
  RenderManager* manager = GetRenderManagerPtr();
  if (manager != nullptr)
    manager->SetCurrentCamera(this);
  SetupRender(flags);
  // The level's ambient for what this camera draws.
  if (const RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetupAmbient();
  // This camera's lights: culled while its renderers were (or now, when it
  // was not culled), and joined before anything reads them.
  if (LightManager* lights = GetLightManagerPtr())
  {
    if (!lights->IsCullStartedFor(*this))
      StartLightCulling(false);
    lights->WaitForLightCulling();
  }
  Shader* replacement = m_ReplacementShader;
  if (replacement != nullptr)
    RenderNodesWithReplacementShader(m_VisibleNodes, *replacement, m_ReplacementTag);
  else
    DoRenderLoop(*m_RenderLoop, GetRenderingPath(), m_VisibleNodes, false);
  if (((flags & kRenderFlagScriptDriven) != 0 || GetEnabled()) && replacement == nullptr)
    RenderFlaresAndScripts();
  // Scripts may have replaced the level's settings meanwhile.
  if (LightManager* lights = GetLightManagerPtr())
    lights->ClearLightCulling();
  m_CurrentTargetTexture = HasLiveTargetTexture() ? m_TargetTexture.GetInstanceID() : 0;
  ClearIntermediateRenderers(m_IntermediateRenderers, 0);
  m_RenderLoop->ReleaseTemporaries();
  SetRenderingInProgress(false);
}

void Camera::Cull(Camera& source, bool force, bool useOcclusion)
{
  m_VisibleNodes.clear();
  if (!IsValid())
    return;
  SetRenderingInProgress(true);
  SendMessage(kOnPreCull);
  CullingParameters parameters;
  source.CalculateCullingParameters(parameters, useOcclusion);
  // Terrains cull themselves through their scripts. The manager is checked
  // by type: another manager may hold the slot under the same class id
  // (the shell's stand-ins do in tests).
  MonoManager* mono = dynamic_cast<MonoManager*>(GetManagerFromSlot(kMonoManagerSlot));
  MonoMethod* cullAllTerrains = mono != nullptr ? mono->GetCommonClasses().cullAllTerrains : nullptr;
  if (parameters.cullingMask != 0 && cullAllTerrains != nullptr)
  {
    int32_t mask = int32_t(parameters.cullingMask);
    void* arguments[] = {&mask};
    CallStaticMonoMethod(cullAllTerrains, arguments);
  }
  if ((IsActive() && GetEnabled()) || force)
  {
    if (!m_Culler)
      m_Culler = std::make_unique<Culler>();
    // The lights are culled on a job while the renderers are collected here.
    source.StartLightCulling(true);
    m_Culler->Cull(parameters, &m_IntermediateRenderers, m_VisibleNodes);
  }
  SetRenderingInProgress(false);
}

float Camera::ReplaceNearAndFarPlanes(Plane planes[6], float farDistance)
{
  Matrix4x4f cameraToWorld;
  InvertMatrix4x4Full(GetWorldToCameraMatrix(), cameraToWorld);
  const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
  const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
  const float base = Dot(forward, origin);
  planes[4] = Plane(forward, -base - m_NearClip);
  planes[5] = Plane(-forward, base + farDistance);
  return base;
}

void Camera::CalculateFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float farDistance, float& base, bool exact)
{
  ExtractProjectionPlanes(worldToClip, planes);
  if (!m_ImplicitWorldToCamera && !exact)
  {
    base = planes[CullingParameters::kFarPlane].d - farDistance;
    return;
  }
  base = ReplaceNearAndFarPlanes(planes, farDistance);
}

void Camera::CalculateCullingParameters(CullingParameters& out, bool useOcclusion)
{
  out.worldToClipMatrix = GetWorldToClipMatrix();
  out.cullingPosition = GetPosition();
  Plane planes[6];
  float base = 0.0f;
  CalculateFrustumPlanes(planes, out.worldToClipMatrix, m_FarClip, base, false);
  SetupCullingParameters(out, useOcclusion, planes, 6);
  if (m_LayerCullSpherical)
  {
    std::copy(m_LayerCullDistances, m_LayerCullDistances + kLayerCount, out.layerFarCullDistances);
    out.layerCull = kLayerCullSpherical;
  }
  else
  {
    CalculateLayerCullDistances(out.layerFarCullDistances, base);
    out.layerCull = kLayerCullPlanar;
  }
}

void Camera::CalculateLayerCullDistances(float out[CullingParameters::kLayerCount], float base) const
{
  for (int32_t i = 0; i < kLayerCount; ++i)
    out[i] = base + (m_LayerCullDistances[i] != 0.0f ? m_LayerCullDistances[i] : m_FarClip);
}

void Camera::SetupCullingParameters(CullingParameters& out, bool useOcclusion, const Plane* planes, int32_t planeCount)
{
  out.position = GetPosition();
  out.fieldOfView = m_FieldOfView;
  out.orthoSize = m_OrthographicSize;
  out.cameraPixelHeight = int32_t(GetPhysicalViewportRect().height);
  out.cullingPlaneCount = std::clamp(planeCount, 0, CullingParameters::kMaxPlanes);
  std::copy(planes, planes + out.cullingPlaneCount, out.cullingPlanes);
  out.layerCull = kLayerCullNone;
  out.isOrthographic = m_Orthographic;
  out.useOcclusionCulling = useOcclusion;
  out.lodMasks = nullptr;
  out.lodMaskCount = 0;
  out.occlusionResult = nullptr;
  out.cullingMask = m_CullingMask.m_Bits;
}

void Camera::SetupRender(int32_t flags)
{
  // No image filter buffers yet: the target is the camera's own texture or the screen.
  m_CurrentTargetTexture = HasLiveTargetTexture() ? m_TargetTexture.GetInstanceID() : 0;
  const RectInt physical = RoundRectToInt(GetPhysicalViewportRect());
  const int32_t viewport[4] = {physical.x, physical.y, physical.width, physical.height};
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentViewport(viewport);
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  if ((flags & kRenderFlagSetTarget) != 0)
  {
    RectInt rect = m_CurrentTargetTexture != 0 ? RoundRectToInt(GetRenderRectangle()) : physical;
    FlipScreenRectIfNeeded(device, rect);
    device.SetViewport(rect.x, rect.y, rect.width, rect.height);
  }
  device.SetProjectionMatrix(GetProjectionMatrix().GetPtr(), m_Orthographic);
  device.SetViewMatrix(GetWorldToCameraMatrix().GetPtr());
}

void Camera::RenderFlaresAndScripts()
{
  RenderManager* manager = GetRenderManagerPtr();
  if (manager == nullptr)
    return;
  // Only script behaviours join this list.
  ForEachBehaviourSafely(manager->GetOnRenderObjectCallbacks(),
                         [](Behaviour& behaviour) { static_cast<MonoBehaviour&>(behaviour).CallRenderObject(); });
}

void Camera::StartLightCulling(bool onJob)
{
  LightManager* lights = GetLightManagerPtr();
  if (lights == nullptr)
    return;
  ShadowCullContext context;
  ShadowCullContext::Setup(*this, GetPosition(), context);
  lights->CullLightsForCamera(context, onJob);
}

Vector3f Camera::GetPosition() const
{
  const Transform* transform = TransformOf(*this);
  return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

int32_t Camera::GetRenderingPath() const
{
  int32_t path = m_RenderingPath;
  if (path == -1)
  {
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    path = settings != nullptr ? settings->m_RenderingPath : kRenderPathForward;
  }
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (path == kRenderPathPrePass)
  {
    const bool deferredRuns = !m_Orthographic && caps.shaderCaps >= 30 && caps.hasRenderToTexture &&
                              RenderTexture::IsEnabled() && caps.supportsRenderTextureFormat[kDepthRenderTextureFormat] &&
                              caps.hasStencilInDepthTexture && caps.hasTwoSidedStencil;
    if (!deferredRuns)
      path = kRenderPathForward;
  }
  if (path == kRenderPathForward && (caps.shaderCaps < 20 || !caps.hasFragmentPrograms))
    path = kRenderPathVertexLit;
  return path;
}

void Camera::SetReplacementShader(const Shader* shader, const std::string& tag)
{
  m_ReplacementShader = shader;
  m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
  m_ReplacementShader = PPtr<Shader>();
  m_ReplacementTag.clear();
}

void Camera::SetFov(float fov)
{
  m_FieldOfView = fov;
  m_DirtyProjection = true;
}

void Camera::SetNear(float nearClip)
{
  m_NearClip = nearClip;
  m_DirtyProjection = true;
}

void Camera::SetFar(float farClip)
{
  m_FarClip = farClip;
  m_DirtyProjection = true;
}

void Camera::SetOrthographicSize(float size)
{
  m_OrthographicSize = size;
  m_DirtyProjection = true;
}

void Camera::SetOrthographic(bool orthographic)
{
  m_Orthographic = orthographic;
  m_DirtyProjection = true;
}

void Camera::SetAspect(float aspect)
{
  m_Aspect = aspect;
  m_ImplicitAspect = false;
  m_DirtyProjection = true;
}

void Camera::ResetAspect()
{
  const Rectf pixels = GetScreenViewportRect();
  // Without a window (batch mode, or before it opens) the rectangle is empty:
  // keep the default square aspect rather than a NaN projection.
  m_Aspect = pixels.width > 0 && pixels.height > 0 ? pixels.width / pixels.height : 1.0f;
  m_ImplicitAspect = true;
  m_DirtyProjection = true;
}

void Camera::SetDepth(float depth)
{
  m_Depth = depth;
  if (IsActive() && GetEnabled())
  {
    LeaveManagers();
    JoinManagers();
  }
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
  m_NormalizedViewPortRect = rect;
  WindowSizeHasChanged();
}

void Camera::WindowSizeHasChanged()
{
  if (m_ImplicitAspect)
    ResetAspect();
}

void Camera::GetBaseSize(const Rectf& window, float& width, float& height) const
{
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  if (HasLiveTargetTexture(&textureWidth, &textureHeight))
  {
    width = float(textureWidth);
    height = float(textureHeight);
    return;
  }
  width = window.width;
  height = window.height;
}

namespace
{
  Rectf ViewportInPixels(const Rectf& n, float width, float height)
  {
    Rectf pixels(n.x * width, n.y * height, n.width * width, n.height * height);
    pixels.Clamp(Rectf(0.0f, 0.0f, width, height));
    return pixels;
  }
}

Rectf Camera::GetScreenViewportRect() const
{
  float width, height;
  GetBaseSize(GetRenderWindowRect(), width, height);
  return ViewportInPixels(m_NormalizedViewPortRect, width, height);
}

Rectf Camera::GetPhysicalViewportRect() const
{
  float width, height;
  GetBaseSize(GetRenderPhysicalWindowRect(), width, height);
  return ViewportInPixels(m_NormalizedViewPortRect, width, height);
}

Rectf Camera::GetRenderRectangle() const
{
  const CameraRenderTextureHooks& hooks = GetCameraRenderTextureHooks();
  int32_t width = 0;
  int32_t height = 0;
  // An image-filter buffer is drawn into whole.
  if (m_CurrentTargetTexture != 0 && m_CurrentTargetTexture != m_TargetTexture.GetInstanceID() &&
      hooks.getRenderTextureSize != nullptr && hooks.getRenderTextureSize(m_CurrentTargetTexture, width, height))
    return Rectf(0.0f, 0.0f, float(width), float(height));
  return GetPhysicalViewportRect();
}

void Camera::SetScreenViewportRect(const Rectf& pixels)
{
  float width, height;
  GetBaseSize(GetRenderWindowRect(), width, height);
  if (width > 0.0f && height > 0.0f)
    SetNormalizedViewportRect(Rectf(pixels.x / width, pixels.y / height, pixels.width / width, pixels.height / height));
  else
    SetNormalizedViewportRect(Rectf());
}

Matrix4x4f Camera::GetProjectionMatrix()
{
  if (!m_DirtyProjection || !m_ImplicitProjection)
    return m_ProjectionMatrix;
  CalculateProjectionMatrix(m_NearClip, m_FarClip, m_ProjectionMatrix);
  m_DirtyProjection = false;
  return m_ProjectionMatrix;
}

void Camera::CalculateProjectionMatrix(float nearClip, Matrix4x4f& out) const
{
  CalculateProjectionMatrix(nearClip, m_FarClip, out);
}

void Camera::CalculateProjectionMatrix(float nearClip, float farClip, Matrix4x4f& out) const
{
  if (m_Orthographic)
    out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize,
                 nearClip, farClip);
  else
    out.SetPerspective(m_FieldOfView, m_Aspect, nearClip, farClip);
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
  m_ProjectionMatrix = matrix;
  m_ImplicitProjection = false;
}

void Camera::ResetProjectionMatrix()
{
  m_ImplicitProjection = true;
  m_DirtyProjection = true;
}

Matrix4x4f Camera::GetWorldToCameraMatrix()
{
  if (!m_ImplicitWorldToCamera)
    return m_WorldToCameraMatrix;
  Matrix4x4f flipZ;
  flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  const Transform* transform = TransformOf(*this);
  const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
  MultiplyMatrices4x4(flipZ, worldToLocal, m_WorldToCameraMatrix);
  return m_WorldToCameraMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
  m_WorldToCameraMatrix = matrix;
  m_ImplicitWorldToCamera = false;
}

void Camera::ResetWorldToCameraMatrix()
{
  m_ImplicitWorldToCamera = true;
}

Matrix4x4f Camera::GetCameraToWorldMatrix()
{
  Matrix4x4f inverse;
  InvertMatrix4x4Full(GetWorldToCameraMatrix(), inverse);
  return inverse;
}

Matrix4x4f Camera::GetWorldToClipMatrix()
{
  Matrix4x4f worldToClip;
  MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToCameraMatrix(), worldToClip);
  return worldToClip;
}

Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* ok)
{
  Vector3f result;
  const bool projected =
    CameraProject(point, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), RoundRectToInt(GetScreenViewportRect()), result);
  if (ok != nullptr)
    *ok = projected;
  return result;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& point, bool* ok)
{
  Matrix4x4f clipToWorld;
  InvertMatrix4x4Full(GetWorldToClipMatrix(), clipToWorld);
  Vector3f result;
  const bool unprojected =
    CameraUnProject(point, GetCameraToWorldMatrix(), clipToWorld, RoundRectToInt(GetScreenViewportRect()), result);
  if (ok != nullptr)
    *ok = unprojected;
  return result;
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
  const Rectf r = GetScreenViewportRect();
  return Vector3f((point.x - r.x) / r.width, (point.y - r.y) / r.height, point.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& point) const
{
  const Rectf r = GetScreenViewportRect();
  return Vector3f(point.x * r.width + r.x, point.y * r.height + r.y, point.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point)
{
  return ScreenToViewportPoint(WorldToScreenPoint(point));
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point)
{
  return ScreenToWorldPoint(ViewportToScreenPoint(point));
}

Ray Camera::ScreenPointToRay(const Vector2f& point)
{
  bool nearOk = false;
  bool farOk = false;
  const Vector3f from = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip), &nearOk);
  const Vector3f to = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip + 1.0f), &farOk);
  if (nearOk && farOk)
    return Ray(from, NormalizeVector3f(to - from));
  return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(const Vector2f& point)
{
  const Vector3f screen = ViewportToScreenPoint(Vector3f(point.x, point.y, 0.0f));
  return ScreenPointToRay(Vector2f(screen.x, screen.y));
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& point)
{
  // Divided by far, not by far - near: the deferred light pass rebuilds its
  // view rays with exactly this.
  const Vector3f ndc(2.0f * point.x - 1.0f, 2.0f * point.y - 1.0f, 2.0f * (point.z - m_NearClip) / m_FarClip - 1.0f);
  Matrix4x4f inverse;
  InvertMatrix4x4Full(GetProjectionMatrix(), inverse);
  Vector3f result;
  inverse.PerspectiveMultiplyPoint3(ndc, result);
  result.z = point.z;
  return result;
}

float Camera::GetFarPlaneViewportWidth()
{
  const Rectf r = GetScreenViewportRect();
  const Vector3f left = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
  const Vector3f right = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
  return Magnitude(right - left);
}

void Camera::CopyFrom(Camera& other)
{
  GameObject* gameObject = GetGameObjectPtr();
  GameObject* otherGameObject = other.GetGameObjectPtr();
  Transform* transform = TransformOf(*this);
  const Transform* otherTransform = TransformOf(other);
  if (transform != nullptr && otherTransform != nullptr)
  {
    transform->SetLocalScale(otherTransform->GetLocalScale());
    transform->SetPosition(otherTransform->GetPosition());
    transform->SetRotation(otherTransform->GetRotation());
  }
  if (gameObject != nullptr && otherGameObject != nullptr)
    gameObject->SetLayer(otherGameObject->GetLayer());
  m_ClearFlags = other.m_ClearFlags;
  m_BackGroundColor = other.m_BackGroundColor;
  m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
  m_CullingMask = other.m_CullingMask;
  m_Depth = other.m_Depth;
  m_Velocity = other.m_Velocity;
  m_LastPosition = other.m_LastPosition;
  m_OrthographicSize = other.m_OrthographicSize;
  m_FieldOfView = other.m_FieldOfView;
  m_NearClip = other.m_NearClip;
  m_FarClip = other.m_FarClip;
  m_Aspect = other.m_Aspect;
  m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
  m_ProjectionMatrix = other.m_ProjectionMatrix;
  m_DirtyProjection = other.m_DirtyProjection;
  m_ImplicitWorldToCamera = other.m_ImplicitWorldToCamera;
  m_ImplicitAspect = other.m_ImplicitAspect;
  m_Orthographic = other.m_Orthographic;
  // As a plain value: the camera stays in the render manager's list it is in.
  m_TargetTexture = other.m_TargetTexture;
  m_CurrentTargetTexture = other.m_CurrentTargetTexture;
  m_ReplacementShader = other.m_ReplacementShader;
  m_ReplacementTag = other.m_ReplacementTag;
  m_DepthTextureMode = other.m_DepthTextureMode;
}

void Camera::InitializeClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = &AddScriptImageFilter;
  hooks.removeImageFilter = &RemoveScriptImageFilter;
  RegisterOldFieldName("Camera", "is ortho graphic", "orthographic");
}

void Camera::CleanupClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = nullptr;
  hooks.removeImageFilter = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Camera)
