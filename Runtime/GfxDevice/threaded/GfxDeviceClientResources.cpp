// The client's records for objects the worker creates (state objects,
// combiners, render surfaces, vertex buffers), programs, textures, batching,
// skinning and read-back.
#include <algorithm>
#include <atomic>
#include <vector>
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedVBO.h"

namespace
{
// The surface handles this client gives out are pointers to its own records, not real surfaces.
// The cast is valid for those handles alone, and a null handle stays null.
ClientDeviceRenderSurface* SurfaceRecord(RenderSurfaceHandle handle)
{
  return reinterpret_cast<ClientDeviceRenderSurface*>(handle);
}

// For direct calls to the real device. With a worker, the real handle may not be filled in yet, so
// commands carry the record instead.
RenderSurfaceHandle RealSurface(RenderSurfaceHandle handle)
{
  return handle != nullptr ? SurfaceRecord(handle)->internalHandle : nullptr;
}

// A client state pointer is a record in disguise. The const is cast away because the record's real
// state is filled in after the pointer type was chosen.
template<class Record, class Device>
Record* StateRecord(const Device* state)
{
  return reinterpret_cast<Record*>(const_cast<Device*>(state));
}

// Turns a client state into the real device's one, with null passed through. It belongs to the
// direct path, where FindOrCreateState has set internalState before returning.
template<class Device, class Record>
const Device* RealState(const Device* state)
{
  return state != nullptr ? StateRecord<Record>(state)->internalState : nullptr;
}

ClientDeviceTextureCombiners* CombinerRecord(TextureCombiners* combiners)
{
  return reinterpret_cast<ClientDeviceTextureCombiners*>(combiners);
}

// The downcast is unchecked: the buffer must be a ThreadedVBO, as CreateVBO makes them.
ClientDeviceVBO* HolderOf(VBO& vbo)
{
  return static_cast<ThreadedVBO&>(vbo).GetHolder();
}
}

// --- State objects -----------------------------------------------------------

template<class Record, class State, class Create>
Record& GfxDeviceClient::FindOrCreateState(std::map<State, Record, BytesLess>& map, const State& state, GfxCommand id,
                                           Create createReal)
{
  // The record's address serves as the client's state handle and goes to the worker. A std::map
  // does not move its nodes when others are added, so the address holds while the entry stays in
  // the map.
  auto [found, inserted] = map.try_emplace(state);
  Record& record = found->second;
  // An equal state asked for again gets the same record, with no second command and no second real
  // object.
  if (!inserted)
    return record;
  // Filled before the command is written, since the command carries just the record's address and
  // the state must be found there.
  record.sourceState = state;
  // Made on the live stream even while recording: a state must exist whether or not the list is ever called.
  const LiveScope live(*this, false);
  if (m_Encode)
  {
    Write(id, GfxCmdBlock<Record*>{&record});
    SubmitCommands();
  }
  else
    record.internalState = createReal(state);
  return record;
}

// The result is the record's address dressed as a device state. Hand it to this client's setters,
// which translate it; the real device cannot read it.
const DeviceBlendState* GfxDeviceClient::CreateBlendState(const GfxBlendState& state)
{
  return reinterpret_cast<const DeviceBlendState*>(&FindOrCreateState(
    m_BlendStates, state, kGfxCmd_CreateBlendState, [this](const GfxBlendState& s) { return m_RealDevice->CreateBlendState(s); }));
}

// The map compares states byte by byte through BytesLess, so two states share a record when their
// bytes match.
const DeviceDepthState* GfxDeviceClient::CreateDepthState(const GfxDepthState& state)
{
  return reinterpret_cast<const DeviceDepthState*>(&FindOrCreateState(
    m_DepthStates, state, kGfxCmd_CreateDepthState, [this](const GfxDepthState& s) { return m_RealDevice->CreateDepthState(s); }));
}

const DeviceStencilState* GfxDeviceClient::CreateStencilState(const GfxStencilState& state)
{
  return reinterpret_cast<const DeviceStencilState*>(
    &FindOrCreateState(m_StencilStates, state, kGfxCmd_CreateStencilState,
                       [this](const GfxStencilState& s) { return m_RealDevice->CreateStencilState(s); }));
}

const DeviceRasterState* GfxDeviceClient::CreateRasterState(const GfxRasterState& state)
{
  return reinterpret_cast<const DeviceRasterState*>(
    &FindOrCreateState(m_RasterStates, state, kGfxCmd_CreateRasterState,
                       [this](const GfxRasterState& s) { return m_RealDevice->CreateRasterState(s); }));
}

// The command holds the record rather than its internalState, which may still be unset while the
// create command waits in the stream. The reference value must stay last:
// SetBlendStateFromProperties finds its patch offset by counting back one float.
void GfxDeviceClient::SetBlendState(const DeviceBlendState* state, float alphaRef)
{
  if (m_Encode)
    Write(kGfxCmd_SetBlendState, GfxCmdRecordAnd<ClientDeviceBlendState, float>{
                                   StateRecord<ClientDeviceBlendState>(state), alphaRef});
  else
    m_RealDevice->SetBlendState(RealState<DeviceBlendState, ClientDeviceBlendState>(state), alphaRef);
}

