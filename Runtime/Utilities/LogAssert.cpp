/*
 * Sends log entries and formatted text to a callback, the registered sinks and a stdio stream.
 * LogMessage and WriteLogEntry take this thread's writing mark and go through WriteMarkedEntry,
 * while LogPrintf goes straight to LogOutputV. GetLogFileHandle chooses the stream on demand:
 * until the player setting is loaded, text goes to standard output and, when a log path is set, is
 * also kept in memory for the log file. Some paths lock gLogMutex while their thread already holds
 * it, so the mutex must allow its owner to lock it again.
 */
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <algorithm>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

namespace
{
  // Guards the path, the redirection, the sinks and the cleaned log. Constant
  // initialised, so logging from static initialisers finds it ready.
  constinit Mutex gLogMutex;

  // A function-local static is built on first use, so the path is ready even for a static
  // initialiser that logs.
  LabeledString& LogFilePath()
  {
    static LabeledString path;
    return path;
  }

  std::atomic<FILE*> gLogStream{nullptr};
  // What was written before the log stream was chosen (only while a log path
  // is set): it went to standard output then, and is written into the log
  // file first when that opens, so a start-up that fails early still leaves
  // its lines where the user asked for them. Bounded; guarded by gLogMutex.
  constexpr size_t kEarlyLogLimit = 1 << 20;
  std::string* gEarlyLog = nullptr;
  // Duplicates of the original descriptors while output is redirected; -1 when nothing is saved.
  int gSavedStdOut = -1;
  int gSavedStdErr = -1;
  std::atomic<PlayerLogSettingQuery> gPlayerLogSettingQuery{nullptr};

  std::atomic<LogCallback> gLogCallback{nullptr};
  std::atomic<bool> gLogCallbackAnyThread{false};

  std::atomic<LogPreprocessCallback> gPreprocessCallback{nullptr};

  std::vector<LogEntryHandler>* gSinks = nullptr;
  FILE* gCleanedLogFile = nullptr;

  // Set while this thread writes an entry: a log call from inside the writing
  // (a sink, the callback, the stream) is dropped instead of recursing.
  thread_local bool tWritingEntry = false;
  thread_local uint32_t tFatalLogCount = 0;

  // Only the outermost mark on a thread has Entered() true, and only that one clears the flag. A
  // nested mark leaves it set, so the outer entry stays protected until it is finished.
  class WritingMark
  {
  public:
    WritingMark() : m_Entered(!tWritingEntry) { tWritingEntry = true; }
    ~WritingMark() { if (m_Entered) tWritingEntry = false; }
    bool Entered() const { return m_Entered; }
  private:
    bool m_Entered;
  };

  // The sinks run under gLogMutex while the vector is being walked, so a sink must not add or
  // clean up sinks.
  void CallSinks(LogType type, const char* format, ...) __attribute__((format(printf, 2, 3)));
  void CallSinks(LogType type, const char* format, ...)
  {
    Mutex::AutoLock lock(gLogMutex);
    if (gSinks == nullptr)
      return;
    for (LogEntryHandler sink : *gSinks)
    {
      // A sink uses up its va_list, so the arguments are started afresh for the next one.
      va_list args;
      va_start(args, format);
      sink(type, format, args);
      va_end(args);
    }
  }

