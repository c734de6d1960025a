/*
 * Backs script curves with native AnimationCurve objects: the wrapper holds a pointer, and the
 * calls resolve it and work on that curve in place. Calls that name an existing key pass a bounds
 * check first. Calls that write to the curve, evaluation included, end by publishing it, so the
 * finalizer thread that later deletes it sees finished data. The last part gives serialization one
 * transfer function per reader or writer type and installs them as a single table.
 */
#include "Runtime/Export/AnimationCurveBindings.h"

#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/TransferFunctions.h"

void AnimationCurve_Init(MonoObject* self)
{
  // A second call on the same wrapper keeps the curve it already has, so its keys survive and
  // nothing leaks.
  if (self != nullptr && GetWrapperNativePtr(self) == nullptr)
    SetWrapperNativePtr(self, new AnimationCurve());
}

void AnimationCurve_Cleanup(MonoObject* self)
{
  // Called from the curve's finalizer, on the finalizer thread.
  delete static_cast<AnimationCurve*>(TakeWrapperNativePtrInFinalizer(self));
}

namespace
{
  AnimationCurve& SelfCurve(MonoObject* self)
  {
    // The dereference relies on the lookup raising for a wrapper without a curve, which is why
    // callers get a reference and make no null test.
    return *ScriptingNativeRecord<AnimationCurve>(self, "");
  }

  // After a script changed the curve: stores its pointer again (a release),
  // so the finalizer thread, which takes the pointer with an acquire, sees
  // every write before it frees the keys.
  void PublishCurveWrites(MonoObject* self, AnimationCurve& curve)
  {
    SetWrapperNativePtr(self, &curve);
  }

  // The curve and a key index that must name one of its keys.
  AnimationCurve& SelfCurveKey(MonoObject* self, int32_t index)
  {
    AnimationCurve& curve = SelfCurve(self);
    // With three keys, 0 to 2 pass while -1 and 3 raise; an empty curve refuses every index.
    if (index < 0 || index >= curve.GetKeyCount())
      RaiseIndexOutOfRangeException("%s", "");
    return curve;
  }
}

float AnimationCurve_Evaluate(MonoObject* self, float time)
{
  // Evaluating fills the curve's caches.
  AnimationCurve& curve = SelfCurve(self);
  // The value waits in a local because publishing must come after the evaluation; the other order
  // would leave the cache writes unpublished.
  const float value = curve.Evaluate(time);
  PublishCurveWrites(self, curve);
  return value;
}

int32_t AnimationCurve_AddKey(MonoObject* self, float time, float value)
{
  AnimationCurve& curve = SelfCurve(self);
  // The script gives only time and value here, so the smoothed variant is used; AddKey_Internal
  // hands over a whole Keyframe instead.
  const int32_t index = curve.AddKeySmoothed(time, value);
  PublishCurveWrites(self, curve);
  return index;
}

int32_t AnimationCurve_AddKey_Internal(MonoObject* self, const Keyframe* key)
{
  AnimationCurve& curve = SelfCurve(self);
  const int32_t index = curve.AddKey(*key);
  PublishCurveWrites(self, curve);
  return index;
}

int32_t AnimationCurve_MoveKey(MonoObject* self, int32_t index, const Keyframe* key)
{
  AnimationCurve& curve = SelfCurveKey(self, index);
  // The script gets the index MoveKey reports, not the one it passed in.
  const int32_t moved = curve.MoveKey(index, *key);
  PublishCurveWrites(self, curve);
  return moved;
}

void AnimationCurve_RemoveKey(MonoObject* self, int32_t index)
{
  AnimationCurve& curve = SelfCurveKey(self, index);
  // The range is half open: index 4 removes [4, 5), exactly one key. The bounds check also keeps
  // index + 1 from overflowing, since index is below the key count.
  curve.RemoveKeys(index, index + 1);
  PublishCurveWrites(self, curve);
}

int32_t AnimationCurve_get_length(MonoObject* self)
{
  return SelfCurve(self).GetKeyCount();
}

void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys)
{
  AnimationCurve& curve = SelfCurve(self);
  // The managed array is copied to temporary memory first, then handed over as a begin and end
  // pointer. An empty copy is simply an empty range.
  dynamic_array<Keyframe> copied(kMemTempAlloc);
  ScriptArrayToValues(keys, copied);
  curve.SetKeys(copied.data(), copied.data() + copied.size());
  PublishCurveWrites(self, curve);
}

void AnimationCurve_GetKey_Internal(MonoObject* self, int32_t index, Keyframe* result)
{
  *result = SelfCurveKey(self, index).GetKey(index);
}

MonoArray* AnimationCurve_GetKeys(MonoObject* self)
{
  const AnimationCurve& curve = SelfCurve(self);
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  return ValuesToScriptArray(classes != nullptr ? classes->keyframe : nullptr, curve.GetKeys().data(),
                             size_t(curve.GetKeyCount()));
}

void AnimationCurve_SmoothTangents(MonoObject* self, int32_t index, float weight)
{
  AnimationCurve& curve = SelfCurveKey(self, index);
  // The order matters: slopes change first, then the cache is dropped, then both writes are
  // published. A cache kept here could let a later Evaluate answer from the old tangents.
  RecalculateSplineSlope(curve, index, weight);
  curve.InvalidateCache();
  PublishCurveWrites(self, curve);
}

int32_t AnimationCurve_get_preWrapMode(MonoObject* self)
{
  return SelfCurve(self).GetPreInfinity();
}

void AnimationCurve_set_preWrapMode(MonoObject* self, int32_t value)
{
  AnimationCurve& curve = SelfCurve(self);
  // The script's wrap mode is the curve's infinity setting; the number passes through unconverted,
  // as it does in the getter.
  curve.SetPreInfinity(value);
  PublishCurveWrites(self, curve);
}

int32_t AnimationCurve_get_postWrapMode(MonoObject* self)
{
  return SelfCurve(self).GetPostInfinity();
}

void AnimationCurve_set_postWrapMode(MonoObject* self, int32_t value)
{
  AnimationCurve& curve = SelfCurve(self);
  curve.SetPostInfinity(value);
  PublishCurveWrites(self, curve);
}

namespace
{
  // A type-tree walk without an object describes a curve of its own.
  template<class TransferFunction>
  void TransferScriptCurve(TransferFunction& transfer, void* curve, const char* name)
  {
    AnimationCurve described;
    // The fallback gives the transfer a real object to visit; it lives on the stack and is gone on
    // return.
    AnimationCurve& target = curve != nullptr ? *static_cast<AnimationCurve*>(curve) : described;
    transfer.Transfer(target, name, 0x800);
  }

  // Entries match the fields of ScriptCurveTransfers by position. Static storage matters, because
  // the address of this table is what gets installed, and constinit has it filled before any
  // dynamic initialisation runs.
  constinit const ScriptCurveTransfers kScriptCurveTransfers = {
    &TransferScriptCurve<SafeBinaryRead>,           &TransferScriptCurve<StreamedBinaryRead<true>>,
    &TransferScriptCurve<TypeTreeTransfer>,         &TransferScriptCurve<StreamedBinaryRead<false>>,
    &TransferScriptCurve<StreamedBinaryWrite<false>>, &TransferScriptCurve<StreamedBinaryWrite<true>>};
}

void InstallScriptCurveTransfers()
{
  SetScriptCurveTransfers(&kScriptCurveTransfers);
}
