/*
 * Ties script assets to managed classes and works out which engine messages a class can receive.
 * Loading runs Rebuild, which finds the class by its stored names and hands it to
 * RebuildFromClass; that classifies the class, collects its instance methods by name, and only
 * then fills the message cache from that map, refusing methods with unsuitable signatures.
 * CreateMonoScriptForClass goes the other way, from a class to a new asset, and ends in the same
 * load path. The RPC hook is state shared by all scripts and is consulted during a rebuild. The
 * functions near the end answer the game-object code's questions about scripts once
 * InstallScriptAssetHooks has entered them in its hook table.
 */
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstring>

namespace
{
  // The abstract bit of the CLI type attributes, as mono_class_get_flags returns them. Interfaces
  // and C# static classes carry it too, so they are classified as abstract as well.
  constexpr uint32_t kClassAbstractFlag = 0x80;

  // One table; "Start" and "Main" occur twice (as plain call and as coroutine).
  const char* const kCommonMessageNames[kScriptMessageCount] = {
    "Update", "LateUpdate", "FixedUpdate", "Awake", "Start", "Main", "OnRenderObject", "OnEnable",
    "OnDisable", "OnDisableINTERNAL", "Start", "Main", "OnRenderImage", "OnDrawGizmos", "OnGUI",
    "OnValidate", "OnSerializeNetworkView", "OnNetworkInstantiate", "OnDestroy", "OnAudioFilterRead"};

  ScriptRPCRegistrationHook gRPCRegistrationHook = nullptr;

  // Falls back to identifier 0 when there is no manager, so it can be called at that stage too.
  // The file and line logged are those of this helper, not of the caller; the context id is what
  // leads back to the script.
  void LogScriptError(const LabeledString& text, int32_t contextInstanceID)
  {
    MonoManager* manager = GetMonoManager();
    LogMessageString(text, 0, __FILE__, __LINE__, kLogModeScriptError, contextInstanceID,
                     manager != nullptr ? manager->GetInstanceID() : 0);
  }

  // The first parameter's type; null for a method without parameters.
  MonoType* FirstParameterType(MonoMethod* method)
  {
    // A null iterator makes the runtime start at the first parameter, so a single call is enough
    // here.
    void* iterator = nullptr;
    return mono_signature_get_params(mono_method_signature(method), &iterator);
  }

  // An expected parameter: its class (null when the engine assembly lacks it)
  // and the name the refusal gives it.
  struct ExpectedParameter
  {
    MonoClass* klass;
    const char* name;
  };

  // Exact count, and each parameter the root object class or a subclass of
  // the expected class (interfaces included).
  bool CheckParameters(MonoMethod* method, const char* name, const ExpectedParameter* expected, int32_t count, int32_t contextInstanceID)
  {
    // The count is checked first, so the loop below can rely on the signature having exactly as
    // many parameters as the expected table has entries in use.
    if (int32_t(GetMethodParameterCount(method)) != count)
    {
      const LabeledString head = FormatString("Script error: %s.\n", name);
      LogScriptError(FormatString("%sThe function must have exactly %i parameters.\n%s", head.c_str(), count,
                                  "The function will be ignored."),
                     contextInstanceID);
      return false;
    }
    MonoClass* root = mono_get_object_class();
    // Kept outside the loop because the runtime advances it on each call; resetting it would
    // compare the first parameter against every expected entry.
    void* iterator = nullptr;
    for (int32_t i = 0; i < count; ++i)
    {
      MonoType* type = mono_signature_get_params(mono_method_signature(method), &iterator);
      MonoClass* parameter = type != nullptr ? mono_class_from_mono_type(type) : nullptr;
      // A parameter declared as the root object class fits in any position. When the expected
      // class is null, that is the only type that fits, so a missing engine class leads to a
      // refusal and not to a null class being passed to the runtime.
      const bool fits = parameter != nullptr &&
                        (parameter == root || (expected[i].klass != nullptr && mono_class_is_subclass_of(parameter, expected[i].klass, 1)));
      if (fits)
        continue;
      // One misfit lists the whole expected signature. For OnSerializeNetworkView with two
      // parameters, j = 0 adds "BitStream and " and j = 1 adds "NetworkMessageInfo.".
      LabeledString text = LabeledString("Script error: ") + name + ".\nThe function parameters have to be of type: ";
      for (int32_t j = 0; j < count; ++j)
      {
        text += expected[j].name;
        text += j + 1 < count ? " and " : ".";
      }
      text += "\nThe function will be ignored.";
      LogScriptError(text, contextInstanceID);
      return false;
    }
    return true;
  }

