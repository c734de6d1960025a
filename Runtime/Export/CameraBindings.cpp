/*
 * Forwards script calls on cameras to the native Camera, turning managed wrappers, strings and
 * arrays into native values and the results back again. Instance calls go through Cam, which
 * resolves the wrapper on each call, so no native pointer is kept between calls. Calls that accept
 * a missing camera use LiveCameraArgument instead. The static queries ask the render manager or
 * screen manager and fall back to null, zero or an empty list when there is none. Some properties
 * go through Camera methods, while others read and write its fields directly.
 */
#include "Runtime/Export/CameraBindings.h"

#include <algorithm>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The 32 is written out in the text, while the check compares with Camera::kLayerCount. A change
// to that constant needs a change here too.
constexpr char kLayerCullDistancesLengthText[] = " Array needs to contain exactly 32 floats for layerCullDistances.";
constexpr char kCopyFromNullText[] = "Camera to copy from must not be null";

// Used by the instance calls for self. It returns a reference, so callers need no null check, and
// it is meant to be used within the one call, since the camera may be destroyed later.
Camera& Cam(MonoObject* self)
{
  return *ScriptingObjectToObject<Camera>(self);
}

// An optional camera argument: null for a null wrapper or a gone camera, never raises.
Camera* LiveCameraArgument(MonoObject* argument)
{
  // The class ID passed to the lookup is what justifies the static_cast below, which checks
  // nothing itself.
  Object* object = argument != nullptr ? ResolveWrapperObject(argument, Camera::kClassID) : nullptr;
  return static_cast<Camera*>(object);
}

// The caller names the wanted class by pointer to member, so the test for a missing MonoManager
// sits in one place. The result is null when there is no manager.
MonoClass* CommonClass(MonoClass* CommonScriptingClasses::*member)
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}
}

// --- Projection and clip settings ---------------------------------------------------------------

float Camera_get_fieldOfView(MonoObject* self) { return Cam(self).GetFov(); }
void Camera_set_fieldOfView(MonoObject* self, float value) { Cam(self).SetFov(value); }
float Camera_get_nearClipPlane(MonoObject* self) { return Cam(self).GetNear(); }
void Camera_set_nearClipPlane(MonoObject* self, float value) { Cam(self).SetNear(value); }
float Camera_get_farClipPlane(MonoObject* self) { return Cam(self).GetFar(); }
void Camera_set_farClipPlane(MonoObject* self, float value) { Cam(self).SetFar(value); }
// Returns the path as it was set. Camera_get_actualRenderingPath asks GetRenderingPath instead, so
// the two can differ.
int32_t Camera_get_renderingPath(MonoObject* self) { return Cam(self).m_RenderingPath; }
// Writes the field directly, with no range check and no call that could react to the change. The
// same holds for transparencySortMode, depthTextureMode and the culling and HDR flags.
void Camera_set_renderingPath(MonoObject* self, int32_t value) { Cam(self).m_RenderingPath = value; }
float Camera_get_orthographicSize(MonoObject* self) { return Cam(self).GetOrthographicSize(); }
void Camera_set_orthographicSize(MonoObject* self, float value) { Cam(self).SetOrthographicSize(value); }
uint8_t Camera_get_orthographic(MonoObject* self) { return ScriptingBool(Cam(self).GetOrthographic()); }
void Camera_set_orthographic(MonoObject* self, uint8_t value) { Cam(self).SetOrthographic(value != 0); }
int32_t Camera_get_transparencySortMode(MonoObject* self) { return Cam(self).m_TransparencySortMode; }
void Camera_set_transparencySortMode(MonoObject* self, int32_t value) { Cam(self).m_TransparencySortMode = value; }
float Camera_get_depth(MonoObject* self) { return Cam(self).GetDepth(); }
void Camera_set_depth(MonoObject* self, float value) { Cam(self).SetDepth(value); }
float Camera_get_aspect(MonoObject* self) { return Cam(self).GetAspect(); }
void Camera_set_aspect(MonoObject* self, float value) { Cam(self).SetAspect(value); }
// The mask is unsigned in the camera and signed in scripts. The cast keeps the bits, so a mask
// with all 32 layers set reads as -1.
int32_t Camera_get_cullingMask(MonoObject* self) { return static_cast<int32_t>(Cam(self).GetCullingMask()); }
// The reverse cast: -1 from a script becomes 0xFFFFFFFF, which is every layer.
void Camera_set_cullingMask(MonoObject* self, int32_t value) { Cam(self).SetCullingMask(static_cast<uint32_t>(value)); }
// Structs cross by pointer, not by value: the getter fills storage owned by the caller, and the
// setter reads from it. Neither pointer is checked for null.
void Camera_INTERNAL_get_backgroundColor(MonoObject* self, ColorRGBAf* value) { *value = Cam(self).GetBackgroundColor(); }
void Camera_INTERNAL_set_backgroundColor(MonoObject* self, const ColorRGBAf* value) { Cam(self).SetBackgroundColor(*value); }
int32_t Camera_get_clearFlags(MonoObject* self) { return Cam(self).GetClearFlags(); }
void Camera_set_clearFlags(MonoObject* self, int32_t value) { Cam(self).SetClearFlags(value); }
uint8_t Camera_get_useOcclusionCulling(MonoObject* self) { return ScriptingBool(Cam(self).m_UseOcclusionCulling); }
void Camera_set_useOcclusionCulling(MonoObject* self, uint8_t value) { Cam(self).m_UseOcclusionCulling = value != 0; }
uint8_t Camera_get_layerCullSpherical(MonoObject* self) { return ScriptingBool(Cam(self).m_LayerCullSpherical); }
void Camera_set_layerCullSpherical(MonoObject* self, uint8_t value) { Cam(self).m_LayerCullSpherical = value != 0; }
int32_t Camera_get_depthTextureMode(MonoObject* self) { return Cam(self).m_DepthTextureMode; }
void Camera_set_depthTextureMode(MonoObject* self, int32_t value) { Cam(self).m_DepthTextureMode = value; }
void Camera_INTERNAL_get_velocity(MonoObject* self, Vector3f* value) { *value = Cam(self).GetVelocity(); }

