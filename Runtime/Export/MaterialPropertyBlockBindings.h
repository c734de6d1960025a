#pragma once
// The native side of BrimoEngine.MaterialPropertyBlock: the wrapper's m_Ptr
// holds a ScriptPropertyBlock, made by InitBlock (the constructor) and freed
// by DestroyBlock (the finalizer, on the finalizer thread) when its count
// drops to 0. Name ids arrive already converted (Shader.PropertyToID on the
// managed side). A block whose record is gone raises NullReferenceException.
// Values are added on the main thread without a lock; the lock guards only
// the count. Renderers and draw calls copy the block; they never share the
// record.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Threads/Mutex.h"

struct ScriptPropertyBlock
{
  MaterialPropertyBlock block;
  Mutex lock;
  int32_t referenceCount = 1;
};

// The block behind a wrapper; NullReferenceException when it is gone.
MaterialPropertyBlock& ScriptingPropertyBlockOf(MonoObject* self);
// Call after using the block: the runtime's finalizer thread frees it after
// taking the wrapper's pointer with an acquire, so storing the pointer again
// with a release publishes the use to it. The collector already orders the
// two, but the thread checker cannot see how.
void PublishScriptingPropertyBlockUse(MonoObject* self);

void MaterialPropertyBlock_InitBlock(MonoObject* self);
void MaterialPropertyBlock_DestroyBlock(MonoObject* self);
void MaterialPropertyBlock_AddFloat(MonoObject* self, int32_t nameID, float value);
// AddVector and AddColor alike: four floats as given (colours unconverted).
void MaterialPropertyBlock_AddVector(MonoObject* self, int32_t nameID, const Vector4f* value);
void MaterialPropertyBlock_AddMatrix(MonoObject* self, int32_t nameID, const Matrix4x4f* value);
void MaterialPropertyBlock_Clear(MonoObject* self);
