/*
 * Implements a graphics device that draws nothing and turns the calls made on it into lines of
 * text a test can compare. Record formats a name and its arguments into one line and appends it to
 * m_Calls, while the vertex buffers and display lists build their own lines and hand them to the
 * device's Note. Beside the log, the device keeps the state its getters must answer with, such as
 * matrices, viewport, scissor, active surfaces and uploaded bytes. The refusal flags make creation
 * or mapping fail on demand, after the attempt has been logged. A display list is the stretch of
 * the log between BeginRecording and EndRecording, and replaying it repeats text without changing
 * the device's stored state.
 */
#include "Tests/Support/RecordingGfxDevice.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <type_traits>
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDisplayList.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Single spaces go between the values and none at the ends, so 1, 0.5 and 2 give "1 0.5 2". The
// stream's default precision applies: floats that differ only past six significant digits log the
// same text.
void Put(std::ostringstream& out, const float* values, int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    out << (i == 0 ? "" : " ") << values[i];
}

// A pointer prints only as "null" or "ptr", since addresses change from run to run and would make
// lines impossible to compare. Tests that need to know which object was passed must look at stored
// state instead.
template<class T>
void PutOne(std::ostringstream& out, const T& value)
{
  if constexpr (std::is_same_v<T, bool>)
    out << (value ? "true" : "false");
  else if constexpr (std::is_same_v<T, TextureID>)
    out << "tex" << value.m_ID;
  else if constexpr (std::is_pointer_v<T>)
    out << (value == nullptr ? "null" : "ptr");
  else
    out << value;
}

// A float array argument: its values, in brackets.
struct FloatArray
{
  // Borrowed from the caller and read while the line is being formatted, so it need only live as
  // long as the Record call.
  const float* values;
  int32_t count;
};

// A null pointer prints as "[null]" whatever the count says, so an omitted array can be told from
// one full of zeros.
void PutArray(std::ostringstream& out, const FloatArray& array)
{
  out << "[";
  if (array.values == nullptr)
    out << "null";
  else
    Put(out, array.values, array.count);
  out << "]";
}

// Each argument brings its own leading space. CountCalls relies on that space to find where a
// call's name ends.
template<class T>
void PutArg(std::ostringstream& out, const T& value)
{
  out << " ";
  if constexpr (std::is_same_v<T, FloatArray>)
    PutArray(out, value);
  else
    PutOne(out, value);
}

// Reads four floats when the pointer is not null; a shorter array would be read past its end.
FloatArray Vec(const float* v)
{
  return FloatArray{v, 4};
}

// The sixteen floats are printed in storage order, with no regard to rows or columns.
FloatArray Mat(const float* m)
{
  return FloatArray{m, 16};
}

// Array parameters are really pointers, so the size is spelled out; sizeof(from) would give the
// size of a pointer. The two arrays must not overlap.
void CopyInts(const int32_t from[4], int32_t to[4])
{
  std::memcpy(to, from, 4 * sizeof(int32_t));
}
}

// Resets the global caps to a named profile. The name is checked before anything is touched, so an
// unknown name returns false and leaves the current caps as they were.
bool ApplyGraphicsCapsProfile(const char* profile)
{
  const std::string name = profile != nullptr ? profile : "";
  if (name != "default" && name != "null" && name != "d3d9-sm3")
    return false;
  // Destroying and rebuilding the object in place puts every field back to its constructed value
  // at the same address. Without this, fields set by an earlier profile would leak into the next
  // one, as the branches below set only some of them.
  GetGraphicsCaps().~GraphicsCaps();
  new (&GetGraphicsCaps()) GraphicsCaps();
  GraphicsCaps& caps = GetGraphicsCaps();
  // The "default" profile matches neither branch and keeps the caps just as constructed.
  if (name == "null")
    caps.InitNullDeviceCaps();
  else if (name == "d3d9-sm3")
  {
    // Fixed text rather than anything read from an adapter, so output that includes these strings
    // is the same on every machine.
    caps.rendererString = "Test Adapter";
    caps.vendorString = "Test Vendor";
    caps.fixedVersionString = "Direct3D 9.0c [test.dll 1.0.0.0]";
    caps.shaderCaps = 30;
    caps.videoMemoryMB = 512.0f;
    caps.maxAnisoLevel = 16;
    caps.maxTexImageUnits = 16;
    caps.maxTexCoords = 8;
    caps.maxTexUnits = 8;
    caps.maxTextureSize = 4096;
    caps.maxCubeMapSize = 4096;
    caps.maxRenderTextureSize = 4096;
    caps.maxMRTs = 4;
    caps.hasVertexPrograms = true;
    caps.hasFragmentPrograms = true;
    caps.hasCubemaps = true;
    caps.has3DTexture = true;
    caps.hasRenderToTexture = true;
    caps.hasRenderToCubemap = true;
    caps.hasStencilInDepthTexture = true;
    caps.needsToSwizzleVertexColors = true;
  }
  return true;
}

