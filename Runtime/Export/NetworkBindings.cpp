/*
 * Carries the scripts' networking calls to the network manager, the master server interface, and
 * the views and pings behind managed wrappers. Simple properties go through FromManager and
 * ToManager, which look up the manager on each call: a getter then has a fallback and a setter
 * does nothing while there is no manager. Calls that start, connect or test answer kNoManager in
 * that case. Script strings enter through ToStdString and leave as new managed strings. A ping is
 * the one native object created here for a wrapper, and its finalizer gives it back.
 */
#include "Runtime/Export/NetworkBindings.h"

#include <algorithm>
#include <string>

#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/MonoRPCScriptHost.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Has no general body, so FromManager or ToManager with a manager type that lacks a
  // specialization below does not build.
  template<class Manager>
  Manager* FindManager();
  template<>
  NetworkManager* FindManager<NetworkManager>() { return GetNetworkManagerPtr(); }
  template<>
  MasterServerInterface* FindManager<MasterServerInterface>() { return GetMasterServerInterfacePtr(); }

  // A getter's answer from the manager, or the fallback before it is loaded.
  template<class Result, class Manager = NetworkManager, class Read>
  Result FromManager(Result fallback, Read read)
  {
    // The reader receives a const manager and can call const members only. Functions that need a
    // mutable one fetch the pointer themselves.
    const Manager* manager = FindManager<Manager>();
    // The conversion to Result gives both branches one type; with uint8_t, a bool answer of true
    // becomes 1.
    return manager != nullptr ? Result(read(*manager)) : fallback;
  }

  // Without a manager the write is never run, so conversions placed inside the lambda, such as
  // ToStdString, are skipped too and nothing is logged.
  template<class Manager = NetworkManager, class Write>
  void ToManager(Write write)
  {
    if (Manager* manager = FindManager<Manager>())
      write(*manager);
  }

  // Null and empty text become the same empty string, so the native side cannot tell a null
  // password from an empty one.
  std::string ToStdString(MonoString* text)
  {
    if (text == nullptr)
      return std::string();
    const LabeledString utf8 = MonoStringToUtf8String(text);
    // Copies by size, so a zero character inside the text is kept here; callers that go on with
    // c_str() still see the text end at it.
    return std::string(utf8.data(), utf8.size());
  }

  // Starting or connecting without a manager: nothing could start.
  constexpr int32_t kNoManager = -2;
}

MonoString* NetworkPlayer_Internal_GetLocalIP()
{
  // A string returned by value lives until the end of the full expression, which is after the
  // conversion has read it. Storing the c_str() pointer in a local first would leave it dangling.
  // The same holds for the other string getters written this way.
  return CStringToMonoString(GetLocalIP().c_str());
}

int32_t Network_GetOwnPlayerID()
{
  // Without a manager the answer is -1, as for a view id's owner and for the last ping, so it
  // cannot be taken for player 0.
  return FromManager<int32_t>(-1, [](const NetworkManager& m) { return m.GetOwnPlayerID(); });
}

NetworkViewID NetworkViewID_get_unassigned()
{
  return NetworkViewID::GetUnassignedViewID();
}

MonoString* NetworkViewID_Internal_GetString(const NetworkViewID* value)
{
  return CStringToMonoString(value->ToString().c_str());
}

uint8_t NetworkViewID_Internal_Compare(const NetworkViewID* lhs, const NetworkViewID* rhs)
{
  return *lhs == *rhs ? 1 : 0;
}

int32_t NetworkViewID_Internal_GetOwner(const NetworkViewID* value)
{
  // Capturing by reference is fine because the lambda runs before FromManager returns and is not
  // stored.
  return FromManager<int32_t>(-1, [&](const NetworkManager& m) { return m.GetViewIDOwner(*value); });
}

uint8_t NetworkViewID_Internal_IsMine(const NetworkViewID* value)
{
  return FromManager<uint8_t>(0, [&](const NetworkManager& m) { return m.IsViewIDMine(*value); });
}

NetworkViewID Network_Internal_AllocateViewID()
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // The unassigned id doubles as the failure answer, so a script can detect it by comparing with
  // NetworkViewID.unassigned.
  return manager != nullptr ? manager->AllocateViewID() : NetworkViewID::GetUnassignedViewID();
}

