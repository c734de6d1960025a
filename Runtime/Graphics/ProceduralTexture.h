#pragma once
// ProceduralTexture (class 186): a texture whose pixels the procedural kit
// generates for one output of a procedural material. It keeps no CPU pixels:
// generated data goes straight to the device through UploadSubstanceTexture.
// The 64-bit output id holds the output's identifier in the material's own
// package (high word) and in the linked package it belongs to now (low word).
//
// Stored data is outside data. A stored Format other than 0 or 1 reads as 0
// (DXT5). Stored texture parameters whose size lies outside 0..10000, whose
// mip count is longer than that size's chain or whose format is unknown are
// refused (logged) and reset, so the size getters never answer them. The
// baked pixels are read and written with the asset but never uploaded: the
// texture shows nothing until its material has generated it once.
//
// This texture is compiled with the materials: its first upload after a
// clone rebinds the material's texture properties from the source texture.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

class ProceduralMaterial;
struct SubstanceContext;
struct SubstanceTextureData;

// Size, mip count and format of a device texture (stored as "TextureParameters").
struct TextureParameters
{
  BRIMO_DECLARE_SERIALIZE(TextureParameters)

  int32_t width = 0;
  int32_t height = 0;
  int32_t mipLevels = 0;
  int32_t textureFormat = kTexFormatDXT5;

  // Sizes in 0..10000, a mip count no longer than the size's chain, a known format.
  bool IsValid() const;
  friend bool operator==(const TextureParameters&, const TextureParameters&) = default;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(width, "width");
    transfer.Transfer(height, "height");
    transfer.Transfer(mipLevels, "mipLevels");
    transfer.Transfer(textureFormat, "textureFormat");
  }
};

class ProceduralTexture : public Texture
{
  BRIMO_OBJECT_CLASS(ProceduralTexture, Texture, 186)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kMaxTextureSize = 10000;
  // Stored Format values.
  static constexpr int32_t kFormatCompressed = 0;
  static constexpr int32_t kFormatRaw = 1;
  // Run-time flags.
  static constexpr uint32_t kFlagAltered = 0x1;
  static constexpr uint32_t kFlagHasDeviceTexture = 0x2;
  static constexpr uint32_t kFlagClone = 0x4;
  static constexpr uint32_t kFlagGenerated = 0x8;

  ProceduralTexture(MemLabelId label, ObjectCreationMode mode);
  ~ProceduralTexture() override;

  void PostLoad(PostLoadMode mode) override;
  size_t GetRuntimeMemorySize() const override { return 0; }

  // Texture slots.
  TextureDimension GetDimension() const override { return kTexDim2D; }
  bool ExtractImage(ImageReference&, int32_t) const override { return false; }
  int32_t GetDataWidth() const override { return m_TextureParameters.width; }
  int32_t GetDataHeight() const override { return m_TextureParameters.height; }
  bool HasMipMap() const override { return m_TextureParameters.mipLevels != 1; }
  // The owning material generates its textures again instead.
  void ReloadToGfxDevice() override {}

  // Texture format generated for a stored Format: raw ARGB32 or DXT5.
  static int32_t GetFormatForGeneration(int32_t format)
  {
    return format != kFormatCompressed ? int32_t(kTexFormatARGB32) : int32_t(kTexFormatDXT5);
  }
  // Marks the texture as never generated (width 0) and picks the generated format.
  void ResetTextureParameters();
  // The owner, resolved from its reference (main thread).
  ProceduralMaterial* ResolveMaterial();
  ProceduralMaterial* GetMaterial() const { return m_Material; }
  void SetMaterial(ProceduralMaterial* material);

  // Uploads data the kit generated (main thread). The data goes back to the
  // context unless keepData. Data whose size is out of range, whose pixel
  // format is not one the kit generates, or that is shorter than the upload
  // would read is refused with an error and nothing is uploaded.
  void UploadSubstanceTexture(SubstanceContext* context, SubstanceTextureData& data, bool keepData);

  // A new texture for material that replaces this one in it at its first upload.
  ProceduralTexture* Clone(ProceduralMaterial* material) const;

  uint64_t GetSubstanceTextureUID() const { return m_SubstanceTextureUID; }
  void SetSubstanceTextureUID(uint64_t uid) { m_SubstanceTextureUID = uid; }
  // The output's identifier in the material's own package (high word).
  uint32_t GetOwnOutputUID() const { return uint32_t(m_SubstanceTextureUID >> 32); }
  // The identifier in the linked package (low word).
  uint32_t GetLinkedOutputUID() const { return uint32_t(m_SubstanceTextureUID); }
  void SetLinkedOutputUID(uint32_t uid) { m_SubstanceTextureUID = (m_SubstanceTextureUID & ~uint64_t(0xFFFFFFFFu)) | uid; }
  void SetFlags(uint32_t flags) { m_Flags = flags; }
  // What ShuffleOutputs selects for this texture; the sibling whose channel 0 gives its alpha.
  uint32_t GetSelectionUID() const { return m_SelectionUID; }
  void SetSelectionUID(uint32_t uid) { m_SelectionUID = uid; }
  ProceduralTexture* GetAlphaSibling() const { return m_AlphaSibling; }
  void SetAlphaSibling(ProceduralTexture* sibling) { m_AlphaSibling = sibling; }
  int32_t GetType() const { return m_Type; }
  int32_t GetAlphaSource() const { return m_AlphaSource; }
  void SetType(int32_t type) { m_Type = type; }
  void SetAlphaSource(int32_t source) { m_AlphaSource = source; }
  int32_t GetFormat() const { return m_Format; }
  void SetFormat(int32_t format) { m_Format = ClampFormat(format); }
  uint32_t GetFlags() const { return m_Flags; }
  TextureID GetSourceTextureID() const { return m_SourceTextureID; }
  const TextureParameters& GetTextureParameters() const { return m_TextureParameters; }
  const TextureParameters& GetBakedParameters() const { return m_BakedParameters; }
  const dynamic_array<uint8_t>& GetBakedData() const { return m_BakedData; }
  PPtr<ProceduralMaterial> GetMaterialPPtr() const { return m_SubstanceMaterial; }

private:
  static int32_t ClampFormat(int32_t format)
  {
    return format == kFormatCompressed || format == kFormatRaw ? format : kFormatCompressed;
  }
  // Reading checks: Format clamped, parameters validated, never-generated reset.
  void AcceptStoredFields();
  // In the material's sheet, every texture property bound to the source texture now binds this one.
  void ReplaceSourceInMaterial();

  PPtr<ProceduralMaterial> m_SubstanceMaterial;
  ProceduralMaterial* m_Material = nullptr;
  uint64_t m_SubstanceTextureUID = 0;
  int32_t m_Type = 0;
  int32_t m_AlphaSource = 0;
  uint32_t m_Flags = 0;
  int32_t m_Format = kFormatCompressed;
  TextureParameters m_TextureParameters;
  dynamic_array<uint8_t> m_BakedData;
  TextureParameters m_BakedParameters;
  TextureID m_SourceTextureID;
  uint32_t m_SelectionUID = 0;
  ProceduralTexture* m_AlphaSibling = nullptr;
};
