// The mesh, mesh filter, skinned mesh, static batching, renderer, projector,
// skybox, lens flare, trail and line renderer bindings as scripts see them:
// real C# calls every bound member, and the test reads back what reached the
// engine objects, what was logged and what was raised.
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Export/MeshBindings.h"
#include "Runtime/Export/RendererBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Runtime/Filters/Mesh/MeshBatchServices.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Shaders/CurrentPassState.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
const char kMeshTestShader[] = "Shader \"Test/MeshBindings\" { SubShader { Pass { Color (1,0,0,1) } } }";

// Classes whose objects the scripts make; what a test leaves is destroyed.
const int32_t kMeshTestClasses[] = {GameObject::kClassID, Mesh::kClassID, Material::kClassID, Shader::kClassID};

// Fixture for tests that call static C# methods of one script class and then look at the native
// objects. The engine draws to a recording device and finds its shader through a script mapper
// made here. Objects of the classes in kMeshTestClasses that a test makes need no clean-up of
// their own: TearDown destroys those whose ids are not in m_Before.
class MeshBindings : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so the failure has to
    // be asked for here before going on.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "MeshFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    InitVertexStreamLayouts();
    // Taken before the mapper and the shader are made. The shader therefore counts as the test's
    // own and is swept in TearDown; the mapper's class is not in kMeshTestClasses, so it is
    // deleted by hand.
    m_Before = LiveIds();
    Object* mapper = CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemDefault, kCreateObjectDefault);
    m_Mapper = static_cast<ScriptMapper*>(mapper);
    SetManagerInSlot(kScriptMapperSlot, m_Mapper);
    m_Shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Shader->SetScript(kMeshTestShader);
    m_Mapper->AddShader(m_Shader, m_Shader->GetScriptName().c_str());
  }
  void TearDown() override
  {
    // The order of kMeshTestClasses matters: game objects go first with their components, then
    // meshes and materials, and the shader last, so a user goes before what it uses.
    for (int32_t classID : kMeshTestClasses)
    {
      dynamic_array<int32_t> ids(kMemTempAlloc);
      CollectObjectIdsOfClass(classID, &ids, true);
      for (int32_t id : ids)
      {
        // Looked up again by id instead of keeping pointers, because an object in the list may
        // already have gone with one destroyed earlier in this loop. Ids that were live before the
        // test are left alone.
        Object* object = m_Before.count(id) == 0 ? FindObjectById(id) : nullptr;
        if (object == nullptr)
          continue;
        if (classID == GameObject::kClassID)
          DestroyObjectImmediate(object);
        else
          DestroyObjectById(id);
      }
    }
    Shader::CleanupShaders();
    // The slot is emptied before the mapper is deleted, so that it never points at a freed
    // manager. Likewise the device is unset before m_Device, which owns it, dies with the fixture.
    SetManagerInSlot(kScriptMapperSlot, nullptr);
    DeleteObject(m_Mapper);
    SetGfxDevice(nullptr);
    LoadedScriptsTest::TearDown();
  }

  static std::set<int32_t> LiveIds()
  {
    std::set<int32_t> ids;
    for (int32_t classID : kMeshTestClasses)
    {
      dynamic_array<int32_t> found(kMemTempAlloc);
      CollectObjectIdsOfClass(classID, &found, true);
      ids.insert(found.begin(), found.end());
    }
    return ids;
  }

  // Makes the material from the fixture's shader, so SetUp must have run. The caller gets a
  // reference and owns nothing; the sweep in TearDown destroys it.
  Material& NewMaterial(const char* name)
  {
    Material* material = Material::CreateMaterial(*m_Shader, 0);
    material->SetName(name);
    return *material;
  }

  // Arguments follow Mono's calling rule: a managed object is passed as its own pointer, a value
  // type as the address of the value. Hence calls such as {quad, &count}, where count must be a
  // local that outlives the call.
  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  MonoObject* CallObject(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticObject(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  template<class T>
  static T* NativeOf(MonoObject* wrapper)
  {
    // The cast is unchecked; it relies on asking for T's own class id. The result can be null, as
    // for a wrapper whose native object was destroyed.
    return static_cast<T*>(ResolveWrapperObject(wrapper, T::kClassID));
  }
  // A script-built quad mesh, its wrapper and its native mesh.
  Mesh& ScriptQuad(MonoObject*& wrapper)
  {
    wrapper = CallObject("Quad");
    Mesh* mesh = NativeOf<Mesh>(wrapper);
    // EXPECT and not ASSERT, because the fatal form returns without a value and compiles only in
    // functions that return void.
    EXPECT_NE(nullptr, mesh);
    return *mesh;
  }

  MonoClass* m_Fixtures = nullptr;
  std::unique_ptr<RecordingGfxDevice> m_Device;
  // Ids of the objects that were live before this test, which TearDown must not touch.
  std::set<int32_t> m_Before;
  ScriptMapper* m_Mapper = nullptr;
  Shader* m_Shader = nullptr;
};
}

