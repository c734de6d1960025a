// Lens flares on the recording device: the image rectangles of the texture
// layouts, the stored forms of Flare and LensFlare (pinned by bytes), the
// component's entry in the flare manager (moves, rotation, enabling), the
// manager's entries and per-camera fades (timing at 60 frames per second,
// the viewport's edge, ignored layers, hiding geometry), and what a camera
// with a flare layer draws (mirrored elements, colours, BGRA devices, a
// camera without fades, chunks that are too large).
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Camera/CameraFrameTestSetup.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Drives flares from asset to vertices: tests make Flare assets, hang LensFlare components on
// scene objects and let the flare manager hold an entry for each enabled one. Stepping the clock
// and the visibility pass moves the fade kept per camera and entry, and rendering then turns
// entries with a fade into quads that are read back from the recording device. A test that draws
// must therefore provide the shader and step the fades before it renders. The clock, device,
// physics slot and graphics caps are shared state, which the fixture sets up and puts back around
// each test.
constexpr const char* kFlareTestShader = "Shader \"Hidden/Internal-Flare\" { SubShader { Pass { Color (1,1,1,1) } } }";

// Mirrors the bytes of one vertex as the device receives it: 12 for the position, 4 for the colour
// and 8 for the texture coordinates.
struct DrawnFlareVertex
{
  float x, y, z;
  // Named by their place in memory. On a device that swaps red and blue, r holds the blue value.
  uint8_t r, g, b, a;
  float u, v;
};
// The released bytes are divided by this size and copied straight into the struct, so padding
// would shift every vertex after the first.
static_assert(sizeof(DrawnFlareVertex) == 24);

// A physics manager that reports a hit for every ray and keeps the last one.
class HitEverythingPhysics : public GlobalGameManager
{
public:
  HitEverythingPhysics() : GlobalGameManager(kMemBaseObject, kCreateObjectDefault) {}
  // Answering true blocks the line of sight for any source; the arguments are kept so a test can
  // check the ray that was asked for.
  bool RaycastAny(const Ray& ray, float maxDistance, uint32_t layerMask) override
  {
    lastRay = ray;
    lastDistance = maxDistance;
    lastMask = layerMask;
    ++casts;
    return true;
  }
  Ray lastRay;
  float lastDistance = 0.0f;
  uint32_t lastMask = 0;
  int32_t casts = 0;
};

class FlareTest : public testing::Test
{
protected:
  // Runs once for the suite. The numbering is skipped when the ids are already set, and it comes
  // before the steps that use them; without these steps a moved transform would not reach the
  // flare's entry.
  static void SetUpTestSuite()
  {
    // The player numbers messages and joins the class handlers as it starts;
    // this program's environment does not.
    if (kOnTransformChanged.messageID < 0)
      NumberMessageIdentifiers();
    // Comes before SetupMessageHandler, so the class's own handlers are there when the handlers
    // are joined.
    LensFlare::InitializeClass();
    SetupMessageHandler();
  }
  void SetUp() override
  {
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    // The result says whether a pool was made here, and TearDown hands it back so the matching end
    // call can undo just that.
    m_MadePool = BeginCameraFrameTest();
    SetGfxDevice(&m_Device);
    // A fixed step of 1/60 second per Update makes fades a matter of counting frames, whatever the
    // machine's speed.
    m_Time->SetCaptureFramerate(60);
  }
  void TearDown() override
  {
    // Scene objects go first, while the managers, the flares and the device they use still exist.
    m_Objects.reset();
    // Its passes were set up on this test's device.
    ResetFlareMaterialForTests();
    // Assets go in the reverse order of their making.
    for (auto it = m_Assets.rbegin(); it != m_Assets.rend(); ++it)
      DestroyObjectById(*it);
    SetManagerInSlot(kPhysicsManagerSlot, nullptr);
    // The colour test leaves this flag on, and it is shared by the whole program.
    GetGraphicsCaps().needsToSwizzleVertexColors = false;
    EndCameraFrameTest(m_MadePool, m_Ids);
  }

