// A camera's image filters on the recording device: which buffers each
// filter reads and writes through whole camera frames (the ping-pong, the
// after-opaque stage, the copy of an intermediate picture, the order of
// components, a grabbed screen), the switch of an HDR chain to LDR, the
// blits filters draw with, the warning without NPOT render textures, and
// the pool after every frame: nothing the chain took is still taken.
//
// Filters are plain functions here, as the scripting host's are: each call
// is noted with the buffers it got, by role ("first" and "second" are the
// camera's two filter buffers at the time of the call, "target" the
// camera's target texture, "screen" none, "tempN" any other in order of
// appearance).
#include <gtest/gtest.h>
#include <functional>
#include <map>
#include <sstream>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderTextureBindings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/CameraFrameTestSetup.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
constexpr const char* kInvalidBlitPass = "Invalid pass number for Graphics.Blit";
constexpr const char* kNoImageFilters =
  "can't use image filters (npot-RT are not supported or RT are disabled completely)";

// Notes the target of every immediate quad.
class FilterRecordingDevice : public RecordingGfxDevice
{
public:
  FilterRecordingDevice() : RecordingGfxDevice(RecordingDeviceProfile::kD3D9Like) {}
  void ImmediateBegin(GfxPrimitiveType type) override
  {
    RecordingGfxDevice::ImmediateBegin(type);
    quadTargets.push_back(GetActiveRenderTexture());
  }
  std::vector<RenderTexture*> quadTargets;
};

struct FilterCallRecord
{
  std::string filter;
  int32_t source;
  int32_t destination;
  int32_t first;
  int32_t second;
  size_t taken;
};

// What the filter functions see of the test.
struct FilterTestContext
{
  Camera* camera = nullptr;
  std::map<const Behaviour*, std::string> names;
  std::vector<FilterCallRecord> calls;
  std::function<void(Behaviour*, RenderTexture*, RenderTexture*)> action;
};
FilterTestContext* gFilterContext = nullptr;

int32_t FilterIdOf(const Object* object)
{
  return object != nullptr ? object->GetInstanceID() : 0;
}

void RecordFilterCall(Behaviour* behaviour, Object* source, Object* destination)
{
  FilterTestContext& context = *gFilterContext;
  const ImageFilters& filters = context.camera->GetImageFilters();
  const RenderBufferManager* pool = GetRenderBufferManagerPtr();
  context.calls.push_back({context.names[behaviour], FilterIdOf(source), FilterIdOf(destination),
                           FilterIdOf(filters.GetFirstTemporary()), FilterIdOf(filters.GetSecondTemporary()),
                           pool != nullptr ? pool->GetTakenCount() : 0});
  if (context.action)
    context.action(behaviour, dynamic_cast<RenderTexture*>(source), dynamic_cast<RenderTexture*>(destination));
}

Shader* gBlitCopyShader = nullptr;
int32_t gBlitCopyLookups = 0;
Object* FindFilterTestResource(int32_t classID, const char* name)
{
  if (classID == Shader::kClassID && std::string(name) == "Internal-BlitCopy.shader")
  {
    ++gBlitCopyLookups;
    return gBlitCopyShader;
  }
  return nullptr;
}

class ImageFilterTest : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    if (kOnPreRender.messageID < 0)
      NumberMessageIdentifiers();
    SetupMessageHandler();
  }
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
    m_Device.SetCurrentTargetHeight(480);
    m_MadePool = BeginCameraFrameTest();
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.shaderCaps = 30;
    caps.hasFragmentPrograms = true;
    caps.hasRenderToTexture = true;
    caps.maxRenderTextureSize = 1024;
    caps.npot = 2;
    caps.supportsRenderTextureFormat[0] = true;
    caps.supportsRenderTextureFormat[2] = true;
    m_SavedPrimitiveHooks = GetPrimitiveHooks();
    PrimitiveHooks hooks = m_SavedPrimitiveHooks;
    hooks.getBuiltinResource = &FindFilterTestResource;
    SetPrimitiveHooks(hooks);
    gBlitCopyShader = MakeShader(1);
    gBlitCopyLookups = 0;
    ResetImageFilterStateForTests();
    gFilterContext = &m_Context;
    m_Baseline = GetRenderBufferManager().GetTakenCount();
  }
  void TearDown() override
  {
    gFilterContext = nullptr;
    RenderTexture::SetActive(nullptr, -1, RenderTexture::kFlagDontSetViewport);
    m_Objects.reset();
    ResetImageFilterStateForTests();
    gBlitCopyShader = nullptr;
    SetPrimitiveHooks(m_SavedPrimitiveHooks);
    EndCameraFrameTest(m_MadePool, m_Ids);
  }

  template<class T>
  T* Make(int32_t classID)
  {
    T* object = static_cast<T*>(CreateObjectOfClass(classID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(object->GetInstanceID());
    return object;
  }
  Shader* MakeShader(int32_t passCount)
  {
    std::string passes;
    for (int32_t i = 0; i < passCount; ++i)
      passes += "Pass { Color (" + std::to_string(i) + ",0,0,1) } ";
    Shader* shader = Make<Shader>(Shader::kClassID);
    shader->SetScript("Shader \"Test/Filter" + std::to_string(m_Ids.size()) + "\" { Properties { _MainTex (\"\", 2D) = \"white\" {} } SubShader { " + passes + "} }");
    return shader;
  }
  Material* MakeMaterial(int32_t passCount)
  {
    Material* material = Make<Material>(Material::kClassID);
    material->SetShader(MakeShader(passCount));
    return material;
  }
  RenderTexture* MakeRenderTexture(int32_t size)
  {
    RenderTexture* texture = Make<RenderTexture>(RenderTexture::kClassID);
    texture->SetWidth(size);
    texture->SetHeight(size);
    texture->PostLoad(kPostLoadCreated);
    return texture;
  }
  // A forward camera (component 1) with a Skybox (2) and a Light (3), the
  // behaviours the filters belong to, drawing into target (the screen when
  // null).
  Camera& AddFilterCamera(RenderTexture* target, const char* name = "Camera")
  {
    Camera& camera = m_Objects->AddCamera(name, 0);
    camera.m_RenderingPath = kRenderPathForward;
    GameObject& gameObject = camera.GetGameObject();
    AddComponent(gameObject, Skybox::kClassID, nullptr, nullptr);
    AddComponent(gameObject, Light::kClassID, nullptr, nullptr);
    camera.SetTargetTexture(FilterIdOf(target));
    m_Context.camera = &camera;
    return camera;
  }
  Behaviour* ComponentAt(Camera& camera, int32_t index)
  {
    Behaviour* behaviour = static_cast<Behaviour*>(camera.GetGameObject().GetComponentPtrAtIndex(size_t(index)));
    m_Context.names[behaviour] = "c" + std::to_string(index);
    return behaviour;
  }
  void AddFilter(Camera& camera, int32_t componentIndex, bool afterOpaque = false, bool toLDR = false)
  {
    camera.AddImageFilter(ImageFilter{ComponentAt(camera, componentIndex), &RecordFilterCall, toLDR, afterOpaque});
  }
  static void RenderFrame(Camera& camera)
  {
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
  }
  // The calls as "<filter> <source>><destination>", by role.
  std::vector<std::string> Trace(const RenderTexture* target)
  {
    std::map<int32_t, std::string> temps;
    const auto role = [&](int32_t id, const FilterCallRecord& call) -> std::string {
      if (id == 0)
        return "screen";
      if (id == FilterIdOf(target))
        return "target";
      if (id == call.first)
        return "first";
      if (id == call.second)
        return "second";
      auto found = temps.find(id);
      if (found == temps.end())
        found = temps.emplace(id, "temp" + std::to_string(temps.size() + 1)).first;
      return found->second;
    };
    std::vector<std::string> trace;
    for (const FilterCallRecord& call : m_Context.calls)
      trace.push_back(call.filter + " " + role(call.source, call) + ">" + role(call.destination, call));
    m_Context.calls.clear();
    return trace;
  }
  size_t Taken() const { return GetRenderBufferManager().GetTakenCount() - m_Baseline; }

  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  ScopedManager<RenderSettings> m_Settings{kRenderSettingsSlot};
  FilterRecordingDevice m_Device;
  std::vector<int32_t> m_Ids;
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
  FilterTestContext m_Context;
  PrimitiveHooks m_SavedPrimitiveHooks{};
  bool m_MadePool = false;
  size_t m_Baseline = 0;
};
}