// One script method runs through the mesh members and reports them as text, with a bar between
// groups. The numbers can be checked against the quad: the bounds (0.5 0.5 0)(0.5 0.5 0) are
// centre and half size of a unit square, 9 indices are the 3 and 6 of the two submeshes, and the
// combined 8 and 12 are twice the quad's 4 vertices and 6 indices.
TEST_F(MeshBindings, ScriptsBuildReadAndCombineMeshes)
{
  LogCapture log;
  EXPECT_EQ("count 4 normals 0 colors 0 colors32 0 weights 0 poses 0"
            "|(1 1 0) (0 0 -1) w -1 uv 1 uv2 0.25 c32 0 0 255 255 c True"
            "|weights 4 bone 1 poses 2"
            "|bounds (0.5 0.5 0)(0.5 0.5 0) set (2 2 2) normal z 1 optimized 6"
            "|sub 2 True 3 6 all 9 strip True 4 4 direct True 3"
            "|combined 8 12 1 (6 1 0) split 2 unmoved (1 1 0)"
            "|cleared 0 0 0",
            Call("MeshMembers"));
  // The capture was opened before the call, so this also proves that none of the mesh calls logged
  // a complaint on the way.
  EXPECT_EQ(std::vector<std::string>{}, log.Take());
}

TEST_F(MeshBindings, FiltersShareOrCopyTheirMeshAndSkinnedRenderersKeepBonesAndBounds)
{
  MonoObject* quad = nullptr;
  ScriptQuad(quad);
  // The component names are a variable argument list that ends at the nullptr. Only a Transform is
  // asked for here, so the filter and the skinned renderer have to be added by the script.
  GameObject& object = CreateGameObject("Filtered", "Transform", nullptr);
  MonoObject* go = ObjectToScriptObject(&object);
  EXPECT_EQ("shared True True own True True True 4 back True"
            "|skin True bones 3 True True True Bone2 True (1 2 3)(1 1 1) none True",
            Call("FilterAndSkinMembers", {go, quad}));
}

// A filter's set_mesh resolves its argument as a mesh; set_sharedMesh keeps
// the id as the wrapper holds it, and the typed reference reads another
// class as no mesh.
TEST_F(MeshBindings, AFilterGivenAnObjectThatIsNotAMeshHasNoMesh)
{
  MonoObject* quad = nullptr;
  Mesh& mesh = ScriptQuad(quad);
  GameObject& object = CreateGameObject("Filtered", "Transform", "MeshFilter", nullptr);
  MeshFilter& filter = *static_cast<MeshFilter*>(FindComponentOfClass(object, MeshFilter::kClassID));
  MonoObject* wrapper = ObjectToScriptObject(&filter);
  Material& material = NewMaterial("NotAMesh");
  MonoObject* notAMesh = ObjectToScriptObject(&material);

  MeshFilter_set_mesh(wrapper, quad);
  // The real mesh is set first so that the 0 after the next call shows the reference being
  // cleared, not one that was never set. Ids are compared because a typed reference that holds a
  // material's id gives no mesh pointer to compare.
  EXPECT_EQ(mesh.GetInstanceID(), filter.GetSharedMesh().GetInstanceID());
  MeshFilter_set_mesh(wrapper, notAMesh);
  EXPECT_EQ(0, filter.GetSharedMesh().GetInstanceID());
  MeshFilter_set_sharedMesh(wrapper, notAMesh);
  EXPECT_EQ(material.GetInstanceID(), filter.GetSharedMesh().GetInstanceID());
  EXPECT_EQ(nullptr, MeshFilter_get_sharedMesh(wrapper));
}

