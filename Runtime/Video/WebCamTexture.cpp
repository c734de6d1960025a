/*
 * Feeds a video texture from a camera of the capture layer. Play looks the stored name up in the
 * device listing, sets that camera up and sizes the video memory; UpdateFrame then polls the
 * camera and copies and uploads a frame when there is a new one. The layer addresses cameras by
 * index, which is kept on the heap and is valid for capture calls while m_IsCapturing is set. The
 * device count is cached for all textures, so lookups do not count the cameras each time.
 */
#include "Runtime/Video/WebCamTexture.h"

#include <algorithm>
#include "Platform/Capture/videoInput.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The device count of the last listing; 0 makes the next listing count again.
int32_t gCachedDeviceCount = 0;
}

WebCamTexture::WebCamTexture(MemLabelId label, ObjectCreationMode mode) : BaseVideoTexture(label, mode) {}

WebCamTexture::~WebCamTexture()
{
  // Stopping reads the index, so it has to come before the index is freed.
  if (m_IsCapturing)
    capture::GetVideoInput().StopDevice(*m_DeviceIndex);
  BRIMO_DELETE(m_DeviceIndex, kMemTexture);
}

WebCamTexture* WebCamTexture::Create(const std::string& device, int32_t width, int32_t height, float fps,
                                     MemLabelId label)
{
  WebCamTexture* texture = static_cast<WebCamTexture*>(ProduceObject<WebCamTexture>(label, kCreateObjectDefault));
  if (texture == nullptr)
    return nullptr;
  AssignInstanceId(texture);
  texture->Reset();
  texture->m_DeviceName = device;
  texture->m_RequestedWidth = width;
  texture->m_RequestedHeight = height;
  texture->m_RequestedFPS = fps;
  return texture;
}

void WebCamTexture::GetDevices(DeviceList& list, bool refresh)
{
  capture::videoInput& layer = capture::GetVideoInput();
  if (gCachedDeviceCount == 0 || refresh)
    gCachedDeviceCount = layer.CountDevices();
  list.devices.clear();
  list.names.clear();
  // The layer keeps the names of its first 20 cameras only.
  const int32_t count = std::min(gCachedDeviceCount, capture::videoInput::kMaxDevices);
  for (int32_t i = 0; i < count; ++i)
  {
    std::string name = layer.GetDeviceName(i);
    // Lookups go by name, so repeated names are made unique. Suffixes pile up on the changed name:
    // three cameras called Cam become "Cam", "Cam 1" and "Cam 1 2".
    for (int32_t suffix = 1; std::find(list.names.begin(), list.names.end(), name) != list.names.end(); ++suffix)
      name += " " + std::to_string(suffix);
    list.names.push_back(name);
  }
  // A second loop, because the entries point into the strings: adding to the names vector could
  // move them and leave earlier pointers dangling.
  for (const std::string& name : list.names)
    list.devices.push_back(WebCamDevice{name.c_str(), 1});
}

int32_t WebCamTexture::FindDevice(const std::string& name)
{
  DeviceList list;
  // Without a refresh, a nonzero cached count is reused, so a camera plugged in later may be
  // missed until someone lists with refresh set.
  GetDevices(list, false);
  if (!name.empty())
  {
    const auto found = std::find(list.names.begin(), list.names.end(), name);
    if (found != list.names.end())
      return int32_t(found - list.names.begin());
    ErrorString(("Cannot find webcam device " + name + ".").c_str());
    return -1;
  }
  // An empty name means the first camera, index 0.
  if (!list.names.empty())
    return 0;
  ErrorString("No available webcams are found. Either there is no webcam connected, or they are all in use by other "
              "applications (like Skype).");
  return -1;
}

std::string WebCamTexture::GetDevice() const
{
  if (!m_DeviceName.empty())
    return m_DeviceName;
  DeviceList list;
  GetDevices(list, false);
  return list.names.empty() ? std::string(kNoCameraName) : list.names[0];
}

