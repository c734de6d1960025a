// The OpenGL device's render surfaces: the calls that make and bind them
// through a recording entry table, and what lands in their textures on
// Mesa's llvmpipe (read back level by level and face by face).
#include <gtest/gtest.h>
#include <array>
#include <memory>
#include <regex>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/GLDrawFixture.h"
#include "Tests/Support/GLRecordingTable.h"

namespace
{
using Calls = std::vector<std::string>;
using glrecord::Call;

// The tests compare this with the captured log as a whole string, so a change to the device's
// wording, down to a space, must be made here too.
constexpr char kDestroyWarning[] = "RenderTexture warning: Destroying active render texture. Switching to main context.";

// Names handed out by the scripted glGen* slots, recorded like every call.
GLuint gNextName = 0;
// An entry slot is a plain function pointer with no room for context, so the name to record comes
// in as a template argument, giving each slot its own instantiation. All instantiations share one
// counter, so names run on across framebuffers and renderbuffers.
template<const char* Name>
void GenNames(GLsizei count, GLuint* names)
{
  glrecord::gCalls.push_back(Call(Name, count));
  for (GLsizei i = 0; i < count; ++i)
    names[i] = ++gNextName;
}
// These are named arrays because a string literal cannot be a template argument.
constexpr char kGenFramebuffers[] = "glGenFramebuffersEXT";
constexpr char kGenRenderbuffers[] = "glGenRenderbuffersEXT";

// Gives each test a device on a recording table with scripted capabilities. Surfaces made through
// Color and Depth belong to the fixture; a test that destroys a surface itself must create it on
// the device directly, or TearDown would destroy it again through its own copy of the handle.
class GLRenderSurfaceCalls : public testing::Test
{
protected:
  void SetUp() override
  {
    // The table goes in first, since the slots replaced below are part of it, and the capabilities
    // are set before the device is constructed.
    m_Recording = std::make_unique<glrecord::ScopedRecordingTable>();
    gNextName = 100;
    gGLExt.glGenFramebuffersEXT = &GenNames<kGenFramebuffers>;
    gGLExt.glGenRenderbuffersEXT = &GenNames<kGenRenderbuffers>;
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasRenderToTexture = true;
    caps.hasCubemaps = true;
    caps.maxTexUnits = 4;
    caps.hasMultiTexture = true;
    caps.maxMRTs = 4;
    caps.hasStencilInDepthTexture = true;
    caps.gl.forceColorBufferWithDepthFBO = true;
    for (bool& supported : caps.supportsRenderTextureFormat)
      supported = false;
    // Format 3 stays unsupported, while 8 is claimed as supported although the device has no
    // storage for it. That way the two refusals in the format test come from different checks.
    for (int32_t format : {0, 1, 2, 4, 5, 6, 7, 8})
      caps.supportsRenderTextureFormat[format] = true;
    m_Device = std::make_unique<GfxDeviceGL>();
    m_Device->InvalidateState();
    // Drops what construction and InvalidateState recorded, so a test starts with an empty list.
    glrecord::Take();
  }
  void TearDown() override
  {
    // Surfaces go before the device that destroys them, and the table goes last because both steps
    // still call through it. Failed creations were stored as null handles, so null reaches
    // DestroyRenderSurface here.
    for (RenderSurfaceHandle& surface : m_Surfaces)
      m_Device->DestroyRenderSurface(surface);
    m_Device.reset();
    m_Recording.reset();
  }
  // The height is half the width, 8 x 4 by default, so swapped dimensions would show in the
  // recorded calls. The result may be null, which the refusal cases rely on.
  RenderSurfaceHandle Color(int32_t texture, int32_t format = 0, uint32_t flags = 0, int32_t size = 8)
  {
    m_Surfaces.push_back(m_Device->CreateRenderColorSurface(TextureID(texture), size, size / 2, format, flags));
    return m_Surfaces.back();
  }
  RenderSurfaceHandle Depth(int32_t texture, int32_t depthFormat, int32_t size = 8)
  {
    m_Surfaces.push_back(m_Device->CreateRenderDepthSurface(TextureID(texture), size, size / 2, depthFormat, 0));
    return m_Surfaces.back();
  }
  // The calls since the last take that make storage or touch framebuffers.
  static Calls SurfaceCalls()
  {
    // Matches prefixes, so Draw covers both glDrawBuffer and glDrawBuffersARB. Texture binds and
    // parameters are dropped, which keeps the expected strings to storage and attachment. Take
    // empties the recording, so the calls dropped here are gone for later checks too.
    static const std::regex kept("^gl(TexImage2D|GenerateMipmap|(Gen|Bind|Delete)?Renderbuffer|RenderbufferStorage|"
                                 "(Gen|Bind|Delete)?Framebuffer|Draw|Read|DeleteTextures|FramebufferTexture)");
    // A trailing pointer argument cannot be predicted, so it is cut: a call ending in "2,p5)" then
    // ends in "2)". Expected strings must therefore leave that argument out.
    static const std::regex pointer(",p[0-9]+\\)$");
    Calls calls;
    for (const std::string& call : glrecord::Take())
      if (std::regex_search(call, kept))
        calls.push_back(std::regex_replace(call, pointer, ")"));
    return calls;
  }

