/*
 * Keeps messages in an ordered set and counts the non-warnings as they are added.
 */
#include "External/glazekit/Library/ShaderErrors.h"

namespace GlazeKit
{
void ShaderErrors::AddError(const char* message, int32_t line, bool warning)
{
  bool inserted = m_Errors.insert(ShaderError{message != nullptr ? message : "", line, warning}).second;
  // A repeated entry must not count twice; an error matching a stored warning is not counted
  // either.
  if (inserted && !warning)
    ++m_ErrorCount;
}

void ShaderErrors::Clear()
{
  m_Errors.clear();
  m_ErrorCount = 0;
}
}
