#pragma once
// The current GUI clip rect: one process-wide rectangle that style drawing
// saves and restores around clipped content. A zero rect until the GUI first
// sets it; a constant, so it is in place before entry. Main thread only.

#include "Runtime/Math/Rect.h"

Rectf& GetCurrentGUIClipRect();
