#pragma once
// The networking kit's address and identifier records and their "unassigned"
// values: a peer address that names no system and an identifier that names
// no peer. The kit owns them, as it speaks them; the engine's network code
// includes them from here. Compile-time constants, so every networking file
// sees them before entry without copies of its own.

#include <cstdint>

// An IPv4 address in network byte order and a port.
struct SystemAddress
{
  uint32_t binaryAddress;
  uint16_t port;

  friend constexpr bool operator==(const SystemAddress&, const SystemAddress&) = default;
};

// A peer's 64-bit identifier.
struct NetworkGuid
{
  uint64_t g;

  friend constexpr bool operator==(const NetworkGuid&, const NetworkGuid&) = default;
};

inline constexpr SystemAddress kUnassignedSystemAddress{0xFFFFFFFFu, 65535};
inline constexpr NetworkGuid kUnassignedNetworkGuid{~uint64_t(0)};
