#pragma once
// The stored layout of an audio source of versions 1 and 2 (and the fields of
// version 3), for tests and fuzz targets that read older data. No test
// framework is used.
//
// Version 1 held the clip, play on awake, volume, pitch, the legacy volume
// rolloff ("m_MinVolume", "m_MaxVolume", "m_RolloffFactor") and the loop
// flag. Version 2 held today's fields with its three curves over absolute
// distance. The behaviour's switch comes first; the owner link is left out.

#include <cstdint>
#include "Runtime/Animation/AnimationCurve.h"

struct StoredAudioSource
{
  static const char* GetClassStringStatic() { return "AudioSource"; }

  int32_t version = 2;
  uint8_t enabled = 1;
  bool playOnAwake = true;
  float volume = 1.0f, pitch = 1.0f;
  bool loop = false, mute = false;
  int32_t priority = 128;
  float dopplerLevel = 1.0f, minDistance = 1.0f, maxDistance = 500.0f, pan = 0.0f;
  int32_t rolloffMode = 0; // RolloffMode
  bool bypassEffects = false;
  AnimationCurve rolloff, panLevel, spread;
  // Version 1 only.
  float minVolume = 0.0f, maxVolume = 1.0f, rolloffFactor = 0.1f;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(enabled, "m_Enabled", "UInt8");
    transfer.Align();
    transfer.DeclareVersion(version);
    transfer.Transfer(playOnAwake, "m_PlayOnAwake");
    transfer.Align();
    transfer.Transfer(volume, "m_Volume");
    transfer.Transfer(pitch, "m_Pitch");
    if (version == 1)
    {
      transfer.Transfer(minVolume, "m_MinVolume");
      transfer.Transfer(maxVolume, "m_MaxVolume");
      transfer.Transfer(rolloffFactor, "m_RolloffFactor");
      transfer.Transfer(loop, "Loop");
      transfer.Align();
      return;
    }
    transfer.Transfer(loop, "Loop");
    transfer.Transfer(mute, "Mute");
    transfer.Align();
    transfer.Transfer(priority, "Priority");
    transfer.Transfer(dopplerLevel, "DopplerLevel");
    transfer.Transfer(minDistance, "MinDistance");
    transfer.Transfer(maxDistance, "MaxDistance");
    transfer.Transfer(pan, "Pan2D");
    transfer.TransferWithTypeString(rolloffMode, "rolloffMode", "SInt32");
    transfer.Transfer(bypassEffects, "BypassEffects");
    transfer.Align();
    transfer.Transfer(rolloff, "rolloffCustomCurve");
    transfer.Transfer(panLevel, "panLevelCustomCurve");
    transfer.Transfer(spread, "spreadCustomCurve");
  }
};