  // The flare material's shader, found by the name the manager asks its mapper for.
  void ProvideFlareShader()
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    // Kept apart from the assets: these ids are passed to EndCameraFrameTest and are not destroyed
    // by the loop in TearDown.
    m_Ids.push_back(shader->GetInstanceID());
    shader->SetScript(kFlareTestShader);
    m_Mapper->AddShader(shader, "Hidden/Internal-Flare");
  }
  // Makes a square texture and notes its id for TearDown. Its size matters to the tests, since a
  // flare derives its half texel from it.
  Texture2D& MakeTexture(int32_t size)
  {
    Texture2D& texture =
      *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    m_Assets.push_back(texture.GetInstanceID());
    texture.InitTexture(size, size, kTexFormatRGBA32, 0, 1);
    return texture;
  }
  // Makes a flare that is simple to predict: a 64-pixel texture, so a half texel of 1/128, and
  // layout 2, which is one image over the whole texture.
  Flare& MakeFlare(std::vector<FlareElement> elements, int32_t layout = 2)
  {
    Flare& flare = *static_cast<Flare*>(CreateObjectOfClass(Flare::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Assets.push_back(flare.GetInstanceID());
    flare.SetTexture(&MakeTexture(64));
    flare.SetTextureLayout(layout);
    flare.SetElements(std::move(elements));
    // A new flare has fog on; it is switched off so that it can't enter the expected colours.
    flare.SetUseFog(false);
    return flare;
  }
  LensFlare& AddLensFlare(const Vector3f& position, Flare* flare, int32_t layer = 0)
  {
    GameObject& holder = m_Objects->AddGameObject("Flare source", position);
    // Set before the component is added, so the entry made on adding already carries the right
    // layer bit.
    holder.SetLayer(layer);
    LensFlare& lensFlare = *static_cast<LensFlare*>(AddComponent(holder, LensFlare::kClassID, nullptr, nullptr));
    lensFlare.SetFlare(flare);
    return lensFlare;
  }
  // A camera at the origin looking along +z, with a flare layer.
  Camera& AddFlareCamera()
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    // The flare layer is what joins the camera to the flare manager; without it the camera has no
    // list of fades.
    AddComponent(camera.GetGameObject(), FlareLayer::kClassID, nullptr, nullptr);
    return camera;
  }
  // Gives -1 when the camera has no list or the handle is outside it, which can't be mistaken for
  // a fade of 0.
  float Fade(const Camera& camera, int32_t handle)
  {
    const std::vector<float>* fades = GetFlareManager().GetCameraFades(camera.GetInstanceID());
    return fades != nullptr && handle >= 0 && size_t(handle) < fades->size() ? (*fades)[size_t(handle)] : -1.0f;
  }
  // Frames of the fade step for camera at 60 frames per second.
  void StepFades(Camera& camera, int32_t frames)
  {
    for (int32_t i = 0; i < frames; ++i)
    {
      // The clock moves before each pass, so each one sees a step of 1/60 second. The pass is
      // called directly, without drawing.
      m_Time->Update();
      GetFlareManager().UpdateVisibility(camera);
    }
  }
  // One frame of the camera, and the vertices of the last flare it drew.
  std::vector<DrawnFlareVertex> RenderAndReadFlare(Camera& camera)
  {
    m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    m_Time->Update();
    // Culling comes before rendering, as in a normal frame.
    camera.Cull(camera, false, false);
    camera.Render(Camera::kRenderFlagSetTarget);
    return ReleasedFlareVertices();
  }
  std::vector<DrawnFlareVertex> ReleasedFlareVertices()
  {
    const std::vector<uint8_t>& bytes = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    std::vector<DrawnFlareVertex> vertices(bytes.size() / sizeof(DrawnFlareVertex));
    // With no bytes the source pointer may be null, which memcpy must not be given even for a
    // length of 0.
    if (!bytes.empty())
      std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(DrawnFlareVertex));
    return vertices;
  }
  // Counts logged calls that start with the prefix. The log is read and not emptied, so a later
  // count in the same test includes the earlier calls.
  size_t CountCalls(const std::string& prefix) const
  {
    size_t count = 0;
    for (const std::string& call : m_Device.Calls())
      count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // The managers and the device come before the scene in this list, so they are built before it
  // and would also outlive it.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  ScopedManager<TimeManager> m_Time{kTimeManagerSlot};
  ScopedManager<ScriptMapper> m_Mapper{kScriptMapperSlot};
  RecordingGfxDevice m_Device{RecordingDeviceProfile::kGLLike};
  // Ids handed to EndCameraFrameTest; m_Assets holds those that TearDown destroys itself.
  std::vector<int32_t> m_Ids;
  std::vector<int32_t> m_Assets;
  bool m_MadePool = false;
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};

// Builds an element with rotation and zoom off, so its quad stays upright and its size is not
// scaled. Colour source and fade stay open to the caller because the colour test compares their
// combinations.
FlareElement TestFlareElement(uint32_t image, float position, float size, const ColorRGBAf& color, bool useLightColor = false,
                     bool fade = true)
{
  FlareElement element;
  element.m_ImageIndex = image;
  element.m_Position = position;
  element.m_Size = size;
  element.m_Color = color;
  element.m_UseLightColor = useLightColor;
  element.m_Rotate = false;
  element.m_Zoom = false;
  element.m_Fade = fade;
  return element;
}

