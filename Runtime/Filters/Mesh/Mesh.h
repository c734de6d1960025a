#pragma once
// Mesh (class 43): the geometry asset. Vertex data, 16-bit indices cut into
// submeshes, skin weights and bind poses, local bounds and the flags that ask
// for collision data. Read from the game's data (every stored version back to
// 1, converted on the safe read), made by code, and told to its users through
// "OnDidModifyMesh", "OnDidModifyMeshBounds" and "OnDidModifyMeshDelete".
//
// Stored data is checked once it is read, whatever the reader: vertex streams
// that contradict their blob (VertexData.h), more than 65535 vertices, an
// index buffer of an odd size, a submesh range outside the index buffer, or an
// index at or above the vertex count refuse the mesh: one error naming it, and the mesh is left
// empty (no vertices, no indices, one empty submesh). A skin whose length is
// not the vertex count is dropped with an error; the vertices stay. A mesh
// stored with a compression level other than 0 keeps empty vertex data, index
// buffer and skin beside its compressed record (CompressedMesh.h): writing
// fills the record, reading rebuilds the mesh from it, and a record that
// contradicts itself refuses the mesh the same way.
//
// The device sees the mesh through one vertex buffer made in PostLoad and
// refilled from GetSharedVBO whenever vertices, indices or the channel set
// asked for changed (or the device lost the buffer's storage). Channel
// walks never leave the vertex data: they are bounded by the vertex count,
// and a channel the data lacks walks nothing. A device that refuses the
// buffer leaves the mesh without one, and drawing it then draws nothing.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/CompressedMesh.h"
#include "Runtime/Filters/Mesh/StrideIterator.h"
#include "Runtime/Filters/Mesh/VertexData.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class IntermediateRenderer;
class MessageIdentifier;

struct SubMesh
{
  uint32_t firstByte = 0;
  uint32_t indexCount = 0;
  uint32_t isTriStrip = 0;
  uint32_t triangleCount = 0;
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
  AABB localAABB;

  BRIMO_DECLARE_SERIALIZE(SubMesh)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(firstByte, "firstByte", "UInt32");
    transfer.TransferWithTypeString(indexCount, "indexCount", "UInt32");
    transfer.TransferWithTypeString(isTriStrip, "isTriStrip", "UInt32");
    transfer.TransferWithTypeString(triangleCount, "triangleCount", "UInt32");
    transfer.TransferWithTypeString(firstVertex, "firstVertex", "UInt32");
    transfer.TransferWithTypeString(vertexCount, "vertexCount", "UInt32");
    transfer.Transfer(localAABB, "localAABB");
  }
};

struct BoneInfluence
{
  float weight[4] = {};
  int32_t boneIndex[4] = {};

  BRIMO_DECLARE_SERIALIZE(BoneInfluence)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(weight[0], "weight[0]");
    transfer.Transfer(weight[1], "weight[1]");
    transfer.Transfer(weight[2], "weight[2]");
    transfer.Transfer(weight[3], "weight[3]");
    transfer.Transfer(boneIndex[0], "boneIndex[0]");
    transfer.Transfer(boneIndex[1], "boneIndex[1]");
    transfer.Transfer(boneIndex[2], "boneIndex[2]");
    transfer.Transfer(boneIndex[3], "boneIndex[3]");
  }
};

struct BoneInfluence2
{
  float weight[2] = {};
  int32_t boneIndex[2] = {};
};

// --- Records of older stored versions, read only by the safe reader ---------

struct Face
{
  uint16_t v1 = 0, v2 = 0, v3 = 0;

  BRIMO_DECLARE_SERIALIZE(Face)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(v1, "v1");
    transfer.Transfer(v2, "v2");
    transfer.Transfer(v3, "v3");
  }
};

struct MeshData
{
  std::vector<Face> faces;
  std::vector<uint16_t> strips;
  int32_t triangleCount = 0;

  BRIMO_DECLARE_SERIALIZE(MeshData)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(faces, "faces");
    transfer.Transfer(strips, "strips");
    transfer.Transfer(triangleCount, "triangleCount");
  }
};

