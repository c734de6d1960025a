/*
 * Turns a shader's text into a parsed form and lends that form's passes, properties and queue to
 * materials. Parse replaces the old form; text that yields nothing leaves the shader pointing at
 * one default form, shared through gDefaultParsed. FindShadowPasses has to follow a change of
 * form, because it picks the active sub-shaders and caches raw pass pointers into the form.
 * Materials built on the shader are linked in m_MaterialUsers and drop their recordings before a
 * form is freed. Unloading marks shaders with m_NeedsParse, and reloading parses the marked ones
 * again.
 */
#include "Runtime/Shaders/Shader.h"

#include <memory>
#include <strings.h>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/ShaderBuilder.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/python/ScriptMapper.h"

// Opaque magenta everywhere: a GLSL pass for OpenGL, and a fixed-function
// pass every other renderer can run. The OpenGL device keeps the
// model-view-projection matrix in the context's own state, so the GLSL
// text reads it there; the binding still names glstate_matrix_mvp.
const char kDefaultShaderText[] =
  "Shader \"Default\" {\n"
  "SubShader {\n"
  "  Pass { Cull Off\n"
  "    Program \"vp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Matrix 0 [glstate_matrix_mvp] 4\n"
  "\"!!GLSL\n"
  "#ifdef VERTEX\n"
  "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n"
  "#endif\n"
  "#ifdef FRAGMENT\n"
  "void main() { gl_FragColor = vec4(1.0, 0.0, 1.0, 1.0); }\n"
  "#endif\n"
  "\" } }\n"
  "    Program \"fp\" { SubProgram \"opengl \" { Bind \"vertex\" Vertex Matrix 0 [glstate_matrix_mvp] 4 \"!!GLSL\" } }\n"
  "  }\n"
  "}\n"
  "SubShader {\n"
  "  Tags { \"ForceSupported\" = \"True\" }\n"
  "  Pass { Cull Off SetTexture [_Dummy] { constantColor (1,0,1,1) combine constant } }\n"
  "}\n"
  "}\n";

namespace
{
// Several shaders can point at this form at once, so code that frees a form compares it with this
// pointer first.
GlazeKit::IntShader* gDefaultParsed = nullptr;
// Set by GetDefault; the destructor clears it when that very object goes, so it does not dangle.
Shader* gDefaultShader = nullptr;

int32_t CurrentRenderer()
{
  return int32_t(GetRealGfxDevice().GetRenderer());
}

// Searches in sub-shader order, then pass order, and returns the first match or null.
GlazeKit::Pass* FindPassWithLightMode(const GlazeKit::IntShader& shader, const char* lightMode)
{
  static const int32_t lightModeTag = GlazeKit::GetTagID("LIGHTMODE");
  for (int32_t i = 0; i < shader.GetSubShaderCount(); ++i)
    for (GlazeKit::Pass* pass : shader.GetSubShader(i).GetPasses())
    {
      // A value of -1 stands for a pass without the tag and is ruled out before a tag name is
      // asked for.
      const int32_t value = pass->GetTag(lightModeTag);
      if (value != -1 && strcasecmp(GlazeKit::GetTagName(value), lightMode) == 0)
        return pass;
    }
  return nullptr;
}

// Gives null for a missing form or an index out of range, so ApplyPass, HasPass and IsGrabPass can
// pass their indices on unchecked.
GlazeKit::Pass* GetPass(const GlazeKit::IntShader* shader, int32_t subShader, int32_t pass)
{
  if (shader == nullptr || subShader < 0 || subShader >= shader->GetSubShaderCount())
    return nullptr;
  const GlazeKit::SubShader& sub = shader->GetSubShader(subShader);
  if (pass < 0 || pass >= int32_t(sub.GetPasses().size()))
    return nullptr;
  return sub.GetPass(pass);
}
}

Shader::Shader(MemLabelId label, ObjectCreationMode mode)
  : TextAsset(label, mode), m_ScriptName(STLAllocator<char>(kMemTextAsset))
{
  // The default form compiles GPU programs, which only the thread holding the
  // device's context may do. A shader read on the loading thread starts
  // without a form: its load parses it on the main thread.
  if (mode == kCreateObjectFromLoadingThread)
  {
    m_NeedsParse = true;
    return;
  }
  m_Parsed = GetDefaultParsedForm();
  if (m_Parsed != nullptr)
    FindShadowPasses();
}

