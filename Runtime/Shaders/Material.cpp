/*
 * Keeps a material's values in two places: the saved sheet, which outlives shader changes, and a
 * live GlazeKit sheet, which is built on demand from the shader's properties with the saved values
 * written over them. Setters update both and mark the properties as changed. SetPass and
 * SetShadowCasterPass see that mark, drop the recorded display lists, then either replay a
 * matching recording or apply the pass and record it. While the live sheet exists, the material is
 * normally listed as a user of its own shader, and dropping the sheet takes it off that list.
 */
#include "Runtime/Shaders/Material.h"

#include <algorithm>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/ShaderRenderHooks.h"
#include "External/glazekit/Library/ShaderTags.h"
#include "External/glazekit/Library/SubShader.h"
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Filled by GetDefault and cleared by the destructor of the material it points to.
Material* gDefaultMaterial = nullptr;

bool IsLinearColorProperty(const GlazeKit::PropertySheet& sheet, FastPropertyName name)
{
  return GetActiveColorSpace() == kLinearColorSpace && sheet.IsColorProperty(name);
}

// The built-in resources come from the resources file, reached through the
// primitive hooks; a miss is logged as the resource loader logs it.
Object* LoadBuiltinResource(int32_t classID, const char* name)
{
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  Object* object = hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(classID, name) : nullptr;
  if (object == nullptr)
    ErrorString(FormatString("The resource %s could not be loaded from the resource file!", name).c_str());
  return object;
}

// The record's setter only when the name is already saved.
template<class Map, class Update>
void UpdateSaved(Map& map, FastPropertyName name, Update update)
{
  // A name without a saved entry is not added. Its value then lives in the live sheet alone and is
  // gone once that sheet is dropped or rebuilt.
  auto found = map.find(name);
  if (found != map.end())
    update(found->second);
}
}

void MaterialPassCache::Clear()
{
  // The list is reference counted, so it must be released before the assignment below overwrites
  // the pointer.
  if (displayList != nullptr)
    displayList->Release();
  *this = MaterialPassCache();
}

int32_t GetCurrentFogMode()
{
  const GlazeKit::ShaderRenderHooks& hooks = GlazeKit::GetShaderRenderHooks();
  // Without a hook the mode is 0, so the comparison in SetPass still works.
  return hooks.globalFogMode != nullptr ? hooks.globalFogMode() : 0;
}

Material::Material(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode), m_ShaderUserNode(this)
{
}

Material::~Material()
{
  // The sheet and the recordings are counted references held by this material, so both are given
  // back here. The cached default is forgotten as well; otherwise GetDefault would return a
  // destroyed object.
  if (m_Properties != nullptr)
    m_Properties->Release();
  m_Properties = nullptr;
  ClearPassCaches();
  m_ShaderUserNode.RemoveFromList();
  if (gDefaultMaterial == this)
    gDefaultMaterial = nullptr;
}

// Drops the live sheet but keeps the saved values, from which GetProperties rebuilds it on next
// use. The changed mark makes the next pass discard recordings made with the old sheet.
// BuildProperties joins the shader's user list again.
void Material::UnloadProperties()
{
  if (m_Properties != nullptr)
    m_Properties->Release();
  m_Properties = nullptr;
  SetPropertiesChanged();
  m_ShaderUserNode.RemoveFromList();
}

void Material::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // Loading may have replaced the saved values or the shader reference, so a sheet built earlier
  // no longer matches them.
  UnloadProperties();
}

void Material::Reset()
{
  Super::Reset();
  // The old sheet goes first, then the saved values are emptied and refilled from the shader's
  // defaults, and only then is a new live sheet built from them.
  UnloadProperties();
  m_SavedProperties.Clear();
  Shader* shader = GetShader();
  if (GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr)
    if (parsed->GetDefaultProperties() != nullptr)
      m_SavedProperties.InitFromShader(*parsed->GetDefaultProperties());
  BuildProperties();
}

