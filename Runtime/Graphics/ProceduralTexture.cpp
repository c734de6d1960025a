/*
 * Holds the device side of one procedural output: pixels generated for a material are checked,
 * uploaded and described by m_TextureParameters, which the size getters then report. Reading
 * passes the stored fields through AcceptStoredFields, and PostLoad resolves the owning material.
 * A clone starts without a device texture of its own and remembers its source's texture ID; its
 * first accepted upload moves the material's bindings over to it. The bits in m_Flags carry this
 * state between calls: whether a device texture exists, whether a rebind is pending and whether
 * pixels were generated.
 */
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceSystem.h"

#include <algorithm>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Runtime/Utilities/LogAssert.h"

bool TextureParameters::IsValid() const
{
  if (width < 0 || height < 0 || width > ProceduralTexture::kMaxTextureSize ||
      height > ProceduralTexture::kMaxTextureSize || !IsValidTextureFormat(textureFormat))
    return false;
  // A side of 0 is valid and counts as 1 here, so the parameters of a never generated texture
  // pass.
  return mipLevels >= 0 && mipLevels <= CalculateMipMapCount3D(std::max(width, 1), std::max(height, 1), 1);
}

ProceduralTexture::ProceduralTexture(MemLabelId label, ObjectCreationMode mode)
  : Texture(label, mode), m_BakedData(kMemTexture)
{
}

ProceduralTexture::~ProceduralTexture()
{
  // Generation for the material stops before the texture goes.
  if (SubstanceSystem* system = GetSubstanceSystem())
    system->RemoveTexture(this);
  // The flag is set by an accepted upload, so a texture that never had one deletes nothing.
  if ((m_Flags & kFlagHasDeviceTexture) != 0 && IsGfxDevice())
    GetGfxDevice().DeleteTexture(m_TexID);
}

void ProceduralTexture::PostLoad(PostLoadMode mode)
{
  Texture::PostLoad(mode);
  ResolveMaterial();
  m_TextureParameters.textureFormat = GetFormatForGeneration(m_Format);
}

// Width 0 alone is the mark; height and mip count keep their old values. As an upload of width 0
// is refused, the next accepted one can't equal these parameters and makes a new device texture.
void ProceduralTexture::ResetTextureParameters()
{
  m_TextureParameters.width = 0;
  // A linked output keeps the layout its package was linked for.
  if (m_Material == nullptr || m_Material->GetEngineHandle() == nullptr)
    m_TextureParameters.textureFormat = GetFormatForGeneration(m_Format);
}

// Caches the result, and GetMaterial returns that pointer without resolving the reference again.
ProceduralMaterial* ProceduralTexture::ResolveMaterial()
{
  m_Material = m_SubstanceMaterial.Dereference();
  return m_Material;
}

void ProceduralTexture::SetMaterial(ProceduralMaterial* material)
{
  m_SubstanceMaterial = material;
  m_Material = material;
}

namespace
{
// Bytes of the first `levels` levels of a chain in a texture format.
int64_t ChainBytes(int32_t width, int32_t height, int32_t format, int32_t levels)
{
  return CalculateMipMapOffset(width, height, format, levels);
}

// The texture format whose layout the kit's pixel code has, or 0 for codes
// the kit never generates.
int32_t TextureFormatOfKitCode(uint8_t code)
{
  if (code == kSubstancePixelDXT5)
    return kTexFormatDXT5;
  if (code == kSubstancePixelRGBA)
    return kTexFormatARGB32;
  return 0;
}
}

void ProceduralTexture::UploadSubstanceTexture(SubstanceContext* context, SubstanceTextureData& data, bool keepData)
{
  const int32_t width = data.level0Width;
  const int32_t height = data.level0Height;
  const int32_t kitFormat = TextureFormatOfKitCode(data.pixelFormat);
  const int32_t fullChain = width > 0 && height > 0 ? CalculateMipMapCount3D(width, height, 1) : 0;
  // A count of 0 from the kit stands for the full chain, not for an empty texture.
  const int32_t mipCount = data.mipmapCount == 0 ? fullChain : data.mipmapCount;
  // DXT5 data is uploaded as DXT5 whatever the parameters say; other data takes the format already
  // held in m_TextureParameters.
  const int32_t format = data.pixelFormat == kSubstancePixelDXT5 ? int32_t(kTexFormatDXT5) : m_TextureParameters.textureFormat;

  // The kit's buffer holds exactly its levels in its own layout; an upload
  // in another layout or with more levels must not read past it.
  const char* problem = nullptr;
  if (data.buffer == nullptr || width == 0 || height == 0 || width > kMaxTextureSize || height > kMaxTextureSize)
    problem = "its size is out of range";
  else if (kitFormat == 0)
    problem = "its pixel format is not one the kit generates";
  else if (mipCount > fullChain)
    problem = "it claims more mip levels than its size has";
  else if (ChainBytes(width, height, format, mipCount) > ChainBytes(width, height, kitFormat, mipCount))
    problem = "it is shorter than its upload needs";

  if (problem == nullptr)
  {
    const TextureParameters uploaded{width, height, mipCount, format};
    // The device texture is reused only when size, mip count and format all equal those of the
    // last upload; otherwise the old one is deleted first.
    const bool replace = (m_Flags & kFlagHasDeviceTexture) != 0 && uploaded == m_TextureParameters;
    if (!replace && (m_Flags & kFlagHasDeviceTexture) != 0)
      GetGfxDevice().DeleteTexture(m_TexID);
    const int32_t colorSpace = GetActiveTextureColorSpace();
    GetGfxDevice().UploadTexture2D(m_TexID, kTexDim2D, static_cast<const uint8_t*>(data.buffer),
                                   int32_t(ChainBytes(width, height, format, mipCount)), width, height, format,
                                   mipCount, replace ? 0u : 1u, GetMasterTextureLimit(), m_LightmapFormat, colorSpace);
    m_Flags |= kFlagHasDeviceTexture;
    m_TextureParameters = uploaded;
  }
  else
  {
    ErrorStringObject(FormatString("Substance texture data not uploaded: %s.", problem).c_str(), GetInstanceID());
  }

  // Refused data is released here too, so the early return below leaks nothing. A failed release
  // is only logged and doesn't undo the upload.
  if (!keepData && substanceContextFreeOutput(context, &data) != 0)
    ErrorStringObject("Failed to release substance texture data", GetInstanceID());
  // Leaving here keeps kFlagClone set, so a clone whose first data was refused still rebinds at
  // its next accepted upload.
  if (problem != nullptr)
    return;

  if ((m_Flags & kFlagClone) != 0)
  {
    ReplaceSourceInMaterial();
    m_Flags &= ~kFlagClone;
  }
  // Has to follow the upload, because HasMipMap reads the mip count stored there.
  m_TextureSettings.Apply(m_TexID, kTexDim2D, HasMipMap(), GetActiveTextureColorSpace());
  m_Flags |= kFlagGenerated;
}

