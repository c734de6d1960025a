#pragma once
// Lens flares as assets and components. A Flare (class 121) is the look of
// one flare: a texture cut into images by a fixed layout, and a row of
// elements, each an image placed at a fraction of the line from the source
// through the centre of the view, with its size and colour. A LensFlare
// (class 123) gives its game object a flare at its position, or, when
// directional, infinitely far along its forward axis; a FlareLayer (class
// 124) marks a camera that draws flares. Both hand their state to the flare
// manager, which fades and draws them.
//
// Outside data: a stored layout below 0 counts as layout 2 (one image), so
// the grid never divides by zero or by a negative count; image indices past
// a layout's last image are not refused: the layout's pattern continues past
// the texture's edge, as the stored assets expect. Element counts are
// bounded where the flare is drawn.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Texture;
struct MessageData;

// One sprite of a flare; stored as 32 bytes with nothing after the bools.
struct FlareElement
{
  uint32_t m_ImageIndex = 0;
  float m_Position = 0.0f;  // 0 on the source, 1 on the view axis
  float m_Size = 0.5f;      // hundredths of the source's view depth
  ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
  bool m_UseLightColor = true;
  bool m_Rotate = false;
  bool m_Zoom = true;
  bool m_Fade = true;

  static const char* GetTypeString() { return "FlareElement"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_ImageIndex, "m_ImageIndex", 0x800);
    transfer.Transfer(m_Position, "m_Position", 0x800);
    transfer.Transfer(m_Size, "m_Size", 0x800);
    transfer.Transfer(m_Color, "m_Color", 0x800);
    transfer.Transfer(m_UseLightColor, "m_UseLightColor");
    transfer.Transfer(m_Rotate, "m_Rotate");
    transfer.Transfer(m_Zoom, "m_Zoom");
    transfer.Transfer(m_Fade, "m_Fade");
  }
};

// One image of a layout: corners in texture space, v measured from the top.
struct FlareImageRect
{
  Vector2f min;
  Vector2f max;
};

// The rectangle of image `index` in layout `layout`, shrunk by halfTexel on
// every side.
FlareImageRect GetFlareImageRect(uint32_t index, const Vector2f& halfTexel, int32_t layout);

class Flare : public NamedObject
{
  BRIMO_OBJECT_CLASS(Flare, NamedObject, 121)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Flare(MemLabelId label, ObjectCreationMode mode);

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;

  // Half a texel of the texture, computed on first use after a load or reset.
  const Vector2f& GetHalfTexel();
  Texture* GetTexture() const;
  void SetTexture(Texture* texture);
  int32_t GetTextureLayout() const { return m_TextureLayout; }
  void SetTextureLayout(int32_t layout) { m_TextureLayout = layout; }
  bool GetUseFog() const { return m_UseFog; }
  void SetUseFog(bool useFog) { m_UseFog = useFog; }
  const std::vector<FlareElement>& GetElements() const { return m_Elements; }
  void SetElements(std::vector<FlareElement> elements) { m_Elements = std::move(elements); }

private:
  std::vector<FlareElement> m_Elements;
  PPtr<Texture> m_FlareTexture;
  int32_t m_TextureLayout = 0;
  bool m_UseFog = true;
  Vector2f m_HalfTexel{-1.0f, -1.0f};
};

template<class TransferFunction>
void Flare::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_FlareTexture, "m_FlareTexture", 0x800);
  transfer.Transfer(m_TextureLayout, "m_TextureLayout", 0x800);
  transfer.Transfer(m_Elements, "m_Elements", 0x800);
  transfer.Transfer(m_UseFog, "m_UseFog");
}

class LensFlare : public Behaviour
{
  BRIMO_OBJECT_CLASS(LensFlare, Behaviour, 123)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LensFlare(MemLabelId label, ObjectCreationMode mode);
  // Never leaves its entry behind in the flare manager.
  ~LensFlare() override;

  void Reset() override;
  void PostLoad(PostLoadMode mode) override;
  // The entry lives exactly while the component is enabled and active.
  void JoinManagers() override;
  void LeaveManagers() override;
  static void InitializeClass();

  // Hands the current state to the flare manager's entry.
  void UpdateFlare();
  // The "OnTransformChanged" handler.
  void TransformChanged(int32_t messageID, MessageData& data);

  // Null when unset or gone.
  Flare* GetFlare() const;
  void SetFlare(Flare* flare);
  float GetBrightness() const { return m_Brightness; }
  void SetBrightness(float brightness);
  const ColorRGBAf& GetColor() const { return m_Color; }
  void SetColor(const ColorRGBAf& color);
  uint32_t GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
  void SetIgnoreLayers(uint32_t layers);
  bool GetDirectional() const { return m_Directional; }
  void SetDirectional(bool directional);
  int32_t GetFlareHandle() const { return m_FlareHandle; }

private:
  void UpdateIfRegistered();

  PPtr<Flare> m_Flare;
  ColorRGBAf m_Color{1.0f, 1.0f, 1.0f, 0.0f};
  float m_Brightness = 1.0f;
  BitField m_IgnoreLayers{6};
  int32_t m_FlareHandle = -1;
  bool m_Directional = false;
};

template<class TransferFunction>
void LensFlare::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Flare, "m_Flare", 0x800);
  transfer.Transfer(m_Color, "m_Color", 0x800);
  transfer.Transfer(m_Brightness, "m_Brightness");
  transfer.Transfer(m_IgnoreLayers, "m_IgnoreLayers");
  transfer.Transfer(m_Directional, "m_Directional");
}

// Marks a camera that draws flares: it gives the camera its fade list in
// the flare manager while enabled and active.
class FlareLayer : public Behaviour
{
  BRIMO_OBJECT_CLASS(FlareLayer, Behaviour, 124)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FlareLayer(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  ~FlareLayer() override;
  void JoinManagers() override;
  void LeaveManagers() override;

private:
  // The camera whose list it made, by instance id: the camera may go first.
  int32_t m_CameraID = 0;
};

template<class TransferFunction>
void FlareLayer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
