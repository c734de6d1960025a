#pragma once
// MoviePlayback: the decoding state of one Ogg movie (a Theora video stream,
// a Vorbis audio stream, or both), embedded in its MovieTexture. Once a
// player frame it hands the demultiplexer more input only when a decoder
// needs it, decodes video packets until a frame is due, converts at most one
// frame into the texture's buffer, and collects Vorbis PCM as 16-bit samples
// in one buffer that it queues on the movie's audio clip. While the clip's
// channel plays, the movie's clock follows the sound; otherwise it follows
// real time (or the game's frame time when a capture frame rate is set),
// never moving more than 0.1 s per query and never backwards, so a hitch of
// the game does not skip the movie.
//
// The bytes come from the asset or from a download in progress; with a
// download every read happens under its partial-data lock. Main thread only;
// the clip's queue is the one thing shared with the audio thread.
//
// Outside bytes are untrusted: corrupt headers leave the playback empty
// (logged), packets that fail to decode are skipped, a picture that does not
// lie inside the decoded planes is not converted, and every decode step ends
// once it makes no progress, so no input makes it spin.

#include <cstdint>
#include <ogg/ogg.h>
#include <theora/theora.h>
#include <vorbis/codec.h>
#include "Runtime/Audio/MovieAudioFeed.h"

class BaseVideoTexture;
class WWW;

// Where the movie clock reads time. The default reads the time manager;
// tests put their own clock in.
class MovieTimeSource
{
public:
  virtual ~MovieTimeSource() = default;
  virtual double GetRealtime() const = 0;
  // The game's current frame time and capture frame rate (0 = off).
  virtual double GetFrameTime() const = 0;
  virtual int32_t GetCaptureFramerate() const = 0;
};
const MovieTimeSource& GetTimeManagerMovieTimeSource();

class MoviePlayback final : public MovieAudioFeed
{
public:
  static constexpr int32_t kAudioBufferBytes = 16384;
  // A download is parsed once this much of it has arrived.
  static constexpr size_t kMinimumStreamBytes = 16384;

  MoviePlayback();
  ~MoviePlayback() override;
  MoviePlayback(const MoviePlayback&) = delete;
  MoviePlayback& operator=(const MoviePlayback&) = delete;

  bool LoadMoveData(const uint8_t* data, int32_t size);
  bool LoadMovieData(WWW* source);
  // True when a new frame is in the texture's buffer.
  bool Update();
  void Play();
  void Pause();
  void Stop();
  void Rewind();
  void SetLoop(bool loop);
  bool GetLoop() const { return m_Loop; }
  bool IsPlaying() const { return m_Playing; }
  bool IsActive() const { return m_AudioActive || m_VideoActive; }
  bool HasVideo() const { return m_VideoActive; }
  bool HasAudio() const { return m_AudioActive; }

  int GetMovieWidth() const;
  int GetMovieHeight() const;
  int GetMovieBitrate() const;
  float GetMovieDuration() const override { return m_Duration; }
  int GetMovieAudioRate() const override;
  int GetMovieAudioChannelCount() const override;
  void SetAudioChannel(AudioKit::Channel* channel) override;
  void SetAudioClip(AudioClip* clip) override { m_AudioClip = clip; }
  AudioClip* GetAudioClip() const { return m_AudioClip; }
  WWW* GetStreamSource() const { return m_StreamSource; }

  void SetMovieTexture(BaseVideoTexture* texture) { m_Texture = texture; }
  void SetTimeSource(const MovieTimeSource* source) { m_Time = source; }
  // The movie clock, in seconds.
  double GetMovieTime(bool audioPlaying);
  void Cleanup();

private:
  int32_t ReadChunk();
  void QueuePage();
  // Queues every page the sync state holds; true when there was one.
  bool QueuePendingPages();
  bool MovieUpdate();
  bool DecodeAudio(bool audioPlaying);
  bool DecodeVideo(bool audioPlaying);
  bool ConvertFrame();
  bool ScanFirstPages();
  bool ReadRemainingHeaders();
  void RefreshFromSource();
  // At the end of the input: queues the last partial PCM buffer; true while
  // the playing channel has not reached the last decoded sample.
  bool SoundStillPlaying();
  const MovieTimeSource& Time() const { return m_Time != nullptr ? *m_Time : GetTimeManagerMovieTimeSource(); }

  ogg_sync_state m_SyncState;
  ogg_page m_Page;
  ogg_stream_state m_VideoStream;
  theora_info m_TheoraInfo;
  theora_comment m_TheoraComment;
  theora_state m_TheoraState;
  ogg_stream_state m_AudioStream;
  vorbis_info m_VorbisInfo;
  vorbis_comment m_VorbisComment;
  vorbis_dsp_state m_VorbisDsp;
  vorbis_block m_VorbisBlock;

  bool m_PlaybackStarted = false;
  bool m_VideoFrameReady = false;
  double m_VideoFrameTime = 0.0;
  int32_t m_AudioFill = 0;
  bool m_AudioBufferReady = false;
  int16_t* m_AudioBuffer = nullptr;
  int64_t m_AudioGranulePos = -1;
  double m_LastAudioDecodeTime = 0.0;
  bool m_EndOfData = false;
  const uint8_t* m_Data = nullptr;
  int32_t m_DataSize = 0;
  int32_t m_ReadPos = 0;
  double m_ClockOffset = 0.0;
  double m_LastClock = 0.0;
  bool m_Playing = false;
  bool m_Loop = false;
  bool m_HeadersInitialised = false;
  bool m_AudioActive = false;
  bool m_AudioStreamFound = false;
  bool m_VideoActive = false;
  bool m_VideoStreamFound = false;
  float m_Duration = -1.0f;
  BaseVideoTexture* m_Texture = nullptr;
  AudioClip* m_AudioClip = nullptr;
  WWW* m_StreamSource = nullptr;
  AudioKit::Channel* m_AudioChannel = nullptr;
  const MovieTimeSource* m_Time = nullptr;
  // Header packets taken so far while loading.
  int m_VideoHeaders = 0;
  int m_AudioHeaders = 0;
};
