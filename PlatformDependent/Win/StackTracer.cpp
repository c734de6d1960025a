/*
 * Reports this process's modules and call stack as text lines on standard error. StackWalkState
 * finds the addresses, DescribeAddress turns each into names, and the Report methods format one
 * line and hand it to Output. All of them share m_Entry and m_Line, so a frame must be reported
 * before the next is described. PrepareStackTracer and SetManagedMethodLookup belong in normal
 * running, ahead of any crash. UNW_LOCAL_ONLY must be defined before libunwind.h is included, as
 * it selects the variant for the own process.
 */
#define UNW_LOCAL_ONLY
#include "PlatformDependent/Win/StackTracer.h"
#include "PlatformDependent/Win/CrashSignals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <libunwind.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace
{
// Null until a lookup is set; addresses outside any loaded module then stay unnamed.
std::atomic<ManagedMethodLookup> gManagedLookup{nullptr};
// Keeps its default when the account lookup fails or was not run.
char gUserName[256] = "Unknown";

// The symbol options reported with the search path: line information loaded,
// critical errors failed silently.
const int32_t kSymbolOptions = 0x210;

void CopyText(char* out, std::string_view text)
{
  // The destination must hold kStackTraceTextSize bytes; longer text is cut to leave room for the
  // zero.
  const size_t length = text.size() < kStackTraceTextSize - 1 ? text.size() : kStackTraceTextSize - 1;
  memcpy(out, text.data(), length);
  out[length] = '\0';
}

const char* LastPathComponent(const char* path)
{
  const char* slash = strrchr(path, '/');
  // Points into the given path, so the result lives only as long as that path.
  return slash != nullptr ? slash + 1 : path;
}

// A few decimal numbers separated by dots from the start of the text.
void ParseVersionNumbers(const char* text, int32_t* numbers, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
  {
    // Missing numbers become 0, and parsing stays put at any other character: "6.5.0-14" gives 6,
    // 5, 0.
    numbers[i] = 0;
    while (*text >= '0' && *text <= '9')
      numbers[i] = numbers[i] * 10 + (*text++ - '0');
    if (*text == '.')
      ++text;
  }
}
}

void SetManagedMethodLookup(ManagedMethodLookup lookup)
{
  gManagedLookup.store(lookup);
}

void PrepareStackTracer()
{
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // Done ahead of a crash because the account lookup may allocate and read files.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr)
  {
    strncpy(gUserName, found->pw_name, sizeof(gUserName) - 1);
    // strncpy leaves no terminating zero when the name fills the space.
    gUserName[sizeof(gUserName) - 1] = '\0';
  }
}

namespace
{
// Gathers consecutive mappings of one file into one module. module.path points at the path buffer
// in this same object, so the object must not be copied, and a visitor must not keep that pointer
// after its call.
struct ModuleGrouping
{
  void (*visitor)(const LoadedModule& module, void* data);
  void* data;
  char path[1024];
  LoadedModule module;
  bool executable;

  void Flush()
  {
    // Leaves out entries such as [heap] and [stack], data files mapped without code, and the empty
    // starting state.
    if (path[0] == '/' && executable)
      visitor(module, data);
  }
};
}

void EnumerateLoadedModules(void (*visitor)(const LoadedModule& module, void* data), void* data)
{
  // A module's mappings follow each other: one module per run of one path.
  ModuleGrouping grouping{visitor, data, {}, {nullptr, 0, 0}, false};
  grouping.module.path = grouping.path;
  ForEachMemoryMapping(
    [](const MemoryMapping& mapping, void* state) {
      auto& group = *static_cast<ModuleGrouping*>(state);
      // Unnamed mappings are passed over without ending the current run.
      if (mapping.path[0] == '\0')
        return;
      if (strcmp(mapping.path, group.path) != 0)
      {
        // A new path means the previous module is complete, so it is reported before its fields
        // are overwritten.
        group.Flush();
        strncpy(group.path, mapping.path, sizeof(group.path) - 1);
        group.path[sizeof(group.path) - 1] = '\0';
        group.module.base = mapping.start;
        group.executable = false;
      }
      // Mappings at 0x1000-0x2000 and 0x2000-0x5000 of one file give base 0x1000 and end 0x5000.
      group.module.end = mapping.end;
      group.executable = group.executable || mapping.executable;
    },
    &grouping);
  // No further path follows the last module to trigger its report.
  grouping.Flush();
}

