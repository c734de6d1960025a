/*
 * Holds cameras as instance ids in two depth-ordered lists and walks them when the player loop
 * calls the hooks that InitializeClass installs. Each id is resolved, made current, culled and
 * rendered; joins and leaves that arrive meanwhile wait in two queues until the pass has cleared
 * its flag. The window rectangles live outside the manager, so they can be set and read before it
 * exists. The rest serves the render loops with world matrices, pass option checks and lightmap
 * binding, and warms up shaders by drawing a tiny strip through their passes.
 */
#include "Runtime/Camera/RenderManager.h"
#include <algorithm>
#include <cstring>
#include <unordered_set>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/Program.h"
#include "External/glazekit/Library/SubShader.h"
#include "External/glazekit/Library/GrabTextures.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
  // Constant-initialised, so reading it does not depend on the order in which static objects are
  // constructed.
  constinit Rectf gWindowRect;
  constinit Rectf gPhysicalWindowRect;

  // Drops every occurrence of the id and does nothing when it is absent, so callers erase without
  // looking first.
  void Erase(dynamic_array<int32_t>& ids, int32_t id)
  {
    ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
  }

  // Null for an id that names no object or names one that is not a Camera; the class test has to
  // come before the static_cast.
  Camera* ResolveCamera(int32_t id)
  {
    Object* object = FindObjectById(id);
    return object != nullptr && object->IsDerivedFrom(Camera::kClassID) ? static_cast<Camera*>(object) : nullptr;
  }

  // Before the first listed camera of greater depth; a camera that no longer
  // exists is passed over.
  void InsertByDepth(dynamic_array<int32_t>& ids, int32_t id, float depth)
  {
    size_t at = 0;
    while (at < ids.size())
    {
      const Camera* listed = ResolveCamera(ids[at]);
      // Strictly greater, so equal depths keep joining order: a camera of depth 0 put into depths
      // -1, 0, 0, 5 passes the first three and lands at index 3, before the 5.
      if (listed != nullptr && listed->GetDepth() > depth)
        break;
      ++at;
    }
    ids.insert(ids.begin() + at, id);
  }

  IntrusiveList<Behaviour>* OnRenderObjectList()
  {
    RenderManager* manager = GetRenderManagerPtr();
    return manager != nullptr ? &manager->GetOnRenderObjectCallbacks() : nullptr;
  }

  // The hooks are plain function pointers, so the manager is looked up on each call and a frame
  // without one renders nothing.
  void RenderOffscreenCamerasOfManager()
  {
    if (RenderManager* manager = GetRenderManagerPtr())
      manager->RenderOffscreenCameras();
  }

  void RenderScreenCamerasOfManager()
  {
    if (RenderManager* manager = GetRenderManagerPtr())
      manager->RenderCameras();
    // Grab passes hold their screen copies for one frame only.
    GlazeKit::ReleaseGrabTextures();
  }

  // Lightmap and directional-lightmap keywords, each to its ON or OFF form.
  void SetLightmapKeywords(bool lightmapOn, bool directionalOn)
  {
    // Keywords are global state: each pair has one form enabled and the other disabled, or the
    // previous object's choice would leak into the next draw.
    EnableShaderKeyword(lightmapOn ? "LIGHTMAP_ON" : "LIGHTMAP_OFF");
    DisableShaderKeyword(lightmapOn ? "LIGHTMAP_OFF" : "LIGHTMAP_ON");
    EnableShaderKeyword(directionalOn ? "DIRLIGHTMAP_ON" : "DIRLIGHTMAP_OFF");
    DisableShaderKeyword(directionalOn ? "DIRLIGHTMAP_OFF" : "DIRLIGHTMAP_ON");
  }

  // A missing texture (id 0) binds the default 2D texture.
  void BindLightmapTexture(GfxDevice& device, const char* name, TextureID texture)
  {
    int32_t index = -1;
    // A name missing from the built-in table is skipped without an error, as is an index for which
    // the device has no texture slot.
    if (!FindBuiltinTexEnvParam(name, &index))
      return;
    GlazeKit::TexEnv* environment = device.GetBuiltinParamValues().GetTexEnvParam(index);
    if (environment == nullptr)
      return;
    const TextureID bound = texture.IsValid() ? texture : Texture::GetDefaultTextureID(kTexDim2D);
    environment->SetTextureInfo(bound, kTexDim2D, nullptr, GlazeKit::CompanionVector());
  }
}

// The 128 by 128 viewport only stands in until SetCurrentViewport is first called.
RenderManager::RenderManager(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode), m_CurrentCamera(nullptr), m_InsideRenderOrCull(false), m_CurrentViewport{0, 0, 128, 128}
{
}

