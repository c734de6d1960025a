#include "Runtime/Export/AnimationCurveBindings.h"

#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/MonoBehaviourSerialization.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/TransferFunctions.h"

void AnimationCurve_Init(MonoObject* self)
{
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
  // A type-tree walk without an object describes a curve of its own.
  template<class TransferFunction>
  void TransferScriptCurve(TransferFunction& transfer, void* curve, const char* name)
  {
    AnimationCurve described;
    AnimationCurve& target = curve != nullptr ? *static_cast<AnimationCurve*>(curve) : described;
    transfer.Transfer(target, name, 0x800);
  }

  constinit const ScriptCurveTransfers kScriptCurveTransfers = {
    &TransferScriptCurve<SafeBinaryRead>,           &TransferScriptCurve<StreamedBinaryRead<true>>,
    &TransferScriptCurve<TypeTreeTransfer>,         &TransferScriptCurve<StreamedBinaryRead<false>>,
    &TransferScriptCurve<StreamedBinaryWrite<false>>, &TransferScriptCurve<StreamedBinaryWrite<true>>};
}

void InstallScriptCurveTransfers()
{
  SetScriptCurveTransfers(&kScriptCurveTransfers);
}
