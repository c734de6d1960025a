/*
 * Keeps a texture property's binding and transform up to date and flattens them into records for
 * the device. Binding stores the requested texture id and a used id, which falls back to the
 * default texture's environment when the requested one is invalid. Placement setters rebuild the
 * stored matrix, while the texture's UV scale is kept apart and multiplied in only when a record
 * is prepared. Later changes of bias or UV scale arrive from the texture and are reported to the
 * owner of the property sheet. ApplyTexEnvData finally unpacks a record onto a texture unit.
 */
#include "External/glazekit/Library/TexEnv.h"
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GlazeKit
{
namespace
{
const float kPlacementEpsilon = 1e-6f;

bool NearlyEqual(float a, float b)
{
  return std::fabs(a - b) < kPlacementEpsilon;
}
}

Vector4f* CompanionVector::Get() const
{
  if (own != nullptr)
    return own;
  BuiltinShaderParamValues* builtins = builtin >= 0 ? GetDeviceBuiltinValues() : nullptr;
  return builtins != nullptr ? builtins->GetVectorParam(builtin) : nullptr;
}

const char* GetTextureDimensionName(int32_t dimension)
{
  static const char* const kNames[kTexDimCount] = {"NONE", "1D", "2D", "3D", "cubemap", "any"};
  return IsValidTextureDimension(dimension) ? kNames[dimension] : "unknown";
}

TexEnv::TexEnv(TextureDimension dimension, TexGenMode texGen, int32_t defaultName, int32_t matrixName)
  : m_TexDim(dimension), m_DeclaredDim(dimension), m_MatrixName(matrixName), m_IdentityMatrix(matrixName == -1),
    m_TexGen(texGen), m_DefaultName(defaultName)
{
}

TexEnv::TexEnv(const TexEnv& other)
  : m_TexDim(other.m_TexDim), m_DeclaredDim(other.m_DeclaredDim), m_TextureID(other.m_TextureID),
    m_UsedTextureID(other.m_UsedTextureID), m_UVScaleX(other.m_UVScaleX), m_UVScaleY(other.m_UVScaleY),
    m_Bias(other.m_Bias), m_MatrixName(other.m_MatrixName), m_IdentityMatrix(other.m_IdentityMatrix),
    m_TexGen(other.m_TexGen), m_DefaultName(other.m_DefaultName)
{
  memcpy(m_Matrix, other.m_Matrix, sizeof(m_Matrix));
  memcpy(m_Placement, other.m_Placement, sizeof(m_Placement));
  if (other.m_TextureUser.IsInList())
    m_TextureUser.InsertInList(other.m_TextureUser.GetNext());
}

// Builds a column-major matrix that scales, rotates around the pivot and then adds the offset; the
// translation terms are chosen so that the pivot lands on itself plus the offset. With scale 1,
// rotation 90 and pivot (0.5, 0.5), c is 0 and s is 1, so m[12] = 0.5 - 0.5 = 0 and m[13] = 0.5 +
// 0.5 = 1. That maps (u, v) to (v, 1 - u) and leaves the centre in place.
void TexEnv::RebuildMatrix()
{
  const float sx = m_Placement[kTexEnvScaleX], sy = m_Placement[kTexEnvScaleY];
  const float ox = m_Placement[kTexEnvOffsetX], oy = m_Placement[kTexEnvOffsetY];
  const float px = m_Placement[kTexEnvPivotX], py = m_Placement[kTexEnvPivotY];
  const float rotation = m_Placement[kTexEnvRotation];
  float c = 1.0f, s = 0.0f;
  if (rotation != 0.0f)
  {
    float radians = rotation / 360.0f * 2.0f * 3.1415927f;
    c = std::cos(radians);
    s = std::sin(radians);
  }
  float* m = m_Matrix;
  m[0] = sx * c;  m[1] = -sx * s; m[2] = 0.0f;  m[3] = 0.0f;
  m[4] = sy * s;  m[5] = sy * c;  m[6] = 0.0f;  m[7] = 0.0f;
  m[8] = 0.0f;    m[9] = 0.0f;    m[10] = 1.0f; m[11] = 0.0f;
  m[12] = ox + px - sx * c * px - sy * s * py;
  m[13] = oy + py + sx * s * px - sy * c * py;
  m[14] = 0.0f;
  m[15] = 1.0f;
}

void TexEnv::ResetMatrix()
{
  static const float kDefaults[kTexEnvComponentCount] = {1, 1, 0, 0, 0, 0, 0};
  memcpy(m_Placement, kDefaults, sizeof(m_Placement));
  RebuildMatrix();
  m_IdentityMatrix = true;
}

// The placement values stay as they were, so a later SetScale or SetOffset rebuilds the transform
// from them and replaces this matrix. The identity flag is cleared without looking at the values.
void TexEnv::SetMatrix(const float matrix[16])
{
  memcpy(m_Matrix, matrix, sizeof(m_Matrix));
  m_IdentityMatrix = false;
}

void TexEnv::SetPlacementPair(int32_t first, float x, float y, float neutral)
{
  // Values back at their defaults within tolerance keep the identity flag.
  if (NearlyEqual(x, neutral) && NearlyEqual(y, neutral))
  {
    x = neutral;
    y = neutral;
  }
  else
  {
    // Once cleared, the flag is raised again only by ResetMatrix: scale 2 followed by scale 1
    // yields an identity matrix that is still flagged as not identity.
    m_IdentityMatrix = false;
  }
  m_Placement[first] = x;
  m_Placement[first + 1] = y;
  RebuildMatrix();
}

void TexEnv::SetScale(float x, float y)
{
  SetPlacementPair(kTexEnvScaleX, x, y, 1.0f);
}

void TexEnv::SetOffset(float x, float y)
{
  SetPlacementPair(kTexEnvOffsetX, x, y, 0.0f);
}

// The identity flag can stay as it is, because with scale 1 and no rotation the pivot cancels out:
// for x = 0.5 the translation is 0 + 0.5 - 1 * 0.5 = 0.
void TexEnv::SetPivot(float x, float y)
{
  m_Placement[kTexEnvPivotX] = x;
  m_Placement[kTexEnvPivotY] = y;
  RebuildMatrix();
}

void TexEnv::SetRotation(float degrees)
{
  if (std::fabs(degrees) >= kPlacementEpsilon)
    m_IdentityMatrix = false;
  m_Placement[kTexEnvRotation] = degrees;
  RebuildMatrix();
}

void TexEnv::SetComponent(int32_t index, float value)
{
  if (index < 0 || index >= kTexEnvComponentCount)
    return;
  m_Placement[index] = value;
  m_IdentityMatrix = false;
  if (m_Placement[kTexEnvRotation] != 0.0f)
  {
    RebuildMatrix();
    return;
  }
  // Without rotation only the scale and offset entries depend on the placement.
  m_Matrix[0] = m_Placement[kTexEnvScaleX];
  m_Matrix[5] = m_Placement[kTexEnvScaleY];
  m_Matrix[12] = m_Placement[kTexEnvOffsetX];
  m_Matrix[13] = m_Placement[kTexEnvOffsetY];
}

// The call goes past the sheet to the sheet's own owner; an environment without a sheet, or with a
// sheet nobody owns, changes silently.
void TexEnv::NotifyOwnerChanged()
{
  if (m_Owner != nullptr && m_Owner->GetOwner() != nullptr)
    m_Owner->GetOwner()->SetPropertiesChanged();
}

void TexEnv::SetBias(float bias)
{
  m_Bias = bias;
  NotifyOwnerChanged();
}

// The stored matrix is left free of the UV scale, which PrepareMatrix multiplies into each record,
// so repeated calls replace the scale and do not accumulate.
void TexEnv::SetUVScale(float x, float y)
{
  m_UVScaleX = x;
  m_UVScaleY = y;
  if (Vector4f* scaleOffset = m_ScaleOffset.Get())
  {
    scaleOffset->Set(x * m_Placement[kTexEnvScaleX], y * m_Placement[kTexEnvScaleY], m_Placement[kTexEnvOffsetX],
                     m_Placement[kTexEnvOffsetY]);
  }
  NotifyOwnerChanged();
}

// Looks the default name up among the device's built-in environments or in the global sheet,
// depending on the kind of name, and returns the id in use there, which may itself be a fallback.
// An invalid id is a normal answer when nothing is found; PrepareTexture then substitutes a
// default texture.
TextureID TexEnv::FallbackTextureID() const
{
  FastPropertyName name(m_DefaultName);
  if (!name.IsValid())
    return TextureID();
  if (name.IsBuiltin())
  {
    BuiltinShaderParamValues* builtins = GetDeviceBuiltinValues();
    TexEnv* builtin = builtins != nullptr && name.IsBuiltinTexEnv() ? builtins->GetTexEnvParam(name.BuiltinIndex()) : nullptr;
    return builtin != nullptr ? builtin->m_UsedTextureID : TextureID();
  }
  const TexEnv* global = GetGlobalProperties().FindTexEnv(name);
  return global != nullptr ? global->m_UsedTextureID : TextureID();
}

void TexEnv::SetTextureInfo(TextureID id, TextureDimension dimension, Texture* texture, const CompanionVector& scaleOffset)
{
  m_ScaleOffset = scaleOffset;
  m_TextureID = id;
  // m_TextureID keeps what was asked for, even when invalid, while the used id is the one that
  // reaches the device.
  m_UsedTextureID = id.IsValid() ? id : FallbackTextureID();
  m_UVScaleX = 1.0f;
  m_UVScaleY = 1.0f;
  m_TexDim = dimension;
  m_Bias = 0.0f;
  if (texture == nullptr)
  {
    // The texture this environment used no longer speaks for it.
    m_TextureUser.RemoveFromList();
    return;
  }
  m_UVScaleX = texture->GetUVScaleX();
  m_UVScaleY = texture->GetUVScaleY();
  m_Bias = texture->GetMipBias();
  texture->GetTexEnvUsers().push_back(m_TextureUser);
  // A mismatch is only logged and the texture stays bound. A property declared as any dimension
  // skips the check.
  if (m_DeclaredDim != kTexDimAny && m_DeclaredDim != texture->GetDimension())
  {
    ErrorString(FormatString("Error assigning %s texture to %s texture property: Dimensions must match",
                             GetTextureDimensionName(texture->GetDimension()), GetTextureDimensionName(m_DeclaredDim)).c_str());
  }
}

void TexEnv::SetRawTextureId(TextureID id, float uvScaleX, float uvScaleY)
{
  // Only an id is bound here, with no texture object behind it. Staying in the former texture's
  // list would let that texture overwrite the bias and UV scale set below.
  m_TextureUser.RemoveFromList();
  m_UsedTextureID = id;
  m_UVScaleX = uvScaleX;
  m_UVScaleY = uvScaleY;
  m_Bias = 0.0f;
  m_ScaleOffset = CompanionVector();
}

void TexEnv::SetTexture(Texture* texture, Vector4f* outTexelSize, int32_t builtinVectorIndex)
{
  // Without a texture neither texel size output is written; both keep their earlier values.
  if (texture == nullptr)
  {
    SetTextureInfo(TextureID(), kTexDimNone, nullptr, CompanionVector());
    return;
  }
  SetTextureInfo(texture->GetTextureID(), texture->GetDimension(), texture, CompanionVector());
  Vector4f texelSize(texture->GetTexelSizeX(), texture->GetTexelSizeY(), float(texture->GetGLWidth()), float(texture->GetGLHeight()));
  if (outTexelSize != nullptr)
    *outTexelSize = texelSize;
  if (builtinVectorIndex != -1)
    if (BuiltinShaderParamValues* builtins = GetDeviceBuiltinValues())
      builtins->SetVectorParam(builtinVectorIndex, texelSize);
}

void TexEnv::PrepareTexture(int32_t nameIndex, TexEnvData& data)
{
  if (!m_UsedTextureID.IsValid())
  {
    // The substitute is stored in the environment, so later records reuse it until another texture
    // is bound. It follows the declared dimension, and an open or missing current dimension
    // becomes 2D so that the record names a concrete target.
    m_UsedTextureID = Texture::GetDefaultTextureID(m_DeclaredDim);
    if (m_TexDim == kTexDimAny || m_TexDim == kTexDimNone)
      m_TexDim = kTexDim2D;
  }
  data.textureID = m_UsedTextureID;
  data.nameIndex = nameIndex;
  data.bias = m_Bias;
  // The dimension takes the low four bits and the texgen mode the next four: dimension 2 with
  // texgen value 3 gives 0x32.
  data.flags = (uint32_t(m_TexDim) & kTexEnvFlagDimensionMask) | ((uint32_t(m_TexGen) << kTexEnvFlagTexGenShift) & kTexEnvFlagTexGenMask);
}

void TexEnv::PrepareMatrix(const PropertySheet* sheet, float outMatrix[16], bool& outIdentity, int32_t matrixName) const
{
  if (matrixName == -1)
    matrixName = m_MatrixName;
  if (matrixName != -1)
  {
    memcpy(outMatrix, LookupMatrix(sheet, FastPropertyName(matrixName)).GetPtr(), sizeof(m_Matrix));
    // A matrix from a property is never reported as identity, since its values are not examined.
    outIdentity = false;
  }
  else
  {
    memcpy(outMatrix, m_Matrix, sizeof(m_Matrix));
    outIdentity = m_IdentityMatrix;
  }
  if (m_UVScaleX == 1.0f && m_UVScaleY == 1.0f)
    return;
  // The UV scale applies to the transformed coordinates, so it multiplies the first two rows
  // across all four columns, translation included. With a UV scale of 0.5, m[0] = 2 becomes 1 and
  // m[12] = 0.25 becomes 0.125.
  outIdentity = false;
  for (int column = 0; column < 4; ++column)
  {
    outMatrix[column * 4 + 0] *= m_UVScaleX;
    outMatrix[column * 4 + 1] *= m_UVScaleY;
  }
}

void TexEnv::PrepareData(int32_t nameIndex, const PropertySheet* sheet, TexEnvData& data, int32_t matrixName)
{
  data = TexEnvData{};
  PrepareTexture(nameIndex, data);
  bool identity = false;
  PrepareMatrix(sheet, data.matrix, identity, matrixName);
  // This bit has to be added after PrepareTexture, which assigns the whole flags word and would
  // wipe it.
  if (identity)
    data.flags |= kTexEnvFlagIdentityMatrix;
}
}

