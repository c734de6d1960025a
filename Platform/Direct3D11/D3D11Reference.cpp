// The recording Direct3D 11 device: the DXGI chain answered from the adapter
// profile, resources with real buffer memory, and a call log per device.
#include "Platform/Direct3D11/D3D11Reference.h"
#include "Platform/Win32/CallText.h"
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace
{
// --- Profiles and process-wide controls
constexpr D3D11AdapterProfile kProfiles[] = {
    {"hardware-11-0", "Brimo Reference Adapter 11", 0x10DE, 0x0DC4, 1024, D3D_FEATURE_LEVEL_11_0},
    {"hardware-10-1", "Brimo Reference Adapter 10.1", 0x1002, 0x9501, 512, D3D_FEATURE_LEVEL_10_1},
    {"hardware-10-0", "Brimo Reference Adapter 10", 0x10DE, 0x0400, 256, D3D_FEATURE_LEVEL_10_0},
    {"hardware-9-3", "Brimo Reference Adapter 9.3", 0x8086, 0x2A42, 128, D3D_FEATURE_LEVEL_9_3},
    {"hardware-9-2", "Brimo Reference Adapter 9.2", 0x1039, 0x0330, 64, D3D_FEATURE_LEVEL_9_2},
    {"hardware-9-1", "Brimo Reference Adapter 9.1", 0x5333, 0x8D04, 32, D3D_FEATURE_LEVEL_9_1},
};

// Process-wide settings shared by every device, guarded by one mutex. The defaults are the first
// profile, no scripted failure and messages to stderr.
struct Controls
{
  std::mutex mutex;
  size_t profile = 0;
  // Name of the one entry point that is made to fail; empty means none. It stays in force until
  // replaced, so each call of that method fails, not just the next one.
  std::string failing;
  D3D11LogSink sink = nullptr;
  void* sinkUser = nullptr;
  // Null while no log file was asked for or the file could not be opened; writers test it under
  // the mutex.
  FILE* callLog = nullptr;
  bool environmentRead = false;
};

// The function-local static is built on first use, so callers running during static initialisation
// elsewhere still find it constructed, and C++ makes that first construction thread-safe.
Controls& GetControls()
{
  static Controls controls;
  return controls;
}

// The caller must already hold controls.mutex. An unknown name returns false and leaves the
// current profile selected.
bool SelectProfile(Controls& controls, const std::string& name)
{
  for (size_t i = 0; i < std::size(kProfiles); ++i)
    if (name == kProfiles[i].name)
    {
      controls.profile = i;
      return true;
    }
  return false;
}

// The sink runs while the mutex is held. It must not call back into anything that locks the
// controls, such as SetD3D11LogSink or a recorded device method, because std::mutex is not
// recursive and the thread would deadlock.
void LogLine(const std::string& line)
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  if (controls.sink != nullptr)
    controls.sink(line.c_str(), controls.sinkUser);
  else
    std::fprintf(stderr, "%s\n", line.c_str());
}

// Compares the whole method name, so "Create" does not match "CreateBuffer".
bool Fails(const char* method)
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  return !controls.failing.empty() && controls.failing == method;
}

// Runs at the start of D3D11CreateDevice. Variables that are set replace what the setters chose
// before the first device was created; setter calls made after that win, since the flag stops a
// second read.
void ReadEnvironmentOnce()
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  if (controls.environmentRead)
    return;
  controls.environmentRead = true;
  // Written straight to stderr: LogLine would lock the mutex this function already holds. An
  // unknown name keeps the profile chosen so far.
  if (const char* name = std::getenv("BRIMO_D3D11_PROFILE"); name != nullptr && !SelectProfile(controls, name))
    std::fprintf(stderr, "d3d11: unknown adapter profile '%s', keeping '%s'\n", name,
                 kProfiles[controls.profile].name);
  if (const char* method = std::getenv("BRIMO_D3D11_FAIL"))
    controls.failing = method;
  // Opening with "w" empties a file left by an earlier run. If the open fails the pointer stays
  // null and file logging is simply off.
  if (const char* path = std::getenv("BRIMO_D3D11_CALL_LOG"))
    controls.callLog = std::fopen(path, "w");
}

using calltext::ArgText;
using calltext::CallText;
using calltext::Identified;
using calltext::JoinArgs;

// What a device shares with every object made from it: objects may outlive
// the device while a caller still holds them.
struct Recorder
{
  // 1,048,576 calls. On reaching it, Record drops the older half, 524,288 entries, before adding
  // the new one; cutting in halves keeps the cost of shifting the vector rare.
  static constexpr size_t kMaxKeptCalls = size_t(1) << 20;
  // These members have no lock of their own; only the log file and the other controls do. A
  // device, its context and their objects therefore belong to one thread at a time.
  std::vector<D3D11Call> calls;
  // Ids start at 1 and count up per recorder, so the same sequence of calls yields the same ids in
  // every run.
  uint32_t nextId = 1;
  uint32_t presents = 0;

  // Returns the result it was given, so a method can record and answer in a single return
  // statement.
  HRESULT Record(std::string text, HRESULT result)
  {
    Controls& controls = GetControls();
    {
      // The lock covers just the file write. It is released before the vector is touched, which
      // belongs to this recorder alone.
      std::lock_guard<std::mutex> lock(controls.mutex);
      // A failed call is marked with " !" at the end of its line, which makes failures easy to
      // search for.
      if (controls.callLog != nullptr)
        std::fprintf(controls.callLog, "%s%s\n", text.c_str(), SUCCEEDED(result) ? "" : " !");
    }
    // A long run keeps the newest calls only.
    if (calls.size() >= kMaxKeptCalls)
      calls.erase(calls.begin(), calls.begin() + std::ptrdiff_t(calls.size() / 2));
    calls.push_back({std::move(text), result});
    return result;
  }
  // For calls that break a rule of the interface: the reason goes to the message sink, and the
  // call is still recorded with its failing result.
  HRESULT Refuse(std::string text, const std::string& reason, HRESULT result = E_INVALIDARG)
  {
    // The message has to be built first, because the next line moves text away.
    LogLine("d3d11: " + text + " refused: " + reason);
    return Record(std::move(text), result);
  }
  // A scripted failure of the named entry point, recorded like any answer.
  bool Injected(const char* method, const std::string& text, HRESULT* result)
  {
    // False means no failure is scripted and the caller carries on. When true, the result is
    // E_FAIL and the caller must return it; unlike Refuse, no message is logged.
    if (!Fails(method))
      return false;
    *result = Record(text, E_FAIL);
    return true;
  }
};
// Every object holds a share, so the recorder goes away with the last object rather than with the
// device.
typedef std::shared_ptr<Recorder> RecorderPtr;

