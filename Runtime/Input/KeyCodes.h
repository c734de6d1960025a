#pragma once
// Key codes: one numbering for keyboard keys (8 to 322), mouse buttons (323
// to 329) and joystick buttons (330 to 569); 0 is no key. Most codes have a
// lower-case name, which is how axes store their keys and scripts name them.
// Names match exactly: "Space" is not a key name.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr int32_t kKeyCodeCount = 570;
inline constexpr int32_t kMouseButtonFirstKeyCode = 323;   // "mouse 0"
inline constexpr int32_t kJoystickButtonFirstKeyCode = 330; // "joystick button 0"
inline constexpr int32_t kLastKeyboardKeyCode = 322;

inline bool IsValidKeyCode(int32_t code)
{
  return code >= 0 && code < kKeyCodeCount;
}

// Builds both maps the first time; later calls do nothing.
void InitKeyNameMaps();
// 0 when the name is not a key name.
int32_t KeyNameToCode(std::string_view name);
// "" when the code has no name.
std::string KeyCodeToName(int32_t code);
