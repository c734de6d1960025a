/*
 * Culls and draws the view of one camera into the screen, a render texture or the faces of a
 * cubemap. Cull fills the visible nodes and starts the light culling; Render then makes the depth
 * textures, picks target and matrices in SetupRender, draws in DoRender and finishes with flares,
 * image filters and screen elements. StandaloneRender and RenderCubemapFaces run the same two
 * steps between saving and restoring the device state. Scripts run in the middle of this, so a
 * RenderHold postpones the destruction of a camera in use. The projection is rebuilt on demand
 * after a setter marks it dirty, unless a script has supplied its own matrix.
 */
#include "Runtime/Camera/Camera.h"
#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/CameraGUILayerHooks.h"
#include "Runtime/Camera/CameraTerrainHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDispatch.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"

namespace
{
  // Render-texture formats the camera asks the pool for.
  constexpr int32_t kARGB32RenderTextureFormat = 0;
  constexpr int32_t kDepthRenderTextureFormat = 1;
  constexpr int32_t kCubeFaceCount = 6;
  // Depth texture mode bits.
  constexpr int32_t kDepthTextureModeDepth = 1;
  constexpr int32_t kDepthTextureModeDepthNormals = 2;

  // The keyword set is shared by all shaders, so one bit is changed and the others are written
  // back as they were.
  void SetSoftParticlesKeyword(bool on)
  {
    const ShaderKeywordSet bit = ShaderKeywordBit(RenderingKeywords::softParticlesOn);
    const ShaderKeywordSet enabled = GetEnabledShaderKeywords();
    SetEnabledShaderKeywords(on ? enabled | bit : enabled & ~bit);
  }

  // Id 0 means no texture. An id that belongs to another kind of object also gives null, through
  // the dynamic_cast.
  RenderTexture* ResolveRenderTexture(int32_t instanceID)
  {
    return instanceID != 0 ? dynamic_cast<RenderTexture*>(FindObjectById(instanceID)) : nullptr;
  }

  // Null without a quality manager or when the current index lies outside the level list. Callers
  // then assume no anti-aliasing and no soft particles.
  const QualitySetting* CurrentQuality()
  {
    const QualitySettings* quality = GetQualitySettingsPtr();
    if (quality == nullptr)
      return nullptr;
    const int32_t index = quality->GetCurrentIndex();
    return index >= 0 && size_t(index) < quality->GetLevels().size() ? &quality->GetLevels()[size_t(index)] : nullptr;
  }

  int32_t QualityAntiAliasing()
  {
    const QualitySetting* quality = CurrentQuality();
    return quality != nullptr ? quality->antiAliasing : 0;
  }

  bool DeviceSupportsHDRTextures()
  {
    if (!IsGfxDevice())
      return false;
    // The format is range-checked before it indexes the capability table.
    const int32_t format = GetGfxDevice().GetDefaultHDRRenderTextureFormat();
    return format >= 0 && format < kCapsRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format];
  }

  // A built-in shader of the script mapper, only when this device runs it.
  Shader* FindSupportedShader(const char* name)
  {
    const ScriptMapper* mapper = GetScriptMapperPtr();
    Shader* shader = mapper != nullptr ? mapper->FindShader(name) : nullptr;
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
  }

  void SetBuiltinVector(GfxDevice& device, int32_t index, float x, float y, float z, float w)
  {
    device.GetBuiltinParamValues().SetVectorParam(index, Vector4f(x, y, z, w));
  }

  // The script hooks pass a plain Component, so the class is tested before the static_cast; for a
  // component that is not a camera the hooks do nothing.
  Camera* AsCamera(Component& component)
  {
    return component.IsDerivedFrom(Camera::kClassID) ? static_cast<Camera*>(&component) : nullptr;
  }

  void AddScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function, bool transformsToLDR,
                            bool afterOpaque)
  {
    if (Camera* camera = AsCamera(component))
      camera->AddImageFilter(ImageFilter{behaviour, function, transformsToLDR, afterOpaque});
  }

  void RemoveScriptImageFilter(Component& component, Behaviour* behaviour, ImageFilterFunction function)
  {
    if (Camera* camera = AsCamera(component))
      camera->RemoveImageFilter(behaviour, function);
  }

  // Null without a game object or a Transform. Callers fall back to the identity matrix or the
  // zero position.
  Transform* TransformOf(const Component& component)
  {
    GameObject* gameObject = component.GetGameObjectPtr();
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  }

  // Maps a world point to pixels of the rectangle, with z as the distance along the viewing
  // direction rather than a depth-buffer value. For a rectangle 800 wide starting at 0, clip x 0
  // gives (0 + 1) * 800 * 0.5 = 400. When the perspective divide is impossible, the result is zero
  // and the function returns false.
  bool CameraProject(const Vector3f& p, const Matrix4x4f& cameraToWorld, const Matrix4x4f& worldToClip, const RectInt& r,
                     Vector3f& out)
  {
    Vector3f clip;
    if (!worldToClip.PerspectiveMultiplyPoint3(p, clip))
    {
      out = Vector3f::zero;
      return false;
    }
    // View space looks down its negative z axis, so the forward direction is the third column
    // negated.
    const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
    const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
    out = Vector3f((clip.x + 1.0f) * float(r.width) * 0.5f + float(r.x), (clip.y + 1.0f) * float(r.height) * 0.5f + float(r.y),
                   Dot(forward, p - origin));
    return true;
  }

  // The reverse of CameraProject, where s.z is the wanted distance along the viewing direction. It
  // unprojects one point of the pixel at a fixed depth, measures that point's forward distance t,
  // and then moves it to distance s.z.
  bool CameraUnProject(const Vector3f& s, const Matrix4x4f& cameraToWorld, const Matrix4x4f& clipToWorld, const RectInt& r,
                       Vector3f& out)
  {
    out = Vector3f::zero;
    // With a rectangle 800 wide starting at 0, pixel 600 gives 600 * 2 / 800 - 1 = 0.5. The depth
    // 0.95 is just a sample inside the clip volume, since the real distance is applied afterwards.
    const Vector3f ndc((s.x - float(r.x)) * 2.0f / float(r.width) - 1.0f, (s.y - float(r.y)) * 2.0f / float(r.height) - 1.0f, 0.95f);
    Vector3f p;
    if (!clipToWorld.PerspectiveMultiplyPoint3(ndc, p))
      return false;
    const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
    const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
    const Vector3f d = p - origin;
    const float t = Dot(forward, d);
    // A point level with the camera has no usable direction, and t is a divisor below.
    if (std::fabs(t) < 0.000001f)
      return false;
    // A last row of 0, 0, 0, 1 means the inverse has no perspective divide. Testing the matrix
    // rather than m_Orthographic also covers a projection set by a script.
    const bool perspective = clipToWorld.Get(3, 0) != 0.0f || clipToWorld.Get(3, 1) != 0.0f || clipToWorld.Get(3, 2) != 0.0f ||
                             clipToWorld.Get(3, 3) != 1.0f;
    // With t = 20 and s.z = 5, a perspective view takes a quarter of the way from the camera to p,
    // while a parallel view moves p back by 15 along the viewing direction.
    out = perspective ? origin + d * (s.z / t) : p - forward * (t - s.z);
    return true;
  }
}

Shader* GetCameraDepthTextureShader()
{
  return FindSupportedShader("Hidden/Camera-DepthTexture");
}

Shader* GetCameraDepthNormalsTextureShader()
{
  return FindSupportedShader("Hidden/Camera-DepthNormalTexture");
}

CameraRenderTextureHooks& GetCameraRenderTextureHooks()
{
  // Constant-initialized, so another library can fill the hooks in during its own start-up,
  // whatever the initialization order.
  static constinit CameraRenderTextureHooks hooks;
  return hooks;
}

CameraTerrainHooks& GetCameraTerrainHooks()
{
  static constinit CameraTerrainHooks hooks;
  return hooks;
}

CameraGUILayerHooks& GetCameraGUILayerHooks()
{
  static constinit CameraGUILayerHooks hooks;
  return hooks;
}

namespace
{
  // Cameras with a render on the stack, and the objects whose destruction
  // waits for those renders to end (instance ids, in request order).
  dynamic_array<Camera*>& HeldCameras()
  {
    static dynamic_array<Camera*> cameras(kMemRenderer);
    return cameras;
  }
  dynamic_array<int32_t>& DeferredDestroys()
  {
    // Ids rather than pointers, because an object may be destroyed by another route while its
    // entry waits here.
    static dynamic_array<int32_t> ids(kMemRenderer);
    return ids;
  }

  // A held camera, or a game object that is or holds one's game object.
  bool IsHeldInRender(Object& object)
  {
    // A camera answers from its own hold count; the list is searched only for game objects.
    if (object.IsDerivedFrom(Camera::kClassID))
      return static_cast<Camera&>(object).IsRenderHeld();
    if (object.GetClassID() != GameObject::kClassID)
      return false;
    // Destroying a game object takes its children along, so a held camera anywhere below this
    // transform makes the object held too.
    const Transform* root = static_cast<GameObject&>(object).QueryComponent<Transform>();
    for (const Camera* camera : HeldCameras())
    {
      const GameObject* owner = camera->GetGameObjectPtr();
      if (owner == &object ||
          (owner != nullptr && root != nullptr && IsChildOrSameTransform(owner->QueryComponent<Transform>(), root)))
        return true;
    }
    return false;
  }

