/*
 * Turns a draw record into an ordered list of field names and value texts, and hashes raw bytes
 * into 64-bit values. Small overloads write each kind of value in one set form, so equal values
 * give equal strings and two records can be compared as text. The fixed fields come first, in an
 * order that does not depend on the record, followed by an entry for each texture and each
 * constant.
 */
#include "Platform/Direct3D9/FrameTrace.h"
#include <cstdio>

namespace
{
std::string Text(uint32_t value)
{
  return std::to_string(value);
}

std::string Text(int32_t value)
{
  return std::to_string(value);
}

std::string Text(bool value)
{
  return value ? "on" : "off";
}

// Nine significant digits tell any two different finite 32-bit floats apart, so a tiny difference
// still shows: 0.1f gives "0.100000001".
std::string Text(float value)
{
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(value));
  return buffer;
}

std::string Hex(uint64_t value)
{
  char buffer[24];
  std::snprintf(buffer, sizeof(buffer), "%016llx", static_cast<unsigned long long>(value));
  return buffer;
}

std::string Join(const std::vector<std::string>& parts, const char* separator)
{
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
    text += (i != 0 ? separator : "") + parts[i];
  return text;
}
}

std::vector<std::pair<std::string, std::string>> DescribeDrawRecord(const DrawRecord& r)
{
  std::vector<std::pair<std::string, std::string>> fields = {
    {"primitive", r.primitive},
    {"primitiveCount", Text(r.primitiveCount)},
    {"vertices", Text(r.firstVertex) + "+" + Text(r.vertexCount)},
    {"indices", Text(r.firstIndex) + "+" + Text(r.indexCount)},
    {"channels", Join(r.channels, " ")},
    {"blend", Text(r.blendEnabled)},
    {"blend.src", r.blendSrc},
    {"blend.dst", r.blendDst},
    {"blend.op", r.blendOp},
    {"blend.srcAlpha", r.blendSrcAlpha},
    {"blend.dstAlpha", r.blendDstAlpha},
    {"blend.opAlpha", r.blendOpAlpha},
    {"alphaTest", Text(r.alphaTestEnabled)},
    {"alphaTest.func", r.alphaFunc},
    {"alphaTest.ref", Text(r.alphaRef)},
    {"depth.test", Text(r.depthTest)},
    {"depth.write", Text(r.depthWrite)},
    {"depth.func", r.depthFunc},
    {"stencil", Text(r.stencilEnabled)},
    {"stencil.func", r.stencilFunc},
    {"stencil.ref", Text(r.stencilRef)},
    {"stencil.readMask", Text(r.stencilReadMask)},
    {"stencil.writeMask", Text(r.stencilWriteMask)},
    {"stencil.fail", r.stencilFail},
    {"stencil.depthFail", r.stencilDepthFail},
    {"stencil.pass", r.stencilPass},
    {"cull", r.cull},
    {"colorMask", r.colorMask},
    {"viewport", Text(r.viewport[0]) + "," + Text(r.viewport[1]) + " " + Text(r.viewport[2]) + "x" +
                   Text(r.viewport[3]) + " z " + Text(r.depthRange[0]) + ".." + Text(r.depthRange[1])},
    {"scissor", r.scissorEnabled ? Text(r.scissor[0]) + "," + Text(r.scissor[1]) + " " + Text(r.scissor[2]) + "x" +
                                     Text(r.scissor[3])
                                 : std::string("off")},
    {"vertexShader", r.vertexShader},
    {"pixelShader", r.pixelShader},
  };
  // Slot 0 holding a 256 by 128 "2d" texture of depth 1 gives the name "texture0" and a value that
  // starts "2d 256x128x1".
  for (const TraceTexture& t : r.textures)
    fields.emplace_back("texture" + Text(t.slot), t.kind + " " + Text(t.width) + "x" + Text(t.height) + "x" +
                                                    Text(t.depth) + " " + t.format + " " + Hex(t.contentHash));
  // Stage "vs", kind 'f' and register 12 give the name "constant.vs.f12".
  for (const TraceConstant& c : r.constants)
    fields.emplace_back("constant." + c.stage + "." + std::string(1, c.kind) + Text(c.reg), Join(c.values, ","));
  return fields;
}

// The result for one block can be the seed for the next, which equals hashing both in one run.
// Size 0 returns the seed.
uint64_t HashTraceBytes(const void* data, size_t size, uint64_t seed)
{
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  uint64_t hash = seed;
  for (size_t i = 0; i < size; ++i)
  {
    // The XOR must come before the multiply; the other order is FNV-1 and gives other hashes.
    hash ^= bytes[i];
    hash *= 1099511628211ull;
  }
  return hash;
}
