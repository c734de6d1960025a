// Drawing on the reference device: every draw is checked against the bound
// layout and buffers, then leaves a neutral draw record in the current frame.
#include <algorithm>
#include <cstring>
#include "Platform/Direct3D9/D3D9Device.h"

namespace d3d9ref
{
namespace
{
// Size in bytes of each element type, indexed by D3DDECLTYPE from FLOAT1 (0) to FLOAT16_4 (16).
// D3DDECLTYPE_UNUSED is 17 and has no entry, so an end marker must not reach this table or the
// name table that follows in the same order.
const uint32_t kDeclTypeSize[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
const char* const kDeclTypeName[] = {"float1",   "float2",   "float3",    "float4",    "unorm8x4",  "uint8x4",
                                     "sint16x2", "sint16x4", "unorm8x4n", "snorm16x2", "snorm16x4", "unorm16x2",
                                     "unorm16x4", "udec3",   "dec3n",     "half2",     "half4"};
const char* const kUsageName[] = {"position", "blendweight", "blendindices", "normal", "psize",
                                  "texcoord", "tangent",     "binormal",     "tessfactor", "positiont",
                                  "color",    "fog",         "depth",        "sample"};

// The null result doubles as Draw's test for an unknown type. A type added here also needs a case
// in VerticesOf, or its vertex count would be 0.
const char* PrimitiveName(D3DPRIMITIVETYPE type)
{
  switch (type)
  {
    case D3DPT_POINTLIST: return "points";
    case D3DPT_LINELIST: return "lines";
    case D3DPT_LINESTRIP: return "line-strip";
    case D3DPT_TRIANGLELIST: return "triangles";
    case D3DPT_TRIANGLESTRIP: return "triangle-strip";
    case D3DPT_TRIANGLEFAN: return "triangle-fan";
    default: return nullptr;
  }
}

// Vertices a primitive count takes; 0 for an unknown type.
uint64_t VerticesOf(D3DPRIMITIVETYPE type, uint64_t count)
{
  // The count is 64 bits wide so that tripling a full 32-bit primitive count cannot wrap. Four
  // triangles take 12 vertices as a list but 6 as a strip or fan. Indexed draws use the same
  // figure as their index count.
  switch (type)
  {
    case D3DPT_POINTLIST: return count;
    case D3DPT_LINELIST: return count * 2;
    case D3DPT_LINESTRIP: return count + 1;
    case D3DPT_TRIANGLELIST: return count * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return count + 2;
    default: return 0;
  }
}

// D3DBLEND values start at 1, so slot 0 is a placeholder and D3DBLEND_SRCALPHA, 5, lands on
// "srcalpha". Values from 16 up give "?" instead of reading past the table; the three lookups
// below work the same way with their own limits.
const char* BlendName(DWORD value)
{
  static const char* const names[] = {"?",           "zero",        "one",          "srccolor",  "invsrccolor",
                                      "srcalpha",    "invsrcalpha", "destalpha",    "invdestalpha", "destcolor",
                                      "invdestcolor", "srcalphasat", "bothsrcalpha", "bothinvsrcalpha", "blendfactor",
                                      "invblendfactor"};
  return value < 16 ? names[value] : "?";
}

const char* BlendOpName(DWORD value)
{
  static const char* const names[] = {"?", "add", "subtract", "revsubtract", "min", "max"};
  return value < 6 ? names[value] : "?";
}

const char* CompareName(DWORD value)
{
  static const char* const names[] = {"?", "never", "less", "equal", "lessequal", "greater", "notequal", "greaterequal", "always"};
  return value < 9 ? names[value] : "?";
}

const char* StencilOpName(DWORD value)
{
  static const char* const names[] = {"?", "keep", "zero", "replace", "incrsat", "decrsat", "invert", "incr", "decr"};
  return value < 9 ? names[value] : "?";
}

// Nine significant digits are enough to tell any two different finite floats apart, so unequal
// constants do not collapse into the same text. For example, 0.1f becomes 0.100000001.
std::string FloatText(float value)
{
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.9g", static_cast<double>(value));
  return buffer;
}

// The layout an FVF code describes, packed in the FVF order on stream 0.
std::vector<D3DVERTEXELEMENT9> FvfElements(DWORD fvf)
{
  std::vector<D3DVERTEXELEMENT9> elements;
  WORD offset = 0;
  // Each call places its element at the running offset and then advances it, so the order of the
  // calls below is the memory layout. XYZ, NORMAL and one two-float texture coordinate land at
  // offsets 0, 12 and 24, for 32 bytes in all.
  auto add = [&](BYTE type, BYTE usage, BYTE index) {
    elements.push_back({0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index});
    offset = static_cast<WORD>(offset + kDeclTypeSize[type]);
  };
  if ((fvf & D3DFVF_XYZRHW) != 0)
    add(D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0);
  else if ((fvf & D3DFVF_XYZ) != 0)
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0);
  if ((fvf & D3DFVF_NORMAL) != 0)
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0);
  if ((fvf & D3DFVF_PSIZE) != 0)
    add(D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE, 0);
  if ((fvf & D3DFVF_DIFFUSE) != 0)
    add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0);
  if ((fvf & D3DFVF_SPECULAR) != 0)
    add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1);
  // The masked field can hold up to 15, while an FVF has at most 8 coordinate sets, hence the cap.
  uint32_t coordinates = std::min<uint32_t>((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT, 8);
  for (uint32_t i = 0; i < coordinates; ++i)
  {
    // Each coordinate set has a two-bit size code starting at bit 16, so set 1 uses bits 18 and
    // 19. The codes do not run in size order: 0 means two floats, 1 three, 2 four and 3 one, which
    // is why FLOAT1 comes last.
    static const BYTE sizes[] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4, D3DDECLTYPE_FLOAT1};
    add(sizes[(fvf >> (16 + 2 * i)) & 3], D3DDECLUSAGE_TEXCOORD, static_cast<BYTE>(i));
  }
  return elements;
}
}

