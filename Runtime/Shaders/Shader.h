#pragma once
// Shader (class 48): a text asset whose text is a shader, and the shader
// built from it. Parsing happens on load (PostLoad), on new text (SetScript)
// and on demand for a shader that was unloaded (FindParsedShaderByName, the
// reload). When the text cannot be parsed or built, "Unsupported: <name>" is
// logged and the built-in default shader (opaque magenta) stands in; the
// shader then reports itself unsupported. The default's parsed form is
// shared and only ever freed by CleanupShaders.
//
// The text is outside data: it goes only through the shader text reader,
// which refuses what it cannot read. Main thread only; a shader made on the
// loading thread does no device work until its PostLoad.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/python/TextAsset.h"

class ChannelAssigns;
class Material;
class RemapReferencesTransfer;
namespace GlazeKit
{
class IntShader;
class Pass;
class PropertySheet;
}

class Shader : public TextAsset
{
  BRIMO_OBJECT_CLASS(Shader, TextAsset, 48)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Shader(MemLabelId label, ObjectCreationMode mode);
  ~Shader() override;

  void PostLoad(PostLoadMode mode) override;
  void ThreadAwake() override;
  const char* GetName() const override { return m_ScriptName.c_str(); }
  // Stores the text, parses it; false when the default stands in.
  bool SetScript(std::string_view text) override;
  LabeledString GetScriptName() const override { return m_ScriptName; }

  // Parses text into this shader's parsed form (the default on failure).
  // Callers then find the shadow passes.
  void Parse(const char* text, size_t length);
  // Parse of m_Script, then FindShadowPasses.
  void ParseScript();
  GlazeKit::IntShader* GetParsedForm() const { return m_Parsed; }
  bool NeedsParse() const { return m_NeedsParse; }

  // True unless the default stands in (or nothing is parsed).
  bool IsSupported() const;
  // A new sheet of the defaults (the caller's reference); null without a parsed form.
  GlazeKit::PropertySheet* MakeProperties() const;
  // Applies pass j of sub-shader i; null when there is no such pass.
  const ChannelAssigns* ApplyPass(int32_t subShader, int32_t pass, const GlazeKit::PropertySheet* sheet) const;
  bool IsGrabPass(int32_t subShader, int32_t pass) const;
  // Whether the parsed form has pass j in sub-shader i.
  bool HasPass(int32_t subShader, int32_t pass) const;
  GlazeKit::Pass* GetShadowCasterPass() const { return m_ShadowCaster; }
  GlazeKit::Pass* GetShadowCollectorPass() const { return m_ShadowCollector; }
  const ChannelAssigns* ApplyShadowCasterPass(const GlazeKit::PropertySheet* sheet) const;
  const ChannelAssigns* ApplyShadowCollectorPass(const GlazeKit::PropertySheet* sheet) const;
  // Re-chooses the active sub-shaders, then finds the first passes whose
  // light mode is SHADOWCASTER and SHADOWCOLLECTOR (any case).
  void FindShadowPasses();

  // The materials that built their properties on this shader: told when the
  // parsed form goes (their recordings drop) or the LOD moves their queue.
  void AddMaterialUser(ListNode<Material>& node) { m_MaterialUsers.push_back(node); }
  const IntrusiveList<Material>& GetMaterialUsers() const { return m_MaterialUsers; }

  // The parsed form's own LOD limit (-1: the global one). A change re-chooses
  // the active sub-shaders and moves every non-custom user queue; setting the
  // current value does nothing.
  int32_t GetMaximumLOD() const;
  void SetMaximumLOD(int32_t lod);
  static int32_t GetGlobalMaximumLOD();
  // A change reaches every shader that follows the global limit, and its users.
  static void SetGlobalMaximumLOD(int32_t lod);

  // Passes copies of the parsed form's dependency references, then the
  // fallback found by name, through the walk; nothing is written back.
  void WalkDependencies(RemapReferencesTransfer& transfer) const;

  // Every shader drops its parsed form and is marked for a parse.
  static void UnloadAll();
  // UnloadAll, then every shader but the default object parses again.
  static void ReloadAll();
  // The built-in default's parsed form (built on first use; null without a device).
  static GlazeKit::IntShader* GetDefaultParsedForm();
  // The default object (made on first use, hide flags 13).
  static Shader* GetDefault();
  // At shut-down, before the device goes (and between tests): frees the
  // default object and parsed form.
  static void CleanupShaders();
  // Every shader gives back its parsed form, and with it the device objects
  // its passes made, while the device that made them is still there: at quit,
  // before the device goes.
  static void ReleaseAllParsedForms();

private:
  void DropParsedForm();
  // The users' queues follow the parsed form's.
  void RefreshUserQueues();

  GlazeKit::IntShader* m_Parsed = nullptr;
  GlazeKit::Pass* m_ShadowCaster = nullptr;
  GlazeKit::Pass* m_ShadowCollector = nullptr;
  LabeledString m_ScriptName;
  bool m_NeedsParse = false;
  IntrusiveList<Material> m_MaterialUsers;
};

// The built-in default shader's text.
extern const char kDefaultShaderText[];

template<class TransferFunction>
void Shader::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // The stored form is the text asset's; the reference walk also reports the
  // shaders this one depends on, so that collecting unused assets keeps them.
  if constexpr (TransferFunction::IsRemapReferences())
    WalkDependencies(transfer);
}