TEST_F(ImageFilterTest, EachChainReadsAndWritesItsBuffersAndGivesThemAllBack)
{
  struct FilterSpec
  {
    int32_t component;
    bool afterOpaque;
  };
  struct Case
  {
    const char* name;
    std::vector<FilterSpec> filters;  // in the order they are added
    bool toScreen;                    // else into a target texture
    int32_t clearFlags;
    std::vector<std::string> expected;
    size_t copiesToTarget;  // quads drawn into the camera's target: the copy blit
  };
  const Case cases[] = {
    // One filter writes the camera's target straight away: no spare buffer.
    {"one final filter", {{1, false}}, false, 2, {"c1 first>target"}, 0},
    // The first writes a new buffer, the second back into the stage source,
    // the third the target.
    {"three final filters", {{1, false}, {2, false}, {3, false}}, false, 2,
     {"c1 first>temp1", "c2 temp1>first", "c3 first>target"}, 0},
    // Filters run in the order of their components, not of their adding.
    {"components 3 and 1", {{3, false}, {1, false}}, false, 2, {"c1 first>temp1", "c3 temp1>target"}, 0},
    // The after-opaque result waits in the second buffer for the final chain.
    {"after-opaque and final", {{1, true}, {2, false}}, false, 2, {"c1 first>second", "c2 second>target"}, 0},
    // No final filter: the intermediate picture is copied to the target.
    {"after-opaque only", {{1, true}}, false, 2, {"c1 first>second"}, 1},
    // A camera clearing only depth draws to the screen: its picture is
    // grabbed into the stage source, and the last filter writes the screen.
    {"grabbed screen", {{1, false}, {2, false}}, true, 3, {"c1 first>temp1", "c2 temp1>screen"}, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Objects = std::make_unique<RenderTestScene>();
    m_Context.names.clear();
    RenderTexture* target = c.toScreen ? nullptr : MakeRenderTexture(128);
    Camera& camera = AddFilterCamera(target);
    camera.SetClearFlags(c.clearFlags);
    for (const FilterSpec& filter : c.filters)
      AddFilter(camera, filter.component, filter.afterOpaque);
    m_Device.quadTargets.clear();
    m_Device.TakeCalls();
    RenderFrame(camera);
    EXPECT_EQ(c.expected, Trace(target));
    EXPECT_EQ(std::vector<RenderTexture*>(c.copiesToTarget, target), m_Device.quadTargets);
    EXPECT_EQ(c.toScreen ? 1u : 0u, m_Device.CountCalls("GrabIntoRenderTexture"));
    EXPECT_EQ(0u, Taken());
    EXPECT_EQ(nullptr, camera.GetImageFilters().GetFirstTemporary());
  }
}

TEST_F(ImageFilterTest, AnHDRChainTurnsLDRWhereAFilterSaysSo)
{
  RenderTexture* target = MakeRenderTexture(128);
  Camera& camera = AddFilterCamera(target);
  m_Manager->SetCurrentCamera(&camera);
  ImageFilters& filters = camera.GetImageFilters();
  constexpr int32_t kLDRFormat = 0;
  constexpr int32_t kHDRFormat = 2;

  // An after-opaque filter leaving HDR: its result buffer is LDR already.
  AddFilter(camera, 3, true, true);
  filters.Prepare(false, true);
  ASSERT_NE(nullptr, filters.GetFirstTemporary());
  ASSERT_NE(nullptr, filters.GetSecondTemporary());
  EXPECT_EQ(kHDRFormat, filters.GetFirstTemporary()->GetColorFormat());
  EXPECT_EQ(kLDRFormat, filters.GetSecondTemporary()->GetColorFormat());
  filters.ReleaseTemporaries();
  EXPECT_EQ(0u, Taken());
  camera.RemoveImageFilter(ComponentAt(camera, 3), &RecordFilterCall);

  // The first of two final filters leaves HDR: it writes a new LDR buffer,
  // its HDR source goes back at once and its slot is empty for the second.
  AddFilter(camera, 1, false, true);
  AddFilter(camera, 2);
  std::vector<int32_t> formats;
  std::vector<size_t> taken;
  m_Context.action = [&](Behaviour*, RenderTexture*, RenderTexture* destination) {
    formats.push_back(destination != nullptr ? destination->GetColorFormat() : -1);
    taken.push_back(Taken());
  };
  filters.Prepare(false, true);
  const int32_t first = FilterIdOf(filters.GetFirstTemporary());
  filters.DoRender(target, false, false, false, true);
  std::vector<FilterCallRecord> calls = m_Context.calls;
  EXPECT_EQ((std::vector<std::string>{"c1 first>temp1", "c2 temp1>target"}), Trace(target));
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(first, calls[0].source);
  EXPECT_EQ(0, calls[1].first);
  EXPECT_EQ(kLDRFormat, formats[0]);
  // First, second and the new buffer while the first filter runs; the
  // first given back before the second.
  EXPECT_EQ((std::vector<size_t>{3, 2}), taken);
  EXPECT_EQ(0u, Taken());
}

TEST_F(ImageFilterTest, BlitDrawsTheAskedPassesOverTheWholeTarget)
{
  struct Case
  {
    int32_t pass;
    size_t quads;
    bool error;
  };
  const Case cases[] = {{-1, 2, false}, {0, 1, false}, {1, 1, false}, {2, 0, true}, {-2, 0, true}};
  Material* material = MakeMaterial(2);
  RenderTexture* source = MakeRenderTexture(64);
  RenderTexture* destination = MakeRenderTexture(64);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.pass);
    LogCapture log;
    const Matrix4x4f projection(m_Device.GetProjectionMatrix());
    m_Device.quadTargets.clear();
    m_Device.TakeCalls();
    Blit(source, destination, *material, c.pass, true);
    EXPECT_EQ(std::vector<RenderTexture*>(c.quads, destination), m_Device.quadTargets);
    EXPECT_EQ(c.error ? std::vector<std::string>{kInvalidBlitPass} : std::vector<std::string>{}, log.Take());
    EXPECT_EQ(source, material->GetTexture(FastPropertyName("_MainTex")));
    EXPECT_TRUE(CompareApproximatelyMatrix4x4(projection, Matrix4x4f(m_Device.GetProjectionMatrix())));
  }
  // The unit square at depth 0.1, white, the source upright.
  m_Device.TakeCalls();
  Blit(source, destination, *material, 0, false);
  std::vector<std::string> quad;
  for (const std::string& call : m_Device.TakeCalls())
    if (call.rfind("Immediate", 0) == 0)
      quad.push_back(call);
  const std::vector<std::string> expected{"ImmediateBegin 2",
                                          "ImmediateColor 1 1 1 1",
                                          "ImmediateTexCoordAll 0 0 0",
                                          "ImmediateVertex 0 0 0.1",
                                          "ImmediateColor 1 1 1 1",
                                          "ImmediateTexCoordAll 0 1 0",
                                          "ImmediateVertex 0 1 0.1",
                                          "ImmediateColor 1 1 1 1",
                                          "ImmediateTexCoordAll 1 1 0",
                                          "ImmediateVertex 1 1 0.1",
                                          "ImmediateColor 1 1 1 1",
                                          "ImmediateTexCoordAll 1 0 0",
                                          "ImmediateVertex 1 0 0.1",
                                          "ImmediateEnd"};
  EXPECT_EQ(expected, quad);
}

