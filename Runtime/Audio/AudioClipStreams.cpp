// Clips fed while their data arrives: from a download, through the kit's
// file callbacks over the bytes received so far, or from a movie, whose
// decoder queues 16-bit PCM that the kit pulls.
//
// What the download callbacks do with outside data: every look at the bytes
// happens under the download's partial-data lock, reads never pass the bytes
// the download holds, and the size estimate never divides by a progress of
// 0 (a download of unknown length): it is the bytes received then. Without a
// download every callback answers invalid-parameter.
#include <algorithm>
#include <cstring>
#include <limits>
#include "Runtime/Audio/AudioClipStreams.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Audio/MovieAudioFeed.h"

namespace
{
// One opened kit file over a download.
struct DownloadReadState
{
  // Set at open; DownloadRead takes the download from its handle argument.
  WWW* download = nullptr;
  // Next byte to hand out: DownloadRead moves it on by what it copied, DownloadSeek sets it
  // outright.
  uint32_t position = 0;
  // The estimate made once at open. Later progress does not change it, and DownloadSeek takes it
  // as its limit.
  uint32_t size = 0;
  bool progressive = false;
};

// The kit passes a sound's name through as an opaque pointer. CreateFMODSoundFromWWW gives the
// download itself as that name, so the casts only undo the trip.
WWW* DownloadOf(const void* name) { return static_cast<WWW*>(const_cast<void*>(name)); }

// Holds a download's partial-data lock for a scope.
class PartialDataLock
{
public:
  // Tying the lock to a scope frees it on every return path, the early not-ready ones included.
  explicit PartialDataLock(WWW& download) : m_Download(download) { m_Download.LockPartialData(); }
  ~PartialDataLock() { m_Download.UnlockPartialData(); }
  PartialDataLock(const PartialDataLock&) = delete;
  PartialDataLock& operator=(const PartialDataLock&) = delete;

private:
  WWW& m_Download;
};

// What the file will grow to: the bytes so far over the progress, the bytes
// so far while the progress tells nothing (0: length unknown; not finite).
uint32_t EstimateDownloadSize(size_t received, float progress)
{
  // With 1000 bytes received at progress 0.25 the estimate is 1000 × 4 = 4000; at progress 0 it
  // stays 1000. A NaN progress fails the comparison below and is treated like 0.
  double estimate = double(received);
  if (progress > 0.0f && progress <= 1.0f)
    estimate = double(received) * (1.0 / double(progress));
  estimate = std::max(estimate, double(received));
  // The cap must come before the cast: converting a double beyond the range of uint32_t is
  // undefined.
  return uint32_t(std::min(estimate, double(std::numeric_limits<uint32_t>::max())));
}

AudioKit::CreateSoundExInfo StreamInfo(int channels, int frequency, int format, uint32_t decodeBufferSize, void* userData)
{
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof(info);
  info.numChannels = channels;
  info.defaultFrequency = frequency;
  info.format = AudioKit::SoundFormat(format);
  info.decodeBufferSize = decodeBufferSize;
  info.userData = userData;
  return info;
}

uint32_t Placement(bool threeD) { return threeD ? AudioKit::MODE_3D : AudioKit::MODE_2D; }

// The text after the last dot of the URL's last path part, lower case.
std::string UrlExtension(std::string_view url)
{
  // Cutting at the last slash first keeps a dot in a folder name from counting:
  // "music.v2/Theme.OGG" gives "ogg", while "music.v2/theme" gives an empty extension.
  const size_t slash = url.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const size_t dot = last.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : last.substr(dot + 1));
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return extension;
}
} // namespace

