/*
 * Plays an Ogg movie with Theora video and Vorbis sound from a memory block, which may be a
 * download still growing. LoadMoveData reads the headers and starts the decoders. Each Update then
 * lets MovieUpdate move bytes through the Ogg sync state into the two streams, decode ahead by one
 * picture and one audio buffer, and hand each over. GetMovieTime sets the pace and follows the
 * sound while it plays. The read position and sync state persist between calls, so starting again
 * takes a cleanup, a sync reset and a reload, as Rewind does.
 */
#include "Runtime/Video/MoviePlayback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Video/BaseVideoTexture.h"

namespace
{
constexpr int32_t kReadChunkBytes = 4096;
// Seconds the clock may move per query when it does not follow the sound.
constexpr double kMaxClockStep = 0.1;

// Reads the engine's clocks and copes with a missing time manager: real time falls back to the
// game clock, frame time to 0, and a capture rate of 0 means no capture.
class TimeManagerSource final : public MovieTimeSource
{
public:
  double GetRealtime() const override
  {
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetRealtime() : GetGameClockTime();
  }
  double GetFrameTime() const override
  {
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCurTime() : 0.0;
  }
  int32_t GetCaptureFramerate() const override
  {
    const TimeManager* time = GetTimeManagerPtr();
    return time != nullptr ? time->GetCaptureFramerate() : 0;
  }
};

// The value of the first comment "tag=value" whose tag matches with case
// (the libraries' own queries ignore case), else null.
const char* FindCommentValue(char** comments, const int* lengths, int count, const char* tag)
{
  const size_t tagLength = std::strlen(tag);
  for (int i = 0; i < count; ++i)
  {
    // A match needs the tag and at least the "=" after it, so shorter entries are skipped before
    // memcmp can read past them. For DURATION the entry must have 9 characters or more.
    if (comments[i] == nullptr || lengths[i] < 0 || size_t(lengths[i]) <= tagLength)
      continue;
    // The result points into the comment record and is valid until that record is cleared.
    if (std::memcmp(comments[i], tag, tagLength) == 0 && comments[i][tagLength] == '=')
      return comments[i] + tagLength + 1;
  }
  return nullptr;
}

void ParseDuration(const char* value, float& duration)
{
  float parsed = 0.0f;
  // A missing or unreadable value leaves the duration as it was.
  if (value != nullptr && std::sscanf(value, "%f", &parsed) == 1)
    duration = parsed;
}

// The owning audio source when the channel has one (it set itself as the
// channel's user data), so that its own paused state follows.
void PauseChannel(AudioKit::Channel* channel)
{
  void* user = nullptr;
  channel->getUserData(&user);
  if (user != nullptr)
    static_cast<AudioSource*>(user)->Pause();
  else
    channel->setPaused(true);
}
}

const MovieTimeSource& GetTimeManagerMovieTimeSource()
{
  static const TimeManagerSource source;
  return source;
}

MoviePlayback::MoviePlayback()
{
  // Allocated once and kept across reloads and rewinds; the destructor frees it.
  m_AudioBuffer = static_cast<int16_t*>(BRIMO_MALLOC_ALIGNED(kMemAudio, kAudioBufferBytes, 16));
  std::memset(m_AudioBuffer, 0, kAudioBufferBytes);
  ogg_sync_init(&m_SyncState);
  std::memset(&m_Page, 0, sizeof(m_Page));
}

MoviePlayback::~MoviePlayback()
{
  Cleanup();
  // The clip may have been given another movie since, so it is detached only while it still points
  // at this one.
  if (m_AudioClip != nullptr && m_AudioClip->GetMovie() == this)
    m_AudioClip->InitWithMovie(nullptr);
  BRIMO_FREE(kMemAudio, m_AudioBuffer);
  ogg_sync_clear(&m_SyncState);
  if (m_StreamSource != nullptr)
    m_StreamSource->Release();
}