  std::unique_ptr<GfxDeviceGL> m_Device;
  std::vector<RenderSurfaceHandle> m_Surfaces;

private:
  std::unique_ptr<glrecord::ScopedRecordingTable> m_Recording;
};

// Level 0 with no border, at the fixture's 8 x 4 shape by default. The pixel pointer is missing
// because SurfaceCalls strips it.
std::string TexImageCall(GLenum target, GLenum internal, GLenum format, GLenum type, int32_t size = 8)
{
  return Call("glTexImage2D", target, 0, internal, size, size / 2, 0, format, type);
}

std::string Storage(GLenum internal)
{
  return Call("glRenderbufferStorageEXT", GL_RENDERBUFFER_EXT, internal, 8, 4);
}

// The order matters: storage goes to whichever renderbuffer is bound, so the new name has to be
// bound first. Joined with single spaces, to compare directly with Joined.
std::string NewRenderbuffer(GLuint name, GLenum internal)
{
  return Call(kGenRenderbuffers, 1) + " " + Call("glBindRenderbufferEXT", GL_RENDERBUFFER_EXT, name) + " " +
         Storage(internal);
}

// One string per sequence lets expectations be built by concatenation; no calls give an empty
// string.
std::string Joined(const Calls& calls)
{
  std::string text;
  for (const std::string& call : calls)
    text += (text.empty() ? "" : " ") + call;
  return text;
}

TEST_F(GLRenderSurfaceCalls, FormatsAndFlagsDecideTheStorageOfEachSurface)
{
  // An empty calls string means nothing was sent. That alone does not mean refusal, since some
  // surfaces are valid without storage, so made is checked separately.
  struct Case
  {
    const char* what;
    bool colorSurface;
    int32_t texture, format;
    uint32_t flags;
    bool depthNeedsColorBuffer;
    bool made;
    std::string calls;
  };
  // The six face targets have consecutive values, so adding 0 to 5 to positive X gives each one in
  // turn.
  const std::string cubeFaces = [] {
    std::string faces;
    for (GLenum face = 0; face < 6; ++face)
      faces += (face ? " " : "") + Call("glTexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GL_RGBA, 8, 4,
                                        0, GL_BGRA, GL_UNSIGNED_BYTE);
    return faces;
  }();
  // As the expected calls show, flag 2 adds mip generation and flag 4 asks for sRGB storage, which
  // only changes formats that have it: ARGB32 becomes GL_SRGB8_ALPHA8_EXT, while half floats stay
  // GL_RGBA16F_ARB. Flag 1, a cube map, is tested after the loop.
  const Case cases[] = {
    {"ARGB32", true, 3, 0, 0, true, true, TexImageCall(GL_TEXTURE_2D, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE)},
    {"Default is ARGB32", true, 3, 7, 0, true, true, TexImageCall(GL_TEXTURE_2D, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE)},
    {"ARGB32 in sRGB with mips", true, 3, 0, 2 | 4, true, true,
     TexImageCall(GL_TEXTURE_2D, GL_SRGB8_ALPHA8_EXT, GL_BGRA, GL_UNSIGNED_BYTE) + " " +
       Call("glGenerateMipmapEXT", GL_TEXTURE_2D)},
    {"ARGBHalf keeps half floats in sRGB", true, 3, 2, 4, true, true,
     TexImageCall(GL_TEXTURE_2D, GL_RGBA16F_ARB, GL_BGRA, GL_HALF_FLOAT_ARB)},
    {"RGB565", true, 3, 4, 0, true, true, TexImageCall(GL_TEXTURE_2D, GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5)},
    {"ARGB4444", true, 3, 5, 0, true, true, TexImageCall(GL_TEXTURE_2D, GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4)},
    {"ARGB1555", true, 3, 6, 0, true, true, TexImageCall(GL_TEXTURE_2D, GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1)},
    {"Depth colour surface with the workaround", true, 3, 1, 0, true, true, NewRenderbuffer(101, GL_RGBA8)},
    {"Depth colour surface without it", true, 3, 1, 0, false, true, ""},
    {"colour without a texture draws into a renderbuffer", true, 0, 0, 0, true, true,
     NewRenderbuffer(101, GL_RGBA)},
    {"Shadowmap is not supported", true, 3, 3, 0, true, false, ""},
    {"a supported number this device has no storage for", true, 3, 8, 0, true, false, ""},
    {"a format past the table", true, 3, 11, 0, true, false, ""},
    {"16-bit depth texture", false, 3, 1, 0, true, true,
     TexImageCall(GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT)},
    {"24-bit depth texture packs stencil", false, 3, 2, 0, true, true,
     TexImageCall(GL_TEXTURE_2D, GL_DEPTH24_STENCIL8_EXT, GL_DEPTH_STENCIL_EXT, GL_UNSIGNED_INT_24_8_EXT)},
    {"16-bit depth renderbuffer", false, 0, 1, 0, true, true, NewRenderbuffer(101, GL_DEPTH_COMPONENT16)},
    {"no depth: a record without storage", false, 0, 0, 0, true, true, ""},
    {"a depth format past the table", false, 0, 3, 0, true, false, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // Surfaces from earlier cases stay alive until TearDown, so without this reset the expected
    // renderbuffer name would depend on the cases before it. With it, each new renderbuffer is
    // 101.
    gNextName = 100;
    // Set before the surface is made, because creation is where the device decides whether a
    // depth-format colour surface gets a renderbuffer.
    GetGraphicsCaps().gl.forceColorBufferWithDepthFBO = c.depthNeedsColorBuffer;
    const RenderSurfaceHandle made = c.colorSurface ? Color(c.texture, c.format, c.flags) : Depth(c.texture, c.format);
    EXPECT_EQ(c.made, made != nullptr);
    EXPECT_EQ(c.calls, Joined(SurfaceCalls()));
  }
  gNextName = 100;
  Color(3, 0, 1);
  EXPECT_EQ(cubeFaces, Joined(SurfaceCalls()));
  // Without render-to-texture both kinds are refused before any storage call is sent.
  GetGraphicsCaps().hasRenderToTexture = false;
  EXPECT_EQ(nullptr, Color(3));
  EXPECT_EQ(nullptr, Depth(0, 1));
  EXPECT_TRUE(SurfaceCalls().empty());
}

TEST_F(GLRenderSurfaceCalls, BindingAttachesEachSurfaceAndARepeatSendsNothing)
{
  // Textures 3 to 7 bring their own names, so these five take none from the counter.
  RenderSurfaceHandle colors[5] = {Color(3), Color(4), Color(5), Color(6), Color(7)};
  RenderSurfaceHandle depth = Depth(0, 2);
  RenderSurfaceHandle depthColor = Color(0, 1);
  glrecord::Take();
  // The counter starts at 100: the depth surface took 101, depthColor took 102 for its workaround
  // renderbuffer, and the framebuffer made on first use gets 103. Creating another renderbuffer
  // above would shift these numbers.
  const GLuint depthBuffer = 101, fbo = 103;
  auto texture = [](GLenum attachment, GLuint name) {
    return Call("glFramebufferTexture2DEXT", GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, name, 0);
  };
  auto renderbuffer = [](GLenum attachment, GLuint name) {
    return Call("glFramebufferRenderbufferEXT", GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, name);
  };
  // Depth format 2 packs stencil with depth, so the same renderbuffer is attached at both points.
  const std::string packedDepth =
    renderbuffer(GL_DEPTH_ATTACHMENT_EXT, depthBuffer) + " " + renderbuffer(GL_STENCIL_ATTACHMENT_EXT, depthBuffer);

  // The framebuffer is generated only now, on the first bind; later switches reuse it. The return
  // value tells whether the target changed.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, colors, depth, 0));
  EXPECT_EQ(Call(kGenFramebuffers, 1) + " " + Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, fbo) + " " +
              texture(GL_COLOR_ATTACHMENT0_EXT, 3) + " " + Call("glDrawBuffer", GL_COLOR_ATTACHMENT0_EXT) + " " +
              Call("glReadBuffer", GL_COLOR_ATTACHMENT0_EXT) + " " + packedDepth,
            Joined(SurfaceCalls()));
  EXPECT_FALSE(m_Device->SetRenderTargets(1, colors, depth, 0));
  EXPECT_TRUE(glrecord::Take().empty());
  EXPECT_EQ(colors[0], m_Device->GetActiveRenderColorSurface(0));
  EXPECT_EQ(depth, m_Device->GetActiveRenderDepthSurface());

  // Two targets draw into both; going back to one detaches the second.
  EXPECT_TRUE(m_Device->SetRenderTargets(2, colors, depth, 0));
  // No generate call this time, and the whole set is attached again, not just the second target.
  // The list given to glDrawBuffersARB is a pointer and so is cut from the string.
  EXPECT_EQ(Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, fbo) + " " + texture(GL_COLOR_ATTACHMENT0_EXT, 3) +
              " " + texture(GL_COLOR_ATTACHMENT0_EXT + 1, 4) + " " + Call("glDrawBuffersARB", 2) + " " +
              Call("glReadBuffer", GL_COLOR_ATTACHMENT0_EXT) + " " + packedDepth,
            Joined(SurfaceCalls()));
  // Texture 4 moves from the second attachment to the first, and the second is cleared with name
  // 0. Left attached, it would still be part of the framebuffer.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, colors + 1, depth, 0));
  EXPECT_EQ(Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, fbo) + " " + texture(GL_COLOR_ATTACHMENT0_EXT, 4) +
              " " + texture(GL_COLOR_ATTACHMENT0_EXT + 1, 0) + " " + Call("glDrawBuffer", GL_COLOR_ATTACHMENT0_EXT) +
              " " + Call("glReadBuffer", GL_COLOR_ATTACHMENT0_EXT) + " " + packedDepth,
            Joined(SurfaceCalls()));

  // Five colour surfaces (or fewer than none) are refused with nothing changed.
  {
    // The capture takes the two error messages, one per refusal. Five is one more than the four
    // targets set in SetUp.
    LogCapture log;
    EXPECT_FALSE(m_Device->SetRenderTargets(5, colors, depth, 0));
    EXPECT_FALSE(m_Device->SetRenderTargets(-1, colors, depth, 0));
    EXPECT_EQ(2u, log.Take().size());
  }
  EXPECT_TRUE(glrecord::Take().empty());
  EXPECT_EQ(colors[1], m_Device->GetActiveRenderColorSurface(0));

  // A depth-format colour surface without storage draws nothing into colour.
  GetGraphicsCaps().gl.forceColorBufferWithDepthFBO = false;
  // Made with the workaround off, so it has no renderbuffer to attach. The depth texture below is
  // 16-bit without stencil, hence the stencil attachment of 0 in the expected calls.
  RenderSurfaceHandle bareDepthColor = Color(0, 1);
  RenderSurfaceHandle depthTexture = Depth(9, 1);
  glrecord::Take();
  // Draw and read buffers must be GL_NONE here: under the EXT framebuffer rules, a buffer
  // selecting an empty attachment leaves the framebuffer incomplete.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, &bareDepthColor, depthTexture, 0));
  EXPECT_EQ(Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, fbo) + " " + texture(GL_COLOR_ATTACHMENT0_EXT, 0) +
              " " + Call("glDrawBuffer", GL_NONE) + " " + Call("glReadBuffer", GL_NONE) + " " +
              texture(GL_DEPTH_ATTACHMENT_EXT, 9) + " " + renderbuffer(GL_STENCIL_ATTACHMENT_EXT, 0),
            Joined(SurfaceCalls()));
  // With the workaround's renderbuffer it is attached as colour.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, &depthColor, depthTexture, 0));
  // The capability is still off, but depthColor was made while it was on. What counts at bind time
  // is the storage the surface has, not the current setting.
  EXPECT_NE(std::string::npos, Joined(SurfaceCalls()).find(renderbuffer(GL_COLOR_ATTACHMENT0_EXT, 102)));

  // Without a depth surface the window is the target.
  EXPECT_TRUE(m_Device->SetRenderTargets(1, colors, nullptr, 0));
  EXPECT_EQ(Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, 0), Joined(SurfaceCalls()));
}

