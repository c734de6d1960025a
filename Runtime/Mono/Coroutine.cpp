/*
 * Steps a managed enumerator and turns what it yields into a pending wake-up. Run loops over Step,
 * which invokes MoveNext and passes a successful step to ProcessCoroutineCurrent; that reads
 * Current, classifies it and registers the record with the delayed-call queue, another record, an
 * asynchronous operation or the installed download hook. The wake-up comes back through
 * ContinueCoroutine into Run, and CleanupCoroutine gives up the reference it held. Script code can
 * stop the coroutine during MoveNext, so Step checks the reference count and m_Behaviour before it
 * goes on.
 */
#include "Runtime/Mono/Coroutine.h"
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  CoroutineDownloadWaitFunction gDownloadWait = nullptr;
  CoroutineDownloadCancelFunction gDownloadCancel = nullptr;

  // The managed Coroutine's finalizer runs on the runtime's finalizer thread:
  // reference counts and the managed-reference flag change under this lock.
  Mutex& CoroutineLock()
  {
    // Release calls itself with this lock held, so the mutex has to let the same thread enter it
    // again.
    static Mutex lock;
    return lock;
  }

  bool IsOfClass(MonoClass* klass, MonoClass* listed)
  {
    // A common class that is null matches nothing, so its values fall through to the next-frame
    // wake.
    return listed != nullptr && (klass == listed || mono_class_is_subclass_of(klass, listed, 0));
  }

  int32_t BehaviourID(const MonoBehaviour* behaviour)
  {
    return behaviour != nullptr ? behaviour->GetInstanceID() : 0;
  }

  // WaitForSeconds keeps its seconds in its first field; the first field of
  // the object's class is read, whatever it is named.
  float ReadFirstFloatField(MonoObject* object)
  {
    void* iterator = nullptr;
    // A null iterator makes the runtime return the first field. A class without fields, or whose
    // first field is not a 32-bit float, leaves 0, so foreign bytes are not taken for a time; a
    // first field of 2.5 gives a delay of 2.5.
    MonoClassField* field = mono_class_get_fields(mono_object_get_class(object), &iterator);
    float seconds = 0.0f;
    if (field != nullptr && mono_type_get_type(mono_field_get_type(field)) == kMonoTypeSingle)
      mono_field_get_value(object, field, &seconds);
    return seconds;
  }
}

Coroutine::Coroutine()
  : m_Enumerator(nullptr),
    m_Handle(0),
    m_CoroutineMethod(nullptr),
    m_MoveNext(nullptr),
    m_Current(nullptr),
    m_Behaviour(nullptr),
    m_RefCount(0),
    m_IsReferencedByMono(0),
    m_DoneRunning(false),
    m_ContinueWhenFinished(nullptr),
    m_WaitingFor(nullptr),
    m_AsyncOperation(nullptr),
    m_CoroutineListNode(this)
{
}

void SetCoroutineDownloadWaitFunction(CoroutineDownloadWaitFunction wait, CoroutineDownloadCancelFunction cancel)
{
  gDownloadWait = wait;
  gDownloadCancel = cancel;
}

void CancelCoroutineDownloadWaits(int32_t behaviourID)
{
  if (gDownloadCancel != nullptr)
    gDownloadCancel(behaviourID);
}

// The tests run from the top and the first match wins; a derived class counts as its listed base.
// A boxed integer matches none of the six and wakes next frame.
CoroutineWakeKind ClassifyCoroutineYield(MonoObject* value)
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  if (value == nullptr || classes == nullptr)
    return kWakeNextFrame;
  MonoClass* klass = mono_object_get_class(value);
  if (IsOfClass(klass, classes->waitForSeconds))
    return kWakeAfterSeconds;
  if (IsOfClass(klass, classes->waitForFixedUpdate))
    return kWakeFixedUpdate;
  if (IsOfClass(klass, classes->waitForEndOfFrame))
    return kWakeEndOfFrame;
  if (IsOfClass(klass, classes->coroutine))
    return kWakeCoroutine;
  if (IsOfClass(klass, classes->www))
    return kWakeDownload;
  if (IsOfClass(klass, classes->asyncOperation))
    return kWakeAsyncOperation;
  return kWakeNextFrame;
}

Coroutine* GetCoroutineFromScriptObject(MonoObject* object)
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  if (object == nullptr || classes == nullptr || !IsOfClass(mono_object_get_class(object), classes->coroutine))
    return nullptr;
  return static_cast<Coroutine*>(GetWrapperNativePtr(object));
}

MonoObject* CreateCoroutineScriptObject(Coroutine* coroutine)
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  if (coroutine == nullptr || classes == nullptr || classes->coroutine == nullptr)
    return nullptr;
  MonoObject* object = MonoManager::NewScriptObject(classes->coroutine);
  if (object == nullptr)
    return nullptr;
  {
    // The flag goes up before the object gets its pointer: from then on the last Release leaves
    // the record to the finalizer instead of freeing it under the object.
    Mutex::AutoLock lock(CoroutineLock());
    coroutine->m_IsReferencedByMono = 1;
  }
  SetWrapperNativePtr(object, coroutine);
  return object;
}