// --- Input -------------------------------------------------------------------------

int32_t MoviePlayback::ReadChunk()
{
  if (m_Data == nullptr || m_ReadPos >= m_DataSize)
    return 0;
  const int32_t count = std::min(kReadChunkBytes, m_DataSize - m_ReadPos);
  // libogg lends the space and ogg_sync_wrote then reports how much was filled. At the end of the
  // data count is below the chunk size, for example 1808 bytes left of a 10000-byte movie after
  // two full chunks.
  char* buffer = ogg_sync_buffer(&m_SyncState, kReadChunkBytes);
  if (buffer == nullptr)
    return 0;
  std::memcpy(buffer, m_Data + m_ReadPos, size_t(count));
  ogg_sync_wrote(&m_SyncState, count);
  m_ReadPos += count;
  return count;
}

// Offers the page to both streams without looking at its serial number: ogg_stream_pagein rejects
// a page that belongs to another stream, so each keeps just its own.
void MoviePlayback::QueuePage()
{
  if (m_VideoStreamFound)
    ogg_stream_pagein(&m_VideoStream, &m_Page);
  if (m_AudioStreamFound)
    ogg_stream_pagein(&m_AudioStream, &m_Page);
}

bool MoviePlayback::QueuePendingPages()
{
  bool queued = false;
  while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
  {
    QueuePage();
    // New pages mean there is something to decode again, so an end noted earlier no longer holds.
    m_EndOfData = false;
    queued = true;
  }
  return queued;
}

// Takes the pointer and size afresh, since a download can grow between calls. m_ReadPos is an
// offset and stays meaningful if the bytes have moved. The callers hold the source's partial-data
// lock around this and for as long as m_Data is read.
void MoviePlayback::RefreshFromSource()
{
  const size_t size = m_StreamSource->GetPartialSize();
  m_Data = m_StreamSource->GetPartialData();
  m_DataSize = int32_t(std::min<size_t>(size, size_t(std::numeric_limits<int32_t>::max())));
  m_ReadPos = std::min(m_ReadPos, m_DataSize);
}

// --- Loading -----------------------------------------------------------------------

bool MoviePlayback::ScanFirstPages()
{
  m_ReadPos = 0;
  for (;;)
  {
    if (ReadChunk() == 0)
      return false;
    while (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
    {
      // Ogg puts the opening pages of all its streams before any other page, so the first page
      // without that mark ends the search. It already carries header or media data and must be
      // queued, or it would be lost.
      if (!ogg_page_bos(&m_Page))
      {
        QueuePage();
        return true;
      }
      ogg_stream_state test;
      if (ogg_stream_init(&test, ogg_page_serialno(&m_Page)) != 0)
        return false;
      ogg_packet packet;
      // Each opening page goes through a temporary stream, because the codec is known only once
      // its first packet has been tried as a header.
      if (ogg_stream_pagein(&test, &m_Page) != 0 || ogg_stream_packetout(&test, &packet) != 1)
      {
        ogg_stream_clear(&test);
        return false;
      }
      if (!m_VideoStreamFound && theora_decode_header(&m_TheoraInfo, &m_TheoraComment, &packet) >= 0)
      {
        // The struct copy hands the temporary stream's buffers to the member, so test is not
        // cleared on this path; clearing it would free memory the member still uses.
        m_VideoStream = test;
        m_VideoStreamFound = true;
        m_VideoHeaders = 1;
      }
      else if (!m_AudioStreamFound && vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) >= 0)
      {
        m_AudioStream = test;
        m_AudioStreamFound = true;
        m_AudioHeaders = 1;
      }
      else
      {
        // Another codec, or a second stream of a kind already found: dropped, so the first video
        // and first audio stream are the ones played.
        ogg_stream_clear(&test);
      }
    }
  }
}

