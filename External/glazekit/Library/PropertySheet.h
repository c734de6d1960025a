#pragma once
// PropertySheet: the values shader passes read when they are applied: floats,
// vectors (colours are vectors), 4x4 matrices and texture environments, each
// keyed by a FastPropertyName. Every parsed shader owns a sheet of its
// defaults, every material a live sheet, and one global sheet holds what
// scripts and the renderer set for all shaders.
//
// A value is looked up in the given sheet, then the global sheet, then among
// the device's built-in values, and falls back to a fixed default (float 0,
// vector zero, identity matrix); the lookups report where the value came
// from. A built-in id whose index lies past its table reads the default.
//
// Every texture property N carries two companion vectors: N_ST (scale and
// offset, default (1, 1, 0, 0)) and N_TexelSize (default (1, 1, 1, 1)). A
// companion whose name is a built-in vector lives in the device, not in the
// sheet, and is found by index each time it is written.
//
// Sheets are reference-counted with atomic operations (the threaded device
// may hold them) and delete themselves at zero; otherwise they belong to the
// main thread.

#include <atomic>
#include <cstdint>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/PropertyMap.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class BuiltinShaderParamValues;
class Texture;

namespace GlazeKit
{
// Where a looked-up value came from.
enum PropertySource : int32_t
{
  kPropertyFromSheet = 0,
  kPropertyFromGlobal = 1,
  kPropertyFromBuiltin = 2,
  kPropertyUnset = 3,       // the id is -1
  kPropertyDefault = 4      // found nowhere
};

// What a sheet tells its owner (a material): a texture's bias or UV scale
// changed one of its environments.
class PropertySheetOwner
{
public:
  void SetPropertiesChanged() { m_PropertiesChanged = true; }
  void ClearPropertiesChanged() { m_PropertiesChanged = false; }
  bool ArePropertiesChanged() const { return m_PropertiesChanged; }

private:
  bool m_PropertiesChanged = false;
};

// One texture property: its environment and its two companion vectors.
struct TexEnvProperty
{
  TexEnvProperty() = default;
  explicit TexEnvProperty(const TexEnv& source) : texEnv(source) {}

  TexEnv texEnv;
  CompanionVector scaleOffset;
  CompanionVector texelSize;
};

class PropertySheet
{
public:
  PropertySheet();
  // Copies every value; the copy has no owner. Texture environments join
  // their textures' lists and point at the copy's own companions.
  PropertySheet(const PropertySheet& other);
  PropertySheet& operator=(const PropertySheet&) = delete;

  void AddRef() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the sheet when the last reference goes.
  void Release();
  int32_t GetRefCount() const { return m_RefCount.load(std::memory_order_relaxed); }

  void SetOwner(PropertySheetOwner* owner) { m_Owner = owner; }
  PropertySheetOwner* GetOwner() const { return m_Owner; }

  // This sheet only; a missing value reads the shared default.
  const float& GetFloat(FastPropertyName id) const;
  const Vector4f& GetVector(FastPropertyName id) const;
  const float* FindFloat(FastPropertyName id) const { return m_Floats.Find(id.index); }
  const Vector4f* FindVector(FastPropertyName id) const { return m_Vectors.Find(id.index); }
  const Matrix4x4f* FindMatrix(FastPropertyName id) const;
  TexEnv* FindTexEnv(FastPropertyName id) const;
  TexEnvProperty* FindTexEnvProperty(FastPropertyName id) const;
  bool HasProperty(FastPropertyName id) const;
  bool IsColorProperty(FastPropertyName id) const;
  // The accounting size of the sheet's contents.
  int32_t GetMemorySize() const;

  void SetFloat(FastPropertyName id, float value);
  void SetVector(FastPropertyName id, const Vector4f& value);
  void SetVectorValues(FastPropertyName id, float x, float y, float z, float w) { SetVector(id, Vector4f(x, y, z, w)); }
  void SetMatrix(FastPropertyName id, const Matrix4x4f& value);
  // One component 0..3; a missing vector starts at zero. Another component changes nothing.
  void SetVectorComponent(FastPropertyName id, int32_t component, float value);
  void AddColorProperty(FastPropertyName id);

  TexEnvProperty& GetOrCreateTexEnvProperty(FastPropertyName id);
  // Stores a prepared environment (from a parsed texture property) under id,
  // owned by this sheet, with its companions; an existing record stays.
  TexEnvProperty& AddTexEnvProperty(FastPropertyName id, const TexEnv& texEnv);
  // Resolves the record's companions here; with a source, copies its companion values.
  void CopyTexEnvCompanions(FastPropertyName id, TexEnvProperty& record, const TexEnvProperty* source);

  TexEnv* SetTexture(FastPropertyName id, Texture* texture);
  TexEnv* SetTextureWithPlacement(FastPropertyName id, Texture* texture, float scaleX, float scaleY, float offsetX,
                                  float offsetY, float pivotX, float pivotY, float rotation);
  TexEnv* SetRawTexture(FastPropertyName id, TextureID textureID, int32_t width, int32_t height, float texelWidth,
                        float texelHeight, float uvScaleX, float uvScaleY);
  void SetTextureOffset(FastPropertyName id, float x, float y);
  void SetTextureScale(FastPropertyName id, float x, float y);
  void SetTextureRotation(FastPropertyName id, float degrees);
  // Placement value 0..3 and the matching N_ST entry; another index changes nothing.
  void SetTexEnvComponent(FastPropertyName id, int32_t index, float value);

  // For every float and vector of start: end * t + start * (1 - t), a value
  // missing from end counting as zero.
  void LerpProperties(const PropertySheet& start, const PropertySheet& end, float t);

  // The environment to bind for a texture property of a dimension (5: any).
  static TexEnv* GetTexEnv(const PropertySheet* sheet, FastPropertyName id, int32_t dimension,
                           PropertySource* outSource = nullptr);

  template<class F> void ForEachFloat(F&& f) const { m_Floats.ForEach(f); }
  template<class F> void ForEachVector(F&& f) const { m_Vectors.ForEach(f); }
  template<class F> void ForEachMatrix(F&& f) const { m_Matrices.ForEach(f); }
  template<class F> void ForEachTexEnv(F&& f) const { m_TexEnvs.ForEach(f); }

protected:
  // Only Release deletes a sheet.
  virtual ~PropertySheet();

private:
  void UpdateTexEnvCompanions(FastPropertyName id, TexEnvProperty& record);
  CompanionVector ResolveCompanion(const char* name, const char* suffix, const Vector4f& initial);
  TexEnv* ClearTexture(TexEnvProperty& record);
  void BindTexture(FastPropertyName id, TexEnvProperty& record, Texture* texture);
  void WriteCompanions(TexEnvProperty& record, Texture& texture);

  std::atomic<int32_t> m_RefCount;
  PropertyMap<float> m_Floats;
  PropertyMap<Vector4f> m_Vectors;
  PropertyMap<Matrix4x4f> m_Matrices;
  PropertyMap<TexEnvProperty> m_TexEnvs;
  PropertyMap<bool> m_ColorProperties;
  PropertySheetOwner* m_Owner = nullptr;
};

// The global sheet once made (GetGlobalProperties makes it, once, whichever
// thread asks first).
extern std::atomic<PropertySheet*> gGlobalPropertySheet;
inline constexpr float kDefaultPropertyFloat = 0.0f;
inline constexpr Vector4f kDefaultPropertyVector(0.0f, 0.0f, 0.0f, 0.0f);

// The value of id with fallback; outSource may be null. Run-time names are
// resolved inline against the two sheets; built-in and unset ids go out of
// line to the device's values.
const float& LookupFloatFallback(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource);
const Vector4f& LookupVectorFallback(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource);

template<class T, class Find>
inline const T& LookupInSheets(const PropertySheet* sheet, Find find, const T& fallback, PropertySource* outSource)
{
  PropertySource source = kPropertyFromSheet;
  const T* value = sheet != nullptr ? find(*sheet) : nullptr;
  const PropertySheet* global = gGlobalPropertySheet.load(std::memory_order_acquire);
  if (value == nullptr && global != nullptr && global != sheet)
  {
    source = kPropertyFromGlobal;
    value = find(*global);
  }
  if (value == nullptr)
  {
    source = kPropertyDefault;
    value = &fallback;
  }
  if (outSource != nullptr)
    *outSource = source;
  return *value;
}

inline const float& LookupFloat(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource = nullptr)
{
  // -1 counts as built in here, so it takes the slow path too.
  if (id.IsBuiltin())
    return LookupFloatFallback(sheet, id, outSource);
  return LookupInSheets(sheet, [id](const PropertySheet& s) { return s.FindFloat(id); }, kDefaultPropertyFloat, outSource);
}

inline const Vector4f& LookupVector(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource = nullptr)
{
  if (id.IsBuiltin())
    return LookupVectorFallback(sheet, id, outSource);
  return LookupInSheets(sheet, [id](const PropertySheet& s) { return s.FindVector(id); }, kDefaultPropertyVector, outSource);
}

const Matrix4x4f& LookupMatrix(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource = nullptr);
// The current dimension and texgen of the environment of id, or -1 and -1.
void GetTexEnvTypeAndTexGen(const PropertySheet* sheet, FastPropertyName id, int32_t& outDimension, int32_t& outTexGen);

// A float that is a literal (name -1) or a property's value.
struct FloatValue
{
  float val = 0.0f;
  int32_t name = -1;

  float Resolve(const PropertySheet* sheet) const;
};

// Four float values, or a whole vector property when name is not -1.
struct VectorValue
{
  FloatValue components[4];
  int32_t name = -1;

  Vector4f Resolve(const PropertySheet* sheet) const;
};

// The global sheet and the six default environments (one per dimension, no
// texture), made together on first use from any thread and freed by
// CleanupGlobalProperties at shut-down.
PropertySheet& GetGlobalProperties();
TexEnv& GetDefaultTexEnv(int32_t dimension);
void CleanupGlobalProperties();

// The current device's built-in values; null while no device exists.
BuiltinShaderParamValues* GetDeviceBuiltinValues();
}
