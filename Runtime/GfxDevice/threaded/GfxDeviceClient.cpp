// The client's creation, state copies, frames, thread ownership, fences and
// statistics. Resources (state objects, combiners, programs, surfaces,
// textures, buffers, batching) are in GfxDeviceClientResources.cpp.
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"

#include <cstdio>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/GfxDevice/threaded/ThreadedVBO.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

// Turns each device call either into a command in the current stream or into a direct call on the
// real device, with m_Encode choosing the branch. Setters whose values are queried later first
// update the client's own copy, so getters answer from members on the calling thread while the
// worker may still be behind. Calls that need a result or a finished effect write their command
// and then block in SubmitAndWait. AcquireThreadOwnership and ReleaseThreadOwnership flip m_Encode
// at run time. CreateRealDevice has to succeed before other device calls, because m_RealDevice is
// null until then and the direct branches use it unchecked.
GfxDeviceClient::GfxDeviceClient(bool threaded) : m_Threaded(threaded), m_Encode(threaded), m_Stream(&m_LiveStream)
{
  InitCommonState();
  if (threaded)
  {
    m_LiveStream.Create(ThreadedStreamBuffer::kModeThreaded, kGfxLiveRingSize);
    m_DynamicVBO = BRIMO_NEW(ThreadedDynamicVBO, kMemRenderer)(*this);
  }
  // Growable, so commands written here after the worker has stopped never wait for a reader.
  m_DeadStream.Create(ThreadedStreamBuffer::kModeGrowable, 0);
  m_Transform.dirtyFlags = TransformState::kWorldDirty | TransformState::kViewDirty | TransformState::kProjectionDirty;
  m_DeviceProjection.SetIdentity();
  // Made last, because the worker is handed the address of the live ring, which in threaded mode
  // has to be created by then.
  m_Worker = BRIMO_NEW(GfxDeviceWorker, kMemRenderer)(GfxDeviceWorker::kReplayCapacity, &m_LiveStream);
}

GfxDeviceClient::~GfxDeviceClient()
{
  // With no real device there is no running worker to answer a quit command, so waiting for a
  // reply is skipped.
  if (m_Threaded && m_RealDevice != nullptr)
  {
    // The worker destroys the real device on its own thread before it replies.
    Write(kGfxCmd_Quit);
    SubmitAndWait();
    // From here on AcquireThreadOwnership and ReleaseThreadOwnership return early, since no thread
    // is left to answer their handshake.
    m_WorkerGone = true;
  }
  if (m_DynamicVBO != nullptr)
    BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  // Joins the worker thread and destroys the real device.
  BRIMO_DELETE(m_Worker, kMemRenderer);
  // The streams go after the worker, whose thread may read the live ring until it has been joined.
  m_LiveStream.Destroy();
  m_DeadStream.Destroy();
}

bool GfxDeviceClient::CreateRealDevice(int32_t renderer, int32_t flags)
{
  // Only the reference rasterizer bit of the flags is passed on; the other bits have no effect
  // here.
  m_RealDevice = m_Worker->CreateRealDevice(renderer, m_Threaded, flags & kGfxCreateReferenceRasterizer);
  if (m_RealDevice == nullptr)
    return false;
  // Written by the creating thread before it replied: safe to read here.
  m_Renderer = m_RealDevice->GetRenderer();
  // These values are copied once so that later queries need neither the worker nor the real
  // device. A change on the real device afterwards does not show here unless a client method such
  // as SetMaxBufferedFrames updates the copy too.
  m_UsesOpenGLTextureCoords = m_RealDevice->UsesOpenGLTextureCoords();
  m_UsesHalfTexelOffset = m_RealDevice->UsesHalfTexelOffset();
  m_MaxBufferedFrames = m_RealDevice->GetMaxBufferedFrames();
  m_MaxDynamicChunkBytes = m_RealDevice->GetMaxDynamicChunkBytes();
  // Sampled once, at creation. If the device reports false now, the client's IsOutsideFrame stays
  // false even between frames.
  m_CanBeOutsideFrame = m_RealDevice->IsOutsideFrame();
  m_CurrentTargetHeight = m_BackBufferHeight = m_RealDevice->GetCurrentTargetHeight();
  return true;
}

bool GfxDeviceClient::IsWorkerStopped() const
{
  return m_Threaded && m_Worker->IsStreamCorrupt();
}

