/*
 * Writes a crash report folder holding report.ini and error.log, at most once per process. Install
 * registers CrashReportFilter, which looks up the installed reporter and calls WriteCrashReport;
 * that creates the folder, writes both files, then starts the handler program or shows a message.
 * The constructor prepares paths, names and scratch buffers in advance, so the crash path can
 * format its texts into fixed buffers. When the report cannot be completed, the folder is removed
 * and the filter returns kCrashContinueSearch.
 */
#include "PlatformDependent/Win/CrashReporter.h"
#include "PlatformDependent/Win/PrivateFolder.h"
#include "PlatformDependent/Win/StackTracer.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Utilities/GUID.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/UTF8.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Null while no reporter is installed; the filter then passes the crash on.
std::atomic<CrashReporter*> gInstalledReporter{nullptr};
// Set by the first report and never cleared, so a crash inside the reporting code, or in another
// thread meanwhile, does not start a second report.
std::atomic<bool> gReported{false};

// Room for a full stack dump: 2048 words make 512 lines of at most 74 characters, 37888 bytes,
// plus the closing line end.
const size_t kScratchSize = 64 * 1024;
// A word is four bytes, so at most 8192 bytes of stack are shown.
const size_t kMaxStackWords = 2048;
const uint64_t kUserAddressSpace = uint64_t(1) << 47;

// Crashes inside these modules are not ours to report.
const char* const kIgnoredModules[] = {
  "iexplore.exe", "firefox.exe", "Flash9.ocx", "ntdll.dll", "Explorer.EXE", "QuickTimeH264.qtx", "wmnetmgr.dll",
  "RPCRT4.dll", "mshtml.dll", "ieframe.dll", "dirapi.dll", "mswsock.dll", "ole32.dll", "Download.dll", "WebHelper.dll",
  "AcroIEHelper.dll", "Shockwave 3d Asset.x32", "Flash9b.ocx", "Flash9c.ocx", "Flash9d.ocx", "Flash9e.ocx",
  "Flash9f.ocx", "Flash9g.ocx",
};