// Returns a copy, built afresh for each draw, so a change of declaration or FVF takes effect at
// the next draw. A declaration is taken as it is; an FVF counts only if it has a position bit.
Device::Layout Device::CurrentLayout() const
{
  Layout layout;
  if (m_Declaration != nullptr)
  {
    layout.elements = m_Declaration->m_Elements;
    layout.valid = true;
  }
  else if ((m_Fvf & (D3DFVF_XYZ | D3DFVF_XYZRHW)) != 0)
  {
    layout.elements = FvfElements(m_Fvf);
    layout.valid = true;
  }
  return layout;
}

// Checks run from the cheapest to the most detailed: arguments, scene, layout, vertex ranges, then
// every index. The first failure is refused with its reason and leaves no draw record. The buffer
// contents are read only for indices; vertex data is judged by size alone.
HRESULT Device::Draw(std::string call, D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount,
                     UINT firstIndex, UINT indexCount, INT baseVertex, const void* indexData, D3DFORMAT indexFormat,
                     const void* vertexData, UINT upStride)
{
  if (PrimitiveName(type) == nullptr)
    return m_Context->Refuse(call, "primitive type " + std::to_string(type) + " unknown");
  if (primitiveCount == 0 || primitiveCount > m_Profile.caps.MaxPrimitiveCount)
    return m_Context->Refuse(call, "primitive count " + std::to_string(primitiveCount) + " out of range");
  if (!m_InScene)
    return m_Context->Refuse(call, "draw outside BeginScene/EndScene");
  Layout layout = CurrentLayout();
  if (!layout.valid)
    return m_Context->Refuse(call, "draw without a vertex declaration or FVF");
  // A zero index count would turn an indexed draw into a plain one, so both indexed entry points
  // refuse that count before they call Draw.
  bool indexed = indexCount != 0;
  bool userPointer = vertexData != nullptr;
  if (userPointer && upStride == 0)
    return m_Context->Refuse(call, "user-pointer draw with a zero stride");

  // Every stream the layout reads must hold the whole vertex range.
  uint64_t lastVertex = static_cast<uint64_t>(static_cast<int64_t>(firstVertex) + (indexed ? baseVertex : 0)) + vertexCount;
  // lastVertex is one past the final vertex, and it wraps when the biased start is negative. A
  // first vertex of 2 with a base of -5 starts at -3 and is refused here, before the wrapped value
  // or lastVertex - 1 is used below.
  if (vertexCount == 0 || (indexed && static_cast<int64_t>(firstVertex) + baseVertex < 0))
    return m_Context->Refuse(call, "empty or negative vertex range");
  for (const D3DVERTEXELEMENT9& e : layout.elements)
  {
    // The first byte after the element within its vertex: a FLOAT3 at offset 12 ends at 24.
    uint64_t elementEnd = e.Offset + kDeclTypeSize[e.Type];
    if (userPointer)
    {
      if (e.Stream != 0)
        return m_Context->Refuse(call, "user-pointer draw reads stream " + std::to_string(e.Stream));
      if (elementEnd > upStride)
        return m_Context->Refuse(call, "element at offset " + std::to_string(e.Offset) + " beyond the stride");
      // A user pointer carries no length, so fitting the element into the stride is as far as the
      // check can go.
      continue;
    }
    const Stream& stream = m_Streams[e.Stream];
    if (stream.buffer == nullptr)
      return m_Context->Refuse(call, "stream " + std::to_string(e.Stream) + " has no vertex buffer");
    if (stream.buffer->m_Memory.locked)
      return m_Context->Refuse(call, "vertex buffer #" + std::to_string(stream.buffer->m_Id) + " is locked");
    // A zero stride is exempt because all vertices then share one set of bytes, and the size check
    // below still covers those.
    if (elementEnd > stream.stride && stream.stride != 0)
      return m_Context->Refuse(call, "element at offset " + std::to_string(e.Offset) + " beyond stream " +
                                       std::to_string(e.Stream) + "'s stride");
    // The final vertex has to hold this element, not its whole stride. With offset 0, stride 32,
    // lastVertex 4 and an element ending at 24, the need is 3 * 32 + 24 = 120 bytes, not 128.
    uint64_t needed = stream.offset + (lastVertex - 1) * stream.stride + elementEnd;
    if (needed > stream.buffer->m_Memory.bytes.size())
      return m_Context->Refuse(call, "vertices " + std::to_string(lastVertex - vertexCount) + ".." +
                                       std::to_string(lastVertex - 1) + " reach byte " + std::to_string(needed) +
                                       " of stream " + std::to_string(e.Stream) + "'s " +
                                       std::to_string(stream.buffer->m_Memory.bytes.size()));
  }

  if (indexed)
  {
    // Holds for indices passed by pointer. With a bound index buffer it is replaced below by the
    // size that the buffer's own format gives.
    uint32_t indexSize = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    const uint8_t* indices = static_cast<const uint8_t*>(indexData);
    if (indices == nullptr)
    {
      if (m_Indices == nullptr)
        return m_Context->Refuse(call, "indexed draw without an index buffer");
      if (m_Indices->m_Memory.locked)
        return m_Context->Refuse(call, "index buffer #" + std::to_string(m_Indices->m_Id) + " is locked");
      indexSize = m_Indices->m_Format == D3DFMT_INDEX32 ? 4 : 2;
      // Widened to 64 bits before adding and multiplying, so large arguments cannot wrap to a
      // small size. First index 6 plus 6 indices of 2 bytes needs 24 bytes.
      if ((static_cast<uint64_t>(firstIndex) + indexCount) * indexSize > m_Indices->m_Memory.bytes.size())
        return m_Context->Refuse(call, "indices " + std::to_string(firstIndex) + "+" + std::to_string(indexCount) +
                                         " outside the index buffer");
      indices = m_Indices->m_Memory.bytes.data();
    }
    // Every index must fall in the range the caller promised.
    for (uint64_t i = firstIndex; i < static_cast<uint64_t>(firstIndex) + indexCount; ++i)
    {
      // Cleared first because a 16-bit index fills only two of the four bytes; on little-endian
      // Windows those are the low ones. Copying also works where the caller's index data is not
      // aligned.
      uint32_t index = 0;
      std::memcpy(&index, indices + i * indexSize, indexSize);
      // Compared without the base vertex, since the promised range is in raw index values: first
      // vertex 10 with 4 vertices admits indices 10 to 13. The base has already been counted in
      // the stream check above.
      if (index < firstVertex || index >= static_cast<uint64_t>(firstVertex) + vertexCount)
        return m_Context->Refuse(call, "index " + std::to_string(index) + " at " + std::to_string(i) +
                                         " outside the vertex range " + std::to_string(firstVertex) + "+" +
                                         std::to_string(vertexCount));
    }
  }
  // With a lost or not yet reset device the draw is still validated and reported as D3D_OK, but
  // nothing is added to the frame or to the sample count.
  if (m_Health == Health::kOperational)
    RecordDraw(type, primitiveCount, static_cast<UINT>(static_cast<int64_t>(firstVertex) + (indexed ? baseVertex : 0)),
               vertexCount, firstIndex, indexCount, layout);
  return m_Context->Record(call, D3D_OK);
}