// The process walked is always this one: the id is kept in the signature for
// the callers only.
StackTracer::StackTracer(int32_t options, const char* userSymbolPath, int32_t)
  : m_Options(options), m_UserSymbolPath(userSymbolPath), m_Entry{}, m_LineBuffer{},
    m_Line(m_LineBuffer, sizeof(m_LineBuffer))
{
}

SignalSafeText& StackTracer::Line()
{
  // Every line reuses this buffer, so one line must be output before the next is begun.
  m_Line.Clear();
  return m_Line;
}

bool StackTracer::LoadModules()
{
  // The module list is written once per tracer, however often this is called.
  if (m_ModulesLoaded)
    return true;
  char pathBuffer[4096];
  SignalSafeText searchPath(pathBuffer, sizeof(pathBuffer));
  // The path is only printed, never searched here; without the option it is printed empty.
  if ((m_Options & kStackTracerSymbolPath) != 0)
  {
    if (m_UserSymbolPath != nullptr)
      searchPath.Append(m_UserSymbolPath).Append(";");
    searchPath.Append(".;");
    char folder[1024];
    if (getcwd(folder, sizeof(folder)) != nullptr)
      searchPath.Append(folder).Append(";");
    // readlink adds no terminating zero, hence the byte held back and the explicit zero below.
    ssize_t length = readlink("/proc/self/exe", folder, sizeof(folder) - 1);
    if (length > 0)
    {
      folder[length] = '\0';
      if (char* slash = strrchr(folder, '/'))
        *slash = '\0';
      // An executable directly under the root leaves an empty folder, which is skipped.
      if (folder[0] != '\0')
        searchPath.Append(folder).Append(";");
    }
  }
  ReportSymbolInit(searchPath.CString(), kSymbolOptions, gUserName);

  EnumerateLoadedModules(
    [](const LoadedModule& module, void* self) {
      // The file itself stands as its own symbol file, and version 0 makes ReportModule leave the
      // version out.
      static_cast<StackTracer*>(self)->ReportModule(module.path, LastPathComponent(module.path), module.base,
                                                   module.end - module.base, 0, "-exported-", module.path, 0);
    },
    this);
  m_ModulesLoaded = true;
  return true;
}

// Fills the entry from up to three sources: the unwinder's name first, then dladdr for the module
// and a fallback name, then the managed lookup for code in no module. Each field is emptied first
// because the entry is reused from frame to frame.
void StackTracer::DescribeAddress(uint64_t address, bool returnAddress, const char* symbolName, StackFrameEntry& entry)
{
  entry.address = address;
  entry.name[0] = entry.undecoratedName[0] = entry.undecoratedFullName[0] = '\0';
  entry.lineNumber = 0;
  entry.lineFileName[0] = entry.moduleName[0] = entry.symbolTypeText[0] = entry.loadedImageName[0] = '\0';
  entry.baseOfImage = 0;

  // A return address points after its call, perhaps into the next function.
  const uint64_t lookup = returnAddress && address != 0 ? address - 1 : address;
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(lookup), &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0')
  {
    CopyText(entry.moduleName, LastPathComponent(info.dli_fname));
    CopyText(entry.loadedImageName, info.dli_fname);
    CopyText(entry.symbolTypeText, "-exported-");
    entry.baseOfImage = reinterpret_cast<uint64_t>(info.dli_fbase);
    if ((symbolName == nullptr || symbolName[0] == '\0') && info.dli_sname != nullptr)
      symbolName = info.dli_sname;
  }

  // Names stay mangled: the demangler allocates, and the heap may be what
  // crashed (c++filt reads them afterwards).
  if (symbolName != nullptr && symbolName[0] != '\0')
  {
    CopyText(entry.name, symbolName);
    return;
  }

  // Code in a known module is not managed code, so its name stays empty and ReportFrame prints a
  // placeholder.
  if (entry.moduleName[0] != '\0')
    return;
  ManagedMethodLookup managed = gManagedLookup.load();
  if (managed != nullptr && managed(address, entry.name, kStackTraceTextSize))
    CopyText(entry.moduleName, "Mono JIT code");
}