  // Installed as the destroy hook by InitializeClass. True tells the caller that the destruction
  // is postponed; a second request for the same object is not queued again.
  bool DeferDestroyOfHeldCamera(Object& object)
  {
    if (!IsHeldInRender(object))
      return false;
    dynamic_array<int32_t>& pending = DeferredDestroys();
    if (std::find(pending.begin(), pending.end(), object.GetInstanceID()) == pending.end())
      pending.push_back(object.GetInstanceID());
    return true;
  }

  // Each object no longer held goes now; a destruction's scripts may render
  // and defer more, so the walk starts again after each.
  void DestroyDeferredObjects()
  {
    dynamic_array<int32_t>& pending = DeferredDestroys();
    size_t i = 0;
    while (i < pending.size())
    {
      // The id may no longer resolve. Such an entry is not held, so it leaves the queue below like
      // the others.
      Object* object = FindObjectById(pending[i]);
      if (object != nullptr && IsHeldInRender(*object))
      {
        ++i;
        continue;
      }
      // Removed before the destruction, whose scripts may add entries to this same array and so
      // make the index worthless.
      pending.erase(pending.begin() + i);
      DestroyObjectImmediate(object);
      i = 0;
    }
  }
}

// Holds nest, for example StandaloneRender around Cull and Render, so the camera joins the list at
// the first hold only.
Camera::RenderHold::RenderHold(Camera& camera) : m_Camera(camera)
{
  if (m_Camera.m_RenderHolds++ == 0)
    HeldCameras().push_back(&m_Camera);
}

Camera::RenderHold::~RenderHold()
{
  // An inner hold ends without further work; the outermost one releases the camera.
  if (--m_Camera.m_RenderHolds > 0)
    return;
  dynamic_array<Camera*>& held = HeldCameras();
  // The camera must be off the list before the deferred objects are visited, or a game object that
  // holds it would still count as held. The visit may destroy this very camera, so nothing may
  // touch m_Camera after it.
  held.erase(std::find(held.begin(), held.end(), &m_Camera));
  DestroyDeferredObjects();
}

Camera::Camera(MemLabelId label, ObjectCreationMode mode)
  : Behaviour(label, mode), m_RenderLoop(CreateRenderLoop(*this)), m_VisibleNodes(kMemRenderer),
    m_IntermediateRenderers(kMemRenderer)
{
  // Room for 200 nodes up front spares the first culls repeated growth.
  m_VisibleNodes.reserve(200);
}

// A camera made current by a script need not be listed; it must not outlive that.
Camera::~Camera()
{
  // The manager must drop its pointer to the camera before the members go.
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
  ReleaseDepthTextures();
  ClearIntermediateRenderers(m_IntermediateRenderers, 0);
  m_Culler.reset();
  DeleteRenderLoop(m_RenderLoop);
}

void Camera::JoinManagers()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->AddCamera(*this);
  if (m_ImplicitAspect)
    ResetAspect();
  // Starting from the current position with zero velocity keeps the next render from measuring a
  // jump from wherever the camera was when it last drew.
  m_LastPosition = GetPosition();
  m_Velocity = Vector3f::zero;
}

void Camera::LeaveManagers()
{
  // The culler is made on demand, here and in Cull, so it can be missing when a camera leaves
  // without having been culled.
  if (!m_Culler)
    m_Culler = std::make_unique<Culler>();
  m_Culler->Flush();
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->RemoveCamera(*this);
}

void Camera::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // A changed depth or target re-sorts a listed camera.
  if ((mode & kPostLoadFromFile) == 0 && IsAddedToManager())
  {
    // Taken out and added again so that the manager files the camera under its loaded values.
    if (RenderManager* manager = GetRenderManagerPtr())
    {
      manager->RemoveCamera(*this);
      manager->AddCamera(*this);
    }
  }
  // The loaded fields may differ from those the stored projection was built from.
  m_DirtyProjection = true;
  if (m_ImplicitAspect)
    ResetAspect();
  ConvertLegacyClearFlags();
  // Without a device there is nothing to check against yet.
  if (m_HDR && IsGfxDevice())
    CheckHDRSupport();
}

void Camera::CheckConsistency()
{
  Behaviour::CheckConsistency();
  // -1 means the path of the player settings; 0 to 2 are explicit choices.
  m_RenderingPath = std::clamp(m_RenderingPath, -1, 2);
  // A perspective projection needs a near plane in front of the camera. An orthographic one may
  // have it at or behind the camera, so that value is left alone.
  if (!m_Orthographic && m_NearClip < 0.01f)
    m_NearClip = 0.01f;
  // Runs after the near plane is settled, because far is measured from it. Near 0.3 with far 0.2
  // gives far 0.31.
  if (m_FarClip < m_NearClip + 0.01f)
    m_FarClip = m_NearClip + 0.01f;
  m_DirtyProjection = true;
}

void Camera::Reset()
{
  Behaviour::Reset();
  m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
  m_BackGroundColor = ColorRGBAf(49.0f / 255.0f, 77.0f / 255.0f, 121.0f / 255.0f, 5.0f / 255.0f);
  m_Orthographic = false;
  m_HDR = false;
  m_Depth = 0.0f;
  m_TransparencySortMode = 0;
  m_NearClip = 0.3f;
  m_FarClip = 1000.0f;
  // -1 leaves the choice to the player settings, which GetRenderingPath looks up at each call.
  m_RenderingPath = -1;
  m_ClearFlags = 1;
  m_Aspect = 1.0f;
  m_DirtyProjection = true;
  m_OrthographicSize = 100.0f;
  m_FieldOfView = 60.0f;
}

void Camera::ConvertLegacyClearFlags()
{
  // Values 1 to 4 are already in the current form, so running the conversion again changes
  // nothing.
  if (m_ClearFlags >= 1 && m_ClearFlags <= 4)
    return;
  // Old data drew the sky through an enabled skybox component: such a
  // perspective camera keeps clearing with the sky when the level has one.
  const GameObject* gameObject = GetGameObjectPtr();
  const Skybox* skybox = gameObject != nullptr ? gameObject->QueryComponent<Skybox>() : nullptr;
  const RenderSettings* settings = GetRenderSettingsPtr();
  if (skybox != nullptr && skybox->GetEnabled() && settings != nullptr && settings->GetSkyboxMaterial() != nullptr &&
      !m_Orthographic)
  {
    m_ClearFlags = 1;
    return;
  }
  // The results are the codes ClearCamera takes: 1 sky, 2 color, 3 depth and stencil, 4 no
  // clearing. An unknown value falls back to the sky.
  switch (m_ClearFlags)
  {
  case 256: m_ClearFlags = 3; break;
  case 0x4000:
  case 0x4100: m_ClearFlags = 2; break;
  case 0: m_ClearFlags = 4; break;
  default: m_ClearFlags = 1; break;
  }
}

// Tells whether the settings describe something drawable. The viewport must overlap the unit
// square: x -0.5 with width 0.4 ends at -0.1 and is refused. The comparisons are written negated
// so that a NaN fails them as well.
bool Camera::IsValid() const
{
  const Rectf& v = m_NormalizedViewPortRect;
  if (!(v.width > 0.00001f) || !(v.height > 0.00001f) || !(v.x < 1.0f) || !(v.x + v.width > 0.0f) || !(v.y < 1.0f) ||
      !(v.y + v.height > 0.0f) || !(m_NearClip < m_FarClip))
    return false;
  if (m_Orthographic)
    return std::fabs(m_OrthographicSize) >= 0.000001f;
  // A perspective view needs a positive near plane and a field of view that is not practically
  // zero, or its projection could not be inverted.
  return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 0.000001f;
}

void Camera::SetTargetTexture(int32_t renderTextureID)
{
  if (m_TargetTexture.GetInstanceID() == renderTextureID)
    return;
  RenderManager* manager = GetRenderManagerPtr();
  // Both facts are read before the target and the manager's list change, since the last step
  // depends on how things stood before.
  const bool wasCurrent = manager != nullptr && manager->GetCurrentCamera() == this;
  const bool oldWasTexture = HasLiveTargetTexture();
  m_TargetTexture.SetInstanceID(renderTextureID);
  if (manager != nullptr && IsAddedToManager())
  {
    // Listed again so that the manager files the camera by its new target.
    manager->RemoveCamera(*this);
    manager->AddCamera(*this);
  }
  // The camera is made current again only when it was current and goes from one live texture to
  // another.
  if (manager != nullptr && wasCurrent && oldWasTexture && HasLiveTargetTexture())
    manager->SetCurrentCamera(this);
}

