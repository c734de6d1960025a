#pragma once
// MonoBehaviourSerialization: the serialized fields of a managed script
// object, walked by the object model's six visitors like the fields of an
// engine class. Which fields take part, in which order and under which type
// names follows the script rules: base script classes first, public fields
// and those marked SerializeField (or every field under
// SerializePrivateVariables), the engine's value types, enums over byte and
// int, references to engine objects, nested serializable classes up to
// depth 8, and arrays or List`1 of those.
//
// Data is outside input here: a stored reference becomes the wrapper only
// when the object's managed class fits the field's class (else null, with
// one error), and a stored count that the remaining bytes cannot hold is
// refused by the reader before anything is sized, leaving the field as it
// was.

#include "Runtime/Mono/MonoTypes.h"

// Walks the instance's serialized fields with the visitor. klass is the
// instance's class; instance may be null for a type-tree walk.
template<class TransferFunction>
void TransferScriptInstance(TransferFunction& transfer, MonoObject* instance, MonoClass* klass);

class SafeBinaryRead;
class TypeTreeTransfer;
template<bool kSwap> class StreamedBinaryRead;
template<bool kSwap> class StreamedBinaryWrite;

// The curve transfer of a managed AnimationCurve field, one per visitor that
// moves data (a curve holds no references, so the remap has none). The
// animation bindings install them: curves belong to a later subsystem. curve
// is the managed curve's native curve; null only in type-tree walks without
// an object. Without them, curve fields are not stored.
struct ScriptCurveTransfers
{
  void (*safeRead)(SafeBinaryRead& transfer, void* curve, const char* name);
  void (*swappedRead)(StreamedBinaryRead<true>& transfer, void* curve, const char* name);
  void (*typeTree)(TypeTreeTransfer& transfer, void* curve, const char* name);
  void (*read)(StreamedBinaryRead<false>& transfer, void* curve, const char* name);
  void (*write)(StreamedBinaryWrite<false>& transfer, void* curve, const char* name);
  void (*swappedWrite)(StreamedBinaryWrite<true>& transfer, void* curve, const char* name);
};
void SetScriptCurveTransfers(const ScriptCurveTransfers* transfers);