bool MoviePlayback::ReadRemainingHeaders()
{
  // Theora and Vorbis each start with three header packets. The first was consumed by
  // ScanFirstPages, so two per stream remain, and the decoders cannot be set up without them.
  while ((m_VideoStreamFound && m_VideoHeaders < 3) || (m_AudioStreamFound && m_AudioHeaders < 3))
  {
    ogg_packet packet;
    while (m_VideoStreamFound && m_VideoHeaders < 3)
    {
      const int result = ogg_stream_packetout(&m_VideoStream, &packet);
      // Zero means the stream needs another page, which is no error; a negative result means a
      // gap, which a header cannot survive.
      if (result == 0)
        break;
      if (result < 0 || theora_decode_header(&m_TheoraInfo, &m_TheoraComment, &packet) < 0)
      {
        LogPrintf("Error parsing Theora stream headers; corrupt stream?\n");
        return false;
      }
      ++m_VideoHeaders;
    }
    while (m_AudioStreamFound && m_AudioHeaders < 3)
    {
      const int result = ogg_stream_packetout(&m_AudioStream, &packet);
      if (result == 0)
        break;
      if (result < 0 || vorbis_synthesis_headerin(&m_VorbisInfo, &m_VorbisComment, &packet) < 0)
      {
        LogPrintf("Error parsing Vorbis stream headers; corrupt stream?\n");
        return false;
      }
      ++m_AudioHeaders;
    }
    // Pages already in the sync state are used before more bytes are read. Some may remain there
    // when the headers are complete, and MovieUpdate queues those later.
    if (ogg_sync_pageout(&m_SyncState, &m_Page) > 0)
    {
      QueuePage();
    }
    else if (ReadChunk() == 0)
    {
      std::fprintf(stderr, "End of file while searching for codec headers.\n");
      return false;
    }
  }
  return true;
}

bool MoviePlayback::LoadMoveData(const uint8_t* data, int32_t size)
{
  if (data == nullptr)
  {
    ErrorString("LoadMoveData got NULL!");
    return false;
  }
  // Frees the previous movie's state before the records are initialised again, which would
  // otherwise leak what they hold.
  Cleanup();
  // A load that failed part-way (a download without all its headers yet)
  // left pages in the sync state; this one starts from the first byte again.
  ogg_sync_reset(&m_SyncState);
  theora_info_init(&m_TheoraInfo);
  theora_comment_init(&m_TheoraComment);
  vorbis_info_init(&m_VorbisInfo);
  vorbis_comment_init(&m_VorbisComment);
  m_Data = data;
  m_DataSize = std::max(size, 0);
  // From here on Cleanup has something to clear, so this must be set before the first failure
  // exit.
  m_HeadersInitialised = true;
  m_VideoHeaders = m_AudioHeaders = 0;

  if (!ScanFirstPages() || !ReadRemainingHeaders())
  {
    Cleanup();
    return false;
  }

  // A decoder that refuses the headers it was given leaves its stream unused.
  if (m_VideoStreamFound && theora_decode_init(&m_TheoraState, &m_TheoraInfo) == 0)
  {
    ParseDuration(FindCommentValue(m_TheoraComment.user_comments, m_TheoraComment.comment_lengths,
                                   m_TheoraComment.comments, "DURATION"), m_Duration);
    m_VideoActive = true;
  }
  else
  {
    theora_info_clear(&m_TheoraInfo);
    theora_comment_clear(&m_TheoraComment);
  }
  if (m_AudioStreamFound && vorbis_synthesis_init(&m_VorbisDsp, &m_VorbisInfo) == 0)
  {
    vorbis_block_init(&m_VorbisDsp, &m_VorbisBlock);
    // Runs after the video's comment was read, so a DURATION in the sound stream replaces the one
    // from the video.
    ParseDuration(FindCommentValue(m_VorbisComment.user_comments, m_VorbisComment.comment_lengths,
                                   m_VorbisComment.comments, "DURATION"), m_Duration);
    m_AudioActive = true;
  }
  else
  {
    vorbis_info_clear(&m_VorbisInfo);
    vorbis_comment_clear(&m_VorbisComment);
  }

  m_VideoFrameTime = 0.0;
  m_LastClock = 0.0;
  m_PlaybackStarted = false;
  m_LastAudioDecodeTime = 0.0;
  m_VideoFrameReady = false;
  m_AudioBufferReady = false;
  m_AudioFill = 0;
  // Marks that no sample has been decoded; GetMovieTime limits the resulting negative position to
  // 0.
  m_AudioGranulePos = -1;
  m_EndOfData = false;

  // Hooks up the clip when it has no channel yet. On a rewind the channel exists, so the clip
  // keeps its set-up and goes on playing through it.
  if (m_AudioClip != nullptr && m_AudioChannel == nullptr)
  {
    m_AudioClip->InitWithMovie(this);
    return m_AudioClip->ReadyToPlay();
  }
  return true;
}

