// Screen elements in a level the player loads and draws on a recording
// device: every camera with a GUI layer draws the enabled GUITextures and
// GUITexts over its frame, the layer's hit test picks the element under a
// point (highest z, lowest id on ties, never layer 2, nothing outside the
// viewport, a destroyed element skipped), GUITexture's quads, colours and
// sheet, GUIText's placement in pixels or viewport fractions and its font
// rules, and elements whose stored values are unusable draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderLayers/GUILayer.h"
#include "Runtime/Camera/RenderLayers/GUIText.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/DataFolderWriter.h"

namespace
{
// Used for one stored inset and one stored colour below, so each of those elements has a single
// unusable component while its texture is valid.
constexpr float kElementNaN = std::numeric_limits<float>::quiet_NaN();

// The 16 floats of a recorded matrix call ("SetViewMatrix [a,b,...]").
std::vector<float> RecordedMatrix(const std::string& call)
{
  // When the text holds no '[', find gives npos and adding 1 wraps to 0, so the whole string goes
  // to the parser. An empty call is therefore valid input and gives an empty result.
  std::string numbers = call.substr(call.find('[') + 1);
  // Stream extraction skips spaces but stops at a comma or a bracket, so "1,0,0]" has to become "1
  // 0 0 " before the loop can read past the first number.
  for (char& c : numbers)
    if (c == ',' || c == ']')
      c = ' ';
  std::istringstream in(numbers);
  std::vector<float> values;
  float v = 0.0f;
  // Reading ends at the end of the text or at the first token that is not a number, so a malformed
  // call gives a short vector. Callers assert a size of 16 before they index it.
  while (in >> v)
    values.push_back(v);
  return values;
}

// The pointers do not own their objects and go stale once an object is destroyed. The cast is
// unchecked and relies on the collection being made by T's own class id.
template<class T>
std::vector<T*> LoadedOfClass()
{
  dynamic_array<Object*> found(kMemTempAlloc);
  CollectObjectsOfClass(T::kClassID, &found, false);
  std::vector<T*> objects;
  for (Object* object : found)
    objects.push_back(static_cast<T*>(object));
  return objects;
}

// Returns the first match, or null when no object has the name. The tests call QueryComponent
// straight on the result, so the name has to be one they stored in the level.
template<class T>
T* LoadedNamed(const char* name)
{
  for (T* object : LoadedOfClass<T>())
    if (std::strcmp(object->GetName(), name) == 0)
      return object;
  return nullptr;
}

// A test builds its scene in an inner block, writes it as the single level, calls Start, then runs
// frames one at a time and reads what they left on m_Device: the recorded calls, and the vertex
// chunks if keeping them was switched on.
class GUIElementLevelTest : public PlayerLevelTest
{
protected:
  // The texels are not filled in, as these tests compare recorded calls and vertices rather than
  // pixels. The size can also serve as a key: the fill test finds its loaded texture by the width
  // of 32.
  Texture2D& NewElementTexture(DataScene& scene, int32_t size, bool mipmaps = false)
  {
    Texture2D& texture = NewStored<Texture2D>(scene);
    texture.InitTexture(size, size, kTexFormatRGBA32, mipmaps ? Texture2D::kMipmapMask : 0, 1);
    return texture;
  }

  // The depth orders the renders, lower first. The viewport is in fractions of the window, so (0,
  // 0, 0.5, 0.5) on 800 x 600 becomes 400 x 300 pixels.
  GameObject& AddLayerCamera(DataScene& scene, const char* name, float depth, const Rectf& viewport)
  {
    GameObject& eye = scene.AddGameObject(name, Vector3f(0, 0, -10));
    Camera& camera = static_cast<Camera&>(scene.AddComponent(eye, Camera::kClassID));
    camera.SetDepth(depth);
    camera.SetNormalizedViewportRect(viewport);
    scene.AddComponent(eye, GUILayer::kClassID);
    return eye;
  }

  // The transform places the element in fractions of the viewport: the position is its centre and
  // the scale its size. At 0.5 with scale 0.2 and no inset, it covers x 320 to 480 and y 240 to
  // 360 of an 800 x 600 view. The texture may be null.
  GUITexture& AddTexture(DataScene& scene, const char* name, const Vector3f& position, const Vector3f& scale,
                         Texture2D* texture)
  {
    GameObject& object = scene.AddGameObject(name, position);
    object.QueryComponent<Transform>()->SetLocalScale(scale);
    GUITexture& element = static_cast<GUITexture&>(scene.AddComponent(object, GUITexture::kClassID));
    element.SetTexture(texture);
    return element;
  }

