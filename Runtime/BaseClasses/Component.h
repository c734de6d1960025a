#pragma once
// Component: an object attached to exactly one game object (transforms,
// renderers, colliders, scripts ...). The link to the game object is a lazy
// reference, so a component read from a file resolves its owner on first
// use. Components are owned by their game object's component list; adding
// and removing them from outside goes through the game-object utilities.

#include <cstdint>
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LazyObjectRef.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/TransferBase.h"

class GameObject;

// Why a component is told its game object went inactive.
enum DeactivateOperation : int32_t
{
  kDeactivateNormal = 0,       // the game deactivated the game object
  kDeactivateLevelLoad = 1,    // the level loader is tearing the scene down
  kDeactivateWillDestroy = 3   // the game object is about to be destroyed
};

// Meta flags of the links between a game object and its components: strong
// references (0x40) with the marks the type trees carry.
constexpr TransferMetaFlags kComponentLinkMetaFlags = 0x10041;

// The instance id a lazy reference names: the unresolved id, the resolved
// object's id, or 0 for none.
inline int32_t GetLazyObjectRefInstanceID(const LazyObjectRef& ref)
{
  if (!ref.IsResolved())
    return ref.GetUnresolvedInstanceID();
  const Object* object = reinterpret_cast<const Object*>(ref.GetWord());
  return object != nullptr ? object->GetInstanceID() : 0;
}

// A lazy reference crosses every visitor as a PPtr named typeName. Reads
// store the id unresolved (it resolves on first use); a remap that writes
// back does the same with the remapped id; writes take the id as it is now.
template<class TransferFunction>
void TransferLazyObjectRef(TransferFunction& transfer, LazyObjectRef& ref, const char* name, const char* typeName,
                           TransferMetaFlags metaFlags)
{
  PPtr<Object> reference = PPtr<Object>::FromInstanceID(GetLazyObjectRefInstanceID(ref));
  transfer.TransferWithTypeString(reference, name, typeName, metaFlags);
  if constexpr (TransferFunction::IsReading())
    ref.SetInstanceID(reference.GetInstanceID());
  else if constexpr (TransferFunction::IsRemapReferences())
  {
    if (transfer.IsWriteBack())
      ref.SetInstanceID(reference.GetInstanceID());
  }
}

class Component : public EditorExtension
{
  BRIMO_OBJECT_CLASS(Component, EditorExtension, 2)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Component(MemLabelId label, ObjectCreationMode mode);
  // Posts "OnDestroyedComponent" for observers of this component.
  ~Component() override;

  void CheckConsistency() override;
  // The game object's name, or the class name without a game object.
  const char* GetName() const override;
  void SetName(const char* name) override;
  void ResetReferencesAfterCopy() override;

  // Message kinds this component wants; the game object ORs them into its mask.
  virtual uint32_t GetMessageFlags() { return 0; }
  virtual void SupportedMessagesDidChange(uint32_t) {}
  virtual void WillDestroy() {}
  virtual void Deactivate(DeactivateOperation) {}

  GameObject* GetGameObjectPtr() const;
  GameObject& GetGameObject() const { return *GetGameObjectPtr(); }
  // The game object exists and is active.
  bool IsActive() const;

  // To every component of the game object that reacts; nothing without one.
  void SendMessage(const MessageIdentifier& message, MessageData& data);
  void SendMessage(const MessageIdentifier& message)
  {
    MessageData none;
    SendMessage(message, none);
  }

  // The owner link as the game object and loading code set it.
  void SetGameObjectInternal(GameObject* gameObject);
  LazyObjectRef& GetGameObjectRef() const { return m_GameObject; }

private:
  // Resolving caches the pointer, which const readers may do.
  mutable LazyObjectRef m_GameObject;
};

// Subclasses transfer their base first, so the definition lives here.
template<class TransferFunction>
void Component::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // Instantiation copies components without their owner link.
  if (!transfer.SkipsOwnerLink())
    TransferLazyObjectRef(transfer, m_GameObject, "m_GameObject", "PPtr<GameObject>", kComponentLinkMetaFlags);
}
