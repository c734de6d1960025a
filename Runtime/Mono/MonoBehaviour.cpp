/*
 * Ties a native behaviour to its managed script instance and forwards engine events to the
 * script's methods. RebuildInstance creates or adopts the instance and borrows the script's method
 * tables; PostLoad and JoinManagers then wake it and enter it in the update, render and GUI lists,
 * whose calls come back through CallUpdateMethod, DoGUI or HandleMessage. LeaveManagers and Unbind
 * undo those steps. Script code may destroy or unbind its behaviour in the middle of a call, so
 * methods read the instance id beforehand and test Survived or IsBound before they go on.
 * Coroutines and named invokes are queued under the same id.
 */
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Serialize/PersistentManager.h"
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/BehaviourManagerHooks.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
  // Awake is due long before anything queued in the same frame, Start just
  // before: every Awake of a frame runs before every Start of it.
  constexpr float kAwakeDelay = -1000.0f;
  constexpr float kStartDelay = -10.0f;
  constexpr int32_t kStartupCallModes = kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame;
  // The GUI's "used" event type.
  constexpr int32_t kEventTypeUsed = 12;
  // Image filters join the camera of the behaviour's game object.

  MonoObject* AsMono(ScriptingObjectPtr object) { return reinterpret_cast<MonoObject*>(object); }

  void DelayedAwake(Object* object, void*) { static_cast<MonoBehaviour*>(object)->CallAwake(); }
  void DelayedStart(Object* object, void*) { static_cast<MonoBehaviour*>(object)->CallStart(); }

  void CancelCall(int32_t instanceID, DelayedCallFunction* call)
  {
    if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
      manager->CancelDelayedCall(instanceID, call);
  }

  // Null for a method without parameters; HandleMessage then skips its type check.
  MonoClass* FirstParameterClass(MonoMethod* method)
  {
    void* iterator = nullptr;
    MonoType* parameter = mono_signature_get_params(mono_method_signature(method), &iterator);
    return parameter != nullptr ? mono_class_from_mono_type(parameter) : nullptr;
  }

  // The GUI's event type after a pass, through the Event's "type" property
  // when the engine assembly has one; without it no event counts as used.
  bool IsEventUsed(MonoObject* event)
  {
    if (event == nullptr)
      return false;
    MonoProperty* property = mono_class_get_property_from_name(mono_object_get_class(event), "type");
    MonoMethod* getter = property != nullptr ? mono_property_get_get_method(property) : nullptr;
    if (getter == nullptr)
      return false;
    MonoObject* exception = nullptr;
    MonoObject* boxed = mono_runtime_invoke(getter, event, nullptr, &exception);
    if (exception != nullptr || boxed == nullptr)
      return false;
    // The boxed enum is read as its 32-bit value, so a getter result of 12 means the event was
    // consumed.
    return *static_cast<int32_t*>(mono_object_unbox(boxed)) == kEventTypeUsed;
  }

  // The runtime's direct entry for a void method without parameters, or null
  // (the generic invoke then serves): called as entry(instance, &exception).
  void* DirectEntry(MonoMethod* method)
  {
    constexpr int32_t kMonoTypeVoid = 0x01;
    // The entry point is an optional runtime function and may be null. Methods with parameters or
    // a return value are refused because the thunk is called with just the instance and an
    // exception slot.
    if (method == nullptr || mono_method_get_unmanaged_thunk == nullptr || GetMethodParameterCount(method) != 0)
      return nullptr;
    MonoType* returned = mono_signature_get_return_type(mono_method_signature(method));
    if (returned == nullptr || mono_type_get_type(returned) != kMonoTypeVoid)
      return nullptr;
    return mono_method_get_unmanaged_thunk(method);
  }

  // Script code can destroy the behaviour it was called on, so after every
  // call into it the behaviour is looked up again by its id before anything
  // of it is touched; self is only compared, never read. A behaviour being
  // read on the loading thread is not in the object table yet, and nothing
  // there can destroy it: off the main thread it counts as alive.
  bool Survived(const MonoBehaviour* self, int32_t instanceID)
  {
    return !CurrentThreadIsMainThread() || FindObjectById(instanceID) == self;
  }

  // Loads the script object when it is not in memory yet, so a call can do file work. An object of
  // another class behind the id gives null instead of a wrong cast.
  MonoScript* ResolveScript(int32_t instanceID)
  {
    if (instanceID == 0)
      return nullptr;
    Object* object = FindObjectById(instanceID);
    if (object == nullptr)
      object = LoadObjectById(instanceID);
    return object != nullptr && object->IsDerivedFrom(MonoScript::kClassID) ? static_cast<MonoScript*>(object) : nullptr;
  }
}

MonoBehaviour::MonoBehaviour(MemLabelId label, ObjectCreationMode mode)
  : Behaviour(label, mode),
    m_GUIIDListState(nullptr),
    m_Class(nullptr),
    m_Methods(nullptr),
    m_MethodsByName(nullptr),
    m_UpdateThunks{},
    m_UpdateNode(this),
    m_FixedUpdateNode(this),
    m_LateUpdateNode(this),
    m_GUINode(this),
    m_OnRenderObjectNode(this),
    m_ScriptType(kScriptTypeNotResolved),
    m_DidAwake(false),
    m_DidStart(false),
    m_UseGUILayout(true),
    m_IsDestroying(false)
{
}

namespace
{
// A function-local static is built on first use, so the hooks can be set or read regardless of the
// order in which globals are initialised.
ScriptAudioFilterHooks& AudioFilterHooks()
{
  static ScriptAudioFilterHooks hooks;
  return hooks;
}
} // namespace

void SetScriptAudioFilterHooks(const ScriptAudioFilterHooks& hooks)
{
  AudioFilterHooks() = hooks;
}

namespace
{
// Relaxed order is enough because just the pointer itself is exchanged; no other data is published
// along with it.
std::atomic<ScriptCollisionConverter> gScriptCollisionConverter{nullptr};
}

void SetScriptCollisionConverter(ScriptCollisionConverter converter)
{
  gScriptCollisionConverter.store(converter, std::memory_order_relaxed);
}

MonoBehaviour::~MonoBehaviour()
{
  // The filter is released before Unbind, while the behaviour still has its instance and methods.
  if (m_AudioCustomFilter != nullptr && AudioFilterHooks().release != nullptr)
    AudioFilterHooks().release(m_AudioCustomFilter);
  m_AudioCustomFilter = nullptr;
  {
    ObjectTableAutoLock lock;
    // Clears the managed object's pointer to this behaviour, so an instance that scripts still
    // hold does not refer to freed memory.
    Unbind();
    StopAllCoroutines();
  }
  // Unbind gives up just the managed ID list; the native record behind it is kept across rebinding
  // and is deleted here.
  if (m_GUIIDListState != nullptr)
  {
    FreeScriptWrapperHandle(m_GUIIDListState);
    BRIMO_DELETE(m_GUIIDListState, kMemBaseObject);
  }
  m_UpdateNode.RemoveFromList();
  m_FixedUpdateNode.RemoveFromList();
  m_LateUpdateNode.RemoveFromList();
  m_GUINode.RemoveFromList();
  m_OnRenderObjectNode.RemoveFromList();
}

// --- Binding -------------------------------------------------------------------------

