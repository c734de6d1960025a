#pragma once
// Coroutine: the native record of one managed enumerator that a script
// behaviour steps across frames. Each step calls MoveNext; the value of
// Current then says when the next step runs: after the next Update, after
// some seconds, at the next fixed step, at the end of the frame, when another
// coroutine ends, when an asynchronous operation completes or when a
// download is done.
//
// The record is reference-counted: the creation call, every pending wake-up
// (a delayed call, a waiting coroutine, an operation) and every running step
// hold one reference. The last release finishes it; a record that a managed
// Coroutine object still refers to stays, finished, until that object's
// finalizer lets it go (ReleaseCoroutine), so the object never points at
// freed memory.
//
// Values of Current come from script code: each is classified by its class
// only, and a record that the managed side hands back is trusted only when
// the managed Coroutine class made it. Main thread only.

#include <cstddef>
#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/IntrusiveList.h"

class AsyncOperation;
class MonoBehaviour;
class Object;

// How a coroutine waits before its next step (by the class of Current).
enum CoroutineWakeKind : int32_t
{
  kWakeNextFrame = 0,      // null or any other value: after Update of the next frame
  kWakeAfterSeconds,       // WaitForSeconds
  kWakeFixedUpdate,        // WaitForFixedUpdate
  kWakeEndOfFrame,         // WaitForEndOfFrame
  kWakeCoroutine,          // another Coroutine
  kWakeDownload,           // WWW
  kWakeAsyncOperation      // AsyncOperation
};

// Delayed-call mode masks of the wake-ups.
inline constexpr int32_t kCoroutineNextFrameModes = 10;  // after Update, from the next frame on
inline constexpr int32_t kCoroutineFixedModes = 1;       // the next fixed step
inline constexpr int32_t kCoroutineEndOfFrameModes = 0x20;

class Coroutine
{
public:
  MonoObject* m_Enumerator;
  uint32_t m_Handle;
  MonoMethod* m_CoroutineMethod;
  MonoMethod* m_MoveNext;
  MonoMethod* m_Current;
  MonoBehaviour* m_Behaviour;
  int32_t m_RefCount;
  int32_t m_IsReferencedByMono;
  bool m_DoneRunning;
  Coroutine* m_ContinueWhenFinished;
  Coroutine* m_WaitingFor;
  AsyncOperation* m_AsyncOperation;
  ListNode<Coroutine> m_CoroutineListNode;

  Coroutine();
  Coroutine(const Coroutine&) = delete;
  Coroutine& operator=(const Coroutine&) = delete;

  // The enumerator's MoveNext and the getter of Current. This player makes
  // no fast-call entries, so there is no cached entry to clear with them.
  void SetFirstMethod(MonoMethod* method) { m_MoveNext = method; }
  void SetSecondMethod(MonoMethod* method) { m_Current = method; }

  // Takes one reference.
  void Retain();
  // Steps until the coroutine waits for something or ends: MoveNext, then
  // the wake-up that Current asks for.
  void Run();
  // Drops one reference; the last one finishes the record and frees it
  // unless a managed Coroutine object refers to it.
  static void Release(Coroutine* coroutine);

  // The callback of every wake-up: steps the record when it still belongs to
  // the behaviour the waking side resolved; otherwise logs
  // "Coroutine continue failure".
  static void ContinueCoroutine(Object* behaviour, void* userData);
  // The clean-up of every wake-up: Release.
  static void CleanupCoroutine(void* userData);

  // The managed Coroutine object's finalizer: frees a finished record, or
  // lets a running one free itself when it ends.
  static void ReleaseCoroutine(Coroutine* coroutine);

  // Cancellation filter of StopCoroutine: the record's method has exactly
  // that name (cancelData is the name as a C string).
  static bool CompareCoroutineMethodName(void* callUserData, void* cancelData);

private:
  // One step; true when the next one is due at once (Current was a
  // finished coroutine).
  bool Step();
  bool ProcessCoroutineCurrent();
  void QueueDelayedResume(float delay, int32_t modeMask);
  static void Free(Coroutine* coroutine);
};

// What a value of Current asks for; the classes come from the script
// manager's common classes (a value of no listed class wakes next frame).
CoroutineWakeKind ClassifyCoroutineYield(MonoObject* value);

// Downloads belong to a later subsystem: its bindings install how a coroutine
// that yields a WWW waits. The function arranges callback(behaviour,
// userData) once the download is done, then cleanup(userData), and answers
// true; false (nothing arranged) for a WWW without a download. Without one
// installed, or for false, the coroutine wakes after the next Update.
typedef bool (*CoroutineDownloadWaitFunction)(MonoObject* download, void (*callback)(Object*, void*), Object* behaviour,
                                              void* userData, void (*cleanup)(void*));
// Drops every download wait arranged for the behaviour, each with its
// clean-up (StopAllCoroutines).
typedef void (*CoroutineDownloadCancelFunction)(int32_t behaviourID);
void SetCoroutineDownloadWaitFunction(CoroutineDownloadWaitFunction wait, CoroutineDownloadCancelFunction cancel);
void CancelCoroutineDownloadWaits(int32_t behaviourID);

// The record behind a managed Coroutine object, or null.
Coroutine* GetCoroutineFromScriptObject(MonoObject* object);
// A managed Coroutine object for a record; marks the record as referred to.
MonoObject* CreateCoroutineScriptObject(Coroutine* coroutine);
