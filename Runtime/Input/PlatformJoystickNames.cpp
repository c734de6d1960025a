#include "Runtime/Input/PlatformJoystickNames.h"

// The keyboard and mouse back end opens no joystick device, so none is named
// until a joystick back end reports its devices here.
std::vector<LabeledString> GetPlatformJoystickNames()
{
  return {};
}
