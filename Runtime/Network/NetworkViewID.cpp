#include "Runtime/Network/NetworkViewID.h"

#include <cstdio>

std::string NetworkViewID::ToString() const
{
  char text[64];
  if (type == kSceneID)
    std::snprintf(text, sizeof(text), "SceneID: %lu Level Prefix: %lu", static_cast<unsigned long>(id),
                  static_cast<unsigned long>(levelPrefix));
  else
    // Allocated ids print signed, as the peers' logs show them.
    std::snprintf(text, sizeof(text), "AllocatedID: %ld", static_cast<long>(static_cast<int32_t>(id)));
  return text;
}