// Live means that the size hook can report a size for the target's id. Width and height are
// written on success only, so callers must set them beforehand if they read them regardless.
// Without the hook no target counts as live.
bool Camera::HasLiveTargetTexture(int32_t* width, int32_t* height) const
{
  const CameraRenderTextureHooks& hooks = GetCameraRenderTextureHooks();
  int32_t w = 0;
  int32_t h = 0;
  if (m_TargetTexture.IsNull() || hooks.getRenderTextureSize == nullptr ||
      !hooks.getRenderTextureSize(m_TargetTexture.GetInstanceID(), w, h))
    return false;
  if (width != nullptr)
    *width = w;
  if (height != nullptr)
    *height = h;
  return true;
}

// Draws the nodes left by the last Cull, so Cull must have run first. A shader passed as an
// argument differs from the camera's own replacement shader: the passed one also suppresses the
// render messages, the image filters and the screen elements, while the camera's own one leaves
// those in place.
void Camera::Render(int32_t flags, Shader* replacement, const std::string& replacementTag)
{
  if (!IsValid())
    return;
  // Scripts called further down may destroy this camera or a parent object; the hold puts that off
  // until the function ends.
  const RenderHold hold(*this);
  const bool replacementGiven = replacement != nullptr;
  Shader* shader = replacement;
  // A copy: a script of this render may set another tag meanwhile.
  const std::string tag = replacementGiven ? replacementTag : m_ReplacementTag;
  if (!replacementGiven)
    shader = m_ReplacementShader;
  SetRenderingInProgress(true);

  const Vector3f position = GetPosition();
  const TimeManager* time = GetTimeManagerPtr();
  const float deltaTime = time != nullptr ? time->GetDeltaTime() : 0.0f;
  // Moving 2 units in 0.02 seconds gives a velocity of 100 units per second. With a time step of
  // practically zero the plain displacement is used, which avoids a division by zero.
  m_Velocity = (position - m_LastPosition) * (deltaTime > 0.00001f ? 1.0f / deltaTime : 1.0f);
  m_LastPosition = position;

  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(this);
  // Comes before SetupRender, because drawing a depth texture binds its own target and sets the
  // matrices itself.
  UpdateDepthTextures();
  // Image filters are prepared only for a render without a passed shader, the same condition under
  // which their stage runs below.
  SetupRender(flags | (replacementGiven ? 0 : kRenderFlagPrepareImageFilters));
  DoRender(replacementGiven, shader, tag);
  // The enabled state is read after DoRender, whose scripts may have turned the camera off. A
  // standalone render goes on even for a disabled camera.
  if ((flags & kRenderFlagStandalone) != 0 || GetEnabled())
  {
    if (shader == nullptr)
      RenderFlaresAndScripts();
    if (!replacementGiven)
      RenderImageFilterStage(*m_RenderLoop, GetTargetTexture(), false);
  }
  // Scripts may have replaced the level's settings meanwhile.
  if (LightManager* lights = GetLightManagerPtr())
    lights->ClearLightCulling();
  // The filters are done, so the camera's own target counts as current again. GetRenderRectangle
  // then returns the viewport instead of the full size of a filter buffer.
  m_CurrentTargetTexture = HasLiveTargetTexture() ? m_TargetTexture.GetInstanceID() : 0;
  // The screen elements go over everything the camera drew.
  const CameraGUILayerHooks& guiLayer = GetCameraGUILayerHooks();
  if (((flags & kRenderFlagStandalone) != 0 || GetEnabled()) && !replacementGiven && guiLayer.renderGUILayer != nullptr)
    guiLayer.renderGUILayer(*this);
  SetRenderingInProgress(false);
  // The one-frame renderers and temporary buffers belong to this render and are dropped before the
  // hold ends.
  ClearIntermediateRenderers(m_IntermediateRenderers, 0);
  m_RenderLoop->ReleaseTemporaries();
  // The final stage gives its buffers back; a frame that skipped it (the
  // camera turned off by its own scripts) must not keep them.
  m_ImageFilters.ReleaseTemporaries();
  ReleaseDepthTextures();
}

// Clears the target, sets up ambient and lights and draws the visible nodes, between the
// pre-render and post-render messages. Target and matrices must already be set by SetupRender.
void Camera::DoRender(bool replacementGiven, Shader* shader, const std::string& tag)
{
  if (!IsValid())
    return;
  if (!replacementGiven)
    SendMessage(kOnPreRender);
  GfxDevice* device = IsGfxDevice() ? &GetGfxDevice() : nullptr;
  if (device != nullptr)
  {
    // The clear color is converted to linear first, so writing must convert back where the target
    // stores sRGB. The texture's own setting decides, or the color space when no texture is bound.
    const RenderTexture* active = device->GetActiveRenderTexture();
    device->SetSRGBWrite(active != nullptr ? active->GetSRGBReadWrite() : GetActiveColorSpace() == kLinearColorSpace);
  }
  // With a replacement shader the sky does not count as present, so clear flag 1 fills the view
  // with the background color.
  ClearCamera(m_ClearFlags, GetRenderRectangle(), GammaToLinearColor(m_BackGroundColor),
              shader == nullptr && GetSkyboxMaterial() != nullptr, 1.0f, 0);
  if (device != nullptr)
    device->SetSRGBWrite(false);
  // The level's ambient for what this camera draws.
  if (const RenderSettings* settings = GetRenderSettingsPtr())
    settings->SetupAmbient();
  // This camera's lights: culled while its renderers were (or now, when it
  // was not culled), and joined before anything reads them.
  if (LightManager* lights = GetLightManagerPtr())
  {
    if (!lights->IsCullStartedFor(*this))
      StartLightCulling(false);
    lights->WaitForLightCulling();
  }
  // A replacement shader bypasses the rendering path and draws the nodes directly.
  if (shader != nullptr)
    RenderNodesWithReplacementShader(m_VisibleNodes, *shader, tag);
  else
    DoRenderLoop(*m_RenderLoop, GetRenderingPath(), m_VisibleNodes, false);
  if (device != nullptr)
    device->SetNormalizationBackface(0, false);
  if (!replacementGiven)
    SendMessage(kOnPostRender);
}

// A complete render outside the regular camera loop: it culls, draws and, unless told otherwise,
// puts back the previous camera and device state. It works for a disabled camera too, since the
// cull is forced and the standalone flag is set.
void Camera::StandaloneRender(int32_t flags, Shader* replacement, const std::string& replacementTag)
{
  const RenderHold hold(*this);
  flags |= kRenderFlagStandalone;
  // Renderers changed since the last update must be brought up to date before the cull reads their
  // bounds.
  if (GetPlayerLoopHooks().updateDirtyRenderers != nullptr)
    GetPlayerLoopHooks().updateDirtyRenderers();
  const bool restore = (flags & kRenderFlagDontRestore) == 0;
  CameraRenderOldState state;
  // Saved before this camera becomes current; afterwards the previous camera could no longer be
  // found.
  if (restore)
    SaveCameraRenderState(state);
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(this);
  if (m_ImplicitAspect)
    ResetAspect();
  Cull(*this, true, m_UseOcclusionCulling);
  GfxDevice* device = IsGfxDevice() ? &GetGfxDevice() : nullptr;
  // A call from inside a running frame leaves that frame alone. Otherwise the frame is opened here
  // and closed again right after the render.
  const bool beginFrame = device != nullptr && device->IsOutsideFrame();
  if (beginFrame)
    device->BeginFrameExplicit(0);
  Render(flags, replacement, replacementTag);
  if (beginFrame)
    device->EndFrame();
  if (restore)
    RestoreCameraRenderState(state);
}

void Camera::SetupCurrent()
{
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(this);
  SetupRender(kRenderFlagStandalone | kRenderFlagSetTarget);
}

// True when the scene must go into a buffer first. The light pre-pass requires one; otherwise
// filters that run after the opaque objects do, unless multisampling is on.
bool Camera::NeedsIntermediateTarget() const
{
  if (GetRenderingPath() == kRenderPathPrePass)
    return true;
  if (GetGraphicsCaps().hasMultiSample && QualityAntiAliasing() > 1)
    return false;
  return !m_ImageFilters.GetAfterOpaqueFilters().empty();
}

bool Camera::ShouldRenderDirectlyToScreen(bool needsIntermediate) const
{
  if (needsIntermediate || GetTargetTexture() != nullptr)
    return false;
  // With multisampling active, a camera without a target texture draws straight into the
  // multisampled screen.
  if (QualityAntiAliasing() > 1 && GetGraphicsCaps().hasMultiSample)
    return true;
  // Flags 3 and 4 keep the colors already on the screen, so such a camera must draw over them and
  // not into a separate buffer.
  return m_ClearFlags != 1 && m_ClearFlags != 2;
}

RenderTexture* Camera::GetTargetTexture() const
{
  return ResolveRenderTexture(m_TargetTexture.GetInstanceID());
}