// The device projection starts as a plain identity; the conversion in UpdateDeviceProjection first
// runs when a projection or the invert flag is set.
RecordingGfxDevice::RecordingGfxDevice(GfxDeviceRenderer renderer, bool openGLTextureCoords)
{
  m_Renderer = renderer;
  m_UsesOpenGLTextureCoords = openGLTextureCoords;
  m_World.SetIdentity();
  m_View.SetIdentity();
  m_Projection.SetIdentity();
  m_DeviceProjection.SetIdentity();
  InitCommonState();
}

// The GL-like profile selects the OpenGL renderer with its texture coordinates; otherwise the
// Direct3D 9 renderer is used. The half-texel flag is set only here, so passing the Direct3D 9
// renderer to the other constructor does not turn it on.
RecordingGfxDevice::RecordingGfxDevice(RecordingDeviceProfile profile)
  : RecordingGfxDevice(profile == RecordingDeviceProfile::kGLLike ? kGfxRendererOpenGL : kGfxRendererD3D9,
                       profile == RecordingDeviceProfile::kGLLike)
{
  m_UsesHalfTexelOffset = profile == RecordingDeviceProfile::kD3D9Like;
}

// Builds one line per call: Record("SetViewport", 0, 0, 64, 32) appends "SetViewport 0 0 64 32".
// The fold over the comma operator writes the arguments from left to right. The template's body is
// in this source file, so code elsewhere cannot instantiate it.
template<class... Args>
void RecordingGfxDevice::Record(const char* name, const Args&... args)
{
  std::ostringstream out;
  out << name;
  (PutArg(out, args), ...);
  m_Calls.push_back(out.str());
}

// Swapping empties the log, so the next take holds only calls made after this one. EndRecording
// allows for this happening in the middle of a recording.
std::vector<std::string> RecordingGfxDevice::TakeCalls()
{
  std::vector<std::string> calls;
  calls.swap(m_Calls);
  return calls;
}

// The match must stop at the end of the line or at a space, so "SetTexture" does not count
// "SetTextureBias 0 1". The name may include leading arguments: "SetTexture 0" counts the calls
// for unit 0 alone.
size_t RecordingGfxDevice::CountCalls(const std::string& name) const
{
  size_t count = 0;
  for (const std::string& call : m_Calls)
    if (call.compare(0, name.size(), name) == 0 && (call.size() == name.size() || call[name.size()] == ' '))
      ++count;
  return count;
}

// The calculation changes the matrix in place, so it must start from a fresh copy of m_Projection
// each time; otherwise adjustments would pile up. Call this after changing either the projection
// or the invert flag.
void RecordingGfxDevice::UpdateDeviceProjection()
{
  m_DeviceProjection = m_Projection;
  CalculateDeviceProjectionMatrix(m_DeviceProjection.m_Data, m_UsesOpenGLTextureCoords, m_InvertProjection);
}

void RecordingGfxDevice::InvalidateState()
{
  Record("InvalidateState");
}

void RecordingGfxDevice::InvalidateCombinerCache()
{
  Record("InvalidateCombinerCache");
}

void RecordingGfxDevice::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  Record("Clear", clearFlags, Vec(color), depth, stencil);
}

void RecordingGfxDevice::SetInvertProjectionMatrix(bool invert)
{
  Record("SetInvertProjectionMatrix", invert);
  // Stored before the update, which reads the flag.
  m_InvertProjection = invert;
  UpdateDeviceProjection();
}

// State objects are the stored descriptions; a test compares pointers.
const DeviceBlendState* RecordingGfxDevice::CreateBlendState(const GfxBlendState& state)
{
  // Only these fields reach the log; states that differ elsewhere give identical lines.
  Record("CreateBlendState", state.srcBlend, state.dstBlend, state.alphaTest);
  // The handle is the address of the stored element, so the container must not move its elements
  // as it grows. An equal description still gets a new entry, and therefore a different handle.
  return reinterpret_cast<const DeviceBlendState*>(&m_BlendStates.emplace_back(state));
}

const DeviceDepthState* RecordingGfxDevice::CreateDepthState(const GfxDepthState& state)
{
  Record("CreateDepthState", state.depthWrite, state.depthFunc);
  return reinterpret_cast<const DeviceDepthState*>(&m_DepthStates.emplace_back(state));
}

