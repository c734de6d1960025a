#pragma once
// MonoScript: the asset that names one managed class of the game (class,
// namespace, assembly) and holds the class once the assemblies are loaded.
// This is the least the script manager's lookups need; the script asset's
// loading, rebuilding and message tables come with the script asset itself.
// The registry lists TextAsset as its base; until the text asset class joins
// the engine the C++ class sits on NamedObject, and its implementation is not
// provided to the registry.

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

class MonoScript : public NamedObject
{
  BRIMO_OBJECT_CLASS(MonoScript, NamedObject, 115)
public:
  MonoScript(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode), m_Class(nullptr) {}

  const LabeledString& GetScriptClassName() const { return m_ClassName; }
  const LabeledString& GetNameSpace() const { return m_Namespace; }
  const LabeledString& GetAssemblyName() const { return m_AssemblyName; }
  // The resolved managed class; null until resolved or when it is missing.
  MonoClass* GetClass() const { return m_Class; }

  void SetScriptClassName(std::string_view name) { m_ClassName.assign(name.data(), name.size()); }
  void SetNameSpace(std::string_view name) { m_Namespace.assign(name.data(), name.size()); }
  void SetAssemblyName(std::string_view name) { m_AssemblyName.assign(name.data(), name.size()); }
  void SetClass(MonoClass* klass) { m_Class = klass; }

private:
  LabeledString m_ClassName;
  LabeledString m_Namespace;
  LabeledString m_AssemblyName;
  MonoClass* m_Class;
};
