#pragma once
// Collects the log entries made while it lives (on any thread), so tests can
// check which errors a call reported.

#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <vector>
#include "Runtime/Utilities/LogAssert.h"

class LogCapture
{
public:
  // What the managed log callback receives of one entry.
  struct Entry
  {
    std::string message;
    std::string stackTrace;
    int32_t type;
  };

  LogCapture()
  {
    Entries().clear();
    SetLogCallback(&Record, true);
  }
  ~LogCapture() { SetLogCallback(nullptr); }

  std::vector<std::string> Take()
  {
    std::vector<std::string> messages;
    for (Entry& entry : TakeEntries())
      messages.push_back(std::move(entry.message));
    return messages;
  }

  std::vector<Entry> TakeEntries()
  {
    std::lock_guard<std::mutex> hold(Lock());
    std::vector<Entry> taken;
    taken.swap(Entries());
    return taken;
  }

private:
  static std::mutex& Lock()
  {
    static std::mutex lock;
    return lock;
  }
  static std::vector<Entry>& Entries()
  {
    static std::vector<Entry> entries;
    return entries;
  }
  static void Record(const char* message, const char* stackTrace, int32_t type)
  {
    std::lock_guard<std::mutex> hold(Lock());
    Entries().push_back({message, stackTrace, type});
  }
};

// Captures what LogPrintf writes (standard output) while it lives.
class PlainLogCapture
{
public:
  PlainLogCapture() { ::testing::internal::CaptureStdout(); }
  ~PlainLogCapture()
  {
    if (!m_Taken)
      ::testing::internal::GetCapturedStdout();
  }
  std::string Take()
  {
    m_Taken = true;
    return ::testing::internal::GetCapturedStdout();
  }

private:
  bool m_Taken = false;
};
