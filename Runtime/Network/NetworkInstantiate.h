#pragma once
// The parameters of a network instantiate as they travel in the
// "__RPCNetworkInstantiate" call: group, prefab GUID, component index (255:
// the whole game object), position, rotation and the view ids of the
// hierarchy in view order.
//
// They come from peers: the view-id count is checked against the bits left
// (every id takes at least 16) before anything is reserved, and a message
// that cannot be read in full is refused whole.

#include <cstdint>
#include <vector>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Utilities/GUID.h"

class BitStream;

struct NetworkInstantiateParameters
{
  static constexpr uint8_t kWholeGameObject = 255;

  int32_t group = 0;
  GUID prefab{};
  uint8_t componentIndex = kWholeGameObject;
  Vector3f position{};
  Quaternionf rotation{};
  std::vector<NetworkViewID> viewIDs;

  void Write(BitStream& stream) const;
  // False when the stream ends early or names more ids than it can hold.
  bool Read(BitStream& stream);
};
