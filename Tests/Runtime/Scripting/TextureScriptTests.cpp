// The texture, 2D texture, cubemap and render texture bindings as scripts
// see them: C# drives every bound member on the recording device, and the
// test reads back what reached the textures, the device and the log.
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Export/TextureBindings.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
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
// The exception's type name is part of the text, and 'Stone' is the name MakeTexture gives, so
// this matches only textures made there.
constexpr const char kUnreadableText[] =
  "BrimoException: Texture 'Stone' is not readable, the texture memory can not be accessed from scripts. You can "
  "make the texture readable in the Texture Import Settings.";

// Gives a test its own recording device and afterwards removes the textures it made. The device,
// the capabilities, the pool and the screen-read switch are shared by the whole process, so
// TearDown has to put them back or the next test would start from them.
class TextureScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    // A fatal failure in the base only returns from the base's own SetUp, so it has to be asked
    // for here before the loaded scripts are used.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "TextureFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    UseDevice(RecordingDeviceProfile::kGLLike);
    // Asked before the manager is initialised, because TearDown may only clean up a pool that this
    // fixture brought into being.
    m_OwnsPool = GetRenderBufferManagerPtr() == nullptr;
    InitializeRenderBufferManager();
    // Taken last, so that textures already alive at this point are left alone by TearDown.
    m_Before = LiveTextureIds();
  }
  void TearDown() override
  {
    // A test may end early with render textures switched off, a target active or screen reads
    // refused, so these are reset whatever the test did.
    RenderTexture::SetEnabled(true);
    RenderTexture::SetActive(nullptr, -1, 0);
    SetScreenReadAllowed(true);
    // LiveTextureIds returns a set of its own, so destroying objects inside the loop does not
    // disturb the iteration.
    for (int32_t id : LiveTextureIds())
      if (m_Before.count(id) == 0)
        DestroyObjectById(id);
    if (m_OwnsPool)
      CleanupRenderBufferManager();
    // The engine lets go of the device before it is freed, and only after the textures and the
    // pool, whose cleanup may still need it.
    SetGfxDevice(nullptr);
    m_Device.reset();
    ApplyGraphicsCapsProfile("default");
    LoadedScriptsTest::TearDown();
  }

  // A device of the profile with the capabilities of a render-texture card.
  void UseDevice(RecordingDeviceProfile profile)
  {
    // Tests also call this halfway through to swap devices. The assignment below frees the old
    // device, so the engine must no longer point at it by then.
    SetGfxDevice(nullptr);
    m_Device = std::make_unique<RecordingGfxDevice>(profile);
    SetGfxDevice(m_Device.get());
    ApplyGraphicsCapsProfile("d3d9-sm3");
    // These edit the live capabilities in place, so they come after the profile, which could
    // otherwise replace them.
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasS3TCCompression = true;
    caps.npot = 2;
    caps.hasAutoMipMapGeneration = true;
    caps.supportsRenderTextureFormat[0] = true;
    caps.supportsRenderTextureFormat[1] = true;
  }

  static std::set<int32_t> LiveTextureIds()
  {
    dynamic_array<int32_t> found(kMemTempAlloc);
    CollectObjectIdsOfClass(Texture::kClassID, &found, true);
    return std::set<int32_t>(found.begin(), found.end());
  }
  // Compared before and after failed constructions to show that no object stays behind.
  static size_t CountOfClass(int32_t classID)
  {
    dynamic_array<int32_t> found(kMemTempAlloc);
    CollectObjectIdsOfClass(classID, &found, true);
    return found.size();
  }

  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    // Follows the runtime's invoke convention: a value type goes in as a pointer to the value, an
    // object as the MonoObject pointer itself, as in {wrapper, &level}. The locals pointed to must
    // therefore live until the call returns.
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  static Texture2D* MakeTexture(int32_t width, int32_t height, int32_t format, bool mipmap = false)
  {
    Texture2D* texture =
      static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    // The last argument is the image count: one for a 2D texture, six for the cubemap made further
    // down.
    texture->InitTexture(width, height, format, mipmap ? Texture2D::kMipmapMask : 0, 1);
    texture->SetName("Stone");
    return texture;
  }
  static MonoObject* DestroyedWrapper(Object* object)
  {
    // The wrapper has to be fetched while the object lives; after the destruction it remains as a
    // managed object whose native side is gone.
    MonoObject* wrapper = ObjectToScriptObject(object);
    DestroyObjectById(object->GetInstanceID());
    return wrapper;
  }

  MonoClass* m_Fixtures = nullptr;
  std::unique_ptr<RecordingGfxDevice> m_Device;
  std::set<int32_t> m_Before;
  bool m_OwnsPool = false;
};
}