// The vertex count is capped at 0xFFFFFFFF rather than cut to its low 32 bits, which could make an
// enormous draw look small. An unknown type yields 0 vertices, but Draw refuses it by type before
// looking at that.
HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
  return Draw(CallText("DrawPrimitive", static_cast<uint32_t>(type), startVertex, primitiveCount), type,
              primitiveCount, startVertex, static_cast<UINT>(std::min<uint64_t>(VerticesOf(type, primitiveCount), 0xFFFFFFFFu)),
              0, 0, 0, nullptr, D3DFMT_UNKNOWN, nullptr, 0);
}

// The count is tested here because it is narrowed to UINT for Draw. Zero triangles in a list give
// 0 indices and stop here, whereas zero in a strip give 2 and are refused by Draw's primitive
// count check.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertexIndex, UINT minVertexIndex,
                                     UINT numVertices, UINT startIndex, UINT primitiveCount)
{
  std::string call = CallText("DrawIndexedPrimitive", static_cast<uint32_t>(type), baseVertexIndex, minVertexIndex,
                              numVertices, startIndex, primitiveCount);
  uint64_t indexCount = VerticesOf(type, primitiveCount);
  if (indexCount == 0 || indexCount > 0xFFFFFFFFu)
    return m_Context->Refuse(call, "primitive type or count out of range");
  return Draw(call, type, primitiveCount, minVertexIndex, numVertices, startIndex, static_cast<UINT>(indexCount),
              baseVertexIndex, nullptr, D3DFMT_UNKNOWN, nullptr, 0);
}

