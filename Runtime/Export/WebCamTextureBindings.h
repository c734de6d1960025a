#pragma once
// The native side of BrimoEngine.WebCamTexture: making a webcam texture for a
// device, playing, pausing and stopping capture, the requested size, rate
// and device, whether it plays or got a frame this frame, and the device
// list. The pixel read-back calls are still to come.

#include <cstdint>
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
