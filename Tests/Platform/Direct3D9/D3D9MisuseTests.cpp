/*
 * Runs a table of wrong Direct3D 9 calls against a reference device and checks each refusal in
 * three places: the returned result, the log lines and the call log. An entry is a lambda that
 * prepares what the call needs, commits one fault and returns the HRESULT of the faulty call. The
 * loop rebuilds the device for each entry, so a scene or a binding left open by one lambda cannot
 * affect the next. Because the loop counts refusals, a lambda may contain just one call that
 * answers D3DERR_INVALIDCALL.
 */
#include <functional>
#include "Tests/Platform/Direct3D9/D3D9TestDevice.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Adds nothing to the base; it gives the suite its name and the lambdas a type through which they
// reach the public BindPositions, m_Vertices and m_Parameters.
class D3D9Misuse : public D3D9DeviceTest
{
};

struct MisuseCase
{
  // Used for SCOPED_TRACE, so that a failure in the shared loop says which entry it belongs to.
  const char* name;
  const char* logText;  // part of the refusal's log line
  // Returns the result of the faulty call, saved in a local first where cleanup has to follow it.
  std::function<HRESULT(D3D9Misuse&, IDirect3DDevice9*)> misuse;
};
}

// Each misuse is refused with D3DERR_INVALIDCALL (never success) and a log line
// that names the call and the reason; the call log records the refusal.
TEST_F(D3D9Misuse, IsRefusedWithInvalidCallAndALogLine)
{
  // Large enough for the longest calls that use them: two float registers take 8 floats, and 17
  // flags fill registers 0 to 16. That leaves the register range as the only fault. The lambdas
  // capture the arrays by reference, which holds because they run before this function returns.
  const float four[8] = {};
  const BOOL flags[17] = {};
  // Register ranges in the messages have an exclusive end: 2 registers from 255 give 255..257
  // against a limit of 256. Render state 10 lies in the gap between states 9 and 14, and transform
  // 4 between the projection, 3, and the first texture matrix, 16.
  const MisuseCase cases[] = {
    {"render state out of range", "render state 300 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetRenderState(300, 1); }},
    {"render state in a hole", "render state 10 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetRenderState(10, 1); }},
    {"sampler out of range", "sampler 16 or state 5 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetSamplerState(16, D3DSAMP_MAGFILTER, 2); }},
    {"sampler state out of range", "sampler 0 or state 14 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetSamplerState(0, 14, 0); }},
    {"stage out of range", "stage 8 or state 1 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetTextureStageState(8, D3DTSS_COLOROP, 4); }},
    {"transform out of range", "transform 4 out of range",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       D3DMATRIX m{};
       return d->SetTransform(4, &m);
     }},
    {"vertex float constants past 256", "registers 255..257 out of range (256)",
     [&four](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetVertexShaderConstantF(255, four, 2); }},
    {"pixel float constants past 224", "registers 224..225 out of range (224)",
     [&four](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetPixelShaderConstantF(224, four, 1); }},
    {"integer constants past 16", "registers 15..17 out of range (16)",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       const int32_t values[8] = {};
       return d->SetVertexShaderConstantI(15, values, 2);
     }},
    {"boolean constants past 16", "registers 0..17 out of range (16)",
     [&flags](D3D9Misuse&, IDirect3DDevice9* d) { return d->SetPixelShaderConstantB(0, flags, 17); }},
    {"draw outside a scene", "draw outside BeginScene/EndScene",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       // Buffer and declaration are in place, so the missing BeginScene is the one reason to
       // refuse.
       t.BindPositions(3);
       return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
     }},
    {"draw without a declaration", "draw without a vertex declaration or FVF",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       // The scene is open and nine floats make three vertices of 12 bytes, which leaves the
       // missing declaration as the fault.
       d->BeginScene();
       const float vertices[9] = {};
       return d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, vertices, 12);
     }},
    {"draw past the vertex buffer", "vertices 1..3 reach byte 48 of stream 0's 36",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       // Three vertices of 12 bytes make a buffer of 36. A triangle from vertex 1 needs vertices 1
       // to 3, and vertex 3 ends at 4 * 12 = 48.
       t.BindPositions(3);
       d->BeginScene();
       return d->DrawPrimitive(D3DPT_TRIANGLELIST, 1, 1);
     }},
    {"stream offset pushes the range out", "reach byte 48 of stream 0's 36",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       t.BindPositions(3);
       // The draw starts at vertex 0 but the stream at byte 12, so it ends at 12 + 3 * 12 = 48,
       // again past 36.
       d->SetStreamSource(0, t.m_Vertices, 12, 12);
       d->BeginScene();
       return d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
     }},
    {"indexed draw without indices", "indexed draw without an index buffer",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       t.BindPositions(3);
       d->BeginScene();
       return d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 3, 0, 1);
     }},
    {"index outside the promised range", "index 5 at 2 outside the vertex range 0+3",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       t.BindPositions(6);
       d->BeginScene();
       // The vertex array holds six vertices, so index 5 has data behind it. It is refused because
       // the call promises three vertices from 0, which allows indices 0 to 2. The "at 2" in the
       // message is the position in this array.
       const uint16_t indices[3] = {0, 1, 5};
       const float vertices[18] = {};
       return d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 3, 1, indices, D3DFMT_INDEX16, vertices, 12);
     }},
    {"draw with a locked vertex buffer", "vertex buffer #",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       t.BindPositions(3);
       void* data;
       t.m_Vertices->Lock(0, 0, &data, 0);
       d->BeginScene();
       // Kept so that the buffer can be unlocked before it is released. The expected text stops at
       // the #, because a number that the table does not fix follows it.
       HRESULT hr = d->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1);
       t.m_Vertices->Unlock();
       return hr;
     }},
    {"double lock of a buffer", "is already locked",
     [](D3D9Misuse& t, IDirect3DDevice9*) {
       t.BindPositions(3);
       void* data;
       t.m_Vertices->Lock(0, 0, &data, 0);
       HRESULT hr = t.m_Vertices->Lock(0, 0, &data, 0);
       t.m_Vertices->Unlock();
       return hr;
     }},
    {"double lock of a texture level", "is already locked",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       IDirect3DTexture9* texture;
       d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
       D3DLOCKED_RECT locked;
       texture->LockRect(0, &locked, nullptr, 0);
       HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
       texture->Release();
       return hr;
     }},
    {"unlock without a lock", "is not locked",
     [](D3D9Misuse& t, IDirect3DDevice9*) {
       t.BindPositions(3);
       return t.m_Vertices->Unlock();
     }},
    {"discard on a static buffer", "DISCARD or NOOVERWRITE on a resource that is not dynamic",
     [](D3D9Misuse& t, IDirect3DDevice9*) {
       t.BindPositions(3);
       void* data;
       // BindPositions creates the buffer without D3DUSAGE_DYNAMIC, which a discarding lock
       // requires.
       return t.m_Vertices->Lock(0, 0, &data, D3DLOCK_DISCARD);
     }},
    {"lock past the buffer's end", "range 24+24 outside 36 bytes",
     [](D3D9Misuse& t, IDirect3DDevice9*) {
       t.BindPositions(3);
       void* data;
       // The offset alone is inside the buffer; 24 + 24 = 48 is past its 36 bytes.
       return t.m_Vertices->Lock(24, 24, &data, 0);
     }},
    {"lock of a static default-pool texture", "cannot be locked",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       IDirect3DTexture9* texture;
       d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
       D3DLOCKED_RECT locked;
       HRESULT hr = texture->LockRect(0, &locked, nullptr, 0);
       texture->Release();
       return hr;
     }},
    {"viewport outside the target", "viewport outside render target 0",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       // One pixel wider than the 64 x 32 back buffer.
       D3DVIEWPORT9 viewport{0, 0, 65, 32, 0.0f, 1.0f};
       return d->SetViewport(&viewport);
     }},
    {"reset with default-pool resources alive", "1 default-pool resources are still alive",
     [](D3D9Misuse& t, IDirect3DDevice9* d) {
       IDirect3DSurface9* target;
       d->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &target, nullptr);
       D3DPRESENT_PARAMETERS parameters = t.m_Parameters;
       // The render target belongs to the default pool and is released only after this call, which
       // accounts for the 1 in the message.
       HRESULT hr = d->Reset(&parameters);
       target->Release();
       return hr;
     }},
    {"pixel shader of a model above the adapter's", "shader model 4.0 above the adapter's",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       const DWORD code[] = {D3DPS_VERSION(4, 0), 0x0000FFFF};
       IDirect3DPixelShader9* shader;
       return d->CreatePixelShader(code, &shader);
     }},
    {"nested scene", "BeginScene inside a scene",
     [](D3D9Misuse&, IDirect3DDevice9* d) {
       d->BeginScene();
       return d->BeginScene();
     }},
  };
  for (const MisuseCase& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp, so each round first tears down the device it finds, and
    // the last device is left for the framework's own TearDown. m_Log outlives the devices and is
    // cleared to drop the lines of earlier rounds.
    TearDown();
    SetUp();
    m_Log.clear();
    EXPECT_EQ(D3DERR_INVALIDCALL, c.misuse(*this, m_Device));
    EXPECT_EQ(1u, CountMessagesContaining(m_Log, c.logText)) << (m_Log.empty() ? "(no log)" : m_Log.back());
    size_t refused = 0;
    // Calls on buffers and textures have to appear in this log too, since the entries with a
    // faulty Lock or Unlock are counted the same way.
    for (const D3D9Call& call : m_Inspector->GetCalls())
      refused += call.result == D3DERR_INVALIDCALL ? 1 : 0;
    EXPECT_EQ(1u, refused) << "the call log records the refusal";
    // Has to come before the next TearDown because it unbinds through m_Device. It also nulls the
    // pointers that the next BindPositions overwrites.
    ReleaseBound();
  }
}
