/*
 * Connects the script's render texture calls to the native RenderTexture, the pool of temporary
 * buffers and the device capabilities. Instance calls mostly resolve the wrapper and forward one
 * property, translating booleans to bytes and depth between bit counts and formats. The colour and
 * depth buffer calls share one helper that creates missing surfaces before handing out their
 * handles. The SystemInfo answers at the end combine the capabilities with the global enabled
 * switch, so switching render textures off makes them all report no support.
 */
#include "Runtime/Export/RenderTextureBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
// The depth render-texture format of the capabilities' table.
constexpr int32_t kDepthRenderTextureFormat = 1;

// For calls that need a live texture: the result is dereferenced at once, so a missing one has to
// be raised by ScriptingObjectToObject. FillRenderBuffer resolves self differently because it must
// tolerate a missing texture.
RenderTexture& RenderTextureOf(MonoObject* self)
{
  return *ScriptingObjectToObject<RenderTexture>(self);
}

// The way back from DepthBitsToDepthFormat. Any format other than the two named here reads as 0
// bits, so scripts can only ever see 0, 16 or 24.
int32_t DepthFormatToBits(int32_t format)
{
  return format == kDepthFormat16 ? 16 : format == kDepthFormat24 ? 24 : 0;
}

// 0 is let through as well: a texture without size counts as a power of two.
bool IsPowerOfTwoOrZero(int32_t value)
{
  // Subtracting 1 flips the lowest set bit and the zeros under it, so the result is 0 only if no
  // higher bit was set: 256 & 255 is 0, while 96 & 95 leaves 64.
  return (value & (value - 1)) == 0;
}

// Self's wrapper and surface, the surfaces made first when there are none;
// both null for a self whose texture is gone.
void FillRenderBuffer(MonoObject* self, ScriptingRenderBuffer* result, bool color)
{
  RenderTexture* texture =
    self != nullptr ? static_cast<RenderTexture*>(ResolveWrapperObject(self, RenderTexture::kClassID)) : nullptr;
  // Has to come before the handles are read below, since they belong to the surfaces Create makes.
  if (texture != nullptr && !texture->IsCreated())
    texture->Create();
  // The result record may lie in the managed heap, so the reference is stored through the
  // collector's write barrier. The surface handle below is no managed object and is assigned
  // plainly.
  mono_gc_wbarrier_generic_store(&result->m_RenderTexture, texture != nullptr ? self : nullptr);
  result->m_BufferPtr = texture == nullptr ? nullptr
                        : color            ? texture->GetColorSurfaceHandle()
                                           : texture->GetDepthSurfaceHandle();
}
}

void RenderTexture_Internal_CreateRenderTexture(MonoObject* self)
{
  ConstructObjectFromScript<RenderTexture>(self, kMemTexture);
}

uint8_t RenderTexture_get_enabled()
{
  return ScriptingBool(RenderTexture::IsEnabled());
}

void RenderTexture_set_enabled(uint8_t value)
{
  RenderTexture::SetEnabled(value != 0);
}

MonoObject* RenderTexture_GetTemporary(int32_t width, int32_t height, int32_t depthBuffer, int32_t format,
                                       int32_t readWrite)
{
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  // Without a pool there is nothing to lend, and the script gets null.
  if (pool == nullptr)
    return nullptr;
  // The script gives depth in bits, which is converted to a depth format here; the colour format
  // and read/write mode are passed on as given.
  return ObjectToScriptObject(
    pool->GetTempBuffer(width, height, DepthBitsToDepthFormat(depthBuffer), format, false, false, readWrite));
}

void RenderTexture_ReleaseTemporary(MonoObject* temp)
{
  // The argument is resolved whether or not a pool exists; without a pool nothing is released.
  RenderTexture* texture = ScriptingOptionalObjectArgument<RenderTexture>(temp);
  if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    pool->ReleaseTempBuffer(texture);
}

MonoObject* RenderTexture_get_active()
{
  return ObjectToScriptObject(RenderTexture::GetActive());
}

void RenderTexture_set_active(MonoObject* value)
{
  RenderTexture* texture = ScriptingOptionalObjectArgument<RenderTexture>(value);
  RenderTexture::SetActive(texture, -1, 0);
  // Runs after the switch and for the same texture, so the sRGB write state follows the target
  // that has just become active.
  RenderTexture::UpdateSRGBWriteForTarget(texture);
}

void RenderTexture_GetColorBuffer(MonoObject* self, ScriptingRenderBuffer* result)
{
  FillRenderBuffer(self, result, true);
}

void RenderTexture_GetDepthBuffer(MonoObject* self, ScriptingRenderBuffer* result)
{
  FillRenderBuffer(self, result, false);
}

int32_t RenderTexture_Internal_GetWidth(MonoObject* texture)
{
  return RenderTextureOf(texture).GetWidth();
}

int32_t RenderTexture_Internal_GetHeight(MonoObject* texture)
{
  return RenderTextureOf(texture).GetHeight();
}

void RenderTexture_Internal_SetWidth(MonoObject* texture, int32_t width)
{
  RenderTextureOf(texture).SetWidth(width);
}

