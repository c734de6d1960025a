#pragma once
// The native side of BrimoEngine.BitStream: a script's view of the state
// packer for the length of one OnSerializeNetworkView call. The wrapper's
// m_Ptr is the packer while the call runs and null afterwards; every use of
// an unbound stream raises NullReferenceException, so a script that keeps
// the stream cannot reach a packer that is gone.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

struct NetworkViewID;
struct Quaternionf;
struct Vector3f;

void BitStream_Serializeb(MonoObject* self, uint8_t* value);
void BitStream_Serializec(MonoObject* self, char16_t* value);
void BitStream_Serializes(MonoObject* self, int16_t* value);
void BitStream_Serializei(MonoObject* self, int32_t* value);
void BitStream_Serializef(MonoObject* self, float* value, float maxDelta);
void BitStream_Serializeq(MonoObject* self, Quaternionf* value, float maxDelta);
void BitStream_Serializev(MonoObject* self, Vector3f* value, float maxDelta);
void BitStream_Serializen(MonoObject* self, NetworkViewID* value);
void BitStream_SerializeString(MonoObject* self, MonoString** value);
uint8_t BitStream_get_isReading(MonoObject* self);
uint8_t BitStream_get_isWriting(MonoObject* self);
