// textdemo FONTFILE OUTFOLDER [PIXELSIZE]: lays a paragraph out with a
// dynamic font made from the font file, as a text mesh would, and writes the
// font's glyph texture (atlas.png) and the paragraph drawn from it in
// software (paragraph.png). No graphics device: the glyph texture keeps its
// pixels in memory.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include "Platform/Fonts/FontKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Filters/Misc/TextLayout.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
// The dash is spelled as its three UTF-8 bytes. A hex escape takes in every hex digit that follows
// it, so the space after \x94 is what ends the escape; a letter such as "a" there would become
// part of it.
const char kParagraph[] =
  "The quick brown fox jumps over the lazy dog.\n"
  "Glyphs are packed from the top-left corner;\n"
  "wide ones \xE2\x80\x94 like this dash \xE2\x80\x94 are stored turned.\n"
  "\tTabs stop every four spaces, and lines\n"
  "break only at line feeds: 0123456789 !?&@#%";

// Samples the atlas (nearest texel) for each pixel of each quad; the corner
// texture coordinates are interpolated, which turns stored-turned glyphs back.
void DrawQuads(const std::vector<TextVertex>& vertices, const std::vector<uint16_t>& indices, int32_t quadCount,
               const uint8_t* atlas, int32_t atlasWidth, int32_t atlasHeight, float left, float top,
               std::vector<uint8_t>& image, int32_t width, int32_t height)
{
  for (int32_t q = 0; q < quadCount; ++q)
  {
    // Each quad owns six indices, and the one in slot 2 leads to its first corner: quad 3 reads
    // indices[20]. The four corners follow one another from there as top left, top right, bottom
    // right, bottom left, so a change to the index order in the mesh generator must be matched
    // here.
    const TextVertex* v = &vertices[indices[size_t(q) * 6 + 2]];
    const float x0 = v[0].position.x - left;
    const float x1 = v[1].position.x - left;
    // Layout y grows upwards and image rows grow downwards, so y is subtracted from the top edge.
    // With top 24, a glyph from y 20 down to y 8 covers rows 4 to 16.
    const float y0 = top - v[0].position.y;
    const float y1 = top - v[3].position.y;
    // Empty or reversed quads draw nothing, and skipping them keeps the divisions below away from
    // zero.
    if (x1 <= x0 || y1 <= y0)
      continue;
    // The loops visit each pixel the quad touches, clipped to the image. A quad from x 3.2 to 7.4
    // visits pixels 3 to 7.
    for (int32_t py = std::max(0, int32_t(y0)); py < std::min(height, int32_t(std::ceil(y1))); ++py)
      for (int32_t px = std::max(0, int32_t(x0)); px < std::min(width, int32_t(std::ceil(x1))); ++px)
      {
        const float s = (float(px) + 0.5f - x0) / (x1 - x0);
        const float t = (float(py) + 0.5f - y0) / (y1 - y0);
        // Pixels are sampled at their centres. In a quad from 3.2 to 7.4, pixel 3 (centre 3.5) is
        // kept and pixel 7 (centre 7.5) is dropped.
        if (s < 0 || s > 1 || t < 0 || t > 1)
          continue;
        const float u = (v[0].uv.x * (1 - s) + v[1].uv.x * s) * (1 - t) + (v[3].uv.x * (1 - s) + v[2].uv.x * s) * t;
        const float w = (v[0].uv.y * (1 - s) + v[1].uv.y * s) * (1 - t) + (v[3].uv.y * (1 - s) + v[2].uv.y * s) * t;
        // A coordinate of exactly 1 would land one texel past the edge: in a 256 wide atlas it
        // gives 256, clamped to 255.
        const int32_t tx = std::clamp(int32_t(u * float(atlasWidth)), 0, atlasWidth - 1);
        const int32_t ty = std::clamp(int32_t(w * float(atlasHeight)), 0, atlasHeight - 1);
        uint8_t& pixel = image[size_t(py) * size_t(width) + size_t(px)];
        // Taking the maximum lets neighbouring quads overlap without the blank border of one
        // erasing the ink of another.
        pixel = std::max(pixel, atlas[size_t(ty) * size_t(atlasWidth) + size_t(tx)]);
      }
  }
}

// Expects alpha to hold width * height bytes, with row 0 as the top of the picture, and returns
// whether the PNG was written.
bool WriteAlpha(const std::vector<uint8_t>& alpha, int32_t width, int32_t height, const std::string& path)
{
  // Dark text on white, opaque; image row 0 is the bottom of the picture.
  std::vector<uint8_t> rgba(alpha.size() * 4);
  for (int32_t row = 0; row < height; ++row)
    for (int32_t x = 0; x < width; ++x)
    {
      // Rows are flipped and coverage inverted: with height 10, output row 0 reads input row 9,
      // and full coverage 255 becomes black 0.
      const uint8_t grey = uint8_t(255 - alpha[size_t(height - 1 - row) * size_t(width) + size_t(x)]);
      uint8_t* pixel = &rgba[(size_t(row) * size_t(width) + size_t(x)) * 4];
      pixel[0] = pixel[1] = pixel[2] = grey;
      pixel[3] = 255;
    }
  // The image is built over the pixels of rgba with a row stride of width * 4 bytes, so rgba has
  // to stay alive until the write returns.
  ImageReference image(width, height, width * 4, kTexFormatRGBA32, rgba.data());
  return WritePNGFile(image, path.c_str());
}
}

int main(int argc, char** argv)
{
  if (argc < 3)
  {
    std::fprintf(stderr, "usage: textdemo FONTFILE OUTFOLDER [PIXELSIZE]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that cannot be opened also yields no bytes, so this one test covers both missing and
  // empty files.
  if (data.empty())
  {
    std::fprintf(stderr, "textdemo: cannot read %s\n", argv[1]);
    return 1;
  }
  // The size is held to 4 to 256 pixels: 1000 becomes 256, and text that is not a number reads as
  // 0 and becomes 4.
  const int32_t pixelSize = argc > 3 ? std::clamp(std::atoi(argv[3]), 4, 256) : 24;
  const std::string folder = argv[2];

  StartMeshClassSystem();

  Font* font = static_cast<Font*>(CreateObjectOfClass(Font::kClassID, 0, kMemFont, kCreateObjectDefault));
  font->SetName("textdemo");
  Font::Settings settings;
  settings.convertCase = Font::kDynamicConvertCase;
  settings.gridFont = false;
  settings.fontSize = pixelSize;
  font->SetSettings(settings);
  font->SetFontData(data.data(), data.size());
  // The faces of font data are found by family: the file's first face names it.
  std::unique_ptr<FontKit::FontFace> first = FontKit::FontFace::OpenMemory(data.data(), data.size(), 0);
  if (first == nullptr)
  {
    std::fprintf(stderr, "textdemo: %s is not a font file\n", argv[1]);
    return 1;
  }
  font->SetFontNames({first->GetFamilyName()});
  // The temporary face has done its work once it has proved the data readable and supplied the
  // family name.
  first.reset();
  float ascent = 0.0f;
  float lineHeight = 0.0f;
  // The metrics are asked for after the font has its data and family name. On success the same
  // settings are sent again with the ascent and line spacing added; on failure the first settings
  // stay in force.
  if (font->GetDynamicFaceMetrics(pixelSize, ascent, lineHeight))
  {
    settings.ascent = ascent;
    settings.lineSpacing = lineHeight;
    font->SetSettings(settings);
  }

  TextLayoutSettings layout;
  layout.SetFont(font);
  layout.SetText(kParagraph);
  layout.lineSpacing = 1.0f;
  layout.pixelCorrect = true;
  if (!layout.CacheFont())
    return 1;
  const char16_t space = u' ';
  font->CacheFontForText(&space, 1);
  // Sets the four-space tab stops the paragraph speaks of. It has to happen before
  // GenerateTextMesh, which takes the layout as input.
  layout.tabWidth = font->GetTabWidth() * 4.0f;
  // Room for one quad per text element: 10 elements get 40 vertices and 60 indices. Elements
  // without a quad leave the tail unused, so result.indexCount, not the vector sizes, tells how
  // much was filled. The 16-bit indices can address 65536 vertices, or 16384 quads.
  std::vector<TextVertex> vertices(layout.text.size() * 4);
  std::vector<uint16_t> indices(layout.text.size() * 6);
  const TextMeshResult result = GenerateTextMesh(layout, vertices.data(), indices.data());

  // The texture is fetched after the text mesh is generated, and a font without readable pixels
  // ends the run here.
  Texture2D* texture = font->GetDynamicTexture();
  const uint8_t* atlas = texture != nullptr ? texture->GetRawImageData() : nullptr;
  if (atlas == nullptr)
  {
    std::fprintf(stderr, "textdemo: the font has no glyph texture\n");
    return 1;
  }
  const int32_t atlasWidth = texture->GetDataWidth();
  const int32_t atlasHeight = texture->GetDataHeight();
  // The atlas is taken as one coverage byte per texel, hence width * height bytes with no further
  // factor.
  std::vector<uint8_t> atlasCopy(atlas, atlas + size_t(atlasWidth) * size_t(atlasHeight));
  // Texture row 0 holds the glyphs' top rows: shown at the top, glyphs upright.
  std::vector<uint8_t> atlasImage(atlasCopy);

  const Vector3f low = result.bounds.GetMin();
  const Vector3f high = result.bounds.GetMax();
  const int32_t margin = pixelSize;
  // The picture is the text bounds rounded up plus a margin of one font size on each side: text
  // 300.4 wide at size 24 gives 301 + 48 = 349 pixels. The same margin shifts the origin passed to
  // DrawQuads, so the leftmost edge lands at x 24.
  const int32_t width = int32_t(std::ceil(high.x - low.x)) + 2 * margin;
  const int32_t height = int32_t(std::ceil(high.y - low.y)) + 2 * margin;
  std::vector<uint8_t> paragraph(size_t(width) * size_t(height), 0);
  DrawQuads(vertices, indices, result.indexCount / 6, atlasCopy.data(), atlasWidth, atlasHeight,
            low.x - float(margin), high.y + float(margin), paragraph, width, height);

  // If the atlas cannot be written, the paragraph is not attempted and the exit status is 1.
  const bool written = WriteAlpha(atlasImage, atlasWidth, atlasHeight, folder + "/atlas.png") &&
                       WriteAlpha(paragraph, width, height, folder + "/paragraph.png");
  std::printf("%d glyphs in a %d x %d texture; %d quads\n", int(font->GetCharacterRects().size()), atlasWidth,
              atlasHeight, result.indexCount / 6);
  // The font goes before the class system it was created through. The glyph count above has to be
  // read while the font still exists.
  DeleteObject(font);
  CleanupAllClasses();
  return written ? 0 : 1;
}
