// One GUI repaint of 10, 100 and 1000 labels and as many buttons on the null
// device: each label a text-only style, each button a nine-part background
// with its centred text, drawn through GUIStyle (cached layouts, quads into
// the device's dynamic buffer, a material pass each). Beside it the peer:
// HarfBuzz shapes the same texts with the same face every frame, writes the
// same glyph quads (position and texture rect per glyph) and the same
// background quads into the same dynamic buffer and draws them with the
// same material.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "Benchmarks/HarfBuzzShaper.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/GUITexturedQuads.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Repaints the same labels and buttons in two ways from one shared StyleWorld, which holds the
// null device, font, background, styles and texts. One side leaves layout and drawing to
// GUIStyle::Draw; the other shapes each text with HarfBuzz, writes its own quads into the dynamic
// buffer and draws them. GetStyleWorld must run before either side draws, because its constructor
// sets the device and the material and fills the font texture. The resource hook hands out that
// material's shader, which the peer uses directly through the material.
constexpr const char* kStyleFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kStylePixelSize = 16;
constexpr float kControlHeight = 20.0f;
// Culling and depth testing are off, so neither the winding of the quads nor their depth decides
// what is drawn. The texture is multiplied by the vertex colour.
constexpr const char* kStyleShaderText =
  "Shader \"Hidden/StyleBench\" { Properties { _MainTex (\"\", 2D) = \"white\" {} }\n"
  "SubShader { Pass { ZTest Always ZWrite Off Cull Off\n"
  "BindChannels { Bind \"vertex\", vertex Bind \"color\", color Bind \"texcoord\", texcoord }\n"
  "SetTexture [_MainTex] { combine texture * primary } } } }";

Material* gStyleBenchMaterial = nullptr;

// Ignores the name: each request for a shader gets the bench's own, and other classes get null.
// The material test covers a call made before the material exists.
Object* FindStyleBenchResource(int32_t classID, const char*)
{
  return classID == Shader::kClassID && gStyleBenchMaterial != nullptr ? gStyleBenchMaterial->GetShader() : nullptr;
}

std::vector<uint8_t> ReadStyleFontFile()
{
  std::ifstream in(kStyleFontFile, std::ios::binary);
  // A file that cannot be opened gives an empty vector here, not an error.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct StyleWorld
{
  StyleWorld()
  {
    StartMeshClassSystem();
    device.reset(CreateNullGfxDevice());
    SetGfxDevice(device.get());
    gStyleBenchMaterial = Material::CreateMaterialFromString(kStyleShaderText, kHideAndDontSave);
    // Starts from the current hooks and replaces one, so the others keep working.
    PrimitiveHooks hooks = GetPrimitiveHooks();
    hooks.getBuiltinResource = &FindStyleBenchResource;
    SetPrimitiveHooks(hooks);
    data = ReadStyleFontFile();
    font = static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemDefault, kCreateObjectDefault));
    Font::Settings settings;
    settings.convertCase = Font::kDynamicConvertCase;
    settings.gridFont = false;
    settings.fontSize = kStylePixelSize;
    settings.lineSpacing = 19.0f;
    font->SetSettings(settings);
    font->SetFontData(data.data(), data.size());
    font->SetFontNames({"DejaVu Sans"});

    background = CreateHiddenObject<Texture2D>();
    background->InitTexture(16, 16, kTexFormatRGBA32, 0, 1);
    label.font = font->GetInstanceID();
    label.imagePosition = kTextOnly;
    // Copied after the font and image position are set, so the button shares both; the lines below
    // change only what differs.
    button = label;
    button.normal.background = background->GetInstanceID();
    button.border = RectOffset{4, 4, 4, 4};
    button.padding = RectOffset{6, 6, 3, 3};
    button.alignment = 4;
    for (int32_t i = 0; i < 1000; ++i)
    {
      // Item 123 becomes "Label number 3M": 123 % 10 = 3 and 123 / 10 % 26 = 12, the letter M. The
      // texts repeat after 260 items, so the largest run draws each one three or four times.
      labels.push_back(u"Label number " + std::u16string(std::u16string::size_type(1), char16_t(u'0' + i % 10)) +
                       char16_t(u'A' + i / 10 % 26));
      // Item 123 becomes "Button t4": 123 % 26 = 19, the letter t, and 123 / 26 % 10 = 4.
      buttons.push_back(u"Button " + std::u16string(std::u16string::size_type(1), char16_t(u'a' + i % 26)) +
                        char16_t(u'0' + i / 26 % 10));
    }
    // Every glyph in the texture before timing, for both sides.
    for (const auto* list : {&labels, &buttons})
      for (const std::u16string& text : *list)
        font->CacheFontForText(text.data(), int32_t(text.size()));
  }
  // Owned here, while SetGfxDevice gets the plain pointer. As the first member it is destroyed
  // last, after the styles and texts.
  std::unique_ptr<GfxDevice> device;
  // Kept after the font is set up because the peer's HarfBuzzShaper is built from the same bytes,
  // which gives both sides one face.
  std::vector<uint8_t> data;
  Font* font = nullptr;
  Texture2D* background = nullptr;
  GUIStyle label;
  GUIStyle button;
  std::vector<std::u16string> labels;
  std::vector<std::u16string> buttons;
};

