#pragma once
// Logging of a managed exception that native code caught from a call into
// managed code: one exception entry with the exception's class and message,
// the object concerned (0 for none) and a prefix before the text.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

void LogManagedException(MonoObject* exception, int32_t instanceID, const char* prefix);