// Returns false both for a null source and while too few bytes have arrived. The source is stored
// in either case.
bool MoviePlayback::LoadMovieData(WWW* source)
{
  if (source != m_StreamSource)
  {
    // The new source is retained before the old one is released, and the same source passed again
    // leaves the count alone.
    if (source != nullptr)
      source->Retain();
    if (m_StreamSource != nullptr)
      m_StreamSource->Release();
    m_StreamSource = source;
  }
  if (source == nullptr)
    return false;
  // The lock spans the whole load, because the header search reads straight from the source's
  // memory.
  source->LockPartialData();
  bool loaded = false;
  if (source->GetPartialSize() >= kMinimumStreamBytes)
  {
    const size_t size = std::min<size_t>(source->GetPartialSize(), size_t(std::numeric_limits<int32_t>::max()));
    loaded = LoadMoveData(source->GetPartialData(), int32_t(size));
  }
  source->UnlockPartialData();
  return loaded;
}

// Undoes as much of a load as was done, going by the flags, so it also serves loads that failed
// half-way. m_Data and the read position are kept, which lets Rewind load the same bytes again.
void MoviePlayback::Cleanup()
{
  if (!m_HeadersInitialised)
    return;
  if (m_AudioActive)
  {
    // The order follows libvorbis: block, then decoder state, with the info record later, since
    // the decoder state refers to it.
    vorbis_block_clear(&m_VorbisBlock);
    vorbis_dsp_clear(&m_VorbisDsp);
  }
  if (m_AudioStreamFound)
    ogg_stream_clear(&m_AudioStream);
  if (m_VideoActive)
    theora_clear(&m_TheoraState);
  if (m_VideoStreamFound)
    ogg_stream_clear(&m_VideoStream);
  // Clearing twice is harmless: a cleared record is empty again.
  vorbis_comment_clear(&m_VorbisComment);
  vorbis_info_clear(&m_VorbisInfo);
  theora_comment_clear(&m_TheoraComment);
  theora_info_clear(&m_TheoraInfo);
  m_HeadersInitialised = m_AudioActive = m_AudioStreamFound = m_VideoActive = m_VideoStreamFound = false;
}

// --- Playback control --------------------------------------------------------------

void MoviePlayback::Play()
{
  m_Playing = true;
  if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
    m_AudioChannel->setPaused(false);
}

void MoviePlayback::Pause()
{
  m_Playing = false;
  if (m_AudioChannel != nullptr)
    PauseChannel(m_AudioChannel);
}

void MoviePlayback::Stop()
{
  m_Playing = false;
  if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
  {
    m_AudioClip->ClearMovieAudioQueue();
    PauseChannel(m_AudioChannel);
  }
  // Rewinds at once, so a later Play starts from the beginning.
  Rewind();
}

