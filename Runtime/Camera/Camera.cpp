#include "Runtime/Camera/Camera.h"
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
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

  struct IntRect
  {
    float x, y, width, height;
  };

  // x and y to the nearest pixel, sizes rounded half up toward zero.
  IntRect RoundRectToInt(const Rectf& r)
  {
    return IntRect{std::floor(r.x + 0.5f), std::floor(r.y + 0.5f), std::trunc(r.width + 0.5f), std::trunc(r.height + 0.5f)};
  }

  bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, const IntRect& r,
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
    out = Vector3f((clip.x + 1.0f) * r.width * 0.5f + r.x, (clip.y + 1.0f) * r.height * 0.5f + r.y, Dot(forward, p - origin));
    return true;
  }

  bool CameraUnProject(const Vector3f& s, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld, const IntRect& r,
                       Vector3f& out)
  {
    out = Vector3f::zero;
    const Vector3f ndc((s.x - r.x) * 2.0f / r.width - 1.0f, (s.y - r.y) * 2.0f / r.height - 1.0f, 0.95f);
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

Camera::Camera(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
}

// A camera made current by a script need not be listed; it must not outlive that.
Camera::~Camera()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
}

void Camera::JoinManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->AddCamera(*this);
  if (m_ImplicitAspect)
    ResetAspect();
  m_LastPosition = CurrentPosition();
  m_Velocity = Vector3f::zero;
}

void Camera::LeaveManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
}

void Camera::Render()
{
  RenderFlaresAndScripts();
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

Vector3f Camera::CurrentPosition() const
{
  const Transform* transform = TransformOf(*this);
  return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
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
  if (m_ImplicitAspect)
    ResetAspect();
}

// Render textures are not drawn into yet, so the base size is always the window's.
Rectf Camera::GetScreenViewportRect() const
{
  const Rectf& window = GetRenderWindowRect();
  const Rectf& n = m_NormalizedViewPortRect;
  Rectf pixels(n.x * window.width, n.y * window.height, n.width * window.width, n.height * window.height);
  pixels.Clamp(Rectf(0.0f, 0.0f, window.width, window.height));
  return pixels;
}

void Camera::SetScreenViewportRect(const Rectf& pixels)
{
  const Rectf& window = GetRenderWindowRect();
  if (window.width > 0.0f && window.height > 0.0f)
    SetNormalizedViewportRect(
      Rectf(pixels.x / window.width, pixels.y / window.height, pixels.width / window.width, pixels.height / window.height));
  else
    SetNormalizedViewportRect(Rectf());
}

Matrix4x4f Camera::GetProjectionMatrix()
{
  if (!m_DirtyProjection || !m_ImplicitProjection)
    return m_ProjectionMatrix;
  if (m_Orthographic)
    m_ProjectionMatrix.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize,
                                m_OrthographicSize, m_NearClip, m_FarClip);
  else
    m_ProjectionMatrix.SetPerspective(m_FieldOfView, m_Aspect, m_NearClip, m_FarClip);
  m_DirtyProjection = false;
  return m_ProjectionMatrix;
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
  return Ray(CurrentPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(const Vector2f& point)
{
  const Vector3f screen = ViewportToScreenPoint(Vector3f(point.x, point.y, 0.0f));
  return ScreenPointToRay(Vector2f(screen.x, screen.y));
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
  m_DepthTextureMode = other.m_DepthTextureMode;
}

void Camera::InitializeClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = &AddScriptImageFilter;
  hooks.removeImageFilter = &RemoveScriptImageFilter;
}

void Camera::CleanupClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = nullptr;
  hooks.removeImageFilter = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Camera)
