#include "PlatformDependent/Win/CrashSignals.h"

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ctime>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace
{
const int32_t kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the unwinder's symbol lookups besides the report itself.
const size_t kAlternateStackSize = 64 * 1024;
// Where the filters run: the stack the signal arrived on may be small (the
// managed runtime gives its threads alternate stacks of a few pages).
const size_t kWorkStackSize = 1024 * 1024;

std::atomic<CrashFilter> gFilter{nullptr};
std::atomic<bool> gHandlersInstalled{false};
struct sigaction gPrevious[NSIG];
uint64_t gInstallingThreadStackLow = 0;
uint64_t gInstallingThreadStackBase = 0;
thread_local sigjmp_buf* tGuard = nullptr;
void* gWorkStack = nullptr;
bool gWorkStackInUse = false;
ucontext_t gWorkContext;
ucontext_t gHandlerContext;
CrashFilter gWorkFilter = nullptr;
CrashContext gWorkCrash{};
int32_t gWorkResult = kCrashContinueSearch;

void RunFilterOnWorkStack()
{
  gWorkResult = gWorkFilter(gWorkCrash);
}

// Runs the filter on the crash work stack unless it is in use already (a
// crash inside a filter); only one thread handles a crash at a time.
int32_t RunFilter(CrashFilter filter, const CrashContext& crash)
{
  if (gWorkStack == nullptr || gWorkStackInUse)
    return filter(crash);
  gWorkStackInUse = true;
  gWorkFilter = filter;
  gWorkCrash = crash;
  gWorkResult = kCrashContinueSearch;
  if (getcontext(&gWorkContext) != 0)
  {
    gWorkStackInUse = false;
    return filter(crash);
  }
  gWorkContext.uc_stack.ss_sp = gWorkStack;
  gWorkContext.uc_stack.ss_size = kWorkStackSize;
  gWorkContext.uc_link = &gHandlerContext;
  makecontext(&gWorkContext, RunFilterOnWorkStack, 0);
  swapcontext(&gHandlerContext, &gWorkContext);
  gWorkStackInUse = false;
  return gWorkResult;
}

// The thread whose crash is being handled (0: none).
std::atomic<pid_t> gHandlingThread{0};

// A crash on a second thread waits while the first one is reported: that
// report ends the process, and it must not be cut short by this one.
void WaitForOtherThreadsCrash(pid_t self)
{
  pid_t expected = 0;
  while (!gHandlingThread.compare_exchange_strong(expected, self) && expected != self)
  {
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    expected = 0;
  }
}

void EndProcessBySignal(int32_t signalNumber)
{
  signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
  _exit(128 + signalNumber);
}

void CrashSignalHandler(int signalNumber, siginfo_t* info, void* context)
{
  const int savedErrno = errno;
  // A handler that chains to this one may have blocked the crash signals;
  // a fault while handling must still come here.
  sigset_t crashSignals;
  sigemptyset(&crashSignals);
  for (int32_t crashSignal : kCrashSignals)
    sigaddset(&crashSignals, crashSignal);
  pthread_sigmask(SIG_UNBLOCK, &crashSignals, nullptr);
  // Nothing else may interrupt the report (the managed runtime's collector
  // suspends threads with signals, and may wait on what this thread holds).
  sigset_t others;
  sigfillset(&others);
  for (int32_t crashSignal : kCrashSignals)
    sigdelset(&others, crashSignal);
  pthread_sigmask(SIG_BLOCK, &others, nullptr);
  if (sigjmp_buf* guard = tGuard)
  {
    tGuard = nullptr;
    siglongjmp(*guard, 1);
  }

  const pid_t self = gettid();
  WaitForOtherThreadsCrash(self);
  CrashFilter filter = gFilter.load();
  const CrashContext crash{signalNumber, info, static_cast<const ucontext_t*>(context)};
  if (filter != nullptr && RunFilter(filter, crash) == kCrashExecuteHandler)
    EndProcessBySignal(signalNumber);
  gHandlingThread.store(0);

  // Continue the search: whoever handled the signal before takes it. A fault
  // comes back when the instruction runs again; a sent signal is sent again.
  sigaction(signalNumber, &gPrevious[signalNumber], nullptr);
  errno = savedErrno;
  if (info == nullptr || info->si_code <= 0 || signalNumber == SIGABRT)
    raise(signalNumber);
}

// The calling thread's stack as [low, high); false when unknown.
bool QueryCurrentThreadStack(uint64_t& low, uint64_t& high)
{
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return false;
  void* start = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attributes, &start, &size) == 0;
  pthread_attr_destroy(&attributes);
  low = reinterpret_cast<uint64_t>(start);
  high = low + size;
  return known;
}