const DeviceStencilState* RecordingGfxDevice::CreateStencilState(const GfxStencilState& state)
{
  Record("CreateStencilState", state.stencilEnable, state.stencilFuncFront);
  return reinterpret_cast<const DeviceStencilState*>(&m_StencilStates.emplace_back(state));
}

const DeviceRasterState* RecordingGfxDevice::CreateRasterState(const GfxRasterState& state)
{
  Record("CreateRasterState", state.cullMode, state.depthBias, state.slopeScaledDepthBias);
  return reinterpret_cast<const DeviceRasterState*>(&m_RasterStates.emplace_back(state));
}

void RecordingGfxDevice::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
  Record("SetBlendState", state, alphaRef);
  // The line says only "ptr" or "null", so this stored pointer is what tells one blend state from
  // another.
  m_BlendState = state;
  m_AlphaRef = alphaRef;
}

void RecordingGfxDevice::SetRasterState(const DeviceRasterState* state)
{
  Record("SetRasterState", state);
}

void RecordingGfxDevice::SetDepthState(const DeviceDepthState* state)
{
  Record("SetDepthState", state);
}

void RecordingGfxDevice::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
  Record("SetStencilState", state, stencilRef);
}

void RecordingGfxDevice::SetSRGBWrite(bool enable)
{
  Record("SetSRGBWrite", enable);
  m_SRGBWrite = enable;
}

void RecordingGfxDevice::SetRevertBackfacing(bool revert)
{
  Record("SetRevertBackfacing", revert);
}

void RecordingGfxDevice::SetWorldMatrix(const float matrix[16])
{
  Record("SetWorldMatrix", Mat(matrix));
  CopyMatrix(matrix, m_World.m_Data);
}

// Setting the view also resets the world matrix, so callers must set the view first and the world
// after it. A world matrix set earlier is lost.
void RecordingGfxDevice::SetViewMatrix(const float matrix[16])
{
  Record("SetViewMatrix", Mat(matrix));
  CopyMatrix(matrix, m_View.m_Data);
  m_World.SetIdentity();
}

void RecordingGfxDevice::SetProjectionMatrix(const float matrix[16], bool unused)
{
  // The last argument has no effect on the matrices but is still logged, so a change in what
  // callers pass shows up.
  Record("SetProjectionMatrix", Mat(matrix), unused);
  CopyMatrix(matrix, m_Projection.m_Data);
  UpdateDeviceProjection();
}

// Adds no line to the log. Straight after SetViewMatrix the world is identity, so the result
// equals the view matrix.
void RecordingGfxDevice::GetWorldViewMatrix(float outMatrix[16]) const
{
  Matrix4x4f worldView;
  MultiplyMatrices4x4(m_View, m_World, worldView);
  CopyMatrix(worldView.m_Data, outMatrix);
}

void RecordingGfxDevice::SetNormalizationBackface(int32_t normalization, bool backface)
{
  Record("SetNormalizationBackface", normalization, backface);
  m_Normalization = normalization;
  m_Backface = backface;
}

void RecordingGfxDevice::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  Record("SetFFLighting", on, separateSpecular, colorMaterial);
}

void RecordingGfxDevice::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                     const float emissive[4], float shininess)
{
  Record("SetMaterial", Vec(ambient), Vec(diffuse), Vec(specular), Vec(emissive), shininess);
}

void RecordingGfxDevice::SetColor(const float color[4])
{
  Record("SetColor", Vec(color));
  // Copies as many bytes as m_Color holds. Logging copes with a null color but this copy does not,
  // so the pointer must be valid.
  std::memcpy(m_Color, color, sizeof(m_Color));
}

void RecordingGfxDevice::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  Record("SetViewport", x, y, width, height);
  const int32_t port[4] = {x, y, width, height};
  CopyInts(port, m_Viewport);
}

void RecordingGfxDevice::GetViewport(int32_t outPort[4]) const
{
  CopyInts(m_Viewport, outPort);
}

void RecordingGfxDevice::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  Record("SetScissorRect", x, y, width, height);
  const int32_t rect[4] = {x, y, width, height};
  CopyInts(rect, m_Scissor);
  m_ScissorEnabled = true;
}

void RecordingGfxDevice::DisableScissor()
{
  Record("DisableScissor");
  // Only the flag changes; GetScissorRect goes on returning the last rectangle set.
  m_ScissorEnabled = false;
}

void RecordingGfxDevice::GetScissorRect(int32_t outScissor[4]) const
{
  CopyInts(m_Scissor, outScissor);
}

