// A camera's render loop: records split by queue and sharing their node, the
// sort distances of each sort mode, the per-object scale and LOD fade, the
// packed sort order against a field-by-field order, the fixed order of a
// camera's render with its skybox step, and replacement-shader drawing by
// tag; the forward loop's usable passes, orders, batching and queue-callback
// walk; the vertex-lit loop's passes, orders, batch states and combiner
// cache. Renderers are the test kit's fakes; draws are read from their log.
#include <gtest/gtest.h>
#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderLoopDispatch.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderPassList.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderPassReferenceOrder.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Notes whether the combiner cache was on at each world matrix (one per draw).
class FlagDevice : public RecordingGfxDevice
{
public:
  FlagDevice() : RecordingGfxDevice(RecordingDeviceProfile::kGLLike) {}
  // Passes the matrix on before sampling the flag, so the recording stays complete. One entry is
  // added per matrix set, not per object: a loop that also sets an identity matrix adds more
  // entries than there are draws, so tests size their expected vector from this one.
  void SetWorldMatrix(const float matrix[16]) override
  {
    RecordingGfxDevice::SetWorldMatrix(matrix);
    combinerCacheAtDraw.push_back(IsCombinerCacheEnabled());
  }
  // Grows for as long as the device lives; a test that reads it clears it just before the run it
  // measures.
  std::vector<bool> combinerCacheAtDraw;
};

// The skybox hooks in these tests are lambdas without captures, so they reach the running test's
// log through this pointer. It is set in SetUp and null again after TearDown.
std::vector<std::string>* gSkyboxLog = nullptr;

// Installs one recording device, scene and render manager per test. Fake renderers, the skybox
// hook and the logging queue callbacks write to the same m_Log, so a single list shows their order
// relative to each other. Tests either cull and render a camera, or hand-build visible nodes and
// run a loop directly.
class RenderLoopTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
    Scene::InitializeClass();
    InitRenderingShaderKeywords();
    // The enabled keywords are global state, so they are cleared here and again in TearDown to
    // keep one test's keywords out of the next.
    SetEnabledShaderKeywords(0);
    gSkyboxLog = &m_Log;
    // Stands in for drawing a skybox: the step leaves one word in the log at the point where the
    // loop reaches it.
    GetRenderLoopHooks().renderSkybox = [](Camera&) { gSkyboxLog->push_back("skybox"); };
  }
  void TearDown() override
  {
    // The hooks go first, because the installed lambda writes through gSkyboxLog, which the next
    // line sets to null.
    GetRenderLoopHooks() = RenderLoopHooks();
    gSkyboxLog = nullptr;
    // Renderers and cameras are destroyed while the scene, the device and the materials they name
    // still exist; the lines below take those away.
    m_Objects.reset();
    // Destroys what MakeShader and MakeMaterial recorded. A test that destroys one of these
    // objects itself has to take its id out of m_Ids first.
    DestroyTestShadersAndMaterials(m_Ids);
    Scene::CleanupClass();
    SetEnabledShaderKeywords(0);
    // The device is a member of this fixture, so the global pointer to it must be cleared before
    // the fixture is destroyed.
    SetGfxDevice(nullptr);
    // Undoes the capability changes tests make in the global caps, such as those of AllowForward
    // and the texture unit counts.
    ApplyGraphicsCapsProfile("default");
    SetRenderWindowRect(Rectf());
  }

  Shader* MakeShader(const std::string& text)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    // The id is recorded before the script is set, so TearDown finds the shader whatever the
    // script contains.
    m_Ids.push_back(shader->GetInstanceID());
    shader->SetScript(text);
    return shader;
  }
  // A shader of one one-pass sub-shader with the tags given ("" for none).
  Shader* MakeTaggedShader(const std::string& tags)
  {
    // The count of ids made so far serves as a unique name: a first shader is "Test/0", and since
    // each shader made adds an id, the next one gets a higher number. With empty tags the
    // sub-shader has no Tags block at all, which is how the untagged cases are made.
    return MakeShader("Shader \"Test/" + std::to_string(m_Ids.size()) + "\" { SubShader { " +
                      (tags.empty() ? "" : "Tags { " + tags + " } ") + "Pass { Color (1,1,1,1) } } }");
  }
  Material* MakeMaterial(Shader* shader, int32_t queue)
  {
    Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(material->GetInstanceID());
    material->SetShader(shader);
    // The explicit queue is what places the material's records: up to 2500 they go to the opaque
    // list, above that to the transparent one.
    material->SetCustomRenderQueue(queue);
    return material;
  }
  // Makes one material per queue in the order given, so material slot i has queues[i]. The record
  // checks rely on this when they look up a queue by a record's materialIndex.
  std::vector<int32_t> MaterialIds(Shader* shader, const std::vector<int32_t>& queues)
  {
    std::vector<int32_t> ids;
    for (int32_t queue : queues)
      ids.push_back(MakeMaterial(shader, queue)->GetInstanceID());
    return ids;
  }
  FakeRenderer& AddRenderer(const char* name, const Vector3f& position, std::vector<int32_t> materials)
  {
    // Passing m_Log makes the renderer's draws appear in the log. Tests that call
    // m_Objects->AddRenderer themselves leave the log out, since they look at records and not at
    // draws.
    FakeRenderer& renderer = m_Objects->AddRenderer(name, position, kUnitBox, 0, std::move(materials), &m_Log);
    // Registers the renderer with the scene so that a camera's Cull can find it. Tests that build
    // their own VisibleNodes do not depend on this.
    m_Scene->AddRenderer(renderer);
    return renderer;
  }
  // A camera at the origin looking along +z.
  Camera& AddCamera(int32_t renderingPath = kRenderPathForward)
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    camera.m_RenderingPath = renderingPath;
    return camera;
  }
  // Builds by hand the entry that culling would produce, so a test can choose the order of the
  // nodes and their LOD fade. Without a fade argument the object counts as not fading.
  static VisibleNode NodeOf(FakeRenderer& renderer, float lodFade = kLODFadeNotFading)
  {
    return VisibleNode{renderer.GetTransformInfo(), &renderer, lodFade};
  }
  // The renderer names drawn (and skybox steps), in order; the log is emptied.
  std::vector<std::string> TakeDraws()
  {
    std::vector<std::string> names;
    // Keeps the part of the line before the first space. A line without a space, such as "skybox"
    // or "callback2000", is kept whole, because find then returns npos. A renderer name with
    // spaces is cut as well: "two units" becomes "two", so tests with such names compare the
    // number of draws and not the names.
    for (const std::string& line : m_Log)
      names.push_back(line.substr(0, line.find(' ')));
    m_Log.clear();
    return names;
  }
  // Raises the caps far enough for the forward path. Without this call a camera that asks for
  // forward resolves to vertex-lit, which the render order test uses as one of its cases. The
  // default profile applied in TearDown takes the change back.
  static void AllowForward()
  {
    GetGraphicsCaps().shaderCaps = 30;
    GetGraphicsCaps().hasFragmentPrograms = true;
  }
  // Reduces a record list to its material slots, in list order, so that it can be compared with a
  // plain vector.
  static std::vector<uint16_t> SlotsOf(const dynamic_array<RenderObjectData>& list)
  {
    std::vector<uint16_t> slots;
    for (const RenderObjectData& record : list)
      slots.push_back(record.materialIndex);
    return slots;
  }

  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  // Installed by address in SetUp, so it has to stay in place until TearDown has uninstalled it.
  FlagDevice m_Device;
  std::vector<std::string> m_Log;
  std::vector<int32_t> m_Ids;
  // Held by pointer so that TearDown can destroy the objects at a chosen moment, ahead of the
  // materials and the scene, instead of leaving it to the order of member destruction.
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};