// --- Texture layouts ----------------------------------------------------------------------

TEST(FlareImageRect, EachLayoutCutsItsImagesShrunkByHalfATexel)
{
  // Different amounts in x and y, so a mix-up of the two axes fails.
  const Vector2f h(0.01f, 0.02f);
  struct Case
  {
    int32_t layout;
    uint32_t image;
    float uMin, vMin, uMax, vMax;
  };
  // From 2 up, a layout is a grid of layout - 1 columns. Layout 4, image 5: column 5 % 3 = 2 and
  // row 5 / 3 = 1, so the cell starts at (2/3, 1/3). Layout 3, image 5: column 1, row 2, which
  // puts v from 1.0 to 1.5; the index is not clamped.
  const Case cases[] = {
    {0, 0, 0.0f, 0.0f, 1.0f, 0.5f},            // the large image on top
    {0, 3, 0.0f, 0.75f, 0.5f, 1.0f},           // second row, left
    {1, 1, 0.0f, 0.5f, 0.5f, 0.75f},           // first medium
    {1, 10, 0.75f, 0.875f, 1.0f, 1.0f},        // last small one
    {4, 5, 2.0f / 3.0f, 1.0f / 3.0f, 1.0f, 2.0f / 3.0f},  // 3 x 3: centre right
    {2, 0, 0.0f, 0.0f, 1.0f, 1.0f},            // one image over the texture
    {-3, 0, 0.0f, 0.0f, 1.0f, 1.0f},           // below 0 counts as one image
    {3, 5, 0.5f, 1.0f, 1.0f, 1.5f},            // past the last image the grid goes on
  };
  for (const Case& c : cases)
  {
    const FlareImageRect rect = GetFlareImageRect(c.image, h, c.layout);
    SCOPED_TRACE(testing::Message() << "layout " << c.layout << " image " << c.image);
    // Both sides move inwards: one image over the whole texture runs from 0.01 to 0.99 in u and
    // from 0.02 to 0.98 in v.
    EXPECT_FLOAT_EQ(c.uMin + h.x, rect.min.x);
    EXPECT_FLOAT_EQ(c.vMin + h.y, rect.min.y);
    EXPECT_FLOAT_EQ(c.uMax - h.x, rect.max.x);
    EXPECT_FLOAT_EQ(c.vMax - h.y, rect.max.y);
  }
}

TEST_F(FlareTest, HalfATexelComesFromTheTextureAndIsComputedAgainAfterALoad)
{
  Flare& flare = MakeFlare({TestFlareElement(0, 0, 1, ColorRGBAf(1, 1, 1, 1))});
  const FlareImageRect rect = GetFlareImageRect(0, flare.GetHalfTexel(), flare.GetTextureLayout());
  // Half a texel of a 64-pixel texture is 0.5 / 64 = 1/128.
  EXPECT_FLOAT_EQ(1.0f / 128.0f, rect.min.x);
  EXPECT_FLOAT_EQ(1.0f / 128.0f, rect.min.y);
  EXPECT_FLOAT_EQ(1.0f - 1.0f / 128.0f, rect.max.x);
  EXPECT_FLOAT_EQ(1.0f - 1.0f / 128.0f, rect.max.y);

  // The texture changes: the cached half texel stays until the next load.
  Texture2D& texture = *static_cast<Texture2D*>(flare.GetTexture());
  // The same texture object is resized, so the flare's reference does not change and nothing tells
  // it to compute again.
  texture.InitTexture(256, 256, kTexFormatRGBA32, 0, 1);
  EXPECT_FLOAT_EQ(1.0f / 128.0f, flare.GetHalfTexel().x);
  flare.PostLoad(kPostLoadDefault);
  // 0.5 / 256 = 1/512, taken from the new size by the load step.
  EXPECT_FLOAT_EQ(1.0f / 512.0f, flare.GetHalfTexel().x);
  EXPECT_FLOAT_EQ(1.0f / 512.0f, flare.GetHalfTexel().y);
}

// --- Stored forms ------------------------------------------------------------------------

