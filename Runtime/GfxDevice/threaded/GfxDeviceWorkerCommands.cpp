// The worker's side of every command: decode with the payload's Transfer
// (the same routine the client encodes with) and perform the operation on the
// real device, turning client records into the real objects they hold.
#include <atomic>
#include <cstring>
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// A null record becomes a null handle, so callers can pass absent colour or depth targets straight
// through. The handle is read when the command runs, by which time an earlier create command in
// the stream has filled the record in.
RenderSurfaceHandle RealSurface(const ClientDeviceRenderSurface* record)
{
  return record != nullptr ? record->internalHandle : nullptr;
}

// Decodes the part of a payload that ReadGfxPayload handles by itself. Payloads with trailing
// arrays, such as the material property block, need a second step: a GfxCommandReader on the same
// stream and a call to TransferData.
template<class Payload>
Payload Read(ThreadedStreamBuffer& stream)
{
  return ReadGfxPayload<Payload>(stream);
}

// For commands whose payload is a single value. T has to be the type the client encoded, because
// the bytes are simply taken as that type. Flags travel as int32_t, and callers turn them into
// bool with != 0.
template<class T>
T ReadBlock(ThreadedStreamBuffer& stream)
{
  return ReadGfxPayload<GfxCmdBlock<T>>(stream).value;
}

// 10010-10013: the real state from the record's description, into the record.
template<class Record, class Create>
void CreateState(ThreadedStreamBuffer& stream, Create create)
{
  // The stream carries only the record's address. The description is read from the record itself
  // at this point, so the record must stay alive and its sourceState unchanged until the command
  // has run.
  Record* record = ReadBlock<Record*>(stream);
  record->internalState = create(record->sourceState);
}

// The uploads: the fixed block, then the pixels into the upload buffer.
template<class Args, class BufferFor>
Args ReceiveUpload(ThreadedStreamBuffer& stream, BufferFor bufferFor)
{
  // The first read yields the arguments and the byte count, but not yet the pixels.
  GfxCmdUpload<Args> c = ReadGfxPayload<GfxCmdUpload<Args>>(stream);
  // The destination has to be set before TransferData runs, since that is where the pixels are
  // written, and it can only be sized now that data.size is known.
  c.data.destination = bufferFor(c.data.size);
  GfxCommandReader reader(stream);
  c.TransferData(reader);
  // Only the arguments are returned. The pixels stay in the worker's upload buffer, where the next
  // upload overwrites them, so the caller must hand them to the device straight away.
  return c.args;
}
}