// Vertex arrays of 65,536 or more are refused before self is looked at;
// triangle setters refuse what the mesh refuses, with its text.
TEST_F(MeshBindings, OversizedVertexArraysAndBadTrianglesChangeNothing)
{
  MonoObject* quad = nullptr;
  Mesh& mesh = ScriptQuad(quad);
  MonoObject* gone = nullptr;
  // The second quad is made only to lose its native mesh. The wrapper in gone stays a valid
  // managed object with nothing behind it.
  DestroyObjectById(ScriptQuad(gone).GetInstanceID());
  // The text speaks of 65000, but the boundary the rows pin down is 65,535 accepted and 65,536
  // refused.
  const char kTooLarge[] = "Mesh.vertices is too large. A mesh may not have more than 65000 vertices.";
  // The rows share one mesh and run in order: the first leaves it with 65,535 vertices, and each
  // later row expects that count unchanged. Rows with withMesh false call through the destroyed
  // wrapper instead, where 65,536 vertices give the size message but 3 get as far as the null
  // reference.
  struct VertexCase
  {
    int32_t count;
    bool withMesh;
    const char* raised;
    uint32_t vertices;
    size_t logged;
  } vertexCases[] = {
    {65535, true, "none", 65535, 0},
    {65536, true, "none", 65535, 1},
    {100000, true, "none", 65535, 1},
    {65536, false, "none", 65535, 1},  // refused before the destroyed mesh is looked at
    {3, false, "NullReferenceException:", 65535, 0},
  };
  for (const VertexCase& c : vertexCases)
  {
    SCOPED_TRACE(c.count);
    // A new capture for each row, so a message is counted only against the row that caused it.
    LogCapture log;
    // Copied because the argument list takes plain void pointers and c is const.
    int32_t count = c.count;
    EXPECT_EQ(c.raised, Call("SetVertices", {c.withMesh ? quad : gone, &count}));
    EXPECT_EQ(c.vertices, mesh.GetVertexCount());
    EXPECT_EQ(c.logged, CountMessagesContaining(log.Take(), kTooLarge));
  }

  MonoObject* indexed = nullptr;
  Mesh& triangles = ScriptQuad(indexed);
  triangles.SetSubMeshCount(3);
  int32_t six = 6;
  // The mesh had been given three submeshes, and setting all triangles leaves one. That is why, in
  // the rows below, submesh 0 is in bounds and submesh 1 is not.
  EXPECT_EQ("1", Call("SetAllTriangles", {indexed, &six}));
  struct TriangleCase
  {
    int32_t count;
    int32_t submesh;
    const char* result;
    const char* logged;
  } triangleCases[] = {
    {3, 0, "True", nullptr},
    {4, 0, "False", "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."},
    {3, 1, "False", "Failed setting triangles. Submesh index is out of bounds."},
    {3, -1, "False", "Failed setting triangles. Submesh index is out of bounds."},
  };
  for (const TriangleCase& c : triangleCases)
  {
    SCOPED_TRACE(c.count);
    SCOPED_TRACE(c.submesh);
    LogCapture log;
    int32_t count = c.count;
    int32_t submesh = c.submesh;
    EXPECT_EQ(c.result, Call("SetTriangles", {indexed, &count, &submesh}));
    const std::vector<std::string> messages = log.Take();
    // The total is checked as well as the text, so a refusal logs its one message and nothing
    // else, and the accepted row logs nothing.
    EXPECT_EQ(c.logged != nullptr ? 1u : 0u, messages.size()) << testing::PrintToString(messages);
    if (c.logged != nullptr)
    {
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.logged)) << testing::PrintToString(messages);
    }
  }
}

