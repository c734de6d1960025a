#pragma once
// Collects what the engine logs while it is alive, so a test can check that a
// message was reported (and how often).

#include <cstddef>
#include <string>
#include <string_view>

class LogCapture
{
public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything logged so far.
  const std::string& Text();
  // How many times text appears in the log.
  size_t Count(std::string_view text);

private:
  std::string m_Text;
};
