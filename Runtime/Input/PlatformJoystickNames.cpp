#include "Runtime/Input/PlatformJoystickNames.h"
#include "Runtime/Input/WinInput.h"

std::vector<LabeledString> GetPlatformJoystickNames()
{
  std::vector<std::string> names;
  GetJoystickNames(names);
  std::vector<LabeledString> out;
  out.reserve(names.size());
  for (const std::string& name : names)
    out.emplace_back(name.c_str());
  return out;
}
