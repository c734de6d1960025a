#pragma once
// A graphics device for tests: it records every call with its arguments as
// one line of text ("SetColor 1 0 0 1"), keeps the state that was set so the
// getters answer like a real device, and fills GraphicsCaps from a named
// profile. Rendering tests install it as the current device and read back
// what the code under test asked of the hardware.

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

// Fills GetGraphicsCaps() from a profile: "default" (the record's defaults),
// "null" (the null device's values), "d3d9-sm3" (a shader model 3 Direct3D 9
// adapter). False, and the caps left alone, for an unknown name.
bool ApplyGraphicsCapsProfile(const char* profile);

// Device conventions rendering tests run under: GL-like (OpenGL renderer,
// bottom-left origin, no half-texel offset) and D3D9-like (Direct3D 9
// renderer, top-left origin: pixel rectangles are flipped, and projections
// are shifted by half a texel).
enum class RecordingDeviceProfile
{
  kGLLike,
  kD3D9Like
};

class RecordingGfxDevice;

// The recording device's static buffer: it records each upload on its device
// ("UpdateVertexData <channel mask> <vertex count>", "UpdateIndexData
// <count>", "Recreate") and keeps the interleaved vertices and the indices it
// was given, so a test can compare them byte for byte. A re-created buffer
// has lost its storage until the next vertex upload. Draws with the
// caller's indices are recorded ("DrawCustomIndexed <index count> <strip>
// <triangles> <first vertex> <vertex end> <vertex total> <channel mask>
// <draw flag>") and their indices kept. The buffer maps only memory a test
// lends it ("MapVertexStream", "UnmapVertexStream"; a map without memory
// fails), and runs onUnmap as it unmaps.
class RecordingVBO final : public VBO
{
public:
  explicit RecordingVBO(RecordingGfxDevice& device) : m_Device(device) {}

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               int32_t) override;
  void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal,
                         uint32_t channelMask, int32_t drawFlag) override;
  void Recreate() override;
  bool MapVertexStream(VertexBufferData& outData, uint32_t stream) override;
  void UnmapVertexStream(uint32_t stream) override;
  bool IsVertexBufferLost() const override { return m_Lost; }
  int32_t GetRuntimeMemorySize() const override { return int32_t(m_Vertices.size() + m_Indices.size() * 2); }

  const std::vector<uint8_t>& GetVertexBytes() const { return m_Vertices; }
  const std::vector<uint16_t>& GetIndices() const { return m_Indices; }
  // The description of the last vertex upload, as the buffer received it.
  const VertexBufferData& GetLastVertexData() const { return m_LastData; }
  // The indices of every DrawCustomIndexed, in order.
  const std::vector<std::vector<uint16_t>>& GetCustomIndexedDraws() const { return m_CustomDraws; }
  // Memory a map hands out: vertexCount vertices of stride bytes (null: maps fail).
  void LendVertexMemory(void* memory, int32_t stride, int32_t vertexCount);
  // Maps hand out the vertices last uploaded when nothing is lent, so what a
  // mapped write leaves shows in GetVertexBytes.
  void SetMapsUploadedVertices(bool maps) { m_MapsUploaded = maps; }
  // Every map fails, lent memory or not (a buffer the device cannot map).
  void SetRefuseMaps(bool refuse) { m_RefuseMaps = refuse; }

  std::function<void()> onUnmap;

private:
  RecordingGfxDevice& m_Device;
  VertexBufferData m_LastData;
  std::vector<uint8_t> m_Vertices;
  std::vector<uint16_t> m_Indices;
  std::vector<std::vector<uint16_t>> m_CustomDraws;
  void* m_Lent = nullptr;
  int32_t m_LentStride = 0;
  int32_t m_LentCount = 0;
  bool m_Lost = false;
  bool m_MapsUploaded = false;
  bool m_RefuseMaps = false;
};

// The recording device's dynamic buffer: chunks are the null device's
// memory; each step is recorded on its device ("GetChunk <channel mask>
// <vertices> <indices> <render mode>", "ReleaseChunk <vertices> <indices>",
// "DrawChunk <triangles> <enabled keywords>", the keywords in hex, as the
// draw ran under them). A test can make it refuse chunks.
class RecordingDynamicVBO final : public DynamicVBO
{
public:
  explicit RecordingDynamicVBO(RecordingGfxDevice& device);
  ~RecordingDynamicVBO() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;