void Camera_SetReplacementShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
  // Resolving by hand instead of through a raising helper lets a destroyed shader pass as null.
  const Object* object = shader != nullptr ? ResolveWrapperObject(shader, Shader::kClassID) : nullptr;
  const LabeledString tag = replacementTag != nullptr ? MonoStringToUtf8String(replacementTag) : LabeledString();
  // The tag is copied by its begin and end, so its length comes from the converted string and not
  // from a terminator. For a default LabeledString the result is empty.
  Cam(self).SetReplacementShader(static_cast<const Shader*>(object), std::string(tag.begin(), tag.end()));
}

void Camera_ResetReplacementShader(MonoObject* self)
{
  Cam(self).ResetReplacementShader();
}

// --- Rectangles ---------------------------------------------------------------------------------

void Camera_INTERNAL_get_rect(MonoObject* self, Rectf* value) { *value = Cam(self).GetNormalizedViewportRect(); }
void Camera_INTERNAL_set_rect(MonoObject* self, const Rectf* value) { Cam(self).SetNormalizedViewportRect(*value); }
void Camera_INTERNAL_get_pixelRect(MonoObject* self, Rectf* value) { *value = Cam(self).GetScreenViewportRect(); }
void Camera_INTERNAL_set_pixelRect(MonoObject* self, const Rectf* value) { Cam(self).SetScreenViewportRect(*value); }
// Width and height are read from the same rectangle that pixelRect returns, so they follow each
// change to it and have no stored value of their own.
float Camera_get_pixelWidth(MonoObject* self) { return Cam(self).GetScreenViewportRect().width; }
float Camera_get_pixelHeight(MonoObject* self) { return Cam(self).GetScreenViewportRect().height; }
void Camera_ResetAspect(MonoObject* self) { Cam(self).ResetAspect(); }

// --- Matrices -----------------------------------------------------------------------------------

void Camera_INTERNAL_get_cameraToWorldMatrix(MonoObject* self, Matrix4x4f* value) { *value = Cam(self).GetCameraToWorldMatrix(); }
void Camera_INTERNAL_get_worldToCameraMatrix(MonoObject* self, Matrix4x4f* value) { *value = Cam(self).GetWorldToCameraMatrix(); }
void Camera_INTERNAL_set_worldToCameraMatrix(MonoObject* self, const Matrix4x4f* value) { Cam(self).SetWorldToCameraMatrix(*value); }
void Camera_ResetWorldToCameraMatrix(MonoObject* self) { Cam(self).ResetWorldToCameraMatrix(); }
void Camera_INTERNAL_get_projectionMatrix(MonoObject* self, Matrix4x4f* value) { *value = Cam(self).GetProjectionMatrix(); }
void Camera_INTERNAL_set_projectionMatrix(MonoObject* self, const Matrix4x4f* value) { Cam(self).SetProjectionMatrix(*value); }
void Camera_ResetProjectionMatrix(MonoObject* self) { Cam(self).ResetProjectionMatrix(); }

