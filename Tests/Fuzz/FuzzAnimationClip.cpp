// Reads a stored animation clip from the input through every reader
// (streamed in either byte order, safe against its own tree in either order;
// the first byte picks, with the block size), then uses it: the range, a
// write with and without compression, a serialized copy, a crop to a frame
// range (with and without a loop frame) and continuity fixing. Counts,
// strings, packed arrays and key times come from the input and must never
// crash, hang or read outside it.

#include <cstddef>
#include <cstdint>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Support/FuzzReaders.h"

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

void Write(AnimationClip& clip)
{
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  StreamWriteTransfer writer;
  writer.InitWrite(cache);
  clip.TransferWrite(writer);
  writer.CompleteWriting();
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartClassSystemOnce();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const uint8_t use = data[1];
  AnimationClip& clip = NewClip();
  ReadObjectForFuzzing(clip, mode, data + 2, size - 2);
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