MonoScript* MonoBehaviour::GetScriptPtr() const
{
  return ResolveScript(m_Script.GetInstanceID());
}

MonoObject* MonoBehaviour::GetInstance() const
{
  return AsMono(GetCachedScriptObject());
}

// An instance can be present and yet cut off from its native object, which its cached pointer
// shows. Code that has just run script code asks this rather than GetInstance alone.
bool MonoBehaviour::IsBound() const
{
  MonoObject* instance = GetInstance();
  return instance != nullptr && GetWrapperCachedPtr(instance) != nullptr;
}

LabeledString MonoBehaviour::GetScriptClassName() const
{
  MonoScript* script = GetScriptPtr();
  return script != nullptr ? script->GetScriptName() : LabeledString();
}

LabeledString MonoBehaviour::GetScriptFullClassName() const
{
  MonoScript* script = GetScriptPtr();
  return script != nullptr ? script->GetScriptFullClassName() : LabeledString();
}

MonoMethod* MonoBehaviour::GetMethod(int32_t index) const
{
  // The table belongs to the script and is borrowed. An unbound behaviour or an index outside the
  // table gives null, so callers can ask for optional callbacks without checks of their own.
  if (m_Methods == nullptr || index < 0 || size_t(index) >= m_Methods->size())
    return nullptr;
  return (*m_Methods)[size_t(index)];
}

MonoMethod* MonoBehaviour::FindMethod(const char* name) const
{
  if (m_MethodsByName == nullptr || GetInstance() == nullptr || name == nullptr)
    return nullptr;
  auto it = m_MethodsByName->find(name);
  return it != m_MethodsByName->end() ? it->second : nullptr;
}

void MonoBehaviour::SetScript(PPtr<MonoScript> script, MonoObject* instance)
{
  if (script == m_Script)
  {
    if (script.IsNull())
      WarningStringObject("The referenced script on this Behaviour is missing!", GetInstanceID());
    return;
  }
  m_Script = script;
  const int32_t id = GetInstanceID();
  const bool wasAdded = IsAddedToManager();
  // The behaviour leaves its managers while the old methods are still bound, because LeaveManagers
  // needs them to call OnDisable and to find the camera filter. After the rebuild, PostLoad enters
  // it again with the new script's methods.
  if (wasAdded)
    Behaviour::Deactivate(kDeactivateNormal);
  // OnDisable of the old script may have destroyed this behaviour, so nothing of it is touched
  // before this test; the same holds after the new constructor ran.
  if (!Survived(this, id))
    return;
  RebuildInstance(instance);
  if (wasAdded && Survived(this, id))
    Behaviour::PostLoad(kPostLoadDefault);
}

void MonoBehaviour::RecreateManagedInstance(MonoObject* instance)
{
  RebuildInstance(instance);
}

void MonoBehaviour::ReleaseGUIIDList()
{
  if (m_GUIIDListState != nullptr)
    FreeScriptWrapperHandle(m_GUIIDListState);
}

// Puts the behaviour back into the state it had before binding. The managed side is cut first,
// then the notification goes out, then the borrowed method tables and thunks are dropped;
// GetMethod and GetInstance return null afterwards, which makes the call paths do nothing. It also
// works without an instance, as RebuildInstance relies on.
void MonoBehaviour::Unbind()
{
  if (MonoObject* instance = GetInstance())
  {
    SetWrapperInstanceID(instance, 0);
    SetWrapperCachedPtr(instance, nullptr);
    SetCachedScriptObject(nullptr);
    // Whoever holds addresses inside the instance (animation bindings) lets
    // go of them as for a destroyed component.
    PostNotification(kOnDestroyedComponent, this);
  }
  ReleaseGUIIDList();
  m_Class = nullptr;
  m_Methods = nullptr;
  m_MethodsByName = nullptr;
  std::fill(std::begin(m_UpdateThunks), std::end(m_UpdateThunks), nullptr);
  m_ScriptType = kScriptTypeNotResolved;
}

// Binds in a fixed order: drop the old instance, ask the script for its class and type, warn if
// the type cannot be used, connect an instance, and publish the method tables last. On an early
// return the behaviour stays unbound.
void MonoBehaviour::RebuildInstance(MonoObject* instance)
{
  Unbind();

  MonoScript* script = GetScriptPtr();
  int32_t type = kScriptTypeNotResolved;
  if (script != nullptr)
  {
    m_Class = script->GetClass();
    type = script->GetScriptType();
  }

  const int32_t id = GetInstanceID();
  if (script == nullptr)
    WarningStringObject("The referenced script on this Behaviour is missing!", id);
  else if (type == kScriptTypeClassNotFound)
    WarningStringObject(FormatString("The class defined in script file named '%s' does not match the file name!", script->GetName()).c_str(), id);
  else if (type == kScriptTypeNeither)
    WarningStringObject(FormatString("The class defined in the script file named '%s' is not derived from MonoBehaviour or ScriptableObject!",
                                     script->GetName()).c_str(), id);
  else if (type == kScriptTypeClassIsAbstract)
    WarningStringObject(FormatString("The class in script file named '%s' is abstract. Change script to be not abstract!",
                                     script->GetScriptClassName().c_str()).c_str(), id);
  else if (type == kScriptTypeNotResolved)
    WarningStringObject(FormatString("The class in script file named '%s' is not yet initialized!", script->GetScriptClassName().c_str()).c_str(), id);

  m_ScriptType = type;
  // For an unusable class m_ScriptType keeps the reason, while m_Class is cleared so that no
  // instance can be made from it.
  if (type != kScriptTypeMonoBehaviour && type != kScriptTypeScriptableObject)
  {
    m_Class = nullptr;
    return;
  }

  // A supplied instance is just connected; the constructor runs here for one created below.
  if (instance != nullptr)
  {
    ConnectScriptObject(instance, this);
  }
  else
  {
    MonoObject* created = MonoManager::NewScriptObject(m_Class);
    if (created == nullptr)
    {
      WarningStringObject(FormatString("The script behaviour '%s' could not be instantiated!", script->GetScriptClassName().c_str()).c_str(), id);
      m_Class = nullptr;
      m_ScriptType = kScriptTypeNotResolved;
      return;
    }
    // Connected before the constructor runs, so that script code in the constructor or in field
    // initialisers already finds its native object.
    ConnectScriptObject(created, this);
    MonoObject* exception = nullptr;
    RunDefaultConstructor(created, &exception);
    if (exception != nullptr)
      LogManagedException(exception, id, "");
    // The constructor is script code too and may have destroyed this behaviour.
    if (!Survived(this, id))
      return;
  }
  // Set after the constructor, so GetMethod finds no callback while the instance is half built.
  // Both tables belong to the script object and are valid as long as it is.
  m_Methods = &script->GetMethodCache();
  m_MethodsByName = &script->GetMethodsByName();
  // These three are called most often and get a direct entry. CallUpdateMethod indexes the thunk
  // array with values up to kScriptFixedUpdate, so the three indices must not lie above it.
  for (int32_t index : {kScriptUpdate, kScriptLateUpdate, kScriptFixedUpdate})
    m_UpdateThunks[index] = reinterpret_cast<UpdateThunk>(DirectEntry(GetMethod(index)));
}

