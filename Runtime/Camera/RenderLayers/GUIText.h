#pragma once
// GUIText (class 132): a string on the screen at its transform's position, a
// fraction of the camera's viewport, drawn by every camera with a GUI layer.
// Pixel correct texts are laid out in screen pixels and moved by the pixel
// offset; the others stretch with the viewport, 0.05 of it per font unit at
// scale 1. The layout is the text meshes' (TextLayout.h).
//
// Stored form (version 3) after the Behaviour fields: m_Text (padded),
// m_Anchor, m_Alignment (SInt16 each), m_PixelOffset, m_LineSpacing,
// m_TabSize, m_Font, m_Material, m_FontSize, m_FontStyle, m_PixelCorrect.
// Values from data: a position, scale, pixel offset, line spacing or tab
// size that is not finite draws nothing (and measures empty) for this text;
// a negative line spacing or tab size is kept and lays out as given. Size
// and style overrides on a font that is not dynamic are logged once and
// cleared in the component. Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/LabeledString.h"

class Font;
class Material;
class TextLayoutSettings;

class GUIText : public GUIElement
{
  BRIMO_OBJECT_CLASS(GUIText, GUIElement, 132)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kStoredVersion = 3;

  GUIText(MemLabelId label, ObjectCreationMode mode);

  void Reset() override;
  void Draw(const Rectf& cameraRect) override;
  Rectf GetScreenRect(const Rectf& cameraRect) override;

  // The font and material drawing uses (m_Font or the built-in font, then
  // m_Material or the font's material or the built-in one); false without.
  bool GetFontAndMaterial(Font*& font, Material*& material);
  // m_Font, else the built-in font.
  Font* GetFont();

  const LabeledString& GetText() const { return m_Text; }
  void SetText(const char* text);
  void SetFont(PPtr<Font> font) { m_Font = font; }
  void SetMaterial(PPtr<Material> material) { m_Material = material; }
  int16_t GetAlignment() const { return m_Alignment; }
  void SetAlignment(int16_t value) { m_Alignment = value; }
  int16_t GetAnchor() const { return m_Anchor; }
  void SetAnchor(int16_t value) { m_Anchor = value; }
  float GetLineSpacing() const { return m_LineSpacing; }
  void SetLineSpacing(float value) { m_LineSpacing = value; }
  float GetTabSize() const { return m_TabSize; }
  void SetTabSize(float value) { m_TabSize = value; }
  bool GetPixelCorrect() const { return m_PixelCorrect; }
  void SetPixelCorrect(bool value) { m_PixelCorrect = value; }
  const Vector2f& GetPixelOffset() const { return m_PixelOffset; }
  void SetPixelOffset(const Vector2f& value) { m_PixelOffset = value; }
  int32_t GetFontSize() const { return m_FontSize; }
  void SetFontSize(int32_t value) { m_FontSize = value; }
  int32_t GetFontStyle() const { return m_FontStyle; }
  void SetFontStyle(int32_t value) { m_FontStyle = value; }

private:
  // Fills the layout input; false when this text draws nothing.
  bool MakeLayoutSettings(Font& font, TextLayoutSettings& settings);
  bool HasFiniteValues() const;

  LabeledString m_Text;
  int16_t m_Alignment;
  int16_t m_Anchor;
  float m_LineSpacing;
  float m_TabSize;
  bool m_PixelCorrect;
  Vector2f m_PixelOffset;
  int32_t m_FontSize;
  int32_t m_FontStyle;
  PPtr<Font> m_Font;
  PPtr<Material> m_Material;
};

template<class TransferFunction>
void GUIText::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(kStoredVersion);
  transfer.Transfer(m_Text, "m_Text", 0x800);
  transfer.Align();
  transfer.Transfer(m_Anchor, "m_Anchor", 0x800);
  transfer.Transfer(m_Alignment, "m_Alignment", 0x800);
  transfer.Transfer(m_PixelOffset, "m_PixelOffset");
  transfer.Transfer(m_LineSpacing, "m_LineSpacing");
  transfer.Transfer(m_TabSize, "m_TabSize");
  transfer.Transfer(m_Font, "m_Font");
  transfer.Transfer(m_Material, "m_Material");
  transfer.Transfer(m_FontSize, "m_FontSize");
  transfer.Transfer(m_FontStyle, "m_FontStyle");
  transfer.Transfer(m_PixelCorrect, "m_PixelCorrect");
}
