/*
 * Carries script calls on renderers, projectors, skyboxes, trails and lines over to the native
 * components. The usual path is wrapper to native object, one call on it, then the result turned
 * back into a script object, a byte or a struct written through a pointer. Plain properties come
 * from the BRIMO property macros; the functions written out are those that grow slots, resolve
 * references, convert arrays or touch the device. Nothing is cached here, but Renderer_Render
 * depends on the pass a script set earlier and on the device's current matrices.
 */
#include "Runtime/Export/RendererBindings.h"

#include <algorithm>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Projector.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Export/MaterialPropertyBlockBindings.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Shaders/CurrentPassState.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// The dereference relies on ScriptingObjectToObject raising for a null or destroyed wrapper, so
// callers get a reference and make no check of their own.
Renderer& RendererOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Renderer>(self);
}

// Grows the material slots so that index exists; never shrinks them. An
// index past int32 cannot be reached, so the count is worked out wide.
void GrowRendererMaterialsToReach(Renderer& renderer, int32_t index)
{
  // With 2 slots, index 4 gives max(2, 5) = 5 slots and index 0 keeps 2. Index -1 asks for 0 and
  // so changes nothing. INT32_MAX + 1 would overflow in 32 bits; here it becomes 2147483648 and is
  // cut back to 2147483647.
  const int64_t wanted = std::max<int64_t>(renderer.GetMaterialCount(), int64_t(index) + 1);
  renderer.SetMaterialCount(int32_t(std::min<int64_t>(wanted, INT32_MAX)));
}

// The element class is fixed to Material rather than taken from the contents, so an empty list
// still gives an array of the right type.
MonoArray* MaterialsToScriptArray(const dynamic_array<Object*>& materials)
{
  return ObjectVectorToScriptArray(materials.data(), materials.size(), ClassIDToMonoClass(Material::kClassID));
}

// Whether the pass a script set last still has its shader (found or loaded).
bool HasLivePass(const CurrentPassState& pass)
{
  // The id and the channels are tested first because Dereference may have to load the shader.
  // Renderer_Render dereferences channels straight after this check, so a pass without them must
  // count as not live.
  return pass.shaderInstanceID != 0 && pass.channels != nullptr &&
         PPtr<Object>::FromInstanceID(pass.shaderInstanceID).Dereference() != nullptr;
}
}

// --- Renderer -------------------------------------------------------------------------------

BRIMO_BOOL_PROPERTY_BINDING(Renderer, enabled, GetEnabled, SetEnabled)
BRIMO_BOOL_PROPERTY_BINDING(Renderer, castShadows, GetCastShadows, SetCastShadows)
BRIMO_BOOL_PROPERTY_BINDING(Renderer, receiveShadows, GetReceiveShadows, SetReceiveShadows)
BRIMO_BOOL_PROPERTY_BINDING(Renderer, useLightProbes, GetUseLightProbes, SetUseLightProbes)
BRIMO_SCALAR_PROPERTY_BINDING(Renderer, lightmapIndex, int32_t, GetLightmapIndex, SetLightmapIndex)

MonoObject* Renderer_get_material(MonoObject* self)
{
  // Works on slot 0 through the instantiating call, so a read may put a new material into the
  // renderer. Renderer_get_sharedMaterial reads the same slot without doing so.
  return ObjectToScriptObject(RendererOf(self).GetAndAssignInstantiatedMaterial(0, false));
}

// Writes slot 0 alone; materials in later slots stay as they are.
void Renderer_set_material(MonoObject* self, MonoObject* value)
{
  Renderer& renderer = RendererOf(self);
  // A renderer with no slots gets one here, as SetMaterial refuses an index outside them. With
  // three slots max(3, 1) keeps all three.
  GrowRendererMaterialsToReach(renderer, 0);
  renderer.SetMaterial(PPtr<Material>::FromInstanceID(ScriptingObjectArgumentID(value)), 0);
}

MonoObject* Renderer_get_sharedMaterial(MonoObject* self)
{
  const Renderer& renderer = RendererOf(self);
  // Without a slot there is no reference at index 0 to read, so the answer is null.
  if (renderer.GetMaterialCount() == 0)
    return nullptr;
  return ObjectToScriptObject(renderer.GetMaterialRef(0).Dereference());
}

MonoArray* Renderer_get_sharedMaterials(MonoObject* self)
{
  const Renderer& renderer = RendererOf(self);
  const dynamic_array<PPtr<Material>>& slots = renderer.GetMaterialArray();
  // One entry for each slot, in slot order. A reference that does not resolve keeps its place as
  // null, so script index i still means renderer slot i.
  dynamic_array<Object*> materials(slots.size());
  for (size_t i = 0; i < slots.size(); ++i)
    materials[i] = slots[i].Dereference();
  return MaterialsToScriptArray(materials);
}

