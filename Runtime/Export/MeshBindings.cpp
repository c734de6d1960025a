/*
 * Carries script calls on meshes, mesh filters, skinned renderers and static batching to the
 * native objects behind the wrappers. Calls with a self resolve it first in nearly all cases, then
 * turn managed arrays into an element pointer and a count for a native setter; getters copy native
 * data into a new managed array. The combining calls copy managed records into native instances,
 * since the records hold wrappers and not meshes. Static batching takes two steps: the vertex call
 * creates the combined mesh, and the index call is then given that mesh's wrapper. Nothing is kept
 * here between calls.
 */
#include "Runtime/Export/MeshBindings.h"

#include <cstring>
#include <new>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshCombiner.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// 16-bit indices reach vertex 65,535 at most.
constexpr uintptr_t kMaxScriptVertices = 65535;

// For self only: the result is dereferenced at once, so ScriptingObjectToObject has to deal with a
// wrapper that has no mesh. Arguments that may be null go through ObjectArgumentOrNull instead.
Mesh& MeshOf(MonoObject* self)
{
  return *ScriptingObjectToObject<Mesh>(self);
}

// Takes a pointer to member and not the class itself, so the table of common classes is read only
// after the manager is known to exist. Without a manager the class is null, and it is passed on to
// the array creation as such.
MonoClass* MeshElementClass(MonoClass* CommonScriptingClasses::*member)
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}

// One element per vertex read at the channel's stride; empty for a channel
// the mesh lacks. An interleaved channel is gathered element by element, a
// channel alone in its stream as one block.
template<class T>
MonoArray* ChannelToScriptArray(MonoClass* CommonScriptingClasses::*member, StrideIterator<const T> begin,
                                StrideIterator<const T> end)
{
  // T is deduced from the iterators, while the managed class is chosen separately by the caller.
  // The two have to describe the same element size, because native elements are written straight
  // into the array's storage.
  const size_t count = size_t(end - begin);
  MonoArray* array = CreateScriptArray(MeshElementClass(member), count);
  // An empty array is returned before any element address is asked for, so the copy below runs
  // only with at least one element.
  if (array == nullptr || count == 0)
    return array;
  T* out = static_cast<T*>(GetScriptArrayElementAddress(array, sizeof(T), 0));
  if (out == nullptr)
    return nullptr;
  // A stride equal to the element size means there are no gaps between elements. Three-float
  // vectors 12 bytes apart are copied as one block; the same vectors 32 bytes apart take the loop,
  // as a block copy would pull in the neighbouring channels.
  if (begin.GetStride() == sizeof(T))
  {
    memcpy(out, begin.GetPointer(), count * sizeof(T));
    return array;
  }
  for (size_t i = 0; i < count; ++i)
    out[i] = begin[i];
  return array;
}

// A new array of the vertex count filled by the mesh's own copy, or empty
// when the channel is absent (the mesh would write nothing).
template<class T, class Fill>
MonoArray* CopiedChannelToScriptArray(MonoClass* CommonScriptingClasses::*member, bool present, uint32_t vertexCount,
                                      Fill fill)
{
  // The count is decided before the fill runs, so an absent channel gives an empty array and not
  // vertexCount elements that nobody wrote.
  const size_t count = present ? vertexCount : 0;
  MonoArray* array = CreateScriptArray(MeshElementClass(member), count);
  if (array == nullptr || count == 0)
    return array;
  T* out = static_cast<T*>(GetScriptArrayElementAddress(array, sizeof(T), 0));
  if (out == nullptr)
    return nullptr;
  // The fill gets only the start address and no length. It has to write exactly vertexCount
  // elements of T, the size the array was created with.
  fill(out);
  return array;
}

// Managed value-type arrays as the element pointer and the signed count the
// mesh setters take (null: none).
template<class T>
const T* ArrayElements(MonoArray* array, int32_t& count)
{
  // A null array counts as length 0, so null and empty both reach the setter as a null pointer
  // with count 0.
  const uintptr_t length = GetScriptArrayLengthOrZero(array);
  // A managed array never exceeds int32 elements.
  count = int32_t(length);
  return length != 0 ? static_cast<const T*>(GetScriptArrayElementAddress(array, sizeof(T), 0)) : nullptr;
}

