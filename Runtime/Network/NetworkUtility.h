#pragma once
// Small networking services that ask the operating system directly: this
// machine's IPv4 addresses, whether one of them looks public, and the local
// address outgoing traffic leaves from.

#include <cstdint>
#include <string>
#include <vector>

// The dotted IPv4 addresses of the machine's interfaces in the order the
// system lists them, without 127.0.0.1, at most 10.
std::vector<std::string> GetLocalIPList();

// Whether an address (host byte order) lies in a private range. The range
// bounds themselves are not private (10.0.0.0 and 10.255.255.255 are judged
// public), 127.0.0.1 is.
bool IsPrivateIPv4Address(uint32_t hostOrderAddress);

// The verdict of the last address of the list (false for an empty list):
// the connection tester needs one yes or no.
bool HasPublicAddress(const std::vector<std::string>& addresses);
bool CheckForPublicAddress();

// The local address a UDP socket "connected" to a public address gets (no
// packet is sent); "0.0.0.0" after logging a "GetLocalIP:" error.
std::string GetLocalIP();
