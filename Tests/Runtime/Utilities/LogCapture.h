#pragma once
// Collects the log entries made while it lives (on any thread), so tests can
// check which errors a call reported.

#include <mutex>
#include <string>
#include <vector>
#include "Runtime/Utilities/LogAssert.h"

class LogCapture
{
public:
  LogCapture()
  {
    Messages().clear();
    SetLogCallback(&Record, true);
  }
  ~LogCapture() { SetLogCallback(nullptr); }

  std::vector<std::string> Take()
  {
    std::lock_guard<std::mutex> hold(Lock());
    std::vector<std::string> taken;
    taken.swap(Messages());
    return taken;
  }

private:
  static std::mutex& Lock()
  {
    static std::mutex lock;
    return lock;
  }
  static std::vector<std::string>& Messages()
  {
    static std::vector<std::string> messages;
    return messages;
  }
  static void Record(const char* message, const char*, int32_t)
  {
    std::lock_guard<std::mutex> hold(Lock());
    Messages().push_back(message);
  }
};
