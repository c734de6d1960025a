/*
 * Stores shader properties by id and resolves them for drawing. A texture property is a record of
 * an environment plus two companion vectors, one for scale and offset and one for texel size, and
 * the texture setters write both sides so that they agree. Lookups try the device's built-in
 * values, the given sheet and the global sheet as the id calls for, and end at a default, so they
 * return a reference in every case. The global sheet and the default environments are made
 * together on first use and freed together by CleanupGlobalProperties.
 */
#include "External/glazekit/Library/PropertySheet.h"
#include <cstring>
#include <string>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GlazeKit
{
namespace
{
const float& kDefaultFloat = kDefaultPropertyFloat;
const Vector4f& kDefaultVector = kDefaultPropertyVector;
// Scale is in x and y, offset in z and w.
constexpr Vector4f kDefaultScaleOffset(1.0f, 1.0f, 0.0f, 0.0f);
constexpr Vector4f kDefaultTexelSize(1.0f, 1.0f, 1.0f, 1.0f);

TexEnv* gDefaultTexEnvs[kTexDimCount] = {};
// Guards making and freeing the global sheet and the default environments.
Mutex gGlobalsLock;

void Report(PropertySource* out, PropertySource source)
{
  if (out != nullptr)
    *out = source;
}


// An environment without a valid texture counts as missing, so a lookup moves on to its next
// source. A request for kTexDimAny accepts whatever dimension the environment has; others need an
// exact match.
bool IsUsable(const TexEnv* env, int32_t dimension)
{
  return env != nullptr && env->GetTextureID().IsValid() && (dimension == kTexDimAny || env->GetTexDim() == dimension);
}

// Get may yield null, and then the value is dropped.
void WriteCompanion(const CompanionVector& companion, const Vector4f& value)
{
  if (Vector4f* target = companion.Get())
    *target = value;
}

void CopyCompanion(const CompanionVector& target, const CompanionVector& source)
{
  if (const Vector4f* value = source.Get())
    WriteCompanion(target, *value);
}

// Null for an id that is not a built-in texture, and also while no device exists.
TexEnv* BuiltinTexEnv(FastPropertyName id)
{
  BuiltinShaderParamValues* builtins = GetDeviceBuiltinValues();
  return builtins != nullptr && id.IsBuiltinTexEnv() ? builtins->GetTexEnvParam(id.BuiltinIndex()) : nullptr;
}
}

// Null before the first use and again after cleanup. It is stored with release order and read with
// acquire order, so a thread that sees the pointer also sees the finished sheet.
std::atomic<PropertySheet*> gGlobalPropertySheet{nullptr};

BuiltinShaderParamValues* GetDeviceBuiltinValues()
{
  return IsGfxDevice() ? &GetGfxDevice().GetBuiltinParamValues() : nullptr;
}

PropertySheet::PropertySheet() : m_RefCount(1) {}

// The copy starts with a count of its own. The plain maps are copied first, and the texture
// records below rely on that: their companions then find the copied vectors by name instead of
// adding new ones.
PropertySheet::PropertySheet(const PropertySheet& other)
  : m_RefCount(1), m_Floats(other.m_Floats), m_Vectors(other.m_Vectors), m_Matrices(other.m_Matrices),
    m_ColorProperties(other.m_ColorProperties)
{
  other.m_TexEnvs.ForEach([this](int32_t id, const TexEnvProperty& source) {
    // Just the environment is taken from the source record. Its companions may point at vectors of
    // the other sheet, so they are resolved again against this one.
    TexEnvProperty& record = m_TexEnvs.GetOrAdd(id, source.texEnv);
    record.texEnv.SetOwner(this);
    CopyTexEnvCompanions(FastPropertyName(id), record, &source);
    // Points the environment at this sheet's vector. Where the source environment had none set,
    // the copy is left without one as well.
    if (source.texEnv.GetScaleOffsetVector().IsSet())
      record.texEnv.SetScaleOffsetVector(record.scaleOffset);
  });
}

PropertySheet::~PropertySheet() = default;

void PropertySheet::Release()
{
  if (m_RefCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete this;
}

const float& PropertySheet::GetFloat(FastPropertyName id) const
{
  const float* value = m_Floats.Find(id.index);
  return value != nullptr ? *value : kDefaultFloat;
}

const Vector4f& PropertySheet::GetVector(FastPropertyName id) const
{
  const Vector4f* value = m_Vectors.Find(id.index);
  return value != nullptr ? *value : kDefaultVector;
}

const Matrix4x4f* PropertySheet::FindMatrix(FastPropertyName id) const
{
  return m_Matrices.Find(id.index);
}

TexEnvProperty* PropertySheet::FindTexEnvProperty(FastPropertyName id) const
{
  return m_TexEnvs.Find(id.index);
}

TexEnv* PropertySheet::FindTexEnv(FastPropertyName id) const
{
  TexEnvProperty* record = m_TexEnvs.Find(id.index);
  return record != nullptr ? &record->texEnv : nullptr;
}

bool PropertySheet::HasProperty(FastPropertyName id) const
{
  return m_Floats.Find(id.index) != nullptr || m_Vectors.Find(id.index) != nullptr ||
         m_Matrices.Find(id.index) != nullptr || m_TexEnvs.Find(id.index) != nullptr;
}

bool PropertySheet::IsColorProperty(FastPropertyName id) const
{
  return m_ColorProperties.Find(id.index) != nullptr;
}

int32_t PropertySheet::GetMemorySize() const
{
  // An estimate from entry counts, which leaves out spare capacity and the hash tables. Two
  // floats, one vector and one texture give 72 + 16 + 20 + 16 = 124.
  return int32_t(72 + 8 * m_Floats.size() + 20 * m_Vectors.size() + 68 * m_Matrices.size() + 16 * m_TexEnvs.size() +
                 8 * m_ColorProperties.size());
}

void PropertySheet::SetFloat(FastPropertyName id, float value)
{
  m_Floats.GetOrAdd(id.index) = value;
}

void PropertySheet::SetVector(FastPropertyName id, const Vector4f& value)
{
  // An existing vector is overwritten in place, so companions that point at it see the new value.
  m_Vectors.GetOrAdd(id.index) = value;
}

void PropertySheet::SetMatrix(FastPropertyName id, const Matrix4x4f& value)
{
  m_Matrices.GetOrAdd(id.index) = value;
}

void PropertySheet::SetVectorComponent(FastPropertyName id, int32_t component, float value)
{
  // Checked before the map is touched, so a bad component does not leave a new vector behind.
  if (component < 0 || component > 3)
    return;
  // A vector that is new starts from the default, so the other three components have defined
  // values.
  m_Vectors.GetOrAdd(id.index, kDefaultVector)[component] = value;
}

void PropertySheet::AddColorProperty(FastPropertyName id)
{
  m_ColorProperties.GetOrAdd(id.index, true);
}

TexEnvProperty& PropertySheet::GetOrCreateTexEnvProperty(FastPropertyName id)
{
  bool inserted = false;
  TexEnvProperty& record = m_TexEnvs.GetOrAddReporting(id.index, &inserted);
  // The owner and the companions are set up once, when the record is made. An existing record
  // comes back untouched.
  if (inserted)
  {
    record.texEnv.SetOwner(this);
    UpdateTexEnvCompanions(id, record);
  }
  return record;
}

// If the id already has a record, that one is returned and texEnv is ignored.
TexEnvProperty& PropertySheet::AddTexEnvProperty(FastPropertyName id, const TexEnv& texEnv)
{
  bool inserted = false;
  TexEnvProperty& record = m_TexEnvs.GetOrAddReporting(id.index, &inserted, texEnv);
  if (inserted)
  {
    record.texEnv.SetOwner(this);
    CopyTexEnvCompanions(id, record, nullptr);
  }
  return record;
}

// Joins the two texts, so "_MainTex" and "_ST" look up "_MainTex_ST". A built-in vector of that
// name is kept by index; otherwise the companion points into this sheet's vectors, which works
// because the map does not move its values. A vector already present keeps its value, and initial
// is used for a new one.
CompanionVector PropertySheet::ResolveCompanion(const char* name, const char* suffix, const Vector4f& initial)
{
  std::string text = std::string(name) + suffix;
  CompanionVector companion;
  int32_t builtin = 0;
  if (FindBuiltinVectorParam(text.c_str(), &builtin))
    companion.builtin = builtin;
  else
    companion.own = &m_Vectors.GetOrAdd(FastPropertyName(text.c_str()).index, initial);
  return companion;
}

void PropertySheet::UpdateTexEnvCompanions(FastPropertyName id, TexEnvProperty& record)
{
  // An invalid id has no name to build the companion names from, so the companions stay as they
  // are.
  if (!id.IsValid())
    return;
  const char* name = id.GetName();
  // Companions already set are kept, which lets the setters call this each time without another
  // name lookup.
  if (!record.scaleOffset.IsSet())
    record.scaleOffset = ResolveCompanion(name, "_ST", kDefaultScaleOffset);
  if (!record.texelSize.IsSet())
    record.texelSize = ResolveCompanion(name, "_TexelSize", kDefaultTexelSize);
}

void PropertySheet::CopyTexEnvCompanions(FastPropertyName id, TexEnvProperty& record, const TexEnvProperty* source)
{
  UpdateTexEnvCompanions(id, record);
  if (source == nullptr)
    return;
  // The values are copied, not the pointers, so the two records stay independent unless both
  // companions name the same built-in vector.
  CopyCompanion(record.scaleOffset, source->scaleOffset);
  CopyCompanion(record.texelSize, source->texelSize);
}

TexEnv* PropertySheet::ClearTexture(TexEnvProperty& record)
{
  // The environment is detached from its scale and offset vector, but the record keeps its
  // companions. They go back to defaults here, and a later BindTexture attaches the vector again.
  record.texEnv.SetTextureInfo(TextureID(), kTexDimNone, nullptr, CompanionVector());
  WriteCompanion(record.scaleOffset, kDefaultScaleOffset);
  WriteCompanion(record.texelSize, kDefaultTexelSize);
  return &record.texEnv;
}

void PropertySheet::BindTexture(FastPropertyName id, TexEnvProperty& record, Texture* texture)
{
  // Comes first because SetTextureInfo is given the scale and offset companion, which must be
  // resolved by then.
  UpdateTexEnvCompanions(id, record);
  TexEnv& env = record.texEnv;
  env.SetTextureInfo(texture->GetTextureID(), texture->GetDimension(), texture, record.scaleOffset);
  TextureDimension declared = env.GetDeclaredDim();
  // A mismatch is reported but does not undo the assignment: the texture remains bound with its
  // own dimension.
  if (declared != kTexDimAny && declared != texture->GetDimension())
  {
    ErrorString(FormatString("Error assigning %s texture to %s texture property '%s': Dimensions must match",
                             GetTextureDimensionName(texture->GetDimension()), GetTextureDimensionName(declared),
                             id.GetName()).c_str());
  }
}

void PropertySheet::WriteCompanions(TexEnvProperty& record, Texture& texture)
{
  const TexEnv& env = record.texEnv;
  // Scale is multiplied by the environment's UV scale and offset is not: a scale of 2 with a UV
  // scale of 0.5 is stored as 1. Since these numbers are read back from the environment, the
  // texture and its placement have to be set before this call.
  WriteCompanion(record.scaleOffset,
                 Vector4f(env.GetComponent(kTexEnvScaleX) * env.GetUVScaleX(), env.GetComponent(kTexEnvScaleY) * env.GetUVScaleY(),
                          env.GetComponent(kTexEnvOffsetX), env.GetComponent(kTexEnvOffsetY)));
  WriteCompanion(record.texelSize, Vector4f(texture.GetTexelSizeX(), texture.GetTexelSizeY(), float(texture.GetGLWidth()),
                                            float(texture.GetGLHeight())));
}

TexEnv* PropertySheet::SetTexture(FastPropertyName id, Texture* texture)
{
  TexEnvProperty& record = GetOrCreateTexEnvProperty(id);
  // A null texture still leaves a record in the sheet, because the record was created above.
  if (texture == nullptr)
    return ClearTexture(record);
  BindTexture(id, record, texture);
  WriteCompanions(record, *texture);
  return &record.texEnv;
}

TexEnv* PropertySheet::SetTextureWithPlacement(FastPropertyName id, Texture* texture, float scaleX, float scaleY,
                                               float offsetX, float offsetY, float pivotX, float pivotY, float rotation)
{
  TexEnvProperty& record = GetOrCreateTexEnvProperty(id);
  if (texture != nullptr)
    BindTexture(id, record, texture);
  else
    ClearTexture(record);
  TexEnv& env = record.texEnv;
  env.SetOffset(offsetX, offsetY);
  env.SetScale(scaleX, scaleY);
  env.SetPivot(pivotX, pivotY);
  env.SetRotation(rotation);
  // Has to follow the placement calls, whose values it reads back. With a null texture the
  // placement stays in the environment, while the companion vectors keep the defaults that
  // ClearTexture wrote.
  if (texture != nullptr)
    WriteCompanions(record, *texture);
  return &env;
}

TexEnv* PropertySheet::SetRawTexture(FastPropertyName id, TextureID textureID, int32_t width, int32_t height,
                                     float texelWidth, float texelHeight, float uvScaleX, float uvScaleY)
{
  TexEnvProperty& record = GetOrCreateTexEnvProperty(id);
  if (!textureID.IsValid())
    return ClearTexture(record);
  UpdateTexEnvCompanions(id, record);
  TexEnv& env = record.texEnv;
  // There is no Texture object to ask, so the dimension is fixed as 2D and the sizes and the UV
  // scale come from the caller.
  env.SetTextureInfo(textureID, kTexDim2D, nullptr, record.scaleOffset);
  env.SetUVScale(uvScaleX, uvScaleY);
  WriteCompanion(record.scaleOffset, Vector4f(env.GetComponent(kTexEnvScaleX) * uvScaleX, env.GetComponent(kTexEnvScaleY) * uvScaleY,
                                              env.GetComponent(kTexEnvOffsetX), env.GetComponent(kTexEnvOffsetY)));
  WriteCompanion(record.texelSize, Vector4f(texelWidth, texelHeight, float(width), float(height)));
  return &env;
}

void PropertySheet::SetTextureOffset(FastPropertyName id, float x, float y)
{
  // A property without a record is ignored; unlike SetTexture, this does not create one.
  TexEnvProperty* record = FindTexEnvProperty(id);
  if (record == nullptr)
    return;
  record->texEnv.SetOffset(x, y);
  if (Vector4f* scaleOffset = record->scaleOffset.Get())
  {
    scaleOffset->z = x;
    scaleOffset->w = y;
  }
}

void PropertySheet::SetTextureScale(FastPropertyName id, float x, float y)
{
  TexEnvProperty* record = FindTexEnvProperty(id);
  if (record == nullptr)
    return;
  record->texEnv.SetScale(x, y);
  if (Vector4f* scaleOffset = record->scaleOffset.Get())
  {
    // The stored scale includes the UV scale, as in WriteCompanions: x = 3 with a UV scale of 0.5
    // is written as 1.5, while the environment itself is given 3.
    scaleOffset->x = x * record->texEnv.GetUVScaleX();
    scaleOffset->y = y * record->texEnv.GetUVScaleY();
  }
}

void PropertySheet::SetTextureRotation(FastPropertyName id, float degrees)
{
  if (TexEnv* env = FindTexEnv(id))
    env->SetRotation(degrees);
}

void PropertySheet::SetTexEnvComponent(FastPropertyName id, int32_t index, float value)
{
  TexEnvProperty* record = FindTexEnvProperty(id);
  if (record == nullptr || index < 0 || index > 3)
    return;
  TexEnv& env = record->texEnv;
  env.SetComponent(index, value);
  Vector4f* scaleOffset = record->scaleOffset.Get();
  if (scaleOffset == nullptr)
    return;
  // The two scale components carry the UV scale and the offsets do not. With a UV scale of 0.5,
  // setting scale x to 4 stores 2, and an offset of 4 stores 4.
  float scale = index == kTexEnvScaleX ? env.GetUVScaleX() : index == kTexEnvScaleY ? env.GetUVScaleY() : 1.0f;
  (*scaleOffset)[index] = index < 2 ? value * scale : value;
}

// Walks the ids of start, so a property found just in end is not written, and textures and
// matrices are left alone. A float missing from end counts as 0: from 2 at t = 0.25 it becomes
// 1.5. A missing vector counts as the default vector. t is not clamped, so values outside 0 to 1
// extrapolate.
void PropertySheet::LerpProperties(const PropertySheet& start, const PropertySheet& end, float t)
{
  start.m_Floats.ForEach([&](int32_t id, const float& from) {
    const float* to = end.m_Floats.Find(id);
    SetFloat(FastPropertyName(id), (to != nullptr ? *to : 0.0f) * t + from * (1.0f - t));
  });
  start.m_Vectors.ForEach([&](int32_t id, const Vector4f& from) {
    const Vector4f& to = end.GetVector(FastPropertyName(id));
    Vector4f result;
    for (int i = 0; i < 4; ++i)
      result[i] = to[i] * t + from[i] * (1.0f - t);
    SetVector(FastPropertyName(id), result);
  });
}

TexEnv* PropertySheet::GetTexEnv(const PropertySheet* sheet, FastPropertyName id, int32_t dimension,
                                 PropertySource* outSource)
{
  // From here on dimension is a valid one, and a bad request is treated as kTexDimNone.
  if (!IsValidTextureDimension(dimension))
    dimension = kTexDimNone;
  // A built-in texture that is not usable does not end the search; the sheets are still tried with
  // the same id. This differs from Lookup, where a built-in id does not reach the sheets.
  if (id.IsBuiltin())
  {
    TexEnv* builtin = BuiltinTexEnv(id);
    if (IsUsable(builtin, dimension))
    {
      Report(outSource, kPropertyFromBuiltin);
      return builtin;
    }
  }
  if (TexEnv* own = sheet != nullptr ? sheet->FindTexEnv(id) : nullptr)
  {
    if (IsUsable(own, dimension))
    {
      Report(outSource, kPropertyFromSheet);
      return own;
    }
    // The sheet has the property but no fitting texture, so the environment's default name gets a
    // turn, as a built-in or in the global sheet. If that fails too, the search goes on with the
    // original id.
    FastPropertyName defaultName(own->GetDefaultName());
    if (defaultName.IsValid())
    {
      TexEnv* fallback = defaultName.IsBuiltin() ? BuiltinTexEnv(defaultName) : GetGlobalProperties().FindTexEnv(defaultName);
      if (IsUsable(fallback, dimension))
      {
        Report(outSource, defaultName.IsBuiltin() ? kPropertyFromBuiltin : kPropertyFromGlobal);
        return fallback;
      }
    }
  }
  TexEnv* global = GetGlobalProperties().FindTexEnv(id);
  if (IsUsable(global, dimension))
  {
    Report(outSource, kPropertyFromGlobal);
    return global;
  }
  Report(outSource, kPropertyDefault);
  return &GetDefaultTexEnv(dimension);
}

namespace
{
// Built-in ids read the device's value of their index (whatever the kind
// bits say; null past the table), others the two sheets.
template<class T, class GetBuiltin, class GetOwn>
const T& Lookup(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource, const T& fallback,
                GetBuiltin getBuiltin, GetOwn getOwn)
{
  if (!id.IsValid())
  {
    Report(outSource, kPropertyUnset);
    return fallback;
  }
  // The device is asked for built-in ids alone, so values of other ids are found even when no
  // device exists.
  if (!id.IsBuiltin())
    return LookupInSheets(sheet, getOwn, fallback, outSource);
  BuiltinShaderParamValues* builtins = GetDeviceBuiltinValues();
  const T* value = builtins != nullptr ? getBuiltin(*builtins, id.BuiltinIndex()) : nullptr;
  Report(outSource, value != nullptr ? kPropertyFromBuiltin : kPropertyDefault);
  return value != nullptr ? *value : fallback;
}
}

const float& LookupFloatFallback(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource)
{
  // Built-in values are held as vectors, so a built-in float is the x component of the vector at
  // its index.
  return Lookup<float>(
    sheet, id, outSource, kDefaultFloat,
    [](BuiltinShaderParamValues& b, int32_t i) -> const float* { const Vector4f* v = b.GetVectorParam(i); return v != nullptr ? &v->x : nullptr; },
    [id](const PropertySheet& s) { return s.FindFloat(id); });
}

const Vector4f& LookupVectorFallback(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource)
{
  return Lookup<Vector4f>(
    sheet, id, outSource, kDefaultVector,
    [](BuiltinShaderParamValues& b, int32_t i) -> const Vector4f* { return b.GetVectorParam(i); },
    [id](const PropertySheet& s) { return s.FindVector(id); });
}

const Matrix4x4f& LookupMatrix(const PropertySheet* sheet, FastPropertyName id, PropertySource* outSource)
{
  return Lookup<Matrix4x4f>(
    sheet, id, outSource, Matrix4x4f::identity,
    [](BuiltinShaderParamValues& b, int32_t i) -> const Matrix4x4f* { return b.GetMatrixParam(i); },
    [id](const PropertySheet& s) { return s.FindMatrix(id); });
}

void GetTexEnvTypeAndTexGen(const PropertySheet* sheet, FastPropertyName id, int32_t& outDimension, int32_t& outTexGen)
{
  const TexEnv* env = nullptr;
  if (id.IsBuiltin())
  {
    env = BuiltinTexEnv(id);
  }
  else
  {
    env = sheet != nullptr ? sheet->FindTexEnv(id) : nullptr;
    // Reads the pointer directly instead of calling GetGlobalProperties, so a query does not
    // create the global sheet.
    const PropertySheet* global = gGlobalPropertySheet.load(std::memory_order_acquire);
    if (env == nullptr && global != nullptr)
      env = global->FindTexEnv(id);
  }
  // Unlike GetTexEnv, this does not ask whether the environment is usable: one in the sheet hides
  // the global one even without a texture. -1 means that no environment was found.
  outDimension = env != nullptr ? env->GetTexDim() : -1;
  outTexGen = env != nullptr ? env->GetTexGen() : -1;
}

float FloatValue::Resolve(const PropertySheet* sheet) const
{
  // A name of -1 marks a literal, and val is returned without a look at the sheet.
  return name == -1 ? val : LookupFloat(sheet, FastPropertyName(name));
}

Vector4f VectorValue::Resolve(const PropertySheet* sheet) const
{
  // A name for the whole vector takes precedence. Otherwise the components resolve one by one, so
  // a literal can stand beside a named float.
  if (name != -1)
    return LookupVector(sheet, FastPropertyName(name));
  return Vector4f(components[0].Resolve(sheet), components[1].Resolve(sheet), components[2].Resolve(sheet),
                  components[3].Resolve(sheet));
}

PropertySheet& GetGlobalProperties()
{
  PropertySheet* sheet = gGlobalPropertySheet.load(std::memory_order_acquire);
  if (sheet != nullptr)
    return *sheet;
  Mutex::AutoLock lock(gGlobalsLock);
  // Checked again under the lock, as another thread may have made the sheet since the first test.
  // Relaxed order is enough here because the mutex already orders the two threads.
  sheet = gGlobalPropertySheet.load(std::memory_order_relaxed);
  if (sheet == nullptr)
  {
    // The environments first: publishing the sheet publishes them too.
    for (int32_t dimension = 0; dimension < kTexDimCount; ++dimension)
      gDefaultTexEnvs[dimension] = BRIMO_NEW(TexEnv, kMemRenderer)(TextureDimension(dimension), kTexGenNone, -1, -1);
    sheet = new PropertySheet();
    gGlobalPropertySheet.store(sheet, std::memory_order_release);
  }
  return *sheet;
}

TexEnv& GetDefaultTexEnv(int32_t dimension)
{
  // Called for its side effect: the default environments exist once the global sheet does.
  GetGlobalProperties();
  return *gDefaultTexEnvs[IsValidTextureDimension(dimension) ? dimension : kTexDimNone];
}

void CleanupGlobalProperties()
{
  Mutex::AutoLock lock(gGlobalsLock);
  // The pointer is taken out before the release, so a later GetGlobalProperties builds a new sheet
  // and new environments. References to the default environments must not be used after this call,
  // nor references to the sheet unless a reference count is held on it.
  if (PropertySheet* sheet = gGlobalPropertySheet.exchange(nullptr, std::memory_order_acq_rel))
    sheet->Release();
  for (TexEnv*& env : gDefaultTexEnvs)
  {
    BRIMO_DELETE(env, kMemRenderer);
    env = nullptr;
  }
}
}
