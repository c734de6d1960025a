// A camera's render as the device sees it: the order of a forward camera's
// frame, the path it falls back to, the clear of each clear mode, renders
// that scripts ask for (with and without restoring the device), cube-map
// renders and their errors, depth textures, a target texture's frames and
// the temporaries they borrow, and the sky.
//
// OnPreRender and OnPostRender reach the test through a handler of the
// Skybox class, which the camera's game object carries where a test needs
// to see them: the device notes them among its calls.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Keeps the matrices the sky was drawn with.
class SkyDevice : public RecordingGfxDevice
{
public:
  explicit SkyDevice(RecordingDeviceProfile profile) : RecordingGfxDevice(profile) {}
  // The matrices are copied while the draw is open, because RenderSkybox puts the device's
  // matrices back before it returns and a test could not read them afterwards. A sky of several
  // passes overwrites them at each begin, so the last pass's values stay.
  void ImmediateBegin(GfxPrimitiveType type) override
  {
    RecordingGfxDevice::ImmediateBegin(type);
    skyWorld = Matrix4x4f(GetWorldMatrix());
    skyProjection = Matrix4x4f(GetProjectionMatrix());
  }
  // Both start as identity, so a sky that never reaches ImmediateBegin fails the checks on its
  // scale and projection instead of leaving stale values.
  Matrix4x4f skyWorld = Matrix4x4f::identity;
  Matrix4x4f skyProjection = Matrix4x4f::identity;
};

// The message handler is a plain function without user data, so the device and the current test's
// callback reach it through these two globals. SetUp sets the device and TearDown clears both; the
// handlers stay registered between tests, hence the null checks where they are used.
SkyDevice* gDevice = nullptr;
std::function<void(const std::string&)> gOnMessage;

// Notes the message before running the callback, so anything the callback makes the device do
// comes after the message's name in the record.
void NoteCameraMessage(Object*, int32_t messageID, MessageData&)
{
  const std::string name = GetMessageHandler().GetMessageName(messageID);
  if (gDevice != nullptr)
    gDevice->Note(name);
  if (gOnMessage)
    gOnMessage(name);
}

// Notes its draw among the device's calls.
class NotingRenderer : public FakeRenderer
{
public:
  using FakeRenderer::FakeRenderer;
  // Draws nothing on the device: the note alone, such as "draw wall", shows that the render loop
  // reached this renderer and when.
  void Render(int32_t, const ChannelAssigns&) override
  {
    if (gDevice != nullptr)
      gDevice->Note("draw " + name);
  }
  // Filled in by AddRenderer after construction, since the constructors are inherited unchanged.
  std::string name;
};

// The temporary pool for one test: one an earlier test of this program left
// behind, else a new one made and destroyed here.
class ScopedPool
{
public:
  // Ownership is decided once, here: the destructor must not remove a pool that was there before,
  // and must remove one made here so that later tests don't see it.
  ScopedPool() : m_Made(GetRenderBufferManagerPtr() == nullptr)
  {
    if (m_Made)
      InitializeRenderBufferManager();
  }
  ~ScopedPool()
  {
    if (m_Made)
      CleanupRenderBufferManager();
  }
  // A copy would carry m_Made along and clean up the same pool twice.
  ScopedPool(const ScopedPool&) = delete;
  ScopedPool& operator=(const ScopedPool&) = delete;
  RenderBufferManager& operator*() const { return GetRenderBufferManager(); }

private:
  bool m_Made;
};

class CameraRenderTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    // The player numbers messages as it starts; this program's environment does not.
    if (kOnPreRender.messageID < 0)
      NumberMessageIdentifiers();
    // Both messages are registered on the Skybox class, so a camera is heard through the Skybox
    // component that AddCamera puts on its game object.
    RegisterMessageHandler(Skybox::kClassID, kOnPreRender, &NoteCameraMessage, kOnPreRender.parameterKind);
    RegisterMessageHandler(Skybox::kClassID, kOnPostRender, &NoteCameraMessage, kOnPostRender.parameterKind);
    SetupMessageHandler();
  }
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
    gDevice = &m_Device;
    // Viewports count y from the bottom and this device from the top, so the flip needs the
    // target's height: a 240-pixel-high rectangle at the bottom starts at 480 - 240 = 240.
    m_Device.SetCurrentTargetHeight(480);
    // As the render manager's class set-up joins them in the player.
    BindRenderTextureCameraHooks();
    Scene::InitializeClass();
    InitRenderingShaderKeywords();
    SetEnabledShaderKeywords(0);
    // Without this the cameras, which ask for the forward path, would fall back to vertex lighting
    // on a device with lesser capabilities.
    AllowForward();
  }
  void TearDown() override
  {
    // The callback goes first: it may capture locals of the test body, which are gone by now, and
    // the destruction below must not reach it.
    gOnMessage = nullptr;
    gDevice = nullptr;
    // Deactivates the test's render texture while both the texture and the device still exist; the
    // objects in m_Ids are destroyed a few steps later.
    RenderTexture::SetActive(nullptr, -1, RenderTexture::kFlagDontSetViewport);
    // Renderers hold pointers to the transforms of game objects in m_Objects, so they are freed
    // before those objects.
    m_Renderers.clear();
    m_Objects.reset();
    DestroyTestShadersAndMaterials(m_Ids);
    Scene::CleanupClass();
    UnbindRenderTextureCameraHooks();
    SetEnabledShaderKeywords(0);
    // One test switches to linear space; the setting is global and would otherwise change the
    // clear colours of later tests.
    SetActiveColorSpace(kGammaColorSpace);
    // m_Device is a member and dies with the fixture after this method, so the global pointer has
    // to let go of it here.
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
    SetRenderWindowRect(Rectf());
  }

  static void AllowForward()
  {
    GetGraphicsCaps().shaderCaps = 30;
    GetGraphicsCaps().hasFragmentPrograms = true;
  }
  // Turns on what render-texture and cube-map tests need. Capabilities are global, so tests may
  // switch single entries off again after this call; TearDown applies the default profile. Format
  // entry 1 is the one whose absence rules out depth textures and the light pre-pass in the tests
  // below.
  static void AllowRenderTextures()
  {
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasCubemaps = true;
    caps.maxRenderTextureSize = 1024;
    caps.npot = 2;
    caps.supportsRenderTextureFormat[0] = true;
    caps.supportsRenderTextureFormat[1] = true;
  }

  template<class T>
  T* Make(int32_t classID)
  {
    T* object = static_cast<T*>(CreateObjectOfClass(classID, 0, kMemDefault, kCreateObjectDefault));
    // IDs are kept instead of pointers, so an object that a test destroys itself leaves no
    // dangling pointer in the list.
    m_Ids.push_back(object->GetInstanceID());
    return object;
  }
  // Pass i sets the colour (i,0,0,1), so the device's SetColor calls tell which pass ran. The name
  // takes the number of objects made so far, this shader included, which differs for each shader
  // in a test: the first object's shader is "Test/1".
  Shader* MakeShader(int32_t passCount)
  {
    std::string passes;
    for (int32_t i = 0; i < passCount; ++i)
      passes += "Pass { Color (" + std::to_string(i) + ",0,0,1) } ";
    Shader* shader = Make<Shader>(Shader::kClassID);
    shader->SetScript("Shader \"Test/" + std::to_string(m_Ids.size()) + "\" { SubShader { " + passes + "} }");
    return shader;
  }
  // The queue decides where in the frame the material draws: the ordering test uses 2000 for the
  // wall before the sky and 3000 for the glass after it.
  Material* MakeMaterial(Shader* shader, int32_t queue = 2000)
  {
    Material* material = Make<Material>(Material::kClassID);
    material->SetShader(shader);
    material->SetCustomRenderQueue(queue);
    return material;
  }
  // Size and cube-ness are set before PostLoad, which completes the object with those settings.
  RenderTexture* MakeRenderTexture(int32_t size, bool cubemap)
  {
    RenderTexture* texture = Make<RenderTexture>(RenderTexture::kClassID);
    texture->SetWidth(size);
    texture->SetHeight(size);
    texture->SetCubemap(cubemap);
    texture->PostLoad(kPostLoadCreated);
    return texture;
  }
  // The scene is given the renderer by reference, while m_Renderers owns it through a unique_ptr,
  // so its address stays the same when the vector grows. A test that clears m_Renderers itself
  // must first remove the renderer from the scene.
  void AddRenderer(const char* name, const Vector3f& position, Material* material)
  {
    GameObject& gameObject = m_Objects->AddGameObject(name, position);
    auto renderer = std::make_unique<NotingRenderer>(gameObject.QueryComponent<Transform>(), kUnitBox, 0,
                                                     std::vector<int32_t>{material->GetInstanceID()});
    renderer->name = name;
    m_Scene->AddRenderer(*renderer);
    m_Renderers.push_back(std::move(renderer));
  }
  // A forward camera at the origin looking along +z, with a Skybox component
  // (enabled, no material) that notes its messages.
  Camera& AddCamera(const char* name = "Camera")
  {
    Camera& camera = m_Objects->AddCamera(name, 0);
    camera.m_RenderingPath = kRenderPathForward;
    AddComponent(camera.GetGameObject(), Skybox::kClassID, nullptr, nullptr);
    return camera;
  }
  // Dereferences the query without a check, so it suits cameras made by AddCamera, which have the
  // component.
  static Skybox& SkyboxOf(Camera& camera) { return *camera.GetGameObject().QueryComponent<Skybox>(); }
  // Culling comes first, as the render draws what the cull found. No window or target is named
  // here: the camera's own target settings apply.
  void RenderFrame(Camera& camera)
  {
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
  }
  // The calls whose name is one of names (notes included), in order; the record is emptied.
  std::vector<std::string> Take(const std::vector<std::string>& names)
  {
    // A name matches when the call equals it or continues with a space, so "Clear" finds "Clear 7
    // ..." but not a longer word that starts the same way. Calls that match nothing are dropped
    // for good, so everything wanted from one frame must be asked for in a single Take.
    std::vector<std::string> kept;
    for (const std::string& call : m_Device.TakeCalls())
      for (const std::string& name : names)
        if (call.compare(0, name.size(), name) == 0 && (call.size() == name.size() || call[name.size()] == ' '))
          kept.push_back(call);
    return kept;
  }
  // Empties the record through Take, so a second count after the same render would give 0.
  size_t Count(const std::string& name)
  {
    return Take({name}).size();
  }

  // The managers are declared before the device and the objects, so they are built first and
  // destroyed last.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  SkyDevice m_Device{RecordingDeviceProfile::kD3D9Like};
  std::vector<int32_t> m_Ids;
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
  std::vector<std::unique_ptr<NotingRenderer>> m_Renderers;
};
}

