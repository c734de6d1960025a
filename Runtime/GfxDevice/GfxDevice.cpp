/*
 * Implements what graphics back ends share, plus the globals that name the device in use. The
 * FromProperties methods resolve material values against a property sheet and pass plain numbers
 * to the calls a back end overrides, while many other methods are neutral defaults that do nothing
 * or answer a fixed value. Two device pointers are kept because the device callers talk to may
 * differ from the real one behind it; GetRealGfxDevice falls back to the current device when no
 * separate one is set. A device must be set before GetGfxDevice is used.
 */
#include "Runtime/GfxDevice/GfxDevice.h"
#include <cstdio>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "External/glazekit/Library/ShaderErrors.h"

int32_t gAdapterIndex = 0;

namespace
{
GfxDevice* gDevice = nullptr;
GfxDevice* gRealDevice = nullptr;
// The thread that last called SetRealGfxDevice or SetRealGfxDeviceThreadOwnership. It means
// something only while gRealDevice is set.
ThreadId gRealDeviceOwner;
GfxDeviceThreading gDeviceThreading = kGfxDeviceDirect;
std::atomic<int32_t> gTextureIdCounter{0};

// How the native plug-in table reaches the device.
const PluginDeviceAccess kPluginDeviceAccess = {
  &IsGfxDevice,
  [] { return GetGfxDevice().GetNativeDevicePointer(); },
  [] { return static_cast<int32_t>(GetGfxDevice().GetRenderer()); },
  [] { GetRealGfxDevice().InvalidateState(); },
};

constexpr int32_t kBuiltinMatrixStages = 3;
constexpr int32_t kUnrecognizedShownChars = 10;
}

GfxDevice::GfxDevice()
{
  InitCommonState();
}

// Buffers still listed belong to their owners: they only leave the list.
GfxDevice::~GfxDevice()
{
  DestroyBatchingState();
}

// Points each stage at the default slots, so a valid stage never yields null from
// GetBuiltinMatrixParams. A derived constructor may call it again, as the empty device does.
void GfxDevice::InitCommonState()
{
  for (const BuiltinMatrixParamSlot*& slots : m_BuiltinMatrixParams)
    slots = m_DefaultBuiltinMatrixParams;
  m_Stats.ResetDrawCounters();
  m_SavedStats.ResetDrawCounters();
  m_ActiveRenderTexture = nullptr;
}

const BuiltinMatrixParamSlot* GfxDevice::GetBuiltinMatrixParams(int32_t stage) const
{
  return stage >= 0 && stage < kBuiltinMatrixStages ? m_BuiltinMatrixParams[stage] : nullptr;
}

// Null puts the stage back on the default slots. Otherwise only the pointer is kept, so the slots
// must stay alive until they are replaced. A stage outside 0 to 2 is ignored.
void GfxDevice::SetBuiltinMatrixParams(int32_t stage, const BuiltinMatrixParamSlot* slots)
{
  if (stage >= 0 && stage < kBuiltinMatrixStages)
    m_BuiltinMatrixParams[stage] = slots != nullptr ? slots : m_DefaultBuiltinMatrixParams;
}

void GfxDevice::SetMaxBufferedFrames(int32_t frames)
{
  m_MaxBufferedFrames = frames;
}

// The reference value is looked up at the time of the call; a later change to the sheet has no
// effect until this is called again.
void GfxDevice::SetBlendStateFromProperties(const DeviceBlendState* state, const GlazeKit::FloatValue& alphaRef,
                                            const GlazeKit::PropertySheet* props)
{
  SetBlendState(state, alphaRef.Resolve(props));
}

void GfxDevice::SetWorldMatrixAndType(const float matrix[16], int32_t transformType)
{
  SetWorldMatrix(matrix);
  // One integer carries two facts: the bits under kTransformScaleMask say how normals need
  // rescaling, and a separate bit marks a mirrored transform.
  SetNormalizationBackface(transformType & kTransformScaleMask, (transformType & kNegativeScaleTransform) != 0);
}

void GfxDevice::SetInverseScale(float invScale)
{
  // Replaces the whole vector, so x, y and z go to zero: an inverse scale of 0.5 is stored as (0,
  // 0, 0, 0.5).
  m_BuiltinParamValues.SetVectorParam(kShaderVecScale, Vector4f(0.0f, 0.0f, 0.0f, invScale));
}

