#include "Runtime/BaseClasses/GameObject.h"
#include <unordered_map>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/HierarchyWalk.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Hide flags that mark a component dropped from a game object that does not own it.
constexpr uint32_t kOrphanedComponentHideFlags = kHideAndDontSave;

// Resolves an entry. A reference read from a file may name an object that is
// no component, or a component of another class than the entry says: the
// first resolution drops the first and corrects the class id of the second,
// since sends pick the handler by that id.
Component* ResolveEntry(GameObject::ComponentPair& entry)
{
  if (entry.component.IsResolved())
    return static_cast<Component*>(entry.component.Resolve());
  Object* object = entry.component.Resolve();
  if (object == nullptr)
    return nullptr;
  if (!object->IsDerivedFrom(Component::kClassID))
  {
    entry.component.SetObject(nullptr);
    return nullptr;
  }
  entry.classID = object->GetClassID();
  return static_cast<Component*>(object);
}

GameObjectList& MakeList()
{
  // Never freed: game objects may unlink themselves during the exit
  // destructors.
  return *BRIMO_NEW(GameObjectList, kMemBaseObject)();
}
}

GameObjectList& GetActiveTaggedGameObjects()
{
  static GameObjectList& list = MakeList();
  return list;
}

GameObjectList& GetActiveUntaggedGameObjects()
{
  static GameObjectList& list = MakeList();
  return list;
}

std::pair<GameObjectList&, GameObjectList&> GetActiveGameObjectLists()
{
  return std::pair<GameObjectList&, GameObjectList&>(GetActiveTaggedGameObjects(), GetActiveUntaggedGameObjects());
}

GameObject::GameObject(MemLabelId label, ObjectCreationMode mode)
  : EditorExtension(label, mode), m_Component(STLAllocator<ComponentPair>(kMemBaseObject)), m_Layer(0), m_Tag(0),
    m_IsActive(false), m_IsBeingDestroyed(false), m_SupportedMessages(0), m_Name(STLAllocator<char>(kMemSTL)),
    m_ActiveGOList(this)
{
}

GameObject::~GameObject()
{
  m_ActiveGOList.RemoveFromList();
}

void GameObject::Reset()
{
  EditorExtension::Reset();
  m_Layer = 0;
  m_Tag = 0;
}

void GameObject::SetName(const char* name)
{
  m_Name.assign(name != nullptr ? name : "");
}

void GameObject::ResetReferencesAfterCopy()
{
  Object::ResetReferencesAfterCopy();
  m_Component.clear();
}

void GameObject::SetHideFlags(uint32_t flags)
{
  Object::SetHideFlags(flags);
  for (ComponentPair& entry : m_Component)
  {
    if (Component* component = ResolveEntry(entry))
      component->SetHideFlags(flags);
  }
}

// --- Components ---------------------------------------------------------------------

Component* GameObject::GetComponentPtrAtIndex(size_t index) const
{
  if (index >= m_Component.size())
    return nullptr;
  return ResolveEntry(m_Component[index]);
}

int32_t GameObject::GetComponentIndex(const Component* component) const
{
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (GetComponentPtrAtIndex(i) == component)
      return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t GameObject::CountDerivedComponents(int32_t classID) const
{
  int32_t count = 0;
  for (const ComponentPair& entry : m_Component)
  {
    if (Object::IsClassDerivedFrom(entry.classID, classID))
      ++count;
  }
  return count;
}

Component* FindComponentOfExactClass(const GameObject& gameObject, int32_t classID)
{
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    if (gameObject.GetComponentClassIDAtIndex(i) == classID)
    {
      if (Component* component = gameObject.GetComponentPtrAtIndex(i))
        return component;
    }
  }
  return nullptr;
}

Component* FindComponentOfClass(const GameObject& gameObject, int32_t classID)
{
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    if (Object::IsClassDerivedFrom(gameObject.GetComponentClassIDAtIndex(i), classID))
    {
      if (Component* component = gameObject.GetComponentPtrAtIndex(i))
        return component;
    }
  }
  return nullptr;
}

void GameObject::AttachComponent(Component& component)
{
  m_Component.push_back(ComponentPair{component.GetClassID(), LazyObjectRef(&component)});
  component.SetHideFlags(GetHideFlags());
  component.SetGameObjectInternal(this);
  component.PostLoad(m_IsActive ? kPostLoadActivated : kPostLoadDefault);
  MessageData data = MessageData::FromPointer(&component, Component::kClassID);
  SendToComponents(*this, kOnDidAddComponent, data);
  UpdateMessageMask();
}

void GameObject::RemoveComponentAtIndex(size_t index)
{
  if (index >= m_Component.size())
    return;
  Component* component = GetComponentPtrAtIndex(index);
  m_Component.erase(m_Component.begin() + static_cast<std::ptrdiff_t>(index));
  if (component != nullptr)
    component->SetGameObjectInternal(nullptr);
  UpdateMessageMask();
}

// --- Activation -----------------------------------------------------------------------