TextureCombiners* RecordingGfxDevice::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage*,
                                                             const GlazeKit::PropertySheet*, bool hasVertexColorOrLighting,
                                                             bool usesAddSpecular)
{
  Record("CreateTextureCombiners", count, hasVertexColorOrLighting, usesAddSpecular);
  // Any non-null handle will do: the device never reads it back.
  return m_RefuseCombiners ? nullptr : reinterpret_cast<TextureCombiners*>(this);
}

// Nothing is freed, because the handle made by CreateTextureCombiners is the device itself. The
// line is written before the caller's pointer is cleared, so it shows what was passed in.
void RecordingGfxDevice::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  Record("DeleteTextureCombiners", combiners);
  combiners = nullptr;
}

void RecordingGfxDevice::SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props)
{
  Record("SetTextureCombiners", combiners, props);
}

void RecordingGfxDevice::SetTexture(int32_t unit, TextureID texture, TextureDimension dim)
{
  Record("SetTexture", unit, texture, int32_t(dim));
  // A unit outside 0 to kUnits - 1 is logged but not stored, which keeps the write inside the
  // array.
  if (unit >= 0 && unit < kUnits)
    m_Textures[unit] = texture;
}

void RecordingGfxDevice::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                          int32_t anisoLevel, bool hasMipMap, int32_t colorSpace)
{
  Record("SetTextureParams", texture, int32_t(dim), filter, wrap, anisoLevel, hasMipMap, colorSpace);
}

void RecordingGfxDevice::SetTextureBias(int32_t unit, float bias)
{
  Record("SetTextureBias", unit, bias);
}

void RecordingGfxDevice::SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                             const float matrix[16])
{
  Record("SetTextureTransform", unit, int32_t(dim), int32_t(texGen), identity, Mat(matrix));
}

// Logs the sizes of the two lists, not their contents, so blocks of the same shape but with
// different values give the same line.
void RecordingGfxDevice::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  Record("SetMaterialPropertyBlock", block.GetProperties().size(), block.GetValues().size());
}

void RecordingGfxDevice::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                        const GlazeKit::PropertySheet* props)
{
  Record("SetGpuPrograms", vertex, fragment, props);
  // Slots 1 and 2 are the type numbers that IsShaderActive takes, for vertex and fragment programs
  // in that order.
  m_ActivePrograms[1] = vertex != nullptr;
  m_ActivePrograms[2] = fragment != nullptr;
}

bool RecordingGfxDevice::IsShaderActive(int32_t type) const
{
  // The range test comes first so that no other type is ever used as an index; other types simply
  // report inactive.
  return (type == 1 || type == 2) && m_ActivePrograms[type];
}

// Takes ownership: the subprogram is deleted here and the caller's pointer is dead afterwards.
// Null is allowed, as deleting it does nothing.
void RecordingGfxDevice::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  Record("DestroySubProgram", subProgram);
  delete subProgram;
}

void RecordingGfxDevice::DisableLights(int32_t startLight)
{
  Record("DisableLights", startLight);
}

void RecordingGfxDevice::SetLight(int32_t light, const GfxVertexLight& data)
{
  Record("SetLight", light, Vec(data.position.GetPtr()), Vec(data.color.GetPtr()), data.type);
}

void RecordingGfxDevice::SetAmbient(const float ambient[4])
{
  Record("SetAmbient", Vec(ambient));
}

void RecordingGfxDevice::EnableFog(const GfxFogParams& fog)
{
  Record("EnableFog", fog.mode, Vec(fog.color), fog.start, fog.end, fog.density);
  // The whole parameter block is copied, and DisableFog clears only the flag, so the last settings
  // remain.
  m_Fog = fog;
  m_FogEnabled = true;
}

void RecordingGfxDevice::DisableFog()
{
  Record("DisableFog");
  m_FogEnabled = false;
}

void RecordingVBO::UpdateVertexData(const VertexBufferData& data)
{
  m_Device.Note("UpdateVertexData " + std::to_string(GetPresentChannelMask(data)) + " " +
                std::to_string(data.vertexCount));
  // This copies the description, not the vertices. Its channel pointers still refer to the
  // caller's memory, so after this call only its layout and vertex count may be relied on.
  m_LastData = data;
  // The buffer must have its full size before the interleaved copy writes into it. Filling it with
  // zeros gives bytes the copy does not write a known value.
  m_Vertices.assign(GetInterleavedVertexDataSize(data), 0);
  CopyVertexDataInterleaved(data, m_Vertices.data());
  // Only a vertex upload ends the lost state set by Recreate; an index upload does not.
  m_Lost = false;
}