// Sends the record or resolves it at once, by the same rule as SetBlendState.
void GfxDeviceClient::SetDepthState(const DeviceDepthState* state)
{
  if (m_Encode)
    Write(kGfxCmd_SetDepthState, GfxCmdBlock<ClientDeviceDepthState*>{StateRecord<ClientDeviceDepthState>(state)});
  else
    m_RealDevice->SetDepthState(RealState<DeviceDepthState, ClientDeviceDepthState>(state));
}

// The reference value travels with the command and is not part of the shared state, so one record
// serves different references.
void GfxDeviceClient::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
  if (m_Encode)
    Write(kGfxCmd_SetStencilState, GfxCmdRecordAnd<ClientDeviceStencilState, int32_t>{
                                     StateRecord<ClientDeviceStencilState>(state), stencilRef});
  else
    m_RealDevice->SetStencilState(RealState<DeviceStencilState, ClientDeviceStencilState>(state), stencilRef);
}

void GfxDeviceClient::SetRasterState(const DeviceRasterState* state)
{
  if (m_Encode)
    Write(kGfxCmd_SetRasterState, GfxCmdBlock<ClientDeviceRasterState*>{StateRecord<ClientDeviceRasterState>(state)});
  else
    m_RealDevice->SetRasterState(RealState<DeviceRasterState, ClientDeviceRasterState>(state));
}

// --- Texture combiners -------------------------------------------------------

TextureCombiners* GfxDeviceClient::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                          const GlazeKit::PropertySheet* props,
                                                          bool hasVertexColorOrLighting, bool usesAddSpecular)
{
  // The combiners are made once, now, instead of at each replay of a list being recorded.
  const LiveScope live(*this, true);
  // A count of 0 is accepted, and stages may then be null. More stages than the hardware has
  // texture units are refused before anything is allocated.
  if (count < 0 || count > GetGraphicsCaps().maxTexUnits || (count > 0 && stages == nullptr))
    return nullptr;
  for (int32_t i = 0; i < count; ++i)
  {
    // Read-only questions of the capabilities the real device answers on any thread.
    if (!m_RealDevice->IsCombineModeSupported(stages[i].colorCombiner) ||
        !m_RealDevice->IsCombineModeSupported(stages[i].alphaCombiner))
      return nullptr;
    // Without a property sheet the dimension is not tested, so a texture supplied later is not
    // judged here.
    int32_t dimension = -1, texGen = -1;
    stages[i].texture.GetTexEnvInfo(dimension, texGen, props);
    if (props != nullptr && !IsTextureDimensionSupported(dimension, texGen))
      return nullptr;
  }
  ClientDeviceTextureCombiners* record = new ClientDeviceTextureCombiners();
  record->stageCount = count;
  // The record owns a copy, so the caller's array may go away after this call; SetTextureCombiners
  // reads the copy each time. A count of 0 still allocates one element, which keeps the pointer
  // usable for delete[].
  record->stages = new GlazeKit::TextureStage[size_t(std::max(count, 1))];
  std::copy(stages, stages + count, record->stages);
  if (m_Encode)
  {
    // The worker receives the record's address and the flags. The client can return the handle
    // right away, before the real combiners exist.
    GfxCmdCreateTextureCombiners c;
    c.record = record;
    c.flags.stageCount = count;
    c.flags.hasVertexColorOrLighting = hasVertexColorOrLighting ? 1 : 0;
    c.flags.usesAddSpecular = usesAddSpecular ? 1 : 0;
    Write(kGfxCmd_CreateTextureCombiners, c);
  }
  else
    record->internalCombiners =
      m_RealDevice->CreateTextureCombiners(count, record->stages, nullptr, hasVertexColorOrLighting, usesAddSpecular);
  return reinterpret_cast<TextureCombiners*>(record);
}

// Clears the caller's pointer, so a second delete through the same variable stops at the null
// test. Other copies of the pointer are not cleared.
void GfxDeviceClient::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  ClientDeviceTextureCombiners* record = CombinerRecord(combiners);
  if (record == nullptr)
    return;
  combiners = nullptr;
  // A delete recorded into a list would run at every call of it. The
  // recording may also name the record: a list made from it is refused.
  const LiveScope live(*this, true);
  if (m_Encode)
  {
    // The worker deletes the real object, the stage copy and the record.
    Write(kGfxCmd_DeleteTextureCombiners, GfxCmdBlock<ClientDeviceTextureCombiners*>{record});
    return;
  }
  // The real device may have returned null when the combiners were created; the record and its
  // stage copy still have to be freed.
  if (record->internalCombiners != nullptr)
    m_RealDevice->DeleteTextureCombiners(record->internalCombiners);
  // The real device was given this same array at creation, so it is freed after the real object.
  delete[] record->stages;
  delete record;
}