template <typename Interface>
class Object : public Interface, public Identified
{
public:
  // The id is taken at construction, so ids follow creation order across all kinds of object,
  // including DXGI ones.
  explicit Object(RecorderPtr recorder) : m_Recorder(std::move(recorder)) { m_Id = m_Recorder->nextId++; }
  ULONG AddRef() override { return ++m_Count; }
  ULONG Release() override
  {
    // The new count is kept in a local because the object's members are gone after delete. The
    // atomic decrement lets exactly one caller see zero.
    ULONG left = --m_Count;
    if (left == 0)
      delete this;
    return left;
  }

protected:
  RecorderPtr m_Recorder;
  // Starts at 1: that first reference belongs to whoever created the object, so handing out a new
  // object needs no AddRef.
  std::atomic<ULONG> m_Count{1};
};

// A held reference for bindings and parents.
template <typename T>
class Ref
{
public:
  // Copying is disabled because a copied pointer would be released twice. The owner starts empty,
  // and null is a valid value throughout.
  Ref() = default;
  explicit Ref(T* object) { Reset(object); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(nullptr); }
  void Reset(T* object)
  {
    // The new object is retained before the old one is released. When both are the same object
    // with a count of 1, the count goes 1, 2, 1; the other order would delete it in between.
    if (object != nullptr)
      object->AddRef();
    if (m_Object != nullptr)
      m_Object->Release();
    m_Object = object;
  }
  // Lends the pointer without adding a reference, so it is good only while this holder keeps it.
  T* Get() const { return m_Object; }

private:
  T* m_Object = nullptr;
};

// --- Resources and state objects
class Buffer : public Object<ID3D11Buffer>
{
public:
  // The memory is allocated at full size and zero-filled. CreateBuffer checks the size with
  // BufferRefusal first, so ByteWidth is between 1 byte and 128 MB here.
  Buffer(RecorderPtr recorder, const D3D11_BUFFER_DESC& desc) : Object(std::move(recorder)), m_Desc(desc), m_Bytes(desc.ByteWidth) {}
  void GetDesc(D3D11_BUFFER_DESC* desc) override { *desc = m_Desc; }
  D3D11_BUFFER_DESC m_Desc;
  std::vector<uint8_t> m_Bytes;
  // Set between Map and Unmap; a second Map and any copy from or to the buffer are refused
  // meanwhile.
  bool m_Mapped = false;
};

// Keeps the description alone and no pixels. That is enough for views to check the bind flags, and
// it is why CreateTexture2D does not read its initial data.
class Texture2D : public Object<ID3D11Texture2D>
{
public:
  Texture2D(RecorderPtr recorder, const D3D11_TEXTURE2D_DESC& desc) : Object(std::move(recorder)), m_Desc(desc) {}
  void GetDesc(D3D11_TEXTURE2D_DESC* desc) override { *desc = m_Desc; }
  D3D11_TEXTURE2D_DESC m_Desc;
};

template <typename Interface>
class View : public Object<Interface>
{
public:
  // Holds a reference to the resource, so a texture stays alive as long as a view of it does, even
  // after the caller released the texture.
  View(RecorderPtr recorder, ID3D11Resource* resource) : Object<Interface>(std::move(recorder)), m_Resource(resource) {}
  Ref<ID3D11Resource> m_Resource;
};

template <typename Interface, typename Desc>
class StateObject : public Object<Interface>
{
public:
  // The description is copied, so the caller may reuse or discard its own record afterwards.
  StateObject(RecorderPtr recorder, const Desc& desc) : Object<Interface>(std::move(recorder)), m_Desc(desc) {}
  Desc m_Desc;
};

template <typename Interface>
class Shader : public Object<Interface>
{
public:
  // Copies the byte code, so the caller's buffer may be freed. MakeShader has already ruled out
  // null code and zero length.
  Shader(RecorderPtr recorder, const void* code, size_t length)
      : Object<Interface>(std::move(recorder)),
        m_Code(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + length)
  {
  }
  std::vector<uint8_t> m_Code;
};

// Stores no elements. The context needs only to know that some layout is bound, and the elements
// are preserved in the text of the creation call.
class InputLayout : public Object<ID3D11InputLayout>
{
public:
  using Object::Object;
};

// The vertex element formats CreateInputLayout accepts; a new vertex format must be added here or
// its layouts are refused.
bool IsVertexFormat(DXGI_FORMAT format)
{
  return format == DXGI_FORMAT_R32G32B32A32_FLOAT || format == DXGI_FORMAT_R32G32B32_FLOAT ||
         format == DXGI_FORMAT_R32G32_FLOAT || format == DXGI_FORMAT_R8G8B8A8_UNORM;
}

// --- Immediate context
class DeviceContext : public Object<ID3D11DeviceContext>
{
public:
  using Object::Object;

