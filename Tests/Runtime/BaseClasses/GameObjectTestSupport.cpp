/*
 * Supplies the recording components, the message handlers and the hierarchy builders that the game
 * object tests share. Calls made on a component, and messages delivered to it, end up in Record,
 * which appends one line to a process-wide list that tests read and empty.
 * EnsureTestMessageHandler has to run before messages are sent, and objects built here are
 * released through DestroyTestGameObject or DestroyTestChain.
 */
#include "GameObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"

// A function-local static exists from the first call on, whatever the order of static
// initialization. Callers get a reference and may empty the list.
std::vector<std::string>& TestEvents()
{
  static std::vector<std::string> events;
  return events;
}

// A component tagged "filter" that records "PostLoad 0" adds the line "filter PostLoad 0".
void RecordingComponentBase::Record(const std::string& what)
{
  TestEvents().push_back(tag + " " + what);
}

void RecordingComponentBase::PostLoad(PostLoadMode mode)
{
  GameObject* owner = GetGameObjectPtr();
  // A component without an owner counts as having an inactive one, so there is one entry per call.
  ownerActiveAtPostLoad.push_back(owner != nullptr && owner->IsActive());
  Record("PostLoad " + std::to_string(mode));
}

void RecordingComponentBase::Deactivate(DeactivateOperation mode)
{
  Record("Deactivate " + std::to_string(mode));
}

void RecordingComponentBase::WillDestroy()
{
  Record("WillDestroy");
}

void RecordingComponentBase::SupportedMessagesDidChange(uint32_t mask)
{
  Record("Mask " + std::to_string(mask));
}

namespace
{
void OnDidAddComponent(Object* receiver, int32_t, MessageData& data)
{
  // The cast holds because this handler is registered for class 33 alone, which the tests
  // implement with a recording component.
  RecordingComponentBase* self = static_cast<RecordingComponentBase*>(receiver);
  Object* added = data.GetPointer<Object>();
  RecordingComponentBase* recording = dynamic_cast<RecordingComponentBase*>(added);
  // The added component may be an engine one, such as a Transform, which has no tag; its class
  // name stands in.
  const std::string addedTag = recording != nullptr ? recording->tag : std::string(added->GetClassName());
  // An unexpected kind adds an extra line, which fails tests that compare the exact events.
  if (data.type != Component::kClassID)
    self->Record("OnDidAddComponent with kind " + std::to_string(data.type));
  self->Record("OnDidAddComponent " + addedTag);
}

void OnLayersChanged(Object* receiver, int32_t, MessageData&)
{
  static_cast<RecordingComponentBase*>(receiver)->Record("OnLayersChanged");
}

void OnTransformChanged(Object* receiver, int32_t, MessageData& data)
{
  static_cast<RecordingComponentBase*>(receiver)->Record("OnTransformChanged " + std::to_string(data.GetInt()));
}

// The extra "script" shows that the catch-all ran: a component tagged "script" records "script
// script OnApplicationQuit".
void ScriptCatchAll(Object* receiver, int32_t messageID, MessageData&)
{
  static_cast<RecordingComponentBase*>(receiver)->Record(std::string("script ") + GetMessageHandler().GetMessageName(messageID));
}

bool ScriptCanHandle(Object* receiver, int32_t, MessageData&)
{
  return static_cast<RecordingComponentBase*>(receiver)->canHandle;
}
}

void EnsureTestMessageHandler()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  // Messages are numbered before handlers are registered under them, and SetupMessageHandler comes
  // last, when all registrations are in.
  NumberMessageIdentifiers();
  RegisterMessageHandler(33, kOnDidAddComponent, &OnDidAddComponent, 0);
  // Registered for the collider base class, so box colliders (65) receive it by inheritance.
  RegisterMessageHandler(56, kOnLayersChanged, &OnLayersChanged, 0);
  RegisterMessageHandler(108, kOnTransformChanged, &OnTransformChanged, 0);
  RegisterAllMessagesHandler(114, &ScriptCatchAll, &ScriptCanHandle);
  SetupMessageHandler();
}

GameObject* MakeTestGameObject(const char* name)
{
  GameObject* gameObject = static_cast<GameObject*>(CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  gameObject->Reset();
  gameObject->SetName(name);
  return gameObject;
}

GameObject* MakeTestGameObjectWithTransform(const char* name)
{
  GameObject* gameObject = MakeTestGameObject(name);
  Transform* transform = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  gameObject->AttachComponent(*transform);
  return gameObject;
}

// Links both directions, the parent's child list and the child's parent reference. Both game
// objects must already have a Transform, as the pointers are not checked.
void MakeChild(GameObject& parent, GameObject& child)
{
  Transform* parentTransform = parent.QueryComponent<Transform>();
  Transform* childTransform = child.QueryComponent<Transform>();
  parentTransform->GetChildrenInternal().push_back(LazyObjectRef(childTransform));
  childTransform->GetParentRefInternal().SetObject(parentTransform);
}

std::vector<GameObject*> MakeTestChain(size_t levels)
{
  std::vector<GameObject*> chain;
  chain.reserve(levels);
  for (size_t i = 0; i < levels; ++i)
  {
    GameObject* gameObject = MakeTestGameObjectWithTransform("node");
    gameObject->QueryComponent<Transform>()->Reset();
    // The last object in the chain becomes the parent of the new one; the root has none.
    if (!chain.empty())
      MakeChild(*chain.back(), *gameObject);
    chain.push_back(gameObject);
  }
  return chain;
}

void DestroyTestChain(std::vector<GameObject*>& chain)
{
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    DestroyTestGameObject(*it);
  chain.clear();
}

void DestroyTestGameObject(GameObject* gameObject)
{
  while (gameObject->GetComponentCount() != 0)
  {
    // Fetched before the removal, which detaches the component without deleting it. Later
    // components move down, so index 0 is the right one until the list is empty.
    Component* component = gameObject->GetComponentPtrAtIndex(0);
    gameObject->RemoveComponentAtIndex(0);
    DeleteObject(component);
  }
  DeleteObject(gameObject);
}

bool InList(GameObjectList& list, GameObject* gameObject)
{
  for (const ListNode<GameObject>& node : list)
  {
    if (node.GetData() == gameObject)
      return true;
  }
  return false;
}