// With encoding on, textures and colours are resolved from the sheet on this thread and sent as
// plain values, so the command does not carry the sheet itself.
void GfxDeviceClient::SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props)
{
  ClientDeviceTextureCombiners* record = CombinerRecord(combiners);
  if (record == nullptr)
    return;
  // On the direct path the real device resolves the sheet itself, so nothing is prepared here.
  if (!m_Encode)
  {
    m_RealDevice->SetTextureCombiners(record->internalCombiners, props);
    return;
  }
  const uint32_t count = uint32_t(record->stageCount);
  std::vector<GlazeKit::TexEnvData> texEnvs(count);
  std::vector<Vector4f> colors(count);
  for (uint32_t i = 0; i < count; ++i)
  {
    // One texture entry and one colour per stage, at the same index in both arrays. The patches
    // below rely on that order.
    record->stages[i].texture.PrepareTexEnvData(props, texEnvs[i]);
    colors[i] = record->stages[i].constantColor.Resolve(props);
  }
  GfxCmdSetTextureCombinersResolved c;
  c.record = record;
  // These point into the local vectors. TransferData has to write the contents into the stream
  // before this method returns, when the vectors are destroyed.
  c.texEnvs = texEnvs.data();
  c.colors = colors.data();
  Write(kGfxCmd_SetTextureCombinersResolved, c);
  // The patches are noted between the record and its arrays: at this moment the end of the stream,
  // rounded up, is where the texture entries will start. After TransferData the same question
  // would give an offset past both arrays.
  if (IsRecording())
  {
    // The two arrays follow the record, 4-aligned and back to back.
    const size_t texEnvsAt = NextRecordedOffset();
    // No further rounding is needed between the arrays. With two stages the colours start two
    // TexEnvData after texEnvsAt, and the second stage's colour lies one Vector4f further on.
    const size_t colorsAt = texEnvsAt + count * sizeof(GlazeKit::TexEnvData);
    for (uint32_t i = 0; i < count; ++i)
    {
      NoteTextureStagePatches(record->stages[i], props, texEnvsAt + i * sizeof(GlazeKit::TexEnvData));
      NoteVectorPatch(record->stages[i].constantColor, props, colorsAt + i * sizeof(Vector4f));
    }
  }
  // Writes the arrays in the order the offsets above assume. The submit follows, so the worker
  // does not get a published record without its data.
  GfxCommandWriter writer(*m_Stream);
  c.TransferData(writer, count);
  SubmitCommands();
}

void GfxDeviceClient::SetTexture(int32_t unit, TextureID texture, TextureDimension dim)
{
  if (m_Encode)
    Write(kGfxCmd_SetTexture, GfxCmdSetTexture{unit, texture, int32_t(dim)});
  else
    m_RealDevice->SetTexture(unit, texture, dim);
}

// Filter, wrap and the other settings belong to the texture, not to a unit, so they go out in one
// command and are published at once.
void GfxDeviceClient::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                       int32_t anisoLevel, bool hasMipMap, int32_t colorSpace)
{
  if (!m_Encode)
  {
    m_RealDevice->SetTextureParams(texture, dim, filter, wrap, anisoLevel, hasMipMap, colorSpace);
    return;
  }
  Write(kGfxCmd_SetTextureParams,
        GfxCmdSetTextureParams{texture, int32_t(dim), filter, wrap, anisoLevel, hasMipMap ? 1 : 0, colorSpace});
  SubmitCommands();
}

void GfxDeviceClient::SetTextureBias(int32_t unit, float bias)
{
  if (m_Encode)
    Write(kGfxCmd_SetTextureBias, GfxCmdSetTextureBias{unit, bias});
  else
    m_RealDevice->SetTextureBias(unit, bias);
}

void GfxDeviceClient::SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                          const float matrix[16])
{
  if (!m_Encode)
  {
    m_RealDevice->SetTextureTransform(unit, dim, texGen, identity, matrix);
    return;
  }
  GfxCmdSetTextureTransform c;
  c.unit = unit;
  c.dimension = int32_t(dim);
  c.texGen = int32_t(texGen);
  c.identity = identity ? 1 : 0;
  // The size is taken from the command's own array. The parameter is really a pointer, and its
  // sizeof would give the size of a pointer instead of 16 floats.
  std::memcpy(c.matrix, matrix, sizeof(c.matrix));
  Write(kGfxCmd_SetTextureTransform, c);
}

void GfxDeviceClient::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  if (!m_Encode)
  {
    m_RealDevice->SetMaterialPropertyBlock(block);
    return;
  }
  GfxCmdSetMaterialPropertyBlock c;
  // The counts go in the fixed part of the command, because the reader needs them to know how many
  // properties and values follow it.
  c.counts.propertyCount = int32_t(block.GetProperties().size());
  c.counts.floatCount = int32_t(block.GetValues().size());
  c.properties = block.GetProperties().data();
  c.values = block.GetValues().data();
  Write(kGfxCmd_SetMaterialPropertyBlock, c);
  // The record and its two arrays form one unit in the stream: nothing else may be written between
  // the Write above and this transfer.
  GfxCommandWriter writer(*m_Stream);
  c.TransferData(writer);
}

// --- Programs ----------------------------------------------------------------

GpuProgram* GfxDeviceClient::CreateGpuProgram(GlazeKit::SubProgram* owner, const char* text,
                                              GlazeKit::ShaderErrors& errors)
{
  // A program is created once, now, and the caller needs the pointer at once, so the call cannot
  // be left in a recording.
  const LiveScope live(*this, true);
  if (!m_Encode)
    return m_RealDevice->CreateGpuProgram(owner, text, errors);
  // The command carries the address of this local, along with the caller's text and error list.
  // SubmitAndWait keeps all of them alive until the worker has finished with them.
  GpuProgram* result = nullptr;
  Write(kGfxCmd_CreateGpuProgram, GfxCmdCreateGpuProgram{owner, text, &errors, &result});
  SubmitAndWait();
  return result;
}