void MonoBehaviour::ReleaseScriptInstance()
{
  if (GetInstance() == nullptr)
    return;
  // Awake, Start, named invokes and coroutine wake-ups are queued under this id; they are
  // cancelled before the instance they would call is cut off.
  if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
    manager->CancelAllDelayedCalls(GetInstanceID());
  Unbind();
}

// A script object gets its disable callbacks here, the script's own first. True means the caller
// can go on with this object; false means that it was destroyed during a callback or is no longer
// bound.
bool MonoBehaviour::WillUnloadScriptObject()
{
  if (GetInstance() == nullptr || GetScriptPtr() == nullptr)
    return true;
  const int32_t id = GetInstanceID();
  if (m_ScriptType == kScriptTypeScriptableObject)
  {
    if (MonoMethod* method = GetMethod(kScriptOnDisable))
      CallMethod(method);
    if (!Survived(this, id))
      return false;
    if (IsBound())
    {
      if (MonoMethod* method = GetMethod(kScriptOnDisableInternal))
        CallMethod(method);
      if (!Survived(this, id))
        return false;
    }
  }
  return IsBound();
}

bool MonoBehaviour::MayUnload() const
{
  // A script object whose script is gone or whose class cannot be made is
  // dead weight; one with a live instance stays while scripts may hold it.
  return GetInstance() == nullptr || m_ScriptType != kScriptTypeScriptableObject;
}

// --- Names -----------------------------------------------------------------------------

const char* MonoBehaviour::GetName() const
{
  // A behaviour on a game object shares that object's name; m_Name serves objects without one,
  // such as script objects.
  if (GameObject* gameObject = GetGameObjectPtr())
    return gameObject->GetName();
  return m_Name.c_str();
}

void MonoBehaviour::SetName(const char* name)
{
  if (GameObject* gameObject = GetGameObjectPtr())
    gameObject->SetName(name);
  else
    m_Name = name != nullptr ? name : "";
}

// --- Calls ---------------------------------------------------------------------------------

bool MonoBehaviour::IsGameObjectActive() const
{
  GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr && gameObject->IsActive();
}

MonoObject* MonoBehaviour::Invoke(MonoMethod* method, void** arguments)
{
  // Read before the call, as the script may destroy this behaviour and the exception is logged
  // afterwards. A null result can mean an exception, a void method or a returned null, so callers
  // cannot tell these apart.
  const int32_t id = GetInstanceID();
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(method, GetInstance(), arguments, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, id, "");
    return nullptr;
  }
  return result;
}

void MonoBehaviour::CallMethod(MonoMethod* method)
{
  if (method != nullptr && GetInstance() != nullptr)
    Invoke(method, nullptr);
}

// For callbacks that an inactive game object must not receive. A script object has no game object
// and so gets nothing through this method; its callbacks go through CallMethod.
void MonoBehaviour::CallMethodIfActive(int32_t index)
{
  MonoMethod* method = GetMethod(index);
  if (method != nullptr && IsGameObjectActive())
    CallMethod(method);
}

void MonoBehaviour::CallAwake()
{
  // While the game object is inactive the flag stays down, so a later activation can still deliver
  // Awake.
  if (m_DidAwake || GetInstance() == nullptr || !IsGameObjectActive())
    return;
  // Set before the call, so that anything Awake does that leads back here does not run it a second
  // time.
  m_DidAwake = true;
  CallMethodIfActive(kScriptAwake);
}

// The result says whether the behaviour still exists, not whether Start ran: a second call returns
// true at once. Update, GUI and image-filter calls go through here first, so whichever comes first
// starts the script, and the queued DelayedStart then finds nothing left to do.
bool MonoBehaviour::CallStart()
{
  if (m_DidStart)
    return true;
  // Raised before script code runs, so a nested update or GUI call cannot start the script again.
  m_DidStart = true;
  const int32_t id = GetInstanceID();
  if (MonoMethod* main = GetMethod(kScriptCoroutineMain))
  {
    CallMethodHandlingCoroutine(main, nullptr);
    if (!Survived(this, id))
      return false;
  }
  // The first method may have cut off the instance while the native object lives on. That still
  // counts as alive, and callers test the binding themselves.
  if (!IsBound())
    return true;
  if (MonoMethod* start = GetMethod(kScriptCoroutineStart))
    CallMethodHandlingCoroutine(start, nullptr);
  return Survived(this, id);
}

void MonoBehaviour::CallUpdateMethod(int32_t index)
{
  // Start always comes before the first update call of any kind.
  if (GetInstance() == nullptr || !CallStart())
    return;
  UpdateThunk thunk = index <= kScriptFixedUpdate ? m_UpdateThunks[index] : nullptr;
  // Fetched again after CallStart, because Start may have unbound the instance.
  MonoObject* instance = GetInstance();
  if (thunk == nullptr || instance == nullptr)
  {
    CallMethodIfActive(index);
    return;
  }
  if (!IsGameObjectActive())
    return;
  const int32_t id = GetInstanceID();
  MonoException* exception = nullptr;
  // The thunk skips the argument and result boxing of the generic invoke. It writes a thrown
  // exception into the slot instead of returning it, so the slot must start as null.
  thunk(instance, &exception);
  if (exception != nullptr)
    LogManagedException(reinterpret_cast<MonoObject*>(exception), id, "");
}

void MonoBehaviour::CallRenderObject()
{
  CallUpdateMethod(kScriptOnRenderObject);
}

void MonoBehaviour::Update()
{
  CallUpdateMethod(kScriptUpdate);
}

void MonoBehaviour::FixedUpdate()
{
  CallUpdateMethod(kScriptFixedUpdate);
}

void MonoBehaviour::LateUpdate()
{
  CallUpdateMethod(kScriptLateUpdate);
}

// --- Lifecycle ---------------------------------------------------------------------------

void MonoBehaviour::PostLoad(PostLoadMode mode)
{
  // The components hear the new mask: a body or collider beside a script
  // that handles collisions must start reporting them.
  if (GameObject* gameObject = GetGameObjectPtr())
    gameObject->UpdateMessageMask();
  // Kept in a local for the Survived tests below: the base call can reach script code that
  // destroys this object.
  const int32_t id = GetInstanceID();
  Behaviour::PostLoad(mode);
  if (!Survived(this, id))
    return;

  if (IsBound() && !m_DidAwake && IsGameObjectActive())
  {
    // A behaviour just created or activated wakes at once, so the code that made it finds it
    // ready. Otherwise, as on a file load, Awake is queued far ahead of Start, and the whole group
    // of objects is in place before the first one wakes.
    if ((mode & (kPostLoadCreated | kPostLoadActivated)) != 0)
      CallAwake();
    else
      CallDelayed(&DelayedAwake, id, kAwakeDelay, nullptr, 0.0f, nullptr, kStartupCallModes);
  }
  else if (IsBound() && !m_DidAwake && m_ScriptType == kScriptTypeScriptableObject)
  {
    // A script object has no game object and no managers, so it is woken here directly, with
    // OnEnable before Awake. The flag goes up first, so this happens once even if PostLoad runs
    // again.
    m_DidAwake = true;
    if (MonoMethod* onEnable = GetMethod(kScriptOnEnable))
      CallMethod(onEnable);
    if (!Survived(this, id))
      return;
    if (MonoMethod* awake = GetMethod(kScriptAwake); awake != nullptr && IsBound())
      CallMethod(awake);
  }
  if (!Survived(this, id))
    return;

  // Values read from a file are taken as they are; other ways in let the script check them. A
  // behaviour still without a game object is left out, since its script may rely on one.
  if ((mode & kPostLoadFromFile) == 0 && IsBound())
  {
    MonoMethod* onValidate = GetMethod(kScriptOnValidate);
    if (onValidate != nullptr && (m_ScriptType != kScriptTypeMonoBehaviour || GetGameObjectPtr() != nullptr))
      CallMethod(onValidate);
  }
}