TEST_F(ImageFilterTest, AMultiTapBlitReadsAGrabbedSourceUpsideDown)
{
  Material* material = MakeMaterial(1);
  const Vector2f offsets[] = {Vector2f(1, 2), Vector2f(-3, 4)};
  struct Seen
  {
    Vector4f blurOffsets;
    std::vector<std::string> unit1;
  };
  std::vector<Seen> seen;
  Camera& camera = AddFilterCamera(nullptr);
  AddFilter(camera, 1);
  m_Context.action = [&](Behaviour*, RenderTexture* source, RenderTexture* destination) {
    m_Device.TakeCalls();
    BlitMultiTap(source, destination, *material, 2, offsets);
    Seen s;
    const ColorRGBAf value = material->GetColor(FastPropertyName("_BlurOffsets"));
    s.blurOffsets = Vector4f(value.r, value.g, value.b, value.a);
    for (const std::string& call : m_Device.TakeCalls())
      if (call.rfind("ImmediateTexCoord 1 ", 0) == 0)
        s.unit1.push_back(call);
    seen.push_back(s);
  };
  // Depth-only clearing draws to the screen, which is grabbed: v flipped.
  camera.SetClearFlags(3);
  RenderFrame(camera);
  // A solid-colour camera draws into its pooled first buffer: v upright.
  camera.SetClearFlags(2);
  RenderFrame(camera);
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ(Vector4f(1, 2, 0, 1), seen[0].blurOffsets);
  EXPECT_EQ(Vector4f(1, 2, 0, 0), seen[1].blurOffsets);
  // Unit 1 at the corners (0,0), (0,1), (1,1), (1,0) of a 640 x 480 source,
  // offset (-3, 4) texels; flipped, v runs from 1 down and the offset with it.
  const float dx = -3.0f / 640.0f;
  const float dy = 4.0f / 480.0f;
  const auto expectTaps = [](const std::vector<std::string>& calls, const std::vector<Vector2f>& expected) {
    ASSERT_EQ(expected.size(), calls.size());
    for (size_t i = 0; i < calls.size(); ++i)
    {
      std::istringstream in(calls[i].substr(std::string("ImmediateTexCoord 1 ").size()));
      float u = 0, v = 0;
      in >> u >> v;
      EXPECT_NEAR(expected[i].x, u, 1e-5f) << i;
      EXPECT_NEAR(expected[i].y, v, 1e-5f) << i;
    }
  };
  expectTaps(seen[0].unit1, {Vector2f(dx, 1 - dy), Vector2f(dx, -dy), Vector2f(1 + dx, -dy), Vector2f(1 + dx, 1 - dy)});
  expectTaps(seen[1].unit1, {Vector2f(dx, dy), Vector2f(dx, 1 + dy), Vector2f(1 + dx, 1 + dy), Vector2f(1 + dx, dy)});
  EXPECT_EQ(0u, Taken());

  // Without offsets the shader reads (0, 0).
  material->SetColor(FastPropertyName("_BlurOffsets"), ColorRGBAf(5, 5, 5, 5));
  BlitMultiTap(nullptr, nullptr, *material, 0, nullptr);
  const ColorRGBAf none = material->GetColor(FastPropertyName("_BlurOffsets"));
  EXPECT_EQ(Vector4f(0, 0, 0, 0), Vector4f(none.r, none.g, none.b, none.a));
}