  // The rule of the common messages without a parameter table.
  MonoMethod* CheckPlainMessage(int32_t index, MonoMethod* method, const CommonScriptingClasses& classes, int32_t contextInstanceID)
  {
    const char* name = kCommonMessageNames[index];
    if (GetMethodParameterCount(method) != 0)
    {
      LogScriptError(LabeledString("Script error: ") + name + "() can not take parameters.", contextInstanceID);
      return nullptr;
    }
    if (!MethodReturnsIEnumerator(method, classes))
      return method;
    // Start and Main are looked up once for each of their two slots. A Start returning IEnumerator
    // is dropped silently for kScriptStart (4) and kept for kScriptCoroutineStart (10), so no
    // error is logged for the first. A Start that is no coroutine has already been returned above,
    // for both slots.
    switch (index)
    {
      case kScriptStart:
      case kScriptMain:
        return nullptr;
      case kScriptCoroutineStart:
      case kScriptCoroutineMain:
        return method;
      default:
        LogScriptError(LabeledString("Script error: ") + name + "() can not be a coroutine.", contextInstanceID);
        return nullptr;
    }
  }

  MonoMethod* CheckCommonMessage(int32_t index, MonoMethod* method, const CommonScriptingClasses& classes, int32_t contextInstanceID)
  {
    // The index selects both the name and the rule, so kCommonMessageNames must stay in the order
    // of the ScriptMessage enum. A null result leaves the message's cache slot empty.
    const char* name = kCommonMessageNames[index];
    switch (index)
    {
      case kScriptOnSerializeNetworkView:
      {
        const ExpectedParameter expected[] = {{classes.bitStream, "BitStream"}, {classes.networkMessageInfo, "NetworkMessageInfo"}};
        // The second parameter is optional. A method with one is checked against BitStream alone;
        // any other count, such as 0 or 3, is checked against 2 and refused with that number in
        // the error.
        const int32_t count = GetMethodParameterCount(method) == 1 ? 1 : 2;
        return CheckParameters(method, name, expected, count, contextInstanceID) ? method : nullptr;
      }
      case kScriptOnNetworkInstantiate:
      {
        const ExpectedParameter expected[] = {{classes.networkMessageInfo, "NetworkMessageInfo"}};
        return CheckParameters(method, name, expected, 1, contextInstanceID) ? method : nullptr;
      }
      case kScriptOnRenderImage:
      {
        const ExpectedParameter expected[] = {{classes.renderTexture, "RenderTexture"}, {classes.renderTexture, "RenderTexture"}};
        return CheckParameters(method, name, expected, 2, contextInstanceID) ? method : nullptr;
      }
      case kScriptOnAudioFilterRead:
      {
        // The expected class is built as a one-dimensional array of the runtime's single class,
        // that is float[], followed by the channel of type int.
        const ExpectedParameter expected[] = {{mono_array_class_get(mono_get_single_class(), 1), "Single[]"},
                                              {mono_get_int32_class(), "Int32"}};
        return CheckParameters(method, name, expected, 2, contextInstanceID) ? method : nullptr;
      }
      default:
        return CheckPlainMessage(index, method, classes, contextInstanceID);
    }
  }

