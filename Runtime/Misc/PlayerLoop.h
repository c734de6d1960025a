#pragma once
// One frame of the running game: time, input, loading, scripts, physics,
// animation, audio and particles in a fixed order, then every camera, then
// the end of the frame. The order is the contract between the subsystems:
// scripts see the physics results of the same frame, late updates see the
// results of updates, rendering sees everything.
//
// A frame's image is presented at the start of the next frame, before the
// frame-rate wait, so the CPU prepares the next frame while the GPU finishes
// the last; the very first frame presents at its end and renders once more.
// Subsystems above this library are reached through PlayerLoopHooks.h.
// Main thread only; a recursive call (a script pumping messages) is refused.

#include <cstdint>

// Frames run so far.
extern int32_t gFrameCount;
// Set while the frame's updates run and during the end-of-frame work, clear
// while cameras render.
extern bool gInsidePlayerLoopUpdate;
// True until the first frame has presented.
extern bool gFirstFramePending;

// Always true.
bool PlayerLoop(bool batchMode, bool performRendering);

// Frames per second the frame-rate wait allows, 1 to 1000: the target frame
// rate, or with vertical sync the display's rate over the sync count.
int32_t ComputeFrameRateLimit();
void PresentPreviousFrame(bool batchMode);
void RenderFrameWithoutUpdate(bool present);
void UpdateCursorInsideWindow();

// Application.targetFrameRate: -1 (the default) for no limit; not checked.
int32_t GetTargetFrameRate();
void SetTargetFrameRate(int32_t frameRate);
