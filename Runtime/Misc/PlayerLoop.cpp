#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/LogAssert.h"

#include <time.h>

int32_t gFrameCount = 0;
bool gInsidePlayerLoopUpdate = false;

void PlayerLoop(bool, bool)
{
  if (gInsidePlayerLoopUpdate)
  {
    ErrorString("PlayerLoop called recursively!");
    return;
  }
  gInsidePlayerLoopUpdate = true;
  ++gFrameCount;
  // No subsystem runs in a frame yet and there is no frame-rate wait; a short
  // rest keeps an idle player from spinning a core.
  timespec rest{0, 1000000};
  nanosleep(&rest, nullptr);
  gInsidePlayerLoopUpdate = false;
}