void GfxDeviceClient::CheckWorker()
{
  // The sink is emptied at each check so that dropped commands do not pile up. A recording stream
  // matches neither branch and keeps its contents, even when the worker has stopped.
  if (m_Stream == &m_DeadStream)
    m_DeadStream.ResetGrowable();
  else if (m_Stream == &m_LiveStream && IsWorkerStopped())
  {
    // Nobody reads the ring any more: a full one would block the writer for good.
    m_Stream = &m_DeadStream;
    m_DeadStream.ResetGrowable();
  }
}

void GfxDeviceClient::SubmitCommands()
{
  if (!m_Threaded)
    return;
  m_Stream->WriteSubmitData();
  // SubmitCommands checks only after publishing, so what was written before this point went to the
  // old stream and a switch to the sink affects later commands.
  CheckWorker();
}

void GfxDeviceClient::SubmitAndWait()
{
  // The command written just before must be one the worker replies to, because the wait below
  // consumes one signal.
  SubmitCommands();
  if (m_Threaded)
    m_Worker->WaitForSignal();
}

void GfxDeviceClient::WriteMatrix(GfxCommand id, const float matrix[16])
{
  GfxCmdBlock<GfxMatrixBlock> block;
  // The values are copied into the command, since the worker reads them later, when the caller's
  // array may have changed or gone.
  std::memcpy(block.value.m, matrix, sizeof(block.value.m));
  Write(id, block);
}

void GfxDeviceClient::WriteStreamed(const void* data, uint32_t size)
{
  // Checked before the first byte, unlike in SubmitCommands: a large block can fill the ring by
  // itself, and with no reader the write would not return.
  CheckWorker();
  GfxStreamedBlock block{data, nullptr, size};
  GfxCommandWriter writer(*m_Stream);
  writer.Streamed(block);
}

// --- State copies ------------------------------------------------------------

void GfxDeviceClient::InvalidateState()
{
  m_Transform = TransformState();
  // The assignment above overwrote the dirty flags as well, so they have to be raised after it,
  // not before.
  m_Transform.dirtyFlags = TransformState::kWorldDirty | TransformState::kViewDirty | TransformState::kProjectionDirty;
  // No request can equal these, so the next fog call is always sent on.
  m_FogParams.mode = -1;
  for (float& value : m_FogParams.color)
    value = -1.0f;
  m_FogParams.start = m_FogParams.end = m_FogParams.density = -1.0f;
  if (m_Encode)
    Write(kGfxCmd_InvalidateState);
  else
    m_RealDevice->InvalidateState();
}

void GfxDeviceClient::SetMaxBufferedFrames(int32_t frames)
{
  m_MaxBufferedFrames = frames;
  if (m_Encode)
    Write(kGfxCmd_SetMaxBufferedFrames, GfxCmdBlock<int32_t>{frames});
  else
    m_RealDevice->SetMaxBufferedFrames(frames);
}

void GfxDeviceClient::InvalidateCombinerCache()
{
  if (m_Encode)
    Write(kGfxCmd_InvalidateCombinerCache);
  else
    m_RealDevice->InvalidateCombinerCache();
}

void GfxDeviceClient::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  if (!m_Encode)
  {
    m_RealDevice->Clear(clearFlags, color, depth, stencil);
    return;
  }
  Write(kGfxCmd_Clear, GfxCmdClear{int32_t(clearFlags), {color[0], color[1], color[2], color[3]}, depth, stencil});
  // Published at once so that the worker can start on the clear while the caller goes on; nothing
  // here waits for it to finish.
  SubmitCommands();
}

void GfxDeviceClient::SetInvertProjectionMatrix(bool invert)
{
  // Only the flag changes here. m_DeviceProjection picks it up at the next SetProjectionMatrix, so
  // set the flag before the matrix it should apply to.
  m_InvertProjection = invert;
  if (m_Encode)
    Write(kGfxCmd_SetInvertProjectionMatrix, GfxCmdBlock<int32_t>{invert ? 1 : 0});
  else
    m_RealDevice->SetInvertProjectionMatrix(invert);
}

void GfxDeviceClient::SetSRGBWrite(bool enable)
{
  m_SRGBWrite = enable;
  if (m_Encode)
    Write(kGfxCmd_SetSRGBWrite, GfxCmdBlock<int32_t>{enable ? 1 : 0});
  else
    m_RealDevice->SetSRGBWrite(enable);
}

