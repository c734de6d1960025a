/*
 * Checks matrix products, inverses, builders, projections and point transforms by comparing
 * independent routes to the same result, with the plain 4x4 product as the usual reference. Random
 * inputs come from fixed seeds, so a failure repeats. Several tests switch the processor flags,
 * which are shared by the whole process, to reach different code paths. They save the detected
 * flags first and must put them back, or later tests would run on the wrong path.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Random.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

namespace
{
Matrix4x4f RandomMatrix(Xorshift128& random, float range)
{
  Matrix4x4f m;
  for (float& e : m.m_Data)
    e = random.RangedFloat(-range, range);
  return m;
}

// Combines translation, rotation and unequal scale, so a mistake in the order of the parts or a
// swapped row and column changes the result. The bottom row stays 0, 0, 0, 1, which the affine
// routines rely on.
Matrix4x4f SampleTRS()
{
  Matrix4x4f m;
  m.SetTRS({1, -2, 3}, NormalizeQuaternion({0.3f, -0.1f, 0.5f, 0.8f}), {2, 0.5f, 3});
  return m;
}

Matrix4x4f Identity()
{
  Matrix4x4f m;
  m.SetIdentity();
  return m;
}
}

TEST(Matrix4x4, TransferVisitsRowByRow)
{
  struct Recorder
  {
    std::vector<float> values;
    std::vector<std::string> names;
    void Transfer(float& value, const char* name)
    {
      values.push_back(value);
      names.push_back(name);
    }
  } recorder;
  Matrix4x4f m;
  // Each element holds its own storage index. Storage runs down the columns, so row 0 reads back
  // as 0, 4, 8, 12.
  for (int i = 0; i < 16; ++i)
    m[i] = static_cast<float>(i);
  m.Transfer(recorder);
  const float expectedValues[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  ASSERT_EQ(recorder.values.size(), 16u);
  for (int i = 0; i < 16; ++i)
  {
    EXPECT_EQ(recorder.values[i], expectedValues[i]);
    // The name is "e" with row and column: the third visit, i = 2, gives "e02", whose value is 8.
    EXPECT_EQ(recorder.names[i], std::string("e") + char('0' + i / 4) + char('0' + i % 4));
  }
}

TEST(Matrix4x4, SimdAndPlainProductsAgree)
{
  Xorshift128 random(11, 22, 33, 44);
  // Keeps the largest distance over the whole run, so one check at the end covers 2000 products of
  // 16 elements each.
  int64_t worstUlps = 0;
  for (int i = 0; i < 2000; ++i)
  {
    const Matrix4x4f a = RandomMatrix(random, 100.0f);
    const Matrix4x4f b = RandomMatrix(random, 100.0f);
    Matrix4x4f plain, simd;
    MultiplyMatrices4x4(a, b, plain);
    MultiplyMatrices4x4SimdUnaligned(a, b, simd);
    for (int e = 0; e < 16; ++e)
    {
      const int64_t ulps = UlpDistance(plain[e], simd[e]);
      worstUlps = ulps > worstUlps ? ulps : worstUlps;
    }
  }
  EXPECT_LE(worstUlps, 4);

  // Both handle a result that is one of the operands, and unaligned storage.
  alignas(16) float storage[3 * 16 + 1];
  // Starting one float into 16-byte aligned storage puts the matrix 4 bytes off the boundary,
  // where an aligned SSE load or store would fault.
  Matrix4x4f* unalignedA = reinterpret_cast<Matrix4x4f*>(storage + 1);
  *unalignedA = RandomMatrix(random, 10.0f);
  // The in-place product below overwrites the operand, so the reference has to be computed from
  // this copy.
  const Matrix4x4f a = *unalignedA;
  const Matrix4x4f b = RandomMatrix(random, 10.0f);
  Matrix4x4f expected;
  MultiplyMatrices4x4(a, b, expected);
  MultiplyMatrices4x4SimdUnaligned(*unalignedA, b, *unalignedA);
  EXPECT_TRUE(MatrixNear(*unalignedA, expected, 0.0f));
  Matrix4x4f inPlace = a;
  MultiplyMatrices4x4(inPlace, b, inPlace);
  EXPECT_TRUE(MatrixNear(inPlace, expected, 0.0f));
}

TEST(Matrix4x4, ProductFollowsTheProcessorFlag)
{
  const ProcessorFeatures detected = GetProcessorFeatures();
  EXPECT_TRUE(detected.detected);
  EXPECT_TRUE(detected.hasSSE);  // every x86-64 processor has it
  EXPECT_TRUE(detected.hasSSE2);

  const Matrix4x4f a = SampleTRS();
  Matrix4x4f viaOperator = a;
  viaOperator *= a;
  Matrix4x4f plain;
  MultiplyMatrices4x4(a, a, plain);
  EXPECT_TRUE(MatrixNear(viaOperator, plain, 1e-5f));

  // With SSE switched off the operator has to take the plain route, which is why the check below
  // allows no difference, while the one above allows 1e-5.
  SetProcessorFeaturesForTests(ProcessorFeatures{true, false, false});
  Matrix4x4f withoutSSE = a;
  withoutSSE *= a;
  // Restored before the check, so the detected flags are back whether or not it passes.
  SetProcessorFeaturesForTests(detected);
  EXPECT_TRUE(MatrixNear(withoutSSE, plain, 0.0f));
}

namespace
{
// FakeCpuid is passed as a plain function pointer and cannot capture anything, so the test hands
// it the register values through these globals before each detection.
uint32_t gFakeMaxLeaf = 0;
uint32_t gFakeLeaf1Edx = 0;
uint32_t gFakeLeaf1Ecx = 0;
// Imitates the CPUID instruction: leaf 0 reports the highest leaf, and leaf 1 carries the feature
// bits only if that maximum reaches it. Other requests return default registers.
CpuidRegisters FakeCpuid(uint32_t leaf)
{
  CpuidRegisters r;
  if (leaf == 0)
    r.eax = gFakeMaxLeaf;
  else if (leaf == 1 && gFakeMaxLeaf >= 1)
  {
    r.edx = gFakeLeaf1Edx;
    r.ecx = gFakeLeaf1Ecx;
  }
  return r;
}
}

TEST(ProcessorFeatures, FlagsComeFromLeafOneOnlyWhenTheProcessorHasIt)
{
  // Detection with the fake overwrites the shared flags, so the real ones are kept both for the
  // AVX expectation and for restoring at the end.
  const ProcessorFeatures detected = GetProcessorFeatures();
  struct Case
  {
    // In EDX bit 25 is SSE and bit 26 is SSE2, so 3u << 25 sets both. In ECX bit 27 is OSXSAVE and
    // bit 28 is AVX, so 3u << 27 sets both.
    uint32_t maxLeaf, edx, ecx;
    bool sse, sse2, avxBits;
  };
  // AVX also needs the system to save its registers, which this processor's
  // own detection tells.
  const Case cases[] = {
    {0, 3u << 25, 3u << 27, false, false, false},
    {1, 1u << 25, 0, true, false, false},
    {1, 3u << 25, 0, true, true, false},
    {7, 0, 0, false, false, false},
    {1, 3u << 25, 1u << 28, true, true, false},  // no OSXSAVE
    {1, 3u << 25, 1u << 27, true, true, false},  // no AVX
    {1, 3u << 25, 3u << 27, true, true, true},
  };
  for (const Case& c : cases)
  {
    gFakeMaxLeaf = c.maxLeaf;
    gFakeLeaf1Edx = c.edx;
    gFakeLeaf1Ecx = c.ecx;
    DetectProcessorFeatures(&FakeCpuid);
    EXPECT_TRUE(GetProcessorFeatures().detected);
    EXPECT_EQ(CPUHasSSE(), c.sse) << c.maxLeaf << " " << c.edx;
    EXPECT_EQ(CPUHasSSE2(), c.sse2) << c.maxLeaf << " " << c.edx;
    EXPECT_EQ(CPUHasAVX(), c.avxBits && detected.hasAVX) << c.maxLeaf << " " << c.ecx;
  }
  SetProcessorFeaturesForTests(detected);
}

TEST(Matrix4x4, AffineAndArrayProducts)
{
  const Matrix4x4f a = SampleTRS();
  Matrix4x4f b;
  b.SetTR({-4, 0.5f, 2}, NormalizeQuaternion({-0.2f, 0.7f, 0.1f, 0.6f}));
  Matrix4x4f full, affine;
  MultiplyMatrices4x4(a, b, full);
  MultiplyMatrices3x4(a, b, affine);
  EXPECT_TRUE(MatrixNear(affine, full, 1e-5f));

  Matrix4x4f garbageBottom = a;
  // The 3x4 product must ignore the left operand's bottom row and still write 0, 0, 0, 1, so the
  // result has to match the full product of the intact matrices.
  garbageBottom.SetRow(3, Vector4f(9, 9, 9, 9));
  MultiplyMatrices3x4(garbageBottom, b, affine);
  EXPECT_TRUE(MatrixNear(affine, full, 1e-5f));

  const Matrix4x4f as[2] = {a, b};
  const Matrix4x4f bs[2] = {b, a};
  Matrix4x4f results[2];
  const Matrix4x4f base = SampleTRS();
  MultiplyMatrixArrayWithBase4x4(base, as, bs, results, 2);
  for (int i = 0; i < 2; ++i)
  {
    // Fixes the order as (base * as[i]) * bs[i]. Swapping a and b between the two entries makes a
    // mix-up of the arrays visible.
    Matrix4x4f baseA, expected;
    MultiplyMatrices4x4(base, as[i], baseA);
    MultiplyMatrices4x4(baseA, bs[i], expected);
    EXPECT_TRUE(MatrixNear(results[i], expected, 1e-4f));
  }
}

TEST(Matrix4x4, InvertFull)
{
  Matrix4x4f zeroRow = SampleTRS();
  zeroRow.SetRow(2, Vector4f(0, 0, 0, 0));
  // Starts with non-zero content, so the zeros expected below prove that a failed inversion clears
  // its output.
  Matrix4x4f result = SampleTRS();
  EXPECT_FALSE(InvertMatrix4x4Full(zeroRow, result));
  for (float e : result.m_Data)
    EXPECT_EQ(e, 0.0f);

  // A permutation needs the row exchanges; its inverse is its transpose.
  Matrix4x4f permutation;
  permutation.SetZero();
  // The diagonal is all zero, so elimination finds no usable pivot in place even in the first
  // column.
  permutation.Get(0, 2) = permutation.Get(1, 0) = permutation.Get(2, 3) = permutation.Get(3, 1) = 1.0f;
  ASSERT_TRUE(InvertMatrix4x4Full(permutation, result));
  Matrix4x4f transposed;
  TransposeMatrix4x4(permutation, transposed);
  EXPECT_TRUE(MatrixNear(result, transposed, 0.0f));

  Xorshift128 random(5, 6, 7, 8);
  for (int i = 0; i < 50; ++i)
  {
    Matrix4x4f m = RandomMatrix(random, 1.0f);
    for (int d = 0; d < 4; ++d)
      m.Get(d, d) += 4.0f;  // diagonally dominant, so well conditioned
    Matrix4x4f inverse = m;
    ASSERT_TRUE(InvertMatrix4x4Full(inverse, inverse));  // in place
    Matrix4x4f product;
    MultiplyMatrices4x4(m, inverse, product);
    EXPECT_TRUE(product.IsIdentity(1e-5f));
  }
}

TEST(Matrix4x4, Invert3DThreshold)
{
  struct Case { float det; bool succeeds; };
  // Both signs of 1e-12 succeed, so the magnitude of the determinant decides. The cutoff lies
  // above 1e-13 and no higher than 1e-12.
  const Case cases[] = {{1e-13f, false}, {1e-12f, true}, {0.0f, false}, {-1e-12f, true}};
  for (const Case& c : cases)
  {
    Matrix4x4f m = Diagonal(c.det, 1, 1, 1);
    // The translation must not affect the outcome, since the determinant in question is that of
    // the upper 3x3 part.
    m.SetColumn(3, Vector4f(1, 2, 3, 1));
    Matrix4x4f result = Identity();
    EXPECT_EQ(InvertMatrix3D(m, result), c.succeeds) << c.det;
    if (!c.succeeds)
    {
      for (float e : result.m_Data)
        EXPECT_EQ(e, 0.0f);
    }
  }

  const Matrix4x4f trs = SampleTRS();
  Matrix4x4f inverse, product;
  ASSERT_TRUE(InvertMatrix3D(trs, inverse));
  MultiplyMatrices4x4(inverse, trs, product);
  EXPECT_TRUE(product.IsIdentity(1e-5f));
  Matrix4x4f full;
  ASSERT_TRUE(InvertMatrix4x4Full(trs, full));
  EXPECT_TRUE(MatrixNear(inverse, full, 1e-5f));
}

TEST(Matrix3x3, InvertAndNormalMatrix)
{
  Matrix3x3f singular;
  // The second row is twice the first, so the determinant is 0 and the matrix has to be cleared.
  singular.SetRows({1, 2, 3}, {2, 4, 6}, {0, 1, 0});
  singular.InvertTranspose();
  for (float e : singular.m_Data)
    EXPECT_EQ(e, 0.0f);

  Matrix3x3f m;
  m.SetRows({2, 0, 0}, {0, 0, 3}, {0, 4, 0});
  Matrix3x3f inverse = m;
  ASSERT_TRUE(inverse.Invert());
  Matrix3x3f product = m;
  product *= inverse;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(product.Get(r, c), r == c ? 1.0f : 0.0f, 1e-6f);

  Matrix3x3f normal = m;
  normal.InvertTranspose();
  // The inverse holds 1/3 at (2, 1) but 1/4 at (1, 2), so this fails if the transpose is left out.
  EXPECT_EQ(normal.Get(1, 2), inverse.Get(2, 1));
}

TEST(Matrix4x4, ComputeTransformType)
{
  struct Case { Matrix4x4f m; TransformType type; float uniformScale; };
  Matrix4x4f rotation;
  rotation.SetTR({5, 6, 7}, NormalizeQuaternion({0.1f, 0.5f, -0.3f, 0.7f}));
  // 1.000001 is within the 0.00001 tolerance and counts as unscaled. The mirrored -3, 3, 3 counts
  // as uniform with scale 3, so the sign is lost. Non-uniform cases report 1.
  const Case cases[] = {
    {Diagonal(2, 2, 2, 1), TransformType(kNoScaleTransform | kUniformScaleTransform), 2.0f},
    {Diagonal(1, 1.000001f, 1, 1), kNoScaleTransform, 1.0f},
    {Diagonal(1, 0, 1, 1), TransformType(kNoScaleTransform | kNonUniformScaleTransform), 1.0f},
    {Diagonal(1, 2, 3, 1), TransformType(kNoScaleTransform | kNonUniformScaleTransform), 1.0f},
    {Diagonal(-3, 3, 3, 1), TransformType(kNoScaleTransform | kUniformScaleTransform), 3.0f},
    {rotation, kNoScaleTransform, 1.0f},
  };
  for (const Case& c : cases)
  {
    // No case expects -1, so a call that leaves the scale unwritten fails.
    float uniformScale = -1.0f;
    EXPECT_EQ(ComputeTransformType(c.m, uniformScale, 0.00001f), c.type);
    EXPECT_EQ(uniformScale, c.uniformScale);
  }
}

TEST(Matrix4x4, BuildersAgree)
{
  const Vector3f p(1, -2, 3);
  const Quaternionf q = NormalizeQuaternion({0.3f, -0.1f, 0.5f, 0.8f});
  Matrix4x4f tr, trs, trInverse, product;
  tr.SetTR(p, q);
  trs.SetTRS(p, q, {1, 1, 1});
  EXPECT_TRUE(MatrixNear(trs, tr, 0.0f));
  trInverse.SetTRInverse(p, q);
  MultiplyMatrices4x4(trInverse, tr, product);
  EXPECT_TRUE(product.IsIdentity(1e-6f));

  Matrix4x4f scaled = tr;
  // Scale multiplies on the right, so it acts before the rotation and matches SetTRS exactly.
  scaled.Scale({2, 3, 4});
  trs.SetTRS(p, q, {2, 3, 4});
  EXPECT_TRUE(MatrixNear(scaled, trs, 0.0f));
  // Rotation and translation leave the determinant alone, so it is 2 * 3 * 4 = 24.
  EXPECT_NEAR(trs.GetDeterminant(), 24.0, 1e-4);

  Matrix4x4f translated = Identity();
  translated.Translate(p);
  Matrix4x4f translation;
  translation.SetTranslate(p);
  EXPECT_TRUE(MatrixNear(translated, translation, 0.0f));
  EXPECT_EQ(translation.MultiplyPoint3({1, 1, 1}), Vector3f(2, -1, 4));
  EXPECT_EQ(translation.MultiplyVector3({1, 1, 1}), Vector3f(1, 1, 1));

  Matrix4x4f rows;
  rows.SetRowsFromAxes({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  EXPECT_EQ(rows.GetRow(1), Vector4f(4, 5, 6, 0));
  EXPECT_EQ(rows.GetRow(3), Vector4f(0, 0, 0, 1));
  Matrix4x4f axes;
  // The axes become columns: the point (0, 1, 0) picks out the second axis, and the position is
  // added.
  axes.SetAxesAndPosition(p, {1, 0, 0}, {0, 0, 1}, {0, -1, 0});
  EXPECT_EQ(axes.MultiplyPoint3({0, 1, 0}), p + Vector3f(0, 0, 1));

  Matrix4x4f permutation;
  permutation.SetZero();
  permutation.Get(0, 1) = permutation.Get(1, 0) = permutation.Get(2, 2) = permutation.Get(3, 3) = 1.0f;
  EXPECT_EQ(permutation.GetDeterminant(), -1.0);
}

TEST(Matrix4x4, Projections)
{
  Matrix4x4f perspective;
  // Half of 90 degrees has cotangent 1, which is the y scale; the aspect of 2 halves it to 0.5 for
  // x.
  perspective.SetPerspective(90.0f, 2.0f, 1.0f, 101.0f);
  EXPECT_NEAR(perspective.Get(1, 1), 1.0f, 1e-6f);
  EXPECT_NEAR(perspective.Get(0, 0), 0.5f, 1e-6f);
  Vector3f projected;
  ASSERT_TRUE(perspective.PerspectiveMultiplyPoint3({0, 0, -1}, projected));
  EXPECT_NEAR(projected.z, -1.0f, 1e-6f);
  // The view looks down -z, so the far plane is at z = -101. There the divisor is 101, which gives
  // x = 2 * 0.5 / 101, y = 1 / 101 and depth 1.
  ASSERT_TRUE(perspective.PerspectiveMultiplyPoint3({2, 1, -101}, projected));
  EXPECT_TRUE(VectorNear(projected, {2.0f * 0.5f / 101.0f, 1.0f / 101.0f, 1.0f}, 1e-5f));

  // Filled with 9s so that the zeros expected after the failed call must have been written by it.
  projected = Vector3f(9, 9, 9);
  EXPECT_FALSE(perspective.PerspectiveMultiplyPoint3({3, 4, 0}, projected));  // on the camera plane
  EXPECT_EQ(projected, Vector3f(0, 0, 0));

  Matrix4x4f cotan;
  // A cotangent of 1 corresponds to the 90 degree angle above, and the depth terms depend only on
  // the near and far distances.
  cotan.SetPerspectiveCotan(1.0f, 1.0f, 101.0f);
  EXPECT_EQ(cotan.Get(2, 2), perspective.Get(2, 2));
  EXPECT_EQ(cotan.Get(2, 3), perspective.Get(2, 3));

  Matrix4x4f ortho;
  // The box from (-2, 1, -0.5) to (6, 3, -10.5) maps onto the cube from -1 to 1; near and far are
  // distances, so their z is negative.
  ortho.SetOrtho(-2, 6, 1, 3, 0.5f, 10.5f);
  EXPECT_TRUE(VectorNear(ortho.MultiplyPoint3({-2, 1, -0.5f}), {-1, -1, -1}));
  EXPECT_TRUE(VectorNear(ortho.MultiplyPoint3({6, 3, -10.5f}), {1, 1, 1}));
}

TEST(Matrix4x4, PointArraysMatchTheSinglePointFormula)
{
  const Matrix4x4f m = SampleTRS();
  Xorshift128 random(1, 2, 3, 4);
  // Both packed kernels (8, 4 and single points per pass), bit for bit.
  const ProcessorFeatures detected = GetProcessorFeatures();
  ProcessorFeatures withoutAVX = detected;
  withoutAVX.hasAVX = false;
  for (const ProcessorFeatures& features : {detected, withoutAVX})
  {
    SetProcessorFeaturesForTests(features);
    // Counts from 0 to 19 cover the empty array and the leftovers after groups of 8 and 4; 15
    // points, for example, split into 8 + 4 + 3.
    for (size_t count = 0; count <= 19; ++count)
    {
      std::vector<Vector3f> in(count), out3x4(count), out3x3(count);
      for (Vector3f& p : in)
        p = RandomPointInsideBox(random, {10, 10, 10});
      TransformPoints3x4(m, in.data(), out3x4.data(), count);
      TransformPoints3x3(m, in.data(), out3x3.data(), count);
      std::vector<Vector3f> inPlace = in;
      TransformPoints3x4(m, inPlace.data(), inPlace.data(), count);
      for (size_t i = 0; i < count; ++i)
      {
        EXPECT_EQ(out3x4[i], m.MultiplyPoint3(in[i])) << count << " points, AVX " << features.hasAVX;
        EXPECT_EQ(out3x3[i], m.MultiplyVector3(in[i]));
        EXPECT_EQ(inPlace[i], out3x4[i]);
      }
    }
  }
  SetProcessorFeaturesForTests(detected);

  // Interleaved vertices: position then a fourth float that must survive.
  struct Vertex { Vector3f position; float tag; };
  Vertex vertices[7];
  for (int i = 0; i < 7; ++i)
    vertices[i] = {RandomPointInsideBox(random, {5, 5, 5}), static_cast<float>(i)};
  Vertex original[7];
  std::copy(vertices, vertices + 7, original);
  // Source and destination are the same array, so a kernel that stores four floats per point would
  // overwrite the tag.
  TransformPoints3x4Strided(m, vertices, sizeof(Vertex), vertices, sizeof(Vertex), 7);
  for (int i = 0; i < 7; ++i)
  {
    EXPECT_EQ(vertices[i].position, m.MultiplyPoint3(original[i].position));
    EXPECT_EQ(vertices[i].tag, static_cast<float>(i));
  }
  Vector3f packed[7];
  // Reads the saved originals, as vertices is already transformed, and uses a different stride on
  // each side.
  TransformPoints3x3Strided(m, original, sizeof(Vertex), packed, sizeof(Vector3f), 7);
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(packed[i], m.MultiplyVector3(original[i].position));
}
