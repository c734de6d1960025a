#include "Runtime/Export/WebCamTextureBindings.h"

#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Video/WebCamTexture.h"

namespace
{
WebCamTexture& WebCam(MonoObject* self)
{
  return *ScriptingObjectToObject<WebCamTexture>(self);
}

std::string Utf8(MonoString* text)
{
  if (text == nullptr)
    return std::string();
  const LabeledString converted = MonoStringToUtf8String(text);
  return std::string(converted.c_str(), converted.size());
}
}

void WebCamTexture_Internal_CreateWebCamTexture(MonoObject* self, MonoString* device, int32_t requestedWidth,
                                                int32_t requestedHeight, int32_t maxFramerate)
{
  WebCamTexture* texture = ConstructObjectFromScript<WebCamTexture>(self, kMemTexture);
  texture->SetRequestedFPS(float(maxFramerate));
  texture->SetRequestedWidth(requestedWidth);
  texture->SetRequestedHeight(requestedHeight);
  texture->SetDevice(Utf8(device));
}

void WebCamTexture_Play(MonoObject* self) { WebCam(self).Play(); }
void WebCamTexture_Pause(MonoObject* self) { WebCam(self).Pause(); }
void WebCamTexture_Stop(MonoObject* self) { WebCam(self).Stop(); }
uint8_t WebCamTexture_get_isPlaying(MonoObject* self) { return WebCam(self).IsPlaying() ? 1 : 0; }

MonoString* WebCamTexture_get_deviceName(MonoObject* self)
{
  return CStringToMonoString(WebCam(self).GetDevice().c_str());
}

void WebCamTexture_set_deviceName(MonoObject* self, MonoString* value) { WebCam(self).SetDevice(Utf8(value)); }
float WebCamTexture_get_requestedFPS(MonoObject* self) { return WebCam(self).GetRequestedFPS(); }
void WebCamTexture_set_requestedFPS(MonoObject* self, float value) { WebCam(self).SetRequestedFPS(value); }
int32_t WebCamTexture_get_requestedWidth(MonoObject* self) { return WebCam(self).GetRequestedWidth(); }
void WebCamTexture_set_requestedWidth(MonoObject* self, int32_t value) { WebCam(self).SetRequestedWidth(value); }
int32_t WebCamTexture_get_requestedHeight(MonoObject* self) { return WebCam(self).GetRequestedHeight(); }
void WebCamTexture_set_requestedHeight(MonoObject* self, int32_t value) { WebCam(self).SetRequestedHeight(value); }

MonoArray* WebCamTexture_get_devices()
{
  WebCamTexture::DeviceList list;
  WebCamTexture::GetDevices(list, true);
  MonoManager* manager = GetMonoManager();
  MonoClass* klass = manager != nullptr ? manager->FindEngineClass("WebCamDevice", false) : nullptr;
  MonoArray* array = CreateScriptArray(klass, list.devices.size());
  if (array == nullptr)
    return nullptr;
  for (size_t i = 0; i < list.devices.size(); ++i)
  {
    // The name is made before the element is reached: making it may collect.
    MonoString* name = CStringToMonoString(list.devices[i].name);
    // The engine assembly's WebCamDevice was checked against this layout when it loaded.
    auto* element =
      static_cast<ScriptingWebCamDevice*>(GetScriptArrayElementAddress(array, sizeof(ScriptingWebCamDevice), i));
    element->m_Flags = list.devices[i].flags;
    mono_gc_wbarrier_set_arrayref(array, &element->m_Name, reinterpret_cast<MonoObject*>(name));
  }
  return array;
}

uint8_t WebCamTexture_get_didUpdateThisFrame(MonoObject* self) { return WebCam(self).DidUpdateThisFrame() ? 1 : 0; }