size_t Material::GetRuntimeMemorySize() const
{
  return sizeof(Material) + (m_Properties != nullptr ? size_t(m_Properties->GetMemorySize()) : 0);
}

// The shader that was assigned, or null. GetShader puts the default shader in its place, so code
// that must tell the two apart, such as the user list and GetTag, calls this one.
Shader* Material::GetRealShader() const
{
  return m_Shader.Dereference();
}

Shader* Material::GetShader() const
{
  Shader* shader = GetRealShader();
  return shader != nullptr ? shader : Shader::GetDefault();
}

void Material::FollowShaderQueue(int32_t shaderQueue)
{
  // A custom queue survives a change of shader. The mask keeps a shader's own queue value from
  // setting the custom bit.
  if (!HasCustomRenderQueue())
    m_RenderQueue = uint32_t(shaderQueue) & ~kCustomQueueBit;
}

// Replaces the live sheet in a fixed order: parse the shader if needed, follow its queue, make its
// sheet, then write the saved values over the defaults. Without a parsed shader the sheet is empty
// but still exists, so GetProperties can return a reference.
void Material::BuildProperties()
{
  if (m_Properties != nullptr)
    m_Properties->Release();
  m_Properties = nullptr;

  Shader* shader = GetShader();
  // A shader unloaded by a device reset parses again before it is used.
  if (shader != nullptr && shader->GetParsedForm() == nullptr && shader->NeedsParse())
    shader->ParseScript();
  GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  FollowShaderQueue(parsed != nullptr ? parsed->GetQueue() : GlazeKit::kDefaultRenderQueue);

  m_Properties = parsed != nullptr ? parsed->MakeProperties() : new GlazeKit::PropertySheet();
  m_Properties->SetOwner(this);
  m_SavedProperties.ApplyTo(*m_Properties);

  // Only an assigned shader gets this material as a user; the default shader standing in for a
  // missing one does not.
  if (Shader* real = GetRealShader())
    real->AddMaterialUser(m_ShaderUserNode);
}

GlazeKit::PropertySheet& Material::GetProperties()
{
  if (m_Properties == nullptr)
    BuildProperties();
  return *m_Properties;
}

// Common entry for the setters. The mark covers the recordings too: they hold the old values, and
// SetPass clears them when it finds the mark.
GlazeKit::PropertySheet& Material::PrepareChange()
{
  GlazeKit::PropertySheet& sheet = GetProperties();
  SetPropertiesChanged();
  return sheet;
}

void Material::ClearPassCaches()
{
  // Each record releases its display list before the vectors are emptied. The shadow caster's
  // recording is kept apart from the per-pass ones and has to be cleared separately.
  for (std::vector<MaterialPassCache>& passes : m_PassCache)
    for (MaterialPassCache& record : passes)
      record.Clear();
  m_PassCache.clear();
  m_ShadowCasterCache.Clear();
}

void Material::SetShader(Shader* shader)
{
  // The node still sits in the old shader's user list, so it leaves before the reference changes.
  m_ShaderUserNode.RemoveFromList();
  if (shader == nullptr)
  {
    m_Shader = PPtr<Shader>();
    Shader* fallback = Shader::GetDefault();
    GlazeKit::IntShader* parsed = fallback != nullptr ? fallback->GetParsedForm() : nullptr;
    FollowShaderQueue(parsed != nullptr ? parsed->GetQueue() : GlazeKit::kDefaultRenderQueue);
    // The live sheet and recordings were made for the old shader: rebuilt on use.
    UnloadProperties();
    ClearPassCaches();
    return;
  }
  m_Shader = shader;
  // Only names not yet saved are added. Values from the previous shader stay, and are there again
  // if the material returns to it.
  if (GlazeKit::IntShader* parsed = shader->GetParsedForm())
    if (parsed->GetDefaultProperties() != nullptr)
      m_SavedProperties.InitFromShader(*parsed->GetDefaultProperties());
  // Must follow the fill above, because the new sheet takes its values from the saved ones.
  BuildProperties();
  ClearPassCaches();
}