// Returns a pointer into path: "/usr/lib/libm.so" gives "libm.so", and a path without a slash
// comes back whole.
const char* LastPathComponent(const char* path)
{
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

LabeledString UserDataHome()
{
  return GetXdgUserFolder("XDG_DATA_HOME", ".local/share");
}

// Empties a folder before removing it, because rmdir takes only empty ones. Errors are ignored:
// whatever cannot be deleted stays, together with the folders above it.
void RemoveFolderTree(const char* path, int32_t depth)
{
  // A crash folder holds files, perhaps a folder or two; never follow links.
  if (depth > 8)
    return;
  if (DIR* folder = opendir(path))
  {
    while (dirent* entry = readdir(folder))
    {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
        continue;
      char child[4096];
      SignalSafeText childPath(child, sizeof(child));
      childPath.Append(path).Append("/").Append(entry->d_name);
      struct stat info{};
      // lstat describes a link itself, so a link to a folder is unlinked and its target left
      // alone.
      if (lstat(child, &info) == 0 && S_ISDIR(info.st_mode))
        RemoveFolderTree(child, depth + 1);
      else
        unlink(child);
    }
    closedir(folder);
  }
  rmdir(path);
}

// error.log goes out through an 8 KB buffer, emptied when it holds more than
// 7 KB before the next piece.
class CrashLogWriter
{
public:
  explicit CrashLogWriter(int fd) : m_Fd(fd) {}
  ~CrashLogWriter() { Flush(); }
  // One piece buffer is shared: the text built here must be committed before the next call to
  // Piece clears it.
  SignalSafeText& Piece()
  {
    m_Piece.Clear();
    return m_Piece;
  }
  void Commit() { Write(m_Piece.View()); }
  void Write(std::string_view text)
  {
    // After this test at most 7168 bytes are in use, so a committed piece, 1024 at most, still
    // fits in the 8192.
    if (m_Used > 7168)
      Flush();
    if (m_Used + text.size() > sizeof(m_Buffer))
    {
      // Longer texts such as a full stack dump bypass the buffer; flushing before them keeps the
      // file in order.
      Flush();
      WriteSignalSafe(m_Fd, text);
      return;
    }
    memcpy(m_Buffer + m_Used, text.data(), text.size());
    m_Used += text.size();
  }
  void Flush()
  {
    WriteSignalSafe(m_Fd, std::string_view(m_Buffer, m_Used));
    m_Used = 0;
  }

private:
  int m_Fd;
  char m_Buffer[8192];
  size_t m_Used = 0;
  char m_PieceBuffer[1024];
  SignalSafeText m_Piece{m_PieceBuffer, sizeof(m_PieceBuffer)};
};

// A started megabyte counts in full: 1 byte gives 1, 1048577 bytes give 2.
int64_t MegabytesRoundedUp(uint64_t bytes)
{
  return static_cast<int64_t>((bytes + (1 << 20) - 1) >> 20);
}

// The VmSize of this process in bytes, from /proc/self/statm (pages).
uint64_t ProcessVirtualSize()
{
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return 0;
  char text[64];
  ssize_t count = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (count <= 0)
    return 0;
  text[count] = '\0';
  // strtoull stops at the first blank, so only the leading number, the total page count, is used:
  // 1000 pages of 4096 bytes give 4096000.
  return strtoull(text, nullptr, 10) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

struct ModuleListState
{
  CrashLogWriter* writer;
  int32_t number;
  int32_t utcOffset;
};

// Callback for EnumerateLoadedModules; data is the ModuleListState that carries the writer and the
// running number from one module to the next.
void WriteModule(const LoadedModule& module, void* data)
{
  auto& state = *static_cast<ModuleListState*>(data);
  CrashLogWriter& writer = *state.writer;
  struct stat info{};
  // A path that stat cannot resolve is still listed, with size 0 and an empty time.
  const bool known = stat(module.path, &info) == 0;
  writer.Piece().Append("Module ").AppendDecimal(++state.number).Append("\r\n");
  writer.Commit();
  writer.Piece().Append(module.path).Append("\r\n");
  writer.Commit();
  writer.Piece().Append("Image Base: 0x").AppendHex(module.base, 16).Append("  Image Size: 0x").AppendHex(module.end - module.base, 16).Append("\r\n");
  writer.Commit();
  SignalSafeText& line = writer.Piece().Append("File Size:  ").AppendDecimal(known ? info.st_size : 0, 10, true).Append("  File Time:  ");
  if (known)
    AppendCrashDateTime(line, CrashTime{static_cast<int64_t>(info.st_mtime), state.utcOffset});
  line.Append("\r\n");
  writer.Commit();
  // Shared objects carry no version resource: the version block stays empty.
  writer.Write("Version:\r\n   Company:    \r\n   Product:    \r\n   FileDesc:   \r\n");
  writer.Write("   FileVer:    0.0.0.0\r\n   ProdVer:    0.0.0.0\r\n\r\n");
}

// report.ini: UTF-16LE lines "Key=Value\r\n" after the byte-order mark.
class ReportIndexWriter
{
public:
  ReportIndexWriter(int fd, char16_t* scratch, size_t capacity) : m_Fd(fd), m_Scratch(scratch), m_Capacity(capacity) {}
  bool Ok() const { return m_Ok; }
  // Converts in rounds: when the scratch is full the converter stops, the units go out and the
  // loop resumes at source. A failed write clears m_Ok, which ends this call and turns later ones
  // into no-ops.
  void Raw(std::string_view utf8)
  {
    const uint8_t* source = reinterpret_cast<const uint8_t*>(utf8.data());
    const uint8_t* end = source + utf8.size();
    while (source < end && m_Ok)
    {
      char16_t* target = m_Scratch;
      UtfConversionResult result = Utf8ToUtf16(&source, end, &target, m_Scratch + m_Capacity, true);
      if (result == kUtfSourceIllegal || result == kUtfSourceExhausted)
      {
        // An ill-formed byte becomes U+FFFD; the rest goes on.
        *target++ = u'\xFFFD';
        // Skipping exactly one byte guarantees progress and lets the conversion pick up again at
        // the next valid character.
        ++source;
      }
      m_Ok = WriteSignalSafe(m_Fd, std::string_view(reinterpret_cast<const char*>(m_Scratch),
                                                    static_cast<size_t>(target - m_Scratch) * sizeof(char16_t)));
    }
  }
  void Entry(std::string_view key, std::string_view value)
  {
    Raw(key);
    Raw("=");
    Raw(value);
    Raw("\r\n");
  }

private:
  int m_Fd;
  char16_t* m_Scratch;
  size_t m_Capacity;
  bool m_Ok = true;
};

void AppendFileKey(SignalSafeText& key, const char* prefix, int32_t number)
{
  key.Clear();
  key.Append(prefix).AppendDecimal(number, 2, false, true);
}
}

// Prints up to four words per line, first as hex and then as characters. Six words at 0x1000 make
// one full line and a second at 0x1010 with two words.
void AppendStackDump(SignalSafeText& text, uint64_t address, size_t wordCount)
{
  for (size_t first = 0; first < wordCount; first += 4)
  {
    const size_t count = wordCount - first < 4 ? wordCount - first : 4;
    const uint64_t lineAddress = address + first * 4;
    uint32_t words[4] = {0, 0, 0, 0};
    // A short read means the range leaves readable memory; the dump ends there with a note instead
    // of faulting inside the crash handling.
    if (ReadMemorySafely(lineAddress, words, count * 4) != count * 4)
    {
      text.Append("Exception encountered during stack dump.\r\n");
      return;
    }
    text.Append("0x").AppendHex(lineAddress, 16).Append(": ");
    // A missing word is padded with nine blanks, the width of eight digits and a space, so the
    // characters stay in their column.
    for (size_t i = 0; i < 4; ++i)
    {
      if (i < count)
        text.AppendHex(words[i], 8).Append(" ");
      else
        text.AppendRepeated(' ', 9);
    }
    // The characters follow memory order, while the hex shows values: on little-endian x86-64,
    // bytes 41 42 43 44 appear as the word 44434241 and as ABCD.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(words);
    for (size_t i = 0; i < count * 4; ++i)
    {
      const unsigned char c = bytes[i];
      // Control bytes would break the line layout and bytes from 127 up are not printable ASCII,
      // so both become dots.
      const char shown = c < 32 || c >= 127 ? '.' : static_cast<char>(c);
      text.Append(std::string_view(&shown, 1));
    }
    text.Append("\r\n");
  }
  text.Append("\r\n");
}

// The kernel names the tracing process under TracerPid, with 0 for none. An unreadable status file
// counts as no debugger.
bool IsDebuggerAttached()
{
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char text[4096];
  ssize_t count = read(fd, text, sizeof(text) - 1);
  close(fd);
  if (count <= 0)
    return false;
  text[count] = '\0';
  const char* tracer = strstr(text, "TracerPid:");
  // Ten is the length of "TracerPid:"; strtol skips the blank space behind it.
  return tracer != nullptr && strtol(tracer + 10, nullptr, 10) != 0;
}

// Leaves the destination untouched when the source cannot be opened or is the same file. A failure
// during the copy returns false with a partial file in place.
bool CopyFileIntoCrashFolder(const char* sourcePath, const char* crashFolder)
{
  if (sourcePath == nullptr || sourcePath[0] == '\0' || crashFolder == nullptr)
    return false;
  char destination[4096];
  SignalSafeText path(destination, sizeof(destination));
  path.Append(crashFolder);
  if (path.Size() != 0 && path.View().back() != '/')
    path.Append("/");
  path.Append(LastPathComponent(sourcePath));
  int source = open(sourcePath, O_RDONLY | O_CLOEXEC);
  if (source < 0)
    return false;
  // Copying a file onto itself would empty it.
  struct stat sourceInfo{}, targetInfo{};
  // Device and inode together identify a file, so the test also sees through links and differently
  // spelled paths. It has to come before the open with O_TRUNC.
  if (fstat(source, &sourceInfo) != 0 ||
      (stat(destination, &targetInfo) == 0 && sourceInfo.st_dev == targetInfo.st_dev && sourceInfo.st_ino == targetInfo.st_ino))
  {
    close(source);
    return false;
  }
  int target = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  bool ok = target >= 0;
  char chunk[8192];
  ssize_t count;
  // End of file, a count of 0, ends the loop with ok kept. A read interrupted by a signal is
  // repeated; another error or a failed write clears ok.
  while (ok && (count = read(source, chunk, sizeof(chunk))) != 0)
  {
    if (count < 0 && errno == EINTR)
      continue;
    ok = count > 0 && WriteSignalSafe(target, std::string_view(chunk, static_cast<size_t>(count)));
  }
  close(source);
  if (target >= 0)
    close(target);
  return ok;
}

CrashReporter::CrashReporter(const char* handlerProgram, const char* applicationName, const char* info,
                             const char* baseFolder, Clock clock)
  : m_HandlerProgram(handlerProgram != nullptr ? handlerProgram : "")
  , m_ApplicationName(applicationName != nullptr ? applicationName : "")
  , m_Info(info != nullptr ? info : "")
  , m_BaseFolder(baseFolder != nullptr ? baseFolder : "")
  , m_Clock(clock != nullptr ? clock : GetCurrentCrashTime)
  , m_Scratch(kScratchSize)
  , m_WideScratch(4096)
{
  // Two layouts: without a handler program the folder is named by time inside baseFolder, with a
  // fallback in the user's data folder; with one it is a uniquely named temporary folder and there
  // is no fallback.
  if (m_HandlerProgram.empty())
  {
    char name[64];
    SignalSafeText folderName(name, sizeof(name));
    folderName.Append("Crash_");
    // This is the time of construction, not of the crash, which WriteCrashReport reads separately.
    AppendCrashDateTime(folderName, m_Clock());
    m_FolderName = folderName.CString();
    m_CrashFolder = AppendPathName(m_BaseFolder, m_FolderName) + "/";
    LabeledString dataHome = UserDataHome();
    if (!dataHome.empty())
      m_FallbackCrashFolder = AppendPathName(AppendPathName(dataHome, "Brimo/Crashes"), m_FolderName) + "/";
  }
  else
  {
    const char* temp = getenv("TMPDIR");
    // A relative TMPDIR would depend on the working directory at the time of the crash, so only an
    // absolute one is used.
    LabeledString tempFolder = temp != nullptr && temp[0] == '/' ? temp : "/tmp";
    m_FolderName = "crash_" + GUIDToString(GenerateGUID());
    m_CrashFolder = AppendPathName(tempFolder, m_FolderName) + "/";
  }
  m_ExecutablePath = GetApplicationPath();
  if (m_ExecutablePath.empty())
    m_ExecutablePath = "Unknown";
  passwd entry{};
  passwd* found = nullptr;
  char buffer[1024];
  // getpwuid_r also returns 0 when the user has no entry, hence the test of found as well.
  m_UserName = getpwuid_r(getuid(), &entry, buffer, sizeof(buffer), &found) == 0 && found != nullptr ? found->pw_name : "Unknown";
}

CrashReporter::~CrashReporter()
{
  // The exchange clears the pointer only if it still names this object, so a reporter installed
  // later stays. It writes to its first argument on failure, hence the local copy.
  CrashReporter* self = this;
  gInstalledReporter.compare_exchange_strong(self, nullptr);
}

void CrashReporter::SetCrashCallback(CrashCallback callback, bool silent)
{
  m_Callback = callback;
  m_Silent = silent;
}

// The pointer is published last: a crash between the two steps finds the previous value, null for
// a first install, and not a half-prepared reporter.
void CrashReporter::Install()
{
  PrepareStackTracer();
  m_PreviousFilter = SetCrashFilter(CrashReportFilter);
  m_Installed = true;
  gInstalledReporter.store(this);
}

// Only lists the path in report.ini; the file itself is not copied. Files added after the index is
// written do not appear.
void CrashReporter::AddFile(const char* path, const char* description)
{
  m_Files.push_back(File{path != nullptr ? path : "", description != nullptr ? description : ""});
}

// Direct entry for a caller that already holds a context; unlike the filter it needs no installed
// reporter and does not pass over SIGTRAP.
int32_t CrashReporter::HandleException(const CrashContext& crash)
{
  if (IsDebuggerAttached())
    return kCrashContinueSearch;
  return WriteCrashReport(*this, crash) ? kCrashExecuteHandler : kCrashContinueSearch;
}

CrashReporter* GetInstalledCrashReporter()
{
  return gInstalledReporter.load();
}

int32_t CrashReportFilter(const CrashContext& crash)
{
  CrashReporter* reporter = gInstalledReporter.load();
  // SIGTRAP is what a breakpoint raises, so it is passed on rather than reported, as is any crash
  // while a debugger is attached.
  if (crash.signalNumber == SIGTRAP || reporter == nullptr || IsDebuggerAttached())
    return kCrashContinueSearch;
  return WriteCrashReport(*reporter, crash) ? kCrashExecuteHandler : kCrashContinueSearch;
}

// On success folder holds the path actually used, including its closing slash, so callers append
// file names directly.
bool CrashReporter::CreateCrashFolder(SignalSafeText& folder)
{
  folder.Clear();
  folder.Append(m_CrashFolder);
  // A folder that is already there must be this user's own.
  if (mkdir(m_CrashFolder.c_str(), 0700) == 0 || (errno == EEXIST && IsUserOnlyFolder(m_CrashFolder.c_str())))
    return true;
  if (m_FallbackCrashFolder.empty())
    return false;
  // Taken when the first folder cannot be made, for example because its parent is read-only.
  folder.Clear();
  folder.Append(m_FallbackCrashFolder);
  return CreateUserOnlyFolders(m_FallbackCrashFolder.c_str());
}

// Lists error.log as the first file before that log is written; WriteCrashReport removes the whole
// folder if the log then fails.
bool CrashReporter::WriteReportIndex(const char* folder, const char* timeText)
{
  char path[4096];
  SignalSafeText reportPath(path, sizeof(path));
  reportPath.Append(folder).Append("report.ini");
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  // Goes out directly, since Raw would take these bytes for ill-formed UTF-8.
  WriteSignalSafe(fd, "\xFF\xFE");
  ReportIndexWriter index(fd, m_WideScratch.data(), m_WideScratch.size());
  index.Raw("[BrimoCrashHandler]\r\n");
  index.Entry("AppName", m_ApplicationName);
  index.Entry("Info", m_Info);
  index.Entry("FilesPath", folder);

  char keyBuffer[32];
  SignalSafeText key(keyBuffer, sizeof(keyBuffer));
  char valueBuffer[4096];
  SignalSafeText value(valueBuffer, sizeof(valueBuffer));
  int32_t number = 1;
  AppendFileKey(key, "File", number++);
  value.Append(folder).Append("error.log|Error log");
  index.Entry(key.View(), value.View());
  index.Entry("Time", timeText);
  for (const File& file : m_Files)
  {
    AppendFileKey(key, "File", number++);
    value.Clear();
    value.Append(file.path).Append("|").Append(file.description);
    index.Entry(key.View(), value.View());
  }
  const bool ok = index.Ok();
  close(fd);
  return ok;
}

bool CrashReporter::WriteErrorLog(const char* path, const CrashContext& crash, const char* timeText)
{
  // O_SYNC makes each write wait for the disk, so the writer's buffer also saves many slow small
  // writes.
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_SYNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  CrashLogWriter writer(fd);
  const CrashRegisters registers = GetCrashRegisters(crash);
  const uint32_t code = GetCrashExceptionCode(crash);
  Dl_info info{};
  const char* module = "Unknown";
  // dladdr maps the instruction pointer to its module. A jump to an address outside the loaded
  // modules finds none and leaves "Unknown".
  if (dladdr(reinterpret_cast<void*>(registers.rip), &info) != 0 && info.dli_fname != nullptr && info.dli_fname[0] != '\0')
    module = LastPathComponent(info.dli_fname);

  writer.Piece().Append(m_ApplicationName).Append(" [version: ").Append(m_Info).Append("]\r\n\r\n");
  writer.Commit();
  writer.Piece().Append(module).Append(" caused ").Append(GetExceptionDescription(code)).Append(" (0x").AppendHex(code, 8).Append(")\r\n");
  writer.Commit();
  writer.Piece().Append("  in module ").Append(module).Append(" at ").AppendHex(registers.cs, 4).Append(":").AppendHex(registers.rip, 16).Append(".\r\n\r\n");
  writer.Commit();

  writer.Piece().Append("Error occurred at ").Append(timeText).Append(".\r\n");
  writer.Commit();
  writer.Piece().Append(m_ExecutablePath).Append(", run by ").Append(m_UserName).Append(".\r\n");
  writer.Commit();
  struct sysinfo memory{};
  if (sysinfo(&memory) == 0)
  {
    const uint64_t unit = memory.mem_unit != 0 ? memory.mem_unit : 1;
    // Available counts free memory and buffers but not the page cache. With 16 GB total and 4 GB
    // available, the share below is 12 * 100 / 16 = 75.
    const uint64_t total = memory.totalram * unit, available = (memory.freeram + memory.bufferram) * unit;
    const uint64_t swapTotal = memory.totalswap * unit, swapFree = memory.freeswap * unit;
    const uint64_t used = ProcessVirtualSize();
    writer.Piece().AppendDecimal(total != 0 ? static_cast<int64_t>((total - available) * 100 / total) : 0).Append("% memory in use.\r\n");
    writer.Commit();
    writer.Piece().AppendDecimal(MegabytesRoundedUp(total)).Append(" MB physical memory [").AppendDecimal(MegabytesRoundedUp(available)).Append(" MB free].\r\n");
    writer.Commit();
    // The paging file figures are memory and swap added together.
    writer.Piece().AppendDecimal(MegabytesRoundedUp(total + swapTotal)).Append(" MB paging file [").AppendDecimal(MegabytesRoundedUp(available + swapFree)).Append(" MB free].\r\n");
    writer.Commit();
    // The space is 2^47 bytes, or 134217728 MB. The comparison keeps a larger used size from
    // wrapping the unsigned subtraction.
    writer.Piece().AppendDecimal(MegabytesRoundedUp(kUserAddressSpace)).Append(" MB user address space [").AppendDecimal(MegabytesRoundedUp(used < kUserAddressSpace ? kUserAddressSpace - used : 0)).Append(" MB free].\r\n");
    writer.Commit();
  }

  bool write = false;
  uint64_t address = 0;
  if (GetAccessViolation(crash, write, address))
  {
    writer.Piece().Append(write ? "Write to" : "Read from").Append(" location ").AppendHex(address, 16).Append(" caused an access violation.\r\n");
    writer.Commit();
  }

  writer.Write("\r\nContext:\r\n");
  // The labels are the 32-bit names, the values the full 64-bit registers: EDI shows rdi and EIP
  // shows rip.
  writer.Piece().Append("EDI:    0x").AppendHex(registers.rdi, 16).Append("  ESI: 0x").AppendHex(registers.rsi, 16).Append("  EAX:   0x").AppendHex(registers.rax, 16).Append("\r\n");
  writer.Commit();
  writer.Piece().Append("EBX:    0x").AppendHex(registers.rbx, 16).Append("  ECX: 0x").AppendHex(registers.rcx, 16).Append("  EDX:   0x").AppendHex(registers.rdx, 16).Append("\r\n");
  writer.Commit();
  writer.Piece().Append("EIP:    0x").AppendHex(registers.rip, 16).Append("  EBP: 0x").AppendHex(registers.rbp, 16).Append("  SegCs: 0x").AppendHex(registers.cs, 16).Append("\r\n");
  writer.Commit();
  writer.Piece().Append("EFlags: 0x").AppendHex(registers.eflags, 16).Append("  ESP: 0x").AppendHex(registers.rsp, 16).Append("  SegSs: 0x").AppendHex(registers.ss, 16).Append("\r\n");
  writer.Commit();

  SignalSafeText& bytes = writer.Piece().Append("\r\nBytes at CS:EIP:\r\n");
  for (uint64_t i = 0; i < 16; ++i)
  {
    unsigned char byte = 0;
    if (ReadMemorySafely(registers.rip + i, &byte, 1) == 1)
      bytes.AppendHex(byte, 2).Append(" ");
    else
      bytes.Append("?? ");
  }
  writer.Commit();

  writer.Write("\r\n\r\nStack:\r\n");
  const uint64_t stackBase = GetStackBase(registers.rsp);
  uint64_t words = kMaxStackWords;
  // Stops at the stack's base: 400 bytes above rsp give 100 words, or 25 lines. With no base above
  // rsp the limit of 2048 stays, and a failing read ends the dump.
  if (stackBase > registers.rsp && (stackBase - registers.rsp) / 4 < words)
    words = (stackBase - registers.rsp) / 4;
  // Built in the scratch buffer, as a full dump is far larger than the writer's piece buffer.
  SignalSafeText dump(m_Scratch.data(), m_Scratch.size());
  AppendStackDump(dump, registers.rsp, static_cast<size_t>(words));
  writer.Write(dump.View());

  // The clock is asked once for its offset, so the file times of all modules share one zone.
  ModuleListState modules{&writer, 0, m_Clock().utcOffset};
  EnumerateLoadedModules(WriteModule, &modules);
  writer.Write("\r\n== [end of error.log] ==\r\n");
  // Must come before close: the writer's destructor flushes only after the descriptor is gone, and
  // by then the buffer has to be empty.
  writer.Flush();
  close(fd);
  return true;
}

// True means the program was started; its end is not awaited. It gets the report path as its only
// argument and inherits the environment.
bool CrashReporter::StartHandlerProgram(const char* reportPath)
{
  char* const arguments[] = {const_cast<char*>(m_HandlerProgram.c_str()), const_cast<char*>(reportPath), nullptr};
  pid_t child = 0;
  return posix_spawn(&child, m_HandlerProgram.c_str(), nullptr, nullptr, arguments, environ) == 0;
}

bool WriteCrashReport(CrashReporter& reporter, const CrashContext& crash)
{
  // The exchange lets exactly one caller through, even when threads crash together. The one report
  // is spent even if a step below fails.
  if (gReported.exchange(true))
    return false;

  const CrashRegisters registers = GetCrashRegisters(crash);
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(registers.rip), &info) != 0 && info.dli_fname != nullptr)
  {
    const char* module = LastPathComponent(info.dli_fname);
    for (const char* ignored : kIgnoredModules)
    {
      // Compared without regard to case, so "NTDLL.DLL" matches too.
      if (strcasecmp(module, ignored) == 0)
        return false;
    }
  }

  char folderBuffer[4096];
  SignalSafeText folder(folderBuffer, sizeof(folderBuffer));
  if (!reporter.CreateCrashFolder(folder))
    return false;
  // The folder exists by now and the index is not written yet, so files the callback registers
  // with AddFile are still listed.
  if (reporter.m_Callback != nullptr)
    reporter.m_Callback(folder.CString());

  char timeBuffer[64];
  SignalSafeText timeText(timeBuffer, sizeof(timeBuffer));
  // One text serves both files, so report.ini and error.log agree on the time.
  AppendCrashDateTime(timeText, reporter.m_Clock());

  char pathBuffer[4096];
  SignalSafeText errorLogPath(pathBuffer, sizeof(pathBuffer));
  errorLogPath.Append(folder.View()).Append("error.log");
  if (!reporter.WriteReportIndex(folder.CString(), timeText.CString()) ||
      !reporter.WriteErrorLog(errorLogPath.CString(), crash, timeText.CString()))
  {
    // Takes away whatever was written so far, so a returned false leaves no half-finished report
    // for someone to find.
    RemoveFolderTree(folder.CString(), 0);
    return false;
  }

  if (!reporter.m_HandlerProgram.empty())
  {
    char reportBuffer[4096];
    SignalSafeText reportPath(reportBuffer, sizeof(reportBuffer));
    reportPath.Append(folder.View()).Append("report.ini");
    if (!reporter.StartHandlerProgram(reportPath.CString()))
    {
      // The temporary folder was meant for the handler program; with none running to pick it up,
      // it is removed too.
      RemoveFolderTree(folder.CString(), 0);
      return false;
    }
  }
  else if (!reporter.m_Silent)
  {
    // Silent mode drops only this message; the report is already written at this point.
    char messageBuffer[4096];
    SignalSafeText message(messageBuffer, sizeof(messageBuffer));
    // Outside the executable's folder the user needs the whole path.
    const bool nextToExecutable = folder.View() == std::string_view(reporter.m_CrashFolder);
    message.Append("The game crashed.\nThe crash report folder named \"");
    message.Append(nextToExecutable ? std::string_view(reporter.m_FolderName) : folder.View());
    message.Append("\" next to game executable.\nIt would be great if you'd send it to the developer of the game!");
    MessageBoxA(nullptr, message.CString(), "Oops!", MB_OK | MB_ICONERROR);
  }
  return true;
}