MonoObject* NetworkView_Find(const NetworkViewID* viewID)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // A missing manager and an id that no view carries both end as null for the script.
  NetworkView* view = manager != nullptr ? manager->FindNetworkView(*viewID) : nullptr;
  return view != nullptr ? ObjectToScriptObject(view) : nullptr;
}

int32_t Network_get_logLevel()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetDebugLevel(); });
}

void Network_set_logLevel(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetDebugLevel(value); });
}

uint8_t Network_get_isClient()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.IsClient(); });
}

uint8_t Network_get_isServer()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.IsServer(); });
}

int32_t Network_get_peerType()
{
  // Falls back to the disconnected state by name, so scripts still get a regular peer type before
  // the manager is loaded.
  return FromManager<int32_t>(NetworkManager::kDisconnected, [](const NetworkManager& m) { return m.GetPeerType(); });
}

void Network_SetLevelPrefix(int32_t prefix)
{
  ToManager([&](NetworkManager& m) { m.SetLevelPrefix(prefix); });
}

float Network_get_sendRate()
{
  return FromManager<float>(0.0f, [](const NetworkManager& m) { return m.GetSendRate(); });
}

void Network_set_sendRate(float value)
{
  ToManager([&](NetworkManager& m) { m.SetSendRate(value); });
}

uint8_t Network_get_isMessageQueueRunning()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.GetMessageQueueRunning(); });
}

void Network_set_isMessageQueueRunning(uint8_t value)
{
  ToManager([&](NetworkManager& m) { m.SetMessageQueueRunning(value != 0); });
}

int32_t Network_get_minimumAllocatableViewIDs()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetMinimumAllocatableViewIDs(); });
}

void Network_set_minimumAllocatableViewIDs(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetMinimumAllocatableViewIDs(value); });
}

uint8_t Network_HavePublicAddress()
{
  // Asks the platform helper directly and so answers even when there is no manager.
  return CheckForPublicAddress() ? 1 : 0;
}

int32_t Network_get_proxyPort()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetProxyPort(); });
}

void Network_set_proxyPort(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetProxyPort(static_cast<uint16_t>(value)); });
}

uint8_t Network_get_useProxy()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.GetUseProxy(); });
}

void Network_set_useProxy(uint8_t value)
{
  ToManager([&](NetworkManager& m) { m.SetUseProxy(value != 0); });
}

MonoString* Network_get_proxyPassword()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetProxyPassword().c_str() : "");
}

void Network_set_proxyPassword(MonoString* value)
{
  ToManager([&](NetworkManager& m) { m.SetProxyPassword(ToStdString(value)); });
}

double Network_Internal_GetTime()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  // Without a manager the clock is read in milliseconds and turned into seconds: 2500 gives 2.5.
  // The division is done in double, so the fraction is kept.
  return manager != nullptr ? manager->GetTime() : static_cast<double>(GetNetworkTimeMs()) / 1000.0;
}

MonoString* Network_get_incomingPassword()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetIncomingPassword().c_str() : "");
}

void Network_set_incomingPassword(MonoString* value)
{
  ToManager([&](NetworkManager& m) { m.SetIncomingPassword(ToStdString(value)); });
}

void Network_InitializeSecurity()
{
  ToManager([](NetworkManager& m) { m.InitializeSecurity(); });
}

int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, uint8_t useNat)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // The manager's own result code is passed through unchanged; kNoManager is added only for the
  // case where nobody could be asked.
  return manager != nullptr ? manager->InitializeServer(connections, listenPort, useNat != 0) : kNoManager;
}

int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort)
{
  // Shares the path of the current call with NAT fixed to off, so a change to
  // Network_InitializeServer also reaches scripts that use the old form.
  return Network_InitializeServer(connections, listenPort, 0);
}

int32_t Network_Internal_ConnectToSingleIP(MonoString* address, int32_t remotePort, int32_t localPort,
                                           MonoString* password)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // The strings are converted only in the branch that has a manager. A null password arrives as an
  // empty one.
  return manager != nullptr
           ? manager->ConnectToSingleIP(ToStdString(address), remotePort, localPort, ToStdString(password))
           : kNoManager;
}

// A timeout of 200 is passed as it is, while -1 becomes 0; cast directly it would be 4294967295.
// The second argument is fixed to true, so scripts have no say in it.
void Network_Disconnect(int32_t timeout)
{
  // A negative block time would read as a very long one.
  ToManager([&](NetworkManager& m) { m.Disconnect(static_cast<uint32_t>(std::max(timeout, 0)), true); });
}

