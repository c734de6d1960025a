/*
 * Connects script calls to the native webcam texture: the calls on an existing texture look it up
 * through WebCam, convert strings and arrays, and forward. Settings and playback go straight
 * through, while the pixel reads share one gate, WebCamFrameReadable, which has to pass before
 * WebCamFramePixel or ExtractImage reads a frame. The array reads allocate or accept their array
 * before that gate, so a script still gets an array of the right length when there is no frame.
 */
#include "Runtime/Export/WebCamTextureBindings.h"

#include <cstring>
#include <limits>
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Video/WebCamTexture.h"

namespace
{
// Gives a reference, so the callers make no null check of their own; self has to stand for a live
// native texture.
WebCamTexture& WebCam(MonoObject* self)
{
  return *ScriptingObjectToObject<WebCamTexture>(self);
}

// Null becomes an empty string, so a script that passes null as the device reaches SetDevice with
// an empty name. The returned copy outlives the converted temporary.
std::string Utf8(MonoString* text)
{
  if (text == nullptr)
    return std::string();
  const LabeledString converted = MonoStringToUtf8String(text);
  return std::string(converted.c_str(), converted.size());
}

// A frame to read from, or false (with the error logged) when the texture
// is not capturing: a stopped texture has no frame buffer.
bool WebCamFrameReadable(const WebCamTexture& texture)
{
  // Both tests are needed: the pixel reads dereference the image buffer right after this returns
  // true.
  if (texture.IsCapturing() && texture.GetImageBuffer() != nullptr)
    return true;
  ErrorStringObject("Cannot get pixels when webcam is not running", texture.GetInstanceID());
  return false;
}

// One pixel of the frame; the coordinates wrap under the texture's wrap mode
// within the picture, so the padding column and row are never read.
ColorRGBA32 WebCamFramePixel(const WebCamTexture& texture, int64_t x, int64_t y)
{
  // Clamp holds a coordinate at the picture's edge, and other wrap modes repeat. In a picture 640
  // wide, x = 640 gives column 639 when clamped and 0 when repeated.
  const bool clamp = texture.GetSettings().m_WrapMode == kImageWrapClamp;
  const int32_t column = WrapTextureCoordinate(x, texture.GetVideoWidth(), clamp);
  const int32_t row = WrapTextureCoordinate(y, texture.GetVideoHeight(), clamp);
  // The padded width is given as the image width so that rows are stepped at the buffer's real
  // pitch. Both coordinates are already in range, so the clamp mode passed here has nothing left
  // to do.
  return GetImagePixel(reinterpret_cast<const uint8_t*>(texture.GetImageBuffer()), texture.GetPaddedWidth(),
                       texture.GetVideoHeight(), texture.GetBufferFormat(), kImageWrapClamp, column, row);
}

// Picks the element class: bytes for GetPixels32, floats for GetPixels. Without a manager the null
// goes on to CreateScriptArray, and the callers test the array instead.
MonoClass* WebCamColorClass(bool bytes)
{
  MonoManager* manager = GetMonoManager();
  if (manager == nullptr)
    return nullptr;
  return bytes ? manager->GetCommonClasses().color32 : manager->GetCommonClasses().color;
}
}

void WebCamTexture_Internal_CreateWebCamTexture(MonoObject* self, MonoString* device, int32_t requestedWidth,
                                                int32_t requestedHeight, int32_t maxFramerate)
{
  // The native texture has to be tied to self first, since the setters below work on it.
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
    // The flags are plain data and are stored directly. The name is a managed reference inside a
    // managed array, so it goes through the write barrier; otherwise the collector could miss it.
    element->m_Flags = list.devices[i].flags;
    mono_gc_wbarrier_set_arrayref(array, &element->m_Name, reinterpret_cast<MonoObject*>(name));
  }
  return array;
}

uint8_t WebCamTexture_get_didUpdateThisFrame(MonoObject* self) { return WebCam(self).DidUpdateThisFrame() ? 1 : 0; }

ColorRGBAf WebCamTexture_GetPixel(MonoObject* self, int32_t x, int32_t y)
{
  const WebCamTexture& texture = WebCam(self);
  // Transparent black stands in for the missing frame.
  if (!WebCamFrameReadable(texture))
    return ColorRGBAf(0.0f, 0.0f, 0.0f, 0.0f);
  return WebCamFramePixel(texture, x, y).ToColorRGBAf();
}

MonoArray* WebCamTexture_GetPixels(MonoObject* self, int32_t x, int32_t y, int32_t width, int32_t height)
{
  const WebCamTexture& texture = WebCam(self);
  if (width < 0 || height < 0)
    return nullptr;
  // Multiplied in 64 bits: 65536 by 65536 is 4294967296, which would wrap to 0 in 32 bits and pass
  // for an empty request.
  const int64_t count = int64_t(width) * int64_t(height);
  if (count > std::numeric_limits<int32_t>::max())
    return nullptr;
  // Allocated before the frame is tested, so the early return hands back zeros. An empty rectangle
  // leaves before the frame test and therefore logs nothing.
  MonoArray* array = CreateScriptArray(WebCamColorClass(false), uintptr_t(count));
  if (array == nullptr || count == 0 || !WebCamFrameReadable(texture))
    return array;
  // One pointer walks the whole array, row after row: a 2 by 2 rectangle at (10, 20) is written as
  // (10, 20), (11, 20), (10, 21), (11, 21).
  auto* colors = static_cast<ColorRGBAf*>(GetScriptArrayElementAddress(array, sizeof(ColorRGBAf), 0));
  if (colors == nullptr)
    return array;
  // Rows from the rectangle's bottom, as the frame buffer holds them.
  for (int32_t row = 0; row < height; ++row)
    for (int32_t column = 0; column < width; ++column)
      *colors++ = WebCamFramePixel(texture, int64_t(x) + column, int64_t(y) + row).ToColorRGBAf();
  return array;
}

MonoArray* WebCamTexture_GetPixels32(MonoObject* self, MonoArray* colors)
{
  const WebCamTexture& texture = WebCam(self);
  const int32_t width = texture.GetDataWidth();
  const int32_t height = texture.GetDataHeight();
  const uintptr_t count = uintptr_t(width) * uintptr_t(height);
  // A given array is filled in place and returned, so its length has to match exactly; a longer
  // one is refused as well.
  if (colors != nullptr && GetScriptArrayLength(colors) != count)
  {
    ErrorStringObject(FormatString("Input color array length needs to match width * height, but %d != %d * %d",
                                   int32_t(GetScriptArrayLength(colors)), width, height).c_str(),
                      texture.GetInstanceID());
    return nullptr;
  }
  MonoArray* array = colors != nullptr ? colors : CreateScriptArray(WebCamColorClass(true), count);
  if (array == nullptr || count == 0)
    return array;
  auto* pixels = static_cast<ColorRGBA32*>(GetScriptArrayElementAddress(array, sizeof(ColorRGBA32), 0));
  if (pixels == nullptr)
    return array;
  if (!WebCamFrameReadable(texture))
  {
    // A given array answers zeros too, not what it held before.
    std::memset(pixels, 0, count * sizeof(ColorRGBA32));
    return array;
  }
  // Wraps the array's own memory, so ExtractImage writes straight into it. Rows are tightly packed
  // at 4 bytes a pixel, 2560 bytes for a width of 640.
  ImageReference destination(width, height, width * 4, kTexFormatRGBA32, pixels);
  texture.ExtractImage(destination, 0);
  return array;
}
