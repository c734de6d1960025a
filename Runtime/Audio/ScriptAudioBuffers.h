#pragma once
// ScriptAudioBuffers: the managed float arrays handed to script audio
// callbacks (clip PCM reads on the kit's streaming thread or inside a
// script clip's creation; script filters on the mixer thread).
//
// Each kit thread has its own pair (a read array and a filter array), so
// two callbacks on different threads never share one. An array is pinned
// with a collector handle and kept while requests ask for its length; a
// request of another length gets a fresh array of exactly that length. The
// managed length field is never rewritten: the collector sizes objects by
// it. Everything is released with Clear (the sound system's close).

#include <cstdint>
#include <map>
#include <mutex>
#include <thread>
#include "Runtime/Mono/MonoTypes.h"

class ScriptAudioBuffers
{
public:
  ScriptAudioBuffers() = default;
  ~ScriptAudioBuffers() { Clear(); }
  ScriptAudioBuffers(const ScriptAudioBuffers&) = delete;
  ScriptAudioBuffers& operator=(const ScriptAudioBuffers&) = delete;

  // A float[] of length elements for the calling thread; null when the
  // runtime cannot make one.
  MonoArray* GetReadArray(uint32_t length) { return Get(&Pair::read, length); }
  MonoArray* GetFilterArray(uint32_t length) { return Get(&Pair::filter, length); }
  // Frees every thread's arrays.
  void Clear();

private:
  struct Pinned
  {
    uint32_t handle = 0;
    uint32_t length = 0;
  };
  struct Pair
  {
    Pinned read;
    Pinned filter;
  };
  MonoArray* Get(Pinned Pair::*which, uint32_t length);

  std::mutex m_Lock;
  std::map<std::thread::id, Pair> m_Threads;
};

// The manager's buffers' life follows the sound system's.
ScriptAudioBuffers& GetScriptAudioBuffers();

// Connects script clips to their managed callbacks
// ("InvokePCMReaderCallback_Internal", "InvokePCMSetPositionCallback_Internal"
// on the clip's managed object), each run with its thread attached to the
// script domain. The player calls it at start-up.
void InstallAudioClipScriptCallbacks();