void GfxDeviceClient::PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode)
{
  // Goes to the live stream without spoiling the recording: the prepared variant stays with the
  // subprogram, and a list can use it at every call.
  const LiveScope live(*this, false);
  if (!m_Threaded || !m_Encode)
  {
    m_RealDevice->PrepareProgramFogVariant(subProgram, fogMode);
    return;
  }
  Write(kGfxCmd_PrepareProgramFogVariant, GfxCmdPrepareProgramFogVariant{subProgram, fogMode});
  // The wait is needed because SetGpuPrograms looks at the parameters' status and size as soon as
  // this returns.
  SubmitAndWait();
}

// Readies the parameters for the current fog mode, works out which stages are active, then either
// calls the real device or writes a header followed by each stage's resolved values.
void GfxDeviceClient::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                     const GlazeKit::PropertySheet* props)
{
  // A negative mode is treated as 0, so -1 picks the parameters of mode 0. The mode comes from the
  // client's own fog copy, which is why CallDisplayList has to keep that copy up to date.
  const int32_t fogMode = std::max<int32_t>(m_FogParams.mode, 0);
  // Rebuilt from nothing at each call, so passing two null stages leaves no shader marked active.
  m_ActiveShaders = 0;
  GlazeKit::SubProgram* const stages[2] = {vertex, fragment};
  int32_t sizes[2] = {0, 0};
  for (int32_t i = 0; i < 2; ++i)
  {
    GlazeKit::SubProgram* stage = stages[i];
    if (stage == nullptr)
      continue;
    GpuProgramParameters& params = stage->GetParams(fogMode);
    // The order matters: a new variant is prepared first, parameters still not ready are then made
    // ready, and the size is read last, when it is settled.
    if (params.GetStatus() == GpuProgramParameters::kStatusNew)
      PrepareProgramFogVariant(stage, fogMode);
    if (params.GetStatus() != GpuProgramParameters::kStatusReady)
      params.MakeReady();
    sizes[i] = params.GetValuesSize();
    // A subprogram without a GPU program gets -1, which matches none of the kinds below and leaves
    // its stage inactive.
    const int32_t kind = stage->GetGpuProgram() != nullptr ? stage->GetGpuProgram()->GetType() : -1;
    // Bit 1 stands for the vertex stage and bit 2 for the fragment stage. A kShaderThirdKind
    // program in the vertex slot covers both and gives 3; in the fragment slot it adds 2.
    if (i == 0 && (kind == kShaderVertex || kind == kShaderThirdKind))
      m_ActiveShaders |= kind == kShaderThirdKind ? 3 : 1;
    if (i == 1 && (kind == kShaderFragment || kind == kShaderThirdKind))
      m_ActiveShaders |= 2;
  }
  // The mask above is computed on both paths, so IsShaderActive answers correctly without a worker
  // too.
  if (!m_Encode)
  {
    m_RealDevice->SetGpuPrograms(vertex, fragment, props);
    return;
  }
  GfxCmdSetGpuProgramsResolved c;
  // The two sizes tell the reader how many value bytes follow for each stage, vertex first. They
  // must match what the loop below reserves.
  c.header = {vertex, fragment, sizes[0], sizes[1]};
  WriteGfxCommand(*m_Stream, kGfxCmd_SetGpuProgramsResolved, GfxCmdBlock<GfxCmdSetGpuProgramsResolved::Header>{c.header});
  // Each stage's values are written straight into the ring, unaligned.
  // Recorded values from the global sheet or the built-ins leave patches at
  // their offsets in the recording; a texture found nowhere spoils it.
  GfxPatchInfo* patches = IsRecording() ? &m_Recording.facts.patches : nullptr;
  bool patchFailed = false;
  for (int32_t i = 0; i < 2; ++i)
  {
    // This also covers a null stage, whose size stayed 0, so stages[i] is not dereferenced for it.
    if (sizes[i] <= 0)
      continue;
    uint8_t* values = static_cast<uint8_t*>(m_Stream->GetWriteDataPointer(size_t(sizes[i]), 1));
    // While recording, offsets are measured from the start of the buffer. The start is asked for
    // after the space is reserved, since growing the stream may move the buffer. Outside a
    // recording the values serve as their own base and no patches are collected.
    if (values != nullptr)
      stages[i]->GetParams(fogMode).PrepareValues(
        props, values, patches != nullptr ? reinterpret_cast<const uint8_t*>(m_Stream->GetBuffer()) : values, patches,
        &patchFailed);
  }
  if (IsRecording())
  {
    if (patchFailed)
      MarkRecordingUnusable();
    // CallDisplayList copies these facts back into m_ActiveShaders, because a replay does not pass
    // through this method.
    m_Recording.facts.programsSet = true;
    m_Recording.facts.programFlags[1] = (m_ActiveShaders & 1) != 0;
    m_Recording.facts.programFlags[2] = (m_ActiveShaders & 2) != 0;
  }
}

bool GfxDeviceClient::IsShaderActive(int32_t type) const
{
  // The type doubles as its bit in the mask, which works for 1 and 2. The range test keeps out a
  // type of 3, which would otherwise match either bit.
  return (type == 1 || type == 2) && (m_ActiveShaders & type) != 0;
}

