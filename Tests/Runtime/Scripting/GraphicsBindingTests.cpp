// The GL and GeometryUtility bindings as scripts see them: real C# drives the
// calls and a recording graphics device shows what reached the hardware
// (primitive modes, clear flags, matrices, viewports), with the matrix save
// stacks' limits and the frustum planes checked against hand-worked values.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
  // A Direct3D 9 style device that shifts projections by half a texel; it
  // records plug-in events instead of handing them to plug-ins.
  class HalfTexelDevice : public RecordingGfxDevice
  {
  public:
    // The flag belongs to the base device. Its effect shows in projection entries 12 and 13 of the
    // pixel matrix and ortho tests.
    HalfTexelDevice() { m_UsesHalfTexelOffset = true; }
    void IssuePluginEvent(int32_t eventId) override { Note("IssuePluginEvent " + std::to_string(eventId)); }
  };

  // A test installs a recording device from its own stack, lets a static method of
  // GraphicsFixtures run, and compares the returned string, the recorded calls and the matrices
  // the device ends up with.
  class GraphicsBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "GraphicsFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }
    void TearDown() override
    {
      // The devices are locals of the test bodies and already gone here, so the global pointer is
      // dropped before the base class tears down.
      SetGfxDevice(nullptr);
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }
    std::string Call(const char* method, int32_t count)
    {
      void* args[] = {&count};
      return CallStaticString(m_Fixtures, method, args, 1);
    }
    std::string CallFlag(const char* method, bool flag)
    {
      // Scripts take a bool as one byte, so the flag is written out as exactly 0 or 1.
      uint8_t value = flag ? 1 : 0;
      void* args[] = {&value};
      return CallStaticString(m_Fixtures, method, args, 1);
    }

    MonoClass* m_Fixtures = nullptr;
  };

  const std::string kIdentity = "1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1";
}

TEST_F(GraphicsBindings, ImmediateCallsReachTheDeviceAndModesMapToDevicePrimitives)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  const std::string refused = Call("Immediate");
  EXPECT_NE(std::string::npos, refused.find("Exception: Invalid mode for GL.Begin")) << refused;
  // Quads are device mode 2, lines 3, triangles 0, a strip 1; mode 2 reaches nothing.
  const std::vector<std::string> expected = {
    "ImmediateBegin 2", "ImmediateColor 1 0.5 0.25 0.75", "ImmediateTexCoordAll 0.5 0.25 0",
    "ImmediateTexCoordAll 1 2 3", "ImmediateTexCoordAll 4 5 6", "ImmediateTexCoord 1 7 8 0",
    "ImmediateTexCoord 2 9 10 11", "ImmediateTexCoord 3 12 13 14", "ImmediateVertex 1 2 3",
    "ImmediateVertex 4 5 6", "ImmediateEnd", "ImmediateBegin 3", "ImmediateBegin 0", "ImmediateBegin 1"};
  // The whole list is compared, so a call made for the refused mode would show up as an extra
  // entry.
  EXPECT_EQ(expected, device.TakeCalls());
}

TEST_F(GraphicsBindings, ClearFlagsFollowTheDepthAndColourRequests)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  Call("Clears");
  // Depth brings stencil with it; nothing asked clears nothing.
  const std::vector<std::string> expected = {
    "Clear 7 [0.25 0.5 0.75 1] 1 0", "Clear 6 [0.25 0.5 0.75 1] 1 0", "Clear 1 [0.25 0.5 0.75 1] 1 0",
    "Clear 0 [0.25 0.5 0.75 1] 1 0"};
  // Colour is flag 1, and depth with its stencil adds 6: both give 7, depth alone 6, colour alone
  // 1. The empty request still reaches the device, as flag 0.
  EXPECT_EQ(expected, device.TakeCalls());
}

TEST_F(GraphicsBindings, MultMatrixReplacesTheWorldMatrixAndModelViewSetsTheView)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  EXPECT_EQ("2 0 0 0 0 3 0 0 0 0 4 0 0 0 0 1;5 0 0 0 0 6 0 0 0 0 7 0 0 0 0 1", Call("WorldAndModelView"));
  // The view holds the 5 of the second diagonal (5, 6, 7), not the 2 of the world matrix.
  EXPECT_FLOAT_EQ(5.0f, device.GetViewMatrix()[0]);
}

