#pragma once
// A device-neutral record of what each draw of a frame would put on screen:
// the primitives, the vertex and index ranges, the vertex layout as a channel
// list, the effective output-merger state, viewport and scissor, the bound
// textures with a hash of their contents, the shaders (or "fixed function")
// and the constants those shaders read. Two devices that drew the same frame
// give equal traces, so a recording device and a real one can be compared
// field by field.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TraceTexture
{
  uint32_t slot = 0;
  std::string kind;  // "2d", "cube" or "3d"
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t depth = 0;
  std::string format;
  uint64_t contentHash = 0;
};

struct TraceConstant
{
  std::string stage;  // "vs" or "ps"
  char kind = 'f';    // 'f' float, 'i' integer, 'b' boolean
  uint32_t reg = 0;
  std::vector<std::string> values;
};

struct DrawRecord
{
  std::string primitive;  // "points", "lines", "line-strip", "triangles", "triangle-strip", "triangle-fan"
  uint32_t primitiveCount = 0;
  uint32_t firstVertex = 0;
  uint32_t vertexCount = 0;
  uint32_t firstIndex = 0;
  uint32_t indexCount = 0;  // 0 for a draw without indices
  std::vector<std::string> channels;  // "position:float3", "texcoord0:float2", ...

  bool blendEnabled = false;
  std::string blendSrc = "one", blendDst = "zero", blendOp = "add";
  std::string blendSrcAlpha = "one", blendDstAlpha = "zero", blendOpAlpha = "add";
  bool alphaTestEnabled = false;
  std::string alphaFunc = "always";
  uint32_t alphaRef = 0;
  bool depthTest = false;
  bool depthWrite = false;
  std::string depthFunc = "always";
  bool stencilEnabled = false;
  std::string stencilFunc = "always", stencilFail = "keep", stencilDepthFail = "keep", stencilPass = "keep";
  uint32_t stencilRef = 0, stencilReadMask = 0xFFFFFFFFu, stencilWriteMask = 0xFFFFFFFFu;
  std::string cull = "none";  // "none", "cw" or "ccw": the winding that is culled
  std::string colorMask = "rgba";
  int32_t viewport[4] = {0, 0, 0, 0};
  float depthRange[2] = {0.0f, 1.0f};
  bool scissorEnabled = false;
  int32_t scissor[4] = {0, 0, 0, 0};
  std::vector<TraceTexture> textures;
  std::string vertexShader = "fixed function";
  std::string pixelShader = "fixed function";
  std::vector<TraceConstant> constants;
};

struct FrameTrace
{
  std::vector<DrawRecord> draws;
};

// The record as ordered (field name, value text) pairs: the form comparers
// and failure messages use.
std::vector<std::pair<std::string, std::string>> DescribeDrawRecord(const DrawRecord& record);

// 64-bit FNV-1a, the content hash of trace textures and shaders.
uint64_t HashTraceBytes(const void* data, size_t size, uint64_t seed = 14695981039346656037ull);