// Reloads the movie from its first byte and leaves m_Playing alone, so a looping movie runs on and
// a stopped one stays stopped.
void MoviePlayback::Rewind()
{
  Cleanup();
  ogg_sync_reset(&m_SyncState);
  if (m_StreamSource != nullptr)
  {
    // Held until the reload is done, as LoadMoveData parses the locked bytes.
    m_StreamSource->LockPartialData();
    RefreshFromSource();
  }
  if (m_Data != nullptr)
    LoadMoveData(m_Data, m_DataSize);
  if (m_StreamSource != nullptr)
    m_StreamSource->UnlockPartialData();
  m_ClockOffset = Time().GetFrameTime();
}

void MoviePlayback::SetLoop(bool loop)
{
  m_Loop = loop;
  if (m_AudioChannel != nullptr)
    m_AudioChannel->setMode(loop ? AudioKit::MODE_LOOP_NORMAL : AudioKit::MODE_LOOP_OFF);
}

void MoviePlayback::SetAudioChannel(AudioKit::Channel* channel)
{
  m_AudioChannel = channel;
  // Gives the new channel the loop mode that was chosen before it existed.
  SetLoop(m_Loop);
}

// --- Facts -------------------------------------------------------------------------

int MoviePlayback::GetMovieWidth() const
{
  // Zero unless the decoder is active, because the info record is cleared when the stream was
  // refused.
  return m_VideoActive ? int(m_TheoraInfo.frame_width) : 0;
}

int MoviePlayback::GetMovieHeight() const
{
  return m_VideoActive ? int(m_TheoraInfo.frame_height) : 0;
}

int MoviePlayback::GetMovieAudioRate() const
{
  return m_AudioActive ? int(m_VorbisInfo.rate) : 0;
}

int MoviePlayback::GetMovieAudioChannelCount() const
{
  return m_AudioActive ? m_VorbisInfo.channels : 0;
}

