#pragma once
// AudioBehaviour (class 180): the shared base of the audio source and the
// audio listener. It adds nothing of its own; its class exists so that
// scripts and the class tree see both under one audio base.

#include "Runtime/GameCode/Behaviour.h"

class AudioBehaviour : public Behaviour
{
  BRIMO_OBJECT_CLASS(AudioBehaviour, Behaviour, 180)
public:
  AudioBehaviour(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
};