void GfxDeviceClient::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  // Destroyed once, now, as DeleteTextureCombiners.
  const LiveScope live(*this, true);
  if (m_Encode)
    Write(kGfxCmd_DestroySubProgram, GfxCmdBlock<GlazeKit::SubProgram*>{subProgram});
  else
    m_RealDevice->DestroySubProgram(subProgram);
}

// --- Vertex buffers, batching and skinning -----------------------------------

VBO* GfxDeviceClient::CreateVBO()
{
  // The client's buffer object exists at once and can be handed to HolderOf by the batching and
  // skinning calls.
  VBO* vbo = BRIMO_NEW(ThreadedVBO, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceClient::GetDynamicVBO()
{
  // Falls back to the real device's buffer when the client has none of its own.
  return m_DynamicVBO != nullptr ? *m_DynamicVBO : m_RealDevice->GetDynamicVBO();
}

void GfxDeviceClient::BeginSkinning(int32_t maxSkinCount)
{
  // The base class call below runs in both modes, so its own begin and end stay paired whether or
  // not the worker gets commands.
  if (m_Threaded)
    Write(kGfxCmd_BeginSkinning, GfxCmdBlock<int32_t>{maxSkinCount});
  GfxDevice::BeginSkinning(maxSkinCount);
}

bool GfxDeviceClient::SkinMesh(const SkinMeshInfo& skin, VBO* vbo)
{
  // With outVertices set the caller wants the vertices in its own memory, so the base class does
  // the work here. The same goes for a call without a buffer to skin into.
  if (!m_Threaded || vbo == nullptr || skin.outVertices != nullptr)
    return GfxDevice::SkinMesh(skin, vbo);
  Write(kGfxCmd_SkinMesh, GfxCmdSkinMesh{skin, HolderOf(*vbo)});
  SubmitCommands();
  // Means the work is queued, not that the worker has finished it.
  return true;
}

void GfxDeviceClient::EndSkinning()
{
  if (m_Threaded)
    Write(kGfxCmd_EndSkinning);
  GfxDevice::EndSkinning();
}

void GfxDeviceClient::BeginStaticBatching(const ChannelAssigns& channels, bool strip)
{
  // Batching tests m_Threaded, not m_Encode. The begin, mesh and end calls share this test, so one
  // batch is handled wholly by the base class or wholly by commands.
  if (!m_Threaded)
  {
    GfxDevice::BeginStaticBatching(channels, strip);
    return;
  }
  Write(kGfxCmd_BeginStaticBatching, GfxCmdBeginStaticBatching{channels, strip ? 1 : 0});
}

void GfxDeviceClient::StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices,
                                      uint32_t firstIndexByte, uint32_t indexCount)
{
  if (!m_Threaded)
  {
    GfxDevice::StaticBatchMesh(firstVertex, vertexCount, indices, firstIndexByte, indexCount);
    return;
  }
  // Not submitted mesh by mesh: the submit in EndStaticBatching publishes the meshes written up to
  // then.
  Write(kGfxCmd_StaticBatchMesh,
        GfxCmdStaticBatchMesh{firstVertex, vertexCount, GfxIndexDataRecord{indices, 0}, firstIndexByte, indexCount});
}

BatchTotals GfxDeviceClient::EndStaticBatching(VBO& vbo, const float matrix[16], int32_t transformType,
                                               int32_t triangleCount, uint32_t channelMask, int32_t drawFlag)
{
  if (!m_Threaded)
    return GfxDevice::EndStaticBatching(vbo, matrix, transformType, triangleCount, channelMask, drawFlag);
  GfxCmdEndStaticBatching c;
  // The command names the buffer's holder instead of the client's VBO object.
  c.holder = HolderOf(vbo);
  std::memcpy(c.matrix, matrix, sizeof(c.matrix));
  c.transformType = transformType;
  c.triangleCount = triangleCount;
  c.channelMask = channelMask;
  c.drawFlag = drawFlag;
  Write(kGfxCmd_EndStaticBatching, c);
  SubmitCommands();
  // The worker counts the batch later, so there are no totals to give yet. A caller must not read
  // an empty result as an empty batch.
  return BatchTotals{};
}

bool GfxDeviceClient::BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t maxVertices,
                                           uint32_t maxIndices, bool strip)
{
  if (!m_Threaded)
    return GfxDevice::BeginDynamicBatching(channels, channelMask, maxVertices, maxIndices, strip);
  Write(kGfxCmd_BeginDynamicBatching,
        GfxCmdBeginDynamicBatching{channels, channelMask, maxVertices, maxIndices, uint8_t(strip ? 1 : 0), {}});
  // Says the batch was accepted for sending. The worker's own answer is not waited for.
  return true;
}