void Network_Internal_CloseConnection(int32_t player, uint8_t sendDisconnectionNotification)
{
  ToManager([&](NetworkManager& m) { m.CloseConnection(player, sendDisconnectionNotification != 0); });
}

int32_t Network_get_maxConnections()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetMaxConnections(); });
}

void Network_set_maxConnections(int32_t value)
{
  ToManager([&](NetworkManager& m) { m.SetMaxConnections(value); });
}

int32_t Network_Internal_GetLastPing(int32_t player)
{
  return FromManager<int32_t>(-1, [&](const NetworkManager& m) { return m.GetLastPing(player); });
}

void Network_Internal_SetReceivingEnabled(int32_t player, int32_t group, uint8_t enabled)
{
  ToManager([&](NetworkManager& m) { m.SetReceivingEnabled(player, group, enabled != 0); });
}

void Network_Internal_SetSendingSpecific(int32_t player, int32_t group, uint8_t enabled)
{
  // Applies to one player and group, whereas the global form below passes a group without a
  // player.
  ToManager([&](NetworkManager& m) { m.SetSendingEnabled(player, group, enabled != 0); });
}

void Network_Internal_SetSendingGlobal(int32_t group, uint8_t enabled)
{
  ToManager([&](NetworkManager& m) { m.SetSendingGlobal(group, enabled != 0); });
}

MonoString* NetworkPlayer_Internal_GetIPAddress(int32_t player)
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetIPAddress(player).c_str() : "");
}

int32_t NetworkPlayer_Internal_GetPort(int32_t player)
{
  return FromManager<int32_t>(0, [&](const NetworkManager& m) { return m.GetPort(player); });
}

MonoString* NetworkPlayer_Internal_GetGUID(int32_t player)
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  // The fallback is the text "0" and not an empty string, as in the local GUID getter below.
  return CStringToMonoString(manager != nullptr ? manager->GetGUID(player).c_str() : "0");
}

MonoString* NetworkPlayer_Internal_GetLocalGUID()
{
  const NetworkManager* manager = GetNetworkManagerPtr();
  return CStringToMonoString(manager != nullptr ? manager->GetLocalGUID().c_str() : "0");
}

int32_t NetworkPlayer_Internal_GetLocalPort()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetLocalPort(); });
}

MonoString* NetworkPlayer_Internal_GetExternalIP()
{
  // The result type is spelled out so that the fallback and the manager's answer are both
  // std::string. The temporary outlives the conversion.
  return CStringToMonoString(
    FromManager<std::string>(std::string(), [](const NetworkManager& m) { return m.GetExternalIP(); }).c_str());
}

int32_t NetworkPlayer_Internal_GetExternalPort()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetExternalPort(); });
}

MonoArray* Network_get_connections()
{
  // Without a manager the list is empty, which leads to an array request of length zero and not to
  // an early null.
  const std::vector<int32_t> players =
    FromManager<std::vector<int32_t>>({}, [](const NetworkManager& m) { return m.GetConnectionPlayers(); });
  const MonoManager* mono = GetMonoManager();
  // The class is searched by name on each call, unlike HostData's, which comes from the common
  // classes.
  MonoClass* klass = mono != nullptr ? mono->FindEngineClass("NetworkPlayer", false) : nullptr;
  // A NetworkPlayer is its player id alone.
  return ValuesToScriptArray(klass, players.data(), players.size());
}

// --- NetworkView -----------------------------------------------------------------------

namespace
{
  // Resolves the wrapper anew for each call, so no native pointer is kept between calls. The
  // reference is meant for the current call only, since the view may be destroyed later.
  NetworkView& ViewOf(MonoObject* self)
  {
    return *ScriptingObjectToObject<NetworkView>(self);
  }
}

MonoObject* NetworkView_get_observed(MonoObject* self)
{
  return ObjectToScriptObject(ViewOf(self).GetObserved());
}

void NetworkView_set_observed(MonoObject* self, MonoObject* value)
{
  // The view is resolved before the value is looked at, so a bad self is noticed even when the new
  // value is null.
  NetworkView& view = ViewOf(self);
  // Anything that is not a live component is stored as none.
  const Object* observed = ResolveWrapperObject(value, Component::kClassID);
  // The view is given an instance id, not a pointer, so it does not depend on the component
  // staying alive. An id of 0 stands for none.
  view.SetObserved(observed != nullptr ? observed->GetInstanceID() : 0);
}