  MonoMethod* FindByName(const MethodNameMap& map, const char* name)
  {
    MethodNameMap::const_iterator it = map.find(name);
    return it != map.end() ? it->second : nullptr;
  }
}

// The script type stays at "not resolved" until the first rebuild, which sets it on each of its
// paths, so that value means no rebuild has run yet.
MonoScript::MonoScript(MemLabelId label, ObjectCreationMode mode)
  : TextAsset(label, mode),
    m_ExecutionOrder(0),
    m_PropertiesHash(0),
    m_Class(nullptr),
    m_ScriptType(kScriptTypeNotResolved),
    m_IsEditorScript(false)
{
}

MonoScript::~MonoScript()
{
  // Behaviours of this script point into its method tables.
  ReleaseBehavioursOfScript(GetInstanceID());
  ClearMethodNameMap(m_MethodsByName);
}

void MonoScript::PostLoad(PostLoadMode mode)
{
  // The base class finishes its own load first; the rebuild then works on a script whose base part
  // is ready.
  Super::PostLoad(mode);
  // A threaded load rebuilt in ThreadAwake already.
  if ((mode & 2) == 0)
    Rebuild();
}

void MonoScript::ThreadAwake()
{
  // Does the rebuild for the load mode in which bit 2 is set and PostLoad leaves it out. Changing
  // one of the two conditions without the other would rebuild twice or not at all.
  Super::ThreadAwake();
  Rebuild();
}

LabeledString MonoScript::GetScriptFullClassName() const
{
  if (m_Namespace.empty())
    return m_ClassName;
  return m_Namespace + "." + m_ClassName;
}

void MonoScript::UpgradeAssemblyIdentifier(const LabeledString& identifier)
{
  // The two special identifiers stand for the engine's own assemblies and also set the namespace.
  // Any other one becomes part of a file name and leaves the namespace alone: "CSharp" gives
  // "Assembly - CSharp.dll".
  if (identifier == "Brimo Engine Special")
  {
    m_AssemblyName = "BrimoEngine.dll";
    m_Namespace = "BrimoEngine";
  }
  else if (identifier == "Brimo Editor Special")
  {
    m_AssemblyName = "BrimoEditor.dll";
    m_Namespace = "BrimoEditor";
  }
  else
  {
    m_AssemblyName = "Assembly - " + identifier + ".dll";
  }
}

bool MonoScript::Rebuild()
{
  MonoManager* manager = GetMonoManager();
  MonoClass* klass = nullptr;
  if (manager != nullptr)
  {
    // Copies: the lookup may log, and nothing it calls may change the names under it.
    const LabeledString className = GetScriptName();
    const LabeledString nameSpace = m_Namespace;
    const LabeledString assemblyName = m_AssemblyName;
    klass = manager->GetMonoClassInAssembly(className.c_str(), nameSpace.c_str(), assemblyName.c_str());
  }
  // Runs even without a manager or a match: the null class then resets the class and message cache
  // and records kScriptTypeClassNotFound.
  return RebuildFromClass(klass);
}

bool MonoScript::RebuildFromClass(MonoClass* klass)
{
  // Cleared before any test, so the early returns below leave neither a class nor message methods
  // from an earlier rebuild.
  m_Class = nullptr;
  m_MethodCache.clear();
  if (klass == nullptr)
  {
    m_ScriptType = kScriptTypeClassNotFound;
    return false;
  }
  if ((mono_class_get_flags(klass) & kClassAbstractFlag) != 0)
  {
    m_ScriptType = kScriptTypeClassIsAbstract;
    return false;
  }

  // Set before the classification because BuildMethodCache reads it; the branch for an unsuitable
  // class takes it back.
  m_Class = klass;
  MonoManager* manager = GetMonoManager();
  const CommonScriptingClasses* classes = manager != nullptr ? &manager->GetCommonClasses() : nullptr;
  MonoClass* behaviourClass = classes != nullptr ? classes->monoBehaviour : nullptr;
  MonoClass* scriptableClass = classes != nullptr ? classes->scriptableObject : nullptr;
  // The last argument, 0, leaves interfaces out of the test, so only real inheritance counts.
  // Without a manager both base classes are null and the class ends up as kScriptTypeNeither.
  if (behaviourClass != nullptr && mono_class_is_subclass_of(klass, behaviourClass, 0))
    m_ScriptType = kScriptTypeMonoBehaviour;
  else if (scriptableClass != nullptr && mono_class_is_subclass_of(klass, scriptableClass, 0))
    m_ScriptType = kScriptTypeScriptableObject;
  else
  {
    // No behaviour or scriptable object can be made of it: nothing keeps it.
    m_Class = nullptr;
    m_ScriptType = kScriptTypeNeither;
    return false;
  }

  // Has to precede both the RPC registration and BuildMethodCache, since both read the map it
  // fills.
  FillMethodsByName(klass);
  // No null test is needed for the classes pointer: getting here means one of its base classes
  // matched.
  if (gRPCRegistrationHook != nullptr && classes->rpc != nullptr)
  {
    for (const auto& entry : m_MethodsByName)
    {
      if (MethodHasAttribute(entry.second, classes->rpc))
        gRPCRegistrationHook(entry.first, entry.second);
    }
  }
  BuildMethodCache();
  return true;
}

void MonoScript::FillMethodsByName(MonoClass* klass)
{
  // Empties the map first, so a rebuild with another class does not keep methods of the former
  // one.
  ClearMethodNameMap(m_MethodsByName);
  // The manager is used unchecked, as RebuildFromClass calls this only after matching a base class
  // obtained from it. The walk stops before MonoBehaviour, so that class's own methods are not
  // collected; for a scriptable object it never meets MonoBehaviour and runs up to the root class.
  MonoClass* behaviourClass = GetMonoManager()->GetCommonClasses().monoBehaviour;
  // A derived class's method comes first and hides a base method of its name.
  for (MonoClass* current = klass; current != nullptr && current != behaviourClass; current = mono_class_get_parent(current))
  {
    void* iterator = nullptr;
    while (MonoMethod* method = mono_class_get_methods(current, &iterator))
    {
      // Static methods are left out, as are methods whose signature the runtime cannot supply, so
      // a static Update is never found as a message.
      MonoMethodSignature* signature = mono_method_signature(method);
      if (signature != nullptr && mono_signature_is_instance(signature))
        InsertMethodName(m_MethodsByName, mono_method_get_name(method), method);
    }
  }
}

void MonoScript::BuildMethodCache()
{
  const MessageHandler& handler = GetMessageHandler();
  const size_t registered = handler.GetMessageCount();
  // Replaces the whole cache with null slots. With 3 registered messages it has 20 + 3 = 23 slots,
  // and registered message 2 sits at 22. A slot that stays null means the class does not receive
  // that message.
  m_MethodCache.assign(kScriptMessageCount + registered, nullptr);
  const CommonScriptingClasses& classes = GetMonoManager()->GetCommonClasses();
  const int32_t context = GetInstanceID();

  for (int32_t i = 0; i < kScriptMessageCount; ++i)
  {
    MonoMethod* method = m_Class != nullptr ? FindByName(m_MethodsByName, kCommonMessageNames[i]) : nullptr;
    if (method != nullptr)
      m_MethodCache[i] = CheckCommonMessage(i, method, classes, context);
  }

  for (size_t n = 0; n < registered; ++n)
  {
    const MessageIdentifier message = handler.GetMessageIdentifier(int32_t(n));
    // Skipped messages still own their slot, which stays null; compacting the list would shift the
    // numbers that later messages are found by.
    if (!message.HasOption(kMessageSendToScripts) || message.messageName == nullptr)
      continue;
    MonoMethod* method = FindByName(m_MethodsByName, message.messageName);
    // The message's own parameter rule decides here, and the check logs the reason itself when it
    // refuses, so nothing more is reported.
    if (method != nullptr && IsValidScriptMessageMethod(message, method, context))
      m_MethodCache[kScriptMessageCount + n] = method;
  }
}