// A setter of the mesh given the elements of a managed value-type array.
template<class T, class Set>
void SetMeshArray(MonoObject* self, MonoArray* value, Set set)
{
  // The mesh is resolved before the array is read, so a bad self is dealt with first. The element
  // pointer leads into the managed array itself, so the setter has to take what it needs during
  // the call.
  Mesh& mesh = MeshOf(self);
  int32_t count = 0;
  const T* elements = ArrayElements<T>(value, count);
  set(mesh, elements, count);
}

// Lets callers pass a setter such as &Mesh::SetNormals and have T deduced from its parameter type.
// Setters that need an extra argument use the overload above with a lambda, and must name T
// themselves because a lambda gives nothing to deduce it from.
template<class T>
void SetMeshArray(MonoObject* self, MonoArray* value, void (Mesh::*set)(const T*, int32_t))
{
  SetMeshArray<T>(self, value, [set](Mesh& mesh, const T* elements, int32_t count) { (mesh.*set)(elements, count); });
}

// Unsigned 32-bit indices go out as managed Int32 elements. Both are four bytes wide, and any
// index below 2,147,483,648 reads the same either way.
MonoArray* IndicesToScriptArray(const dynamic_array<uint32_t>& indices)
{
  return ValuesToScriptArray(MeshElementClass(&CommonScriptingClasses::systemInt32), indices.data(), indices.size());
}

// The submesh argument as the mesh takes it: a negative one is as far out of
// range as one past the end, so the mesh refuses it with its own text.
uint32_t SubMeshArgument(int32_t submesh)
{
  // Both -1 and -5 become 4294967295, while 2 stays 2.
  return submesh < 0 ? UINT32_MAX : uint32_t(submesh);
}

// Shared by the list and strip setters, which differ only in the strip flag. The mesh's own
// verdict goes back to the script as a byte.
uint8_t SetScriptTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh, bool strip)
{
  Mesh& mesh = MeshOf(self);
  int32_t count = 0;
  const uint32_t* indices = ArrayElements<uint32_t>(triangles, count);
  return ScriptingBool(mesh.SetTriangles(indices, count, SubMeshArgument(submesh), strip));
}

// A resolved object argument of class T, or null for null, gone or another class.
template<class T>
T* ObjectArgumentOrNull(MonoObject* argument)
{
  // Unlike MeshOf this may give null, and callers store that null as "no mesh" in their records or
  // references.
  return dynamic_instanceID_cast<T*>(ScriptingObjectArgumentID(argument));
}

// The element area of a record array whose layout was checked at load.
template<class T>
const T* RecordElements(MonoArray* array, uintptr_t& count)
{
  // T must match the managed record's layout field for field, since its size is also the distance
  // between elements. The count stays unsigned because callers use it to size arrays and bound
  // loops.
  count = GetScriptArrayLengthOrZero(array);
  return count != 0 ? static_cast<const T*>(GetScriptArrayElementAddress(array, sizeof(T), 0)) : nullptr;
}
}

// --- Mesh -----------------------------------------------------------------------------------

void Mesh_Internal_Create(MonoObject* self)
{
  // Here the wrapper exists first and the native mesh is made for it.
  // StaticBatchingUtility_InternalCombineVertices works the other way round and creates the
  // wrapper last.
  ConstructObjectFromScript<Mesh>(self, kMemBaseObject);
}

// Flags cross from scripts as a byte, and any nonzero value counts as true.
void Mesh_Clear(MonoObject* self, uint8_t keepVertexLayout)
{
  MeshOf(self).Clear(keepVertexLayout != 0);
}

MonoArray* Mesh_get_vertices(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return ChannelToScriptArray(&CommonScriptingClasses::vector3, mesh.GetVertexBegin(), mesh.GetVertexEnd());
}