// Returns true once the command is carried out, and false both for an id it doesn't handle and for
// a payload it rejects, so the result alone doesn't tell the two apart. Each case must read
// exactly what the client wrote for that id, even values it won't use, or the next command would
// be decoded from the wrong position.
bool GfxDeviceWorker::ExecuteState(uint32_t id, ThreadedStreamBuffer& stream)
{
  GfxDevice& device = *m_Device;
  switch (id)
  {
    case kGfxCmd_InvalidateState:
      device.InvalidateState();
      return true;
    case kGfxCmd_SetMaxBufferedFrames:
      device.SetMaxBufferedFrames(ReadBlock<int32_t>(stream));
      return true;
    case kGfxCmd_InvalidateCombinerCache:
      device.InvalidateCombinerCache();
      return true;
    case kGfxCmd_Clear:
    {
      const GfxCmdClear c = Read<GfxCmdClear>(stream);
      device.Clear(uint32_t(c.clearFlags), c.color, c.depth, c.stencil);
      return true;
    }
    case kGfxCmd_SetRevertBackfacing:
      device.SetRevertBackfacing(ReadBlock<int32_t>(stream) != 0);
      return true;
    case kGfxCmd_SetInvertProjectionMatrix:
      device.SetInvertProjectionMatrix(ReadBlock<int32_t>(stream) != 0);
      return true;
    case kGfxCmd_CreateBlendState:
      // The lambda only picks the matching device call; CreateState does the decoding and stores
      // the result in the record.
      CreateState<ClientDeviceBlendState>(stream, [&](const GfxBlendState& d) { return device.CreateBlendState(d); });
      return true;
    case kGfxCmd_CreateDepthState:
      CreateState<ClientDeviceDepthState>(stream, [&](const GfxDepthState& d) { return device.CreateDepthState(d); });
      return true;
    case kGfxCmd_CreateStencilState:
      CreateState<ClientDeviceStencilState>(stream,
                                            [&](const GfxStencilState& d) { return device.CreateStencilState(d); });
      return true;
    case kGfxCmd_CreateRasterState:
      CreateState<ClientDeviceRasterState>(stream,
                                           [&](const GfxRasterState& d) { return device.CreateRasterState(d); });
      return true;
    case kGfxCmd_SetBlendState:
    {
      const auto c = Read<GfxCmdRecordAnd<ClientDeviceBlendState, float>>(stream);
      // A null record is legal and reaches the device as a null state. The value beside it is
      // passed on either way.
      device.SetBlendState(c.record != nullptr ? c.record->internalState : nullptr, c.value);
      return true;
    }
    case kGfxCmd_SetDepthState:
    {
      const ClientDeviceDepthState* record = ReadBlock<ClientDeviceDepthState*>(stream);
      device.SetDepthState(record != nullptr ? record->internalState : nullptr);
      return true;
    }
    case kGfxCmd_SetStencilState:
    {
      const auto c = Read<GfxCmdRecordAnd<ClientDeviceStencilState, int32_t>>(stream);
      device.SetStencilState(c.record != nullptr ? c.record->internalState : nullptr, c.value);
      return true;
    }
    case kGfxCmd_SetRasterState:
    {
      const ClientDeviceRasterState* record = ReadBlock<ClientDeviceRasterState*>(stream);
      device.SetRasterState(record != nullptr ? record->internalState : nullptr);
      return true;
    }
    case kGfxCmd_SetSRGBWrite:
      device.SetSRGBWrite(ReadBlock<int32_t>(stream) != 0);
      return true;
    case kGfxCmd_SetWorldMatrix:
      device.SetWorldMatrix(ReadBlock<GfxMatrixBlock>(stream).m);
      return true;
    case kGfxCmd_SetViewMatrix:
      device.SetViewMatrix(ReadBlock<GfxMatrixBlock>(stream).m);
      return true;
    case kGfxCmd_SetProjectionMatrix:
    {
      const GfxCmdSetProjectionMatrix c = Read<GfxCmdSetProjectionMatrix>(stream);
      // The field is forwarded as the second argument in spite of its name, so it has to stay in
      // the payload.
      device.SetProjectionMatrix(c.matrix.m, c.unused != 0);
      return true;
    }
    case kGfxCmd_SetInverseScale:
      device.SetInverseScale(ReadBlock<float>(stream));
      return true;
    case kGfxCmd_SetNormalizationBackface:
    {
      const auto c = Read<GfxCmdSetNormalizationBackface>(stream);
      device.SetNormalizationBackface(c.normalization, c.backface != 0);
      return true;
    }
    case kGfxCmd_SetFFLighting:
    {
      const auto c = Read<GfxCmdSetFFLighting>(stream);
      device.SetFFLighting(c.on != 0, c.separateSpecular != 0, c.colorMaterial);
      return true;
    }
    case kGfxCmd_SetMaterial:
    {
      const auto c = Read<GfxCmdSetMaterial>(stream);
      device.SetMaterial(c.ambient, c.diffuse, c.specular, c.emissive, c.shininess);
      return true;
    }
    case kGfxCmd_SetColor:
      device.SetColor(ReadBlock<Vector4f>(stream).GetPtr());
      return true;
    case kGfxCmd_SetViewport:
    {
      const GfxRect r = ReadBlock<GfxRect>(stream);
      device.SetViewport(r.x, r.y, r.width, r.height);
      return true;
    }
    case kGfxCmd_SetScissorRect:
    {
      const GfxRect r = ReadBlock<GfxRect>(stream);
      device.SetScissorRect(r.x, r.y, r.width, r.height);
      return true;
    }
    case kGfxCmd_DisableScissor:
      device.DisableScissor();
      return true;
    case kGfxCmd_SetTexture:
    {
      const auto c = Read<GfxCmdSetTexture>(stream);
      // Enumerations travel as plain integers and are cast back here without a range check, so
      // both sides must agree on their numeric values.
      device.SetTexture(c.unit, c.texture, TextureDimension(c.dimension));
      return true;
    }
    case kGfxCmd_SetTextureParams:
    {
      const auto c = Read<GfxCmdSetTextureParams>(stream);
      device.SetTextureParams(c.texture, TextureDimension(c.dimension), c.filter, c.wrap, c.anisoLevel,
                              c.hasMipMap != 0, c.colorSpace);
      return true;
    }
    case kGfxCmd_SetTextureBias:
    {
      const auto c = Read<GfxCmdSetTextureBias>(stream);
      device.SetTextureBias(c.unit, c.bias);
      return true;
    }
    case kGfxCmd_SetTextureTransform:
    {
      const auto c = Read<GfxCmdSetTextureTransform>(stream);
      device.SetTextureTransform(c.unit, TextureDimension(c.dimension), TexGenMode(c.texGen), c.identity != 0,
                                 c.matrix);
      return true;
    }
    case kGfxCmd_SetMaterialPropertyBlock:
    {
      GfxCmdSetMaterialPropertyBlock c = Read<GfxCmdSetMaterialPropertyBlock>(stream);
      // Negative counts are refused before the arrays are read, because the casts to size_t below
      // would turn -1 into the largest possible size. Zero is accepted and gives an empty block.
      if (c.counts.propertyCount < 0 || c.counts.floatCount < 0)
        return false;
      GfxCommandReader reader(stream);
      // This second transfer picks up the properties and values. Their lengths come from the
      // counts decoded above, so the two steps can't be merged or swapped.
      c.TransferData(reader);
      // Borrowed: the block reads the stream's bytes and never writes them.
      MaterialPropertyBlock block(const_cast<MaterialPropertyBlock::Property*>(c.properties),
                                  size_t(c.counts.propertyCount), const_cast<float*>(c.values),
                                  size_t(c.counts.floatCount));
      // The block is a local whose pointers refer to stream memory, so neither it nor its arrays
      // may be relied on after this call.
      device.SetMaterialPropertyBlock(block);
      return true;
    }
    case kGfxCmd_SetGpuProgramsResolved:
    {
      const auto c = Read<GfxCmdSetGpuProgramsResolved>(stream);
      device.SetGpuProgramsResolved(c.header.vertex, c.header.fragment, c.vertexValues, c.fragmentValues);
      return true;
    }
    case kGfxCmd_DisableLights:
      device.DisableLights(ReadBlock<int32_t>(stream));
      return true;
    case kGfxCmd_SetLight:
    {
      const auto c = Read<GfxCmdSetLight>(stream);
      device.SetLight(c.light, c.data);
      return true;
    }
    case kGfxCmd_SetAmbient:
      device.SetAmbient(ReadBlock<Vector4f>(stream).GetPtr());
      return true;
    case kGfxCmd_EnableFog:
      device.EnableFog(ReadBlock<GfxFogParams>(stream));
      return true;
    case kGfxCmd_DisableFog:
      device.DisableFog();
      return true;
    case kGfxCmd_ImmediateVertex:
    case kGfxCmd_ImmediateNormal:
    case kGfxCmd_ImmediateTexCoordAll:
    {
      // The three commands share one payload layout, so it is decoded once and the id then selects
      // the device call. A new id added to this group would fall into the final else.
      const Vector3f v = ReadBlock<Vector3f>(stream);
      if (id == kGfxCmd_ImmediateVertex)
        device.ImmediateVertex(v.x, v.y, v.z);
      else if (id == kGfxCmd_ImmediateNormal)
        device.ImmediateNormal(v.x, v.y, v.z);
      else
        device.ImmediateTexCoordAll(v.x, v.y, v.z);
      return true;
    }
    case kGfxCmd_ImmediateColor:
    {
      const Vector4f c = ReadBlock<Vector4f>(stream);
      device.ImmediateColor(c.x, c.y, c.z, c.w);
      return true;
    }
    case kGfxCmd_ImmediateTexCoord:
    {
      const auto c = Read<GfxCmdImmediateTexCoord>(stream);
      device.ImmediateTexCoord(c.unit, c.x, c.y, c.z);
      return true;
    }
    case kGfxCmd_ImmediateBegin:
      device.ImmediateBegin(GfxPrimitiveType(ReadBlock<int32_t>(stream)));
      return true;
    case kGfxCmd_ImmediateEnd:
      device.ImmediateEnd();
      return true;
    default:
      return false;
  }
}

