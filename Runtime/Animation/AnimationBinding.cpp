/*
 * Resolves a curve's identity to an address and writes sampled values there. ResolveBinding goes
 * from the root by path to a component, and ResolveCurveTarget then treats the attribute as a
 * transform member, a material property, a script field or a native field. SampleAnimation runs
 * this path afresh for each curve with two or more keys; a direct field write is followed by the
 * target's post-load. CurveBindingSet stands beside that path as a hash table from identities to
 * indices. Native type trees are cached process-wide until CleanupPropertyBindingCache.
 */
#include "Runtime/Animation/AnimationBinding.h"

#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Utilities/HashTable.h"

namespace
{
constexpr int32_t kEmptyHash = 0;
constexpr int32_t kDeletedHash = 1;
constexpr size_t kMinBindingBuckets = 32;
// "UInt8" fields with this flag are check boxes (script bools, m_Enabled).
constexpr TransferMetaFlags kCheckBoxFlag = 0x100;

// "[n]." at the start of a material attribute: n as decimal digits that fit
// an int32. Without the prefix the index is 0 and rest is the attribute.
bool ParseMaterialIndex(std::string_view attribute, int32_t& index, std::string_view& rest)
{
  index = 0;
  rest = attribute;
  if (attribute.empty() || attribute.front() != '[')
    return true;
  const size_t close = attribute.find(']');
  // Refuses an unclosed bracket, empty digits as in "[]._Color" and a missing dot; the length test
  // comes before the read at close + 1 and keeps it inside the text.
  if (close == std::string_view::npos || close == 1 || close + 1 >= attribute.size() || attribute[close + 1] != '.')
    return false;
  const std::string_view digits = attribute.substr(1, close - 1);
  // from_chars would accept a leading minus sign, so the characters are checked first and the
  // index can't come out negative.
  for (char c : digits)
    if (c < '0' || c > '9')
      return false;
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), index);
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size())
    return false;
  // For "[12]._Color.g" close is 3, so rest starts at position 5 and is "_Color.g".
  rest = attribute.substr(close + 2);
  return true;
}

// Splits at the first dot into property name and selector; a name without a dot is a plain float.
// The index is not compared with the renderer's material count until WriteMaterialValue runs.
bool ResolveMaterialTarget(Renderer& renderer, std::string_view attribute, CurveTarget& out)
{
  int32_t index = 0;
  std::string_view rest;
  if (!ParseMaterialIndex(attribute, index, rest))
    return false;
  std::string_view property = rest;
  int32_t kind = kBindMaterialFloat;
  int32_t component = 0;
  const size_t dot = rest.find('.');
  if (dot != std::string_view::npos)
  {
    property = rest.substr(0, dot);
    const char last = attribute.back();
    switch (dot + 1 < rest.size() ? rest[dot + 1] : '\0')
    {
    case 'a':
    case 'w': kind = kBindMaterialColor; component = 3; break;
    case 'b':
    case 'z': kind = kBindMaterialColor; component = 2; break;
    case 'g':
    case 'y': kind = kBindMaterialColor; component = 1; break;
    case 'x': kind = kBindMaterialColor; component = 0; break;
    // A lone "r" is the red channel, while a longer selector such as "rotation" means the
    // texture's rotation.
    case 'r':
      kind = dot + 2 == rest.size() ? kBindMaterialColor : kBindMaterialTexRotation;
      component = 0;
      break;
    // Scale and offset share one numbering: "_MainTex.scale.x" gives 0, "_MainTex.scale.y" 1,
    // "_MainTex.offset.x" 2 and "_MainTex.offset.y" 3. An ending other than "x" counts as y.
    case 'o': kind = kBindMaterialTexEnv; component = last == 'x' ? 2 : 3; break;
    case 's': kind = kBindMaterialTexEnv; component = last == 'x' ? 0 : 1; break;
    default: return false;
    }
  }
  const std::string name(property);
  FastPropertyName id;
  id.Init(name.c_str());
  out.target = nullptr;
  out.kind = kind;
  out.targetObject = &renderer;
  out.materialIndex = index;
  out.property = id.index;
  out.component = component;
  return true;
}

// A float or bool node of the tree: the kind, else none.
int32_t FieldKind(const TypeTree& node, size_t& size)
{
  if (node.typeName == "float")
  {
    size = sizeof(float);
    return kBindFloat;
  }
  size = 1;
  if (node.typeName == "bool" || (node.typeName == "UInt8" && (node.metaFlags & kCheckBoxFlag) != 0))
    return kBindBool;
  return kBindNone;
}