TEST_F(MeshBindings, RenderersKeepMaterialSlotsShadowsLightmapsAndProbes)
{
  Material& a = NewMaterial("A");
  Material& b = NewMaterial("B");
  GameObject& object = CreateGameObject("Rendered", "Transform", "MeshFilter", "MeshRenderer", nullptr);
  MonoObject* quad = nullptr;
  ScriptQuad(quad);
  MeshFilter& filter = *static_cast<MeshFilter*>(FindComponentOfClass(object, MeshFilter::kClassID));
  // The renderer has no mesh of its own; its bounds come from the filter on the same game object.
  // The unit quad's centre (0.5 0.5 0) moved by (1 2 3) gives the (1.5 2.5 3) in the answer.
  filter.SetSharedMesh(PPtr<Mesh>(NativeOf<Mesh>(quad)));
  MeshRenderer& renderer = *static_cast<MeshRenderer*>(FindComponentOfClass(object, MeshRenderer::kClassID));
  MonoObject* wrapper = ObjectToScriptObject(&renderer);
  // A new renderer has one empty slot.
  EXPECT_EQ("material True 1 enabled False True shadows False False"
            "|slots 3 True True True own True A (Instance) True True owns 3 True A (Instance) set 1 True emptied 0 True"
            "|batch False lightmap -1 3 -1 tiling 2 3 0.5 0.25 visible False probes False True True True"
            "|matrices 1 2 -3 bounds (1.5 2.5 3)(0.5 0.5 0)",
            Call("RendererMembers", {wrapper, ObjectToScriptObject(&a), ObjectToScriptObject(&b)}));
  EXPECT_EQ(nullptr, renderer.GetCustomProperties());

  // Subsets grow the material slots to reach the index; two slots become six.
  renderer.SetMaterialCount(2);
  // The highest valid slot is the count less one, so index 5 needs 6 slots.
  Renderer_SetSubsetIndex(wrapper, 5, 2);
  EXPECT_EQ(6, renderer.GetMaterialCount());
  EXPECT_EQ(2, renderer.GetSubsetIndex(5));
  // The batch root and the probe anchor keep the ids the wrappers hold.
  Renderer_set_staticBatchRootTransform(wrapper, ObjectToScriptObject(&a));
  // The id of a material is stored although a transform is wanted. The getter below looks for a
  // transform under that id, finds none and answers null.
  EXPECT_EQ(a.GetInstanceID(), renderer.GetStaticBatchRoot().GetInstanceID());
  EXPECT_EQ(nullptr, Renderer_get_staticBatchRootTransform(wrapper));
  Renderer_set_lightProbeAnchor(wrapper, nullptr);
  EXPECT_EQ(0, renderer.GetLightProbeAnchor().GetInstanceID());
  Renderer_set_lightmapIndex(wrapper, 256);
  // 256 is not cut to its low byte, which would read back as 0. It reads as -1, the value the
  // lightmap group of the answer above begins with.
  EXPECT_EQ(-1, Renderer_get_lightmapIndex(wrapper));
}

TEST_F(MeshBindings, ScriptMistakesRaise)
{
  GameObject& object = CreateGameObject("Rendered", "Transform", "MeshRenderer", nullptr);
  MonoObject* renderer = ObjectToScriptObject(FindComponentOfClass(object, MeshRenderer::kClassID));
  EXPECT_EQ("NullReferenceException:material array is null", Call("MaterialArrayNull", {renderer}));

  MonoObject* target = nullptr;
  Mesh& destroyed = ScriptQuad(target);
  MonoObject* source = nullptr;
  ScriptQuad(source);
  DestroyObjectById(destroyed.GetInstanceID());
  // Nothing follows the colon because this exception carries no message, unlike the material array
  // case above.
  EXPECT_EQ("NullReferenceException:", Call("CombineInto", {target, source}));

  // Comes last because it takes the renderer along with the game object. The wrapper outlives
  // both, and using it raises instead of reaching freed memory.
  DestroyObjectImmediate(&object);
  EXPECT_EQ("NullReferenceException:", Call("Enabled", {renderer}));
}