class FudgedRenderer : public FakeRenderer
{
public:
  using FakeRenderer::FakeRenderer;
  // A fudge is subtracted from the sort distance: a key of -4 becomes -14, so the object sorts as
  // if it were farther away.
  float GetSortingFudge() const override { return 10.0f; }
};
}

TEST_F(RenderLoopTest, RecordsSplitAtQueue2500AndShareTheirVisibleNode)
{
  Shader* shader = MakeTaggedShader("");
  struct Case
  {
    // One material slot per entry; the two slot lists below say in which record list each slot
    // must end up.
    std::vector<int32_t> queues;
    std::vector<uint16_t> opaqueSlots;
    std::vector<uint16_t> transparentSlots;
  };
  // The first row sits on the boundary: 2500 is the last opaque queue and 2501 the first
  // transparent one. The second shows that slots sharing a list keep their slot order, 0 before 2.
  // The last has no materials and must yield no records.
  const Case cases[] = {
    {{2500, 2501}, {0}, {1}},
    {{2000, 3000, 2000}, {0, 2}, {1}},
    // Past the record's 16 bits: the list follows the full value, the record holds the largest.
    {{70000, 0, 2500}, {1, 2}, {0}},
    {{}, {}, {}},
  };
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.queues.size());
    FakeRenderer& renderer = m_Objects->AddRenderer("r", Vector3f(0, 0, 5), kUnitBox, 0, MaterialIds(shader, c.queues));
    VisibleNodes nodes{NodeOf(renderer)};
    // The same loop serves all the cases, so lists filled by one must be empty again for the next;
    // the final case, which expects both lists empty, would show leftovers.
    loop.Prepare(false);
    BuildRenderObjectLists(loop, nodes);
    EXPECT_EQ(c.opaqueSlots, SlotsOf(loop.opaque));
    EXPECT_EQ(c.transparentSlots, SlotsOf(loop.transparent));
    for (const dynamic_array<RenderObjectData>* list : {&loop.opaque, &loop.transparent})
    {
      for (const RenderObjectData& record : *list)
      {
        // Records point into the nodes vector instead of copying the node, so the vector must
        // neither be resized nor destroyed while the lists are in use.
        EXPECT_EQ(&nodes[0], record.visibleNode);
        EXPECT_EQ(record.material->GetShader(), record.shader);
        // The stored queue is capped at the largest signed 16-bit value: 70000 is held as 32767,
        // while 2500 is held unchanged.
        EXPECT_EQ(std::min(c.queues[record.materialIndex], 32767), record.queue);
      }
    }
  }
}

TEST_F(RenderLoopTest, GoneRenderersAndDeadMaterialSlotsAreHandledWhileBuilding)
{
  // The id belongs to no material made here, so the renderer has one slot that leads nowhere.
  FakeRenderer& renderer = m_Objects->AddRenderer("r", Vector3f(0, 0, 5), kUnitBox, 0, {987654});
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  // The second node is empty: its renderer is null, the state in which a node is left when its
  // renderer is destroyed after culling.
  VisibleNodes nodes{NodeOf(renderer), VisibleNode{}};
  loop.Prepare(false);
  BuildRenderObjectLists(loop, nodes);
  // One record for two nodes: the dead slot still gives a record, drawn with the default material,
  // while the node without a renderer gives none.
  ASSERT_EQ(1u, loop.opaque.size());
  EXPECT_EQ(Material::GetDefault(), loop.opaque[0].material);
  EXPECT_EQ(&nodes[0], loop.opaque[0].visibleNode);
  EXPECT_TRUE(loop.transparent.empty());
}

// The sort key is negated, so a farther object has a smaller key. Both renderers share a position
// and a material, which leaves the fudge as the one cause of any difference between their keys.
TEST_F(RenderLoopTest, SortModesPickViewDepthOrSquaredDistanceAndTheFudgeMovesObjectsAway)
{
  Shader* shader = MakeTaggedShader("");
  const int32_t material = MakeMaterial(shader, 2000)->GetInstanceID();
  GameObject& holder = m_Objects->AddGameObject("fudged", Vector3f(0, 3, 4));
  // Built on the stack because the test kit's AddRenderer makes plain FakeRenderers. It borrows
  // the transform of the holder object, which m_Objects keeps until TearDown, after this local is
  // gone.
  FudgedRenderer fudged(holder.QueryComponent<Transform>(), kUnitBox, 0, {material});
  FakeRenderer& plain = m_Objects->AddRenderer("plain", Vector3f(0, 3, 4), kUnitBox, 0, {material});
  struct Case
  {
    int32_t sortMode;
    bool orthographic;
    bool sortsByViewDepth;
  };
  // Mode 0 follows the camera's projection. Modes 1 and 2 are each tried with the projection that
  // would give the opposite result in mode 0, so a loop that ignored the mode would fail here.
  const Case cases[] = {{0, true, true}, {0, false, false}, {1, true, false}, {2, false, true}};
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  for (const Case& c : cases)
  {
    // Encodes the case in one number: mode 1 with an orthographic camera prints as 11.
    SCOPED_TRACE(c.sortMode * 10 + c.orthographic);
    camera.m_TransparencySortMode = c.sortMode;
    camera.SetOrthographic(c.orthographic);
    VisibleNodes nodes{NodeOf(plain), NodeOf(fudged)};
    // Prepare turns the mode and the projection into sortOrthographic, so both must be set before
    // it, and the lists built after it.
    loop.Prepare(false);
    EXPECT_EQ(c.sortsByViewDepth, loop.sortOrthographic);
    BuildRenderObjectLists(loop, nodes);
    // Building does not sort: the records keep the order of the nodes, so index 0 is the plain
    // renderer and index 1 the fudged one.
    ASSERT_EQ(2u, loop.opaque.size());
    // Seen from the origin along +z: view z -4, squared distance 25.
    const float key = c.sortsByViewDepth ? -4.0f : -25.0f;
    EXPECT_FLOAT_EQ(key, loop.opaque[0].sortDistance);
    // With the fudge of 10 the keys are -14 by view depth and -35 by squared distance.
    EXPECT_FLOAT_EQ(key - 10.0f, loop.opaque[1].sortDistance);
    // The view depth is kept apart from the sort key: it is the positive 4 in all the modes, also
    // where the key is the squared distance.
    EXPECT_FLOAT_EQ(4.0f, loop.opaque[0].viewDepth);
  }
}

TEST_F(RenderLoopTest, ObjectScaleAndFadeSetTheScaleVectorAndTheLodFadeKeyword)
{
  const ShaderKeywordSet lodFade = ShaderKeywordBit(RenderingKeywords::enableLodFade);
  // An unregistered keyword would give an empty bit, and the checks for "off" below would then
  // pass without testing anything.
  ASSERT_NE(0u, lodFade);
  EXPECT_EQ(RenderingKeywords::enableLodFade, ShaderKeywordFromName("ENABLE_LOD_FADE"));
  // An unrelated keyword that must come through unchanged, whether it was on or off before the
  // call.
  const ShaderKeywordSet other = ShaderKeywordBit(ShaderKeywordFromName("SPOT"));
  struct Case
  {
    float fade;
    ShaderKeywordSet before;
    bool on;
  };
  // The first case starts with the keyword on, so it shows that a fade of 0.999 actively switches
  // it off. The others start with it off; a fade of 0 still counts as fading and switches it on.
  const Case cases[] = {{0.999f, lodFade | other, false}, {0.5f, other, true}, {0.0f, 0, true}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.fade);
    SetEnabledShaderKeywords(c.before);
    SetObjectScaleAndFade(m_Device, c.fade, 0.25f);
    EXPECT_EQ(c.on, (GetEnabledShaderKeywords() & lodFade) != 0);
    EXPECT_EQ(c.before & other, GetEnabledShaderKeywords() & other);
    const Vector4f* scale = m_Device.GetBuiltinParamValues().GetVectorParam(kShaderVecScale);
    // The fade lands in z and the object scale argument, 0.25, in w; x and y are zero.
    EXPECT_EQ(Vector4f(0.0f, 0.0f, c.fade, 0.25f), *scale);
  }
}