// A field is reached in one of two ways: by offset in the native behaviour object, or by data
// pointer in the managed instance. Either way the whole field must fit before out is filled, so a
// refusal leaves out untouched.
bool ResolveScriptField(MonoBehaviour& behaviour, std::string_view attribute, CurveTarget& out)
{
  MonoObject* instance = behaviour.GetInstance();
  if (instance == nullptr)
    return false;
  // A tree of this instance: its fields' addresses lie inside it.
  TypeTree tree;
  GenerateTypeTree(behaviour, tree, 0);
  const TypeTree* node = FindTypeTreeNodeByPath(tree, attribute);
  size_t size = 0;
  const int32_t kind = node != nullptr ? FieldKind(*node, size) : kBindNone;
  if (kind == kBindNone)
    return false;
  const ClassInfo* info = FindClassInfo(behaviour.GetClassID());
  uint8_t* target = nullptr;
  if (node->byteOffset >= 0 && info != nullptr && size_t(node->byteOffset) + size <= size_t(info->size))
    target = reinterpret_cast<uint8_t*>(&behaviour) + node->byteOffset;
  else
  {
    uint8_t* begin = reinterpret_cast<uint8_t*>(instance);
    uint8_t* at = static_cast<uint8_t*>(node->dataPointer);
    const size_t instanceSize = mono_object_get_size(instance);
    // The offset is compared with the instance size before the unsigned subtraction, which could
    // otherwise wrap. In a 40-byte instance a float at 36 passes (40 - 36 = 4), and one at 37
    // fails (3 < 4).
    if (at == nullptr || at < begin || size_t(at - begin) > instanceSize || instanceSize - size_t(at - begin) < size)
      return false;
    target = at;
  }
  out.target = target;
  out.kind = kind;
  out.targetObject = &behaviour;
  return true;
}

// Takes only the offset from the cached tree, because one tree serves all components of a class,
// and adds it to this component's address.
bool ResolveNativeField(Object& component, std::string_view attribute, CurveTarget& out)
{
  const TypeTree* node = FindTypeTreeNodeByPath(GetPropertyBindingTypeTree(component), attribute);
  size_t size = 0;
  const int32_t kind = node != nullptr ? FieldKind(*node, size) : kBindNone;
  const ClassInfo* info = FindClassInfo(component.GetClassID());
  // The kind is tested first because a null node also yields kBindNone, and the next test already
  // reads the node.
  if (kind == kBindNone || node->byteOffset < 0 || info == nullptr || size_t(node->byteOffset) + size > size_t(info->size))
    return false;
  out.target = reinterpret_cast<uint8_t*>(&component) + node->byteOffset;
  out.kind = kind;
  out.targetObject = &component;
  return true;
}

// A map keeps its nodes in place, so a tree reference handed out earlier survives the adding of
// other classes.
typedef std::map<int32_t, TypeTree, std::less<int32_t>, STLAllocator<std::pair<const int32_t, TypeTree>>> PropertyTrees;
PropertyTrees* g_PropertyBindingCache = nullptr;
}

// The top four bits are folded into bits 4 to 7 and cleared after each byte, so the result stays
// below 2^28. For "ab" it is 97, then 97 * 16 + 98 = 1650.
uint32_t CurveBindingTextHash(std::string_view text)
{
  uint32_t h = 0;
  for (char c : text)
  {
    h = h * 16 + uint32_t(int32_t(static_cast<signed char>(c)));
    const uint32_t g = h & 0xF0000000u;
    h = h ^ g ^ (g >> 24);
  }
  return h;
}

int32_t CurveBindingKey::ComputeHash(std::string_view path, std::string_view attribute, int32_t classID)
{
  // Both text hashes are below 2^28, so only the class id can make the mix negative. Keys with
  // class id -1 therefore all get hash 2 and are told apart by operator== alone.
  const int32_t hash = int32_t(CurveBindingTextHash(path) ^ CurveBindingTextHash(attribute) ^ uint32_t(classID));
  return hash < 2 ? 2 : hash;
}

CurveBindingSet::CurveBindingSet() : m_Buckets(STLAllocator<Entry>(kMemAnimation))
{
  m_Buckets.resize(kMinBindingBuckets, Entry{CurveBindingKey{}, 0});
}

