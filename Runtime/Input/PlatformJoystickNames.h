#pragma once
// The names of the connected joysticks, for the script API: the product
// names the input back end reports, in ascending joystick number.
#include <vector>
#include "Runtime/Utilities/LabeledString.h"

std::vector<LabeledString> GetPlatformJoystickNames();