// The frame is compared as one list, so a missing, extra or misplaced step fails. The sky comes
// from the render settings, because the camera's own Skybox has no material.
TEST_F(CameraRenderTest, AForwardFrameRunsMessagesClearOpaqueSkyTransparentInOrder)
{
  AddRenderer("wall", Vector3f(0, 0, 10), MakeMaterial(MakeShader(1), 2000));
  AddRenderer("glass", Vector3f(0, 0, 5), MakeMaterial(MakeShader(1), 3000));
  m_Settings->SetSkyboxMaterial(MakeMaterial(MakeShader(1)));
  Camera& camera = AddCamera();
  // Half of 640 by 480 is 320 by 240. Less than the full target is used so that the clear has to
  // be limited by a scissor, which must be switched off again before the wall draws.
  camera.SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 0.5f));
  // Drops the calls made while setting up, so the record starts with the frame.
  m_Device.TakeCalls();
  RenderFrame(camera);
  // The bottom-left quarter of a 480-pixel-high top-left-origin target.
  const std::vector<std::string> expected{"OnPreRender",
                                          "SetScissorRect 0 240 320 240",
                                          "Clear 6",
                                          "DisableScissor",
                                          "draw wall",
                                          "ImmediateBegin 2",
                                          "draw glass",
                                          "OnPostRender"};
  std::vector<std::string> calls =
    Take({"OnPreRender", "SetScissorRect", "Clear", "DisableScissor", "draw", "ImmediateBegin", "OnPostRender"});
  // Keeps "Clear" and its one-digit mask and cuts off the values that follow, which this test does
  // not compare.
  for (std::string& call : calls)
    if (call.rfind("Clear", 0) == 0)
      call = call.substr(0, 7);
  EXPECT_EQ(expected, calls);
}

TEST_F(CameraRenderTest, ThePathFallsBackToWhatTheDeviceRuns)
{
  struct Case
  {
    int32_t asked;
    bool orthographic;
    int32_t shaderLevel;
    bool fragmentPrograms;
    int32_t expected;
  };
  // The light pre-pass needs a perspective camera and shader level 30;
  // forward needs level 20 and fragment programs.
  const Case cases[] = {
    {kRenderPathPrePass, false, 30, true, kRenderPathPrePass},
    {kRenderPathPrePass, true, 30, true, kRenderPathForward},
    {kRenderPathPrePass, false, 20, true, kRenderPathForward},
    {kRenderPathPrePass, false, 10, true, kRenderPathVertexLit},
    {kRenderPathForward, false, 30, false, kRenderPathVertexLit},
    {kRenderPathVertexLit, false, 30, true, kRenderPathVertexLit},
  };
  // The pre-pass also depends on render textures and stencil abilities, so all of them are granted
  // first; then the table's columns alone decide the result.
  AllowRenderTextures();
  GraphicsCaps& caps = GetGraphicsCaps();
  caps.hasStencilInDepthTexture = true;
  caps.hasTwoSidedStencil = true;
  Camera& camera = AddCamera();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c.asked << " ortho " << c.orthographic << " level " << c.shaderLevel);
    caps.shaderCaps = c.shaderLevel;
    caps.hasFragmentPrograms = c.fragmentPrograms;
    // m_RenderingPath holds what was asked for, and GetRenderingPath works out what the current
    // capabilities and projection permit, so no render is needed between cases.
    camera.m_RenderingPath = c.asked;
    camera.SetOrthographic(c.orthographic);
    EXPECT_EQ(c.expected, camera.GetRenderingPath());
  }

  // Each thing the pre-pass keeps in or reads from its buffers missing on
  // its own sends the camera forward.
  caps.shaderCaps = 30;
  caps.hasFragmentPrograms = true;
  camera.m_RenderingPath = kRenderPathPrePass;
  camera.SetOrthographic(false);
  // Pointers to members let one loop switch off each ability in turn. Each is switched on again
  // before the next, so a fallback is caused by that one alone.
  for (bool GraphicsCaps::*missing : {&GraphicsCaps::hasStencilInDepthTexture, &GraphicsCaps::hasTwoSidedStencil,
                                      &GraphicsCaps::hasRenderToTexture})
  {
    caps.*missing = false;
    EXPECT_EQ(kRenderPathForward, camera.GetRenderingPath());
    caps.*missing = true;
  }
  // An array element can't be named by a pointer to a bool member, so the format is handled
  // outside the loop.
  caps.supportsRenderTextureFormat[1] = false;
  EXPECT_EQ(kRenderPathForward, camera.GetRenderingPath());
  caps.supportsRenderTextureFormat[1] = true;
  // With everything restored the pre-pass must come back, which shows that the fallbacks above
  // came from the missing abilities.
  EXPECT_EQ(kRenderPathPrePass, camera.GetRenderingPath());
}