namespace
{
// A component's post-load or deactivation may run script code that destroys
// this game object; the loops over the components then stop. Only a game
// object in the object table on the main thread can be looked up again (one
// being loaded is neither in it nor reachable by scripts).
class SurvivalCheck
{
public:
  explicit SurvivalCheck(const GameObject* self)
    : m_Self(self), m_ID(self->GetInstanceID()), m_Tracked(CurrentThreadIsMainThread() && FindObjectById(m_ID) == self)
  {
  }
  bool Survived() const { return !m_Tracked || FindObjectById(m_ID) == m_Self; }

private:
  const GameObject* m_Self;
  int32_t m_ID;
  bool m_Tracked;
};
}

void GameObject::RelinkActiveList()
{
  m_ActiveGOList.RemoveFromList();
  if (!m_IsActive)
    return;
  if (m_Tag != 0)
    GetActiveTaggedGameObjects().push_back(m_ActiveGOList);
  else
    GetActiveUntaggedGameObjects().push_back(m_ActiveGOList);
}

void GameObject::Activate()
{
  if (m_IsActive)
    return;
  if (IsPersistent())
  {
    const LabeledString message = FormatString("GameObjects stored in assets can not be made active! (%s)", GetName());
    ErrorStringObject(message.c_str(), GetInstanceID());
    return;
  }
  m_IsActive = true;
  const SurvivalCheck check(this);
  // By index: a component's post-load may add components.
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (Component* component = GetComponentPtrAtIndex(i))
    {
      component->SetGameObjectInternal(this);
      component->PostLoad(kPostLoadActivated);
      if (!check.Survived())
        return;
    }
  }
  RelinkActiveList();
}

void GameObject::Deactivate(DeactivateOperation mode)
{
  if (!m_IsActive)
    return;
  m_IsActive = false;
  const SurvivalCheck check(this);
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (Component* component = GetComponentPtrAtIndex(i))
    {
      component->Deactivate(mode);
      if (!check.Survived())
        return;
    }
  }
  m_ActiveGOList.RemoveFromList();
}

void GameObject::WillDestroyGameObject()
{
  m_IsBeingDestroyed = true;
  Deactivate(kDeactivateWillDestroy);
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (Component* component = GetComponentPtrAtIndex(i))
      component->WillDestroy();
  }
}

void GameObject::ApplyActive(bool active)
{
  const SurvivalCheck check(this);
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    Component* component = GetComponentPtrAtIndex(i);
    if (component == nullptr)
      continue;
    if (active)
    {
      component->SetGameObjectInternal(this);
      component->PostLoad(kPostLoadActivated);
    }
    else
      component->Deactivate(kDeactivateNormal);
    if (!check.Survived())
      return;
  }
  RelinkActiveList();
}

void GameObject::SetActiveRecursively(bool active)
{
  if (IsPersistent())
  {
    const LabeledString message = FormatString("Prefab GameObject's can not be made active! (%s)", GetName());
    ErrorStringObject(message.c_str(), GetInstanceID());
    return;
  }
  // Flags first for the whole hierarchy, so every component called in the
  // second pass already sees the final state of its neighbours. Both passes
  // take children before their parent.
  auto nothing = [](GameObject&) {};
  WalkGameObjectHierarchy(*this, nothing, [active](GameObject& g) { g.SetActiveFlagInternal(active); });
  WalkGameObjectHierarchy(*this, nothing, [active](GameObject& g) { g.ApplyActive(active); });
}

void GameObject::PostLoad(PostLoadMode)
{
  UpdateMessageMask();
  RelinkActiveList();
}

// --- Messages -------------------------------------------------------------------------

uint32_t GameObject::RecomputeMessageMask()
{
  uint32_t mask = 0;
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (Component* component = GetComponentPtrAtIndex(i))
      mask |= component->GetMessageFlags();
  }
  m_SupportedMessages = mask;
  return mask;
}

void GameObject::UpdateMessageMask()
{
  const uint32_t old = m_SupportedMessages;
  m_SupportedMessages = kMessageMaskUnknown;
  if (m_IsBeingDestroyed || !m_IsActive)
    return;
  const uint32_t mask = RecomputeMessageMask();
  if (mask == old)
    return;
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    if (Component* component = GetComponentPtrAtIndex(i))
      component->SupportedMessagesDidChange(mask);
  }
}

bool GameObject::WillHandleMessage(const MessageIdentifier& message)
{
  const MessageHandler& handler = GetMessageHandler();
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    const int32_t classID = m_Component[i].classID;
    if (!handler.HasMessageCallback(classID, message.messageID))
      continue;
    Component* component = GetComponentPtrAtIndex(i);
    if (component != nullptr && handler.CanHandleMessage(component, classID, message.messageID))
      return true;
  }
  return false;
}

void SendToComponents(GameObject& gameObject, const MessageIdentifier& message, MessageData& data)
{
  const MessageHandler& handler = GetMessageHandler();
  const int32_t messageID = message.messageID;
  GameObject::Container& components = gameObject.GetComponentContainerInternal();
  // By index: a handler may add or remove components.
  for (size_t i = 0; i < components.size(); ++i)
  {
    if (!handler.HasMessageCallback(components[i].classID, messageID))
      continue;
    // Dispatch by the resolved component's own class: resolving corrects an
    // entry whose stored class id was wrong.
    if (Component* component = ResolveEntry(components[i]))
      handler.HandleMessage(component, components[i].classID, messageID, data);
  }
}

