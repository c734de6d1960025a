#pragma once
// Every transfer visitor, for the .cpp files that instantiate transfer
// functions, and the macro that fills a class's six Object operations.

#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

#define BRIMO_IMPLEMENT_OBJECT_SERIALIZE(CLASS)                                                     \
  void CLASS::TransferSafeRead(SafeBinaryRead& transfer) { transfer.TransferRoot(*this); }          \
  void CLASS::TransferSwappedRead(SwappedStreamReadTransfer& transfer) { transfer.TransferRoot(*this); } \
  void CLASS::TransferTypeTree(TypeTreeTransfer& transfer) { transfer.TransferRoot(*this); }        \
  void CLASS::TransferRemap(RemapReferencesTransfer& transfer) { transfer.TransferRoot(*this); }    \
  void CLASS::TransferRead(StreamReadTransfer& transfer) { transfer.TransferRoot(*this); }          \
  void CLASS::TransferWrite(StreamWriteTransfer& transfer) { transfer.TransferRoot(*this); }