TEST_F(CameraRenderTest, EachClearModeClearsItsBuffers)
{
  struct Case
  {
    int32_t clearFlags;
    bool sky;
    std::vector<std::string> clears;
  };
  // Mode 1 clears with mask 6 when a sky will fill the colour and with 7 when there is none. Mode
  // 2 clears with 7 even though a sky material is set, mode 3 with 6, and mode 4 makes no clear
  // call at all.
  const Case cases[] = {
    {1, true, {"Clear 6"}},
    {1, false, {"Clear 7"}},
    {2, true, {"Clear 7"}},
    {3, true, {"Clear 6"}},
    {4, true, {}},
  };
  Material* sky = MakeMaterial(MakeShader(1));
  Camera& camera = AddCamera();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.clearFlags);
    camera.SetClearFlags(c.clearFlags);
    // With a null material the camera turns to the render settings, which have no sky material in
    // this test, so the second case has no sky at all.
    SkyboxOf(camera).SetMaterial(c.sky ? sky : nullptr);
    m_Device.TakeCalls();
    RenderFrame(camera);
    std::vector<std::string> clears = Take({"Clear"});
    for (std::string& clear : clears)
      clear = clear.substr(0, 7);
    EXPECT_EQ(c.clears, clears);
  }
}

TEST_F(CameraRenderTest, AScriptClearUsesTheStoredColourWhileARenderConvertsIt)
{
  // In gamma space both clears could carry the same colour; linear space makes the conversion
  // visible.
  SetActiveColorSpace(kLinearColorSpace);
  Camera& camera = AddCamera();
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(ColorRGBAf(0.5f, 0.5f, 0.5f, 1));
  m_Device.TakeCalls();
  // A direct Clear hands over 0.5 as stored. The render below converts it, and 0.5 in sRGB is
  // roughly 0.21 in linear light, so the test asks just that 0.5 no longer appears.
  camera.Clear();
  EXPECT_EQ(std::vector<std::string>{"Clear 7 [0.5 0.5 0.5 1] 1 0"}, Take({"Clear"}));
  RenderFrame(camera);
  const std::vector<std::string> clears = Take({"Clear"});
  ASSERT_EQ(1u, clears.size());
  EXPECT_EQ(std::string::npos, clears[0].find("[0.5 0.5 0.5")) << clears[0];
}

TEST_F(CameraRenderTest, AScriptRenderInsideOnPostRenderRestoresTheOuterCameraUnlessToldNotTo)
{
  Camera& outer = AddCamera("Outer");
  Camera& inner = AddCamera("Inner");
  // Starts at 0.5 * 640 = 320, while the outer viewport starts at 0, so the viewport's x tells
  // which camera's state the device holds.
  inner.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
  struct Case
  {
    int32_t flags;
    bool restored;
  };
  for (const Case& c : {Case{Camera::kRenderFlagSetTarget, true},
                        Case{Camera::kRenderFlagSetTarget | Camera::kRenderFlagDontRestore, false}})
  {
    SCOPED_TRACE(c.flags);
    bool rendered = false;
    gOnMessage = [&](const std::string& name) {
      if (name != "OnPostRender" || rendered)
        return;
      // Set before the nested render: the inner camera carries a Skybox too and sends its own
      // OnPostRender, which would otherwise start another render without end.
      rendered = true;
      inner.StandaloneRender(c.flags, nullptr, "");
    };
    RenderFrame(outer);
    // The callback captures this iteration's locals by reference, so it is dropped before they go
    // out of scope.
    gOnMessage = nullptr;
    ASSERT_TRUE(rendered);
    int32_t viewport[4];
    m_Device.GetViewport(viewport);
    // Three things must agree on the camera: the manager's current camera, the viewport and the
    // view matrix. With the flag they all stay the inner camera's.
    EXPECT_EQ(c.restored ? &outer : &inner, m_Manager->GetCurrentCamera());
    EXPECT_EQ(c.restored ? 0 : 320, viewport[0]);
    const Matrix4x4f expectedView = (c.restored ? outer : inner).GetWorldToCameraMatrix();
    EXPECT_EQ(0, std::memcmp(expectedView.GetPtr(), m_Device.GetViewMatrix(), sizeof(float) * 16));
  }
}

TEST_F(CameraRenderTest, ACameraAScriptDestroysWhileItCullsOrRendersGoesWhenItsRenderEnds)
{
  // The render's frames use the camera until they return: the destruction
  // waits for them, and then the camera is neither listed nor current.
  struct Case
  {
    const char* name;
    const char* message;  // the script message that destroys it
    bool gameObject;      // the whole game object, else the camera alone
    bool byScript;        // a script's Render, else the player loop's pass
  };
  const Case cases[] = {
    {"in the cull", "OnWillRenderObject", true, false},
    {"in OnPreRender", "OnPreRender", false, false},
    {"in OnPostRender", "OnPostRender", true, false},
    {"in a script's render", "OnPostRender", false, true},
  };
  // As the class registry sets them up in the player: the camera's class
  // set-up installs the hook that defers destroying a camera in use.
  RenderManager::InitializeClass();
  // This order is undone in reverse at the end of the test.
  Camera::InitializeClass();
  Material* material = MakeMaterial(MakeShader(1));
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Camera& camera = AddCamera();
    // Taken beforehand, because the reference is dangling once the render has ended and the ID is
    // then the way to ask whether the camera still exists.
    const int32_t cameraID = camera.GetInstanceID();
    Object* victim = c.gameObject ? static_cast<Object*>(&camera.GetGameObject()) : &camera;
    AddRenderer("wall", Vector3f(0, 0, 10), material);
    NotingRenderer& wall = *m_Renderers.back();
    // Marks the node so that culling calls the renderer's will-render hook, through which the
    // first case destroys the camera.
    m_Scene->GetNode(wall.GetSceneHandle()).needsWillRenderObject = 1;
    bool destroyed = false;
    auto destroy = [&](const std::string& message) {
      // The message is compared first, so other messages don't use up the flag; exchange then sets
      // it and lets the destruction happen once, even if the message comes again.
      if (message != c.message || std::exchange(destroyed, true))
        return;
      DestroyObjectImmediate(victim);
      // Checked right after the destroy call and inside the render: the object must still be
      // found, as the calling frames go on using it.
      EXPECT_NE(nullptr, FindObjectById(cameraID)) << "still in use by its render";
    };
    gOnMessage = destroy;
    // The cull's hook is no script message seen by the Skybox handler, so it feeds the same lambda
    // under a name of its own.
    wall.onWillRenderObject = [&] { destroy("OnWillRenderObject"); };

    if (c.byScript)
      camera.StandaloneRender(0, nullptr, "");
    else
      GetPlayerLoopHooks().renderAllCameras();
    gOnMessage = nullptr;
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, FindObjectById(cameraID));
    EXPECT_EQ(nullptr, m_Manager->GetCurrentCamera());
    EXPECT_TRUE(m_Manager->GetCameraIDs().empty());
    // The scene refers to the renderer, so it is removed there before clear frees it. The next
    // case then starts with no renderers.
    m_Scene->RemoveRenderer(wall.GetSceneHandle());
    m_Renderers.clear();
  }
  Camera::CleanupClass();
  RenderManager::CleanupClass();
}

TEST_F(CameraRenderTest, AGivenReplacementShaderSendsNoMessagesButTheCamerasOwnDoes)
{
  Shader* replacement = MakeShader(1);
  AddRenderer("wall", Vector3f(0, 0, 10), MakeMaterial(MakeShader(1)));
  Camera& camera = AddCamera();
  m_Device.TakeCalls();
  // The names of both messages are in the filter, so the single "draw wall" proves that they were
  // not sent while the drawing still took place.
  camera.StandaloneRender(Camera::kRenderFlagSetTarget, replacement, "");
  EXPECT_EQ(std::vector<std::string>{"draw wall"}, Take({"OnPreRender", "OnPostRender", "draw"}));

  // The same shader set on the camera, with none passed to the render, counts as the camera's own
  // and the messages are sent again.
  camera.SetReplacementShader(replacement, "");
  camera.StandaloneRender(Camera::kRenderFlagSetTarget, nullptr, "");
  EXPECT_EQ((std::vector<std::string>{"OnPreRender", "draw wall", "OnPostRender"}),
            Take({"OnPreRender", "OnPostRender", "draw"}));
}

TEST_F(CameraRenderTest, ACubeRenderDrawsTheMaskedFacesAndPutsTheCameraBack)
{
  AllowRenderTextures();
  RenderTexture* cube = MakeRenderTexture(64, true);
  Camera& camera = AddCamera();
  // A cube face is a square 90-degree view, so 45 degrees and an aspect of 1.5 would show up as
  // changed if the camera were not put back.
  camera.SetFov(45);
  camera.SetAspect(1.5f);
  camera.m_RenderingPath = kRenderPathPrePass;
  camera.SetTargetTexture(0);
  // Each set bit of the mask selects a face: 0x3F has six bits set, 0x01 has one, and 0x12 has
  // bits 1 and 4, so two faces.
  for (const auto& [mask, faces] : {std::pair{0x3F, 6u}, std::pair{0x01, 1u}, std::pair{0x12, 2u}})
  {
    SCOPED_TRACE(mask);
    m_Device.TakeCalls();
    ASSERT_TRUE(camera.RenderToCubemap(cube, mask));
    const std::vector<std::string> calls = m_Device.TakeCalls();
    // The message is sent once for each face rendered, which makes its count the number of faces.
    EXPECT_EQ(faces, size_t(std::count(calls.begin(), calls.end(), "OnPreRender")));
    EXPECT_EQ(45.0f, camera.GetFov());
    EXPECT_EQ(1.5f, camera.GetAspect());
    EXPECT_EQ(0, camera.GetTargetTextureID());
    EXPECT_EQ(kRenderPathPrePass, camera.m_RenderingPath);
    EXPECT_EQ(-1, camera.GetCubemapFace());
    EXPECT_EQ(nullptr, m_Device.GetActiveRenderTexture());
  }
}

TEST_F(CameraRenderTest, CubeRendersRefuseBadInputWithTheirErrors)
{
  AllowRenderTextures();
  Camera& camera = AddCamera();
  RenderTexture* flat = MakeRenderTexture(64, false);
  Cubemap* rgba = Make<Cubemap>(Cubemap::kClassID);
  ASSERT_TRUE(rgba->InitTexture(16, 16, 4, 0, 6));
  // This format passes the format check, so the render gets as far as asking the pool for a
  // temporary texture.
  Cubemap* argb = Make<Cubemap>(Cubemap::kClassID);
  ASSERT_TRUE(argb->InitTexture(16, 16, 5, 0, 6));
  struct Case
  {
    std::function<bool()> render;
    const char* error;
  };
  const Case cases[] = {
    {[&] { return camera.RenderToCubemap(flat, 0x3F); }, "Render texture must be a cubemap"},
    {[&] { return camera.RenderToCubemap(static_cast<Cubemap*>(nullptr), 0x3F); }, "Cubemap is null"},
    {[&] { return camera.RenderToCubemap(rgba, 0x3F); }, "Unsupported cubemap format - needs to be ARGB32 or RGB24"},
    // No pool to borrow from.
    {[&] {
       // An earlier test may have left a pool. It is taken away for this call and a new one is
       // made afterwards, so later tests find a pool exactly when there was one before.
       const bool hadPool = GetRenderBufferManagerPtr() != nullptr;
       if (hadPool)
         CleanupRenderBufferManager();
       const bool rendered = camera.RenderToCubemap(argb, 0x3F);
       if (hadPool)
         InitializeRenderBufferManager();
       return rendered;
     },
     "Error while rendering to cubemap - failed to get temporary render texture"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.error);
    LogCapture log;
    EXPECT_FALSE(c.render());
    // Exactly one message: the refusal must neither be silent nor repeat itself.
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.error));
  }
  // A device without cube maps says no, silently.
  GetGraphicsCaps().hasCubemaps = false;
  // The texture is a proper cube map here, so the missing capability is the reason for the
  // refusal.
  LogCapture log;
  EXPECT_FALSE(camera.RenderToCubemap(MakeRenderTexture(64, true), 0x3F));
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(CameraRenderTest, ADeviceWithoutDepthRenderTexturesLeavesTheDepthTextureAlone)
{
  AllowRenderTextures();
  GetGraphicsCaps().supportsRenderTextureFormat[1] = false;
  ScopedManager<ScriptMapper> mapper{kScriptMapperSlot};
  // The depth shader is registered, so its absence can't be the reason that no depth texture is
  // made.
  mapper->AddShader(MakeShader(1), "Hidden/Camera-DepthTexture");
  ScopedPool pool;
  // Taken and free are added up because a texture borrowed and given back moves from one count to
  // the other; the sum reveals it either way.
  const size_t pooled = (*pool).GetTakenCount() + (*pool).GetFreeCount();
  Texture* marker = MakeRenderTexture(16, false);
  // A marker is bound in advance, so that binding anything else during the render, even nothing,
  // would be noticed.
  GlazeKit::GetGlobalProperties().SetTexture(DepthTexturePropertyNames::cameraDepthTexture, marker);
  Camera& camera = AddCamera();
  camera.m_DepthTextureMode = 1;
  RenderFrame(camera);
  EXPECT_EQ(pooled, (*pool).GetTakenCount() + (*pool).GetFreeCount());
  const GlazeKit::TexEnv* bound = GlazeKit::GetGlobalProperties().FindTexEnv(DepthTexturePropertyNames::cameraDepthTexture);
  ASSERT_NE(nullptr, bound);
  EXPECT_EQ(marker->GetTextureID(), bound->GetTextureID());
}