  // The colour is read for the log text before the view is checked, so it must point to four
  // floats even when the view is null.
  void ClearRenderTargetView(ID3D11RenderTargetView* view, const float color[4]) override
  {
    std::string text = CallText("ClearRenderTargetView", view, color[0], color[1], color[2], color[3]);
    if (view == nullptr)
      m_Recorder->Refuse(text, "no view");
    else
      m_Recorder->Record(text, S_OK);
  }
  void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, float depth, uint8_t stencil) override
  {
    std::string text = CallText("ClearDepthStencilView", view, flags, depth, uint32_t(stencil));
    // The mask leaves bits other than depth and stencil: 0x3 gives 0 and passes, 0x4 gives 4 and
    // is refused. Flags of 0 pass too.
    if (view == nullptr || (flags & ~(D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL)) != 0)
      m_Recorder->Refuse(text, "no view or unknown clear flags");
    else
      m_Recorder->Record(text, S_OK);
  }
  void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views, ID3D11DepthStencilView* depth) override
  {
    std::string text = "OMSetRenderTargets(" + std::to_string(count);
    // The loop stops at 8 entries, so an oversized count does not read far past the caller's array
    // before the call is refused.
    for (UINT i = 0; i < count && views != nullptr && i < 8; ++i)
      text += ", " + ArgText(views[i]);
    text += ", " + ArgText(depth) + ")";
    if (count > 8 || (count > 0 && views == nullptr))
      m_Recorder->Refuse(text, "more than 8 targets or no view array");
    else
      m_Recorder->Record(text, S_OK);
  }
  // The blend factor is left out of the recorded text, so two calls that differ in it alone look
  // the same in the log.
  void OMSetBlendState(ID3D11BlendState* state, const float factor[4], UINT sampleMask) override
  {
    (void)factor;
    m_Recorder->Record(CallText("OMSetBlendState", state, sampleMask), S_OK);
  }
  void OMSetDepthStencilState(ID3D11DepthStencilState* state, UINT stencilRef) override
  {
    m_Recorder->Record(CallText("OMSetDepthStencilState", state, stencilRef), S_OK);
  }
  void RSSetState(ID3D11RasterizerState* state) override { m_Recorder->Record(CallText("RSSetState", state), S_OK); }
  void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override
  {
    std::string text = "RSSetViewports(" + std::to_string(count);
    for (UINT i = 0; i < count && viewports != nullptr && i < 16; ++i)
      text += ", " + JoinArgs(viewports[i].TopLeftX, viewports[i].TopLeftY, viewports[i].Width,
                              viewports[i].Height, viewports[i].MinDepth, viewports[i].MaxDepth);
    // The conditional binds more loosely than ||, so the whole test picks the result. A bad call
    // goes through Record directly: it is marked as failed in the log but produces no message.
    m_Recorder->Record(text + ")", count > 16 || (count > 0 && viewports == nullptr) ? E_INVALIDARG : S_OK);
  }
  void VSSetShader(ID3D11VertexShader* shader, ID3D11ClassInstance* const*, UINT) override
  {
    // Kept because DrawIndexed checks it; a null shader unbinds.
    m_VertexShader.Reset(shader);
    m_Recorder->Record(CallText("VSSetShader", shader), S_OK);
  }
  // Recorded but not kept, so a draw without a pixel shader is accepted, as in depth-only passes.
  void PSSetShader(ID3D11PixelShader* shader, ID3D11ClassInstance* const*, UINT) override
  {
    m_Recorder->Record(CallText("PSSetShader", shader), S_OK);
  }
  void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override
  {
    std::string text = "VSSetConstantBuffers(" + std::to_string(startSlot) + ", " + std::to_string(count);
    // There are 14 slots. Testing startSlot first keeps the unsigned 14 - startSlot from wrapping:
    // slot 13 with count 1 passes, with count 2 it is refused, and slot 15 fails before the
    // subtraction.
    bool valid = buffers != nullptr && startSlot < 14 && count <= 14 - startSlot;
    for (UINT i = 0; valid && i < count; ++i)
    {
      const Buffer* buffer = dynamic_cast<const Buffer*>(buffers[i]);
      // A null entry is valid and unbinds its slot; any other must be a buffer from this library
      // created with the constant buffer flag.
      valid = buffers[i] == nullptr || (buffer != nullptr && (buffer->m_Desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER));
      // Appended even when the entry was just found invalid. The loop then ends, so the last
      // buffer named in the refused call is the offending one.
      text += ", " + ArgText(buffers[i]);
    }
    if (valid)
      m_Recorder->Record(text + ")", S_OK);
    else
      m_Recorder->Refuse(text + ")", "slot out of range or not a constant buffer");
  }
  void IASetInputLayout(ID3D11InputLayout* layout) override
  {
    m_Layout.Reset(layout);
    m_Recorder->Record(CallText("IASetInputLayout", layout), S_OK);
  }
  void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers, const UINT* strides,
                          const UINT* offsets) override
  {
    std::string text = "IASetVertexBuffers(" + std::to_string(startSlot) + ", " + std::to_string(count);
    // The same wrap-free range test over 16 slots; it must pass before the loop reads the arrays.
    bool valid = buffers != nullptr && strides != nullptr && offsets != nullptr && startSlot < 16 &&
                 count <= 16 - startSlot;
    for (UINT i = 0; valid && i < count; ++i)
      text += ", " + JoinArgs(static_cast<IUnknown*>(buffers[i]), strides[i], offsets[i]);
    if (!valid)
    {
      m_Recorder->Refuse(text + ")", "slot out of range or missing arrays");
      return;
    }
    // Only slot 0 is remembered, which is all DrawIndexed looks at. The count test matters because
    // a valid call with count 0 may have no entry to read.
    if (startSlot == 0 && count > 0)
      m_VertexBuffer.Reset(buffers[0]);
    m_Recorder->Record(text + ")", S_OK);
  }
  void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override
  {
    std::string text = CallText("IASetIndexBuffer", buffer, format, offset);
    // DrawIndexed counts two bytes per index, so other formats are turned away here. A null buffer
    // passes with any format, as that call unbinds. A refused call leaves the previous binding in
    // place.
    if (buffer != nullptr && format != DXGI_FORMAT_R16_UINT)
    {
      m_Recorder->Refuse(text, "index format other than 16-bit");
      return;
    }
    m_IndexBuffer.Reset(buffer);
    m_Recorder->Record(text, S_OK);
  }
  void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override
  {
    m_Recorder->Record(CallText("IASetPrimitiveTopology", topology), S_OK);
  }
  // Checks the state gathered by the earlier binding calls, so those must come first: vertex
  // shader, layout, vertex buffer in slot 0 and index buffer. baseVertex is only recorded.
  void DrawIndexed(UINT indexCount, UINT startIndex, int32_t baseVertex) override
  {
    std::string text = CallText("DrawIndexed", indexCount, startIndex, baseVertex);
    const Buffer* indices = dynamic_cast<const Buffer*>(m_IndexBuffer.Get());
    // The index range is computed in 64 bits so that a large start plus count cannot wrap. With a
    // 12-byte buffer of six indices, start 3 and count 3 need 12 bytes and pass; start 4 and count
    // 3 need 14 and are refused.
    if (m_VertexShader.Get() == nullptr || m_Layout.Get() == nullptr || m_VertexBuffer.Get() == nullptr ||
        indices == nullptr)
      m_Recorder->Refuse(text, "vertex shader, input layout, vertex buffer or index buffer unbound");
    else if ((uint64_t(startIndex) + indexCount) * 2 > indices->m_Bytes.size())
      m_Recorder->Refuse(text, "indices past the end of the index buffer");
    else
      m_Recorder->Record(text, S_OK);
  }
  // Works on buffers with subresource 0. On refusal the caller's record is left untouched, so the
  // result must be checked before pData is used.
  HRESULT Map(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
              D3D11_MAPPED_SUBRESOURCE* mapped) override
  {
    std::string text = CallText("Map", resource, subresource, type, flags);
    Buffer* buffer = dynamic_cast<Buffer*>(resource);
    if (buffer == nullptr || mapped == nullptr || subresource != 0)
      return m_Recorder->Refuse(text, "not a buffer of this device");
    if (buffer->m_Mapped)
      return m_Recorder->Refuse(text, "already mapped");
    const D3D11_BUFFER_DESC& desc = buffer->m_Desc;
    // A discard map needs a dynamic buffer with CPU write access. Other map types need a staging
    // buffer, where a read or write map also requires the matching CPU access flag.
    bool allowed = type == D3D11_MAP_WRITE_DISCARD
                       ? desc.Usage == D3D11_USAGE_DYNAMIC && (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)
                       : desc.Usage == D3D11_USAGE_STAGING &&
                             (type != D3D11_MAP_WRITE || (desc.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)) &&
                             (type != D3D11_MAP_READ || (desc.CPUAccessFlags & D3D11_CPU_ACCESS_READ));
    if (!allowed)
      return m_Recorder->Refuse(text, "map type does not fit the usage and CPU access");
    buffer->m_Mapped = true;
    // Points straight into the buffer's own memory, so writes take effect at once and Unmap has
    // nothing to copy back. A discard map does not clear the old bytes.
    mapped->pData = buffer->m_Bytes.data();
    // A buffer is a single row, so both pitches are its full size.
    mapped->RowPitch = desc.ByteWidth;
    mapped->DepthPitch = desc.ByteWidth;
    return m_Recorder->Record(text, S_OK);
  }
  void Unmap(ID3D11Resource* resource, UINT subresource) override
  {
    std::string text = CallText("Unmap", resource, subresource);
    Buffer* buffer = dynamic_cast<Buffer*>(resource);
    // An Unmap without a matching Map is refused, which exposes unbalanced pairs in the caller.
    if (buffer == nullptr || !buffer->m_Mapped)
    {
      m_Recorder->Refuse(text, "not mapped");
      return;
    }
    buffer->m_Mapped = false;
    m_Recorder->Record(text, S_OK);
  }
  void CopyResource(ID3D11Resource* destination, ID3D11Resource* source) override
  {
    std::string text = CallText("CopyResource", destination, source);
    Buffer* to = dynamic_cast<Buffer*>(destination);
    const Buffer* from = dynamic_cast<const Buffer*>(source);
    // Both must be different buffers of equal size, neither mapped, and the target must not be
    // immutable. Textures fail the cast and are refused too.
    if (to == nullptr || from == nullptr || to == from || to->m_Bytes.size() != from->m_Bytes.size() ||
        to->m_Mapped || from->m_Mapped || to->m_Desc.Usage == D3D11_USAGE_IMMUTABLE)
    {
      m_Recorder->Refuse(text, "buffers differ in size, are mapped, immutable or not of this device");
      return;
    }
    // The copy completes before the call returns, so a staging buffer mapped next already holds
    // the data.
    to->m_Bytes = from->m_Bytes;
    m_Recorder->Record(text, S_OK);
  }

