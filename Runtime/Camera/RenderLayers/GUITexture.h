#pragma once
// GUITexture (class 131): a texture as a flat rectangle on the screen, drawn
// by every camera with a GUI layer. The transform places and sizes it as a
// fraction of the camera's viewport, the pixel inset adds pixels to both,
// and borders of the texture stay unstretched (nine-part drawing). It draws
// through its own copy of the default GUI texture material, whose main
// texture scale samples only the texture's data; the copy is rebuilt after
// loading, for a new texture or colour, and when the texture's size or the
// master texture limit changes.
//
// Stored form (version 1) after the Behaviour fields: m_Texture, m_Color,
// m_PixelInset, m_LeftBorder, m_RightBorder, m_TopBorder, m_BottomBorder.
// Values from data: a colour, inset, position or scale that is not finite
// draws nothing for this element; borders are clamped to the texture by
// the quad builder. Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/RenderLayers/GUIElement.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Material;
class Texture;

class GUITexture : public GUIElement
{
  BRIMO_OBJECT_CLASS(GUITexture, GUIElement, 131)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  GUITexture(MemLabelId label, ObjectCreationMode mode);
  ~GUITexture() override;

  static void CleanupClass();

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;
  void Draw(const Rectf& cameraRect) override;
  Rectf GetScreenRect(const Rectf& cameraRect) override;

  Texture* GetTexture() const;
  void SetTexture(Texture* texture);
  const ColorRGBAf& GetColor() const { return m_Color; }
  void SetColor(const ColorRGBAf& color);
  const Rectf& GetPixelInset() const { return m_PixelInset; }
  void SetPixelInset(const Rectf& inset) { m_PixelInset = inset; }
  void SetBorders(int32_t left, int32_t right, int32_t top, int32_t bottom);
  // The material drawing uses (null before the first build).
  Material* GetSheetMaterial() const;

private:
  void BuildSheet();
  int32_t CurrentMipShift(const Texture& texture) const;

  int32_t m_LeftBorder;
  int32_t m_RightBorder;
  int32_t m_TopBorder;
  int32_t m_BottomBorder;
  PPtr<Texture> m_Texture;
  ColorRGBAf m_Color;
  Rectf m_PixelInset;
  int32_t m_Sheet = 0;
  int32_t m_CachedWidth = 0;
  int32_t m_CachedHeight = 0;
  int32_t m_CachedMipShift = 0;
};

template<class TransferFunction>
void GUITexture::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Texture, "m_Texture", 0x800);
  transfer.Transfer(m_Color, "m_Color", 0x800);
  transfer.Transfer(m_PixelInset, "m_PixelInset");
  transfer.Transfer(m_LeftBorder, "m_LeftBorder");
  transfer.Transfer(m_RightBorder, "m_RightBorder");
  transfer.Transfer(m_TopBorder, "m_TopBorder");
  transfer.Transfer(m_BottomBorder, "m_BottomBorder");
}