void Mesh_set_vertices(MonoObject* self, MonoArray* value)
{
  // Refused before self: an oversized array changes nothing, whatever self is.
  if (GetScriptArrayLengthOrZero(value) > kMaxScriptVertices)
  {
    ErrorString("Mesh.vertices is too large. A mesh may not have more than 65000 vertices.");
    return;
  }
  SetMeshArray(self, value, &Mesh::SetVertices);
}

MonoArray* Mesh_get_normals(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return ChannelToScriptArray(&CommonScriptingClasses::vector3, mesh.GetNormalBegin(), mesh.GetNormalEnd());
}

void Mesh_set_normals(MonoObject* self, MonoArray* value)
{
  SetMeshArray(self, value, &Mesh::SetNormals);
}

MonoArray* Mesh_get_tangents(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return ChannelToScriptArray(&CommonScriptingClasses::vector4, mesh.GetTangentBegin(), mesh.GetTangentEnd());
}

void Mesh_set_tangents(MonoObject* self, MonoArray* value)
{
  SetMeshArray(self, value, &Mesh::SetTangents);
}

MonoArray* Mesh_get_uv(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return ChannelToScriptArray(&CommonScriptingClasses::vector2, mesh.GetUvBegin(0), mesh.GetUvEnd(0));
}

void Mesh_set_uv(MonoObject* self, MonoArray* value)
{
  // SetUv wants the channel number ahead of the elements, so it does not fit the member-pointer
  // overload; the lambda supplies channel 0 here and channel 1 for uv2.
  SetMeshArray<Vector2f>(self, value,
                         [](Mesh& mesh, const Vector2f* uv, int32_t count) { mesh.SetUv(0, uv, count); });
}

MonoArray* Mesh_get_uv2(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return ChannelToScriptArray(&CommonScriptingClasses::vector2, mesh.GetUvBegin(1), mesh.GetUvEnd(1));
}

void Mesh_set_uv2(MonoObject* self, MonoArray* value)
{
  SetMeshArray<Vector2f>(self, value,
                         [](Mesh& mesh, const Vector2f* uv, int32_t count) { mesh.SetUv(1, uv, count); });
}

// The bounds are written through the pointer and not returned, so value has to point at storage
// for a whole AABB.
void Mesh_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
  *value = MeshOf(self).GetBounds();
}

void Mesh_INTERNAL_set_bounds(MonoObject* self, const AABB* value)
{
  MeshOf(self).SetBounds(*value);
}

MonoArray* Mesh_get_colors(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  // Both colour getters test the same colour channel, so they are empty or full together. The mesh
  // does the copying because each getter asks for a different element type from that one channel.
  return CopiedChannelToScriptArray<ColorRGBAf>(&CommonScriptingClasses::color,
                                                mesh.GetColorBegin().GetPointer() != nullptr, mesh.GetVertexCount(),
                                                [&](ColorRGBAf* out) { mesh.GetColors(out); });
}

void Mesh_set_colors(MonoObject* self, MonoArray* value)
{
  SetMeshArray(self, value, &Mesh::SetColors);
}

MonoArray* Mesh_get_colors32(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  return CopiedChannelToScriptArray<ColorRGBA32>(&CommonScriptingClasses::color32,
                                                 mesh.GetColorBegin().GetPointer() != nullptr, mesh.GetVertexCount(),
                                                 [&](ColorRGBA32* out) { mesh.GetColors32(out); });
}

void Mesh_set_colors32(MonoObject* self, MonoArray* value)
{
  SetMeshArray(self, value, &Mesh::SetColors32);
}

void Mesh_RecalculateBounds(MonoObject* self)
{
  MeshOf(self).RecalculateBounds();
}

void Mesh_RecalculateNormals(MonoObject* self)
{
  MeshOf(self).RecalculateNormals();
}

void Mesh_Optimize(MonoObject* self)
{
  MeshOf(self).Optimize();
}

MonoArray* Mesh_get_triangles(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  dynamic_array<uint32_t> indices;
  mesh.GetTriangles(indices);
  return IndicesToScriptArray(indices);
}