TEST_F(CameraRenderTest, ATargetTextureCameraDrawsIntoItAndGivesBackEveryTemporary)
{
  AllowRenderTextures();
  ScopedManager<ScriptMapper> mapper{kScriptMapperSlot};
  mapper->AddShader(MakeShader(1), "Hidden/Camera-DepthTexture");
  ScopedPool scopedPool;
  RenderTexture* target = MakeRenderTexture(128, false);
  AddRenderer("wall", Vector3f(0, 0, 10), MakeMaterial(MakeShader(1)));
  Camera& camera = AddCamera();
  camera.SetTargetTexture(target->GetInstanceID());
  camera.m_DepthTextureMode = 1;
  RenderBufferManager& pool = *scopedPool;
  // Counts are compared with this starting value, since the pool may come from an earlier test.
  const size_t taken = pool.GetTakenCount();
  // A temporary kept by mistake would raise the taken count in its very first frame; the many
  // frames also show that free ones don't pile up.
  for (int32_t frame = 0; frame < 100; ++frame)
  {
    bool depthTextureBound = false;
    gOnMessage = [&](const std::string& name) {
      // Looked at from inside the frame, since the depth texture is there during the render and
      // gone after it. By OnPreRender it must exist, be the one extra texture taken, and the
      // target must be active again after the depth pass.
      if (name == "OnPreRender")
        depthTextureBound = camera.GetDepthTexture() != nullptr && pool.GetTakenCount() == taken + 1 &&
                            m_Device.GetActiveRenderTexture() == target;
    };
    RenderFrame(camera);
    pool.GarbageCollect();
    ASSERT_TRUE(depthTextureBound) << "frame " << frame;
    ASSERT_EQ(taken, pool.GetTakenCount()) << "frame " << frame;
    ASSERT_EQ(nullptr, camera.GetDepthTexture());
  }
  // One depth texture, taken and given back each frame; older free ones were collected.
  EXPECT_EQ(1u, pool.GetFreeCount());
  EXPECT_EQ(target->GetInstanceID(), camera.GetCurrentTargetTextureID());
}

TEST_F(CameraRenderTest, TheSkyIsACubeAHundredTimesFartherThanTheFarPlaneWithAnInfiniteProjection)
{
  Camera& camera = AddCamera();
  camera.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
  camera.SetNear(0.3f);
  camera.SetFar(1000);
  SkyboxOf(camera).SetMaterial(MakeMaterial(MakeShader(1)));
  // A copy, not the device's pointer, so that it can be compared after the sky has changed the
  // view.
  const Matrix4x4f viewBefore(m_Device.GetViewMatrix());
  RenderSkybox(camera.GetSkyboxMaterial(), camera);
  const Matrix4x4f& world = m_Device.skyWorld;
  // With the far plane at 1000 the cube's scale is 10000, and its translation is the camera's
  // position, so the camera stays at the cube's centre wherever it moves.
  EXPECT_FLOAT_EQ(10000.0f, world.Get(0, 0));
  EXPECT_FLOAT_EQ(10000.0f, world.Get(2, 2));
  EXPECT_EQ(Vector3f(1, 2, 3), Vector3f(world.Get(0, 3), world.Get(1, 3), world.Get(2, 3)));
  const Matrix4x4f& projection = m_Device.skyProjection;
  // The near plane is 0.3 / 100 = 0.003 and there is no far plane. At distance d the depth is
  // about 0.999999 - 0.006 / d, which stays just below 1, so the cube is not cut off however large
  // it is.
  EXPECT_FLOAT_EQ(-0.999999f, projection.Get(2, 2));
  EXPECT_FLOAT_EQ(-1.999999f * 0.003f, projection.Get(2, 3));
  EXPECT_FLOAT_EQ(-1.0f, projection.Get(3, 2));
  EXPECT_FLOAT_EQ(0.0f, projection.Get(3, 3));
  // The perspective's focal lengths are the camera's.
  Matrix4x4f cameraProjection;
  // Just the two focal lengths are compared; the depth terms differ, as the camera's own matrix
  // has a far plane.
  camera.CalculateProjectionMatrix(0.003f, cameraProjection);
  EXPECT_FLOAT_EQ(cameraProjection.Get(0, 0), projection.Get(0, 0));
  EXPECT_FLOAT_EQ(cameraProjection.Get(1, 1), projection.Get(1, 1));
  // The device's matrices are as before.
  EXPECT_EQ(0, std::memcmp(Matrix4x4f::identity.GetPtr(), m_Device.GetWorldMatrix(), sizeof(float) * 16));
  EXPECT_EQ(0, std::memcmp(viewBefore.GetPtr(), m_Device.GetViewMatrix(), sizeof(float) * 16));

  // An orthographic camera sees the sky through a square 90-degree perspective.
  camera.SetOrthographic(true);
  RenderSkybox(camera.GetSkyboxMaterial(), camera);
  // The focal length is 1 / tan(45 degrees) = 1 in both directions, whatever the window's shape.
  EXPECT_FLOAT_EQ(1.0f, m_Device.skyProjection.Get(0, 0));
  EXPECT_FLOAT_EQ(1.0f, m_Device.skyProjection.Get(1, 1));
  EXPECT_FLOAT_EQ(-1.0f, m_Device.skyProjection.Get(3, 2));
  EXPECT_FLOAT_EQ(1.0f, m_Device.skyProjection.Get(3, 3));
}