private:
  // Bindings own references, so a bound object survives its caller's Release until it is replaced,
  // unbound or the context is destroyed.
  Ref<ID3D11VertexShader> m_VertexShader;
  Ref<ID3D11InputLayout> m_Layout;
  Ref<ID3D11Buffer> m_VertexBuffer;
  Ref<ID3D11Buffer> m_IndexBuffer;
};

// --- DXGI
class SwapChain : public Object<IDXGISwapChain>
{
public:
  SwapChain(RecorderPtr recorder, const DXGI_SWAP_CHAIN_DESC& desc) : Object(std::move(recorder))
  {
    // Fields not set below stay zero, which makes the usage default with no CPU access.
    D3D11_TEXTURE2D_DESC buffer = {};
    buffer.Width = desc.BufferDesc.Width;
    buffer.Height = desc.BufferDesc.Height;
    buffer.MipLevels = 1;
    buffer.ArraySize = 1;
    buffer.Format = desc.BufferDesc.Format;
    buffer.SampleDesc = desc.SampleDesc;
    // Without this flag CreateRenderTargetView would refuse the back buffer.
    buffer.BindFlags = D3D11_BIND_RENDER_TARGET;
    // Built directly instead of through CreateTexture2D, so no creation call is recorded. It takes
    // the id right after the swap chain's own.
    m_BackBuffer = new Texture2D(m_Recorder, buffer);
  }
  // Gives up the chain's own reference; the texture lives on while a caller or a view still holds
  // it.
  ~SwapChain() override { m_BackBuffer->Release(); }
  HRESULT GetParent(REFIID, void** parent) override
  {
    // The result is cleared before refusing, so a caller that ignores the error does not use a
    // stale pointer.
    if (parent != nullptr)
      *parent = nullptr;
    return m_Recorder->Refuse("SwapChain::GetParent()", "not answered here", E_NOINTERFACE);
  }
  HRESULT Present(UINT syncInterval, UINT flags) override
  {
    ++m_Recorder->presents;
    // Record locks and unlocks the controls itself, so it has to finish before the lock below is
    // taken; the other order would deadlock.
    HRESULT result = m_Recorder->Record(CallText("Present", syncInterval, flags), S_OK);
    Controls& controls = GetControls();
    std::lock_guard<std::mutex> lock(controls.mutex);
    // Flushing once per frame keeps the log file complete up to the last present if the process
    // dies, without paying for a flush on each call.
    if (controls.callLog != nullptr)
      std::fflush(controls.callLog);
    return result;
  }
  HRESULT GetBuffer(UINT index, REFIID iid, void** surface) override
  {
    std::string text = CallText("GetBuffer", index);
    // Buffer 0 is the same texture for the life of the chain; presenting does not rotate it,
    // whatever BufferCount says.
    if (surface == nullptr || index != 0 || !(iid == IID_ID3D11Texture2D))
      return m_Recorder->Refuse(text, "only buffer 0 as a texture");
    // This reference belongs to the caller, who must release it.
    m_BackBuffer->AddRef();
    *surface = static_cast<ID3D11Texture2D*>(m_BackBuffer);
    return m_Recorder->Record(text, S_OK);
  }

private:
  Texture2D* m_BackBuffer = nullptr;
};