// Assigning the whole triangle list makes the mesh a single-submesh one. The count is set first so
// that submesh 0 exists when the indices arrive; it stays 1 even for a null array, which passes no
// indices. The mesh's verdict is not returned, unlike in Mesh_SetTriangles.
void Mesh_set_triangles(MonoObject* self, MonoArray* value)
{
  Mesh& mesh = MeshOf(self);
  mesh.SetSubMeshCount(1);
  int32_t count = 0;
  const uint32_t* indices = ArrayElements<uint32_t>(value, count);
  mesh.SetTriangles(indices, count, 0, false);
}

MonoArray* Mesh_GetTriangles(MonoObject* self, int32_t submesh)
{
  const Mesh& mesh = MeshOf(self);
  dynamic_array<uint32_t> indices;
  // A negative submesh goes to the mesh as an out-of-range one. The list starts empty, so if the
  // mesh adds nothing the script gets a zero-length array.
  mesh.GetTriangles(indices, SubMeshArgument(submesh));
  return IndicesToScriptArray(indices);
}

uint8_t Mesh_SetTriangles(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
  return SetScriptTriangles(self, triangles, submesh, false);
}

// Goes to SetIndices directly and not through SetTriangles as the other index setters do, with the
// strip choice passed as a flag bit. Note that strip comes before submesh in the arguments.
uint8_t Mesh_SetTrianglesDontRebuildCollisionTriangles(MonoObject* self, MonoArray* triangles, uint8_t strip,
                                                       int32_t submesh)
{
  Mesh& mesh = MeshOf(self);
  int32_t count = 0;
  const uint32_t* indices = ArrayElements<uint32_t>(triangles, count);
  // SetIndices takes an unsigned count; a managed array's is never negative.
  const uint32_t flags = strip != 0 ? uint32_t(kMeshIndicesStrip) : 0u;
  return ScriptingBool(mesh.SetIndices(indices, uint32_t(count), SubMeshArgument(submesh), flags));
}

MonoArray* Mesh_GetTriangleStrip(MonoObject* self, int32_t submesh)
{
  const Mesh& mesh = MeshOf(self);
  dynamic_array<uint32_t> indices;
  mesh.GetTriangleStrip(indices, SubMeshArgument(submesh));
  return IndicesToScriptArray(indices);
}

uint8_t Mesh_SetTriangleStrip(MonoObject* self, MonoArray* triangles, int32_t submesh)
{
  return SetScriptTriangles(self, triangles, submesh, true);
}

int32_t Mesh_get_vertexCount(MonoObject* self)
{
  return int32_t(MeshOf(self).GetVertexCount());
}

int32_t Mesh_get_subMeshCount(MonoObject* self)
{
  return int32_t(MeshOf(self).GetSubMeshCount());
}

// Zero is let through. The check comes before the cast because -1 would turn into 4294967295
// submeshes.
void Mesh_set_subMeshCount(MonoObject* self, int32_t value)
{
  Mesh& mesh = MeshOf(self);
  // A script's negative count would become billions of submeshes.
  if (value < 0)
  {
    ErrorString("Mesh.subMeshCount can not be negative.");
    return;
  }
  mesh.SetSubMeshCount(uint32_t(value));
}

void Mesh_CombineMeshes(MonoObject* self, MonoArray* combine, uint8_t mergeSubMeshes, uint8_t useMatrices)
{
  uintptr_t count = 0;
  const ScriptingCombineInstance* elements = RecordElements<ScriptingCombineInstance>(combine, count);
  // Sized up front to one instance per record, so a record whose mesh is null or gone still takes
  // its place with a null mesh.
  dynamic_array<CombineInstance> instances(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    instances[i].mesh = ObjectArgumentOrNull<Mesh>(elements[i].mesh);
    instances[i].subMeshIndex = elements[i].subMeshIndex;
    instances[i].transform = elements[i].transform;
  }
  // The target is resolved only after all records have been copied. The span does not own the
  // instances, so the array has to outlive the combine call.
  Mesh& target = MeshOf(self);
  CombineMeshes(std::span<const CombineInstance>(instances.data(), instances.size()), target, mergeSubMeshes != 0,
                useMatrices != 0);
}

