#pragma once
// The readers of what a master server sends (78 host tables, 200 row ids,
// 201 redirects, 202 texts), kept apart from the interface that acts on them
// so each can be judged on bytes alone.
//
// Every reader starts at the id byte and takes nothing on trust: a table row
// becomes a host only when its cells have the types the registration wrote
// and a usable port; an IP block that is not whole 16-byte slots gives no
// addresses; a text longer than the bytes left is refused whole. Numbers
// that arrive as doubles are clamped into the int32 range (NaN reads as 0).

#include <cstdint>
#include <string>
#include <vector>
#include "Platform/NetworkKit/NetworkConstants.h"

struct Packet;

// One registered server of a host-list reply (the scripts' HostData).
struct HostData
{
  int32_t useNat = 0;
  std::string gameType;
  std::string gameName;
  int32_t connectedPlayers = 0;
  int32_t playerLimit = 0;
  std::vector<std::string> IP;
  int32_t port = 0;
  bool passwordProtected = false;
  std::string comment;
  std::string guid;
  friend bool operator==(const HostData&, const HostData&) = default;
};

namespace MasterServerReplies
{
  inline constexpr uint8_t kRowId = 200;
  inline constexpr uint8_t kRedirect = 201;
  inline constexpr uint8_t kText = 202;
  // Bytes of one address slot in the "IP address" cell.
  inline constexpr size_t kAddressSlotBytes = 16;

  // Lines a reader asks its caller to log as errors.
  typedef std::vector<std::string> Complaints;

  struct HostList
  {
    std::vector<HostData> hosts;
    size_t malformedRows = 0;
  };
  // 78: false when the table itself cannot be read. Otherwise every usable
  // row is a host (game type from the query); the others are counted as
  // malformed, and IP blocks of a bad size are complained about.
  bool ReadHostList(const uint8_t* data, size_t length, const std::string& gameType, HostList& list,
                    Complaints& complaints);
  // The addresses of an "IP address" cell: each slot up to its first NUL,
  // ending at the first empty slot; false (list empty) for a block that is
  // not whole slots.
  bool ReadAddressSlots(const std::vector<uint8_t>& block, std::vector<std::string>& addresses);
  // 200: the row id.
  bool ReadRowId(const uint8_t* data, size_t length, uint32_t& rowId);
  // 201: the new master server and the new facilitator.
  bool ReadRedirect(const uint8_t* data, size_t length, SystemAddress& masterServer, SystemAddress& facilitator);
  // 202: the text; false when its length claims more than the bytes left.
  bool ReadText(const uint8_t* data, size_t length, std::string& text);

  // A double as a script int: clamped to the int32 range, NaN as 0.
  int32_t ToInt32(double value);
}