struct LOD
{
  std::vector<MeshData> m_MeshData;

  BRIMO_DECLARE_SERIALIZE(LOD)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_MeshData, "m_MeshData");
  }
};

struct Tangent
{
  Vector3f normal;
  Vector3f tangent;
  float handedness = 0;

  BRIMO_DECLARE_SERIALIZE(Tangent)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(normal, "normal");
    transfer.Transfer(tangent, "tangent");
    transfer.Transfer(handedness, "handedness");
  }
};

// Flags of Mesh::SetIndices.
enum MeshIndicesFlags : uint32_t
{
  kMeshIndices16Bit = 1,     // the indices are 16-bit values (else 32-bit, of which the low 16 bits are kept)
  kMeshIndicesStrip = 2,     // a triangle strip (else a list)
  kMeshIndicesInvalidateCollision = 4,  // the collision data is out of date (it is marked so in every case)
  kMeshIndicesNoData = 8,    // size the range only; no indices are read
  kMeshIndicesWholeMeshBounds = 16  // the submesh spans every vertex with the mesh's box
};

// Smallest and largest of count 16-bit indices; 0xFFFF and 0 for none.
void GetIndexMinMax(const uint16_t* indices, uint32_t count, uint32_t& minIndex, uint32_t& maxIndex);

inline constexpr uint32_t kMeshChannelPosition = 1u << kShaderChannelVertex;

class Mesh : public NamedObject
{
  BRIMO_OBJECT_CLASS(Mesh, NamedObject, 43)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
  // Rebuilds the index buffer, skin and bind poses in place.
  friend struct CompressedMesh;
  // Lays combined indices, submeshes and skin out directly.
  friend struct MeshCombiner;
public:
  // The type tree version of the stored form.
  static constexpr int32_t kStoredVersion = 6;

  Mesh(MemLabelId label, ObjectCreationMode mode);
  ~Mesh() override;

  void PostLoad(PostLoadMode mode) override;
  // Cooks the physics forms the usage flags ask for, on the loading thread.
  void ThreadAwake() override { m_CollisionMesh.PrecookThreaded(*this); }
  bool ExcludeFromDependencyWalk() const override { return true; }

  // --- Editing the legacy readers need ---------------------------------------
  // Resizes the vertex data when count or channels differ (the skin follows
  // the count, new entries zero); returns the channels added. Marks nothing
  // dirty and sends nothing.
  uint32_t ResizeVertices(uint32_t count, uint32_t channels, const VertexStreamsLayout* layout = nullptr);
  void SetSubMeshCount(uint32_t count);
  // Replaces the indices of a submesh (flags from MeshIndicesFlags); false,
  // with the mesh unchanged and the reason logged, for bad arguments.
  bool SetIndices(const void* indices, uint32_t count, uint32_t submesh, uint32_t flags);

  // --- Editing from scripts and engine code --------------------------------------
  // Counts are signed as scripts pass them: a negative count is refused with
  // the operation's out-of-bounds message, like an array of the wrong length,
  // and the mesh is left unchanged. An empty array (or none) keeps the
  // channel and its contents.
  void SetVertices(const Vector3f* positions, int32_t count);
  void SetNormals(const Vector3f* normals, int32_t count);
  void SetTangents(const Vector4f* tangents, int32_t count);
  // set 0 or 1.
  void SetUv(uint32_t set, const Vector2f* uv, int32_t count);
  void SetColors(const ColorRGBAf* colors, int32_t count);
  void SetColors32(const ColorRGBA32* colors, int32_t count);
  // One empty submesh, no indices and no skin; the vertex count drops to 0,
  // keeping the channels with keepVertexLayout.
  void Clear(bool keepVertexLayout);
  bool SetTriangles(const uint32_t* indices, int32_t count, uint32_t submesh, bool strip);
  bool SetTriangles(const uint16_t* indices, int32_t count, uint32_t submesh, bool strip);
  // A submesh's triangles as a list (strips without their degenerate
  // windows), appended to out.
  void AppendTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const;
  void GetTriangles(dynamic_array<uint32_t>& out) const;
  void GetTriangles(dynamic_array<uint32_t>& out, uint32_t submesh) const;
  // A strip submesh's indices; nothing for a list.
  void GetTriangleStrip(dynamic_array<uint32_t>& out, uint32_t submesh) const;
  // Area-weighted vertex normals from the triangles; a mesh without
  // positions is left as it is.
  void RecalculateNormals();
  // Turns every list submesh the strip builder makes one strip of into a strip.
  void Optimize();
  // The vertex indices of triangle t of the whole mesh's list; false past the end.
  bool GetTriangle(uint32_t t, uint32_t out[3]) const;
  // This mesh becomes source with its positions, normals and tangents
  // transformed by matrix (normals and tangents by its inverse transpose).
  void CopyTransformed(const Mesh& source, const Matrix4x4f& matrix);
  // The private copy of mesh that owner (required without a mesh) holds:
  // mesh itself when owner already owns it.
  static Mesh* GetInstanceForOwner(Mesh* mesh, Object* owner);
  int32_t GetOwner() const { return m_Owner; }