TEST_F(RenderLoopTest, BatchStatesMatchWithinTheScaleAndFadeTolerancesOnly)
{
  const RenderBatchState base{1, 0, 1.0f, 0.5f, nullptr, nullptr, 0, 0, 255, Vector4f(1, 1, 0, 0)};
  struct Case
  {
    const char* name;
    // Changes one field of a copy of the base state. Lambdas without captures convert to plain
    // function pointers, so the table needs no std::function.
    void (*change)(RenderBatchState&);
    bool equalInLoops;
    bool equalInFinalPass;
  };
  // The loops' fade tolerance is 1/16 = 0.0625, so a difference of 0.06 still matches and 0.07
  // does not. The final pass has a tighter tolerance and already rejects 0.06. The lightmap offset
  // has no tolerance at all: 1e-7 is enough to part two states.
  const Case cases[] = {
    {"same", [](RenderBatchState&) {}, true, true},
    {"scale within 1e-6", [](RenderBatchState& s) { s.invScale += 5e-7f; }, true, true},
    {"scale past 1e-6", [](RenderBatchState& s) { s.invScale += 1e-5f; }, false, false},
    {"fade within 1/16", [](RenderBatchState& s) { s.lodFade += 0.06f; }, true, false},
    {"fade past 1/16", [](RenderBatchState& s) { s.lodFade -= 0.07f; }, false, false},
    {"lightmap offset", [](RenderBatchState& s) { s.lightmapST.w = 1e-7f; }, false, false},
    {"pass", [](RenderBatchState& s) { s.passIndex = 1; }, false, false},
    {"transform type", [](RenderBatchState& s) { s.transformType = 4; }, false, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    RenderBatchState next = base;
    c.change(next);
    EXPECT_EQ(c.equalInLoops, base.Equals(next, kBatchLODFadeTolerance));
    EXPECT_EQ(c.equalInFinalPass, base.Equals(next, kBatchLODFadeFinalPassTolerance));
  }
}

namespace
{
// Turns entries into pairs, which gtest can compare and print when two orders differ.
std::vector<std::pair<int32_t, uint32_t>> PassOrderOf(const dynamic_array<RenderPassEntry>& entries)
{
  std::vector<std::pair<int32_t, uint32_t>> order;
  for (const RenderPassEntry& entry : entries)
    order.emplace_back(entry.objectIndex, entry.passKey);
  return order;
}
}

// Compares the fast sort with a plain comparison of the fields, on random lists, for both loops
// and both kinds of list. Equal entries must come out in the order they went in.
TEST_F(RenderLoopTest, PassesSortIntoEachLoopsOrderWithTiesInListOrder)
{
  Shader* shaders[] = {MakeTaggedShader(""), MakeTaggedShader("")};
  // Materials 0 and 2 share a shader while 1 has its own, so the shader and the material can each
  // be the field that decides.
  Material* materials[] = {MakeMaterial(shaders[0], 2000), MakeMaterial(shaders[1], 2000), MakeMaterial(shaders[0], 2000)};
  // Few values per field, so every criterion decides somewhere and ties remain.
  std::mt19937 random(129);
  // Includes a negative queue and the largest value the record can hold, so the sign and the full
  // width of the field matter to a packed key.
  const int16_t queues[] = {-100, 2000, 2500, 3000, 32767};
  // Zero is listed twice, so about half the objects get it and the later criteria are reached more
  // often.
  const int32_t batches[] = {0, 0, 3, -2};
  // Values that are awkward for a key built from float bits: -0 and 0 compare equal but differ in
  // their bits, NaN compares false with everything, and -infinity lies below -1e30. The packed key
  // has to rank them as the reference order does.
  const float distances[] = {-1e30f, -25.0f, -4.0f, -0.0f, 0.0f, 7.5f, std::numeric_limits<float>::quiet_NaN(),
                             -std::numeric_limits<float>::infinity()};
  // Shared by all four runs on purpose, so that contents left by one sort must not influence the
  // next.
  RenderPassSortScratch scratch;
  for (const RenderPassOrder& order : {kForwardPassOrder, kVertexLitPassOrder})
  {
    for (const bool opaque : {true, false})
    {
      SCOPED_TRACE(testing::Message() << (order.byShader ? "forward " : "vertex-lit ") << opaque);
      dynamic_array<RenderObjectData> list;
      dynamic_array<RenderPassEntry> entries;
      for (int32_t i = 0; i < 400; ++i)
      {
        Material* material = materials[random() % 3];
        // The random calls sit inside braces, where C++ evaluates initializers from left to right.
        // Together with the fixed seed this gives the same list on every run; in a function call's
        // parentheses their order would be unspecified.
        list.push_back(RenderObjectData{material, queues[random() % 5], 0, uint16_t(random() % 3),
                                        uint16_t(random() % 2 == 0 ? 255 : random() % 3), batches[random() % 4],
                                        distances[random() % 8], 0.0f, nullptr, material->GetShader()});
        // One to three usable passes, not always from pass 0, the first
        // marked; other bits of the key (light modes) decide nothing.
        const int32_t passes = 1 + int32_t(random() % 3);
        uint32_t pass = random() % 2;
        // Pass indices rise by one or two, so an object can have gaps: starting at 1 with three
        // passes and steps of 2 gives 1, 3 and 5. They stay far below bit 8, where the random
        // light mode bits are placed.
        for (int32_t p = 0; p < passes; ++p, pass += 1 + random() % 2)
          entries.push_back(RenderPassEntry{i, pass | (p == 0 ? order.firstPassBit : 0u) | uint32_t(random() % 4) << 8});
      }
      // Copied before the sort under test runs, because both sorts must start from the same order
      // for their ties to be comparable.
      dynamic_array<RenderPassEntry> expected = entries;
      std::stable_sort(expected.begin(), expected.end(), [&](const RenderPassEntry& a, const RenderPassEntry& b) {
        return ReferencePassLess(order, opaque, list, a, b);
      });
      SortRenderPasses(order, list, opaque, entries, scratch);
      // The whole pass key is compared, light mode bits included, so entries that tie in the sort
      // but came out swapped would still be noticed in most cases.
      EXPECT_EQ(PassOrderOf(expected), PassOrderOf(entries));
    }
  }
}

TEST_F(RenderLoopTest, ACameraDrawsOpaqueThenTheSkyboxThenTransparentOnEachPath)
{
  Shader* shader = MakeTaggedShader("");
  struct Case
  {
    int32_t path;
    bool forwardRuns;
    bool combinerCache;
  };
  // Deferred lighting falls back to forward on a device without depth textures.
  const Case cases[] = {{kRenderPathForward, true, false}, {kRenderPathVertexLit, true, true},
                        {kRenderPathPrePass, true, false}, {kRenderPathForward, false, true}};
  // The renderers are added in an order that matches neither queue nor distance, so the expected
  // list cannot come about by drawing in scene order.
  AddRenderer("overlay", Vector3f(0, 0, 40), {MakeMaterial(shader, 3000)->GetInstanceID()});
  AddRenderer("glassFar", Vector3f(0, 0, 20), {MakeMaterial(shader, 2501)->GetInstanceID()});
  AddRenderer("wallFar", Vector3f(0, 0, 30), {MakeMaterial(shader, 2500)->GetInstanceID()});
  AddRenderer("glassNear", Vector3f(0, 0, 5), {MakeMaterial(shader, 2501)->GetInstanceID()});
  AddRenderer("wallNear", Vector3f(0, 0, 10), {MakeMaterial(shader, 2000)->GetInstanceID()});
  AddRenderer("background", Vector3f(0, 0, 3), {MakeMaterial(shader, 1000)->GetInstanceID()});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path * 10 + c.forwardRuns);
    // Takes back what AllowForward did in an earlier case; the last case depends on it.
    ApplyGraphicsCapsProfile("default");
    if (c.forwardRuns)
      AllowForward();
    Camera& camera = AddCamera(c.path);
    // GetRenderingPath gives the path after any fallback, not the one requested: the deferred
    // lighting case must report forward.
    EXPECT_EQ(c.combinerCache ? kRenderPathVertexLit : kRenderPathForward, camera.GetRenderingPath());
    m_Device.combinerCacheAtDraw.clear();
    // Render draws the nodes that the last Cull left on the camera, so culling has to come first.
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    // Opaque by queue; transparent by queue, then farthest first.
    const std::vector<std::string> expected{"background", "wallNear", "wallFar", "skybox",
                                            "glassFar",   "glassNear", "overlay"};
    // Queue outranks distance: "overlay" at 40 is the farthest transparent object and yet comes
    // last, since its queue is 3000. Within queue 2501 the distance decides, 20 before 5.
    EXPECT_EQ(expected, TakeDraws());
    // Every draw sets its world matrix, the vertex-lit loop the identity
    // before each object's lights as well.
    ASSERT_GE(m_Device.combinerCacheAtDraw.size(), 6u);
    // The expected vector takes its length from the recorded one, so the check is that all the
    // entries have the same value, not how many there are.
    EXPECT_EQ(std::vector<bool>(m_Device.combinerCacheAtDraw.size(), c.combinerCache), m_Device.combinerCacheAtDraw);
    // The loop that switches the cache on has to switch it off again, so that later drawing does
    // not inherit it.
    EXPECT_FALSE(IsCombinerCacheEnabled());
    // Removes this case's camera together with its game object, so the next case starts with a
    // single camera.
    DestroyObjectImmediate(&camera.GetGameObject());
  }
}