TEST_F(TextureScripts, ScriptsSetSamplingReadAndWritePixelsAndResizeCompressAndEncode)
{
  EXPECT_EQ("4 8 Point 3 Clamp 0.5 (0.25 0.125) 1 RGBA32; 4 ARGB32", Call("Settings"));
  // The pixel written reads back, also through a block, 32-bit arrays and the
  // mip level Apply rebuilt; the uploaded texture has a device id.
  EXPECT_EQ("(1 0 0 1) (1 0 0 1); 2 (0 1 0 1) (0 0 1 1) 16; 16 (8 4 12 16) 4; (2 1 3 4) True", Call("Pixels"));
  // Resizing keeps or takes the format; PNG bytes load back; bytes of no
  // image give the 8×8 question mark and false.
  EXPECT_EQ("True 8x2 RGBA32 True 2 ARGB32; png; DXT5; True 2 False 8 RGB24", Call("ResizeCompressEncode"));
  // The number of uploads is left open; it matters only that pixels reached the device.
  EXPECT_GT(m_Device->CountCalls("UploadTexture2D"), 0u);
}

TEST_F(TextureScripts, ScriptMistakesRaiseBeforeAnythingChanges)
{
  // Unreadable: the exception names the texture, and nothing is written.
  Texture2D* stone = MakeTexture(2, 2, kTexFormatRGBA32);
  stone->SetIsReadable(false);
  EXPECT_EQ(std::string(kUnreadableText) + " | " + kUnreadableText + " | " + kUnreadableText,
            Call("Unreadable", {ObjectToScriptObject(stone)}));
  // The device is new to this test, so the zero covers MakeTexture as well: initialising a texture
  // uploads nothing by itself.
  EXPECT_EQ(0u, m_Device->CountCalls("UploadTexture2D"));

  // Bad construction parameters: raised, and no object is left behind.
  const size_t textures = CountOfClass(Texture2D::kClassID);
  // One parameter is wrong at a time: a negative size, a size that is too large, then a good size
  // with an unknown format.
  for (auto [size, format] : {std::pair{-1, int32_t(kTexFormatRGBA32)}, std::pair{20000, int32_t(kTexFormatRGBA32)},
                              std::pair{4, int32_t(99)}})
  {
    LogCapture log;
    EXPECT_EQ("BrimoException: Failed to create texture because of invalid parameters.",
              Call("BadCreate", {&size, &format}))
      << size << " " << format;
  }
  // 48 is not a power of two and 0 is empty; both get the same text as a 2D texture.
  for (int32_t size : {48, 0})
  {
    LogCapture log;
    EXPECT_EQ("BrimoException: Failed to create texture because of invalid parameters.", Call("BadCubemap", {&size}));
  }
  // The first count was taken after 'Stone' was made, so it is in both numbers and any difference
  // would be a leftover of a failed creation.
  EXPECT_EQ(textures, CountOfClass(Texture2D::kClassID));

  // Screen reads refused after a download without a policy.
  SetScreenReadAllowed(false);
  float x = 0, y = 0, width = 4, height = 4;
  EXPECT_EQ("SecurityException: Reading from the screen is not allowed when you have used a downloaded texture "
            "without proper crossdomain.xml authorization",
            Call("ReadPixels", {&x, &y, &width, &height}));
  // The refusal comes before the device is asked for any pixels.
  EXPECT_EQ(0u, m_Device->CountCalls("ReadbackImage"));
  SetScreenReadAllowed(true);

  // A destroyed self: the empty NullReferenceException.
  Cubemap* cubemap = static_cast<Cubemap*>(CreateObjectOfClass(Cubemap::kClassID, 0, kMemTexture, kCreateObjectDefault));
  RenderTexture* target =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  // The exception's message is empty, so only the type name, the colon and the space remain.
  const std::string gone = "NullReferenceException: ";
  EXPECT_EQ(gone + " | " + gone + " | " + gone + " | " + gone + " | " + gone,
            Call("Destroyed", {DestroyedWrapper(MakeTexture(2, 2, kTexFormatRGBA32)), DestroyedWrapper(cubemap),
                               DestroyedWrapper(target)}));
}

