#pragma once
// Curve binding: turns the names in a clip's curve records (a path below the
// animated object, a component class, for script components the script,
// and an attribute) into places in memory, once per rebinding, so that
// sampling only evaluates curves and writes values.
//
// CurveBindingSet keys every distinct curve identity over the clips of one
// animation component to a binding index; BoundCurve records where index i
// writes. SampleAnimation writes one clip straight onto a game object.
//
// What it does with outside data (clips are read from files and built by
// scripts): a path that names no transform, a class with no component, an
// attribute that names no float or bool field, a field whose offset plus
// size does not lie inside the object, and a material index that is not
// decimal digits fitting an int32 all leave the curve unbound; nothing is
// written outside the object a binding names. Main thread only.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#include "Runtime/Utilities/STLAllocator.h"

class AnimationClip;
class GameObject;
class MonoScript;
class Object;
class Renderer;
class Transform;
class TypeTree;

// What a binding writes (the kind numbers of the bound-curve records).
enum BindingKind : int32_t
{
  kBindNone = 0,
  kBindFloat = 1,
  kBindRotation = 2,
  kBindPosition = 3,
  kBindScale = 4,
  kBindBool = 5,
  kBindMaterialFloat = 6,
  kBindMaterialColor = 7,
  kBindMaterialTexRotation = 8,
  kBindMaterialTexEnv = 9
};

// The ELF hash of a text, its bytes taken as signed chars.
uint32_t CurveBindingTextHash(std::string_view text);

// The identity of one curve. The texts point into the clip's records.
struct CurveBindingKey
{
  std::string_view path;
  int32_t classID = -1;
  std::string_view attribute;
  MonoScript* script = nullptr;
  int32_t hash = 0;

  // h(path) ^ h(attribute) ^ class id; below 2 becomes 2 (0 and 1 mark the
  // set's empty and deleted buckets).
  static int32_t ComputeHash(std::string_view path, std::string_view attribute, int32_t classID);
  bool operator==(const CurveBindingKey& other) const
  {
    return hash == other.hash && classID == other.classID && script == other.script && path == other.path &&
           attribute == other.attribute;
  }
};

// Open addressing from key to binding index: power-of-two buckets (at least
// 32), triangular probing, grown to stay under half full (erased entries
// counted), shrunk on the insertion after an erase when under a fifth full.
class CurveBindingSet
{
public:
  struct Entry
  {
    CurveBindingKey key;
    int32_t value;
  };

  CurveBindingSet();
  // Room for count keys without growing.
  void Reserve(size_t count);
  // The index of the key, or -1.
  int32_t Find(const CurveBindingKey& key) const;
  // False when the key is there already (its value stays).
  bool Insert(const CurveBindingKey& key, int32_t value);
  void Erase(const CurveBindingKey& key);
  size_t Size() const { return m_Live; }
  size_t BucketCount() const { return m_Buckets.size(); }

  // Visits live entries in bucket order.
  template<class Visit>
  void ForEach(Visit&& visit)
  {
    for (Entry& entry : m_Buckets)
      if (entry.key.hash > 1)
        visit(entry);
  }

private:
  size_t Locate(const CurveBindingKey& key) const;
  void Rebuild(size_t buckets);

  std::vector<Entry, STLAllocator<Entry>> m_Buckets;
  size_t m_Live = 0;
  size_t m_Used = 0;
  bool m_ErasedSinceInsert = false;
};

// Where binding index i writes.
struct BoundCurve
{
  // Kinds 1 to 5: the float, bool byte, or the 3 or 4 floats written.
  void* target = nullptr;
  int32_t kind = kBindNone;
  uint32_t stateMask = 0;
  // The transform, the component, or the renderer of a material kind.
  Object* targetObject = nullptr;
  // Kinds 6 to 9: the material slot, the full property id and the component.
  int32_t materialSlot = 0;
  int32_t property = -1;
  int32_t component = 0;
};

// One distinct (material index, renderer) that material curves write.
struct AnimatedMaterialSlot
{
  int32_t materialIndex;
  Renderer* renderer;
};

// A resolved curve target.
struct CurveTarget
{
  void* target = nullptr;
  int32_t kind = kBindNone;
  Object* targetObject = nullptr;
  int32_t materialIndex = 0;
  int32_t property = -1;
  int32_t component = 0;
};

// The target of attribute on component (of the key's class), or false.
bool ResolveCurveTarget(int32_t classID, Object& component, std::string_view attribute, CurveTarget& out);
// The transform by path (the root for an empty one), its component by class
// and script, then the target; false when any step fails. found, when
// given, receives the transform the path named.
bool ResolveBinding(const CurveBindingKey& key, Transform& root, CurveTarget& out, Transform** found = nullptr);

// Writes value at a resolved float or material target; the component's
// post-load follows a float or bool write.
void WriteBoundFloat(const CurveTarget& target, float value);
// A material kind's value into the renderer's material at materialIndex,
// made unique to the renderer first; nothing when the index is past the
// renderer's materials or no material comes back.
void WriteMaterialValue(Renderer& renderer, int32_t materialIndex, int32_t kind, int32_t property, int32_t component, float value);

// Samples every curve of the clip with at least two keys at time (wrapped
// by wrapMode into the clip's range) and writes it onto the game object's
// hierarchy. No weights, no states.
void SampleAnimation(GameObject& gameObject, AnimationClip& clip, float time, int32_t wrapMode);

// The process-wide generated type trees of native classes; freed by
// CleanupPropertyBindingCache (the animation class's clean-up).
const TypeTree& GetPropertyBindingTypeTree(Object& component);
void CleanupPropertyBindingCache();