void RecordingVBO::UpdateIndexData(const IndexBufferData& data)
{
  m_Device.Note("UpdateIndexData " + std::to_string(data.count));
  // The size is in bytes and an index takes two, so 12 bytes make 6 indices. An empty upload skips
  // the copy, so its index pointer is never read.
  const size_t count = GetIndexBufferDataSize(data) / 2;
  m_Indices.resize(count);
  if (count != 0)
    std::memcpy(m_Indices.data(), data.indices, count * 2);
}

// The channel assignments and the last argument are ignored and do not appear in the line.
void RecordingVBO::DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                           uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
                           int32_t)
{
  std::ostringstream line;
  line << "DrawVBO " << firstIndexByte << " " << indexCount << " " << topology << " " << triangleCount << " "
       << firstVertex << " " << vertexCount << " " << channelMask;
  m_Device.Note(line.str());
}

void RecordingVBO::DrawCustomIndexed(const ChannelAssigns&, const uint16_t* indices, uint32_t indexCount, bool strip,
                                     uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd,
                                     uint32_t vertexTotal, uint32_t channelMask, int32_t drawFlag)
{
  std::ostringstream line;
  // This line bypasses PutOne, so strip appears as 1 or 0, not as "true" or "false".
  line << "DrawCustomIndexed " << indexCount << " " << strip << " " << triangleCount << " " << firstVertex << " "
       << vertexEnd << " " << vertexTotal << " " << channelMask << " " << drawFlag;
  m_Device.Note(line.str());
  // The indices are copied because the caller's array need only last for the call. Each draw adds
  // one entry, so entries stay in draw order.
  m_CustomDraws.emplace_back(indices, indices + indexCount);
}

// The memory stays the caller's and must outlive any mapping that hands it out. Lending null ends
// the loan.
void RecordingVBO::LendVertexMemory(void* memory, int32_t stride, int32_t vertexCount)
{
  m_Lent = memory;
  m_LentStride = stride;
  m_LentCount = vertexCount;
}

// Lent memory wins over uploaded vertices, and those are offered only when m_MapsUploaded is set
// and an upload exists. Otherwise the map fails. A refusal by flag leaves outData untouched.
bool RecordingVBO::MapVertexStream(VertexBufferData& outData, uint32_t)
{
  m_Device.Note("MapVertexStream");
  if (m_RefuseMaps)
    return false;
  // Clears whatever the caller had in the description, so only the vertex channel set below
  // carries a pointer from here.
  outData = VertexBufferData();
  if (m_Lent != nullptr)
  {
    outData.channel[kShaderChannelVertex] = m_Lent;
    outData.stride = m_LentStride;
    outData.vertexCount = m_LentCount;
  }
  else if (m_MapsUploaded && !m_Vertices.empty())
  {
    // Points straight into the stored copy, so whatever the mapper writes lands in m_Vertices.
    outData.channel[kShaderChannelVertex] = m_Vertices.data();
    outData.stride = GetInterleavedVertexStride(m_LastData);
    outData.vertexCount = m_LastData.vertexCount;
  }
  else
    return false;
  m_IsStreamMapped = true;
  return true;
}

void RecordingVBO::UnmapVertexStream(uint32_t)
{
  m_Device.Note("UnmapVertexStream");
  // The callback runs while the stream still counts as mapped, after the writer has finished with
  // the memory.
  if (onUnmap)
    onUnmap();
  m_IsStreamMapped = false;
}

// Imitates a buffer that lost its contents. With m_Vertices empty, MapVertexStream then fails
// until the next vertex upload, unless memory has been lent.
void RecordingVBO::Recreate()
{
  m_Device.Note("Recreate");
  m_Vertices.clear();
  m_Indices.clear();
  m_Lost = true;
}

// The dynamic buffer is made on first use by GetRecordingDynamicVBO and belongs to the device, so
// it is freed here if it was ever made.
RecordingGfxDevice::~RecordingGfxDevice()
{
  if (m_DynamicVBO != nullptr)
    BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
}

VBO* RecordingGfxDevice::CreateVBO()
{
  Record("CreateVBO");
  if (m_RefuseVBOs)
    return nullptr;
  // The buffer keeps a reference to this device for its log lines, so it must not be used after
  // the device is gone.
  RecordingVBO* vbo = BRIMO_NEW(RecordingVBO, kMemRenderer)(*this);
  vbo->SetMapsUploadedVertices(m_NewVBOsMapUploaded);
  AddVBOToList(vbo);
  return vbo;
}

// The flag controls only the log line; the base class does its work either way. SkinMesh and
// EndSkinning follow the same rule.
void RecordingGfxDevice::BeginSkinning(int32_t maxSkinCount)
{
  if (m_RecordsSkinning)
    Record("BeginSkinning", maxSkinCount);
  GfxDevice::BeginSkinning(maxSkinCount);
}