// With a tag, an object is drawn by the replacement's sub-shader whose tag value equals that of
// the object's own shader, and an object without a match is left out. With an empty tag the first
// sub-shader draws all of them.
TEST_F(RenderLoopTest, ReplacementDrawsByMatchingSubShaderAndDistanceIgnoringQueues)
{
  AllowForward();
  // Sub-shader 0 renders "Opaque" in one pass, sub-shader 1 "Transparent" in two.
  Shader* replacement = MakeShader(
    "Shader \"Test/Replace\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { Color (1,0,0,1) } } "
    "SubShader { Tags { \"RenderType\" = \"Transparent\" } Pass { Color (0,1,0,1) } Pass { Color (0,0,1,1) } } }");
  Shader* opaque = MakeTaggedShader("\"RenderType\" = \"Opaque\"");
  Shader* transparent = MakeTaggedShader("\"RenderType\" = \"Transparent\"");
  Shader* untagged = MakeTaggedShader("");
  Shader* other = MakeTaggedShader("\"RenderType\" = \"Grass\"");
  // The queues contradict the distances, for example the farthest object is in 3000 and the
  // nearest in 2000, behind one in 1000. Sorting by queue would therefore give a different list
  // from the expected one.
  AddRenderer("opaqueFar", Vector3f(0, 0, 30), {MakeMaterial(opaque, 3000)->GetInstanceID()});
  AddRenderer("transparentNear", Vector3f(0, 0, 5), {MakeMaterial(transparent, 2000)->GetInstanceID()});
  AddRenderer("opaqueNear", Vector3f(0, 0, 10), {MakeMaterial(opaque, 1000)->GetInstanceID()});
  AddRenderer("untagged", Vector3f(0, 0, 8), {MakeMaterial(untagged, 2100)->GetInstanceID()});
  AddRenderer("grass", Vector3f(0, 0, 9), {MakeMaterial(other, 2200)->GetInstanceID()});
  struct Case
  {
    const char* tag;
    std::vector<std::string> draws;
  };
  // With no tag the order is by distance alone: 5, 8, 9, 10, 30. With "RenderType" sub-shader 0
  // draws its objects first, then sub-shader 1, whose two passes list "transparentNear" twice;
  // "untagged" and "grass" match nothing. Neither list contains the skybox step.
  const Case cases[] = {
    {"", {"transparentNear", "untagged", "grass", "opaqueNear", "opaqueFar"}},
    {"RenderType", {"opaqueNear", "opaqueFar", "transparentNear", "transparentNear"}},
  };
  Camera& camera = AddCamera();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.tag);
    camera.SetReplacementShader(replacement, c.tag);
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    EXPECT_EQ(c.draws, TakeDraws());
  }

  // A replacement that names no live shader is no replacement.
  const int32_t gone = replacement->GetInstanceID();
  DestroyObjectById(gone);
  // Keeps TearDown from destroying the same shader a second time.
  m_Ids.erase(std::find(m_Ids.begin(), m_Ids.end(), gone));
  // Draws again from the nodes of the last Cull. The camera still has its replacement set, but the
  // shader is gone, so the normal loop runs.
  camera.Render(Camera::kRenderFlagSetTarget);
  // Ordinary queue order is back: 1000, 2000, 2100, 2200, then the skybox, then 3000.
  const std::vector<std::string> normal{"opaqueNear", "transparentNear", "untagged", "grass", "skybox", "opaqueFar"};
  EXPECT_EQ(normal, TakeDraws());
}

// The renderer is destroyed after culling has listed it and after the opaque objects are drawn, so
// the transparent pass meets a node whose renderer has gone.
TEST_F(RenderLoopTest, ARendererDestroyedInTheMiddleOfARenderIsNotDrawnAfterwards)
{
  AllowForward();
  Shader* shader = MakeTaggedShader("");
  AddRenderer("wall", Vector3f(0, 0, 10), {MakeMaterial(shader, 2000)->GetInstanceID()});
  FakeRenderer& doomed = AddRenderer("doomed", Vector3f(0, 0, 20), {MakeMaterial(shader, 3000)->GetInstanceID()});
  AddRenderer("glass", Vector3f(0, 0, 5), {MakeMaterial(shader, 3000)->GetInstanceID()});
  Camera& camera = AddCamera();
  camera.Cull(camera, false, false);
  // Between the passes, as a render-queue script would.
  static FakeRenderer* gDoomed = nullptr;
  static RenderTestScene* gObjects = nullptr;
  gDoomed = &doomed;
  gObjects = m_Objects.get();
  // Replaces the fixture's hook for this test. It runs between the opaque and the transparent
  // objects, which makes it a fixed point in the middle of a render.
  GetRenderLoopHooks().renderSkybox = [](Camera&) {
    gSkyboxLog->push_back("skybox");
    gObjects->DestroyRenderer(*gDoomed);
  };
  camera.Render(Camera::kRenderFlagSetTarget);
  EXPECT_EQ((std::vector<std::string>{"wall", "skybox", "glass"}), TakeDraws());
  // The node stays in the list with its renderer set to null instead of being removed. Records
  // point at nodes, so removing one would shift the others beneath them.
  ASSERT_EQ(3u, camera.GetVisibleNodes().size());
  EXPECT_EQ(1, std::count_if(camera.GetVisibleNodes().begin(), camera.GetVisibleNodes().end(),
                             [](const VisibleNode& node) { return node.renderer == nullptr; }));
}

