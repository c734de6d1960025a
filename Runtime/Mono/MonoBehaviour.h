#pragma once
// MonoBehaviour: the component that carries one instance of a managed script
// class (or, without a game object, of a ScriptableObject class). It binds
// to its MonoScript, owns the managed instance, and turns the engine's object
// lifecycle into the script's message calls: Awake and OnEnable as it joins
// its managers, Start before the first update, the update calls from the
// behaviour lists, OnDisable and OnDestroy as it goes.
//
// "Bound" means a managed instance exists and its native pointer is still
// set. Script code can destroy the behaviour from inside any call, which
// clears that pointer, so every step after a script call tests binding again.
//
// Every script call passes an exception slot: a thrown exception is logged
// with the behaviour as context and the frame goes on. Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/LabeledString.h"

struct MessageData;
class AudioCustomFilter;

// What the audio code does as a behaviour with a script filter
// ("OnAudioFilterRead") joins or leaves its managers and as it goes; the
// audio classes fill it at start-up.
struct ScriptAudioFilterHooks
{
  void (*activeChanged)(AudioCustomFilter& filter, bool active) = nullptr;
  void (*release)(AudioCustomFilter* filter) = nullptr;
};
void SetScriptAudioFilterHooks(const ScriptAudioFilterHooks& hooks);

// The managed Collision for a contact record sent as a message parameter;
// the physics bindings install it. Without it scripts get null.
using ScriptCollisionConverter = MonoObject* (*)(const void* record);
void SetScriptCollisionConverter(ScriptCollisionConverter converter);

class MonoBehaviour : public Behaviour
{
  BRIMO_OBJECT_CLASS(MonoBehaviour, Behaviour, 114)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MonoBehaviour(MemLabelId label, ObjectCreationMode mode);
  ~MonoBehaviour() override;

  void PostLoad(PostLoadMode mode) override;
  const char* GetName() const override;
  void SetName(const char* name) override;
  uint32_t GetMessageFlags() override;
  void WillDestroy() override;
  void Deactivate(DeactivateOperation operation) override;

  void Update() override;
  void FixedUpdate() override;
  void LateUpdate() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // Gives the behaviour its script; a changed script rebuilds the instance
  // (outside the managers while it does). instance, when given, becomes the
  // managed object instead of a new one.
  void SetScript(PPtr<MonoScript> script, MonoObject* instance = nullptr);
  PPtr<MonoScript> GetScript() const { return m_Script; }
  MonoScript* GetScriptPtr() const;
  // Drops the managed object and re-reads the script's class; a usable class
  // and a null instance give a fresh managed object.
  void RecreateManagedInstance(MonoObject* instance);
  // Drops the managed object (the script manager's reload, before the old
  // classes go).
  void UnbindInstance() { Unbind(); }

  MonoObject* GetInstance() const;
  MonoClass* GetClass() const { return m_Class; }
  int32_t GetScriptType() const { return m_ScriptType; }
  bool IsBound() const;
  bool DidAwake() const { return m_DidAwake; }
  bool DidStart() const { return m_DidStart; }
  bool IsDestroying() const { return m_IsDestroying; }
  bool GetUseGUILayout() const { return m_UseGUILayout; }
  void SetUseGUILayout(bool use) { m_UseGUILayout = use; }
  LabeledString GetScriptClassName() const;
  LabeledString GetScriptFullClassName() const;

  // The cached method for a message index, or null.
  MonoMethod* GetMethod(int32_t index) const;
  MonoMethod* FindMethod(const char* name) const;

  void CallMethodIfActive(int32_t index);
  void CallMethod(MonoMethod* method);
  void CallAwake();
  // False when script code destroyed the behaviour meanwhile: the caller
  // must not touch it again.
  bool CallStart();
  void CallRenderObject();
  // Unbinds after cancelling this object's delayed calls (the script is going).
  void ReleaseScriptInstance();
  // Before the unloader deletes an unreferenced script object: its OnDisable.
  // Whether the instance is still bound afterwards.
  bool WillUnloadScriptObject();
  // Whether the unloader may delete this behaviour when nothing reached it.
  bool MayUnload() const;

  // The audio code's record of this behaviour's script filter, or null; the
  // behaviour owns it (released through the hooks as it goes).
  AudioCustomFilter* GetAudioCustomFilter() const { return m_AudioCustomFilter; }
  void SetAudioCustomFilter(AudioCustomFilter* filter) { m_AudioCustomFilter = filter; }

  // --- Message calls ---------------------------------------------------------
  static void HandleMessage(Object* receiver, int32_t messageID, MessageData& data);
  static bool HandlesMessage(Object* receiver, int32_t messageID, MessageData& data);
  // One argument matched to the method's parameter, with number conversions
  // and the reflection fallback; the exception goes to *exception.
  MonoObject* InvokeWithArgument(MonoMethod* method, MonoObject* argument, MonoObject** exception);
  // The call of Start, SendMessage and StartCoroutine by name: an exception is
  // logged; a returned enumerator becomes a coroutine. The coroutine record
  // when it waits for something, else null.
  Coroutine* CallMethodHandlingCoroutine(MonoMethod* method, MonoObject* argument);
  Coroutine* HandleCoroutineReturnValue(MonoMethod* method, MonoObject* returned);
  // The parameterless method of that name in the class or its bases; false
  // when there is none.
  bool CallMethodByName(const char* name);