// An enabled Skybox component with a material wins. Without one, or when its material is missing,
// the level's sky is used.
Material* Camera::GetSkyboxMaterial() const
{
  if (GameObject* gameObject = GetGameObjectPtr())
  {
    const Skybox* skybox = gameObject->QueryComponent<Skybox>();
    if (skybox != nullptr && skybox->GetEnabled())
    {
      if (Material* material = skybox->GetMaterial())
        return material;
    }
  }
  const RenderSettings* settings = GetRenderSettingsPtr();
  return settings != nullptr ? settings->GetSkyboxMaterial() : nullptr;
}

void Camera::Clear()
{
  Material* sky = GetSkyboxMaterial();
  ClearCamera(m_ClearFlags, GetRenderRectangle(), m_BackGroundColor, sky != nullptr, 1.0f, 0);
  // ClearCamera left the colors alone in this case, so the sky has to fill them.
  if (m_ClearFlags == 1 && sky != nullptr)
    ::RenderSkybox(sky, *this);
}

void Camera::RenderSkybox()
{
  if (m_ClearFlags != 1)
    return;
  if (Material* sky = GetSkyboxMaterial())
    ::RenderSkybox(sky, *this);
}

// Clears the part of the bound target inside the rectangle. Flag 1 with a sky spares the color
// buffer, which the sky covers anyway; flag 1 without a sky clears everything, as do 2 and unknown
// values.
void ClearCamera(int32_t clearFlags, const Rectf& rect, const ColorRGBAf& color, bool hasSkybox, float depth,
                 int32_t stencil)
{
  uint32_t bits = kGfxClearAll;
  switch (clearFlags)
  {
  case 1: bits = hasSkybox ? kGfxClearDepth | kGfxClearStencil : kGfxClearAll; break;
  case 3: bits = kGfxClearDepth | kGfxClearStencil; break;
  case 4: return;
  default: break;
  }
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  // Rounded to whole pixels and flipped for devices that count rows from the other end; the
  // scissor then confines the clear to this camera's share of the target.
  RectInt r = RoundRectToInt(rect);
  FlipScreenRectIfNeeded(device, r);
  device.SetScissorRect(r.x, r.y, r.width, r.height);
  device.Clear(bits, color.GetPtr(), depth, stencil);
  device.DisableScissor();
}

void ClearWithSkybox(bool clearDepth, Camera* camera)
{
  if (camera == nullptr || !IsGfxDevice())
    return;
  Material* sky = camera->GetSkyboxMaterial();
  if (sky == nullptr)
    return;
  GfxDevice& device = GetGfxDevice();
  // The device may still carry the matrices of other drawing, so the camera's own are set before
  // the sky is drawn.
  device.SetProjectionMatrix(camera->GetProjectionMatrix().GetPtr(), camera->GetOrthographic());
  device.SetViewMatrix(camera->GetWorldToCameraMatrix().GetPtr());
  if (clearDepth)
  {
    const float black[4] = {0, 0, 0, 0};
    device.Clear(kGfxClearDepth | kGfxClearStencil, black, 1.0f, 0);
  }
  RenderSkybox(sky, *camera);
}

void SaveCameraRenderState(CameraRenderOldState& state)
{
  const RenderManager* manager = GetRenderManagerPtr();
  const Camera* current = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  // Camera and texture are kept as ids. If a script destroys one before the restore, the lookup
  // yields null and not a stale pointer.
  state.cameraID = current != nullptr ? current->GetInstanceID() : 0;
  std::fill(state.viewport, state.viewport + 4, 0);
  state.activeRenderTextureID = 0;
  // Without a device these identity matrices and zero values are what the state holds.
  state.world = state.view = state.projection = Matrix4x4f::identity;
  if (!IsGfxDevice())
    return;
  const GfxDevice& device = GetGfxDevice();
  device.GetViewport(state.viewport);
  const RenderTexture* active = device.GetActiveRenderTexture();
  state.activeRenderTextureID = active != nullptr ? active->GetInstanceID() : 0;
  state.world = Matrix4x4f(device.GetWorldMatrix());
  state.view = Matrix4x4f(device.GetViewMatrix());
  state.projection = Matrix4x4f(device.GetProjectionMatrix());
}

void RestoreCameraRenderState(const CameraRenderOldState& state)
{
  Camera* camera = state.cameraID != 0 ? dynamic_cast<Camera*>(FindObjectById(state.cameraID)) : nullptr;
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(camera);
  // Brings back the shader constants and viewport of the previous camera. It runs first, so the
  // exact saved target, viewport and matrices below have the last word.
  if (camera != nullptr)
    camera->SetupRender(0);
  if (!IsGfxDevice())
    return;
  // Binding a target without kFlagDontSetViewport can change the viewport, so the saved viewport
  // is applied after it.
  RenderTexture::SetActive(ResolveRenderTexture(state.activeRenderTextureID), -1, 0);
  GfxDevice& device = GetGfxDevice();
  device.SetViewport(state.viewport[0], state.viewport[1], state.viewport[2], state.viewport[3]);
  device.SetViewMatrix(state.view.GetPtr());
  device.SetWorldMatrix(state.world.GetPtr());
  device.SetProjectionMatrix(state.projection.GetPtr(), false);
}

void Camera::UpdateDepthTextures()
{
  // Off by default, so that a camera without a depth texture does not inherit the keyword from the
  // one drawn before it.
  SetSoftParticlesKeyword(false);
  const QualitySetting* quality = CurrentQuality();
  const bool soft = quality != nullptr && quality->softParticles;
  int32_t mode = m_DepthTextureMode;
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (GetRenderingPath() == kRenderPathPrePass)
  {
    // The pre-pass supplies depth in either case, so soft particles do not depend on a requested
    // depth texture here.
    if (soft)
      SetSoftParticlesKeyword(true);
    // The light pre-pass gives normals, and depth where it cannot be read natively.
    mode = caps.hasNativeDepthTexture ? mode & ~kDepthTextureModeDepth : mode | kDepthTextureModeDepth;
    mode &= ~kDepthTextureModeDepthNormals;
  }
  // No texture is wanted or the hardware cannot make one; the keyword keeps the value set so far.
  if (mode == 0 || !RenderTexture::IsEnabled() || caps.shaderCaps < 20 ||
      !caps.supportsRenderTextureFormat[kDepthRenderTextureFormat])
    return;
  // On the other paths soft particles need the separate depth texture, so they work only when the
  // camera asks for one.
  if (soft && (mode & kDepthTextureModeDepth) != 0)
    SetSoftParticlesKeyword(true);
  if (!IsValid())
    return;
  if ((mode & kDepthTextureModeDepth) != 0)
    RenderDepthTexture(m_DepthTexture, kDepthRenderTextureFormat, GetCameraDepthTextureShader(), ColorRGBAf(1, 1, 1, 1),
                       DepthTexturePropertyNames::cameraDepthTexture.index);
  if ((mode & kDepthTextureModeDepthNormals) != 0)
    RenderDepthTexture(m_DepthNormalsTexture, kARGB32RenderTextureFormat, GetCameraDepthNormalsTextureShader(),
                       ColorRGBAf(0.5f, 0.5f, 1, 1), DepthTexturePropertyNames::cameraDepthNormalsTexture.index);
  // Unbinds the depth texture, which shaders are about to read, as the render target.
  if ((mode & (kDepthTextureModeDepth | kDepthTextureModeDepthNormals)) != 0)
    RenderTexture::SetActive(nullptr, -1, 0);
}

// Draws the visible nodes into a pooled texture with the given shader and publishes it as a global
// shader property. Without a shader, pool or free buffer it returns early and the property keeps
// its old value.
void Camera::RenderDepthTexture(RenderTexture*& slot, int32_t colorFormat, Shader* shader, const ColorRGBAf& clearColor,
                                int32_t propertyName)
{
  if (shader == nullptr)
    return;
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  if (pool == nullptr)
    return;
  // The slot may still hold the buffer of an earlier pass, which goes back to the pool before a
  // new one is requested.
  pool->ReleaseTempBuffer(slot);
  slot = pool->GetTempBuffer(-1, -1, kDepthFormat16, colorFormat, false, false, kRTReadWriteDefault);
  if (slot == nullptr)
    return;
  RenderTexture::SetActive(slot, -1, 0);
  if (IsGfxDevice())
    GetGfxDevice().Clear(kGfxClearAll, clearColor.GetPtr(), 1.0f, 0);
  // Flag 0 leaves the bound target alone, so matrices and constants are set while the texture
  // stays the target.
  SetupRender(0);
  SetRenderingInProgress(true);
  // The shader's sub-shader is matched to each object's own through the "RenderType" tag.
  RenderNodesWithReplacementShader(m_VisibleNodes, *shader, "RenderType");
  SetRenderingInProgress(false);
  if (IsGfxDevice())
    GetGfxDevice().SetNormalizationBackface(0, false);
  GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName(propertyName), slot);
}

void Camera::ReleaseDepthTextures()
{
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  if (pool != nullptr)
  {
    pool->ReleaseTempBuffer(m_DepthTexture);
    pool->ReleaseTempBuffer(m_DepthNormalsTexture);
  }
  // Cleared even without a pool, so no pointer to a released buffer remains and a second call is
  // harmless.
  m_DepthTexture = nullptr;
  m_DepthNormalsTexture = nullptr;
}