void ProceduralTexture::ReplaceSourceInMaterial()
{
  if (m_Material == nullptr)
    return;
  // The matching properties are collected first, so no binding changes while ForEachTexEnv is
  // still walking the sheet.
  std::vector<int32_t> bound;
  m_Material->GetProperties().ForEachTexEnv([&](int32_t id, const GlazeKit::TexEnvProperty& property) {
    if (property.texEnv.GetTextureID() == m_SourceTextureID)
      bound.push_back(id);
  });
  for (int32_t id : bound)
    m_Material->SetTexture(FastPropertyName(id), this);
}

ProceduralTexture* ProceduralTexture::Clone(ProceduralMaterial* material) const
{
  ProceduralTexture* clone =
    static_cast<ProceduralTexture*>(ProduceObject<ProceduralTexture>(kMemTexture, kCreateObjectDefault));
  if (clone == nullptr)
    return nullptr;
  AssignInstanceId(clone);
  clone->Reset();
  clone->PostLoad(kPostLoadCreated);
  // Comes after PostLoad, which sets m_Material from the still empty reference and would otherwise
  // overwrite the pointer.
  clone->SetMaterial(material);
  clone->m_SubstanceTextureUID = m_SubstanceTextureUID;
  clone->m_Type = m_Type;
  clone->m_AlphaSource = m_AlphaSource;
  clone->m_Format = m_Format;
  clone->m_TextureParameters = m_TextureParameters;
  // Only the clone bit is added. The source's kFlagHasDeviceTexture is not copied, so the clone
  // never deletes a device texture it doesn't own.
  clone->m_Flags |= kFlagClone;
  // ReplaceSourceInMaterial finds the properties to rebind by this ID.
  clone->m_SourceTextureID = m_TexID;
  clone->SetUsageMode(m_LightmapFormat);
  // Clears the width just copied. For a material with an engine handle the copied format stays;
  // otherwise it is derived from m_Format.
  clone->ResetTextureParameters();
  return clone;
}

// --- Serialization ----------------------------------------------------------------------

void ProceduralTexture::AcceptStoredFields()
{
  // Clamped before the loop, since a reset below derives its texture format from it.
  m_Format = ClampFormat(m_Format);
  for (TextureParameters* parameters : {&m_TextureParameters, &m_BakedParameters})
  {
    // For example, 256 x 256 with 12 levels is refused, because that chain ends after 9.
    if (parameters->IsValid())
      continue;
    ErrorStringObject(FormatString("Procedural texture '%s' has invalid stored texture parameters (%d x %d, %d mip "
                                   "levels, format %d); they are reset.",
                                   GetName(), parameters->width, parameters->height, parameters->mipLevels,
                                   parameters->textureFormat)
                        .c_str(),
                      GetInstanceID());
    *parameters = TextureParameters();
    parameters->textureFormat = GetFormatForGeneration(m_Format);
  }
  // Even valid stored sizes are dropped while there is no device texture, so the getters report
  // width 0 until the first upload.
  if ((m_Flags & kFlagHasDeviceTexture) == 0)
    ResetTextureParameters();
}

// The order of these calls is the order of the fields in binary data, so reading and writing share
// it.
template<class TransferFunction>
void ProceduralTexture::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_SubstanceMaterial, "m_SubstanceMaterial");
  transfer.Transfer(m_SubstanceTextureUID, "m_SubstanceTextureUID");
  transfer.Transfer(m_Type, "Type");
  transfer.Transfer(m_AlphaSource, "AlphaSource");
  transfer.Transfer(m_Format, "Format");
  transfer.Transfer(m_TextureParameters, "m_TextureParameters");
  transfer.Transfer(m_TextureSettings, "m_TextureSettings");
  transfer.Transfer(m_BakedData, "m_BakedData");
  // The baked bytes can end at any offset; the fields after them start aligned again.
  transfer.Align();
  transfer.Transfer(m_BakedParameters, "m_BakedParameters");
  transfer.Transfer(m_LightmapFormat, "m_LightmapFormat");
  if constexpr (TransferFunction::IsReading())
    AcceptStoredFields();
  if constexpr (TransferFunction::IsRemapReferences())
    m_Format = ClampFormat(m_Format);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ProceduralTexture)
// Swapped files are written by the data tools and tests.
template void ProceduralTexture::Transfer(StreamedBinaryWrite<true>&);