void MonoBehaviour::JoinManagers()
{
  if (GetInstance() == nullptr)
    return;
  MonoScript* script = GetScriptPtr();
  // The order decides the place in the three update lists; a behaviour whose script cannot be
  // found counts as 0.
  const int32_t order = script != nullptr ? script->GetExecutionOrder() : 0;
  const int32_t id = GetInstanceID();

  // Queued even for scripts without an update method, since no update call would otherwise bring
  // CallStart about. The queue takes the id rather than a pointer.
  if ((GetMethod(kScriptCoroutineStart) != nullptr && IsBound()) || GetMethod(kScriptCoroutineMain) != nullptr)
    CallDelayed(&DelayedStart, id, kStartDelay, nullptr, 0.0f, nullptr, kStartupCallModes);

  if (!IsBound())
    return;
  if (GetMethod(kScriptUpdate) != nullptr)
    GetUpdateBehaviourList().Add(m_UpdateNode, order);
  if (GetMethod(kScriptFixedUpdate) != nullptr)
    GetFixedUpdateBehaviourList().Add(m_FixedUpdateNode, order);
  if (GetMethod(kScriptLateUpdate) != nullptr)
    GetLateUpdateBehaviourList().Add(m_LateUpdateNode, order);
  JoinRenderObjectList();

  if (GetMethod(kScriptOnEnable) != nullptr)
  {
    // Awake must precede OnEnable, and the queued one may still be pending; CallAwake does nothing
    // if it has already run.
    CallAwake();
    // Awake or OnEnable may disable the behaviour, which runs LeaveManagers in the middle of this
    // method. Going on would enter it in the camera and GUI lists again although it is disabled.
    if (!Survived(this, id) || !IsBound() || !GetEnabled())
      return;
    CallMethodIfActive(kScriptOnEnable);
    if (!Survived(this, id) || !IsBound() || !GetEnabled())
      return;
  }
  JoinCameraAndGUI();
  if (m_AudioCustomFilter != nullptr && AudioFilterHooks().activeChanged != nullptr)
    AudioFilterHooks().activeChanged(*m_AudioCustomFilter, true);
}

void MonoBehaviour::LeaveManagers()
{
  if (m_AudioCustomFilter != nullptr && AudioFilterHooks().activeChanged != nullptr)
    AudioFilterHooks().activeChanged(*m_AudioCustomFilter, false);
  // The nodes leave their lists before OnDisable runs, so no manager can call into the behaviour
  // from that point on. Removing a node that was not entered is part of normal use here, as a
  // script joins just the lists it has methods for.
  m_UpdateNode.RemoveFromList();
  m_FixedUpdateNode.RemoveFromList();
  m_LateUpdateNode.RemoveFromList();
  m_GUINode.RemoveFromList();
  m_OnRenderObjectNode.RemoveFromList();
  // Has to come before OnDisable, because it looks up OnRenderImage through the bound methods and
  // finds nothing once the script is cut off.
  LeaveCameraFilter();

  const int32_t id = GetInstanceID();
  // A script that has not had Awake gets no OnDisable, which keeps the callbacks paired.
  if (IsBound() && m_DidAwake)
  {
    if (MonoMethod* onDisable = GetMethod(kScriptOnDisable))
      CallMethod(onDisable);
    if (!Survived(this, id))
      return;
    if (IsBound())
    {
      if (MonoMethod* onDisableInternal = GetMethod(kScriptOnDisableInternal))
        CallMethod(onDisableInternal);
      if (!Survived(this, id))
        return;
    }
  }
  // A start still in the queue must not run while the behaviour is disabled; JoinManagers queues
  // it again. m_DidStart stays as it is, so a script that has already started does not start
  // twice.
  if (IsBound() && (GetMethod(kScriptCoroutineStart) != nullptr || GetMethod(kScriptCoroutineMain) != nullptr))
    CancelCall(GetInstanceID(), &DelayedStart);
}

void MonoBehaviour::Deactivate(DeactivateOperation operation)
{
  // A level load keeps the coroutines of the objects it tears down.
  if (operation != kDeactivateLevelLoad)
    StopAllCoroutines();
  Behaviour::Deactivate(operation);
}

void MonoBehaviour::WillDestroy()
{
  // A script may call DestroyImmediate from its own OnDisable or OnDestroy; the flag ends that
  // nested call before the callbacks run again.
  if (m_IsDestroying)
  {
    ErrorStringObject("DestroyImmediate should not be called on the same game object when destroying a MonoBehaviour", GetInstanceID());
    return;
  }
  m_IsDestroying = true;
  if (GetInstance() == nullptr || !m_DidAwake)
    return;
  // A script object gets the two disable callbacks here before OnDestroy. For other behaviours
  // this method sends OnDestroy alone.
  if (m_ScriptType == kScriptTypeScriptableObject)
  {
    if (MonoMethod* onDisable = GetMethod(kScriptOnDisable))
      CallMethod(onDisable);
    if (IsBound())
    {
      if (MonoMethod* onDisableInternal = GetMethod(kScriptOnDisableInternal))
        CallMethod(onDisableInternal);
    }
  }
  if (IsBound())
  {
    if (MonoMethod* onDestroy = GetMethod(kScriptOnDestroy))
      CallMethod(onDestroy);
  }
}

// --- Message calls --------------------------------------------------------------------------

uint32_t MonoBehaviour::GetMessageFlags()
{
  if (GetInstance() == nullptr)
    return 0;
  uint32_t flags = 0;
  // Message methods sit behind the fixed callbacks in the table, at kScriptMessageCount plus the
  // message id. A negative id belongs to an unregistered message and is ruled out first.
  auto has = [&](const MessageIdentifier& message) {
    return message.messageID >= 0 && GetMethod(kScriptMessageCount + message.messageID) != nullptr;
  };
  // Enter and exit share a bit. A script with OnCollisionEnter and OnCollisionStay gives 2 | 1 =
  // 3; one with OnWillRenderObject alone gives 0x10.
  if (has(kOnCollisionEnter) || has(kOnCollisionExit))
    flags |= 2;
  if (has(kOnCollisionStay))
    flags |= 1;
  if (has(kOnWillRenderObject))
    flags |= 0x10;
  return flags;
}

bool MonoBehaviour::HandlesMessage(Object* receiver, int32_t messageID, MessageData&)
{
  MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(receiver);
  // Whether the behaviour is enabled is not asked here; HandleMessage decides that for each
  // message by its options.
  return behaviour->GetInstance() != nullptr && messageID >= 0 && behaviour->GetMethod(kScriptMessageCount + messageID) != nullptr;
}

