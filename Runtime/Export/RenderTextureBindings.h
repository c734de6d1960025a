#pragma once
// The native side of BrimoEngine.RenderTexture and its RenderBuffer: making
// render textures from scripts, their size, formats and modes (which the
// texture itself refuses to change once its surfaces exist), the active
// target, the temporary pool, the global switch, the colour and depth
// buffers, and the graphics capabilities scripts read through SystemInfo
// that depend on render textures.

#include <cstdint>
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/MonoTypes.h"

struct RenderSurfaceBase;

// BrimoEngine.RenderBuffer as the runtime lays it out: the render texture's
// wrapper (null for the screen), then its device surface.
struct ScriptingRenderBuffer
{
  MonoObject* m_RenderTexture;
  RenderSurfaceBase* m_BufferPtr;
};

void RenderTexture_Internal_CreateRenderTexture(MonoObject* self);
// Also SystemInfo.supportsRenderTextures.
uint8_t RenderTexture_get_enabled();
// Off binds the screen and releases every render texture's surfaces.
void RenderTexture_set_enabled(uint8_t value);
MonoObject* RenderTexture_GetTemporary(int32_t width, int32_t height, int32_t depthBuffer, int32_t format,
                                       int32_t readWrite);
void RenderTexture_ReleaseTemporary(MonoObject* temp);
MonoObject* RenderTexture_get_active();
void RenderTexture_set_active(MonoObject* value);
// A gone self gives a null wrapper and a null surface, not an exception.
void RenderTexture_GetColorBuffer(MonoObject* self, ScriptingRenderBuffer* result);
void RenderTexture_GetDepthBuffer(MonoObject* self, ScriptingRenderBuffer* result);
int32_t RenderTexture_Internal_GetWidth(MonoObject* texture);
int32_t RenderTexture_Internal_GetHeight(MonoObject* texture);
void RenderTexture_Internal_SetWidth(MonoObject* texture, int32_t width);
void RenderTexture_Internal_SetHeight(MonoObject* texture, int32_t height);
int32_t RenderTexture_get_depth(MonoObject* self);
void RenderTexture_set_depth(MonoObject* self, int32_t value);
int32_t RenderTexture_get_format(MonoObject* self);
void RenderTexture_set_format(MonoObject* self, int32_t value);
uint8_t RenderTexture_get_useMipMap(MonoObject* self);
void RenderTexture_set_useMipMap(MonoObject* self, uint8_t value);
uint8_t RenderTexture_get_isCubemap(MonoObject* self);
void RenderTexture_set_isCubemap(MonoObject* self, uint8_t value);
uint8_t RenderTexture_get_sRGB(MonoObject* self);
void RenderTexture_Internal_SetSRGBReadWrite(MonoObject* texture, uint8_t sRGB);
// 0 counts as a power of two.
uint8_t RenderTexture_get_isPowerOfTwo(MonoObject* self);
uint8_t RenderTexture_Create(MonoObject* self);
void RenderTexture_Release(MonoObject* self);
uint8_t RenderTexture_IsCreated(MonoObject* self);
void RenderTexture_DiscardContents(MonoObject* self);
void RenderTexture_SetGlobalShaderProperty(MonoObject* self, MonoString* propertyName);
// Half the texel size on devices with half-texel offsets, else (0, 0)
// without looking at the texture.
void RenderTexture_Internal_GetTexelOffset(MonoObject* texture, Vector2f* output);

uint8_t SystemInfo_get_supportsShadows();
uint8_t SystemInfo_get_supportsImageEffects();
int32_t SystemInfo_get_supportedRenderTargetCount();
uint8_t SystemInfo_SupportsRenderTextureFormat(int32_t format);
