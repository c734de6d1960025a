/*
 * Keeps one process-wide set of enabled screen elements and gives them a shared hit test and
 * depth. Joining or leaving only queues an instance id; ApplyPending later replays the queue into
 * the set. The registry must exist before elements join.
 */
#include "Runtime/Camera/RenderLayers/GUIElement.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"

namespace
{
GUIElementRegistry* gGUIElementRegistry = nullptr;

void NoteElementChange(bool add, int32_t instanceID)
{
  // Without a registry the change is dropped, not kept for later.
  if (gGUIElementRegistry != nullptr)
    gGUIElementRegistry->pending.emplace_back(add, instanceID);
}
}

GUIElementRegistry* GetGUIElementRegistry()
{
  return gGUIElementRegistry;
}

void CreateGUIElementRegistry()
{
  if (gGUIElementRegistry == nullptr)
    gGUIElementRegistry = new GUIElementRegistry();
}

void DestroyGUIElementRegistry()
{
  delete gGUIElementRegistry;
  gGUIElementRegistry = nullptr;
}

void GUIElementRegistry::ApplyPending()
{
  // Replayed in order, so the last change of an id wins: a join followed by a leave ends outside
  // the set.
  for (const auto& [add, id] : pending)
  {
    if (add)
      elements.insert(id);
    else
      elements.erase(id);
  }
  pending.clear();
}

GUIElement::GUIElement(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

void GUIElement::JoinManagers()
{
  NoteElementChange(true, GetInstanceID());
}

void GUIElement::LeaveManagers()
{
  NoteElementChange(false, GetInstanceID());
}

bool GUIElement::HitTest(const Vector2f& p, const Rectf& cameraRect)
{
  const Rectf r = GetScreenRect(cameraRect);
  // Half-open: with x 10 and width 20, 10 hits and 30 misses, so neighbours sharing an edge don't
  // both hit.
  return p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height;
}

float GUIElement::GetDepth() const
{
  const GameObject* gameObject = GetGameObjectPtr();
  const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}