void GfxDeviceClient::SetRevertBackfacing(bool revert)
{
  if (m_Encode)
    Write(kGfxCmd_SetRevertBackfacing, GfxCmdBlock<int32_t>{revert ? 1 : 0});
  else
    m_RealDevice->SetRevertBackfacing(revert);
}

void GfxDeviceClient::SetWorldMatrix(const float matrix[16])
{
  m_Transform.SetWorldMatrix(matrix);
  if (m_Encode)
    WriteMatrix(kGfxCmd_SetWorldMatrix, matrix);
  else
    m_RealDevice->SetWorldMatrix(matrix);
}

void GfxDeviceClient::SetViewMatrix(const float matrix[16])
{
  m_Transform.SetViewMatrix(matrix);
  if (m_Encode)
    WriteMatrix(kGfxCmd_SetViewMatrix, matrix);
  else
    m_RealDevice->SetViewMatrix(matrix);
}

void GfxDeviceClient::SetProjectionMatrix(const float matrix[16], bool unused)
{
  std::memcpy(m_Transform.projectionMatrix.GetPtr(), matrix, sizeof(float) * 16);
  std::memcpy(m_DeviceProjection.GetPtr(), matrix, sizeof(float) * 16);
  // Converts the second copy in place. GetProjectionMatrix keeps returning the caller's matrix,
  // while GetDeviceProjectionMatrix returns this adjusted one.
  CalculateDeviceProjectionMatrix(m_DeviceProjection.GetPtr(), m_UsesOpenGLTextureCoords, m_InvertProjection);
  // The matrix was copied straight into the member, not through a TransformState setter, so the
  // flag has to be raised by hand.
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
  if (!m_Encode)
  {
    m_RealDevice->SetProjectionMatrix(matrix, unused);
    return;
  }
  GfxCmdSetProjectionMatrix c;
  // The command carries the caller's unconverted matrix, the same argument the direct branch
  // passes on. Sending m_DeviceProjection would hand the real device an already converted matrix.
  std::memcpy(c.matrix.m, matrix, sizeof(c.matrix.m));
  c.unused = unused ? 1 : 0;
  Write(kGfxCmd_SetProjectionMatrix, c);
}

void GfxDeviceClient::GetWorldViewMatrix(float outMatrix[16]) const
{
  m_Transform.UpdateWorldViewMatrix();
  std::memcpy(outMatrix, m_Transform.worldViewMatrix.GetPtr(), sizeof(float) * 16);
}

void GfxDeviceClient::SetInverseScale(float invScale)
{
  GfxDevice::SetInverseScale(invScale);
  if (m_Encode)
    Write(kGfxCmd_SetInverseScale, GfxCmdBlock<float>{invScale});
  else
    m_RealDevice->SetInverseScale(invScale);
}

void GfxDeviceClient::SetNormalizationBackface(int32_t normalization, bool backface)
{
  if (m_Encode)
    Write(kGfxCmd_SetNormalizationBackface, GfxCmdSetNormalizationBackface{normalization, backface ? 1 : 0});
  else
    m_RealDevice->SetNormalizationBackface(normalization, backface);
}

void GfxDeviceClient::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  if (m_Encode)
    Write(kGfxCmd_SetFFLighting,
          GfxCmdSetFFLighting{uint8_t(on ? 1 : 0), uint8_t(separateSpecular ? 1 : 0), {}, colorMaterial});
  else
    m_RealDevice->SetFFLighting(on, separateSpecular, colorMaterial);
}

void GfxDeviceClient::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                  const float emissive[4], float shininess)
{
  if (!m_Encode)
  {
    m_RealDevice->SetMaterial(ambient, diffuse, specular, emissive, shininess);
    return;
  }
  GfxCmdSetMaterial c;
  std::memcpy(c.ambient, ambient, sizeof(c.ambient));
  std::memcpy(c.diffuse, diffuse, sizeof(c.diffuse));
  std::memcpy(c.specular, specular, sizeof(c.specular));
  std::memcpy(c.emissive, emissive, sizeof(c.emissive));
  c.shininess = shininess;
  Write(kGfxCmd_SetMaterial, c);
}

void GfxDeviceClient::SetColor(const float color[4])
{
  if (m_Encode)
    Write(kGfxCmd_SetColor, GfxCmdBlock<Vector4f>{Vector4f(color[0], color[1], color[2], color[3])});
  else
    m_RealDevice->SetColor(color);
}