TEST_F(GraphicsBindings, PopMatrixRestoresWhatPushMatrixSaved)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  EXPECT_EQ("2 0 0 0 0 2 0 0 0 0 2 0 0 0 0 1", Call("PushChangePop"));
  // Sixteen different entries, 1 to 16, so a transposed or partly restored projection would fail.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_FLOAT_EQ(1.0f + i, device.GetProjectionMatrix()[i]);
  // Depth 1 is the base entry alone: the push and the pop balanced.
  EXPECT_EQ(1, GetGLMatrixStack(kGLViewMatrixStack).GetDepth());
}

TEST_F(GraphicsBindings, TheSaveStacksRefuseASixteenthPushAndAPopAtTheBase)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  LogCapture log;
  // A stack starts at depth 1, so 15 pushes fill it to 16 without a message.
  Call("PushMany", 15);
  EXPECT_EQ(0u, CountMessagesContaining(log.Take(), "Matrix stack"));
  Call("PushMany", 1);
  // The sixteenth push is refused by the view, world and projection stacks, one message from each,
  // and the depth stays at 16.
  EXPECT_EQ(3u, CountMessagesContaining(log.Take(), "Matrix stack full depth reached"));
  EXPECT_EQ(16, GetGLMatrixStack(kGLProjectionMatrixStack).GetDepth());
  // Fifteen pops bring the stacks back to depth 1; the sixteenth finds the base entry and is
  // refused by all three.
  Call("PopMany", 16);
  std::vector<std::string> messages = log.Take();
  EXPECT_EQ(3u, CountMessagesContaining(messages, "Matrix stack empty"));
  EXPECT_EQ(1, GetGLMatrixStack(kGLWorldMatrixStack).GetDepth());
  // The device still takes the tops after a refused pop.
  EXPECT_EQ(device.CountCalls("SetViewMatrix"), 16u);
}

TEST_F(GraphicsBindings, GPUProjectionFlipsAndRemapsDepthOnlyOffOpenGL)
{
  // Matrix(1) has rows (1 5 9 13), (2 6 10 14), (3 7 11 15), (4 8 12 16).
  RecordingGfxDevice direct3D(kGfxRendererNull, false);
  SetGfxDevice(&direct3D);
  // Depth goes from -1..1 to 0..1, so each third entry becomes the mean of itself and the fourth:
  // (3 + 4) / 2 = 3.5, (15 + 16) / 2 = 15.5. The flip below negates each second entry, 2 to -2.
  EXPECT_EQ("1 2 3.5 4 5 6 7.5 8 9 10 11.5 12 13 14 15.5 16", CallFlag("GPUProjection", false));
  EXPECT_EQ("1 -2 3.5 4 5 -6 7.5 8 9 -10 11.5 12 13 -14 15.5 16", CallFlag("GPUProjection", true));
  RecordingGfxDevice openGL(kGfxRendererOpenGL, true);
  SetGfxDevice(&openGL);
  // OpenGL gets the matrix back unchanged even though the flip was asked for.
  EXPECT_EQ("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", CallFlag("GPUProjection", true));
}

TEST_F(GraphicsBindings, PixelMatrixAndViewportFollowTheDevicesConventions)
{
  // The window rectangle is global, so it is saved here and put back at the end of the test.
  const Rectf window = GetRenderWindowRect();
  SetRenderWindowRect(Rectf(0, 0, 800, 600));
  // (10.4, 20.6, 100.5, 50.2) rounds to (10, 21, 101, 50).
  RecordingGfxDevice openGL(kGfxRendererOpenGL, true);
  SetGfxDevice(&openGL);
  Call("PixelsAndViewport");
  EXPECT_EQ(1u, openGL.CountCalls("SetViewport 10 21 101 50"));
  const float* projection = openGL.GetProjectionMatrix();
  // Entries 0 and 5 are 2 / width and 2 / height, so 0.01 and 0.02 mean 200 by 100 pixels. Entries
  // 12 and 13 are minus the sum of the edges over the size: x from 10 to 210 gives -220 / 200 =
  // -1.1, y from 20 to 120 gives -140 / 100 = -1.4.
  EXPECT_FLOAT_EQ(0.01f, projection[0]);
  EXPECT_FLOAT_EQ(0.02f, projection[5]);
  EXPECT_FLOAT_EQ(-1.1f, projection[12]);
  EXPECT_FLOAT_EQ(-1.4f, projection[13]);

  // Top-left origin: y counts down from the 600-pixel window; half a pixel
  // shifts x right and y up on the screen.
  HalfTexelDevice direct3D;
  SetGfxDevice(&direct3D);
  Call("PixelsAndViewport");
  // The rounded rectangle's y of 21 is turned over in the 600-pixel window: 600 - 21 - 50 = 529.
  EXPECT_EQ(1u, direct3D.CountCalls("SetViewport 10 529 101 50"));
  projection = direct3D.GetProjectionMatrix();
  // Half a pixel is 0.5 * 0.01 = 0.005 in x and 0.5 * 0.02 = 0.01 in y: -1.1 - 0.005 = -1.105 and
  // -1.4 + 0.01 = -1.39.
  EXPECT_FLOAT_EQ(-1.105f, projection[12]);
  EXPECT_FLOAT_EQ(-1.39f, projection[13]);
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(Matrix4x4f::identity.m_Data[i], direct3D.GetViewMatrix()[i]);
  SetRenderWindowRect(window);
}