TEST_F(TextureScripts, PixelEdgeCasesOnTheRecordingDevice)
{
  // Apply(true, true) on DXT5 uploads as it is and makes the texture unreadable.
  Texture2D* dxt = MakeTexture(8, 8, kTexFormatDXT5, true);
  EXPECT_EQ(std::string("ran | ") + kUnreadableText, Call("ApplyUnreadable", {ObjectToScriptObject(dxt)}));
  // One upload for two calls: the second Apply was turned down before it reached the device.
  EXPECT_EQ(1u, m_Device->CountCalls("UploadTexture2D"));

  // ReadPixels truncates the rectangle toward zero.
  const struct
  {
    float x, y, width, height;
    const char* read;
  } reads[] = {
    {10.9f, 20.9f, 100.7f, 50.2f, "ReadbackImage 10 20 100 50 0 0"},
    {0.5f, 1.99f, 3.2f, 4.8f, "ReadbackImage 0 1 3 4 0 0"},
  };
  // Each value is truncated on its own. The first row spans 10.9 to 111.6, yet its width is 100
  // and not the 101 that truncating both ends would give.
  for (const auto& read : reads)
  {
    // Drops the calls recorded so far, so the count below belongs to this row's read alone.
    m_Device->TakeCalls();
    // The rows are const and the invoke takes plain void pointers, so the values are copied into
    // locals first.
    float x = read.x, y = read.y, width = read.width, height = read.height;
    EXPECT_EQ("ran", Call("ReadPixels", {&x, &y, &width, &height}));
    EXPECT_EQ(1u, m_Device->CountCalls(read.read)) << read.read;
  }

  Texture2D* rgba = MakeTexture(4, 4, kTexFormatRGBA32, true);
  MonoObject* wrapper = ObjectToScriptObject(rgba);
  {
    // Non-image bytes: false, and the 8×8 placeholder.
    MonoArray* bytes = CreateScriptArray(mono_get_byte_class(), 3);
    EXPECT_EQ("False", Call("LoadImage", {wrapper, bytes}));
    // The return value is false, but the texture has still been changed to the placeholder's size
    // and format.
    EXPECT_EQ(8, rgba->GetDataWidth());
    EXPECT_EQ(kTexFormatRGB24, rgba->GetTextureFormat());
    // The placeholder replaced the 4×4 chain, so it is built again under the same wrapper. The
    // bytes are zeroed because the short-array case below expects to read (0 0 0 0).
    ASSERT_TRUE(rgba->InitTexture(4, 4, kTexFormatRGBA32, Texture2D::kMipmapMask, 1));
    std::fill_n(rgba->GetRawImageData(), rgba->GetCompleteImageSize(), uint8_t(0));
  }
  // GetPixels32 past the chain: a 1×1 array, the level reported.
  for (auto [level, length, logged] : {std::tuple{0, 16, false}, std::tuple{2, 1, false}, std::tuple{3, 1, true}})
  {
    LogCapture log;
    EXPECT_EQ(std::to_string(length), Call("LevelLength", {wrapper, &level})) << level;
    EXPECT_EQ(logged ? 1u : 0u, CountMessagesContaining(log.Take(), "Invalid mip level")) << level;
  }
  // A short 32-bit array writes nothing; a whole one writes the level.
  for (auto [count, written] : {std::pair{15, false}, std::pair{16, true}})
  {
    LogCapture log;
    EXPECT_EQ("ran", Call("SetPixels32", {wrapper, &count}));
    // Pixel (3, 3) is index 3 * 4 + 3 = 15, the last one a whole array fills. The expected 0.784,
    // 0.392 and 0.196 are 200, 100 and 50 divided by 255.
    int32_t x = 3, y = 3;
    EXPECT_EQ(written ? "(0.784 0.392 0.196 1)" : "(0 0 0 0)", Call("GetPixel", {wrapper, &x, &y})) << count;
    EXPECT_EQ(written ? 0u : 1u, CountMessagesContaining(log.Take(), "Array size must be at least width*height"));
  }
  EXPECT_EQ("True True", Call("OverflowingBlock", {wrapper}));
}

