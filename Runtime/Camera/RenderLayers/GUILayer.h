#pragma once
// GUILayer (class 92): the camera component that draws the screen elements
// (GUIText, GUITexture) over what its camera rendered, lowest transform z
// first, each element whose layer the camera renders; and answers which
// element lies under a screen point: the highest z, at equal z the lowest
// instance id, never one on the "Ignore Raycast" layer (2), nothing outside
// the camera's viewport. Its class life holds the element registry and the
// camera's hook. Main thread only.

#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector2.h"

class Camera;

class GUILayer : public Behaviour
{
  BRIMO_OBJECT_CLASS(GUILayer, Behaviour, 92)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // The built-in layer hit tests leave out.
  static constexpr uint32_t kIgnoreRaycastLayer = 2;

  GUILayer(MemLabelId label, ObjectCreationMode mode);

  static void InitializeClass();
  static void CleanupClass();

  // No manager: the camera looks the layer up.
  void JoinManagers() override {}
  void LeaveManagers() override {}

  void Render();
  GUIElement* HitTest(const Vector2f& screenPosition);
};

template<class TransferFunction>
void GUILayer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