TEST_F(GraphicsBindings, OrthoShiftsHalfAPixelAndDeviceStateCallsPassThrough)
{
  HalfTexelDevice device;
  SetGfxDevice(&device);
  // The viewport decides how large half a pixel of the unit square is: 0.5 / 200 = 0.0025 across
  // and 0.5 / 100 = 0.005 down.
  device.SetViewport(0, 0, 200, 100);
  device.SetProjectionMatrix(Matrix4x4f::identity.GetPtr(), false);
  // Drops the calls made by the setup, so that what is searched below comes from the script.
  device.TakeCalls();
  Call("OrthoAndDeviceState");
  // The unit square from (0.0025, -0.005): dy is negated with the screen as target.
  const float* projection = device.GetProjectionMatrix();
  EXPECT_FLOAT_EQ(2.0f, projection[0]);
  // -1 - 2 * 0.0025 = -1.005 and, with dy negated, -1 + 2 * 0.005 = -0.99.
  EXPECT_FLOAT_EQ(-1.005f, projection[12]);
  EXPECT_FLOAT_EQ(-0.99f, projection[13]);
  EXPECT_EQ(1u, device.CountCalls("SetRevertBackfacing true"));
  EXPECT_EQ(1u, device.CountCalls("IssuePluginEvent 42"));
  // Invalidating keeps the matrices: the ortho projection is set back after.
  const std::vector<std::string>& calls = device.Calls();
  const auto invalidated = std::find(calls.begin(), calls.end(), "InvalidateState");
  ASSERT_NE(calls.end(), invalidated);
  // The search starts at the invalidation, because the projection set earlier by the ortho call
  // would otherwise satisfy it.
  EXPECT_NE(calls.end(), std::find_if(invalidated, calls.end(), [](const std::string& call) {
              return call.rfind("SetProjectionMatrix", 0) == 0;
            }));
  EXPECT_FLOAT_EQ(-1.005f, device.GetProjectionMatrix()[12]);
  EXPECT_EQ(1, GetGLMatrixStack(kGLViewMatrixStack).GetDepth());
}

TEST_F(GraphicsBindings, WithoutADeviceGLDoesNothingAndModelViewIsTheIdentity)
{
  SetGfxDevice(nullptr);
  // The mode is checked even when there is no device to draw with, so the script still gets its
  // exception.
  EXPECT_NE(std::string::npos, Call("Immediate").find("Invalid mode for GL.Begin"));
  EXPECT_EQ(kIdentity + ";" + kIdentity, Call("WorldAndModelView"));
  EXPECT_EQ("1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", CallFlag("GPUProjection", false));
}

TEST_F(GraphicsBindings, FrustumPlanesOfTheIdentityBoundTheUnitCube)
{
  // A plane is a normal and a distance, with the inside where n . p + d >= 0. So "1 0 0 1" keeps x
  // >= -1 and "-1 0 0 1" keeps x <= 1; the same pairs follow for y and z.
  EXPECT_EQ("1 0 0 1;-1 0 0 1;0 1 0 1;0 -1 0 1;0 0 1 1;0 0 -1 1", Call("IdentityPlanes"));
  // Inside, straddling, outside, no planes, a null array.
  EXPECT_EQ("True True False True null refused", Call("BoxTests"));
  EXPECT_EQ("ArgumentException 0", Call("ShortPlaneArray"));
}

