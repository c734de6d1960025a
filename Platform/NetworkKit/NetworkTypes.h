#pragma once
// Text forms and helpers of the kit's records: system addresses (IPv4 address
// in network byte order and a port) and peer GUIDs, whose records and
// "unassigned" values are in NetworkConstants.h, plus the kit's millisecond
// clock.
//
// Address text comes from scripts and from peers' messages: parsing accepts
// only a dotted IPv4 address, optionally followed by ":" and a port of at most
// five digits, and refuses everything else without changing its output.

#include <cstdint>
#include <string>
#include "Platform/NetworkKit/NetworkConstants.h"

// "a.b.c.d", or "a.b.c.d:port".
std::string SystemAddressToString(const SystemAddress& address, bool writePort = true);
// Dotted address with an optional ":port"; without one the port is
// defaultPort. False (address unchanged) for anything else.
bool SystemAddressFromString(const char* text, uint16_t defaultPort, SystemAddress& address);
// A dotted address or a host name looked up through the system's resolver
// (IPv4 only). False (address unchanged) when it names nothing.
bool ResolveSystemAddress(const char* hostOrAddress, uint16_t port, SystemAddress& address);
SystemAddress MakeSystemAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port);

// The GUID as an unsigned decimal number.
std::string NetworkGuidToString(const NetworkGuid& guid);
bool NetworkGuidFromString(const char* text, NetworkGuid& guid);
// A fresh random GUID, never the unassigned one.
NetworkGuid GenerateNetworkGuid();

// Milliseconds on the system's monotonic clock: the time base of message
// timestamps and pings.
uint64_t GetNetworkTimeMs();
// The clock a peer reads; tests hand a peer one of their own.
typedef uint64_t (*NetworkClock)(void* userData);
