#pragma once
// ShaderErrors: the messages of parsing, building and program creation of one
// shader, kept ordered by line and then by the bytes of the text (a prefix
// before the longer text). Line -1 is about the whole shader. An entry with
// the same line and text as one already present is not added again, whatever
// its warning flag. The list has errors when any entry is not a warning.

#include <cstdint>
#include <set>
#include <string>

namespace GlazeKit
{
struct ShaderError
{
  std::string message;
  int32_t line = 0;
  bool warning = false;

  // Line first, then the text; the warning flag takes no part.
  bool operator<(const ShaderError& other) const
  {
    if (line != other.line)
      return line < other.line;
    return message < other.message;
  }
};

class ShaderErrors
{
public:
  typedef std::set<ShaderError> ErrorSet;

  void AddError(const char* message, int32_t line, bool warning);
  bool HasErrors() const { return m_ErrorCount != 0; }
  bool IsEmpty() const { return m_Errors.empty(); }
  size_t GetCount() const { return m_Errors.size(); }
  void Clear();

  ErrorSet::const_iterator begin() const { return m_Errors.begin(); }
  ErrorSet::const_iterator end() const { return m_Errors.end(); }

private:
  ErrorSet m_Errors;
  size_t m_ErrorCount = 0;
};
}
