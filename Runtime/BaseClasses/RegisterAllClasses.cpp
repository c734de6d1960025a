/*
 * Registers the player's classes with the class system from one constant table, joined with the
 * factories, sizes and init and clean-up functions that subsystems provide.
 * ProvideClassImplementation checks an implementation against the table and keeps it in gProvided
 * under its class id. RegisterAllClasses provides the core classes and files three callbacks for
 * each entry; when a filed register callback runs, it registers the class after its base and reads
 * gProvided at that moment. Implementations are therefore accepted before or after
 * RegisterAllClasses, but no longer once the registry has started.
 */
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include <array>
#include <cstdio>
#include <utility>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Name, id, base id, abstract; in the order the player files them.
constexpr PlayerClassEntry kPlayerClasses[] = {
  {"GameObject", 1, 18, false},
  {"Component", 2, 18, false},
  {"LevelGameManager", 3, 9, true},
  {"Transform", 4, 2, false},
  {"TimeManager", 5, 6, false},
  {"GlobalGameManager", 6, 9, true},
  {"Behaviour", 8, 2, true},
  {"GameManager", 9, 0, true},
  {"AudioManager", 11, 6, false},
  {"ParticleAnimator", 12, 2, false},
  {"InputManager", 13, 6, false},
  {"EllipsoidParticleEmitter", 15, 88, false},
  {"Pipeline", 17, 2, false},
  {"EditorExtension", 18, 0, false},
  {"Camera", 20, 8, false},
  {"Material", 21, 130, false},
  {"Mesh", 43, 130, false},
  {"MeshRenderer", 23, 25, false},
  {"MeshFilter", 33, 2, false},
  {"Renderer", 25, 2, true},
  {"ParticleRenderer", 26, 25, false},
  {"Texture", 27, 130, true},
  {"Texture2D", 28, 27, false},
  {"Scene", 29, 3, false},
  {"OcclusionPortal", 41, 2, false},
  {"Skybox", 45, 8, false},
  {"QualitySettings", 47, 6, false},
  {"Shader", 48, 49, false},
  {"TextAsset", 49, 130, false},
  {"NotificationManager", 52, 6, false},
  {"Rigidbody", 54, 2, false},
  {"PhysicsManager", 55, 6, false},
  {"Collider", 56, 2, true},
  {"Joint", 57, 2, true},
  {"HingeJoint", 59, 57, false},
  {"MeshCollider", 64, 56, false},
  {"BoxCollider", 65, 56, false},
  {"ConstantForce", 75, 8, false},
  {"PhysicMaterial", 134, 130, false},
  {"SphereCollider", 135, 56, false},
  {"CapsuleCollider", 136, 56, false},
  {"FixedJoint", 138, 57, false},
  {"RaycastCollider", 140, 56, false},
  {"CharacterController", 143, 56, false},
  {"CharacterJoint", 144, 57, false},
  {"SpringJoint", 145, 57, false},
  {"WheelCollider", 146, 56, false},
  {"ConfigurableJoint", 153, 57, false},
  {"AnimationManager", 71, 6, false},
  {"Animation", 111, 8, false},
  {"AnimationClip", 74, 130, false},
  {"WorldParticleCollider", 76, 2, false},
  {"TagManager", 78, 6, false},
  {"AudioListener", 81, 180, false},
  {"AudioSource", 82, 180, false},
  {"AudioClip", 83, 130, false},
  {"AudioBehaviour", 180, 8, true},
  {"RenderTexture", 84, 27, false},
  {"MeshParticleEmitter", 87, 88, false},
  {"ParticleEmitter", 88, 2, true},
  {"Cubemap", 89, 28, false},
  {"GUILayer", 92, 8, false},
  {"ScriptMapper", 94, 6, false},
  {"TrailRenderer", 96, 25, false},
  {"DelayedCallManager", 98, 6, false},
  {"TextMesh", 102, 2, false},
  {"Light", 108, 8, false},
  {"CGProgram", 109, 49, false},
  {"LightProbes", 197, 130, false},
  {"ResourceManager", 147, 6, false},
  {"MonoScript", 115, 49, false},
  {"MonoManager", 116, 6, false},
  {"MonoBehaviour", 114, 8, false},
  {"Texture3D", 117, 28, false},
  {"Projector", 119, 8, false},
  {"LineRenderer", 120, 25, false},
  {"Flare", 121, 130, false},
  {"Halo", 122, 8, false},
  {"LensFlare", 123, 8, false},
  {"FlareLayer", 124, 8, false},
  {"HaloLayer", 125, 8, false},
  {"NavMeshLayers", 126, 6, false},
  {"HaloManager", 127, 3, false},
  {"PreloadData", 150, 130, false},
  {"LightmapSettings", 157, 3, false},
  {"RenderSettings", 104, 3, false},
  {"TerrainCollider", 154, 56, false},
  {"TerrainData", 156, 130, false},
  {"Tree", 193, 2, false},
  {"WindZone", 182, 8, false},
  {"NamedObject", 130, 18, true},
  {"GUIText", 132, 133, false},
  {"GUITexture", 131, 133, false},
  {"Font", 128, 130, false},
  {"GUIElement", 133, 8, true},
  {"SkinnedMeshRenderer", 137, 25, false},
  {"BuildSettings", 141, 6, false},
  {"AssetBundle", 142, 130, false},
  {"NetworkView", 148, 8, false},
  {"NetworkManager", 149, 6, false},
  {"MasterServerInterface", 155, 6, false},
  {"MovieTexture", 152, 27, false},
  {"WebCamTexture", 158, 27, false},
  {"Cloth", 183, 8, true},
  {"InteractiveCloth", 160, 183, false},
  {"ClothRenderer", 161, 25, false},
  {"SkinnedCloth", 163, 183, false},
  {"AudioReverbFilter", 164, 181, false},
  {"AudioHighPassFilter", 165, 181, false},
  {"AudioChorusFilter", 166, 181, false},
  {"AudioReverbZone", 167, 8, false},
  {"AudioEchoFilter", 168, 181, false},
  {"AudioLowPassFilter", 169, 181, false},
  {"AudioDistortionFilter", 170, 181, false},
  {"AudioFilter", 181, 8, true},
  {"OcclusionArea", 192, 2, false},
  {"ParticleSystem", 198, 2, false},
  {"ParticleSystemRenderer", 199, 25, false},
  {"RenderManager", 30, 6, false},
  {"PlayerSettings", 129, 6, false},
  {"NavMesh", 194, 130, false},
  {"NavMeshAgent", 195, 8, false},
  {"NavMeshSettings", 196, 3, false},
  {"OffMeshLink", 191, 2, false},
  {"SubstanceArchive", 184, 130, false},
  {"ProceduralMaterial", 185, 21, false},
  {"ProceduralTexture", 186, 27, false},
  {"LODGroup", 205, 2, false},
  {"LightProbeGroup", 220, 2, false},
};
constexpr size_t kPlayerClassCount = sizeof(kPlayerClasses) / sizeof(kPlayerClasses[0]);
static_assert(kPlayerClassCount == 129, "the player registers 129 classes");

