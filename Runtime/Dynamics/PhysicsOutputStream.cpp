/*
 * Passes the physics kit's errors, failed asserts and plain text to the engine log, each under its
 * own log mode.
 */
#include "Runtime/Dynamics/PhysicsOutputStream.h"

#include "Runtime/Utilities/LogAssert.h"

void PhysicsOutputStream::ReportError(int32_t code, const char* message, const char* file, int32_t line)
{
  if (code == kPhysicsErrorDebugWarning)
    return;
  LogMessage(message, 0, file, line, kLogModeError);
}

int32_t PhysicsOutputStream::ReportAssertViolation(const char* message, const char* file, int32_t line)
{
  LogMessage(message, 0, file, line, kLogModeAssert);
  return 0;
}

void PhysicsOutputStream::Print(const char* message)
{
  // Plain text comes without a position, so this line's own is logged.
  LogMessage(message, 0, __FILE__, __LINE__, kLogModeLog);
}