// Warns only; the setting itself stays. Whether HDR is really used is decided in SetupRender for
// each setup.
void Camera::CheckHDRSupport()
{
  if (QualityAntiAliasing() > 0 && GetRenderingPath() == kRenderPathForward)
    WarningStringObject("HDR and MultisampleAntiAliasing (in Forward Rendering Path) is not supported. This camera will "
                        "render without HDR buffers. Disable Antialiasing in the Quality settings if you want to use HDR.",
                        GetInstanceID());
  if (!DeviceSupportsHDRTextures())
    WarningStringObject("HDR RenderTexture format is not supported on this platform. This camera will render without "
                        "HDR buffers.",
                        GetInstanceID());
}

// The rows are the right, up and backward axes of the view for each face. Face 0 has the backward
// axis -x and so looks along +x, with -y as its up direction. These are pure rotations without the
// z flip of GetWorldToCameraMatrix, so triangles appear with opposite winding and the drawing code
// reverses back-face culling.
const float kCubemapFaceRows[6][3][3] = {
  {{0, 0, -1}, {0, -1, 0}, {-1, 0, 0}}, {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
  {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}},
};

// Turns the camera into a square 90 degree view for the selected faces and puts its fields back
// afterwards. With bindEachFace the faces are drawn straight into a cubemap; without it they share
// one flat target, and onFace must copy the picture out before the next face overwrites it.
template<class OnFace>
void Camera::RenderCubemapFaces(RenderTexture* target, bool bindEachFace, int32_t faceMask, OnFace onFace)
{
  CameraRenderOldState state;
  SaveCameraRenderState(state);
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentCamera(this);
  const PPtr<RenderTextureRef> savedTarget = m_TargetTexture;
  // Assigned directly and not through SetTargetTexture, so the camera keeps its place in the
  // manager's list.
  m_TargetTexture.SetInstanceID(target->GetInstanceID());
  const int32_t savedPath = m_RenderingPath;
  const float savedFov = m_FieldOfView;
  const float savedAspect = m_Aspect;
  const bool savedImplicitAspect = m_ImplicitAspect;
  // Six views of 90 degrees with aspect 1 meet exactly at the cube's edges.
  m_FieldOfView = 90.0f;
  m_ImplicitAspect = false;
  m_Aspect = 1.0f;
  m_DirtyProjection = true;
  // The resolved path is tested, so a pre-pass taken from the player settings is replaced as well.
  if (GetRenderingPath() == kRenderPathPrePass)
    m_RenderingPath = kRenderPathForward;

  Matrix4x4f translation;
  translation.SetTranslate(-GetPosition());
  GfxDevice* device = IsGfxDevice() ? &GetGfxDevice() : nullptr;
  if (!bindEachFace)
  {
    RenderTexture::SetActive(target, -1, 0);
    if (device != nullptr)
      device->SetRevertBackfacing(true);
  }
  for (int32_t face = 0; face < kCubeFaceCount; ++face)
  {
    // Bit n selects face n: a mask of 5 draws faces 0 and 2.
    if ((faceMask & (1 << face)) == 0)
      continue;
    if (bindEachFace)
    {
      // SetupRender binds this face when it is asked to set a cubemap as the target.
      m_CubemapFace = face;
      RenderTexture::SetActive(target, face, 0);
      if (device != nullptr)
        device->SetRevertBackfacing(true);
    }
    Matrix4x4f rotation = Matrix4x4f::identity;
    for (int32_t row = 0; row < 3; ++row)
      for (int32_t column = 0; column < 3; ++column)
        rotation.Get(row, column) = kCubemapFaceRows[face][row][column];
    Matrix4x4f worldToCamera;
    // The translation by the negated position is applied first, so the rotation turns the world
    // about the camera.
    MultiplyMatrices4x4(rotation, translation, worldToCamera);
    SetWorldToCameraMatrix(worldToCamera);
    // Each face looks another way and needs its own set of visible nodes. The cull is forced
    // because the camera may be disabled.
    Cull(*this, true, m_UseOcclusionCulling);
    Render(kRenderFlagStandalone);
    onFace(face);
  }
  m_CubemapFace = -1;

  m_FieldOfView = savedFov;
  m_ImplicitAspect = savedImplicitAspect;
  m_Aspect = savedAspect;
  m_RenderingPath = savedPath;
  // The view matrix follows the transform again instead of keeping the last face's matrix.
  m_ImplicitWorldToCamera = true;
  m_DirtyProjection = true;
  m_TargetTexture = savedTarget;
  // Comes after the fields are restored: it may call SetupRender on this same camera, which reads
  // them.
  RestoreCameraRenderState(state);
  if (device != nullptr)
    device->SetRevertBackfacing(false);
}

bool Camera::RenderToCubemap(RenderTexture* target, int32_t faceMask)
{
  if (target == nullptr || !target->IsCubemap())
  {
    ErrorString("Render texture must be a cubemap");
    return false;
  }
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasCubemaps || !caps.hasRenderToTexture || !caps.hasRenderToCubemap)
    return false;
  // The target is itself a cubemap, so nothing has to be copied after a face.
  RenderCubemapFaces(target, true, faceMask, [](int32_t) {});
  return true;
}

bool Camera::RenderToCubemap(Cubemap* cubemap, int32_t faceMask)
{
  if (cubemap == nullptr)
  {
    ErrorString("Cubemap is null");
    return false;
  }
  const int32_t format = cubemap->GetTextureFormat();
  // The pixels are read back into the cubemap's own image data, and these are the two formats
  // accepted for that.
  if (format != kTexFormatARGB32 && format != kTexFormatRGB24)
  {
    ErrorString("Unsupported cubemap format - needs to be ARGB32 or RGB24");
    return false;
  }
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasCubemaps || !caps.hasRenderToTexture)
    return false;
  if (GetPlayerLoopHooks().updateDirtyRenderers != nullptr)
    GetPlayerLoopHooks().updateDirtyRenderers();
  const int32_t size = cubemap->GetDataWidth();
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  RenderTexture* temporary =
    pool != nullptr ? pool->GetTempBuffer(size, size, kDepthFormat16, kARGB32RenderTextureFormat, false, false,
                                          kRTReadWriteLinear)
                    : nullptr;
  if (temporary == nullptr)
  {
    ErrorString("Error while rendering to cubemap - failed to get temporary render texture");
    return false;
  }
  const bool flip = IsGfxDevice() && GetGfxDevice().GetInvertProjectionMatrix();
  // Each face is drawn into the temporary texture and read back at once. Faces left out of the
  // mask keep their earlier pixels.
  RenderCubemapFaces(temporary, false, faceMask, [&](int32_t face) {
    cubemap->ReadPixels(face, 0, 0, size, size, 0, 0, flip, false);
  });
  pool->ReleaseTempBuffer(temporary);
  cubemap->SetDataIsSRGB(true);
  // One update after the last face covers all the faces read back.
  cubemap->UpdateImageData();
  return true;
}

// Collects what is visible into this camera's node list. The view and the lights come from source,
// which may be another camera; culler and results belong to this one.
void Camera::Cull(Camera& source, bool force, bool useOcclusion)
{
  // Emptied before the validity test, so an invalid camera does not keep the nodes of an earlier
  // cull.
  m_VisibleNodes.clear();
  if (!IsValid())
    return;
  const RenderHold hold(*this);
  const RenderHold sourceHold(source);
  SetRenderingInProgress(true);
  // Sent before the parameters are computed, so changes a script makes to the camera here still
  // count for this cull.
  SendMessage(kOnPreCull);
  CullingParameters parameters;
  source.CalculateCullingParameters(parameters, useOcclusion);
  // Terrains cull themselves through their scripts. The manager is checked
  // by type: another manager may hold the slot under the same class id
  // (the shell's stand-ins do in tests).
  MonoManager* mono = dynamic_cast<MonoManager*>(GetManagerFromSlot(kMonoManagerSlot));
  MonoMethod* cullAllTerrains = mono != nullptr ? mono->GetCommonClasses().cullAllTerrains : nullptr;
  if (parameters.cullingMask != 0 && cullAllTerrains != nullptr)
  {
    // The managed call takes a pointer to each argument value, so the mask needs a variable that
    // lives through the call.
    int32_t mask = int32_t(parameters.cullingMask);
    void* arguments[] = {&mask};
    CallStaticMonoMethod(cullAllTerrains, arguments);
  }
  if (parameters.cullingMask != 0 && GetCameraTerrainHooks().renderTerrains != nullptr)
    GetCameraTerrainHooks().renderTerrains(*this, parameters.cullingMask);
  // Tested after the scripts have run, since they may have disabled the camera. Standalone and
  // cubemap renders pass force.
  if ((IsActive() && GetEnabled()) || force)
  {
    if (!m_Culler)
      m_Culler = std::make_unique<Culler>();
    // The lights are culled on a job while the renderers are collected here.
    source.StartLightCulling(true);
    m_Culler->Cull(parameters, &m_IntermediateRenderers, m_VisibleNodes);
  }
  SetRenderingInProgress(false);
}

