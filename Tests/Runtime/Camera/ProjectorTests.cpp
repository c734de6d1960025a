// The projector: what it draws for a camera on the forward and vertex-lit
// paths (its own frustum, the camera's view and layers, ignored layers and
// slots whose shader asks to be left alone), the three matrices and the
// corrected planes, its place among the render-queue callbacks and leaving
// them mid-walk, and its stored forms (version 2 with its old field names,
// and the older viewport record), each pinned by bytes.
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// The skybox hook captures nothing, so it reaches the running test's log through this pointer. It
// is set in SetUp and null again after TearDown.
std::vector<std::string>* gProjectorSkyLog = nullptr;

// Shared stage for the tests: fake renderers and the skybox hook write to one log, m_Log, and a
// test reads from its order what a projector added. The device records the built-in matrices that
// the draw left behind.
class ProjectorTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
    Scene::InitializeClass();
    InitRenderingShaderKeywords();
    gProjectorSkyLog = &m_Log;
    // The marker line that splits a frame's log. What comes before it is the ordinary opaque
    // drawing; what comes after it is taken as the projector's work.
    GetRenderLoopHooks().renderSkybox = [](Camera&) { gProjectorSkyLog->push_back("skybox"); };
    GetGraphicsCaps().shaderCaps = 30;
    GetGraphicsCaps().hasFragmentPrograms = true;
  }
  void TearDown() override
  {
    // The hook goes before the pointer is cleared, because the lambda dereferences
    // gProjectorSkyLog without a check.
    GetRenderLoopHooks() = RenderLoopHooks();
    gProjectorSkyLog = nullptr;
    // Objects go first, while the materials they refer to, the scene they were added to and the
    // device still exist. Shaders and materials follow by instance ID, and the device is taken
    // away only after the scene has been cleaned up.
    m_Objects.reset();
    DestroyTestShadersAndMaterials(m_Ids);
    Scene::CleanupClass();
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
    SetRenderWindowRect(Rectf());
  }

  // Builds a fresh shader and a material on it, and records both IDs so that TearDown destroys
  // them. A negative queue sets no custom queue; 0 and above is set as a custom one.
  Material* MakeMaterial(const std::string& shaderText, int32_t queue = -1)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(shader->GetInstanceID());
    shader->SetScript(shaderText);
    Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(material->GetInstanceID());
    material->SetShader(shader);
    if (queue >= 0)
      material->SetCustomRenderQueue(queue);
    return material;
  }
  // The entries of materials are instance IDs, one per slot, and a slot's index shows up in the
  // log as its subset number. The renderer must also be added to m_Scene, or culling would have
  // nothing to find.
  FakeRenderer& AddRenderer(const char* name, const Vector3f& position, int32_t layer, std::vector<int32_t> materials)
  {
    FakeRenderer& renderer = m_Objects->AddRenderer(name, position, kUnitBox, layer, std::move(materials), &m_Log);
    m_Scene->AddRenderer(renderer);
    return renderer;
  }
  // On a new game object at position, looking along +z.
  Projector& AddProjector(const Vector3f& position, Material* material, int32_t layer = 0)
  {
    // The layer is set before the component is added, and the material only afterwards. By then
    // the enabled projector has joined the queue without a material, which is why it is switched
    // off and on again below.
    GameObject& holder = m_Objects->AddGameObject("Projector", position);
    holder.SetLayer(layer);
    Projector& projector = *static_cast<Projector*>(AddComponent(holder, Projector::kClassID, nullptr, nullptr));
    projector.SetMaterial(material);
    // The queue follows the material at the next join.
    projector.SetEnabled(false);
    projector.SetEnabled(true);
    return projector;
  }
  // One frame of the camera; what was drawn after the skybox, as "name subset".
  std::vector<std::string> DrawnAfterTheOpaqueGeometry(Camera& camera)
  {
    // A "skybox" line left from an earlier frame would make this frame's opaque draws count as
    // drawn after the sky.
    m_Log.clear();
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    std::vector<std::string> drawn;
    bool afterSky = false;
    // The flag is raised only after the line has been tested, so the marker itself is left out. A
    // line such as "ground subset 0 channels ..." is cut to "ground subset 0"; a line without "
    // channels" is kept whole, since find then returns npos.
    for (const std::string& line : m_Log)
    {
      if (afterSky)
        drawn.push_back(line.substr(0, line.find(" channels")));
      afterSky = afterSky || line == "skybox";
    }
    // Without this check a frame that never got as far as the skybox would return an empty list,
    // and the cases that expect no drawing would pass for the wrong reason.
    EXPECT_TRUE(afterSky);
    return drawn;
  }
  // Reads the value the device holds now, so a frame has to be drawn first. An unknown name fails
  // the expectation, but the lookup still goes on with whatever index it has.
  const Matrix4x4f& BuiltinMatrix(const char* name)
  {
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinMatrixPropertyParam(name, &index));
    return *m_Device.GetBuiltinParamValues().GetMatrixParam(index);
  }

  // Members are built in declaration order and destroyed in reverse, so both managers and the
  // device exist before m_Objects and outlive it.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  std::vector<std::string> m_Log;
  std::vector<int32_t> m_Ids;
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};