TEST_F(ImageFilterTest, WithoutNPOTRenderTexturesFiltersAreSkippedWithOneError)
{
  GetGraphicsCaps().npot = 0;
  RenderTexture* target = MakeRenderTexture(128);
  Camera& camera = AddFilterCamera(target);
  AddFilter(camera, 1);
  LogCapture log;
  RenderFrame(camera);
  RenderFrame(camera);
  EXPECT_EQ(std::vector<std::string>{kNoImageFilters}, log.Take());
  EXPECT_TRUE(m_Context.calls.empty());
  EXPECT_EQ(0u, Taken());
  EXPECT_EQ(target->GetInstanceID(), camera.GetCurrentTargetTextureID());
}

TEST_F(ImageFilterTest, TheCopyBlitMaterialIsMadeOnceHiddenFromTheBuiltinShader)
{
  RenderTexture* source = MakeRenderTexture(64);
  RenderTexture* destination = MakeRenderTexture(64);
  BlitCopy(source, destination);
  BlitCopy(source, destination);
  EXPECT_EQ(1, gBlitCopyLookups);
  EXPECT_EQ((std::vector<RenderTexture*>{destination, destination}), m_Device.quadTargets);
  RenderTexture::SetActive(nullptr, -1, 0);
  m_Device.quadTargets.clear();

  // Without the built-in shader nothing is drawn; the miss is said once.
  ResetImageFilterStateForTests();
  gBlitCopyShader = nullptr;
  LogCapture log;
  BlitCopy(source, destination);
  BlitCopy(source, destination);
  EXPECT_TRUE(m_Device.quadTargets.empty());
  EXPECT_EQ(1u, log.Take().size());
  EXPECT_EQ(destination, m_Device.GetActiveRenderTexture());
}