// Rebuilds near and far from the camera's position and direction. For a camera at z 10 looking
// along +z with near 0.3 and far 1000, base is 10; the near plane then lies at 10.3 and the far
// plane at 1010. The returned base lets the caller turn camera distances into plane distances.
float Camera::ReplaceNearAndFarPlanes(Plane planes[6], float farDistance)
{
  Matrix4x4f cameraToWorld;
  InvertMatrix4x4Full(GetWorldToCameraMatrix(), cameraToWorld);
  const Vector3f forward = -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
  const Vector3f origin(cameraToWorld.GetColumn(3).GetPtr());
  const float base = Dot(forward, origin);
  planes[4] = Plane(forward, -base - m_NearClip);
  planes[5] = Plane(-forward, base + farDistance);
  return base;
}

void Camera::CalculateFrustumPlanes(Plane planes[6], const Matrix4x4f& worldToClip, float farDistance, float& base, bool exact)
{
  ExtractProjectionPlanes(worldToClip, planes);
  if (!m_ImplicitWorldToCamera && !exact)
  {
    // Planes taken from a script's view matrix are kept as extracted. The far plane's d equals
    // base + far, so subtracting far recovers base.
    base = planes[CullingParameters::kFarPlane].d - farDistance;
    return;
  }
  base = ReplaceNearAndFarPlanes(planes, farDistance);
}

void Camera::CalculateCullingParameters(CullingParameters& out, bool useOcclusion)
{
  out.worldToClipMatrix = GetWorldToClipMatrix();
  out.cullingPosition = GetPosition();
  Plane planes[6];
  float base = 0.0f;
  CalculateFrustumPlanes(planes, out.worldToClipMatrix, m_FarClip, base, false);
  // Fills in defaults including "no layer culling", so the layer settings below must come after
  // it.
  SetupCullingParameters(out, useOcclusion, planes, 6);
  if (m_LayerCullSpherical)
  {
    // Spherical culling measures from the camera's position, so the distances are passed on
    // without the base.
    std::copy(m_LayerCullDistances, m_LayerCullDistances + kLayerCount, out.layerFarCullDistances);
    out.layerCull = kLayerCullSpherical;
  }
  else
  {
    CalculateLayerCullDistances(out.layerFarCullDistances, base);
    out.layerCull = kLayerCullPlanar;
  }
}

void Camera::CalculateLayerCullDistances(float out[CullingParameters::kLayerCount], float base) const
{
  // A layer distance of 0 means the far plane. With base 10 and far 1000 that gives 1010, and a
  // layer distance of 50 gives 60.
  for (int32_t i = 0; i < kLayerCount; ++i)
    out[i] = base + (m_LayerCullDistances[i] != 0.0f ? m_LayerCullDistances[i] : m_FarClip);
}

void Camera::SetupCullingParameters(CullingParameters& out, bool useOcclusion, const Plane* planes, int32_t planeCount)
{
  out.position = GetPosition();
  out.fieldOfView = m_FieldOfView;
  out.orthoSize = m_OrthographicSize;
  out.cameraPixelHeight = int32_t(GetPhysicalViewportRect().height);
  // Clamped before the copy, so the fixed plane array cannot overflow.
  out.cullingPlaneCount = std::clamp(planeCount, 0, CullingParameters::kMaxPlanes);
  std::copy(planes, planes + out.cullingPlaneCount, out.cullingPlanes);
  out.layerCull = kLayerCullNone;
  out.isOrthographic = m_Orthographic;
  out.useOcclusionCulling = useOcclusion;
  // Level-of-detail and occlusion data start empty on purpose; out may hold leftovers from another
  // use.
  out.lodMasks = nullptr;
  out.lodMaskCount = 0;
  out.occlusionResult = nullptr;
  out.cullingMask = m_CullingMask.m_Bits;
}

// Chooses the target the camera draws into and loads viewport, matrices and shader constants. The
// target is bound only with kRenderFlagSetTarget; without it, whatever the caller bound stays in
// place.
void Camera::SetupRender(int32_t flags)
{
  const bool needsIntermediate = NeedsIntermediateTarget();
  // Must precede the choice of target, which asks the filters for the buffers prepared here.
  if ((flags & kRenderFlagPrepareImageFilters) != 0)
    m_ImageFilters.Prepare(needsIntermediate, m_HDR && m_UsingHDR);
  // A camera that does not draw straight to the screen draws into its
  // filters' buffer, else into its target texture, if any.
  m_CurrentTargetTexture = 0;
  if (!ShouldRenderDirectlyToScreen(needsIntermediate))
  {
    const RenderTexture* filterTarget = (flags & kRenderFlagImageFilterTarget) != 0 ? m_ImageFilters.GetCurrentTarget()
                                                                                   : m_ImageFilters.GetFirstTemporary();
    if (filterTarget != nullptr)
      m_CurrentTargetTexture = filterTarget->GetInstanceID();
    else if (HasLiveTargetTexture())
      m_CurrentTargetTexture = m_TargetTexture.GetInstanceID();
  }
  const RectInt physical = RoundRectToInt(GetPhysicalViewportRect());
  const int32_t viewport[4] = {physical.x, physical.y, physical.width, physical.height};
  if (RenderManager* manager = GetRenderManagerPtr())
    manager->SetCurrentViewport(viewport);
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  if ((flags & kRenderFlagSetTarget) != 0)
  {
    RenderTexture* target = ResolveRenderTexture(m_CurrentTargetTexture);
    // For a cubemap the face of the running cubemap render is bound, otherwise -1. The viewport is
    // held back because the camera's own is set right after.
    RenderTexture::SetActive(target, target != nullptr && target->IsCubemap() ? m_CubemapFace : -1,
                             RenderTexture::kFlagDontSetViewport);
    // GetRenderRectangle covers the whole of a filter buffer, while a target texture gets the
    // camera's share of it.
    RectInt rect = m_CurrentTargetTexture != 0 ? RoundRectToInt(GetRenderRectangle()) : physical;
    FlipScreenRectIfNeeded(device, rect);
    device.SetViewport(rect.x, rect.y, rect.width, rect.height);
  }
  device.SetProjectionMatrix(GetProjectionMatrix().GetPtr(), m_Orthographic);
  device.SetViewMatrix(GetWorldToCameraMatrix().GetPtr());
  SetCameraShaderProps();
  // Forward rendering cannot combine HDR with multisampling; the pre-pass path is exempt from that
  // test.
  m_UsingHDR = m_HDR && DeviceSupportsHDRTextures() && (QualityAntiAliasing() == 0 || GetRenderingPath() == kRenderPathPrePass);
}

// Loads the constants that shaders read about the camera, the time, the clip planes and the
// screen. Camera position and matrices come from the transform, not from a view matrix set by a
// script.
void Camera::SetCameraShaderProps()
{
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  const Vector3f position = GetPosition();
  SetBuiltinVector(device, kShaderVecWorldSpaceCameraPos, position.x, position.y, position.z, 0.0f);
  const Transform* transform = TransformOf(*this);
  const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
  const Matrix4x4f localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
  device.GetBuiltinParamValues().SetMatrixParam(kShaderMatPropWorldToCamera, worldToLocal);
  device.GetBuiltinParamValues().SetMatrixParam(kShaderMatPropCameraToWorld, localToWorld);
  // Camera-to-world with the y axis mirrored, published as a global property.
  Matrix4x4f flipY;
  flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
  Matrix4x4f reflection;
  MultiplyMatrices4x4(localToWorld, flipY, reflection);
  GlazeKit::GetGlobalProperties().SetMatrix(HaloPropertyNames::reflection, reflection);

  const TimeManager* time = GetTimeManagerPtr();
  const float t = time != nullptr ? time->GetTimeSinceLevelLoad() : 0.0f;
  constexpr float kPi = 3.14159265358979f;
  // At 40 seconds after the level load this holds 2, 40, 80 and 120.
  SetBuiltinVector(device, kShaderVecTime, t / 20.0f, t, 2.0f * t, 3.0f * t);
  SetBuiltinVector(device, kShaderVecSinTime, std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t));
  SetBuiltinVector(device, kShaderVecCosTime, std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t));
  // The remainder keeps the values below pi, so they stay precise however long the level runs.
  SetBuiltinVector(device, kShaderVecPiTime, std::fmod(t, kPi), std::fmod(2.0f * t, kPi), std::fmod(3.0f * t, kPi),
                   std::fmod(4.0f * t, kPi));

  const float nearClip = m_NearClip;
  const float farClip = m_FarClip;
  // The sign tells shaders whether the device renders with a flipped projection.
  SetBuiltinVector(device, kShaderVecProjectionParams, device.GetInvertProjectionMatrix() ? -1.0f : 1.0f, nearClip,
                   farClip, 1.0f / farClip);
  const Rectf screen = GetScreenViewportRect();
  // For a width of 800 the third value is 1.00125, that is one plus the size of a pixel.
  SetBuiltinVector(device, kShaderVecScreenParams, screen.width, screen.height, 1.0f + 1.0f / screen.width,
                   1.0f + 1.0f / screen.height);
  const float ratio = farClip / nearClip;
  // Lets a shader linearize a depth d as 1 / (x * d + y). For near 1 and far 100 the values are
  // -99, 100, -0.99 and 1: d = 0 gives 0.01 and d = 1 gives 1, as fractions of far. The second
  // pair gives distances, here 1 and 100.
  SetBuiltinVector(device, kShaderVecZBufferParams, 1.0f - ratio, ratio, (1.0f - ratio) / farClip, ratio / farClip);
  // Middle grey as shaders see it: 0.5 in gamma space, converted when the project works in linear
  // space.
  const float grey = GetActiveColorSpace() == kLinearColorSpace ? GammaToLinearSpace(0.5f) : 0.5f;
  SetBuiltinVector(device, kShaderVecColorSpaceGrey, grey, grey, grey, 0.5f);
}

