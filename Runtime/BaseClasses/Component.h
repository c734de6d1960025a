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

class GameObject;

// Why a component is told its game object went inactive.
enum DeactivateOperation : int32_t
{
  kDeactivateNormal = 0,       // the game deactivated the game object
  kDeactivateLevelLoad = 1,    // the level loader is tearing the scene down
  kDeactivateWillDestroy = 3   // the game object is about to be destroyed
};

class Component : public EditorExtension
{
  BRIMO_OBJECT_CLASS(Component, EditorExtension, 2)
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

  // Serialized fields: m_GameObject, skipped when instantiation copies.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);

private:
  // Resolving caches the pointer, which const readers may do.
  mutable LazyObjectRef m_GameObject;
};