// The frames of a walk: libunwind while it has unwind information, then the
// saved frame pointers. Each address goes to the visitor; false from the
// visitor ends the walk.
struct StackWalkState
{
  // Calls visit with the address, whether it is a return address, and a name or null, and returns
  // the number of frames visited, including the one that ended the walk.
  template<typename Visitor>
  static int32_t Walk(const ucontext_t* context, int32_t maxFrames, Visitor&& visit)
  {
    // The cursor works on this copy, so it has to live as long as the walk, and the caller's
    // context stays unchanged.
    ucontext_t copy{};
    unw_cursor_t cursor;
    int32_t result;
    if (context != nullptr)
    {
      copy = *context;
      // The flag tells libunwind that the context is that of an interrupted instruction and not of
      // a call.
      result = unw_init_local2(&cursor, &copy, UNW_INIT_SIGNAL_FRAME);
    }
    else
    {
      unw_getcontext(&copy);
      result = unw_init_local(&cursor, &copy);
    }

    int32_t frames = 0;
    uint64_t framePointer = 0;
    // When libunwind cannot start, the saved registers still give the first address and a frame
    // pointer to follow. Without a context there is nothing to begin from.
    if (result != 0)
    {
      if (context == nullptr)
        return 0;
      framePointer = static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RBP]);
      if (!visit(static_cast<uint64_t>(context->uc_mcontext.gregs[REG_RIP]), false, nullptr))
        return 1;
      frames = 1;
    }
    else
    {
      char name[kStackTraceTextSize];
      while (frames < maxFrames)
      {
        unw_word_t ip = 0, rbp = 0, offset = 0;
        unw_get_reg(&cursor, UNW_REG_IP, &ip);
        // Read before stepping, as it is this frame's pointer that is needed when the step fails.
        unw_get_reg(&cursor, UNW_X86_64_RBP, &rbp);
        const bool named = unw_get_proc_name(&cursor, name, sizeof(name), &offset) == 0;
        // The first address is the current instruction; every later one is a return address.
        if (!visit(ip, frames > 0, named ? name : nullptr))
          return frames + 1;
        ++frames;
        const int32_t step = unw_step(&cursor);
        if (step > 0)
          continue;
        // Zero means the outermost frame was reached, while a negative result means the unwinder
        // is stuck.
        if (step == 0)
          return frames;
        // No unwind information here (JIT code): its caller is found
        // through the saved frame pointer.
        framePointer = rbp;
        break;
      }
    }

    while (frames < maxFrames && framePointer != 0)
    {
      // With frame pointers, the saved pointer of the caller lies at RBP and the return address 8
      // bytes above it. The memory may be damaged, so it is read through ReadMemorySafely and a
      // short read ends the walk.
      uint64_t pair[2];
      if (ReadMemorySafely(framePointer, pair, sizeof(pair)) != sizeof(pair) || pair[1] == 0)
        break;
      if (!visit(pair[1], true, nullptr))
        return frames + 1;
      ++frames;
      // Callers' frames lie higher on the stack; anything else is no chain.
      if (pair[0] <= framePointer)
        break;
      framePointer = pair[0];
    }
    return frames;
  }
};

bool StackTracer::ShowCallstack(const ucontext_t* context, int32_t maxFrames)
{
  uint64_t lastAddress = 0;
  int32_t repetitions = 0;
  int32_t index = 0;
  StackWalkState::Walk(context, maxFrames, [&](uint64_t address, bool returnAddress, const char* name) {
    // Counts the same address in a row: with a limit of 2 it is shown three times, and the fourth
    // ends the walk with an error line. A different address resets the count.
    if (address == lastAddress && ++repetitions > m_MaxRecursionCount)
    {
      ReportHelpError("StackWalk64-Endless-Callstack!", 0, address);
      return false;
    }
    if (address != lastAddress)
      repetitions = 0;
    lastAddress = address;
    DescribeAddress(address, returnAddress, name, m_Entry);
    ReportFrame(index++ == 0 ? kStackFrameFirst : kStackFrameNext, m_Entry);
    return true;
  });
  // Marks the end of the stack; ReportFrame prints nothing for it.
  ReportFrame(kStackFrameLast, m_Entry);
  return true;
}

