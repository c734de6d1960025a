#pragma once
// Skybox (class 45): gives the camera on its game object a sky material of
// its own; cameras without one (or with a disabled one, or one whose
// material is gone) use the level's render settings' sky. Beside it,
// RenderSkybox: the sky drawn as a cube around the camera, far enough out
// that the camera's far plane never cuts it.
//
// A sky shader of six passes is a six-sided sky (face f drawn with pass f);
// any other pass count draws the whole cube once per pass, each vertex's
// position as its texture coordinate (cube-map and procedural skies).

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Camera;
class Material;

class Skybox : public Behaviour
{
  BRIMO_OBJECT_CLASS(Skybox, Behaviour, 45)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Skybox(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  ~Skybox() override = default;
  // The camera reads the component on each clear: no manager to join.
  void JoinManagers() override {}
  void LeaveManagers() override {}

  // Null when unset or when the reference names no live material.
  Material* GetMaterial() const;
  void SetMaterial(Material* material);
  int32_t GetMaterialID() const { return m_CustomSkybox.GetInstanceID(); }

private:
  PPtr<Material> m_CustomSkybox;
};

template<class TransferFunction>
void Skybox::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_CustomSkybox, "m_CustomSkybox", 0x800);
}

// The sky's cube: 6 faces (+z, -z, +x, -x, +y, -y) of 4 vertices (x, y, z, u, v).
inline constexpr int32_t kSkyboxFaceCount = 6;
extern const float kSkyboxVertices[kSkyboxFaceCount][4][5];

// The projection the sky is drawn with: the camera's perspective with near
// plane nearPlane (the identity for an orthographic camera), its far plane
// pushed to infinity.
Matrix4x4f SkyboxProjection(const Camera& camera, float nearPlane);

// Draws the sky for camera with the device's current view matrix; nothing
// for a null material. The device's matrices are as before afterwards.
void RenderSkybox(Material* material, Camera& camera);
