// Height fields: samples in rows along x and columns along z, the shape's
// origin at sample (0, 0) and height 0, cells split along (r, c)-(r+1, c+1),
// rectangle updates, reloads and release while shapes still use a field.
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

#include <cmath>
#include <limits>

namespace
{
// A sample with the given height and material 0, as the terrain writes it.
uint32_t Sample(int16_t height) { return uint32_t(uint16_t(height)) | (1u << 23); }

PhysicsHeightFieldDesc FieldDesc(const std::vector<uint32_t>& samples, uint32_t rows, uint32_t columns)
{
  PhysicsHeightFieldDesc desc;
  desc.nbRows = rows;
  desc.nbColumns = columns;
  desc.samples = samples.data();
  desc.convexEdgeThreshold = 4.0f;
  return desc;
}

class PhysicsKitHeightFields : public PhysicsKit
{
protected:
  // 3 x 3 samples, all 0 but (1, 0) at 100: with height scale 0.01 the
  // first cell rises to 1 at its (row 1, column 0) corner.
  PhysicsHeightField* Ramp()
  {
    std::vector<uint32_t> samples(9, Sample(0));
    samples[1 * 3 + 0] = Sample(100);
    return sdk->CreateHeightField(FieldDesc(samples, 3, 3));
  }
  PhysicsActor* FieldActor(PhysicsHeightField* field, PhysicsVec3 position, bool dynamic = false)
  {
    PhysicsShapeDesc shape;
    shape.type = kPhysicsShapeHeightField;
    shape.heightField = field;
    shape.heightScale = 0.01f;
    shape.rowScale = 2.0f;
    shape.columnScale = 1.0f;
    PhysicsBodyDesc body;
    body.kinematic = true;
    PhysicsActorDesc desc;
    desc.globalPose.position = position;
    desc.shapes = &shape;
    desc.shapeCount = 1;
    desc.body = dynamic ? &body : nullptr;
    return scene->CreateActor(desc);
  }
  // The height of the first hit straight down at (x, z), or NaN for none.
  float HitHeight(float x, float z)
  {
    PhysicsRaycastHit hit;
    const PhysicsRay ray{PhysicsVec3{x, 10.0f, z}, PhysicsVec3{0.0f, -1.0f, 0.0f}};
    return scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit, 0xFFFFFFFFu, 100.0f) != nullptr ? hit.worldImpact.y : std::numeric_limits<float>::quiet_NaN();
  }
};

TEST_F(PhysicsKitHeightFields, RaysMeetTheCellsSplitAlongTheRowAndColumnDiagonal)
{
  PhysicsHeightField* field = Ramp();
  ASSERT_NE(nullptr, field);
  ASSERT_NE(nullptr, FieldActor(field, PhysicsVec3{5.0f, 1.0f, -3.0f}));
  struct Case
  {
    float tx, tz, height;
  };
  // Across the row (x) 2 units a cell, across the column (z) 1 unit.
  const Case cases[] = {
    {0.75f, 0.25f, 0.5f},  // the (r, c), (r+1, c), (r+1, c+1) triangle
    {0.25f, 0.75f, 0.0f},  // the (r, c), (r, c+1), (r+1, c+1) triangle
    {0.5f, 0.0f, 0.5f},    // along the row edge
    {1.5f, 1.5f, 0.0f},    // the flat far cell
  };
  for (const Case& c : cases)
    EXPECT_NEAR(1.0f + c.height, HitHeight(5.0f + 2.0f * c.tx, -3.0f + c.tz), 1e-4f) << c.tx << ", " << c.tz;
  EXPECT_TRUE(std::isnan(HitHeight(4.9f, -2.9f)));
  EXPECT_EQ(1u, field->GetReferenceCount());
}

TEST_F(PhysicsKitHeightFields, ABodyComesToRestOnTheFieldAndIsReportedTouching)
{
  std::vector<uint32_t> samples(16, Sample(50));
  PhysicsHeightField* field = sdk->CreateHeightField(FieldDesc(samples, 4, 4));
  ASSERT_NE(nullptr, FieldActor(field, PhysicsVec3{-3.0f, 0.0f, -1.5f}));
  PhysicsActor* ball = Actor(PhysicsVec3{0.0f, 2.0f, 0.0f}, kPhysicsShapeSphere, PhysicsVec3{0.25f, 0, 0}, true, 0, 0);
  ASSERT_NE(nullptr, ball);
  Run(200);
  EXPECT_NEAR(0.75f, ball->GetGlobalPose().position.y, 0.05f);
  EXPECT_GE(scene->GetTouchingPairCount(), 1u);
}