// The live sheet holds colour properties in linear values when the colour space is linear, so they
// are converted back here and callers see gamma values. A missing name gives transparent black.
ColorRGBAf Material::GetColor(FastPropertyName name)
{
  GlazeKit::PropertySheet& sheet = GetProperties();
  const Vector4f* value = sheet.FindVector(name);
  if (value == nullptr)
    return ColorRGBAf(0, 0, 0, 0);
  const ColorRGBAf color(value->x, value->y, value->z, value->w);
  return IsLinearColorProperty(sheet, name) ? LinearToGammaSpace(color) : color;
}

void Material::SetColor(FastPropertyName name, const ColorRGBAf& color)
{
  // The saved copy takes the gamma colour as given. Only the live value below is linearised, as
  // ApplyTo does when it rebuilds the sheet.
  UpdateSaved(m_SavedProperties.m_Colors, name, [&color](ColorRGBAf& saved) { saved = color; });
  GlazeKit::PropertySheet& sheet = PrepareChange();
  const ColorRGBAf live = IsLinearColorProperty(sheet, name) ? GammaToLinearSpace(color) : color;
  sheet.SetVector(name, Vector4f(live.r, live.g, live.b, live.a));
}

void Material::SetColorComponent(FastPropertyName name, int32_t index, float value)
{
  // The index addresses the colour's floats directly, so a value outside 0 to 3 would write past
  // them.
  if (index < 0 || index > 3)
    return;
  UpdateSaved(m_SavedProperties.m_Colors, name, [index, value](ColorRGBAf& saved) { saved.GetPtr()[index] = value; });
  GlazeKit::PropertySheet& sheet = PrepareChange();
  // Component 3 is alpha, which is not gamma encoded and passes through unchanged.
  if (index < 3 && IsLinearColorProperty(sheet, name))
    value = GammaToLinearSpace(value);
  sheet.SetVectorComponent(name, index, value);
}

float Material::GetFloat(FastPropertyName name)
{
  const float* value = GetProperties().FindFloat(name);
  return value != nullptr ? *value : 0.0f;
}

void Material::SetFloat(FastPropertyName name, float value)
{
  UpdateSaved(m_SavedProperties.m_Floats, name, [value](float& saved) { saved = value; });
  PrepareChange().SetFloat(name, value);
}

Matrix4x4f Material::GetMatrix(FastPropertyName name)
{
  const Matrix4x4f* value = GetProperties().FindMatrix(name);
  // A missing matrix reads as identity, as a missing float reads as 0.
  return value != nullptr ? *value : Matrix4x4f::identity;
}

void Material::SetMatrix(FastPropertyName name, const Matrix4x4f& matrix)
{
  // The saved sheet has no map for matrices, so one set here lasts only as long as the live sheet
  // and must be set again after a shader change.
  PrepareChange().SetMatrix(name, matrix);
}

Texture* Material::GetTexture(FastPropertyName name) const
{
  // Answers from the saved references without building the live sheet. A texture set under a name
  // that has no saved entry is therefore not found here.
  auto found = m_SavedProperties.m_TexEnvs.find(name);
  return found != m_SavedProperties.m_TexEnvs.end() ? found->second.m_Texture.Dereference() : nullptr;
}

void Material::SetTexture(FastPropertyName name, Texture* texture)
{
  UpdateSaved(m_SavedProperties.m_TexEnvs, name, [texture](BrimoTexEnv& saved) { saved.m_Texture = texture; });
  PrepareChange().SetTexture(name, texture);
}

void Material::SetTextureOffset(FastPropertyName name, const Vector2f& offset)
{
  UpdateSaved(m_SavedProperties.m_TexEnvs, name, [&offset](BrimoTexEnv& saved) { saved.m_Offset = offset; });
  PrepareChange().SetTextureOffset(name, offset.x, offset.y);
}

