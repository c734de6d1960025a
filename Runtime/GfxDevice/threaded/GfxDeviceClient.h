#pragma once
// GfxDeviceClient: the device the engine talks to when the real device runs
// behind a client. Threaded, a GfxDeviceWorker thread owns the real device
// and every state-changing call becomes a command of the live ring; without
// a worker the client forwards each call to the real device on the calling
// thread. Either way queries never wait for the worker: the client keeps its
// own copy of the transforms, viewport, scissor, render targets and their
// heights, the invert-projection and sRGB flags and the built-in light and
// fog values, and hands out its own records for state objects, surfaces,
// combiners and vertex buffers that the worker fills in later.
//
// Thread ownership: a thread that must use the real device directly takes it
// with AcquireThreadOwnership (counted; only the outermost pair talks to the
// worker). While it holds it the client calls the real device directly.
//
// Display lists: between BeginRecording and EndRecording every encoded call
// goes into a growable recording stream instead of the live ring, values
// drawn from the global sheet or the built-ins leave patches, and the fog and
// program flags the recording set are noted so a call can bring the
// client's copies in line. Recordings do not nest.
//
// What it refuses: a second BeginRecording while one is open (logged). A
// call that waits for the worker's reply (a read-back, a program creation,
// a fence or frame wait, ownership), a display-list call, a combiner
// creation or a texture upload made while recording cannot be replayed
// faithfully: the recording becomes unusable and EndRecording hands out
// null. Waiting calls go to the live stream at once, so their results are
// real; the rest are in the recording and, with call-after, take effect once.
//
// What it refuses: a fence number it never issued (logged, no wait); once
// the worker has stopped (a corrupt stream) commands are dropped and waits
// return at once, so a lost worker shows as a lost device and never hangs.

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/TransformState.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"
#include "Runtime/GfxDevice/threaded/ThreadedDisplayList.h"
#include "Runtime/Threads/ThreadedStreamBuffer.h"

class GfxDeviceWorker;
class ThreadedDisplayList;
class ThreadedDynamicVBO;

class GfxDeviceClient : public GfxDevice
{
public:
  // threaded: run a worker thread and the live ring; else forward directly.
  explicit GfxDeviceClient(bool threaded);
  ~GfxDeviceClient() override;

  // Creates the real device through the worker and takes over its shared
  // fields. False when the factory made none (the worker thread has ended).
  bool CreateRealDevice(int32_t renderer, int32_t flags);

  bool IsThreaded() const { return m_Threaded; }
  // True while calls become commands (threaded, and not owned by this thread).
  bool IsEncoding() const { return m_Encode; }
  GfxDevice& GetRealDevice() { return *m_RealDevice; }
  GfxDeviceWorker& GetWorker() { return *m_Worker; }
  // Where commands go: the live ring, or a sink once the worker has stopped.
  ThreadedStreamBuffer& GetCommandStream() { return *m_Stream; }
  // Publishes what was written (wakes the worker).
  void SubmitCommands();
  // Publishes and waits for the worker's reply to the command just written.
  void SubmitAndWait();
  // The worker has stopped reading for good.
  bool IsWorkerStopped() const;

  void InvalidateState() override;
  void SetMaxBufferedFrames(int32_t frames) override;
  void InvalidateCombinerCache() override;
  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
  void SetInvertProjectionMatrix(bool invert) override;
  bool GetInvertProjectionMatrix() const override { return m_InvertProjection; }

  const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
  const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
  const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
  const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
  void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
  void SetBlendStateFromProperties(const DeviceBlendState* state, const GlazeKit::FloatValue& alphaRef,
                                   const GlazeKit::PropertySheet* props) override;
  void SetRasterState(const DeviceRasterState* state) override;
  void SetDepthState(const DeviceDepthState* state) override;
  void SetStencilState(const DeviceStencilState* state, int32_t stencilRef) override;
  void SetSRGBWrite(bool enable) override;
  bool GetSRGBWrite() override { return m_SRGBWrite; }
  void SetRevertBackfacing(bool revert) override;

  void SetWorldMatrix(const float matrix[16]) override;
  void SetViewMatrix(const float matrix[16]) override;
  void SetProjectionMatrix(const float matrix[16], bool unused) override;
  void GetWorldViewMatrix(float outMatrix[16]) const override;
  const float* GetWorldMatrix() const override { return m_Transform.worldMatrix.GetPtr(); }
  const float* GetViewMatrix() const override { return m_Transform.viewMatrix.GetPtr(); }
  const float* GetProjectionMatrix() const override { return m_Transform.projectionMatrix.GetPtr(); }
  const float* GetDeviceProjectionMatrix() const override { return m_DeviceProjection.GetPtr(); }
  void SetInverseScale(float invScale) override;
  void SetNormalizationBackface(int32_t normalization, bool backface) override;