// Constexpr so that the static_assert below and the run-time lookups share one search. It walks
// the table from the front, as the entries are not sorted by id, and gives null for an id that is
// not listed, such as 0 for Object.
constexpr const PlayerClassEntry* FindEntry(int32_t classID)
{
  for (const PlayerClassEntry& e : kPlayerClasses)
  {
    if (e.classID == classID)
      return &e;
  }
  return nullptr;
}

// The classes this library defines must agree with the list.
template<class T>
constexpr bool MatchesList()
{
  const PlayerClassEntry* e = FindEntry(T::kClassID);
  // NamedObject passes, for example, because its entry 130 names 18 as base and its Super,
  // EditorExtension, has id 18.
  return e != nullptr && e->baseClassID == T::Super::kClassID;
}
static_assert(MatchesList<EditorExtension>() && MatchesList<NamedObject>() && MatchesList<GameManager>() &&
              MatchesList<LevelGameManager>() && MatchesList<GlobalGameManager>() && MatchesList<GameObject>() &&
              MatchesList<Component>() && MatchesList<Transform>(),
              "core classes disagree with the class list");

struct ProvidedClass
{
  // Tells an empty slot from an implementation whose factory is null on purpose, as for an
  // abstract class.
  bool provided;
  ClassImplementation implementation;
};
// Indexed by class id, not by table position, so kPlayerMaximumClassCount must be greater than the
// largest listed id, now 220. Only ProvideClassImplementation writes it.
std::array<ProvidedClass, kPlayerMaximumClassCount> gProvided = {};

void ReportRefusedImplementation(int32_t classID, const char* reason)
{
  char message[160];
  std::snprintf(message, sizeof(message), "Class implementation for ClassID %d refused: %s", classID, reason);
  ErrorString(message);
}

// Registers a listed class after its base, with whatever its subsystem
// provided. Object, the root, comes in through its subclasses.
void RegisterListedClass(const PlayerClassEntry& entry)
{
  // A class may already be in because a subclass listed earlier registered it as its base:
  // EditorExtension comes after GameObject in the table.
  if (FindClassInfo(entry.classID) != nullptr)
    return;
  if (entry.baseClassID >= 0 && FindClassInfo(entry.baseClassID) == nullptr)
  {
    // The base's own callback leads back into this function, so a whole chain fills in from the
    // root. With an empty registry, GameObject (1) finds base 18 missing; the callback of 18 finds
    // base 0 missing and registers Object, then 18 is registered, then 1.
    if (entry.baseClassID == Object::kClassID)
      Object::RegisterClass();
    else if (ClassCallback registerBase = GetRegisterClassCallback(entry.baseClassID))
      registerBase();
  }
  // A class nobody provided is still registered, with size 0 and no factory, so its id, name and
  // base are known.
  ObjectFactory factory = nullptr;
  int32_t size = 0;
  const ProvidedClass& p = gProvided[entry.classID];
  if (p.provided)
  {
    factory = p.implementation.factory;
    size = p.implementation.size;
  }
  RegisterObjectClass(entry.classID, entry.baseClassID, entry.name, size, factory, entry.isAbstract);
}