  // The level must already be written, and the built-in resources have to be in the folder before
  // the player loads it. A failed ASSERT returns from this function alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void Start()
  {
    ASSERT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    StartAndLoad();
    ASSERT_NE(nullptr, GetRenderManagerPtr());
  }

  // One player frame; the calls it made.
  std::vector<std::string> RunFrame()
  {
    // Calls and chunks left over from loading or an earlier frame are dropped first, so the
    // returned list and a following TakeNinePartQuads cover this frame alone.
    m_Device.TakeCalls();
    m_Device.GetRecordingDynamicVBO().TakeReleasedChunks();
    PlayerLoop(false, true);
    return m_Device.TakeCalls();
  }

  static size_t CountPrefix(const std::vector<std::string>& calls, const std::string& prefix)
  {
    // rfind with position 0 can match at the start of the string and nowhere else, which makes it
    // a starts-with test that does not scan the rest of the call.
    size_t count = 0;
    for (const std::string& call : calls)
      count += call.rfind(prefix, 0) == 0 ? 1 : 0;
    return count;
  }

  // The GUI texture quads of the last frame (nine parts, 16 vertices each).
  std::vector<std::vector<GUIQuadVertex>> TakeNinePartQuads()
  {
    // Needs KeepReleasedChunks(true) before the frame. Chunks are recognised purely by their byte
    // size, so those of another size are passed over. Taking them empties the store, so a second
    // call without a new frame finds nothing.
    std::vector<std::vector<GUIQuadVertex>> quads;
    for (const std::vector<uint8_t>& bytes : m_Device.GetRecordingDynamicVBO().TakeReleasedChunks())
      if (bytes.size() == kGUINinePartVertexCount * sizeof(GUIQuadVertex))
      {
        std::vector<GUIQuadVertex> vertices(kGUINinePartVertexCount);
        // The chunk is raw bytes, so it is copied into real vertices; reading it through a cast
        // pointer would break the aliasing and alignment rules.
        std::memcpy(vertices.data(), bytes.data(), bytes.size());
        quads.push_back(vertices);
      }
    return quads;
  }
};
}