  // --- Skin ----------------------------------------------------------------------
  // One record per vertex, or none to drop the skin; false (logged) otherwise.
  bool SetBoneWeights(const BoneInfluence* weights, int32_t count);
  void SetBindposes(const Matrix4x4f* matrices, int32_t count);
  // The skin as one bone index per vertex (1), BoneInfluence2 (2) or
  // BoneInfluence (4); null for another form or a mesh without skin.
  const void* GetBoneWeights(int32_t bonesPerVertex);
  // One box per bind pose around the bind-posed positions its influences
  // reach; influences naming no bind pose are skipped.
  const dynamic_array<MinMaxAABB>& GetCachedBonesBounds();

  // Adds the channels of channels the mesh lacks, keeping the present ones
  // and their contents; returns the channels added (0: nothing changed).
  uint32_t FormatVertices(uint32_t channels);
  // Fills vertices begin .. begin + count - 1 (clamped to the vertex count)
  // of the channels given with their defaults: zeros, opaque white colours,
  // and texture set 1 copied from set 0 when the mesh has set 0.
  void InitChannelsToDefault(uint32_t begin, uint32_t count, uint32_t channels);
  // Adds the colour and texture set 1 when asked for and absent, then
  // exchanges red and blue when the device wants them so.
  void InitVertexBufferData(uint32_t channels);

  // --- Vertex buffers ------------------------------------------------------------
  // The device's view of the channels asked for; missing gets those the mesh
  // does not have (their pointers stay null).
  void GetVertexBufferData(VertexBufferData& out, uint32_t channels, uint32_t& missing);
  void GetIndexBufferData(IndexBufferData& out) const;
  // The mesh's own buffer, brought up to date for channels (0: position);
  // none without indices or when the device refused the buffer, with missing
  // left untouched.
  VBO* GetSharedVBO(uint32_t channels, uint32_t& missing);
  // Fills another object's buffer with this mesh; false without indices.
  bool CopyToVBO(uint32_t channels, uint32_t& missing, VBO& vbo);
  VBO* GetVBO() const { return m_VBO; }
  // The threaded device reads the mesh's memory until it passes fence: the
  // next change to the layout or indices, and the destruction, wait for it.
  void SetCPUFence(uint32_t fence)
  {
    m_CurrentCPUFence = fence;
    m_WaitOnCPUFence = true;
  }

  // --- Bounds and change tracking ----------------------------------------------
  void RecalculateBounds();
  void RecalculateSubMeshBounds(uint32_t submesh);
  void SetChannelsDirty(uint32_t changedChannels, bool indicesChanged);
  void NotifyObjectUsers(const MessageIdentifier& message);
  void ClearCachedData();
  // Users receive the mesh's messages while their node is linked here.
  void AddObjectUser(ListNode<Object>& node) { m_ObjectUsers.push_back(node); }
  // One-frame renderers drawing the mesh; told when the mesh goes away.
  void AddIntermediateUser(ListNode<IntermediateRenderer>& node) { m_IntermediateUsers.push_back(node); }