void Material::SetTextureScale(FastPropertyName name, const Vector2f& scale)
{
  UpdateSaved(m_SavedProperties.m_TexEnvs, name, [&scale](BrimoTexEnv& saved) { saved.m_Scale = scale; });
  PrepareChange().SetTextureScale(name, scale.x, scale.y);
}

namespace
{
// Reads two neighbouring components, x at first and y at first + 1. The caller supplies the result
// for a missing texture: 1, 1 for a scale and 0, 0 for an offset or pivot.
Vector2f GetPlacement(const GlazeKit::PropertySheet& sheet, FastPropertyName name, int32_t first, const Vector2f& absent)
{
  const GlazeKit::TexEnv* env = sheet.FindTexEnv(name);
  return env != nullptr ? Vector2f(env->GetComponent(first), env->GetComponent(first + 1)) : absent;
}
}

Vector2f Material::GetTextureOffset(FastPropertyName name)
{
  return GetPlacement(GetProperties(), name, GlazeKit::kTexEnvOffsetX, Vector2f(0, 0));
}

Vector2f Material::GetTextureScale(FastPropertyName name)
{
  return GetPlacement(GetProperties(), name, GlazeKit::kTexEnvScaleX, Vector2f(1, 1));
}

Vector2f Material::GetTexturePivot(FastPropertyName name)
{
  return GetPlacement(GetProperties(), name, GlazeKit::kTexEnvPivotX, Vector2f(0, 0));
}

void Material::SetTexEnvComponent(FastPropertyName name, int32_t index, float value)
{
  if (index < 0 || index > 3)
    return;
  UpdateSaved(m_SavedProperties.m_TexEnvs, name, [index, value](BrimoTexEnv& saved) {
    // Components 0 and 1 are the scale's x and y, 2 and 3 the offset's. Index 3, for example,
    // picks the offset because it is not below 2, then y because 3 % 2 is 1.
    Vector2f& pair = index < 2 ? saved.m_Scale : saved.m_Offset;
    (index % 2 == 0 ? pair.x : pair.y) = value;
  });
  PrepareChange().SetTexEnvComponent(name, index, value);
}

void Material::SetTexEnvRotation(FastPropertyName name, float degrees)
{
  // The rotation is not written to files, but keeping it here lets ApplyTo restore it when the
  // live sheet is rebuilt.
  UpdateSaved(m_SavedProperties.m_TexEnvs, name, [degrees](BrimoTexEnv& saved) { saved.m_Rotation = degrees; });
  PrepareChange().SetTextureRotation(name, degrees);
}

bool Material::HasProperty(FastPropertyName name)
{
  return GetProperties().HasProperty(name);
}

void Material::Lerp(Material& start, Material& end, float t)
{
  t = std::clamp(t, 0.0f, 1.0f);
  // Blends the live sheets only. The saved values stay as they were, so a rebuild of the sheet
  // undoes the blend. Either source may have its live sheet built by this call.
  PrepareChange().LerpProperties(start.GetProperties(), end.GetProperties(), t);
}

// Copies the values but not the shader: the queue below still follows this material's own shader
// unless a custom one is set. The live sheet is duplicated whole, so values that were never saved
// come along too.
void Material::CopyPropertiesFromMaterial(Material& other)
{
  // Copying from itself would only duplicate its own sheet.
  if (&other == this)
    return;
  m_SavedProperties = other.m_SavedProperties;
  GlazeKit::PropertySheet* copy = new GlazeKit::PropertySheet(other.GetProperties());
  if (m_Properties != nullptr)
    m_Properties->Release();
  m_Properties = copy;
  m_Properties->SetOwner(this);
  SetPropertiesChanged();
  Shader* shader = GetShader();
  GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  FollowShaderQueue(parsed != nullptr ? parsed->GetQueue() : GlazeKit::kDefaultRenderQueue);
  // An earlier UnloadProperties may have taken the node off the list, and this path does not go
  // through BuildProperties, which would add it.
  if (Shader* real = GetRealShader(); real != nullptr && !m_ShaderUserNode.IsInList())
    real->AddMaterialUser(m_ShaderUserNode);
}