int MoviePlayback::GetMovieBitrate() const
{
  int64_t bits = 0;
  // A Theora stream may state no target rate and is then counted as 500000. With sound at a
  // nominal 128000 the result is 628000.
  if (m_VideoActive)
    bits += m_TheoraInfo.target_bitrate != 0 ? m_TheoraInfo.target_bitrate : 500000;
  if (m_AudioActive)
  {
    if (m_VorbisInfo.bitrate_nominal > 0)
      bits += m_VorbisInfo.bitrate_nominal;
    else if (m_VorbisInfo.bitrate_upper > 0)
      bits += m_VorbisInfo.bitrate_upper;
  }
  return int(std::clamp<int64_t>(bits, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// --- Clock -------------------------------------------------------------------------

double MoviePlayback::GetMovieTime(bool audioPlaying)
{
  const MovieTimeSource& time = Time();
  if (m_AudioActive && audioPlaying)
  {
    const double rate = double(m_VorbisInfo.rate);
    const double channels = double(m_VorbisInfo.channels);
    // The queue ahead of the sound card holds up to 65536 bytes of PCM.
    m_LastClock = time.GetRealtime() - m_LastAudioDecodeTime + std::max(double(m_AudioGranulePos) / rate, 0.0) -
                  65536.0 / (2.0 * rate * channels);
    return m_LastClock;
  }
  // While capturing at a fixed rate the movie follows game frame time, so it stays in step with
  // the recorded frames however long each takes.
  const double base = time.GetCaptureFramerate() > 0 ? time.GetFrameTime() : time.GetRealtime();
  const double t = base - m_ClockOffset;
  if (t > m_LastClock + kMaxClockStep || t < m_LastClock)
  {
    // A jump or a step back becomes one 0.1 s step, and the offset absorbs the rest. With offset
    // 10, last clock 2.0 and base 15, t is 5: the offset becomes 12.9 and the clock 2.1, which is
    // also what base 15 gives next time.
    m_ClockOffset += t - m_LastClock - kMaxClockStep;
    m_LastClock += kMaxClockStep;
    return m_LastClock;
  }
  m_LastClock = t;
  return t;
}

// --- Decoding ----------------------------------------------------------------------

bool MoviePlayback::DecodeAudio(bool audioPlaying)
{
  bool progress = false;
  const int channels = m_VorbisInfo.channels;
  while (m_AudioActive && audioPlaying && !m_AudioBufferReady)
  {
    float** pcm = nullptr;
    const int frames = vorbis_synthesis_pcmout(&m_VorbisDsp, &pcm);
    if (frames > 0)
    {
      // Counted in whole frames, one 16-bit sample per channel, so a frame is not split between
      // two buffers.
      const int room = (kAudioBufferBytes - m_AudioFill) / 2 / channels;
      const int count = std::min(frames, room);
      int16_t* out = m_AudioBuffer + m_AudioFill / 2;
      for (int i = 0; i < count; ++i)
      {
        for (int c = 0; c < channels; ++c)
        {
          // Scales and rounds to the nearest value: 0.5 becomes 16384. Decoded samples can exceed
          // 1.0, and the clamp keeps those from wrapping round to the opposite sign.
          const float value = std::floor(pcm[c][i] * 32767.0f + 0.5f);
          *out++ = int16_t(std::clamp(value, -32768.0f, 32767.0f));
        }
      }
      // Consumes just what was copied; the remaining samples come back from pcmout on the next
      // pass.
      vorbis_synthesis_read(&m_VorbisDsp, count);
      m_AudioFill += count * channels * 2;
      // Full when another frame does not fit: with 3, 5, 6 or 7 channels
      // the frames never add up to the buffer's exact size.
      if (kAudioBufferBytes - m_AudioFill < 2 * channels)
        m_AudioBufferReady = true;
      if (m_VorbisDsp.granulepos >= 0)
        m_AudioGranulePos = m_VorbisDsp.granulepos - frames + count;
      else
        m_AudioGranulePos += count;
      m_LastAudioDecodeTime = Time().GetRealtime();
      progress = true;
      continue;
    }
    ogg_packet packet;
    const int result = ogg_stream_packetout(&m_AudioStream, &packet);
    if (result == 0)
      break;
    progress = true;
    // A gap or a packet that does not decode is skipped, and it still counts as progress because
    // it was taken off the stream.
    if (result > 0 && vorbis_synthesis(&m_VorbisBlock, &packet) == 0)
      vorbis_synthesis_blockin(&m_VorbisDsp, &m_VorbisBlock);
  }
  return progress;
}

// Decodes until one picture is ready to show or the stream needs another page. It stops at one
// because the decoder holds just the latest picture, which ConvertFrame fetches later.
bool MoviePlayback::DecodeVideo(bool audioPlaying)
{
  bool progress = false;
  while (m_VideoActive && !m_VideoFrameReady)
  {
    ogg_packet packet;
    const int result = ogg_stream_packetout(&m_VideoStream, &packet);
    if (result == 0)
      break;
    progress = true;
    if (result < 0)
      continue;
    // Positive results count as decoded too: Theora returns one for a packet that repeats the
    // previous picture.
    const bool decoded = theora_decode_packetin(&m_TheoraState, &packet) >= 0;
    m_VideoFrameTime = theora_granule_time(&m_TheoraState, m_TheoraState.granulepos);
    // A frame already late is decoded for the frames that refer to it, but
    // never shown.
      if (decoded && GetMovieTime(audioPlaying) <= m_VideoFrameTime)
      m_VideoFrameReady = true;
  }
  return progress;
}

// Converts the decoder's current picture into the texture's buffer without uploading it. False
// means the buffer was left as it was.
bool MoviePlayback::ConvertFrame()
{
  if (m_Texture == nullptr || m_Texture->GetImageBuffer() == nullptr)
    return false;
  yuv_buffer planes;
  if (theora_decode_YUVout(&m_TheoraState, &planes) != 0)
    return false;
  YuvFrame frame;
  frame.y = planes.y;
  frame.cb = planes.u;
  frame.cr = planes.v;
  frame.width = int32_t(m_TheoraInfo.frame_width);
  frame.height = int32_t(m_TheoraInfo.frame_height);
  frame.yStride = planes.y_stride;
  frame.chromaStride = planes.uv_stride;
  frame.offsetX = int32_t(m_TheoraInfo.offset_x);
  frame.offsetY = int32_t(m_TheoraInfo.offset_y);
  frame.chromaStep = 1;
  // The stream's chroma layout; the reserved one has no meaning to convert by.
  switch (m_TheoraInfo.pixelformat)
  {
  case OC_PF_420: frame.chromaShiftX = 1; frame.chromaShiftY = 1; break;
  case OC_PF_422: frame.chromaShiftX = 1; frame.chromaShiftY = 0; break;
  case OC_PF_444: frame.chromaShiftX = 0; frame.chromaShiftY = 0; break;
  default: return false;
  }
  // The picture must lie inside the planes the decoder gave: a stream whose
  // header says otherwise does not get this frame shown.
  const int64_t right = int64_t(frame.offsetX) + frame.width;
  const int64_t top = int64_t(frame.offsetY) + frame.height;
  const auto chromaEnd = [](int32_t offset, int32_t size, int32_t shift) {
    // 4:2:0 reads whole pairs from offset / 2; the others the sample of each pixel.
    if (shift == 0)
      return int64_t(offset) + size;
    // An odd size needs one more sample: offset 8 and size 321 end at 4 + 161 = 165, against 329
    // without subsampling.
    return int64_t(offset / 2) + (int64_t(size) + 1) / 2;
  };
  const int64_t chromaRight = chromaEnd(frame.offsetX, frame.width, frame.chromaShiftX);
  const int64_t chromaTop = chromaEnd(frame.offsetY, frame.height, frame.chromaShiftY);
  if (planes.y == nullptr || planes.u == nullptr || planes.v == nullptr || right > planes.y_width ||
      top > planes.y_height || chromaRight > planes.uv_width || chromaTop > planes.uv_height ||
      frame.width != m_Texture->GetVideoWidth() || frame.height != m_Texture->GetVideoHeight())
    return false;
  m_Texture->YuvToRgb(frame);
  return true;
}

// Repeats decode, read and hand-over until a picture was converted, the next one must wait, or
// nothing moves any more. True means the texture's buffer has a new picture. At the end of the
// data it sets m_EndOfData, which Update acts on.
bool MoviePlayback::MovieUpdate()
{
  if (m_Data == nullptr || (!m_AudioActive && !m_VideoActive))
    return false;
  bool audioPlaying = false;
  if (m_AudioClip != nullptr && m_AudioChannel != nullptr)
    m_AudioChannel->isPlaying(&audioPlaying);
  bool frameDone = false;
  for (;;)
  {
    bool progress = DecodeAudio(audioPlaying);
    // The |= form calls DecodeVideo whatever DecodeAudio returned; a short-circuiting || would
    // starve the video while sound is being decoded.
    progress |= DecodeVideo(audioPlaying);

    const bool audioNeedsData = m_AudioActive && audioPlaying && !m_AudioBufferReady;
    // The input is used up only once the pages the header search left in
    // the sync state are queued too: a short movie's whole file is read
    // with its headers.
    if (!m_VideoFrameReady && (!m_AudioBufferReady || !audioPlaying) && m_ReadPos >= m_DataSize)
    {
      if (!QueuePendingPages())
      {
        m_EndOfData = true;
        return false;
      }
      progress = true;
    }
    if ((!m_VideoFrameReady && m_VideoActive) || audioNeedsData)
    {
      progress |= ReadChunk() > 0;
      progress |= QueuePendingPages();
    }

    // Nothing is shown or queued before both streams have something ready, so picture and sound
    // start together.
    if (m_PlaybackStarted)
    {
      // When the clip does not take the buffer, it stays full and is offered again on a later
      // pass; clearing it here would lose sound.
      if (m_AudioActive && audioPlaying && m_AudioBufferReady && m_AudioClip != nullptr &&
          m_AudioClip->QueueMovieAudio(m_AudioBuffer, uint32_t(m_AudioFill)))
      {
        m_AudioFill = 0;
        m_AudioBufferReady = false;
        progress = true;
      }
      // A picture ahead of the clock stays ready, and the test is repeated on later calls until
      // its time has come.
      if (m_VideoFrameReady && GetMovieTime(audioPlaying) >= m_VideoFrameTime)
      {
        frameDone = ConvertFrame();
        m_VideoFrameReady = false;
        progress = true;
      }
      const bool stillNeedsAudio = m_AudioActive && audioPlaying && !m_AudioBufferReady;
      if (!stillNeedsAudio && (m_VideoFrameReady || !m_VideoActive))
        return frameDone;
    }

    const bool videoSettled = !m_VideoActive || m_VideoFrameReady;
    const bool audioSettled = !m_AudioActive || !audioPlaying || m_AudioBufferReady;
    // Playback also starts once all bytes are read, as a short movie may not fill an audio buffer
    // and would otherwise wait for ever.
    if (!m_PlaybackStarted && ((videoSettled && audioSettled) || m_ReadPos >= m_DataSize))
    {
      m_PlaybackStarted = true;
      progress = true;
    }
    if (frameDone)
      return true;
    // Nothing moved (the clip's queue is full, or the input is used up while
    // a frame waits for its time): the next player frame tries again.
    if (!progress)
      return false;
  }
}

// Tells Update whether queued sound is still to be heard. It also queues the last, partly filled
// buffer, which MovieUpdate holds back because it hands over full ones.
bool MoviePlayback::SoundStillPlaying()
{
  if (!m_AudioActive || m_AudioClip == nullptr || m_AudioChannel == nullptr)
    return false;
  bool playing = false;
  if (m_AudioChannel->isPlaying(&playing) != AudioKit::OK || !playing)
    return false;
  if (m_AudioFill > 0 && m_AudioClip->QueueMovieAudio(m_AudioBuffer, uint32_t(m_AudioFill)))
  {
    m_AudioFill = 0;
    m_AudioBufferReady = false;
  }
  // The audio clock reaches the last decoded sample once the queue ahead of
  // the sound card has played.
  return GetMovieTime(true) < double(m_AudioGranulePos) / double(m_VorbisInfo.rate);
}

bool MoviePlayback::Update()
{
  if ((!m_AudioActive && !m_VideoActive) || !m_Playing)
    return false;
  if (m_StreamSource != nullptr)
  {
    // Locked until MovieUpdate is done, since it copies from the source's memory.
    m_StreamSource->LockPartialData();
    RefreshFromSource();
  }
  const bool frame = MovieUpdate() && m_Texture != nullptr && m_Texture->GetImageBuffer() != nullptr;
  const bool downloading = m_StreamSource != nullptr && !m_StreamSource->IsDone();
  if (m_StreamSource != nullptr)
    m_StreamSource->UnlockPartialData();
  // Reaching the end of the bytes so far is not the end of the movie while the download goes on;
  // the next call tries again with more data.
  if (downloading || !m_EndOfData)
    return frame;
  // The sound still queued (and the last, partly filled buffer) is heard
  // before a movie that does not loop stops: stopping at the end of the
  // input would cut up to the queue's length off every movie's sound.
  if (!m_Loop && SoundStillPlaying())
    return frame;
  if (m_Loop)
  {
    Rewind();
  }
  else
  {
    // The movie stays at its end without a rewind, so the last picture remains in the texture.
    m_Playing = false;
    if (m_AudioChannel != nullptr)
    {
      PauseChannel(m_AudioChannel);
      if (m_AudioClip != nullptr)
        m_AudioClip->ClearMovieAudioQueue();
    }
  }
  return frame;
}