void CurveBindingSet::Reserve(size_t count)
{
  const size_t buckets = HashTableMinBuckets(0, count > 0 ? count - 1 : 0);
  if (buckets > m_Buckets.size())
    Rebuild(buckets);
}

// Stops at the key or at the first empty bucket, which proves the key absent; the bucket count is
// returned when neither turns up. Deleted buckets are passed over, as their hash 1 equals no
// computed hash. With 32 buckets, hash 37 tries 5, 6, 8, 11 and so on, and such steps reach every
// bucket of a power-of-two table.
size_t CurveBindingSet::Locate(const CurveBindingKey& key) const
{
  const size_t mask = m_Buckets.size() - 1;
  size_t bucket = size_t(uint32_t(key.hash)) & mask;
  for (size_t step = 1; step <= m_Buckets.size(); ++step)
  {
    const Entry& entry = m_Buckets[bucket];
    if (entry.key.hash == kEmptyHash || entry.key == key)
      return bucket;
    bucket = (bucket + step) & mask;
  }
  return m_Buckets.size();
}

int32_t CurveBindingSet::Find(const CurveBindingKey& key) const
{
  const size_t bucket = Locate(key);
  if (bucket == m_Buckets.size() || m_Buckets[bucket].key.hash == kEmptyHash)
    return -1;
  return m_Buckets[bucket].value;
}

// Both resizing steps come before the probe, because a rebuild moves entries and changes the mask.
// Stored values must be 0 or more: the duplicate test takes a negative one for an absent key.
bool CurveBindingSet::Insert(const CurveBindingKey& key, int32_t value)
{
  if (Find(key) >= 0)
    return false;
  if (m_ErasedSinceInsert && m_Live * 5 < m_Buckets.size() && m_Buckets.size() > kMinBindingBuckets)
  {
    // With 10 live entries in 256 buckets, 50 is below 256, 128 and 64, so the halving ends at the
    // minimum of 32.
    size_t buckets = m_Buckets.size() / 2;
    while (buckets > kMinBindingBuckets && m_Live * 5 < buckets)
      buckets /= 2;
    Rebuild(buckets);
  }
  m_ErasedSinceInsert = false;
  // m_Used includes deleted buckets, since they lengthen probe paths too. In a table of 32 the
  // 17th used bucket forces a rebuild, which is sized by live entries and drops the deleted marks.
  if (m_Used + 1 > m_Buckets.size() / 2)
    Rebuild(HashTableMinBuckets(0, m_Live + 1));
  // The first empty or deleted bucket on the key's probe path.
  const size_t mask = m_Buckets.size() - 1;
  size_t bucket = size_t(uint32_t(key.hash)) & mask;
  // The loop has no step limit of its own; it relies on the load limit above leaving empty
  // buckets.
  for (size_t step = 1; m_Buckets[bucket].key.hash > kDeletedHash; ++step)
    bucket = (bucket + step) & mask;
  if (m_Buckets[bucket].key.hash == kEmptyHash)
    ++m_Used;
  m_Buckets[bucket] = Entry{key, value};
  ++m_Live;
  return true;
}

void CurveBindingSet::Erase(const CurveBindingKey& key)
{
  const size_t bucket = Locate(key);
  if (bucket == m_Buckets.size() || m_Buckets[bucket].key.hash == kEmptyHash)
    return;
  m_Buckets[bucket].key = CurveBindingKey{};
  // The mark keeps entries further along the probe path reachable, where an empty bucket would end
  // their search. m_Used still counts it.
  m_Buckets[bucket].key.hash = kDeletedHash;
  --m_Live;
  m_ErasedSinceInsert = true;
}

// The bucket count must be a power of two for the mask to work. The old keys are already distinct,
// so entries are placed without comparing them.
void CurveBindingSet::Rebuild(size_t buckets)
{
  std::vector<Entry, STLAllocator<Entry>> old{STLAllocator<Entry>(kMemAnimation)};
  old.swap(m_Buckets);
  m_Buckets.resize(buckets < kMinBindingBuckets ? kMinBindingBuckets : buckets, Entry{CurveBindingKey{}, 0});
  m_Live = 0;
  m_Used = 0;
  for (const Entry& entry : old)
  {
    if (entry.key.hash <= kDeletedHash)
      continue;
    const size_t mask = m_Buckets.size() - 1;
    size_t bucket = size_t(uint32_t(entry.key.hash)) & mask;
    for (size_t step = 1; m_Buckets[bucket].key.hash != kEmptyHash; ++step)
      bucket = (bucket + step) & mask;
    m_Buckets[bucket] = entry;
    ++m_Live;
    ++m_Used;
  }
}