bool RecordingGfxDevice::SkinMesh(const SkinMeshInfo& skin, VBO* vbo)
{
  if (m_RecordsSkinning)
    Record("SkinMesh", skin.vertexCount, skin.bonesPerVertex, skin.boneCount);
  return GfxDevice::SkinMesh(skin, vbo);
}

void RecordingGfxDevice::EndSkinning()
{
  if (m_RecordsSkinning)
    Record("EndSkinning");
  GfxDevice::EndSkinning();
}

void RecordingGfxDevice::DeleteVBO(VBO* vbo)
{
  // Logged before the base class deletes the buffer.
  Record("DeleteVBO", vbo);
  GfxDevice::DeleteVBO(vbo);
}

DynamicVBO& RecordingGfxDevice::GetDynamicVBO()
{
  return GetRecordingDynamicVBO();
}

// Creates the buffer on the first request and returns the same one afterwards. Creating it adds no
// line to the log.
RecordingDynamicVBO& RecordingGfxDevice::GetRecordingDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
    m_DynamicVBO = BRIMO_NEW(RecordingDynamicVBO, kMemRenderer)(*this);
  return *m_DynamicVBO;
}

// The chunk memory comes from the null device's dynamic buffer, which this object owns and
// deletes; this class adds the logging and the copies.
RecordingDynamicVBO::RecordingDynamicVBO(RecordingGfxDevice& device)
  : m_Device(device), m_Memory(CreateNullDynamicVBO())
{
}

RecordingDynamicVBO::~RecordingDynamicVBO()
{
  BRIMO_DELETE(m_Memory, kMemRenderer);
}

bool RecordingDynamicVBO::GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices,
                                   int32_t renderMode, void** outVertices, void** outIndices)
{
  std::ostringstream line;
  line << "GetChunk " << channelMask << ' ' << maxVertices << ' ' << maxIndices << ' ' << renderMode;
  m_Device.Note(line.str());
  // A refused request is already in the log, but leaves the output pointers and the details of the
  // last chunk unchanged.
  if (m_Refuse)
    return false;
  m_LastChunkShaderChannelMask = channelMask;
  m_LastChunkStride = uint32_t(GetVertexStrideForChannelMask(channelMask));
  m_LastRenderMode = renderMode;
  m_LendedChunk = m_Memory->GetChunk(channelMask, maxVertices, maxIndices, renderMode, outVertices, outIndices);
  // The pointers are remembered so that ReleaseChunk can copy what the caller wrote. outIndices
  // may be null when no indices are wanted, so it is tested before being read.
  m_Vertices = m_LendedChunk ? *outVertices : nullptr;
  m_Indices = m_LendedChunk && outIndices != nullptr ? *outIndices : nullptr;
  return m_LendedChunk;
}

void RecordingDynamicVBO::ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices)
{
  m_Device.Note("ReleaseChunk " + std::to_string(actualVertices) + " " + std::to_string(actualIndices));
  // Every released byte is copied, so a caller that claims more than it
  // asked for shows under the address sanitizer.
  const uint8_t* bytes = static_cast<const uint8_t*>(m_Vertices);
  // The length is vertices times stride: 4 vertices of 24 bytes copy 96 bytes. With no chunk
  // memory both ends are null and the result is empty.
  m_Released.assign(bytes, bytes + (bytes != nullptr ? size_t(actualVertices) * m_LastChunkStride : 0));
  const uint16_t* indices = static_cast<const uint16_t*>(m_Indices);
  m_ReleasedIndices.assign(indices, indices + (indices != nullptr ? actualIndices : 0));
  if (m_KeepHistory)
    m_ReleasedHistory.push_back(m_Released);
  m_LastChunkVertices = actualVertices;
  m_LastChunkIndices = actualIndices;
  // The memory goes back only after the copies above, as its contents cannot be counted on once it
  // is released.
  m_Memory->ReleaseChunk(actualVertices, actualIndices);
  m_LendedChunk = false;
}

void RecordingDynamicVBO::DrawChunk(const ChannelAssigns&, uint32_t triangleCount)
{
  std::ostringstream line;
  // The triangle count is written before the switch to hexadecimal, so only the keyword mask is in
  // hex: 26 triangles with a mask of 26 give "DrawChunk 26 1a".
  line << "DrawChunk " << triangleCount << ' ' << std::hex << GetEnabledShaderKeywords();
  m_Device.Note(line.str());
}

RenderSurfaceHandle RecordingGfxDevice::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                                 int32_t format, uint32_t createFlags)
{
  Record("CreateRenderColorSurface", texture, width, height, format, createFlags);
  // The handle is the address of a stored element, which holds 0 for a colour surface and 1 for a
  // depth surface.
  return reinterpret_cast<RenderSurfaceHandle>(&m_Surfaces.emplace_back(0));
}