TEST_F(GraphicsBindings, PackTexturesSkipsUnreadableSourcesAndUploadsTheAtlas)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  // Sets the limit the packing may use; the default profile at the end of the test undoes it.
  GetGraphicsCaps().maxTextureSize = 2048;
  auto make = [](int32_t size) {
    Texture2D* texture =
      static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    // An ASSERT macro returns without a value, which a lambda returning a texture can't do, hence
    // EXPECT.
    EXPECT_TRUE(texture->InitTexture(size, size, kTexFormatARGB32, 0, 1));
    return texture;
  };
  Texture2D* atlas = make(4);
  Texture2D* a = make(32);
  Texture2D* b = make(32);
  void* args[] = {ObjectToScriptObject(atlas), ObjectToScriptObject(a), ObjectToScriptObject(b)};
  // Two 32-pixel sources side by side make an atlas 64 wide, so each takes half: a from 0 and b
  // from 0.5. The missing entry gets an empty rectangle, and the fourth one equals a's.
  EXPECT_EQ("0 0 0.5 1, 0 0 0 0, 0.5 0 0.5 1, 0 0 0.5 1", CallStaticString(m_Fixtures, "PackTextures", args, 3));
  EXPECT_EQ(64, atlas->GetDataWidth());
  EXPECT_EQ(1u, device.CountCalls("UploadTexture2D"));

  // An unreadable source counts as missing.
  b->SetIsReadable(false);
  LogCapture log;
  // With b left out, a fills the atlas alone and its rectangle grows to "0 0 1 1".
  EXPECT_EQ("0 0 1 1, 0 0 0 0, 0 0 0 0, 0 0 1 1", CallStaticString(m_Fixtures, "PackTextures", args, 3));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Texture atlas needs textures to have Readable flag set!"));
  for (Texture2D* texture : {atlas, a, b})
    DestroyObjectById(texture->GetInstanceID());
  ApplyGraphicsCapsProfile("default");
}

TEST_F(GraphicsBindings, LoadImageKeepsACompressedTextureCompressed)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  // DXT5 is one of the S3TC formats, so the capability is switched on before the texture is made.
  GetGraphicsCaps().hasS3TCCompression = true;
  Texture2D* texture =
    static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatDXT5, 0, 1));
  // A 1×1 PNG, encoded by the engine.
  uint8_t pixel[4] = {10, 20, 30, 255};
  std::vector<uint8_t> png;
  ASSERT_TRUE(ConvertImageToPNGBuffer(ImageReference(1, 1, 4, kTexFormatRGBA32, pixel), png));
  // Copies the bytes into a managed array, element size 1 from index 0, and turns the script's
  // answer into a bool.
  auto load = [&](const std::vector<uint8_t>& bytes) {
    MonoArray* array = CreateScriptArray(mono_get_byte_class(), bytes.size());
    std::memcpy(GetScriptArrayElementAddress(array, 1, 0), bytes.data(), bytes.size());
    void* args[] = {ObjectToScriptObject(texture), array};
    return CallStaticString(m_Fixtures, "LoadImage", args, 2) == "True";
  };
  EXPECT_TRUE(load(png));
  EXPECT_EQ(kTexFormatDXT5, texture->GetTextureFormat());
  // The format was kept but the size was not: the texture took the image's single pixel in place
  // of its own 4×4.
  EXPECT_EQ(1, texture->GetDataWidth());

  // Uncompressed it stays so; bytes of no image give the 8×8 question mark
  // and say they were no image.
  ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGBA32, 0, 1));
  EXPECT_TRUE(load(png));
  // Staying uncompressed does not mean keeping the format: RGBA32 went in and ARGB32 comes out.
  EXPECT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
  EXPECT_FALSE(load({1, 2, 3}));
  EXPECT_EQ(8, texture->GetDataWidth());
  EXPECT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
  DestroyObjectById(texture->GetInstanceID());
  ApplyGraphicsCapsProfile("default");
}

// Null and destroyed lights are skipped: the script's two live lights fill
// slots 0 and 1 and the rest are disabled; a null array disables them all.
TEST_F(GraphicsBindings, SetupVertexLightsFillsSlotsWithTheLiveLightsInOrder)
{
  RecordingGfxDevice device;
  SetGfxDevice(&device);
  ASSERT_EQ("done", Call("SetupVertexLights"));
  std::vector<std::string> lights;
  // Other device calls are passed over. A SetLight entry is cut after its first ']', so the
  // remaining light settings don't matter here.
  for (const std::string& call : device.Calls())
    if (call.rfind("SetLight", 0) == 0)
      lights.push_back(call.substr(0, call.find(']') + 1));  // the slot and position
    else if (call.rfind("DisableLights", 0) == 0)
      lights.push_back(call);
  // DisableLights names the first slot to switch off: 2 after two live lights, 0 for the null
  // array.
  const std::vector<std::string> expected = {"SetLight 0 [1 2 3 1]", "SetLight 1 [4 5 6 1]", "DisableLights 2",
                                             "DisableLights 0"};
  EXPECT_EQ(expected, lights);
}
