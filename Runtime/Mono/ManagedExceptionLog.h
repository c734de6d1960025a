#pragma once
// Logging of a managed exception that native code caught from a call into
// managed code: one exception entry (mode 0x20104) with the message and the
// stack trace that the engine assembly's StackTraceUtility makes of it, and
// the file and line of the first frame that lies in the game's project, so
// the log points at the script line that failed.
//
// The trace texts come from managed code; the frame parser takes them as
// plain text and never reads past their end.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

void LogManagedException(MonoObject* exception, int32_t instanceID, const char* prefix);

// Replaces output with the engine assembly's processed form of the raw trace;
// leaves it unchanged when the processing is missing or throws.
void PostprocessStackTrace(const char* rawTrace, LabeledString& output);

// The next "(at <path>:<line>" frame at or after position; the position moves
// to the frame's ':'. Backslashes of the path become '/'.
bool ParseStackTraceFrame(std::string_view trace, size_t& position, int32_t& line, LabeledString& path);

// The frame an exception entry reports: the first one, unless it has an
// absolute path outside the current folder and a later frame has a relative
// one. False when the first frame was taken as it stands (or there is none).
bool ExtractFileAndLineFromStackTrace(std::string_view trace, int32_t& line, LabeledString& path);
