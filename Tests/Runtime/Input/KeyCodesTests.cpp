// Key names and codes: the one numbering of keys, mouse and joystick buttons.
#include <gtest/gtest.h>
#include "Runtime/Input/KeyCodes.h"

// Checks the table that joins key names and numeric codes, in both directions and at the edges of
// its ranges. Joystick buttons follow a formula: button b of joystick j is 350 + (j - 1) * 20 + b,
// so joystick 11 button 19 is 569.
TEST(KeyCodes, NamesAndCodesMapBothWays)
{
  struct Case
  {
    const char* name;
    int32_t code;
  };
  const Case cases[] = {
    {"backspace", 8},   {"space", 32},          {"!", 33},           {"0", 48},
    {"@", 64},          {"[", 91},              {"`", 96},           {"a", 97},
    {"z", 122},         {"delete", 127},        {"world 0", 160},    {"world 95", 255},
    {"[0]", 256},       {"[+]", 270},           {"enter", 271},      {"down", 274},
    {"page down", 281}, {"f15", 296},           {"numlock", 300},    {"right ctrl", 305},
    {"undo", 322},      {"mouse 0", 323},       {"mouse 6", 329},    {"joystick button 0", 330},
    {"joystick button 19", 349}, {"joystick 1 button 0", 350}, {"joystick 11 button 19", 569},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.code, KeyNameToCode(c.name)) << c.name;
    EXPECT_EQ(c.name, KeyCodeToName(c.code)) << c.code;
  }
}

TEST(KeyCodes, UnknownNamesAndUnnamedCodesAreNoKey)
{
  // Each is a near miss: a joystick past 11, a button past 19, an unnamed character, wrong case,
  // nothing at all, and a padded number. Matching is exact.
  for (const char* name : {"joystick 12 button 0", "joystick 1 button 20", "%", "Space", "A", "", "joystick 01 button 0"})
    EXPECT_EQ(0, KeyNameToCode(name)) << name;
  // Gaps inside the table answer the empty name just like codes outside it.
  for (int32_t code : {0, 37, 128, 297, 299, -1, 570, 100000})
    EXPECT_EQ("", KeyCodeToName(code)) << code;

  // Building again changes nothing.
  InitKeyNameMaps();
  EXPECT_EQ(569, KeyNameToCode("joystick 11 button 19"));
}
