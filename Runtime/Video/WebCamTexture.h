#pragma once
// WebCamTexture (class 158): a video texture fed by a camera through the
// capture layer (Platform/Capture). Created by scripts with a device name
// and a requested size and frame rate, never read from files. Play sets the
// camera up (once, until Stop), each player frame copies the newest camera
// frame into the frame buffer and uploads it. Using a camera needs the
// user's webcam right. Main thread only.

#include <string>
#include <vector>
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Video/BaseVideoTexture.h"

struct WebCamDevice
{
  const char* name;  // owned by the list it came from
  int32_t flags;     // always 1 here
};

class WebCamTexture : public BaseVideoTexture
{
  BRIMO_OBJECT_CLASS(WebCamTexture, BaseVideoTexture, 158)
public:
  // The device name's stand-in when there is no camera at all.
  static constexpr const char* kNoCameraName = "no camera available.";

  // The names behind a device list; entries point into them, so a list is
  // not copied.
  struct DeviceList
  {
    DeviceList() = default;
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
    dynamic_array<WebCamDevice> devices{kMemTexture};
    std::vector<std::string> names;
  };

  WebCamTexture(MemLabelId label, ObjectCreationMode mode);
  ~WebCamTexture() override;

  void UpdateFrame() override;
  void Play() override;
  void Stop() override;
  void ReloadToGfxDevice() override;

  static void GetDevices(DeviceList& list, bool refresh);
  static int32_t FindDevice(const std::string& name);

  void SetRequestedWidth(int32_t width) { m_RequestedWidth = width; }
  int32_t GetRequestedWidth() const { return m_RequestedWidth; }
  void SetRequestedHeight(int32_t height) { m_RequestedHeight = height; }
  int32_t GetRequestedHeight() const { return m_RequestedHeight; }
  void SetRequestedFPS(float fps) { m_RequestedFPS = fps; }
  float GetRequestedFPS() const { return m_RequestedFPS; }
  void SetDevice(const std::string& name) { m_DeviceName = name; }
  // The stored name; when empty, the first camera's, or kNoCameraName.
  std::string GetDevice() const;
  bool IsCapturing() const { return m_IsCapturing; }
  // The capture layer's index of the camera in use; -1 when none could be used.
  int32_t GetDeviceIndex() const { return m_DeviceIndex != nullptr ? *m_DeviceIndex : -1; }

  // What a script's constructor does: a registered texture with its requests.
  static WebCamTexture* Create(const std::string& device, int32_t width, int32_t height, float fps,
                               MemLabelId label);

  static void CleanupClass();

private:
  // Sets the camera up; the capturing flag says whether it worked.
  void StartCapture();

  int32_t m_RequestedWidth = 0;
  int32_t m_RequestedHeight = 0;
  float m_RequestedFPS = 0.0f;
  std::string m_DeviceName;
  bool m_IsCapturing = false;
  int32_t* m_DeviceIndex = nullptr;
};
