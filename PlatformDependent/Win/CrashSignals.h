#pragma once
// Crash signals in the place of the system's unhandled-exception filter.
//
// SetCrashFilter installs, once, handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE
// and SIGABRT that run on an alternate stack (so a stack overflow can still be
// reported), and makes the given filter the active one. The filter answers
// like an exception filter: kCrashExecuteHandler when it dealt with the crash
// (the process then ends by the same signal, so its parent sees the crash), or
// kCrashContinueSearch to hand the signal to whatever handled it before.
//
// A crash is described by the signal, its siginfo and the interrupted
// context; it maps to the exception codes and descriptions the crash report
// prints. Memory is read through process_vm_readv, which answers an error
// instead of faulting on an unreadable address.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ucontext.h>

struct CrashContext
{
  int32_t signalNumber;
  const siginfo_t* info;
  const ucontext_t* context;
};

inline constexpr int32_t kCrashContinueSearch = 0;
inline constexpr int32_t kCrashExecuteHandler = 1;
typedef int32_t (*CrashFilter)(const CrashContext& crash);

// Answers the filter that was active before (null the first time).
CrashFilter SetCrashFilter(CrashFilter filter);

// Runs the function; a crash signal raised on this thread while it runs ends
// it there, and the answer is false. Crash handlers use it around work that
// may touch broken state (walking a corrupt stack, reading symbols).
bool RunCrashGuarded(void (*function)(void* data), void* data);

// Exception codes of the crash report.
inline constexpr uint32_t kExceptionDatatypeMisalignment = 0x80000002u;
inline constexpr uint32_t kExceptionBreakpoint = 0x80000003u;
inline constexpr uint32_t kExceptionAccessViolation = 0xc0000005u;
inline constexpr uint32_t kExceptionInPageError = 0xc0000006u;
inline constexpr uint32_t kExceptionIllegalInstruction = 0xc000001du;
inline constexpr uint32_t kExceptionNoncontinuable = 0xc0000025u;
inline constexpr uint32_t kExceptionArrayBoundsExceeded = 0xc000008cu;
inline constexpr uint32_t kExceptionFloatDivideByZero = 0xc000008eu;
inline constexpr uint32_t kExceptionFloatInexactResult = 0xc000008fu;
inline constexpr uint32_t kExceptionFloatInvalidOperation = 0xc0000090u;
inline constexpr uint32_t kExceptionFloatOverflow = 0xc0000091u;
inline constexpr uint32_t kExceptionFloatUnderflow = 0xc0000093u;
inline constexpr uint32_t kExceptionIntegerDivideByZero = 0xc0000094u;
inline constexpr uint32_t kExceptionIntegerOverflow = 0xc0000095u;
inline constexpr uint32_t kExceptionPrivilegedInstruction = 0xc0000096u;
inline constexpr uint32_t kExceptionStackOverflow = 0xc00000fdu;
// abort(): the code a fatal application exit carries.
inline constexpr uint32_t kExceptionFatalAppExit = 0x40000015u;

uint32_t GetCrashExceptionCode(const CrashContext& crash);
// "an Access Violation", ..., "an Unknown exception type".
const char* GetExceptionDescription(uint32_t code);

struct CrashRegisters
{
  uint64_t rdi, rsi, rax, rbx, rcx, rdx, rip, rbp, rsp, eflags, cs, ss;
};
CrashRegisters GetCrashRegisters(const CrashContext& crash);

// An access violation's two parameters: whether it wrote (from the page-fault
// error code) and the address. False for other crashes (a stack overflow too).
bool GetAccessViolation(const CrashContext& crash, bool& write, uint64_t& address);

// Copies from this process's memory without faulting; answers the bytes read
// (0 when the address is not readable).
size_t ReadMemorySafely(uint64_t address, void* out, size_t size);

// The highest address of the stack that holds the stack pointer (0 when unknown).
uint64_t GetStackBase(uint64_t stackPointer);

// One line of /proc/self/maps.
struct MemoryMapping
{
  uint64_t start;
  uint64_t end;
  bool executable;
  // The mapped file's path, or "" for anonymous memory.
  const char* path;
};
// Calls the visitor for every mapping in address order; reads with fixed
// buffers (no allocation, no lock), so crash handlers may use it.
void ForEachMemoryMapping(void (*visitor)(const MemoryMapping& mapping, void* data), void* data);