TEST_F(TextureScripts, CubemapFacesAreWrittenReadAndUnreadableOnesOnlyLogged)
{
  EXPECT_EQ("4 RGBA32 (0 0 1 1) (0 0 0 0) 16 (1 0 0 1) 1", Call("CubemapMembers"));
  EXPECT_GE(m_Device->CountCalls("UploadTextureCube"), 1u);

  Cubemap* cubemap = static_cast<Cubemap*>(CreateObjectOfClass(Cubemap::kClassID, 0, kMemTexture, kCreateObjectDefault));
  ASSERT_TRUE(cubemap->InitTexture(4, 4, kTexFormatRGBA32, 0, 6));
  cubemap->SetName("Sky");
  cubemap->SetIsReadable(false);
  LogCapture log;
  // Where an unreadable 2D texture raises, a cubemap lets the script run on: the refusals go to
  // the log and the colour read is white.
  EXPECT_EQ("ran (1 1 1 1)", Call("CubemapUnreadable", {ObjectToScriptObject(cubemap)}));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Texture 'Sky' is not readable"));
}

TEST_F(TextureScripts, RenderTexturesAreMadeConfiguredBufferedAndSwitchedOff)
{
  LogCapture log;
  // Made unsized to the device, then sized; the buffers make the surfaces;
  // changes once they exist are refused with the texture's own texts.
  EXPECT_EQ("256x128 24 ARGB32 True False False False False; False 100 True; True True True True; 24 ARGB32 False; "
            "False True True",
            Call("RenderTextureMembers"));
  // Taken once and kept, because three different texts are counted in the same messages.
  const std::vector<std::string> logged = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(logged, "Setting depth of render texture that is loaded not supported!"));
  EXPECT_EQ(1u, CountMessagesContaining(logged, "Changing format of render texture that is loaded not supported!"));
  EXPECT_EQ(1u, CountMessagesContaining(logged, "Setting cubemap mode of render texture that is loaded not supported!"));

  // Format 7 stores the device's default format.
  EXPECT_EQ("ARGB32 0", Call("DefaultFormat"));

  // The switch: off deactivates and releases everything, and the
  // capabilities read through it follow.
  EXPECT_EQ("True True True True 4 True False; True False False False 0 False False False; True True",
            Call("ActiveAndSwitch"));
  EXPECT_EQ("32x16 24 ARGB32 True", Call("Temporary"));
  // The temporary texture's surface went back to the pool for reuse and was not destroyed.
  EXPECT_EQ(1u, GetRenderBufferManagerPtr()->GetFreeCount());

  RenderTexture* gone =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  // Unlike the calls on destroyed textures in the mistakes test, this one gives its answers
  // without raising.
  EXPECT_EQ("True True True", Call("BufferOfDestroyed", {DestroyedWrapper(gone)}));
}

TEST_F(TextureScripts, TexelOffsetIsHalfATexelOnlyWhereTheDeviceOffsets)
{
  const struct
  {
    RecordingDeviceProfile profile;
    const char* offset;
    const char* nullTexture;
  } cases[] = {
    {RecordingDeviceProfile::kD3D9Like, "(0.002 0.001)",
     "NullReferenceException: "},
    {RecordingDeviceProfile::kGLLike, "(0 0)", "ran"},
  };
  for (const auto& c : cases)
  {
    // Replaces the device SetUp made, since the profile decides whether there is an offset.
    UseDevice(c.profile);
    int32_t width = 256, height = 512;
    // Half a texel is 0.5 / 256 = 0.001953125 and 0.5 / 512 = 0.0009765625, printed here rounded
    // to 0.002 and 0.001. A null texture raises only on the profile that offsets; on the other the
    // call still runs through.
    EXPECT_EQ(std::string(c.offset) + " " + c.nullTexture, Call("TexelOffset", {&width, &height}));
  }
  // The exact halves, as scripts get them.
  UseDevice(RecordingDeviceProfile::kD3D9Like);
  RenderTexture* texture =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture->SetWidth(256);
  texture->SetHeight(512);
  Vector2f offset;
  MonoObject* wrapper = ObjectToScriptObject(texture);
  // The texture is passed as the object itself and the offset as the address the method writes its
  // result to.
  void* args[] = {wrapper, &offset};
  MonoClass* renderTextureClass = mono_object_get_class(wrapper);
  MonoMethod* method = mono_class_get_method_from_name(renderTextureClass, "Internal_GetTexelOffset", 2);
  ASSERT_NE(nullptr, method);
  MonoObject* exception = nullptr;
  // The method is static, so there is no target object. A managed exception comes back through the
  // last argument and has to be ruled out before the offset is read.
  mono_runtime_invoke(method, nullptr, args, &exception);
  ASSERT_EQ(nullptr, exception);
  // Exact equality is sound here: the halves are 2^-9 and 2^-10, which a float holds without
  // rounding.
  EXPECT_EQ(0.001953125f, offset.x);
  EXPECT_EQ(0.0009765625f, offset.y);
}