  void SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial) override;
  void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                   float shininess) override;
  void SetColor(const float color[4]) override;
  void SetMaterialFromProperties(const GlazeKit::VectorValue& ambient, const GlazeKit::VectorValue& diffuse,
                                 const GlazeKit::VectorValue& specular, const GlazeKit::VectorValue& emissive,
                                 const GlazeKit::FloatValue& shininess, const GlazeKit::PropertySheet* props) override;
  void SetColorFromProperty(const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void GetViewport(int32_t outPort[4]) const override { std::memcpy(outPort, m_Viewport, sizeof(m_Viewport)); }
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DisableScissor() override;
  bool IsScissorEnabled() const override { return m_ScissorState == 1; }
  void GetScissorRect(int32_t outScissor[4]) const override { std::memcpy(outScissor, m_Scissor, sizeof(m_Scissor)); }

  TextureCombiners* CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                           const GlazeKit::PropertySheet* props, bool hasVertexColorOrLighting,
                                           bool usesAddSpecular) override;
  void DeleteTextureCombiners(TextureCombiners*& combiners) override;
  void SetTextureCombiners(TextureCombiners* combiners, const GlazeKit::PropertySheet* props) override;
  void SetTexture(int32_t unit, TextureID texture, TextureDimension dim) override;
  void SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap, int32_t anisoLevel,
                        bool hasMipMap, int32_t colorSpace) override;
  void SetTextureBias(int32_t unit, float bias) override;
  void SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                           const float matrix[16]) override;
  void SetMaterialPropertyBlock(const MaterialPropertyBlock& block) override;

  GpuProgram* CreateGpuProgram(GlazeKit::SubProgram* owner, const char* text, GlazeKit::ShaderErrors& errors) override;
  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  bool IsShaderActive(int32_t type) const override;
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;
  // Always on the live ring (never recorded), waiting for the worker.
  void PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode) override;

  void DisableLights(int32_t startLight) override;
  void SetLight(int32_t light, const GfxVertexLight& data) override;
  void SetAmbient(const float ambient[4]) override;
  void EnableFog(const GfxFogParams& fog) override;
  void EnableFogFromProperties(int32_t fogMode, const GlazeKit::FloatValue& start, const GlazeKit::FloatValue& end,
                               const GlazeKit::FloatValue& density, const GlazeKit::VectorValue& color,
                               const GlazeKit::PropertySheet* props) override;
  void DisableFog() override;

  bool BeginRecording(bool callAfter) override;
  bool EndRecording(GfxDisplayList** outDisplayList) override;
  bool IsRecording() const { return m_RecordingDepth > 0; }
  // ThreadedDisplayList::Call on this client: into the current stream with
  // fresh patch values, or replayed at once without a worker thread; then
  // the client's fog record and program flags follow what the list did.
  void CallDisplayList(ThreadedDisplayList& list);

  VBO* CreateVBO() override;
  DynamicVBO& GetDynamicVBO() override;

  void BeginSkinning(int32_t maxSkinCount) override;
  bool SkinMesh(const SkinMeshInfo& skin, VBO* vbo) override;
  void EndSkinning() override;
  void BeginStaticBatching(const ChannelAssigns& channels, bool strip) override;
  void StaticBatchMesh(uint32_t firstVertex, uint32_t vertexCount, const uint16_t* indices, uint32_t firstIndexByte,
                       uint32_t indexCount) override;
  BatchTotals EndStaticBatching(VBO& vbo, const float matrix[16], int32_t transformType, int32_t triangleCount,
                                uint32_t channelMask, int32_t drawFlag) override;
  bool BeginDynamicBatching(const ChannelAssigns& channels, uint32_t channelMask, uint32_t maxVertices,
                            uint32_t maxIndices, bool strip) override;
  void DynamicBatchMesh(const float matrix[16], const VertexBufferData& vertices, uint32_t firstVertex,
                        uint32_t vertexCount, const uint16_t* indices, uint32_t firstIndexByte,
                        uint32_t indexCount) override;
  BatchTotals EndDynamicBatching(int32_t transformType, int32_t triangleCount) override;

  RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t createFlags) override;
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height, int32_t depthFormat,
                                               uint32_t createFlags) override;
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override;
  bool SetRenderTargetsWithFlags(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face,
                                 uint32_t flags) override;
  bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face) override;
  void DiscardSurfaceContents(RenderSurfaceHandle surface) override;
  void ResolveDepthIntoTexture(RenderSurfaceHandle depth) override;
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) override;
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return m_ActiveDepth; }
  bool IsSizeWithinTextureLimit(int32_t width, int32_t height, int32_t format, int32_t depthFormat) override;
  void MarkSurfaceRendered(RenderSurfaceHandle surface, int32_t a, int32_t b) override;

  void UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize, int32_t width,
                       int32_t height, int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t skipMipLevels,
                       int32_t usageMode, int32_t colorSpace) override;
  void UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel, int32_t x,
                              int32_t y, int32_t width, int32_t height, int32_t format, int32_t colorSpace) override;
  void UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
                         int32_t format, int32_t mipCount, uint32_t uploadFlags, int32_t colorSpace) override;
  void UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
                       int32_t depth, int32_t format, int32_t mipCount, uint32_t uploadFlags) override;
  void DeleteTexture(TextureID texture) override;

  // explicitBegin: a frame outside the player's loop, neither throttled nor releasing one.
  void BeginFrameExplicit(int32_t explicitBegin) override;
  void BeginFrame() override { BeginFrameExplicit(0); }
  void EndFrame() override;
  bool IsOutsideFrame() const override { return m_CanBeOutsideFrame && !m_InsideFrame; }
  void PresentFrame() override;
  bool IsValidState() override;
  bool HandleInvalidState() override;
  void ResetDynamicResources() override;
  void FinishRendering() override;

  uint32_t InsertCPUFence() override;
  uint32_t GetNextCPUFence() override;
  void WaitOnCPUFence(uint32_t fence) override;
  void AcquireThreadOwnership() override;
  void ReleaseThreadOwnership() override;

  void ImmediateVertex(float x, float y, float z) override;
  void ImmediateNormal(float x, float y, float z) override;
  void ImmediateColor(float r, float g, float b, float a) override;
  void ImmediateTexCoordAll(float x, float y, float z) override;
  void ImmediateTexCoord(int32_t unit, float x, float y, float z) override;
  void ImmediateBegin(GfxPrimitiveType type) override;
  void ImmediateEnd() override;

  bool CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32) override;
  bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                     int32_t destX, int32_t destY) override;
  void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y,
                             int32_t width, int32_t height) override;
  void BeforeDrawCall(bool immediateMode) override;

  bool AnyUnitUsesNormalTexGen() const override { return false; }
  bool UnitUsesNormalTexGen(int32_t) const override { return false; }
  bool AnyUnitUsesPositionTexGen() const override { return false; }
  bool UnitUsesPositionTexGen(int32_t) const override { return false; }

  void SetActiveContext(void* context) override;

  void ResetFrameStats() override;
  void BeginFrameStats() override;
  void EndFrameStats() override;
  void SaveFrameStats() override;
  void RestoreFrameStats() override;
  void SyncFrameStats() override;

  int32_t GetCurrentTargetHeight() const override { return m_CurrentTargetHeight; }
  void SetCurrentTargetHeight(int32_t height) override { m_CurrentTargetHeight = height; }
  void SetBackBufferHeight(int32_t height) override;
  int32_t GetDefaultRenderTextureFormat() const override;
  int32_t GetDefaultHDRRenderTextureFormat() const override;
  void* GetNativeDevicePointer() override;
  void IssuePluginEvent(int32_t eventId) override;

  // A call that waits for the worker cannot wait inside a recording, and a
  // resource must not be lost with a recording that is never called: for its
  // lifetime the scope talks to the live stream (or the real device) as if no
  // recording were open; an unreplayable call marks the recording unusable.
  class LiveScope
  {
  public:
    LiveScope(GfxDeviceClient& client, bool spoilsRecording);
    ~LiveScope();
    LiveScope(const LiveScope&) = delete;
    LiveScope& operator=(const LiveScope&) = delete;

  private:
    GfxDeviceClient& m_Client;
    ThreadedStreamBuffer* m_SavedStream = nullptr;
    bool m_SavedEncode = false;
    bool m_Active = false;
  };