void GfxDeviceClient::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Viewport[0] = x;
  m_Viewport[1] = y;
  m_Viewport[2] = width;
  m_Viewport[3] = height;
  if (m_Encode)
    Write(kGfxCmd_SetViewport, GfxCmdBlock<GfxRect>{GfxRect{x, y, width, height}});
  else
    m_RealDevice->SetViewport(x, y, width, height);
}

void GfxDeviceClient::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Scissor[0] = x;
  m_Scissor[1] = y;
  m_Scissor[2] = width;
  m_Scissor[3] = height;
  m_ScissorState = 1;
  if (m_Encode)
    Write(kGfxCmd_SetScissorRect, GfxCmdBlock<GfxRect>{GfxRect{x, y, width, height}});
  else
    m_RealDevice->SetScissorRect(x, y, width, height);
}

void GfxDeviceClient::DisableScissor()
{
  // The rectangle is kept, so GetScissorRect still returns the last one while IsScissorEnabled is
  // false.
  m_ScissorState = 0;
  if (m_Encode)
    Write(kGfxCmd_DisableScissor);
  else
    m_RealDevice->DisableScissor();
}

void GfxDeviceClient::DisableLights(int32_t startLight)
{
  // Blackens the built-in colours from startLight up to light 3: a start of 2 clears lights 2 and
  // 3, -1 clears all four, and 4 clears none. Positions and attenuation stay as they were. The
  // real device gets startLight unclamped.
  for (int32_t light = std::max(startLight, 0); light < 4; ++light)
    m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Color + light, Vector4f(0, 0, 0, 0));
  if (m_Encode)
    Write(kGfxCmd_DisableLights, GfxCmdBlock<int32_t>{startLight});
  else
    m_RealDevice->DisableLights(startLight);
}

void GfxDeviceClient::SetLight(int32_t light, const GfxVertexLight& data)
{
  // The client holds built-in values for lights 0 to 3 only. Other indices skip the block but are
  // still passed on to the real device.
  if (light >= 0 && light < 4)
  {
    // The values programs read, computed here so that they need no worker.
    const Matrix4x4f& view = m_Transform.viewMatrix;
    const Vector3f position(data.position.x, data.position.y, data.position.z);
    Vector4f builtin;
    if (data.type == 1)
    {
      // For type 1 the position holds a direction, which is negated and rotated without
      // translation, and w is 0. With an identity view, (0, -1, 0) becomes (0, 1, 0, 0), where
      // other types would give (0, -1, 0, 1). The view matrix of this moment is used, so a later
      // SetViewMatrix does not update lights already set.
      const Vector3f direction = view.MultiplyVector3(-position);
      builtin = Vector4f(direction.x, direction.y, direction.z, 0.0f);
    }
    else
    {
      const Vector3f viewPosition = view.MultiplyPoint3(position);
      builtin = Vector4f(viewPosition.x, viewPosition.y, viewPosition.z, 1.0f);
    }
    // Relies on the parameters of the four lights having consecutive indices: light 2 is stored
    // two entries after light 0.
    m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Color + light, data.color);
    m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Position + light, builtin);
    m_BuiltinParamValues.SetVectorParam(kShaderVecLight0Atten + light, Vector4f(1.0f, 0.0f, data.quadAtten, 0.0f));
  }
  if (m_Encode)
    Write(kGfxCmd_SetLight, GfxCmdSetLight{light, data});
  else
    m_RealDevice->SetLight(light, data);
}

void GfxDeviceClient::SetAmbient(const float ambient[4])
{
  m_BuiltinParamValues.SetVectorParam(kShaderVecLightModelAmbient,
                                      Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]));
  if (m_Encode)
    Write(kGfxCmd_SetAmbient, GfxCmdBlock<Vector4f>{Vector4f(ambient[0], ambient[1], ambient[2], ambient[3])});
  else
    m_RealDevice->SetAmbient(ambient);
}

void GfxDeviceClient::EnableFog(const GfxFogParams& fog)
{
  m_FogParams = fog;
  if (m_Encode)
  {
    // The offset noted below is the stream's size minus the size of this block, so nothing may be
    // written in between. If the block took 32 bytes and the stream now holds 200, the fog values
    // start at 168.
    Write(kGfxCmd_EnableFog, GfxCmdBlock<GfxFogParams>{fog});
    // A call of the list copies this block into the client's fog record.
    if (IsRecording())
      m_Recording.facts.fogState = int32_t(m_Recording.stream.GetAllocatedSize() - sizeof(GfxFogParams));
  }
  else
    m_RealDevice->EnableFog(fog);
}