StyleWorld& GetStyleWorld()
{
  // Built on the first call and shared by both benchmarks at each count; callers fetch it before
  // their timing loop, so the setup is not measured.
  static StyleWorld world;
  return world;
}

void BM_GUIStyleLabelsAndButtons(benchmark::State& state)
{
  StyleWorld& world = GetStyleWorld();
  const int32_t count = int32_t(state.range(0));
  // Converted once before timing, so the frames reuse the same string objects and do not pay for
  // the conversion.
  std::vector<UTF16String> labels;
  std::vector<UTF16String> buttons;
  for (int32_t i = 0; i < count; ++i)
  {
    labels.emplace_back(world.labels[size_t(i)]);
    buttons.emplace_back(world.buttons[size_t(i)]);
  }
  for (auto _ : state)
  {
    for (int32_t i = 0; i < count; ++i)
    {
      // Rows wrap after 30: item 47 lands on row 17, at y = 340. Larger counts therefore draw over
      // earlier rows.
      const float y = float(i % 30) * kControlHeight;
      world.label.Draw(Rectf(10, y, 200, kControlHeight), labels[size_t(i)], nullptr, false, false, false, false);
      world.button.Draw(Rectf(220, y, 120, kControlHeight), buttons[size_t(i)], nullptr, false, false, false, false);
    }
  }
  TextMeshGenerator2::Flush();
  state.SetItemsProcessed(int64_t(state.iterations()) * count * 2);
}
BENCHMARK(BM_GUIStyleLabelsAndButtons)->Arg(10)->Arg(100)->Arg(1000);

// The peer's glyph quads: HarfBuzz's advances for the pen, the font's glyph
// rectangles (looked up once per glyph index) for the quads.
struct PeerGlyph
{
  Rectf vert;
  Rectf uv;
  // Tells a slot not yet looked up from a glyph whose rectangles are really empty.
  bool known = false;
};

