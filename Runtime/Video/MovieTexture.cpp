/*
 * Connects an Ogg movie decoder to a video texture. LoadMovie feeds the decoder from the retained
 * download if there is one, otherwise from the serialized bytes, and sizes the video memory once a
 * stream was recognised. UpdateFrame then lets the playback advance and uploads the buffer only
 * when it reports a new frame. Play and IsReadyToPlay load on demand, so a download that was too
 * short at first is tried again on the next call. The hooks and registrations at the end serve
 * both video classes.
 */
#include "Runtime/Video/MovieTexture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Video/WebCamTexture.h"

MovieTexture::MovieTexture(MemLabelId label, ObjectCreationMode mode)
  : BaseVideoTexture(label, mode), m_MovieData(kMemTexture)
{
  m_MoviePlayback.SetMovieTexture(this);
  m_TextureSettings.m_WrapMode = 1;
}

MovieTexture::~MovieTexture()
{
  if (m_StreamSource != nullptr)
    m_StreamSource->Release();
  m_StreamSource = nullptr;
}

// The clip is tied to the playback before LoadMovie runs, so the decoder already has a target for
// the sound when loading starts.
void MovieTexture::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  AudioClip* clip = m_AudioClip;
  if (clip != nullptr)
  {
    clip->InitWithMovie(&m_MoviePlayback);
    m_MoviePlayback.SetAudioClip(clip);
  }
  LoadMovie();
}

void MovieTexture::LoadMovie()
{
  if (m_StreamSource != nullptr)
  {
    m_MoviePlayback.LoadMovieData(m_StreamSource);
  }
  else
  {
    // The decoder takes a signed 32-bit size, so longer data is cut: 3,000,000,000 bytes are
    // passed as 2,147,483,647.
    const size_t size = std::min<size_t>(m_MovieData.size(), size_t(std::numeric_limits<int32_t>::max()));
    // An empty asset has no bytes to point at: the decoder hears of it as null.
    m_MoviePlayback.LoadMoveData(size != 0 ? m_MovieData.data() : nullptr, int32_t(size));
  }
  if (m_MoviePlayback.IsActive())
    InitVideoMemory(m_MoviePlayback.GetMovieWidth(), m_MoviePlayback.GetMovieHeight());
}

void MovieTexture::SetMovieStream(WWW* stream)
{
  // Retaining the new stream before releasing the old one keeps it alive when the same stream is
  // set twice.
  if (stream != nullptr)
    stream->Retain();
  if (m_StreamSource != nullptr)
    m_StreamSource->Release();
  m_StreamSource = stream;
  // Null drops the download but keeps the current clip. No bytes are parsed here; that waits for
  // LoadMovie.
  if (stream != nullptr)
  {
    AudioClip* clip = static_cast<AudioClip*>(ProduceObject<AudioClip>(GetMemoryLabel(), kCreateObjectDefault));
    if (clip != nullptr)
    {
      AssignInstanceId(clip);
      clip->Reset();
      clip->InitStream(nullptr, &m_MoviePlayback, false, 0);
      m_AudioClip = clip;
      DontDestroyOnLoadIfPlaying(clip);
    }
  }
  AudioClip* resolved = m_AudioClip;
  m_MoviePlayback.SetAudioClip(resolved);
}

bool MovieTexture::IsReadyToPlay()
{
  if (!m_MoviePlayback.IsActive())
    LoadMovie();
  if (m_StreamSource == nullptr)
    return true;
  double duration = m_MoviePlayback.GetMovieDuration();
  // The duration is -1 until known; it is then estimated from the download's size and the bitrate.
  if (!(duration > 0.0))
  {
    const double progress = m_StreamSource->GetProgress();
    const double bytesPerSecond = double(m_MoviePlayback.GetMovieBitrate()) * 0.125;
    // Nothing to estimate from yet: no progress, or no stream to give a rate.
    if (!(progress > 0.0) || !(bytesPerSecond > 0.0))
      return false;
    m_StreamSource->LockPartialData();
    const double received = double(m_StreamSource->GetPartialSize());
    m_StreamSource->UnlockPartialData();
    // Received bytes over progress give the full size: 1,000,000 bytes at 0.25 make 4,000,000. At
    // 800,000 bits per second, which is 100,000 bytes, that lasts 40 s, so an ETA below 44 s
    // counts as ready.
    duration = std::trunc(received / progress) / bytesPerSecond;
  }
  return m_StreamSource->GetETA() < duration * 1.1;
}

void MovieTexture::Play()
{
  if (!m_MoviePlayback.IsActive())
    LoadMovie();
  if (!m_MoviePlayback.IsActive())
    return;
  m_MoviePlayback.Play();
  BaseVideoTexture::Play();
}

void MovieTexture::Pause()
{
  if (m_MoviePlayback.IsActive())
    m_MoviePlayback.Pause();
  BaseVideoTexture::Pause();
}

void MovieTexture::Stop()
{
  if (m_MoviePlayback.IsActive())
    m_MoviePlayback.Stop();
  BaseVideoTexture::Stop();
}

bool MovieTexture::IsPlaying() const
{
  return m_MoviePlayback.IsActive() && m_MoviePlayback.IsPlaying();
}

void MovieTexture::UpdateFrame()
{
  if (m_MoviePlayback.IsActive() && m_MoviePlayback.Update())
    UploadTextureData();
}

void MovieTexture::ReloadToGfxDevice()
{
  if (!m_MoviePlayback.IsActive())
    return;
  ReleaseVideoMemory();
  InitVideoMemory(m_MoviePlayback.GetMovieWidth(), m_MoviePlayback.GetMovieHeight());
  UploadTextureData();
}

template<class TransferFunction>
void MovieTexture::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // The loop flag lives in the playback, so it passes through a local: writing stores the current
  // value, reading replaces it, and SetLoop is right for both. The order of the transfers is the
  // data layout.
  bool loop = m_MoviePlayback.GetLoop();
  transfer.Transfer(loop, "m_Loop");
  transfer.Align();
  m_MoviePlayback.SetLoop(loop);
  transfer.Transfer(m_AudioClip, "m_AudioClip");
  transfer.Transfer(m_MovieData, "m_MovieData");
  transfer.Align();
  transfer.Transfer(m_ColorSpace, "m_ColorSpace");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MovieTexture)

void MovieTexture::InitializeClass()
{
  GetPlayerLoopHooks().updateVideoTextures = &BaseVideoTexture::UpdateAll;
  GetLevelLoadHooks().pauseVideoTextures = &BaseVideoTexture::PauseAll;
}

void MovieTexture::CleanupClass()
{
  GetPlayerLoopHooks().updateVideoTextures = nullptr;
  GetLevelLoadHooks().pauseVideoTextures = nullptr;
}

void ProvideVideoClassImplementations()
{
  ProvideClassImplementation(MovieTexture::kClassID,
                             MakeClassImplementation<MovieTexture>(&ProduceObject<MovieTexture>,
                                                                   &MovieTexture::InitializeClass,
                                                                   &MovieTexture::CleanupClass));
  // No initializer here: the shared update and pause hooks are set by MovieTexture's.
  ProvideClassImplementation(WebCamTexture::kClassID,
                             MakeClassImplementation<WebCamTexture>(&ProduceObject<WebCamTexture>, nullptr,
                                                                    &WebCamTexture::CleanupClass));
}
