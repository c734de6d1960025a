#pragma once
// Counting what a test's LogCapture collected.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// How many of the messages contain text.
inline size_t CountMessagesContaining(const std::vector<std::string>& messages, std::string_view text)
{
  size_t count = 0;
  for (const std::string& message : messages)
    if (message.find(text) != std::string::npos)
      ++count;
  return count;
}