void MonoBehaviour::HandleMessage(Object* receiver, int32_t messageID, MessageData& data)
{
  MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(receiver);
  MonoMethod* method = messageID >= 0 ? behaviour.GetMethod(kScriptMessageCount + messageID) : nullptr;
  if (behaviour.GetInstance() == nullptr || method == nullptr)
    return;
  // Disabled behaviours still receive messages, except those registered with the option not to
  // send to them.
  if (!behaviour.GetEnabled() && GetMessageHandler().GetMessageIdentifier(messageID).HasOption(kMessageDontSendToDisabled))
    return;

  // The runtime takes value types by address and objects as the pointer itself. The numbers
  // therefore get locals that outlive the switch, with the bool narrowed to the single byte a
  // managed bool has.
  int32_t intValue = data.GetInt();
  float floatValue = data.GetFloat();
  uint8_t boolValue = data.GetBool() ? 1 : 0;
  void* argument = nullptr;
  switch (data.type)
  {
  case kMessageNoParameter:
    argument = &data.data;
    break;
  case kMessageParameterInt:
    argument = &intValue;
    break;
  case kMessageParameterBool:
    argument = &boolValue;
    break;
  case kMessageParameterFloat:
    argument = &floatValue;
    break;
  case kMessageParameterCollision:
  {
    // Made for each receiver: the record's ids resolve now, so a body or
    // collider an earlier handler destroyed reads null.
    const ScriptCollisionConverter convert = gScriptCollisionConverter.load(std::memory_order_relaxed);
    argument = convert != nullptr && data.data != 0 ? convert(reinterpret_cast<const void*>(data.data)) : nullptr;
    break;
  }
  case kMessageParameterManagedObject:
  {
    MonoObject* object = reinterpret_cast<MonoObject*>(data.data);
    MonoClass* parameterClass = FirstParameterClass(method);
    // The last argument lets interfaces count, so a parameter of an interface type accepts an
    // object that implements it. A null object fits any reference parameter and skips the test.
    // Without the check the script would receive an object of the wrong class.
    if (object != nullptr && parameterClass != nullptr && !mono_class_is_subclass_of(mono_object_get_class(object), parameterClass, 1))
    {
      ErrorStringObject(FormatString("%s couldn't be called because the expected parameter %s doesn't match %s.", mono_method_get_name(method),
                                     mono_class_get_name(mono_object_get_class(object)), mono_class_get_name(parameterClass))
                          .c_str(),
                        behaviour.GetInstanceID());
      return;
    }
    argument = object;
    break;
  }
  default:
    argument = ObjectToScriptObject(reinterpret_cast<Object*>(data.data));
    break;
  }

  void* arguments[] = {argument};
  const int32_t id = behaviour.GetInstanceID();
  MonoObject* exception = nullptr;
  // A script may declare the handler without its parameter, in which case no argument array is
  // passed. A handler that returns an enumerator is started as a coroutine, provided the behaviour
  // still exists after the call.
  MonoObject* result =
    mono_runtime_invoke(method, behaviour.GetInstance(), GetMethodParameterCount(method) != 0 ? arguments : nullptr, &exception);
  if (exception != nullptr)
    LogManagedException(exception, id, "");
  else if (result != nullptr && Survived(&behaviour, id))
    behaviour.HandleCoroutineReturnValue(method, result);
}

MonoObject* MonoBehaviour::InvokeWithArgument(MonoMethod* method, MonoObject* argument, MonoObject** exception)
{
  // The helper fits the argument to the method's parameter, with number conversion switched on,
  // and reports a thrown exception through the slot without logging it; the caller does the
  // logging.
  return InvokeWithMatchedArgument(m_Class, GetInstance(), method, argument, this, kConvertNumbers, exception);
}

Coroutine* MonoBehaviour::CallMethodHandlingCoroutine(MonoMethod* method, MonoObject* argument)
{
  const int32_t id = GetInstanceID();
  MonoObject* exception = nullptr;
  MonoObject* result = InvokeWithArgument(method, argument, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, id, "");
    return nullptr;
  }
  // A behaviour that destroyed itself runs no coroutine.
  return result != nullptr && Survived(this, id) ? HandleCoroutineReturnValue(method, result) : nullptr;
}

Coroutine* MonoBehaviour::HandleCoroutineReturnValue(MonoMethod* method, MonoObject* returned)
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  // The method's return type decides, not the object it returned, so a value from a method of
  // another type is ignored even if it could be enumerated.
  if (classes == nullptr || !MethodReturnsIEnumerator(method, *classes))
    return nullptr;
  return CreateCoroutine(returned, method);
}

bool MonoBehaviour::CallMethodByName(const char* name)
{
  // Looks the method up on the instance's class at the time of the call. False means that nothing
  // was called; a method that threw still counts as called.
  MonoObject* instance = GetInstance();
  MonoMethod* method = instance != nullptr && name != nullptr ? FindParameterlessInstanceMethod(mono_object_get_class(instance), name) : nullptr;
  if (method == nullptr)
    return false;
  Invoke(method, nullptr);
  return true;
}

// --- Coroutines ------------------------------------------------------------------------------

