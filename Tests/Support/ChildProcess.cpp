/*
 * Starts a program with fork and execve and follows it to its end through waitpid. Poll collects
 * the exit status without blocking, WaitUntil calls it between checks of a condition, and Wait is
 * WaitUntil with a condition that never holds. m_Done means the child has been reaped; from then
 * on its pid may belong to another process, so it is neither signalled nor waited for again.
 */
#include "Tests/Support/ChildProcess.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::vector<std::string>& environment, const std::string& outputPath)
{
  // Everything the child needs is prepared before fork: after it, only calls
  // that are safe in a copy of a threaded process are made.
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.push_back(*e);
  for (const std::string& entry : environment)
  {
    std::string name = entry.substr(0, entry.find('='));
    // The "=" is part of the comparison, so an entry for PATH removes "PATH=/bin" but keeps
    // "PATHS=x".
    std::erase_if(env, [&](const std::string& e) { return e.compare(0, name.size() + 1, name + "=") == 0; });
    if (entry.find('=') != std::string::npos)
      env.push_back(entry);
  }
  std::vector<char*> envp;
  for (std::string& e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (const std::string& a : arguments)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = fork();
  // A failed fork also takes this branch: m_Pid becomes -1 and Started() returns false.
  if (pid != 0)
  {
    m_Pid = pid;
    return;
  }
  int fd = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd >= 0)
  {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  // execve does not search PATH, so the first argument must be a path to the program. It returns
  // only on failure, and _exit then skips the exit handlers and stream buffers copied from the
  // parent.
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

ChildProcess::~ChildProcess()
{
  if (m_Pid > 0 && !m_Done)
  {
    kill(m_Pid, SIGKILL);
    Wait(10000);
  }
}

bool ChildProcess::Poll()
{
  if (m_Done || m_Pid <= 0)
    return true;
  int status = 0;
  if (waitpid(m_Pid, &status, WNOHANG) != m_Pid)
    return false;
  m_Done = true;
  m_ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return true;
}

bool ChildProcess::WaitUntil(const std::function<bool()>& condition, int32_t timeoutMs)
{
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline)
  {
    if (condition())
      return true;
    // The condition is tested once more because the child may have fulfilled it between the last
    // test and its exit.
    if (Poll())
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

void ChildProcess::Signal(int32_t signalNumber)
{
  if (m_Pid > 0 && !m_Done)
    kill(m_Pid, signalNumber);
}

int32_t ChildProcess::Wait(int32_t timeoutMs)
{
  // WaitUntil returns false both for an ended child and for a time-out; m_Done tells them apart.
  if (!WaitUntil([] { return false; }, timeoutMs) && !m_Done && m_Pid > 0)
  {
    kill(m_Pid, SIGKILL);
    int status = 0;
    waitpid(m_Pid, &status, 0);
    m_Done = true;
    m_ExitCode = -1;
  }
  return m_ExitCode;
}

std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