// The name, the texture reference, the layout, the elements (32 bytes each,
// nothing after their bools) and the fog flag, as the field table has them.
TEST_F(FlareTest, TheStoredFlareIsItsFieldTableByteForByte)
{
  // The two elements have opposite light-colour and fade flags, so the byte comparison shows which
  // flag comes first and which last.
  Flare& flare = MakeFlare({TestFlareElement(3, 0.5f, 2.0f, ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f), true, false),
                            TestFlareElement(7, -1.0f, 0.125f, ColorRGBAf(1, 0, 0, 0.5f))});
  flare.SetName("Sun");
  flare.SetTextureLayout(1);
  flare.SetUseFog(true);

  ByteBuilder expected;
  // The length 3, the letters and one zero that fills the string up to four bytes.
  expected.I32(3).U8('S').U8('u').U8('n').Zeros(1);
  expected.I32(flare.GetTexture()->GetInstanceID()).I32(0);
  expected.I32(1);
  expected.I32(2);
  // Four bytes of index, four each of position and size, sixteen of colour and four flags make 32.
  // With 8 for the name, 8 for the reference, 4 for the layout, 4 for the count and 1 for fog, the
  // flare takes 89 bytes.
  expected.U32(3).F32(0.5f).F32(2.0f).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f).U8(1).U8(0).U8(0).U8(0);
  expected.U32(7).F32(-1.0f).F32(0.125f).F32(1).F32(0).F32(0).F32(0.5f).U8(0).U8(0).U8(0).U8(1);
  expected.U8(1);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(flare));

  // Starts without elements and with layout 2, so two elements and layout 1 can only have come
  // from the bytes.
  Flare& read = MakeFlare({});
  ReadStream<StreamReadTransfer>(expected.Data(), read);
  ASSERT_EQ(2u, read.GetElements().size());
  EXPECT_EQ(7u, read.GetElements()[1].m_ImageIndex);
  EXPECT_TRUE(read.GetElements()[1].m_Fade);
  EXPECT_EQ(1, read.GetTextureLayout());

  const TypeTree tree = GenerateTree(flare);
  ExpectTypeNames(tree, {{"m_FlareTexture", "PPtr<Texture>"},
                         {"m_TextureLayout", "int"},
                         {"m_Elements", "vector"},
                         {"m_Elements.Array", "Array"},
                         {"m_Elements.Array.data", "FlareElement"},
                         {"m_Elements.Array.data.m_ImageIndex", "unsigned int"},
                         {"m_Elements.Array.data.m_Color", "ColorRGBA"},
                         {"m_Elements.Array.data.m_Fade", "bool"},
                         {"m_UseFog", "bool"}});
}

TEST_F(FlareTest, ANewFlareAndLensFlareHaveTheirDefaults)
{
  // Created directly, because MakeFlare would replace the defaults this test looks at.
  Flare& flare = *static_cast<Flare*>(CreateObjectOfClass(Flare::kClassID, 0, kMemDefault, kCreateObjectDefault));
  m_Assets.push_back(flare.GetInstanceID());
  ASSERT_EQ(1u, flare.GetElements().size());
  const FlareElement& element = flare.GetElements()[0];
  EXPECT_EQ(0u, element.m_ImageIndex);
  EXPECT_EQ(0.5f, element.m_Size);
  EXPECT_TRUE(element.m_Color == ColorRGBAf(1, 1, 1, 0));
  EXPECT_TRUE(element.m_UseLightColor && !element.m_Rotate && element.m_Zoom && element.m_Fade);
  EXPECT_EQ(0, flare.GetTextureLayout());
  EXPECT_TRUE(flare.GetUseFog());
  EXPECT_EQ(nullptr, flare.GetTexture());
  // Without a texture there is no size to derive from, and the half texel stays 0.
  EXPECT_EQ(0.0f, flare.GetHalfTexel().x);

  LensFlare& lensFlare = AddLensFlare(Vector3f::zero, nullptr);
  EXPECT_TRUE(lensFlare.GetColor() == ColorRGBAf(1, 1, 1, 0));
  EXPECT_EQ(1.0f, lensFlare.GetBrightness());
  // 6 is 2 + 4, the bits of layers 1 and 2.
  EXPECT_EQ(6u, lensFlare.GetIgnoreLayers());
  EXPECT_FALSE(lensFlare.GetDirectional());
}