Shader::~Shader()
{
  // Runs while m_MaterialUsers is still linked, since it has to reach the materials to clear their
  // recordings.
  DropParsedForm();
  if (!IsPersistent())
    if (ScriptMapper* mapper = GetScriptMapperPtr())
      mapper->RemoveShader(this);
  if (gDefaultShader == this)
    gDefaultShader = nullptr;
  m_MaterialUsers.clear();
}

// Leaves the shader with no form and no pointers into one. It does not set m_NeedsParse; a caller
// that wants a later parse marks that itself.
void Shader::DropParsedForm()
{
  // Recordings hold channel assignments of the parsed form's passes.
  for (ListNode<Material>& user : m_MaterialUsers)
    user->ClearPassCaches();
  // Other shaders may still use the default form, and deleting it here would leave them with
  // dangling pointers.
  if (m_Parsed != gDefaultParsed)
    delete m_Parsed;
  m_Parsed = nullptr;
  m_ShadowCaster = nullptr;
  m_ShadowCollector = nullptr;
}

GlazeKit::IntShader* Shader::GetDefaultParsedForm()
{
  // Without a device there is nothing to compile for: the result is null, and a later call tries
  // again.
  if (gDefaultParsed != nullptr || !IsGfxDevice())
    return gDefaultParsed;
  GlazeKit::GetGlobalProperties();
  GlazeKit::ShaderErrors errors;
  std::unique_ptr<GlazeKit::ParserShader> parsed;
  // The length leaves out the zero byte that ends the literal.
  gDefaultParsed = GlazeKit::ParseShader(kDefaultShaderText, sizeof(kDefaultShaderText) - 1, parsed, errors,
                                         CurrentRenderer());
  if (!errors.IsEmpty())
    ErrorString("Default Shader has errors! Something is wrong.");
  return gDefaultParsed;
}

// gDefaultShader is set only at the end, so a failed creation leaves it null and the next call
// tries again.
Shader* Shader::GetDefault()
{
  if (gDefaultShader != nullptr)
    return gDefaultShader;
  Shader* shader = static_cast<Shader*>(ProduceObject<Shader>(kMemTextAsset, kCreateObjectDefault));
  if (shader == nullptr)
    return nullptr;
  AssignInstanceId(shader);
  shader->Reset();
  shader->m_Parsed = GetDefaultParsedForm();
  if (shader->m_Parsed != nullptr)
    shader->FindShadowPasses();
  shader->SetHideFlags(kHideAndDontSave);
  gDefaultShader = shader;
  return shader;
}

// The order matters: the default object goes first, then the other shaders let go of the shared
// form, and only then is it deleted. Shaders with a form of their own keep it.
void Shader::CleanupShaders()
{
  if (gDefaultShader != nullptr)
    DestroyObjectById(gDefaultShader->GetInstanceID());
  gDefaultShader = nullptr;
  dynamic_array<Object*> shaders(kMemTempAlloc);
  CollectObjectsOfClass(kClassID, &shaders, false);
  for (Object* object : shaders)
  {
    Shader& shader = *static_cast<Shader*>(object);
    if (shader.m_Parsed == gDefaultParsed)
      shader.DropParsedForm();
  }
  delete gDefaultParsed;
  gDefaultParsed = nullptr;
  // The shader library's global sheet and name table are not freed here: this
  // runs while the device is still there, and the device reads both until it
  // is gone. The player's shut-down frees them after the device.
}

// Unlike UnloadAll, this does not mark the shaders for a parse. The shared default form stays
// allocated until CleanupShaders deletes it.
void Shader::ReleaseAllParsedForms()
{
  dynamic_array<Object*> shaders(kMemTempAlloc);
  CollectObjectsOfClass(kClassID, &shaders, false);
  for (Object* object : shaders)
    static_cast<Shader*>(object)->DropParsedForm();
}

