#pragma once
// A per-test watchdog for tests that wait on other threads: when the test has
// not finished within a generous bound, it names the test and ends the
// process with a failure, so a hang fails that one test (each test runs as
// its own process under CTest) instead of stalling the whole run. The bound
// only ever decides between "finished" and "stuck"; no result depends on it.

#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

class TestWatchdog
{
public:
  explicit TestWatchdog(int seconds = 240)
  {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
    m_Thread = std::thread([this, seconds, name] {
      std::unique_lock<std::mutex> hold(m_Lock);
      if (!m_Done.wait_for(hold, std::chrono::seconds(seconds), [this] { return m_Finished; }))
      {
        std::fprintf(stderr, "Watchdog: %s still running after %d s; failing it\n", name.c_str(), seconds);
        std::fflush(stderr);
        std::_Exit(1);
      }
    });
  }
  ~TestWatchdog()
  {
    {
      std::lock_guard<std::mutex> hold(m_Lock);
      m_Finished = true;
    }
    m_Done.notify_all();
    m_Thread.join();
  }
  TestWatchdog(const TestWatchdog&) = delete;
  TestWatchdog& operator=(const TestWatchdog&) = delete;

private:
  std::mutex m_Lock;
  std::condition_variable m_Done;
  bool m_Finished = false;
  std::thread m_Thread;
};