// Behaviour's enabled byte and padding, the reference, colour, brightness,
// ignore layers and the directional byte, with nothing after it.
TEST_F(FlareTest, TheStoredLensFlareIsItsFieldTableByteForByte)
{
  Flare& flare = MakeFlare({});
  LensFlare& lensFlare = AddLensFlare(Vector3f::zero, &flare);
  lensFlare.SetColor(ColorRGBAf(0.5f, 0.25f, 1.0f, 0.75f));
  lensFlare.SetBrightness(2.5f);
  // The top bit is set to show that the mask keeps all 32 bits in the stored form.
  lensFlare.SetIgnoreLayers(0x80000004u);
  lensFlare.SetDirectional(true);

  ByteBuilder expected;
  // With the padding, the component takes 37 bytes: 4 + 8 + 16 + 4 + 4 + 1.
  expected.U8(1).Zeros(3);
  expected.I32(flare.GetInstanceID()).I32(0);
  expected.F32(0.5f).F32(0.25f).F32(1.0f).F32(0.75f);
  expected.F32(2.5f);
  expected.U32(0x80000004u);
  expected.U8(1);
  // The flag leaves out the link to the game object, so the bytes begin with the enabled flag.
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(lensFlare, kTransferSkipOwnerLink));

  const TypeTree tree = GenerateTree(lensFlare, kTransferSkipOwnerLink);
  ExpectTypeNames(tree, {{"m_Flare", "PPtr<Flare>"}, {"m_Color", "ColorRGBA"}, {"m_Brightness", "float"},
                         {"m_IgnoreLayers", "BitField"}, {"m_Directional", "bool"}});
  for (const char* field : {"m_Flare", "m_Color"})
    EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, field)->metaFlags & 0x800u) << field;
}

// --- The component's entry ---------------------------------------------------------------

TEST_F(FlareTest, ALensFlareKeepsItsEntryUpToDateWhileEnabled)
{
  Flare& flare = MakeFlare({});
  LensFlare& lensFlare = AddLensFlare(Vector3f(1, 2, 3), &flare, 5);
  const int32_t handle = lensFlare.GetFlareHandle();
  // The handle exists as soon as the component is added to its object; -1 stands for no entry.
  ASSERT_NE(-1, handle);
  const FlareEntry* entry = GetFlareManager().GetEntry(handle);
  ASSERT_NE(nullptr, entry);
  EXPECT_TRUE(entry->used);
  EXPECT_EQ(flare.GetInstanceID(), entry->flare);
  // The entry holds the layer as a bit, 1 << 5 = 32, so it can be compared with a mask of ignored
  // layers.
  EXPECT_EQ(1 << 5, entry->layerMask);
  EXPECT_EQ(6, entry->ignoreLayers);

  // Moving the game object reaches the entry through the transform message.
  Transform& transform = *lensFlare.GetGameObject().QueryComponent<Transform>();
  transform.SetPosition(Vector3f(4, 5, 6));
  EXPECT_TRUE(CompareApproximately(Vector3f(4, 5, 6), GetFlareManager().GetEntry(handle)->position));

  // A directional one follows the rotation, not the position.
  lensFlare.SetDirectional(true);
  // A quarter turn about y takes forward (0, 0, 1) to (1, 0, 0). For a directional flare the
  // entry's position field holds this direction.
  transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f));
  EXPECT_TRUE(CompareApproximately(Vector3f(1, 0, 0), GetFlareManager().GetEntry(handle)->position, 1e-5f));
  // A move must leave the direction alone, although it sends the same kind of message as before.
  transform.SetPosition(Vector3f(100, 0, 0));
  EXPECT_TRUE(CompareApproximately(Vector3f(1, 0, 0), GetFlareManager().GetEntry(handle)->position, 1e-5f));
  EXPECT_TRUE(GetFlareManager().GetEntry(handle)->directional);

  // Disabled, it has no entry.
  lensFlare.SetEnabled(false);
  EXPECT_EQ(-1, lensFlare.GetFlareHandle());
  // The slot stays in the list and is just marked as unused, so looking it up by its old handle
  // still works.
  EXPECT_FALSE(GetFlareManager().GetEntry(handle)->used);
}

// --- Entries and fades -------------------------------------------------------------------

