#pragma once
// Runs a program for a smoke test: arguments and extra environment given,
// standard output and standard error written to one file. Waits are bounded
// so that a hung program fails the test instead of hanging it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ChildProcess
{
public:
  // environment: "NAME=value" to set, "NAME" alone to remove.
  ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& outputPath);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return m_Pid > 0; }
  int32_t Pid() const { return m_Pid; }
  // Polls until the condition holds or the process ended; false on time-out.
  bool WaitUntil(const std::function<bool()>& condition, int32_t timeoutMs);
  void Signal(int32_t signalNumber);
  // The exit code, or -1 when the process was killed by a signal or had to be
  // killed after the time-out.
  int32_t Wait(int32_t timeoutMs);

private:
  bool Poll();
  int32_t m_Pid = -1;
  bool m_Done = false;
  int32_t m_ExitCode = -1;
};

// The whole file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