void MonoScript::InitFromClass(MonoClass* klass)
{
  if (klass == nullptr)
    return;
  m_ClassName = mono_class_get_name(klass);
  m_Namespace = mono_class_get_namespace(klass);
  MonoAssembly* assembly = mono_image_get_assembly(mono_class_get_image(klass));
  // The function itself is tested as well as the assembly, because this entry point may be absent
  // from the loaded runtime. Without a name, m_AssemblyName keeps its previous value.
  MonoAssemblyName* name = assembly != nullptr && mono_assembly_get_name != nullptr ? mono_assembly_get_name(assembly) : nullptr;
  if (name != nullptr)
  {
    char* text = mono_stringify_assembly_name(name);
    if (text != nullptr)
      m_AssemblyName = text;
    // The text was allocated by the runtime for the caller, so it is released with the runtime's
    // own function once copied; g_free accepts null.
    g_free(text);
  }
  m_PropertiesHash = 0;
  m_IsEditorScript = false;
}

MonoScript* CreateMonoScriptForClass(MonoClass* klass)
{
  MonoManager* manager = GetMonoManager();
  if (klass == nullptr || manager == nullptr)
    return nullptr;
  MonoScript* script = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemScriptManager, kCreateObjectDefault));
  if (script == nullptr)
    return nullptr;
  // The order matters from here on: the instance id must exist before anything logs with it as
  // context, and the names must be filled in before PostLoad, whose rebuild finds the class by
  // them.
  AssignInstanceId(script);
  script->Reset();
  script->InitFromClass(klass);
  manager->RegisterScript(script);
  script->PostLoad(kPostLoadCreated);
  // Returned whatever the rebuild made of the class, so a caller that needs a usable class has to
  // look at GetClass or GetScriptType.
  return script;
}

void SetScriptRPCRegistrationHook(ScriptRPCRegistrationHook hook)
{
  // Takes effect for scripts rebuilt from now on; methods of scripts resolved earlier are not
  // reported to a newly set hook.
  gRPCRegistrationHook = hook;
}

int32_t ScriptClassToClassId(MonoClass* klass)
{
  // A null class skips the loop and gives -1. For a game class Enemy derived from MonoBehaviour,
  // Enemy is passed over for its namespace, and the next step up finds MonoBehaviour, 114.
  for (MonoClass* current = klass; current != nullptr; current = mono_class_get_parent(current))
  {
    if (strcmp(mono_class_get_namespace(current), "BrimoEngine") != 0)
      continue;
    const char* name = mono_class_get_name(current);
    if (strcmp(name, "ScriptableObject") == 0)
      return kMonoBehaviourClassID;
    // An engine class whose name is not registered does not end the search; the walk goes on to
    // its base.
    const int32_t classID = ClassIdFromName(name);
    if (classID != -1)
      return classID;
  }
  return -1;
}

