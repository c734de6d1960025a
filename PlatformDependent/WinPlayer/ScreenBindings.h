#pragma once
// Binds the screen manager and the screenshots to the frame loop (the end of
// the frame's requests, the refresh rate, the cursor over the window, the
// capture) and to the rendering they reach through hooks (the render
// manager's window rectangle, the cameras and the GUI for a capture).
// BindPlayerLoopHooks calls it.
void BindScreenHooks();