// Front and Twin share one rectangle and one z to force a tie, Back fills the view behind them,
// and Ignored lies above them all on the layer that hit tests pass over.
TEST_F(GUIElementLevelTest, EveryLayerCameraDrawsTheElementsAndTheHitTestPicksTheTopOneItMayHit)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  Texture2D& texture = NewElementTexture(scene, 32);
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  AddLayerCamera(scene, "Corner", 1.0f, Rectf(0, 0, 0.5f, 0.5f));
  AddTexture(scene, "Back", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), &texture);
  AddTexture(scene, "Front", Vector3f(0.5f, 0.5f, 1), Vector3f(0.2f, 0.2f, 1), &texture);
  AddTexture(scene, "Twin", Vector3f(0.5f, 0.5f, 1), Vector3f(0.2f, 0.2f, 1), &texture);
  GUITexture& ignored = AddTexture(scene, "Ignored", Vector3f(0.5f, 0.5f, 5), Vector3f(0.1f, 0.1f, 1), &texture);
  ignored.GetGameObject().SetLayer(GUILayer::kIgnoreRaycastLayer);
  WriteSingleLevel(m_Folder, "Assets/Elements.scene", scene);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  m_Device.GetRecordingDynamicVBO().KeepReleasedChunks(true);

  // Each camera's render draws the four elements in its own viewport.
  const auto elementsPerRender = [this]() {
    // Calls are walked in order: a viewport call opens a new entry and the nine-part chunks after
    // it count towards that entry. The empty check matters because back() on an empty vector is
    // undefined, should a chunk come before the first viewport.
    std::vector<std::pair<std::string, int32_t>> renders;
    for (const std::string& call : RunFrame())
      if (call.rfind("SetViewport", 0) == 0)
        renders.emplace_back(call, 0);
      else if (call.rfind("ReleaseChunk 16 54", 0) == 0 && !renders.empty())
        ++renders.back().second;
    return renders;
  };
  std::vector<std::pair<std::string, int32_t>> renders = elementsPerRender();
  // Two entries must exist before they are indexed. More are allowed, but the loop below then
  // expects four elements after each recorded viewport.
  ASSERT_GE(renders.size(), 2u);
  EXPECT_EQ("SetViewport 0 0 800 600", renders[0].first);
  EXPECT_EQ("SetViewport 0 0 400 300", renders[1].first);
  for (const auto& [viewport, elements] : renders)
    EXPECT_EQ(4, elements) << viewport;

  GUILayer* eye = LoadedNamed<GameObject>("Eye")->QueryComponent<GUILayer>();
  GUILayer* small = LoadedNamed<GameObject>("Corner")->QueryComponent<GUILayer>();
  ASSERT_NE(nullptr, eye);
  ASSERT_NE(nullptr, small);
  GUITexture* front = LoadedNamed<GameObject>("Front")->QueryComponent<GUITexture>();
  GUITexture* twin = LoadedNamed<GameObject>("Twin")->QueryComponent<GUITexture>();
  GUITexture* back = LoadedNamed<GameObject>("Back")->QueryComponent<GUITexture>();
  // Which twin got the lower instance id is looked up on the loaded objects, so the test does not
  // depend on ids following the order in which the scene was built.
  GUIElement* lowerID = front->GetInstanceID() < twin->GetInstanceID() ? static_cast<GUIElement*>(front) : twin;
  GUIElement* higherID = lowerID == front ? static_cast<GUIElement*>(twin) : front;
  // At the centre: the ignored element is on top but never hit; the two
  // at z 1 tie and the lower id wins. In a corner only the back is there.
  EXPECT_EQ(lowerID, eye->HitTest(Vector2f(400, 300)));
  EXPECT_EQ(back, eye->HitTest(Vector2f(10, 10)));
  // The corner camera sees the lower left quarter only.
  EXPECT_EQ(nullptr, small->HitTest(Vector2f(600, 450)));
  EXPECT_EQ(back, small->HitTest(Vector2f(10, 10)));

  // Destroyed after the render: skipped, never read.
  DestroyObjectImmediate(lowerID);
  // No frame has run since the destruction, so this asks a layer whose last render still included
  // the destroyed element. lowerID, and whichever of front and twin it equals, dangles from here
  // on and must not be dereferenced.
  EXPECT_EQ(higherID, eye->HitTest(Vector2f(400, 300)));
  renders = elementsPerRender();
  ASSERT_GE(renders.size(), 2u);
  for (const auto& [viewport, elements] : renders)
    EXPECT_EQ(3, elements) << viewport;
}

// The element is stored as Reset leaves it and without a texture. The texture is stored beside it
// and attached after the load, so the first frame shows Reset's own placement and colour.
TEST_F(GUIElementLevelTest, AGUITextureAfterResetFillsTheCameraInHalfGreyAndKeepsItsBordersUnstretched)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  NewElementTexture(scene, 32);
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  AddTexture(scene, "Fill", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), nullptr).Reset();
  WriteSingleLevel(m_Folder, "Assets/Fill.scene", scene);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  GUITexture* fill = LoadedNamed<GameObject>("Fill")->QueryComponent<GUITexture>();
  ASSERT_NE(nullptr, fill);
  Texture2D* loaded = nullptr;
  // The texture is given no name to look it up by, so its 32-texel width identifies it. Another
  // texture of that width in memory would make the choice ambiguous, and the last match would win.
  for (Texture2D* candidate : LoadedOfClass<Texture2D>())
    if (candidate->GetDataWidth() == 32)
      loaded = candidate;
  ASSERT_NE(nullptr, loaded);
  // This has to come before the first frame: an element without a texture draws nothing, and the
  // count of one quad below would fail.
  fill->SetTexture(loaded);
  m_Device.GetRecordingDynamicVBO().KeepReleasedChunks(true);

  RunFrame();
  std::vector<std::vector<GUIQuadVertex>> quads = TakeNinePartQuads();
  ASSERT_EQ(1u, quads.size());
  // Vertices 0 and 15 are opposite corners of the 4 x 4 vertex grid. Centred at 0.5 with scale 1,
  // the quad runs from 400 - 400 = 0 to 400 + 400 = 800 across, and from 0 to 600 in y.
  EXPECT_EQ(0.0f, quads[0][0].position.x);
  EXPECT_EQ(0.0f, quads[0][0].position.y);
  EXPECT_EQ(800.0f, quads[0][15].position.x);
  EXPECT_EQ(600.0f, quads[0][15].position.y);
  // Half of 255 is 127.5, which arrives as 128, in alpha as well as in the three colours.
  const ColorRGBA32 grey = quads[0][0].color;
  EXPECT_EQ(128, grey.r);
  EXPECT_EQ(128, grey.g);
  EXPECT_EQ(128, grey.b);
  EXPECT_EQ(128, grey.a);

  // 8-texel borders stay 8 pixels at any size.
  fill->SetBorders(8, 8, 8, 8);
  for (const Rectf inset : {Rectf(0, 0, 0, 0), Rectf(-300, -200, -100, -150)})
  {
    fill->SetPixelInset(inset);
    RunFrame();
    quads = TakeNinePartQuads();
    ASSERT_EQ(1u, quads.size());
    const std::vector<GUIQuadVertex>& v = quads[0];
    // Vertices go four to a row, so 0 to 1 and 2 to 3 span the two side borders, and 0 to 4 spans
    // the border between the first two rows. In the texture the same 8 texels are 8 / 32 = 0.25 of
    // the width.
    EXPECT_EQ(8.0f, v[1].position.x - v[0].position.x);
    EXPECT_EQ(8.0f, v[3].position.x - v[2].position.x);
    EXPECT_EQ(8.0f, v[4].position.y - v[0].position.y);
    EXPECT_FLOAT_EQ(8.0f / 32.0f, v[1].uv.x - v[0].uv.x);
  }
}