std::string Material::GetTag(const std::string& tag, bool firstSubShaderOnly, const std::string& defaultValue) const
{
  Shader* shader = GetRealShader();
  GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  if (parsed == nullptr)
    return defaultValue;
  const int32_t value = parsed->GetTag(GlazeKit::GetTagID(tag), firstSubShaderOnly);
  return value != -1 ? std::string(GlazeKit::GetTagName(value)) : defaultValue;
}

int32_t Material::GetPassCount() const
{
  Shader* shader = GetShader();
  GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  // Counts the passes of the first sub-shader only, and gives 0 when there is none.
  return parsed != nullptr && parsed->GetSubShaderCount() > 0 ? parsed->GetSubShader(0).GetPassCount() : 0;
}

// Looks up a record without growing the cache; indices outside it give null.
const MaterialPassCache* Material::FindPassCache(int32_t subShader, int32_t pass) const
{
  if (subShader < 0 || pass < 0 || size_t(subShader) >= m_PassCache.size())
    return nullptr;
  const std::vector<MaterialPassCache>& passes = m_PassCache[size_t(subShader)];
  return size_t(pass) < passes.size() ? &passes[size_t(pass)] : nullptr;
}

// Grows the cache to hold the record: on an empty cache, sub-shader 1 and pass 2 give two
// sub-shader entries, the second with three records. Both indices must already be checked, since a
// negative one would turn into a huge size. The pointer is good until that sub-shader's vector
// grows or the cache is cleared.
MaterialPassCache* Material::GetPassCacheRecord(int32_t subShader, int32_t pass)
{
  if (m_PassCache.size() <= size_t(subShader))
    m_PassCache.resize(size_t(subShader) + 1);
  std::vector<MaterialPassCache>& passes = m_PassCache[size_t(subShader)];
  if (passes.size() <= size_t(pass))
    passes.resize(size_t(pass) + 1);
  return &passes[size_t(pass)];
}

// Applies a pass and returns its channel assignment, or null when the pass does not exist. With
// useCache, a recording made under the same keywords and fog mode is replayed instead of applying
// the pass again.
const ChannelAssigns* Material::SetPass(int32_t pass, int32_t subShader, bool useCache)
{
  Shader* shader = GetShader();
  if (shader == nullptr || !shader->HasPass(subShader, pass))
  {
    // The index would size the cache: refused before it grows.
    ErrorStringObject(FormatString("Material '%s' has no pass %d in sub-shader %d of its shader.", GetName(), pass,
                                   subShader).c_str(), GetInstanceID());
    return nullptr;
  }
  // Has to come before the record is fetched, because clearing the caches would destroy the
  // record.
  if (ArePropertiesChanged())
  {
    ClearPassCaches();
    ClearPropertiesChanged();
  }
  MaterialPassCache* record = useCache ? GetPassCacheRecord(subShader, pass) : nullptr;
  const ShaderKeywordSet keywords = GetEnabledShaderKeywords();
  const int32_t fogMode = GetCurrentFogMode();
  if (record != nullptr && record->displayList != nullptr)
  {
    // A recording depends on more than the sheet. If the keywords or the fog mode differ, it is
    // dropped and replaced below, so each pass keeps one recording and not one per combination.
    if (record->keywords == keywords && record->fogMode == fogMode)
    {
      record->displayList->Call();
      return record->channels;
    }
    record->Clear();
  }

  GfxDevice& device = GetGfxDevice();
  // The device is asked last, so recording does not begin for an uncached call or a grab pass.
  const bool recording = record != nullptr && !shader->IsGrabPass(subShader, pass) && device.BeginRecording(true);
  GlazeKit::PropertySheet& sheet = GetProperties();
  const ChannelAssigns* channels = shader->ApplyPass(subShader, pass, &sheet);
  GfxDisplayList* list = nullptr;
  // EndRecording runs only if recording began. If no list comes out, the record stays empty and
  // the next call tries again, while this call still returns the channels.
  if (recording && device.EndRecording(&list) && list != nullptr)
  {
    record->displayList = list;
    record->channels = channels;
    record->keywords = keywords;
    record->fogMode = fogMode;
  }
  return channels;
}