void Shader::Parse(const char* text, size_t length)
{
  // Without a form while building, a fallback or UsePass chain that leads
  // back here finds nothing instead of recursing.
  m_NeedsParse = false;
  DropParsedForm();
  if (!IsGfxDevice())
  {
    // The shader stays without a form, and the mark lets a later reload parse it once there is a
    // device.
    m_NeedsParse = true;
    return;
  }
  // Fetched before this shader's text is parsed, so that no parse of the default comes between
  // ParseShader and the name read below.
  GlazeKit::IntShader* defaultForm = GetDefaultParsedForm();

  GlazeKit::ShaderErrors errors;
  std::unique_ptr<GlazeKit::ParserShader> parsed;
  GlazeKit::IntShader* built = GlazeKit::ParseShader(text, length, parsed, errors, CurrentRenderer());
  parsed.reset();
  m_ScriptName.assign(GlazeKit::GetCurrentShaderName().c_str());

  // A first sub-shader with nothing but shadow passes has no pass that shows the object, so on a
  // device without fixed function the default's first pass goes in front of it. The result is
  // still this shader's own form, so IsSupported gives true for it.
  if (built != nullptr && !GetGraphicsCaps().hasFixedFunction && defaultForm != nullptr &&
      built->GetSubShaderCount() > 0 && built->GetSubShader(0).IsShadowOnly() && defaultForm->GetSubShaderCount() > 0 &&
      defaultForm->GetSubShader(0).GetPassCount() > 0)
  {
    LogPrintf("Unsupported: %s\n", m_ScriptName.c_str());
    built->GetSubShader(0).InsertPassFront(defaultForm->GetSubShader(0).GetPass(0));
  }
  // The default form can itself be null, which leaves the shader with no form at all.
  if (built == nullptr)
  {
    LogPrintf("Unsupported: %s\n", m_ScriptName.c_str());
    built = defaultForm;
  }
  m_Parsed = built;
}

void Shader::ParseScript()
{
  Parse(m_Script.data(), m_Script.size());
  if (m_Parsed != nullptr)
    FindShadowPasses();
}

void Shader::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  ParseScript();
}

// A shader that points at the shared default lets go of it here and waits for PostLoad to parse
// its text. The pointers are cleared directly, without DropParsedForm's walk over the materials.
// When no default has been built, a shader without a form passes the test too and is marked.
void Shader::ThreadAwake()
{
  if (m_Parsed != gDefaultParsed)
    return;
  m_Parsed = nullptr;
  m_ShadowCaster = nullptr;
  m_ShadowCollector = nullptr;
  m_NeedsParse = true;
}

bool Shader::SetScript(std::string_view text)
{
  // The text is kept even if it does not parse, so a later reload tries it again.
  m_Script.assign(text.data(), text.size());
  ParseScript();
  return IsSupported();
}

bool Shader::IsSupported() const
{
  return m_Parsed != nullptr && m_Parsed != gDefaultParsed;
}

void Shader::FindShadowPasses()
{
  // Cleared before the check for a form, so that a shader without one keeps no pointer to a pass
  // that is gone.
  m_ShadowCaster = nullptr;
  m_ShadowCollector = nullptr;
  if (m_Parsed == nullptr)
    return;
  m_Parsed->ComputeActiveSubShaders();
  m_ShadowCaster = FindPassWithLightMode(*m_Parsed, "SHADOWCASTER");
  m_ShadowCollector = FindPassWithLightMode(*m_Parsed, "SHADOWCOLLECTOR");
}

GlazeKit::PropertySheet* Shader::MakeProperties() const
{
  return m_Parsed != nullptr ? m_Parsed->MakeProperties() : nullptr;
}

const ChannelAssigns* Shader::ApplyPass(int32_t subShader, int32_t pass, const GlazeKit::PropertySheet* sheet) const
{
  GlazeKit::Pass* found = GetPass(m_Parsed, subShader, pass);
  return found != nullptr ? found->Apply(sheet) : nullptr;
}

bool Shader::HasPass(int32_t subShader, int32_t pass) const
{
  return GetPass(m_Parsed, subShader, pass) != nullptr;
}

bool Shader::IsGrabPass(int32_t subShader, int32_t pass) const
{
  const GlazeKit::Pass* found = GetPass(m_Parsed, subShader, pass);
  return found != nullptr && found->GetKind() == GlazeKit::kPassGrab;
}

