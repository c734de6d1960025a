#pragma once
// The native side of the scripts' multiplayer API (BrimoEngine.Network,
// NetworkPlayer, NetworkViewID): view ids, this machine's addresses, the
// network manager's settings, starting and connecting its peer, and the
// player table. Before the network manager is loaded the getters answer its
// defaults' neutral values (disconnected, no player), the setters do nothing
// and starting or connecting answers -2 (nothing could start).

#include <cstdint>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Network/NetworkViewID.h"

MonoString* NetworkPlayer_Internal_GetLocalIP();
// The manager's own player id (-1 while no peer gave it one): both
// NetworkPlayer::Internal_GetPlayerIndex and Network::Internal_GetPlayer.
int32_t Network_GetOwnPlayerID();

NetworkViewID NetworkViewID_get_unassigned();
MonoString* NetworkViewID_Internal_GetString(const NetworkViewID* value);
uint8_t NetworkViewID_Internal_Compare(const NetworkViewID* lhs, const NetworkViewID* rhs);
// The id's owner by the view-id batches (-1 unknown, or without a manager).
int32_t NetworkViewID_Internal_GetOwner(const NetworkViewID* value);
uint8_t NetworkViewID_Internal_IsMine(const NetworkViewID* value);
// The next id of this peer's batches; the unassigned id without a manager.
NetworkViewID Network_Internal_AllocateViewID();
// The registered view with that id, or null (with the manager's error).
MonoObject* NetworkView_Find(const NetworkViewID* viewID);
void NetworkView_Internal_RPC(MonoObject* self, MonoString* name, int32_t mode, MonoArray* args);
void NetworkView_Internal_RPC_Target(MonoObject* self, MonoString* name, int32_t target, MonoArray* args);
void Network_Internal_RemoveRPCs(int32_t playerIndex, const NetworkViewID* viewID, uint32_t channelMask);

int32_t Network_get_logLevel();
void Network_set_logLevel(int32_t value);
uint8_t Network_get_isClient();
uint8_t Network_get_isServer();
int32_t Network_get_peerType();
void Network_SetLevelPrefix(int32_t prefix);
float Network_get_sendRate();
void Network_set_sendRate(float value);
uint8_t Network_get_isMessageQueueRunning();
void Network_set_isMessageQueueRunning(uint8_t value);
int32_t Network_get_minimumAllocatableViewIDs();
// The minimum the view-id allocator keeps ready; batches stay 50 ids.
void Network_set_minimumAllocatableViewIDs(int32_t value);
uint8_t Network_HavePublicAddress();
int32_t Network_get_proxyPort();
// The port is 16 bits; its low 16 bits are stored.
void Network_set_proxyPort(int32_t value);
uint8_t Network_get_useProxy();
void Network_set_useProxy(uint8_t value);
MonoString* Network_get_proxyPassword();
// A null password is stored empty.
void Network_set_proxyPassword(MonoString* value);

// The peer's clock in seconds (the kit's clock before the manager is loaded).
double Network_Internal_GetTime();
MonoString* Network_get_incomingPassword();
// A null password is stored empty; one over 255 bytes is refused with an error.
void Network_set_incomingPassword(MonoString* value);
void Network_InitializeSecurity();

// Starting, connecting and stopping: the network connection error codes.
int32_t Network_InitializeServer(int32_t connections, int32_t listenPort, uint8_t useNat);
int32_t Network_Internal_InitializeServerDeprecated(int32_t connections, int32_t listenPort);
// A null address or password counts as empty.
int32_t Network_Internal_ConnectToSingleIP(MonoString* address, int32_t remotePort, int32_t localPort,
                                           MonoString* password);
// Also clears the incoming password.
void Network_Disconnect(int32_t timeout);
void Network_Internal_CloseConnection(int32_t player, uint8_t sendDisconnectionNotification);
int32_t Network_get_maxConnections();
void Network_set_maxConnections(int32_t value);

// The player table: answers for a player that is not connected are empty
// text, port 0, GUID "0", ping -1.
int32_t Network_Internal_GetLastPing(int32_t player);
void Network_Internal_SetReceivingEnabled(int32_t player, int32_t group, uint8_t enabled);
void Network_Internal_SetSendingSpecific(int32_t player, int32_t group, uint8_t enabled);
void Network_Internal_SetSendingGlobal(int32_t group, uint8_t enabled);
MonoString* NetworkPlayer_Internal_GetIPAddress(int32_t player);
int32_t NetworkPlayer_Internal_GetPort(int32_t player);
MonoString* NetworkPlayer_Internal_GetGUID(int32_t player);
MonoString* NetworkPlayer_Internal_GetLocalGUID();
int32_t NetworkPlayer_Internal_GetLocalPort();
// This peer's address as the remote side saw it when connecting: empty text
// and port 0 until one was reported.
MonoString* NetworkPlayer_Internal_GetExternalIP();
int32_t NetworkPlayer_Internal_GetExternalPort();
// The connected players' ids in table order: a server's clients, a client's
// server; empty when not connected.
MonoArray* Network_get_connections();

