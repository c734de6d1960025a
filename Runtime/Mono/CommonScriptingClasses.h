/*
 * Defines one table of rows and expands it more than once: here into a record with a typed pointer
 * per row, and in the implementation into descriptors holding each row's kind, names and byte
 * offset. Filling, clearing and reading by index go through the descriptors, while code that knows
 * a member can read it directly with its type. Row order ties the two together, as a row's index
 * is its place in both, and compile-time checks hold them to that. The caller provides the record,
 * and the functions work on it by reference.
 */
#pragma once
// The managed classes and methods that native code needs again and again,
// looked up by name once after every assembly load: engine value types for
// arrays, the yield instructions of coroutines, the GUI's entry points, the
// script base classes. An entry is null when the assemblies lack it; users
// test their entry before use.
//
// One X-macro row per entry, in entry order:
//   X(index, type, member, kind, namespace, class, method)
// The kinds say how an entry is filled (FillCommonScriptingClasses).

#include <cstddef>
#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

class MonoManager;

// Selects the lookup in FillCommonScriptingClasses and so decides which name columns of a row are
// read. Engine kinds use the class name and, for methods, the method name, but not the namespace.
// A new kind needs its own case in that switch, because an unhandled value leaves the entry null.
// The kind must also agree with the member type in the row: the result is stored through an
// untyped slot, so a class pointer put into a method member would still compile.
enum CommonScriptingEntryKind : int32_t
{
  // Row 3, for example, becomes FindEngineClass("Vector2", false).
  kCommonEngineClass = 0,          // BrimoEngine class; a miss is logged
  // Differs only in passing true to FindEngineClass; row 14, RaycastHit, is looked up this way.
  kCommonEngineClassOptional,      // the same without the log line
  // Bypasses the manager: GetCorlibClass searches with both the namespace and the class name, so
  // row 22 depends on "System.Collections" being spelled exactly.
  kCommonCoreClass,                // class of the core library
  // Comes from mono_get_enum_class, so the names in its row describe the entry but take no part in
  // the lookup.
  kCommonEnumClass,                // the core library's enumeration base
  // Needs both names: row 56 asks for InvokeMember of SetupCoroutine. A row has no column for
  // parameters, so it cannot tell overloads apart.
  kCommonEngineMethod,             // method of a BrimoEngine class; a miss is logged
  // Goes through a manager function of its own, where the optional class kind only changes a flag.
  kCommonEngineMethodOptional,     // the same without the log line
  // Calls mono_array_class_get with rank 1 on floatSingle, so its row must stay behind row 29; if
  // floatSingle is null, this entry is null too.
  kCommonSingleArrayClass,         // one-dimensional array of the System.Single entry
  // Holds a place in the order: row 36 is null after a fill, and the rows behind it keep their
  // numbers.
  kCommonUnused                    // never filled
};

