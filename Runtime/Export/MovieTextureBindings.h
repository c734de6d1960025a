#pragma once
// The native side of BrimoEngine.MovieTexture: playing, pausing and stopping
// a movie, its loop flag, its sound clip, whether it plays, whether a movie
// still downloading can start, and its length (-1 when the movie has none).

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

void MovieTexture_Play(MonoObject* self);
void MovieTexture_Stop(MonoObject* self);
void MovieTexture_Pause(MonoObject* self);
MonoObject* MovieTexture_get_audioClip(MonoObject* self);
uint8_t MovieTexture_get_loop(MonoObject* self);
void MovieTexture_set_loop(MonoObject* self, uint8_t value);
uint8_t MovieTexture_get_isPlaying(MonoObject* self);
uint8_t MovieTexture_get_isReadyToPlay(MonoObject* self);
float MovieTexture_get_duration(MonoObject* self);
