/*
 * Forwards pad queries to the process's XInput source through one pointer that is set only once
 * Load succeeds; while it is null, state reads report not connected and the slot search fails, but
 * the path test asks the source directly.
 */
#include "Runtime/Input/XInput.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
XInputSource* gLoaded = nullptr;
}

bool LoadXInput()
{
  if (gLoaded != nullptr)
    return true;
  XInputSource* source = GetXInputSource();
  if (source == nullptr || !source->Load())
  {
    LogPrintf("XInput not found.\n");
    return false;
  }
  gLoaded = source;
  return true;
}

void UnloadXInput()
{
  if (gLoaded != nullptr)
    gLoaded->Unload();
  gLoaded = nullptr;
}

uint32_t XInputGetStateSafe(uint32_t slot, XInputState& state)
{
  if (gLoaded == nullptr)
    return ERROR_XINPUT_NOT_CONNECTED;
  return gLoaded->GetState(slot, state);
}

bool IsXInputDevicePath(const std::string& path)
{
  XInputSource* source = gLoaded != nullptr ? gLoaded : GetXInputSource();
  return source != nullptr && source->IsPadPath(path);
}

bool FindFreeXInputSlot(uint32_t usedMask, uint32_t& slot)
{
  if (gLoaded == nullptr)
    return false;
  for (uint32_t i = 0; i < 4; ++i)
  {
    XInputState state;
    // Bit i marks slot i as taken: with mask 5 only slots 1 and 3 are asked.
    if (!(usedMask & (1u << i)) && gLoaded->GetState(i, state) == 0)
    {
      slot = i;
      return true;
    }
  }
  return false;
}