RenderManager::~RenderManager()
{
  // The behaviours keep their nodes; they only leave the list.
  m_OnRenderObjectCallbacks.clear();
}

// Calling this for a camera already listed is also how it is re-sorted or moved between the lists,
// since it leaves both before it is inserted by its present depth and target.
void RenderManager::AddCamera(Camera& camera)
{
  const int32_t id = camera.GetInstanceID();
  if (m_InsideRenderOrCull)
  {
    // Cancels a removal queued earlier in the same pass. The camera then stays listed and is
    // merely re-sorted when the pass ends. An id queued twice does no harm, because each AddCamera
    // first erases the id from both lists.
    Erase(m_CamerasToRemove, id);
    m_CamerasToAdd.push_back(id);
    return;
  }
  Erase(m_CamerasToAdd, id);
  Erase(m_CamerasToRemove, id);
  Erase(m_Cameras, id);
  Erase(m_OffscreenCameras, id);
  InsertByDepth(camera.HasLiveTargetTexture() ? m_OffscreenCameras : m_Cameras, id, camera.GetDepth());
}

void RenderManager::RemoveCamera(Camera& camera)
{
  const int32_t id = camera.GetInstanceID();
  // A join still waiting is dropped, so a camera added and then removed during one pass does not
  // come back when the queues are applied.
  Erase(m_CamerasToAdd, id);
  Erase(m_CamerasToRemove, id);
  if (m_InsideRenderOrCull)
  {
    // The lists stay untouched while a pass indexes them: erasing here would shift later ids down
    // and make the loop skip a camera.
    m_CamerasToRemove.push_back(id);
  }
  else
  {
    Erase(m_Cameras, id);
    Erase(m_OffscreenCameras, id);
  }
  // While a pass runs the camera may still head the list: it must not stay
  // current once it is gone.
  if (m_CurrentCamera == &camera)
    m_CurrentCamera = m_Cameras.empty() || m_Cameras[0] == id ? nullptr : ResolveCamera(m_Cameras[0]);
}

// Call only after m_InsideRenderOrCull is cleared; otherwise AddCamera and RemoveCamera would put
// the ids straight back into the queues.
void RenderManager::ApplyPendingCameraChanges()
{
  dynamic_array<int32_t> removed(kMemBaseObject);
  // The queue is swapped into a local because RemoveCamera erases from m_CamerasToRemove, which
  // must not be the array being iterated.
  removed.swap(m_CamerasToRemove);
  for (int32_t id : removed)
  {
    if (Camera* camera = ResolveCamera(id))
      RemoveCamera(*camera);
    else
    {
      // The camera is destroyed and cannot be passed to RemoveCamera, so its id is taken out of
      // the lists directly.
      Erase(m_Cameras, id);
      Erase(m_OffscreenCameras, id);
    }
  }
  dynamic_array<int32_t> added(kMemBaseObject);
  added.swap(m_CamerasToAdd);
  for (int32_t id : added)
  {
    // A camera destroyed since it was queued no longer resolves and is dropped.
    if (Camera* camera = ResolveCamera(id))
      AddCamera(*camera);
  }
}

void RenderManager::RenderListedCamera(int32_t id)
{
  // Set before the enabled test, so a listed camera that is gone leaves the current camera null,
  // and a disabled one is current without being rendered.
  m_CurrentCamera = ResolveCamera(id);
  if (m_CurrentCamera == nullptr || !m_CurrentCamera->GetEnabled())
    return;
  Camera& camera = *m_CurrentCamera;
  // Across the cull and the render: a script that destroys the camera in
  // either has it go once both are done.
  const Camera::RenderHold hold(camera);
  camera.Cull(camera, false, camera.m_UseOcclusionCulling);
  // An OnPreCull script may have disabled it.
  if (camera.GetEnabled())
    camera.Render(Camera::kRenderFlagSetTarget);
}

void RenderManager::RenderOffscreenCameras()
{
  m_InsideRenderOrCull = true;
  int32_t savedViewport[4];
  // Cameras drawing into textures may set the current viewport; it is put back after the loop so
  // that this pass leaves no trace in it. RenderCameras does no such restore, so the last screen
  // camera's viewport remains readable.
  std::copy(m_CurrentViewport, m_CurrentViewport + 4, savedViewport);
  // Indexed: a camera's scripts may queue changes, never change the list itself.
  for (size_t i = 0; i < m_OffscreenCameras.size(); ++i)
    RenderListedCamera(m_OffscreenCameras[i]);
  SetCurrentViewport(savedViewport);
  m_InsideRenderOrCull = false;
  ApplyPendingCameraChanges();
}