TEST_F(PhysicsKitHeightFields, RectanglesReplaceSamplesAndNewShapesSeeThem)
{
  PhysicsHeightField* field = Ramp();
  // Two rows of one column at (1, 1), row stride of one sample.
  const uint32_t block[2] = {Sample(200), Sample(300)};
  ASSERT_TRUE(field->ModifySamples(1, 1, 2, 1, 4, block));
  EXPECT_EQ(Sample(100), field->GetSample(1, 0));
  EXPECT_EQ(Sample(200), field->GetSample(1, 1));
  EXPECT_EQ(Sample(300), field->GetSample(2, 1));
  EXPECT_EQ(0u, field->GetSample(3, 0));
  ASSERT_NE(nullptr, FieldActor(field, PhysicsVec3{0, 0, 0}));
  EXPECT_NEAR(2.0f, HitHeight(2.0f, 1.0f), 1e-4f);

  // Blocks past the field, and strides shorter than a row, change nothing.
  const uint32_t big[4] = {Sample(7), Sample(7), Sample(7), Sample(7)};
  output.codes.clear();
  EXPECT_FALSE(field->ModifySamples(2, 2, 2, 1, 4, big));
  EXPECT_FALSE(field->ModifySamples(0, 0, 2, 2, 4, big));
  EXPECT_FALSE(field->ModifySamples(0xFFFFFFFFu, 0, 2, 1, 4, big));
  EXPECT_EQ(3u, output.codes.size());
  EXPECT_EQ(Sample(0), field->GetSample(2, 2));
}

TEST_F(PhysicsKitHeightFields, ReloadsAndReleaseLeaveShapesOnTheHeightsTheyWereMadeWith)
{
  PhysicsHeightField* field = Ramp();
  PhysicsActor* old = FieldActor(field, PhysicsVec3{0, 0, 0});
  ASSERT_NE(nullptr, old);
  // A reload to another size: the old shape keeps its heights.
  std::vector<uint32_t> larger(25, Sample(400));
  ASSERT_TRUE(field->LoadFromDesc(FieldDesc(larger, 5, 5)));
  EXPECT_EQ(5u, field->GetNbRows());
  EXPECT_NEAR(0.5f, HitHeight(1.5f, 0.25f), 1e-4f);
  // A refused reload changes nothing.
  output.codes.clear();
  EXPECT_FALSE(field->LoadFromDesc(FieldDesc(larger, 1, 25)));
  EXPECT_EQ(std::vector<int32_t>{kPhysicsErrorInvalidParameter}, output.codes);
  EXPECT_EQ(Sample(400), field->GetSample(4, 4));

  // Released while the shape uses it: it goes with the shape.
  sdk->ReleaseHeightField(*field);
  EXPECT_EQ(0u, sdk->GetHeightFieldCount());
  EXPECT_NEAR(0.5f, HitHeight(1.5f, 0.25f), 1e-4f);
  scene->ReleaseActor(*old);
}

TEST_F(PhysicsKitHeightFields, RefusedFieldsAndShapes)
{
  std::vector<uint32_t> samples(4, Sample(0));
  PhysicsHeightFieldDesc desc = FieldDesc(samples, 2, 2);
  PhysicsHeightFieldDesc bad[4] = {desc, desc, desc, desc};
  bad[0].nbRows = 1;
  bad[1].format = 2;
  bad[2].sampleStride = 2;
  bad[3].samples = nullptr;
  for (const PhysicsHeightFieldDesc& d : bad)
    EXPECT_EQ(nullptr, sdk->CreateHeightField(d));
  PhysicsHeightField* field = sdk->CreateHeightField(desc);
  ASSERT_NE(nullptr, field);
  // Only a static actor carries a field, and only a field shape names one.
  EXPECT_EQ(nullptr, FieldActor(field, PhysicsVec3{0, 0, 0}, true));
  PhysicsShapeDesc shape;
  shape.type = kPhysicsShapeHeightField;
  EXPECT_FALSE(IsPhysicsShapeDescValid(shape));
  shape.heightField = field;
  EXPECT_TRUE(IsPhysicsShapeDescValid(shape));
  shape.rowScale = 0.0f;
  EXPECT_FALSE(IsPhysicsShapeDescValid(shape));
  shape.rowScale = 1.0f;
  shape.type = kPhysicsShapeBox;
  EXPECT_FALSE(IsPhysicsShapeDescValid(shape));
  EXPECT_EQ(1u, sdk->GetHeightFieldCount());
}
}  // namespace
