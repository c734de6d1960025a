#pragma once
// Hooks an engine class's transfer function to the six Object operations.
//
// In the class body:
//   BRIMO_DECLARE_OBJECT_SERIALIZE()
//   (declares template<class TransferFunction> void Transfer (TransferFunction&)
//    and the six overrides)
// In the class's .cpp, after defining Transfer (base class first:
// Super::Transfer (transfer), then the fields):
//   #include "Runtime/Serialize/TransferFunctions.h"
//   BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ClassName)
//
// Every visitor then walks the same fields in the same order; the root is
// opened as "Base" with the class name as its type.

#include "Runtime/BaseClasses/BaseObject.h"

#define BRIMO_DECLARE_OBJECT_SERIALIZE()                                       \
public:                                                                        \
  template<class TransferFunction>                                             \
  void Transfer(TransferFunction& transfer);                                   \
  void TransferSafeRead(SafeBinaryRead& transfer) override;                    \
  void TransferSwappedRead(SwappedStreamReadTransfer& transfer) override;      \
  void TransferTypeTree(TypeTreeTransfer& transfer) override;                  \
  void TransferRemap(RemapReferencesTransfer& transfer) override;              \
  void TransferRead(StreamReadTransfer& transfer) override;                    \
  void TransferWrite(StreamWriteTransfer& transfer) override;                  \
private:
