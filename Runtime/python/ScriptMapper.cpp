/*
 * Resolves shader names to shader objects. The shader-to-name map is the source, and a
 * name-to-shader multimap is derived from it: Add rebuilds that index, while Remove edits both
 * containers so they stay in step. A lookup goes through the index with the exact name first and
 * through the legacy table only on a miss. FindParsedShaderByName puts the manager's slot and
 * parsing on demand around that lookup.
 */
#include "Runtime/python/ScriptMapper.h"

#include "External/glazekit/Library/IntShader.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
struct LegacyName
{
  const char* asked;
  const char* lookedUp;
};

// Names older games ask for; a leading blank is part of the name.
constexpr LegacyName kLegacyNames[] = {
  {" VertexLit", "VertexLit"},
  {" Diffuse", "Diffuse"},
  {" Glossy", "Specular"},
  {" Bumped", "Bumped Diffuse"},
  {" BumpedSpecular", "Bumped Specular"},
  {"ParallaxBump/Diffuse", "Parallax Diffuse"},
  {"ParallaxBump/Specular", "Parallax Specular"},
  {"Alpha/VertexLit", "Transparent/VertexLit"},
  {"Alpha/Diffuse", "Transparent/Diffuse"},
  {"Alpha/Glossy", "Transparent/Specular"},
  {"Alpha/Bumped", "Transparent/Bumped Diffuse"},
  {"Alpha/BumpedSpecular", "Transparent/Bumped Specular"},
  {"ParallaxBump/AlphaDiffuse", "Transparent/Parallax Diffuse"},
  {"ParallaxBump/AlphaSpecular", "Transparent/Parallax Specular"},
  {"Reflective/Glossy", "Reflective/Specular"},
  {"Reflective/Bumped", "Reflective/Bumped Diffuse"},
  {"Reflective/BumpedSpecular", "Reflective/Bumped Specular"},
  {"ParallaxBump/ReflectDiffuse", "Reflective/Parallax Diffuse"},
  {"ParallaxBump/ReflectSpecular", "Reflective/Parallax Specular"},
  {"Lightmapped/Glossy", "Legacy Shaders/Lightmapped/Specular"},
  {"Lightmapped/Bumped", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
  {"Lightmapped/BumpedSpecular", "Legacy Shaders/Lightmapped/Bumped Specular"},
  {"Lightmapped/VertexLit", "Legacy Shaders/Lightmapped/VertexLit"},
  {"Lightmapped/Diffuse", "Legacy Shaders/Lightmapped/Diffuse"},
  {"Lightmapped/Specular", "Legacy Shaders/Lightmapped/Specular"},
  {"Lightmapped/Bumped Diffuse", "Legacy Shaders/Lightmapped/Bumped Diffuse"},
  {"Lightmapped/Bumped Specular", "Legacy Shaders/Lightmapped/Bumped Specular"},
  {"Diffuse Fast", "Legacy Shaders/Diffuse Fast"},
  {"Self-Illumin/Glossy", "Self-Illumin/Specular"},
  {"Self-Illumin/Bumped", "Self-Illumin/Bumped Diffuse"},
  {"Self-Illumin/BumpedSpecular", "Self-Illumin/Bumped Specular"},
  {"ParallaxBump/IlluminDiffuse", "Self-Illumin/Parallax Diffuse"},
  {"ParallaxBump/IlluminSpecular", "Self-Illumin/Parallax Specular"},
  {" DiffuseDetail", "Diffuse Detail"},
  {" Diffuse (fast)", "Legacy Shaders/Diffuse Fast"},
  {" Decal", "Decal"},
};
// Adding or dropping a row stops the build until this count is changed too.
static_assert(sizeof(kLegacyNames) / sizeof(kLegacyNames[0]) == 36, "the legacy table has 36 rows");
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

void NameToObjectMap::RebuildIndex()
{
  // Equal names are inserted behind those already there, so they keep the stored map's order, and
  // Find depends on that order to choose between them.
  m_NameToObject.clear();
  for (const auto& [shader, name] : m_ObjectToName)
    m_NameToObject.emplace(name, shader);
}

void NameToObjectMap::Add(Shader* shader, const std::string& name)
{
  // A shader has one name: adding it again replaces the old one, and the full rebuild drops the
  // old name from the index.
  m_ObjectToName[PPtr<Shader>(shader)] = name;
  RebuildIndex();
}

Shader* NameToObjectMap::Find(const std::string& name) const
{
  // Stays null when the name is unknown or none of its references resolves.
  Shader* taken = nullptr;
  const auto [first, last] = m_NameToObject.equal_range(name);
  for (auto it = first; it != last; ++it)
  {
    Shader* shader = it->second.Dereference();
    if (shader == nullptr)
      continue;
    // Built-in shaders (hide flags 13) give way to any shipped one.
    if ((shader->GetHideFlags() & kHideAndDontSave) == kHideAndDontSave && taken != nullptr)
      continue;
    // Later matches overwrite earlier ones. With a built-in, then shipped A, then shipped B under
    // one name, taken goes built-in, A, B; a built-in after B is skipped.
    taken = shader;
  }
  return taken;
}

bool NameToObjectMap::Remove(int32_t instanceId)
{
  // The index is keyed by name, so the whole of it is scanned for the id. Comparing ids needs no
  // dereference of the shader.
  const size_t before = m_NameToObject.size();
  for (auto it = m_NameToObject.begin(); it != m_NameToObject.end();)
    it = it->second.GetInstanceID() == instanceId ? m_NameToObject.erase(it) : std::next(it);
  m_ObjectToName.erase(PPtr<Shader>::FromInstanceID(instanceId));
  return m_NameToObject.size() != before;
}

Shader* ScriptMapper::FindShader(const std::string& name) const
{
  if (Shader* shader = m_Shaders.Find(name))
    return shader;
  // Reached only after a direct miss, so a shipped shader that bears a legacy name itself wins. "
  // Glossy" is looked up as "Specular"; that result is not mapped again, so a miss there gives
  // null.
  for (const LegacyName& legacy : kLegacyNames)
    if (name == legacy.asked)
      return m_Shaders.Find(legacy.lookedUp);
  return nullptr;
}

bool ScriptMapper::RemoveShader(const Shader* shader)
{
  return shader != nullptr && m_Shaders.Remove(shader->GetInstanceID());
}

ScriptMapper* GetScriptMapperPtr()
{
  return static_cast<ScriptMapper*>(GetManagerFromSlot(kScriptMapperSlot));
}

GlazeKit::IntShader* FindParsedShaderByName(const std::string& name, int32_t* outInstanceId)
{
  // Cleared up front so that each early return below leaves 0; the id is written only once a
  // parsed form exists.
  if (outInstanceId != nullptr)
    *outInstanceId = 0;
  ScriptMapper* mapper = GetScriptMapperPtr();
  if (mapper == nullptr)
    return nullptr;
  Shader* shader = mapper->FindShader(name);
  if (shader == nullptr)
    return nullptr;
  if (shader->NeedsParse())
    shader->ParseScript();
  // Checked after the parse as well, since ParseScript may leave no parsed form.
  if (shader->GetParsedForm() == nullptr)
    return nullptr;
  if (outInstanceId != nullptr)
    *outInstanceId = shader->GetInstanceID();
  return shader->GetParsedForm();
}