void Coroutine::Retain()
{
  Mutex::AutoLock lock(CoroutineLock());
  ++m_RefCount;
}

void Coroutine::Run()
{
  // A step whose Current is an already finished coroutine goes straight on
  // to the next one: looped rather than recursed, since a script may yield
  // such a coroutine any number of times in a row.
  while (Step())
  {
    if (m_Behaviour == nullptr)
    {
      ErrorString("Coroutine continue failure");
      return;
    }
  }
}

bool Coroutine::Step()
{
  // The step's own reference keeps the record in memory while MoveNext runs, even when the script
  // stops this coroutine and the other references go.
  Retain();
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(m_MoveNext, m_Enumerator, nullptr, &exception);
  // MoveNext returns a boxed bool, read as its single byte. An exception or a null result counts
  // as the end.
  const bool keepGoing = exception == nullptr && result != nullptr && *static_cast<uint8_t*>(mono_object_unbox(result)) != 0;

  // A step whose record was stopped meanwhile still reports its exception.
  const int32_t behaviourID = BehaviourID(m_Behaviour);
  // A count of 1 means just the step's reference is left, so the Release below finishes the record
  // and may free it. No member may be touched after that, which is why the id and this flag are
  // read into locals first.
  const bool lastReference = m_RefCount == 1;
  Release(this);
  if (exception != nullptr)
  {
    LogManagedException(exception, behaviourID, "");
    return false;
  }
  if (lastReference)
    return false;

  if (!keepGoing)
  {
    // Ended: a coroutine that yields this one from now on (the waiting one
    // resumed below may) goes on at once instead of waiting for an end that
    // has already come.
    m_DoneRunning = true;
    // The link is cut on both sides before the waiting coroutine runs, since its next step may set
    // up a new wait. Release then gives back the reference taken when it began to wait; one that
    // was stopped is released without being run.
    if (Coroutine* waiting = m_ContinueWhenFinished)
    {
      m_ContinueWhenFinished = nullptr;
      waiting->m_WaitingFor = nullptr;
      if (waiting->m_Behaviour != nullptr)
        waiting->Run();
      Release(waiting);
    }
    return false;
  }

  if (m_Behaviour == nullptr)
    return false;
  return ProcessCoroutineCurrent();
}

void Coroutine::QueueDelayedResume(float delay, int32_t modeMask)
{
  // This reference belongs to the queued call, whose clean-up gives it back. The second 0.0f below
  // is the repeat rate, so the call runs once.
  Retain();
  CallDelayed(&Coroutine::ContinueCoroutine, BehaviourID(m_Behaviour), delay, this, 0.0f, &Coroutine::CleanupCoroutine, modeMask);
}

bool Coroutine::ProcessCoroutineCurrent()
{
  MonoObject* exception = nullptr;
  MonoObject* current = mono_runtime_invoke(m_Current, m_Enumerator, nullptr, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, BehaviourID(m_Behaviour), "");
    return false;
  }

  switch (ClassifyCoroutineYield(current))
  {
  case kWakeNextFrame:
    QueueDelayedResume(0.0f, kCoroutineNextFrameModes);
    return false;
  case kWakeAfterSeconds:
    QueueDelayedResume(ReadFirstFloatField(current), kCoroutineNextFrameModes);
    return false;
  case kWakeFixedUpdate:
    QueueDelayedResume(0.0f, kCoroutineFixedModes);
    return false;
  case kWakeEndOfFrame:
    QueueDelayedResume(0.0f, kCoroutineEndOfFrameModes);
    return false;
  case kWakeCoroutine:
  {
    Coroutine* other = GetCoroutineFromScriptObject(current);
    // Returning true makes Run take the next step at once: yielding three finished coroutines in a
    // row costs three turns of that loop within the same call.
    if (other == nullptr || other->m_DoneRunning)
      return true;
    // A record has one slot for a waiting coroutine. A second one gets neither a reference nor a
    // wake-up, so it ends when its caller lets go of it.
    if (other->m_ContinueWhenFinished != nullptr)
    {
      LogString("Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for another coroutine!");
      return false;
    }
    Retain();
    other->m_ContinueWhenFinished = this;
    m_WaitingFor = other;
    return false;
  }
  case kWakeDownload:
    // The wake-up runs from a later frame, so its reference is taken after
    // it was arranged; its clean-up gives the reference up.
    if (gDownloadWait != nullptr && gDownloadWait(current, &Coroutine::ContinueCoroutine, m_Behaviour, this, &Coroutine::CleanupCoroutine))
      Retain();
    else
      QueueDelayedResume(0.0f, kCoroutineNextFrameModes);
    return false;
  case kWakeAsyncOperation:
  {
    AsyncOperation* operation = static_cast<AsyncOperation*>(GetWrapperNativePtr(current));
    if (operation == nullptr)
    {
      QueueDelayedResume(0.0f, kCoroutineNextFrameModes);
      return false;
    }
    Retain();
    if (!operation->IsDone() && !operation->HasCompletionCallback())
    {
      operation->SetFinalizeCallbacks(&Coroutine::ContinueCoroutine, &Coroutine::CleanupCoroutine, BehaviourID(m_Behaviour), this);
      // The record holds the operation so that it can later take its callbacks off it; otherwise
      // an operation that outlives the coroutine could call into a freed record.
      m_AsyncOperation = operation;
      operation->Retain();
      return false;
    }
    if (operation->HasCompletionCallback())
      ErrorString("This asynchronous operation is already being yielded from another coroutine. An asynchronous operation can only be yielded once.");
    CallDelayed(&Coroutine::ContinueCoroutine, BehaviourID(m_Behaviour), 0.0f, this, 0.0f, &Coroutine::CleanupCoroutine,
                kCoroutineNextFrameModes);
    return false;
  }
  }
  return false;
}