MonoArray* Mesh_get_boneWeights(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  const dynamic_array<BoneInfluence>& skin = mesh.GetSkin();
  // The length is that of the stored skin and not the vertex count, so a mesh without a skin gives
  // an empty array. BoneInfluence has to match the managed bone weight's layout.
  return ValuesToScriptArray(MeshElementClass(&CommonScriptingClasses::boneWeight), skin.data(), skin.size());
}

void Mesh_set_boneWeights(MonoObject* self, MonoArray* value)
{
  // A skin of the wrong length is refused (logged) by the mesh.
  SetMeshArray<BoneInfluence>(self, value, [](Mesh& mesh, const BoneInfluence* weights, int32_t count) {
    mesh.SetBoneWeights(weights, count);
  });
}

MonoArray* Mesh_get_bindposes(MonoObject* self)
{
  const Mesh& mesh = MeshOf(self);
  const dynamic_array<Matrix4x4f>& poses = mesh.GetBindPose();
  return ValuesToScriptArray(MeshElementClass(&CommonScriptingClasses::matrix4x4), poses.data(), poses.size());
}

void Mesh_set_bindposes(MonoObject* self, MonoArray* value)
{
  SetMeshArray(self, value, &Mesh::SetBindposes);
}

// --- MeshFilter -----------------------------------------------------------------------------

MonoObject* MeshFilter_get_mesh(MonoObject* self)
{
  // Asks for the filter's instantiated mesh, whereas the sharedMesh getter returns the mesh the
  // filter refers to.
  return ObjectToScriptObject(ScriptingObjectToObject<MeshFilter>(self)->GetInstantiatedMesh());
}

void MeshFilter_set_mesh(MonoObject* self, MonoObject* value)
{
  MeshFilter& filter = *ScriptingObjectToObject<MeshFilter>(self);
  // The argument is resolved to a live mesh first, so a destroyed object or one of another class
  // is stored as no mesh. The sharedMesh setter stores the id without resolving it.
  filter.SetSharedMesh(PPtr<Mesh>(ObjectArgumentOrNull<Mesh>(value)));
}

MonoObject* MeshFilter_get_sharedMesh(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<MeshFilter>(self)->GetSharedMesh().Dereference());
}

void MeshFilter_set_sharedMesh(MonoObject* self, MonoObject* value)
{
  MeshFilter& filter = *ScriptingObjectToObject<MeshFilter>(self);
  // The id as the wrapper holds it: the typed reference reads another class as no mesh.
  filter.SetSharedMesh(PPtr<Mesh>::FromInstanceID(ScriptingObjectArgumentID(value)));
}

// --- SkinnedMeshRenderer --------------------------------------------------------------------

MonoArray* SkinnedMeshRenderer_get_bones(MonoObject* self)
{
  const dynamic_array<PPtr<Transform>>& bones = ScriptingObjectToObject<SkinnedMeshRenderer>(self)->GetBones();
  // Each bone keeps its index, since skin data refers to bones by position. The Transform class is
  // passed along explicitly, so the array has its element type even when there are no bones.
  dynamic_array<Object*> objects(bones.size());
  for (size_t i = 0; i < bones.size(); ++i)
    objects[i] = bones[i].Dereference();
  return ObjectVectorToScriptArray(objects.data(), objects.size(), ClassIDToMonoClass(Transform::kClassID));
}

void SkinnedMeshRenderer_set_bones(MonoObject* self, MonoArray* value)
{
  SkinnedMeshRenderer& renderer = *ScriptingObjectToObject<SkinnedMeshRenderer>(self);
  const uintptr_t count = GetScriptArrayLengthOrZero(value);
  // Bones are stored by id in array order, without being resolved here. A null array gives an
  // empty list, which replaces the old bones.
  dynamic_array<PPtr<Transform>> bones(count);
  for (uintptr_t i = 0; i < count; ++i)
    bones[i] = PPtr<Transform>::FromInstanceID(ScriptingObjectArgumentID(GetScriptArrayElement(value, i)));
  renderer.SetBones(bones);
}

