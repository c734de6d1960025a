/*
 * Checks that resources of the reference device hold real memory: what is written through a lock,
 * an upload, a clear or a stretch is read back and compared. Fill writes a pattern, Rows copies it
 * out of the lock as the expected bytes, and ReadBack fetches the same layout from a render target
 * through a system-memory surface. Rows and ReadBack both drop the padding after each row, so
 * their results can be compared directly, but they assume 4 bytes per texel. The last test covers
 * queries, whose delay comes from the fault script.
 */
#include <cstring>
#include "Tests/Platform/Direct3D9/D3D9TestDevice.h"

namespace
{
class D3D9Resources : public D3D9DeviceTest
{
protected:
  // Fills a locked rectangle of 32-bit texels with a pattern seeded by seed.
  static void Fill(const D3DLOCKED_RECT& locked, UINT width, UINT height, uint32_t seed)
  {
    // The row step of 131 exceeds the widths used here, so texels of one rectangle differ: with x
    // up to 7, row 0 adds 0 to 7 and row 1 adds 131 to 138. A swapped row or column therefore
    // shows. Unsigned overflow of the product just wraps.
    for (UINT y = 0; y < height; ++y)
      for (UINT x = 0; x < width; ++x)
      {
        uint32_t texel = seed * 0x9E3779B1u + y * 131u + x;
        // Pitch counts bytes, not texels, and may exceed 4 * width.
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, &texel, 4);
      }
  }
  // Reads a render-target surface back through a system-memory copy.
  std::vector<uint8_t> ReadBack(IDirect3DSurface9* target)
  {
    D3DSURFACE_DESC desc;
    target->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    // GetRenderTargetData needs a system-memory surface of the same size and format, hence the
    // values from desc. The checks are EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    EXPECT_EQ(D3D_OK, m_Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &copy, nullptr));
    EXPECT_EQ(D3D_OK, m_Device->GetRenderTargetData(target, copy));
    D3DLOCKED_RECT locked;
    EXPECT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    std::vector<uint8_t> bytes;
    // Takes 4 * Width bytes from each row, so a 7 x 5 target gives 5 * 28 = 140 bytes whatever the
    // pitch.
    for (UINT y = 0; y < desc.Height; ++y)
      bytes.insert(bytes.end(), static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                   static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * desc.Width);
    copy->UnlockRect();
    copy->Release();
    return bytes;
  }
  // Has to run while the rectangle is still locked, because pBits is not valid after the unlock.
  static std::vector<uint8_t> Rows(const D3DLOCKED_RECT& locked, UINT width, UINT height)
  {
    std::vector<uint8_t> bytes;
    for (UINT y = 0; y < height; ++y)
      bytes.insert(bytes.end(), static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch,
                   static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * width);
    return bytes;
  }
};
}

// 2D: a lockable render target written through a lock reads back the same.
TEST_F(D3D9Resources, LockWriteUnlockReadBackOfARenderTarget)
{
  IDirect3DSurface9* target;
  // TRUE makes the target lockable; without it the LockRect below would be refused.
  ASSERT_EQ(D3D_OK, m_Device->CreateRenderTarget(7, 5, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, TRUE, &target, nullptr));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, target->LockRect(&locked, nullptr, 0));
  Fill(locked, 7, 5, 1);
  std::vector<uint8_t> written = Rows(locked, 7, 5);
  ASSERT_EQ(D3D_OK, target->UnlockRect());
  EXPECT_EQ(written, ReadBack(target));
  target->Release();
}

