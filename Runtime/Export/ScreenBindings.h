#pragma once
// The native side of BrimoEngine.Screen (the player window's resolution,
// full-screen state, cursor and orientation settings) and of
// Application.CaptureScreenshot. Size and full-screen changes are requests
// the screen manager applies at the end of the frame. Before the screen
// manager exists (or after it is gone) the getters answer zero or false and
// the setters do nothing.

#include <cstdint>
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoTypes.h"

Resolution Screen_get_currentResolution();
MonoArray* Screen_get_resolutions();
void Screen_SetResolution(int32_t width, int32_t height, uint8_t fullscreen, int32_t preferredRefreshRate);
uint8_t Screen_get_showCursor();
void Screen_set_showCursor(uint8_t value);
uint8_t Screen_get_lockCursor();
void Screen_set_lockCursor(uint8_t value);
int32_t Screen_get_width();
int32_t Screen_get_height();
float Screen_get_dpi();
uint8_t Screen_get_fullScreen();
void Screen_set_fullScreen(uint8_t value);
uint8_t Screen_get_autorotateToPortrait();
void Screen_set_autorotateToPortrait(uint8_t value);
uint8_t Screen_get_autorotateToPortraitUpsideDown();
void Screen_set_autorotateToPortraitUpsideDown(uint8_t value);
uint8_t Screen_get_autorotateToLandscapeLeft();
void Screen_set_autorotateToLandscapeLeft(uint8_t value);
uint8_t Screen_get_autorotateToLandscapeRight();
void Screen_set_autorotateToLandscapeRight(uint8_t value);
int32_t Screen_get_orientation();
void Screen_set_orientation(int32_t value);
int32_t Screen_get_sleepTimeout();
void Screen_set_sleepTimeout(int32_t value);

// The name is made absolute against the current folder; the factor is
// clamped to 0..16. The capture runs at the end of the frame.
void Application_CaptureScreenshot(MonoString* filename, int32_t superSize);
