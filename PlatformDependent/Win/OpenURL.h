#pragma once
// Application.OpenURL: hands a URL to the desktop's handler (xdg-open). The
// URL travels as one argument of an argument vector, never through a shell;
// a URL that is empty, not UTF-8, longer than 2083 UTF-16 units or that
// starts with "-" (it would read as an option) is refused. Failures only log
// "OpenURL failed with error %i".

// True when the handler was started (its own failure is logged later).
bool OpenURL(const char* url);

// The handler program (tests use a script); null restores "xdg-open".
void SetOpenURLProgramForTests(const char* program);