// Replaces the whole list. The count is set to the array's length, so this can shrink the slots,
// unlike the single-slot setters: two materials given to a renderer with five slots leave two, and
// an empty array leaves none.
void Renderer_set_sharedMaterials(MonoObject* self, MonoArray* value)
{
  Renderer& renderer = RendererOf(self);
  // Must come before the length is read and before any slot changes, so a null array raises with
  // the renderer's materials untouched.
  ScriptingRequireArgument(value, "material array is null");
  const uintptr_t count = GetScriptArrayLength(value);
  renderer.SetMaterialCount(int32_t(count));
  for (uintptr_t i = 0; i < count; ++i)
  {
    // Each element is looked up as a Material now and the result is stored, whereas
    // Renderer_set_material stores the id without resolving it.
    Material* material = dynamic_instanceID_cast<Material*>(ScriptingObjectArgumentID(GetScriptArrayElement(value, i)));
    renderer.SetMaterial(PPtr<Material>(material), int32_t(i));
  }
}

// Does for every slot what Renderer_get_material does for slot 0, so reading this may change the
// renderer; use Renderer_get_sharedMaterials for a plain read.
MonoArray* Renderer_get_materials(MonoObject* self)
{
  Renderer& renderer = RendererOf(self);
  const int32_t count = renderer.GetMaterialCount();
  dynamic_array<Object*> materials(static_cast<size_t>(count), nullptr);
  for (int32_t i = 0; i < count; ++i)
    materials[size_t(i)] = renderer.GetAndAssignInstantiatedMaterial(i, false);
  return MaterialsToScriptArray(materials);
}

MonoObject* Renderer_get_staticBatchRootTransform(MonoObject* self)
{
  return ObjectToScriptObject(RendererOf(self).GetStaticBatchRoot().Dereference());
}

void Renderer_set_staticBatchRootTransform(MonoObject* self, MonoObject* value)
{
  RendererOf(self).SetStaticBatchRoot(PPtr<Transform>::FromInstanceID(ScriptingObjectArgumentID(value)));
}

int32_t Renderer_get_staticBatchIndex(MonoObject* self)
{
  return RendererOf(self).GetStaticBatchIndex();
}

void Renderer_SetSubsetIndex(MonoObject* self, int32_t index, int32_t subSetIndexForMaterial)
{
  Renderer& renderer = RendererOf(self);
  // Index 3 on a renderer with one slot first makes four slots. A negative index grows nothing and
  // is left for SetSubsetIndex to refuse.
  GrowRendererMaterialsToReach(renderer, index);
  renderer.SetSubsetIndex(index, subSetIndexForMaterial);
}

uint8_t Renderer_get_isPartOfStaticBatch(MonoObject* self)
{
  // Batch index 0 stands for no batch; any other value counts as being part of one.
  return ScriptingBool(RendererOf(self).GetStaticBatchIndex() != 0);
}

void Renderer_INTERNAL_get_worldToLocalMatrix(MonoObject* self, Matrix4x4f* value)
{
  *value = RendererOf(self).GetWorldToLocalMatrix();
}

void Renderer_INTERNAL_get_localToWorldMatrix(MonoObject* self, Matrix4x4f* value)
{
  *value = RendererOf(self).GetLocalToWorldMatrix();
}

void Renderer_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
  Renderer& renderer = RendererOf(self);
  // The box is worked out from the renderer's game object at the time of the call and written
  // straight into value.
  CalculateWorldAABB(ScriptingGameObjectOf(renderer), *value);
}

void Renderer_INTERNAL_get_lightmapTilingOffset(MonoObject* self, Vector4f* value)
{
  *value = RendererOf(self).GetLightmapTilingOffset();
}

void Renderer_INTERNAL_set_lightmapTilingOffset(MonoObject* self, const Vector4f* value)
{
  RendererOf(self).SetLightmapTilingOffset(*value);
}

uint8_t Renderer_get_isVisible(MonoObject* self)
{
  return ScriptingBool(RendererOf(self).IsVisibleInScene());
}

MonoObject* Renderer_get_lightProbeAnchor(MonoObject* self)
{
  return ObjectToScriptObject(RendererOf(self).GetLightProbeAnchor().Dereference());
}

void Renderer_set_lightProbeAnchor(MonoObject* self, MonoObject* value)
{
  RendererOf(self).SetLightProbeAnchor(PPtr<Transform>::FromInstanceID(ScriptingObjectArgumentID(value)));
}

void Renderer_SetPropertyBlock(MonoObject* self, MonoObject* properties)
{
  Renderer& renderer = RendererOf(self);
  // A null wrapper passes a null block on to the renderer. The use is published only after the
  // block has been handed over, and only when there is a wrapper to publish.
  renderer.SetPropertyBlock(properties != nullptr ? &ScriptingPropertyBlockOf(properties) : nullptr);
  if (properties != nullptr)
    PublishScriptingPropertyBlockUse(properties);
}