void GfxDeviceClient::DisableFog()
{
  m_FogParams.mode = kFogDisabled;
  // Only the last fog call of a recording counts: this marker replaces an offset left by
  // EnableFog, and a later EnableFog replaces the marker.
  if (IsRecording())
    m_Recording.facts.fogState = GfxRecordingFacts::kFogDisabledByList;
  if (m_Encode)
    Write(kGfxCmd_DisableFog);
  else
    m_RealDevice->DisableFog();
}

void GfxDeviceClient::SetBackBufferHeight(int32_t height)
{
  // Client bookkeeping only: no command is written and the real device is not told.
  m_BackBufferHeight = height;
  m_CurrentTargetHeight = height;
}

// --- Frames ------------------------------------------------------------------

void GfxDeviceClient::BeginFrameExplicit(int32_t explicitBegin)
{
  // Has to come before m_Encode is read or anything is written, because for its lifetime it can
  // redirect both the stream and the encode flag away from an open recording.
  const LiveScope live(*this, true);
  m_InsideFrame = true;
  if (!m_Encode)
  {
    m_RealDevice->BeginFrame();
    return;
  }
  // A throttled frame begins only once the worker has ended the one before
  // the last: the main thread runs at most one frame ahead.
  m_FrameThrottled = explicitBegin == 0;
  if (m_FrameThrottled)
    m_Worker->WaitForFrame();
  Write(kGfxCmd_BeginFrame);
}

void GfxDeviceClient::EndFrame()
{
  const LiveScope live(*this, true);
  m_InsideFrame = false;
  if (!m_Encode)
  {
    m_RealDevice->EndFrame();
    return;
  }
  // Tells the worker whether this frame took a wait in BeginFrameExplicit. Waits and releases must
  // balance: if an explicit frame, which did not wait, sent 1, the main thread could run one frame
  // further ahead. Clearing the flag below keeps a stray EndFrame from releasing another.
  Write(kGfxCmd_EndFrame, GfxCmdBlock<int32_t>{m_FrameThrottled ? 1 : 0});
  m_FrameThrottled = false;
  SubmitCommands();
}

void GfxDeviceClient::PresentFrame()
{
  const LiveScope live(*this, true);
  if (m_Encode)
    Write(kGfxCmd_PresentFrame);
  else
    m_RealDevice->PresentFrame();
}

bool GfxDeviceClient::IsValidState()
{
  return !IsWorkerStopped() && m_RealDevice->IsValidState();
}

bool GfxDeviceClient::HandleInvalidState()
{
  if (IsWorkerStopped())
    return false;
  if (m_RealDevice->IsValidState())
    return true;
  ReleaseDynamicVBOBuffers();
  if (ScreenGfxHooks& hooks = GetScreenGfxHooks(); hooks.releaseRenderTextureSurfaces != nullptr)
    hooks.releaseRenderTextureSurfaces();
  // The outermost acquire waits for the worker, so any commands written by the releases above have
  // run before the device is touched from this thread.
  AcquireThreadOwnership();
  // An open frame is closed around the recovery and reopened only if that succeeded. The calls go
  // to the real device directly, so m_InsideFrame does not change and the caller's own EndFrame
  // still matches.
  const bool frameOpen = m_InsideFrame;
  if (frameOpen)
    m_RealDevice->EndFrame();
  const bool recovered = m_RealDevice->HandleInvalidState();
  if (recovered && frameOpen)
    m_RealDevice->BeginFrame();
  ReleaseThreadOwnership();
  return recovered;
}

void GfxDeviceClient::ResetDynamicResources()
{
  ReleaseDynamicVBOBuffers();
  m_RealDevice->ResetDynamicResources();
}

void GfxDeviceClient::FinishRendering()
{
  const LiveScope live(*this, true);
  if (!m_Encode)
  {
    m_RealDevice->FinishRendering();
    return;
  }
  Write(kGfxCmd_FinishRendering);
  SubmitAndWait();
}

// --- Fences and thread ownership ---------------------------------------------