// A ClassCallback takes no arguments, so each table index gets a function of its own with the
// index compiled in.
template<size_t I>
void RegisterListedClassAt()
{
  RegisterListedClass(kPlayerClasses[I]);
}

template<size_t... I>
constexpr std::array<ClassCallback, sizeof...(I)> MakeRegisterFunctions(std::index_sequence<I...>)
{
  return {{&RegisterListedClassAt<I>...}};
}
// Element i registers kPlayerClasses[i]; RegisterAllClasses depends on the two arrays running in
// step, which the index sequence ensures.
constexpr std::array<ClassCallback, kPlayerClassCount> kRegisterFunctions =
  MakeRegisterFunctions(std::make_index_sequence<kPlayerClassCount>());

// Classes the table marks abstract pass a null factory, as any other would be refused. The results
// are not looked at here; a refusal shows only as the reported error.
void ProvideCoreClassImplementations()
{
  ProvideClassImplementation(EditorExtension::kClassID, MakeClassImplementation<EditorExtension>(&ProduceObject<EditorExtension>));
  ProvideClassImplementation(NamedObject::kClassID, MakeClassImplementation<NamedObject>(nullptr));
  ProvideClassImplementation(GameManager::kClassID, MakeClassImplementation<GameManager>(nullptr));
  ProvideClassImplementation(LevelGameManager::kClassID, MakeClassImplementation<LevelGameManager>(nullptr));
  ProvideClassImplementation(GlobalGameManager::kClassID, MakeClassImplementation<GlobalGameManager>(nullptr));
  ProvideClassImplementation(GameObject::kClassID, MakeClassImplementation<GameObject>(&ProduceObject<GameObject>));
  ProvideClassImplementation(Component::kClassID, MakeClassImplementation<Component>(&ProduceObject<Component>));
  ProvideClassImplementation(Transform::kClassID, MakeClassImplementation<Transform>(&ProduceObject<Transform>));
  ProvideClassImplementation(TagManager::kClassID, MakeClassImplementation<TagManager>(&ProduceObject<TagManager>));
  ProvideGameCodeClassImplementations();
}
}

// The count is optional. The pointer is to constant data that lives as long as the program, so the
// caller frees nothing.
const PlayerClassEntry* GetPlayerClassList(size_t* count)
{
  if (count != nullptr)
    *count = kPlayerClassCount;
  return kPlayerClasses;
}

const PlayerClassEntry* FindPlayerClassEntry(int32_t classID)
{
  return FindEntry(classID);
}

// Every check comes before the first write, so a refused call changes nothing and returns false
// after reporting why. A later accepted call for the same class replaces the earlier one.
bool ProvideClassImplementation(int32_t classID, const ClassImplementation& implementation)
{
  const PlayerClassEntry* entry = FindEntry(classID);
  // This also protects the array index further down: a negative or unlisted id ends here.
  if (entry == nullptr)
  {
    ReportRefusedImplementation(classID, "the class is not in the player's class list");
    return false;
  }
  if (entry->baseClassID != implementation.baseClassID)
  {
    ReportRefusedImplementation(classID, "its base class differs from the class list");
    return false;
  }
  if (entry->isAbstract && implementation.factory != nullptr)
  {
    ReportRefusedImplementation(classID, "an abstract class has no factory");
    return false;
  }
  ClassRegistry& registry = GetClassRegistry();
  if (registry.m_Started)
  {
    ReportRefusedImplementation(classID, "the class system has already started");
    return false;
  }
  gProvided[classID] = ProvidedClass{true, implementation};
  // Already filed by RegisterAllClasses: bring its init and clean-up up to date.
  if (registry.m_Callbacks != nullptr && static_cast<size_t>(classID) < registry.m_Callbacks->size())
  {
    // RegisterAllClasses copied the init and clean-up pointers when it filed the class, so they
    // are replaced here. Size and factory need no such step, because RegisterListedClass reads
    // them when it runs. A null registerClass means the id has not been filed yet, and
    // RegisterAllClasses will pick the functions up from gProvided.
    ClassCallbacks& filed = (*registry.m_Callbacks)[classID];
    if (filed.registerClass != nullptr)
    {
      filed.initClass = implementation.initClass;
      filed.cleanupClass = implementation.cleanupClass;
    }
  }
  return true;
}

void RegisterAllClasses()
{
  // Done first, so that the loop copies these init and clean-up functions directly instead of
  // having them patched in afterwards.
  ProvideCoreClassImplementations();
  RegisterMaximumClassID(kPlayerMaximumClassCount);
  for (size_t i = 0; i < kPlayerClassCount; ++i)
  {
    const PlayerClassEntry& entry = kPlayerClasses[i];
    const ProvidedClass& p = gProvided[entry.classID];
    // For an id without an implementation the init and clean-up come from the untouched slot, and
    // a later ProvideClassImplementation call puts the real ones in.
    AddClassCallbacks(entry.classID, kRegisterFunctions[i], p.implementation.initClass, p.implementation.cleanupClass);
  }
}
