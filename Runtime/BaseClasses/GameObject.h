#pragma once
// GameObject: a scene entity with a name, a layer, a tag, an active flag and
// an ordered list of components. It activates and deactivates its
// components, keeps the OR of the message kinds they want (the message
// mask), sits in one of two process-wide lists of active game objects
// (tagged and untagged, walked by searches by tag or path), and repairs its
// component list after loading.
//
// Main thread only.

#include <cstdint>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/LazyObjectRef.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

class GameObject;
typedef IntrusiveList<GameObject> GameObjectList;

class GameObject : public EditorExtension
{
  BRIMO_OBJECT_CLASS(GameObject, EditorExtension, 1)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // One entry of the component list: the class id the component had when it
  // was attached (or as stored), and the component.
  struct ComponentPair
  {
    int32_t classID;
    LazyObjectRef component;

    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
      transfer.TransferWithTypeString(classID, "first", "SInt32");
      TransferLazyObjectRef(transfer, component, "second", "PPtr<Component>", kNoTransferFlags);
    }
  };
  typedef std::vector<ComponentPair, STLAllocator<ComponentPair>> Container;

  // Mask value while inactive or being destroyed: readers recompute before use.
  static constexpr uint32_t kMessageMaskUnknown = 0xFFFFFFFFu;
  static constexpr uint32_t kMaxLayer = 31;

  GameObject(MemLabelId label, ObjectCreationMode mode);
  ~GameObject() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  const char* GetName() const override { return m_Name.c_str(); }
  void SetName(const char* name) override;
  void ResetReferencesAfterCopy() override;
  void SetHideFlags(uint32_t flags) override;

  // --- Components -------------------------------------------------------------
  size_t GetComponentCount() const { return m_Component.size(); }
  // Null for an index out of range or a component that cannot be had.
  Component* GetComponentPtrAtIndex(size_t index) const;
  int32_t GetComponentClassIDAtIndex(size_t index) const { return m_Component[index].classID; }
  // Index of the first entry that resolves to the component; -1 when none.
  int32_t GetComponentIndex(const Component* component) const;
  int32_t CountDerivedComponents(int32_t classID) const;
  // The component list as loading and cloning code fill it.
  Container& GetComponentContainerInternal() { return m_Component; }
  const Container& GetComponentContainerInternal() const { return m_Component; }

  // Appends, gives it the hide flags and the owner link, post-loads it (8 when
  // active, else 0), sends "OnDidAddComponent", updates the mask.
  void AttachComponent(Component& component);
  void RemoveComponentAtIndex(size_t index);

  // The first component whose class derives from T, or null.
  template<class T>
  T* QueryComponent() const;

  // --- Activation -------------------------------------------------------------
  bool IsActive() const { return m_IsActive; }
  bool IsBeingDestroyed() const { return m_IsBeingDestroyed; }
  void Activate();
  void Deactivate(DeactivateOperation mode);
  // Sets the flag of the whole hierarchy below the transform, then post-loads
  // or deactivates every component of it. Refused, with an error, for a game
  // object stored in an asset (a prefab).
  void SetActiveRecursively(bool active);
  // Marks destruction begun, deactivates, tells every component.
  void WillDestroyGameObject();
  // Sets the flag alone, with no calls (loading, cloning).
  void SetActiveFlagInternal(bool active) { m_IsActive = active; }

  // --- Messages ---------------------------------------------------------------
  uint32_t GetSupportedMessages() const { return m_SupportedMessages; }
  uint32_t RecomputeMessageMask();
  void UpdateMessageMask();
  // Whether a component that reacts to the message (per the matrix) also says
  // it can handle it now.
  bool WillHandleMessage(const MessageIdentifier& message);

  // --- Fields -----------------------------------------------------------------
  uint32_t GetLayer() const { return m_Layer; }
  // Refused with an error above 31.
  void SetLayer(uint32_t layer);
  uint32_t GetLayerMask() const { return 1u << m_Layer; }
  uint16_t GetTag() const { return m_Tag; }
  void SetTag(uint16_t tag);

private:
  // Logs SetLayer's refusal and keeps the highest layer.
  void ClampLoadedLayer();
  // Leaves both active lists, then joins the list of its tag when active.
  void RelinkActiveList();
  // Second pass of SetActiveRecursively, for one game object: post-loads or
  // deactivates its components, then joins or leaves the active lists.
  void ApplyActive(bool active);

  // Resolving an entry caches its pointer, which const readers may do.
  mutable Container m_Component;
  uint32_t m_Layer;
  uint16_t m_Tag;
  bool m_IsActive;
  bool m_IsBeingDestroyed;
  uint32_t m_SupportedMessages;
  LabeledString m_Name;
  ListNode<GameObject> m_ActiveGOList;
};

// Stored layout, version 3: the component list (left out when instantiation
// copies), layer, name, tag, active flag.
template<class TransferFunction>
void GameObject::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(3);
  Super::Transfer(transfer);
  // Instantiation rebuilds the component list itself.
  if (!transfer.SkipsOwnerLink())
    transfer.Transfer(m_Component, "m_Component", kComponentLinkMetaFlags);
  transfer.TransferWithTypeString(m_Layer, "m_Layer", "UInt32");
  // Stored data is refused as SetLayer refuses it: the layer indexes a
  // 32-bit mask.
  if (TransferFunction::IsReading() && m_Layer > kMaxLayer)
    ClampLoadedLayer();
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Tag, "m_Tag");
  // Stored as a byte; any non-zero byte reads as active.
  uint8_t active = m_IsActive ? 1 : 0;
  transfer.TransferWithTypeString(active, "m_IsActive", "UInt8");
  m_IsActive = active != 0;
}

// --- Component lookups ------------------------------------------------------------

// First component whose entry class id is exactly classID.
Component* FindComponentOfExactClass(const GameObject& gameObject, int32_t classID);
// First component whose entry class derives from classID.
Component* FindComponentOfClass(const GameObject& gameObject, int32_t classID);

template<class T>
T* GameObject::QueryComponent() const
{
  return static_cast<T*>(FindComponentOfClass(*this, T::kClassID));
}

// --- Active lists -----------------------------------------------------------------

// The (tagged, untagged) lists of active game objects; made on first use and
// kept for the life of the process.
std::pair<GameObjectList&, GameObjectList&> GetActiveGameObjectLists();
GameObjectList& GetActiveTaggedGameObjects();
GameObjectList& GetActiveUntaggedGameObjects();

// --- Messages to components -----------------------------------------------------

// To every component of the game object whose class reacts, in list order.
void SendToComponents(GameObject& gameObject, const MessageIdentifier& message, MessageData& data);
// To one component, when its class reacts.
void SendMessageToComponent(Component& component, const MessageIdentifier& message, MessageData& data);

inline void SendToComponents(GameObject& gameObject, const MessageIdentifier& message)
{
  MessageData none;
  SendToComponents(gameObject, message, none);
}
