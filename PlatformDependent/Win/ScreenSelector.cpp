#include "PlatformDependent/Win/ScreenSelector.h"

bool ShowScreenSelector()
{
  return true;
}