TEST_F(GUIElementLevelTest, AMasterTextureLimitChangeRebuildsTheSheetOfAMipmappedOddSizedTexture)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  Texture2D& texture = NewElementTexture(scene, 48, true);
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  AddTexture(scene, "Odd", Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 1), &texture);
  WriteSingleLevel(m_Folder, "Assets/Odd.scene", scene);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  GUITexture* odd = LoadedNamed<GameObject>("Odd")->QueryComponent<GUITexture>();
  ASSERT_NE(nullptr, odd);
  RunFrame();
  const Material* before = odd->GetSheetMaterial();
  ASSERT_NE(nullptr, before);
  // The id is kept by value because the material may not outlive a rebuild, and a new material
  // could even reuse the old address, which would make a comparison of pointers misleading.
  const int32_t beforeID = before->GetInstanceID();
  RunFrame();
  EXPECT_EQ(beforeID, odd->GetSheetMaterial()->GetInstanceID()) << "nothing changed: the sheet stays";
  // The limit is static state shared by all textures, so it has to be put back for the tests that
  // run later.
  const int32_t savedLimit = Texture::GetMasterTextureLimit();
  Texture::SetMasterTextureLimit(1, false);
  RunFrame();
  // Restored before the next assertion, since a failed ASSERT leaves the test at once. No frame
  // follows, so the material compared below is still the one from the frame drawn under the limit
  // of 1.
  Texture::SetMasterTextureLimit(savedLimit, false);
  ASSERT_NE(nullptr, odd->GetSheetMaterial());
  EXPECT_NE(beforeID, odd->GetSheetMaterial()->GetInstanceID());
}

