#pragma once
// LogMessage: the one diagnostics function of the engine. Every entry carries
// the source file and line; the mode bits say what kind of entry it is. An
// entry goes to the log stream (the log file or standard output), to the extra
// sinks (the cleaned log) and to the managed log callback of the game's
// scripts. A log call made on a thread that is already writing an entry (from a
// sink, the callback or the stream writer) is dropped, so logging never
// recurses.

#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include "Runtime/Utilities/LabeledString.h"

enum LogMode : int32_t
{
  kLogModeError = 0x1,
  kLogModeAssert = 0x2,
  kLogModeLog = 0x4,
  kLogModeWarning = 0x200,
  kLogModeScriptError = 0x804,
  kLogModeFatal = 0x8011,
  kLogModeException = 0x20000
};

// What the managed log callback and the sinks are told about an entry.
enum LogType : int32_t
{
  kLogTypeError = 0,
  kLogTypeAssert = 1,
  kLogTypeWarning = 2,
  kLogTypeLog = 3,
  kLogTypeException = 4
};

// How the stream writer was asked to write (LogPrintf writes kLogOutputPlain).
enum LogOutputKind : int32_t
{
  kLogOutputError = 0,
  kLogOutputAssert = 1,
  kLogOutputWarning = 2,
  kLogOutputLog = 3,
  kLogOutputPlain = 5
};

LogType LogModeToLogType(int32_t mode);
LogOutputKind LogModeToOutputKind(int32_t mode);

// One entry: the mode decides its type; instanceID and identifier travel with it.
void LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                int32_t instanceID = 0, int32_t identifier = 0);
void LogMessageString(const LabeledString& message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                      int32_t instanceID = 0, int32_t identifier = 0);

// How many fatal-mode entries this thread has asked to log, written or
// dropped. The readers of stored data report corrupted data in fatal mode, so
// a caller that compares the count before and after a load learns whether
// the load reported corruption.
uint32_t GetThreadFatalLogCount();

// The writer under LogMessage, for entries that carry stack traces (managed
// exceptions): the processed trace goes to the managed callback, the raw trace
// into the log after the message. Either trace may be null. No pre-process hook.
void WriteLogEntry(const char* message, const char* processedStackTrace, const char* rawStackTrace,
                   int32_t errorNum, const char* file, int32_t line, int32_t mode,
                   int32_t instanceID = 0, int32_t identifier = 0);

// Plain formatted text to the log stream (no file or line), flushed.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The stream writer: opens the stream when needed, prints, flushes.
void LogOutputV(LogOutputKind kind, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
// Each non-empty line of text through LogPrintf("%s\n") (compiler output and the like).
void LogMultilineText(const char* text);

// printf into a 10240-byte buffer (longer output is cut).
LabeledString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf through a buffer of bufferSize bytes (at most the default): longer
// output is cut to bufferSize - 1 characters.
inline constexpr size_t kFormatStringBufferSize = 10240;
LabeledString VFormatString(const char* format, va_list args, size_t bufferSize = kFormatStringBufferSize) __attribute__((format(printf, 1, 0)));

// --- The log stream --------------------------------------------------------
// Store the log file path; returns the path in effect. A non-empty path is
// replaced by the environment variable BRIMO_LOG_FILE when that is set and not
// empty. An empty path (-nolog) means no log file; the variable is then not read.
// The caller deletes the file at start-up if it wants a fresh log.
LabeledString InitLogFilePath(const char* path);
const LabeledString& GetLogFilePath();

// The current log stream. Until one is chosen: standard output while the
// player settings are not loaded; once they are, the log file (standard
// streams redirected into it) when the settings ask for a player log, else
// standard output.
FILE* GetLogFileHandle();

// Point standard output and standard error at the log file (append mode,
// unbuffered) when a path is set; on any failure the redirection is undone.
// The current stream becomes standard output either way.
FILE* RedirectStdOutToLogFile();

// Start-up ends before the player settings were read: while a log path is
// set and no stream was chosen, the log file opens now (as the settings'
// default asks) and receives what was written so far. Otherwise nothing.
void KeepEarlyLogInLogFile();

// Forget the current stream and point standard output and standard error back
// where they were. The player calls it at exit.
void CloseLogFile();

// While the standard streams go to the log file: copies its last bytes (at
// most maxBytes) to the standard error the process had before, so that the
// reason of an abort (the managed runtime writes its own to standard error)
// still reaches whoever started the process. Safe in a signal handler.
void EchoLogTailToOriginalStdErr(size_t maxBytes);

// Whether the player settings exist and ask for a player log: the shell
// installs the query once it owns the settings; without one the settings count
// as not loaded yet.
enum PlayerLogSetting : int32_t
{
  kPlayerLogSettingsNotLoaded = 0,
  kPlayerLogOff = 1,
  kPlayerLogOn = 2
};
typedef PlayerLogSetting (*PlayerLogSettingQuery)();
void SetPlayerLogSettingQuery(PlayerLogSettingQuery query);

// --- Sinks and callbacks ---------------------------------------------------
// Managed log callback: (message, stack trace, log type). Runs only on the main
// thread unless anyThread is set. Null removes it.
typedef void (*LogCallback)(const char* message, const char* stackTrace, int32_t type);
void SetLogCallback(LogCallback callback, bool anyThread = false);

// Extra sinks: called with (log type, format, arguments) for every entry.
typedef void (*LogEntryHandler)(LogType type, const char* format, va_list args);
void AddLogSink(LogEntryHandler sink);
// Engine shut-down: drops every sink.
void CleanupLogSinks();

// -cleanedLogFile: every entry's message (with its error number) goes to the
// stream too, flushed. Null stops it.
void SetCleanedLogFile(FILE* stream);

// Rewrites message, stack trace and file of an entry before LogMessage writes
// it (the script manager points entries at script files). Null removes it.
typedef void (*LogPreprocessCallback)(LabeledString& message, LabeledString& stackTrace, LabeledString& file);
void SetLogPreprocessCallback(LogPreprocessCallback callback);

#define ErrorString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeError)
#define ErrorStringObject(msg, instanceID) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeWarning)
#define WarningStringObject(msg, instanceID) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeWarning, (instanceID))
#define LogString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeLog)
#define AssertString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeAssert)
#define FatalErrorString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeFatal)
#define AssertIf(cond) do { if (cond) AssertString("Assertion failed: " #cond); } while (0)
