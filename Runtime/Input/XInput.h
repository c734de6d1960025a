#pragma once
// The pad-state binding the HID back end uses for XInput pads: their HID
// reports carry both triggers on one axis, so the triggers are read from the
// pad state instead. The states come from the process's XInput source
// (Platform/Hid); without one, or when it cannot start, pads are read as
// plain HID joysticks.

#include <cstdint>
#include <string>
#include "Platform/Hid/HidApi.h"

// False, with "XInput not found." in the log, when no pad states can be read.
bool LoadXInput();
void UnloadXInput();
// ERROR_XINPUT_NOT_CONNECTED when not loaded, else the source's answer.
uint32_t XInputGetStateSafe(uint32_t slot, XInputState& state);
bool IsXInputDevicePath(const std::string& path);
// The lowest slot 0 to 3 outside the mask that has a pad; false when none
// (or XInput is not loaded).
bool FindFreeXInputSlot(uint32_t usedMask, uint32_t& slot);