TEST_F(ImageFilterTest, AFilterRenderingAnotherCameraStillWritesItsOwnTargetWithItsDepth)
{
  RenderTexture* target = MakeRenderTexture(128);
  RenderTexture* innerTarget = MakeRenderTexture(64);
  Camera& camera = AddFilterCamera(target);
  Camera& inner = AddFilterCamera(innerTarget, "Inner");
  inner.SetEnabled(false);
  m_Context.camera = &camera;
  AddFilter(inner, 1);
  AddFilter(camera, 1);
  Material* material = MakeMaterial(1);
  bool ownDepth = false;
  int32_t calls = 0;
  m_Context.action = [&](Behaviour*, RenderTexture* source, RenderTexture* destination) {
    if (calls++ > 0)
      return;  // the inner camera's filter
    inner.StandaloneRender(Camera::kRenderFlagSetTarget, nullptr, "");
    Blit(source, destination, *material, -1, true);
    ownDepth = destination == target && m_Device.GetActiveRenderTexture() == target &&
               m_Device.GetActiveRenderColorSurface(0) == target->GetColorSurfaceHandle() &&
               m_Device.GetActiveRenderDepthSurface() == source->GetDepthSurfaceHandle() &&
               source->GetDepthSurfaceHandle() != nullptr;
  };
  RenderFrame(camera);
  EXPECT_EQ(2, calls);
  EXPECT_TRUE(ownDepth);
  EXPECT_EQ(0u, Taken());
}

TEST_F(ImageFilterTest, ACameraTurnedOffByItsOwnFilterGivesItsBuffersBack)
{
  RenderTexture* target = MakeRenderTexture(128);
  Camera& camera = AddFilterCamera(target);
  AddFilter(camera, 1, true);
  AddFilter(camera, 2);
  m_Context.action = [&](Behaviour*, RenderTexture*, RenderTexture*) { camera.SetEnabled(false); };
  RenderFrame(camera);
  // The final stage was skipped with the camera off.
  EXPECT_EQ(std::vector<std::string>{"c1 first>second"}, Trace(target));
  EXPECT_EQ(0u, Taken());
}
