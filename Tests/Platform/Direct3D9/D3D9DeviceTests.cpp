/*
 * Drives a reference Direct3D 9 device through m_Device and checks both its answers and what its
 * inspector recorded. Some tests read the flat call log, one sets state and reads it back around a
 * Reset, and two install a fault script that makes chosen calls fail. DrawFrame supplies the
 * picture for the trace tests: it binds, draws one triangle and presents, so a completed run adds
 * one frame with one draw to the inspector. Fault scripts are set through a free function and not
 * through the device, so the fixture clears them around each test.
 */
#include <cstring>
#include "Tests/Platform/Direct3D9/D3D9TestDevice.h"
#include "Tests/Support/FrameTraceComparer.h"

namespace
{
class D3D9Device : public D3D9DeviceTest
{
protected:
  // One frame: a blended, depth-tested, textured triangle drawn with shaders
  // that read a float constant and sampler 0.
  void DrawFrame(DWORD sourceBlend)
  {
    // The create calls take no length, so the closing 0x0000FFFF token is what ends each program.
    // The registers used here, c4 and c2, have to match the constants set below and the registers
    // the draw record test expects.
    static const DWORD kVertexShader[] = {
      D3DVS_VERSION(2, 0),
      0x0200001F, 0x80000000, 0x900F0000,  // dcl_position v0
      0x03000009, 0xC0010000, 0x90E40000, 0xA0E40004,  // dp4 oPos.x, v0, c4
      0x0000FFFF};
    static const DWORD kPixelShader[] = {
      D3DPS_VERSION(2, 0),
      0x0200001F, 0x90000000, 0xA00F0800,  // dcl_2d s0
      0x02000001, 0x800F0800, 0xA0E40002,  // mov oC0, c2
      0x0000FFFF};
    BindPositions(3);
    IDirect3DTexture9* texture;
    // ASSERT_EQ in a void helper returns from the helper alone. After a failure here the calling
    // test runs on until its own check of the frame count stops it.
    ASSERT_EQ(D3D_OK, m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, texture->LockRect(0, &locked, nullptr, 0));
    // Four rows of four texels at 4 bytes make 64 bytes. Filling them with one call relies on a
    // pitch of 16, with no padding between rows.
    std::memset(locked.pBits, 0x5A, 4 * 4 * 4);
    texture->UnlockRect(0);
    IDirect3DVertexShader9* vs;
    IDirect3DPixelShader9* ps;
    ASSERT_EQ(D3D_OK, m_Device->CreateVertexShader(kVertexShader, &vs));
    ASSERT_EQ(D3D_OK, m_Device->CreatePixelShader(kPixelShader, &ps));
    const float c4[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const float c2[4] = {0.5f, 0.25f, 0.0f, 1.0f};
    m_Device->SetVertexShader(vs);
    m_Device->SetPixelShader(ps);
    m_Device->SetVertexShaderConstantF(4, c4, 1);
    m_Device->SetPixelShaderConstantF(2, c2, 1);
    m_Device->SetTexture(0, texture);
    m_Device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The one input that differs between calls, so two frames drawn with different factors differ
    // in nothing else this helper sets.
    m_Device->SetRenderState(D3DRS_SRCBLEND, sourceBlend);
    m_Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    m_Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    m_Device->BeginScene();
    ASSERT_EQ(D3D_OK, m_Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
    ASSERT_EQ(D3D_OK, m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
    m_Device->EndScene();
    ASSERT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
    // The device holds references to what is bound, so the slots are emptied before the local
    // references go. Render states stay as set, but the next call sets the same list again.
    m_Device->SetTexture(0, nullptr);
    m_Device->SetVertexShader(nullptr);
    m_Device->SetPixelShader(nullptr);
    texture->Release();
    vs->Release();
    ps->Release();
    ReleaseBound();
  }
};
}

TEST_F(D3D9Device, RecordsEveryCallWithItsArgumentsInOrder)
{
  // Empties the log so that the expected list can be compared with the whole of it, whatever was
  // recorded before.
  m_Inspector->ClearCalls();
  m_Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
  m_Device->SetSamplerState(D3DVERTEXTEXTURESAMPLER0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  // State 400 lies beyond the highest Direct3D 9 render state, 209, and is refused. It still takes
  // its place in the log, as entry 2 counted from zero, with the failure kept in result.
  m_Device->SetRenderState(400, 1);
  const RECT scissor = {1, 2, 3, 4};
  m_Device->SetScissorRect(&scissor);
  // Arguments are logged as numbers: D3DRS_ZFUNC is 23 and D3DCMP_LESS 2, the first vertex sampler
  // is 257, D3DSAMP_MINFILTER 6 and D3DTEXF_LINEAR 2.
  std::vector<std::string> expected = {"SetRenderState(23, 2)", "SetSamplerState(257, 6, 2)", "SetRenderState(400, 1)",
                                       "SetScissorRect(1, 2, 3, 4)"};
  EXPECT_EQ(expected, CallTexts());
  EXPECT_EQ(D3DERR_INVALIDCALL, m_Inspector->GetCalls()[2].result);
  m_Inspector->ClearCalls();
  EXPECT_TRUE(m_Inspector->GetCalls().empty());
}

// What was set reads back; a Reset returns every state to its default.
TEST_F(D3D9Device, KeepsTheStateThatWasSetUntilReset)
{
  D3DMATRIX world{};
  world.m[3][0] = 7.0f;
  D3DLIGHT9 light{};
  light.Type = D3DLIGHT_SPOT;
  light.Range = 9.0f;
  D3DMATERIAL9 material{};
  material.Power = 12.0f;
  D3DVIEWPORT9 viewport{4, 2, 16, 8, 0.25f, 0.75f};
  const float constants[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // The indices sit at the upper end of their ranges: the highest render state, pixel sampler 15,
  // texture stage 7 and world matrix 255. Two float registers from 254 fill 254 and 255, the last
  // of 256, so a limit one too low would refuse the call.
  ASSERT_EQ(D3D_OK, m_Device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_MAX));
  ASSERT_EQ(D3D_OK, m_Device->SetSamplerState(15, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
  ASSERT_EQ(D3D_OK, m_Device->SetTextureStageState(7, D3DTSS_CONSTANT, 0x12345678u));
  ASSERT_EQ(D3D_OK, m_Device->SetTransform(D3DTS_WORLDMATRIX(255), &world));
  ASSERT_EQ(D3D_OK, m_Device->SetLight(3, &light));
  ASSERT_EQ(D3D_OK, m_Device->LightEnable(3, TRUE));
  ASSERT_EQ(D3D_OK, m_Device->SetMaterial(&material));
  ASSERT_EQ(D3D_OK, m_Device->SetViewport(&viewport));
  ASSERT_EQ(D3D_OK, m_Device->SetVertexShaderConstantF(254, constants, 2));

  DWORD value = 0;
  m_Device->GetRenderState(D3DRS_BLENDOPALPHA, &value);
  EXPECT_EQ(DWORD(D3DBLENDOP_MAX), value);
  m_Device->GetSamplerState(15, D3DSAMP_ADDRESSU, &value);
  EXPECT_EQ(DWORD(D3DTADDRESS_CLAMP), value);
  m_Device->GetTextureStageState(7, D3DTSS_CONSTANT, &value);
  EXPECT_EQ(0x12345678u, value);
  D3DMATRIX matrix;
  m_Device->GetTransform(D3DTS_WORLDMATRIX(255), &matrix);
  EXPECT_EQ(7.0f, matrix.m[3][0]);
  D3DLIGHT9 gotLight;
  BOOL enabled = FALSE;
  m_Device->GetLight(3, &gotLight);
  m_Device->GetLightEnable(3, &enabled);
  EXPECT_EQ(9.0f, gotLight.Range);
  EXPECT_EQ(TRUE, enabled);
  D3DMATERIAL9 gotMaterial;
  m_Device->GetMaterial(&gotMaterial);
  EXPECT_EQ(12.0f, gotMaterial.Power);
  D3DVIEWPORT9 gotViewport;
  m_Device->GetViewport(&gotViewport);
  EXPECT_EQ(0.75f, gotViewport.MaxZ);
  float gotConstants[8];
  m_Device->GetVertexShaderConstantF(254, gotConstants, 2);
  EXPECT_EQ(0, std::memcmp(constants, gotConstants, sizeof(constants)));

  // Reset takes a non-const pointer and may write through it, so it gets a copy and m_Parameters
  // keeps its values.
  D3DPRESENT_PARAMETERS parameters = m_Parameters;
  ASSERT_EQ(D3D_OK, m_Device->Reset(&parameters));
  m_Device->GetRenderState(D3DRS_BLENDOPALPHA, &value);
  EXPECT_EQ(DWORD(D3DBLENDOP_ADD), value);
  // The default transform is the identity, whose m[3][0] is 0.
  m_Device->GetTransform(D3DTS_WORLDMATRIX(255), &matrix);
  EXPECT_EQ(0.0f, matrix.m[3][0]);
  m_Device->GetTextureStageState(0, D3DTSS_COLOROP, &value);
  EXPECT_EQ(4u, value) << "stage 0 modulates by default";
  // Reset drops the lights too: light 3, which answered with its range above, is now unknown.
  EXPECT_EQ(D3DERR_INVALIDCALL, m_Device->GetLight(3, &gotLight));
}

// The loss the script sets up: Present reports the device lost, the
// cooperative level asks for a reset once the device may be reset, and the
// reset brings it back.
TEST_F(D3D9Device, AScriptedLossGoesFromLostThroughNotResetToReset)
{
  // Present is to fail from its second call, and one poll of the cooperative level is to answer
  // "lost" before the answer turns to "not reset".
  ASSERT_TRUE(SetD3D9FaultScript("lose Present 2\nlost-polls 1\n", nullptr));
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_DEVICELOST, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(D3DERR_DEVICELOST, m_Device->Present(nullptr, nullptr, nullptr, nullptr)) << "stays lost";
  D3DPRESENT_PARAMETERS parameters = m_Parameters;
  // Neither Present nor Reset uses up the lost poll. The TestCooperativeLevel after this one
  // therefore still answers lost, and the one after that is the first to allow a Reset.
  EXPECT_EQ(D3DERR_DEVICELOST, m_Device->Reset(&parameters)) << "not yet resettable";
  EXPECT_EQ(D3DERR_DEVICELOST, m_Device->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICENOTRESET, m_Device->TestCooperativeLevel());
  EXPECT_EQ(D3DERR_DEVICENOTRESET, m_Device->TestCooperativeLevel());
  EXPECT_EQ(D3D_OK, m_Device->Reset(&parameters));
  EXPECT_EQ(D3D_OK, m_Device->TestCooperativeLevel());
  // The fault does not strike again after the Reset, although this call comes later than the
  // second Present.
  EXPECT_EQ(D3D_OK, m_Device->Present(nullptr, nullptr, nullptr, nullptr));
}

TEST_F(D3D9Device, ScriptedAnswersHoldFromTheirCallOn)
{
  // The number names the first call that fails, and later calls fail too. With no result word
  // CreateTexture answers D3DERR_OUTOFVIDEOMEMORY, while notreset selects D3DERR_DEVICENOTRESET.
  // Text after # is a script comment.
  ASSERT_TRUE(SetD3D9FaultScript("fail CreateTexture 2\nfail TestCooperativeLevel 1 notreset # always\n", nullptr));
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(D3D_OK, m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
  // Release leaves the local pointer non-null, so the nullptr check in the loop shows that a
  // failing CreateTexture clears its output.
  texture->Release();
  for (int i = 0; i < 2; ++i)
  {
    EXPECT_EQ(D3DERR_OUTOFVIDEOMEMORY, m_Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr));
    EXPECT_EQ(nullptr, texture);
  }
  EXPECT_EQ(D3DERR_DEVICENOTRESET, m_Device->TestCooperativeLevel());

  std::string error;
  // One fault each: no call number, a number of zero where counting starts at one, an unknown
  // result word and an unknown verb.
  for (const char* bad : {"lose Present", "fail CreateTexture 0", "fail Reset 1 sometimes", "explode Present 1"})
  {
    EXPECT_FALSE(SetD3D9FaultScript(bad, &error)) << bad;
    EXPECT_NE(std::string::npos, error.find("line 1")) << error;
  }
  EXPECT_EQ(D3DERR_DEVICENOTRESET, m_Device->TestCooperativeLevel()) << "a bad script changes nothing";
}

TEST_F(D3D9Device, TheDrawRecordHoldsTheEffectiveState)
{
  DrawFrame(D3DBLEND_SRCALPHA);
  ASSERT_EQ(1u, m_Inspector->GetFrames().size());
  ASSERT_EQ(1u, m_Inspector->GetFrames()[0].draws.size());
  const DrawRecord& draw = m_Inspector->GetFrames()[0].draws[0];
  EXPECT_EQ("triangles", draw.primitive);
  EXPECT_EQ(std::vector<std::string>{"position:float3"}, draw.channels);
  EXPECT_EQ("srcalpha", draw.blendSrc);
  EXPECT_EQ("srcalpha", draw.blendSrcAlpha) << "no separate alpha blending: alpha uses the colour factors";
  // DrawFrame sets neither value. The depth test is on because the device was created with an
  // automatic depth buffer, and less-or-equal is the Direct3D default.
  EXPECT_TRUE(draw.depthTest);
  EXPECT_EQ("lessequal", draw.depthFunc);
  EXPECT_EQ("none", draw.cull);
  ASSERT_EQ(1u, draw.textures.size());
  EXPECT_EQ("2d", draw.textures[0].kind);
  EXPECT_EQ("A8R8G8B8", draw.textures[0].format);
  EXPECT_NE("fixed function", draw.vertexShader);
  // One constant for each shader, the vertex stage first; registers that nobody set do not appear.
  ASSERT_EQ(2u, draw.constants.size());
  EXPECT_EQ("vs", draw.constants[0].stage);
  EXPECT_EQ(4u, draw.constants[0].reg);
  EXPECT_EQ((std::vector<std::string>{"1", "2", "3", "4"}), draw.constants[0].values);
  EXPECT_EQ(2u, draw.constants[1].reg);
}

// Identical call sequences draw identical frames; one changed blend factor
// is named by draw and field.
TEST_F(D3D9Device, FrameTracesCompareFieldByField)
{
  // Each call creates its own texture and shaders, so an empty difference between frames 0 and 1
  // means that new objects with equal contents compare as equal.
  DrawFrame(D3DBLEND_SRCALPHA);
  DrawFrame(D3DBLEND_SRCALPHA);
  DrawFrame(D3DBLEND_ONE);
  const std::vector<FrameTrace>& frames = m_Inspector->GetFrames();
  ASSERT_EQ(3u, frames.size());
  EXPECT_EQ(std::vector<std::string>{}, CompareFrameTraces(frames[0], frames[1]));
  // One changed factor gives two differences, because alpha follows the colour factor while
  // separate alpha blending is off. The outer parentheses keep the comma between the strings from
  // splitting the macro's arguments.
  EXPECT_EQ((std::vector<std::string>{"draw 0 blend.src: srcalpha != one", "draw 0 blend.srcAlpha: srcalpha != one"}),
            CompareFrameTraces(frames[0], frames[2]));
  // A trace without draws differs by its count alone; no fields are listed for the draw that has
  // no partner.
  EXPECT_EQ(std::vector<std::string>{"draw count: 1 != 0"}, CompareFrameTraces(frames[0], FrameTrace()));
}