void Camera::RenderFlaresAndScripts()
{
  const GameObject* gameObject = GetGameObjectPtr();
  const FlareLayer* flareLayer = gameObject != nullptr ? gameObject->QueryComponent<FlareLayer>() : nullptr;
  // Flares need an enabled FlareLayer on the camera's own game object.
  if (flareLayer != nullptr && flareLayer->GetEnabled())
    GetFlareManager().RenderFlares();
  RenderManager* manager = GetRenderManagerPtr();
  if (manager == nullptr)
    return;
  // Only script behaviours join this list.
  ForEachBehaviourSafely(manager->GetOnRenderObjectCallbacks(),
                         [](Behaviour& behaviour) { static_cast<MonoBehaviour&>(behaviour).CallRenderObject(); });
}

void Camera::StartLightCulling(bool onJob)
{
  LightManager* lights = GetLightManagerPtr();
  if (lights == nullptr)
    return;
  ShadowCullContext context;
  // The context is set up here on the calling thread before a job may take over.
  ShadowCullContext::Setup(*this, GetPosition(), context);
  lights->CullLightsForCamera(context, onJob);
}

Vector3f Camera::GetPosition() const
{
  const Transform* transform = TransformOf(*this);
  return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

// Resolves the path this camera can really use, falling back one step at a time. The order of the
// tests matters: a pre-pass camera on hardware below shader level 20 first drops to forward and
// then to vertex-lit.
int32_t Camera::GetRenderingPath() const
{
  int32_t path = m_RenderingPath;
  if (path == -1)
  {
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    path = settings != nullptr ? settings->m_RenderingPath : kRenderPathForward;
  }
  const GraphicsCaps& caps = GetGraphicsCaps();
  // The light pre-pass keeps depth and stencil in a render texture and
  // reads its depth back: without all of that the camera renders forward.
  if (path == kRenderPathPrePass &&
      (m_Orthographic || caps.shaderCaps < 30 || !caps.hasRenderToTexture || !RenderTexture::IsEnabled() ||
       !caps.supportsRenderTextureFormat[kDepthRenderTextureFormat] || !caps.hasStencilInDepthTexture ||
       !caps.hasTwoSidedStencil))
    path = kRenderPathForward;
  if (path == kRenderPathForward && (caps.shaderCaps < 20 || !caps.hasFragmentPrograms))
    path = kRenderPathVertexLit;
  return path;
}

void Camera::SetReplacementShader(const Shader* shader, const std::string& tag)
{
  m_ReplacementShader = shader;
  m_ReplacementTag = tag;
}

void Camera::ResetReplacementShader()
{
  m_ReplacementShader = PPtr<Shader>();
  m_ReplacementTag.clear();
}

// The value is stored unchecked. A field of view of practically zero makes IsValid fail, so such a
// camera is neither culled nor drawn.
void Camera::SetFov(float fov)
{
  m_FieldOfView = fov;
  m_DirtyProjection = true;
}

// CheckConsistency is not run here, so near can end up at or beyond far; IsValid then refuses the
// camera.
void Camera::SetNear(float nearClip)
{
  m_NearClip = nearClip;
  m_DirtyProjection = true;
}

void Camera::SetFar(float farClip)
{
  m_FarClip = farClip;
  m_DirtyProjection = true;
}

void Camera::SetOrthographicSize(float size)
{
  m_OrthographicSize = size;
  m_DirtyProjection = true;
}

void Camera::SetOrthographic(bool orthographic)
{
  m_Orthographic = orthographic;
  m_DirtyProjection = true;
}

void Camera::SetAspect(float aspect)
{
  m_Aspect = aspect;
  // The given aspect now survives window and viewport changes, until ResetAspect makes it follow
  // the pixels again.
  m_ImplicitAspect = false;
  m_DirtyProjection = true;
}

// Derives the aspect from the viewport in pixels: 800 by 600 gives about 1.333.
void Camera::ResetAspect()
{
  const Rectf pixels = GetScreenViewportRect();
  // Without a window (batch mode, or before it opens) the rectangle is empty:
  // keep the default square aspect rather than a NaN projection.
  m_Aspect = pixels.width > 0 && pixels.height > 0 ? pixels.width / pixels.height : 1.0f;
  m_ImplicitAspect = true;
  m_DirtyProjection = true;
}

void Camera::SetDepth(float depth)
{
  m_Depth = depth;
  if (IsActive() && GetEnabled())
  {
    // Leaving and joining files the camera by its new depth. It also restarts the velocity from
    // zero.
    LeaveManagers();
    JoinManagers();
  }
}

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
  // Stored first, because the aspect is then derived from the new rectangle.
  m_NormalizedViewPortRect = rect;
  WindowSizeHasChanged();
}

void Camera::WindowSizeHasChanged()
{
  if (m_ImplicitAspect)
    ResetAspect();
}

// The viewport is a fraction of the target texture when there is a live one, otherwise of the
// window passed in.
void Camera::GetBaseSize(const Rectf& window, float& width, float& height) const
{
  int32_t textureWidth = 0;
  int32_t textureHeight = 0;
  if (HasLiveTargetTexture(&textureWidth, &textureHeight))
  {
    width = float(textureWidth);
    height = float(textureHeight);
    return;
  }
  width = window.width;
  height = window.height;
}

namespace
{
  Rectf ViewportInPixels(const Rectf& n, float width, float height)
  {
    // Fractions become pixels: x 0.25 of a width of 800 starts at 200. Clamping confines the
    // result to the target.
    Rectf pixels(n.x * width, n.y * height, n.width * width, n.height * height);
    pixels.Clamp(Rectf(0.0f, 0.0f, width, height));
    return pixels;
  }
}

Rectf Camera::GetScreenViewportRect() const
{
  float width, height;
  GetBaseSize(GetRenderWindowRect(), width, height);
  return ViewportInPixels(m_NormalizedViewPortRect, width, height);
}

// Uses the physical window where GetScreenViewportRect uses the render window. With a live target
// texture the two agree.
Rectf Camera::GetPhysicalViewportRect() const
{
  float width, height;
  GetBaseSize(GetRenderPhysicalWindowRect(), width, height);
  return ViewportInPixels(m_NormalizedViewPortRect, width, height);
}

Rectf Camera::GetRenderRectangle() const
{
  const CameraRenderTextureHooks& hooks = GetCameraRenderTextureHooks();
  int32_t width = 0;
  int32_t height = 0;
  // An image-filter buffer is drawn into whole.
  if (m_CurrentTargetTexture != 0 && m_CurrentTargetTexture != m_TargetTexture.GetInstanceID() &&
      hooks.getRenderTextureSize != nullptr && hooks.getRenderTextureSize(m_CurrentTargetTexture, width, height))
    return Rectf(0.0f, 0.0f, float(width), float(height));
  return GetPhysicalViewportRect();
}

// The reverse of GetScreenViewportRect. A window without size would mean dividing by zero, so a
// default rectangle is stored instead.
void Camera::SetScreenViewportRect(const Rectf& pixels)
{
  float width, height;
  GetBaseSize(GetRenderWindowRect(), width, height);
  if (width > 0.0f && height > 0.0f)
    SetNormalizedViewportRect(Rectf(pixels.x / width, pixels.y / height, pixels.width / width, pixels.height / height));
  else
    SetNormalizedViewportRect(Rectf());
}

Matrix4x4f Camera::GetProjectionMatrix()
{
  // A matrix set by a script is returned whatever the dirty flag says; the flag then waits until
  // the implicit projection is back in force.
  if (!m_DirtyProjection || !m_ImplicitProjection)
    return m_ProjectionMatrix;
  CalculateProjectionMatrix(m_NearClip, m_FarClip, m_ProjectionMatrix);
  m_DirtyProjection = false;
  return m_ProjectionMatrix;
}

void Camera::CalculateProjectionMatrix(float nearClip, Matrix4x4f& out) const
{
  CalculateProjectionMatrix(nearClip, m_FarClip, out);
}