void Renderer_Render(MonoObject* self, int32_t material)
{
  // The pass is checked before self is resolved, so without a live pass even a destroyed renderer
  // logs the error instead of raising.
  const CurrentPassState& pass = GetCurrentPassState();
  if (!HasLivePass(pass))
  {
    ErrorString("Render requires material.SetPass before!");
    return;
  }
  Renderer& renderer = RendererOf(self);
  GfxDevice& device = GetGfxDevice();
  // These are copies, because the device's own matrices are overwritten below. The view is saved
  // too, though only the world matrix is set here, so that a change made inside Render does not
  // outlast the call.
  const Matrix4x4f savedView(device.GetViewMatrix());
  const Matrix4x4f savedWorld(device.GetWorldMatrix());
  // The world matrix has to be in place before Render issues its draw; the material argument then
  // goes on unchanged, with the channels of the current pass.
  SetDeviceWorldMatrixFromTransform(device, renderer.GetTransformForRendering());
  renderer.Render(material, *pass.channels);
  device.SetViewMatrix(savedView.GetPtr());
  device.SetWorldMatrix(savedWorld.GetPtr());
}

// --- Projector ------------------------------------------------------------------------------

BRIMO_SCALAR_PROPERTY_BINDING(Projector, nearClipPlane, float, GetNearClipPlane, SetNearClipPlane)
BRIMO_SCALAR_PROPERTY_BINDING(Projector, farClipPlane, float, GetFarClipPlane, SetFarClipPlane)
BRIMO_SCALAR_PROPERTY_BINDING(Projector, fieldOfView, float, GetFieldOfView, SetFieldOfView)
BRIMO_SCALAR_PROPERTY_BINDING(Projector, aspectRatio, float, GetAspectRatio, SetAspectRatio)
BRIMO_BOOL_PROPERTY_BINDING(Projector, orthographic, GetOrthographic, SetOrthographic)
BRIMO_SCALAR_PROPERTY_BINDING(Projector, orthographicSize, float, GetOrthographicSize, SetOrthographicSize)

int32_t Projector_get_ignoreLayers(MonoObject* self)
{
  return int32_t(ScriptingObjectToObject<Projector>(self)->GetIgnoreLayers());
}

void Projector_set_ignoreLayers(MonoObject* self, int32_t value)
{
  // The mask keeps its bits across the cast: -1 from a script becomes 4294967295, all 32 layers,
  // and the getter's cast turns it back into -1.
  ScriptingObjectToObject<Projector>(self)->SetIgnoreLayers(uint32_t(value));
}

MonoObject* Projector_get_material(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<Projector>(self)->GetMaterialRef().Dereference());
}

void Projector_set_material(MonoObject* self, MonoObject* value)
{
  Projector& projector = *ScriptingObjectToObject<Projector>(self);
  // Stores the id unresolved; the getter above does the lookup each time it is read.
  projector.SetMaterialRef(PPtr<Material>::FromInstanceID(ScriptingObjectArgumentID(value)));
}

// --- Skybox ---------------------------------------------------------------------------------

MonoObject* Skybox_get_material(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<Skybox>(self)->GetMaterial());
}

void Skybox_set_material(MonoObject* self, MonoObject* value)
{
  Skybox& skybox = *ScriptingObjectToObject<Skybox>(self);
  // Skybox takes a Material pointer, so the argument is resolved at once, unlike the projector's
  // material.
  skybox.SetMaterial(dynamic_instanceID_cast<Material*>(ScriptingObjectArgumentID(value)));
}

// --- TrailRenderer --------------------------------------------------------------------------

BRIMO_SCALAR_PROPERTY_BINDING(TrailRenderer, time, float, GetTime, SetTime)
BRIMO_SCALAR_PROPERTY_BINDING(TrailRenderer, startWidth, float, GetStartWidth, SetStartWidth)
BRIMO_SCALAR_PROPERTY_BINDING(TrailRenderer, endWidth, float, GetEndWidth, SetEndWidth)
BRIMO_BOOL_PROPERTY_BINDING(TrailRenderer, autodestruct, GetAutodestruct, SetAutodestruct)

// --- LineRenderer ---------------------------------------------------------------------------

BRIMO_BOOL_PROPERTY_BINDING(LineRenderer, useWorldSpace, GetUseWorldSpace, SetUseWorldSpace)

void LineRenderer_SetWidth(MonoObject* self, float start, float end)
{
  ScriptingObjectToObject<LineRenderer>(self)->SetWidth(start, end);
}

void LineRenderer_SetColors(MonoObject* self, const ColorRGBAf* start, const ColorRGBAf* end)
{
  // Both colours arrive by address and are dereferenced here, so neither pointer may be null.
  ScriptingObjectToObject<LineRenderer>(self)->SetColors(*start, *end);
}

void LineRenderer_SetVertexCount(MonoObject* self, int32_t count)
{
  ScriptingObjectToObject<LineRenderer>(self)->SetVertexCount(count);
}

void LineRenderer_SetPosition(MonoObject* self, int32_t index, const Vector3f* position)
{
  // The index goes on as given; it is not compared with the vertex count here.
  ScriptingObjectToObject<LineRenderer>(self)->SetPosition(index, *position);
}
