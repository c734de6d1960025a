#pragma once
// The images of the built-in resources, drawn by the resources tool: RGBA
// bytes, row 0 the bottom row as textures store them.
//
//   spot cookie        radial, 1 at the centre falling to exactly 0 at the
//                      rim and beyond (alpha; colour white)
//   particle           a soft round spot: white, alpha a smooth radial falloff
//   panels             the GUI skin's boxes: a filled rounded rectangle with
//                      a border one pixel wide, in the state's colours
//   warning sign       a yellow triangle with a dark border and mark
//   text               a line of text rendered through FreeType from a font
//                      file's bytes, white, coverage in alpha

#include <cstdint>
#include <string>
#include <vector>

struct BuiltinImage
{
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> rgba;

  uint8_t* At(int32_t x, int32_t y) { return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4]; }
};

struct PanelStyle
{
  int32_t width;
  int32_t height;
  uint8_t fill[4];
  uint8_t border[4];
  int32_t cornerRadius;
};

BuiltinImage DrawSpotCookie(int32_t size);
BuiltinImage DrawParticleSpot(int32_t size);
BuiltinImage DrawPanel(const PanelStyle& style);
BuiltinImage DrawWarningSign(int32_t size);
// Empty (width 0) when FreeType cannot read the font or render a glyph.
BuiltinImage DrawText(const std::vector<uint8_t>& fontFile, const std::string& text, int32_t pixelSize, int32_t padding);