TEST_F(FlareTest, AFreedEntryIsTakenAgainWithItsFadeBackAtZero)
{
  Camera& camera = AddFlareCamera();
  // A manager of its own, so handles start at 0. The flare layer joined the camera to the shared
  // manager, which is why the camera is added here by hand.
  FlareManager manager;
  manager.AddCamera(camera);
  Flare& flare = MakeFlare({});
  for (int32_t expected = 0; expected < 3; ++expected)
  {
    const int32_t handle = manager.AddFlare();
    ASSERT_EQ(expected, handle);
    manager.UpdateFlare(handle, &flare, Vector3f(0, 0, 10), false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1, 6);
  }
  // Five frames at 1/20 each bring the fades to about 0.25, enough to tell a kept fade from a
  // reset one.
  for (int32_t frame = 0; frame < 5; ++frame)
  {
    m_Time->Update();
    manager.UpdateVisibility(camera);
  }
  ASSERT_GT((*manager.GetCameraFades(camera.GetInstanceID()))[0], 0.0f);

  manager.DeleteFlare(0);
  // The freed index 0 is used again, so the count stays at 3 and the other handles keep their
  // meaning.
  EXPECT_EQ(0, manager.AddFlare());
  EXPECT_EQ(3u, manager.GetEntryCount());
  const std::vector<float>& fades = *manager.GetCameraFades(camera.GetInstanceID());
  // The new flare must not inherit the brightness of the one that had the slot before; its
  // neighbour's fade is left as it was.
  EXPECT_EQ(0.0f, fades[0]);
  EXPECT_GT(fades[1], 0.0f);
  // A new entry appends a zero to every camera's list; handles out of range change nothing.
  EXPECT_EQ(3, manager.AddFlare());
  EXPECT_EQ(4u, manager.GetCameraFades(camera.GetInstanceID())->size());
  manager.DeleteFlare(-1);
  // With four entries the last index is 3, so 4 is the first one out of range.
  manager.DeleteFlare(4);
  manager.UpdateFlare(99, &flare, Vector3f::zero, false, 1.0f, ColorRGBAf(1, 1, 1, 1), 1, 0);
  EXPECT_EQ(4u, manager.GetEntryCount());
}

TEST_F(FlareTest, AtSixtyFramesASecondAFlareFadesInInTwentyFramesAndOutInForty)
{
  Camera& camera = AddFlareCamera();
  LensFlare& lensFlare = AddLensFlare(Vector3f(0, 0, 10), &MakeFlare({}));
  const int32_t handle = lensFlare.GetFlareHandle();
  // A fade rises by 1/20 per frame, so 19 frames give about 0.95 and the twentieth reaches 1.
  StepFades(camera, 19);
  EXPECT_LT(Fade(camera, handle), 1.0f);
  StepFades(camera, 1);
  EXPECT_EQ(1.0f, Fade(camera, handle));

  // Moved out of the view.
  lensFlare.GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(0, 20, 10));
  // Fading out is half as fast, 1/40 per frame: after 39 frames about 0.025 is left, and one more
  // gives 0.
  StepFades(camera, 39);
  EXPECT_GT(Fade(camera, handle), 0.0f);
  StepFades(camera, 1);
  EXPECT_EQ(0.0f, Fade(camera, handle));
}

TEST_F(FlareTest, OnlySourcesStrictlyInsideTheViewAndNotOnIgnoredLayersFadeIn)
{
  Camera& camera = AddFlareCamera();
  // Orthographic, 8 x 6 units across: the edges fall on exact viewport values.
  camera.SetOrthographic(true);
  // Size 3 is half the height. The 640 by 480 window has the aspect 4/3, so half the width is 4.
  camera.SetOrthographicSize(3);
  Flare& flare = MakeFlare({});
  LensFlare& rightEdge = AddLensFlare(Vector3f(4, 0, 10), &flare);
  LensFlare& leftEdge = AddLensFlare(Vector3f(-4, 0, 10), &flare);
  // Checked first, because the test of the edge means something only if the two sources lie on
  // exactly 1 and 0.
  ASSERT_EQ(1.0f, camera.WorldToViewportPoint(Vector3f(4, 0, 10)).x);
  ASSERT_EQ(0.0f, camera.WorldToViewportPoint(Vector3f(-4, 0, 10)).x);
  // Just inside: x is (3.9 + 4) / 8 = 0.9875 and y is (2.9 + 3) / 6, about 0.983.
  LensFlare& inside = AddLensFlare(Vector3f(3.9f, 2.9f, 10), &flare);
  // Layer 2 is among the default ignore layers 6: its own layer never counts.
  LensFlare& ignoredLayer = AddLensFlare(Vector3f(0, 0, 10), &flare, 2);
  // In the middle of the view in x and y, so depth alone keeps it from fading in.
  LensFlare& pastFar = AddLensFlare(Vector3f(0, 0, camera.GetFar() + 1.0f), &flare);
  StepFades(camera, 5);
  EXPECT_GT(Fade(camera, inside.GetFlareHandle()), 0.0f);
  EXPECT_EQ(0.0f, Fade(camera, rightEdge.GetFlareHandle()));
  EXPECT_EQ(0.0f, Fade(camera, leftEdge.GetFlareHandle()));
  // Layer 2 has the bit 4, and 6 & 4 is not 0.
  EXPECT_EQ(0.0f, Fade(camera, ignoredLayer.GetFlareHandle()));
  EXPECT_EQ(0.0f, Fade(camera, pastFar.GetFlareHandle()));
}