TEST_F(GLRenderSurfaceCalls, DestroyingTheActiveSurfaceWarnsAndReturnsToTheWindow)
{
  // Created with mips so that the missing glGenerateMipmapEXT below means something: leaving this
  // target normally generates them.
  RenderSurfaceHandle color = m_Device->CreateRenderColorSurface(TextureID(3), 8, 8, 0, 2);
  RenderSurfaceHandle depth = m_Device->CreateRenderDepthSurface(TextureID(), 8, 8, 1, 0);
  RenderSurfaceHandle idle = m_Device->CreateRenderColorSurface(TextureID(4), 8, 8, 0, 0);
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &color, depth, 0));
  glrecord::Take();
  LogCapture log;
  m_Device->DestroyRenderSurface(idle);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(Call("glDeleteTextures", 1), Joined(SurfaceCalls()));

  // The handle is taken by reference and set to null.
  m_Device->DestroyRenderSurface(color);
  EXPECT_EQ(nullptr, color);
  EXPECT_EQ(std::vector<std::string>{kDestroyWarning}, log.Take());
  // The window first, with no mips made for a texture about to go; then the texture.
  EXPECT_EQ(Call("glBindFramebufferEXT", GL_FRAMEBUFFER_EXT, 0) + " " + Call("glDeleteTextures", 1),
            Joined(SurfaceCalls()));
  // The depth surface still exists, but it stops being active together with the colour one.
  // Destroying it next therefore sends only its delete, with no framebuffer switch.
  EXPECT_EQ(nullptr, m_Device->GetActiveRenderColorSurface(0));
  EXPECT_EQ(nullptr, m_Device->GetActiveRenderDepthSurface());
  m_Device->DestroyRenderSurface(depth);
  EXPECT_EQ(Call("glDeleteRenderbuffersEXT", 1), Joined(SurfaceCalls()));
}

