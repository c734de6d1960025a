#pragma once
// NetworkViewID: the identifier every peer agrees on for one network view.
// Scene ids (type 1) carry the level prefix in force when their level was
// loaded; ids handed out at run time (type 0) carry prefix 0. All three 0 is
// the unassigned id. The managed BrimoEngine.NetworkViewID has this layout.

#include <cstdint>
#include <string>

struct NetworkViewID
{
  uint32_t levelPrefix = 0;
  uint32_t id = 0;
  uint32_t type = 0;

  static constexpr uint32_t kAllocatedID = 0;
  static constexpr uint32_t kSceneID = 1;

  static constexpr NetworkViewID GetUnassignedViewID() { return NetworkViewID{}; }

  // "SceneID: <id> Level Prefix: <prefix>" for a scene id, else "AllocatedID: <id>".
  std::string ToString() const;

  friend constexpr bool operator==(const NetworkViewID&, const NetworkViewID&) = default;
};