// Cube: each face written in system memory, uploaded, and read back from the
// render-target face.
TEST_F(D3D9Resources, LockWriteUnlockReadBackOfEveryCubeFace)
{
  IDirect3DCubeTexture9 *staging, *cube;
  // UpdateTexture copies from the system-memory pool to the default pool, so two textures are
  // needed. The render-target usage on the second lets ReadBack work on its faces.
  ASSERT_EQ(D3D_OK, m_Device->CreateCubeTexture(8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &staging, nullptr));
  ASSERT_EQ(D3D_OK, m_Device->CreateCubeTexture(8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr));
  std::vector<std::vector<uint8_t>> written(6);
  for (uint32_t face = 0; face < 6; ++face)
  {
    D3DLOCKED_RECT locked;
    ASSERT_EQ(D3D_OK, staging->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0));
    // Seeds 10 to 15 give each face its own pattern, so faces uploaded in the wrong order do not
    // match.
    Fill(locked, 8, 8, face + 10);
    written[face] = Rows(locked, 8, 8);
    ASSERT_EQ(D3D_OK, staging->UnlockRect(D3DCUBEMAP_FACES(face), 0));
  }
  ASSERT_EQ(D3D_OK, m_Device->UpdateTexture(staging, cube));
  for (uint32_t face = 0; face < 6; ++face)
  {
    IDirect3DSurface9* surface;
    ASSERT_EQ(D3D_OK, cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), 0, &surface));
    EXPECT_EQ(written[face], ReadBack(surface)) << face;
    // GetCubeMapSurface adds a reference, which is given back for each face before the cube is
    // released.
    surface->Release();
  }
  cube->Release();
  staging->Release();
}

// Volume: a sub-box written, the whole level read back by a second lock; the
// bytes outside the box stay zero.
TEST_F(D3D9Resources, LockWriteUnlockReadBackOfAVolumeBox)
{
  IDirect3DVolumeTexture9* volume;
  ASSERT_EQ(D3D_OK, m_Device->CreateVolumeTexture(4, 3, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr));
  // The order is left, top, right, bottom, front, back, with right, bottom and back exclusive. The
  // box covers x 1 to 2, y 1 to 2 and z 1.
  const D3DBOX box = {1, 1, 3, 3, 1, 2};
  D3DLOCKED_BOX locked;
  ASSERT_EQ(D3D_OK, volume->LockBox(0, &locked, &box, 0));
  // The pitches belong to the whole level, not to the box: 4 texels * 4 bytes = 16, and 3 rows *
  // 16 = 48.
  EXPECT_EQ(16, locked.RowPitch);
  EXPECT_EQ(48, locked.SlicePitch);
  // pBits points at the corner of the box, so the loops count from 0 and not from the box's left
  // and top.
  for (uint32_t y = 0; y < 2; ++y)
    for (uint32_t x = 0; x < 2; ++x)
    {
      uint32_t texel = 0xA0000000u + y * 16 + x;
      std::memcpy(static_cast<uint8_t*>(locked.pBits) + y * locked.RowPitch + 4 * x, &texel, 4);
    }
  ASSERT_EQ(D3D_OK, volume->UnlockBox(0));
  ASSERT_EQ(D3D_OK, volume->LockBox(0, &locked, nullptr, D3DLOCK_READONLY));
  for (uint32_t z = 0; z < 2; ++z)
    for (uint32_t y = 0; y < 3; ++y)
      for (uint32_t x = 0; x < 4; ++x)
      {
        uint32_t texel;
        std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + z * 48 + y * 16 + 4 * x, 4);
        // Maps level coordinates back to those of the box. Texel (2, 1, 1) lies at byte 48 + 16 +
        // 8 = 72 and was written with x = 1 and y = 0, so 0xA0000001 is expected.
        bool inside = z == 1 && y >= 1 && x >= 1 && x < 3;
        EXPECT_EQ(inside ? 0xA0000000u + (y - 1) * 16 + (x - 1) : 0u, texel) << x << "," << y << "," << z;
      }
  volume->UnlockBox(0);
  volume->Release();
}

