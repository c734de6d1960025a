#pragma once
// The OpenGL device's vertex buffers.
//
// VBOGL keeps a mesh's vertices interleaved in one array buffer, behind 32
// bytes that absent channels point at, and its 16-bit indices in one element
// buffer. Each upload re-specifies the buffer without data, so a map that
// fails cannot leave the old contents in place: the data then goes up with
// glBufferSubDataARB from a temporary copy instead.
//
// VBOClientGL is the same buffer in client memory, for drivers without
// buffer objects; it keeps its own copy of the vertices and indices, so the
// caller's arrays may go away after an update.
//
// Both refuse a draw whose index range passes the stored indices (the range
// comes from mesh data) and draw nothing for it; the client-memory buffer
// also refuses indices past its vertices (its own or a batch's), which the
// driver would read from this process's memory.

#include <cstddef>
#include <cstdint>
#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceGL;

// Points the components of channels at the channel pointers (pointers[c] for
// channel c), skipping channels outside presentMask, applies the client
// arrays and runs the device's before-draw step: what every OpenGL draw of
// vertex arrays does first.
void SetUpGLVertexArrays(GfxDeviceGL& device, const ChannelAssigns& channels, const void* const pointers[],
                         int32_t stride, uint32_t presentMask);

// glDrawElements over 16-bit indices in calls of at most 63000 indices; a
// strip's next call starts two indices back, so no triangle is lost.
// indices is a client pointer or an offset into the bound element buffer.
void DrawGLIndexedSplit(const void* indices, uint32_t indexCount, bool strip);

class VBOGL final : public VBO
{
public:
  explicit VBOGL(GfxDeviceGL& device) : m_Device(device) {}
  ~VBOGL() override;

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
               uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
               int32_t drawFlag) override;
  void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal,
                         uint32_t channelMask, int32_t drawFlag) override;
  bool MapVertexStream(VertexBufferData& outData, uint32_t stream) override;
  void UnmapVertexStream(uint32_t stream) override;
  bool IsVertexBufferLost() const override { return false; }
  int32_t GetRuntimeMemorySize() const override;

  // The byte offset of each channel in the array buffer; 0 when absent.
  const uint32_t* GetChannelOffsets() const { return m_ChannelOffsets; }

private:
  void DrawIndices(const ChannelAssigns& channels, const void* indices, uint32_t indexCount, bool strip,
                   uint32_t triangleCount, uint32_t vertexCount);

  GfxDeviceGL& m_Device;
  uint32_t m_VertexBuffer = 0;
  size_t m_VertexBufferSize = 0;
  uint32_t m_IndexBuffer = 0;
  size_t m_IndexBufferSize = 0;
  int32_t m_Stride = 0;
  int32_t m_VertexCount = 0;
  uint32_t m_ChannelOffsets[kShaderChannelCount] = {};
};

class VBOClientGL final : public VBO
{
public:
  explicit VBOClientGL(GfxDeviceGL& device) : m_Device(device) {}
  ~VBOClientGL() override;

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
               uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
               int32_t drawFlag) override;
  void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal,
                         uint32_t channelMask, int32_t drawFlag) override;
  // Client memory cannot be mapped.
  bool MapVertexStream(VertexBufferData&, uint32_t) override { return false; }
  void UnmapVertexStream(uint32_t) override {}
  bool IsVertexBufferLost() const override { return false; }
  int32_t GetRuntimeMemorySize() const override;

private:
  // Draws indices already known to lie inside the vertices.
  void DrawClientIndices(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t vertexCount);

  GfxDeviceGL& m_Device;
  uint8_t* m_Vertices = nullptr;
  size_t m_VertexBytes = 0;
  uint16_t* m_Indices = nullptr;
  size_t m_IndexBytes = 0;
  uint32_t m_MaxIndex = 0;
  int32_t m_Stride = 0;
  VertexBufferData m_Data;  // channel pointers into m_Vertices
};
