// Reads an animation curve of each key form from raw bytes, through the safe
// read (against the curve's own stored tree) or the streamed reads, in either
// byte order, then evaluates, edits and cuts it. Key arrays from data may be
// unsorted, share times or hold NaN and infinities; times asked include NaN
// and both infinities. Every key read must stay inside the array.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>
#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/CurveHolder.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/HeapBlockCache.h"

namespace
{
// Writes to a volatile cannot be dropped, so the evaluations that feed it are really carried out.
volatile float g_Sink;

template<class T>
void Consume(const T& value)
{
  for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
    g_Sink = CurveValueTraits<T>::Component(value, c);
}

// Asks at, just after and far before each of the first 64 keys, at most 8 + 3 * 64 = 200 times.
// The eight fixed entries keep the list from being empty, which the modulo indexing in Exercise
// relies on.
template<class T>
std::vector<float> TimesToAsk(const AnimationCurveTpl<T>& curve)
{
  std::vector<float> times = {std::numeric_limits<float>::quiet_NaN(), INFINITY, -INFINITY, 0.0f, -1e30f, 1e30f, 0.5f, -0.5f};
  const int n = curve.GetKeyCount() < 64 ? curve.GetKeyCount() : 64;
  for (int i = 0; i < n; ++i)
  {
    const float t = curve.GetKey(i).time;
    times.push_back(t);
    times.push_back(t + 0.01f);
    times.push_back(t - 1001.0f);
  }
  return times;
}

// The times are gathered once, before any edit, so later passes ask an altered curve about its old
// key times.
template<class T>
void Exercise(AnimationCurveTpl<T>& curve, uint8_t mode)
{
  const std::vector<float> times = TimesToAsk(curve);
  for (float t : times)
  {
    Consume(curve.EvaluateClamp(t));
    Consume(KeyframeAtTime(curve, t).value);
  }
  if constexpr (std::is_same_v<T, float>)
  {
    const int32_t wraps[] = {WrapMode::ClampHold, WrapMode::Loop, WrapMode::PingPong};
    for (int32_t pre : wraps)
      for (int32_t post : wraps)
      {
        curve.SetPreInfinity(pre);
        curve.SetPostInfinity(post);
        for (float t : times)
        {
          Consume(curve.Evaluate(t));
          Consume(curve.EvaluateWithoutCache(t));
        }
      }
    if (curve.GetKeyCount() > 0)
    {
      // Half the count is a valid index for any curve with keys: one key gives 0. The new time may
      // be NaN, as entry 0 of the list is.
      curve.MoveKey(curve.GetKeyCount() / 2, Keyframe(times[mode % times.size()], 1.0f));
      curve.AddKeySmoothed(times[(mode + 3u) % times.size()], 2.0f);
    }
    RecalculateSplineSlope(curve, 0, 0.5f);
    AnimationCurveVec3 target;
    MergeComponentCurve(curve, mode % 3, target);
    for (float t : times)
      Consume(target.EvaluateClamp(t));
  }
  if constexpr (std::is_same_v<T, Quaternionf>)
  {
    EnsureQuaternionContinuityAndRecalculateSlope(curve);
    EnsureLoopEndContinuity(curve);
  }
  AnimationCurveTpl<T> cut = curve;
  const float rates[] = {30.0f, 0.001f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
  // The first frame runs from -132 to 123 and the last from 0 to 63, so the range may be reversed:
  // mode 0x7C gives 120 to 31 at rate 30. The low two bits that pick the rate also pick the key
  // type in the entry point.
  if (CutCurveToFrameRange(cut, int(int8_t(mode)) - 4, int(mode >> 2), rates[mode & 3]))
  {
    CloseCurveLoop(cut, int(mode >> 2) + 1, rates[mode & 3]);
    for (float t : times)
      Consume(cut.EvaluateClamp(t));
  }
}

template<class T>
void ReadAndExercise(CacheReaderBase& cache, size_t length, uint8_t mode)
{
  const bool swap = (mode & 4) != 0;
  CurveHolder<T> holder;
  TypeTree tree;
  // Bit 3 selects the safe read, which needs the holder's tree built first; bit 2 swaps the byte
  // order.
  if ((mode & 8) != 0)
  {
    TypeTreeTransfer transfer(tree, 0, &holder, sizeof(holder));
    transfer.TransferRoot(holder);
  }
  ReadForFuzzing(holder, cache, length, swap, (mode & 8) != 0 ? &tree : nullptr);
  Exercise(holder.curve, mode);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize))
    return 0;

  // Owns the reader that the reference below points to, so it must live until the read is done.
  HeapBlockCache blocks(data, size, blockSize);
  MemoryCacheReader& cache = blocks.Reader();

  // Values 0 and 3 both read float keys.
  switch (mode & 3)
  {
    case 1: ReadAndExercise<Vector3f>(cache, size, mode); break;
    case 2: ReadAndExercise<Quaternionf>(cache, size, mode); break;
    default: ReadAndExercise<float>(cache, size, mode); break;
  }
  return 0;
}
