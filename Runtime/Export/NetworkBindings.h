#pragma once
// The native side of the scripts' multiplayer API (BrimoEngine.Network,
// NetworkPlayer, NetworkViewID) as far as it works without a running peer:
// view ids, this machine's addresses and the network manager's settings.
// Before the network manager is loaded the getters answer its defaults' neutral
// values (disconnected, no player) and the setters do nothing.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Network/NetworkViewID.h"

MonoString* NetworkPlayer_Internal_GetLocalIP();
// The manager's own player id (-1 while no peer gave it one): both
// NetworkPlayer::Internal_GetPlayerIndex and Network::Internal_GetPlayer.
int32_t Network_GetOwnPlayerID();

NetworkViewID NetworkViewID_get_unassigned();
MonoString* NetworkViewID_Internal_GetString(const NetworkViewID* value);
uint8_t NetworkViewID_Internal_Compare(const NetworkViewID* lhs, const NetworkViewID* rhs);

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
// Writes both the minimum and the batch size of the view-id allocator.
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
