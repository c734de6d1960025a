#pragma once
// What an audio clip needs of the movie whose sound it plays: the Vorbis
// stream's rate and channels, the movie's length, and a place to keep the
// kit channel that plays the clip. The movie decoder (MoviePlayback, in the
// video library above this one) implements it. The movie's decoder pushes 16-bit PCM into
// the clip (AudioClip::QueueMovieAudio); the clip tells the movie when it
// goes, so the movie never pushes into a destroyed clip.

namespace AudioKit
{
class Channel;
}
class AudioClip;

class MovieAudioFeed
{
public:
  virtual ~MovieAudioFeed() = default;
  // Seconds; negative while the length is unknown.
  virtual float GetMovieDuration() const = 0;
  // The Vorbis stream's sample rate and channel count; 0 without audio.
  virtual int GetMovieAudioRate() const = 0;
  virtual int GetMovieAudioChannelCount() const = 0;
  // The channel that plays the movie's clip; the movie sets its loop mode
  // from its own loop flag.
  virtual void SetAudioChannel(AudioKit::Channel* channel) = 0;
  // The clip the movie feeds; null once that clip is destroyed.
  virtual void SetAudioClip(AudioClip* clip) = 0;
};
