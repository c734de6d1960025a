#pragma once
// How sources and listeners reach the kit units of the filter components and
// script filters on their game object. The filter components own those
// units; they fill these hooks when their classes start. Until then (and for
// any component that is neither) every hook answers "no unit".

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Animation/AnimationCurve.h"

class AudioSource;
class Component;
class GameObject;

struct AudioFilterUnitHooks
{
  // The unit of a filter component (made when missing) or of a script
  // behaviour's filter (made only when createScriptUnit asks); null for any
  // other component.
  AudioKit::DSP* (*getUnit)(Component& component, bool createScriptUnit) = nullptr;
  // Releases the unit of a filter component or script filter.
  void (*releaseUnit)(Component& component) = nullptr;
  // Tells the unit's record which source plays it as its channel (null: none).
  void (*setPlayingSource)(AudioKit::DSP* unit, AudioSource* source) = nullptr;
  // The low-pass filter of the game object: its level curve over distance,
  // or null without one.
  AnimationCurve* (*lowPassLevelCurve)(GameObject& gameObject) = nullptr;
  // Stores the low-pass filter's cutoff and pushes it to its unit.
  void (*setLowPassCutoff)(GameObject& gameObject, float cutoffFrequency) = nullptr;
};

void SetAudioFilterUnitHooks(const AudioFilterUnitHooks& hooks);
const AudioFilterUnitHooks& GetAudioFilterUnitHooks();

// The units of the components of gameObject in component order.
dynamic_array<AudioKit::DSP*> CollectFilterUnits(GameObject& gameObject, bool createScriptUnits);