// Handles commands that create, fill, bind or destroy device objects, with the same true and false
// results as ExecuteState. Where a payload holds pointers to the client's results, they are
// written before Reply, since the client may continue, and its storage may go away, as soon as the
// reply arrives.
bool GfxDeviceWorker::ExecuteResources(uint32_t id, ThreadedStreamBuffer& stream)
{
  GfxDevice& device = *m_Device;
  // ReceiveUpload is a free function, so the member UploadBuffer is handed to it as a callable
  // that captures this.
  const auto uploadBuffer = [this](uint32_t size) { return UploadBuffer(size); };
  switch (id)
  {
    case kGfxCmd_CreateTextureCombiners:
    {
      const auto c = Read<GfxCmdCreateTextureCombiners>(stream);
      // Whatever the device returns is stored, null included. The set and delete commands below
      // test for null before they use it.
      c.record->internalCombiners =
        device.CreateTextureCombiners(c.flags.stageCount, c.record->stages, nullptr,
                                      c.flags.hasVertexColorOrLighting != 0, c.flags.usesAddSpecular != 0);
      return true;
    }
    case kGfxCmd_DeleteTextureCombiners:
    {
      // The worker frees the record, not the client. Commands run in stream order, so earlier ones
      // that name this record are already done; the client must not send its address again after
      // this command.
      ClientDeviceTextureCombiners* record = ReadBlock<ClientDeviceTextureCombiners*>(stream);
      if (record->internalCombiners != nullptr)
        device.DeleteTextureCombiners(record->internalCombiners);
      // The stages array belongs to the record and is reached through it, so it goes before the
      // record does.
      delete[] record->stages;
      delete record;
      return true;
    }
    case kGfxCmd_SetTextureCombinersResolved:
    {
      GfxCmdSetTextureCombinersResolved c = Read<GfxCmdSetTextureCombinersResolved>(stream);
      GfxCommandReader reader(stream);
      // The element count comes from the record, not from the stream. The client must therefore
      // encode with the same stageCount, and the count must not change while the command is
      // queued.
      c.TransferData(reader, uint32_t(c.record->stageCount));
      // The check comes after the trailing values are read, so a record without real combiners
      // skips the device call but still leaves the stream at the next command.
      if (c.record->internalCombiners != nullptr)
        device.SetTextureCombinersResolved(c.record->internalCombiners, c.texEnvs, c.colors);
      return true;
    }
    case kGfxCmd_CreateGpuProgram:
    {
      const auto c = Read<GfxCmdCreateGpuProgram>(stream);
      // The text is the client's; it stays valid because the client waits.
      *c.result = device.CreateGpuProgram(c.owner, c.text, *c.errors);
      // Replying any earlier would let the client read the result or the errors before they are
      // written.
      Reply();
      return true;
    }
    case kGfxCmd_PrepareProgramFogVariant:
    {
      const auto c = Read<GfxCmdPrepareProgramFogVariant>(stream);
      device.PrepareProgramFogVariant(c.program, c.fogMode);
      // There is no result to hand back; the reply only tells the client that the variant has been
      // prepared.
      Reply();
      return true;
    }
    case kGfxCmd_DestroySubProgram:
      device.DestroySubProgram(ReadBlock<GlazeKit::SubProgram*>(stream));
      return true;
    case kGfxCmd_CreateRenderColorSurface:
    case kGfxCmd_CreateRenderDepthSurface:
    {
      // Colour and depth surfaces share one payload, and the id picks the device call. The call
      // completes before the store, so the client sees either the earlier value or the finished
      // handle.
      const auto c = Read<GfxCmdCreateRenderSurface>(stream);
      const auto& a = c.args;
      // The client reads the handle to decide whether a discard is worth sending.
      std::atomic_ref<RenderSurfaceHandle>(c.record->internalHandle)
        .store(id == kGfxCmd_CreateRenderColorSurface
          ? device.CreateRenderColorSurface(a.texture, a.width, a.height, a.format, a.flags)
          : device.CreateRenderDepthSurface(a.texture, a.width, a.height, a.format, a.flags),
               std::memory_order_release);
      return true;
    }
    case kGfxCmd_DestroyRenderSurface:
    {
      ClientDeviceRenderSurface* record = ReadBlock<ClientDeviceRenderSurface*>(stream);
      // A record may hold no real surface. The device call is skipped then, but the record is
      // still deleted.
      if (record->internalHandle != nullptr)
        device.DestroyRenderSurface(record->internalHandle);
      delete record;
      return true;
    }
    case kGfxCmd_DiscardSurfaceContents:
      // Unlike the neighbouring commands, this one carries the real handle rather than a record,
      // so RealSurface isn't needed.
      device.DiscardSurfaceContents(ReadBlock<RenderSurfaceHandle>(stream));
      return true;
    case kGfxCmd_SetRenderTargets:
    case kGfxCmd_SetRenderTargetsWithFlags:
    {
      // 10060 carries the targets alone; only 10061 adds the flags word.
      GfxCmdSetRenderTargetsWithFlags c;
      // On the first path c.flags isn't filled from the stream, which is why the device call below
      // also goes by id and uses the flags only for the second command.
      if (id == kGfxCmd_SetRenderTargets)
        c.targets = ReadBlock<GfxCmdSetRenderTargets>(stream);
      else
        c = Read<GfxCmdSetRenderTargetsWithFlags>(stream);
      // The count indexes the four-element array below, so 5 would write past its end. Zero is
      // allowed and binds no colour surface, only the depth argument.
      if (c.targets.count < 0 || c.targets.count > 4)
        return false;
      // Unused slots stay null: with a count of 2, entries 0 and 1 are filled and 2 and 3 remain
      // null.
      RenderSurfaceHandle colors[4] = {};
      for (int32_t i = 0; i < c.targets.count; ++i)
        colors[i] = RealSurface(c.targets.colors[i]);
      if (id == kGfxCmd_SetRenderTargets)
        device.SetRenderTargets(c.targets.count, colors, RealSurface(c.targets.depth), c.targets.face);
      else
        device.SetRenderTargetsWithFlags(c.targets.count, colors, RealSurface(c.targets.depth), c.targets.face,
                                         c.flags);
      return true;
    }
    case kGfxCmd_ResolveDepthIntoTexture:
      device.ResolveDepthIntoTexture(RealSurface(ReadBlock<ClientDeviceRenderSurface*>(stream)));
      return true;
    case kGfxCmd_MarkSurfaceRendered:
    {
      const auto c = Read<GfxCmdMarkSurfaceRendered>(stream);
      device.MarkSurfaceRendered(RealSurface(c.record), c.a, c.b);
      return true;
    }
    case kGfxCmd_UploadTexture2D:
    {
      // Receiving must come first, since it sizes and fills m_UploadBuffer. The buffer is sized
      // from the upload block's data.size while the device is told a.dataSize, so the client has
      // to send matching values. The other uploads below follow the same pattern.
      const GfxUpload2DArgs a = ReceiveUpload<GfxUpload2DArgs>(stream, uploadBuffer);
      device.UploadTexture2D(a.texture, TextureDimension(a.dimension), m_UploadBuffer.data(), a.dataSize, a.width,
                             a.height, a.format, a.mipCount, a.uploadFlags, a.skipMipLevels, a.usageMode,
                             a.colorSpace);
      return true;
    }
    case kGfxCmd_UploadTextureSubData2D:
    {
      const GfxUploadSubData2DArgs a = ReceiveUpload<GfxUploadSubData2DArgs>(stream, uploadBuffer);
      device.UploadTextureSubData2D(a.texture, m_UploadBuffer.data(), a.dataSize, a.mipLevel, a.x, a.y, a.width,
                                    a.height, a.format, a.colorSpace);
      return true;
    }
    case kGfxCmd_UploadTextureCube:
    {
      const GfxUploadCubeArgs a = ReceiveUpload<GfxUploadCubeArgs>(stream, uploadBuffer);
      device.UploadTextureCube(a.texture, m_UploadBuffer.data(), a.dataSize, a.faceDataSize, a.size, a.format,
                               a.mipCount, a.uploadFlags, a.colorSpace);
      return true;
    }
    case kGfxCmd_UploadTexture3D:
    {
      const GfxUpload3DArgs a = ReceiveUpload<GfxUpload3DArgs>(stream, uploadBuffer);
      device.UploadTexture3D(a.texture, m_UploadBuffer.data(), a.dataSize, a.width, a.height, a.depth, a.format,
                             a.mipCount, a.uploadFlags);
      return true;
    }
    case kGfxCmd_DeleteTexture:
      device.DeleteTexture(ReadBlock<TextureID>(stream));
      return true;
    case kGfxCmd_CaptureScreenshot:
    {
      const auto c = Read<GfxCmdCaptureScreenshot>(stream);
      *c.result = device.CaptureScreenshot(c.left, c.bottom, c.width, c.height, c.rgba32);
      // The result is already written through the client's pointer. The stream data is released
      // next and the reply comes last, so both are done before the client goes on.
      stream.ReadReleaseData();
      Reply();
      return true;
    }
    case kGfxCmd_ReadbackImage:
    {
      // Both image and result point at objects on the client's side; the device fills the image in
      // place, and the client has to keep both alive until the reply.
      const auto c = Read<GfxCmdReadbackImage>(stream);
      *c.result = device.ReadbackImage(*c.image, c.left, c.bottom, c.width, c.height, c.destX, c.destY);
      stream.ReadReleaseData();
      Reply();
      return true;
    }
    case kGfxCmd_GrabIntoRenderTexture:
    {
      const auto c = Read<GfxCmdGrabIntoRenderTexture>(stream);
      device.GrabIntoRenderTexture(RealSurface(c.color), RealSurface(c.depth), c.x, c.y, c.width, c.height);
      return true;
    }
    default:
      return false;
  }
}