// X is the name of another macro, which receives the seven columns of each row. The rows have no
// separators between them, so the receiving macro must supply its own comma or semicolon. A new
// row is simplest at the end, with the next index and a raised kCommonScriptingClassCount; one
// inserted earlier means renumbering those after it. Member names must be unique because each
// becomes a field, but two rows may look up the same class, as event and guiEvent both do with
// Event.
#define BRIMO_COMMON_SCRIPTING_CLASSES(X) \
  X(0, MonoClass*, monoBehaviour, kCommonEngineClass, "BrimoEngine", "MonoBehaviour", nullptr) \
  X(1, MonoClass*, component, kCommonEngineClass, "BrimoEngine", "Component", nullptr) \
  X(2, MonoClass*, scriptableObject, kCommonEngineClass, "BrimoEngine", "ScriptableObject", nullptr) \
  X(3, MonoClass*, vector2, kCommonEngineClass, "BrimoEngine", "Vector2", nullptr) \
  X(4, MonoClass*, vector3, kCommonEngineClass, "BrimoEngine", "Vector3", nullptr) \
  X(5, MonoClass*, vector4, kCommonEngineClass, "BrimoEngine", "Vector4", nullptr) \
  X(6, MonoClass*, rect, kCommonEngineClass, "BrimoEngine", "Rect", nullptr) \
  X(7, MonoClass*, quaternion, kCommonEngineClass, "BrimoEngine", "Quaternion", nullptr) \
  X(8, MonoClass*, matrix4x4, kCommonEngineClass, "BrimoEngine", "Matrix4x4", nullptr) \
  X(9, MonoClass*, bounds, kCommonEngineClass, "BrimoEngine", "Bounds", nullptr) \
  X(10, MonoClass*, resolution, kCommonEngineClass, "BrimoEngine", "Resolution", nullptr) \
  X(11, MonoClass*, particle, kCommonEngineClass, "BrimoEngine", "Particle", nullptr) \
  X(12, MonoClass*, color, kCommonEngineClass, "BrimoEngine", "Color", nullptr) \
  X(13, MonoClass*, color32, kCommonEngineClass, "BrimoEngine", "Color32", nullptr) \
  X(14, MonoClass*, raycastHit, kCommonEngineClassOptional, "BrimoEngine", "RaycastHit", nullptr) \
  X(15, MonoClass*, animationState, kCommonEngineClassOptional, "BrimoEngine", "AnimationState", nullptr) \
  X(16, MonoClass*, collider, kCommonEngineClassOptional, "BrimoEngine", "Collider", nullptr) \
  X(17, MonoClass*, camera, kCommonEngineClass, "BrimoEngine", "Camera", nullptr) \
  X(18, MonoClass*, renderTexture, kCommonEngineClass, "BrimoEngine", "RenderTexture", nullptr) \
  X(19, MonoClass*, layerMask, kCommonEngineClass, "BrimoEngine", "LayerMask", nullptr) \
  X(20, MonoClass*, serializeField, kCommonEngineClass, "BrimoEngine", "SerializeField", nullptr) \
  X(21, MonoClass*, enumClass, kCommonEnumClass, "System", "Enum", nullptr) \
  X(22, MonoClass*, iEnumerator, kCommonCoreClass, "System.Collections", "IEnumerator", nullptr) \
  X(23, MonoClass*, systemUInt16, kCommonCoreClass, "System", "UInt16", nullptr) \
  X(24, MonoClass*, systemUInt32, kCommonCoreClass, "System", "UInt32", nullptr) \
  X(25, MonoClass*, systemInt16, kCommonCoreClass, "System", "Int16", nullptr) \
  X(26, MonoClass*, systemInt32, kCommonCoreClass, "System", "Int32", nullptr) \
  X(27, MonoClass*, systemByte, kCommonCoreClass, "System", "Byte", nullptr) \
  X(28, MonoClass*, systemString, kCommonCoreClass, "System", "String", nullptr) \
  X(29, MonoClass*, floatSingle, kCommonCoreClass, "System", "Single", nullptr) \
  X(30, MonoClass*, floatDouble, kCommonCoreClass, "System", "Double", nullptr) \
  X(31, MonoClass*, waitForSeconds, kCommonEngineClass, "BrimoEngine", "WaitForSeconds", nullptr) \
  X(32, MonoClass*, waitForFixedUpdate, kCommonEngineClass, "BrimoEngine", "WaitForFixedUpdate", nullptr) \
  X(33, MonoClass*, waitForEndOfFrame, kCommonEngineClass, "BrimoEngine", "WaitForEndOfFrame", nullptr) \
  X(34, MonoClass*, assetBundleCreateRequest, kCommonEngineClass, "BrimoEngine", "AssetBundleCreateRequest", nullptr) \
  X(35, MonoClass*, www, kCommonEngineClassOptional, "BrimoEngine", "WWW", nullptr) \
  X(36, void*, unused36, kCommonUnused, nullptr, nullptr, nullptr) \
  X(37, MonoClass*, mesh, kCommonEngineClassOptional, "BrimoEngine", "Mesh", nullptr) \
  X(38, MonoClass*, coroutine, kCommonEngineClass, "BrimoEngine", "Coroutine", nullptr) \
  X(39, MonoClass*, collision, kCommonEngineClassOptional, "BrimoEngine", "Collision", nullptr) \
  X(40, MonoClass*, contactPoint, kCommonEngineClassOptional, "BrimoEngine", "ContactPoint", nullptr) \
  X(41, MonoClass*, controllerColliderHit, kCommonEngineClassOptional, "BrimoEngine", "ControllerColliderHit", nullptr) \
  X(42, MonoClass*, event, kCommonEngineClass, "BrimoEngine", "Event", nullptr) \
  X(43, MonoClass*, engineObject, kCommonEngineClass, "BrimoEngine", "Object", nullptr) \
  X(44, MonoClass*, hideInInspector, kCommonEngineClass, "BrimoEngine", "HideInInspector", nullptr) \
  X(45, MonoClass*, serializePrivateVariables, kCommonEngineClass, "BrimoEngine", "SerializePrivateVariables", nullptr) \
  X(46, MonoClass*, rpc, kCommonEngineClassOptional, "BrimoEngine", "RPC", nullptr) \
  X(47, MonoClass*, hostData, kCommonEngineClassOptional, "BrimoEngine", "HostData", nullptr) \
  X(48, MonoClass*, bitStream, kCommonEngineClassOptional, "BrimoEngine", "BitStream", nullptr) \
  X(49, MonoClass*, networkPlayer, kCommonEngineClassOptional, "BrimoEngine", "NetworkPlayer", nullptr) \
  X(50, MonoClass*, networkViewID, kCommonEngineClassOptional, "BrimoEngine", "NetworkViewID", nullptr) \
  X(51, MonoClass*, networkMessageInfo, kCommonEngineClassOptional, "BrimoEngine", "NetworkMessageInfo", nullptr) \
  X(52, MonoClass*, guiStyle, kCommonEngineClass, "BrimoEngine", "GUIStyle", nullptr) \
  X(53, MonoClass*, animationCurve, kCommonEngineClass, "BrimoEngine", "AnimationCurve", nullptr) \
  X(54, MonoClass*, keyframe, kCommonEngineClass, "BrimoEngine", "Keyframe", nullptr) \
  X(55, MonoClass*, boneWeight, kCommonEngineClass, "BrimoEngine", "BoneWeight", nullptr) \
  X(56, MonoMethod*, invokeMember, kCommonEngineMethod, "BrimoEngine", "SetupCoroutine", "InvokeMember") \
  X(57, MonoMethod*, invokeStatic, kCommonEngineMethod, "BrimoEngine", "SetupCoroutine", "InvokeStatic") \
  X(58, MonoMethod*, getRequiredComponents, kCommonEngineMethod, "BrimoEngine", "AttributeHelperEngine", "GetRequiredComponents") \
  X(59, MonoMethod*, checkIsEditorScript, kCommonEngineMethod, "BrimoEngine", "AttributeHelperEngine", "CheckIsEditorScript") \
  X(60, MonoMethod*, extractStackTrace, kCommonEngineMethod, "BrimoEngine", "StackTraceUtility", "ExtractStackTrace") \
  X(61, MonoMethod*, extractStringFromException, kCommonEngineMethod, "BrimoEngine", "StackTraceUtility", "ExtractStringFromExceptionInternal") \
  X(62, MonoMethod*, postprocessStacktrace, kCommonEngineMethod, "BrimoEngine", "StackTraceUtility", "PostprocessStacktrace") \
  X(63, MonoMethod*, callLogCallback, kCommonEngineMethod, "BrimoEngine", "Application", "CallLogCallback") \
  X(64, MonoMethod*, cullAllTerrains, kCommonEngineMethodOptional, "BrimoEngine", "Terrain", "CullAllTerrains") \
  X(65, MonoMethod*, cullAllTerrainsShadowCaster, kCommonEngineMethodOptional, "BrimoEngine", "Terrain", "CullAllTerrainsShadowCaster") \
  X(66, MonoClass*, detailPrototype, kCommonEngineClassOptional, "BrimoEngine", "DetailPrototype", nullptr) \
  X(67, MonoClass*, treePrototype, kCommonEngineClassOptional, "BrimoEngine", "TreePrototype", nullptr) \
  X(68, MonoClass*, treeInstance, kCommonEngineClassOptional, "BrimoEngine", "TreeInstance", nullptr) \
  X(69, MonoClass*, splatPrototype, kCommonEngineClassOptional, "BrimoEngine", "SplatPrototype", nullptr) \
  X(70, MonoClass*, animationEvent, kCommonEngineClass, "BrimoEngine", "AnimationEvent", nullptr) \
  X(71, MonoClass*, assetBundleRequest, kCommonEngineClass, "BrimoEngine", "AssetBundleRequest", nullptr) \
  X(72, MonoClass*, asyncOperation, kCommonEngineClass, "BrimoEngine", "AsyncOperation", nullptr) \
  X(73, MonoClass*, cacheIndex, kCommonEngineClass, "BrimoEngine", "CacheIndex", nullptr) \
  X(74, MonoClass*, cachedFile, kCommonEngineClassOptional, "BrimoEngine", "CachedFile", nullptr) \
  X(75, MonoClass*, idList, kCommonEngineClass, "BrimoEngine", "IDList", nullptr) \
  X(76, MonoClass*, guiEvent, kCommonEngineClass, "BrimoEngine", "Event", nullptr) \
  X(77, MonoClass*, imageEffectOpaque, kCommonEngineClass, "BrimoEngine", "ImageEffectOpaque", nullptr) \
  X(78, MonoClass*, imageEffectTransformsToLDR, kCommonEngineClass, "BrimoEngine", "ImageEffectTransformsToLDR", nullptr) \
  X(79, MonoMethod*, setBeginGUIArguments, kCommonEngineMethodOptional, "BrimoEngine", "GUIUtility", "SetBeginGUIArguments") \
  X(80, MonoMethod*, beginGUI, kCommonEngineMethodOptional, "BrimoEngine", "GUIUtility", "BeginGUI") \
  X(81, MonoMethod*, endGUI, kCommonEngineMethodOptional, "BrimoEngine", "GUIUtility", "EndGUI") \
  X(82, MonoMethod*, beginTabControlSearch, kCommonEngineMethodOptional, "BrimoEngine", "GUIUtility", "BeginTabControlSearch") \
  X(83, MonoMethod*, endTabControlSearch, kCommonEngineMethodOptional, "BrimoEngine", "GUIUtility", "EndTabControlSearch") \
  X(84, MonoMethod*, internalGetKeyboardControl, kCommonEngineMethod, "BrimoEngine", "GUIUtility", "Internal_GetKeyboardControl") \
  X(85, MonoMethod*, internalSetKeyboardControl, kCommonEngineMethod, "BrimoEngine", "GUIUtility", "Internal_SetKeyboardControl") \
  X(86, MonoMethod*, beginWindows, kCommonEngineMethodOptional, "BrimoEngine", "GUI", "BeginWindows") \
  X(87, MonoMethod*, endWindows, kCommonEngineMethodOptional, "BrimoEngine", "GUI", "EndWindows") \
  X(88, MonoMethod*, clearCachedLayouts, kCommonEngineMethodOptional, "BrimoEngine", "GUILayoutUtility", "ClearCachedLayouts") \
  X(89, MonoClass*, proceduralPropertyDescription, kCommonEngineClassOptional, "BrimoEngine", "ProceduralPropertyDescription", nullptr) \
  X(90, MonoClass*, floatSingleArray, kCommonSingleArrayClass, "System", "Single[]", nullptr)

