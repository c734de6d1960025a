/*
 * Hands out a mutable reference to static storage, so callers assign the rect in place.
 */
#include "Runtime/GUI/GUIClipRect.h"

namespace
{
constinit Rectf gCurrentGUIClipRect;
}

Rectf& GetCurrentGUIClipRect()
{
  return gCurrentGUIClipRect;
}
