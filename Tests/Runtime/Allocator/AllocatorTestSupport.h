#pragma once
// Test helpers for the allocators.
#include <gtest/gtest.h>
#include <string>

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
