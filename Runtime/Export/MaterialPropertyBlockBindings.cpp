/*
 * Keeps a native property block behind each script wrapper and forwards additions to it. Each
 * change looks up the record, alters the block, then publishes the use for the finalizer.
 */
#include "Runtime/Export/MaterialPropertyBlockBindings.h"

#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
inline constexpr const char kPropertyBlockGoneText[] = "";
}

MaterialPropertyBlock& ScriptingPropertyBlockOf(MonoObject* self)
{
  return ScriptingNativeRecord<ScriptPropertyBlock>(self, kPropertyBlockGoneText)->block;
}

void PublishScriptingPropertyBlockUse(MonoObject* self)
{
  // Stores the same pointer again; the store itself is the point, so it must follow the last
  // access to the block.
  SetWrapperNativePtr(self, ScriptingNativeRecord<ScriptPropertyBlock>(self, kPropertyBlockGoneText));
}

void MaterialPropertyBlock_InitBlock(MonoObject* self)
{
  // A second call keeps the existing record and its values.
  if (self != nullptr && GetWrapperNativePtr(self) == nullptr)
    SetWrapperNativePtr(self, new ScriptPropertyBlock());
}

void MaterialPropertyBlock_DestroyBlock(MonoObject* self)
{
  auto* record = static_cast<ScriptPropertyBlock*>(TakeWrapperNativePtrInFinalizer(self));
  if (record == nullptr)
    return;
  record->lock.Lock();
  // The outcome is decided under the lock but acted on after unlocking, because the mutex is part
  // of the record being deleted. A count of 1 drops to 0 and frees it; a count of 2 leaves 1 and
  // the record stays.
  const bool last = --record->referenceCount == 0;
  record->lock.Unlock();
  if (last)
    delete record;
}

void MaterialPropertyBlock_AddFloat(MonoObject* self, int32_t nameID, float value)
{
  ScriptingPropertyBlockOf(self).AddFloat(FastPropertyName(nameID), value);
  PublishScriptingPropertyBlockUse(self);
}

void MaterialPropertyBlock_AddVector(MonoObject* self, int32_t nameID, const Vector4f* value)
{
  const float values[4] = {value->x, value->y, value->z, value->w};
  ScriptingPropertyBlockOf(self).AddVector(FastPropertyName(nameID), values);
  PublishScriptingPropertyBlockUse(self);
}

void MaterialPropertyBlock_AddMatrix(MonoObject* self, int32_t nameID, const Matrix4x4f* value)
{
  ScriptingPropertyBlockOf(self).AddMatrix(FastPropertyName(nameID), value->GetPtr());
  PublishScriptingPropertyBlockUse(self);
}

void MaterialPropertyBlock_Clear(MonoObject* self)
{
  ScriptingPropertyBlockOf(self).Clear();
  PublishScriptingPropertyBlockUse(self);
}
