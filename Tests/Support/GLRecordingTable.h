#pragma once
// An OpenGL entry table that records every call as "name(arg,arg)" (pointers
// as p and their address) and returns zero: tests swap it in for gGL and
// gGLExt and compare the calls a device makes. A test scripts a slot whose
// output it needs by assigning its own function after the table is made.

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Support/GLEntryPointNames.h"

namespace glrecord
{
inline std::vector<std::string> gCalls;

template<class T>
void Append(std::ostringstream& out, T value)
{
  out << ',';
  if constexpr (std::is_pointer_v<T>)
    out << 'p' << reinterpret_cast<uintptr_t>(value);
  else if constexpr (std::is_floating_point_v<T>)
    out << static_cast<double>(value);
  else
    out << static_cast<int64_t>(value);
}

// One call as the table records it.
template<class... A>
std::string Call(const char* name, A... args)
{
  std::ostringstream out;
  out << name << '(';
  (Append(out, args), ...);
  std::string text = out.str();
  if (sizeof...(A) > 0)
    text.erase(std::strlen(name) + 1, 1);
  return text + ')';
}

template<class F, const char* Name>
struct Recorder;
template<class R, class... A, const char* Name>
struct Recorder<R (*)(A...), Name>
{
  static R Record(A... args)
  {
    gCalls.push_back(Call(Name, args...));
    return R();
  }
};

inline GLCoreEntryPoints RecordingCore()
{
  GLCoreEntryPoints core;
#define RECORD_CORE(name) core.name = &Recorder<decltype(core.name), glslot::kName_##name>::Record;
  BRIMO_GL_CORE_FUNCTIONS(RECORD_CORE)
#undef RECORD_CORE
  return core;
}

inline GLExtensionEntryPoints RecordingExtensions()
{
  GLExtensionEntryPoints ext;
#define RECORD_EXT(type, name) ext.name = &Recorder<type, glslot::kName_##name>::Record;
  BRIMO_GL_EXTENSION_FUNCTIONS(RECORD_EXT)
#undef RECORD_EXT
  return ext;
}

// The calls since the last Take.
inline std::vector<std::string> Take()
{
  std::vector<std::string> calls;
  calls.swap(gCalls);
  return calls;
}

// Installs the recording table for its life and then puts back the tables
// and the capability record it found (tests script capabilities freely).
class ScopedRecordingTable
{
public:
  ScopedRecordingTable() : m_Core(gGL), m_Ext(gGLExt), m_Caps(GetGraphicsCaps())
  {
    gGL = RecordingCore();
    gGLExt = RecordingExtensions();
    gCalls.clear();
  }
  ~ScopedRecordingTable()
  {
    gGL = m_Core;
    gGLExt = m_Ext;
    GetGraphicsCaps() = m_Caps;
  }
  ScopedRecordingTable(const ScopedRecordingTable&) = delete;
  ScopedRecordingTable& operator=(const ScopedRecordingTable&) = delete;

private:
  GLCoreEntryPoints m_Core;
  GLExtensionEntryPoints m_Ext;
  GraphicsCaps m_Caps;
};
}