class Factory : public Object<IDXGIFactory>
{
public:
  using Object::Object;
  HRESULT GetParent(REFIID, void** parent) override
  {
    if (parent != nullptr)
      *parent = nullptr;
    return m_Recorder->Refuse("Factory::GetParent()", "not answered here", E_NOINTERFACE);
  }
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** swapChain) override
  {
    if (swapChain == nullptr || desc == nullptr)
      return m_Recorder->Refuse("CreateSwapChain()", "no description or result");
    *swapChain = nullptr;
    const DXGI_MODE_DESC& mode = desc->BufferDesc;
    // The text is built before the checks, so scripted failures and refusals are recorded with the
    // same arguments as a success.
    std::string text = CallText("CreateSwapChain", device, mode.Width, mode.Height, mode.RefreshRate.Numerator,
                                mode.RefreshRate.Denominator, mode.Format, desc->SampleDesc.Count,
                                desc->BufferCount, desc->Windowed, desc->SwapEffect);
    HRESULT injected;
    // Runs ahead of the argument checks, so a scripted failure wins over a refusal.
    if (m_Recorder->Injected("CreateSwapChain", text, &injected))
      return injected;
    // Accepts one-sample RGBA8 chains from 1 to 16384 pixels a side. The device is checked for
    // null and otherwise only named in the log.
    if (device == nullptr || mode.Width == 0 || mode.Height == 0 || mode.Width > 16384 || mode.Height > 16384 ||
        desc->BufferCount == 0 || desc->SampleDesc.Count != 1 || mode.Format != DXGI_FORMAT_R8G8B8A8_UNORM)
      return m_Recorder->Refuse(text, "no device, size out of range, multisampled or unknown format",
                                DXGI_ERROR_INVALID_CALL);
    *swapChain = new SwapChain(m_Recorder, *desc);
    return m_Recorder->Record(text, S_OK);
  }
};

class Adapter : public Object<IDXGIAdapter>
{
public:
  // Takes a copy of the profile, so selecting another one later does not change an adapter already
  // handed out.
  Adapter(RecorderPtr recorder, const D3D11AdapterProfile& profile) : Object(std::move(recorder)), m_Profile(profile) {}
  HRESULT GetParent(REFIID iid, void** parent) override
  {
    std::string text = "Adapter::GetParent()";
    if (parent == nullptr)
      return m_Recorder->Refuse(text, "no result");
    *parent = nullptr;
    HRESULT injected;
    if (m_Recorder->Injected("GetParent", text, &injected))
      return injected;
    // Each successful call makes a new factory with its own id and reference, so two requests do
    // not return the same pointer.
    if (!(iid == IID_IDXGIFactory))
      return m_Recorder->Refuse(text, "only the factory is answered", E_NOINTERFACE);
    *parent = static_cast<IDXGIFactory*>(new Factory(m_Recorder));
    return m_Recorder->Record(text, S_OK);
  }
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) override
  {
    if (desc == nullptr)
      return m_Recorder->Refuse("GetDesc()", "no record");
    // Zeroing first supplies the terminating zero of the name and leaves fields the profile does
    // not cover, such as SubSysId, at 0.
    std::memset(desc, 0, sizeof(*desc));
    // The profile descriptions are ASCII.
    for (size_t i = 0; m_Profile.description[i] != 0 && i + 1 < std::size(desc->Description); ++i)
      desc->Description[i] = static_cast<char16_t>(m_Profile.description[i]);
    desc->VendorId = m_Profile.vendorId;
    desc->DeviceId = m_Profile.deviceId;
    // Megabytes to bytes: 1024 << 20 is 1,073,741,824. Widening to size_t before the shift keeps
    // 4096 MB and more from overflowing 32 bits where size_t is 64 bits wide.
    desc->DedicatedVideoMemory = size_t(m_Profile.videoMemoryMB) << 20;
    return m_Recorder->Record("GetDesc()", S_OK);
  }

private:
  D3D11AdapterProfile m_Profile;
};

class DxgiDevice : public Object<IDXGIDevice>
{
public:
  // A separate object with its own reference count; it shares the device's recorder but holds no
  // reference to the device.
  DxgiDevice(RecorderPtr recorder, const D3D11AdapterProfile& profile) : Object(std::move(recorder)), m_Profile(profile) {}
  HRESULT GetParent(REFIID, void** parent) override
  {
    if (parent != nullptr)
      *parent = nullptr;
    return m_Recorder->Refuse("DxgiDevice::GetParent()", "not answered here", E_NOINTERFACE);
  }
  HRESULT GetAdapter(IDXGIAdapter** adapter) override
  {
    if (adapter == nullptr)
      return m_Recorder->Refuse("GetAdapter()", "no result");
    *adapter = nullptr;
    HRESULT injected;
    // The result is already null at this point, so a scripted failure leaves the caller with no
    // adapter.
    if (m_Recorder->Injected("GetAdapter", "GetAdapter()", &injected))
      return injected;
    *adapter = new Adapter(m_Recorder, m_Profile);
    return m_Recorder->Record("GetAdapter()", S_OK);
  }

private:
  D3D11AdapterProfile m_Profile;
};