// A plain aggregate without initialisers, so a local one holds indeterminate pointers until it is
// cleared or filled. Members must stay pointer-sized, because the functions reach them by byte
// offset as void* slots: with 8-byte pointers floatSingle, row 29, lies at byte 232. The pointers
// are borrowed from the runtime and nothing here frees them. A fill overwrites every slot, so no
// pointer from an earlier assembly load outlives it.
struct CommonScriptingClasses
{
// Uses only the type and member columns; row 3 becomes "MonoClass* vector2;".
#define BRIMO_COMMON_MEMBER(index, type, member, kind, nameSpace, className, methodName) type member;
  // Members are laid out in the order they are declared, which is what makes a member's position
  // equal to its row index.
  BRIMO_COMMON_SCRIPTING_CLASSES(BRIMO_COMMON_MEMBER)
#undef BRIMO_COMMON_MEMBER
};

// One more than the last row index, 90. It sizes the descriptor array and bounds the index check
// in GetCommonScriptingEntry, so it has to change together with the rows.
inline constexpr int32_t kCommonScriptingClassCount = 91;
// Ties the count to the rows: with 8-byte pointers 91 entries take 728 bytes, and a row added
// without raising the count gives 736 and stops the build. Two rows in swapped places would pass
// here; the index walk in the implementation catches those.
static_assert(sizeof(CommonScriptingClasses) == kCommonScriptingClassCount * sizeof(void*),
              "one pointer-sized entry per row");

