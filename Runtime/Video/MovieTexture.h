#pragma once
// MovieTexture (class 152): a video texture that plays an Ogg movie with a
// Theora picture, Vorbis sound, or both. The bytes are the asset's own
// (m_MovieData) or those of a download in progress, which can start playing
// before it has finished. Its sound goes to m_AudioClip, which an audio
// source plays like a stream; the playing channel then drives the movie's
// clock. Main thread only.

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Video/BaseVideoTexture.h"
#include "Runtime/Video/MoviePlayback.h"

class WWW;

class MovieTexture : public BaseVideoTexture
{
  BRIMO_OBJECT_CLASS(MovieTexture, BaseVideoTexture, 152)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MovieTexture(MemLabelId label, ObjectCreationMode mode);
  ~MovieTexture() override;

  void PostLoad(PostLoadMode mode) override;
  void UpdateFrame() override;
  void Play() override;
  void Pause() override;
  void Stop() override;
  bool IsPlaying() const override;
  void ReloadToGfxDevice() override;

  void LoadMovie();
  // Plays from a download instead of m_MovieData; a clip is made for its sound.
  void SetMovieStream(WWW* stream);
  bool IsReadyToPlay();

  void SetLoop(bool loop) { m_MoviePlayback.SetLoop(loop); }
  bool GetLoop() const { return m_MoviePlayback.GetLoop(); }
  float GetMovieDuration() const { return m_MoviePlayback.GetMovieDuration(); }
  AudioClip* GetMovieAudioClip() const { return m_AudioClip; }
  // The clip that carries the sound of a movie from the asset's own bytes.
  void SetMovieAudioClip(AudioClip* clip) { m_AudioClip = clip; }
  MoviePlayback& GetMoviePlayback() { return m_MoviePlayback; }
  dynamic_array<uint8_t>& GetMovieData() { return m_MovieData; }

  static void InitializeClass();
  static void CleanupClass();

private:
  dynamic_array<uint8_t> m_MovieData;
  MoviePlayback m_MoviePlayback;
  PPtr<AudioClip> m_AudioClip;
  WWW* m_StreamSource = nullptr;
};

// Files the video classes with the class system (the player entry calls it
// before the class system starts).
void ProvideVideoClassImplementations();