RenderSurfaceHandle RecordingGfxDevice::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                                 int32_t depthFormat, uint32_t createFlags)
{
  Record("CreateRenderDepthSurface", texture, width, height, depthFormat, createFlags);
  return reinterpret_cast<RenderSurfaceHandle>(&m_Surfaces.emplace_back(1));
}

void RecordingGfxDevice::DestroyRenderSurface(RenderSurfaceHandle& surface)
{
  Record("DestroyRenderSurface", surface);
  // Clears only the caller's handle. The element stays in m_Surfaces, so a surface made later
  // cannot receive the same address.
  surface = nullptr;
}

// Returns whether the first colour surface or the depth surface differs from the active pair. A
// change in the face or in further colour surfaces is not counted, and the colour handles are not
// logged.
bool RecordingGfxDevice::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                          int32_t face)
{
  Record("SetRenderTargets", count, depth, face);
  // A count of zero or a null array means no colour surface.
  const RenderSurfaceHandle color = count > 0 && colors != nullptr ? colors[0] : nullptr;
  const bool changed = color != m_ActiveColor || depth != m_ActiveDepth;
  m_ActiveColor = color;
  m_ActiveDepth = depth;
  return changed;
}

RenderSurfaceHandle RecordingGfxDevice::GetActiveRenderColorSurface(int32_t index)
{
  return index == 0 ? m_ActiveColor : nullptr;
}

void RecordingGfxDevice::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                         int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                         uint32_t uploadFlags, int32_t skipMipLevels, int32_t usageMode,
                                         int32_t colorSpace)
{
  // Keeps the latest bytes for each texture, replacing earlier ones. An upload without data leaves
  // an empty entry, so stale bytes are not mistaken for the new contents.
  std::vector<uint8_t>& bytes = m_UploadedBytes[texture.m_ID];
  if (data != nullptr && dataSize > 0)
    bytes.assign(data, data + dataSize);
  else
    bytes.clear();
  Record("UploadTexture2D", texture, int32_t(dim), dataSize, width, height, format, mipCount, uploadFlags,
         skipMipLevels, usageMode, colorSpace);
}

// An unknown texture yields a shared empty vector, so the returned reference is valid; a texture
// uploaded without data looks the same.
const std::vector<uint8_t>& RecordingGfxDevice::GetUploadedBytes(TextureID texture) const
{
  static const std::vector<uint8_t> kNone;
  auto found = m_UploadedBytes.find(texture.m_ID);
  return found != m_UploadedBytes.end() ? found->second : kNone;
}

// The pixels are not merged into the stored bytes, so GetUploadedBytes still returns the last full
// 2D upload.
void RecordingGfxDevice::UploadTextureSubData2D(TextureID texture, const uint8_t*, int32_t dataSize, int32_t mipLevel,
                                                int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                                int32_t colorSpace)
{
  Record("UploadTextureSubData2D", texture, dataSize, mipLevel, x, y, width, height, format, colorSpace);
}

void RecordingGfxDevice::UploadTextureCube(TextureID texture, const uint8_t*, int32_t dataSize, int32_t faceDataSize,
                                           int32_t size, int32_t format, int32_t mipCount, uint32_t uploadFlags,
                                           int32_t colorSpace)
{
  Record("UploadTextureCube", texture, dataSize, faceDataSize, size, format, mipCount, uploadFlags, colorSpace);
}

void RecordingGfxDevice::UploadTexture3D(TextureID texture, const uint8_t*, int32_t dataSize, int32_t width,
                                         int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                         uint32_t uploadFlags)
{
  Record("UploadTexture3D", texture, dataSize, width, height, depth, format, mipCount, uploadFlags);
}

void RecordingGfxDevice::DeleteTexture(TextureID texture)
{
  // The stored bytes are kept, so a test can still read them after the texture is deleted.
  Record("DeleteTexture", texture);
}

void RecordingGfxDevice::BeginFrame()
{
  Record("BeginFrame");
  m_InsideFrame = true;
}

void RecordingGfxDevice::EndFrame()
{
  Record("EndFrame");
  m_InsideFrame = false;
}

void RecordingGfxDevice::PresentFrame()
{
  Record("PresentFrame");
}

void RecordingGfxDevice::FinishRendering()
{
  Record("FinishRendering");
}

bool RecordingGfxDevice::HandleInvalidState()
{
  Record("HandleInvalidState");
  // Recovery succeeds at once: the device is valid again and the caller is told so.
  m_ValidState = true;
  return true;
}

