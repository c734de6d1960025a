/*
 * Forwards the scripts' navigation calls to the native mesh queries, the shared layers, link
 * components and script-owned paths. Pointers from the managed side become references and bool
 * answers become 0 or 1. Links are resolved from their wrappers on each call, whereas a path is a
 * bare native record that the constructor stores in its wrapper and the finalizer takes out again.
 * The layer functions look up the layers each time, because they may not be loaded yet.
 */
#include "Runtime/Export/NavMeshBindings.h"

#include <new>
#include <vector>
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/NavMesh/NavMeshLayers.h"
#include "Runtime/NavMesh/NavMeshScriptCalls.h"
#include "Runtime/NavMesh/OffMeshLink.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

NavMeshPath& ScriptingNavMeshPathArgument(MonoObject* path)
{
  // The reference is checked first, and only then is the native pointer read out of the object.
  ScriptingRequireArgument(path);
  return *ScriptingNativeRecord<NavMeshPath>(path, kNullArgumentText);
}

// --- NavMesh and OffMeshLinkData ----------------------------------------------------------------

MonoObject* OffMeshLinkData_GetOffMeshLinkInternal(int32_t instanceID)
{
  // The link is looked up by id at the time of the call, so the managed struct needs no native
  // pointer.
  return ObjectToScriptObject(InstanceIdToOffMeshLink(instanceID));
}

uint8_t NavMeshBinding_Raycast(const Vector3f* source, const Vector3f* target, NavMeshHitInfo* hit, int32_t mask)
{
  return NavMesh_INTERNAL_CALL_Raycast(*source, *target, *hit, mask) ? 1 : 0;
}

uint8_t NavMeshBinding_CalculatePathInternal(const Vector3f* source, const Vector3f* target, int32_t mask, MonoObject* path)
{
  // The path argument is resolved before the query is entered, so a bad path raises without any
  // search being made.
  return NavMesh_INTERNAL_CALL_CalculatePathInternal(*source, *target, mask, ScriptingNavMeshPathArgument(path)) ? 1 : 0;
}

uint8_t NavMeshBinding_FindClosestEdge(const Vector3f* source, NavMeshHitInfo* hit, int32_t mask)
{
  return NavMesh_INTERNAL_CALL_FindClosestEdge(*source, *hit, mask) ? 1 : 0;
}

uint8_t NavMeshBinding_SamplePosition(const Vector3f* source, NavMeshHitInfo* hit, float maxDistance, int32_t mask)
{
  return NavMesh_INTERNAL_CALL_SamplePosition(*source, *hit, maxDistance, mask) ? 1 : 0;
}

void NavMeshBinding_SetLayerCost(int32_t layer, float cost)
{
  // A negative layer wraps to an index the layers refuse with their error.
  if (NavMeshLayers* layers = GetNavMeshLayersPtr())
    layers->SetLayerCost(uint32_t(layer), cost);
}

float NavMeshBinding_GetLayerCost(int32_t layer)
{
  const NavMeshLayers* layers = GetNavMeshLayersPtr();
  // The cast turns -1 into 4294967295, which lies outside 0 to 31 like any other layer that is too
  // high.
  return layers != nullptr ? layers->GetLayerCost(uint32_t(layer)) : 0.0f;
}

int32_t NavMeshBinding_GetNavMeshLayerFromName(MonoString* name)
{
  // Comes before the check for the layers, so a null name is refused even while they are not
  // loaded, not answered with -1.
  ScriptingRequireArgument(name);
  const NavMeshLayers* layers = GetNavMeshLayersPtr();
  if (layers == nullptr)
    return -1;
  // Owns the bytes the string_view points at, so it must stay a named local until the lookup is
  // done.
  const LabeledString text = MonoStringToUtf8String(name);
  return layers->GetNavMeshLayerFromName(std::string_view(text.c_str(), text.size()));
}

// --- OffMeshLink ---------------------------------------------------------------------------------

uint8_t OffMeshLink_get_activated(MonoObject* self)
{
  return ScriptingObjectToObject<OffMeshLink>(self)->GetActivated() ? 1 : 0;
}

void OffMeshLink_set_activated(MonoObject* self, uint8_t value)
{
  ScriptingObjectToObject<OffMeshLink>(self)->SetActivated(value != 0);
}

uint8_t OffMeshLink_get_occupied(MonoObject* self)
{
  return ScriptingObjectToObject<OffMeshLink>(self)->GetOccupied() ? 1 : 0;
}

float OffMeshLink_get_costOverride(MonoObject* self)
{
  return ScriptingObjectToObject<OffMeshLink>(self)->GetCostOverride();
}

void OffMeshLink_set_costOverride(MonoObject* self, float value)
{
  ScriptingObjectToObject<OffMeshLink>(self)->SetCostOverride(value);
}

// --- NavMeshPath ---------------------------------------------------------------------------------

void NavMeshPathBinding_ctor(MonoObject* self)
{
  // Without a known wrapper layout the path could not be stored, only leaked.
  if (self == nullptr || !GetScriptingWrapperLayout().valid)
    RaiseNullReferenceException();
  NavMeshPath* path = NavMeshPath_CreateNavMeshPath();
  if (path == nullptr)
    throw std::bad_alloc();
  // From here on the wrapper owns the path. Both earlier failures leave before this line, so no
  // half-made path is ever stored.
  SetWrapperNativePtr(self, path);
}

void NavMeshPathBinding_DestroyNavMeshPath(MonoObject* self)
{
  NavMeshPath_DestroyNavMeshPath(static_cast<NavMeshPath*>(TakeWrapperNativePtrInFinalizer(self)));
}

MonoArray* NavMeshPathBinding_CalculateCornersInternal(MonoObject* self)
{
  const NavMeshPath& path = *ScriptingNativeRecord<NavMeshPath>(self, kNullArgumentText);
  const MonoManager* manager = GetMonoManager();
  MonoClass* vector3 = manager != nullptr ? manager->GetCommonClasses().vector3 : nullptr;
  // The corners are handed on as raw Vector3f data, so that type must keep the layout of the
  // managed Vector3. The vector has to live until the array is built.
  const std::vector<Vector3f> corners = NavMeshPath_CalculateCornersInternal(path);
  return ValuesToScriptArray(vector3, corners.data(), corners.size());
}

int32_t NavMeshPathBinding_get_status(MonoObject* self)
{
  return NavMeshPath_get_status(*ScriptingNativeRecord<NavMeshPath>(self, kNullArgumentText));
}