// --- Device
class Device : public Object<ID3D11Device>, public D3D11Recording
{
public:
  // The profile passed in carries the feature level settled at creation, not necessarily the
  // adapter's highest.
  Device(RecorderPtr recorder, const D3D11AdapterProfile& profile) : Object(std::move(recorder)), m_Profile(profile) {}

  // A reference to the live list: any later recorded call can grow or trim it, so iterators and
  // element references do not survive further calls.
  const std::vector<D3D11Call>& GetCalls() const override { return m_Recorder->calls; }
  // Ids and the present count go on from where they were.
  void ClearCalls() override { m_Recorder->calls.clear(); }
  // Returns a copy of the current contents. Since buffers of zero bytes are refused at creation,
  // an empty result means null or a buffer of another implementation.
  std::vector<uint8_t> GetBufferBytes(ID3D11Buffer* buffer) const override
  {
    const Buffer* ours = dynamic_cast<const Buffer*>(buffer);
    return ours != nullptr ? ours->m_Bytes : std::vector<uint8_t>();
  }
  uint32_t GetPresentCount() const override { return m_Recorder->presents; }

  HRESULT QueryInterface(REFIID iid, void** object) override
  {
    if (object == nullptr)
      return m_Recorder->Refuse("QueryInterface()", "no result");
    *object = nullptr;
    HRESULT injected;
    if (m_Recorder->Injected("QueryInterface", "QueryInterface()", &injected))
      return injected;
    // The DXGI device is the one interface answered, and each request makes a new one.
    if (!(iid == IID_IDXGIDevice))
      return m_Recorder->Refuse("QueryInterface()", "only the DXGI device is answered", E_NOINTERFACE);
    *object = static_cast<IDXGIDevice*>(new DxgiDevice(m_Recorder, m_Profile));
    return m_Recorder->Record("QueryInterface(IDXGIDevice)", S_OK);
  }
  // Not recorded, so asking for the level leaves no trace in the call list.
  D3D_FEATURE_LEVEL GetFeatureLevel() override { return m_Profile.featureLevel; }

  HRESULT CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* initial,
                       ID3D11Buffer** buffer) override
  {
    if (desc == nullptr || buffer == nullptr)
      return m_Recorder->Refuse("CreateBuffer()", "no description or result");
    *buffer = nullptr;
    std::string text = CallText("CreateBuffer", desc->ByteWidth, desc->Usage, desc->BindFlags, desc->CPUAccessFlags);
    HRESULT injected;
    if (m_Recorder->Injected("CreateBuffer", text, &injected))
      return injected;
    // A null reason means the description is acceptable. This has to come before the allocation,
    // whose size is taken from the description.
    if (const char* reason = BufferRefusal(*desc, initial))
      return m_Recorder->Refuse(text, reason);
    Buffer* made = new Buffer(m_Recorder, *desc);
    // Reads ByteWidth bytes, so the caller's data must be at least that long. Without data the
    // buffer stays zero-filled.
    if (initial != nullptr && initial->pSysMem != nullptr)
      std::memcpy(made->m_Bytes.data(), initial->pSysMem, desc->ByteWidth);
    *buffer = made;
    // The new object's id is appended to a success, which ties later calls that name the id to
    // this creation; failed calls carry none.
    return m_Recorder->Record(text + " -> " + ArgText(*buffer), S_OK);
  }

  HRESULT CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA*,
                          ID3D11Texture2D** texture) override
  {
    if (desc == nullptr || texture == nullptr)
      return m_Recorder->Refuse("CreateTexture2D()", "no description or result");
    *texture = nullptr;
    std::string text = CallText("CreateTexture2D", desc->Width, desc->Height, desc->MipLevels, desc->ArraySize,
                                desc->Format, desc->SampleDesc.Count, desc->Usage, desc->BindFlags);
    HRESULT injected;
    if (m_Recorder->Injected("CreateTexture2D", text, &injected))
      return injected;
    // Each side must lie between 1 and 16384. MipLevels is not limited here, only recorded.
    if (desc->Width == 0 || desc->Height == 0 || desc->Width > 16384 || desc->Height > 16384 ||
        desc->ArraySize == 0 || desc->SampleDesc.Count == 0 || desc->Format == DXGI_FORMAT_UNKNOWN)
      return m_Recorder->Refuse(text, "size, array size, samples or format out of range");
    *texture = new Texture2D(m_Recorder, *desc);
    return m_Recorder->Record(text + " -> " + ArgText(*texture), S_OK);
  }

  HRESULT CreateRenderTargetView(ID3D11Resource* resource, const void*, ID3D11RenderTargetView** view) override
  {
    // The view description is ignored, so the view stands for the whole resource.
    return MakeView("CreateRenderTargetView", resource, D3D11_BIND_RENDER_TARGET, view);
  }
  HRESULT CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** view) override
  {
    if (desc != nullptr && desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D)
    {
      // MakeView, which normally clears the result, is not reached on this path.
      if (view != nullptr)
        *view = nullptr;
      return m_Recorder->Refuse(CallText("CreateDepthStencilView", resource), "only two-dimensional views");
    }
    return MakeView("CreateDepthStencilView", resource, D3D11_BIND_DEPTH_STENCIL, view);
  }

  HRESULT CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) override
  {
    // With a null pointer the compiler cannot deduce the description type, so both template
    // arguments are spelled out. MakeState then refuses the call.
    if (desc == nullptr)
      return MakeState<ID3D11BlendState, D3D11_BLEND_DESC>("CreateBlendState()", nullptr, state);
    // The text shows target 0 alone, while the state object keeps the full description.
    const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[0];
    return MakeState<ID3D11BlendState>(CallText("CreateBlendState", t.BlendEnable, t.SrcBlend, t.DestBlend, t.BlendOp,
                                                t.SrcBlendAlpha, t.DestBlendAlpha, t.BlendOpAlpha,
                                                uint32_t(t.RenderTargetWriteMask)),
                                       desc, state);
  }
  HRESULT CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc, ID3D11DepthStencilState** state) override
  {
    if (desc == nullptr)
      return MakeState<ID3D11DepthStencilState, D3D11_DEPTH_STENCIL_DESC>("CreateDepthStencilState()", nullptr, state);
    // The stencil masks and operations are not in the text; they are kept in the stored
    // description.
    return MakeState<ID3D11DepthStencilState>(
        CallText("CreateDepthStencilState", desc->DepthEnable, desc->DepthWriteMask, desc->DepthFunc,
                 desc->StencilEnable),
        desc, state);
  }
  HRESULT CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** state) override
  {
    if (desc == nullptr)
      return MakeState<ID3D11RasterizerState, D3D11_RASTERIZER_DESC>("CreateRasterizerState()", nullptr, state);
    return MakeState<ID3D11RasterizerState>(
        CallText("CreateRasterizerState", desc->FillMode, desc->CullMode, desc->FrontCounterClockwise,
                 desc->DepthBias, desc->SlopeScaledDepthBias, desc->DepthClipEnable),
        desc, state);
  }

  HRESULT CreateVertexShader(const void* code, size_t length, ID3D11ClassLinkage*,
                             ID3D11VertexShader** shader) override
  {
    // Class linkage is ignored, so it does not appear in the log either.
    return MakeShader("CreateVertexShader", code, length, shader);
  }
  HRESULT CreatePixelShader(const void* code, size_t length, ID3D11ClassLinkage*, ID3D11PixelShader** shader) override
  {
    return MakeShader("CreatePixelShader", code, length, shader);
  }

  HRESULT CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count, const void* code, size_t length,
                            ID3D11InputLayout** layout) override
  {
    if (layout == nullptr)
      return m_Recorder->Refuse("CreateInputLayout()", "no result");
    *layout = nullptr;
    std::string text = "CreateInputLayout(";
    // Up to 32 elements. The loop stops at the first invalid one, so a refused call lists just the
    // elements before it.
    bool valid = elements != nullptr && count > 0 && count <= 32;
    for (UINT i = 0; valid && i < count; ++i)
    {
      const D3D11_INPUT_ELEMENT_DESC& e = elements[i];
      valid = e.SemanticName != nullptr && IsVertexFormat(e.Format) && e.InputSlot < 16 &&
              e.InputSlotClass == D3D11_INPUT_PER_VERTEX_DATA;
      // A position and a texture coordinate with 512 bytes of code read:
      // CreateInputLayout(POSITION0 6 @0, TEXCOORD0 16 @12; code 512 bytes).
      if (valid)
        text += (i > 0 ? ", " : "") + std::string(e.SemanticName) + std::to_string(e.SemanticIndex) + " " +
                std::to_string(e.Format) + " @" + std::to_string(e.AlignedByteOffset);
    }
    text += "; code " + std::to_string(code != nullptr ? length : 0) + " bytes)";
    HRESULT injected;
    if (m_Recorder->Injected("CreateInputLayout", text, &injected))
      return injected;
    // The code must be present but is not parsed, so elements are not matched against the shader's
    // inputs.
    if (!valid || code == nullptr || length == 0)
      return m_Recorder->Refuse(text, "no elements, an unknown element, or no shader code");
    *layout = new InputLayout(m_Recorder);
    return m_Recorder->Record(text + " -> " + ArgText(*layout), S_OK);
  }