void RenderManager::RenderCameras()
{
  m_InsideRenderOrCull = true;
  // Walked by index with the size read again each time; the flag set above keeps AddCamera and
  // RemoveCamera from altering the list.
  for (size_t i = 0; i < m_Cameras.size(); ++i)
  {
    // A level's occlusion set-up waits for its first screen camera.
    if (Scene* scene = GetScenePtr())
      scene->BeginCameraRender();
    RenderListedCamera(m_Cameras[i]);
    // Renderers removed while the camera culled leave the scene now.
    if (Scene* scene = GetScenePtr())
      scene->ApplyPendingRemovals();
  }
  m_InsideRenderOrCull = false;
  ApplyPendingCameraChanges();
}

// The rectangles are stored before the cameras are told, so a camera that reads them while
// handling the change sees the new size. Off-screen cameras are not told.
void RenderManager::SetWindowRect(const Rectf& rect, const Rectf* physical)
{
  gWindowRect = rect;
  gPhysicalWindowRect = physical != nullptr ? *physical : rect;
  for (int32_t id : m_Cameras)
  {
    if (Camera* camera = ResolveCamera(id))
      camera->WindowSizeHasChanged();
  }
}

Rectf RenderManager::GetWindowRect() const
{
  // The origin is dropped: a window rectangle at (100, 50) sized 800 by 600 gives (0, 0, 800,
  // 600). GetRenderWindowRect returns it with the origin.
  return Rectf(0.0f, 0.0f, gWindowRect.width, gWindowRect.height);
}

void RenderManager::SetCurrentViewport(const int32_t viewport[4])
{
  std::copy(viewport, viewport + 4, m_CurrentViewport);
}

void RenderManager::AddRenderQueueCallback(RenderQueueCallback& callback, int32_t queue)
{
  // A multimap: one callback may sit at several queues, and callbacks sharing a queue run in the
  // order they were registered.
  m_RenderQueueCallbacks.emplace(queue, &callback);
}

void RenderManager::RemoveRenderQueueCallback(RenderQueueCallback& callback)
{
  // RenderQueueCallbackWalk copies the entries but looks each one up in this map again before
  // running it, so a callback removed here during a walk is passed over.
  std::erase_if(m_RenderQueueCallbacks, [&callback](const auto& entry) { return entry.second == &callback; });
}

// Installs functions that look the manager up when called, so this can run before a manager is
// loaded. CleanupClass must undo the hooks set here.
void RenderManager::InitializeClass()
{
  GlazeKit::ResetGrabTextures();
  GetBehaviourManagerHooks().renderObjectList = &OnRenderObjectList;
  GetPlayerLoopHooks().renderOffscreenCameras = &RenderOffscreenCamerasOfManager;
  GetPlayerLoopHooks().renderAllCameras = &RenderScreenCamerasOfManager;
  BindRenderTextureCameraHooks();
}

void RenderManager::CleanupClass()
{
  GetBehaviourManagerHooks().renderObjectList = nullptr;
  GetPlayerLoopHooks().renderOffscreenCameras = nullptr;
  GetPlayerLoopHooks().renderAllCameras = nullptr;
  UnbindRenderTextureCameraHooks();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RenderManager)

RenderManager* GetRenderManagerPtr()
{
  return static_cast<RenderManager*>(GetManagerFromSlot(kRenderManagerSlot));
}

void SetRenderWindowRect(const Rectf& rect, const Rectf* physical)
{
  if (RenderManager* manager = GetRenderManagerPtr())
  {
    manager->SetWindowRect(rect, physical);
    return;
  }
  // No manager means no camera lists, so only the rectangles are stored.
  gWindowRect = rect;
  gPhysicalWindowRect = physical != nullptr ? *physical : rect;
}

const Rectf& GetRenderWindowRect()
{
  return gWindowRect;
}

const Rectf& GetRenderPhysicalWindowRect()
{
  return gPhysicalWindowRect;
}

bool IsSoftVegetationEnabled()
{
  const QualitySettings* quality = GetQualitySettingsPtr();
  if (quality == nullptr)
    return false;
  const int32_t index = quality->GetCurrentIndex();
  // The index is checked against the level table, so one outside it reads as soft vegetation off.
  return index >= 0 && size_t(index) < quality->GetLevels().size() && quality->GetLevels()[size_t(index)].softVegetation;
}