// Each element has one thing wrong: no texture, a NaN in the inset, a NaN in the colour, or an
// infinite text offset. Nothing else in the scene draws through chunks, so the whole frame's count
// can be held to zero.
TEST_F(GUIElementLevelTest, ElementsWithoutATextureOrWithUnusableStoredValuesDrawNothingAndLogNothing)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  Texture2D& texture = NewElementTexture(scene, 16);
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  AddTexture(scene, "Bare", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), nullptr);
  AddTexture(scene, "BadInset", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), &texture)
    .SetPixelInset(Rectf(kElementNaN, 0, 10, 10));
  AddTexture(scene, "BadColour", Vector3f(0.5f, 0.5f, 0), Vector3f(1, 1, 1), &texture)
    .SetColor(ColorRGBAf(kElementNaN, 1, 1, 1));
  GameObject& label = scene.AddGameObject("BadOffset", Vector3f(0.5f, 0.5f, 0));
  GUIText& text = static_cast<GUIText&>(scene.AddComponent(label, GUIText::kClassID));
  text.SetText("Hi");
  text.SetPixelOffset(Vector2f(std::numeric_limits<float>::infinity(), 0));
  WriteSingleLevel(m_Folder, "Assets/Bare.scene", scene);
  }
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(Start());
  // Messages from starting and loading are discarded here, which leaves the last check to cover
  // the drawn frame alone.
  log.Take();
  const std::vector<std::string> calls = RunFrame();
  EXPECT_EQ(0u, CountPrefix(calls, "DrawChunk"));
  // Having no GetChunk either shows that the elements are turned down before vertex memory is
  // requested, not merely left undrawn.
  EXPECT_EQ(0u, CountPrefix(calls, "GetChunk"));
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(GUIElementLevelTest, AGUITextIsPlacedInPixelsOrViewportFractionsWithTheBuiltInFontByDefault)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  GameObject& label = scene.AddGameObject("Label", Vector3f(0.5f, 0.5f, 0));
  GUIText& text = static_cast<GUIText&>(scene.AddComponent(label, GUIText::kClassID));
  text.SetText("Hi");
  text.SetPixelOffset(Vector2f(0.4f, 0));
  WriteSingleLevel(m_Folder, "Assets/Label.scene", scene);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  // The window is resized after the load, so the expected positions come from 640 x 480: half of
  // it is 320 and 240.
  SetRenderWindowRect(Rectf(0, 0, 640, 480));
  GUIText* loaded = LoadedOfClass<GUIText>().front();
  ASSERT_EQ(GetBuiltinFont(), loaded->GetFont());
  Font* font = nullptr;
  Material* material = nullptr;
  ASSERT_TRUE(loaded->GetFontAndMaterial(font, material));
  EXPECT_EQ(GetBuiltinFont(), font);
  // The text was stored with neither a font nor a material, so the material has to be the font's
  // own.
  EXPECT_EQ(font->GetMaterial().GetInstanceID(), material->GetInstanceID());

  // The view in force at the text's draw.
  const auto viewAtTextDraw = [this]() {
    // The latest view matrix is remembered and copied at each draw, so the last draw of the frame
    // decides; with one text in the scene, that is the text's. Without a draw the string stays
    // empty and the size check at the caller fails before anything is indexed.
    std::string view;
    std::string found;
    for (const std::string& call : RunFrame())
    {
      if (call.rfind("SetViewMatrix", 0) == 0)
        view = call;
      else if (call.rfind("DrawChunk", 0) == 0)
        found = view;
    }
    return RecordedMatrix(found);
  };
  std::vector<float> view = viewAtTextDraw();
  ASSERT_EQ(16u, view.size());
  // Entries 12 and 13 hold the translation, 0 and 5 the x and y scale. Here 320 + 0.4 + 0.5 =
  // 320.9 is floored to 320, so the fractional offset leaves the text on a whole pixel.
  EXPECT_EQ(320.0f, view[12]) << "floor(640 * 0.5 + 0.4 + 0.5)";
  EXPECT_EQ(240.0f, view[13]);
  EXPECT_EQ(1.0f, view[0]);

  // Stretched with the viewport: 0.05 of it per font unit at scale 1, the
  // pixel offset not moving it.
  loaded->SetPixelCorrect(false);
  // Different x and y scales show that each axis uses its own: 0.05 * 2 = 0.1 across and 0.05 * 1
  // = 0.05 in y.
  loaded->GetGameObject().QueryComponent<Transform>()->SetLocalScale(Vector3f(2, 1, 1));
  view = viewAtTextDraw();
  ASSERT_EQ(16u, view.size());
  EXPECT_FLOAT_EQ(0.1f, view[0]);
  EXPECT_FLOAT_EQ(0.05f, view[5]);
  EXPECT_FLOAT_EQ(0.5f, view[12]);
}

// The first frame finds the size of 24 on a font that is not dynamic, logs the message and sets
// the size to 0. The second frame then has nothing to object to, which is why two are run and one
// message is expected.
TEST_F(GUIElementLevelTest, AFontSizeOnAFontThatIsNotDynamicIsLoggedOnceAndCleared)
{
  {
  // The stored objects go before the level loads: only loaded ones remain.
  DataScene scene;
  AddLayerCamera(scene, "Eye", 0.0f, Rectf(0, 0, 1, 1));
  Material& material = NewPlainMaterial(scene);
  Font& bitmap = NewStored<Font>(scene);
  bitmap.SetMaterial(PPtr<Material>(&material));
  GameObject& label = scene.AddGameObject("Label", Vector3f(0.1f, 0.9f, 0));
  GUIText& text = static_cast<GUIText&>(scene.AddComponent(label, GUIText::kClassID));
  text.SetText("Hi");
  text.SetFont(PPtr<Font>(&bitmap));
  text.SetFontSize(24);
  WriteSingleLevel(m_Folder, "Assets/Bitmap.scene", scene);
  }
  ASSERT_NO_FATAL_FAILURE(Start());
  LogCapture log;
  RunFrame();
  RunFrame();
  // Only this exact text is counted, so unrelated messages in the log do not affect the result.
  size_t overrides = 0;
  for (const std::string& message : log.Take())
    overrides += message == "Font size and style overrides are only supported for dynamic fonts." ? 1 : 0;
  EXPECT_EQ(1u, overrides);
  EXPECT_EQ(0, LoadedOfClass<GUIText>().front()->GetFontSize());
}

