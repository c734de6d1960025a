// The camera bindings as scripts see them: settings stored on the camera,
// rectangles against the window, matrices and point conversions, the camera
// lists, the cull-distance array checks, copying, and the light probe group's
// empty probe list.
#include <gtest/gtest.h>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Geometry/Plane.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Runs static script methods that work on a camera and return what they saw as text, then checks
// that text and, in many cases, the native camera, render manager or graphics device behind it.
// SetUp opens a 200 x 100 window and puts a render manager of the fixture's own into its slot;
// cameras made by NewCamera join that manager and take the window's aspect. Window and manager are
// process-wide state, so TearDown puts both back. A script wrapper for a destroyed camera has to
// be made while the camera is still alive.
class CameraBindings : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    // An ASSERT that fails in the base SetUp only leaves that function, so the failure has to be
    // looked for here before the rest relies on loaded scripts.
    if (HasFatalFailure())
      return;
    SetRenderWindowRect(Rectf(0, 0, 200, 100));
    SetManagerInSlot(kRenderManagerSlot, &m_Render);
    m_Fixtures = GameClass("BrimoTests", "CameraFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
  }

  void TearDown() override
  {
    // The base teardown runs while m_Render still sits in its slot. Clearing the slot afterwards
    // keeps the global table from pointing at a member of a finished fixture.
    ScriptBehaviourTest::TearDown();
    SetManagerInSlot(kRenderManagerSlot, nullptr);
    SetRenderWindowRect(Rectf());
  }

  Camera& AddCamera(GameObject& owner)
  {
    Component* camera = AddComponent(owner, Camera::kClassID, nullptr, nullptr);
    EXPECT_NE(nullptr, camera);
    return *static_cast<Camera*>(camera);
  }
  Camera& NewCamera(const char* name = "Camera") { return AddCamera(NewTransformGameObject(name)); }

  // Arguments follow Mono's invoke convention: objects and strings are passed as they are, value
  // types such as int or float by their address. An exception in the script shows up in the
  // returned text, so failures are compared like results.
  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  std::string Call(const char* method, Camera& camera) { return Call(method, {ObjectToScriptObject(&camera)}); }

  // GoogleTest builds a new fixture for each test, so the camera lists and the current camera
  // start afresh; the exact counts in the list test depend on that.
  RenderManager m_Render{kMemBaseObject, kCreateObjectDefault};
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(CameraBindings, SettingsAreStoredOnTheCamera)
{
  Camera& camera = NewCamera();
  EXPECT_EQ("90 0.5 50 7 False -2 0.75 SolidColor UsePlayerSettings Orthographic False True 3", Call("Configure", camera));
  EXPECT_FLOAT_EQ(90, camera.GetFov());
  EXPECT_FLOAT_EQ(50, camera.GetFar());
  // The script's -2 and this value are the same 32 bits: all layers but layer 0.
  EXPECT_EQ(0xFFFFFFFEu, camera.GetCullingMask());
  EXPECT_EQ(2, camera.GetClearFlags());
  EXPECT_FLOAT_EQ(0.5f, camera.GetBackgroundColor().g);
  EXPECT_FALSE(camera.m_UseOcclusionCulling);
  EXPECT_EQ(3, camera.m_DepthTextureMode);
}

// The right half of the 200 x 100 window is 100 x 100 pixels, aspect 1. The normalized rectangle
// (0 0 0.5 0.5) is then 100 x 50 pixels, but the explicit aspect of 3 stays; after the reset it is
// 100 / 50 = 2.
TEST_F(CameraBindings, RectanglesFollowTheWindowAndAnImplicitAspectFollowsThem)
{
  Camera& camera = NewCamera();
  EXPECT_FLOAT_EQ(2, camera.GetAspect()) << "joining takes the window's aspect";
  // An explicit aspect survives a new rectangle until it is reset.
  EXPECT_EQ("(100 0 100 100) 100x100 1 (0 0 0.5 0.5) 3 2", Call("Rectangles", camera));
  EXPECT_EQ(Rectf(0, 0, 0.5f, 0.5f), camera.GetNormalizedViewportRect());
}

TEST_F(CameraBindings, AnEmptyWindowGivesASquareAspectAndFiniteMatrices)
{
  // The window has to be emptied before the camera is made, since the camera takes its aspect on
  // joining. Width over height would be 0 / 0 here, so 1 stands in for it.
  SetRenderWindowRect(Rectf());
  Camera& camera = NewCamera();
  EXPECT_FLOAT_EQ(1, camera.GetAspect());
  const Vector3f screen = camera.WorldToScreenPoint(Vector3f(0, 0, 10));
  EXPECT_TRUE(std::isfinite(screen.x) && std::isfinite(screen.y) && std::isfinite(screen.z));
}