  // --- Access ------------------------------------------------------------------
  VertexData& GetVertexData() { return m_VertexData; }
  const VertexData& GetVertexData() const { return m_VertexData; }
  uint32_t GetVertexCount() const { return m_VertexData.GetVertexCount(); }
  uint32_t GetAvailableChannels() const { return m_VertexData.GetChannelMask(); }
  const dynamic_array<uint8_t>& GetIndexBuffer() const { return m_IndexBuffer; }
  const dynamic_array<SubMesh>& GetSubMeshes() const { return m_SubMeshes; }
  uint32_t GetSubMeshCount() const { return uint32_t(m_SubMeshes.size()); }
  const SubMesh& GetSubMesh(uint32_t i) const { return m_SubMeshes[i]; }
  const dynamic_array<BoneInfluence>& GetSkin() const { return m_Skin; }
  const dynamic_array<Matrix4x4f>& GetBindPose() const { return m_BindPose; }
  const AABB& GetBounds() const { return m_LocalAABB; }
  // Address of a submesh's first index; null when its range is not in the buffer.
  const uint16_t* GetSubMeshIndexPointer(uint32_t submesh) const;
  uint32_t GetTotalTriangleCount() const;
  // Largest bone index of the skin (0 without one), computed once after a change.
  int32_t GetMaxBoneIndex();
  // Smallest bone index of the skin (0 without one): stored skins may hold
  // negative indices, which no bone matrix answers.
  int32_t GetMinBoneIndex();
  // Whether every one of count indices is below vertexCount; with no
  // indices given, the mesh's own index buffer is checked.
  bool CheckIndicesInRange(uint32_t vertexCount, const uint16_t* indices = nullptr, uint32_t count = 0) const;

  // Channel walks: begin at vertex 0, end at the vertex count; empty for a
  // channel the mesh lacks.
  StrideIterator<const Vector3f> GetVertexBegin() const { return ChannelBegin<Vector3f>(kShaderChannelVertex); }
  StrideIterator<const Vector3f> GetVertexEnd() const { return ChannelEnd<Vector3f>(kShaderChannelVertex); }
  StrideIterator<const Vector3f> GetNormalBegin() const { return ChannelBegin<Vector3f>(kShaderChannelNormal); }
  StrideIterator<const Vector3f> GetNormalEnd() const { return ChannelEnd<Vector3f>(kShaderChannelNormal); }
  StrideIterator<const ColorRGBA32> GetColorBegin() const { return ChannelBegin<ColorRGBA32>(kShaderChannelColor); }
  StrideIterator<const ColorRGBA32> GetColorEnd() const { return ChannelEnd<ColorRGBA32>(kShaderChannelColor); }
  // set 0 or 1 (any other set is empty).
  StrideIterator<const Vector2f> GetUvBegin(uint32_t set) const { return ChannelBegin<Vector2f>(UvChannel(set)); }
  StrideIterator<const Vector2f> GetUvEnd(uint32_t set) const { return ChannelEnd<Vector2f>(UvChannel(set)); }
  StrideIterator<const Vector4f> GetTangentBegin() const { return ChannelBegin<Vector4f>(kShaderChannelTangent); }
  StrideIterator<const Vector4f> GetTangentEnd() const { return ChannelEnd<Vector4f>(kShaderChannelTangent); }
  // Copies of a channel, one element per vertex into out (which holds the
  // vertex count); nothing is written for a channel the mesh lacks. Colours
  // come out red, green, blue, alpha whatever the device wants.
  void GetVertices(Vector3f* out) const;
  void GetUv(uint32_t set, Vector2f* out) const;
  void GetColors32(ColorRGBA32* out) const;
  void GetColors(ColorRGBAf* out) const;
  uint8_t GetMeshCompression() const { return m_MeshCompression; }
  void SetMeshCompression(uint8_t level) { m_MeshCompression = level; }
  int32_t GetMeshUsageFlags() const { return m_MeshUsageFlags; }
  void SetMeshUsageFlags(int32_t flags) { m_MeshUsageFlags = flags; }
  bool GetVertexColorsSwizzled() const { return m_VertexColorsSwizzled; }
  // Exchanges red and blue of every colour in place, as the device wants.
  void SwizzleVertexColors(bool swizzled);
  bool AreVerticesDirty() const { return m_VerticesDirty; }
  bool AreIndicesDirty() const { return m_IndicesDirty; }
  const CollisionMeshData& GetCollisionMesh() const { return m_CollisionMesh; }
  CollisionMeshData& GetCollisionMesh() { return m_CollisionMesh; }