int32_t NetworkView_get_stateSynchronization(MonoObject* self)
{
  return ViewOf(self).GetStateSynchronization();
}

void NetworkView_set_stateSynchronization(MonoObject* self, int32_t value)
{
  ViewOf(self).SetStateSynchronization(value);
}

int32_t NetworkView_get_group(MonoObject* self)
{
  return ViewOf(self).GetGroup();
}

void NetworkView_set_group(MonoObject* self, int32_t value)
{
  ViewOf(self).SetGroup(value);
}

void NetworkView_Internal_GetViewID(MonoObject* self, NetworkViewID* viewID)
{
  *viewID = ViewOf(self).GetViewID();
}

void NetworkView_Internal_SetViewID(MonoObject* self, const NetworkViewID* viewID)
{
  ViewOf(self).SetViewID(*viewID);
}

uint8_t NetworkView_SetScope(MonoObject* self, int32_t player, uint8_t relevant)
{
  return ViewOf(self).SetPlayerScope(player, relevant != 0) ? 1 : 0;
}

void NetworkView_Internal_RPC(MonoObject* self, MonoString* name, int32_t mode, MonoArray* args)
{
  NetworkView& view = ViewOf(self);
  // Declared outside the call because MonoRPCArguments receives it by reference for the string
  // arguments; it must stay alive until RPC has returned.
  std::vector<std::string> texts;
  // The temporary made from the name also lasts through the call. A null name is sent on as an
  // empty one.
  view.RPC(ToStdString(name).c_str(), mode, MonoRPCArguments(args, texts));
}

void NetworkView_Internal_RPC_Target(MonoObject* self, MonoString* name, int32_t target, MonoArray* args)
{
  NetworkView& view = ViewOf(self);
  std::vector<std::string> texts;
  // Differs from the call above in the third value alone: here it selects a player, there a mode.
  // The rule about the lifetime of texts is the same.
  view.RPCToPlayer(ToStdString(name).c_str(), target, MonoRPCArguments(args, texts));
}

void Network_Internal_RemoveRPCs(int32_t playerIndex, const NetworkViewID* viewID, uint32_t channelMask)
{
  // The view id is read only inside the lambda, so the pointer is not touched when there is no
  // manager.
  ToManager([&](NetworkManager& m) { m.RemoveRPCs(playerIndex, *viewID, channelMask); });
}

// --- Instantiate and destroy -------------------------------------------------------

MonoObject* Network_Instantiate(MonoObject* prefab, const Vector3f* position, const Quaternionf* rotation,
                                int32_t group)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // Leaves before the prefab is resolved: without a manager no object is created, not even a local
  // one.
  if (manager == nullptr)
    return nullptr;
  Object* original = ResolveWrapperObject(prefab, Object::kClassID);
  return ObjectToScriptObject(manager->Instantiate(original, *position, *rotation, group));
}

void Network_Destroy(const NetworkViewID* viewID)
{
  ToManager([&](NetworkManager& m) { m.Destroy(*viewID); });
}

void Network_Internal_DestroyGameObject(MonoObject* gameObject)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // Both the error message and the removal go through the manager, so without one the call ends
  // silently.
  if (manager == nullptr)
    return;
  // The class id limits the lookup to game objects, which is what makes the downcast valid.
  GameObject* target = static_cast<GameObject*>(ResolveWrapperObject(gameObject, GameObject::kClassID));
  // A missing or destroyed game object and one that has no network view both give null here, so
  // they share the error below.
  NetworkView* view = target != nullptr ? target->QueryComponent<NetworkView>() : nullptr;
  if (view == nullptr)
  {
    manager->Error("Couldn't destroy object because the associate network view was not found");
    return;
  }
  // Removal goes by view id, the same route Network_Destroy takes, and not by deleting the local
  // object directly.
  manager->Destroy(view->GetViewID());
}

void Network_Internal_DestroyPlayerObjects(int32_t player)
{
  ToManager([&](NetworkManager& m) { m.DestroyPlayerObjects(player); });
}

// --- NAT and address-list connects ---------------------------------------------------

int32_t Network_Internal_ConnectToGuid(MonoString* guid, MonoString* password)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  if (manager == nullptr)
    return kNoManager;
  NetworkGuid target{};
  // The text is parsed before any connection is tried. A failure is logged and has its own code,
  // so a script can tell a malformed GUID from a missing manager.
  if (!NetworkGuidFromString(ToStdString(guid).c_str(), target))
  {
    manager->Error("The GUID given to Connect is not a decimal GUID.");
    return kNetworkIncorrectParameters;
  }
  return manager->ConnectToGuid(target, 0, ToStdString(password));
}

