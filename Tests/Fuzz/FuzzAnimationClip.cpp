// Reads a stored animation clip from the input through every reader
// (streamed in either byte order, safe against its own tree in either order;
// the first byte picks, with the block size), starting from written clips
// (plain and compressed, in both byte orders) that the input edits, or from
// the input itself, then uses it: the range, a
// write with and without compression, a serialized copy, a crop to a frame
// range (with and without a loop frame) and continuity fixing. Counts,
// strings, packed arrays and key times come from the input and must never
// crash, hang or read outside it.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"

namespace
{
volatile float g_Sink;

void StartClassSystemOnce()
{
  static const bool kStarted = [] {
    ProvideAnimationClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    RegisterBuiltinSafeReadConversions();
    return true;
  }();
  (void)kStarted;
}

AnimationClip& NewClip()
{
  return *static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

template<class Writer = StreamWriteTransfer>
std::vector<uint8_t> Write(AnimationClip& clip)
{
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  Writer writer;
  writer.InitWrite(cache);
  writer.TransferRoot(clip);
  writer.CompleteWriting();
  std::vector<uint8_t> bytes(cache.GetCacheFileLength());
  for (size_t i = 0; i < bytes.size(); i += MemoryCacheWriter::kBlockSize)
    memcpy(bytes.data() + i, cache.GetBlocks()[i / MemoryCacheWriter::kBlockSize],
           std::min<size_t>(MemoryCacheWriter::kBlockSize, bytes.size() - i));
  return bytes;
}

// A clip with a curve of every kind and two events, written plain and
// compressed in both byte orders.
const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> kSeeds = [] {
    AnimationClip& clip = NewClip();
    clip.SetName("seed");
    AnimationCurve keys;
    for (int k = 0; k < 4; ++k)
      keys.GetKeys().push_back(Keyframe(-0.25f + 0.37f * float(k), float(k)));
    for (const char* property : {"m_LocalRotation.x", "m_LocalRotation.w", "m_LocalPosition.y", "m_LocalScale.z", "m_Enabled"})
      clip.SetCurve("root/arm", 4, PPtr<MonoScript>(), property, &keys);
    clip.SetCurve("", 114, PPtr<MonoScript>::FromInstanceID(5), "speed", &keys);
    AnimationEvent event;
    event.functionName = "Step";
    clip.AddEvent(event);
    event.time = 0.5f;
    clip.AddEvent(event);
    std::vector<std::vector<uint8_t>> seeds;
    for (bool compressed : {false, true})
    {
      clip.SetCompressed(compressed);
      seeds.push_back(Write(clip));
      seeds.push_back(Write<SwappedStreamWriteTransfer>(clip));
    }
    DestroyObjectById(clip.GetInstanceID());
    return seeds;
  }();
  return kSeeds;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartClassSystemOnce();
  if (size < 3)
    return 0;
  const uint8_t mode = data[0];
  const uint8_t use = data[1];
  const std::vector<uint8_t> stored = SeededFuzzInput(Seeds(), data + 2, size - 2);
  if (stored.empty())
    return 0;
  AnimationClip& clip = NewClip();
  ReadObjectForFuzzing(clip, mode, stored.data(), stored.size());
  clip.PostLoad(kPostLoadFromFile);
  const std::pair<float, float> range = clip.GetRange();
  g_Sink = range.first + range.second;

  Write(clip);
  clip.SetCompressed(!clip.GetCompressed());
  Write(clip);

  AnimationClip& copy = NewClip();
  CopyObjectSerialized(clip, copy);
  copy.EnsureQuaternionContinuity();
  // Frames from the input, the ends of the 32-bit range included.
  const int32_t first = (use & 1) ? INT32_MIN : int32_t(use >> 4);
  const int32_t last = (use & 2) ? INT32_MAX : int32_t(use & 0x0C);
  copy.CropToFrameRange(first, last, (use & 0x80) != 0);
  g_Sink = copy.GetRange().second;

  DestroyObjectById(copy.GetInstanceID());
  DestroyObjectById(clip.GetInstanceID());
  return 0;
}