// The null test has to come before Draw, which would take a null pointer as a request to read the
// bound streams.
HRESULT Device::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertexData, UINT stride)
{
  std::string call = CallText("DrawPrimitiveUP", static_cast<uint32_t>(type), primitiveCount, vertexData, stride);
  if (vertexData == nullptr)
    return m_Context->Refuse(call, "no vertex data");
  return Draw(call, type, primitiveCount, 0,
              static_cast<UINT>(std::min<uint64_t>(VerticesOf(type, primitiveCount), 0xFFFFFFFFu)), 0, 0, 0, nullptr,
              D3DFMT_UNKNOWN, vertexData, stride);
}

// Both pointers are tested first, since Draw would replace a null one with the bound streams or
// index buffer. The first index and base vertex are passed as 0, so indexData is read from its
// start.
HRESULT Device::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minVertexIndex, UINT numVertices,
                                       UINT primitiveCount, const void* indexData, D3DFORMAT indexFormat,
                                       const void* vertexData, UINT stride)
{
  std::string call = CallText("DrawIndexedPrimitiveUP", static_cast<uint32_t>(type), minVertexIndex, numVertices,
                              primitiveCount, indexData, indexFormat, vertexData, stride);
  uint64_t indexCount = VerticesOf(type, primitiveCount);
  if (vertexData == nullptr || indexData == nullptr)
    return m_Context->Refuse(call, "no vertex or index data");
  // Draw treats any format other than INDEX32 as two bytes wide, so others have to be stopped
  // here.
  if (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)
    return m_Context->Refuse(call, "index format must be INDEX16 or INDEX32");
  if (indexCount == 0 || indexCount > 0xFFFFFFFFu)
    return m_Context->Refuse(call, "primitive type or count out of range");
  return Draw(call, type, primitiveCount, minVertexIndex, numVertices, 0, static_cast<UINT>(indexCount), 0, indexData,
              indexFormat, vertexData, stride);
}

