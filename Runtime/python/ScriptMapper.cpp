#include "Runtime/python/ScriptMapper.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ScriptMapper)

ScriptMapper* GetScriptMapperPtr()
{
  return static_cast<ScriptMapper*>(GetManagerFromSlot(kScriptMapperSlot));
}
