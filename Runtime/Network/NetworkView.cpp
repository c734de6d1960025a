/*
 * Ties a networked object to its NetworkManager and keeps the per-player bookkeeping for it. The
 * view registers with a manager on load or through JoinManager and remembers it in m_Manager,
 * which the destructor uses to sign off again. Scope and initial-state flags are vectors indexed
 * by a player's scope slot and grow on demand. SetViewID refuses ids the wire cannot carry and
 * works out the owner's address from the manager.
 */
#include "Runtime/Network/NetworkView.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Platform/NetworkKit/NetworkTypes.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(NetworkView)

namespace
{
  constexpr int32_t kGroupCount = 32;
}

NetworkView::NetworkView(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}

NetworkView::~NetworkView()
{
  if (m_Manager != nullptr)
    m_Manager->RemoveView(*this);
}

// Falls back to the global manager for a view that has not registered yet, without registering it;
// callers must still expect null.
NetworkManager* NetworkView::Manager() const
{
  return m_Manager != nullptr ? m_Manager : GetNetworkManagerPtr();
}

void NetworkView::JoinManager(NetworkManager& manager)
{
  if (m_Manager == &manager)
    return;
  // Leaves the old manager first, so that a view is not listed with two at once.
  if (m_Manager != nullptr)
    m_Manager->RemoveView(*this);
  m_Manager = &manager;
  manager.AddView(*this);
}

void NetworkView::PostLoad(PostLoadMode mode)
{
  if (m_Manager == nullptr)
  {
    m_Manager = GetNetworkManagerPtr();
    if (m_Manager != nullptr)
      m_Manager->AddView(*this);
  }
  // A scene view keeps the level prefix in force when its level was read.
  const bool fromFile = (static_cast<int32_t>(mode) & 1) != 0;
  if (fromFile && m_ViewID.type == NetworkViewID::kSceneID && m_Manager != nullptr)
  {
    m_ViewID.levelPrefix = static_cast<uint32_t>(m_Manager->GetLevelPrefix());
    const NetworkViewID valid = m_Manager->ValidateSceneViewID(*this, m_ViewID);
    // If the manager's answer cannot be encoded, the id read from the file stays, with the new
    // prefix already set.
    if (valid.IsEncodable())
      m_ViewID = valid;
  }
  Behaviour::PostLoad(mode);
}

void NetworkView::Reset()
{
  Behaviour::Reset();
  // A component that is already observed is kept; only an empty slot gets the object's Transform.
  if (static_cast<Component*>(m_Observed) != nullptr)
    return;
  if (GameObject* gameObject = GetGameObjectPtr())
    m_Observed = gameObject->QueryComponent<Transform>();
}

void NetworkView::JoinManagers()
{
  // A view with synchronization off is still added; the flag tells the manager which kind it is.
  if (m_Manager != nullptr)
    m_Manager->AddActiveView(*this, m_StateSynchronization != kSyncOff);
}

void NetworkView::LeaveManagers()
{
  if (m_Manager != nullptr)
    m_Manager->RemoveActiveView(*this);
}

bool NetworkView::SetViewID(const NetworkViewID& id)
{
  NetworkManager* manager = Manager();
  if (!id.IsEncodable())
  {
    if (manager != nullptr)
      manager->NetError("View ID '%s' cannot be sent over the network and was not assigned.", id.ToString().c_str());
    return false;
  }
  if (manager != nullptr)
  {
    manager->NetLogFull("Assigning a view ID: old view ID '%s', new view ID '%s'\n", m_ViewID.ToString().c_str(),
                        id.ToString().c_str());
    // Own ids get the local address, the server looks up the owning player, and a client holding
    // someone else's id stores the zero address.
    if (manager->IsViewIDMine(id))
      m_OwnerAddress = manager->GetLocalAddress();
    else if (manager->IsServer())
      m_OwnerAddress = manager->GetPlayerAddress(manager->GetViewIDOwner(id));
    else
      m_OwnerAddress = SystemAddress{0, 0};
    // Slots added here start in scope. The vector only grows, so choices made earlier through
    // SetScope survive a new id.
    if (m_InScope.size() < manager->GetScopeSlotCount())
      m_InScope.resize(manager->GetScopeSlotCount(), true);
  }
  m_ViewID = id;
  return true;
}

void NetworkView::SetGroup(int32_t group)
{
  // The cast folds both bounds into one test: -1 becomes 4294967295 and fails like 32 does.
  if (static_cast<uint32_t>(group) >= uint32_t(kGroupCount))
  {
    ErrorString("Groups must be between 0 and 31.");
    return;
  }
  m_Group = group;
}

void NetworkView::SetScope(int32_t slot, bool relevant)
{
  if (slot < 0)
    return;
  NetworkManager* manager = Manager();
  const bool inside = size_t(slot) < m_InScope.size();
  // Slots skipped over start out of scope: with two entries, setting slot 4 leaves 2 and 3 false.
  if (!inside)
    m_InScope.resize(size_t(slot) + 1, false);
  m_InScope[size_t(slot)] = relevant;
  if (manager != nullptr)
    manager->NetLog(inside ? "Scope index %d is now %s scope for %s" : "New scope index %d is now %s scope for %s",
                    slot, relevant ? "in" : "out of", m_ViewID.ToString().c_str());
}

void NetworkView::SetInitialStateSent(int32_t slot, bool sent)
{
  if (slot < 0)
    return;
  if (size_t(slot) < m_InitialStateSent.size())
  {
    m_InitialStateSent[size_t(slot)] = sent;
    if (NetworkManager* manager = Manager())
      manager->NetLog("Initial state being sent to index %d", slot);
    return;
  }
  // A slot beyond the end already counts as not sent, so clearing it needs no growth.
  if (!sent)
    return;
  m_InitialStateSent.resize(size_t(slot) + 1, false);
  m_InitialStateSent[size_t(slot)] = true;
}

bool NetworkView::SetPlayerScope(int32_t player, bool relevant)
{
  NetworkManager* manager = Manager();
  if (manager != nullptr)
    for (const NetworkPlayerRecord& record : manager->GetPlayers())
      if (record.playerID == player)
      {
        // A player without a scope slot is reported through the same error as an unknown one.
        if (record.scopeSlot == -1)
          break;
        SetScope(record.scopeSlot, relevant);
        return true;
      }
  if (manager != nullptr)
    manager->NetError("Player index %d not found when setting scope in network view %s", player,
                      m_ViewID.ToString().c_str());
  return false;
}

// Empties the sent flags, so each slot counts as not having its initial state; the scope flags are
// kept.
void NetworkView::ForgetPlayers()
{
  m_InitialStateSent.clear();
  m_OwnerAddress = SystemAddress{0, 0};
}

