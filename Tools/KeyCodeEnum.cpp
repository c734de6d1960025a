// Writes the managed KeyCode enumeration of the engine assembly from the
// engine's own key table, so scripts name every key the input manager knows
// by the code it uses:
//   BrimoKeyCodeEnum <output .cs>
// Each named code becomes one member; the member name is made from the key
// name (title case, spaces dropped) with a few conventional spellings for
// characters and keys whose names are no identifiers. A key name that maps
// to no identifier fails the build rather than leaving its code out.
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include "Runtime/Input/KeyCodes.h"

namespace
{
// Keys whose names are single characters or read badly as identifiers.
const std::map<std::string, std::string>& Spellings()
{
  static const std::map<std::string, std::string> spellings = {
    {"!", "Exclaim"}, {"\"", "DoubleQuote"}, {"#", "Hash"}, {"$", "Dollar"}, {"&", "Ampersand"}, {"'", "Quote"},
    {"(", "LeftParen"}, {")", "RightParen"}, {"*", "Asterisk"}, {"+", "Plus"}, {",", "Comma"}, {"-", "Minus"},
    {".", "Period"}, {"/", "Slash"}, {":", "Colon"}, {";", "Semicolon"}, {"<", "Less"}, {"=", "Equals"},
    {">", "Greater"}, {"?", "Question"}, {"@", "At"}, {"[", "LeftBracket"}, {"\\", "Backslash"},
    {"]", "RightBracket"}, {"^", "Caret"}, {"_", "Underscore"}, {"`", "BackQuote"},
    {"[.]", "KeypadPeriod"}, {"[/]", "KeypadDivide"}, {"[*]", "KeypadMultiply"}, {"[-]", "KeypadMinus"},
    {"[+]", "KeypadPlus"}, {"enter", "KeypadEnter"}, {"equals", "KeypadEquals"},
    {"up", "UpArrow"}, {"down", "DownArrow"}, {"right", "RightArrow"}, {"left", "LeftArrow"},
    {"right ctrl", "RightControl"}, {"left ctrl", "LeftControl"}, {"right cmd", "RightCommand"},
    {"left cmd", "LeftCommand"}, {"left super", "LeftWindows"}, {"right super", "RightWindows"},
    {"print screen", "Print"}};
  return spellings;
}

// "" when the name makes no identifier.
std::string MemberName(const std::string& keyName)
{
  const auto spelled = Spellings().find(keyName);
  if (spelled != Spellings().end())
    return spelled->second;
  if (keyName.size() == 1 && std::isdigit(static_cast<unsigned char>(keyName[0])))
    return "Alpha" + keyName;
  // Keypad digits "[0]" to "[9]".
  if (keyName.size() == 3 && keyName[0] == '[' && keyName[2] == ']' && std::isdigit(static_cast<unsigned char>(keyName[1])))
    return std::string("Keypad") + keyName[1];
  std::string member;
  bool wordStart = true;
  for (char c : keyName)
  {
    if (c == ' ')
    {
      wordStart = true;
      continue;
    }
    if (!std::isalnum(static_cast<unsigned char>(c)))
      return "";
    member += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    wordStart = false;
  }
  return member.empty() || std::isdigit(static_cast<unsigned char>(member[0])) ? "" : member;
}
}

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::fprintf(stderr, "usage: %s <output .cs>\n", argv[0]);
    return 2;
  }
  InitKeyNameMaps();
  std::string text =
    "// Generated from the engine's key table by BrimoKeyCodeEnum; do not edit.\n"
    "namespace BrimoEngine\n{\n  public enum KeyCode\n  {\n    None = 0,\n";
  std::set<std::string> members{"None"};
  for (int32_t code = 1; code < kKeyCodeCount; ++code)
  {
    const std::string keyName = KeyCodeToName(code);
    if (keyName.empty())
      continue;
    const std::string member = MemberName(keyName);
    if (member.empty() || !members.insert(member).second)
    {
      std::fprintf(stderr, "key %d ('%s') gives no member name of its own\n", code, keyName.c_str());
      return 1;
    }
    text += "    " + member + " = " + std::to_string(code) + ",\n";
  }
  text += "  }\n}\n";
  FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0)
  {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