// Each of these shaders has a single pass, so one projected slot gives exactly one log line.
const char* const kBlobShadow = "Shader \"Test/BlobShadow\" { SubShader { Pass { Color (0,0,0,1) } } }";
const char* const kPlain = "Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }";
const char* const kLeftAlone =
  "Shader \"Test/LeftAlone\" { SubShader { Tags { \"IgnoreProjector\" = \"True\" } Pass { Color (1,1,1,1) } } }";
}

TEST_F(ProjectorTest, DrawsWhatItHitsAndTheCameraSeesRightAfterTheOpaqueGeometry)
{
  const int32_t plain = MakeMaterial(kPlain)->GetInstanceID();
  const int32_t leftAlone = MakeMaterial(kLeftAlone)->GetInstanceID();
  // Ten units ahead the camera sees x within about 7.7, the wide projector within 34.6.
  AddRenderer("ground", Vector3f(0, 0, 10), 0, {plain});
  AddRenderer("layer8", Vector3f(1.5f, 0, 10), 8, {plain});
  AddRenderer("twoSlots", Vector3f(-1.5f, 0, 10), 0, {plain, leftAlone});
  // A unit box here spans x from 7.5 to 8.5, so it straddles the camera's limit of about 7.7 and
  // still counts as seen.
  AddRenderer("edge", Vector3f(8, 0, 10), 0, {plain});
  AddRenderer("offscreen", Vector3f(30, 0, 10), 0, {plain});
  Material* blob = MakeMaterial(kBlobShadow);
  struct Case
  {
    const char* name;
    void (*set)(Projector&, Camera&);
    std::vector<std::string> projected;
  };
  // The two masks work in opposite senses: a set bit in the ignore mask leaves a layer out, while
  // a cleared bit in the culling mask hides it. In "narrow" the half width ten units ahead is 0.1
  // * 5.77, about 0.58. That reaches "ground" but not its neighbours, whose boxes begin 1.0 from
  // the axis.
  const Case cases[] = {
    // The second slot's shader asks to be left alone; "edge" touches the
    // camera's view, "offscreen" lies only inside the projector's.
    {"wide", [](Projector&, Camera&) {}, {"ground subset 0", "layer8 subset 0", "twoSlots subset 0", "edge subset 0"}},
    {"layer 8 ignored", [](Projector& p, Camera&) { p.SetIgnoreLayers(1u << 8); },
     {"ground subset 0", "twoSlots subset 0", "edge subset 0"}},
    {"camera skips the projector's layer", [](Projector&, Camera& c) { c.SetCullingMask(~(1u << 5)); }, {}},
    {"narrow", [](Projector& p, Camera&) { p.SetAspectRatio(0.1f); }, {"ground subset 0"}},
    {"orthographic", [](Projector& p, Camera&) {
       // The orthographic size is half the height, so with aspect 1 the volume reaches 0.9 to each
       // side. The boxes centred at 1.5 and -1.5 begin at 1.0 and are just missed.
       p.SetOrthographic(true);
       p.SetOrthographicSize(0.9f);
       p.SetAspectRatio(1.0f);
     },
     {"ground subset 0"}},
    // Its clip matrix would divide by zero.
    {"orthographic with coinciding planes", [](Projector& p, Camera&) {
       // The clip ramp is (z - near) / (far - near), and here the divisor is 5 - 5 = 0.
       p.SetOrthographic(true);
       p.SetNearClipPlane(5.0f);
       p.SetFarClipPlane(5.0f);
     },
     {}},
    // Its distance matrix would.
    {"orthographic with its far plane at 0", [](Projector& p, Camera&) {
       // The clip divisor is 0 - (-20) = 20 and does no harm; the distance ramp is z / far, which
       // has 0 as its divisor.
       p.SetOrthographic(true);
       p.SetNearClipPlane(-20.0f);
       p.SetFarClipPlane(0.0f);
     },
     {}},
  };
  // Both paths run the same table, so what is projected must not depend on how the camera lights
  // the scene.
  for (const int32_t path : {kRenderPathForward, kRenderPathVertexLit})
  {
    for (const Case& c : cases)
    {
      SCOPED_TRACE(std::string(c.name) + (path == kRenderPathForward ? " forward" : " vertex-lit"));
      // Camera and projector are new for each case because set may change either of them, and
      // nothing resets those changes.
      Camera& camera = m_Objects->AddCamera("Camera", 0);
      camera.m_RenderingPath = path;
      // Layer 5 holds none of the renderers, so the culling mask case hides the projector alone
      // and leaves everything it could hit in view.
      Projector& projector = AddProjector(Vector3f::zero, blob, 5);
      // The wide aspect comes before set, so a case can replace it, as "narrow" does with 0.1.
      projector.SetAspectRatio(6.0f);
      c.set(projector, camera);
      EXPECT_EQ(c.projected, DrawnAfterTheOpaqueGeometry(camera));
      // A projector left alive would stay in the render queue and add its draws to the next case.
      DestroyObjectImmediate(&projector.GetGameObject());
      DestroyObjectImmediate(&camera.GetGameObject());
    }
  }
}