bool IsValidScriptMessageMethod(const MessageIdentifier& message, MonoMethod* method, int32_t contextInstanceID)
{
  const char* name = message.messageName != nullptr ? message.messageName : "";
  const int32_t count = int32_t(GetMethodParameterCount(method));
  if (count > 1)
  {
    LogScriptError(LabeledString("Script error: ") + name + "\nThe message must have 0 or 1 parameters.\nThe message will be ignored.",
                   contextInstanceID);
    return false;
  }
  // A method may ignore what a message carries, so having no parameter is valid for every kind.
  if (count == 0)
    return true;
  // Either one of the special parameter codes, an engine class id, or -1 when the type is given
  // only by parameterTypeName.
  const int32_t kind = message.parameterKind;
  if (kind == kMessageNoParameter)
  {
    LogScriptError(LabeledString("Script error: ") + name + "\nThe message may not have any parameters.\nThe message will be ignored.",
                   contextInstanceID);
    return false;
  }

  MonoType* type = FirstParameterType(method);
  MonoClass* parameter = type != nullptr ? mono_class_from_mono_type(type) : nullptr;
  const int32_t typeCode = type != nullptr ? mono_type_get_type(type) : 0;
  MonoManager* manager = GetMonoManager();
  MonoClass* named = manager != nullptr && message.parameterTypeName != nullptr
                       ? manager->FindEngineClass(message.parameterTypeName, true) : nullptr;
  MonoClass* collision = manager != nullptr ? manager->GetCommonClasses().collision : nullptr;
  // Collision and name-only kinds are no class ids, so the lookup is skipped for them and -1 keeps
  // the derivation test below from running.
  const int32_t parameterClassID = kind != kMessageParameterCollision && kind != -1 ? ScriptClassToClassId(parameter) : -1;

  // Any single match is enough. Name-only kinds can match only through the first line, so even a
  // root object parameter is refused for them, while it is accepted for the other kinds that get
  // this far. Managed-object messages accept every parameter type. Bool, int and float are
  // compared by the runtime's type code, so a float parameter does not receive an int message.
  const bool accepted =
    (named != nullptr && named == parameter) ||
    (kind != -1 && parameter == mono_get_object_class()) ||
    (kind == kMessageParameterCollision && parameter != nullptr && parameter == collision) ||
    (parameterClassID != -1 && Object::IsClassDerivedFrom(parameterClassID, kind)) ||
    kind == kMessageParameterManagedObject ||
    (typeCode == kMonoTypeBoolean && kind == kMessageParameterBool) ||
    (typeCode == kMonoTypeInt32 && kind == kMessageParameterInt) ||
    (typeCode == kMonoTypeSingle && kind == kMessageParameterFloat);
  if (accepted)
    return true;

  // Built only for the refusal, with the name taken from the same source that decided the kind:
  // the fixed Collision type, the message's type name, or the engine class id.
  LabeledString expected;
  if (kind == kMessageParameterCollision)
    expected = "Collision";
  else if (kind == -1)
    expected = message.parameterTypeName != nullptr ? message.parameterTypeName : "";
  else
    expected = ClassNameFromId(kind);
  LogScriptError(LabeledString("Script error: ") + name + "\nThis message parameter has to be of type: " + expected +
                   "\nThe message will be ignored.",
                 contextInstanceID);
  return false;
}

// --- Game-object scripting hooks ---------------------------------------------

namespace
{
  MonoScript* AsScript(Object* object)
  {
    // The hooks are handed plain objects, so the class is checked before the cast; null and
    // objects of other classes both come back as null.
    return object != nullptr && object->IsDerivedFrom(MonoScript::kClassID) ? static_cast<MonoScript*>(object) : nullptr;
  }

  // The two pointer types name the same runtime class, so these casts only change the static type
  // at the border to the hook table.
  MonoClass* AsMonoClass(ScriptingClassPtr klass) { return reinterpret_cast<MonoClass*>(klass); }
  ScriptingClassPtr AsScriptingClass(MonoClass* klass) { return reinterpret_cast<ScriptingClassPtr>(klass); }