// Clear fills the viewport, cut to the scissor rectangle when enabled, with the
// colour in the target's format; StretchRect copies with nearest samples.
TEST_F(D3D9Resources, ClearAndStretchRectActOnMemory)
{
  IDirect3DSurface9 *small, *large;
  ASSERT_EQ(D3D_OK, m_Device->CreateRenderTarget(2, 2, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &small, nullptr));
  ASSERT_EQ(D3D_OK, m_Device->CreateRenderTarget(4, 4, D3DFMT_R5G6B5, D3DMULTISAMPLE_NONE, 0, TRUE, &large, nullptr));
  // Has to come before SetScissorRect, because setting render target 0 resets the viewport and the
  // scissor rectangle to the whole target.
  ASSERT_EQ(D3D_OK, m_Device->SetRenderTarget(0, small));
  // Right and bottom are exclusive, so only column 1 of the 2 x 2 target is cleared.
  const RECT scissor = {1, 0, 2, 2};
  m_Device->SetScissorRect(&scissor);
  m_Device->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
  ASSERT_EQ(D3D_OK, m_Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFF0000u, 1.0f, 0));
  ASSERT_EQ(D3D_OK, m_Device->StretchRect(small, nullptr, large, nullptr, D3DTEXF_POINT));
  D3DLOCKED_RECT locked;
  ASSERT_EQ(D3D_OK, large->LockRect(&locked, nullptr, D3DLOCK_READONLY));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
    {
      uint16_t texel;
      std::memcpy(&texel, static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch + 2 * x, 2);
      // Each source texel covers 2 x 2 texels of the larger surface: columns 2 and 3 come from
      // source column 1, which holds red, 0xF800 in 5-6-5 format. Columns 0 and 1 come from the
      // uncleared column and stay 0.
      EXPECT_EQ(x >= 2 ? 0xF800u : 0u, texel) << x << "," << y;
    }
  large->UnlockRect();
  ASSERT_EQ(D3D_OK, m_Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 3));
  // With no depth surface bound, the kind of clear that has just succeeded must fail.
  m_Device->SetDepthStencilSurface(nullptr);
  EXPECT_EQ(D3DERR_INVALIDCALL, m_Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0));
  IDirect3DSurface9* backBuffer;
  m_Device->GetBackBuffer(0, 0, 0, &backBuffer);
  // Takes small out of the device's target slot, so that the Release below gives up the last
  // reference this test knows of.
  m_Device->SetRenderTarget(0, backBuffer);
  backBuffer->Release();
  small->Release();
  large->Release();
}

// Queries answer S_FALSE for the scripted number of polls, then their data.
TEST_F(D3D9Resources, QueriesAnswerAfterTheirPolls)
{
  ASSERT_TRUE(SetD3D9FaultScript("query-polls 2", nullptr));
  IDirect3DQuery9 *event, *occlusion;
  ASSERT_EQ(D3D_OK, m_Device->CreateQuery(D3DQUERYTYPE_EVENT, &event));
  ASSERT_EQ(D3D_OK, m_Device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &occlusion));
  EXPECT_EQ(D3DERR_INVALIDCALL, event->GetData(nullptr, 0, 0)) << "never issued";
  // An event query has no beginning; only D3DISSUE_END is valid for it.
  EXPECT_EQ(D3DERR_INVALIDCALL, event->Issue(D3DISSUE_BEGIN));
  ASSERT_EQ(D3D_OK, event->Issue(D3DISSUE_END));
  BOOL done = FALSE;
  EXPECT_EQ(S_FALSE, event->GetData(&done, sizeof(done), D3DGETDATA_FLUSH));
  EXPECT_EQ(S_FALSE, event->GetData(&done, sizeof(done), D3DGETDATA_FLUSH));
  EXPECT_EQ(S_OK, event->GetData(&done, sizeof(done), D3DGETDATA_FLUSH));
  EXPECT_EQ(TRUE, done);

  BindPositions(3);
  // The draw has to fall between the BEGIN and the END to be counted.
  ASSERT_EQ(D3D_OK, occlusion->Issue(D3DISSUE_BEGIN));
  m_Device->BeginScene();
  ASSERT_EQ(D3D_OK, m_Device->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1));
  m_Device->EndScene();
  ASSERT_EQ(D3D_OK, occlusion->Issue(D3DISSUE_END));
  DWORD samples = 0;
  // Polls until the answer is something other than S_FALSE, so a failure also ends the loop and is
  // then caught by the sample count.
  while (occlusion->GetData(&samples, sizeof(samples), 0) == S_FALSE)
  {
  }
  EXPECT_EQ(64u * 32u, samples) << "a draw counts as covering its viewport";
  // The count is a DWORD of 4 bytes, and 2 cannot hold it.
  EXPECT_EQ(D3DERR_INVALIDCALL, occlusion->GetData(&samples, 2, 0)) << "buffer too small";
  ReleaseBound();
  event->Release();
  occlusion->Release();
}