int32_t Network_Internal_ConnectToIPs(MonoArray* addresses, int32_t remotePort, int32_t localPort,
                                      MonoString* password)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  if (manager == nullptr)
    return kNoManager;
  std::vector<std::string> texts;
  // A null array counts as length 0, so the loop is skipped and the manager receives an empty
  // list.
  const uintptr_t count = GetScriptArrayLengthOrZero(addresses);
  // Keeps the order of the script's array. A null element becomes an empty string in its place and
  // is not dropped. The cast relies on the managed parameter being an array of strings.
  for (uintptr_t i = 0; i < count; ++i)
    texts.push_back(ToStdString(reinterpret_cast<MonoString*>(GetScriptArrayElement(addresses, i))));
  return manager->ConnectToIPs(texts, remotePort, localPort, ToStdString(password));
}

uint8_t Network_get_useNat()
{
  return FromManager<uint8_t>(0, [](const NetworkManager& m) { return m.GetUseNAT() ? 1 : 0; });
}

void Network_set_useNat(uint8_t value)
{
  ToManager([&](NetworkManager& m) { m.SetUseNAT(value != 0); });
}

MonoString* Network_get_natFacilitatorIP()
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // The getters ask for the address with true, while the setters read it with false before writing
  // it back. Without a manager, address and port are both 0.
  const SystemAddress address = manager != nullptr ? manager->GetFacilitatorAddress(true) : SystemAddress{0, 0};
  return CStringToMonoString(SystemAddressToString(address, false).c_str());
}

void Network_set_natFacilitatorIP(MonoString* value)
{
  ToManager([&](NetworkManager& m) {
    // IP and port are separate properties but one stored record, so the setter starts from the
    // current record to keep the half it does not change.
    SystemAddress address = m.GetFacilitatorAddress(false);
    // The current port is passed in so that the new IP keeps it. Text that does not parse sets the
    // IP to 0, so the old address does not stay in use.
    if (!SystemAddressFromString(ToStdString(value).c_str(), address.port, address))
      address.binaryAddress = 0;
    m.SetFacilitatorAddressField(address);
  });
}

int32_t Network_get_natFacilitatorPort()
{
  NetworkManager* manager = GetNetworkManagerPtr();
  return manager != nullptr ? manager->GetFacilitatorAddress(true).port : 0;
}

void Network_set_natFacilitatorPort(int32_t value)
{
  ToManager([&](NetworkManager& m) {
    SystemAddress address = m.GetFacilitatorAddress(false);
    // Limits the value before narrowing it: 70000 becomes 65535 and -1 becomes 0. The cast alone
    // would turn 70000 into 4464.
    address.port = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    m.SetFacilitatorAddressField(address);
  });
}

MonoString* Network_get_proxyIP()
{
  return CStringToMonoString(
    FromManager<std::string>(std::string(), [](const NetworkManager& m) { return m.GetProxyAddress(); }).c_str());
}

void Network_set_proxyIP(MonoString* value)
{
  ToManager([&](NetworkManager& m) { m.SetProxyAddress(ToStdString(value)); });
}

// --- Connection tests ------------------------------------------------------------------

int32_t Network_Internal_TestConnection(uint8_t forceNAT, uint8_t forceTest)
{
  NetworkManager* manager = GetNetworkManagerPtr();
  // The test's answer and kNoManager share one integer, so a script reads -2 when there was no
  // manager to run the test.
  return manager != nullptr ? manager->TestConnection(forceNAT != 0, forceTest != 0) : kNoManager;
}

MonoString* Network_get_connectionTesterIP()
{
  // This address is read through a const member without a flag, so FromManager can serve it,
  // unlike the facilitator's.
  const SystemAddress address = FromManager<SystemAddress>(
    SystemAddress{0, 0}, [](const NetworkManager& m) { return m.GetConnectionTesterAddress(); });
  return CStringToMonoString(SystemAddressToString(address, false).c_str());
}

void Network_set_connectionTesterIP(MonoString* value)
{
  ToManager([&](NetworkManager& m) {
    // Follows the facilitator setter: read the whole record, change the IP, keep the port, write
    // the record back.
    SystemAddress address = m.GetConnectionTesterAddress();
    if (!SystemAddressFromString(ToStdString(value).c_str(), address.port, address))
      address.binaryAddress = 0;
    m.SetConnectionTesterAddress(address);
  });
}