  void SetRefuseChunks(bool refuse) { m_Refuse = refuse; }
  // The bytes of the last released chunk's vertices, and its indices.
  const std::vector<uint8_t>& GetReleasedVertexBytes() const { return m_Released; }
  const std::vector<uint16_t>& GetReleasedIndices() const { return m_ReleasedIndices; }
  // Once asked for, the vertex bytes of every chunk released since the
  // last take, in order.
  void KeepReleasedChunks(bool keep) { m_KeepHistory = keep; }
  std::vector<std::vector<uint8_t>> TakeReleasedChunks() { return std::exchange(m_ReleasedHistory, {}); }

private:
  RecordingGfxDevice& m_Device;
  DynamicVBO* m_Memory;
  void* m_Vertices = nullptr;
  void* m_Indices = nullptr;
  std::vector<uint8_t> m_Released;
  std::vector<uint16_t> m_ReleasedIndices;
  std::vector<std::vector<uint8_t>> m_ReleasedHistory;
  bool m_KeepHistory = false;
  bool m_Refuse = false;
};

class RecordingGfxDevice : public GfxDevice
{
public:
  explicit RecordingGfxDevice(GfxDeviceRenderer renderer = kGfxRendererNull, bool openGLTextureCoords = false);
  explicit RecordingGfxDevice(RecordingDeviceProfile profile);
  ~RecordingGfxDevice() override;

  const std::vector<std::string>& Calls() const { return m_Calls; }
  // The calls so far, and an empty record after.
  std::vector<std::string> TakeCalls();
  // Adds a line of the test's own (a plug-in's event, a marker) among the calls.
  void Note(const std::string& line) { m_Calls.push_back(line); }
  // How many recorded calls start with name (the operation's name).
  size_t CountCalls(const std::string& name) const;
  // The bytes of the last 2D upload to a texture (empty when none): every
  // uploaded byte is copied, so an upload past its buffer shows under ASan.
  const std::vector<uint8_t>& GetUploadedBytes(TextureID texture) const;

  // State as set.
  const float* GetColor() const { return m_Color; }
  const GfxFogParams& GetFog() const { return m_Fog; }
  bool IsFogEnabled() const { return m_FogEnabled; }
  TextureID GetBoundTexture(int32_t unit) const { return unit >= 0 && unit < kUnits ? m_Textures[unit] : TextureID(); }
  const DeviceBlendState* GetBlendState() const { return m_BlendState; }
  float GetAlphaRef() const { return m_AlphaRef; }
  int32_t GetNormalization() const { return m_Normalization; }
  bool GetBackface() const { return m_Backface; }

  void InvalidateState() override;
  void InvalidateCombinerCache() override;
  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override;
  void SetInvertProjectionMatrix(bool invert) override;
  bool GetInvertProjectionMatrix() const override { return m_InvertProjection; }
  const DeviceBlendState* CreateBlendState(const GfxBlendState& state) override;
  const DeviceDepthState* CreateDepthState(const GfxDepthState& state) override;
  const DeviceStencilState* CreateStencilState(const GfxStencilState& state) override;
  const DeviceRasterState* CreateRasterState(const GfxRasterState& state) override;
  void SetBlendState(const DeviceBlendState* state, float alphaRef) override;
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
  const float* GetWorldMatrix() const override { return m_World.m_Data; }
  const float* GetViewMatrix() const override { return m_View.m_Data; }
  const float* GetProjectionMatrix() const override { return m_Projection.m_Data; }
  const float* GetDeviceProjectionMatrix() const override { return m_DeviceProjection.m_Data; }
  void SetNormalizationBackface(int32_t normalization, bool backface) override;
  void SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial) override;
  void SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4], const float emissive[4],
                   float shininess) override;
  void SetColor(const float color[4]) override;
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
  // The height pixel rectangles are flipped against on a top-left-origin device.
  int32_t GetCurrentTargetHeight() const override { return m_TargetHeight; }
  void SetCurrentTargetHeight(int32_t height) override { m_TargetHeight = height; }
  void GetViewport(int32_t outPort[4]) const override;
  void SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DisableScissor() override;
  bool IsScissorEnabled() const override { return m_ScissorEnabled; }
  void GetScissorRect(int32_t outScissor[4]) const override;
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
  void SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                      const GlazeKit::PropertySheet* props) override;
  bool IsShaderActive(int32_t type) const override;
  void DestroySubProgram(GlazeKit::SubProgram* subProgram) override;
  void DisableLights(int32_t startLight) override;
  void SetLight(int32_t light, const GfxVertexLight& data) override;
  void SetAmbient(const float ambient[4]) override;
  void EnableFog(const GfxFogParams& fog) override;
  void DisableFog() override;
  VBO* CreateVBO() override;
  void DeleteVBO(VBO* vbo) override;
  DynamicVBO& GetDynamicVBO() override;
  RecordingDynamicVBO& GetRecordingDynamicVBO();
  RenderSurfaceHandle CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height, int32_t format,
                                               uint32_t createFlags) override;
  RenderSurfaceHandle CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height, int32_t depthFormat,
                                               uint32_t createFlags) override;
  void DestroyRenderSurface(RenderSurfaceHandle& surface) override;
  bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face) override;
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) override;
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return m_ActiveDepth; }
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
  void BeginFrame() override;
  void EndFrame() override;
  bool IsOutsideFrame() const override { return !m_InsideFrame; }
  void PresentFrame() override;
  bool IsValidState() override { return m_ValidState; }
  void FinishRendering() override;
  // Recovers at once: the device is valid again.
  bool HandleInvalidState() override;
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
  bool ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height, int32_t destX,
                     int32_t destY) override;
  void GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle depth, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
  void BeforeDrawCall(bool immediateMode) override;
  // Records the calls made until EndRecording; the list replays them as a
  // "CallDisplayList" line followed by the same lines again.
  bool BeginRecording(bool callAfter) override;
  bool EndRecording(GfxDisplayList** outDisplayList) override;
  bool AnyUnitUsesNormalTexGen() const override { return false; }
  bool UnitUsesNormalTexGen(int32_t) const override { return false; }
  bool AnyUnitUsesPositionTexGen() const override { return false; }
  bool UnitUsesPositionTexGen(int32_t) const override { return false; }

  // A test makes the device lost or usable again.
  void SetValidState(bool valid) { m_ValidState = valid; }
  // A test makes CreateTextureCombiners fail, as for stages the device cannot combine.
  void SetRefuseCombiners(bool refuse) { m_RefuseCombiners = refuse; }
  // A test makes the device one that cannot record display lists.
  void SetRecordsDisplayLists(bool records) { m_RecordsDisplayLists = records; }
  // A test makes CreateVBO refuse (return none), as a device out of buffers does.
  void SetRefuseVBOs(bool refuse) { m_RefuseVBOs = refuse; }
  // Skinning runs as the base device runs it; once a test asks, its groups
  // are recorded too ("BeginSkinning <max jobs>", "SkinMesh <vertex count>
  // <bones per vertex> <bone count>", "EndSkinning").
  void SetRecordsSkinning(bool records) { m_RecordsSkinning = records; }
  void BeginSkinning(int32_t maxSkinCount) override;
  bool SkinMesh(const SkinMeshInfo& skin, VBO* vbo) override;
  void EndSkinning() override;
  // Every buffer CreateVBO makes from now on maps its uploaded vertices.
  void SetNewVBOsMapUploadedVertices(bool maps) { m_NewVBOsMapUploaded = maps; }