  // OnGUI for one event; whether the event was used.
  bool DoGUI(MonoObject* event, bool layout, int32_t endLayoutType, int32_t endEditorWindow, int32_t setupInteger);
  MonoObject* GetGUIIDList();
  // The camera's filter callback: OnRenderImage(source, destination).
  static void RenderImageFilter(Behaviour* behaviour, Object* source, Object* destination);

  // Registers the catch-all message pair for class 114.
  static void InitializeClass();

  // --- Coroutines --------------------------------------------------------------
  // Runs the enumerator's first step at once; the record when the coroutine
  // waits for something afterwards, null when it ended (or could not start).
  Coroutine* CreateCoroutine(MonoObject* enumerator, MonoMethod* method);
  // StartCoroutine(IEnumerator) and StartCoroutine(name, value): a managed
  // Coroutine object, or null (logged) on an inactive game object, an
  // unknown method or a coroutine that ended in its first step.
  MonoObject* StartCoroutineManaged(MonoObject* enumerator);
  MonoObject* StartCoroutineManaged(const char* name, MonoObject* value);
  // Stops the queued coroutines that were started by that method name.
  void StopCoroutine(const char* name);
  void StopAllCoroutines();
  bool HasActiveCoroutines() const { return !m_ActiveCoroutines.empty(); }

  // --- Invoke: delayed calls of a method by name -------------------------------
  // False, queueing nothing, for a repeat rate that is neither 0 nor above
  // 0.00001 (the caller raises).
  bool ScheduleInvoke(const char* name, float time, float repeatRate);
  void CancelInvoke(const char* name);
  void CancelAllInvokes();
  bool IsInvoking(const char* name) const;
  bool IsInvokingAny() const;

private:
  void RebuildInstance(MonoObject* instance);
  // The managers of the libraries above (render manager, camera, GUI manager).
  void JoinRenderObjectList();
  void JoinCameraAndGUI();
  void LeaveCameraFilter();
  void CallUpdateMethod(int32_t index);
  void Unbind();
  void ReleaseGUIIDList();
  bool IsGameObjectActive() const;
  MonoObject* Invoke(MonoMethod* method, void** arguments);

  ScriptIDListRecord* m_GUIIDListState;
  AudioCustomFilter* m_AudioCustomFilter = nullptr;
  PPtr<MonoScript> m_Script;
  LabeledString m_Name;
  MonoClass* m_Class;
  const MonoScript::MethodCache* m_Methods;
  const MethodNameMap* m_MethodsByName;
  // Direct entries of Update, LateUpdate and FixedUpdate (void methods
  // without parameters), taken when binding; null where the generic invoke
  // serves.
  typedef void (*UpdateThunk)(MonoObject* instance, MonoException** exception);
  UpdateThunk m_UpdateThunks[3];
  ListNode<Behaviour> m_UpdateNode;
  ListNode<Behaviour> m_FixedUpdateNode;
  ListNode<Behaviour> m_LateUpdateNode;
  ListNode<Behaviour> m_GUINode;
  ListNode<Behaviour> m_OnRenderObjectNode;
  IntrusiveList<Coroutine> m_ActiveCoroutines;
  int32_t m_ScriptType;
  bool m_DidAwake;
  bool m_DidStart;
  bool m_UseGUILayout;
  bool m_IsDestroying;

public:
  // Transfer helper: the stored form reads the script reference, then binds.
  template<class TransferFunction>
  void TransferScriptReference(TransferFunction& transfer);
};

// The object for the id when it derives from MonoBehaviour; null otherwise
// and for 0.
MonoBehaviour* InstanceIDToMonoBehaviour(int32_t instanceID);

// Fills the behaviour entries of the game-object scripting hooks (a
// behaviour's script, destruction state, SetScript, instance class, the
// engine class of a class id, required components). Removed at shut-down.
void InstallBehaviourHooks();
void RemoveBehaviourHooks();

// Step 5 of the script manager's reload: every live behaviour drops its
// managed instance.
void UnbindAllBehaviours();
// A script asset is going: its behaviours drop their instances (and their
// pointers into its method tables).
void ReleaseBehavioursOfScript(int32_t scriptInstanceID);

template<class TransferFunction>
void MonoBehaviour::TransferScriptReference(TransferFunction& transfer)
{
  PPtr<MonoScript> script = m_Script;
  transfer.Transfer(script, "m_Script");
  if (transfer.IsReading() && !transfer.IsRemapReferences())
    SetScript(script);
  else
    m_Script = script;
}

template<class TransferFunction>
void MonoBehaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  TransferScriptReference(transfer);
  transfer.Transfer(m_Name, "m_Name");
  transfer.Align();
  // The script's own fields follow, read into the instance made for the
  // script just set; a missing script stores only the fixed part.
  if (MonoObject* instance = GetInstance())
    TransferScriptInstance(transfer, instance, m_Class);
}