TEST_F(GLRenderSurfaceCalls, GrabCopiesIntoLevelZeroOrTheCubeFaceLastRenderedInto)
{
  RenderSurfaceHandle color = Color(3);
  RenderSurfaceHandle cube = Color(4, 0, 1);
  RenderSurfaceHandle depth = Depth(0, 1);
  glrecord::Take();
  // Takes everything recorded but keeps only binds, pixel store settings and copies; a find at
  // position 0 is a prefix test.
  const auto grabCalls = [] {
    Calls copies;
    for (const std::string& call : glrecord::Take())
      if (call.rfind("glCopyTexSubImage2D", 0) == 0 || call.rfind("glPixelStorei", 0) == 0 ||
          call.rfind("glBindTexture", 0) == 0)
        copies.push_back(call);
    return copies;
  };
  // The surface is 8 x 4, so the requested 20 x 3 is cut to 8 x 3. The source offset 2, 1 passes
  // through unchanged and the destination is always the corner.
  m_Device->GrabIntoRenderTexture(color, nullptr, 2, 1, 20, 3);
  EXPECT_EQ((Calls{Call("glBindTexture", GL_TEXTURE_2D, 3), Call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0),
                   Call("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                   Call("glCopyTexSubImage2D", GL_TEXTURE_2D, 0, 0, 0, 2, 1, 8, 3)}),
            grabCalls());
  // A cube never rendered into takes the copy in its first face; after
  // rendering into face 3, in that one.
  m_Device->GrabIntoRenderTexture(cube, nullptr, 0, 0, 8, 8);
  EXPECT_EQ((Calls{Call("glBindTexture", GL_TEXTURE_CUBE_MAP_ARB, 4), Call("glPixelStorei", GL_UNPACK_ROW_LENGTH, 0),
                   Call("glPixelStorei", GL_UNPACK_ALIGNMENT, 1),
                   Call("glCopyTexSubImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB, 0, 0, 0, 0, 0, 8, 4)}),
            grabCalls());
  // Face 3 counts from positive X: +X, -X, +Y, -Y. The cube is then left for the window before the
  // grab, so the face must be remembered after the target is no longer active.
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &cube, depth, 3));
  RenderSurfaceHandle none = nullptr;
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &none, nullptr, 0));
  glrecord::Take();
  m_Device->GrabIntoRenderTexture(cube, nullptr, 0, 0, 8, 8);
  const Calls faceGrab = grabCalls();
  // An assert, because back() on an empty list is undefined.
  ASSERT_FALSE(faceGrab.empty());
  EXPECT_EQ(Call("glCopyTexSubImage2D", GL_TEXTURE_CUBE_MAP_NEGATIVE_Y_ARB, 0, 0, 0, 0, 0, 8, 4), faceGrab.back());
  m_Device->GrabIntoRenderTexture(nullptr, nullptr, 0, 0, 8, 8);
  EXPECT_TRUE(glrecord::Take().empty());
}

// On llvmpipe: surfaces drawn into and read back from their textures.
class GLRenderSurfacePixels : public GLDrawFixture
{
protected:
  using Pixel = std::array<uint8_t, 4>;
  // Read-back of a whole level: only tests need it, so the device has no slot.
  using GetTexImageProc = void (*)(GLenum target, GLint level, GLenum format, GLenum type, void* pixels);

  void SetUp() override
  {
    GLDrawFixture::SetUp();
    // A skip in the base SetUp only returns from that function, so it must be checked here before
    // the entry points are used.
    if (IsSkipped())
      return;
    m_GetTexImage = reinterpret_cast<GetTexImageProc>(gWGL.wglGetProcAddress("glGetTexImage"));
    ASSERT_NE(nullptr, m_GetTexImage);
    ASSERT_TRUE(GetGraphicsCaps().hasRenderToTexture);
  }
  void TearDown() override
  {
    // TearDown also runs after a skipped SetUp, when there may be no device. Returning to the
    // window first keeps the destruction of an active surface, and its warning, out of the
    // clean-up.
    if (m_Device != nullptr)
    {
      RenderSurfaceHandle none = nullptr;
      m_Device->SetRenderTargets(1, &none, nullptr, 0);
      for (RenderSurfaceHandle& surface : m_Surfaces)
        m_Device->DestroyRenderSurface(surface);
    }
    GLDrawFixture::TearDown();
  }
  RenderSurfaceHandle Keep(RenderSurfaceHandle surface)
  {
    // An expectation rather than an assert, because gtest asserts need a function returning void.
    EXPECT_NE(nullptr, surface);
    m_Surfaces.push_back(surface);
    return surface;
  }
  void ClearTo(const Pixel& pixel)
  {
    const float color[4] = {pixel[0] / 255.0f, pixel[1] / 255.0f, pixel[2] / 255.0f, pixel[3] / 255.0f};
    m_Device->Clear(1, color, 1.0f, 0);
  }
  // Every texel of one level (or cube face) of a texture.
  std::vector<Pixel> ReadLevel(TextureID texture, TextureDimension dim, GLenum target, int32_t level, int32_t texels)
  {
    // The caller must pass the exact texel count of the level, as GL writes the whole level
    // without knowing the buffer's size: an 8 x 8 texture has 64 texels at level 0 and 16 at level
    // 1.
    std::vector<Pixel> pixels(static_cast<size_t>(texels));
    // glGetTexImage reads the texture bound on the active unit, so the bind comes first. For a
    // cube, dim selects the binding and target the single face.
    m_Device->SetTexture(0, texture, dim);
    m_GetTexImage(target, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
  }
  static void ExpectAll(const std::vector<Pixel>& pixels, const Pixel& want)
  {
    // Allows 2 steps out of 255 for rounding between float clears and stored bytes. The assert
    // leaves only this function, so the calling test goes on after a mismatch.
    for (size_t i = 0; i < pixels.size(); ++i)
      for (size_t c = 0; c < 4; ++c)
        ASSERT_NEAR(want[c], pixels[i][c], 2) << "texel " << i << " channel " << c;
  }

  GetTexImageProc m_GetTexImage = nullptr;
  std::vector<RenderSurfaceHandle> m_Surfaces;
};

int32_t gMipGenerations = 0;
PFNGLGENERATEMIPMAPEXTPROC gRealGenerateMipmap = nullptr;
// Counts and then forwards, so the mip levels really are made and can be read back. The real
// pointer has to be saved before this is installed, or the forward would call null.
void CountingGenerateMipmap(GLenum target)
{
  ++gMipGenerations;
  gRealGenerateMipmap(target);
}

TEST_F(GLRenderSurfacePixels, TargetsHoldWhatWasDrawnAndMipsFollowWhenLeft)
{
  const TextureID mipped = m_Device->CreateTextureID(), second = m_Device->CreateTextureID();
  RenderSurfaceHandle colors[2] = {Keep(m_Device->CreateRenderColorSurface(mipped, 8, 8, 0, 2)),
                                   Keep(m_Device->CreateRenderColorSurface(second, 8, 8, 0, 0))};
  RenderSurfaceHandle depth = Keep(m_Device->CreateRenderDepthSurface(TextureID(), 8, 8, 2, 0));
  const Pixel red{230, 20, 10, 255}, blue{10, 40, 220, 255}, window{0, 200, 0, 255};

  gRealGenerateMipmap = gGLExt.glGenerateMipmapEXT;
  gGLExt.glGenerateMipmapEXT = &CountingGenerateMipmap;
  gMipGenerations = 0;
  ASSERT_TRUE(m_Device->SetRenderTargets(1, colors, depth, 0));
  ClearTo(red);
  RenderSurfaceHandle none = nullptr;
  // Leaving the mipped target is what generates its mips. The repeat below changes nothing and
  // returns false; the change to face 1 is a switch, but from the window, so the count must stay
  // at 1.
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &none, nullptr, 0));
  ClearTo(window);
  EXPECT_FALSE(m_Device->SetRenderTargets(1, &none, nullptr, 0));
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &none, nullptr, 1));
  gGLExt.glGenerateMipmapEXT = gRealGenerateMipmap;
  EXPECT_EQ(1, gMipGenerations);
  // Level 1 of an 8 x 8 texture is 4 x 4, 16 texels. Averaging a uniform red gives the same red,
  // so the level can be checked exactly.
  ExpectAll(ReadLevel(mipped, kTexDim2D, GL_TEXTURE_2D, 1, 16), red);

  // Two targets cleared at once both take the colour.
  if (GetGraphicsCaps().maxMRTs >= 2)
  {
    ASSERT_TRUE(m_Device->SetRenderTargets(2, colors, depth, 0));
    ClearTo(blue);
    ASSERT_TRUE(m_Device->SetRenderTargets(1, &none, nullptr, 0));
    ExpectAll(ReadLevel(mipped, kTexDim2D, GL_TEXTURE_2D, 0, 64), blue);
    ExpectAll(ReadLevel(second, kTexDim2D, GL_TEXTURE_2D, 0, 64), blue);
  }
  std::vector<Pixel> frame(size_t(kFrameSize) * kFrameSize);
  // The window was cleared once, before the blue clear into both textures. Finding its colour
  // intact shows that no texture clear leaked into it.
  ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kFrameSize, kFrameSize, frame[0].data()));
  ExpectAll(frame, window);
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}