const ChannelAssigns* Shader::ApplyShadowCasterPass(const GlazeKit::PropertySheet* sheet) const
{
  return m_ShadowCaster != nullptr ? m_ShadowCaster->Apply(sheet) : nullptr;
}

const ChannelAssigns* Shader::ApplyShadowCollectorPass(const GlazeKit::PropertySheet* sheet) const
{
  return m_ShadowCollector != nullptr ? m_ShadowCollector->Apply(sheet) : nullptr;
}

void Shader::RefreshUserQueues()
{
  if (m_Parsed == nullptr)
    return;
  for (ListNode<Material>& user : m_MaterialUsers)
    user->FollowShaderQueue(m_Parsed->GetQueue());
}

int32_t Shader::GetMaximumLOD() const
{
  return m_Parsed != nullptr ? m_Parsed->GetLOD() : -1;
}

void Shader::SetMaximumLOD(int32_t lod)
{
  if (m_Parsed == nullptr || m_Parsed->GetLOD() == lod)
    return;
  // A new limit can make another sub-shader active, and with it another queue, so the users are
  // updated after the limit is set.
  m_Parsed->SetLOD(lod);
  RefreshUserQueues();
}

int32_t Shader::GetGlobalMaximumLOD()
{
  return GlazeKit::GetGlobalMaximumShaderLOD();
}

void Shader::SetGlobalMaximumLOD(int32_t lod)
{
  // The work below touches every loaded shader, so an unchanged limit returns at once.
  if (lod == GlazeKit::GetGlobalMaximumShaderLOD())
    return;
  GlazeKit::SetGlobalMaximumShaderLOD(lod);
  dynamic_array<int32_t> ids(kMemTempAlloc);
  CollectObjectIdsOfClass(kClassID, &ids, false);
  for (int32_t id : ids)
  {
    // Ids are collected instead of pointers, so a shader that is gone by its turn comes back as
    // null and is skipped.
    Shader* shader = dynamic_instanceID_cast<Shader*>(id);
    if (shader == nullptr || shader->m_Parsed == nullptr)
      continue;
    shader->m_Parsed->ComputeActiveSubShaders();
    shader->RefreshUserQueues();
  }
}

// The default object loses its form and is marked as well; ReloadAll hands it the shared form
// again.
void Shader::UnloadAll()
{
  dynamic_array<Object*> shaders(kMemTempAlloc);
  CollectObjectsOfClass(kClassID, &shaders, false);
  for (Object* object : shaders)
  {
    Shader& shader = *static_cast<Shader*>(object);
    shader.DropParsedForm();
    shader.m_NeedsParse = true;
  }
}

void Shader::ReloadAll()
{
  UnloadAll();
  dynamic_array<int32_t> ids(kMemTempAlloc);
  CollectObjectIdsOfClass(kClassID, &ids, true);
  for (int32_t id : ids)
  {
    // A parse may load or destroy other shaders: look each one up again.
    Shader* shader = static_cast<Shader*>(FindObjectById(id));
    if (shader == nullptr)
      continue;
    // GetDefault gives this object no text, so it takes the shared form directly instead of going
    // through ParseScript.
    if (shader == gDefaultShader)
    {
      shader->m_Parsed = GetDefaultParsedForm();
      shader->m_NeedsParse = false;
      shader->FindShadowPasses();
      continue;
    }
    // An earlier parse in this loop may have needed this shader and parsed it already, which
    // cleared the mark.
    if (shader->m_NeedsParse)
      shader->ParseScript();
  }
}

void Shader::WalkDependencies(RemapReferencesTransfer& transfer) const
{
  // Dependencies are known only from the parsed form, so an unparsed shader reports none, even if
  // its text names some.
  if (m_Parsed == nullptr)
    return;
  for (int32_t instanceId : m_Parsed->GetResolvedShaders())
    transfer.TransferReference(instanceId);
  const std::string& fallbackName = m_Parsed->GetFallbackName();
  ScriptMapper* mapper = fallbackName.empty() ? nullptr : GetScriptMapperPtr();
  if (Shader* fallback = mapper != nullptr ? mapper->FindShader(fallbackName) : nullptr)
  {
    int32_t instanceId = fallback->GetInstanceID();
    transfer.TransferReference(instanceId);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Shader)