// --- The forward loop -----------------------------------------------------------------------

namespace
{
// Has no forward pass, so the forward loop has to fall back to it as a vertex-lit sub-shader; both
// passes are usable for an object without a lightmap.
const char* const kVertexAndAlways =
  "Shader \"Test/VertexAlways\" { SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"Always\" } Color (1,1,1,1) } } }";
// Offers the same lightmapped pass in two encodings, of which the loop must pick one.
const char* const kLightmappedVertexLit =
  "Shader \"Test/VertexLM\" { SubShader { Pass { Tags { \"LightMode\" = \"VertexLM\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"VertexLMRGBM\" } Color (1,1,1,1) } } }";
// The second pass needs additive lights; it also serves as a shader without any vertex-lit
// sub-shader.
const char* const kBaseAndAdd =
  "Shader \"Test/BaseAdd\" { SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ForwardAdd\" } Color (1,1,1,1) } } }";
// The first pass has no LightMode tag and is reported as mode 0, just like one tagged "Always".
const char* const kAlwaysAndBase =
  "Shader \"Test/AlwaysBase\" { SubShader { Pass { Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"ForwardBase\" } Color (1,1,1,1) } } }";

// Logs its key into the draw log when the loop reaches it.
class LoggingQueueCallback : public RenderQueueCallback
{
public:
  // Keeps a reference to the log, so the log must outlive the callback.
  explicit LoggingQueueCallback(std::vector<std::string>& log) : m_Log(log) {}
  void RenderAtQueue(int32_t queue) override { m_Log.push_back("callback" + std::to_string(queue)); }

private:
  std::vector<std::string>& m_Log;
};

// (light mode, first-pass bit, several-passes bit) of each entry, in order.
std::vector<std::string> PassesOf(const ForwardRenderLoop& loop)
{
  // Writes an entry as object:pass, its mode and its flags, for example "0:1 mode 3 first". In the
  // cases below mode 0 is Always or untagged, 1 Vertex, 2 VertexLM, 3 VertexLMRGBM and 4
  // ForwardBase.
  std::vector<std::string> passes;
  for (const RenderPassEntry& entry : loop.GetPasses())
    passes.push_back(std::to_string(entry.objectIndex) + ":" + std::to_string(entry.passKey & kForwardPassIndexMask) +
                     " mode " + std::to_string((entry.passKey & kForwardLightModeMask) >> kForwardLightModeShift) +
                     ((entry.passKey & kForwardFirstPassBit) != 0 ? " first" : "") +
                     ((entry.passKey & kForwardSeveralPassesBit) != 0 ? " several" : ""));
  return passes;
}
}

TEST_F(RenderLoopTest, TheForwardLoopDrawsTheUsablePassesOfEachObject)
{
  AllowForward();
  struct Case
  {
    const char* name;
    const char* shader;
    bool lightmapped;
    int32_t textureUnits;
    bool rgbm;
    std::vector<std::string> passes;
  };
  // The RGBM pass is taken when the caps allow it and there are at least three texture units. With
  // two units, or with four but no RGBM support, the plain VertexLM pass is taken instead. A pass
  // drawn alone is "first" but not "several".
  const Case cases[] = {
    // No forward sub-shader: the vertex-lit one, both of its passes.
    {"vertex and always", kVertexAndAlways, false, 2, true, {"0:0 mode 1 first several", "0:1 mode 0 several"}},
    {"rgbm on three units", kLightmappedVertexLit, true, 3, true, {"0:1 mode 3 first"}},
    {"two units", kLightmappedVertexLit, true, 2, true, {"0:0 mode 2 first"}},
    {"no rgbm support", kLightmappedVertexLit, true, 4, false, {"0:0 mode 2 first"}},
    // No additive light: the additive pass is skipped.
    {"base without additive lights", kBaseAndAdd, false, 2, true, {"0:0 mode 4 first"}},
  };
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    GetGraphicsCaps().maxTexUnits = c.textureUnits;
    GetGraphicsCaps().hasRGBMLightmapsInFixedFunction = c.rgbm;
    FakeRenderer& renderer = AddRenderer(c.name, Vector3f(0, 0, 5), {MakeMaterial(MakeShader(c.shader), 2000)->GetInstanceID()});
    // An index of -1 marks the object as not lightmapped.
    renderer.SetLightmapIndex(c.lightmapped ? 0 : -1);
    VisibleNodes nodes{NodeOf(renderer)};
    loop.Prepare(false);
    BuildRenderObjectLists(loop, nodes);
    loop.forwardLoop->Run(loop, loop.opaque, true, false, false);
    EXPECT_EQ(c.passes, PassesOf(*loop.forwardLoop));
    // Each listed pass must lead to exactly one draw.
    EXPECT_EQ(c.passes.size(), TakeDraws().size());
  }
}

TEST_F(RenderLoopTest, TheForwardLoopOrdersFirstPassesFirstAndTransparentObjectsFarToNear)
{
  AllowForward();
  Shader* twoPasses = MakeShader(kAlwaysAndBase);
  Shader* onePass = MakeTaggedShader("");
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();

  // Opaque: every first pass of the queue, nearest first, before any second pass.
  Material* opaque = MakeMaterial(twoPasses, 2000);
  // Added and listed first although it is farther away, so the sort has to move it: it is object
  // 0, and "near" is object 1.
  FakeRenderer& far = AddRenderer("far", Vector3f(0, 0, 20), {opaque->GetInstanceID()});
  FakeRenderer& near = AddRenderer("near", Vector3f(0, 0, 5), {opaque->GetInstanceID()});
  VisibleNodes opaqueNodes{NodeOf(far), NodeOf(near)};
  loop.Prepare(false);
  BuildRenderObjectLists(loop, opaqueNodes);
  loop.forwardLoop->Run(loop, loop.opaque, true, false, false);
  // The first-pass flag outranks distance: pass 0 of both objects comes before pass 1 of either,
  // and the nearer object leads within each group.
  EXPECT_EQ((std::vector<std::string>{"1:0 mode 0 first several", "0:0 mode 0 first several", "1:1 mode 4 several",
                                      "0:1 mode 4 several"}),
            PassesOf(*loop.forwardLoop));
  EXPECT_EQ((std::vector<std::string>{"near", "far", "near", "far"}), TakeDraws());

  // Transparent: farthest first; at one distance the lightmap, then the
  // material decide, whatever the list order.
  Material* first = MakeMaterial(onePass, 3000);
  Material* second = MakeMaterial(onePass, 3000);
  // Ties between materials are settled by instance id, and creation order does not promise rising
  // ids, so the two are swapped if needed to make "first" the lower one.
  if (first->GetInstanceID() > second->GetInstanceID())
    std::swap(first, second);
  FakeRenderer& glassNear = AddRenderer("glassNear", Vector3f(0, 0, 4), {first->GetInstanceID()});
  FakeRenderer& tieSecond = AddRenderer("tieSecond", Vector3f(0, 0, 10), {second->GetInstanceID()});
  FakeRenderer& tieFirst = AddRenderer("tieFirst", Vector3f(0, 0, 10), {first->GetInstanceID()});
  FakeRenderer& tieLightmapped = AddRenderer("tieLightmapped", Vector3f(0, 0, 10), {second->GetInstanceID()});
  // Uses the higher material id yet must be drawn ahead of both other ties, which shows that the
  // lightmap is compared before the material.
  tieLightmapped.SetLightmapIndex(3);
  FakeRenderer& glassFar = AddRenderer("glassFar", Vector3f(0, 0, 30), {second->GetInstanceID()});
  // "tieSecond" is listed ahead of "tieFirst", so keeping the list order on equal distances would
  // fail.
  VisibleNodes transparentNodes{NodeOf(glassNear), NodeOf(tieSecond), NodeOf(tieFirst), NodeOf(tieLightmapped),
                                NodeOf(glassFar)};
  loop.Prepare(false);
  BuildRenderObjectLists(loop, transparentNodes);
  loop.forwardLoop->Run(loop, loop.transparent, false, false, false);
  EXPECT_EQ((std::vector<std::string>{"glassFar", "tieLightmapped", "tieFirst", "tieSecond", "glassNear"}),
            TakeDraws());
}

