#pragma once
// Fatal start-up errors. Start-up and device code collect human-readable error
// details while they work; when the player cannot go on, ShowFatalErrorAndExit
// shows the "Error" dialog with one sentence and everything collected so far,
// then ends the process with exit code 1.

// Formats the text (at most 2047 characters), writes it to the log and appends
// it to the error details, after "\r\n" when they are not empty.
void AppendErrorDetails(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The details collected so far ("" when none).
const char* GetErrorDetails();
void ClearErrorDetails();

// Shows the "Error" dialog (unless the silent-crash flag is set) and ends the
// process with exit code 1.
[[noreturn]] void ShowFatalErrorAndExit(const char* message);
