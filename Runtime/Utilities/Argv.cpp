/*
 * Keeps one process-wide pointer to the command line and answers each query by scanning it from
 * the start. SetCommandLineArguments must run first: it stores the words, then caches the two mode
 * flags, and until then lookups find nothing.
 */
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
  int32_t gArgc = 0;
  const char* const* gArgv = nullptr;
  bool gBatchMode = false;
  bool gAutomated = false;

  // word == "-" + name, ASCII letters folded.
  bool IsOption(const char* word, const char* name)
  {
    return word != nullptr && word[0] == '-' && StrICmp(word + 1, name) == 0;
  }

  int32_t FindOption(const char* name)
  {
    for (int32_t i = 0; i < gArgc; ++i)
    {
      if (IsOption(gArgv[i], name))
        return i;
    }
    return -1;
  }
}

void SetCommandLineArguments(int32_t argc, const char* const* argv)
{
  gArgc = argv != nullptr && argc > 0 ? argc : 0;
  gArgv = argv;
  // Must follow the two stores above, because the lookup scans them.
  gBatchMode = HasCommandLineArgument("batchmode");
  gAutomated = HasCommandLineArgument("automated");
}

bool HasCommandLineArgument(const char* name)
{
  return FindOption(name) >= 0;
}

std::vector<const char*> GetCommandLineValues(const char* name)
{
  std::vector<const char*> values;
  int32_t i = FindOption(name);
  if (i < 0)
    return values;
  for (++i; i < gArgc && gArgv[i] != nullptr && gArgv[i][0] != '-'; ++i)
    values.push_back(gArgv[i]);
  return values;
}

const char* GetCommandLineValue(const char* name)
{
  int32_t i = FindOption(name);
  // A following word that starts with a dash is an option, not a value, so "-depth -5" gives ""
  // for "depth".
  if (i < 0 || i + 1 >= gArgc || gArgv[i + 1] == nullptr || gArgv[i + 1][0] == '-')
    return "";
  return gArgv[i + 1];
}

bool IsBatchMode() { return gBatchMode; }
bool IsInteractiveSession() { return !gBatchMode && !gAutomated; }

int32_t GetCommandLineArgumentCount() { return gArgc; }
const char* const* GetCommandLineArguments() { return gArgv; }
