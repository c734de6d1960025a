#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioManager)

AudioManager* GetAudioManagerPtr()
{
  return static_cast<AudioManager*>(GetManagerFromSlot(kAudioManagerSlot));
}