namespace AudioClipStreams
{
AudioKit::Result DownloadOpen(const void* name, int, uint32_t* fileSize, void** handle, void** userData)
{
  WWW* download = DownloadOf(name);
  if (download == nullptr || fileSize == nullptr || handle == nullptr || userData == nullptr)
    return AudioKit::ERR_INVALID_PARAM;
  PartialDataLock lock(*download);
  const size_t received = download->GetPartialSize();
  // Returns before the state is allocated, so a refused open leaves nothing to close.
  if (received == 0)
    return AudioKit::ERR_NOTREADY;
  // The kit carries this state as the file's user data from here on; DownloadClose deletes it.
  auto* state = new DownloadReadState;
  state->download = download;
  state->size = EstimateDownloadSize(received, download->GetProgress());
  // InitStream attaches the clip and sets its progressive flag before it loads the sound, so both
  // can be read here. A download without a clip counts as not progressive.
  const AudioClip* clip = download->GetAudioClip();
  state->progressive = clip != nullptr && clip->IsProgressive();
  *fileSize = state->size;
  *handle = download;
  *userData = state;
  return AudioKit::OK;
}

AudioKit::Result DownloadClose(void* handle, void* userData)
{
  if (handle == nullptr)
    return AudioKit::ERR_INVALID_PARAM;
  // Only the read state goes. The reference on the download belongs to the clip, which gives it
  // back in DetachStreamSources.
  delete static_cast<DownloadReadState*>(userData);
  return AudioKit::OK;
}

AudioKit::Result DownloadRead(void* handle, void* buffer, uint32_t wanted, uint32_t* read, void* userData)
{
  auto* state = static_cast<DownloadReadState*>(userData);
  // A null buffer is accepted only for a read of zero bytes.
  if (handle == nullptr || state == nullptr || read == nullptr || (buffer == nullptr && wanted > 0))
    return AudioKit::ERR_INVALID_PARAM;
  *read = 0;
  WWW& download = *static_cast<WWW*>(handle);
  // Held until the copy is done, so the byte count and the data pointer are taken and used under
  // one lock.
  PartialDataLock lock(download);
  const size_t received = download.GetPartialSize();
  // A seek may land inside the estimate but past the received bytes, such as 3000 with 1000
  // received. Without this check the unsigned subtraction below would wrap to a huge count. The
  // position is kept, so the same read can be tried again.
  if (received < state->position)
    return AudioKit::ERR_NOTREADY;
  // With 1000 bytes received, position 900 and 256 wanted, 100 bytes are copied, the position
  // becomes 1000 and the answer is end-of-data.
  const uint32_t count = uint32_t(std::min<size_t>(received - state->position, wanted));
  if (count > 0)
    std::memcpy(buffer, download.GetPartialData() + state->position, count);
  *read = count;
  state->position += count;
  return count < wanted ? AudioKit::ERR_FILE_EOF : AudioKit::OK;
}

AudioKit::Result DownloadSeek(void* handle, uint32_t position, void* userData)
{
  auto* state = static_cast<DownloadReadState*>(userData);
  if (handle == nullptr || state == nullptr)
    return AudioKit::ERR_INVALID_PARAM;
  // A position equal to the size is allowed and means the end. The size is an estimate, so an
  // accepted position may not have arrived yet; DownloadRead deals with that.
  if (state->progressive || position > state->size)
    return AudioKit::ERR_FILE_COULDNOTSEEK;
  state->position = position;
  return AudioKit::OK;
}

AudioKit::Result MoviePCMRead(AudioKit::Sound* sound, void* data, uint32_t byteLength)
{
  // The user data is the clip that CreateFMODSoundFromMovie put into the sound's description. The
  // cast below relies on that, so this callback fits movie sounds only.
  void* user = nullptr;
  if (sound == nullptr || sound->getUserData(&user) != AudioKit::OK || user == nullptr)
    return AudioKit::ERR_INVALID_PARAM;
  return static_cast<AudioClip*>(user)->ReadMovieAudio(data, byteLength) ? AudioKit::OK : AudioKit::ERR_NOTREADY;
}
} // namespace AudioClipStreams


// --- The manager's stream sounds ------------------------------------------------

AudioKit::Sound* AudioManager::CreateFMODSoundFromWWW(WWW* download, bool threeD, int type, int format, int frequency,
                                                      int channels, bool stream)
{
  // These callbacks work from the name, the handle and their own read state, not from the user
  // data set here.
  AudioKit::CreateSoundExInfo info = StreamInfo(channels, frequency, format, 16384, download);
  info.suggestedSoundType = AudioKit::SoundType(type);
  info.userOpen = &AudioClipStreams::DownloadOpen;
  info.userClose = &AudioClipStreams::DownloadClose;
  info.userRead = &AudioClipStreams::DownloadRead;
  info.userSeek = &AudioClipStreams::DownloadSeek;
  uint32_t mode = AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_SOFTWARE | AudioKit::MODE_3D_CUSTOMROLLOFF | Placement(threeD);
  mode |= type == AudioKit::SOUND_TYPE_MPEG ? AudioKit::MODE_MPEGSEARCH : AudioKit::MODE_IGNORETAGS;
  mode |= stream ? AudioKit::MODE_CREATESTREAM : AudioKit::MODE_CREATESAMPLE;
  // Raw samples have no header, so the kit has only the format, rate and channel count in info to
  // go by.
  if (type == AudioKit::SOUND_TYPE_RAW)
    mode |= AudioKit::MODE_OPENRAW;
  // The download goes in as the sound's name and comes back as the first argument of DownloadOpen.
  return CreateFMODSound(download, mode, &info);
}