void GfxDevice::SetMaterialFromProperties(const GlazeKit::VectorValue& ambient, const GlazeKit::VectorValue& diffuse,
                                          const GlazeKit::VectorValue& specular, const GlazeKit::VectorValue& emissive,
                                          const GlazeKit::FloatValue& shininess, const GlazeKit::PropertySheet* props)
{
  // The resolved vectors are held in locals because SetMaterial receives pointers into them, which
  // must stay valid through the call.
  const Vector4f a = ambient.Resolve(props);
  const Vector4f d = diffuse.Resolve(props);
  const Vector4f s = specular.Resolve(props);
  const Vector4f e = emissive.Resolve(props);
  SetMaterial(a.GetPtr(), d.GetPtr(), s.GetPtr(), e.GetPtr(), shininess.Resolve(props));
}

void GfxDevice::SetColorFromProperty(const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  const Vector4f c = color.Resolve(props);
  SetColor(c.GetPtr());
}

// Gathers the resolved values in one GfxFogParams so that a back end has only EnableFog to
// implement. The mode is passed on as given, without a range check.
void GfxDevice::EnableFogFromProperties(int32_t fogMode, const GlazeKit::FloatValue& start,
                                        const GlazeKit::FloatValue& end, const GlazeKit::FloatValue& density,
                                        const GlazeKit::VectorValue& color, const GlazeKit::PropertySheet* props)
{
  GfxFogParams fog;
  fog.mode = fogMode;
  const Vector4f c = color.Resolve(props);
  std::memcpy(fog.color, c.GetPtr(), sizeof(fog.color));
  fog.start = start.Resolve(props);
  fog.end = end.Resolve(props);
  fog.density = density.Resolve(props);
  EnableFog(fog);
}

// Picks a program class from the text and lets that class's maker build the program. Null means
// failure, but errors is not always filled: the ATI and "!!error" cases only write to the log.
GpuProgram* GfxDevice::CreateGpuProgram(GlazeKit::SubProgram* owner, const char* text, GlazeKit::ShaderErrors& errors)
{
  // The class depends on the renderer that will run the program, so the real device is asked, not
  // whichever device this call came through.
  const GpuProgramChoice choice = ChooseGpuProgramClass(text, GetRealGfxDevice().GetRenderer());
  if (choice.atiFragmentShader)
  {
    LogGpuProgramATIHeader();
    return nullptr;
  }
  if (choice.programClass == kGpuProgramUnrecognized)
  {
    // The null test has to come before strstr, which would read through the pointer. An empty text
    // cannot contain the marker, so it falls to the next case.
    if (text != nullptr && std::strstr(text, "!!error") != nullptr)
      LogString("Shader had programs with errors, disabling subshader");
    else if (text == nullptr || text[0] == '\0')
      errors.AddError("Empty program string", -1, false);
    else
    {
      // At most ten characters, never past the end of a shorter text.
      char message[64];
      // The fixed text takes 33 characters, so with ten shown and the terminator at most 44 of the
      // 64 bytes are used. Raising kUnrecognizedShownChars past 30 would cut the message short.
      std::snprintf(message, sizeof(message), "Unrecognized program string: %.*s ...", kUnrecognizedShownChars, text);
      errors.AddError(message, -1, false);
    }
    return nullptr;
  }
  // A class without a maker also ends in null, with nothing added to errors.
  GpuProgramMaker maker = GetGpuProgramMaker(choice.programClass);
  return maker != nullptr ? maker(owner, text, choice.headerLength, errors) : nullptr;
}

bool GfxDevice::SetRenderTargetsWithFlags(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                          int32_t face, uint32_t)
{
  return SetRenderTargets(count, colors, depth, face);
}

void GfxDevice::DiscardSurfaceContents(RenderSurfaceHandle)
{
}

void GfxDevice::ResolveDepthIntoTexture(RenderSurfaceHandle)
{
}

bool GfxDevice::IsSizeWithinTextureLimit(int32_t width, int32_t height, int32_t, int32_t)
{
  // Unsigned, so a negative size is over every limit.
  const uint32_t limit = uint32_t(GetGraphicsCaps().maxRenderTextureSize);
  // A width of -1 turns into 4294967295 and fails. A size equal to the limit passes, and so does
  // zero.
  return uint32_t(width) <= limit && uint32_t(height) <= limit;
}

void GfxDevice::MarkSurfaceRendered(RenderSurfaceHandle, int32_t, int32_t)
{
}

