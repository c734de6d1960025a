#pragma once
// Call texts of the recording graphics stand-ins: "Method(arg, arg)", with
// objects that a stand-in made written as their id ("#12").

#include <cstdint>
#include <cstdio>
#include <string>
#include "Platform/Win32/ComBase.h"

namespace calltext
{
// An id for call texts: every object a stand-in makes carries one.
class Identified
{
public:
  virtual ~Identified() = default;
  uint32_t m_Id = 0;
};

inline std::string ArgText(int32_t v) { return std::to_string(v); }
inline std::string ArgText(uint32_t v) { return std::to_string(v); }
inline std::string ArgText(uint64_t v) { return std::to_string(v); }
inline std::string ArgText(float v)
{
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%g", static_cast<double>(v));
  return buffer;
}
inline std::string ArgText(const void* p) { return p != nullptr ? "ptr" : "null"; }
inline std::string ArgText(IUnknown* object)
{
  if (object == nullptr)
    return "null";
  const Identified* identified = dynamic_cast<const Identified*>(object);
  return identified != nullptr ? "#" + std::to_string(identified->m_Id) : "foreign";
}
inline std::string ArgText(const char* text) { return text; }

inline std::string JoinArgs() { return std::string(); }
template <typename T, typename... Rest>
std::string JoinArgs(const T& first, const Rest&... rest)
{
  std::string tail = JoinArgs(rest...);
  return ArgText(first) + (tail.empty() ? "" : ", " + tail);
}
template <typename... Args>
std::string CallText(const char* method, const Args&... args)
{
  return std::string(method) + "(" + JoinArgs(args...) + ")";
}
}
