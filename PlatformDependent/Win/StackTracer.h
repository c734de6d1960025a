#pragma once
// The stack tracer of the crash handler: walks a thread's frames from a
// signal's context (or the caller's own), names each address and reports it
// through virtual functions that subclasses send where they like.
//
// Frames come from libunwind; where it finds no unwind information (JIT code)
// the walk goes on along the saved frame pointers. Every word of that chain is
// read with process_vm_readv, so an unreadable chain ends the walk quietly.
// Names come from the module's symbol table (libunwind, then dladdr) and stay
// mangled, since demangling allocates; an address that no module knows is
// offered to the managed runtime's method lookup. Work done inside a crash
// handler takes no lock of ours and allocates nothing.

#include <cstddef>
#include <cstdint>
#include <ucontext.h>
#include "PlatformDependent/Win/SignalSafeText.h"

inline constexpr size_t kStackTraceTextSize = 2048;

struct StackFrameEntry
{
  uint64_t address;
  char name[kStackTraceTextSize];
  char undecoratedName[kStackTraceTextSize];
  char undecoratedFullName[kStackTraceTextSize];
  int32_t lineNumber;
  char lineFileName[kStackTraceTextSize];
  char moduleName[kStackTraceTextSize];
  uint64_t baseOfImage;
  char symbolTypeText[kStackTraceTextSize];
  char loadedImageName[kStackTraceTextSize];
};

enum StackFrameKind : int32_t
{
  kStackFrameFirst = 0,
  kStackFrameNext = 1,
  kStackFrameLast = 2
};

// Options: module file versions, the symbol search path, the symbol server.
inline constexpr int32_t kStackTracerModuleVersions = 8;
inline constexpr int32_t kStackTracerSymbolPath = 16;
inline constexpr int32_t kStackTracerSymbolServer = 32;
inline constexpr int32_t kStackTracerAllOptions = 63;

// The name of the managed method at an address, written into out; false when
// the address is no managed code. The scripting host installs it.
typedef bool (*ManagedMethodLookup)(uint64_t address, char* out, size_t capacity);
void SetManagedMethodLookup(ManagedMethodLookup lookup);

// Reads what a trace inside a crash handler cannot ask for safely (the
// user's name). Call once at start-up.
void PrepareStackTracer();

// One loaded module from /proc/self/maps: its path, lowest and highest address.
struct LoadedModule
{
  const char* path;
  uint64_t base;
  uint64_t end;
};
// Calls the visitor for every mapped file with executable code, in address
// order; reads with a fixed buffer, so it is safe inside a crash handler.
void EnumerateLoadedModules(void (*visitor)(const LoadedModule& module, void* data), void* data);

class StackTracer
{
public:
  StackTracer(int32_t options, const char* userSymbolPath, int32_t processId);
  virtual ~StackTracer() = default;
  StackTracer(const StackTracer&) = delete;
  StackTracer& operator=(const StackTracer&) = delete;

  // Reports the search path and every loaded module (once; later calls answer true).
  bool LoadModules();
  // Frames from the context (null: the caller's own), at most maxFrames.
  bool ShowCallstack(const ucontext_t* context, int32_t maxFrames);
  // The walk after a crash: up to 100 frames from the context, each reported
  // as a next frame.
  bool WalkFramePointers(const ucontext_t* context);

  // Fills the entry's names for an address (a return address looks up the
  // call before it).
  void DescribeAddress(uint64_t address, bool returnAddress, const char* symbolName, StackFrameEntry& entry);

protected:
  virtual void ReportSymbolInit(const char* searchPath, int32_t options, const char* userName);
  virtual void ReportModule(const char* imagePath, const char* moduleName, uint64_t base, uint64_t size, int32_t result,
                            const char* symbolType, const char* symbolFile, uint64_t fileVersion);
  virtual void ReportFrame(StackFrameKind kind, const StackFrameEntry& entry);
  virtual void ReportHelpError(const char* functionName, int32_t errorCode, uint64_t address);
  // Where the text goes: standard error here.
  virtual void Output(const char* text);

  // A scratch line for the report functions.
  SignalSafeText& Line();

private:
  friend struct StackWalkState;
  int32_t m_Options;
  const char* m_UserSymbolPath;
  bool m_ModulesLoaded = false;
  int32_t m_MaxRecursionCount = 1000;
  StackFrameEntry m_Entry;
  char m_LineBuffer[kStackTraceTextSize * 4];
  SignalSafeText m_Line;
};
