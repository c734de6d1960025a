// A network view's remote procedure calls: the header a call carries (view
// id, 3 mode bits, and for a call to one player a relay flag and, when the
// server must pass it on, the target player id), sending by mode or to one
// player, and the handler that takes an arriving call to the view's scripts.
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  constexpr size_t kModeBits = 3;

  // The id must be encodable: otherwise Write adds nothing and ReceiveRPC would take the mode bits
  // for the start of an id. The low two mode bits choose the receivers and the buffered flag is
  // tested apart from them, so all three bits have to travel.
  void WriteHeader(BitStream& stream, const NetworkViewID& viewID, int32_t mode)
  {
    viewID.Write(stream);
    const uint8_t bits = static_cast<uint8_t>(mode & 7);
    stream.WriteBits(&bits, kModeBits, true);
  }

  void RegisterScriptMethod(const char* name, MonoMethod*)
  {
    NetworkManager::RegisterScriptRPC(name);
  }

  // Whether a call may be made at all; logs why not.
  bool MaySend(NetworkManager* manager, const char* name, int32_t group)
  {
    if (manager == nullptr)
    {
      // Without a manager there is no NetError to log through.
      ErrorString("Can't send RPC function since no connection was started.");
      return false;
    }
    if (manager->GetPeerType() == NetworkManager::kDisconnected)
    {
      manager->NetError("Can't send RPC function since no connection was started.");
      return false;
    }
    if (!manager->GetSendingGlobal(group))
    {
      manager->NetLog("RPC %s is ignored since the group of its network view is disabled.", name);
      return false;
    }
    return true;
  }
}

void NetworkView::InitializeClass()
{
  SetScriptRPCRegistrationHook(&RegisterScriptMethod);
}

// The arguments are packed once and serve both the local call and the peers. A failed pack returns
// before either, so a mismatched call runs nowhere.
void NetworkView::RPC(const char* name, int32_t mode, const std::vector<RPCArgument>& arguments)
{
  NetworkManager* manager = Manager();
  GameObject* gameObject = GetGameObjectPtr();
  if (!MaySend(manager, name, m_Group) || gameObject == nullptr)
    return;
  BitStream stream;
  WriteHeader(stream, m_ViewID, mode);
  const size_t parametersStart = stream.GetNumberOfBitsUsed();
  if (!PackRPC(*gameObject, name, stream, arguments, this))
    return;
  // The local call may destroy this view: nothing of it is read afterwards.
  const NetworkViewID viewID = m_ViewID;
  const int32_t group = m_Group;
  if ((mode & 3) == NetworkManager::kRPCAll)
  {
    // The local call reads the packed arguments as a receiver would, from just past the header.
    stream.SetReadOffset(parametersStart);
    InvokeRPC(*gameObject, name, stream, manager->GetLocalAddress(), viewID, manager->GetTimestamp(), this);
  }
  manager->PerformRPC(name, mode, stream, viewID, group);
}

// After the mode comes the relay flag and, only when it is set, the player id, in the order
// ReceiveRPC reads them. A client with no record of player 3 writes true, then 3, then the
// arguments, and sends the call to player 0, the server.
void NetworkView::RPCToPlayer(const char* name, int32_t player, const std::vector<RPCArgument>& arguments)
{
  NetworkManager* manager = Manager();
  GameObject* gameObject = GetGameObjectPtr();
  if (!MaySend(manager, name, m_Group) || gameObject == nullptr)
    return;
  BitStream stream;
  WriteHeader(stream, m_ViewID, NetworkManager::kRPCPlayer);
  const NetworkPlayerRecord* receiver = manager->FindPlayerRecordByID(player);
  if (receiver != nullptr)
    stream.Write(false);
  else if (!manager->IsClient())
  {
    manager->NetError("Can't send RPC function because the target is not connected to the server.");
    return;
  }
  else
  {
    // Another client: the server passes the call on.
    stream.Write(true);
    stream.Write(player);
    receiver = manager->FindPlayerRecordByID(0);
    if (receiver == nullptr)
      return;
  }
  // Copied so that the send does not rely on the manager's record staying in place while PackRPC
  // runs.
  const NetworkPlayerRecord target = *receiver;
  if (PackRPC(*gameObject, name, stream, arguments, this))
    manager->SendRPCToPlayer(name, target, stream, m_Group);
}