void SendMessageToComponent(Component& component, const MessageIdentifier& message, MessageData& data)
{
  const MessageHandler& handler = GetMessageHandler();
  const int32_t classID = component.GetClassID();
  if (handler.HasMessageCallback(classID, message.messageID))
    handler.HandleMessage(&component, classID, message.messageID, data);
}

// --- Fields ----------------------------------------------------------------------------

namespace
{
const char kLayerRangeError[] = "A game object can only be in one layer. The layer needs to be in the range [0...31]";
}

void GameObject::SetLayer(uint32_t layer)
{
  if (layer > kMaxLayer)
  {
    ErrorStringObject(kLayerRangeError, GetInstanceID());
    return;
  }
  m_Layer = layer;
  SendToComponents(*this, kOnLayersChanged);
}

void GameObject::ClampLoadedLayer()
{
  ErrorStringObject(kLayerRangeError, GetInstanceID());
  m_Layer = kMaxLayer;
}

void GameObject::SetTag(uint16_t tag)
{
  m_Tag = tag;
  RelinkActiveList();
  // Listeners of layer changes care about tags too: one message serves both.
  SendToComponents(*this, kOnLayersChanged);
}

// --- Repairs after loading -----------------------------------------------------------

void GameObject::CheckConsistency()
{
  const int32_t self = GetInstanceID();

  // Entries that name nothing that can be had. Every pass below rebuilds the
  // list in one sweep: a file may hold any number of entries, and erasing
  // them one by one would cost the square of that.
  Container kept{STLAllocator<ComponentPair>(kMemBaseObject)};
  kept.reserve(m_Component.size());
  for (const ComponentPair& entry : m_Component)
  {
    if (InstanceIdExists(GetLazyObjectRefInstanceID(entry.component)))
    {
      kept.push_back(entry);
      continue;
    }
    const LabeledString message = FormatString("Component %s could not be loaded when loading game object. Cleaning up!",
                                               ClassNameFromId(entry.classID).c_str());
    ErrorStringObject(message.c_str(), self);
  }
  m_Component.swap(kept);

  // By index: a component loaded here may attach itself to this game object.
  for (size_t i = 0; i < m_Component.size(); ++i)
    GetComponentPtrAtIndex(i);

  kept.clear();
  // Each component listed, and whether a copy of it was reported: a file can
  // repeat one reference any number of times, and one line says so.
  std::unordered_map<const Component*, bool, std::hash<const Component*>, std::equal_to<const Component*>,
                     STLAllocator<std::pair<const Component* const, bool>>>
    listed{STLAllocator<std::pair<const Component* const, bool>>(kMemBaseObject)};
  for (size_t i = 0; i < m_Component.size(); ++i)
  {
    Component* component = GetComponentPtrAtIndex(i);
    if (component == nullptr)
    {
      const LabeledString message =
        LabeledString("Failed to load component (") + ClassNameFromId(m_Component[i].classID) + ")! Removing it!";
      ErrorStringObject(message.c_str(), self);
      continue;
    }
    // The same component listed twice would get every message twice and be
    // deleted twice with the game object.
    auto [seen, first] = listed.emplace(component, false);
    if (!first)
    {
      if (!seen->second)
      {
        const LabeledString message = LabeledString("Component (") + component->GetClassName() + ") is listed twice. Removing the copy!";
        ErrorStringObject(message.c_str(), self);
        seen->second = true;
      }
      continue;
    }
    GameObject* owner = component->GetGameObjectPtr();
    if (owner == this)
    {
      kept.push_back(m_Component[i]);
      continue;
    }
    if (owner == nullptr)
    {
      component->SetGameObjectInternal(this);
      const LabeledString message =
        LabeledString("Component (") + component->GetClassName() + ") has a broken GameObject reference. Fixing!";
      ErrorStringObject(message.c_str(), self);
      kept.push_back(m_Component[i]);
      continue;
    }
    const LabeledString message = LabeledString("Failed to load component (") + component->GetClassName() + ")! Removing it!";
    ErrorStringObject(message.c_str(), self);
    component->SetHideFlags(kOrphanedComponentHideFlags);
  }
  m_Component.swap(kept);

  bool hasTransform = false;
  for (const ComponentPair& entry : m_Component)
    hasTransform = hasTransform || entry.classID == Transform::kClassID;
  if (!hasTransform)
  {
    ErrorStringObject("Transform component could not be found on game object. Adding one!", self);
    LabeledString error;
    if (ProduceAndAddComponent(*this, Transform::kClassID, nullptr, &error) == nullptr)
      ErrorStringObject(error.c_str(), self);
  }

  UpdateMessageMask();
}

// --- Serialized fields -------------------------------------------------------------

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(GameObject)