void RecordingGfxDevice::AcquireThreadOwnership()
{
  Record("AcquireThreadOwnership");
}

void RecordingGfxDevice::ReleaseThreadOwnership()
{
  Record("ReleaseThreadOwnership");
}

void RecordingGfxDevice::ImmediateVertex(float x, float y, float z)
{
  Record("ImmediateVertex", x, y, z);
}

void RecordingGfxDevice::ImmediateNormal(float x, float y, float z)
{
  Record("ImmediateNormal", x, y, z);
}

void RecordingGfxDevice::ImmediateColor(float r, float g, float b, float a)
{
  Record("ImmediateColor", r, g, b, a);
}

void RecordingGfxDevice::ImmediateTexCoordAll(float x, float y, float z)
{
  Record("ImmediateTexCoordAll", x, y, z);
}

void RecordingGfxDevice::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  Record("ImmediateTexCoord", unit, x, y, z);
}

void RecordingGfxDevice::ImmediateBegin(GfxPrimitiveType type)
{
  Record("ImmediateBegin", int32_t(type));
}

void RecordingGfxDevice::ImmediateEnd()
{
  Record("ImmediateEnd");
}

bool RecordingGfxDevice::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t*)
{
  Record("CaptureScreenshot", left, bottom, width, height);
  // Reports failure and leaves the output buffer unwritten, so callers must not expect pixels.
  // ReadbackImage does the same.
  return false;
}

bool RecordingGfxDevice::ReadbackImage(ImageReference&, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                       int32_t destX, int32_t destY)
{
  Record("ReadbackImage", left, bottom, width, height, destX, destY);
  return false;
}

void RecordingGfxDevice::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x,
                                               int32_t y, int32_t width, int32_t height)
{
  Record("GrabIntoRenderTexture", color, depth, x, y, width, height);
}

namespace
{
// Replays the recorded lines behind a "CallDisplayList" marker. It owns its strings but only
// refers to the device, so it must not be called after the device is destroyed.
class RecordedDisplayList final : public GfxDisplayList
{
public:
  RecordedDisplayList(RecordingGfxDevice& device, std::vector<std::string> calls)
    : m_Device(device), m_Calls(std::move(calls)) {}
  void Call() override
  {
    m_Device.Note("CallDisplayList");
    for (const std::string& call : m_Calls)
      m_Device.Note(call);
  }

private:
  RecordingGfxDevice& m_Device;
  std::vector<std::string> m_Calls;
};
}

bool RecordingGfxDevice::BeginRecording(bool)
{
  if (!m_RecordsDisplayLists)
    return false;
  // Remembers a position in the log instead of starting a separate one, so recorded calls also
  // remain visible to TakeCalls. Beginning again before EndRecording moves the start forward.
  m_RecordingStart = int64_t(m_Calls.size());
  return true;
}

bool RecordingGfxDevice::EndRecording(GfxDisplayList** outDisplayList)
{
  // A negative start means no recording is open, as when BeginRecording refused; the output
  // pointer is then left alone.
  if (m_RecordingStart < 0)
    return false;
  // A test that took the calls mid-recording leaves fewer lines than the start.
  const size_t start = std::min(size_t(m_RecordingStart), m_Calls.size());
  m_RecordingStart = -1;
  // Device objects made on the way (blend states, combiners) are resources,
  // not state: a replay sets state only.
  std::vector<std::string> state;
  // The test looks for "Create" at the very start of the line. With a start of 1 and the lines
  // BeginFrame, SetColor, CreateBlendState and SetBlendState, the list keeps SetColor and
  // SetBlendState. The finished list is allocated with new and handed to the caller.
  for (size_t i = start; i < m_Calls.size(); ++i)
    if (m_Calls[i].rfind("Create", 0) != 0)
      state.push_back(m_Calls[i]);
  *outDisplayList = new RecordedDisplayList(*this, std::move(state));
  return true;
}

void RecordingGfxDevice::BeforeDrawCall(bool immediateMode)
{
  Record("BeforeDrawCall", immediateMode);
}

RecordingGfxDevice& InstallRecordingGfxDevice(std::unique_ptr<RecordingGfxDevice>& holder, GfxDeviceRenderer renderer,
                                              bool openGLTextureCoords)
{
  // The global pointer is cleared first because assigning to holder destroys the device it held,
  // which may be the one installed. The caller must likewise uninstall the new device before
  // holder lets go of it.
  SetGfxDevice(nullptr);
  holder = std::make_unique<RecordingGfxDevice>(renderer, openGLTextureCoords);
  SetGfxDevice(holder.get());
  return *holder;
}
