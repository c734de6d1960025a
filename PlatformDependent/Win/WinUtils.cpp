#include "PlatformDependent/Win/WinUtils.h"

namespace
{
bool gSilentCrashes = false;
}

void SetSilentCrashes(bool silent)
{
  gSilentCrashes = silent;
}

bool GetSilentCrashes()
{
  return gSilentCrashes;
}