// A view's members; a null or destroyed view raises NullReferenceException.
// The observed component reads back null once it is destroyed; setting one
// that is null or no live component observes nothing. The synchronisation
// mode is stored only: the view changes registry when it joins the managers
// again.
MonoObject* NetworkView_get_observed(MonoObject* self);
void NetworkView_set_observed(MonoObject* self, MonoObject* value);
int32_t NetworkView_get_stateSynchronization(MonoObject* self);
void NetworkView_set_stateSynchronization(MonoObject* self, int32_t value);
int32_t NetworkView_get_group(MonoObject* self);
// Groups of 32 or more are refused with an error.
void NetworkView_set_group(MonoObject* self, int32_t value);
void NetworkView_Internal_GetViewID(MonoObject* self, NetworkViewID* viewID);
// An id the wire coding cannot carry is refused with an error.
void NetworkView_Internal_SetViewID(MonoObject* self, const NetworkViewID* viewID);
// False (with an error) for a player that is not connected.
uint8_t NetworkView_SetScope(MonoObject* self, int32_t player, uint8_t relevant);

// Network instantiate and destroy: null and nothing sent when refused (logged).
MonoObject* Network_Instantiate(MonoObject* prefab, const Vector3f* position, const Quaternionf* rotation,
                                int32_t group);
void Network_Destroy(const NetworkViewID* viewID);
// The game object's network view names what is destroyed; an error without one.
void Network_Internal_DestroyGameObject(MonoObject* gameObject);
void Network_Internal_DestroyPlayerObjects(int32_t player);
// The GUID as decimal text; text that is no GUID gives -3 (incorrect parameters).
int32_t Network_Internal_ConnectToGuid(MonoString* guid, MonoString* password);
// Null elements count as empty texts, which are skipped.
int32_t Network_Internal_ConnectToIPs(MonoArray* addresses, int32_t remotePort, int32_t localPort,
                                      MonoString* password);
uint8_t Network_get_useNat();
void Network_set_useNat(uint8_t value);
// Reading resolves the built-in facilitator when no address was set;
// writing takes a dotted address (anything else clears it) or a port.
MonoString* Network_get_natFacilitatorIP();
void Network_set_natFacilitatorIP(MonoString* value);
int32_t Network_get_natFacilitatorPort();
void Network_set_natFacilitatorPort(int32_t value);
MonoString* Network_get_proxyIP();
void Network_set_proxyIP(MonoString* value);

// Script pings: the constructor starts the echo on the manager's ping
// thread (or ends it at once, not done, without a manager).
void Ping_ctor(MonoObject* self, MonoString* address);
void Ping_DestroyPing(MonoObject* self);
uint8_t Ping_get_isDone(MonoObject* self);
int32_t Ping_get_time(MonoObject* self);
MonoString* Ping_get_ip(MonoObject* self);

// Connection tests: the cached result or a new test's (-2 without a
// manager). The tester's address text keeps the port, and the port the
// address; text that is no dotted address means the built-in tester host.
int32_t Network_Internal_TestConnection(uint8_t forceNAT, uint8_t forceTest);
MonoString* Network_get_connectionTesterIP();
void Network_set_connectionTesterIP(MonoString* value);
int32_t Network_get_connectionTesterPort();
void Network_set_connectionTesterPort(int32_t value);

// The master server client (MasterServerInterface); without it the calls do
// nothing and the getters answer the defaults.
void MasterServer_RegisterHost(MonoString* gameTypeName, MonoString* gameName, MonoString* comment);
void MasterServer_UnregisterHost();
void MasterServer_RequestHostList(MonoString* gameTypeName);
// The hosts of the last reply as HostData records (null before the engine
// assembly is loaded).
MonoArray* MasterServer_PollHostList();
void MasterServer_ClearHostList();
MonoString* MasterServer_get_ipAddress();
void MasterServer_set_ipAddress(MonoString* value);
int32_t MasterServer_get_port();
void MasterServer_set_port(int32_t value);
int32_t MasterServer_get_updateRate();
void MasterServer_set_updateRate(int32_t value);
uint8_t MasterServer_get_dedicatedServer();
void MasterServer_set_dedicatedServer(uint8_t value);