// The passes come from the sub-shader the shader's LOD leaves active, not
// from the first one listed.
TEST_F(ProjectorTest, ItDrawsThePassesOfTheSubShaderItsLODLeavesActive)
{
  const int32_t plain = MakeMaterial(kPlain)->GetInstanceID();
  AddRenderer("ground", Vector3f(0, 0, 10), 0, {plain});
  Material* projected = MakeMaterial("Shader \"Test/ByLOD\" { SubShader { LOD 500 Pass { Color (0,0,0,1) } "
                                     "Pass { Color (0,0,0,1) } } SubShader { LOD 100 Pass { Color (0,0,0,1) } } }");
  Shader& shader = *projected->GetShader();
  // A maximum of -1 sets no limit, so the first sub-shader applies and its two passes draw the
  // ground twice. At 200 the LOD 500 sub-shader is too high and the LOD 100 one draws once. At 50
  // neither fits and nothing is drawn.
  const struct
  {
    int32_t lod;
    std::vector<std::string> projected;
  } cases[] = {
    {-1, {"ground subset 0", "ground subset 0"}},
    {200, {"ground subset 0"}},
    {50, {}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.lod);
    // The limit is set on the shader itself, which all the cases share, so each case has to set
    // its own value before drawing.
    shader.SetMaximumLOD(c.lod);
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    Projector& projector = AddProjector(Vector3f::zero, projected, 5);
    EXPECT_EQ(c.projected, DrawnAfterTheOpaqueGeometry(camera));
    DestroyObjectImmediate(&projector.GetGameObject());
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

TEST_F(ProjectorTest, TheMatricesMapTheFrustumAndPerspectivePlanesAreCorrected)
{
  struct Case
  {
    float nearPlane, farPlane;
    bool orthographic;
    float drawnNear, drawnFar;
  };
  // In perspective the near plane is raised to at least 0.01 and the far plane to at least near +
  // 0.01: 0 and 0 become 0.01 and 0.02, and 0.505 behind 0.5 becomes 0.51. Orthographic planes
  // pass through unchanged, even when negative or zero.
  const Case cases[] = {
    {0.0f, 0.0f, false, 0.01f, 0.02f},
    {0.5f, 0.505f, false, 0.5f, 0.51f},
    {0.1f, 100.0f, false, 0.1f, 100.0f},
    {-3.0f, 0.0f, true, -3.0f, 0.0f},
  };
  Projector& projector = AddProjector(Vector3f::zero, nullptr);
  for (const Case& c : cases)
  {
    projector.SetNearClipPlane(c.nearPlane);
    projector.SetFarClipPlane(c.farPlane);
    projector.SetOrthographic(c.orthographic);
    float drawnNear = 0.0f, drawnFar = 0.0f;
    projector.GetNearFar(drawnNear, drawnFar);
    EXPECT_FLOAT_EQ(c.drawnNear, drawnNear) << c.nearPlane;
    EXPECT_FLOAT_EQ(c.drawnFar, drawnFar) << c.farPlane;
  }
  DestroyObjectImmediate(&projector.GetGameObject());

  // Planes 0 and 0 in perspective: the frustum spans 9.51 to 9.52 along z,
  // which only the box around (0, 0, 10) reaches.
  AddRenderer("ground", Vector3f(0, 0, 10), 0, {MakeMaterial(kPlain)->GetInstanceID()});
  Camera& camera = m_Objects->AddCamera("Camera", 0);
  // From z = 9.5 the corrected planes 0.01 and 0.02 fall at 9.51 and 9.52, just inside the
  // ground's box, whose front face is at 9.5.
  Projector& close = AddProjector(Vector3f(0, 0, 9.5f), MakeMaterial(kBlobShadow));
  close.SetNearClipPlane(0.0f);
  close.SetFarClipPlane(0.0f);
  // This frame also fills the matrices read below, so it has to run before BuiltinMatrix is
  // called.
  EXPECT_EQ(std::vector<std::string>{"ground subset 0"}, DrawnAfterTheOpaqueGeometry(camera));
  // The renderer's z is 0.5 farther along the projector's axis than the
  // projector: clip = (z + 0.5 - 0.01) / 0.01, distance = (z + 0.5) / 0.02.
  const Matrix4x4f& clip = BuiltinMatrix("_ProjectorClip");
  const Matrix4x4f& distance = BuiltinMatrix("_ProjectorDistance");
  // Row 0 holds the whole ramp: column 2 is the scale and column 3 the offset. Clip gives 1 / 0.01
  // = 100 and 0.49 / 0.01 = 49; distance gives 1 / 0.02 = 50 and 0.5 / 0.02 = 25. The zeros say
  // that moving sideways changes neither.
  const float clipRow[4] = {0, 0, 100, 49};
  const float distanceRow[4] = {0, 0, 50, 25};
  for (int32_t column = 0; column < 4; ++column)
  {
    EXPECT_NEAR(clipRow[column], clip.Get(0, column), 1e-3f) << column;
    EXPECT_NEAR(distanceRow[column], distance.Get(0, column), 1e-3f) << column;
  }
  // The projector's axis lands in the middle of its texture.
  const Matrix4x4f& projection = BuiltinMatrix("_Projector");
  // Multiplies one row by the point (0, 0, -0.49, 1); x and y are zero, so columns 0 and 1 drop
  // out. In world space the point is at z = 9.51, on the corrected near plane.
  auto mapped = [&projection](int32_t row) {
    // The renderer's local point (0, 0, -0.49) lies on the axis inside the frustum.
    return projection.Get(row, 2) * -0.49f + projection.Get(row, 3);
  };
  // Row 3 gives w, so this is the perspective divide; 0.5 is the centre of a texture that runs
  // from 0 to 1.
  EXPECT_NEAR(0.5f, mapped(0) / mapped(3), 1e-5f);
  EXPECT_NEAR(0.5f, mapped(1) / mapped(3), 1e-5f);
}

TEST_F(ProjectorTest, ItJoinsAtItsMaterialsQueueFixedUntilItJoinsAgain)
{
  struct Case
  {
    const char* name;
    int32_t materialQueue;  // -1: no material
    int32_t queue;
  };
  // No material and the geometry queue 2000 both end at 2501, while other queues are kept. This is
  // not a lower bound: 2400 is less than 2501 and still stays 2400.
  const Case cases[] = {{"no material", -1, 2501}, {"default geometry", 2000, 2501}, {"overlay", 3000, 3000},
                        {"between", 2400, 2400}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Projector& projector = AddProjector(Vector3f::zero, c.materialQueue < 0 ? nullptr : MakeMaterial(kBlobShadow, c.materialQueue));
    // A reference to the manager's live container, so the checks below see joins and departures
    // without fetching it again.
    const RenderManager::RenderQueueCallbacks& callbacks = m_Manager->GetRenderQueueCallbacks();
    // Has to stop the test on failure, since begin() is dereferenced next.
    ASSERT_EQ(1u, callbacks.size());
    EXPECT_EQ(c.queue, callbacks.begin()->first);
    // The queue is the key the projector was filed under when it joined, so a new material does
    // not move the entry. 1000 matches none of the expected queues, so a move would show.
    projector.SetMaterial(MakeMaterial(kBlobShadow, 1000));
    EXPECT_EQ(c.queue, callbacks.begin()->first) << "stays until the next join";
    // Disabling takes the entry out, which also lets the next case count exactly one callback
    // again.
    projector.SetEnabled(false);
    EXPECT_TRUE(callbacks.empty());
    DestroyObjectImmediate(&projector.GetGameObject());
  }
}

namespace
{
// Runs just before the projector in the same queue and takes it out.
class ProjectorRemover : public RenderQueueCallback
{
public:
  // The action can be swapped between cases, so one registered callback serves them all. It must
  // hold a callable function whenever a frame is drawn.
  void RenderAtQueue(int32_t) override { remove(); }
  std::function<void()> remove;
};
}

TEST_F(ProjectorTest, AProjectorTakenOutEarlierInTheWalkIsNotCalled)
{
  AddRenderer("ground", Vector3f(0, 0, 10), 0, {MakeMaterial(kPlain)->GetInstanceID()});
  Material* blob = MakeMaterial(kBlobShadow);
  Camera& camera = m_Objects->AddCamera("Camera", 0);
  ProjectorRemover remover;
  // Joins before any projector exists. The blob material sets no custom queue, so each projector
  // lands in this same queue behind it.
  m_Manager->AddRenderQueueCallback(remover, Projector::kDefaultQueue);
  struct Case
  {
    const char* name;
    void (*remove)(Projector&);
  };
  // Three ways out of the queue, each taken while the manager is walking it. "destroyed" removes
  // only the component and leaves its game object to be cleaned up by the loop.
  const Case cases[] = {{"disabled", [](Projector& p) { p.SetEnabled(false); }},
                        {"destroyed", [](Projector& p) { DestroyObjectImmediate(&p); }},
                        {"deactivated", [](Projector& p) { p.GetGameObject().SetActiveRecursively(false); }}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Projector& projector = AddProjector(Vector3f::zero, blob);
    // Taken beforehand, because the projector reference may be dead once the frame has run and can
    // no longer lead to its game object.
    const int32_t holder = projector.GetGameObject().GetInstanceID();
    remover.remove = [&projector, &c] { c.remove(projector); };
    // The ground lies in the projector's path, so a call that still got through would show up as
    // "ground subset 0".
    EXPECT_EQ(std::vector<std::string>{}, DrawnAfterTheOpaqueGeometry(camera));
    // The old action refers to this pass's projector. The remover stays registered, so keeping
    // that action would leave a dangling reference for any later frame.
    remover.remove = [] {};
    DestroyObjectById(holder);
  }
  // The manager was given a local object, which must leave the queue before it goes out of scope.
  m_Manager->RemoveRenderQueueCallback(remover);
}

// --- Stored forms ---------------------------------------------------------------------------

namespace
{
// Version 2 as older data named two of its fields.
struct StoredProjectorOldNames
{
  // The order of the calls in Transfer fixes the byte order; these defaults are the values the
  // test expects to find in the projector.
  uint8_t m_Enabled = 1;
  float m_NearClipPlane = 0.5f, m_FarClipPlane = 40, m_FieldOfView = 30, m_AspectRatio = 2;
  // This name and the size's are spelled with a capital G, unlike the current m_Orthographic; the
  // values and their order are the same.
  bool m_IsOrthoGraphic = true;
  float m_OrthoGraphicSize = 4;
  PPtr<Material> m_Material;
  BitField m_IgnoreLayers{0x100};
  static const char* GetClassStringStatic() { return "Projector"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
    transfer.DeclareVersion(2);
    transfer.Transfer(m_NearClipPlane, "m_NearClipPlane");
    transfer.Transfer(m_FarClipPlane, "m_FarClipPlane");
    transfer.Transfer(m_FieldOfView, "m_FieldOfView");
    transfer.Transfer(m_AspectRatio, "m_AspectRatio");
    transfer.Transfer(m_IsOrthoGraphic, "m_IsOrthoGraphic");
    // Pads the one-byte flag to four bytes, so that the size after it starts on a four-byte
    // boundary.
    transfer.Align();
    transfer.Transfer(m_OrthoGraphicSize, "m_OrthoGraphicSize");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
  }
};

// The older record: only the planes stored, the rest left to its defaults.
struct StoredViewportPlanes
{
  // These two differ from the values the projector holds before the read, so a field that was
  // skipped would show.
  float nearClip = 2, farClip = 300;
  static const char* GetTypeString() { return "Viewport"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(nearClip, "nearClip");
    transfer.Transfer(farClip, "farClip");
  }
};

// The viewport type is a parameter, so the same outer record can be written with all six values or
// with the planes alone.
template<class Viewport>
struct StoredProjectorV1
{
  uint8_t m_Enabled = 0;
  Viewport m_Viewport;
  PPtr<Material> m_Material;
  BitField m_IgnoreLayers{0x30};
  static const char* GetClassStringStatic() { return "Projector"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
    // Version 1 marks the layout in which the view's values sit inside one nested m_Viewport
    // record rather than beside the other fields.
    transfer.DeclareVersion(1);
    transfer.Transfer(m_Viewport, "m_Viewport");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
  }
};
}

// Behaviour's m_Enabled and its padding, then the version-2 fields in order
// (owner link left out, the reference as (id, 0) without file references).
TEST_F(ProjectorTest, TheStoredFormIsTheVersionTwoLayout)
{
  Material* material = MakeMaterial(kBlobShadow);
  Projector& projector = AddProjector(Vector3f::zero, material);
  // The numbers all differ from one another, so two fields written in the wrong order would change
  // the bytes.
  projector.SetNearClipPlane(0.25f);
  projector.SetFarClipPlane(50);
  projector.SetFieldOfView(35);
  projector.SetAspectRatio(1.5f);
  projector.SetOrthographic(true);
  projector.SetOrthographicSize(6);
  // Bits 8 and 31: the top bit shows that the mask survives as a full 32-bit unsigned value.
  projector.SetIgnoreLayers(0x80000100u);

  ByteBuilder expected;
  expected.U8(1).Zeros(3);
  expected.F32(0.25f).F32(50).F32(35).F32(1.5f);
  expected.U8(1).Zeros(3);
  expected.F32(6);
  expected.I32(material->GetInstanceID()).I32(0);
  expected.U32(0x80000100u);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(projector, kTransferSkipOwnerLink));

  Projector& read = AddProjector(Vector3f::zero, nullptr);
  // Reads the hand-built bytes rather than the writer's output, so writing and reading are each
  // held to the same pinned form.
  ReadStream<StreamReadTransfer>(expected.Data(), read, kTransferSkipOwnerLink);
  EXPECT_EQ(0.25f, read.GetNearClipPlane());
  EXPECT_EQ(50.0f, read.GetFarClipPlane());
  EXPECT_EQ(35.0f, read.GetFieldOfView());
  EXPECT_EQ(1.5f, read.GetAspectRatio());
  EXPECT_TRUE(read.GetOrthographic());
  EXPECT_EQ(6.0f, read.GetOrthographicSize());
  EXPECT_EQ(material->GetInstanceID(), read.GetMaterialID());
  EXPECT_EQ(0x80000100u, read.GetIgnoreLayers());

  const TypeTree tree = GenerateTree(projector, kTransferSkipOwnerLink);
  EXPECT_EQ(2, tree.version);
  ExpectTypeNames(tree, {{"m_NearClipPlane", "float"},
                         {"m_Orthographic", "bool"},
                         {"m_Material", "PPtr<Material>"},
                         {"m_IgnoreLayers", "BitField"}});
  // These flags are part of the type tree and not of the data, so the byte comparison above would
  // not notice a change in them. The aspect ratio is the field expected to lack this bit.
  for (const char* field : {"m_NearClipPlane", "m_FarClipPlane", "m_FieldOfView", "m_Material"})
    EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, field)->metaFlags & 0x800u) << field;
  EXPECT_EQ(0u, FindTypeTreeNodeByPath(tree, "m_AspectRatio")->metaFlags & 0x800u);
}