bool StackTracer::WalkFramePointers(const ucontext_t* context)
{
  // Uses the same walk as ShowCallstack, libunwind first, but with a fixed cap of 100 frames and
  // no check for repeated addresses.
  StackWalkState::Walk(context, 100, [&](uint64_t address, bool returnAddress, const char* name) {
    DescribeAddress(address, returnAddress, name, m_Entry);
    ReportFrame(kStackFrameNext, m_Entry);
    return true;
  });
  return true;
}

void StackTracer::ReportSymbolInit(const char* searchPath, int32_t options, const char* userName)
{
  Line().Append("SymInit: Symbol-SearchPath: '").Append(searchPath).Append("', symOptions: ").AppendDecimal(options);
  m_Line.Append(", UserName: '").Append(userName).Append("'\n");
  Output(m_Line.CString());

  utsname system{};
  int32_t version[3] = {0, 0, 0};
  // If uname fails, the version is printed as 0.0.0.
  if (uname(&system) == 0)
    ParseVersionNumbers(system.release, version, 3);
  Line().Append("OS-Version: ").AppendDecimal(version[0]).Append(".").AppendDecimal(version[1]).Append(".").AppendDecimal(version[2]);
  m_Line.Append(" (").Append(system.version).Append(") 0x0-0x0\n");
  Output(m_Line.CString());
}

void StackTracer::ReportModule(const char* imagePath, const char* moduleName, uint64_t base, uint64_t size, int32_t result,
                               const char* symbolType, const char* symbolFile, uint64_t fileVersion)
{
  Line().Append(imagePath).Append(":").Append(moduleName).Append(" (").AppendHex(base, 16).Append("), size: ");
  m_Line.AppendDecimal(static_cast<int64_t>(size)).Append(" (result: ").AppendDecimal(result).Append("), SymType: '");
  m_Line.Append(symbolType).Append("', PDB: '").Append(symbolFile).Append("'");
  if (fileVersion != 0)
  {
    // Four 16-bit parts, highest first: 0x0001000200030004 prints as 1.2.3.4.
    m_Line.Append(", fileVersion: ").AppendDecimal(fileVersion >> 48).Append(".").AppendDecimal((fileVersion >> 32) & 0xffff);
    m_Line.Append(".").AppendDecimal((fileVersion >> 16) & 0xffff).Append(".").AppendDecimal(fileVersion & 0xffff);
  }
  m_Line.Append("\n");
  Output(m_Line.CString());
}

void StackTracer::ReportFrame(StackFrameKind kind, const StackFrameEntry& entry)
{
  // An address of 0 names no code, so such a frame gives no line.
  if (kind == kStackFrameLast || entry.address == 0)
    return;
  // Takes the most readable name that is filled in. DescribeAddress fills only the plain one, so
  // its frames show the mangled name.
  const char* name = entry.undecoratedFullName[0] != '\0' ? entry.undecoratedFullName
                     : entry.undecoratedName[0] != '\0'   ? entry.undecoratedName
                     : entry.name[0] != '\0'              ? entry.name
                                                          : "(function-name not available)";
  // A typical line reads "(0x0000000000401136) (player): (filename not available): main".
  Line().Append("(0x").AppendHex(entry.address, 16).Append(") ");
  if (entry.lineFileName[0] != '\0')
  {
    m_Line.Append(entry.lineFileName).Append(" (").AppendDecimal(entry.lineNumber).Append("): ");
  }
  else
  {
    m_Line.Append("(").Append(entry.moduleName[0] != '\0' ? entry.moduleName : "(module-name not available)");
    m_Line.Append("): (filename not available): ");
  }
  m_Line.Append(name).Append("\n");
  Output(m_Line.CString());
}

void StackTracer::ReportHelpError(const char* functionName, int32_t errorCode, uint64_t address)
{
  // The error number is whatever the caller passes; nothing is read from the system here.
  Line().Append("ERROR: ").Append(functionName).Append(", GetLastError: ").AppendDecimal(errorCode);
  m_Line.Append(" (Address: ").AppendHex(address, 16).Append(")\n");
  Output(m_Line.CString());
}

void StackTracer::Output(const char* text)
{
  // The text must end in a zero, since its length is measured here. A failed write is ignored, and
  // the trace goes on.
  WriteSignalSafe(STDERR_FILENO, text);
}
