#pragma once
// The pass a script applied last with Material.SetPass: the instance id of
// the material's shader and the channel assignment the pass returned. A
// script's own drawing (a renderer's Render, Graphics.DrawMeshNow) draws with
// these channels and refuses while the shader id is 0 or names no object, so
// channels that outlived their shader are never read. Only SetPass writes
// it; nothing resets it. Main thread only, like the script calls around it.

#include <cstdint>

class ChannelAssigns;

struct CurrentPassState
{
  int32_t shaderInstanceID = 0;
  const ChannelAssigns* channels = nullptr;
};

const CurrentPassState& GetCurrentPassState();
CurrentPassState& GetCurrentPassStateForSetPass();
