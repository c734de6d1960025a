#include "Tests/Support/LogCapture.h"

#include <gtest/gtest.h>

// The log writes to standard output while no log file is set, as in tests.
LogCapture::LogCapture()
{
  testing::internal::CaptureStdout();
}

LogCapture::~LogCapture()
{
  testing::internal::GetCapturedStdout();
}

const std::string& LogCapture::Text()
{
  m_Text += testing::internal::GetCapturedStdout();
  testing::internal::CaptureStdout();
  return m_Text;
}

size_t LogCapture::Count(std::string_view text)
{
  const std::string& all = Text();
  size_t count = 0;
  for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + text.size()))
    ++count;
  return count;
}