TEST_F(RenderLoopTest, TheForwardLoopBatchesObjectsWhoseLodFadesDifferByLessThanASixteenth)
{
  AllowForward();
  const int32_t material = MakeMaterial(MakeTaggedShader(""), 2000)->GetInstanceID();
  FakeRenderer& a = AddRenderer("a", Vector3f(0, 0, 5), {material});
  FakeRenderer& b = AddRenderer("b", Vector3f(0, 0, 6), {material});
  struct Case
  {
    float fadeB;
    size_t passSetUps;
  };
  // Object "a" has a fade of 0.5. A fade of 0.55 differs by 0.05, below 0.0625, and shares its
  // batch; 0.6 differs by 0.1 and needs a second set-up.
  const Case cases[] = {{0.55f, 1}, {0.6f, 2}};
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.fadeB);
    VisibleNodes nodes{NodeOf(a, 0.5f), NodeOf(b, c.fadeB)};
    loop.Prepare(false);
    BuildRenderObjectLists(loop, nodes);
    // Throws away the calls recorded so far, so the count below covers this run alone.
    m_Device.TakeCalls();
    loop.forwardLoop->Run(loop, loop.opaque, true, false, false);
    // A pass that ignores lights turns the device's lights off once per batch.
    EXPECT_EQ(c.passSetUps, m_Device.CountCalls("DisableLights"));
    // Batching saves set-up, not draws: both objects are drawn in either case.
    EXPECT_EQ(2u, TakeDraws().size());
  }
}

TEST_F(RenderLoopTest, APropertyBlockTintsItsOwnDrawAndNeverTheSharedMaterial)
{
  AllowForward();
  // The pass takes its colour from _Color, so whichever value is in force when the pass is set up
  // shows in the device's SetColor call.
  Material* material = MakeMaterial(MakeShader("Shader \"Test/Tinted\" { Properties { _Color (\"Tint\", Color) = (1,1,1,1) } "
                                               "SubShader { Pass { Color [_Color] } } }"),
                                    2000);
  const FastPropertyName color("_Color");
  material->SetColor(color, ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
  // The distances 5, 6 and 7 fix the drawing order, with the tinted object between two that use
  // the material's own values.
  FakeRenderer& plain = AddRenderer("plain", Vector3f(0, 0, 5), {material->GetInstanceID()});
  FakeRenderer& tinted = AddRenderer("tinted", Vector3f(0, 0, 6), {material->GetInstanceID()});
  FakeRenderer& after = AddRenderer("after", Vector3f(0, 0, 7), {material->GetInstanceID()});
  MaterialPropertyBlock block;
  const float tint[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  block.AddVector(color, tint);
  tinted.SetCustomProperties(&block);
  Camera& camera = AddCamera();
  RenderLoop& loop = camera.GetRenderLoop();
  VisibleNodes nodes{NodeOf(plain), NodeOf(tinted), NodeOf(after)};
  // The colours the passes set on the device, in drawing order.
  auto drawnColors = [&] {
    // Rebuilds the lists on each call, so a change to a renderer's property block takes effect in
    // the next run.
    loop.Prepare(false);
    BuildRenderObjectLists(loop, nodes);
    m_Device.TakeCalls();
    loop.forwardLoop->Run(loop, loop.opaque, true, false, false);
    EXPECT_EQ((std::vector<std::string>{"plain", "tinted", "after"}), TakeDraws());
    std::vector<std::string> colors;
    // The calls are taken after the run and filtered by prefix, which leaves one line per colour
    // set-up, not one per object.
    for (const std::string& call : m_Device.TakeCalls())
      if (call.rfind("SetColor", 0) == 0)
        colors.push_back(call);
    return colors;
  };
  const std::string red = "SetColor [1 0 0 1]";

  EXPECT_EQ((std::vector<std::string>{red, "SetColor [0.25 0.5 0.75 1]", red}), drawnColors())
    << "the object after the block draws with a fresh set-up of the material's own values";
  EXPECT_EQ(ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f), material->GetColor(color)) << "the shared material never changes";

  // The next frame without the block: no trace of the tint (one batch).
  tinted.SetCustomProperties(nullptr);
  // Without the block the three objects have equal state and share one batch, so the colour is set
  // a single time.
  EXPECT_EQ((std::vector<std::string>{red}), drawnColors());
}

TEST_F(RenderLoopTest, QueueCallbacksRunBetweenQueuesOncePerPassAndNotWhenSkipped)
{
  AllowForward();
  Shader* shader = MakeTaggedShader("");
  LoggingQueueCallback opaqueCallback(m_Log);
  LoggingQueueCallback halo(m_Log);
  // Each callback is registered under a queue number and is expected just before the first object
  // of that queue: one in the opaque range, one in the transparent range.
  m_Manager->AddRenderQueueCallback(opaqueCallback, 2000);
  m_Manager->AddRenderQueueCallback(halo, 3000);
  AddRenderer("wall", Vector3f(0, 0, 10), {MakeMaterial(shader, 2000)->GetInstanceID()});
  // Queue 2999 is the last one before the second callback, so "glass" must still be drawn ahead of
  // it.
  AddRenderer("glass", Vector3f(0, 0, 8), {MakeMaterial(shader, 2999)->GetInstanceID()});
  FakeRenderer& overlay = AddRenderer("overlay", Vector3f(0, 0, 9), {MakeMaterial(shader, 3000)->GetInstanceID()});
  Camera& camera = AddCamera();
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  // Each before the first object of its own queue; the opaque one is not
  // walked again by the transparent pass.
  EXPECT_EQ((std::vector<std::string>{"callback2000", "wall", "skybox", "glass", "callback3000", "overlay"}),
            TakeDraws());

  // With nothing drawn past queue 2999 the closing walk still reaches it.
  m_Objects->DestroyRenderer(overlay);
  // Culls again so that the destroyed overlay is no longer among the visible nodes.
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  EXPECT_EQ((std::vector<std::string>{"callback2000", "wall", "skybox", "glass", "callback3000"}), TakeDraws());

  VisibleNodes none;
  // With no visible nodes and the last argument true, the loop still reaches the skybox step but
  // runs neither callback.
  DoRenderLoop(camera.GetRenderLoop(), kRenderPathForward, none, true);
  EXPECT_EQ(std::vector<std::string>{"skybox"}, TakeDraws());
  // The callbacks are locals, while the manager outlives the test body, so they must be taken out
  // before they are destroyed. The checks above are EXPECT, not ASSERT, so a failure does not
  // return before this point.
  m_Manager->RemoveRenderQueueCallback(opaqueCallback);
  m_Manager->RemoveRenderQueueCallback(halo);
}

// --- The vertex-lit loop --------------------------------------------------------------------

namespace
{
// Sub-shader 0 draws lightmapped objects only; sub-shader 1 the others, in two passes.
const char* const kLightmappedOrPlain =
  "Shader \"Test/LightmappedOrPlain\" { SubShader { Pass { Tags { \"LightMode\" = \"VertexLM\" } Color (1,1,1,1) } } "
  "SubShader { Pass { Color (1,1,1,1) } Pass { Tags { \"LightMode\" = \"Vertex\" } Color (1,1,1,1) } } }";
// Pass 0 fits any object, pass 1 an unlightmapped one and pass 2 a lightmapped one, so the listed
// indices tell which kind the loop took the object for.
const char* const kAlwaysVertexVertexLM =
  "Shader \"Test/AlwaysVertexLM\" { SubShader { Pass { Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"Vertex\" } Color (1,1,1,1) } "
  "Pass { Tags { \"LightMode\" = \"VertexLM\" } Color (1,1,1,1) } } }";

// (pass index, first-pass bit, several-passes bit) of each entry, in order.
std::vector<std::string> VertexLitPassesOf(const VertexLitRenderLoop& loop)
{
  std::vector<std::string> passes;
  for (const RenderPassEntry& entry : loop.GetPasses())
  {
    passes.push_back(std::to_string(entry.objectIndex) + ":" + std::to_string(entry.passKey & kVertexLitPassIndexMask) +
                     ((entry.passKey & kVertexLitFirstPassBit) != 0 ? " first" : "") +
                     ((entry.passKey & kVertexLitSeveralPassesBit) != 0 ? " several" : ""));
    // The vertex-lit key holds nothing but the index and the two flags; a stray bit would
    // otherwise go unnoticed, since the text above leaves it out.
    EXPECT_EQ(0u, entry.passKey & ~(kVertexLitPassIndexMask | kVertexLitFirstPassBit | kVertexLitSeveralPassesBit));
  }
  return passes;
}

// Notes whether the combiner cache was on when the loop reached it.
class CombinerCacheProbe : public RenderQueueCallback
{
public:
  void RenderAtQueue(int32_t) override { cacheOnAtCallback.push_back(IsCombinerCacheEnabled()); }
  // One entry per callback run, so its length also tells how often the probe was reached.
  std::vector<bool> cacheOnAtCallback;
};

// Adds lightmap settings to the base fixture: index 0 has a texture, index 1 is an entry without
// one, and higher indices lie outside the list.
class VertexLitLoopTest : public RenderLoopTest
{
protected:
  void SetUp() override
  {
    // The base set-up comes first, so the device and the scene are in place before the texture is
    // created.
    RenderLoopTest::SetUp();
    m_Lightmap = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemDefault, kCreateObjectDefault));
    // Entry 0 has its texture, entry 1 names none.
    LightmapData entries[2];
    entries[0].m_Lightmap = PPtr<Texture2D>::FromInstanceID(m_Lightmap->GetInstanceID());
    (*m_Lightmaps)->SetLightmaps(entries, 2);
  }
  void TearDown() override
  {
    // The settings refer to the texture, so they are released before it, and both go before the
    // base fixture removes the device.
    m_Lightmaps.reset();
    DestroyObjectImmediate(m_Lightmap);
    RenderLoopTest::TearDown();
  }
  // Builds the camera's lists from nodes and runs the vertex-lit loop over one.
  void RunVertexLit(Camera& camera, VisibleNodes& nodes, bool opaque = true)
  {
    RenderLoop& loop = camera.GetRenderLoop();
    loop.Prepare(false);
    BuildRenderObjectLists(loop, nodes);
    // The range matches the list that is run: 0 to kQueueOpaqueLast for opaque, and from the next
    // queue on for transparent, so no queue falls into both.
    loop.queueMin = opaque ? 0 : kQueueOpaqueLast + 1;
    loop.queueMax = opaque ? kQueueOpaqueLast : kQueueTransparentLast;
    loop.vertexLitLoop->Run(loop, opaque ? loop.opaque : loop.transparent, opaque, false);
  }

  Texture2D* m_Lightmap = nullptr;
  // Held by pointer so that TearDown can end its life before the texture is destroyed.
  std::unique_ptr<ScopedManager<LightmapSettings>> m_Lightmaps =
    std::make_unique<ScopedManager<LightmapSettings>>(kLightmapSettingsSlot);
};
}