const ChannelAssigns* Material::SetPassWithShader(int32_t pass, Shader* shader, int32_t subShader)
{
  // The cache is indexed by sub-shader and pass alone, which identifies a recording only for the
  // material's own shader. Another shader is applied directly with this material's values and
  // never recorded.
  if (shader == GetShader())
    return SetPass(pass, subShader, true);
  if (shader == nullptr)
    return nullptr;
  return shader->ApplyPass(subShader, pass, &GetProperties());
}

// Works like SetPass with one record for the whole material, since the shader is asked for a
// single shadow caster pass. The fog mode is neither stored nor compared here. A shader without
// such a pass gives null and logs nothing.
const ChannelAssigns* Material::SetShadowCasterPass()
{
  Shader* shader = GetShader();
  if (shader == nullptr || shader->GetShadowCasterPass() == nullptr)
    return nullptr;
  if (ArePropertiesChanged())
  {
    ClearPassCaches();
    ClearPropertiesChanged();
  }
  MaterialPassCache& record = m_ShadowCasterCache;
  const ShaderKeywordSet keywords = GetEnabledShaderKeywords();
  if (record.displayList != nullptr)
  {
    if (record.keywords == keywords)
    {
      record.displayList->Call();
      return record.channels;
    }
    record.Clear();
  }
  GfxDevice& device = GetGfxDevice();
  const bool recording = device.BeginRecording(true);
  const ChannelAssigns* channels = shader->ApplyShadowCasterPass(&GetProperties());
  GfxDisplayList* list = nullptr;
  if (recording && device.EndRecording(&list) && list != nullptr)
  {
    record.displayList = list;
    record.channels = channels;
    record.keywords = keywords;
  }
  return channels;
}

// Brings a new material to a usable state: an instance id, then Reset, then PostLoad. Reset builds
// a live sheet and PostLoad drops it again, so callers can assign a shader and build the sheet
// that belongs to it.
Material* Material::Produce(uint32_t hideFlags)
{
  Material* material = static_cast<Material*>(ProduceObject<Material>(kMemBaseObject, kCreateObjectDefault));
  if (material == nullptr)
    return nullptr;
  AssignInstanceId(material);
  material->Reset();
  material->PostLoad(kPostLoadCreated);
  material->SetHideFlags(hideFlags);
  return material;
}

Material* Material::CreateMaterial(Shader& shader, uint32_t hideFlags)
{
  Material* material = Produce(hideFlags);
  if (material == nullptr)
    return nullptr;
  material->SetName(shader.GetName());
  material->m_Shader = &shader;
  if (GlazeKit::IntShader* parsed = shader.GetParsedForm())
    if (parsed->GetDefaultProperties() != nullptr)
      material->m_SavedProperties.InitFromShader(*parsed->GetDefaultProperties());
  // Built last, once the shader and the saved values are in place. A new material has no
  // recordings, so nothing has to be cleared as in SetShader.
  material->BuildProperties();
  return material;
}

Material* Material::CreateMaterialFromString(const char* text, uint32_t hideFlags)
{
  Shader* shader = static_cast<Shader*>(ProduceObject<Shader>(kMemTextAsset, kCreateObjectDefault));
  if (shader == nullptr)
    return nullptr;
  AssignInstanceId(shader);
  shader->SetHideFlags(hideFlags);
  shader->Reset();
  // The text must be set before PostLoad, and null text counts as an empty script.
  shader->SetScript(text != nullptr ? text : "");
  shader->PostLoad(kPostLoadCreated);
  return CreateMaterial(*shader, hideFlags);
}