AudioKit::Sound* AudioManager::CreateFMODSoundFromMovie(AudioClip* clip, bool threeD)
{
  // The clip must have a movie. CreateStreamSourceSound has by then refused a rate or channel
  // count of 0 or less.
  const MovieAudioFeed* movie = clip->GetMovie();
  const int channels = movie->GetMovieAudioChannelCount();
  const int frequency = movie->GetMovieAudioRate();
  AudioKit::CreateSoundExInfo info = StreamInfo(channels, frequency, AudioKit::SOUND_FORMAT_PCM16, 4096, clip);
  // The PCM's true byte size: declaring twice that would make the kit play
  // a second length of silence after the movie's sound.
  const double duration = movie->GetMovieDuration();
  // Two seconds of 44100 Hz stereo come to 2 × 44100 × 2 channels × 2 bytes = 352800 bytes.
  const double bytes = duration * double(frequency) * double(channels) * 2.0;
  // A negative duration gives the largest 32-bit value. Known lengths are capped one below it, so
  // a very long movie cannot be mistaken for one of unknown length.
  info.length = duration < 0.0 ? 0xFFFFFFFFu : uint32_t(std::min(bytes, double(0xFFFFFFFEu)));
  info.pcmReadCallback = &AudioClipStreams::MoviePCMRead;
  const uint32_t mode = AudioKit::MODE_LOOP_NORMAL | AudioKit::MODE_SOFTWARE | AudioKit::MODE_CREATESTREAM |
                        AudioKit::MODE_OPENUSER | AudioKit::MODE_IGNORETAGS | AudioKit::MODE_3D_CUSTOMROLLOFF |
                        Placement(threeD);
  return CreateFMODSound(nullptr, mode, &info);
}

// --- The clip's side ----------------------------------------------------------------

bool AudioClip::InitStream(WWW* download, MovieAudioFeed* movie, bool progressive, int type)
{
  if (download != nullptr)
  {
    const std::string extension = UrlExtension(download->GetUrl());
    m_Type = type != 0 ? type : AudioTypeFromExtension(extension);
    // Leaves before the clip is attached to the download or holds a reference on it, so there is
    // nothing to undo.
    if (m_Type == 0)
    {
      ErrorStringObject(FormatString("Unable to determine the audio type from the URL (%s) . Please specify the type.",
                                     download->GetUrl()).c_str(), GetInstanceID());
      return false;
    }
    // The back pointer and the progressive flag must be in place before LoadSound, because
    // DownloadOpen reads the flag through the download. The reference taken here is given back in
    // DetachStreamSources.
    download->SetAudioClip(this);
    download->Retain();
    m_Download = download;
    m_Progressive = progressive;
    m_StreamSource = true;
    {
      std::lock_guard<std::mutex> guard(m_QueueLock);
      m_MovieQueue.reserve(kMaxMovieQueueBytes + 1);
    }
    // State 0 means the sound was made; 3 makes ReadyToPlay try again.
    m_OpenState = LoadSound() ? 0 : 3;
  }
  if (movie != nullptr)
  {
    m_Movie = movie;
    m_StreamSource = true;
    m_OpenState = LoadSound() ? 0 : 3;
  }
  return true;
}