TEST_F(VertexLitLoopTest, EachObjectDrawsTheUsablePassesOfItsVertexLitSubShader)
{
  struct Case
  {
    const char* name;
    const char* shader;
    int32_t lightmapIndex;
    bool rgbm;
    std::vector<std::string> passes;
  };
  // An object counts as lightmapped here when its index leads to an entry that has a texture.
  // Index 1 has no texture and 7 is past the two entries, so both objects take the unlightmapped
  // sub-shader with its two passes.
  const Case cases[] = {
    {"lightmap present", kLightmappedOrPlain, 0, false, {"0:0 first"}},
    // The forward loop would take it as lightmapped; here it draws unlightmapped.
    {"lightmap texture missing", kLightmappedOrPlain, 1, false, {"0:0 first several", "0:1 several"}},
    {"index past the lightmaps", kLightmappedOrPlain, 7, false, {"0:0 first several", "0:1 several"}},
    {"no vertex-lit sub-shader", kBaseAndAdd, -1, false, {}},
    // No sub-shader can show the lightmap: drawn as an unlightmapped object, not lost.
    {"lightmapped, no lightmapped sub-shader", kVertexAndAlways, 0, false, {"0:0 first several", "0:1 several"}},
    {"lightmapped without rgbm", kAlwaysVertexVertexLM, 0, false, {"0:0 first several", "0:2 several"}},
    {"unlit", kAlwaysVertexVertexLM, -1, false, {"0:0 first several", "0:1 several"}},
    // With RGBM the lightmapped pass would be VertexLMRGBM, which this shader lacks.
    {"lightmapped with rgbm", kAlwaysVertexVertexLM, 0, true, {"0:0 first"}},
  };
  Camera& camera = AddCamera(kRenderPathVertexLit);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Four texture units are enough for either encoding, so the RGBM support flag alone decides
    // between them.
    GetGraphicsCaps().maxTexUnits = 4;
    GetGraphicsCaps().hasRGBMLightmapsInFixedFunction = c.rgbm;
    FakeRenderer& renderer = AddRenderer(c.name, Vector3f(0, 0, 5), {MakeMaterial(MakeShader(c.shader), 2000)->GetInstanceID()});
    renderer.SetLightmapIndex(c.lightmapIndex);
    VisibleNodes nodes{NodeOf(renderer)};
    RunVertexLit(camera, nodes);
    EXPECT_EQ(c.passes, VertexLitPassesOf(*camera.GetRenderLoop().vertexLitLoop));
    // A shader without a vertex-lit sub-shader yields no passes and no draws, instead of falling
    // back to something else.
    EXPECT_EQ(c.passes.size(), TakeDraws().size());
  }
}