TEST_F(CameraBindings, PointsAndRaysConvertThroughTheCamerasMatrices)
{
  // At the origin looking along +Z, 60 degrees over a 200 x 100 window.
  Camera& camera = NewCamera();
  // At depth 4 half the view's height is 4 * tan(30) = 2.309 and half its width, at aspect 2, is
  // 4.619. So (2.309 1.155 4) lies halfway from the centre to the right edge and halfway to the
  // top.
  EXPECT_EQ("(100 50 10) (0.5 0.5 10) (2.309 1.155 4) (0 0 2) (0 0 0.3) (0 0 1) (0 0 1) (200 100 3) (0.25 0.25 3)",
            Call("Conversions", camera));

  // A moved camera converts from where it stands.
  camera.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 0, -10));
  // From z = -10 the world's origin is 10 units straight ahead, so it lands in the middle of the
  // window, (100, 50), with its distance as z.
  const Vector3f screen = camera.WorldToScreenPoint(Vector3f(0, 0, 0));
  EXPECT_NEAR(100, screen.x, 1e-3);
  EXPECT_NEAR(50, screen.y, 1e-3);
  EXPECT_NEAR(10, screen.z, 1e-3);
}

// A camera's frustum planes are those of its world-to-clip matrix; a moved
// and turned camera shows that the view is applied before the projection.
TEST_F(CameraBindings, FrustumPlanesOfACameraAreThoseOfItsViewAndProjection)
{
  Camera& camera = NewCamera();
  Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
  transform.SetPosition(Vector3f(1, 2, -10));
  transform.SetRotation(EulerToQuaternion(Vector3f(0.3f, 0.5f, 0)));
  Plane expected[6];
  ExtractProjectionPlanes(camera.GetWorldToClipMatrix(), expected);
  // The script writes four numbers for each plane and one separator character after them, in the
  // same plane order as ExtractProjectionPlanes.
  std::istringstream planes(Call("FrustumPlanes", camera));
  for (const Plane& plane : expected)
  {
    float a, b, c, d;
    char separator;
    planes >> a >> b >> c >> d;
    // Takes the separator off the stream, since one that is not white space would stop the next
    // plane's numbers from being read. After the last plane it may be absent.
    planes.get(separator);
    EXPECT_NEAR(plane.a, a, 1e-5f);
    EXPECT_NEAR(plane.b, b, 1e-5f);
    EXPECT_NEAR(plane.c, c, 1e-5f);
    // The distance term takes in the camera's position, about 10 units out, so it rounds more
    // coarsely than the unit normal and gets a wider tolerance.
    EXPECT_NEAR(plane.d, d, 1e-4f);
  }
  // Nothing may follow the sixth plane.
  EXPECT_TRUE(planes.eof() || planes.peek() == EOF);
}

// GL.LoadPixelMatrix() maps the current camera's pixels; without a current
// camera it leaves the device alone.
TEST_F(CameraBindings, LoadPixelMatrixTakesTheCurrentCamerasPixelRectangle)
{
  RecordingGfxDevice device(kGfxRendererOpenGL, true);
  SetGfxDevice(&device);
  m_Render.SetCurrentCamera(nullptr);
  // Drops whatever was recorded so far, so that the count below covers the script's call alone.
  device.TakeCalls();
  Call("LoadPixelMatrix");
  EXPECT_EQ(0u, device.Calls().size());

  Camera& camera = NewCamera();
  // The right half of the window, so that the rectangle's offset shows up in the matrix as well as
  // its size.
  camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
  m_Render.SetCurrentCamera(&camera);
  Call("LoadPixelMatrix");
  // 100 x 100 pixels from (100, 0): x' = x / 50 - 3, y' = y / 50 - 1.
  const float* projection = device.GetProjectionMatrix();
  // The matrix is stored by columns: 0 and 5 are the scales, 2 / 100 = 0.02, and 12 and 13 the
  // offsets, -(100 + 200) / 100 = -3 and -(0 + 100) / 100 = -1. Pixel x = 100 maps to 2 - 3 = -1
  // and x = 200 to 4 - 3 = 1.
  EXPECT_FLOAT_EQ(0.02f, projection[0]);
  EXPECT_FLOAT_EQ(0.02f, projection[5]);
  EXPECT_FLOAT_EQ(-3.0f, projection[12]);
  EXPECT_FLOAT_EQ(-1.0f, projection[13]);
  // Pixel coordinates go straight into the projection, so the view has to be the identity.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(Matrix4x4f::identity.m_Data[i], device.GetViewMatrix()[i]);
  m_Render.SetCurrentCamera(nullptr);
  // The device is a local, so the global pointer to it must be cleared before it goes out of
  // scope.
  SetGfxDevice(nullptr);
}