private:

  struct Recording
  {
    ThreadedStreamBuffer stream;
    GfxRecordingFacts facts;
    bool unusable = false;
    bool callAfter = false;
    // Lists called while recording hold a reference each that only a replay drops.
    std::vector<GfxDisplayList*> calledLists;
    // The client's fog and program flags when recording began, given back at its end.
    GfxFogParams savedFog;
    int32_t savedActiveShaders = 0;
  };

  void MarkRecordingUnusable();
  // Whether calls would be encoded with no recording open.
  bool LiveEncode() const { return m_Threaded && m_ThreadOwnershipCount == 0; }
  // Where the 4-aligned value about to be written will lie in the recording.
  size_t NextRecordedOffset() const;
  void NoteFloatPatch(const GlazeKit::FloatValue& value, const GlazeKit::PropertySheet* props, size_t offset);
  void NoteVectorPatch(const GlazeKit::VectorValue& value, const GlazeKit::PropertySheet* props, size_t offset);
  void NoteTextureStagePatches(const GlazeKit::TextureStage& stage, const GlazeKit::PropertySheet* props,
                               size_t offset);

  template<class Payload>
  void Write(GfxCommand id, Payload payload)
  {
    WriteGfxCommand(*m_Stream, id, payload);
  }
  void Write(GfxCommand id) { WriteGfxCommand(*m_Stream, id); }
  // Drops further commands once the worker has stopped reading.
  void CheckWorker();
  void WriteMatrix(GfxCommand id, const float matrix[16]);
  void WriteStreamed(const void* data, uint32_t size);
  bool SetRenderTargetsCommon(GfxCommand id, int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                              int32_t face, uint32_t flags);
  RenderSurfaceHandle CreateSurface(GfxCommand id, TextureID texture, int32_t width, int32_t height, int32_t format,
                                    uint32_t createFlags);

  // State descriptions compare as their bytes (every byte of them is set).
  struct BytesLess
  {
    template<class T>
    bool operator()(const T& a, const T& b) const
    {
      return std::memcmp(&a, &b, sizeof(T)) < 0;
    }
  };
  template<class Record, class State, class Create>
  Record& FindOrCreateState(std::map<State, Record, BytesLess>& map, const State& state, GfxCommand id,
                            Create createReal);

  GfxDeviceWorker* m_Worker = nullptr;
  GfxDevice* m_RealDevice = nullptr;
  int32_t m_RecordingDepth = 0;
  Recording m_Recording;
  bool m_Threaded;
  bool m_Encode;
  // The live ring (threaded), and the sink that takes commands once the worker stopped.
  ThreadedStreamBuffer m_LiveStream;
  ThreadedStreamBuffer m_DeadStream;
  ThreadedStreamBuffer* m_Stream;
  ThreadedDynamicVBO* m_DynamicVBO = nullptr;
  bool m_InvertProjection = false;
  bool m_SRGBWrite = false;

  std::map<GfxBlendState, ClientDeviceBlendState, BytesLess> m_BlendStates;
  std::map<GfxDepthState, ClientDeviceDepthState, BytesLess> m_DepthStates;
  std::map<GfxStencilState, ClientDeviceStencilState, BytesLess> m_StencilStates;
  std::map<GfxRasterState, ClientDeviceRasterState, BytesLess> m_RasterStates;

  // The world-view product is cached by the const getter.
  mutable TransformState m_Transform;
  Matrix4x4f m_DeviceProjection;
  int32_t m_Viewport[4] = {};
  int32_t m_Scissor[4] = {};
  int32_t m_ScissorState = -1;  // -1 never set, 0 off, 1 on
  // Bits of the programs last set: 1 vertex, 2 fragment.
  int32_t m_ActiveShaders = 0;

  RenderSurfaceHandle m_ActiveColors[4] = {};
  RenderSurfaceHandle m_ActiveDepth = nullptr;
  int32_t m_CurrentTargetHeight = 0;
  int32_t m_BackBufferHeight = 0;

  int32_t m_ThreadOwnershipCount = 0;
  // Set once the worker has quit (and destroyed the real device).
  bool m_WorkerGone = false;
  uint32_t m_LastFence = 0;

  // The ring's writer stall time when the frame's statistics began.
  double m_WriteStallAtFrameStart = 0.0;

  bool m_CanBeOutsideFrame = false;
  bool m_InsideFrame = false;
  bool m_FrameThrottled = false;
};

// The client behind the current device, when the device runs through one.
GfxDeviceClient* GetGfxDeviceClient();
