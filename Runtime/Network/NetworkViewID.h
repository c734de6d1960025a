#pragma once
// NetworkViewID: the identifier every peer agrees on for one network view.
// Scene ids (type 1) carry the level prefix in force when their level was
// loaded; ids handed out at run time (type 0) carry prefix 0. All three 0 is
// the unassigned id. The managed BrimoEngine.NetworkViewID has this layout.
//
// On the wire a view id takes 16 or 32 bits (the shortest form that fits).
// Ids that no form carries (scene ids above 16383 or with a prefix above
// 32767, allocated ids above 536870911) are not encodable: writing refuses
// them, and whoever hands out or sets ids refuses them first. Reading comes
// from peers: it checks the bits left before each form and, on failure,
// leaves the id unassigned and the read position where it was.

#include <cstdint>
#include <string>

class BitStream;

struct NetworkViewID
{
  uint32_t levelPrefix = 0;
  uint32_t id = 0;
  uint32_t type = 0;

  static constexpr uint32_t kAllocatedID = 0;
  static constexpr uint32_t kSceneID = 1;
  static constexpr uint32_t kMaxShortScenePrefix = 15;
  static constexpr uint32_t kMaxShortSceneID = 1023;
  static constexpr uint32_t kMaxLongScenePrefix = 32767;
  static constexpr uint32_t kMaxLongSceneID = 16383;
  static constexpr uint32_t kMaxShortAllocatedID = 16383;
  static constexpr uint32_t kMaxLongAllocatedID = 536870911;

  static constexpr NetworkViewID GetUnassignedViewID() { return NetworkViewID{}; }
  static constexpr NetworkViewID Allocated(uint32_t id) { return NetworkViewID{0, id, kAllocatedID}; }
  static constexpr NetworkViewID Scene(uint32_t id, uint32_t prefix) { return NetworkViewID{prefix, id, kSceneID}; }

  // "SceneID: <id> Level Prefix: <prefix>" for a scene id, else "AllocatedID: <id>".
  std::string ToString() const;

  // Whether one of the wire forms carries this id (the unassigned id is carried).
  bool IsEncodable() const;
  // Appends the shortest form; false, and nothing written, when not encodable.
  bool Write(BitStream& stream) const;
  // False when the stream holds no complete form: the id is then unassigned.
  bool Read(BitStream& stream);

  friend constexpr bool operator==(const NetworkViewID&, const NetworkViewID&) = default;
};