TEST_F(VertexLitLoopTest, StaticBatchesSortAscendingHereAndDescendingInTheForwardLoop)
{
  Material* material = MakeMaterial(MakeTaggedShader(""), 2000);
  dynamic_array<RenderObjectData> list;
  // Static batch numbers by object index: object 0 has batch 3, object 1 has 0, object 2 has 1 and
  // object 3 has 2. The other fields are equal for all, so after the first-pass flag the batch
  // decides.
  const int32_t batches[] = {3, 0, 1, 2};
  for (const int32_t batch : batches)
    list.push_back(RenderObjectData{material, 2000, 0, 0, 255, batch, -4.0f, 0.0f, nullptr, material->GetShader()});
  // Later passes keep the first-pass rule ahead of the batch.
  const dynamic_array<RenderPassEntry> entries{{0, kVertexLitFirstPassBit}, {1, kVertexLitFirstPassBit}, {2, 1u},
                                               {3, kVertexLitFirstPassBit}};
  const dynamic_array<RenderPassEntry> forwardEntries{{0, kForwardFirstPassBit}, {1, kForwardFirstPassBit}, {2, 1u},
                                                      {3, kForwardFirstPassBit}};
  RenderPassSortScratch scratch;
  auto order = [&](const RenderPassOrder& loopOrder, dynamic_array<RenderPassEntry> sorted, bool opaque) {
    // The entries arrive by value, so the sort works on a copy and the same input can be used for
    // another order.
    SortRenderPasses(loopOrder, list, opaque, sorted, scratch);
    std::vector<int32_t> objects;
    for (const RenderPassEntry& entry : sorted)
      objects.push_back(entry.objectIndex);
    return objects;
  };
  // Among the first passes the batches rise 0, 2, 3, which gives objects 1, 3, 0. Object 2 has
  // batch 1 but is a later pass, so it goes last.
  EXPECT_EQ((std::vector<int32_t>{1, 3, 0, 2}), order(kVertexLitPassOrder, entries, true));
  // The same first passes with batches falling 3, 2, 0 give 0, 3, 1, and the later pass of object
  // 2 is still last.
  EXPECT_EQ((std::vector<int32_t>{0, 3, 1, 2}), order(kForwardPassOrder, forwardEntries, true));
  EXPECT_EQ((std::vector<int32_t>{1, 3, 0, 2}), order(kVertexLitPassOrder, entries, false))
    << "equal distances: the same criteria decide";
}

TEST_F(VertexLitLoopTest, BatchStatesCompareLightListsAndTheSharedTolerances)
{
  // Made-up addresses that must not be dereferenced; they work because the comparison looks at the
  // pointers and not at the lights.
  Light* const lights[] = {reinterpret_cast<Light*>(uintptr_t(16)), reinterpret_cast<Light*>(uintptr_t(32))};
  // A light list is a header with its light pointers directly behind it in memory. This struct
  // supplies that layout, so a pointer to the list member also gives access to the lights that
  // follow.
  struct ListStorage
  {
    VertexLitLightList list;
    Light* lights[2];
  };
  const ListStorage two{{2, 0}, {lights[0], lights[1]}};
  // Same contents at another address: it must count as equal, which comparing the list pointers
  // alone would not give.
  const ListStorage sameTwo{{2, 0}, {lights[0], lights[1]}};
  const ListStorage swapped{{2, 0}, {lights[1], lights[0]}};
  const ListStorage one{{1, 0}, {lights[0], nullptr}};
  const VertexLitBatchState base{RenderBatchState{1, 0, 1.0f, 0.5f, nullptr, nullptr, 0, 0, 255, Vector4f(1, 1, 0, 0)},
                                 &two.list};
  struct Case
  {
    const char* name;
    void (*change)(VertexLitBatchState&, const VertexLitLightList*);
    const VertexLitLightList* lights;
    bool equal;
  };
  // Lists match when they hold the same lights in the same order; a list and no list differ. The
  // rows with a null list leave vertexLights alone and change the base state, which follows the
  // loops' fade tolerance of 1/16.
  const Case cases[] = {
    {"same lights elsewhere", [](VertexLitBatchState& s, const VertexLitLightList* l) { s.vertexLights = l; }, &sameTwo.list, true},
    {"other order", [](VertexLitBatchState& s, const VertexLitLightList* l) { s.vertexLights = l; }, &swapped.list, false},
    {"fewer lights", [](VertexLitBatchState& s, const VertexLitLightList* l) { s.vertexLights = l; }, &one.list, false},
    {"no list", [](VertexLitBatchState& s, const VertexLitLightList* l) { s.vertexLights = l; }, nullptr, false},
    {"fade within 1/16", [](VertexLitBatchState& s, const VertexLitLightList*) { s.base.lodFade += 0.06f; }, nullptr, true},
    {"fade past 1/16", [](VertexLitBatchState& s, const VertexLitLightList*) { s.base.lodFade += 0.07f; }, nullptr, false},
    {"scale past 1e-6", [](VertexLitBatchState& s, const VertexLitLightList*) { s.base.invScale += 1e-5f; }, nullptr, false},
    {"lightmap", [](VertexLitBatchState& s, const VertexLitLightList*) { s.base.lightmapIndex = 0; }, nullptr, false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    VertexLitBatchState next = base;
    c.change(next, c.lights);
    EXPECT_EQ(c.equal, base.Equals(next));
  }
}

TEST_F(VertexLitLoopTest, ALightmapChangeInvalidatesTheCombinerCacheWhichIsOffWhileCallbacksRun)
{
  const int32_t material = MakeMaterial(MakeTaggedShader(""), 2000)->GetInstanceID();
  // A second queue, so that the callback registered at 2400 runs in the middle of the loop, with
  // drawing before and after it.
  const int32_t later = MakeMaterial(MakeTaggedShader(""), 2400)->GetInstanceID();
  FakeRenderer& lit = AddRenderer("lit", Vector3f(0, 0, 5), {material});
  lit.SetLightmapIndex(0);
  FakeRenderer& litToo = AddRenderer("litToo", Vector3f(0, 0, 6), {material});
  litToo.SetLightmapIndex(0);
  FakeRenderer& plain = AddRenderer("plain", Vector3f(0, 0, 7), {material});
  FakeRenderer& last = AddRenderer("last", Vector3f(0, 0, 8), {later});
  CombinerCacheProbe probe;
  m_Manager->AddRenderQueueCallback(probe, 2400);
  Camera& camera = AddCamera(kRenderPathVertexLit);
  // The nodes are shuffled; after sorting, the two lightmapped objects are neighbours, which is
  // why "litToo" needs no further invalidation.
  VisibleNodes nodes{NodeOf(plain), NodeOf(lit), NodeOf(last), NodeOf(litToo)};
  m_Device.TakeCalls();
  m_Device.combinerCacheAtDraw.clear();
  RunVertexLit(camera, nodes);
  EXPECT_EQ((std::vector<std::string>{"lit", "litToo", "plain", "last"}), TakeDraws());
  // Once at the start of the run, then at the first object's lightmap (none
  // before it) and at the change from lightmap 0 to none; not for "litToo"
  // nor for the later queue, whose lightmap is unchanged.
  EXPECT_EQ(3u, m_Device.CountCalls("InvalidateCombinerCache"));
  // A callback may draw with its own state, so the cache is off while it runs. The single entry
  // also shows that the probe ran once.
  EXPECT_EQ(std::vector<bool>{false}, probe.cacheOnAtCallback);
  // "last" is drawn after the callback, so this also proves that the cache is switched on again
  // once the callback returns.
  EXPECT_EQ(std::vector<bool>(m_Device.combinerCacheAtDraw.size(), true), m_Device.combinerCacheAtDraw);
  EXPECT_FALSE(IsCombinerCacheEnabled());
  // The probe is a local and must leave the manager's list before it is destroyed.
  m_Manager->RemoveRenderQueueCallback(probe);
}