void ApplyTexEnvData(int32_t unit, const GlazeKit::TexEnvData& data)
{
  // Fixed-function texture transforms exist on the first eight units only.
  constexpr int32_t kMaxTransformUnits = 8;
  GfxDevice& device = GetRealGfxDevice();
  const TextureDimension dim = TextureDimension(data.flags & GlazeKit::kTexEnvFlagDimensionMask);
  device.SetTexture(unit, data.textureID, dim);
  if (unit >= 0 && unit < kMaxTransformUnits)
  {
    const TexGenMode texGen =
      TexGenMode((data.flags & GlazeKit::kTexEnvFlagTexGenMask) >> GlazeKit::kTexEnvFlagTexGenShift);
    device.SetTextureTransform(unit, dim, texGen, (data.flags & GlazeKit::kTexEnvFlagIdentityMatrix) != 0,
                               data.matrix);
  }
  device.SetTextureBias(unit, data.bias);
}

// Only the dimension decides the answer; the second argument is ignored.
bool IsTextureDimensionSupported(int32_t dimension, int32_t)
{
  if (dimension == kTexDim3D)
    return GetGraphicsCaps().has3DTexture;
  if (dimension == kTexDimCUBE)
    return GetGraphicsCaps().hasCubemaps;
  return true;
}
