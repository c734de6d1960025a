#pragma once
// The native side of BrimoEngine.WebCamTexture: making a webcam texture for a
// device, playing, pausing and stopping capture, the requested size, rate
// and device, whether it plays or got a frame this frame, the device list,
// and the captured pixels read back. The reads take coordinates and sizes
// from the script: they never reach past the frame buffer (coordinates wrap
// under the texture's wrap mode), a negative or overflowing size gives null,
// and a texture that is not capturing logs and answers zeros.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoTypes.h"

// One element of the managed device list (BrimoEngine.WebCamDevice).
struct ScriptingWebCamDevice
{
  MonoString* m_Name;
  int32_t m_Flags;
};

void WebCamTexture_Internal_CreateWebCamTexture(MonoObject* self, MonoString* device, int32_t requestedWidth,
                                                int32_t requestedHeight, int32_t maxFramerate);
void WebCamTexture_Play(MonoObject* self);
void WebCamTexture_Pause(MonoObject* self);
void WebCamTexture_Stop(MonoObject* self);
uint8_t WebCamTexture_get_isPlaying(MonoObject* self);
MonoString* WebCamTexture_get_deviceName(MonoObject* self);
void WebCamTexture_set_deviceName(MonoObject* self, MonoString* value);
float WebCamTexture_get_requestedFPS(MonoObject* self);
void WebCamTexture_set_requestedFPS(MonoObject* self, float value);
int32_t WebCamTexture_get_requestedWidth(MonoObject* self);
void WebCamTexture_set_requestedWidth(MonoObject* self, int32_t value);
int32_t WebCamTexture_get_requestedHeight(MonoObject* self);
void WebCamTexture_set_requestedHeight(MonoObject* self, int32_t value);
MonoArray* WebCamTexture_get_devices();
uint8_t WebCamTexture_get_didUpdateThisFrame(MonoObject* self);
ColorRGBAf WebCamTexture_GetPixel(MonoObject* self, int32_t x, int32_t y);
MonoArray* WebCamTexture_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height);
MonoArray* WebCamTexture_GetPixels32(MonoObject* self, MonoArray* colors);