TEST_F(CameraRenderTest, TheCamerasSkyIsItsEnabledSkyboxsMaterialElseTheScenes)
{
  Material* scene = MakeMaterial(MakeShader(1));
  Material* own = MakeMaterial(MakeShader(1));
  m_Settings->SetSkyboxMaterial(scene);
  Camera& camera = AddCamera();
  Skybox& skybox = SkyboxOf(camera);
  struct Case
  {
    bool enabled;
    Material* material;
    Material* expected;
  };
  // The camera's own material wins if its Skybox is enabled and has one; failing either condition,
  // the scene's material is used.
  for (const Case& c : {Case{true, own, own}, Case{false, own, scene}, Case{true, nullptr, scene}})
  {
    skybox.SetEnabled(c.enabled);
    skybox.SetMaterial(c.material);
    EXPECT_EQ(c.expected, camera.GetSkyboxMaterial());
  }
  // A material that is gone is no material.
  skybox.SetEnabled(true);
  skybox.SetMaterial(own);
  // The Skybox still refers to the destroyed material, so the camera must notice that it no longer
  // exists and fall back to the scene's.
  DestroyObjectById(own->GetInstanceID());
  EXPECT_EQ(scene, camera.GetSkyboxMaterial());
  // With the scene's material gone as well there is no sky, and the result is null.
  m_Settings->SetSkyboxMaterial(PPtr<Material>());
  EXPECT_EQ(nullptr, camera.GetSkyboxMaterial());
}

TEST_F(CameraRenderTest, ASixPassSkyDrawsFaceFWithPassFAndAnyOtherDrawsTheCubePerPass)
{
  Camera& camera = AddCamera();
  m_Device.TakeCalls();
  RenderSkybox(MakeMaterial(MakeShader(6)), camera);
  const std::vector<std::string> sixSided = Take({"SetColor", "GetChunk", "DrawChunk"});
  // Six faces with three calls each: the chunk is fetched, the pass sets its colour, the chunk is
  // drawn. Face 2 therefore has calls 6 to 8, with the colour [2 0 0 1] in call 7.
  ASSERT_EQ(18u, sixSided.size());
  for (int32_t face = 0; face < 6; ++face)
  {
    SCOPED_TRACE(face);
    EXPECT_EQ(0u, sixSided[size_t(face) * 3].rfind("GetChunk", 0));
    EXPECT_EQ("SetColor [" + std::to_string(face) + " 0 0 1]", sixSided[size_t(face) * 3 + 1]);
    EXPECT_EQ(0u, sixSided[size_t(face) * 3 + 2].rfind("DrawChunk", 0));
  }
  // A refused chunk loses only its face.
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  RenderSkybox(MakeMaterial(MakeShader(6)), camera);
  // Count also empties the record, so the two-pass sky below starts from a clean one.
  EXPECT_EQ(0u, Count("DrawChunk"));
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(false);

  RenderSkybox(MakeMaterial(MakeShader(2)), camera);
  const std::vector<std::string> cube = m_Device.TakeCalls();
  // Each of the two passes draws the whole cube in immediate mode: 6 faces of 4 corners make 24
  // vertices, and two passes make 48.
  EXPECT_EQ(2, std::count(cube.begin(), cube.end(), "ImmediateBegin 2"));
  EXPECT_EQ(48, std::count_if(cube.begin(), cube.end(), [](const std::string& call) { return call.rfind("ImmediateVertex", 0) == 0; }));
}