  Object* FindScriptByClassNameHook(const char* className)
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && className != nullptr ? manager->FindScriptByClassName(className) : nullptr;
  }

  Object* FindScriptForClassHook(ScriptingClassPtr klass)
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr && klass != nullptr ? manager->FindScriptForClass(AsMonoClass(klass)) : nullptr;
  }

  // The states are the script types: not resolved yet, a missing or abstract
  // class, or a class a behaviour cannot be made of.
  int32_t GetScriptClassStateHook(Object* object)
  {
    const MonoScript* script = AsScript(object);
    // The script type is passed on as a plain number, so the states known to the hook's callers
    // must keep matching ScriptType, for example 4 for a missing class and 5 for an abstract one.
    return script != nullptr ? script->GetScriptType() : kScriptClassOk;
  }

  bool IsEditorScriptHook(Object* object)
  {
    const MonoScript* script = AsScript(object);
    return script != nullptr && script->IsEditorScript();
  }

  ScriptingClassPtr GetScriptClassHook(Object* object)
  {
    const MonoScript* script = AsScript(object);
    return script != nullptr ? AsScriptingClass(script->GetClass()) : nullptr;
  }

  // The text lives until the next call on this thread.
  const char* GetScriptFullClassNameHook(Object* object)
  {
    thread_local LabeledString name;
    const MonoScript* script = AsScript(object);
    // Anything that is not a script yields an empty text, so the returned pointer is never null.
    name = script != nullptr ? script->GetScriptFullClassName() : LabeledString();
    return name.c_str();
  }

  const char* GetClassNamespaceHook(ScriptingClassPtr klass) { return mono_class_get_namespace(AsMonoClass(klass)); }
  const char* GetClassNameHook(ScriptingClassPtr klass) { return mono_class_get_name(AsMonoClass(klass)); }
  uint32_t GetClassFlagsHook(ScriptingClassPtr klass) { return mono_class_get_flags(AsMonoClass(klass)); }

  bool IsGenericClassHook(ScriptingClassPtr klass)
  {
    MonoClass* monoClass = AsMonoClass(klass);
    // Covers both the open definition, such as List<T>, and a constructed type, such as List<int>.
    // Each runtime function is tested first because it may be absent; with neither present the
    // answer is false.
    return (mono_class_is_generic != nullptr && mono_class_is_generic(monoClass)) ||
           (mono_class_is_inflated != nullptr && mono_class_is_inflated(monoClass));
  }

  bool IsSubclassOfHook(ScriptingClassPtr klass, ScriptingClassPtr parent)
  {
    // A class counts as its own subclass here. The last argument, 1, includes interfaces, unlike
    // the base class tests in RebuildFromClass.
    return klass == parent || mono_class_is_subclass_of(AsMonoClass(klass), AsMonoClass(parent), 1);
  }
}

void InstallScriptAssetHooks()
{
  // Works on a local copy of the current table, so entries set by others survive, and nothing
  // changes until the copy is written back at the end.
  GameObjectScriptingHooks hooks = GetGameObjectScriptingHooks();
  hooks.findScriptByClassName = &FindScriptByClassNameHook;
  hooks.findScriptForClass = &FindScriptForClassHook;
  hooks.getScriptClassState = &GetScriptClassStateHook;
  hooks.isEditorScript = &IsEditorScriptHook;
  hooks.getScriptClass = &GetScriptClassHook;
  hooks.getScriptFullClassName = &GetScriptFullClassNameHook;
  hooks.getClassNamespace = &GetClassNamespaceHook;
  hooks.getClassName = &GetClassNameHook;
  hooks.isGenericClass = &IsGenericClassHook;
  hooks.getClassFlags = &GetClassFlagsHook;
  hooks.isSubclassOf = &IsSubclassOfHook;
  SetGameObjectScriptingHooks(hooks);
}

void RemoveScriptAssetHooks()
{
  // Must clear exactly the entries that InstallScriptAssetHooks sets. One added there but not here
  // would stay callable after removal and could reach into the managed runtime after its
  // shut-down.
  GameObjectScriptingHooks hooks = GetGameObjectScriptingHooks();
  hooks.findScriptByClassName = nullptr;
  hooks.findScriptForClass = nullptr;
  hooks.getScriptClassState = nullptr;
  hooks.isEditorScript = nullptr;
  hooks.getScriptClass = nullptr;
  hooks.getScriptFullClassName = nullptr;
  hooks.getClassNamespace = nullptr;
  hooks.getClassName = nullptr;
  hooks.isGenericClass = nullptr;
  hooks.getClassFlags = nullptr;
  hooks.isSubclassOf = nullptr;
  SetGameObjectScriptingHooks(hooks);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MonoScript)