void AudioClip::InitWithMovie(MovieAudioFeed* movie)
{
  // None detaches: a movie going before its clip must not stay behind in it.
  if (movie == nullptr)
  {
    // Without a movie a null argument changes nothing, so a clip fed by a download keeps its
    // sound.
    if (m_Movie != nullptr)
    {
      ReleaseSound();
      DetachStreamSources();
    }
    return;
  }
  // The sound goes first because its callbacks still reach the old download or the movie queue.
  // Detaching comes before the new movie is attached, so even the same movie given again ends up
  // pointing at this clip.
  ReleaseSound();
  DetachStreamSources();
  m_Movie = movie;
  movie->SetAudioClip(this);
  m_StreamSource = true;
  m_Channels = movie->GetMovieAudioChannelCount();
  m_Frequency = movie->GetMovieAudioRate();
  m_Format = AudioKit::SOUND_FORMAT_PCM16;
  m_Type = AudioKit::SOUND_TYPE_RAW;
  m_BitsPerSample = 16;
  // No sound is made here; ReadyToPlay makes it when it is next asked.
  m_OpenState = 3;
}

void AudioClip::DetachStreamSources()
{
  if (m_Download != nullptr)
  {
    // The back pointer is cleared while the clip still holds its reference, since the download may
    // not outlive Release.
    m_Download->SetAudioClip(nullptr);
    m_Download->Release();
    m_Download = nullptr;
  }
  if (m_Movie != nullptr)
    m_Movie->SetAudioClip(nullptr);
  m_Movie = nullptr;
  m_Progressive = false;
  // Samples left from the old movie would otherwise play at the start of the next one.
  ClearMovieAudioQueue();
}

AudioKit::Sound* AudioClip::CreateStreamSourceSound(AudioManager& manager)
{
  // Needs a movie or a download to be set; the movie wins when both are. Null means the sound
  // cannot be made yet.
  if (m_Movie != nullptr)
  {
    if (m_Movie->GetMovieAudioRate() <= 0 || m_Movie->GetMovieAudioChannelCount() <= 0)
      return nullptr;
    return manager.CreateFMODSoundFromMovie(this, m_3D);
  }
  // A whole-file clip waits for the whole file.
  if (!m_Progressive && m_Download->GetProgress() < 1.0f)
    return nullptr;
  // The progressive flag doubles as the stream choice: a progressive clip is opened as a stream, a
  // whole-file clip as a sample.
  return manager.CreateFMODSoundFromWWW(m_Download, m_3D, m_Type, m_Format, m_Frequency, m_Channels, m_Progressive);
}

bool AudioClip::ReadyToPlay()
{
  // State 0 must return early: LoadSound releases the old sounds, so running it again would cut
  // off a clip that is already playing.
  if ((m_Download == nullptr && m_Movie == nullptr) || m_OpenState == 0)
    return true;
  const bool made = LoadSound();
  m_OpenState = made ? 0 : 3;
  return made;
}

uint32_t AudioClip::MovieFrames() const
{
  const double duration = m_Movie->GetMovieDuration();
  // Written as a negated comparison so that a NaN duration gives 0 along with zero and negative
  // ones.
  if (!(duration > 0.0))
    return 0;
  // Counts frames, not samples, so channels play no part: 1.5 seconds at 48000 Hz is 72000. The
  // cap keeps the cast in range.
  return uint32_t(std::min(double(m_Frequency) * duration, double(UINT32_MAX)));
}

bool AudioClip::QueueMovieAudio(const void* bytes, uint32_t count)
{
  std::lock_guard<std::mutex> guard(m_QueueLock);
  // The sum is taken in 64 bits so a huge count cannot wrap past the limit. With 65000 bytes
  // queued, 535 more fit exactly and 536 are refused whole.
  if (uint64_t(m_MovieQueue.size()) + count > kMaxMovieQueueBytes)
    return false;
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  m_MovieQueue.insert(m_MovieQueue.end(), from, from + count);
  return true;
}

void AudioClip::ClearMovieAudioQueue()
{
  std::lock_guard<std::mutex> guard(m_QueueLock);
  m_MovieQueue.clear();
}

bool AudioClip::ReadMovieAudio(void* buffer, uint32_t count)
{
  std::lock_guard<std::mutex> guard(m_QueueLock);
  // All or nothing: with 4000 bytes queued and 4096 wanted, the 4000 stay for a later pull.
  if (m_MovieQueue.size() < count)
    return false;
  std::memcpy(buffer, m_MovieQueue.data(), count);
  // Erasing at the front moves the remaining bytes down; the queue limit keeps that move under 64
  // KB.
  m_MovieQueue.erase(m_MovieQueue.begin(), m_MovieQueue.begin() + count);
  return true;
}
