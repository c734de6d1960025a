#pragma once
// MonoScript: the asset that names the managed class behind a script
// behaviour or a scriptable object (class name, namespace, assembly), with
// the execution order of its behaviours.
//
// At load it resolves the class through the script manager, classifies it
// (m_ScriptType) and builds the two tables every behaviour of the class
// shares: the instance methods by name, and the message method cache (the
// 20 common engine messages, then every registered message). Message methods
// whose signature the engine cannot call are left out with a script error
// (mode 0x804, the script as context, the script manager's id as identifier).
//
// From data it reads names and counts through the safe reader's checks; a
// name that finds no class, an abstract class or a class of neither managed
// base leaves the tables empty with m_ScriptType 4, 5 or 2.

#include <cstdint>
#include <vector>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/python/TextAsset.h"

class MessageIdentifier;

// Entries 0 to 19 of the message method cache; registered message n is at
// kScriptMessageCount + n.
enum ScriptMessage : int32_t
{
  kScriptUpdate = 0,
  kScriptLateUpdate,
  kScriptFixedUpdate,
  kScriptAwake,
  kScriptStart,
  kScriptMain,
  kScriptOnRenderObject,
  kScriptOnEnable,
  kScriptOnDisable,
  kScriptOnDisableInternal,
  kScriptCoroutineStart,
  kScriptCoroutineMain,
  kScriptOnRenderImage,
  kScriptOnDrawGizmos,
  kScriptOnGUI,
  kScriptOnValidate,
  kScriptOnSerializeNetworkView,
  kScriptOnNetworkInstantiate,
  kScriptOnDestroy,
  kScriptOnAudioFilterRead,
  kScriptMessageCount
};

// m_ScriptType values.
enum ScriptType : int32_t
{
  kScriptTypeNotResolved = -1,
  kScriptTypeMonoBehaviour = 0,
  kScriptTypeScriptableObject = 1,
  kScriptTypeNeither = 2,
  kScriptTypeClassNotFound = 4,
  kScriptTypeClassIsAbstract = 5
};

class MonoScript : public TextAsset
{
  BRIMO_OBJECT_CLASS(MonoScript, TextAsset, 115)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  typedef std::vector<MonoMethod*> MethodCache;

  MonoScript(MemLabelId label, ObjectCreationMode mode);
  ~MonoScript() override;

  void PostLoad(PostLoadMode mode) override;
  void ThreadAwake() override;
  LabeledString GetScriptName() const override { return m_ClassName; }

  // Namespace "." class name, or the class name alone.
  LabeledString GetScriptFullClassName() const;
  const LabeledString& GetScriptClassName() const { return m_ClassName; }
  const LabeledString& GetNameSpace() const { return m_Namespace; }
  const LabeledString& GetAssemblyName() const { return m_AssemblyName; }
  void SetScriptClassName(std::string_view name) { m_ClassName.assign(name.data(), name.size()); }
  void SetNameSpace(std::string_view name) { m_Namespace.assign(name.data(), name.size()); }
  void SetAssemblyName(std::string_view name) { m_AssemblyName.assign(name.data(), name.size()); }

  // The resolved managed class; null until resolved or when resolution failed.
  MonoClass* GetClass() const { return m_Class; }
  // Sets the class alone, without classifying it or building the tables.
  void SetClass(MonoClass* klass) { m_Class = klass; }
  int32_t GetScriptType() const { return m_ScriptType; }
  int32_t GetExecutionOrder() const { return m_ExecutionOrder; }
  void SetExecutionOrder(int32_t order) { m_ExecutionOrder = order; }
  uint32_t GetPropertiesHash() const { return m_PropertiesHash; }
  bool IsEditorScript() const { return m_IsEditorScript; }
  // Behaviours keep pointers to both tables.
  const MethodCache& GetMethodCache() const { return m_MethodCache; }
  const MethodNameMap& GetMethodsByName() const { return m_MethodsByName; }

  // Resolves the class by the stored names through the script manager and
  // rebuilds from it; false when no usable class came of it.
  bool Rebuild();
  bool RebuildFromClass(MonoClass* klass);
  // Takes the names from a managed class.
  void InitFromClass(MonoClass* klass);

private:
  // Stored version 1 and older named the assembly by an identifier.
  void UpgradeAssemblyIdentifier(const LabeledString& identifier);
  void FillMethodsByName(MonoClass* klass);
  void BuildMethodCache();

  int32_t m_ExecutionOrder;
  uint32_t m_PropertiesHash;
  MonoClass* m_Class;
  MethodCache m_MethodCache;
  MethodNameMap m_MethodsByName;
  LabeledString m_ClassName;
  LabeledString m_Namespace;
  LabeledString m_AssemblyName;
  int32_t m_ScriptType;
  bool m_IsEditorScript;
};

// A script asset made at run time for a managed class that has none: given a
// run-time instance id, registered with the script manager and rebuilt.
MonoScript* CreateMonoScriptForClass(MonoClass* klass);

// Networking installs it: called with each method of a resolved script class
// that carries the RPC attribute. Null (the default) registers nothing.
typedef void (*ScriptRPCRegistrationHook)(const char* methodName, MonoMethod* method);
void SetScriptRPCRegistrationHook(ScriptRPCRegistrationHook hook);

// The engine class id a managed class stands for: the first class up its
// bases in namespace BrimoEngine whose name is a registered engine class
// (ScriptableObject counts as MonoBehaviour, 114); -1 when none.
int32_t ScriptClassToClassId(MonoClass* klass);

// The registered-message rule: whether a script method may receive the
// message. A refusal is logged as a script error with the context object.
bool IsValidScriptMessageMethod(const MessageIdentifier& message, MonoMethod* method, int32_t contextInstanceID);

// Fills the script entries of the game-object scripting hooks (finding
// scripts by class name or class, their class and state, the managed class
// questions); the behaviour entries stay as they are. Removed again at
// runtime shut-down.
void InstallScriptAssetHooks();
void RemoveScriptAssetHooks();

template<class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
  // The text asset's own text is not part of a script's stored form.
  NamedObject::Transfer(transfer);
  transfer.DeclareVersion(4);
  // Stored fields the editor shows but does not let anyone edit.
  constexpr TransferMetaFlags kNotEditable = 0x10;
  transfer.TransferWithTypeString(m_ExecutionOrder, "m_ExecutionOrder", "SInt32", kNotEditable);
  transfer.TransferWithTypeString(m_PropertiesHash, "m_PropertiesHash", "UInt32", kNotEditable);
  transfer.Transfer(m_ClassName, "m_ClassName", kNotEditable);
  transfer.Align();
  transfer.Transfer(m_Namespace, "m_Namespace", kNotEditable);
  transfer.Align();
  transfer.Transfer(m_AssemblyName, "m_AssemblyName", kNotEditable);
  transfer.Align();
  if (transfer.IsSafeRead() && transfer.StoredVersionAtMost(1))
  {
    LabeledString identifier;
    transfer.Transfer(identifier, "m_AssemblyIdentifier");
    transfer.Align();
    UpgradeAssemblyIdentifier(identifier);
  }
  transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kMetaPlainData);
}
