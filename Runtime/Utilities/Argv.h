#pragma once
// The process-wide store of command-line words. An option is a word that
// starts with '-'; its values are the words after it up to the next word that
// starts with '-'. Option names are matched without regard to ASCII case.
// The words stay owned by the caller, who keeps them for the process's life.

#include <cstdint>
#include <vector>

// Store the words (argv[0] included) and note -batchmode and -automated.
void SetCommandLineArguments(int32_t argc, const char* const* argv);

// True when some word (the first included) equals "-" + name.
bool HasCommandLineArgument(const char* name);

// The words after the first "-" + name, up to the next option or the end.
std::vector<const char*> GetCommandLineValues(const char* name);

// The first of GetCommandLineValues(name), or "" when there is none.
const char* GetCommandLineValue(const char* name);

// -batchmode: no window, no dialogs.
bool IsBatchMode();
// Neither -batchmode nor -automated.
bool IsInteractiveSession();

// The stored words, for handing the command line on (e.g. to the managed runtime).
int32_t GetCommandLineArgumentCount();
const char* const* GetCommandLineArguments();
