/*
 * Forwards script calls to the native movie texture, each function resolving self through one
 * helper, making a single call and keeping no state of its own.
 */
#include "Runtime/Export/MovieTextureBindings.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Video/MovieTexture.h"

namespace
{
// Dereferences at once, so the conversion has to deal with a wrapper that has no movie.
MovieTexture& Movie(MonoObject* self)
{
  return *ScriptingObjectToObject<MovieTexture>(self);
}
}

void MovieTexture_Play(MonoObject* self) { Movie(self).Play(); }
void MovieTexture_Stop(MonoObject* self) { Movie(self).Stop(); }
void MovieTexture_Pause(MonoObject* self) { Movie(self).Pause(); }

MonoObject* MovieTexture_get_audioClip(MonoObject* self)
{
  return ObjectToScriptObject(Movie(self).GetMovieAudioClip());
}

uint8_t MovieTexture_get_loop(MonoObject* self) { return Movie(self).GetLoop() ? 1 : 0; }
// Any nonzero byte turns looping on; the getter answers with exactly 0 or 1.
void MovieTexture_set_loop(MonoObject* self, uint8_t value) { Movie(self).SetLoop(value != 0); }
uint8_t MovieTexture_get_isPlaying(MonoObject* self) { return Movie(self).IsPlaying() ? 1 : 0; }
uint8_t MovieTexture_get_isReadyToPlay(MonoObject* self) { return Movie(self).IsReadyToPlay() ? 1 : 0; }
float MovieTexture_get_duration(MonoObject* self) { return Movie(self).GetMovieDuration(); }