// Copies the state into a self-contained record, so later state changes do not alter it. Details
// of a disabled feature are not filled in, so two draws that differ only in an unused blend factor
// give the same blend fields.
void Device::RecordDraw(D3DPRIMITIVETYPE type, UINT primitiveCount, UINT firstVertex, UINT vertexCount,
                        UINT firstIndex, UINT indexCount, const Layout& layout)
{
  const std::array<DWORD, kD3DRenderStateCount>& rs = m_RenderStates;
  DrawRecord r;
  r.primitive = PrimitiveName(type);
  r.primitiveCount = primitiveCount;
  r.firstVertex = firstVertex;
  r.vertexCount = vertexCount;
  r.firstIndex = firstIndex;
  r.indexCount = indexCount;
  for (const D3DVERTEXELEMENT9& e : layout.elements)
  {
    // Texture coordinates and colors carry their index even when it is 0, other usages only when
    // it is not. A first coordinate set of two floats reads "texcoord0:float2", a plain position
    // "position:float3".
    std::string name = kUsageName[e.Usage];
    if (e.Usage == D3DDECLUSAGE_TEXCOORD || e.Usage == D3DDECLUSAGE_COLOR || e.UsageIndex != 0)
      name += std::to_string(e.UsageIndex);
    r.channels.push_back(name + ":" + kDeclTypeName[e.Type]);
  }
  // Sorting makes the list independent of the order in which the layout names its elements.
  std::sort(r.channels.begin(), r.channels.end());

  r.blendEnabled = rs[D3DRS_ALPHABLENDENABLE] != 0;
  if (r.blendEnabled)
  {
    // Without separate alpha blending the alpha fields repeat the color settings, so a reader of
    // the record need not know this switch.
    bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    r.blendSrc = BlendName(rs[D3DRS_SRCBLEND]);
    r.blendDst = BlendName(rs[D3DRS_DESTBLEND]);
    r.blendOp = BlendOpName(rs[D3DRS_BLENDOP]);
    r.blendSrcAlpha = BlendName(rs[separate ? D3DRS_SRCBLENDALPHA : D3DRS_SRCBLEND]);
    r.blendDstAlpha = BlendName(rs[separate ? D3DRS_DESTBLENDALPHA : D3DRS_DESTBLEND]);
    r.blendOpAlpha = BlendOpName(rs[separate ? D3DRS_BLENDOPALPHA : D3DRS_BLENDOP]);
  }
  r.alphaTestEnabled = rs[D3DRS_ALPHATESTENABLE] != 0;
  if (r.alphaTestEnabled)
  {
    r.alphaFunc = CompareName(rs[D3DRS_ALPHAFUNC]);
    r.alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
  }
  // Depth writes are recorded only inside this branch, because Direct3D 9 writes no depth while
  // ZENABLE is off, even if ZWRITEENABLE is set.
  r.depthTest = rs[D3DRS_ZENABLE] != 0 && m_Depth != nullptr;
  if (r.depthTest)
  {
    r.depthFunc = CompareName(rs[D3DRS_ZFUNC]);
    r.depthWrite = rs[D3DRS_ZWRITEENABLE] != 0;
  }
  r.stencilEnabled = rs[D3DRS_STENCILENABLE] != 0 && m_Depth != nullptr &&
                     GetFormatInfo(m_Depth->m_Desc.Format).stencilBits != 0;
  if (r.stencilEnabled)
  {
    r.stencilFunc = CompareName(rs[D3DRS_STENCILFUNC]);
    r.stencilFail = StencilOpName(rs[D3DRS_STENCILFAIL]);
    r.stencilDepthFail = StencilOpName(rs[D3DRS_STENCILZFAIL]);
    r.stencilPass = StencilOpName(rs[D3DRS_STENCILPASS]);
    r.stencilRef = rs[D3DRS_STENCILREF];
    r.stencilReadMask = rs[D3DRS_STENCILMASK];
    r.stencilWriteMask = rs[D3DRS_STENCILWRITEMASK];
  }
  r.cull = rs[D3DRS_CULLMODE] == D3DCULL_CW ? "cw" : rs[D3DRS_CULLMODE] == D3DCULL_CCW ? "ccw" : "none";
  // Bits 0 to 3 stand for red, green, blue and alpha, so a mask of 7 gives "rgb" and 0 gives an
  // empty string.
  DWORD mask = rs[D3DRS_COLORWRITEENABLE];
  r.colorMask.clear();
  for (int bit = 0; bit < 4; ++bit)
    if ((mask & (1u << bit)) != 0)
      r.colorMask += "rgba"[bit];
  r.viewport[0] = static_cast<int32_t>(m_Viewport.X);
  r.viewport[1] = static_cast<int32_t>(m_Viewport.Y);
  r.viewport[2] = static_cast<int32_t>(m_Viewport.Width);
  r.viewport[3] = static_cast<int32_t>(m_Viewport.Height);
  r.depthRange[0] = m_Viewport.MinZ;
  r.depthRange[1] = m_Viewport.MaxZ;
  r.scissorEnabled = rs[D3DRS_SCISSORTESTENABLE] != 0;
  if (r.scissorEnabled)
  {
    r.scissor[0] = m_Scissor.left;
    r.scissor[1] = m_Scissor.top;
    r.scissor[2] = m_Scissor.right - m_Scissor.left;
    r.scissor[3] = m_Scissor.bottom - m_Scissor.top;
  }

  // Textures: the samplers a pixel shader declares (all bound ones for older
  // models), or the fixed-function stages up to the first disabled one.
  std::vector<uint32_t> slots;
  if (m_PixelShader != nullptr && !m_PixelShader->m_Code.readAll)
    slots = m_PixelShader->m_Code.samplers;
  else if (m_PixelShader != nullptr)
    for (uint32_t s = 0; s < kD3DPixelSamplerCount; ++s)
      slots.push_back(s);
  else
    for (uint32_t s = 0; s < kD3DTextureStageCount && m_StageStates[s][D3DTSS_COLOROP] != 1; ++s)
      slots.push_back(s);
  // Slots beyond the pixel samplers and slots that yield no texture data are skipped, so the
  // record may list fewer textures than the shader declares.
  for (uint32_t slot : slots)
  {
    TextureData* texture = slot < kD3DPixelSamplerCount ? AsTextureData(m_Textures[slot]) : nullptr;
    if (texture == nullptr)
      continue;
    r.textures.push_back({slot, texture->Kind(), texture->Width(), texture->Height(), texture->Depth(),
                          GetFormatInfo(texture->Format()).name, texture->ContentHash()});
  }

  auto hashName = [](const char* stage, uint64_t hash) {
    char buffer[40];
    std::snprintf(buffer, sizeof(buffer), "%s:%016llx", stage, static_cast<unsigned long long>(hash));
    return std::string(buffer);
  };
  // Lists the constants a shader reads, with their values at this draw. A register outside the
  // stored range is still listed, but with no values. When readAll is set, float registers that
  // are not all zero are added to the known reads; integer and boolean registers are not.
  auto addConstants = [&r](const char* stage, const ShaderCode& code, const Constants& constants) {
    std::vector<std::pair<char, uint32_t>> reads = code.reads;
    if (code.readAll)
      for (uint32_t i = 0; i < constants.f.size(); ++i)
        if (constants.f[i] != std::array<float, 4>{})
          reads.emplace_back('f', i);
    std::sort(reads.begin(), reads.end());
    // std::unique drops only neighboring duplicates, so the sort has to come first. The result
    // runs by kind, b, f, i, and then by register number.
    reads.erase(std::unique(reads.begin(), reads.end()), reads.end());
    for (const auto& [kind, reg] : reads)
    {
      TraceConstant c{stage, kind, reg, {}};
      if (kind == 'f' && reg < constants.f.size())
        for (float v : constants.f[reg])
          c.values.push_back(FloatText(v));
      else if (kind == 'i' && reg < constants.i.size())
        for (int32_t v : constants.i[reg])
          c.values.push_back(std::to_string(v));
      else if (kind == 'b' && reg < constants.b.size())
        c.values.push_back(constants.b[reg][0] != 0 ? "true" : "false");
      r.constants.push_back(std::move(c));
    }
  };
  if (m_VertexShader != nullptr)
  {
    r.vertexShader = hashName("vs", m_VertexShader->m_Code.hash);
    addConstants("vs", m_VertexShader->m_Code, m_VertexConstants);
  }
  if (m_PixelShader != nullptr)
  {
    r.pixelShader = hashName("ps", m_PixelShader->m_Code.hash);
    addConstants("ps", m_PixelShader->m_Code, m_PixelConstants);
  }

  // Occlusion queries count each draw as covering its viewport.
  m_Context->samplesDrawn += static_cast<uint64_t>(m_Viewport.Width) * m_Viewport.Height;
  // The record is moved from here, so anything that fills it has to come earlier.
  m_Current.draws.push_back(std::move(r));
}
}
