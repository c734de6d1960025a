/*
 * Passes a script's values through the network state packer, one function for each value type. The
 * same call serves both directions: the value goes in by pointer, the packer handles it, and the
 * result is left in the same place. Each function finds the packer anew from the wrapper, so
 * nothing is remembered between calls.
 */
#include "Runtime/Export/BitStreamBindings.h"

#include <string>
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

namespace
{
  // A null wrapper and a wrapper with a null pointer end in the same exception. The dereference
  // below relies on the raise not returning.
  NetworkStatePacker& Packer(MonoObject* self)
  {
    void* packer = self != nullptr ? GetWrapperNativePtr(self) : nullptr;
    if (packer == nullptr)
      RaiseNullReferenceExceptionFormat("The BitStream is only valid inside the OnSerializeNetworkView call it was given to.");
    return *static_cast<NetworkStatePacker*>(packer);
  }
}

void BitStream_Serializeb(MonoObject* self, uint8_t* value)
{
  // Any non-zero byte counts as true, so 2 goes through the packer as true and comes back as 1.
  bool flag = *value != 0;
  Packer(self).Serialize(flag);
  *value = flag ? 1 : 0;
}

void BitStream_Serializec(MonoObject* self, char16_t* value)
{
  // The packer's char is one byte: the low byte of the character crosses.
  char byte = static_cast<char>(*value & 0xFF);
  // The way back goes through uint8_t so that a signed char is not sign-extended: byte 0xE9
  // becomes 0x00E9, not 0xFFE9.
  Packer(self).Serialize(byte);
  *value = static_cast<char16_t>(static_cast<uint8_t>(byte));
}

void BitStream_Serializes(MonoObject* self, int16_t* value)
{
  Packer(self).Serialize(*value);
}

void BitStream_Serializei(MonoObject* self, int32_t* value)
{
  Packer(self).Serialize(*value);
}

void BitStream_Serializef(MonoObject* self, float* value, float maxDelta)
{
  Packer(self).Serialize(*value, maxDelta);
}

void BitStream_Serializeq(MonoObject* self, Quaternionf* value, float maxDelta)
{
  Packer(self).Serialize(*value, maxDelta);
}

void BitStream_Serializev(MonoObject* self, Vector3f* value, float maxDelta)
{
  Packer(self).Serialize(*value, maxDelta);
}

void BitStream_Serializen(MonoObject* self, NetworkViewID* value)
{
  Packer(self).Serialize(*value);
}

void BitStream_SerializeString(MonoObject* self, MonoString** value)
{
  NetworkStatePacker& packer = Packer(self);
  // Stays empty for a null string, so null and empty look the same to the packer.
  std::string text;
  if (*value != nullptr)
  {
    const LabeledString utf8 = MonoStringToUtf8String(*value);
    text.assign(utf8.data(), utf8.size());
  }
  packer.Serialize(text);
  // A writing script keeps its own string reference, null included; a new managed string is made
  // only when reading.
  if (packer.IsReading())
    *value = CStringToMonoString(text.c_str());
}

uint8_t BitStream_get_isReading(MonoObject* self)
{
  return Packer(self).IsReading() ? 1 : 0;
}

uint8_t BitStream_get_isWriting(MonoObject* self)
{
  return Packer(self).IsWriting() ? 1 : 0;
}