TEST_F(CameraBindings, ExplicitMatricesHoldUntilReset)
{
  Camera& camera = NewCamera();
  // 3.732 is 1 / tan(15 degrees), the vertical scale of a 30 degree field of view, so it comes
  // from the camera's own settings and not from an explicit matrix.
  EXPECT_EQ("5 3.732 4 -4 -1 0", Call("Matrices", camera));
  EXPECT_FLOAT_EQ(30, camera.GetFov());
}

TEST_F(CameraBindings, CullDistancesNeedExactly32FloatsBeforeTheCameraIsLookedAt)
{
  Camera& camera = NewCamera();
  MonoObject* wrapper = ObjectToScriptObject(&camera);
  Camera& destroyed = NewCamera("Destroyed");
  // The wrapper is made while the camera lives; after the destruction it stays behind as a script
  // object without a native one.
  MonoObject* gone = ObjectToScriptObject(&destroyed);
  DestroyObjectImmediate(&destroyed);
  const std::string wrongLength = "BrimoException: Array needs to contain exactly 32 floats for layerCullDistances.";
  struct Case
  {
    int32_t length;
    MonoObject* camera;
    std::string expected;
  };
  // The row with 31 floats and a destroyed camera fixes the order of the checks: the length is
  // refused first, and only a right length gets as far as the missing camera. The -1 row's text
  // ends in (null) where the destroyed camera's ends empty, which tells the two null failures
  // apart.
  const std::vector<Case> cases = {
    {32, wrapper, "32 31"},
    {31, wrapper, wrongLength},
    {33, wrapper, wrongLength},
    {31, gone, wrongLength},
    {32, gone, "NullReferenceException:"},
    {-1, wrapper, "NullReferenceException:(null)"},
  };
  for (const Case& c : cases)
  {
    // A copy, because the case is const and the argument list takes plain void pointers.
    int32_t length = c.length;
    EXPECT_EQ(c.expected, Call("CullDistances", {c.camera, &length})) << c.length;
  }
  // Only the first row stores anything, so its values must still be there after all the refused
  // ones.
  EXPECT_FLOAT_EQ(31, camera.m_LayerCullDistances[31]) << "a refused array changes nothing";
  EXPECT_FLOAT_EQ(7, camera.m_LayerCullDistances[7]);
}

TEST_F(CameraBindings, MainIsTheFirstEnabledCameraOfTheTaggedGameObjects)
{
  GameObject& first = NewTransformGameObject("First");
  GameObject& second = NewTransformGameObject("Second");
  Camera& disabled = AddCamera(first);
  Camera& enabled = AddCamera(second);
  EXPECT_EQ("none", Call("Main")) << "untagged cameras are not main";
  first.SetTag(kMainCameraTag);
  second.SetTag(kMainCameraTag);
  // The disabled camera sits on the GameObject that was made and tagged first, so the search has
  // to pass over it to reach the second one.
  disabled.SetEnabled(false);
  EXPECT_EQ(std::to_string(enabled.GetInstanceID()), Call("Main"));

  // A disabled camera is never main, even when no other is tagged.
  second.SetTag(0);
  EXPECT_EQ("none", Call("Main"));
}

TEST_F(CameraBindings, ListsAndTheCurrentCameraComeFromTheRenderManager)
{
  Camera& one = NewCamera("One");
  Camera& two = NewCamera("Two");
  EXPECT_EQ("2 none", Call("Lists"));
  EXPECT_EQ(std::to_string(two.GetInstanceID()), Call("SetupCurrent", two));
  EXPECT_EQ(&two, m_Render.GetCurrentCamera());
  // A list holding one null, not an empty list: the script gets a null camera and clears the
  // current one.
  EXPECT_EQ("none", Call("SetupCurrent", {nullptr}));
  EXPECT_EQ(nullptr, m_Render.GetCurrentCamera());

  // A current camera that is destroyed stops being current: the first
  // screen camera takes its place.
  Call("SetupCurrent", one);
  DestroyObjectImmediate(&one);
  EXPECT_EQ("1 " + std::to_string(two.GetInstanceID()), Call("Lists"));
}