Material* Material::CreateMaterialCopy(const Material& source, uint32_t hideFlags)
{
  Material* material = Produce(hideFlags);
  if (material == nullptr)
    return nullptr;
  material->SetName(source.GetName());
  material->m_Shader = source.m_Shader;
  material->m_SavedProperties.Merge(source.m_SavedProperties);
  // The live sheet is built anew and not copied, so values that exist only in the source's live
  // sheet, such as matrices, do not reach the copy.
  material->BuildProperties();
  return material;
}

// Returns a material that belongs to the owner, copying the given one when it belongs to someone
// else. If owner 42 passes a shared material, it gets a copy marked 42; passing that copy in again
// returns it unchanged. A null owner counts as id 0.
Material* Material::GetInstantiatedMaterial(Material* material, const Object* owner, bool)
{
  if (material == nullptr)
  {
    Object* resource = LoadBuiltinResource(kClassID, "Default-Diffuse.mat");
    // The resource arrives as a plain Object, so its class is checked before the cast.
    if (resource != nullptr && resource->IsDerivedFrom(kClassID))
      material = static_cast<Material*>(resource);
  }
  // Without the resources file the hidden default stands in rather than nothing.
  if (material == nullptr)
    material = GetDefault();
  if (material == nullptr)
    return nullptr;
  const int32_t ownerID = owner != nullptr ? owner->GetInstanceID() : 0;
  if (material->m_Owner == ownerID)
    return material;

  Material* copy = material->ProduceInstanceCopy();
  // If no copy can be made, the shared material is returned, so a caller may get one it does not
  // own.
  if (copy == nullptr)
    return material;
  // A subclass's copy may have built a sheet of its own: the source's replaces it.
  copy->UnloadProperties();
  copy->SetName((std::string(material->GetName()) + " (Instance)").c_str());
  copy->m_Shader = material->m_Shader;
  copy->m_Owner = ownerID;
  if (material->m_Properties != nullptr)
  {
    // A copied sheet also carries values that were never saved. If the source has no live sheet,
    // the copy builds its own on first use.
    copy->m_Properties = new GlazeKit::PropertySheet(*material->m_Properties);
    copy->m_Properties->SetOwner(copy);
  }
  // Copied as stored, so a custom queue stays custom in the copy.
  copy->m_RenderQueue = material->m_RenderQueue;
  copy->m_SavedProperties = material->m_SavedProperties;
  if (Shader* shader = copy->GetRealShader())
    shader->AddMaterialUser(copy->m_ShaderUserNode);
  return copy;
}

Material* Material::ProduceInstanceCopy() const
{
  // Gives a bare object with an id, without Reset or PostLoad; GetInstantiatedMaterial fills in
  // the rest.
  Material* copy = static_cast<Material*>(ProduceObject<Material>(kMemBaseObject, kCreateObjectDefault));
  if (copy != nullptr)
    AssignInstanceId(copy);
  return copy;
}

Material* Material::GetDefault()
{
  if (gDefaultMaterial != nullptr)
    return gDefaultMaterial;
  // Made on first use and kept. A failed attempt leaves the pointer null, so the next call tries
  // again.
  gDefaultMaterial = Produce(kHideAndDontSave);
  return gDefaultMaterial;
}

// Drops the live sheet and the recordings of the materials it collects. Their saved values remain,
// so each one rebuilds its sheet when it is next used.
void Material::UnloadAllProperties()
{
  dynamic_array<Object*> materials(kMemTempAlloc);
  CollectObjectsOfClass(kClassID, &materials, false);
  for (Object* object : materials)
  {
    Material& material = *static_cast<Material*>(object);
    material.UnloadProperties();
    // Recordings belong to the device, which goes next.
    material.ClearPassCaches();
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Material)