Coroutine* MonoBehaviour::CreateCoroutine(MonoObject* enumerator, MonoMethod* method)
{
  MonoClass* klass = enumerator != nullptr ? mono_object_get_class(enumerator) : nullptr;
  MonoMethod* moveNext = klass != nullptr ? FindMethodInHierarchy(klass, "MoveNext", false) : nullptr;
  // An enumerator that implements the interface explicitly carries a qualified getter name such as
  // "System.Collections.IEnumerator.get_Current", so the end of the name is compared.
  MonoMethod* current = klass != nullptr ? FindInstanceMethodBySuffix(klass, "get_Current") : nullptr;
  if (moveNext == nullptr || current == nullptr)
  {
    if (method != nullptr)
      ErrorStringObject(FormatString("Coroutine '%s' couldn't be started!", mono_method_get_name(method)).c_str(), GetInstanceID());
    else
      ErrorStringObject("Coroutine couldn't be started!", GetInstanceID());
    return nullptr;
  }

  Coroutine* coroutine = BRIMO_NEW(Coroutine, kMemMono)();
  coroutine->m_Enumerator = enumerator;
  // The second argument pins the object. The record keeps a raw pointer to it, so the collector
  // must neither free nor move it until Release frees the handle.
  coroutine->m_Handle = mono_gchandle_new(enumerator, true);
  coroutine->m_CoroutineMethod = method;
  coroutine->SetFirstMethod(moveNext);
  coroutine->SetSecondMethod(current);
  coroutine->m_Behaviour = this;
  coroutine->m_RefCount = 1;
  // Listed before the first step, so that a script which calls StopAllCoroutines during that step
  // also stops this one.
  m_ActiveCoroutines.push_back(coroutine->m_CoroutineListNode);

  coroutine->Run();
  // The count starts at 1 for this method. If the first step waits, a wake-up makes it 2, and the
  // Release below brings it back to 1. If the script ended at once it is still 1, and that Release
  // finishes the record. It must therefore be read before the Release, and null is returned for a
  // finished coroutine.
  const bool waits = coroutine->m_RefCount > 1;
  Coroutine::Release(coroutine);
  return waits ? coroutine : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineManaged(MonoObject* enumerator)
{
  // Deactivate stops the coroutines, so one started on an inactive object would run outside that
  // rule.
  if (!IsGameObjectActive())
  {
    ErrorStringObject(FormatString("Coroutine couldn't be started because the the game object '%s' is inactive!", GetName()).c_str(),
                      GetInstanceID());
    return nullptr;
  }
  Coroutine* coroutine = CreateCoroutine(enumerator, nullptr);
  // A coroutine that ended within its first step gives null, and a script yielding that null waits
  // until the next frame.
  return coroutine != nullptr ? CreateCoroutineScriptObject(coroutine) : nullptr;
}

MonoObject* MonoBehaviour::StartCoroutineManaged(const char* name, MonoObject* value)
{
  if (!IsGameObjectActive())
  {
    ErrorStringObject(
      FormatString("Coroutine '%s' couldn't be started because the the game object '%s' is inactive!", name, GetName()).c_str(),
      GetInstanceID());
    return nullptr;
  }
  MonoMethod* method = FindMethod(name);
  if (method == nullptr)
  {
    ErrorStringObject(FormatString("Coroutine '%s' couldn't be started!", name).c_str(), GetInstanceID());
    return nullptr;
  }
  Coroutine* coroutine = CallMethodHandlingCoroutine(method, value);
  return coroutine != nullptr ? CreateCoroutineScriptObject(coroutine) : nullptr;
}

void MonoBehaviour::StopCoroutine(const char* name)
{
  // Searches the delayed calls queued for this behaviour whose callback is the coroutine wake-up,
  // and lets the filter compare method names.
  if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
    manager->CancelDelayedCall(GetInstanceID(), &Coroutine::ContinueCoroutine, &Coroutine::CompareCoroutineMethodName,
                               const_cast<char*>(name));
}

void MonoBehaviour::StopAllCoroutines()
{
  // Spares the queue and download searches for the many behaviours without a coroutine.
  if (m_ActiveCoroutines.empty())
    return;
  // Cancelling can drop the last reference of a record, and Release then takes it off the list.
  // The loop below handles the records that remain, so the queue and the downloads come first.
  CancelCall(GetInstanceID(), &Coroutine::ContinueCoroutine);
  CancelCoroutineDownloadWaits(GetInstanceID());
  while (!m_ActiveCoroutines.empty())
  {
    Coroutine& coroutine = *m_ActiveCoroutines.front();
    coroutine.m_CoroutineListNode.RemoveFromList();
    // Taking the node off makes the loop advance. The null behaviour tells a step that is still
    // running to register no new wake-up, and makes ContinueCoroutine refuse a late one.
    coroutine.m_Behaviour = nullptr;
    // Clearing both pointers first keeps Release and the end of the other coroutine from following
    // them; then the reference taken for the wait is given back. A record that waits for neither a
    // coroutine nor an operation gets no Release here, since its reference belongs to a queue or
    // to a running step.
    if (Coroutine* waitedFor = coroutine.m_WaitingFor)
    {
      waitedFor->m_ContinueWhenFinished = nullptr;
      coroutine.m_WaitingFor = nullptr;
      Coroutine::Release(&coroutine);
    }
    else if (AsyncOperation* operation = coroutine.m_AsyncOperation)
    {
      // The operation lets go of the record before the record lets go of its
      // wake-up reference: a step still running would otherwise leave the
      // operation a callback that releases the record a second time.
      coroutine.m_AsyncOperation = nullptr;
      operation->SetFinalizeCallbacks(nullptr, nullptr, 0, nullptr);
      operation->Release();
      Coroutine::Release(&coroutine);
    }
  }
}

// --- Invoke --------------------------------------------------------------------------------------

namespace
{
  // The single-precision value nearest 1e-5: rates at or below it would
  // flood the queue.
  constexpr float kMinimumInvokeRepeatRate = 0.00001f;
  constexpr int32_t kInvokeModes = kRunFixedFrameRate | kRunDynamicFrameRate;

  void InvokeDelayed(Object* object, void* userData)
  {
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
    // The name is looked up when the call is due, not when it was scheduled, so a name without a
    // matching method does nothing.
    if (behaviour->GetInstance() != nullptr)
      behaviour->CallMethodByName(static_cast<const char*>(userData));
  }

  void FreeInvokeName(void* userData) { free(userData); }

  bool CompareInvokeName(void* callUserData, void* cancelData)
  {
    return strcmp(static_cast<const char*>(callUserData), static_cast<const char*>(cancelData)) == 0;
  }

  // Scheduling, cancelling and asking turn a null name into "" alike, so their comparisons agree
  // and strcmp gets no null pointer. The const is dropped because the queue passes plain void
  // pointers.
  char* NameOrEmpty(const char* name) { return const_cast<char*>(name != nullptr ? name : ""); }
}

// A repeat rate of 0 means a single call. False means that nothing was queued, which happens for a
// repeat rate that is too small or negative.
bool MonoBehaviour::ScheduleInvoke(const char* name, float time, float repeatRate)
{
  // Written as a negated comparison so that NaN is refused as well: 0.5 passes, while 0.00001, -1
  // and NaN do not.
  if (repeatRate != 0.0f && !(repeatRate > kMinimumInvokeRepeatRate))
    return false;
  // The queue counts a delay of 0 as a second ago, and a repeating call due
  // in the past catches up on every period it missed in its first pass: a
  // repeating invoke due now or earlier starts at the next pass instead.
  if (repeatRate != 0.0f && !(time > 0.0f))
    time = std::numeric_limits<float>::denorm_min();
  // The queue gets its own copy of the name, as the caller's string may be gone when the call is
  // due; FreeInvokeName releases it with free, which matches strdup.
  CallDelayed(&InvokeDelayed, GetInstanceID(), time, strdup(NameOrEmpty(name)), repeatRate, &FreeInvokeName, kInvokeModes);
  return true;
}

void MonoBehaviour::CancelInvoke(const char* name)
{
  if (DelayedCallManager* manager = GetDelayedCallManagerPtr())
    manager->CancelDelayedCall(GetInstanceID(), &InvokeDelayed, &CompareInvokeName, NameOrEmpty(name));
}

void MonoBehaviour::CancelAllInvokes()
{
  // Calls are matched by their callback, so coroutine wake-ups and a pending Start under the same
  // id are left in the queue.
  CancelCall(GetInstanceID(), &InvokeDelayed);
}

bool MonoBehaviour::IsInvoking(const char* name) const
{
  DelayedCallManager* manager = GetDelayedCallManagerPtr();
  return manager != nullptr && manager->HasDelayedCall(GetInstanceID(), &InvokeDelayed, &CompareInvokeName, NameOrEmpty(name));
}

bool MonoBehaviour::IsInvokingAny() const
{
  DelayedCallManager* manager = GetDelayedCallManagerPtr();
  return manager != nullptr && manager->HasDelayedCall(GetInstanceID(), &InvokeDelayed);
}

// --- OnGUI and filters -----------------------------------------------------------------------

MonoObject* MonoBehaviour::GetGUIIDList()
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  if (classes == nullptr || classes->idList == nullptr)
    return nullptr;
  // Made on first use, since just scripts with OnGUI need a list; the record then stays until the
  // destructor.
  if (m_GUIIDListState == nullptr)
    m_GUIIDListState = BRIMO_NEW(ScriptIDListRecord, kMemBaseObject)();
  if (m_GUIIDListState->handle != 0)
  {
    MonoObject* object = mono_gchandle_get_target(m_GUIIDListState->handle);
    // The list is reused from pass to pass to keep its state. An object whose native pointer is
    // gone no longer leads to this record, so its handle is freed and a new wrapper is made below.
    if (object != nullptr && GetWrapperNativePtr(object) != nullptr)
      return object;
    FreeScriptWrapperHandle(m_GUIIDListState);
    if (InstanceIDToMonoBehaviour(GetInstanceID()) != this)
      ErrorString("dynamic_instanceID_cast<MonoBehaviour*> (GetInstanceID()) != this");
    ErrorString(FormatString("GUI ID List is invalid. Recreating GUI ID List: %s class: %s", GetName(), GetScriptClassName().c_str()).c_str());
  }
  m_GUIIDListState->handle = CreatePinnedScriptWrapper(m_GUIIDListState, classes->idList);
  return m_GUIIDListState->handle != 0 ? mono_gchandle_get_target(m_GUIIDListState->handle) : nullptr;
}