void GfxDeviceClient::DynamicBatchMesh(const float matrix[16], const VertexBufferData& vertices, uint32_t firstVertex,
                                       uint32_t vertexCount, const uint16_t* indices, uint32_t firstIndexByte,
                                       uint32_t indexCount)
{
  if (!m_Threaded)
  {
    GfxDevice::DynamicBatchMesh(matrix, vertices, firstVertex, vertexCount, indices, firstIndexByte, indexCount);
    return;
  }
  GfxCmdDynamicBatchMesh c;
  // The matrix goes into the command by value, so the caller may reuse its array at once. The
  // vertex and index data do not: they are reached through pointers.
  std::memcpy(c.matrix, matrix, sizeof(c.matrix));
  c.vertices = vertices;
  c.firstVertex = firstVertex;
  c.vertexCount = vertexCount;
  c.indices = GfxIndexDataRecord{indices, 0};
  c.firstIndexByte = firstIndexByte;
  c.indexCount = indexCount;
  Write(kGfxCmd_DynamicBatchMesh, c);
  // The worker reads the mesh's memory through the pointers. Publishing only
  // lets it start sooner and does not wait: what keeps the mesh unchanged
  // until the worker is done is the mesh's CPU fence, which the renderer puts
  // on the mesh for the batch and every change to the mesh waits on.
  SubmitCommands();
}

BatchTotals GfxDeviceClient::EndDynamicBatching(int32_t transformType, int32_t triangleCount)
{
  if (!m_Threaded)
    return GfxDevice::EndDynamicBatching(transformType, triangleCount);
  Write(kGfxCmd_EndDynamicBatching, GfxCmdEndDynamicBatching{transformType, triangleCount});
  SubmitCommands();
  // Empty for the same reason as in EndStaticBatching: the totals are not known on this thread.
  return BatchTotals{};
}

// --- Render surfaces ---------------------------------------------------------

RenderSurfaceHandle GfxDeviceClient::CreateSurface(GfxCommand id, TextureID texture, int32_t width, int32_t height,
                                                   int32_t format, uint32_t createFlags)
{
  // The record is the handle the caller gets, valid before the worker has made the real surface.
  // Its size is kept on the client because SetRenderTargetsCommon needs the height without asking
  // the worker.
  ClientDeviceRenderSurface* record = new ClientDeviceRenderSurface();
  record->width = width;
  record->height = height;
  // Written to the current stream without a LiveScope, unlike the destroy. The record goes along
  // so that the worker has a place for the real handle.
  if (m_Encode)
  {
    GfxCmdCreateRenderSurface c;
    c.record = record;
    c.args = {texture, width, height, format, createFlags};
    Write(id, c);
  }
  else
    record->internalHandle =
      id == kGfxCmd_CreateRenderColorSurface
        ? m_RealDevice->CreateRenderColorSurface(texture, width, height, format, createFlags)
        : m_RealDevice->CreateRenderDepthSurface(texture, width, height, format, createFlags);
  return reinterpret_cast<RenderSurfaceHandle>(record);
}

RenderSurfaceHandle GfxDeviceClient::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                              int32_t format, uint32_t createFlags)
{
  return CreateSurface(kGfxCmd_CreateRenderColorSurface, texture, width, height, format, createFlags);
}

RenderSurfaceHandle GfxDeviceClient::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                              int32_t depthFormat, uint32_t createFlags)
{
  return CreateSurface(kGfxCmd_CreateRenderDepthSurface, texture, width, height, depthFormat, createFlags);
}

// Takes the handle by reference and clears it. A null handle is ignored.
void GfxDeviceClient::DestroyRenderSurface(RenderSurfaceHandle& surface)
{
  ClientDeviceRenderSurface* record = SurfaceRecord(surface);
  if (record == nullptr)
    return;
  surface = nullptr;
  // The surface may still be bound. Clearing its slots keeps GetActiveRenderColorSurface from
  // returning a record that is about to be freed.
  for (RenderSurfaceHandle& active : m_ActiveColors)
    if (active == reinterpret_cast<RenderSurfaceHandle>(record))
      active = nullptr;
  if (m_ActiveDepth == reinterpret_cast<RenderSurfaceHandle>(record))
    m_ActiveDepth = nullptr;
  // Destroyed once, now, as DeleteTextureCombiners.
  const LiveScope live(*this, true);
  if (m_Encode)
  {
    // The worker destroys the real surface and frees the record.
    Write(kGfxCmd_DestroyRenderSurface, GfxCmdBlock<ClientDeviceRenderSurface*>{record});
    return;
  }
  // The handle is null if the real device made no surface; the record is freed all the same.
  if (record->internalHandle != nullptr)
    m_RealDevice->DestroyRenderSurface(record->internalHandle);
  delete record;
}

// Shared by both public setters: it updates the client's view of the bound targets first, then
// calls the real device or sends the records.
bool GfxDeviceClient::SetRenderTargetsCommon(GfxCommand id, int32_t count, RenderSurfaceHandle* colors,
                                             RenderSurfaceHandle depth, int32_t face, uint32_t flags)
{
  // Keeps the count within the four slots: 6 becomes 4 and -1 becomes 0.
  count = std::clamp(count, 0, 4);
  // All four slots are rewritten, so a call with two colours clears slots 2 and 3 left from an
  // earlier call. A null array counts as no colours.
  for (int32_t i = 0; i < 4; ++i)
    m_ActiveColors[i] = i < count && colors != nullptr ? colors[i] : nullptr;
  m_ActiveDepth = depth;
  // The height follows the first colour target. With none bound, even if a depth surface is, the
  // back buffer's height is used.
  m_CurrentTargetHeight = m_ActiveColors[0] != nullptr ? SurfaceRecord(m_ActiveColors[0])->height : m_BackBufferHeight;
  if (!m_Encode)
  {
    RenderSurfaceHandle real[4] = {};
    // Reads the slots filled above, not the caller's array, so a null array with a count above 0
    // gives null handles instead of a bad read.
    for (int32_t i = 0; i < count; ++i)
      real[i] = RealSurface(m_ActiveColors[i]);
    return id == kGfxCmd_SetRenderTargets
             ? m_RealDevice->SetRenderTargets(count, real, RealSurface(depth), face)
             : m_RealDevice->SetRenderTargetsWithFlags(count, real, RealSurface(depth), face, flags);
  }
  // The larger command is filled for both cases. The plain one then sends just its targets part,
  // so the flags do not reach the stream.
  GfxCmdSetRenderTargetsWithFlags c;
  for (int32_t i = 0; i < 4; ++i)
    c.targets.colors[i] = SurfaceRecord(m_ActiveColors[i]);
  c.targets.depth = SurfaceRecord(depth);
  c.targets.count = count;
  c.targets.face = face;
  c.flags = flags;
  if (id == kGfxCmd_SetRenderTargets)
    Write(id, GfxCmdBlock<GfxCmdSetRenderTargets>{c.targets});
  else
    Write(id, c);
  SubmitCommands();
  // The worker's result is not waited for, so with encoding on, true means sent. The direct path
  // returns the real device's answer.
  return true;
}