bool CheckPassRequireOptions(int32_t passIndex, const Material& material)
{
  const Shader* shader = material.GetShader();
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  // With nothing to check the answer is true, so callers must not take true as proof that the pass
  // exists.
  if (parsed == nullptr || parsed->GetSubShaderCount() == 0)
    return true;
  const GlazeKit::SubShader& first = parsed->GetSubShader(0);
  if (passIndex < 0 || passIndex >= first.GetPassCount())
    return true;
  const int32_t options = IsSoftVegetationEnabled() ? GlazeKit::kPassOptionSoftVegetation : 0;
  const int32_t required = first.GetPass(passIndex)->GetOptions();
  // Every required bit must be on. A pass requiring nothing gives 0 == 0 and passes; one requiring
  // soft vegetation while it is off gives 0 against a non-zero mask and fails. Soft vegetation is
  // the only option ever offered, so a pass requiring another bit fails too.
  return (options & required) == required;
}

void SetDeviceWorldMatrixAndType(GfxDevice& device, const Matrix4x4f& matrix, int32_t transformType)
{
  device.SetWorldMatrixAndType(matrix.GetPtr(), transformType);
}

void SetDeviceWorldMatrixFromTransform(GfxDevice& device, Transform& transform)
{
  Matrix4x4f matrix;
  // The type returned describes this very matrix, so the two are handed to the device together.
  const int32_t type = transform.CalculateLocalToWorldMatrix(matrix);
  SetDeviceWorldMatrixAndType(device, matrix, type);
}

bool SetupLightmaps(GfxDevice& device, const LightmapSetup& settings, int32_t index, const Vector4f& scaleOffset,
                    bool setMatrix)
{
  // The index comes from a renderer's stored byte; the entries from the
  // lightmap settings: both are checked before the entry is read.
  const bool haveEntry = settings.lightmaps != nullptr && index >= 0 && index < settings.count &&
                         settings.lightmaps[index].lightmap.IsValid();
  if (!haveEntry)
  {
    // Both OFF keywords are set before leaving, so an object without a lightmap does not draw with
    // the variant of the one before it. An index of 255 against 4 entries ends here.
    SetLightmapKeywords(false, false);
    return false;
  }
  const LightmapTextures& entry = settings.lightmaps[index];
  SetLightmapKeywords(true, settings.lightmapsMode == 2);
  BindLightmapTexture(device, "brimo_Lightmap", entry.lightmap);
  // The second and third textures may be missing; the default texture is then bound in place of
  // whatever an earlier object left in the slot.
  BindLightmapTexture(device, "brimo_LightmapInd", entry.indirect);
  BindLightmapTexture(device, "brimo_LightmapThird", entry.third);
  int32_t vectorIndex = -1;
  if (FindBuiltinVectorParam("brimo_LightmapST", &vectorIndex))
    device.GetBuiltinParamValues().SetVectorParam(vectorIndex, scaleOffset);
  int32_t matrixIndex = -1;
  if (setMatrix && FindBuiltinMatrixPropertyParam("brimo_LightmapMatrix", &matrixIndex))
  {
    // Scale goes on the diagonal and offset in the fourth column. With scaleOffset (0.5, 0.5,
    // 0.25, 0), u = 1 becomes 1 * 0.5 + 0.25 = 0.75.
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix.Get(0, 0) = scaleOffset.x;
    matrix.Get(1, 1) = scaleOffset.y;
    matrix.Get(0, 3) = scaleOffset.z;
    matrix.Get(1, 3) = scaleOffset.w;
    device.GetBuiltinParamValues().SetMatrixParam(matrixIndex, matrix);
  }
  return true;
}

bool SetupLightmaps(GfxDevice& device, const LightmapSettings* settings, int32_t index, const Vector4f& scaleOffset,
                    bool setMatrix)
{
  return SetupLightmaps(device, settings != nullptr ? settings->GetLightmapSetup() : LightmapSetup(), index, scaleOffset,
                        setMatrix);
}