void DrawPeerText(HarfBuzzShaper& shaper, std::vector<PeerGlyph>& glyphs, Font& font, const std::u16string& text,
                  float x, float y, Material& material)
{
  unsigned count = shaper.Shape(text, 0, text.size());
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(shaper.buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(shaper.buffer, &count);
  DynamicVBO& buffer = GetGfxDevice().GetDynamicVBO();
  void* vertexMemory = nullptr;
  void* indexMemory = nullptr;
  // Each glyph takes four vertices and six indices. Without a chunk the text is left out of this
  // frame.
  if (!buffer.GetChunk(9, count * 4, count * 6, DynamicVBO::kDrawIndexedTriangles, &vertexMemory, &indexMemory))
    return;
  TextVertex* vertices = static_cast<TextVertex*>(vertexMemory);
  uint16_t* indices = static_cast<uint16_t*>(indexMemory);
  float pen = x;
  for (unsigned g = 0; g < count; ++g)
  {
    const uint32_t cluster = infos[g].cluster;
    const char16_t c = text[cluster];
    if (c >= glyphs.size())
      glyphs.resize(size_t(c) + 1);
    // Taken after the resize, which may move the elements and leave an earlier reference dangling.
    // Slots are indexed by UTF-16 code unit, so the vector grows to the highest one seen plus one.
    PeerGlyph& glyph = glyphs[c];
    if (!glyph.known)
    {
      bool rotated = false;
      font.GetCharacterRenderInfo(c, 0, 0, glyph.vert, glyph.uv, rotated);
      glyph.known = true;
    }
    const Rectf& r = glyph.vert;
    const Rectf& t = glyph.uv;
    TextVertex* v = vertices + g * 4;
    // Glyph y is subtracted because the rectangle's y runs opposite to the screen's. With pen 10,
    // y 40 and a rectangle at (1, 2) sized 8 by 5, the corners span x 11 to 19 and y 38 to 33; the
    // edge at 38 takes the higher texture coordinate.
    v[0] = {Vector3f(pen + r.x, y - r.y, 0), Vector2f(t.x, t.y + t.height)};
    v[1] = {Vector3f(pen + r.x + r.width, y - r.y, 0), Vector2f(t.x + t.width, t.y + t.height)};
    v[2] = {Vector3f(pen + r.x + r.width, y - r.y - r.height, 0), Vector2f(t.x + t.width, t.y)};
    v[3] = {Vector3f(pen + r.x, y - r.y - r.height, 0), Vector2f(t.x, t.y)};
    // Indices count from the start of the chunk: glyph 2 has base 8 and triangles 9, 10, 8 and 10,
    // 11, 8. Sixteen bits reach 16,384 glyphs in one text.
    const uint16_t base = uint16_t(g * 4);
    const uint16_t quad[6] = {uint16_t(base + 1), uint16_t(base + 2), base, uint16_t(base + 2), uint16_t(base + 3), base};
    std::copy(quad, quad + 6, indices + g * 6);
    // Advances are in 64ths of a pixel: 640 moves the pen by 10. It moves after the quad is
    // written, so the first glyph starts at x.
    pen += float(positions[g].x_advance) / 64.0f;
  }
  // The chunk is released with the counts actually written before DrawChunk uses it. If SetPass
  // returns null, nothing is drawn.
  buffer.ReleaseChunk(count * 4, count * 6);
  if (const ChannelAssigns* channels = material.SetPass(0))
    buffer.DrawChunk(*channels, count * 2);
}

void BM_HarfBuzzLabelsAndButtons(benchmark::State& state)
{
  // Has to come first: it creates the material dereferenced below and the font data the shaper
  // needs.
  StyleWorld& world = GetStyleWorld();
  HarfBuzzShaper shaper(world.data, kStylePixelSize);
  // Lives across frames, so glyph rectangles are looked up only when a character first appears,
  // while shaping is repeated for each text in each frame.
  std::vector<PeerGlyph> glyphs;
  Material& material = *gStyleBenchMaterial;
  const int32_t count = int32_t(state.range(0));
  for (auto _ : state)
  {
    for (int32_t i = 0; i < count; ++i)
    {
      const float y = float(i % 30) * kControlHeight;
      DrawPeerText(shaper, glyphs, *world.font, world.labels[size_t(i)], 10, y, material);
      DrawGUITexture(Rectf(220, y, 120, kControlHeight), world.background, 4, 4, 4, 4, ColorRGBA32(255, 255, 255, 255),
                     &material);
      // Starts at the button's corner moved in by its padding, 220 + 6 across and 3 down.
      DrawPeerText(shaper, glyphs, *world.font, world.buttons[size_t(i)], 226, y + 3, material);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count * 2);
}
BENCHMARK(BM_HarfBuzzLabelsAndButtons)->Arg(10)->Arg(100)->Arg(1000);
}