// Handles frame boundaries, fences, statistics, thread ownership, shutdown and display lists.
// Commands that end in Reply do so after their work, so a client that waits finds the work
// finished.
bool GfxDeviceWorker::ExecuteFrame(uint32_t id, ThreadedStreamBuffer& stream)
{
  GfxDevice& device = *m_Device;
  switch (id)
  {
    case kGfxCmd_BeginFrame:
      // A begin that arrives while the device is already inside a frame is ignored. m_FrameBegun
      // is set only when this worker opens the frame, so that EndFrame closes just such a frame.
      // Two begins in a row therefore need one end.
      if (device.IsOutsideFrame())
      {
        m_FrameBegun = true;
        device.BeginFrame();
      }
      return true;
    case kGfxCmd_EndFrame:
    {
      // The word is read before any test, so the payload is consumed even when there is no frame
      // to end.
      const int32_t releaseFrame = ReadBlock<int32_t>(stream);
      if (m_FrameBegun)
      {
        device.EndFrame();
        m_FrameBegun = false;
      }
      // This doesn't depend on m_FrameBegun: a non-zero word signals even if no device frame was
      // ended, so whoever waits on the signal isn't left waiting. The signal follows EndFrame when
      // there is one.
      if (releaseFrame != 0)
        SignalFrame();
      return true;
    }
    case kGfxCmd_PresentFrame:
      device.PresentFrame();
      return true;
    case kGfxCmd_FinishRendering:
      device.FinishRendering();
      Reply();
      return true;
    case kGfxCmd_InsertCPUFence:
      stream.ReadReleaseData();
      // The counter goes up by one per fence, so a value of 5 means five fences have been
      // executed. The release order makes the worker's earlier writes visible to a thread that
      // reads the new value with acquire.
      m_PassedFences.fetch_add(1, std::memory_order_release);
      return true;
    case kGfxCmd_SetActiveContext:
      device.SetActiveContext(ReadBlock<void*>(stream));
      Reply();
      return true;
    case kGfxCmd_ResetFrameStats:
      device.ResetFrameStats();
      return true;
    case kGfxCmd_BeginFrameStats:
      device.GetFrameStats().BeginTiming();
      // The stall time is a running total, so its value at the start is kept and the difference is
      // taken in EndFrameStats.
      m_StallAtFrameStart = stream.GetReadStallTime();
      return true;
    case kGfxCmd_EndFrameStats:
      device.GetFrameStats().EndWorkerTiming();
      // Time spent waiting for commands isn't work. If the total was 2 at the start and is 5 now,
      // 3 is taken off the worker's time. The timing must be ended first, so that there is a
      // measured time to subtract from.
      device.GetFrameStats().SubtractWorkerTime(float(stream.GetReadStallTime() - m_StallAtFrameStart));
      return true;
    case kGfxCmd_SaveFrameStats:
      device.SaveFrameStats();
      return true;
    case kGfxCmd_RestoreFrameStats:
      device.RestoreFrameStats();
      return true;
    case kGfxCmd_SyncFrameStats:
    {
      // The copy is made under the lock so that a reader holding the same lock never sees
      // half-updated statistics.
      Mutex::AutoLock lock(m_StatsLock);
      m_SharedStats = device.GetFrameStats();
      return true;
    }
    case kGfxCmd_Quit:
      // The device goes with the thread that made it: a window or context
      // the device created here can be destroyed only here.
      DestroyDevice();
      // The flag is set after the device is destroyed and before the reply, so a client released
      // by the reply finds both done. The local device reference must not be used from here on.
      m_Quit.store(true, std::memory_order_release);
      Reply();
      return true;
    case kGfxCmd_AcquireThreadOwnership:
      device.AcquireThreadOwnership();
      // Ownership is taken on the device first and then recorded for the real device as a whole;
      // the reply follows both, so the client can't go on while the hand-over is half finished.
      SetRealGfxDeviceThreadOwnership();
      Reply();
      return true;
    case kGfxCmd_ReleaseThreadOwnership:
      device.ReleaseThreadOwnership();
      Reply();
      return true;
    case kGfxCmd_IssuePluginEvent:
      device.IssuePluginEvent(ReadBlock<int32_t>(stream));
      return true;
    case kGfxCmd_DisplayList:
      // The stream is passed on undecoded, so CallDisplayList has to consume this command's
      // payload itself.
      CallDisplayList(stream);
      return true;
    case kGfxCmd_DisplayListEnd:
      EndDisplayList();
      return true;
    default:
      return false;
  }
}