bool MonoBehaviour::DoGUI(MonoObject* event, bool layout, int32_t endLayoutType, int32_t endEditorWindow, int32_t setupInteger)
{
  MonoMethod* onGUI = GetMethod(kScriptOnGUI);
  if (GetInstance() == nullptr || onGUI == nullptr)
    return false;
  // Start comes before the first GUI call as well. It may destroy or unbind the behaviour, so both
  // are tested before the instance is used.
  if (!CallStart() || !IsBound())
    return false;
  if (GetMethodParameterCount(onGUI) != 0)
  {
    ErrorStringObject("Trying to call input method with no parameters but method requires parameters", GetInstanceID());
    return false;
  }
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  MonoObject* idList = GetGUIIDList();
  // The values go into locals because the managed call takes their addresses. instanceID also
  // serves the log entry below, when the behaviour may be gone.
  int32_t instanceID = GetInstanceID();
  int32_t layoutFlag = layout ? 1 : 0;
  // The arguments are handed over in a first call and taken up by the second, which has none, so
  // the two must stay together and in this order.
  if (classes != nullptr && classes->setBeginGUIArguments != nullptr && classes->beginGUI != nullptr)
  {
    void* beginArguments[] = {event, &setupInteger, &instanceID, &layoutFlag, idList};
    CallStaticMonoMethod(classes->setBeginGUIArguments, beginArguments);
    CallStaticMonoMethod(classes->beginGUI, nullptr);
  }

  MonoObject* exception = nullptr;
  mono_runtime_invoke(onGUI, GetInstance(), nullptr, &exception);
  if (exception == nullptr)
  {
    if (classes != nullptr && classes->endGUI != nullptr)
    {
      void* endArguments[] = {&endLayoutType, &endEditorWindow, idList};
      CallStaticMonoMethod(classes->endGUI, endArguments);
    }
    // Asked after the end call, so that a script or layout step which consumed the event in this
    // pass is seen.
    return IsEventUsed(event);
  }
  void* fromException[] = {exception};
  // The normal end call is skipped after an exception, and the managed side closes the pass here
  // instead. If it answers true the exception counts as handled and is not logged.
  MonoObject* accepted = CallStaticMethodByName("GUIUtility", "EndGUIFromException", fromException);
  if (IsBoxedTrue(accepted))
    return IsEventUsed(event);
  LogManagedException(exception, instanceID, "");
  return false;
}

void MonoBehaviour::RenderImageFilter(Behaviour* target, Object* source, Object* destination)
{
  MonoBehaviour& behaviour = *static_cast<MonoBehaviour*>(target);
  MonoMethod* method = behaviour.GetMethod(kScriptOnRenderImage);
  if (behaviour.GetInstance() == nullptr || !behaviour.CallStart())
    return;
  // The method was looked up before Start ran, so the binding is tested again before it is called.
  if (method == nullptr || !behaviour.IsBound())
    return;
  void* arguments[] = {ObjectToScriptObject(source), ObjectToScriptObject(destination)};
  behaviour.Invoke(method, arguments);
}

// --- Render manager, camera and GUI manager --------------------------------------------------
// Their libraries sit above this one: each is reached through the entry its
// owner fills, and a missing manager is simply not joined.

void MonoBehaviour::JoinRenderObjectList()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  IntrusiveList<Behaviour>* list = hooks.renderObjectList != nullptr ? hooks.renderObjectList() : nullptr;
  if (list != nullptr && GetMethod(kScriptOnRenderObject) != nullptr)
    list->push_back(m_OnRenderObjectNode);
}

void MonoBehaviour::JoinCameraAndGUI()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  MonoMethod* onRenderImage = GetMethod(kScriptOnRenderImage);
  GameObject* gameObject = GetGameObjectPtr();
  // The filter goes to the camera on the same game object; without one, OnRenderImage is not
  // called.
  Component* camera = gameObject != nullptr ? FindComponentOfClass(*gameObject, kCameraClassID) : nullptr;
  if (onRenderImage != nullptr && camera != nullptr && hooks.addImageFilter != nullptr)
  {
    const CommonScriptingClasses* classes = GetCommonClassesPtr();
    // Both markers are attributes on the script's method and are read when the filter joins.
    // Without the common classes they count as not set.
    const bool toLDR = classes != nullptr && MethodHasAttribute(onRenderImage, classes->imageEffectTransformsToLDR);
    const bool opaque = classes != nullptr && MethodHasAttribute(onRenderImage, classes->imageEffectOpaque);
    hooks.addImageFilter(*camera, this, &MonoBehaviour::RenderImageFilter, toLDR, opaque);
  }
  IntrusiveList<Behaviour>* guiList = hooks.guiBehaviourList != nullptr ? hooks.guiBehaviourList() : nullptr;
  if (guiList != nullptr && GetMethod(kScriptOnGUI) != nullptr)
    guiList->push_back(m_GUINode);
}

void MonoBehaviour::LeaveCameraFilter()
{
  BehaviourManagerHooks& hooks = GetBehaviourManagerHooks();
  // The tests mirror those of JoinCameraAndGUI, and the same function pointer is passed, so the
  // entry made there can be found again.
  if (GetInstance() == nullptr || GetMethod(kScriptOnRenderImage) == nullptr || hooks.removeImageFilter == nullptr)
    return;
  GameObject* gameObject = GetGameObjectPtr();
  if (Component* camera = gameObject != nullptr ? FindComponentOfClass(*gameObject, kCameraClassID) : nullptr)
    hooks.removeImageFilter(*camera, this, &MonoBehaviour::RenderImageFilter);
}

// --- Class set-up and hooks ----------------------------------------------------------------------

void MonoBehaviour::InitializeClass()
{
  // Registered once for the class with static functions; these cast the receiver back to the
  // behaviour it concerns.
  RegisterAllMessagesHandler(kClassID, &MonoBehaviour::HandleMessage, &MonoBehaviour::HandlesMessage);
}