TEST_F(GLRenderSurfacePixels, CubeFacesAreDrawnInOrder)
{
  const TextureID cube = m_Device->CreateTextureID();
  RenderSurfaceHandle color = Keep(m_Device->CreateRenderColorSurface(cube, 8, 8, 0, 1));
  RenderSurfaceHandle depth = Keep(m_Device->CreateRenderDepthSurface(TextureID(), 8, 8, 1, 0));
  // Six distinct colours, so a swapped or overwritten face shows up. Reading starts only after all
  // six are drawn, which also catches a later face damaging an earlier one.
  const Pixel faces[6] = {{250, 0, 0, 255}, {0, 250, 0, 255},   {0, 0, 250, 255},
                          {250, 250, 0, 255}, {0, 250, 250, 255}, {250, 0, 250, 255}};
  for (int32_t face = 0; face < 6; ++face)
  {
    // The surfaces stay the same between rounds, so a true result shows that the face alone counts
    // as a change of target.
    ASSERT_TRUE(m_Device->SetRenderTargets(1, &color, depth, face));
    ClearTo(faces[face]);
  }
  RenderSurfaceHandle none = nullptr;
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &none, nullptr, 0));
  for (int32_t face = 0; face < 6; ++face)
  {
    SCOPED_TRACE(face);
    ExpectAll(ReadLevel(cube, kTexDimCUBE, GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(face), 0, 64), faces[face]);
  }
  EXPECT_EQ(GLenum(GL_NO_ERROR), gGL.glGetError());
}

