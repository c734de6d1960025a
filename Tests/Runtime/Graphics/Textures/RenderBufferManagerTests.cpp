/*
 * Exercises a pool of temporary render textures through the life of its entries. A request either
 * takes a matching free texture or makes a new one and counts it as taken; a release moves it to
 * the free ones, where it can be matched again. Repeated collections destroy free textures that
 * stay unused, and Cleanup destroys free and taken ones alike.
 */
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Tests/Runtime/Graphics/Textures/RenderTargetTestSupport.h"

namespace
{
class RenderBufferManagerTest : public RenderTargetTest
{
protected:
  // The pool goes first, while the device and capabilities are still set up. Its textures are not
  // in the fixture's objects list, so the base class would not delete them.
  void TearDown() override
  {
    pool.Cleanup();
    RenderTargetTest::TearDown();
  }
  // Depth and colour format are fixed, so the tests vary only size and colour-space handling. The
  // result is null when the pool refuses the request.
  RenderTexture* Get(int32_t width, int32_t height, int32_t readWrite = kRTReadWriteDefault)
  {
    return pool.GetTempBuffer(width, height, kDepthFormat24, 0, false, true, readWrite);
  }

  RenderBufferManager pool;
};

TEST_F(RenderBufferManagerTest, OnlyTexturesThePoolHandedOutCanBeGivenBack)
{
  RenderTexture* texture = Get(64, 64);
  ASSERT_NE(nullptr, texture);
  pool.ReleaseTempBuffer(texture);
  EXPECT_TRUE(log.Take().empty());
  pool.ReleaseTempBuffer(texture);
  RenderTexture* own = MakeRT(64, 64);
  pool.ReleaseTempBuffer(own);
  pool.ReleaseTempBuffer(nullptr);
  const char* message = "Attempting to release RenderTexture that were not gotten as a temp buffer";
  // Three bad releases but two messages: the repeated release and the foreign texture are
  // reported, null is passed over quietly.
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), message));
  EXPECT_EQ(1u, pool.GetFreeCount());
  // The foreign texture is left alone.
  EXPECT_EQ(own, FindObjectById(own->GetInstanceID()));
}

TEST_F(RenderBufferManagerTest, AMatchingRequestTakesTheOldestFreeTextureWithDefaultSampling)
{
  RenderTexture* first = Get(256, 256);
  RenderTexture* second = Get(256, 256);
  RenderTexture* other = Get(128, 256);
  ASSERT_NE(first, second);
  first->SetFilterMode(TextureSettings::kFilterPoint);
  first->SetWrapMode(TextureSettings::kWrapRepeat);
  // Released first, so the oldest free texture has the wrong width and the pool must skip it to
  // reach the right one.
  pool.ReleaseTempBuffer(other);
  pool.ReleaseTempBuffer(first);
  pool.ReleaseTempBuffer(second);

  EXPECT_EQ(first, Get(256, 256));
  EXPECT_EQ(TextureSettings::kWrapClamp, first->GetSettings().m_WrapMode);
  EXPECT_EQ(TextureSettings::kFilterBilinear, first->GetSettings().m_FilterMode);
  EXPECT_EQ(second, Get(256, 256));
  EXPECT_EQ(1u, pool.GetFreeCount());
  EXPECT_EQ(2u, pool.GetTakenCount());
}

TEST_F(RenderBufferManagerTest, ACameraSizedRequestNeedsACurrentCamera)
{
  EXPECT_EQ(nullptr, Get(-1, -1));
  // The fractions tell rounding modes apart: cutting off would give 319, rounding up 201, and only
  // rounding to nearest gives 320 x 200.
  GetRenderTextureCameraHooks().currentCameraPixelSize = [](float& width, float& height) {
    width = 319.6f;
    height = 200.2f;
    return true;
  };
  RenderTexture* texture = Get(-1, -1);
  // The hooks are global, so this one is removed before an assertion can end the test.
  GetRenderTextureCameraHooks().currentCameraPixelSize = nullptr;
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(320, texture->GetWidth());
  EXPECT_EQ(200, texture->GetHeight());
  // Cube maps have no camera size, and must be square powers of two.
  EXPECT_EQ(nullptr, pool.GetTempBuffer(-1, -1, 0, 0, true, false, 0));
  // Both sides are powers of two, so only the unequal sides can cause the refusal.
  EXPECT_EQ(nullptr, pool.GetTempBuffer(64, 32, 0, 0, true, false, 0));
}

TEST_F(RenderBufferManagerTest, AnUnusedTextureIsDestroyedByTheSixteenthCollection)
{
  RenderTexture* texture = Get(32, 32);
  const int32_t id = texture->GetInstanceID();
  EXPECT_STREQ("TempBuffer 1", texture->GetName());
  EXPECT_EQ(kDontSave, texture->GetHideFlags());
  pool.ReleaseTempBuffer(texture);
  // Fifteen collections, after which the texture must still exist; the call after the loop is the
  // sixteenth.
  for (int32_t frame = 1; frame < 16; ++frame)
    pool.GarbageCollect();
  EXPECT_NE(nullptr, FindObjectById(id));
  pool.GarbageCollect();
  EXPECT_EQ(nullptr, FindObjectById(id));
  EXPECT_EQ(0u, pool.GetFreeCount());

  RenderTexture* next = Get(32, 32);
  EXPECT_NE(id, next->GetInstanceID());
  // The number in the name keeps counting and is not reused after a texture is destroyed.
  EXPECT_STREQ("TempBuffer 2", next->GetName());
}

TEST_F(RenderBufferManagerTest, SRGBRequestsInTheGammaColorSpaceReuseTheirTextures)
{
  // The texture cannot store sRGB in the gamma colour space; the request is
  // matched against what it does store, so the pool does not grow.
  RenderTexture* texture = Get(64, 64, kRTReadWriteSRGB);
  EXPECT_FALSE(texture->GetSRGBReadWrite());
  pool.ReleaseTempBuffer(texture);
  EXPECT_EQ(texture, Get(64, 64, kRTReadWriteSRGB));
  pool.ReleaseTempBuffer(texture);
  EXPECT_EQ(texture, Get(64, 64, kRTReadWriteLinear));

  // In the linear colour space sRGB and linear requests are told apart.
  SetActiveColorSpace(kLinearColorSpace);
  // The earlier texture is still taken, so this request can't be served by it.
  RenderTexture* srgb = Get(64, 64, kRTReadWriteSRGB);
  EXPECT_TRUE(srgb->GetSRGBReadWrite());
  pool.ReleaseTempBuffer(srgb);
  EXPECT_NE(srgb, Get(64, 64, kRTReadWriteLinear));
  // In the linear colour space a default request counts as sRGB, so it matches the texture the
  // linear request passed over.
  EXPECT_EQ(srgb, Get(64, 64, kRTReadWriteDefault));
}

TEST_F(RenderBufferManagerTest, CleanupDestroysTakenAndFreeTextures)
{
  RenderTexture* taken = Get(16, 16);
  RenderTexture* free = Get(16, 16);
  // The IDs are read beforehand because Cleanup leaves both pointers dangling, including the one
  // still handed out.
  const int32_t takenID = taken->GetInstanceID(), freeID = free->GetInstanceID();
  pool.ReleaseTempBuffer(free);
  pool.Cleanup();
  EXPECT_EQ(nullptr, FindObjectById(takenID));
  EXPECT_EQ(nullptr, FindObjectById(freeID));
  EXPECT_EQ(0u, pool.GetFreeCount());
  EXPECT_EQ(0u, pool.GetTakenCount());
}
}