uint32_t GfxDeviceClient::InsertCPUFence()
{
  const LiveScope live(*this, true);
  if (!m_Threaded)
    return 0;
  // The command carries no number, so fence values hold only while each such command is paired
  // with exactly one increment of m_LastFence. The first fence is 1; 0 is what callers get without
  // a worker thread.
  Write(kGfxCmd_InsertCPUFence);
  SubmitCommands();
  return ++m_LastFence;
}

uint32_t GfxDeviceClient::GetNextCPUFence()
{
  // A prediction that issues nothing: after fence 4 it returns 5, and WaitOnCPUFence refuses 5
  // until InsertCPUFence has been called.
  return m_Threaded ? m_LastFence + 1 : 0;
}

void GfxDeviceClient::WaitOnCPUFence(uint32_t fence)
{
  const LiveScope live(*this, true);
  if (!m_Threaded)
    return;
  // The signed difference keeps the order right when the counter wraps. With m_LastFence at 10,
  // fence 12 gives 2 and is refused, while 10 gives 0 and is waited for. With m_LastFence at 2
  // after a wrap, 0xFFFFFFFF gives -3 and still counts as an older fence.
  if (int32_t(fence - m_LastFence) > 0)
  {
    LogMessage("CPU fence is invalid or very old!", 0, "GfxDeviceClient", 1917, kLogModeError);
    return;
  }
  // Ends early once the worker has stopped: it will pass no further fence.
  m_Worker->WaitForFence(fence);
}

void GfxDeviceClient::AcquireThreadOwnership()
{
  const LiveScope live(*this, true);
  if (!m_Threaded || m_WorkerGone)
    return;
  if (++m_ThreadOwnershipCount != 1)
    return;
  // The command names take the worker's side: it releases first, and only after its reply does
  // this thread acquire, so the two never hold the device together. Encoding goes off last, once
  // direct calls are possible.
  Write(kGfxCmd_ReleaseThreadOwnership);
  SubmitAndWait();
  m_RealDevice->AcquireThreadOwnership();
  SetRealGfxDeviceThreadOwnership();
  m_Encode = false;
}

void GfxDeviceClient::ReleaseThreadOwnership()
{
  const LiveScope live(*this, true);
  // A release without a matching acquire is ignored, which keeps the count from going below zero.
  if (!m_Threaded || m_WorkerGone || m_ThreadOwnershipCount == 0)
    return;
  // After two acquires the first release only lowers the count to 1, and the second hands the
  // device back.
  if (--m_ThreadOwnershipCount != 0)
    return;
  // This thread lets go before the worker is told to acquire, the reverse of the order in
  // AcquireThreadOwnership. Waiting below means the worker has taken over by the time the call
  // returns.
  m_RealDevice->ReleaseThreadOwnership();
  m_Encode = true;
  Write(kGfxCmd_AcquireThreadOwnership);
  SubmitAndWait();
}

// --- Immediate mode ----------------------------------------------------------

void GfxDeviceClient::ImmediateVertex(float x, float y, float z)
{
  if (m_Encode)
    Write(kGfxCmd_ImmediateVertex, GfxCmdBlock<Vector3f>{Vector3f(x, y, z)});
  else
    m_RealDevice->ImmediateVertex(x, y, z);
}

void GfxDeviceClient::ImmediateNormal(float x, float y, float z)
{
  if (m_Encode)
    Write(kGfxCmd_ImmediateNormal, GfxCmdBlock<Vector3f>{Vector3f(x, y, z)});
  else
    m_RealDevice->ImmediateNormal(x, y, z);
}

void GfxDeviceClient::ImmediateColor(float r, float g, float b, float a)
{
  if (m_Encode)
    Write(kGfxCmd_ImmediateColor, GfxCmdBlock<Vector4f>{Vector4f(r, g, b, a)});
  else
    m_RealDevice->ImmediateColor(r, g, b, a);
}

void GfxDeviceClient::ImmediateTexCoordAll(float x, float y, float z)
{
  if (m_Encode)
    Write(kGfxCmd_ImmediateTexCoordAll, GfxCmdBlock<Vector3f>{Vector3f(x, y, z)});
  else
    m_RealDevice->ImmediateTexCoordAll(x, y, z);
}

void GfxDeviceClient::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  if (m_Encode)
    Write(kGfxCmd_ImmediateTexCoord, GfxCmdImmediateTexCoord{unit, x, y, z});
  else
    m_RealDevice->ImmediateTexCoord(unit, x, y, z);
}

