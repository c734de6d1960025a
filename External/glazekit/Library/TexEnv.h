#pragma once
// TexEnv: the run-time state of one texture property in one property sheet:
// the bound texture and its dimension, mip bias, the texture transform (built
// from scale, offset, pivot and rotation, or taken from a matrix property)
// and the texgen mode. Passes and programs turn it into a flat TexEnvData
// record that a device back end applies to one texture unit.
//
// An environment that uses a texture sits in that texture's list of users,
// so a change of the texture's mip bias or UV scale reaches it at once; it
// leaves the list when it binds something else or is destroyed.
//
// Construction and destruction are inline: the device holds its built-in
// environments by value without linking the shader library.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/IntrusiveList.h"

class Texture;

namespace GlazeKit
{
class PropertySheet;

enum TexEnvDataFlags : uint32_t
{
  kTexEnvFlagDimensionMask = 0x0F,
  kTexEnvFlagTexGenShift = 4,
  kTexEnvFlagTexGenMask = 0xF0,
  kTexEnvFlagIdentityMatrix = 0x100
};

// What a device needs to bind one texture unit; 80 bytes, zero-filled before
// it is written.
struct TexEnvData
{
  TextureID textureID;
  int32_t nameIndex;
  float bias;
  uint32_t flags;
  float matrix[16];
};
static_assert(sizeof(TexEnvData) == 80, "a prepared texture unit takes 80 bytes of a program's value buffer");

// Indices of the placement values (SetComponent).
enum TexEnvComponent : int32_t
{
  kTexEnvScaleX = 0,
  kTexEnvScaleY = 1,
  kTexEnvOffsetX = 2,
  kTexEnvOffsetY = 3,
  kTexEnvPivotX = 4,
  kTexEnvPivotY = 5,
  kTexEnvRotation = 6,
  kTexEnvComponentCount = 7
};

// Where a companion vector of a texture property (N_ST, N_TexelSize) lives:
// one of the owning sheet's vectors, which never move, or one of the device's
// built-in vectors. A built-in one is held by index and found when written,
// because the device can be destroyed and made again while sheets live on.
struct CompanionVector
{
  Vector4f* own = nullptr;
  int32_t builtin = -1;

  bool IsSet() const { return own != nullptr || builtin >= 0; }
  // The vector to write now; null when unset or while no device exists.
  Vector4f* Get() const;
};

class TexEnv
{
public:
  TexEnv() = default;
  // From a parsed texture property: its dimension, texgen, default texture
  // name and the matrix property it names (-1 none).
  TexEnv(TextureDimension dimension, TexGenMode texGen, int32_t defaultName, int32_t matrixName);
  // Copies everything but owner and scale-offset pointer; a copy of a linked
  // environment joins the same texture's list right after its source.
  TexEnv(const TexEnv& other);
  TexEnv& operator=(const TexEnv&) = delete;
  // The user node unlinks itself.
  ~TexEnv() = default;

  void SetOwner(PropertySheet* owner) { m_Owner = owner; }
  PropertySheet* GetOwner() const { return m_Owner; }
  void SetScaleOffsetVector(const CompanionVector& scaleOffset) { m_ScaleOffset = scaleOffset; }
  const CompanionVector& GetScaleOffsetVector() const { return m_ScaleOffset; }

  TextureDimension GetTexDim() const { return m_TexDim; }
  TextureDimension GetDeclaredDim() const { return m_DeclaredDim; }
  TextureID GetTextureID() const { return m_TextureID; }
  TextureID GetUsedTextureID() const { return m_UsedTextureID; }
  int32_t GetDefaultName() const { return m_DefaultName; }
  int32_t GetMatrixName() const { return m_MatrixName; }
  TexGenMode GetTexGen() const { return m_TexGen; }
  float GetBias() const { return m_Bias; }
  float GetUVScaleX() const { return m_UVScaleX; }
  float GetUVScaleY() const { return m_UVScaleY; }
  bool IsIdentityMatrix() const { return m_IdentityMatrix; }
  const float* GetMatrix() const { return m_Matrix; }
  float GetComponent(int32_t index) const { return index >= 0 && index < kTexEnvComponentCount ? m_Placement[index] : 0.0f; }
  bool IsInTextureUserList() const { return m_TextureUser.IsInList(); }

  void SetTexGen(TexGenMode mode) { m_TexGen = mode; }
  // The matrix property whose value becomes the transform (-1: the environment's own).
  void SetMatrixName(int32_t name) { m_MatrixName = name; }
  void ResetMatrix();
  void SetMatrix(const float matrix[16]);
  void SetScale(float x, float y);
  void SetOffset(float x, float y);
  void SetPivot(float x, float y);
  void SetRotation(float degrees);
  // One placement value (TexEnvComponent); an index outside 0..6 changes nothing.
  void SetComponent(int32_t index, float value);

  // Called by the bound texture when its mip bias or UV scale changes.
  void SetBias(float bias);
  void SetUVScale(float x, float y);

  void SetTextureInfo(TextureID id, TextureDimension dimension, Texture* texture, const CompanionVector& scaleOffset);
  void SetRawTextureId(TextureID id, float uvScaleX, float uvScaleY);
  // For the device's built-in environments: binds texture (or none) and
  // writes its texel size to outTexelSize and to the device's built-in
  // vector builtinVectorIndex (-1 none).
  void SetTexture(Texture* texture, Vector4f* outTexelSize, int32_t builtinVectorIndex);

  void PrepareTexture(int32_t nameIndex, TexEnvData& data);
  // matrixName other than -1 takes the transform from that matrix property
  // instead of the environment's own choice, for this record only.
  void PrepareMatrix(const PropertySheet* sheet, float outMatrix[16], bool& outIdentity, int32_t matrixName = -1) const;
  void PrepareData(int32_t nameIndex, const PropertySheet* sheet, TexEnvData& data, int32_t matrixName = -1);

  // The texture's list holds this node.
  ListNode<TexEnv>& GetTextureUserNode() { return m_TextureUser; }

private:
  void RebuildMatrix();
  void SetPlacementPair(int32_t first, float x, float y, float neutral);
  void NotifyOwnerChanged();
  TextureID FallbackTextureID() const;

  TextureDimension m_TexDim = kTexDimNone;
  TextureDimension m_DeclaredDim = kTexDimAny;
  TextureID m_TextureID;
  TextureID m_UsedTextureID;
  ListNode<TexEnv> m_TextureUser{this};
  PropertySheet* m_Owner = nullptr;
  CompanionVector m_ScaleOffset;
  float m_UVScaleX = 1.0f;
  float m_UVScaleY = 1.0f;
  float m_Bias = 0.0f;
  float m_Matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  int32_t m_MatrixName = -1;
  float m_Placement[kTexEnvComponentCount] = {1, 1, 0, 0, 0, 0, 0};
  bool m_IdentityMatrix = true;
  TexGenMode m_TexGen = kTexGenNone;
  int32_t m_DefaultName = -1;
};

// "NONE", "1D", "2D", "3D", "cubemap", "any"; "unknown" outside 0..5.
const char* GetTextureDimensionName(int32_t dimension);
}

// Binds a prepared texture-unit record on the real device: the texture, for
// units below 8 its transform and texgen, then the mip bias.
void ApplyTexEnvData(int32_t unit, const GlazeKit::TexEnvData& data);
// Three-dimensional and cube-map textures need the matching capability;
// every other dimension is supported.
bool IsTextureDimensionSupported(int32_t dimension, int32_t texGen);