int32_t Network_get_connectionTesterPort()
{
  return FromManager<int32_t>(0, [](const NetworkManager& m) { return m.GetConnectionTesterAddress().port; });
}

void Network_set_connectionTesterPort(int32_t value)
{
  ToManager([&](NetworkManager& m) {
    SystemAddress address = m.GetConnectionTesterAddress();
    // The same limits as for the facilitator port; the IP half of the record is written back
    // unchanged.
    address.port = static_cast<uint16_t>(std::clamp(value, 0, 65535));
    m.SetConnectionTesterAddress(address);
  });
}

// --- Master server -------------------------------------------------------------------

void MasterServer_RegisterHost(MonoString* gameTypeName, MonoString* gameName, MonoString* comment)
{
  ToManager<MasterServerInterface>([&](MasterServerInterface& m) {
    // A null name or comment is registered as empty text. The conversions happen only when there
    // is a master server interface.
    m.RegisterHost(ToStdString(gameTypeName), ToStdString(gameName), ToStdString(comment));
  });
}

void MasterServer_UnregisterHost()
{
  ToManager<MasterServerInterface>([](MasterServerInterface& m) { m.UnregisterHost(); });
}

void MasterServer_RequestHostList(MonoString* gameTypeName)
{
  ToManager<MasterServerInterface>([&](MasterServerInterface& m) { m.QueryHostList(ToStdString(gameTypeName)); });
}

namespace
{
  // One HostData record with its fields filled; null when the engine
  // assembly's HostData lacks one of them.
  MonoObject* NewHostDataRecord(MonoClass* klass, const HostData& host)
  {
    // Allocates the object without running a managed constructor, so its fields are zero until
    // they are set below.
    MonoObject* record = mono_object_new(mono_domain_get(), klass);
    if (record == nullptr)
      return nullptr;
    // Mono expects a pointer to the value for a value-type field but the object itself for a
    // reference field. That is why the numbers are passed with & and the strings and the array are
    // not.
    const auto set = [&](const char* name, void* value) {
      MonoClassField* field = mono_class_get_field_from_name(klass, name);
      if (field != nullptr)
        mono_field_set_value(record, field, value);
      return field != nullptr;
    };
    // Mono copies as many bytes as the managed field has, so each local must be at least that
    // wide. The values are therefore brought to int32_t first, the password flag included.
    int32_t useNat = host.useNat, connected = host.connectedPlayers, limit = host.playerLimit, port = host.port;
    int32_t password = host.passwordProtected ? 1 : 0;
    // A host can list several addresses; they become one managed string array, in the same order.
    std::vector<LabeledString> addresses;
    for (const std::string& address : host.IP)
      addresses.emplace_back(address.data(), address.size());
    // The chain stops at the first field the class lacks. The names must match the managed
    // HostData exactly, so renaming a field there makes each record come back null.
    const bool complete =
      set("m_Nat", &useNat) && set("m_GameType", CStringToMonoString(host.gameType.c_str())) &&
      set("m_GameName", CStringToMonoString(host.gameName.c_str())) && set("m_ConnectedPlayers", &connected) &&
      set("m_PlayerLimit", &limit) && set("m_IP", StringVectorToScriptArray(addresses)) && set("m_Port", &port) &&
      set("m_PasswordProtected", &password) && set("m_Comment", CStringToMonoString(host.comment.c_str())) &&
      set("m_GUID", CStringToMonoString(host.guid.c_str()));
    // A partly filled record is dropped here and does not reach a script.
    return complete ? record : nullptr;
  }
}

MonoArray* MasterServer_PollHostList()
{
  const MonoManager* mono = GetMonoManager();
  MonoClass* klass = mono != nullptr ? mono->GetCommonClasses().hostData : nullptr;
  // Without the class no array can be typed, so the answer is null. A missing master server
  // interface leads to a request for an empty array instead.
  if (klass == nullptr)
    return nullptr;
  // Works on its own copy of the list, so the records are built from one fixed state even if the
  // interface's list changes later.
  const std::vector<HostData> hosts = FromManager<std::vector<HostData>, MasterServerInterface>(
    {}, [](const MasterServerInterface& m) { return m.PollHostList(); });
  MonoArray* array = CreateScriptArray(klass, hosts.size());
  // The null check sits in the loop condition, so a failed allocation skips the filling and null
  // is returned. A host whose record could not be built leaves null at its index, and the others
  // keep their places.
  for (size_t i = 0; array != nullptr && i < hosts.size(); ++i)
    SetScriptArrayElement(array, i, NewHostDataRecord(klass, hosts[i]));
  return array;
}