void GfxDeviceClient::ImmediateBegin(GfxPrimitiveType type)
{
  if (!m_Encode)
  {
    m_RealDevice->ImmediateBegin(type);
    return;
  }
  Write(kGfxCmd_ImmediateBegin, GfxCmdBlock<int32_t>{int32_t(type)});
  SubmitCommands();
}

void GfxDeviceClient::ImmediateEnd()
{
  if (!m_Encode)
  {
    m_RealDevice->ImmediateEnd();
    return;
  }
  Write(kGfxCmd_ImmediateEnd);
  // The vertex, normal, colour and texture coordinate calls only write their commands; this submit
  // publishes those written since ImmediateBegin.
  SubmitCommands();
}

void GfxDeviceClient::BeforeDrawCall(bool)
{
  LogMessage("BeforeDrawCall should be called on real device", 0, "GfxDeviceClient", 2166, kLogModeError);
}

void GfxDeviceClient::SetActiveContext(void* context)
{
  const LiveScope live(*this, true);
  if (!m_Encode)
  {
    m_RealDevice->SetActiveContext(context);
    return;
  }
  Write(kGfxCmd_SetActiveContext, GfxCmdBlock<void*>{context});
  // Only the pointer is sent, so the wait makes sure the worker has dealt with the context before
  // the caller goes on to use or release it.
  SubmitAndWait();
}

void GfxDeviceClient::IssuePluginEvent(int32_t eventId)
{
  if (m_Encode)
  {
    Write(kGfxCmd_IssuePluginEvent, GfxCmdBlock<int32_t>{eventId});
    // Published but not waited for: the plugin event may run after this call has returned.
    SubmitCommands();
  }
  else
    m_RealDevice->IssuePluginEvent(eventId);
}

// --- Statistics --------------------------------------------------------------

void GfxDeviceClient::ResetFrameStats()
{
  m_Stats.ResetClientCounters();
  if (m_Encode)
    Write(kGfxCmd_ResetFrameStats);
  else
    m_RealDevice->ResetFrameStats();
}

void GfxDeviceClient::BeginFrameStats()
{
  m_Stats.BeginTiming();
  if (!m_Encode)
  {
    m_RealDevice->BeginFrameStats();
    return;
  }
  // The stall time is a running total, so EndFrameStats subtracts the difference: 5.0 here and
  // 5.25 there take 0.25 off the frame time.
  m_WriteStallAtFrameStart = m_Stream->GetWriteStallTime();
  Write(kGfxCmd_BeginFrameStats);
}

void GfxDeviceClient::EndFrameStats()
{
  m_Stats.EndTiming();
  if (!m_Encode)
  {
    m_RealDevice->EndFrameStats();
    return;
  }
  // Time blocked on a full ring is the worker's time, not the main thread's.
  m_Stats.SubtractFrameTime(float(m_Stream->GetWriteStallTime() - m_WriteStallAtFrameStart));
  Write(kGfxCmd_EndFrameStats);
}

void GfxDeviceClient::SaveFrameStats()
{
  // The client's counters are copied now and the worker's when it reaches the command, so both
  // sides save at the same point in the sequence of calls.
  m_SavedStats.CopyClientStats(m_Stats);
  if (m_Encode)
    Write(kGfxCmd_SaveFrameStats);
  else
    m_RealDevice->SaveFrameStats();
}

void GfxDeviceClient::RestoreFrameStats()
{
  m_Stats.CopyClientStats(m_SavedStats);
  if (m_Encode)
    Write(kGfxCmd_RestoreFrameStats);
  else
    m_RealDevice->RestoreFrameStats();
}

void GfxDeviceClient::SyncFrameStats()
{
  if (m_Threaded)
  {
    // The worker refreshes its shared copy when it reaches the command: the
    // counts seen here are one request old.
    m_Worker->GetFrameStats(m_Stats);
    Write(kGfxCmd_SyncFrameStats);
  }
  else
    m_Stats.CopyDrawStats(m_RealDevice->GetFrameStats());
}

GfxDeviceClient* GetGfxDeviceClient()
{
  if (!IsGfxDevice() || GetGfxThreadingMode() == kGfxDeviceDirect)
    return nullptr;
  // Gives null when the current device is of another type, so callers must test the result in
  // every mode.
  return dynamic_cast<GfxDeviceClient*>(&GetGfxDevice());
}
