#pragma once
// LogMessage: the one diagnostics function of the engine. Every entry carries
// the source file and line; the mode bits say what kind of entry it is.

#include <cstdint>
#include <cstdarg>

enum LogMode : int32_t
{
  kLogModeError = 0x1,
  kLogModeAssert = 0x2,
  kLogModeLog = 0x4,
  kLogModeWarning = 0x200,
  kLogModeFatal = 0x8011,
  kLogModeException = 0x20000
};

void LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                int32_t instanceID = 0, int32_t identifier = 0);

// Plain formatted text to the log stream (no file or line).
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#define ErrorString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeError)
#define ErrorStringObject(msg, instanceID) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeError, (instanceID))
#define WarningString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeWarning)
#define WarningStringObject(msg, instanceID) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeWarning, (instanceID))
#define LogString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeLog)
#define AssertString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeAssert)
#define FatalErrorString(msg) LogMessage((msg), 0, __FILE__, __LINE__, kLogModeFatal)
#define AssertIf(cond) do { if (cond) AssertString("Assertion failed: " #cond); } while (0)