private:
  // Returns the reason for a refusal as a string literal, or null when the buffer may be created.
  static const char* BufferRefusal(const D3D11_BUFFER_DESC& desc, const D3D11_SUBRESOURCE_DATA* initial)
  {
    if (desc.ByteWidth == 0)
      return "empty buffer";
    // The interface's own resource size limit; sizes come from data files.
    if (desc.ByteWidth > (128u << 20))
      return "larger than 128 MB";
    // 64 bytes pass; 72 leave a remainder of 8 and are refused.
    if ((desc.BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 && desc.ByteWidth % 16 != 0)
      return "constant buffer size not a multiple of 16";
    switch (desc.Usage)
    {
      case D3D11_USAGE_DEFAULT:
        return desc.CPUAccessFlags != 0 ? "default usage with CPU access" : nullptr;
      case D3D11_USAGE_IMMUTABLE:
        // The data test comes first, since an immutable buffer could not be filled later.
        return initial == nullptr || initial->pSysMem == nullptr || desc.CPUAccessFlags != 0
                   ? "immutable without data or with CPU access"
                   : nullptr;
      case D3D11_USAGE_DYNAMIC:
        // The flags must equal write access exactly; adding read access is refused as well.
        return desc.CPUAccessFlags != D3D11_CPU_ACCESS_WRITE ? "dynamic usage needs CPU write access only" : nullptr;
      case D3D11_USAGE_STAGING:
        return desc.BindFlags != 0 || desc.CPUAccessFlags == 0 ? "staging buffer bound or without CPU access"
                                                               : nullptr;
      default:
        return "unknown usage";
    }
  }

  template <typename Interface>
  HRESULT MakeView(const char* method, ID3D11Resource* resource, UINT bindFlag, Interface** view)
  {
    std::string text = CallText(method, resource);
    if (view == nullptr)
      return m_Recorder->Refuse(text, "no result");
    *view = nullptr;
    HRESULT injected;
    if (m_Recorder->Injected(method, text, &injected))
      return injected;
    // The cast yields null for a null resource, a buffer or a foreign object, so one test covers
    // them all. The texture must have been created with the bind flag of this kind of view.
    const Texture2D* texture = dynamic_cast<const Texture2D*>(resource);
    if (texture == nullptr || (texture->m_Desc.BindFlags & bindFlag) == 0)
      return m_Recorder->Refuse(text, "not a texture of this device bound for this view");
    *view = new View<Interface>(m_Recorder, resource);
    return m_Recorder->Record(text + " -> " + ArgText(*view), S_OK);
  }

  template <typename Interface, typename Desc>
  HRESULT MakeState(const std::string& text, const Desc* desc, Interface** state)
  {
    if (state == nullptr || desc == nullptr)
      return m_Recorder->Refuse(text, "no description or result");
    *state = nullptr;
    HRESULT injected;
    // The method name is cut from the text before the first parenthesis: "CreateBlendState(1, 5"
    // gives "CreateBlendState". Every text passed in must therefore start with the method name and
    // a parenthesis.
    if (m_Recorder->Injected(text.substr(0, text.find('(')).c_str(), text, &injected))
      return injected;
    *state = new StateObject<Interface, Desc>(m_Recorder, *desc);
    return m_Recorder->Record(text + " -> " + ArgText(*state), S_OK);
  }

  template <typename Interface>
  HRESULT MakeShader(const char* method, const void* code, size_t length, Interface** shader)
  {
    // Null code is recorded with length 0, whatever length the caller gave.
    std::string text = CallText(method, code != nullptr ? length : size_t(0));
    if (shader == nullptr)
      return m_Recorder->Refuse(text, "no result");
    *shader = nullptr;
    HRESULT injected;
    if (m_Recorder->Injected(method, text, &injected))
      return injected;
    if (code == nullptr || length == 0)
      return m_Recorder->Refuse(text, "empty byte code");
    *shader = new Shader<Interface>(m_Recorder, code, length);
    return m_Recorder->Record(text + " -> " + ArgText(*shader), S_OK);
  }

  D3D11AdapterProfile m_Profile;
};

