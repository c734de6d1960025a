#include "Runtime/Audio/ScriptAudioBuffers.h"

#include <atomic>
#include <cstring>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingArrays.h"

void ScriptAudioBuffers::Clear()
{
  std::lock_guard<std::mutex> guard(m_Lock);
  for (auto& [thread, pair] : m_Threads)
    for (Pinned* pinned : {&pair.read, &pair.filter})
      if (pinned->handle != 0)
        mono_gchandle_free(pinned->handle);
  m_Threads.clear();
}

MonoArray* ScriptAudioBuffers::Get(Pinned Pair::*which, uint32_t length)
{
  std::lock_guard<std::mutex> guard(m_Lock);
  Pinned& pinned = m_Threads[std::this_thread::get_id()].*which;
  if (pinned.handle != 0 && pinned.length == length)
    return reinterpret_cast<MonoArray*>(mono_gchandle_get_target(pinned.handle));
  if (pinned.handle != 0)
    mono_gchandle_free(pinned.handle);
  pinned = Pinned();
  MonoArray* array = CreateScriptArray(mono_get_single_class(), length);
  if (array == nullptr)
    return nullptr;
  pinned.handle = mono_gchandle_new(reinterpret_cast<MonoObject*>(array), 1);
  pinned.length = length;
  return array;
}

ScriptAudioBuffers& GetScriptAudioBuffers()
{
  static ScriptAudioBuffers* buffers = new ScriptAudioBuffers();
  return *buffers;
}

namespace
{
// The script domain script clips were made in (the one domain scripts run in).
std::atomic<MonoDomain*> g_ClipDomain{nullptr};

// Calls the clip's managed method with the one argument makeArgument gives
// once the thread is attached; false when it could not run or threw (the
// exception is logged).
template<class MakeArgument>
bool CallClipScript(AudioClip& clip, const char* method, MakeArgument makeArgument)
{
  MonoObject* self = reinterpret_cast<MonoObject*>(clip.GetCachedScriptObject());
  MonoDomain* domain = g_ClipDomain.load(std::memory_order_acquire);
  if (self == nullptr || domain == nullptr)
    return false;
  ScopedScriptThreadAttach attach(domain);
  if (!attach.CanCall())
    return false;
  MonoMethod* invoke = mono_class_get_method_from_name(mono_object_get_class(self), method, 1);
  void* arguments[1] = {makeArgument()};
  if (invoke == nullptr || arguments[0] == nullptr)
    return false;
  MonoObject* exception = nullptr;
  mono_runtime_invoke(invoke, self, arguments, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, clip.GetInstanceID(), nullptr);
    return false;
  }
  return true;
}

bool ReadFromScript(AudioClip& clip, float* samples, uint32_t count)
{
  MonoArray* array = nullptr;
  if (!CallClipScript(clip, "InvokePCMReaderCallback_Internal", [&] {
        array = GetScriptAudioBuffers().GetReadArray(count);
        return static_cast<void*>(array);
      }))
    return false;
  if (void* first = GetScriptArrayElementAddress(array, sizeof(float), 0))
    memcpy(samples, first, size_t(count) * sizeof(float));
  return true;
}

void SetPositionFromScript(AudioClip& clip, uint32_t position)
{
  int32_t value = int32_t(position);
  CallClipScript(clip, "InvokePCMSetPositionCallback_Internal", [&] { return static_cast<void*>(&value); });
}
} // namespace

void InstallAudioClipScriptCallbacks()
{
  AudioClipScriptCallbacks callbacks;
  callbacks.read = &ReadFromScript;
  callbacks.setPosition = &SetPositionFromScript;
  callbacks.clipCreated = [] {
    // The array layout is probed here, on the main thread: a first probe
    // on a kit thread refused the layout, and with it every array.
    ScriptArrayLayoutConfirmed();
    g_ClipDomain.store(mono_domain_get(), std::memory_order_release);
  };
  SetAudioClipScriptCallbacks(callbacks);
}
