#pragma once
// GUIElement (class 133, abstract): a screen-space element, a text or a
// texture placed by its transform as a fraction of the camera's viewport.
// Enabled elements on active game objects are listed in one process-wide
// registry; the change takes effect at the next GUI layer render, so an
// element enabled in this frame is hit only after a layer has drawn it.
// The registry keeps instance ids: an element destroyed meanwhile no longer
// resolves and is skipped. Main thread only.

#include <cstdint>
#include <set>
#include <utility>
#include <vector>
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class GUIElement : public Behaviour
{
  BRIMO_OBJECT_CLASS(GUIElement, Behaviour, 133)
public:
  GUIElement(MemLabelId label, ObjectCreationMode mode);

  void JoinManagers() override;
  void LeaveManagers() override;

  // Draws the element for a camera whose pixel rect is cameraRect.
  virtual void Draw(const Rectf& cameraRect) = 0;
  // The element's rectangle in pixels from the camera rect's origin, y upward.
  virtual Rectf GetScreenRect(const Rectf& cameraRect) = 0;
  bool HitTest(const Vector2f& screenPoint, const Rectf& cameraRect);

  // The transform's local z: what draws later and hits first.
  float GetDepth() const;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    Super::Transfer(transfer);
  }
};

// The enabled elements by instance id, and the joins and leaves not yet applied.
struct GUIElementRegistry
{
  std::set<int32_t> elements;
  std::vector<std::pair<bool, int32_t>> pending;

  void ApplyPending();
};

// Null outside the GUI layer's class life.
GUIElementRegistry* GetGUIElementRegistry();
void CreateGUIElementRegistry();
void DestroyGUIElementRegistry();