bool GfxDeviceClient::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                       int32_t face)
{
  return SetRenderTargetsCommon(kGfxCmd_SetRenderTargets, count, colors, depth, face, 0);
}

bool GfxDeviceClient::SetRenderTargetsWithFlags(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                                int32_t face, uint32_t flags)
{
  return SetRenderTargetsCommon(kGfxCmd_SetRenderTargetsWithFlags, count, colors, depth, face, flags);
}

void GfxDeviceClient::DiscardSurfaceContents(RenderSurfaceHandle surface)
{
  // A surface the worker has not made yet has no contents to discard. The
  // record's real handle is the worker's to write: read it atomically.
  ClientDeviceRenderSurface* record = SurfaceRecord(surface);
  RenderSurfaceHandle real =
    record != nullptr ? std::atomic_ref<RenderSurfaceHandle>(record->internalHandle).load(std::memory_order_acquire)
                      : nullptr;
  // Covers a null handle as well as a surface still waiting to be made; in both cases there is
  // nothing to do.
  if (real == nullptr)
    return;
  if (!m_Encode)
  {
    m_RealDevice->DiscardSurfaceContents(real);
    return;
  }
  // Carries the real handle loaded above, where the other surface commands carry the record. The
  // null test has already shown that it exists.
  Write(kGfxCmd_DiscardSurfaceContents, GfxCmdBlock<RenderSurfaceHandle>{real});
}

void GfxDeviceClient::ResolveDepthIntoTexture(RenderSurfaceHandle depth)
{
  // The real device reads its own surface out of the handle: never hand it a record.
  if (m_Encode)
    Write(kGfxCmd_ResolveDepthIntoTexture, GfxCmdBlock<ClientDeviceRenderSurface*>{SurfaceRecord(depth)});
  else
    m_RealDevice->ResolveDepthIntoTexture(RealSurface(depth));
}

RenderSurfaceHandle GfxDeviceClient::GetActiveRenderColorSurface(int32_t index)
{
  // Returns the client's handle, so it can be passed back into this class. An index outside 0 to 3
  // gives null, as does an empty slot.
  return index >= 0 && index < 4 ? m_ActiveColors[index] : nullptr;
}

bool GfxDeviceClient::IsSizeWithinTextureLimit(int32_t width, int32_t height, int32_t format, int32_t depthFormat)
{
  // Asked of the real device directly on the calling thread, with no command and no wait.
  return m_RealDevice->IsSizeWithinTextureLimit(width, height, format, depthFormat);
}

int32_t GfxDeviceClient::GetDefaultRenderTextureFormat() const
{
  return m_RealDevice->GetDefaultRenderTextureFormat();
}

int32_t GfxDeviceClient::GetDefaultHDRRenderTextureFormat() const
{
  return m_RealDevice->GetDefaultHDRRenderTextureFormat();
}

void GfxDeviceClient::MarkSurfaceRendered(RenderSurfaceHandle surface, int32_t a, int32_t b)
{
  // As with the other surface calls, the record is sent when encoding and its real handle is used
  // when not.
  if (m_Encode)
    Write(kGfxCmd_MarkSurfaceRendered, GfxCmdMarkSurfaceRendered{SurfaceRecord(surface), a, b});
  else
    m_RealDevice->MarkSurfaceRendered(RealSurface(surface), a, b);
}

void* GfxDeviceClient::GetNativeDevicePointer()
{
  // The real device is called from this thread here, so ownership is taken around the call and
  // must be given back before returning.
  AcquireThreadOwnership();
  void* pointer = m_RealDevice->GetNativeDevicePointer();
  ReleaseThreadOwnership();
  return pointer;
}

// --- Textures ----------------------------------------------------------------