// One row in a form that loops can use at run time. It drops the member's type and keeps an offset
// in place of its name. The strings are literals from the table, so entries can be copied freely
// and their names must not be freed.
struct CommonScriptingEntry
{
  // Equals the entry's position in the array from GetCommonScriptingEntries.
  int32_t index;
  CommonScriptingEntryKind kind;
  // Null in the unused row, like className, so test it before printing or comparing. A fill reads
  // it only for core library classes.
  const char* nameSpace;
  // For a method entry this is the class searched for the method: row 63 has Application here and
  // CallLogCallback as its method.
  const char* className;
  // The unused row has null here as well, so tell classes from methods by the kind and not by this
  // pointer.
  const char* methodName;   // null for class entries
  // Counted in bytes, so it must be added to a char pointer to the record; the same value fits any
  // instance.
  size_t offset;            // of the entry in CommonScriptingClasses
};

// The 91 rows in entry order.
const CommonScriptingEntry* GetCommonScriptingEntries();
// The entry's value as stored in the record.
void* GetCommonScriptingEntry(const CommonScriptingClasses& classes, int32_t index);

// Every entry null.
void ClearCommonScriptingClasses(CommonScriptingClasses& classes);
// Looks every entry up as its row says; missing required ones are logged.
void FillCommonScriptingClasses(CommonScriptingClasses& classes, MonoManager& manager);

// System classes of the core library; null when absent.
MonoClass* GetCorlibClass(const char* nameSpace, const char* className);
// The class as the runtime's loaded assemblies have it; with several, the
// last one visited wins.
MonoClass* FindClassInLoadedAssemblies(const char* nameSpace, const char* className);