void Coroutine::ContinueCoroutine(Object* behaviour, void* userData)
{
  Coroutine* coroutine = static_cast<Coroutine*>(userData);
  // A stopped coroutine has a null m_Behaviour, so it fails this comparison and no script code
  // runs for it.
  if (behaviour == nullptr || static_cast<Object*>(coroutine->m_Behaviour) != behaviour)
  {
    ErrorString("Coroutine continue failure");
    return;
  }
  coroutine->Run();
}

void Coroutine::CleanupCoroutine(void* userData)
{
  Release(static_cast<Coroutine*>(userData));
}

void Coroutine::Release(Coroutine* coroutine)
{
  Mutex::AutoLock lock(CoroutineLock());
  if (--coroutine->m_RefCount > 0)
    return;

  // Set even though the record may be freed below: one kept for its managed object can still be
  // yielded later, and must then read as finished.
  coroutine->m_DoneRunning = true;
  // The waiting coroutine is released but not run, because this one was dropped rather than run to
  // its end. That can finish the waiting record too, and so on along a chain of waits.
  if (Coroutine* waiting = coroutine->m_ContinueWhenFinished)
  {
    coroutine->m_ContinueWhenFinished = nullptr;
    waiting->m_WaitingFor = nullptr;
    Release(waiting);
  }
  // Without this the other coroutine would, at its end, run a record that no longer exists.
  if (Coroutine* waitedFor = coroutine->m_WaitingFor)
  {
    waitedFor->m_ContinueWhenFinished = nullptr;
    coroutine->m_WaitingFor = nullptr;
  }
  coroutine->m_CoroutineListNode.RemoveFromList();

  if (AsyncOperation* operation = coroutine->m_AsyncOperation)
  {
    coroutine->m_AsyncOperation = nullptr;
    operation->SetFinalizeCallbacks(nullptr, nullptr, 0, nullptr);
    operation->Release();
  }

  if (coroutine->m_Handle != 0)
  {
    // The handle is what keeps the enumerator alive and in place, so the raw pointer is void once
    // it is freed and is cleared below.
    mono_gchandle_free(coroutine->m_Handle);
    coroutine->m_Handle = 0;
  }
  coroutine->m_Enumerator = nullptr;

  if (!coroutine->m_IsReferencedByMono)
    Free(coroutine);
}

void Coroutine::ReleaseCoroutine(Coroutine* coroutine)
{
  if (coroutine == nullptr)
    return;
  Mutex::AutoLock lock(CoroutineLock());
  if (!coroutine->m_IsReferencedByMono)
    return;
  // Still referenced by a wake-up or a step: lowering the flag makes the last Release free the
  // record itself.
  if (coroutine->m_RefCount > 0)
  {
    coroutine->m_IsReferencedByMono = 0;
    return;
  }
  if (coroutine->m_CoroutineListNode.IsInList())
    ErrorString("coroutine->m_Node.is_attached()");
  Free(coroutine);
}

void Coroutine::Free(Coroutine* coroutine)
{
  coroutine->m_CoroutineListNode.RemoveFromList();
  BRIMO_DELETE(coroutine, kMemMono);
}

bool Coroutine::CompareCoroutineMethodName(void* callUserData, void* cancelData)
{
  const Coroutine* coroutine = static_cast<const Coroutine*>(callUserData);
  const char* name = static_cast<const char*>(cancelData);
  // A coroutine started from an enumerator has no method and so matches no name.
  return coroutine->m_CoroutineMethod != nullptr && name != nullptr &&
         strcmp(mono_method_get_name(coroutine->m_CoroutineMethod), name) == 0;
}
