#pragma once
// Fatal start-up errors. Start-up and device code collect human-readable error
// details while they work; when the player cannot go on, ShowFatalErrorAndExit
// shows the "Error" dialog with one sentence and everything collected so far,
// then ends the process with exit code 1.

#include <cstdint>

// Formats the text (at most 2047 characters), writes it to the log and appends
// it to the error details, after "\r\n" when they are not empty.
void AppendErrorDetails(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The details collected so far ("" when none).
const char* GetErrorDetails();
void ClearErrorDetails();

// Shows the "Error" dialog (unless the silent-crash flag is set) and ends the
// process with exit code 1.
[[noreturn]] void ShowFatalErrorAndExit(const char* message);

// --- The internal crash handler ----------------------------------------------
// After a crash the handler writes "Crash!!!", the loaded modules and a
// symbolic stack trace of the crashing thread into the log, then hands the
// crash to the installed crash reporter, which writes the crash folder.
struct CrashContext;

// Makes InternalCrashFilter the active crash filter; WinMain calls it after
// installing the crash reporter, so this one sees every crash first.
void InstallInternalCrashHandler();
int32_t InternalCrashFilter(const CrashContext& crash);

namespace winutils
{
// The trace, then the reporter's answer when callReporter is set and a
// reporter is installed; 0 (continue the search) otherwise. A crash inside
// the trace ends the trace and the report goes on; a crash while the report
// is written is not handled again.
int32_t ProcessInternalCrash(const CrashContext& crash, bool callReporter);
}