namespace
{
// What one warm-up call has run already: passes and programs are shared
// between sub-shaders and shaders (use-passes, fallback copies).
struct WarmupState
{
  // A reference to the device's buffer, which already holds the one strip that all warm-up draws
  // reuse.
  DynamicVBO& buffer;
  std::unordered_set<const GlazeKit::Pass*> passes;
  std::unordered_set<const GlazeKit::Program*> programs;
};

// Strips of the six channels, three vertices: one triangle.
constexpr uint32_t kWarmupChannels = 0x3F;
// Must agree with the vertex size the buffer uses for kWarmupChannels: WarmupAllShaders clears 3 *
// 60 = 180 bytes on the strength of it. Too large would write past the chunk, too small would
// leave stray vertex data.
constexpr uint32_t kWarmupVertexBytes = 60;
constexpr uint32_t kWarmupVertices = 3;

int32_t VariantCount(const GlazeKit::Program* program)
{
  // A missing program counts as 0 variants, so WarmupPass can compare the two without null tests.
  return program != nullptr ? program->GetSubProgramCount() : 0;
}

void DrawWarmupChunk(GlazeKit::Pass& pass, const GlazeKit::PropertySheet* sheet, DynamicVBO& buffer)
{
  // A pass whose vertex program has no variant for these keywords applies
  // nothing to draw with.
  if (const ChannelAssigns* channels = pass.Apply(sheet))
    buffer.DrawChunk(*channels, 1);
}

// Returns the number of keyword sets tried. With 4 vertex and 6 fragment variants the fragment
// program leads and 6 strips are drawn; a tie also goes to the fragment program.
int32_t WarmupPass(GlazeKit::Pass& pass, const GlazeKit::PropertySheet* sheet, WarmupState& state)
{
  // The kind is tested first, so only normal passes enter the set; a failed insert means the pass
  // has already been handled.
  if (pass.GetKind() != GlazeKit::kPassNormal || !state.passes.insert(&pass).second)
    return 0;
  GlazeKit::Program* vertex = pass.GetState().GetVertexProgram();
  GlazeKit::Program* fragment = pass.GetState().GetFragmentProgram();
  // The program with more variants decides how many draws it takes; the
  // other one follows the keywords as it would in a real draw.
  GlazeKit::Program* program = VariantCount(vertex) > VariantCount(fragment) ? vertex : fragment;
  if (program == nullptr)
  {
    // A pass without programs has no variants to step through, so one draw under the current
    // keywords covers it.
    DrawWarmupChunk(pass, sheet, state.buffer);
    return 1;
  }
  // A leading program that an earlier pass already stepped through is not run again, and this pass
  // then adds 0 to the count.
  if (!state.programs.insert(program).second)
    return 0;
  const int32_t variants = program->GetSubProgramCount();
  for (int32_t i = 0; i < variants; ++i)
  {
    SetEnabledShaderKeywords(program->GetSubProgramKeywords(i));
    DrawWarmupChunk(pass, sheet, state.buffer);
  }
  return variants;
}

int32_t WarmupShader(const GlazeKit::IntShader& shader, WarmupState& state)
{
  // WarmupPass overwrites the global keyword set for each variant; the set is saved here and put
  // back after the loop, so the warm-up does not change what later draws select.
  const ShaderKeywordSet saved = GetEnabledShaderKeywords();
  int32_t combinations = 0;
  for (int32_t i = 0; i < shader.GetSubShaderCount(); ++i)
  {
    const GlazeKit::SubShader& subShader = shader.GetSubShader(i);
    for (GlazeKit::Pass* pass : subShader.GetPasses())
      if (pass != nullptr)
        combinations += WarmupPass(*pass, shader.GetDefaultProperties(), state);
  }
  SetEnabledShaderKeywords(saved);
  return combinations;
}
}

void WarmupAllShaders()
{
  if (!IsGfxDevice())
    return;
  const double start = GetTimeSinceStartup();
  GfxDevice& device = GetGfxDevice();
  DynamicVBO& buffer = device.GetDynamicVBO();
  void* vertices = nullptr;
  void* indices = nullptr;
  if (!buffer.GetChunk(kWarmupChannels, kWarmupVertices, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices))
    return;
  // Three identical zero vertices make a triangle without area. The chunk is filled once, before
  // the loop, and needs no refill between draws.
  std::memset(vertices, 0, kWarmupVertices * kWarmupVertexBytes);
  buffer.ReleaseChunk(kWarmupVertices, 0);

  DeviceMVPMatrix savedMatrices(device);
  LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
  // One state for all shaders, so a pass or program that several of them share is run only for the
  // first.
  WarmupState state{buffer, {}, {}};
  int32_t shaders = 0;
  int32_t combinations = 0;
  dynamic_array<Object*> objects(kMemTempAlloc);
  CollectObjectsOfClass(Shader::kClassID, &objects, false);
  for (Object* object : objects)
  {
    const GlazeKit::IntShader* parsed = static_cast<Shader*>(object)->GetParsedForm();
    // Shaders without a parsed form are left out of the logged shader count as well.
    if (parsed == nullptr)
      continue;
    ++shaders;
    combinations += WarmupShader(*parsed, state);
  }
  // The combination count includes variants for which Apply returned no channels, so it can exceed
  // the number of strips really drawn.
  LogPrintf("Shader warmup: %i shaders %i combinations %.3fs\n", shaders, combinations, GetTimeSinceStartup() - start);
}