void GfxDeviceClient::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                      int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                      uint32_t uploadFlags, int32_t skipMipLevels, int32_t usageMode,
                                      int32_t colorSpace)
{
  // There is no LiveScope here: the upload keeps its place among the recorded commands. The list
  // is refused for keeping, though EndRecording can still call it once when callAfter was asked
  // for.
  MarkRecordingUnusable();
  if (!m_Encode)
  {
    m_RealDevice->UploadTexture2D(texture, dim, data, dataSize, width, height, format, mipCount, uploadFlags,
                                  skipMipLevels, usageMode, colorSpace);
    return;
  }
  // The fixed arguments go first, with dataSize among them, and the pixels follow as a separate
  // streamed block. The worker must read them in that order.
  Write(kGfxCmd_UploadTexture2D, GfxCmdBlock<GfxUpload2DArgs>{{texture, int32_t(dim), dataSize, width, height, format,
                                                               mipCount, uploadFlags, skipMipLevels, usageMode,
                                                               colorSpace}});
  // A negative size streams nothing. Cast directly, -1 would become 4294967295 bytes.
  WriteStreamed(data, uint32_t(std::max(dataSize, 0)));
  SubmitCommands();
}

void GfxDeviceClient::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize,
                                             int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                                             int32_t format, int32_t colorSpace)
{
  MarkRecordingUnusable();
  if (!m_Encode)
  {
    m_RealDevice->UploadTextureSubData2D(texture, data, dataSize, mipLevel, x, y, width, height, format, colorSpace);
    return;
  }
  // Carries the target rectangle and mip level in front of the pixels, in the same two-part form
  // as UploadTexture2D.
  Write(kGfxCmd_UploadTextureSubData2D, GfxCmdBlock<GfxUploadSubData2DArgs>{{texture, dataSize, mipLevel, x, y,
                                                                             width, height, format, colorSpace}});
  WriteStreamed(data, uint32_t(std::max(dataSize, 0)));
  SubmitCommands();
}

void GfxDeviceClient::UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize,
                                        int32_t faceDataSize, int32_t size, int32_t format, int32_t mipCount,
                                        uint32_t uploadFlags, int32_t colorSpace)
{
  MarkRecordingUnusable();
  if (!m_Encode)
  {
    m_RealDevice->UploadTextureCube(texture, data, dataSize, faceDataSize, size, format, mipCount, uploadFlags,
                                    colorSpace);
    return;
  }
  // The size of one face travels beside the total, so the reader can find each face within the
  // single block of data.
  Write(kGfxCmd_UploadTextureCube, GfxCmdBlock<GfxUploadCubeArgs>{{texture, dataSize, faceDataSize, size, format,
                                                                   mipCount, uploadFlags, colorSpace}});
  WriteStreamed(data, uint32_t(std::max(dataSize, 0)));
  SubmitCommands();
}

void GfxDeviceClient::UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width,
                                      int32_t height, int32_t depth, int32_t format, int32_t mipCount,
                                      uint32_t uploadFlags)
{
  MarkRecordingUnusable();
  if (!m_Encode)
  {
    m_RealDevice->UploadTexture3D(texture, data, dataSize, width, height, depth, format, mipCount, uploadFlags);
    return;
  }
  Write(kGfxCmd_UploadTexture3D,
        GfxCmdBlock<GfxUpload3DArgs>{{texture, dataSize, width, height, depth, format, mipCount, uploadFlags}});
  // Published after the data is written in full; the submit below covers both the arguments and
  // the pixels.
  WriteStreamed(data, uint32_t(std::max(dataSize, 0)));
  SubmitCommands();
}

void GfxDeviceClient::DeleteTexture(TextureID texture)
{
  if (m_Encode)
    Write(kGfxCmd_DeleteTexture, GfxCmdBlock<TextureID>{texture});
  else
    m_RealDevice->DeleteTexture(texture);
}

// --- Read-back ---------------------------------------------------------------

bool GfxDeviceClient::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  // The pixels are wanted now, so the capture goes to the live stream. It sees what was really
  // drawn, not the commands of a recording in progress, which have not run yet.
  const LiveScope live(*this, true);
  if (!m_Encode)
    return m_RealDevice->CaptureScreenshot(left, bottom, width, height, rgba32);
  // The worker writes through the addresses of this local and of the caller's buffer. The wait
  // keeps both valid, and makes the result final before it is returned.
  bool result = false;
  Write(kGfxCmd_CaptureScreenshot, GfxCmdCaptureScreenshot{left, bottom, width, height, rgba32, &result});
  SubmitAndWait();
  return result;
}

bool GfxDeviceClient::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                    int32_t destX, int32_t destY)
{
  const LiveScope live(*this, true);
  if (!m_Encode)
    return m_RealDevice->ReadbackImage(image, left, bottom, width, height, destX, destY);
  bool result = false;
  // The image is passed by address and filled by the worker, so the wait below is needed here for
  // the same reason as in CaptureScreenshot.
  Write(kGfxCmd_ReadbackImage, GfxCmdReadbackImage{&image, left, bottom, width, height, destX, destY, &result});
  SubmitAndWait();
  return result;
}

void GfxDeviceClient::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                                            int32_t width, int32_t height)
{
  // Unlike the two read-backs above, the result stays in a render surface and nothing comes back
  // to the caller. It therefore needs no wait and can be recorded into a list.
  if (!m_Encode)
  {
    m_RealDevice->GrabIntoRenderTexture(RealSurface(color), RealSurface(depth), x, y, width, height);
    return;
  }
  Write(kGfxCmd_GrabIntoRenderTexture,
        GfxCmdGrabIntoRenderTexture{SurfaceRecord(color), SurfaceRecord(depth), x, y, width, height});
  SubmitCommands();
}
