#pragma once
// Vertices of position and colour, laid out as the devices interleave them
// (12 bytes of position, then 4 of colour), and a device buffer made of them
// with 16-bit indices: what the vertex-buffer tests and benchmarks draw.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"

struct ColoredVertex
{
  float position[3];
  uint8_t color[4];
};

inline VBO* MakeColoredVBO(GfxDevice& device, ColoredVertex* vertices, int32_t vertexCount, const uint16_t* indices,
                           int32_t indexCount)
{
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = vertices[0].position;
  data.channel[kShaderChannelColor] = vertices[0].color;
  data.stride = sizeof(ColoredVertex);
  data.vertexCount = vertexCount;
  VBO* vbo = device.CreateVBO();
  vbo->UpdateVertexData(data);
  vbo->UpdateIndexData(IndexBufferData{indices, indexCount, 2});
  return vbo;
}
