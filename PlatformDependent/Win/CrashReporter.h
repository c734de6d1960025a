#pragma once
// The crash reporter: after a crash it writes a crash folder with the text
// report error.log (the exception, the machine, the registers, the code
// bytes, the raw stack and every loaded module), an index report.ini naming
// the files (UTF-16LE with a byte-order mark, section "BrimoCrashHandler"),
// and whatever the crash callback copies there (the player's log). There is
// no minidump on this platform, so report.ini has no dump entry. The user is
// then told with an "Oops!" box unless the reporter is silent.
//
// The folder "Crash_" + the start time is named at construction and created
// only when a crash is reported: next to the executable (the base folder),
// or, when that cannot be written, in the user's data folder; user-only
// (0700) either way. Everything the report needs is prepared beforehand; the
// report itself is written with system calls into buffers made at
// construction, on the crashing thread, for the first crash only.

#include <vector>
#include "PlatformDependent/Win/CrashSignals.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/SignalSafeText.h"
#include "Runtime/Utilities/LabeledString.h"

class CrashReporter
{
public:
  // Copies files into the crash folder (UTF-8, ends with "/"); answers
  // whether it succeeded. Runs inside the crash handler.
  typedef bool (*CrashCallback)(const char* crashFolder);
  typedef CrashTime (*Clock)();
  struct File
  {
    LabeledString path;
    LabeledString description;
  };

  // handlerProgram null or empty: built-in mode (the folder next to the
  // executable and the message box); else that program is started with the
  // report's path after the report is written.
  CrashReporter(const char* handlerProgram, const char* applicationName, const char* info, const char* baseFolder,
                Clock clock = GetCurrentCrashTime);
  ~CrashReporter();
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;

  void SetCrashCallback(CrashCallback callback, bool silent);
  // Makes the reporter's filter the active crash filter and publishes it.
  void Install();
  bool IsInstalled() const { return m_Installed; }
  void AddFile(const char* path, const char* description);

  // kCrashExecuteHandler when a report was written (0 with a debugger attached).
  int32_t HandleException(const CrashContext& crash);

  const LabeledString& GetApplicationName() const { return m_ApplicationName; }
  const LabeledString& GetBaseFolder() const { return m_BaseFolder; }
  // "Crash_" and the start time.
  const LabeledString& GetFolderName() const { return m_FolderName; }
  // The folder next to the executable, ending with "/".
  const LabeledString& GetCrashFolder() const { return m_CrashFolder; }
  // The folder used when that one cannot be written.
  const LabeledString& GetFallbackCrashFolder() const { return m_FallbackCrashFolder; }
  const std::vector<File>& GetFiles() const { return m_Files; }
  CrashCallback GetCrashCallback() const { return m_Callback; }
  bool IsSilent() const { return m_Silent; }

private:
  friend bool WriteCrashReport(CrashReporter& reporter, const CrashContext& crash);
  bool CreateCrashFolder(SignalSafeText& folder);
  bool WriteReportIndex(const char* folder, const char* timeText);
  bool WriteErrorLog(const char* path, const CrashContext& crash, const char* timeText);
  bool StartHandlerProgram(const char* reportPath);

  LabeledString m_HandlerProgram;
  LabeledString m_ApplicationName;
  LabeledString m_Info;
  LabeledString m_BaseFolder;
  LabeledString m_FolderName;
  LabeledString m_CrashFolder;
  LabeledString m_FallbackCrashFolder;
  LabeledString m_ExecutablePath;
  LabeledString m_UserName;
  Clock m_Clock;
  std::vector<File> m_Files;
  CrashCallback m_Callback = nullptr;
  bool m_Silent = false;
  bool m_Installed = false;
  CrashFilter m_PreviousFilter = nullptr;
  // Scratch space of the report, made before any crash.
  std::vector<char> m_Scratch;
  std::vector<char16_t> m_WideScratch;
};

// The crash reporter's filter: no report for a breakpoint, without a
// published reporter or with a debugger attached.
int32_t CrashReportFilter(const CrashContext& crash);
// Writes the report; true when it was written (the process then ends).
bool WriteCrashReport(CrashReporter& reporter, const CrashContext& crash);
// The installed reporter (null when none).
CrashReporter* GetInstalledCrashReporter();

// Copies a file into a folder under its own name with system calls only;
// for crash callbacks.
bool CopyFileIntoCrashFolder(const char* sourcePath, const char* crashFolder);

// Whether a debugger (tracer) is attached to this process.
bool IsDebuggerAttached();

// The stack dump of error.log: the 32-bit words from `address` on, four to a
// line ("0x%016x: ", each word "%08x ", nine spaces per missing word, then
// the line's bytes as characters), and an empty line; memory that cannot be
// read ends it with "Exception encountered during stack dump.".
void AppendStackDump(SignalSafeText& text, uint64_t address, size_t wordCount);