void WebCamTexture::StartCapture()
{
  if (!GetUserAuthorizationManager().HasUserAuthorization(kUserAuthorizationWebCam))
  {
    ErrorStringObject("Cannot use web cam, since the user has not authorized this!", GetInstanceID());
    return;
  }
  // Allocated on the first authorized start and reused by later ones; the destructor frees it.
  if (m_DeviceIndex == nullptr)
    m_DeviceIndex = BRIMO_NEW(int32_t, kMemTexture)(0);
  *m_DeviceIndex = FindDevice(m_DeviceName);
  // FindDevice has already logged the reason. The -1 left in the index keeps Stop from calling the
  // layer.
  if (*m_DeviceIndex == -1)
    return;

  capture::videoInput& layer = capture::GetVideoInput();
  m_IsCapturing = false;
  // A script may ask for any float: only rates an int holds reach the layer.
  if (m_RequestedFPS > 0.0f && m_RequestedFPS < 2147483648.0f)
    layer.SetFrameRate(*m_DeviceIndex, int32_t(m_RequestedFPS));
  if (layer.SetupDevice(*m_DeviceIndex, m_RequestedWidth, m_RequestedHeight))
  {
    m_IsCapturing = true;
    // The memory follows the size the layer reports, which need not be the requested one.
    InitVideoMemory(layer.GetWidth(*m_DeviceIndex), layer.GetHeight(*m_DeviceIndex));
  }
  else
  {
    *m_DeviceIndex = -1;
  }
}

void WebCamTexture::Play()
{
  if (!m_IsCapturing)
    StartCapture();
  if (!m_IsCapturing)
    return;
  BaseVideoTexture::Play();
}

void WebCamTexture::UpdateFrame()
{
  if (!m_IsCapturing)
    return;
  capture::videoInput& layer = capture::GetVideoInput();
  const int32_t state = layer.HasNewFrame(*m_DeviceIndex);
  if (state == 0)
    return;
  if (state == -1)
  {
    ErrorStringObject("Error capturing camera feed. Maybe the camera has been disconnected?", GetInstanceID());
    // Stop clears the capturing flag, so later updates return early and the error is not logged
    // again each frame.
    Stop();
    return;
  }
  // A restart may have reached another camera at this index, of another
  // size: the buffer follows it, so the copy never outgrows it.
  const int32_t width = layer.GetWidth(*m_DeviceIndex);
  const int32_t height = layer.GetHeight(*m_DeviceIndex);
  if (width != GetVideoWidth() || height != GetVideoHeight())
    InitVideoMemory(width, height);
  uint32_t* buffer = GetImageBuffer();
  if (buffer == nullptr)
    return;
  // The last argument is the length of a destination row in bytes, padding included: a padded
  // width of 1024 pixels at 4 bytes each gives 4096.
  if (layer.GetPixels(*m_DeviceIndex, reinterpret_cast<uint8_t*>(buffer), GetPaddedWidth() * 4))
    UploadTextureData();
}

void WebCamTexture::Stop()
{
  // A null index means no start got past the authorization check, so there is no camera or video
  // memory to give back; the base class is stopped either way.
  if (m_DeviceIndex != nullptr)
  {
    if (*m_DeviceIndex >= 0)
      capture::GetVideoInput().StopDevice(*m_DeviceIndex);
    m_IsCapturing = false;
    ReleaseVideoMemory();
  }
  BaseVideoTexture::Stop();
}

void WebCamTexture::ReloadToGfxDevice()
{
  // The device lost its textures: make the frame's texture again; the next
  // camera frame fills it.
  if (!m_IsCapturing)
    return;
  capture::videoInput& layer = capture::GetVideoInput();
  InitVideoMemory(layer.GetWidth(*m_DeviceIndex), layer.GetHeight(*m_DeviceIndex));
}

void WebCamTexture::CleanupClass()
{
  gCachedDeviceCount = 0;
}