  void LogOutput(LogOutputKind kind, const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogOutput(LogOutputKind kind, const char* format, ...)
  {
    va_list args;
    va_start(args, format);
    LogOutputV(kind, format, args);
    va_end(args);
  }

  void CleanedLogSink(LogType, const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void CleanedLogSink(LogType, const char* format, va_list args)
  {
    Mutex::AutoLock lock(gLogMutex);
    // A null stream silences this sink without unregistering it.
    if (gCleanedLogFile == nullptr)
      return;
    vfprintf(gCleanedLogFile, format, args);
    fflush(gCleanedLogFile);
  }

  bool CallbackMayRunHere()
  {
    return gLogCallbackAnyThread.load() || IsCurrentThread(Thread::mainThreadId);
  }

  // The entry itself; the caller holds this thread's writing mark.
  void WriteMarkedEntry(const char* message, const char* processedStackTrace, const char* rawStackTrace,
                        int32_t errorNum, const char* file, int32_t line, int32_t mode)
  {
    if (message == nullptr)
      message = "";
    if (file == nullptr)
      file = "";
    const LogType type = LogModeToLogType(mode);

    // The callback runs before the sinks and the stream, and gets the processed trace; the stream
    // gets the raw one. Off the main thread it is skipped unless any-thread calls were allowed.
    LogCallback callback = gLogCallback.load();
    if (callback != nullptr && CallbackMayRunHere())
      callback(message, processedStackTrace != nullptr ? processedStackTrace : "", type);

    LabeledString entry(message);
    entry += '\n';
    if (rawStackTrace != nullptr)
      entry += rawStackTrace;

    // Sinks get the message and error number only, without trace, file name or line.
    if (errorNum != 0)
      CallSinks(type, "%s (Error: %d)\n\n", message, errorNum);
    else
      CallSinks(type, "%s\n\n", message);

    // The entry formats of the log; a text with a line break (always, since the
    // trace follows one) gets the two-line form.
    const LogOutputKind kind = LogModeToOutputKind(mode);
    const bool multiline = entry.find('\n') != LabeledString::npos;
    if (errorNum != 0)
    {
      if (multiline)
        LogOutput(kind, "%s \n(Error: %d Filename: %s Line: %d)\n\n", entry.c_str(), errorNum, file, line);
      else
        LogOutput(kind, "%s (Error: %d Filename: %s Line: %d)\n", entry.c_str(), errorNum, file, line);
    }
    else
    {
      if (multiline)
        LogOutput(kind, "%s \n(Filename: %s Line: %d)\n\n", entry.c_str(), file, line);
      else
        LogOutput(kind, "%s (Filename: %s Line: %d)\n", entry.c_str(), file, line);
    }
  }

  // Points standard output and standard error back at what they were before
  // the redirection. The FILE objects stay open: closing stdout would leave
  // the process without it.
  void RestoreStandardStreams()
  {
    // Flushed before the descriptors change, so buffered text still reaches the log file.
    fflush(stdout);
    fflush(stderr);
    if (gSavedStdOut >= 0)
    {
      dup2(gSavedStdOut, STDOUT_FILENO);
      close(gSavedStdOut);
      gSavedStdOut = -1;
    }
    if (gSavedStdErr >= 0)
    {
      dup2(gSavedStdErr, STDERR_FILENO);
      close(gSavedStdErr);
      gSavedStdErr = -1;
    }
  }
}

// The tests run from most to least severe, so the first match wins: mode 0x201 is an error through
// bit 0x1, although 0x200 alone is a warning. A mode with none of the bits is a plain log.
LogType LogModeToLogType(int32_t mode)
{
  if (mode & 0x20000)
    return kLogTypeException;
  if (mode & 0x2951)
    return kLogTypeError;
  if (mode & 0x2)
    return kLogTypeAssert;
  if (mode & 0x1280)
    return kLogTypeWarning;
  return kLogTypeLog;
}

// The order and the default differ from LogModeToLogType. Mode 0x201 is a warning here, and mode 0
// gives kLogOutputError rather than a log.
LogOutputKind LogModeToOutputKind(int32_t mode)
{
  if (mode & 0x404)
    return kLogOutputLog;
  if (mode & 0x280)
    return kLogOutputWarning;
  if (mode & 0x2)
    return kLogOutputAssert;
  return kLogOutputError;
}

void LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t, int32_t)
{
  // Counted before the mark is tested, so a fatal message that is dropped as nested still shows in
  // GetThreadFatalLogCount.
  if (mode == kLogModeFatal)
    ++tFatalLogCount;
  WritingMark mark;
  if (!mark.Entered())
    return;
  LogPreprocessCallback preprocess = gPreprocessCallback.load();
  if (preprocess == nullptr)
  {
    WriteMarkedEntry(message, nullptr, nullptr, errorNum, file, line, mode);
    return;
  }
  // Null message and file become empty strings, since a string cannot be built from null. The one
  // stackTrace string then serves as both the processed and the raw trace.
  LabeledString text(message != nullptr ? message : "");
  LabeledString stackTrace;
  LabeledString fileName(file != nullptr ? file : "");
  preprocess(text, stackTrace, fileName);
  WriteMarkedEntry(text.c_str(), stackTrace.c_str(), stackTrace.c_str(), errorNum, fileName.c_str(), line, mode);
}

uint32_t GetThreadFatalLogCount()
{
  return tFatalLogCount;
}

void LogMessageString(const LabeledString& message, int32_t errorNum, const char* file, int32_t line, int32_t mode,
                      int32_t instanceID, int32_t identifier)
{
  LogMessage(message.c_str(), errorNum, file, line, mode, instanceID, identifier);
}

void WriteLogEntry(const char* message, const char* processedStackTrace, const char* rawStackTrace,
                   int32_t errorNum, const char* file, int32_t line, int32_t mode, int32_t, int32_t)
{
  WritingMark mark;
  if (!mark.Entered())
    return;
  WriteMarkedEntry(message, processedStackTrace, rawStackTrace, errorNum, file, line, mode);
}

void LogPrintf(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LogOutputV(kLogOutputPlain, format, args);
  va_end(args);
}

namespace
{
// Checks the stream again under the lock, because another thread may have opened the log since the
// caller looked. Without a path there is no file to replay into, so nothing is kept.
void KeepEarlyOutput(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
void KeepEarlyOutput(const char* format, va_list args)
{
  Mutex::AutoLock lock(gLogMutex);
  if (gLogStream.load() != nullptr || LogFilePath().empty())
    return;
  if (gEarlyLog == nullptr)
    gEarlyLog = new std::string();
  char buffer[kFormatStringBufferSize];
  const int written = vsnprintf(buffer, sizeof(buffer), format, args);
  // vsnprintf returns the untruncated length, so it is cut to what the buffer holds. The limit is
  // tested before appending, so the last piece may run past it by less than one buffer.
  if (written > 0 && gEarlyLog->size() < kEarlyLogLimit)
    gEarlyLog->append(buffer, std::min(size_t(written), sizeof(buffer) - 1));
}

// The caller holds gLogMutex.
void DropEarlyOutput()
{
  delete gEarlyLog;
  gEarlyLog = nullptr;
}
}

void LogOutputV(LogOutputKind, const char* format, va_list args)
{
  // Fetched first because this call may itself open the log; the text then goes to the file and is
  // not kept as well.
  FILE* stream = GetLogFileHandle();
  if (stream == nullptr)
    stream = stdout;
  if (gLogStream.load() == nullptr)
  {
    // KeepEarlyOutput uses up its list, and vfprintf below still needs the original.
    va_list copy;
    va_copy(copy, args);
    KeepEarlyOutput(format, copy);
    va_end(copy);
  }
  vfprintf(stream, format, args);
  fflush(stream);
}

// Logs each non-empty line by itself. Runs of line breaks are skipped together, so "a\r\n\nb"
// gives "a" and "b" with no blank line between.
void LogMultilineText(const char* text)
{
  if (text == nullptr)
    return;
  const char* p = text;
  while (*p != '\0')
  {
    while (*p == '\r' || *p == '\n')
      ++p;
    const char* end = p;
    while (*end != '\0' && *end != '\r' && *end != '\n')
      ++end;
    if (end != p)
      LogPrintf("%s\n", LabeledString(p, end).c_str());
    p = end;
  }
}

// Longer text is cut to bufferSize - 1 characters, and bufferSize itself is capped at the local
// buffer. A size of 5 turns "abcdefg" into "abcd".
LabeledString VFormatString(const char* format, va_list args, size_t bufferSize)
{
  char buffer[kFormatStringBufferSize];
  if (bufferSize > sizeof(buffer))
    bufferSize = sizeof(buffer);
  if (bufferSize == 0 || vsnprintf(buffer, bufferSize, format, args) < 0)
    return LabeledString();
  return LabeledString(buffer);
}

LabeledString FormatString(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  LabeledString result = VFormatString(format, args);
  va_end(args);
  return result;
}

LabeledString InitLogFilePath(const char* path)
{
  LabeledString chosen(path != nullptr ? path : "");
  // The environment variable can replace a path but not supply one: with a null or empty path it
  // is not consulted.
  if (!chosen.empty())
  {
    const char* fromEnvironment = getenv("BRIMO_LOG_FILE");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0')
      chosen = fromEnvironment;
  }
  Mutex::AutoLock lock(gLogMutex);
  LogFilePath() = chosen;
  return chosen;
}

const LabeledString& GetLogFilePath()
{
  return LogFilePath();
}

void SetPlayerLogSettingQuery(PlayerLogSettingQuery query)
{
  gPlayerLogSettingQuery.store(query);
}

FILE* GetLogFileHandle()
{
  FILE* stream = gLogStream.load();
  if (stream != nullptr)
    return stream;
  PlayerLogSettingQuery query = gPlayerLogSettingQuery.load();
  const PlayerLogSetting setting = query != nullptr ? query() : kPlayerLogSettingsNotLoaded;
  // gLogStream is left null on purpose of asking again: the next call repeats the query, and
  // output until then counts as early.
  if (setting == kPlayerLogSettingsNotLoaded)
    return stdout;
  if (setting == kPlayerLogOn)
    return RedirectStdOutToLogFile();
  // File logging is not wanted, so the kept text is dropped. Storing stdout settles the choice
  // until CloseLogFile.
  Mutex::AutoLock lock(gLogMutex);
  DropEarlyOutput();
  gLogStream.store(stdout);
  return stdout;
}

// Opens the log file without asking the player setting, so early lines are saved even when that
// setting was never loaded.
void KeepEarlyLogInLogFile()
{
  if (gLogStream.load() == nullptr && !LogFilePath().empty())
    RedirectStdOutToLogFile();
}

FILE* RedirectStdOutToLogFile()
{
  Mutex::AutoLock lock(gLogMutex);
  const LabeledString& path = LogFilePath();
  if (!path.empty())
  {
    // Text still buffered belongs to the old destination, so it is flushed before the descriptors
    // are replaced.
    fflush(stdout);
    fflush(stderr);
    bool ok = false;
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (file >= 0)
    {
      // Keep the first originals: a second redirection must not save the log file.
      if (gSavedStdOut < 0)
        gSavedStdOut = dup(STDOUT_FILENO);
      if (gSavedStdErr < 0)
        gSavedStdErr = dup(STDERR_FILENO);
      ok = gSavedStdOut >= 0 && gSavedStdErr >= 0 &&
           dup2(file, STDOUT_FILENO) >= 0 && dup2(STDOUT_FILENO, STDERR_FILENO) >= 0;
      close(file);
    }
    if (ok)
    {
      // Both streams now share one file; without buffering, their lines land in the order they
      // were written.
      setvbuf(stdout, nullptr, _IONBF, 0);
      setvbuf(stderr, nullptr, _IONBF, 0);
      if (gEarlyLog != nullptr)
        fwrite(gEarlyLog->data(), 1, gEarlyLog->size(), stdout);
    }
    else
    {
      // Undoes a redirection that got only part of the way. Logging then goes on with the restored
      // stdout.
      CloseLogFile();
    }
  }
  DropEarlyOutput();
  gLogStream.store(stdout);
  return stdout;
}

// With the stream null again, the next output makes GetLogFileHandle choose anew.
void CloseLogFile()
{
  Mutex::AutoLock lock(gLogMutex);
  gLogStream.store(nullptr);
  RestoreStandardStreams();
}

// Copies up to maxBytes from the end of the log to the standard error saved by the redirection. It
// must run before CloseLogFile, which gives up that descriptor; without one it does nothing.
void EchoLogTailToOriginalStdErr(size_t maxBytes)
{
  const int original = gSavedStdErr;
  if (original < 0)
    return;
  const int log = open(LogFilePath().c_str(), O_RDONLY | O_CLOEXEC);
  if (log < 0)
    return;
  const off_t end = lseek(log, 0, SEEK_END);
  // With 5000 bytes in the log and maxBytes 2000, copying starts at 3000; a shorter log is copied
  // whole.
  const off_t start = end > off_t(maxBytes) ? end - off_t(maxBytes) : 0;
  if (end >= 0 && lseek(log, start, SEEK_SET) == start)
  {
    char chunk[1024];
    ssize_t count;
    while ((count = read(log, chunk, sizeof(chunk))) > 0)
    {
      if (write(original, chunk, size_t(count)) != count)
        break;
    }
  }
  close(log);
}

void SetLogCallback(LogCallback callback, bool anyThread)
{
  // Stored before the callback, so a thread that picks up the new callback does not pair it with
  // the older flag.
  gLogCallbackAnyThread.store(anyThread);
  gLogCallback.store(callback);
}

void AddLogSink(LogEntryHandler sink)
{
  Mutex::AutoLock lock(gLogMutex);
  if (gSinks == nullptr)
    gSinks = new std::vector<LogEntryHandler>();
  gSinks->push_back(sink);
}

// This also removes the cleaned-log sink, which returns only with the next SetCleanedLogFile.
void CleanupLogSinks()
{
  Mutex::AutoLock lock(gLogMutex);
  delete gSinks;
  gSinks = nullptr;
}

void SetCleanedLogFile(FILE* stream)
{
  Mutex::AutoLock lock(gLogMutex);
  gCleanedLogFile = stream;
  // The sink is registered once; later calls only swap the stream, as a second copy would write
  // every entry twice.
  if (gSinks != nullptr)
  {
    for (LogEntryHandler sink : *gSinks)
    {
      if (sink == CleanedLogSink)
        return;
    }
  }
  AddLogSink(CleanedLogSink);
}

void SetLogPreprocessCallback(LogPreprocessCallback callback)
{
  gPreprocessCallback.store(callback);
}