// The stored forms byte for byte, from their field tables: Behaviour's
// enabled byte and padding first, references as (file, path) pairs.
TEST(GUIElementStoredForm, GUITextAndGUITextureKeepTheirFieldsInFileOrder)
{
  // These objects belong to no scene and no GameObject: the test deletes them itself, and the
  // owner link is skipped so that the bytes begin with the enabled byte.
  GUITexture* texture = static_cast<GUITexture*>(CreateObjectOfClass(GUITexture::kClassID, 0, kMemBaseObject,
                                                                      kCreateObjectDefault));
  texture->SetColor(ColorRGBAf(0.25f, 0.5f, 0.75f, 1.0f));
  texture->SetPixelInset(Rectf(1, 2, 3, 4));
  texture->SetBorders(5, 6, 7, 8);
  ByteBuilder textureBytes;
  // The two zeros after the padding are the null texture reference. Colour, inset and borders
  // follow as twelve 4-byte values, 60 bytes in all.
  textureBytes.U8(1).Zeros(3).I32(0).I32(0).F32(0.25f).F32(0.5f).F32(0.75f).F32(1.0f);
  textureBytes.F32(1).F32(2).F32(3).F32(4).I32(5).I32(6).I32(7).I32(8);
  EXPECT_EQ(textureBytes.Data(), WriteStream<StreamWriteTransfer>(*texture, kTransferSkipOwnerLink));
  const TypeTree textureTree = GenerateTree(*texture, kTransferSkipOwnerLink);
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(textureTree, "m_Texture")->metaFlags & 0x800u);
  EXPECT_STREQ("ColorRGBA", FindTypeTreeNodeByPath(textureTree, "m_Color")->typeName.c_str());
  EXPECT_STREQ("Rectf", FindTypeTreeNodeByPath(textureTree, "m_PixelInset")->typeName.c_str());
  DeleteObject(texture);

  GUIText* text =
    static_cast<GUIText*>(CreateObjectOfClass(GUIText::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // Nearly every field gets a value of its own, so two fields written in the wrong order would
  // change the bytes.
  text->SetText("Hello");
  text->SetAnchor(4);
  text->SetAlignment(1);
  text->SetPixelOffset(Vector2f(0.5f, -2));
  text->SetLineSpacing(1.5f);
  text->SetTabSize(8);
  text->SetFontSize(12);
  text->SetFontStyle(2);
  text->SetPixelCorrect(false);
  ByteBuilder textBytes;
  // The string is its length, its characters and zeros up to the next multiple of four: 4 + 5 = 9
  // bytes, padded to 12.
  textBytes.U8(1).Zeros(3).I32(5).Bytes("Hello", 5).Zeros(3);
  // Anchor and alignment are 16 bits each and share four bytes, while the tab size is stored as a
  // float. The four zeros are two null references. The final flag is a single byte with no padding
  // after it, which makes 61 bytes in total.
  textBytes.I16(4).I16(1).F32(0.5f).F32(-2).F32(1.5f).F32(8).I32(0).I32(0).I32(0).I32(0).I32(12).I32(2).U8(0);
  std::vector<uint8_t> expected = textBytes.Data();
  EXPECT_EQ(expected, WriteStream<StreamWriteTransfer>(*text, kTransferSkipOwnerLink));
  const TypeTree textTree = GenerateTree(*text, kTransferSkipOwnerLink);
  EXPECT_EQ(GUIText::kStoredVersion, textTree.version);
  EXPECT_STREQ("SInt16", FindTypeTreeNodeByPath(textTree, "m_Anchor")->typeName.c_str());
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(textTree, "m_Alignment")->metaFlags & 0x800u);
  EXPECT_STREQ("PPtr<Material>", FindTypeTreeNodeByPath(textTree, "m_Material")->typeName.c_str());
  DeleteObject(text);
}