// Tests the sender, then the header, then whether the call is for another player, and only then
// looks for the view. A call dropped on the way is neither run here nor passed on.
void NetworkView::ReceiveRPC(RPCParameters* parameters)
{
  NetworkManager* manager = static_cast<NetworkManager*>(parameters->userData);
  if (manager == nullptr)
    return;
  const char* name = parameters->functionName;
  const SystemAddress sender = parameters->sender;
  if (!manager->AcceptsRPCFrom(sender))
  {
    manager->NetError("RPC '%s' from %s ignored: it was not expected from that system.", name,
                      SystemAddressToString(sender).c_str());
    return;
  }
  BitStream stream;
  // Copied by exact bit count, so padding in the last byte is not taken for arguments when the
  // unread bits are measured below.
  stream.WriteBits(parameters->input, parameters->numberOfBitsOfData, false);
  NetworkViewID viewID;
  uint8_t mode = 0;
  if (!viewID.Read(stream) || !stream.ReadBits(&mode, kModeBits, true))
  {
    manager->NetError("RPC '%s' from %s carries no call header and was ignored.", name,
                      SystemAddressToString(sender).c_str());
    return;
  }
  // The guard avoids building the address text when it would not be logged.
  if (manager->LogsFull())
    manager->NetLogFull("Received RPC '%s'- mode %d - sender %s", name, mode & 3, SystemAddressToString(sender).c_str());

  if ((mode & 3) == NetworkManager::kRPCPlayer)
  {
    bool relay = false;
    if (!stream.Read(relay))
    {
      manager->NetError("RPC '%s' from %s carries no call header and was ignored.", name,
                        SystemAddressToString(sender).c_str());
      return;
    }
    // A call to be passed on is not run here, and the server needs no view with this id.
    if (relay)
    {
      int32_t player = -1;
      if (!manager->IsServer() || !stream.Read(player))
      {
        manager->NetError("RPC '%s' from %s asks to be passed on and was ignored.", name,
                          SystemAddressToString(sender).c_str());
        return;
      }
      // The same call with the relay flag cleared; the parameters unchanged.
      BitStream relayed;
      WriteHeader(relayed, viewID, mode);
      relayed.Write(false);
      const size_t rest = stream.GetNumberOfUnreadBits();
      // Rounded up to whole bytes: 13 bits need 2. Reading and writing with the same alignment
      // argument keeps the bits as they were.
      std::vector<uint8_t> bits((rest + 7) / 8);
      stream.ReadBits(bits.data(), rest, false);
      relayed.WriteBits(bits.data(), rest, false);
      manager->PerformRPCSpecificTarget(name, relayed, player);
      return;
    }
  }

  NetworkView* view = manager->FindNetworkView(viewID);
  if (view == nullptr)
  {
    manager->NetError("Could't invoke RPC function '%s' because the networkView '%s' doesn't exist", name,
                      viewID.ToString().c_str());
    return;
  }
  // Tested before RelayRPC, so a disabled group also keeps the call from being passed on.
  if (!manager->IsReceivingEnabled(sender, view->GetGroup()))
  {
    manager->NetLog("RPC %s is ignored since the group of the network view is disabled.", name);
    return;
  }
  // The size covers the header too. A refusal drops the call whole, since RelayRPC is handed the
  // buffered flag in mode.
  if ((mode & NetworkManager::kRPCBuffered) != 0 &&
      !manager->MayBufferRPCFrom(sender, stream.GetNumberOfBytesUsed()))
    return;
  const uint64_t timestamp = parameters->remoteTimestamp;
  const size_t parametersStart = stream.GetReadOffset();
  // Relayed first because the script may destroy the view, whose group is read here. The original
  // sender and timestamp go along.
  manager->RelayRPC(name, mode, viewID, view->GetGroup(), timestamp, sender, stream);
  GameObject* gameObject = view->GetGameObjectPtr();
  if (gameObject == nullptr)
    return;
  // RelayRPC was given the stream and may have moved its read position.
  stream.SetReadOffset(parametersStart);
  InvokeRPC(*gameObject, name, stream, sender, viewID, timestamp, view);
}