TEST_F(GLRenderSurfacePixels, DestroyingTheActiveTargetSendsTheNextDrawToTheWindow)
{
  // Not passed to Keep, since the test destroys it itself; the depth surface is left to TearDown.
  RenderSurfaceHandle color = m_Device->CreateRenderColorSurface(m_Device->CreateTextureID(), 8, 8, 0, 0);
  RenderSurfaceHandle depth = Keep(m_Device->CreateRenderDepthSurface(TextureID(), 8, 8, 1, 0));
  ASSERT_TRUE(m_Device->SetRenderTargets(1, &color, depth, 0));
  LogCapture log;
  m_Device->DestroyRenderSurface(color);
  EXPECT_EQ(std::vector<std::string>{kDestroyWarning}, log.Take());
  m_Device->SetViewport(0, 0, kFrameSize, kFrameSize);
  const Pixel drawn{200, 100, 50, 255};
  ClearTo(drawn);
  std::vector<Pixel> frame(size_t(kFrameSize) * kFrameSize);
  ASSERT_TRUE(m_Device->CaptureScreenshot(0, 0, kFrameSize, kFrameSize, frame[0].data()));
  // Finding the colour across the whole frame shows the clear reached the window, not the
  // framebuffer that held the destroyed surface.
  ExpectAll(frame, drawn);
}
}