TEST_F(MeshBindings, ProjectorSkyboxFlareTrailAndLineStoreWhatScriptsSet)
{
  GameObject& object = CreateGameObject("Components", "Transform", nullptr);
  Material& material = NewMaterial("Projected");
  LogCapture log;
  EXPECT_EQ("projector 0.5 40 45 2 True 3 5 True|skybox True True|flare True 0.75 0.5|trail 2 0.5 0.25 False True"
            "|line False",
            Call("ComponentMembers", {ObjectToScriptObject(&object), ObjectToScriptObject(&material)}));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "LineRenderer.SetPosition index out of bounds!"));

  dynamic_array<int32_t> lines(kMemTempAlloc);
  CollectObjectIdsOfClass(LineRenderer::kClassID, &lines, true);
  // The line renderer was made by the script, so it is found by class among the live objects. The
  // assertion has to be fatal, since lines[0] is read next.
  ASSERT_EQ(1u, lines.size());
  const LineRenderer& line = *static_cast<LineRenderer*>(FindObjectById(lines[0]));
  // Each component clamped to 0 .. 1, times 255, plus a half, truncated.
  const ColorRGBA32 start = line.GetParameters().color1;
  const ColorRGBA32 end = line.GetParameters().color2;
  // A component of 0.5 gives 127.5 + 0.5 = 128, and 0.25 gives 63.75 + 0.5 = 64.25, which is
  // stored as 64.
  EXPECT_EQ((std::vector<int>{255, 0, 128, 255}), (std::vector<int>{start.r, start.g, start.b, start.a}));
  EXPECT_EQ((std::vector<int>{0, 64, 255, 128}), (std::vector<int>{end.r, end.g, end.b, end.a}));
  EXPECT_FLOAT_EQ(0.5f, line.GetParameters().startWidth);
  EXPECT_FLOAT_EQ(2.0f, line.GetParameters().endWidth);
  ASSERT_EQ(3, line.GetVertexCount());
  EXPECT_FLOAT_EQ(2.0f, line.GetPosition(1).y);

  // The projector keeps an id of another class as a script handed it over.
  Projector& projector = *static_cast<Projector*>(FindComponentOfClass(object, Projector::kClassID));
  MonoObject* wrapper = ObjectToScriptObject(&projector);
  Projector_set_material(wrapper, ObjectToScriptObject(&object));
  EXPECT_EQ(object.GetInstanceID(), projector.GetMaterialID());
  EXPECT_EQ(nullptr, Projector_get_material(wrapper));
}

namespace
{
// Borrowed, not owned. The factory is a plain function with no state of its own, so this is how
// the tests reach the device the worker draws on; it is valid until DestroyGfxDevice.
RecordingGfxDevice* gMeshDrawingDevice = nullptr;

// Ignores the renderer and the flag it is given, so asking for OpenGL in SetUp still yields the
// recording device.
GfxDevice* MeshDrawingRecordingFactory(int32_t, bool)
{
  gMeshDrawingDevice = BRIMO_NEW(RecordingGfxDevice, kMemRenderer)(RecordingDeviceProfile::kGLLike);
  return gMeshDrawingDevice;
}

// The player's default device: the threaded client, its worker drawing on a
// recording device; a camera at the origin looking along +z over a
// 200 x 100 window.
class MeshBindingsOnDevice : public MeshBindings
{
protected:
  void SetUp() override
  {
    MeshBindings::SetUp();
    if (HasFatalFailure())
      return;
    // Takes out the recording device that the base SetUp installed, before the threaded one takes
    // its place. m_Device still owns that object.
    SetGfxDevice(nullptr);
    // The player files the mesh classes, which hand the device their batching.
    m_Services = GetGfxDeviceMeshServices();
    InstallMeshDeviceServices();
    SetGfxDeviceFactoryForTests(&MeshDrawingRecordingFactory);
    testing::internal::CaptureStdout();
    GfxDevice* device = CreateGfxDevice(kGfxRendererOpenGL, kGfxCreateThreaded);
    // What device creation prints is thrown away. The capture is closed before the assertions, so
    // a failure cannot leave standard output redirected.
    testing::internal::GetCapturedStdout();
    ASSERT_NE(nullptr, device);
    ASSERT_EQ(kGfxDeviceThreadedClient, GetGfxThreadingMode());
    SetGfxDevice(device);
    SetRenderWindowRect(Rectf(0, 0, 200, 100));
    SetManagerInSlot(kRenderManagerSlot, &m_Render);
    m_Scene = static_cast<Scene*>(CreateObjectOfClass(Scene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kSceneSlot, m_Scene);
    GameObject& eye = CreateGameObject("Camera", "Transform", "Camera", nullptr);
    m_Camera = static_cast<Camera*>(FindComponentOfClass(eye, Camera::kClassID));
  }
  void TearDown() override
  {
    // The camera goes while the render manager and the scene are still in their slots; the sweep
    // in the base TearDown would come too late for that.
    if (m_Camera != nullptr)
      DestroyObjectImmediate(&m_Camera->GetGameObject());
    SetManagerInSlot(kRenderManagerSlot, nullptr);
    SetManagerInSlot(kSceneSlot, nullptr);
    DeleteObject(m_Scene);
    SetRenderWindowRect(Rectf());
    // The pointer is set only once the factory has run. If SetUp stopped earlier, the current
    // device may be the one m_Device owns, which must not be destroyed here.
    if (IsGfxDevice() && gMeshDrawingDevice != nullptr)
      DestroyGfxDevice();
    gMeshDrawingDevice = nullptr;
    SetGfxDeviceFactoryForTests(nullptr);
    SetGfxThreadingMode(kGfxDeviceDirect);
    GetGfxDeviceMeshServices() = m_Services;
    MeshBindings::TearDown();
  }

  // What the worker's device was asked since the last look.
  std::vector<std::string> DeviceCalls()
  {
    // The worker records on its own thread, so the client waits for it before the calls are taken.
    // The wait is recorded too: each list taken here ends with a FinishRendering entry.
    GetGfxDevice().FinishRendering();
    return gMeshDrawingDevice->TakeCalls();
  }
  // The next frame's cameras, as the player renders them.
  std::vector<std::string> RenderFrame()
  {
    // Drops what was recorded while the scene was set up, so the result holds this frame alone.
    DeviceCalls();
    UpdateDirtyRenderers();
    m_Render.RenderCameras();
    return DeviceCalls();
  }
  // Each draw with the world matrix in force when it was made.
  static std::vector<std::string> DrawsWithWorld(const std::vector<std::string>& calls)
  {
    std::vector<std::string> draws;
    std::string world;
    // rfind with position 0 tests for a prefix. The latest world matrix is carried along and
    // joined to each draw, since the draw call itself does not name it.
    for (const std::string& call : calls)
    {
      if (call.rfind("SetWorldMatrix", 0) == 0)
        world = call;
      else if (call.rfind("DrawVBO", 0) == 0 || call.rfind("DrawCustomIndexed", 0) == 0)
        draws.push_back(call + " | " + world);
    }
    return draws;
  }
  MonoObject* QuadObject(const char* name, Material& material, Vector3f position)
  {
    MonoString* text = CStringToMonoString(name);
    return CallObject("QuadObject", {text, ObjectToScriptObject(&material), &position});
  }

  // Held by value, so it is never deleted through the manager slot; TearDown empties the slot
  // before the fixture dies.
  RenderManager m_Render{kMemBaseObject, kCreateObjectDefault};
  GfxDeviceMeshServices m_Services;
  Scene* m_Scene = nullptr;
  Camera* m_Camera = nullptr;
};
}

TEST_F(MeshBindingsOnDevice, AScriptBuiltQuadIsDrawnByTheCameraTheNextFrame)
{
  Material& material = NewMaterial("Quad");
  QuadObject("Quad", material, Vector3f(0, 0, 5));
  const std::vector<std::string> frame = RenderFrame();
  // The matrix is printed column by column, so the position (0 0 5) stands in the 13th to 15th
  // numbers. The 6, 2 and 4 of the draw fit the quad's indices, triangles and vertices.
  EXPECT_EQ((std::vector<std::string>{"DrawVBO 0 6 0 2 0 4 0 | SetWorldMatrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 5 1]"}),
            DrawsWithWorld(frame)) << testing::PrintToString(frame);
}

TEST_F(MeshBindingsOnDevice, StaticBatchingMakesOneMeshOfBothQuads)
{
  // Both quads use this one material; with two, a single draw could not cover them.
  Material& material = NewMaterial("Batched");
  MonoObject* left = QuadObject("Left", material, Vector3f(0, 0, 5));
  MonoObject* right = QuadObject("Right", material, Vector3f(3, 0, 5));
  // 8 is the vertex count of both quads together. The last part is the position Right was made
  // with, so batching bakes the vertices without moving the object.
  EXPECT_EQ("True 8 2 True (3 0 5)", Call("Batch", {left, right}));
  // One draw of both quads' indices from the shared mesh, already in world space.
  const std::vector<std::string> expected = {
    "DrawCustomIndexed 12 0 4 0 8 8 0 -1 | SetWorldMatrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]"};
  EXPECT_EQ(expected, DrawsWithWorld(RenderFrame()));
}

TEST_F(MeshBindingsOnDevice, RenderDrawsWithTheRenderersMatrixAfterSetPassAndRestoresTheDevices)
{
  Material& material = NewMaterial("Immediate");
  MonoObject* quad = QuadObject("Immediate", material, Vector3f(1, 2, 3));
  MonoObject* renderer = CallObject("RendererOf", {quad});
  GfxDevice& device = GetGfxDevice();
  const Matrix4x4f view = Matrix4x4f::identity;
  Matrix4x4f world;
  // A scale of 2 differs from both the identity and the quad's own translation, so a world matrix
  // that was not put back would show at the end.
  world.SetScale(Vector3f(2, 2, 2));
  device.SetViewMatrix(view.GetPtr());
  device.SetWorldMatrix(world.GetPtr());
  DeviceCalls();

  // No pass set yet: logged, and nothing reaches the device.
  GetCurrentPassStateForSetPass() = CurrentPassState{};
  LogCapture log;
  int32_t subset = 0;
  // The missing pass is logged and not raised, hence "none". The device list below holds only the
  // FinishRendering that DeviceCalls itself adds.
  EXPECT_EQ("none", Call("Render", {renderer, &subset}));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Render requires material.SetPass before!"));
  EXPECT_EQ(std::vector<std::string>{"FinishRendering"}, DeviceCalls());

  EXPECT_EQ("True none", Call("SetPassAndRender", {ObjectToScriptObject(&material), renderer}));
  const std::vector<std::string> calls = DeviceCalls();
  const std::vector<std::string> expected = {"DrawVBO 0 6 0 2 0 4 0 | SetWorldMatrix [1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1]"};
  EXPECT_EQ(expected, DrawsWithWorld(calls)) << testing::PrintToString(calls);
  // Then the view, then the world matrix as they were.
  ASSERT_LE(3u, calls.size());
  // Counted from the end: the last entry is the FinishRendering of DeviceCalls, and before it come
  // the world and the view matrix. The size is checked first because the unsigned subtraction
  // would wrap on a short list.
  EXPECT_EQ("SetViewMatrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]", calls[calls.size() - 3]);
  EXPECT_EQ("SetWorldMatrix [2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1]", calls[calls.size() - 2]);
}

// Any stored non-zero auto-destruct value reads as on; a script stores 1 or 0.
TEST_F(MeshBindings, ATrailReadWithAutodestructSevenReadsOn)
{
  GameObject& object = CreateGameObject("Trail", "Transform", "TrailRenderer", nullptr);
  TrailRenderer& trail = *static_cast<TrailRenderer*>(FindComponentOfClass(object, TrailRenderer::kClassID));
  MonoObject* wrapper = ObjectToScriptObject(&trail);
  std::vector<uint8_t> stored = WriteStream<StreamWriteTransfer>(trail);
  ASSERT_FALSE(stored.empty());
  // The flag is the last stored byte.
  stored.back() = 7;
  ReadStream<StreamReadTransfer>(stored, trail);
  EXPECT_EQ("True", Call("Autodestruct", {wrapper}));
  // The 7 was read as a plain on, so it is written back as 1 and not kept as it was stored.
  EXPECT_EQ(1, WriteStream<StreamWriteTransfer>(trail).back());
  uint8_t off = 0;
  EXPECT_EQ("False", Call("SetAutodestruct", {wrapper, &off}));
  EXPECT_EQ(0, WriteStream<StreamWriteTransfer>(trail).back());
}
