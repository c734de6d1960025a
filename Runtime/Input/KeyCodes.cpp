/*
 * Maps key codes to lower-case names and back. BuildNames fills the name array range by range,
 * then derives the reverse map from it, so the two agree. Both lookups call InitKeyNameMaps first;
 * its once flag lets one thread build while others wait, and afterwards the maps are just read, so
 * lookups take no lock.
 */
#include "Runtime/Input/KeyCodes.h"

#include <array>
#include <cstdio>
#include <map>
#include <mutex>

namespace
{
struct KeyNameMaps
{
  std::array<std::string, kKeyCodeCount> names;
  std::map<std::string, int32_t, std::less<>> codes;
};

void Name(KeyNameMaps& maps, int32_t code, std::string name)
{
  maps.names[code] = std::move(name);
}

void BuildNames(KeyNameMaps& maps)
{
  static const char* const kControl[] = {"backspace", "tab", "clear", "return", "pause", "escape"};
  // Paired with kControl by position; an entry added to one needs its partner in the other and a
  // higher loop bound.
  static const int32_t kControlCodes[] = {8, 9, 12, 13, 19, 27};
  for (int i = 0; i < 6; ++i)
    Name(maps, kControlCodes[i], kControl[i]);
  Name(maps, 32, "space");
  // Punctuation, digits and brackets are named by their own character; '%'
  // (37) has no name.
  for (int32_t c = 33; c <= 64; ++c)
    if (c != 37)
      Name(maps, c, std::string(1, static_cast<char>(c)));
  // Runs from '[' to 'z'. Codes 65 to 90, the capital letters, stay unnamed.
  for (int32_t c = 91; c <= 122; ++c)
    Name(maps, c, std::string(1, static_cast<char>(c)));
  Name(maps, 127, "delete");
  for (int32_t i = 0; i < 96; ++i)
    Name(maps, 160 + i, "world " + std::to_string(i));
  for (int32_t i = 0; i < 10; ++i)
    Name(maps, 256 + i, "[" + std::to_string(i) + "]");
  // Position sets the code: "up" is the eighth entry, so 266 + 7 = 273. The last one lands on 281,
  // just below f1.
  static const char* const kNamed[] = {
    "[.]", "[/]", "[*]", "[-]", "[+]", "enter", "equals", "up", "down", "right", "left",
    "insert", "home", "end", "page up", "page down"};
  for (int32_t i = 0; i < 16; ++i)
    Name(maps, 266 + i, kNamed[i]);
  for (int32_t i = 0; i < 15; ++i)
    Name(maps, 282 + i, "f" + std::to_string(i + 1));
  static const char* const kModifiers[] = {
    "numlock", "caps lock", "scroll lock", "right shift", "left shift", "right ctrl", "left ctrl",
    "right alt", "left alt", "right cmd", "left cmd", "left super", "right super", "alt gr",
    "compose", "help", "print screen", "sys req", "break", "menu", "power", "euro", "undo"};
  for (int32_t i = 0; i < 23; ++i)
    Name(maps, 300 + i, kModifiers[i]);
  for (int32_t i = 0; i < 7; ++i)
    Name(maps, kMouseButtonFirstKeyCode + i, "mouse " + std::to_string(i));
  char text[32];
  for (int32_t b = 0; b < 20; ++b)
  {
    std::snprintf(text, sizeof(text), "joystick button %d", b);
    Name(maps, kJoystickButtonFirstKeyCode + b, text);
  }
  for (int32_t j = 1; j <= 11; ++j)
    for (int32_t b = 0; b < 20; ++b)
    {
      std::snprintf(text, sizeof(text), "joystick %d button %d", j, b);
      // Joystick 2 button 3 is 350 + 20 + 3 = 373; joystick 11 button 19 is 569, the last slot of
      // the array.
      Name(maps, 350 + 20 * (j - 1) + b, text);
    }
  // Ascending code order: a repeated name would keep the higher code.
  for (int32_t code = 0; code < kKeyCodeCount; ++code)
    if (!maps.names[code].empty())
      maps.codes[maps.names[code]] = code;
}

KeyNameMaps& Maps()
{
  static KeyNameMaps maps;
  return maps;
}

std::once_flag gMapsBuilt;
}

void InitKeyNameMaps()
{
  std::call_once(gMapsBuilt, [] { BuildNames(Maps()); });
}

int32_t KeyNameToCode(std::string_view name)
{
  InitKeyNameMaps();
  const auto& codes = Maps().codes;
  // The map's std::less<> compares the string_view directly, without a temporary std::string.
  // Unnamed codes were left out of the map, so an empty name gives 0.
  auto found = codes.find(name);
  return found == codes.end() ? 0 : found->second;
}

std::string KeyCodeToName(int32_t code)
{
  InitKeyNameMaps();
  // The range test must come before the array access.
  return IsValidKeyCode(code) ? Maps().names[code] : std::string();
}