const TypeTree& GetPropertyBindingTypeTree(Object& component)
{
  if (g_PropertyBindingCache == nullptr)
    g_PropertyBindingCache = BRIMO_NEW(PropertyTrees, kMemAnimation)(STLAllocator<std::pair<const int32_t, TypeTree>>(kMemAnimation));
  // Keyed by the component's own class: a derived class lays out more
  // fields than the class a curve names, and its offsets are its own.
  const int32_t classID = component.GetClassID();
  auto found = g_PropertyBindingCache->find(classID);
  if (found == g_PropertyBindingCache->end())
  {
    found = g_PropertyBindingCache->emplace(classID, TypeTree()).first;
    GenerateTypeTree(component, found->second, 0);
  }
  return found->second;
}

// Ends the life of references from GetPropertyBindingTypeTree; the null pointer makes the next
// request start a new cache.
void CleanupPropertyBindingCache()
{
  BRIMO_DELETE(g_PropertyBindingCache, kMemAnimation);
  g_PropertyBindingCache = nullptr;
}

bool ResolveCurveTarget(int32_t classID, Object& component, std::string_view attribute, CurveTarget& out)
{
  out = CurveTarget{};
  if (classID == Transform::kClassID)
  {
    Transform& transform = static_cast<Transform&>(component);
    // Only the whole names match here; other attributes of a transform go on to the native field
    // lookup below.
    if (attribute == "m_LocalPosition" || attribute == "m_LocalScale" || attribute == "m_LocalRotation")
    {
      out.targetObject = &transform;
      if (attribute == "m_LocalPosition")
      {
        out.kind = kBindPosition;
        // This is the address of the member itself, so a write bypasses any setter and
        // SampleTransformCurves calls PostLoad afterwards.
        out.target = const_cast<Vector3f*>(&transform.GetLocalPosition());
      }
      else if (attribute == "m_LocalScale")
      {
        out.kind = kBindScale;
        out.target = const_cast<Vector3f*>(&transform.GetLocalScale());
      }
      else
      {
        out.kind = kBindRotation;
        out.target = const_cast<Quaternionf*>(&transform.GetLocalRotation());
      }
      return true;
    }
  }
  if (classID == kMaterialClassID)
    return ResolveMaterialTarget(static_cast<Renderer&>(component), attribute, out);
  // Script behaviours found through a base class bind by their instance too:
  // their trees are never cached.
  if (classID == kMonoBehaviourClassID || component.IsDerivedFrom(kMonoBehaviourClassID))
    return ResolveScriptField(static_cast<MonoBehaviour&>(component), attribute, out);
  return ResolveNativeField(component, attribute, out);
}

bool ResolveBinding(const CurveBindingKey& key, Transform& root, CurveTarget& out, Transform** found)
{
  Transform* transform = &root;
  if (!key.path.empty())
  {
    const std::string path(key.path);
    transform = root.Find(path.c_str());
  }
  GameObject* gameObject = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
  if (gameObject == nullptr)
    return false;
  // Set before the component search, so the caller learns the transform even if a later step
  // fails.
  if (found != nullptr)
    *found = transform;
  // Material curves are written through a renderer, so that is the class searched for; the
  // unchanged key.classID later selects the material branch.
  const int32_t classID = key.classID == kMaterialClassID ? kRendererClassID : key.classID;
  if (classID == kMonoBehaviourClassID && key.script == nullptr)
    return false;
  ScriptingClassPtr klass = key.script != nullptr ? reinterpret_cast<ScriptingClassPtr>(key.script->GetClass()) : nullptr;
  Component* component = FindComponentWithScriptClass(*gameObject, classID, klass);
  if (component == nullptr)
    return false;
  return ResolveCurveTarget(key.classID, *component, key.attribute, out);
}