// --- Conversions --------------------------------------------------------------------------------

void Camera_WorldToScreenPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).WorldToScreenPoint(*position);
}
void Camera_WorldToViewportPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).WorldToViewportPoint(*position);
}
void Camera_ViewportToWorldPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).ViewportToWorldPoint(*position);
}
void Camera_ScreenToWorldPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).ScreenToWorldPoint(*position);
}
void Camera_ScreenToViewportPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).ScreenToViewportPoint(*position);
}
void Camera_ViewportToScreenPoint(MonoObject* self, const Vector3f* position, Vector3f* result)
{
  *result = Cam(self).ViewportToScreenPoint(*position);
}
// Only x and y are used, so (0.5, 0.5, 0) and (0.5, 0.5, 7) give the same ray. The script side
// still passes a Vector3.
void Camera_ViewportPointToRay(MonoObject* self, const Vector3f* position, Ray* result)
{
  *result = Cam(self).ViewportPointToRay(Vector2f(position->x, position->y));
}
// Drops z in the same way as the viewport version.
void Camera_ScreenPointToRay(MonoObject* self, const Vector3f* position, Ray* result)
{
  *result = Cam(self).ScreenPointToRay(Vector2f(position->x, position->y));
}

// --- Camera lists and the screen ----------------------------------------------------------------

MonoObject* Camera_get_main()
{
  // The search yields a game object, so a second step picks the Camera component from it. With no
  // main camera the script gets null.
  GameObject* gameObject = FindMainCamera();
  return gameObject != nullptr ? ObjectToScriptObject(FindComponentOfClass(*gameObject, Camera::kClassID)) : nullptr;
}

MonoObject* Camera_get_current()
{
  // Both the manager and its current camera may be missing; either way the script gets null and no
  // exception.
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  return camera != nullptr ? ObjectToScriptObject(camera) : nullptr;
}

MonoArray* Camera_get_allCameras()
{
  // Live cameras are gathered first because the script array needs its final length when it is
  // created.
  std::vector<Object*> cameras;
  if (RenderManager* manager = GetRenderManagerPtr())
  {
    // Screen cameras first, then the render-texture cameras, each in render order.
    for (const dynamic_array<int32_t>* ids : {&manager->GetCameraIDs(), &manager->GetOffscreenCameraIDs()})
    {
      for (int32_t id : *ids)
      {
        // The manager's lists hold instance IDs, not pointers, so an ID may no longer lead to a
        // live camera. Such entries are skipped: three IDs with one gone give an array of two,
        // with no null gap.
        Object* object = FindObjectById(id);
        if (object != nullptr && object->IsDerivedFrom(Camera::kClassID))
          cameras.push_back(object);
      }
    }
  }
  // Without a render manager the vector is still empty, so an array of length 0 is asked for.
  return ObjectVectorToScriptArray(cameras.data(), cameras.size(), CommonClass(&CommonScriptingClasses::camera));
}

float Camera_GetScreenWidth()
{
  // The size is 0 when there is no screen manager, so a caller that divides by it has to expect
  // zero.
  const ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? static_cast<float>(screen->GetWidth()) : 0.0f;
}

float Camera_GetScreenHeight()
{
  const ScreenManager* screen = GetScreenManagerPtr();
  return screen != nullptr ? static_cast<float>(screen->GetHeight()) : 0.0f;
}

// The camera becomes current and sets up its target, viewport and matrices,
// so a script can draw with it outside the camera passes.
void Camera_SetupCurrent(MonoObject* camera)
{
  // A null or destroyed camera is not an error here. It makes the current camera null, and the
  // setup below is skipped.
  Camera* live = LiveCameraArgument(camera);
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(live);
  // The render setup comes after the camera has been made current, so code run by the setup
  // already sees this camera as the current one.
  if (live != nullptr)
    live->SetupRender(Camera::kRenderFlagScriptDriven | Camera::kRenderFlagSetTarget);
}

// --- Rendering on demand ---------------------------------------------------------------------------

void Camera_Render(MonoObject* self)
{
  // The null shader and empty tag mean that this call supplies no replacement.
  Cam(self).StandaloneRender(Camera::kRenderFlagSetTarget, nullptr, std::string());
}

void Camera_RenderWithShader(MonoObject* self, MonoObject* shader, MonoString* replacementTag)
{
  // The shader is handed to this one render as an argument. Camera_SetReplacementShader, by
  // contrast, gives it to the camera to keep until it is reset.
  Shader* replacement = ScriptingOptionalObjectArgument<Shader>(shader);
  const LabeledString tag = replacementTag != nullptr ? MonoStringToUtf8String(replacementTag) : LabeledString();
  Cam(self).StandaloneRender(Camera::kRenderFlagSetTarget, replacement, std::string(tag.begin(), tag.end()));
}

