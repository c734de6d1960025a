#pragma once
// One frame of the player. Refuses to run recursively.

#include <cstdint>

extern int32_t gFrameCount;
extern bool gInsidePlayerLoopUpdate;

void PlayerLoop(bool batchMode, bool performRendering);