// Levels are ordered integers: an adapter of 0xA000 reaches 0x9300 and 0xA000 but not 0xB000.
// Values below 9.1 are rejected as no level at all.
bool SupportsLevel(const D3D11AdapterProfile& profile, D3D_FEATURE_LEVEL level)
{
  return level >= D3D_FEATURE_LEVEL_9_1 && level <= profile.featureLevel;
}
}

// Affects devices created from now on; existing ones keep the copy they were made with. Returns
// false for an unknown name and changes nothing.
bool SetD3D11AdapterProfile(const std::string& name)
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  return SelectProfile(controls, name);
}

// The lock guards the index. The reference stays good after unlocking because it points into a
// constant table.
const D3D11AdapterProfile& GetD3D11AdapterProfile()
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  return kProfiles[controls.profile];
}

// Reads the constant table alone, so no lock is needed.
std::vector<std::string> GetD3D11AdapterProfileNames()
{
  std::vector<std::string> names;
  for (const D3D11AdapterProfile& profile : kProfiles)
    names.push_back(profile.name);
  return names;
}

// An empty string ends the scripted failure. The name must match the method as recorded, for
// example "CreateBuffer" or "D3D11CreateDevice".
void SetD3D11FailingCall(const std::string& method)
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  controls.failing = method;
}

// Sink and user pointer change under one lock, so LogLine cannot pair a new sink with the old
// pointer. A null sink sends messages to stderr again, and user must stay valid while its sink is
// set.
void SetD3D11LogSink(D3D11LogSink sink, void* user)
{
  Controls& controls = GetControls();
  std::lock_guard<std::mutex> lock(controls.mutex);
  controls.sink = sink;
  controls.sinkUser = user;
}

// Null for a null device or one from another implementation. No reference is added, so the result
// is valid only while the caller holds the device.
D3D11Recording* GetD3D11Recording(ID3D11Device* device)
{
  return dynamic_cast<Device*>(device);
}

// Default visibility exports the symbol even when the library is built with hidden symbols, so
// that the loader can find it.
extern "C" __attribute__((visibility("default"))) HRESULT D3D11CreateDevice(
    IDXGIAdapter* adapter, D3D_DRIVER_TYPE driverType, void* software, UINT flags,
    const D3D_FEATURE_LEVEL* featureLevels, UINT levelCount, UINT sdkVersion, ID3D11Device** device,
    D3D_FEATURE_LEVEL* featureLevel, ID3D11DeviceContext** context)
{
  // Must come first: the profile and the scripted failure read below may be set by the
  // environment.
  ReadEnvironmentOnce();
  // Results are cleared before any check, so every failing path leaves null pointers.
  if (device != nullptr)
    *device = nullptr;
  if (context != nullptr)
    *context = nullptr;
  const D3D11AdapterProfile& profile = GetD3D11AdapterProfile();
  std::string text = CallText("D3D11CreateDevice", driverType, flags, levelCount, sdkVersion);
  // No recorder exists yet, so a failure at this stage reaches no call list.
  if (Fails("D3D11CreateDevice"))
    return E_FAIL;
  if (adapter != nullptr || software != nullptr || sdkVersion != D3D11_SDK_VERSION)
  {
    LogLine("d3d11: " + text + " refused: adapter, software module or SDK version not supported");
    return E_INVALIDARG;
  }
  if (driverType != D3D_DRIVER_TYPE_HARDWARE)
    return DXGI_ERROR_UNSUPPORTED;
  // With a list, the first level the adapter reaches; without one, the adapter's own.
  D3D_FEATURE_LEVEL level = profile.featureLevel;
  if (featureLevels != nullptr && levelCount > 0)
  {
    // At most the first 16 entries are considered.
    const D3D_FEATURE_LEVEL* end = featureLevels + std::min<UINT>(levelCount, 16);
    // The caller's order is its preference, not the height of the level. On an 11.0 adapter, the
    // list 10.0, 11.0 gives 10.0; on a 9.3 adapter, the list 11.0, 10.0, 9.3 gives 9.3.
    const D3D_FEATURE_LEVEL* found =
        std::find_if(featureLevels, end, [&](D3D_FEATURE_LEVEL l) { return SupportsLevel(profile, l); });
    if (found == end)
      return E_INVALIDARG;
    level = *found;
  }
  // Written before the early return below, so a caller that asks for no objects still learns the
  // level.
  if (featureLevel != nullptr)
    *featureLevel = level;
  if (device == nullptr && context == nullptr)
    return S_FALSE;  // the caller only asked whether it would work
  D3D11AdapterProfile answered = profile;
  // The device reports the level that was agreed on, while name, ids and memory remain the
  // adapter's.
  answered.featureLevel = level;
  // Each creation gets its own recorder, and this call becomes its first entry. Device and context
  // share it, so their calls form one ordered list.
  RecorderPtr recorder = std::make_shared<Recorder>();
  recorder->Record(text, S_OK);
  // When both are requested, the device takes id 1 and the context id 2.
  if (device != nullptr)
    *device = new Device(recorder, answered);
  // The context holds the recorder but not the device, so the caller releases the two
  // independently.
  if (context != nullptr)
    *context = new DeviceContext(recorder);
  return S_OK;
}
