/*
 * Ties a component to its game object and passes name, activity and messages through that link.
 * These methods fetch the owner with GetGameObjectPtr and handle null, so they also work on a
 * component without an owner.
 */
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

Component::Component(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode)
{
}

Component::~Component()
{
  // Derived destructors have already run, so observers may use only the Component part.
  PostNotification(kOnDestroyedComponent, this);
}

GameObject* Component::GetGameObjectPtr() const
{
  // A reference read from a file may name an object of another class: the
  // first resolution checks it, later uses cost one bit test.
  if (!m_GameObject.IsResolved())
  {
    Object* owner = m_GameObject.Resolve();
    // The exact class is compared because the cast below is unchecked; a mismatch drops the link.
    if (owner != nullptr && owner->GetClassID() != GameObject::kClassID)
      m_GameObject.SetObject(nullptr);
  }
  return static_cast<GameObject*>(m_GameObject.Resolve());
}

bool Component::IsActive() const
{
  GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr && gameObject->IsActive();
}

const char* Component::GetName() const
{
  if (GameObject* gameObject = GetGameObjectPtr())
    return gameObject->GetName();
  return GetClassName();
}

void Component::SetName(const char* name)
{
  if (GameObject* gameObject = GetGameObjectPtr())
    gameObject->SetName(name);
}

void Component::ResetReferencesAfterCopy()
{
  Object::ResetReferencesAfterCopy();
  // A copy must not claim the original's game object; SetGameObjectInternal gives it its own.
  m_GameObject.SetObject(nullptr);
}

void Component::SetGameObjectInternal(GameObject* gameObject)
{
  m_GameObject.SetObject(gameObject);
}

void Component::SendMessage(const MessageIdentifier& message, MessageData& data)
{
  if (GameObject* gameObject = GetGameObjectPtr())
    SendToComponents(*gameObject, message, data);
}

void Component::CheckConsistency()
{
  GameObject* gameObject = GetGameObjectPtr();
  // Index -1 means the owner's list lacks this component. Only that side is repaired; a component
  // without an owner is left alone.
  if (gameObject == nullptr || gameObject->GetComponentIndex(this) != -1)
    return;
  const LabeledString message = FormatString("CheckConsistency: GameObject does not reference component %s. Fixing.", GetClassName());
  ErrorStringObject(message.c_str(), gameObject->GetInstanceID());
  gameObject->AttachComponent(*this);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Component)
