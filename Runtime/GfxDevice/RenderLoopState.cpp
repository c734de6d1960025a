/*
 * Keeps one flag, false until first set, behind a reader and a setter.
 */
#include "Runtime/GfxDevice/RenderLoopState.h"

namespace
{
bool& InsideRenderLoop()
{
  static bool inside = false;
  return inside;
}
}

bool IsInsideRenderLoop()
{
  return InsideRenderLoop();
}

void SetInsideRenderLoop(bool inside)
{
  InsideRenderLoop() = inside;
}