struct StackSearch
{
  uint64_t address;
  uint64_t low;
  uint64_t high;
};

// The stack that holds the stack pointer of the interrupted code. The main
// thread's was measured at installation; other threads' are the mappings
// that hold their stack pointers (asking the thread library would allocate).
bool GetStackContaining(uint64_t stackPointer, uint64_t& low, uint64_t& high)
{
  if (gInstallingThreadStackBase != 0 && stackPointer + 65536 >= gInstallingThreadStackLow &&
      stackPointer < gInstallingThreadStackBase)
  {
    low = gInstallingThreadStackLow;
    high = gInstallingThreadStackBase;
    return true;
  }
  StackSearch search{stackPointer, 0, 0};
  ForEachMemoryMapping(
    [](const MemoryMapping& mapping, void* data) {
      auto& found = *static_cast<StackSearch*>(data);
      if (found.address >= mapping.start && found.address < mapping.end)
      {
        found.low = mapping.start;
        found.high = mapping.end;
      }
    },
    &search);
  low = search.low;
  high = search.high;
  return high != 0;
}

void InstallHandlers()
{
  void* stack = mmap(nullptr, kAlternateStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (stack != MAP_FAILED)
  {
    stack_t alternate{};
    alternate.ss_sp = stack;
    alternate.ss_size = kAlternateStackSize;
    sigaltstack(&alternate, nullptr);
  }
  void* work = mmap(nullptr, kWorkStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  gWorkStack = work != MAP_FAILED ? work : nullptr;
  QueryCurrentThreadStack(gInstallingThreadStackLow, gInstallingThreadStackBase);

  struct sigaction action{};
  action.sa_sigaction = CrashSignalHandler;
  // No deferral: a fault inside the handler must reach it again, to end a
  // guarded step or to be refused by the handlers' own nesting checks.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int32_t signalNumber : kCrashSignals)
    sigaction(signalNumber, &action, &gPrevious[signalNumber]);
}
}

CrashFilter SetCrashFilter(CrashFilter filter)
{
  if (!gHandlersInstalled.exchange(true))
    InstallHandlers();
  return gFilter.exchange(filter);
}

bool RunCrashGuarded(void (*function)(void* data), void* data)
{
  sigjmp_buf guard;
  sigjmp_buf* outer = tGuard;
  if (sigsetjmp(guard, 1) != 0)
  {
    tGuard = outer;
    return false;
  }
  tGuard = &guard;
  function(data);
  tGuard = outer;
  return true;
}

uint32_t GetCrashExceptionCode(const CrashContext& crash)
{
  const int32_t code = crash.info != nullptr ? crash.info->si_code : 0;
  switch (crash.signalNumber)
  {
  case SIGSEGV:
  {
    // A fault just below the stack's end is the stack running out.
    uint64_t low = 0, high = 0;
    const uint64_t address = crash.info != nullptr ? reinterpret_cast<uint64_t>(crash.info->si_addr) : 0;
    if (GetStackContaining(GetCrashRegisters(crash).rsp, low, high) && address < low + 4096 && address + 65536 >= low)
      return kExceptionStackOverflow;
    return kExceptionAccessViolation;
  }
  case SIGBUS:
    return code == BUS_ADRALN ? kExceptionDatatypeMisalignment : kExceptionInPageError;
  case SIGILL:
    return code == ILL_PRVOPC || code == ILL_PRVREG ? kExceptionPrivilegedInstruction : kExceptionIllegalInstruction;
  case SIGFPE:
    switch (code)
    {
    case FPE_INTDIV: return kExceptionIntegerDivideByZero;
    case FPE_INTOVF: return kExceptionIntegerOverflow;
    case FPE_FLTDIV: return kExceptionFloatDivideByZero;
    case FPE_FLTOVF: return kExceptionFloatOverflow;
    case FPE_FLTUND: return kExceptionFloatUnderflow;
    case FPE_FLTRES: return kExceptionFloatInexactResult;
    case FPE_FLTSUB: return kExceptionArrayBoundsExceeded;
    default: return kExceptionFloatInvalidOperation;
    }
  case SIGTRAP:
    return kExceptionBreakpoint;
  case SIGABRT:
    return kExceptionFatalAppExit;
  default:
    return kExceptionNoncontinuable;
  }
}

const char* GetExceptionDescription(uint32_t code)
{
  switch (code)
  {
  case 0x40010005u: return "a Control-C";
  case 0x40010008u: return "a Control-Break";
  case 0x80000002u: return "a Datatype Misalignment";
  case 0x80000003u: return "a Breakpoint";
  case 0xc0000005u: return "an Access Violation";
  case 0xc0000006u: return "an In Page Error";
  case 0xc0000017u: return "a No Memory";
  case 0xc000001du: return "an Illegal Instruction";
  case 0xc0000025u: return "a Noncontinuable Exception";
  case 0xc0000026u: return "an Invalid Disposition";
  case 0xc000008cu: return "a Array Bounds Exceeded";
  case 0xc000008du: return "a Float Denormal Operand";
  case 0xc000008eu: return "a Float Divide by Zero";
  case 0xc000008fu: return "a Float Inexact Result";
  case 0xc0000090u: return "a Float Invalid Operation";
  case 0xc0000091u: return "a Float Overflow";
  case 0xc0000092u: return "a Float Stack Check";
  case 0xc0000093u: return "a Float Underflow";
  case 0xc0000094u: return "an Integer Divide by Zero";
  case 0xc0000095u: return "an Integer Overflow";
  case 0xc0000096u: return "a Privileged Instruction";
  case 0xc00000fdu: return "a Stack Overflow";
  case 0xc0000142u: return "a DLL Initialization Failed";
  case 0xe06d7363u: return "a Microsoft C++ Exception";
  default: return "an Unknown exception type";
  }
}

CrashRegisters GetCrashRegisters(const CrashContext& crash)
{
  CrashRegisters registers{};
  if (crash.context == nullptr)
    return registers;
  const greg_t* g = crash.context->uc_mcontext.gregs;
  registers.rdi = static_cast<uint64_t>(g[REG_RDI]);
  registers.rsi = static_cast<uint64_t>(g[REG_RSI]);
  registers.rax = static_cast<uint64_t>(g[REG_RAX]);
  registers.rbx = static_cast<uint64_t>(g[REG_RBX]);
  registers.rcx = static_cast<uint64_t>(g[REG_RCX]);
  registers.rdx = static_cast<uint64_t>(g[REG_RDX]);
  registers.rip = static_cast<uint64_t>(g[REG_RIP]);
  registers.rbp = static_cast<uint64_t>(g[REG_RBP]);
  registers.rsp = static_cast<uint64_t>(g[REG_RSP]);
  registers.eflags = static_cast<uint64_t>(g[REG_EFL]);
  // cs, gs and fs in the low three 16-bit parts, ss in the top one.
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  registers.cs = segments & 0xffff;
  registers.ss = segments >> 48;
  return registers;
}

bool GetAccessViolation(const CrashContext& crash, bool& write, uint64_t& address)
{
  if (crash.info == nullptr || GetCrashExceptionCode(crash) != kExceptionAccessViolation)
    return false;
  address = reinterpret_cast<uint64_t>(crash.info->si_addr);
  // Bit 1 of the page-fault error code: the access was a write.
  write = crash.context != nullptr && (crash.context->uc_mcontext.gregs[REG_ERR] & 2) != 0;
  return true;
}

size_t ReadMemorySafely(uint64_t address, void* out, size_t size)
{
  iovec local{out, size};
  iovec remote{reinterpret_cast<void*>(address), size};
  ssize_t result = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
  return result > 0 ? static_cast<size_t>(result) : 0;
}

uint64_t GetStackBase(uint64_t stackPointer)
{
  uint64_t low = 0, high = 0;
  return GetStackContaining(stackPointer, low, high) ? high : 0;
}

void ForEachMemoryMapping(void (*visitor)(const MemoryMapping& mapping, void* data), void* data)
{
  int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  char line[1024];
  size_t length = 0;
  char chunk[4096];
  ssize_t count;
  while ((count = read(fd, chunk, sizeof(chunk))) > 0)
  {
    for (ssize_t i = 0; i < count; ++i)
    {
      if (chunk[i] != '\n')
      {
        if (length < sizeof(line) - 1)
          line[length++] = chunk[i];
        continue;
      }
      line[length] = '\0';
      length = 0;
      // "start-end perms offset device inode path"
      char* end = nullptr;
      MemoryMapping mapping{};
      mapping.start = strtoull(line, &end, 16);
      if (end == nullptr || *end != '-')
        continue;
      mapping.end = strtoull(end + 1, &end, 16);
      mapping.executable = strlen(end) > 3 && end[3] == 'x';
      const char* path = strchr(end, '/');
      mapping.path = path != nullptr ? path : "";
      visitor(mapping, data);
    }
  }
  close(fd);
}