void MasterServer_ClearHostList()
{
  ToManager<MasterServerInterface>([](MasterServerInterface& m) { m.ClearHostList(); });
}

MonoString* MasterServer_get_ipAddress()
{
  // The fallback is given as a literal but typed as std::string through the template argument, so
  // both branches return an owned string.
  return CStringToMonoString(
    FromManager<std::string, MasterServerInterface>("0.0.0.0", [](const MasterServerInterface& m) {
      return m.GetIPAddress();
    }).c_str());
}

void MasterServer_set_ipAddress(MonoString* value)
{
  ToManager<MasterServerInterface>([&](MasterServerInterface& m) {
    // Kept in a local because it is used twice: for the attempt and, if that is refused, quoted in
    // the error.
    const std::string text = ToStdString(value);
    if (!m.SetIPAddress(text))
      ErrorString(("Could not set the master server address: \"" + text + "\" names no host.").c_str());
  });
}

int32_t MasterServer_get_port()
{
  // Answers the interface's default port before it is loaded, not 0; the update rate below falls
  // back to its default in the same way.
  return FromManager<int32_t, MasterServerInterface>(MasterServerInterface::kDefaultPort,
                                                     [](const MasterServerInterface& m) { return m.GetPort(); });
}

void MasterServer_set_port(int32_t value)
{
  // Uses the same limits as the other clamped ports, so 65536 is stored as 65535 and does not wrap
  // to 0.
  ToManager<MasterServerInterface>(
    [&](MasterServerInterface& m) { m.SetPort(static_cast<uint16_t>(std::clamp(value, 0, 65535))); });
}

int32_t MasterServer_get_updateRate()
{
  return FromManager<int32_t, MasterServerInterface>(MasterServerInterface::kDefaultUpdateRate,
                                                     [](const MasterServerInterface& m) { return m.GetUpdateRate(); });
}

void MasterServer_set_updateRate(int32_t value)
{
  ToManager<MasterServerInterface>([&](MasterServerInterface& m) { m.SetUpdateRate(value); });
}

uint8_t MasterServer_get_dedicatedServer()
{
  return FromManager<uint8_t, MasterServerInterface>(
    0, [](const MasterServerInterface& m) { return m.GetDedicatedServer() ? 1 : 0; });
}

void MasterServer_set_dedicatedServer(uint8_t value)
{
  ToManager<MasterServerInterface>([&](MasterServerInterface& m) { m.SetDedicatedServer(value != 0); });
}

// --- Pings ---------------------------------------------------------------------------

namespace
{
  constexpr const char kPingGoneText[] = "The Ping has been destroyed.";
  // Reads the ping out of the wrapper for each call. When it is gone, the script gets the text
  // above and not a read of released memory.
  Ping& PingOf(MonoObject* self)
  {
    return *ScriptingNativeRecord<Ping>(self, kPingGoneText);
  }
}

void Ping_ctor(MonoObject* self, MonoString* address)
{
  Ping* ping = new Ping(ToStdString(address));
  // The wrapper gets the pointer before the ping is started, so the finalizer can already find it
  // whatever StartPing does.
  SetWrapperNativePtr(self, ping);
  // Without a manager the ping still exists and its properties can be read, but it is not started.
  if (NetworkManager* manager = GetNetworkManagerPtr())
    manager->StartPing(*ping);
}

// Gives the ping up through Release and must not delete it, because StartPing was handed the same
// object. An empty field means there is nothing to give up.
void Ping_DestroyPing(MonoObject* self)
{
  // The finalizer runs on its own thread: take the field once.
  if (Ping* ping = static_cast<Ping*>(TakeWrapperNativePtrInFinalizer(self)))
    ping->Release();
}

uint8_t Ping_get_isDone(MonoObject* self)
{
  return PingOf(self).GetIsDone() ? 1 : 0;
}

int32_t Ping_get_time(MonoObject* self)
{
  return PingOf(self).GetTime();
}

MonoString* Ping_get_ip(MonoObject* self)
{
  return CStringToMonoString(PingOf(self).GetIP().c_str());
}
