/*
 * Keeps one program-wide table of function pointers through which audio code reaches filter units,
 * and gathers a game object's units by asking that table about each component in turn; while the
 * table is unset the result is empty.
 */
#include "Runtime/Audio/AudioFilterUnits.h"

#include "Runtime/BaseClasses/GameObject.h"

namespace
{
AudioFilterUnitHooks gHooks;
}

void SetAudioFilterUnitHooks(const AudioFilterUnitHooks& hooks) { gHooks = hooks; }

const AudioFilterUnitHooks& GetAudioFilterUnitHooks() { return gHooks; }

dynamic_array<AudioKit::DSP*> CollectFilterUnits(GameObject& gameObject, bool createScriptUnits)
{
  dynamic_array<AudioKit::DSP*> units(kMemTempAlloc);
  if (gHooks.getUnit == nullptr)
    return units;
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    Component* component = gameObject.GetComponentPtrAtIndex(i);
    if (component == nullptr)
      continue;
    if (AudioKit::DSP* unit = gHooks.getUnit(*component, createScriptUnits))
      units.push_back(unit);
  }
  return units;
}
