/*
 * Checks how a property block stores its properties: a list of records, each pointing by offset
 * into one shared array of floats. A block either owns both arrays or borrows them from the
 * caller, and only copying another block into it turns the borrowed block here into an owning one.
 * Refused adds return false and log, so those tests count captured messages as well as records.
 */
#include <gtest/gtest.h>
#include <vector>
#include "Runtime/Shaders/MaterialPropertyBlock.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
const float kMatrix[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
const float kVector[4] = {0.5f, 0.25f, 0.125f, 1.0f};
}

TEST(MaterialPropertyBlock, RecordsLayTheirFloatsBackToBack)
{
  MaterialPropertyBlock block;
  FastPropertyName color("_Color");
  EXPECT_TRUE(block.AddFloat(color, 2.0f));
  EXPECT_TRUE(block.AddMatrix(FastPropertyName("_Matrix"), kMatrix));
  EXPECT_TRUE(block.AddVector(color, kVector));
  const dynamic_array<MaterialPropertyBlock::Property>& props = block.GetProperties();
  ASSERT_EQ(props.size(), 3u);
  // The same name twice keeps both records; the consumer applies them in order.
  EXPECT_EQ(props[0].nameIndex, color.index);
  EXPECT_EQ(props[2].nameIndex, color.index);
  // The float takes slot 0, the matrix slots 1 to 16 and the vector slots 17 to 20, hence the
  // offsets 1 and 17 and 21 values in all.
  EXPECT_EQ(props[1].offset, 1);
  EXPECT_EQ(props[1].rows, 4);
  EXPECT_EQ(props[1].cols, 4);
  EXPECT_EQ(props[1].count, 1);
  EXPECT_EQ(props[2].offset, 17);
  EXPECT_EQ(block.GetValues().size(), 21u);
  EXPECT_EQ(block.GetPropertyValues(props[1])[15], 16.0f);
  EXPECT_EQ(block.GetPropertyValues(props[2])[3], 1.0f);
}

TEST(MaterialPropertyBlock, ClearKeepsTheArraysForReuse)
{
  MaterialPropertyBlock block;
  block.AddMatrix(FastPropertyName("_M"), kMatrix);
  const float* values = block.GetValues().data();
  size_t capacity = block.GetValues().capacity();
  block.Clear();
  EXPECT_TRUE(block.GetProperties().empty());
  EXPECT_TRUE(block.GetValues().empty());
  // The 4 floats fit in the room left by the matrix's 16, so neither the address nor the capacity
  // may change.
  block.AddVector(FastPropertyName("_V"), kVector);
  EXPECT_EQ(block.GetValues().data(), values);
  EXPECT_EQ(block.GetValues().capacity(), capacity);
}

TEST(MaterialPropertyBlock, CopyFromReplacesBothArrays)
{
  MaterialPropertyBlock source, target, empty;
  source.AddVector(FastPropertyName("_V"), kVector);
  target.AddMatrix(FastPropertyName("_M"), kMatrix);
  target.CopyFrom(source);
  EXPECT_EQ(target.GetProperties().size(), 1u);
  EXPECT_EQ(target.GetValues().size(), 4u);
  EXPECT_EQ(target.GetValues()[1], 0.25f);
  // An empty source must empty the target too, not leave its earlier record behind.
  target.CopyFrom(empty);
  EXPECT_TRUE(target.GetProperties().empty());
  EXPECT_TRUE(target.GetValues().empty());
}

TEST(MaterialPropertyBlock, BadShapesAreRefused)
{
  MaterialPropertyBlock block;
  LogCapture log;
  // Zero rows, five rows, a negative count and null values: four refusals, four messages and no
  // record.
  EXPECT_FALSE(block.AddProperty(FastPropertyName("_X"), kMatrix, 0, 4, 1));
  EXPECT_FALSE(block.AddProperty(FastPropertyName("_X"), kMatrix, 5, 4, 1));
  EXPECT_FALSE(block.AddProperty(FastPropertyName("_X"), kMatrix, 1, 4, -1));
  EXPECT_FALSE(block.AddProperty(FastPropertyName("_X"), nullptr, 1, 4, 1));
  EXPECT_TRUE(block.GetProperties().empty());
  EXPECT_EQ(log.Take().size(), 4u);
}

TEST(MaterialPropertyBlock, ABorrowedBlockRefusesAddsAndLeavesTheCallersMemory)
{
  // Both arrays live in this test's stack frame, and the block points straight at them.
  MaterialPropertyBlock::Property records[1] = {{FastPropertyName("_V").index, 1, 4, 1, 0}};
  float values[4] = {1, 2, 3, 4};
  MaterialPropertyBlock borrowed(records, 1, values, 4);
  EXPECT_TRUE(borrowed.IsBorrowed());
  EXPECT_EQ(borrowed.GetValues().data(), values);
  LogCapture log;
  EXPECT_FALSE(borrowed.AddFloat(FastPropertyName("_F"), 9.0f));
  EXPECT_EQ(log.Take().size(), 1u);
  EXPECT_EQ(borrowed.GetProperties().size(), 1u);

  // Copying into it takes memory of its own; the caller's floats stay as they were.
  MaterialPropertyBlock source;
  source.AddVector(FastPropertyName("_W"), kVector);
  borrowed.CopyFrom(source);
  EXPECT_FALSE(borrowed.IsBorrowed());
  EXPECT_NE(borrowed.GetValues().data(), values);
  EXPECT_EQ(values[0], 1.0f);
  EXPECT_EQ(records[0].nameIndex, FastPropertyName("_V").index);
  // The block owns its arrays now, so the add refused above goes through.
  EXPECT_TRUE(borrowed.AddFloat(FastPropertyName("_F"), 9.0f));
}
