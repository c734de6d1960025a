#pragma once
// One visible renderer of a cull: its transform data copied at cull time,
// the renderer, and its level-of-detail fade (0.999 when not fading).

#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Utilities/dynamic_array.h"

struct VisibleNode
{
  TransformInfo transformInfo;
  BaseRenderer* renderer = nullptr;
  float lodFade = 0.0f;
};

typedef dynamic_array<VisibleNode> VisibleNodes;