void Camera::CalculateProjectionMatrix(float nearClip, float farClip, Matrix4x4f& out) const
{
  if (m_Orthographic)
    out.SetOrtho(-m_OrthographicSize * m_Aspect, m_OrthographicSize * m_Aspect, -m_OrthographicSize, m_OrthographicSize,
                 nearClip, farClip);
  else
    out.SetPerspective(m_FieldOfView, m_Aspect, nearClip, farClip);
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
  m_ProjectionMatrix = matrix;
  m_ImplicitProjection = false;
}

void Camera::ResetProjectionMatrix()
{
  m_ImplicitProjection = true;
  // The stored matrix is still the script's, so it must be computed anew.
  m_DirtyProjection = true;
}

// Computed at each call, because the transform can move without telling the camera. Negating z
// turns the transform's forward +z axis into the -z viewing direction of view space.
Matrix4x4f Camera::GetWorldToCameraMatrix()
{
  if (!m_ImplicitWorldToCamera)
    return m_WorldToCameraMatrix;
  Matrix4x4f flipZ;
  flipZ.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  const Transform* transform = TransformOf(*this);
  const Matrix4x4f worldToLocal = transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
  MultiplyMatrices4x4(flipZ, worldToLocal, m_WorldToCameraMatrix);
  return m_WorldToCameraMatrix;
}

void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
  m_WorldToCameraMatrix = matrix;
  m_ImplicitWorldToCamera = false;
}

void Camera::ResetWorldToCameraMatrix()
{
  m_ImplicitWorldToCamera = true;
}

Matrix4x4f Camera::GetCameraToWorldMatrix()
{
  Matrix4x4f inverse;
  // A full inverse, since a script's view matrix need not be a plain rotation and translation.
  InvertMatrix4x4Full(GetWorldToCameraMatrix(), inverse);
  return inverse;
}

Matrix4x4f Camera::GetWorldToClipMatrix()
{
  Matrix4x4f worldToClip;
  // The view matrix is applied to a point first and the projection second.
  MultiplyMatrices4x4(GetProjectionMatrix(), GetWorldToCameraMatrix(), worldToClip);
  return worldToClip;
}

// Returns pixels in x and y and the distance along the viewing direction in z. On failure the
// point is zero; pass ok to tell that from a real result.
Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* ok)
{
  Vector3f result;
  const bool projected =
    CameraProject(point, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), RoundRectToInt(GetScreenViewportRect()), result);
  if (ok != nullptr)
    *ok = projected;
  return result;
}

// Takes z as a distance from the camera in world units, as WorldToScreenPoint returns it, so the
// two calls undo each other.
Vector3f Camera::ScreenToWorldPoint(const Vector3f& point, bool* ok)
{
  Matrix4x4f clipToWorld;
  InvertMatrix4x4Full(GetWorldToClipMatrix(), clipToWorld);
  Vector3f result;
  const bool unprojected =
    CameraUnProject(point, GetCameraToWorldMatrix(), clipToWorld, RoundRectToInt(GetScreenViewportRect()), result);
  if (ok != nullptr)
    *ok = unprojected;
  return result;
}

Vector3f Camera::ScreenToViewportPoint(const Vector3f& point) const
{
  const Rectf r = GetScreenViewportRect();
  return Vector3f((point.x - r.x) / r.width, (point.y - r.y) / r.height, point.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& point) const
{
  const Rectf r = GetScreenViewportRect();
  return Vector3f(point.x * r.width + r.x, point.y * r.height + r.y, point.z);
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point)
{
  // Goes through pixels, so it uses the same viewport rectangle as the screen functions.
  return ScreenToViewportPoint(WorldToScreenPoint(point));
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point)
{
  return ScreenToWorldPoint(ViewportToScreenPoint(point));
}

// Unprojects the pixel at the near distance and one unit further on and joins the two points. The
// ray therefore starts on the near plane and not at the camera.
Ray Camera::ScreenPointToRay(const Vector2f& point)
{
  bool nearOk = false;
  bool farOk = false;
  const Vector3f from = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip), &nearOk);
  const Vector3f to = ScreenToWorldPoint(Vector3f(point.x, point.y, m_NearClip + 1.0f), &farOk);
  if (nearOk && farOk)
    return Ray(from, NormalizeVector3f(to - from));
  // When the matrices cannot be inverted for this pixel, the ray starts at the camera and points
  // along the world's z axis.
  return Ray(GetPosition(), Vector3f(0.0f, 0.0f, 1.0f));
}

Ray Camera::ViewportPointToRay(const Vector2f& point)
{
  // The z of 0 plays no part, since ScreenPointToRay supplies its own distances.
  const Vector3f screen = ViewportToScreenPoint(Vector3f(point.x, point.y, 0.0f));
  return ScreenPointToRay(Vector2f(screen.x, screen.y));
}

Vector3f Camera::ViewportToCameraPoint(const Vector3f& point)
{
  // Divided by far, not by far - near: the deferred light pass rebuilds its
  // view rays with exactly this.
  const Vector3f ndc(2.0f * point.x - 1.0f, 2.0f * point.y - 1.0f, 2.0f * (point.z - m_NearClip) / m_FarClip - 1.0f);
  Matrix4x4f inverse;
  InvertMatrix4x4Full(GetProjectionMatrix(), inverse);
  Vector3f result;
  inverse.PerspectiveMultiplyPoint3(ndc, result);
  // Only x and y are taken from the inverse projection. With near 1 and far 100, z = 100 maps to 2
  // * 99 / 100 - 1 = 0.98 and not 1, so the depth is put back as given.
  result.z = point.z;
  return result;
}

// Measures in world units between the two lower corners of the viewport, both unprojected at the
// far distance.
float Camera::GetFarPlaneViewportWidth()
{
  const Rectf r = GetScreenViewportRect();
  const Vector3f left = ScreenToWorldPoint(Vector3f(r.x, r.y, m_FarClip));
  const Vector3f right = ScreenToWorldPoint(Vector3f(r.x + r.width, r.y, m_FarClip));
  return Magnitude(right - left);
}

// Copies placement, layer and view settings from another camera. Fields not assigned here, such as
// the rendering path and the HDR switch, keep this camera's values.
void Camera::CopyFrom(Camera& other)
{
  GameObject* gameObject = GetGameObjectPtr();
  GameObject* otherGameObject = other.GetGameObjectPtr();
  Transform* transform = TransformOf(*this);
  const Transform* otherTransform = TransformOf(other);
  if (transform != nullptr && otherTransform != nullptr)
  {
    transform->SetLocalScale(otherTransform->GetLocalScale());
    transform->SetPosition(otherTransform->GetPosition());
    transform->SetRotation(otherTransform->GetRotation());
  }
  if (gameObject != nullptr && otherGameObject != nullptr)
    gameObject->SetLayer(otherGameObject->GetLayer());
  m_ClearFlags = other.m_ClearFlags;
  m_BackGroundColor = other.m_BackGroundColor;
  m_NormalizedViewPortRect = other.m_NormalizedViewPortRect;
  m_CullingMask = other.m_CullingMask;
  m_Depth = other.m_Depth;
  m_Velocity = other.m_Velocity;
  m_LastPosition = other.m_LastPosition;
  m_OrthographicSize = other.m_OrthographicSize;
  m_FieldOfView = other.m_FieldOfView;
  m_NearClip = other.m_NearClip;
  m_FarClip = other.m_FarClip;
  m_Aspect = other.m_Aspect;
  m_WorldToCameraMatrix = other.m_WorldToCameraMatrix;
  m_ProjectionMatrix = other.m_ProjectionMatrix;
  // Copied along with the matrix, so a projection that was out of date in the other camera is
  // rebuilt here too.
  m_DirtyProjection = other.m_DirtyProjection;
  m_ImplicitWorldToCamera = other.m_ImplicitWorldToCamera;
  m_ImplicitAspect = other.m_ImplicitAspect;
  m_Orthographic = other.m_Orthographic;
  // As a plain value: the camera stays in the render manager's list it is in.
  m_TargetTexture = other.m_TargetTexture;
  m_CurrentTargetTexture = other.m_CurrentTargetTexture;
  m_ReplacementShader = other.m_ReplacementShader;
  m_ReplacementTag = other.m_ReplacementTag;
  m_DepthTextureMode = other.m_DepthTextureMode;
}

// Connects the camera to code that does not know its class: the image-filter hooks for script
// behaviours and the hook that postpones destroying a held camera.
void Camera::InitializeClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = &AddScriptImageFilter;
  hooks.removeImageFilter = &RemoveScriptImageFilter;
  SetDeferDestroyHook(&DeferDestroyOfHeldCamera);
  // Data stored under the older field name is still read into the orthographic switch.
  RegisterOldFieldName("Camera", "is ortho graphic", "orthographic");
}

// Takes the hooks back out, so that nothing calls into the camera class after its clean-up.
void Camera::CleanupClass()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  hooks.addImageFilter = nullptr;
  hooks.removeImageFilter = nullptr;
  SetDeferDestroyHook(nullptr);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Camera)
