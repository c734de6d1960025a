#pragma once
// Drawing one sub-mesh of a mesh on the current pass through the mesh's own
// vertex buffer. The graphics device sits below the mesh code, so these
// live with the meshes.
//
// A sub-mesh index from a renderer's stored subset indices may name a
// sub-mesh the mesh lacks: it is clamped to the last sub-mesh, never read
// past the list.

#include <cstdint>

class ChannelAssigns;
class Mesh;
class VBO;
struct SubMesh;

// The sub-mesh at min(index, last), compared unsigned, so a negative index
// also takes the last one. A mesh always has at least one sub-mesh.
const SubMesh& GetSubMeshClamped(const Mesh& mesh, uint32_t index);

// Draws the clamped sub-mesh from vbo with VBO::DrawVBO. channelMask is the
// mask of channels the buffer provides for the pass; drawFlag -1 lets the
// buffer choose.
void DrawVBOSubMesh(VBO& vbo, const Mesh& mesh, const ChannelAssigns& channels, int32_t subMeshIndex,
                    uint32_t channelMask, int32_t drawFlag);

// Brings the mesh's buffer up to date for the channels the pass reads and
// draws the sub-mesh; a mesh without a buffer (no indices, or one the device
// refused) draws nothing and says nothing, as it would every frame.
void DrawMeshSubMesh(const ChannelAssigns& channels, Mesh& mesh, int32_t subMeshIndex);