// These three macros supply the getters and setters the header declares for quality,
// updateWhenOffscreen and localBounds. The flag travels as a byte, and the bounds go through a
// pointer.
BRIMO_SCALAR_PROPERTY_BINDING(SkinnedMeshRenderer, quality, int32_t, GetQuality, SetQuality)
BRIMO_BOOL_PROPERTY_BINDING(SkinnedMeshRenderer, updateWhenOffscreen, GetUpdateWhenOffscreen, SetUpdateWhenOffscreen)
BRIMO_VALUE_PROPERTY_BINDING(SkinnedMeshRenderer, localBounds, AABB, GetLocalBounds, SetLocalBounds)

MonoObject* SkinnedMeshRenderer_get_sharedMesh(MonoObject* self)
{
  return ObjectToScriptObject(ScriptingObjectToObject<SkinnedMeshRenderer>(self)->GetMesh());
}

void SkinnedMeshRenderer_set_sharedMesh(MonoObject* self, MonoObject* value)
{
  SkinnedMeshRenderer& renderer = *ScriptingObjectToObject<SkinnedMeshRenderer>(self);
  // A null argument clears the mesh, and so does a destroyed object or one that is not a mesh.
  renderer.SetMesh(PPtr<Mesh>(ObjectArgumentOrNull<Mesh>(value)));
}

// --- StaticBatchingUtility ------------------------------------------------------------------

MonoObject* StaticBatchingUtility_InternalCombineVertices(MonoArray* meshes, MonoString* meshName)
{
  uintptr_t count = 0;
  const auto* elements = RecordElements<ScriptingStaticBatchMeshInstance>(meshes, count);
  dynamic_array<MeshInstance> instances(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    // The record's renderer field is not carried over; combining uses just the mesh, its matrix
    // and its lightmap tiling and offset.
    instances[i].mesh = ObjectArgumentOrNull<Mesh>(elements[i].mesh);
    instances[i].transform = elements[i].transform;
    instances[i].lightmapTilingOffset = elements[i].lightmapTilingOffset;
  }
  // Kept in a local so that the characters behind c_str() stay valid until the combine call
  // returns.
  const LabeledString name = MonoStringToStdString(meshName);
  Mesh* combined = static_cast<Mesh*>(ProduceObject<Mesh>(kMemBaseObject, kCreateObjectDefault));
  if (combined == nullptr)
    throw std::bad_alloc();
  // The new mesh gets its id, its defaults and its post-load step, in that order, before any
  // vertices go in. The wrapper is made last, and the script can hand it to
  // InternalCombineIndices.
  AssignInstanceId(combined);
  combined->Reset();
  combined->PostLoad(kPostLoadDefault);
  CombineVertices(std::span<const MeshInstance>(instances.data(), instances.size()), name.c_str(), *combined);
  return ObjectToScriptObject(combined);
}

void StaticBatchingUtility_InternalCombineIndices(MonoArray* submeshes, uint8_t generateStrips,
                                                 MonoObject* combinedMesh)
{
  uintptr_t count = 0;
  const auto* elements = RecordElements<ScriptingStaticBatchSubMeshInstance>(submeshes, count);
  dynamic_array<SubMeshInstance> instances(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    // The record's gameObject field is skipped in the same way as the renderer above, and the flip
    // byte is reduced to a bool.
    instances[i].mesh = ObjectArgumentOrNull<Mesh>(elements[i].mesh);
    instances[i].vertexOffset = elements[i].vertexOffset;
    instances[i].subMeshIndex = elements[i].subMeshIndex;
    instances[i].flip = elements[i].flip != 0;
  }
  Mesh* combined = ObjectArgumentOrNull<Mesh>(combinedMesh);
  // Without a live target mesh the call ends quietly, as there is nowhere to put the indices.
  if (combined == nullptr)
    return;
  CombineIndices(std::span<const SubMeshInstance>(instances.data(), instances.size()), generateStrips != 0, *combined);
}
