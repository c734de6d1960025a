#pragma once
// What a compiled shader program reads and where: its value parameters
// (floats, vectors, matrices at registers), its textures (samplers) and the
// built-in matrices the device sets per draw. PrepareValues gathers the
// values from a property sheet into one buffer in a fixed layout: the value
// parameters in name-id order (16 bytes per float or vector, 64 per matrix),
// then an 80-byte texture-unit record per texture.

#include <cstddef>
#include <cstdint>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/dynamic_array.h"

namespace GlazeKit
{
class PropertySheet;
class TexEnv;
}

// A built-in matrix as one program reads it; register -1 when it does not.
struct BuiltinMatrixParamSlot
{
  int32_t gpuIndex = -1;
  int16_t rows = 0;
  int16_t cols = 0;
};
typedef BuiltinMatrixParamSlot BuiltinMatrixParamSlots[kBuiltinMatrixParamCount];

// Where recorded values came from, so a replayed display list can re-read them.
struct GfxPatch
{
  int32_t nameIndex;
  const void* source;  // the property's storage; null for a default value
  size_t offset;       // of the value in the prepared buffer
};

enum GfxTexturePatchFlags : uint32_t
{
  kTexturePatchTextureRecorded = 1,
  kTexturePatchMatrixRecorded = 2,
  kTexturePatchMatrixNamed = 4
};

struct GfxTexturePatch
{
  int32_t textureName;
  int32_t matrixName;
  GlazeKit::TexEnv* texEnv;
  int32_t dimension;
  size_t offset;
  uint32_t flags;
};

struct GfxPatchInfo
{
  dynamic_array<GfxPatch> floats = dynamic_array<GfxPatch>(kMemRenderer);
  dynamic_array<GfxPatch> vectors = dynamic_array<GfxPatch>(kMemRenderer);
  dynamic_array<GfxPatch> matrices = dynamic_array<GfxPatch>(kMemRenderer);
  dynamic_array<GfxTexturePatch> textures = dynamic_array<GfxTexturePatch>(kMemRenderer);
};

class GpuProgramParameters
{
public:
  struct ValueParameter
  {
    FastPropertyName name;
    int32_t index;      // register
    int32_t arraySize;  // always 1
    uint8_t rowCount;   // 1: a float (one column) or a vector; more: a matrix
    uint8_t colCount;
  };
  struct TextureParameter
  {
    FastPropertyName name;
    int32_t index;  // sampler
    TextureDimension dim;
  };
  struct IndexEntry
  {
    int32_t nameIndex;
    int32_t position;  // in the value parameters
  };
  enum Status : int32_t
  {
    kStatusNew = 0,
    kStatusChanged = 1,
    kStatusReady = 2
  };

  GpuProgramParameters();

  void AddVectorParam(int32_t index, int32_t dimension, const char* name);
  // A built-in matrix parameter fills its slot and adds no value parameter.
  void AddMatrixParam(int32_t index, const char* name, int32_t rows, int32_t cols);
  void AddTextureParam(int32_t index, const char* name, TextureDimension dim);

  // Sorts the value parameters by name id (stable) and rebuilds both indices
  // when anything was added since the last call.
  void MakeReady();
  const ValueParameter* FindVectorParam(FastPropertyName name);
  const ValueParameter* FindMatrixParam(FastPropertyName name);

  // Writes the values for sheet into buffer (at least GetValuesSize() bytes)
  // and returns the end of what it wrote. With patches, values that may
  // change between replays are noted with their offset from bufferStart;
  // outPatchFailed is set when a texture cannot be noted.
  uint8_t* PrepareValues(const GlazeKit::PropertySheet* sheet, uint8_t* buffer, const uint8_t* bufferStart,
                         GfxPatchInfo* patches, bool* outPatchFailed);

  const dynamic_array<ValueParameter>& GetValueParams() const { return m_ValueParams; }
  const dynamic_array<TextureParameter>& GetTextureParams() const { return m_TextureParams; }
  const BuiltinMatrixParamSlots& GetBuiltinParams() const { return m_BuiltinParams; }
  int32_t GetValuesSize() const { return m_ValuesSize; }
  Status GetStatus() const { return m_Status; }

private:
  const ValueParameter* FindInIndex(const dynamic_array<IndexEntry>& index, FastPropertyName name);

  dynamic_array<ValueParameter> m_ValueParams;
  dynamic_array<IndexEntry> m_VectorIndex;
  dynamic_array<IndexEntry> m_MatrixIndex;
  dynamic_array<TextureParameter> m_TextureParams;
  BuiltinMatrixParamSlots m_BuiltinParams;
  int32_t m_ValuesSize;
  Status m_Status;
};
