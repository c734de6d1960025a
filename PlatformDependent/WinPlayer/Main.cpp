// Process entry of the player.
#include "PlatformDependent/WinPlayer/EngineGlobals.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "Platform/Win32/WinBase.h"

int main(int argc, char** argv)
{
  InitializeEngineGlobals();
  // ParseCommandLine, which WinMain runs early, ends the process with an error unless the
  // arguments are stored by then.
  SetProcessArguments(argc, argv);
  return WinMain(GetModuleHandleW(nullptr), nullptr, "", SW_SHOWDEFAULT);
}