  // Test and tool data: stores the arrays as they are, unchecked.
  void SetSkinUnchecked(const BoneInfluence* skin, size_t count) { m_Skin.assign(skin, skin + count); }
  void SetBindPose(const Matrix4x4f* poses, size_t count) { m_BindPose.assign(poses, poses + count); }
  void SetBounds(const AABB& aabb);

private:
  static int32_t UvChannel(uint32_t set)
  {
    return set == 0 ? kShaderChannelTexCoord0 : set == 1 ? kShaderChannelTexCoord1 : kShaderChannelCount;
  }
  template<class T>
  StrideIterator<const T> ChannelBegin(int32_t channel) const
  {
    if (channel >= kShaderChannelCount)
      return StrideIterator<const T>();
    return StrideIterator<const T>(m_VertexData.GetChannelPointer(channel), m_VertexData.GetChannel(channel).stride);
  }
  template<class T>
  StrideIterator<const T> ChannelEnd(int32_t channel) const
  {
    const StrideIterator<const T> begin = ChannelBegin<T>(channel);
    return begin.GetPointer() != nullptr ? begin + GetVertexCount() : begin;
  }
  // Blocks until the threaded device no longer reads the mesh's memory.
  void WaitOnRenderThreadUse();
  // Refuses what was just read when it contradicts itself (see the header
  // block) or when a reason was already found; true when the mesh was kept.
  bool CheckLoadedData(const char* reason = nullptr);
  // The mesh as a newly made one, keeping the name, flags and users.
  void MakeEmpty();
  void SwapIndexBufferBytes();
  template<class TransferFunction>
  void TransferLegacyChannels(TransferFunction& transfer);
  template<class TransferFunction>
  void TransferLegacyLODs(TransferFunction& transfer);
  template<class TransferFunction>
  void TransferLegacyTangentSpace(TransferFunction& transfer);
  void ConvertLegacySubMeshRanges();
  // The channel setters' shared steps; elements are copied as they are, or
  // through convert(i, element) when given.
  template<class T, class Convert>
  void SetChannel(int32_t channel, const char* name, const T* values, int32_t count, Convert convert);

  VertexData m_VertexData;
  uint8_t m_MeshCompression;
  int32_t m_MeshUsageFlags;
  dynamic_array<uint8_t> m_IndexBuffer;
  dynamic_array<SubMesh> m_SubMeshes;
  dynamic_array<Matrix4x4f> m_BindPose;
  dynamic_array<MinMaxAABB> m_CachedBonesAABB;
  dynamic_array<BoneInfluence> m_Skin;
  dynamic_array<BoneInfluence2> m_CachedSkin2;
  dynamic_array<int32_t> m_CachedSkin1;
  int32_t m_MaxBoneIndex;
  int32_t m_MinBoneIndex;
  AABB m_LocalAABB;
  CollisionMeshData m_CollisionMesh;
  IntrusiveList<Object> m_ObjectUsers;
  IntrusiveList<IntermediateRenderer> m_IntermediateUsers;
  VBO* m_VBO;
  uint32_t m_VBOChannels;
  uint32_t m_VBOMissingChannels;
  int32_t m_Owner;
  uint32_t m_CurrentCPUFence;
  bool m_WaitOnCPUFence;
  bool m_VerticesDirty;
  bool m_IndicesDirty;
  bool m_VertexColorsSwizzled;
};
