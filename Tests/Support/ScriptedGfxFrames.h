#pragma once
// Two scripted frames for comparing ways of running one device (direct,
// behind the unthreaded client, behind the threaded client): clears, state
// objects, matrices, dynamic-chunk draws, a switch into a render target and
// back, and a screenshot. Every call goes through the device it is given,
// so the real device below sees the same requests whichever way it runs.
// Dynamic chunks are taken at exactly the size they are released with: the
// threaded client asks the real buffer for the released size only.

#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDevice;

// Runs the frames on device (the process's current device), with target the
// render target's texture id (runs compared line by line pass the same id);
// the pixels of the 4 x 4 screenshot of the second frame, empty when it failed.
std::vector<uint8_t> RunScriptedGfxFrames(GfxDevice& device, TextureID target);