TextureID GfxDevice::CreateTextureID()
{
  // fetch_add returns the value before the addition, so the first id is 1. Relaxed order is
  // enough, as the ids only have to differ between threads and guard no other data. FreeTextureID
  // does nothing, so ids are not reused.
  return TextureID(gTextureIdCounter.fetch_add(1, std::memory_order_relaxed) + 1);
}

void GfxDevice::FreeTextureID(TextureID)
{
}

// The argument is dropped, so a back end that overrides only BeginFrame handles both ways of
// starting a frame.
void GfxDevice::BeginFrameExplicit(int32_t)
{
  BeginFrame();
}

bool GfxDevice::HandleInvalidState()
{
  return true;
}

void GfxDevice::ResetDynamicResources()
{
}

// The three fence defaults fit together: each fence is 0 and waiting on it returns at once.
uint32_t GfxDevice::InsertCPUFence()
{
  return 0;
}

uint32_t GfxDevice::GetNextCPUFence()
{
  return 0;
}

void GfxDevice::WaitOnCPUFence(uint32_t)
{
}

// Does nothing here, which lets GfxThreadOwnershipScope call it and its counterpart on a device
// that has no notion of ownership.
void GfxDevice::AcquireThreadOwnership()
{
}

void GfxDevice::ReleaseThreadOwnership()
{
}

// Refuses to record, and EndRecording likewise leaves the caller's list pointer untouched, so
// callers must test the result before using a list.
bool GfxDevice::BeginRecording(bool)
{
  return false;
}

bool GfxDevice::EndRecording(GfxDisplayList**)
{
  return false;
}

void GfxDevice::ReservedHook()
{
}

void GfxDevice::SetActiveContext(void*)
{
}

void GfxDevice::ResetFrameStats()
{
  m_Stats.ResetDrawCounters();
}

void GfxDevice::BeginFrameStats()
{
  m_Stats.BeginTiming();
}

void GfxDevice::EndFrameStats()
{
  m_Stats.EndTiming();
}

// There is a single saved slot: a second save overwrites the first, so save and restore pairs
// cannot be nested.
void GfxDevice::SaveFrameStats()
{
  m_SavedStats.CopyDrawStats(m_Stats);
  m_SavedStats.CopyClientStats(m_Stats);
}

// Copies back without clearing the saved values, so restoring twice gives the same counters.
void GfxDevice::RestoreFrameStats()
{
  m_Stats.CopyDrawStats(m_SavedStats);
  m_Stats.CopyClientStats(m_SavedStats);
}

void GfxDevice::SyncFrameStats()
{
}

int32_t GfxDevice::GetCurrentTargetHeight() const
{
  return 0;
}

void GfxDevice::SetCurrentTargetHeight(int32_t)
{
}

void GfxDevice::SetBackBufferHeight(int32_t)
{
}

int32_t GfxDevice::GetDefaultRenderTextureFormat() const
{
  return 0;
}

int32_t GfxDevice::GetDefaultHDRRenderTextureFormat() const
{
  return 2;
}

void* GfxDevice::GetNativeDevicePointer()
{
  return nullptr;
}

// The leading :: selects the free function of the same name; without it the method would call
// itself without end.
void GfxDevice::IssuePluginEvent(int32_t eventId)
{
  ::IssuePluginEvent(eventId);
}

void GfxDevice::MakeMainContextCurrent()
{
}

bool GfxDevice::IsCombineModeSupported(uint32_t)
{
  return true;
}

void GfxDevice::SetTextureCombinersResolved(TextureCombiners*, const GlazeKit::TexEnvData*, const Vector4f*)
{
}

void GfxDevice::SetGpuProgramsResolved(GlazeKit::SubProgram*, GlazeKit::SubProgram*, const uint8_t*, const uint8_t*)
{
}

void GfxDevice::PrepareProgramFogVariant(GlazeKit::SubProgram*, int32_t)
{
}

// --- Vertex buffers and immediate shapes ----------------------------------------

void GfxDevice::DeleteVBO(VBO* vbo)
{
  if (vbo == nullptr)
    return;
  // The list node belongs to the buffer, so it has to leave the list before the buffer is
  // destroyed, or the list would keep a link into freed memory.
  vbo->GetListNode().RemoveFromList();
  BRIMO_DELETE(vbo, kMemRenderer);
}

void GfxDevice::AddVBOToList(VBO* vbo)
{
  // Links the buffer's own node, so nothing is allocated and the list does not own the buffer. The
  // pointer must not be null.
  m_VBOList.push_front(vbo->GetListNode());
}