void RenderTexture_Internal_SetHeight(MonoObject* texture, int32_t height)
{
  RenderTextureOf(texture).SetHeight(height);
}

int32_t RenderTexture_get_depth(MonoObject* self)
{
  return DepthFormatToBits(RenderTextureOf(self).GetDepthFormat());
}

void RenderTexture_set_depth(MonoObject* self, int32_t value)
{
  // The script's number is a bit count, not a format, so reading the depth back gives the bits of
  // the chosen format.
  RenderTextureOf(self).SetDepthFormat(DepthBitsToDepthFormat(value));
}

int32_t RenderTexture_get_format(MonoObject* self)
{
  return RenderTextureOf(self).GetColorFormat();
}

void RenderTexture_set_format(MonoObject* self, int32_t value)
{
  RenderTextureOf(self).SetColorFormat(value);
}

uint8_t RenderTexture_get_useMipMap(MonoObject* self)
{
  return ScriptingBool(RenderTextureOf(self).HasMipMap());
}

void RenderTexture_set_useMipMap(MonoObject* self, uint8_t value)
{
  RenderTextureOf(self).SetMipMap(value != 0);
}

uint8_t RenderTexture_get_isCubemap(MonoObject* self)
{
  return ScriptingBool(RenderTextureOf(self).IsCubemap());
}

void RenderTexture_set_isCubemap(MonoObject* self, uint8_t value)
{
  RenderTextureOf(self).SetCubemap(value != 0);
}

uint8_t RenderTexture_get_sRGB(MonoObject* self)
{
  return ScriptingBool(RenderTextureOf(self).GetSRGBReadWrite());
}

void RenderTexture_Internal_SetSRGBReadWrite(MonoObject* texture, uint8_t sRGB)
{
  RenderTextureOf(texture).SetSRGBReadWrite(sRGB != 0);
}

uint8_t RenderTexture_get_isPowerOfTwo(MonoObject* self)
{
  const RenderTexture& texture = RenderTextureOf(self);
  // Both sides must pass: 256 by 256 answers true, 256 by 96 false.
  return ScriptingBool(IsPowerOfTwoOrZero(texture.GetWidth()) && IsPowerOfTwoOrZero(texture.GetHeight()));
}

uint8_t RenderTexture_Create(MonoObject* self)
{
  RenderTexture& texture = RenderTextureOf(self);
  texture.Create();
  // The answer comes from the texture's state after the attempt, so a texture that was already
  // created also reports true.
  return ScriptingBool(texture.IsCreated());
}

void RenderTexture_Release(MonoObject* self)
{
  RenderTextureOf(self).Release();
}

uint8_t RenderTexture_IsCreated(MonoObject* self)
{
  return ScriptingBool(RenderTextureOf(self).IsCreated());
}

void RenderTexture_DiscardContents(MonoObject* self)
{
  RenderTextureOf(self).DiscardContents();
}

void RenderTexture_SetGlobalShaderProperty(MonoObject* self, MonoString* propertyName)
{
  RenderTexture& texture = RenderTextureOf(self);
  // The texture is given the index of the interned property name, not the text.
  texture.SetGlobalShaderPropertyID(MonoStringToFastPropertyName(propertyName).index);
}

void RenderTexture_Internal_GetTexelOffset(MonoObject* texture, Vector2f* output)
{
  // The offset matters only on devices that place texel centres half a texel off. Without a
  // device, or on any other, the answer is zero and the texture is not resolved at all.
  if (!IsGfxDevice() || !GetGfxDevice().UsesHalfTexelOffset())
  {
    *output = Vector2f(0.0f, 0.0f);
    return;
  }
  // Half a texel on each axis: a texel size of 0.25 gives an offset of 0.125.
  const RenderTexture& self = RenderTextureOf(texture);
  *output = Vector2f(self.GetTexelSizeX() * 0.5f, self.GetTexelSizeY() * 0.5f);
}

// --- What SystemInfo tells of render textures -----------------------------------------

uint8_t SystemInfo_get_supportsShadows()
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  // Shadows need all three: render textures switched on, fragment programs, and a depth format
  // that can be rendered to and is looked up in the same table as the script's formats below.
  return ScriptingBool(RenderTexture::IsEnabled() && caps.hasFragmentPrograms &&
                       caps.supportsRenderTextureFormat[kDepthRenderTextureFormat]);
}

uint8_t SystemInfo_get_supportsImageEffects()
{
  return ScriptingBool(RenderTexture::IsEnabled() && GetGraphicsCaps().npot > 0);
}

int32_t SystemInfo_get_supportedRenderTargetCount()
{
  // While render textures are switched off the count is 0, whatever the device could do.
  return RenderTexture::IsEnabled() ? GetGraphicsCaps().maxMRTs : 0;
}

uint8_t SystemInfo_SupportsRenderTextureFormat(int32_t format)
{
  // The format is a script's number: outside the table is not supported.
  return ScriptingBool(RenderTexture::IsEnabled() && format >= 0 && format < kCapsRenderTextureFormatCount &&
                       GetGraphicsCaps().supportsRenderTextureFormat[format]);
}