TEST_F(FlareTest, GeometryBetweenTheCameraAndTheSourceHidesIt)
{
  HitEverythingPhysics physics;
  SetManagerInSlot(kPhysicsManagerSlot, &physics);
  Camera& camera = AddFlareCamera();
  Flare& flare = MakeFlare({});
  LensFlare& point = AddLensFlare(Vector3f(0, 0, 10), &flare);
  // A mask other than the default, so the value in the ray test can be traced to this flare.
  point.SetIgnoreLayers(0x10u);
  StepFades(camera, 3);
  // A hit in each frame keeps the fade from ever leaving 0.
  EXPECT_EQ(0.0f, Fade(camera, point.GetFlareHandle()));
  // The ray is as long as the way from the camera at the origin to the source, so geometry behind
  // the source can't hide it.
  EXPECT_FLOAT_EQ(10.0f, physics.lastDistance);
  EXPECT_TRUE(CompareApproximately(Vector3f(0, 0, 1), physics.lastRay.GetDirection()));
  // The ray is cast against the layers that are not ignored, so the mask is the complement.
  EXPECT_EQ(~0x10u, physics.lastMask);

  // Switched off so that the last ray kept is the sun's.
  point.SetEnabled(false);
  LensFlare& sun = AddLensFlare(Vector3f(50, 50, 50), &flare);
  sun.SetDirectional(true);
  // Facing away from the camera's view: the camera looks towards -forward.
  sun.GetGameObject().QueryComponent<Transform>()->SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 3.14159265f));
  StepFades(camera, 1);
  // A directional source has no distance, so a fixed length is used and the object's position (50,
  // 50, 50) plays no part.
  EXPECT_EQ(FlareManager::kDirectionalRayLength, physics.lastDistance);
  // Half a turn about y makes forward (0, 0, -1); the ray goes against it, towards (0, 0, 1).
  EXPECT_TRUE(CompareApproximately(Vector3f(0, 0, 1), physics.lastRay.GetDirection(), 1e-5f));
  EXPECT_EQ(0.0f, Fade(camera, sun.GetFlareHandle()));
  SetManagerInSlot(kPhysicsManagerSlot, nullptr);
}

// --- Drawing -----------------------------------------------------------------------------

TEST_F(FlareTest, ElementsAtZeroAndTwoMirrorThroughTheViewAxis)
{
  ProvideFlareShader();
  Camera& camera = AddFlareCamera();
  // Position 0 places an element on the source itself, and 2 as far on the other side of the
  // view's centre.
  AddLensFlare(Vector3f(2, 1, 10),
               &MakeFlare({TestFlareElement(0, 0, 1, ColorRGBAf(1, 1, 1, 1)), TestFlareElement(0, 2, 1, ColorRGBAf(1, 1, 1, 1))}));
  // Twenty frames bring the fade to its full 1, so the colours are not dimmed.
  StepFades(camera, 20);
  const std::vector<DrawnFlareVertex> drawn = RenderAndReadFlare(camera);
  // Four vertices for each of the two elements, in the elements' order: 0 to 3, then 4 to 7.
  ASSERT_EQ(8u, drawn.size());
  EXPECT_EQ(1u, CountCalls("GetChunk 13 8 0 2"));
  // Vertices first and first + 2 are opposite corners, so their midpoint is the centre of the
  // quad.
  const auto centre = [&](size_t first) {
    return Vector3f((drawn[first].x + drawn[first + 2].x) * 0.5f, (drawn[first].y + drawn[first + 2].y) * 0.5f, drawn[first].z);
  };
  // The source in view space: x 2, y 1, 10 in front (z -10).
  EXPECT_TRUE(CompareApproximately(Vector3f(2, 1, -10), centre(0), 1e-4f));
  // x and y change sign and the depth stays at -10, so both quads lie in one plane.
  EXPECT_TRUE(CompareApproximately(Vector3f(-2, -1, -10), centre(4), 1e-4f));
  // Upright: the first vertex (uMax) on the right of the screen.
  EXPECT_GT(drawn[0].x, drawn[1].x);
  EXPECT_EQ(255, drawn[0].r);
}