TEST_F(ProjectorTest, OlderFieldNamesAndTheViewportRecordReadIntoTheFields)
{
  // As the player's start-up does.
  Projector::InitializeClass();
  Material* material = MakeMaterial(kBlobShadow);
  StoredProjectorOldNames renamed;
  renamed.m_Material = material;
  ByteBuilder renamedBytes;
  renamedBytes.U8(1).Zeros(3).F32(0.5f).F32(40).F32(30).F32(2).U8(1).Zeros(3).F32(4);
  renamedBytes.I32(material->GetInstanceID()).I32(0).U32(0x100);
  ASSERT_EQ(renamedBytes.Data(), WriteStream<StreamWriteTransfer>(renamed));
  Projector& projector = AddProjector(Vector3f::zero, nullptr);
  SafeReadAs(renamed, projector, false, 4096, kTransferSkipOwnerLink);
  // These two values were stored under the older spellings; the fields checked after them kept
  // their names.
  EXPECT_TRUE(projector.GetOrthographic());
  EXPECT_EQ(4.0f, projector.GetOrthographicSize());
  EXPECT_EQ(0.5f, projector.GetNearClipPlane());
  EXPECT_EQ(2.0f, projector.GetAspectRatio());
  EXPECT_EQ(material->GetInstanceID(), projector.GetMaterialID());
  EXPECT_EQ(0x100u, projector.GetIgnoreLayers());

  // A whole record: all six values; one with the planes only: the record's
  // defaults for the rest, not the projector's.
  StoredProjectorV1<CameraViewportRecord> whole;
  // In order: near, far, field of view, aspect, orthographic and size. Apart from the orthographic
  // flag, each differs from what the previous read left in this same projector.
  whole.m_Viewport = CameraViewportRecord{0.3f, 70, 50, 3, true, 8};
  ByteBuilder wholeBytes;
  // The nested record adds no bytes of its own: its fields follow the padded m_Enabled directly,
  // and the empty material reference after them is two zeros.
  wholeBytes.U8(0).Zeros(3).F32(0.3f).F32(70).F32(50).F32(3).U8(1).Zeros(3).F32(8).I32(0).I32(0).U32(0x30);
  ASSERT_EQ(wholeBytes.Data(), WriteStream<StreamWriteTransfer>(whole));
  SafeReadAs(whole, projector, false, 4096, kTransferSkipOwnerLink);
  EXPECT_EQ(0.3f, projector.GetNearClipPlane());
  EXPECT_EQ(70.0f, projector.GetFarClipPlane());
  EXPECT_EQ(50.0f, projector.GetFieldOfView());
  EXPECT_EQ(3.0f, projector.GetAspectRatio());
  EXPECT_TRUE(projector.GetOrthographic());
  EXPECT_EQ(8.0f, projector.GetOrthographicSize());
  EXPECT_EQ(0x30u, projector.GetIgnoreLayers());

  StoredProjectorV1<StoredViewportPlanes> planes;
  ByteBuilder planesBytes;
  planesBytes.U8(0).Zeros(3).F32(2).F32(300).I32(0).I32(0).U32(0x30);
  ASSERT_EQ(planesBytes.Data(), WriteStream<StreamWriteTransfer>(planes));
  // The projector still holds 50, 3, true and 8 from the whole record. The 47, 1, false and 100
  // expected below can therefore only come from the record's defaults, not from values left in
  // place.
  SafeReadAs(planes, projector, false, 4096, kTransferSkipOwnerLink);
  EXPECT_EQ(2.0f, projector.GetNearClipPlane());
  EXPECT_EQ(300.0f, projector.GetFarClipPlane());
  EXPECT_EQ(47.0f, projector.GetFieldOfView());
  EXPECT_EQ(1.0f, projector.GetAspectRatio());
  EXPECT_FALSE(projector.GetOrthographic());
  EXPECT_EQ(100.0f, projector.GetOrthographicSize());
}