void WriteBoundFloat(const CurveTarget& target, float value)
{
  switch (target.kind)
  {
  case kBindFloat:
    *static_cast<float*>(target.target) = value;
    target.targetObject->PostLoad(kPostLoadDefault);
    return;
  // Values within 0.001 of zero count as false: 0.0005 stores 0, while 0.5 and -1 store 1.
  case kBindBool:
    *static_cast<uint8_t*>(target.target) = value > 0.001f || value < -0.001f ? 1 : 0;
    target.targetObject->PostLoad(kPostLoadDefault);
    return;
  case kBindMaterialFloat:
  case kBindMaterialColor:
  case kBindMaterialTexRotation:
  case kBindMaterialTexEnv:
    WriteMaterialValue(static_cast<Renderer&>(*target.targetObject), target.materialIndex, target.kind, target.property,
                       target.component, value);
    return;
  default:
    return;
  }
}

void WriteMaterialValue(Renderer& renderer, int32_t materialIndex, int32_t kind, int32_t property, int32_t component, float value)
{
  // Seen as unsigned, a negative index becomes huge, so one comparison covers both ends.
  if (uint32_t(materialIndex) >= uint32_t(renderer.GetMaterialCount()))
    return;
  Material* material = renderer.GetAndAssignInstantiatedMaterial(materialIndex, false);
  if (material == nullptr)
    return;
  const FastPropertyName name(property);
  if (kind == kBindMaterialFloat)
    material->SetFloat(name, value);
  else if (kind == kBindMaterialColor)
    material->SetColorComponent(name, component, value);
  else if (kind == kBindMaterialTexRotation)
    material->SetTexEnvRotation(name, value);
  else if (kind == kBindMaterialTexEnv)
    material->SetTexEnvComponent(name, component, value);
}

namespace
{
// The write callback casts an untyped address, so the attribute must suit the record type:
// "m_LocalRotation" for quaternions, the other two for vectors. Curves without a target are
// skipped.
template<class Record, class Write>
void SampleTransformCurves(AnimationClip::List<Record>& records, Transform& root, const char* attribute, float time, Write write)
{
  for (Record& record : records)
  {
    if (record.curve.GetKeyCount() < 2)
      continue;
    CurveBindingKey key;
    key.path = std::string_view(record.path.c_str(), record.path.size());
    key.classID = Transform::kClassID;
    key.attribute = attribute;
    CurveTarget target;
    if (!ResolveBinding(key, root, target))
      continue;
    write(target.target, record.curve.EvaluateClamp(time));
    target.targetObject->PostLoad(kPostLoadDefault);
  }
}
}

// Transform curves are written before float curves, and an evaluated quaternion is normalised
// before it is stored.
void SampleAnimation(GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode)
{
  const float t = AnimationState::WrapStateTime(time, clip.GetRange(), wrapMode);
  Transform* root = gameObject.QueryComponent<Transform>();
  if (root == nullptr)
    return;
  // A post-load may run scripts that destroy what later curves name; each
  // curve resolves afresh.
  SampleTransformCurves(clip.GetRotationCurves(), *root, "m_LocalRotation", t, [](void* at, const Quaternionf& q) {
    *static_cast<Quaternionf*>(at) = NormalizeSafeQuaternion(q);
  });
  SampleTransformCurves(clip.GetPositionCurves(), *root, "m_LocalPosition", t,
                        [](void* at, const Vector3f& v) { *static_cast<Vector3f*>(at) = v; });
  SampleTransformCurves(clip.GetScaleCurves(), *root, "m_LocalScale", t,
                        [](void* at, const Vector3f& v) { *static_cast<Vector3f*>(at) = v; });
  // The id is taken while the root is known to exist; looking it up before each float curve shows
  // whether a post-load destroyed it.
  const int32_t rootID = root->GetInstanceID();
  AnimationClip::FloatCurves& curves = clip.GetFloatCurves();
  for (size_t i = 0; i < curves.size(); ++i)
  {
    if (FindObjectById(rootID) == nullptr)
      return;
    FloatCurve& record = curves[i];
    if (record.curve.GetKeyCount() < 2)
      continue;
    CurveBindingKey key;
    key.path = std::string_view(record.path.c_str(), record.path.size());
    key.classID = record.classID;
    key.attribute = std::string_view(record.attribute.c_str(), record.attribute.size());
    key.script = record.script;
    CurveTarget target;
    if (ResolveBinding(key, *root, target))
      WriteBoundFloat(target, record.curve.EvaluateClamp(t));
  }
}