TEST_F(FlareTest, ColoursFollowTheLightColourFadeAndBrightnessAndSwapOnBGRADevices)
{
  ProvideFlareShader();
  Camera& camera = AddFlareCamera();
  const ColorRGBAf elementColor(1.0f, 0.5f, 0.0f, 1.0f);
  // Same colour, three mixes of light colour and fade, so the differences between the quads come
  // from the flags alone.
  LensFlare& lensFlare = AddLensFlare(Vector3f(0, 0, 10), &MakeFlare({TestFlareElement(0, 0, 1, elementColor, true, true),
                                                                       TestFlareElement(0, 0, 1, elementColor, true, false),
                                                                       TestFlareElement(0, 0, 1, elementColor, false, false)}));
  lensFlare.SetColor(ColorRGBAf(0.5f, 1.0f, 1.0f, 1.0f));
  lensFlare.SetBrightness(0.5f);
  StepFades(camera, 20);
  std::vector<DrawnFlareVertex> drawn = RenderAndReadFlare(camera);
  ASSERT_EQ(12u, drawn.size());
  // Light colour then brightness; light colour alone; brightness alone.
  EXPECT_EQ(64, drawn[0].r);
  EXPECT_EQ(64, drawn[0].g);
  EXPECT_EQ(128, drawn[0].a);
  // With the light colour on and the fade flag off, brightness is not applied: 1 × 0.5 gives 128,
  // and alpha stays 255.
  EXPECT_EQ(128, drawn[4].r);
  EXPECT_EQ(128, drawn[4].g);
  EXPECT_EQ(255, drawn[4].a);
  // Without the light colour the element's own 1 and 0.5 are halved by the brightness to 128 and
  // 64.
  EXPECT_EQ(128, drawn[8].r);
  EXPECT_EQ(64, drawn[8].g);
  EXPECT_EQ(0, drawn[8].b);

  // Changed between two renders of the same scene, so the swapped bytes can come from this flag
  // alone.
  GetGraphicsCaps().needsToSwizzleVertexColors = true;
  drawn = RenderAndReadFlare(camera);
  ASSERT_EQ(12u, drawn.size());
  // The third quad has red 128 and blue 0, so a swap is plain to see.
  EXPECT_EQ(0, drawn[8].r);
  EXPECT_EQ(128, drawn[8].b);
}

TEST_F(FlareTest, NothingIsDrawnWithoutFadesTooManyElementsOrALayer)
{
  ProvideFlareShader();
  Camera& camera = AddFlareCamera();
  // 16384 elements of four vertices make 65536, one more than the largest 16-bit number.
  std::vector<FlareElement> tooMany(16384, TestFlareElement(0, 0, 1, ColorRGBAf(1, 1, 1, 1)));
  LensFlare& large = AddLensFlare(Vector3f(0, 0, 10), &MakeFlare(std::move(tooMany)));
  StepFades(camera, 20);
  RenderAndReadFlare(camera);
  // The prefix stops before the vertex count, so a chunk of whatever size would be found.
  EXPECT_EQ(0u, CountCalls("GetChunk 13"));
  // Taken out, so that later counts concern the small flare alone.
  large.SetEnabled(false);

  AddLensFlare(Vector3f(0, 0, 10), &MakeFlare({TestFlareElement(0, 0, 1, ColorRGBAf(1, 1, 1, 1))}));
  StepFades(camera, 20);
  // The layer switched off: the camera has no fades and draws nothing.
  FlareLayer& layer = *camera.GetGameObject().QueryComponent<FlareLayer>();
  // Switching the layer off drops the camera's whole list, so a null list and not a list of zeros
  // is expected.
  layer.SetEnabled(false);
  EXPECT_EQ(nullptr, GetFlareManager().GetCameraFades(camera.GetInstanceID()));
  RenderAndReadFlare(camera);
  EXPECT_EQ(0u, CountCalls("GetChunk 13"));
  layer.SetEnabled(true);

  // A script renders the camera of an inactive game object: its layer is
  // enabled but never joined, so there are no fades to draw with.
  camera.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_EQ(nullptr, GetFlareManager().GetCameraFades(camera.GetInstanceID()));
  // Rendered without a cull before it, so drawing itself has to cope with the missing list.
  camera.Render(Camera::kRenderFlagScriptDriven | Camera::kRenderFlagSetTarget);
  EXPECT_EQ(0u, CountCalls("GetChunk 13"));
  camera.GetGameObject().Activate();

  // The list was dropped in between, so the fade has to be built up again before the flare can
  // show.
  StepFades(camera, 20);
  RenderAndReadFlare(camera);
  // The log still holds the whole test, so a count of one also confirms that the earlier renders
  // drew nothing, and that the shader was not the reason.
  EXPECT_EQ(1u, CountCalls("GetChunk 13 4 0 2"));
}
}
