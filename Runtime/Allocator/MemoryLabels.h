#pragma once
// Memory labels: the small integer every allocation names, saying what the
// memory is for. Ids 0..72 are the named labels, 73 the separator, 74..146 the
// temporary twins (named label + 74), served by the calling thread's stack
// allocator. The list is one X-macro so ids, constants and the report names
// can never drift apart.

#include <cstdint>

typedef int32_t MemLabelId;

#define BRIMO_MEMORY_LABELS(X) \
  X(Default) X(Permanent) X(NewDelete) X(MallocFree) X(PVS) X(DynamicGeometry) \
  X(VertexData) X(ImmediateGeometry) X(Geometry) X(BatchedGeometry) X(Particles) \
  X(Texture) X(TextureCache) X(Animation) X(Audio) X(AudioData) X(AudioProcessing) \
  X(Font) X(Physics) X(Serialization) X(IO) X(IO2) X(ThreadStack) X(TextAsset) \
  X(GarbageCollector) X(GLib) X(GLibImage) X(Mono) X(MonoCode) X(BaseObject) \
  X(Resource) X(Renderer) X(Transform) X(File) X(TempOverflow) X(Network) \
  X(WebCam) X(Profiler) X(MemoryProfiler) X(MemoryProfilerString) X(Skinning) \
  X(Terrain) X(Shadow) X(STL) X(DynamicArray) X(UTF16String) X(Utility) \
  X(PoolAlloc) X(Navigation) X(AssetServerCache) X(TypeTree) X(ScriptManager) \
  X(EditorGui) X(EditorUtility) X(VersionControl) X(UndoBuffer) X(AssetDatabase) \
  X(WiiDefault1) X(WiiDefault2) X(WiiRVLAux1) X(WiiRVLAux2) X(WiiRenderTexture) \
  X(WiiStrapReminder) X(WiiHBM) X(WiiMovie) X(WiiInput) X(WiiNand) X(WiiVI) \
  X(WiiSkinning) X(WiiPThreads) X(PS3VideoMemory) X(PS3RingBuffers) X(PS3RSXBuffers)

enum MemLabelIdentifier : int32_t
{
#define BRIMO_LABEL_ID(name) kMem##name##Id,
  BRIMO_MEMORY_LABELS(BRIMO_LABEL_ID)
#undef BRIMO_LABEL_ID
  kMemLabelCount,                           // 73 named labels
  kMemLabelSeperatorId = kMemLabelCount,    // 73
  kMemFirstTempId = kMemLabelSeperatorId + 1,
  kMemLabelTableSize = kMemFirstTempId + kMemLabelCount   // 147
};
static_assert(kMemLabelCount == 73, "the label table holds 73 named labels");

// One constant per named label and per temporary twin: kMemDefault, kMemDefaultTemp, ...
#define BRIMO_LABEL_CONST(name) \
  inline constexpr MemLabelId kMem##name = kMem##name##Id; \
  inline constexpr MemLabelId kMem##name##Temp = kMemFirstTempId + kMem##name##Id;
BRIMO_MEMORY_LABELS(BRIMO_LABEL_CONST)
#undef BRIMO_LABEL_CONST

inline constexpr MemLabelId kMemLabelSeperator = kMemLabelSeperatorId;
inline constexpr MemLabelId kMemTempAlloc = kMemDefaultTemp;

inline constexpr bool IsTempLabel(MemLabelId label)
{
  return label >= kMemLabelSeperatorId && label < kMemLabelTableSize;
}

// Report name of a label id: the 147 table names, "Custom" for 147 and above.
const char* GetMemoryLabelName(MemLabelId label);
