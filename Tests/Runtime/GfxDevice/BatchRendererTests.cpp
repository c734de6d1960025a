// The batch queue: what it queues, what draws at once and when a run goes
// to the mesh batching code.
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Tests/Support/MeshServiceDoubles.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// A renderer of a given type code that notes its draws in a shared log.
class NotingRenderer final : public BaseRenderer
{
public:
  // The log is kept by reference, so it must outlive the renderer.
  NotingRenderer(uint8_t type, std::string name, std::vector<std::string>& log)
    : BaseRenderer(type), m_Name(std::move(name)), m_Log(log)
  {
  }
  void Render(int32_t subsetIndex, const ChannelAssigns&) override
  {
    m_Log.push_back(m_Name + " subset " + std::to_string(subsetIndex));
  }
  void UpdateTransformInfo() override {}
  int32_t GetLayer() const override { return 0; }
  int32_t GetMaterialCount() const override { return 1; }
  int32_t GetMaterial(int32_t) const override { return 0; }

private:
  std::string m_Name;
  std::vector<std::string>& m_Log;
};

// Gives each test a recording device, a noting mesh batch and three renderers, two of mesh type
// and one not. Renderers and the batch write to separate logs, which Drawn joins and empties.
class BatchRendererTest : public testing::Test
{
protected:
  void SetUp() override
  {
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    // The run list is static and would otherwise carry entries over from an earlier test.
    NotingMeshBatch::runs.clear();
  }
  void TearDown() override
  {
    // The global device is cleared before the object is destroyed, so it never points at a dead
    // device.
    SetGfxDevice(nullptr);
    m_Device.reset();
  }
  // Draws and batch runs in the order they happened.
  std::vector<std::string> Drawn()
  {
    // Single draws are listed first and batch runs after them. Both logs are then emptied, so the
    // next call reports only what is new.
    std::vector<std::string> drawn = m_Log;
    drawn.insert(drawn.end(), NotingMeshBatch::runs.begin(), NotingMeshBatch::runs.end());
    m_Log.clear();
    NotingMeshBatch::runs.clear();
    return drawn;
  }
  static Matrix4x4f Moved(float x)
  {
    Matrix4x4f m = Matrix4x4f::identity;
    // Element 12 is the x translation, which lets a test recognise an item by its matrix.
    m.m_Data[12] = x;
    return m;
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
  // Declared before the renderers, which hold references to it and are destroyed first.
  std::vector<std::string> m_Log;
  ScopedMeshServices m_Services{GfxDeviceMeshServices{nullptr, nullptr, &NotingMeshBatch::Draw}};
  NotingRenderer m_MeshA{BaseRenderer::kMeshRendererType, "a", m_Log};
  NotingRenderer m_MeshB{BaseRenderer::kMeshRendererType, "b", m_Log};
  // Type code 0 is not the mesh renderer type, so this one cannot join a batch.
  NotingRenderer m_Other{0, "other", m_Log};
};
}

TEST_F(BatchRendererTest, OneQueuedItemDrawsWithItsOwnMatrixNotThroughTheBatch)
{
  BatchRenderer queue;
  const ChannelAssigns pass;
  queue.Add(&m_MeshA, 2, pass, Moved(5), kUniformScaleTransform);
  EXPECT_EQ(1, queue.GetQueuedCount());
  EXPECT_TRUE(Drawn().empty());
  m_Device->TakeCalls();
  queue.Flush();
  EXPECT_EQ((std::vector<std::string>{"a subset 2"}), Drawn());
  EXPECT_EQ(5.0f, m_Device->GetWorldMatrix()[12]);
  EXPECT_EQ(kUniformScaleTransform, m_Device->GetNormalization());
  EXPECT_EQ(0, queue.GetQueuedCount());
}

TEST_F(BatchRendererTest, APassChangeFlushesTheQueueBeforeTheNewItem)
{
  BatchRenderer queue;
  // Both passes are built alike, so it is the different object, not different content, that ends
  // the run.
  const ChannelAssigns first, second;
  queue.Add(&m_MeshA, 0, first, Moved(1), 0);
  queue.Add(&m_MeshB, 1, first, Moved(2), 0);
  queue.Add(&m_MeshB, 3, second, Moved(3), 0);
  // The run of two reports subset 0, that of its first item, although the second was added with
  // subset 1.
  EXPECT_EQ((std::vector<std::string>{"batch 2 subset 0"}), Drawn());
  EXPECT_EQ(1, queue.GetQueuedCount());
  queue.Flush();
  EXPECT_EQ((std::vector<std::string>{"b subset 3"}), Drawn());
}

TEST_F(BatchRendererTest, WhatCannotBatchDrawsAtOnceAfterTheQueue)
{
  BatchRenderer queue;
  ChannelAssigns natural, rewired;
  rewired.Bind(kShaderChannelTexCoord0, 3);  // texture coordinates into the normal
  ASSERT_FALSE(rewired.IsDirectlyWired());

  queue.Add(&m_MeshA, 0, natural, Moved(1), 0);
  // The queued item has to be drawn first to keep the order of submission. The matrix left on the
  // device is then that of the later draw, 7.
  queue.Add(&m_Other, 4, natural, Moved(7), 0);
  EXPECT_EQ((std::vector<std::string>{"a subset 0", "other subset 4"}), Drawn());
  EXPECT_EQ(7.0f, m_Device->GetWorldMatrix()[12]);

  // A mesh renderer is not enough: wiring that is not direct also makes the item draw at once,
  // leaving nothing queued.
  queue.Add(&m_MeshB, 5, rewired, Moved(8), 0);
  EXPECT_EQ((std::vector<std::string>{"b subset 5"}), Drawn());
  EXPECT_EQ(0, queue.GetQueuedCount());
}

TEST_F(BatchRendererTest, WithoutTheMeshBatchingCodeARunDrawsItemByItem)
{
  // Overrides the fixture's services with empty ones for this test, so no batch function is
  // available.
  ScopedMeshServices none(GfxDeviceMeshServices{});
  BatchRenderer queue;
  const ChannelAssigns pass;
  queue.Add(&m_MeshA, 0, pass, Moved(1), 0);
  queue.Add(&m_MeshB, 1, pass, Moved(2), 0);
  queue.Flush();
  EXPECT_EQ((std::vector<std::string>{"a subset 0", "b subset 1"}), Drawn());
  // Each item sets its own matrix before drawing, so the last one, 2, remains.
  EXPECT_EQ(2.0f, m_Device->GetWorldMatrix()[12]);
}
