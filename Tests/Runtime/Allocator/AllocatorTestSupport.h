#pragma once
// Test helpers for the allocators.
#include <gtest/gtest.h>
#include <cstddef>
#include <string>

constexpr size_t kMiB = size_t(1) << 20;

// Captures what the log writes while in scope (both standard streams, so the
// check holds wherever the log sends errors).
class CapturedLog
{
public:
  CapturedLog()
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~CapturedLog() { Text(); }
  const std::string& Text()
  {
    if (!m_Done)
    {
      m_Text = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
      m_Done = true;
    }
    return m_Text;
  }
private:
  bool m_Done = false;
  std::string m_Text;
};

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Threads that each run what they are given, one task at a time and one
// thread at a time: operations from several threads in an order the test
// fixes, each thread keeping its own allocator caches.
class TestWorkers
{
public:
  explicit TestWorkers(int count)
  {
    for (int i = 0; i < count; ++i)
      m_Threads.emplace_back([this, i] { Loop(i); });
  }
  ~TestWorkers()
  {
    {
      std::lock_guard<std::mutex> hold(m_Mutex);
      m_Stopping = true;
    }
    m_Wake.notify_all();
    for (std::thread& t : m_Threads)
      t.join();
  }
  TestWorkers(const TestWorkers&) = delete;
  TestWorkers& operator=(const TestWorkers&) = delete;

  void Run(int worker, const std::function<void()>& task)
  {
    std::unique_lock<std::mutex> hold(m_Mutex);
    m_Task = &task;
    m_Worker = worker;
    m_Wake.notify_all();
    m_Wake.wait(hold, [&] { return m_Task == nullptr; });
  }

private:
  void Loop(int index)
  {
    std::unique_lock<std::mutex> hold(m_Mutex);
    for (;;)
    {
      m_Wake.wait(hold, [&] { return m_Stopping || (m_Task != nullptr && m_Worker == index); });
      if (m_Stopping)
        return;
      (*m_Task)();
      m_Task = nullptr;
      m_Wake.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Wake;
  const std::function<void()>* m_Task = nullptr;
  int m_Worker = -1;
  bool m_Stopping = false;
  std::vector<std::thread> m_Threads;
};
