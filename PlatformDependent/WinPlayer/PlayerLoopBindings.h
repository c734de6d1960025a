#pragma once
// Binds the subsystems that the player entry links in, and the frame loop's
// library cannot reach, to the frame loop's hooks (PlayerLoopHooks.h). The
// player entry calls it once the graphics device exists; later subsystems
// add their entries here or in their own start-up.
void BindPlayerLoopHooks();