TEST_F(CameraBindings, DepthRejoinsTheRenderManagerToRenewTheOrder)
{
  Camera& one = NewCamera("One");
  Camera& two = NewCamera("Two");
  float depth = 5;
  EXPECT_EQ("5", Call("Depth", {ObjectToScriptObject(&one), &depth}));
  const dynamic_array<int32_t>& ids = m_Render.GetCameraIDs();
  // The size is unsigned, so size() - 2 below would wrap round with fewer than two ids.
  ASSERT_GE(ids.size(), 2u);
  // The ids run from low depth to high: One, raised to 5, has to come after Two although it was
  // made first.
  EXPECT_EQ(two.GetInstanceID(), ids[ids.size() - 2]);
  EXPECT_EQ(one.GetInstanceID(), ids.back());
}

TEST_F(CameraBindings, CopyFromTakesTheOthersTransformLayerAndSettings)
{
  Camera& target = NewCamera("Target");
  Camera& source = NewCamera("Source");
  source.SetFov(20);
  source.GetGameObject().SetLayer(3);
  source.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(1, 2, 3));
  source.m_LayerCullSpherical = true;
  EXPECT_EQ("20", Call("CopyFrom", {ObjectToScriptObject(&target), ObjectToScriptObject(&source)}));
  EXPECT_EQ(3u, target.GetGameObject().GetLayer());
  EXPECT_EQ(Vector3f(1, 2, 3), target.GetGameObject().QueryComponent<Transform>()->GetPosition());
  EXPECT_FALSE(target.m_LayerCullSpherical) << "the cull settings are not copied";

  // Empties the log so that the comparison below sees only the message of the null copy.
  m_Log.Take();
  // With the source now at 40, reading 20 again shows that the target kept its earlier value.
  source.SetFov(40);
  EXPECT_EQ("20", Call("CopyFrom", {ObjectToScriptObject(&target), nullptr}));
  EXPECT_EQ(std::vector<std::string>{"Camera to copy from must not be null"}, m_Log.Take());
}

TEST_F(CameraBindings, AReplacementShaderIsKeptWithItsTagUntilReset)
{
  Camera& camera = NewCamera();
  Object* shader = CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault);
  ASSERT_NE(nullptr, shader);
  EXPECT_EQ("set", Call("Replace", {ObjectToScriptObject(&camera), ObjectToScriptObject(shader),
                                    mono_string_new_wrapper("RenderType")}));
  EXPECT_EQ(shader->GetInstanceID(), camera.GetReplacementShaderID());
  EXPECT_EQ("RenderType", camera.GetReplacementTag());
  EXPECT_EQ("reset", Call("ResetReplacement", camera));
  EXPECT_EQ(0, camera.GetReplacementShaderID());
  EXPECT_EQ("", camera.GetReplacementTag());
  // A null shader and tag store none.
  EXPECT_EQ("set", Call("Replace", {ObjectToScriptObject(&camera), nullptr, nullptr}));
  EXPECT_EQ(0, camera.GetReplacementShaderID());
  // The shader belongs to no GameObject, so the test destroys it itself.
  DestroyObjectById(shader->GetInstanceID());
}

// Script renders reach the camera (each clears once; RenderWithShader with
// no shader renders as the camera would), and cube renders without a
// texture answer false with the camera's errors.
TEST_F(CameraBindings, ScriptRendersAndCubeRendersReachTheCamera)
{
  RecordingGfxDevice device(kGfxRendererOpenGL, true);
  SetGfxDevice(&device);
  Camera& camera = NewCamera();
  camera.SetClearFlags(2);
  camera.m_RenderingPath = 1;
  LogCapture log;
  // Forgets the calls made while setting up, since the clears are counted exactly.
  device.TakeCalls();
  EXPECT_EQ("VertexLit False False True", Call("RenderOnDemand", camera));
  // The four script renders clear once each; the two cube renders, which answer False, must not
  // add a clear.
  EXPECT_EQ(4u, device.CountCalls("Clear"));
  // Take() empties the capture, so the messages are kept in a local to be searched twice.
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Cubemap is null"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Render texture must be a cubemap"));
  SetGfxDevice(nullptr);
}

TEST_F(CameraBindings, AGoneCameraRaisesNullReference)
{
  Camera& camera = NewCamera();
  MonoObject* wrapper = ObjectToScriptObject(&camera);
  DestroyObjectImmediate(&camera);
  EXPECT_EQ("NullReferenceException:", Call("Gone", {wrapper}));
}

TEST_F(CameraBindings, LightProbeGroupPositionsAreAlwaysEmpty)
{
  EXPECT_EQ("0", Call("ProbePositions"));
}
