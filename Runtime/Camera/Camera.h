#pragma once
// Camera: the component (class 20) that renders the scene as seen from its
// game object. An enabled camera on an active game object is listed by the
// render manager, which renders it once per frame.
//
// What is here: the membership in the render manager, the image filters that
// script behaviours add, and the part of a render that follows the render
// loop as far as scripts see it (the OnRenderObject calls), and the camera's
// settings with their matrices, pixel rectangle and point conversions. The
// settings are run-time state with their defaults: the stored form, culling
// and drawing come with the rendering pipeline, so until then the camera's
// stored form is the behaviour's alone.

#include <cstdint>
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Camera : public Behaviour
{
  BRIMO_OBJECT_CLASS(Camera, Behaviour, 20)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Camera(MemLabelId label, ObjectCreationMode mode);
  ~Camera() override;

  void JoinManagers() override;
  void LeaveManagers() override;

  // One frame of this camera, as the render manager runs it.
  void Render();
  // After the render loop: flares (with the flare layer) and then the
  // render manager's OnRenderObject scripts.
  void RenderFlaresAndScripts();

  void AddImageFilter(const ImageFilter& filter) { m_ImageFilters.AddImageFilter(filter); }
  void RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc)
  {
    m_ImageFilters.RemoveImageFilter(component, renderFunc);
  }
  const ImageFilters& GetImageFilters() const { return m_ImageFilters; }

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
  uint32_t GetCullingMask() const { return m_CullingMask; }
  void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
  const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
  void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
  int32_t GetClearFlags() const { return m_ClearFlags; }
  void SetClearFlags(int32_t flags) { m_ClearFlags = flags; }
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

  // --- Rectangles, matrices and conversions ------------------------------------------------------
  // The normalized rectangle in pixels of the window, clamped to it.
  Rectf GetScreenViewportRect() const;
  void SetScreenViewportRect(const Rectf& pixels);

  Matrix4x4f GetProjectionMatrix();
  void SetProjectionMatrix(const Matrix4x4f& matrix);
  void ResetProjectionMatrix();
  Matrix4x4f GetWorldToCameraMatrix();
  void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
  void ResetWorldToCameraMatrix();
  Matrix4x4f GetCameraToWorldMatrix();
  Matrix4x4f GetWorldToClipMatrix();

  Vector3f WorldToScreenPoint(const Vector3f& point, bool* ok = nullptr);
  Vector3f ScreenToWorldPoint(const Vector3f& point, bool* ok = nullptr);
  Vector3f WorldToViewportPoint(const Vector3f& point);
  Vector3f ViewportToWorldPoint(const Vector3f& point);
  Vector3f ScreenToViewportPoint(const Vector3f& point) const;
  Vector3f ViewportToScreenPoint(const Vector3f& point) const;
  Ray ScreenPointToRay(const Vector2f& point);
  Ray ViewportPointToRay(const Vector2f& point);

  // This camera's transform, layer and settings taken from the other camera.
  void CopyFrom(Camera& other);

  // Fills the camera entries of the behaviour managers' hooks; the clean-up
  // empties them.
  static void InitializeClass();
  static void CleanupClass();

private:
  Vector3f CurrentPosition() const;

  ImageFilters m_ImageFilters;

  float m_FieldOfView = 60.0f;
  float m_NearClip = 0.3f;
  float m_FarClip = 1000.0f;
  float m_OrthographicSize = 100.0f;
  bool m_Orthographic = false;
  float m_Depth = 0.0f;
  uint32_t m_CullingMask = 0xFFFFFFFFu;
  ColorRGBAf m_BackGroundColor{49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f};
  Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};
  int32_t m_ClearFlags = 1;
  float m_Aspect = 1.0f;
  bool m_ImplicitAspect = true;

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

template<class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
