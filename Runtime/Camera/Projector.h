#pragma once
// Projector (class 119): projects its material onto everything inside its
// frustum, like a slide projector (blob shadows, decals, light cookies on
// the ground). It is no renderer: while enabled and active it sits in the
// render manager's render-queue callbacks at its material's queue (2501,
// right after the opaque geometry, for the default geometry queue or no
// material), and when a camera's render loop reaches it, it culls the scene
// with its own frustum and draws every renderer it hits, and the camera
// sees, once more with its material. The shader reads three matrices per
// renderer: "_Projector" (projective texture coordinates, 0 to 1 across the
// frustum), "_ProjectorDistance" (local z / far) and "_ProjectorClip"
// ((local z - near) / (far - near)).
//
// Outside input: the stored planes and sizes. Perspective planes are
// corrected for drawing (near at least 0.01, far at least near + 0.01); an
// orthographic projector whose planes coincide draws nothing, as its clip
// matrix would divide by zero. A renderer slot whose shader asks to be left
// alone ("IGNOREPROJECTOR" "true") is skipped.
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Material;

class Projector : public Behaviour
{
  BRIMO_OBJECT_CLASS(Projector, Behaviour, 119)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // The queue of a projector without a usable material or with one of the
  // default geometry queue: right after the opaque geometry.
  static constexpr int32_t kDefaultQueue = 2501;

  Projector(MemLabelId label, ObjectCreationMode mode);
  // Never leaves its callback behind in the render manager.
  ~Projector() override;

  // Registers the names older data gave two fields.
  static void InitializeClass();

  void Reset() override;
  // Enter or leave the render manager's queue callbacks; the queue is
  // fixed at join time.
  void JoinManagers() override;
  void LeaveManagers() override;

  // The planes drawing uses (perspective ones corrected).
  void GetNearFar(float& nearPlane, float& farPlane) const;
  Matrix4x4f GetProjectionMatrix() const;
  // Where JoinManagers puts the projector.
  int32_t GetRenderQueue() const;
  // Draws the projection for the render manager's current camera.
  void RenderProjector();

  float GetNearClipPlane() const { return m_NearClipPlane; }
  void SetNearClipPlane(float value) { m_NearClipPlane = value; }
  float GetFarClipPlane() const { return m_FarClipPlane; }
  void SetFarClipPlane(float value) { m_FarClipPlane = value; }
  float GetFieldOfView() const { return m_FieldOfView; }
  void SetFieldOfView(float value) { m_FieldOfView = value; }
  float GetAspectRatio() const { return m_AspectRatio; }
  void SetAspectRatio(float value) { m_AspectRatio = value; }
  bool GetOrthographic() const { return m_Orthographic; }
  void SetOrthographic(bool value) { m_Orthographic = value; }
  float GetOrthographicSize() const { return m_OrthographicSize; }
  void SetOrthographicSize(float value) { m_OrthographicSize = value; }
  uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
  void SetIgnoreLayers(uint32_t layers) { m_IgnoreLayers.m_Bits = layers; }
  int32_t GetMaterialID() const { return m_Material.GetInstanceID(); }
  // Stores the reference only: the queue follows at the next join.
  void SetMaterial(Material* material);
  // Scripts store the id as they hold it; another class then reads as none.
  PPtr<Material> GetMaterialRef() const { return m_Material; }
  void SetMaterialRef(PPtr<Material> material) { m_Material = material; }

private:
  class QueueCallback final : public RenderQueueCallback
  {
  public:
    explicit QueueCallback(Projector& owner) : m_Owner(owner) {}
    void RenderAtQueue(int32_t) override { m_Owner.RenderProjector(); }

  private:
    Projector& m_Owner;
  };

  template<class TransferFunction>
  void TransferViewportRecord(TransferFunction& transfer);

  QueueCallback m_RenderQueueCallback{*this};
  float m_NearClipPlane;
  float m_FarClipPlane;
  float m_FieldOfView;
  float m_AspectRatio;
  bool m_Orthographic;
  float m_OrthographicSize;
  BitField m_IgnoreLayers;
  PPtr<Material> m_Material;
};

template<class TransferFunction>
void Projector::TransferViewportRecord(TransferFunction& transfer)
{
  CameraViewportRecord viewport;
  transfer.Transfer(viewport, "m_Viewport");
  m_NearClipPlane = viewport.nearClip;
  m_FarClipPlane = viewport.farClip;
  m_FieldOfView = viewport.fov;
  m_AspectRatio = viewport.aspect;
  m_Orthographic = viewport.orthographic;
  m_OrthographicSize = viewport.orthographicSize;
}

template<class TransferFunction>
void Projector::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(1))
    TransferViewportRecord(transfer);
  else
  {
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane", 0x800);
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane", 0x800);
    transfer.Transfer(m_FieldOfView, "m_FieldOfView", 0x800);
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_Orthographic, "m_Orthographic");
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "m_OrthographicSize");
  }
  transfer.Transfer(m_Material, "m_Material", 0x800);
  transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
}