MonoBehaviour* InstanceIDToMonoBehaviour(int32_t instanceID)
{
  if (instanceID == 0)
    return nullptr;
  Object* object = FindObjectById(instanceID);
  // Unlike a plain table lookup this can read the object from its file, which also binds its
  // script.
  if (object == nullptr)
    object = LoadObjectById(instanceID);
  return object != nullptr && object->IsDerivedFrom(MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(object) : nullptr;
}

void UnbindAllBehaviours()
{
  dynamic_array<int32_t> ids(kMemBaseObject);
  // Ids are collected rather than pointers, because unbinding sends notifications and an object
  // may be gone by its turn.
  CollectObjectIdsOfClass(MonoBehaviour::kClassID, &ids, false);
  for (int32_t id : ids)
  {
    // Only live ones: loading a behaviour now would bind it again.
    Object* object = FindObjectById(id);
    if (MonoBehaviour* behaviour = object != nullptr ? static_cast<MonoBehaviour*>(object) : nullptr)
      behaviour->UnbindInstance();
  }
}

void ReleaseBehavioursOfScript(int32_t scriptInstanceID)
{
  // Behaviours without a script also carry the id 0, and would otherwise all match.
  if (scriptInstanceID == 0)
    return;
  dynamic_array<Object*> behaviours(kMemBaseObject);
  CollectObjectsOfClass(MonoBehaviour::kClassID, &behaviours, false);
  for (Object* object : behaviours)
  {
    MonoBehaviour* behaviour = static_cast<MonoBehaviour*>(object);
    if (behaviour->GetScript().GetInstanceID() == scriptInstanceID)
      behaviour->ReleaseScriptInstance();
  }
}

namespace
{
  MonoBehaviour* AsBehaviour(Component* component)
  {
    // The hooks receive components of any class, so the class is tested before the cast.
    return component != nullptr && component->IsDerivedFrom(MonoBehaviour::kClassID) ? static_cast<MonoBehaviour*>(component) : nullptr;
  }

  Object* GetBehaviourScriptHook(Component* component)
  {
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour != nullptr ? behaviour->GetScriptPtr() : nullptr;
  }

  bool IsBehaviourBeingDestroyedHook(Component* component)
  {
    MonoBehaviour* behaviour = AsBehaviour(component);
    return behaviour != nullptr && behaviour->IsDestroying();
  }

  void SetBehaviourScriptHook(Component* component, Object* script)
  {
    // A null script becomes the id 0, which leaves the behaviour without a script instead of being
    // ignored.
    if (MonoBehaviour* behaviour = AsBehaviour(component))
      behaviour->SetScript(PPtr<MonoScript>::FromInstanceID(script != nullptr ? script->GetInstanceID() : 0));
  }

  ScriptingClassPtr GetBehaviourInstanceClassHook(Component* component)
  {
    MonoBehaviour* behaviour = AsBehaviour(component);
    MonoObject* instance = behaviour != nullptr ? behaviour->GetInstance() : nullptr;
    return instance != nullptr ? reinterpret_cast<ScriptingClassPtr>(mono_object_get_class(instance)) : nullptr;
  }

  ScriptingClassPtr GetEngineClassForClassIDHook(int32_t classID)
  {
    return reinterpret_cast<ScriptingClassPtr>(ClassIDToMonoClass(classID));
  }

  size_t GetRequiredComponentTypesHook(ScriptingClassPtr klass, ScriptingClassPtr* types, size_t capacity)
  {
    const CommonScriptingClasses* classes = GetCommonClassesPtr();
    if (klass == nullptr || classes == nullptr || classes->getRequiredComponents == nullptr)
      return 0;
    MonoClass* monoClass = reinterpret_cast<MonoClass*>(klass);
    void* arguments[] = {mono_type_get_object(mono_domain_get(), mono_class_get_type(monoClass))};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(classes->getRequiredComponents, nullptr, arguments, &exception);
    if (exception != nullptr)
    {
      LogManagedException(exception, 0, "");
      return 0;
    }
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    const uintptr_t length = GetScriptArrayLengthOrZero(array);
    size_t count = 0;
    // Stops at the caller's capacity and skips entries without a class, so the result is gap-free.
    // With capacity 3 and five entries of which the second is null, the first, third and fourth
    // are stored and 3 is returned.
    for (uintptr_t i = 0; i < length && count < capacity; ++i)
    {
      MonoClass* required = ScriptTypeToMonoClass(reinterpret_cast<MonoReflectionType*>(GetScriptArrayElement(array, i)));
      if (required != nullptr)
        types[count++] = reinterpret_cast<ScriptingClassPtr>(required);
    }
    return count;
  }
}

void InstallBehaviourHooks()
{
  // Changed on a copy and set back, so entries of this table that others filled are kept; the
  // unload and level-load tables below are changed in place.
  GameObjectScriptingHooks hooks = GetGameObjectScriptingHooks();
  hooks.getBehaviourScript = &GetBehaviourScriptHook;
  hooks.isBehaviourBeingDestroyed = &IsBehaviourBeingDestroyedHook;
  hooks.setBehaviourScript = &SetBehaviourScriptHook;
  hooks.getBehaviourInstanceClass = &GetBehaviourInstanceClassHook;
  hooks.getEngineClassForClassID = &GetEngineClassForClassIDHook;
  hooks.getRequiredComponentTypes = &GetRequiredComponentTypesHook;
  SetGameObjectScriptingHooks(hooks);
  // The unloader of unused assets asks the behaviours themselves.
  UnloadScriptingHooks& unload = GetUnloadScriptingHooks();
  unload.mayUnloadBehaviour = [](Object& behaviour) { return static_cast<MonoBehaviour&>(behaviour).MayUnload(); };
  unload.recreateManagedInstance = [](Object& behaviour) {
    static_cast<MonoBehaviour&>(behaviour).RecreateManagedInstance(nullptr);
  };
  // An additive level load shifts the lightmaps of the built-in terrain script.
  GetLevelLoadHooks().isBuiltinTerrainBehaviour = [](Object& behaviour) {
    const MonoScript* script = static_cast<MonoBehaviour&>(behaviour).GetScriptPtr();
    PersistentManager* persistent = GetPersistentManagerPtr();
    // The name alone is not enough, as a project may have a script called Terrain too; the path
    // has to be that of the built-in resources.
    return script != nullptr && persistent != nullptr && std::strcmp(script->GetName(), "Terrain") == 0 &&
           persistent->GetPathNameOfInstanceId(script->GetInstanceID()) == kDefaultResourcesPath;
  };
}

// Clears exactly the entries InstallBehaviourHooks fills, so an entry added there needs its
// counterpart here, or a caller could still reach behaviours after scripting has gone.
void RemoveBehaviourHooks()
{
  GameObjectScriptingHooks hooks = GetGameObjectScriptingHooks();
  hooks.getBehaviourScript = nullptr;
  hooks.isBehaviourBeingDestroyed = nullptr;
  hooks.setBehaviourScript = nullptr;
  hooks.getBehaviourInstanceClass = nullptr;
  hooks.getEngineClassForClassID = nullptr;
  hooks.getRequiredComponentTypes = nullptr;
  SetGameObjectScriptingHooks(hooks);
  UnloadScriptingHooks& unload = GetUnloadScriptingHooks();
  unload.mayUnloadBehaviour = nullptr;
  unload.recreateManagedInstance = nullptr;
  GetLevelLoadHooks().isBuiltinTerrainBehaviour = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MonoBehaviour)