private:
  static constexpr int32_t kUnits = 16;

  template<class... Args>
  void Record(const char* name, const Args&... args);
  void UpdateDeviceProjection();

  int32_t m_TargetHeight = 0;
  std::vector<std::string> m_Calls;
  std::deque<GfxBlendState> m_BlendStates;
  std::deque<GfxDepthState> m_DepthStates;
  std::deque<GfxStencilState> m_StencilStates;
  std::deque<GfxRasterState> m_RasterStates;
  std::deque<int32_t> m_Surfaces;
  const DeviceBlendState* m_BlendState = nullptr;
  float m_AlphaRef = 0.0f;
  Matrix4x4f m_World;
  Matrix4x4f m_View;
  Matrix4x4f m_Projection;
  Matrix4x4f m_DeviceProjection;
  float m_Color[4] = {1, 1, 1, 1};
  GfxFogParams m_Fog;
  bool m_FogEnabled = false;
  TextureID m_Textures[kUnits];
  std::map<int32_t, std::vector<uint8_t>> m_UploadedBytes;
  int32_t m_Viewport[4] = {0, 0, 0, 0};
  int32_t m_Scissor[4] = {0, 0, 0, 0};
  RenderSurfaceHandle m_ActiveColor = nullptr;
  RenderSurfaceHandle m_ActiveDepth = nullptr;
  int32_t m_Normalization = 0;
  bool m_Backface = false;
  bool m_InvertProjection = false;
  bool m_SRGBWrite = false;
  bool m_ScissorEnabled = false;
  bool m_InsideFrame = false;
  bool m_ValidState = true;
  bool m_RefuseCombiners = false;
  bool m_RefuseVBOs = false;
  bool m_NewVBOsMapUploaded = false;
  bool m_RecordsSkinning = false;
  bool m_RecordsDisplayLists = true;
  // Where the calls of the recording under way start; -1 while none.
  int64_t m_RecordingStart = -1;
  RecordingDynamicVBO* m_DynamicVBO = nullptr;
  bool m_ActivePrograms[3] = {false, false, false};
};

// Makes a new recording device current in holder's place (the one it held is
// unset and deleted first).
RecordingGfxDevice& InstallRecordingGfxDevice(std::unique_ptr<RecordingGfxDevice>& holder, GfxDeviceRenderer renderer,
                                              bool openGLTextureCoords = false);