void Camera_RenderDontRestore(MonoObject* self)
{
  // Differs from Camera_Render only in the added kRenderFlagDontRestore bit; the target is still
  // set.
  Cam(self).StandaloneRender(Camera::kRenderFlagSetTarget | Camera::kRenderFlagDontRestore, nullptr, std::string());
}

void Camera_DoClear(MonoObject* self)
{
  Cam(self).Clear();
}

// A texture argument that names nothing live is passed on as null, which
// the camera refuses with its own error.
uint8_t Camera_Internal_RenderToCubemapRT(MonoObject* self, MonoObject* renderTexture, int32_t faceMask)
{
  // The texture type picks the RenderToCubemap overload, which is why there are two bindings for
  // one operation. The face mask is passed on unchanged, and the camera's success flag becomes the
  // script's bool.
  return ScriptingBool(Cam(self).RenderToCubemap(ScriptingOptionalObjectArgument<RenderTexture>(renderTexture), faceMask));
}

uint8_t Camera_Internal_RenderToCubemapTexture(MonoObject* self, MonoObject* cubemap, int32_t faceMask)
{
  return ScriptingBool(Cam(self).RenderToCubemap(ScriptingOptionalObjectArgument<Cubemap>(cubemap), faceMask));
}

int32_t Camera_get_actualRenderingPath(MonoObject* self)
{
  // The path the camera itself reports, as opposed to the stored m_RenderingPath.
  return Cam(self).GetRenderingPath();
}

MonoObject* Camera_get_targetTexture(MonoObject* self)
{
  return ObjectToScriptObject(Cam(self).GetTargetTexture());
}

void Camera_set_targetTexture(MonoObject* self, MonoObject* value)
{
  const RenderTexture* texture = ScriptingOptionalObjectArgument<RenderTexture>(value);
  // The camera is given the texture's instance ID, not a pointer. A null or destroyed texture
  // becomes ID 0, which stands for no target.
  Cam(self).SetTargetTexture(texture != nullptr ? texture->GetInstanceID() : 0);
}

uint8_t Camera_get_hdr(MonoObject* self)
{
  return ScriptingBool(Cam(self).m_HDR);
}

void Camera_set_hdr(MonoObject* self, uint8_t value)
{
  Cam(self).m_HDR = value != 0;
}

// --- Layer cull distances and copying ------------------------------------------------------------

MonoArray* Camera_get_layerCullDistances(MonoObject* self)
{
  const Camera& camera = Cam(self);
  // The length is always kLayerCount, matching what the setter demands, so a script can read the
  // array, change some entries and assign it back.
  return ValuesToScriptArray(CommonClass(&CommonScriptingClasses::floatSingle), camera.m_LayerCullDistances,
                             Camera::kLayerCount);
}

// The array is checked before the camera is looked at.
void Camera_set_layerCullDistances(MonoObject* self, MonoArray* value)
{
  ScriptingRequireArgument(value);
  // The length must match exactly: 31 and 33 floats are both refused, and the camera keeps its old
  // distances.
  if (GetScriptArrayLength(value) != Camera::kLayerCount)
    RaiseEngineException("%s", kLayerCullDistancesLengthText);
  Camera& camera = Cam(self);
  // The script's floats go into a temporary native array first and from there into the camera's
  // fixed-size array.
  dynamic_array<float> distances(kMemTempAlloc);
  ScriptArrayToValues(value, distances);
  // std::copy does not check the size of its destination. The length test above is what keeps this
  // write inside m_LayerCullDistances.
  std::copy(distances.begin(), distances.end(), camera.m_LayerCullDistances);
}

void Camera_CopyFrom(MonoObject* self, MonoObject* other)
{
  // The source is checked before self is resolved. A null or destroyed source therefore logs an
  // error and returns without raising, even if self is gone as well.
  Camera* source = LiveCameraArgument(other);
  if (source == nullptr)
  {
    ErrorString(kCopyFromNullText);
    return;
  }
  // Only self can raise at this point, since the source is known to be live.
  Cam(self).CopyFrom(*source);
}

// --- Light probe groups -------------------------------------------------------------------------

MonoArray* LightProbeGroup_get_probePositions()
{
  return CreateScriptArray(CommonClass(&CommonScriptingClasses::vector3), 0);
}