// Handles the listed buffers and then the shared dynamic one, which is asked for explicitly. The
// device must therefore be able to supply a dynamic buffer.
void GfxDevice::RecreateVBOs()
{
  for (ListNode<VBO>& node : m_VBOList)
    node->Recreate();
  GetDynamicVBO().Recreate();
}

void GfxDevice::ReleaseDynamicVBOBuffers()
{
  for (ListNode<VBO>& node : m_VBOList)
    node->ReleaseDynamicBuffers();
}

namespace
{
struct ShapeCorner
{
  float x, y, z;
};

// Four corners for each of six faces, listed around the rim so that the cross product of a face's
// first two edges points out of the cube. Reversing a row would turn that face inside out. The
// corners reach 1 from the centre, so a size of 2 gives a cube with edges of 4.
const ShapeCorner kCubeCorners[24] = {
  {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}, {1, 1, -1},
  {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1},
  {-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1},
  {1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1},
  {-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1},
  {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {1, 1, 1},
};

// Corners of a dodecahedron of circumradius 1.
const ShapeCorner kDodecahedronCorners[20] = {
  {0.607f, 0.0f, 0.795f}, {0.188f, 0.577f, 0.795f}, {-0.491f, 0.357f, 0.795f}, {-0.491f, -0.357f, 0.795f},
  {0.188f, -0.577f, 0.795f}, {0.982f, 0.0f, 0.188f}, {0.795f, 0.577f, -0.188f}, {0.304f, 0.934f, 0.188f},
  {-0.304f, 0.934f, -0.188f}, {-0.795f, 0.577f, 0.188f}, {-0.982f, 0.0f, -0.188f}, {-0.795f, -0.577f, 0.188f},
  {-0.304f, -0.934f, -0.188f}, {0.304f, -0.934f, 0.188f}, {0.795f, -0.577f, -0.188f}, {0.491f, 0.357f, -0.795f},
  {-0.188f, 0.577f, -0.795f}, {-0.607f, 0.0f, -0.795f}, {-0.188f, -0.577f, -0.795f}, {0.491f, -0.357f, -0.795f},
};

// Indices into kDodecahedronCorners, five to a face in order around its rim. The fan in
// ImmediateShape depends on that order; a shuffled row would give overlapping triangles.
const uint8_t kDodecahedronFaces[12][5] = {
  {0, 1, 2, 3, 4}, {0, 5, 6, 7, 1}, {1, 7, 8, 9, 2}, {2, 9, 10, 11, 3},
  {3, 11, 12, 13, 4}, {4, 13, 14, 5, 0}, {15, 16, 8, 7, 6}, {16, 17, 10, 9, 8},
  {17, 18, 12, 11, 10}, {18, 19, 14, 13, 12}, {19, 15, 6, 5, 14}, {15, 19, 18, 17, 16},
};

// Circumradius over inradius of a regular dodecahedron.
constexpr float kDodecahedronCircumradius = 1.258408f;
}

// Draws a cube for kind 0 or a dodecahedron for kind 1 around the point (x, y, z). In both, the
// flat faces lie at distance size from the centre, so size is half the cube's edge.
void GfxDevice::ImmediateShape(float x, float y, float z, float size, int32_t kind)
{
  // Refused before ImmediateBegin, so an unknown kind does not leave a primitive open.
  if (kind != 0 && kind != 1)
  {
    ErrorString("Unknown ImmediateShape");
    return;
  }
  const auto emit = [&](const ShapeCorner& corner, float scale) {
    ImmediateVertex(x + corner.x * scale, y + corner.y * scale, z + corner.z * scale);
  };
  ImmediateBegin(kind == 0 ? kPrimitiveQuads : kPrimitiveTriangles);
  ImmediateNormal(0.0f, 0.0f, 0.0f);
  if (kind == 0)
  {
    for (const ShapeCorner& corner : kCubeCorners)
      emit(corner, size);
  }
  else
  {
    // Each pentagon is a fan of three triangles from its first corner.
    const float radius = size * kDodecahedronCircumradius;
    // The table's corners lie at distance 1, so they are scaled by the larger radius to bring the
    // faces out to size: a size of 2 puts the corners about 2.517 from the centre.
    for (const uint8_t* face : kDodecahedronFaces)
    {
      // For the face {0, 5, 6, 7, 1} this gives the triangles 0 5 6, 0 6 7 and 0 7 1. Twelve faces
      // make 108 vertices in all.
      for (int32_t triangle = 0; triangle < 3; ++triangle)
      {
        emit(kDodecahedronCorners[face[0]], radius);
        emit(kDodecahedronCorners[face[triangle + 1]], radius);
        emit(kDodecahedronCorners[face[triangle + 2]], radius);
      }
    }
  }
  ImmediateEnd();
}

// --- The current device ------------------------------------------------------

void DestroyGfxDevice()
{
  BRIMO_DELETE(gDevice, kMemRenderer);
  gDevice = nullptr;
  // The capability record describes the device just gone. A device made
  // after it reads some fields before it fills them (the OpenGL context
  // picks its pixel format by them) and never sets others (Direct3D's vertex
  // colour swizzle), so it starts from the defaults, as the first one did.
  GetGraphicsCaps() = GraphicsCaps();
}

bool IsGfxDevice()
{
  return gDevice != nullptr;
}

// There is no null check: call it only while IsGfxDevice is true.
GfxDevice& GetGfxDevice()
{
  return *gDevice;
}

// DestroyGfxDevice later deletes this device, but a device already set is not deleted here, so the
// caller must deal with the old one first. The plug-in table looks up the current device on each
// call and so follows the change.
void SetGfxDevice(GfxDevice* device)
{
  gDevice = device;
  SetPluginDeviceAccess(&kPluginDeviceAccess);
  BindScreenGfxHooks();
}

GfxDevice& GetRealGfxDevice()
{
  return gRealDevice != nullptr ? *gRealDevice : *gDevice;
}

// The calling thread is recorded as the owner, so call it on the thread that will use the device,
// or claim ownership there afterwards with SetRealGfxDeviceThreadOwnership.
void SetRealGfxDevice(GfxDevice* device)
{
  gRealDevice = device;
  gRealDeviceOwner = Thread::GetCurrentThreadID();
}

// Afterwards GetRealGfxDevice answers the current device again. Unlike DestroyGfxDevice, this
// leaves the capability record as it is.
void DestroyRealGfxDevice()
{
  BRIMO_DELETE(gRealDevice, kMemRenderer);
  gRealDevice = nullptr;
}

void SetRealGfxDeviceThreadOwnership()
{
  gRealDeviceOwner = Thread::GetCurrentThreadID();
}

// True only when two separate devices are in use and the one passed is the real one. With a single
// device it is false, even if that device is registered as both.
bool IsRealGfxDeviceBehindClient(const GfxDevice& device)
{
  return gRealDevice == &device && gDevice != &device;
}

void SetGfxThreadingMode(GfxDeviceThreading mode)
{
  gDeviceThreading = mode;
}

GfxDeviceThreading GetGfxThreadingMode()
{
  return gDeviceThreading;
}

GfxThreadOwnershipScope::GfxThreadOwnershipScope() : m_Acquired(false)
{
  // Without a separate real device, or when already on its owner thread, there is nothing to
  // acquire and the destructor will release nothing.
  if (gRealDevice != nullptr && !Thread::EqualsCurrentThreadID(gRealDeviceOwner))
  {
    GetGfxDevice().AcquireThreadOwnership();
    m_Acquired = true;
  }
}

GfxThreadOwnershipScope::~GfxThreadOwnershipScope()
{
  // Goes by what the constructor did instead of comparing threads again, so acquire and release
  // stay paired even if the recorded owner changes inside the scope.
  if (m_Acquired)
    GetGfxDevice().ReleaseThreadOwnership();
}

// Converts an OpenGL-style projection in place, with element (row, column) at column * 4 + row. It
// must run once per matrix, since a second pass would squeeze the depth range again. With OpenGL
// conventions the matrix stays as it is, and invertY is ignored.
void CalculateDeviceProjectionMatrix(float matrix[16], bool usesOpenGLTextureCoords, bool invertY)
{
  if (usesOpenGLTextureCoords)
    return;
  // Negating row 1 flips the sign of the projected y and leaves x, depth and w alone.
  if (invertY)
    for (int32_t column = 0; column < 4; ++column)
      matrix[column * 4 + 1] = -matrix[column * 4 + 1];
  // Row 2 becomes the average of the depth and w rows, which maps depth from -w..w to 0..w. With w
  // = 1, a depth of -1 becomes 0, 0 becomes 0.5 and 1 stays 1.
  for (int32_t column = 0; column < 4; ++column)
    matrix[column * 4 + 2] = 0.5f * matrix[column * 4 + 3] + 0.5f * matrix[column * 4 + 2];
}
