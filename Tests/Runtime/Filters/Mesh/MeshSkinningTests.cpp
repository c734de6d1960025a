// CPU skinning: both paths over hand-made vertices, random meshes against a
// double-precision reference, buffers that end at an unreadable page, jobs
// the checks refuse, and the device running the real job on the scheduler.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshSkinning.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Runtime/Math/ProcessorFeatures.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/SkinJobBuilder.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"

namespace
{
// Every channel, then four bytes no channel covers.
constexpr int32_t kStride = 64;
// Position takes bytes 0 to 11, the normal 12 to 23, the copied range 24 to 43 and the tangent
// with its w 44 to 59. Bytes 60 to 63 belong to no channel, so the tests expect them to keep the
// fill value.
constexpr int32_t kNormalOffset = 12;
constexpr int32_t kCopyOffset = 24;  // colour, uv0, uv1
// Four bytes of colour and two pairs of floats: 4 + 8 + 8 = 20, which ends right where the tangent
// begins.
constexpr int32_t kCopySize = 20;
constexpr int32_t kTangentOffset = 44;
// Output buffers start filled with this byte, so a byte that still holds it after a run counts as
// not written.
constexpr uint8_t kUntouched = 0xCD;

struct Path
{
  const char* name;
  // Runs the job; false when the path refused it.
  bool (*run)(const SkinMeshInfo&);
  // How far a renormalised unit vector may be from the exact one.
  float unitTolerance;
};

// Gives the portable kernel the signature of the SSE2 one. It reports true whatever the kernel
// did, so a refusal on this path can only be seen in the output bytes.
bool RunPortable(const SkinMeshInfo& info)
{
  DeformSkinnedMeshPortable(info);
  return true;
}

// One Newton step from the bit estimate errs by at most about 1.75e-3; the
// approximate reciprocal by 1.5 * 2^-12.
const Path kPaths[] = {{"portable", &RunPortable, 2e-3f}, {"SSE2", &DeformSkinnedMeshSSE2, 4e-4f}};

// A skinning job over buffers it owns: every channel at the offsets above,
// the destination filled with kUntouched.
struct SkinJob
{
  // info holds raw pointers into these vectors, so they must keep their storage while the job is
  // in use; a test that replaces their contents has to set the pointers again. in must stay
  // declared before out, because the constructor sizes out from in.
  std::vector<uint8_t> in, out, skin;
  SkinMeshInfo info;

  // Builds the buffers first, then the job that points into them, then a pose of the job's own
  // copied from the argument. The skin bytes start at zero, so a vertex without SetInfluence
  // refers to bone 0, with zero weights where the form has weights.
  SkinJob(int32_t bonesPerVertex, int32_t vertexCount, std::vector<Matrix4x4f> pose)
    : in(size_t(vertexCount) * kStride), out(in.size(), kUntouched)
  {
    // The factor is odd, so the pattern repeats only every 256 bytes. One vertex further on, each
    // byte differs by 64 (64 * 37 = 2368 = 9 * 256 + 64), so a channel copied from the
    // neighbouring vertex does not compare equal.
    for (size_t b = 0; b < in.size(); ++b)
      in[b] = uint8_t(b * 37 + 11);
    skin.resize(size_t(vertexCount) * GetSkinInfluenceSize(bonesPerVertex));
    const InterleavedSkinLayout layout{kStride, kNormalOffset, kCopyOffset, kCopySize, kTangentOffset, true, true};
    info = MakeInterleavedSkinJob(layout, bonesPerVertex, vertexCount, in.data(), out.data(), skin.data());
    // This cannot be an ASSERT: gtest's fatal checks return from the enclosing function, which a
    // constructor does not allow.
    EXPECT_TRUE(info.AllocatePose(int32_t(pose.size())));
    std::memcpy(static_cast<void*>(info.cachedPose), pose.data(), pose.size() * sizeof(Matrix4x4f));
  }
  // Releases the pose info holds at that moment. A test that hands the pose on, or moves the
  // pointer, must clear or restore cachedPose before the job goes out of scope.
  ~SkinJob() { info.Release(); }
  // A copy would point into the buffers of the first job and release the same pose a second time.
  SkinJob(const SkinJob&) = delete;
  SkinJob& operator=(const SkinJob&) = delete;

  // Writes at vertex * 64 + offset without a range check: the tangent of vertex 2 starts at byte 2
  // * 64 + 44 = 172. Floats that are not set keep the byte pattern of the constructor.
  void SetFloats(int32_t vertex, int32_t offset, std::initializer_list<float> values)
  {
    std::memcpy(&in[size_t(vertex) * kStride + size_t(offset)], values.begin(), values.size() * sizeof(float));
  }
  // The first bonesPerVertex bone indices and weights, stored in the form
  // for bonesPerVertex (weights first; none for one bone).
  void SetInfluence(int32_t vertex, std::initializer_list<int32_t> bones, std::initializer_list<float> weights = {})
  {
    // The entry size follows the job's bone count. For two bones the weights fill bytes 0 to 7 and
    // the indices bytes 8 to 15; for four, bytes 0 to 15 and 16 to 31.
    const size_t count = size_t(info.bonesPerVertex);
    uint8_t* at = &skin[size_t(vertex) * GetSkinInfluenceSize(info.bonesPerVertex)];
    if (count > 1)
    {
      // The smaller count wins: surplus list values are dropped, so a caller can pass four of each
      // for any form, and with a short list the remaining slots keep what they held.
      std::memcpy(at, weights.begin(), std::min(count, weights.size()) * sizeof(float));
      at += count * sizeof(float);
    }
    std::memcpy(at, bones.begin(), std::min(count, bones.size()) * sizeof(int32_t));
  }
  // Copies the bytes into a real Vector3f instead of casting a pointer into the byte vector, which
  // would break the aliasing rules.
  Vector3f OutVector(int32_t vertex, int32_t offset) const
  {
    Vector3f v;
    std::memcpy(&v, &out[size_t(vertex) * kStride + size_t(offset)], sizeof(v));
    return v;
  }
  float OutFloat(int32_t vertex, int32_t offset) const
  {
    float f;
    std::memcpy(&f, &out[size_t(vertex) * kStride + size_t(offset)], sizeof(f));
    return f;
  }
  // Copied channels are compared as bytes and not as floats, since the filler may happen to form a
  // NaN, which is unequal even to itself.
  std::vector<uint8_t> OutBytes(int32_t vertex, int32_t offset, int32_t size) const
  {
    const auto first = out.begin() + size_t(vertex) * kStride + offset;
    return std::vector<uint8_t>(first, first + size);
  }
  std::vector<uint8_t> InBytes(int32_t vertex, int32_t offset, int32_t size) const
  {
    const auto first = in.begin() + size_t(vertex) * kStride + offset;
    return std::vector<uint8_t>(first, first + size);
  }
  // Needed between two runs of one job, so that what the first path wrote cannot pass for output
  // of the second.
  void ResetOutput() { std::fill(out.begin(), out.end(), kUntouched); }
};

// The tolerance is absolute and applies to each component by itself; what names the failing path
// and vertex.
void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance, const std::string& what)
{
  EXPECT_NEAR(expected.x, actual.x, tolerance) << what;
  EXPECT_NEAR(expected.y, actual.y, tolerance) << what;
  EXPECT_NEAR(expected.z, actual.z, tolerance) << what;
}
}

TEST(MeshSkinning, OneBoneTurnsAndMovesEveryChannelOnBothPaths)
{
  // A quarter turn about z, then a move by (10, 0, 0). One vertex runs the
  // SSE2 path entirely through its last-vertex temporaries; three run two in
  // place first. The tangent's w of -1 must survive.
  Matrix4x4f turn = Translation(10, 0, 0);
  // The matrix is stored by columns: these eight floats replace the x and y columns with (0, 1, 0)
  // and (-1, 0, 0), while the z column and the move in elements 12 to 14 stay.
  const float columns[8] = {0, 1, 0, 0, -1, 0, 0, 0};
  std::memcpy(turn.m_Data, columns, sizeof(columns));
  for (const Path& path : kPaths)
    for (int32_t count : {1, 3})
    {
      // The turn is bone 1 and the identity bone 0, so a path that ignored the stored index would
      // leave the vertex at (1, 2, v). The z of v tells the vertices apart.
      SkinJob job(1, count, {Matrix4x4f::identity, turn});
      for (int32_t v = 0; v < count; ++v)
      {
        job.SetFloats(v, 0, {1, 2, float(v)});
        job.SetFloats(v, kNormalOffset, {0, 1, 0});
        job.SetFloats(v, kTangentOffset, {1, 0, 0, -1});
        job.SetInfluence(v, {1});
      }
      ASSERT_TRUE(path.run(job.info));
      for (int32_t v = 0; v < count; ++v)
      {
        const std::string what = std::string(path.name) + ", vertex " + std::to_string(v) + " of " +
                                 std::to_string(count);
        // Exact equality holds because each term is a small whole number: x = 0 * 1 - 1 * 2 + 10 =
        // 8 and y = 1 * 1 = 1. The directions below need a tolerance because they pass through the
        // approximate renormalisation.
        EXPECT_EQ(Vector3f(8, 1, float(v)), job.OutVector(v, 0)) << what;
        ExpectNear(Vector3f(-1, 0, 0), job.OutVector(v, kNormalOffset), path.unitTolerance, what + " normal");
        ExpectNear(Vector3f(0, 1, 0), job.OutVector(v, kTangentOffset), path.unitTolerance, what + " tangent");
        EXPECT_EQ(-1.0f, job.OutFloat(v, kTangentOffset + 12)) << what;
        EXPECT_EQ(job.InBytes(v, kCopyOffset, kCopySize), job.OutBytes(v, kCopyOffset, kCopySize)) << what;
        EXPECT_EQ(std::vector<uint8_t>(4, kUntouched), job.OutBytes(v, 60, 4)) << what << ": no channel's bytes";
      }
    }
}

TEST(MeshSkinning, EqualWeightsBlendTheTranslationsOfTwoAndFourBones)
{
  // Moves of 0 and 2 along x at one half each end at 1; of 0, 2, 4 and 6 at
  // one quarter each at 3. Directions are unchanged by pure moves.
  for (const Path& path : kPaths)
  {
    SkinJob two(2, 1, {Translation(0, 0, 0), Translation(2, 0, 0)});
    // Halves and quarters are exact in binary, which is why the positions below can be compared
    // without a tolerance.
    two.SetInfluence(0, {0, 1}, {0.5f, 0.5f});
    // Four different moves make a lost bone visible: without the last one the result would be 0.25
    // * (0 + 2 + 4) = 1.5 instead of 3.
    SkinJob four(4, 1, {Translation(0, 0, 0), Translation(2, 0, 0), Translation(4, 0, 0), Translation(6, 0, 0)});
    four.SetInfluence(0, {0, 1, 2, 3}, {0.25f, 0.25f, 0.25f, 0.25f});
    // The loop goes over pointers because a SkinJob cannot be copied into an initializer list.
    for (SkinJob* job : {&two, &four})
    {
      job->SetFloats(0, 0, {0, 0, 0});
      job->SetFloats(0, kNormalOffset, {0, 0, 1});
      job->SetFloats(0, kTangentOffset, {1, 0, 0, 1});
      ASSERT_TRUE(path.run(job->info)) << path.name;
    }
    EXPECT_EQ(Vector3f(1, 0, 0), two.OutVector(0, 0)) << path.name;
    EXPECT_EQ(Vector3f(3, 0, 0), four.OutVector(0, 0)) << path.name;
    ExpectNear(Vector3f(0, 0, 1), four.OutVector(0, kNormalOffset), path.unitTolerance, path.name);
  }
}

TEST(MeshSkinning, NormalsAndTangentsSkinnedToZeroStayZero)
{
  // A bone that squashes everything: the portable factor for a zero length
  // is large but finite, and the SSE2 path masks its infinite reciprocal.
  Matrix4x4f squash = Translation(1, 1, 1);
  // Elements 0, 5 and 10 are the diagonal. With them zero only the move is left, which acts on
  // positions but not on directions, so normals and tangents become exactly zero before
  // renormalisation.
  for (int32_t e : {0, 5, 10})
    squash.m_Data[e] = 0;
  for (const Path& path : kPaths)
  {
    // Two vertices, so that the SSE2 path meets the zero length both in place and in its
    // last-vertex temporaries.
    SkinJob job(1, 2, {squash});
    for (int32_t v = 0; v < 2; ++v)
    {
      job.SetFloats(v, kNormalOffset, {0.6f, 0.8f, 0});
      job.SetFloats(v, kTangentOffset, {0, 0, 1, 1});
      job.SetInfluence(v, {0});
    }
    ASSERT_TRUE(path.run(job.info));
    for (int32_t v = 0; v < 2; ++v)
    {
      // An exact comparison also catches a NaN, which is what zero times an infinite reciprocal
      // would give.
      EXPECT_EQ(Vector3f(0, 0, 0), job.OutVector(v, kNormalOffset)) << path.name << " " << v;
      EXPECT_EQ(Vector3f(0, 0, 0), job.OutVector(v, kTangentOffset)) << path.name << " " << v;
    }
  }
}

TEST(MeshSkinning, PortableRenormalisationStepsOnceFromTheBitEstimate)
{
  // |(0, 0, 2)|^2 = 4, whose bits are 0x40800000: the estimate's bits are
  // 0x5F3759DF - 0x20400000 = 0x3EF759DF, then one Newton step.
  const uint32_t bits = 0x3EF759DFu;
  // These bits are about 0.4831, where the exact reciprocal square root of 4 is 0.5.
  float r;
  std::memcpy(&r, &bits, sizeof(r));
  // The step gives 0.4831 * (1.5 - 0.2334 * 2), about 0.4992, and scaled by the length of 2 about
  // 0.9983. The result is compared bit for bit, so regrouping the factors here or in the kernel
  // can break the test by a single rounding.
  const float expected = 2 * (r * (1.5f - r * r * (0.5f * 4)));
  SkinJob job(1, 1, {Matrix4x4f::identity});
  job.SetFloats(0, kNormalOffset, {0, 0, 2});
  job.SetInfluence(0, {0});
  DeformSkinnedMeshPortable(job.info);
  EXPECT_EQ(expected, job.OutVector(0, kNormalOffset).z);
  EXPECT_NE(1.0f, expected) << "the estimate is visible, not an exact square root";
}

TEST(MeshSkinning, TangentsWithoutNormalsAreLeftUnwrittenByThePositionKernels)
{
  // The SSE2 path has no kernel for the combination and hands it on.
  for (bool sse2 : {false, true})
  {
    SkinJob job(1, 2, {Translation(0, 5, 0)});
    // Tangents stay requested, because the constructor's layout asks for both channels; only the
    // normals are switched off.
    job.info.skinNormals = false;
    // The copied range now starts right after the position and covers bytes 12 to 43, so it takes
    // in the normal's bytes. The tangent and the four bytes after it make up the 20 bytes that
    // must stay untouched.
    job.info.copyOffset = 12;
    job.info.copySize = 32;
    job.SetInfluence(0, {0});
    job.SetInfluence(1, {0});
    // Only vertex 1 gets a known position, (1, 1, 1), which the move by 5 turns into (1, 6, 1).
    // Vertex 0 keeps the filler and is not checked.
    job.SetFloats(1, 0, {1, 1, 1});
    ProcessorFeatures features = GetProcessorFeatures();
    // The flags are global to the process, so the detected ones are put back before the iteration
    // ends. Between setting and restoring them only EXPECT is used, since a failing ASSERT would
    // return early and leave the changed flags to later tests.
    const ProcessorFeatures detected = features;
    features.hasSSE2 = sse2;
    SetProcessorFeaturesForTests(features);
    // The direct call refuses whatever the flag says; the general entry after it must still
    // produce the output in both cases.
    EXPECT_FALSE(DeformSkinnedMeshSSE2(job.info));
    DeformSkinnedMesh(job.info);
    SetProcessorFeaturesForTests(detected);
    EXPECT_EQ(Vector3f(1, 6, 1), job.OutVector(1, 0)) << sse2;
    EXPECT_EQ(job.InBytes(1, 12, 32), job.OutBytes(1, 12, 32)) << sse2;
    EXPECT_EQ(std::vector<uint8_t>(20, kUntouched), job.OutBytes(1, kTangentOffset, 20)) << sse2;
  }
}

TEST(MeshSkinning, DeformSkinnedMeshTakesThePathTheProcessorFlagsAllow)
{
  // Renormalised normals differ between the paths, so the bytes tell which ran.
  Matrix4x4f tilt = Matrix4x4f::identity;
  // Element 4 adds 0.3 * y to x. The unit normal (0.36, 0.48, 0.8) becomes (0.504, 0.48, 0.8) with
  // a length of about 1.06, so renormalising it has real work to do.
  tilt.m_Data[4] = 0.3f;
  // Builds the same job each time and returns a copy of its whole output. The filler does not
  // vary, so two results can differ only through the kernel that ran.
  auto skinned = [&](const std::function<void(SkinJob&)>& run) {
    SkinJob job(1, 4, {tilt});
    for (int32_t v = 0; v < 4; ++v)
    {
      job.SetFloats(v, kNormalOffset, {0.36f, 0.48f, 0.8f});
      job.SetFloats(v, kTangentOffset, {0.8f, 0.6f, 0, 1});
      job.SetInfluence(v, {0});
    }
    run(job);
    return job.out;
  };
  const auto portable = skinned([](SkinJob& job) { DeformSkinnedMeshPortable(job.info); });
  // A failing ASSERT inside the lambda leaves only the lambda, not the test.
  const auto sse2 = skinned([](SkinJob& job) { ASSERT_TRUE(DeformSkinnedMeshSSE2(job.info)); });
  // Fatal, because with equal outputs the comparisons in the loop below could not tell which path
  // was taken.
  ASSERT_NE(portable, sse2);
  const ProcessorFeatures detected = GetProcessorFeatures();
  ProcessorFeatures features = detected;
  for (bool hasSSE2 : {false, true})
  {
    features.hasSSE2 = hasSSE2;
    SetProcessorFeaturesForTests(features);
    EXPECT_EQ(hasSSE2 ? sse2 : portable, skinned([](SkinJob& job) { DeformSkinnedMesh(job.info); })) << hasSSE2;
  }
  SetProcessorFeaturesForTests(detected);
}

TEST(MeshSkinning, UnsoundJobsWriteNothingOnEitherPath)
{
  struct Case
  {
    // spoil damages a job that was built sound, so each case has a single reason to be refused.
    const char* name;
    int32_t bonesPerVertex;
    std::function<void(SkinJob&)> spoil;
  };
  // The offsets miss by four bytes: a normal at 56 needs bytes up to 68, a tangent at 52 also ends
  // at 68, and a copy of 44 bytes from 24 ends there too, against a stride of 64. The bad index of
  // 2 equals the size of the two-bone pose.
  const Case cases[] = {
    {"three bones per vertex", 3, [](SkinJob&) {}},
    {"negative bone index", 2, [](SkinJob& job) { job.SetInfluence(2, {0, -1}, {0.5f, 0.5f}); }},
    {"bone index equal to the count", 4, [](SkinJob& job) { job.SetInfluence(2, {0, 0, 0, 2}, {1, 0, 0, 0}); }},
    {"one-bone index past the count", 1, [](SkinJob& job) { job.SetInfluence(1, {7}); }},
    {"short source", 1, [](SkinJob& job) { job.info.inBytes -= 1; }},
    {"short destination", 1, [](SkinJob& job) { job.info.outBytes = size_t(kStride) * 2; }},
    {"copy range past the stride", 1, [](SkinJob& job) { job.info.copySize = kStride - kCopyOffset + 4; }},
    {"copy size not whole words", 1, [](SkinJob& job) { job.info.copySize = 6; }},
    {"normal past the stride", 1, [](SkinJob& job) { job.info.normalOffset = kStride - 8; }},
    {"tangent past the stride", 1, [](SkinJob& job) { job.info.tangentOffset = kStride - 12; }},
    {"negative vertex count", 1, [](SkinJob& job) { job.info.vertexCount = -1; }},
    {"stride below a position", 1, [](SkinJob& job) { job.info.outStride = 8; }},
    {"misaligned pose", 1, [](SkinJob& job) {
       // Four bytes further on, the pose no longer has the alignment it was allocated with.
       job.info.cachedPose = reinterpret_cast<Matrix4x4f*>(reinterpret_cast<uint8_t*>(job.info.cachedPose) + 4);
     }},
  };
  for (const Case& c : cases)
    for (const Path& path : kPaths)
    {
      // The three-bone case is built with the buffers of the four-bone form, and only the count in
      // info is changed afterwards, so the count alone is wrong.
      SkinJob job(c.bonesPerVertex == 3 ? 4 : c.bonesPerVertex, 3, {Matrix4x4f::identity, Translation(1, 2, 3)});
      job.info.bonesPerVertex = c.bonesPerVertex;
      // The misaligned case moves this pointer. The original is kept and put back below, because
      // the destructor must release the address that was allocated.
      Matrix4x4f* pose = job.info.cachedPose;
      c.spoil(job);
      EXPECT_FALSE(IsSkinJobSound(job.info)) << c.name;
      // Only the SSE2 path can report the refusal; for the portable one the result says nothing
      // and is dropped.
      if (path.run == &DeformSkinnedMeshSSE2)
        EXPECT_FALSE(path.run(job.info)) << c.name;
      else
        path.run(job.info);
      job.info.cachedPose = pose;
      // The whole buffer is compared, so the checks have to finish before the first write. Where
      // the bad index sits in vertex 2 of 3, a kernel checking as it went would already have
      // written vertices 0 and 1.
      EXPECT_EQ(std::vector<uint8_t>(job.out.size(), kUntouched), job.out) << c.name << ", " << path.name;
    }
}

// --- Random meshes against a double-precision reference ---------------------

namespace
{
struct Reference
{
  double position[3], normal[3], tangent[3];
  double positionScale;  // the sum of the magnitudes of the position's terms
};

// A small turn about a random axis, a scale and a move: blends of such
// matrices stay far from singular, so skinned directions are well defined.
Matrix4x4f RandomBone(std::mt19937& random)
{
  std::uniform_real_distribution<float> unit(-1, 1);
  // Adding 2 to z keeps that component between 1 and 3, so the axis can never have zero length.
  const Vector3f axis = NormalizeVector3fOrZero(Vector3f(unit(random), unit(random), unit(random)) + Vector3f(0, 0, 2));
  // The angle stays within half a radian either way and the scale between 0.5 and 2. The scale is
  // never zero or negative, so no bone flattens or mirrors a mesh.
  const float angle = 0.5f * unit(random), scale = 1.25f + 0.75f * unit(random);
  const float c = std::cos(angle), s = std::sin(angle), k = 1 - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  // The usual axis-angle rotation, written by rows.
  const float rows[3][3] = {{c + x * x * k, x * y * k - z * s, x * z * k + y * s},
                            {y * x * k + z * s, c + y * y * k, y * z * k - x * s},
                            {z * x * k - y * s, z * y * k + x * s, c + z * z * k}};
  // Sets the move in elements 12 to 14; the loop below overwrites only the upper 3x3 part. It
  // turns rows into stored columns: row 0, column 1 goes to element 4.
  Matrix4x4f m = Translation(10 * unit(random), 10 * unit(random), 10 * unit(random));
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t col = 0; col < 3; ++col)
      m.m_Data[col * 4 + r] = scale * rows[r][col];
  return m;
}

// Blends the matrices first and then transforms once, with the weights taken as they are and not
// scaled to a sum of one. A bone that occurs twice among the influences simply adds up.
Reference SkinInDouble(const SkinJob& job, int32_t v, const std::vector<std::pair<int32_t, float>>& influences)
{
  double m[16] = {};
  double magnitude[16] = {};
  for (const auto& [bone, weight] : influences)
    for (int32_t e = 0; e < 16; ++e)
    {
      m[e] += double(weight) * job.info.cachedPose[bone].m_Data[e];
      // The same sum without signs. Rounding errors grow with the terms, not with the result,
      // which can be small when large terms cancel.
      magnitude[e] += std::fabs(double(weight) * job.info.cachedPose[bone].m_Data[e]);
    }
  auto read = [&](int32_t offset, double out[3]) {
    float f[3];
    std::memcpy(f, &job.in[size_t(v) * kStride + size_t(offset)], sizeof(f));
    for (int32_t i = 0; i < 3; ++i)
      out[i] = f[i];
  };
  Reference r;
  double p[3], n[3], t[3];
  read(0, p);
  read(kNormalOffset, n);
  read(kTangentOffset, t);
  r.positionScale = 0;
  for (int32_t i = 0; i < 3; ++i)
  {
    r.position[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
    // The largest of the three axes becomes the scale for all of them.
    r.positionScale = std::max(r.positionScale, std::fabs(magnitude[i] * p[0]) + std::fabs(magnitude[4 + i] * p[1]) +
                                                  std::fabs(magnitude[8 + i] * p[2]) + magnitude[12 + i]);
    // Directions use the blended matrix itself without its move, not an inverse transpose, so the
    // kernels are held to the same rule.
    r.normal[i] = m[i] * n[0] + m[4 + i] * n[1] + m[8 + i] * n[2];
    r.tangent[i] = m[i] * t[0] + m[4 + i] * t[1] + m[8 + i] * t[2];
  }
  for (double* d : {r.normal, r.tangent})
  {
    // There is no guard against zero length. The random test gives every direction a component of
    // 1.5, and the small turns with positive scales keep weighted sums from cancelling out.
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int32_t i = 0; i < 3; ++i)
      d[i] /= length;
  }
  return r;
}
}

TEST(MeshSkinning, RandomMeshesMatchADoubleReferenceOnBothPaths)
{
  constexpr int32_t kVertices = 301;
  constexpr int32_t kBones = 9;
  // The fixed seed makes a failing vertex come up again on the next run.
  std::mt19937 random(133);
  std::uniform_real_distribution<float> unit(-1, 1);
  std::uniform_int_distribution<int32_t> boneOf(0, kBones - 1);
  for (int32_t bonesPerVertex : {1, 2, 4})
  {
    std::vector<Matrix4x4f> pose;
    for (int32_t b = 0; b < kBones; ++b)
      pose.push_back(RandomBone(random));
    SkinJob job(bonesPerVertex, kVertices, pose);
    std::vector<std::vector<std::pair<int32_t, float>>> influences(kVertices);
    for (int32_t v = 0; v < kVertices; ++v)
    {
      job.SetFloats(v, 0, {50 * unit(random), 50 * unit(random), 50 * unit(random)});
      // With z at 1.5 the length lies between 1.5 and about 2.06, so the inputs are never unit
      // vectors and a skipped renormalisation would show.
      job.SetFloats(v, kNormalOffset, {unit(random), unit(random), 1.5f});
      job.SetFloats(v, kTangentOffset, {1.5f, unit(random), unit(random), v % 2 == 0 ? 1.0f : -1.0f});
      // Weights as stored: the four-bone ones need not sum to one.
      int32_t bones[4];
      float weights[4];
      for (int32_t k = 0; k < 4; ++k)
      {
        // The same bone may be drawn more than once for a vertex. All four pairs are drawn for any
        // bone count, and SetInfluence stores just the ones the form has room for.
        bones[k] = boneOf(random);
        weights[k] = 0.5f + 0.5f * unit(random);
      }
      if (bonesPerVertex == 2)
        weights[1] = 1 - weights[0];
      // The one-bone form stores no weight, but the reference multiplies by this one, so it has to
      // be exactly 1.
      if (bonesPerVertex == 1)
        weights[0] = 1;
      job.SetInfluence(v, {bones[0], bones[1], bones[2], bones[3]}, {weights[0], weights[1], weights[2], weights[3]});
      for (int32_t k = 0; k < bonesPerVertex; ++k)
        influences[v].push_back({bones[k], weights[k]});
    }

    std::vector<uint8_t> positions[2];
    for (int32_t p = 0; p < 2; ++p)
    {
      const Path& path = kPaths[p];
      job.ResetOutput();
      ASSERT_TRUE(path.run(job.info));
      for (int32_t v = 0; v < kVertices; ++v)
      {
        const std::string what =
          std::string(path.name) + ", " + std::to_string(bonesPerVertex) + " bones, vertex " + std::to_string(v);
        const Reference r = SkinInDouble(job, v, influences[v]);
        const Vector3f position = job.OutVector(v, 0), normal = job.OutVector(v, kNormalOffset),
                       tangent = job.OutVector(v, kTangentOffset);
        for (int32_t i = 0; i < 3; ++i)
        {
          // The bound is relative to the size of the terms: a scale of 100 allows 0.001. One float
          // rounding is at most about 6e-8 of its value, which leaves room for the chain of
          // multiplications and additions.
          EXPECT_NEAR(r.position[i], position[i], 1e-5 * r.positionScale) << what;
          EXPECT_NEAR(r.normal[i], normal[i], path.unitTolerance) << what;
          EXPECT_NEAR(r.tangent[i], tangent[i], path.unitTolerance) << what;
        }
        EXPECT_EQ(job.InBytes(v, kTangentOffset + 12, 4), job.OutBytes(v, kTangentOffset + 12, 4)) << what;
        EXPECT_EQ(job.InBytes(v, kCopyOffset, kCopySize), job.OutBytes(v, kCopyOffset, kCopySize)) << what;
        EXPECT_EQ(std::vector<uint8_t>(4, kUntouched), job.OutBytes(v, 60, 4)) << what;
        const auto bytes = job.OutBytes(v, 0, 12);
        positions[p].insert(positions[p].end(), bytes.begin(), bytes.end());
      }
    }
    // Positions must agree bit for bit between the paths, which is far stricter than the reference
    // check. Changing the order of additions in one kernel alone can fail here while both stay
    // within the tolerance.
    EXPECT_EQ(positions[0], positions[1]) << "both paths give the same positions, " << bonesPerVertex << " bones";
  }
}

// --- Buffers that end at an unreadable page ---------------------------------

namespace
{
// size bytes whose last byte is followed by a page that faults on any
// access, so a load or store past the end stops the test.
class GuardedBuffer
{
public:
  explicit GuardedBuffer(size_t size) : m_Size(size)
  {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages and adds one for the guard. With 4096-byte pages, 60 bytes map
    // 8192, of which the second half is made unreadable.
    m_MappedSize = (size + page - 1) / page * page + page;
    m_Base = static_cast<uint8_t*>(
      mmap(nullptr, m_MappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    EXPECT_NE(MAP_FAILED, static_cast<void*>(m_Base));
    EXPECT_EQ(0, mprotect(m_Base + m_MappedSize - page, page, PROT_NONE));
  }
  ~GuardedBuffer() { munmap(m_Base, m_MappedSize); }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  // Places the data so that it ends exactly at the guard page: 60 bytes start at 8192 - 4096 - 60
  // = 4036. The start is therefore aligned only as far as the size allows, and an access just
  // before it goes unnoticed.
  uint8_t* data() { return m_Base + m_MappedSize - size_t(sysconf(_SC_PAGESIZE)) - m_Size; }
  size_t size() const { return m_Size; }

private:
  uint8_t* m_Base = nullptr;
  size_t m_MappedSize = 0;
  size_t m_Size = 0;
};
}

TEST(MeshSkinning, NoPathReadsOrWritesPastTheEndOfAnyBuffer)
{
  // Positions alone in a 12-byte stride, where a 16-byte load at the last
  // position would fault; every channel with the tangent at the very end;
  // and a stride too wide for the stack temporaries.
  const InterleavedSkinLayout layouts[] = {{12, 0, 12, 0, 0, false, false},
                            {24, 12, 24, 0, 0, true, false},
                            {60, 12, 24, 20, 44, true, true},
                            {2412, 12, 24, 2372, 2396, true, true}};
  for (const InterleavedSkinLayout& layout : layouts)
    for (int32_t bones : {1, 2, 4})
      for (int32_t count : {1, 5})
        for (const Path& path : kPaths)
        {
          GuardedBuffer in(size_t(count) * size_t(layout.stride)), out(in.size());
          GuardedBuffer skin(size_t(count) * GetSkinInfluenceSize(bones));
          // With zeroed vertices each position becomes the bone's move, (1, 2, 3), and the zeroed
          // skin points every influence at bone 0, the only one in the pose.
          std::memset(in.data(), 0, in.size());
          std::memset(skin.data(), 0, skin.size());
          // One bone has no weights to fill in. Otherwise an entry takes 8 bytes per bone, the
          // weights in its first half, and equal weights of 1/2 or 1/4 add up to exactly 1.
          for (int32_t v = 0; v < count && bones > 1; ++v)
          {
            const float weight = 1.0f / float(bones);
            for (int32_t k = 0; k < bones; ++k)
              std::memcpy(skin.data() + size_t(v) * size_t(bones) * 8 + size_t(k) * 4, &weight, 4);
          }
          SkinMeshInfo info = MakeInterleavedSkinJob(layout, bones, count, in.data(), out.data(), skin.data());
          ASSERT_TRUE(info.AllocatePose(1));
          *info.cachedPose = Translation(1, 2, 3);
          // EXPECT and not ASSERT, so that the pose is still released at the end of the round.
          EXPECT_TRUE(path.run(info)) << path.name << ", stride " << layout.stride;
          Vector3f last;
          std::memcpy(&last, out.data() + size_t(count - 1) * size_t(layout.stride), sizeof(last));
          EXPECT_EQ(Vector3f(1, 2, 3), last) << path.name << ", stride " << layout.stride << ", " << bones;
          info.Release();
        }
}

// --- Through the device ------------------------------------------------------

TEST(MeshSkinning, DeviceJobsOnTheSchedulerWriteTheBytesOfADirectCall)
{
  EXPECT_EQ(&DeformSkinnedMeshJob, GetGfxDeviceMeshServices().deformSkinnedMeshJob)
    << "filing the mesh classes hands the device its skinning job";
  // An existing scheduler is borrowed and left running; only one created here is destroyed at the
  // end.
  const bool ownsScheduler = !HasJobScheduler();
  if (ownsScheduler)
    CreateJobScheduler();
  std::unique_ptr<RecordingGfxDevice> holder;
  RecordingGfxDevice& device = InstallRecordingGfxDevice(holder, kGfxRendererNull);

  // Jobs into mapped buffers and into memory of their own, interleaved.
  constexpr int32_t kJobs = 6;
  constexpr int32_t kVertices = 4099;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1, 1);
  // A SkinJob can be neither copied nor moved, so the vector holds pointers. The jobs must outlive
  // EndSkinning, because the queued work still uses their buffers.
  std::vector<std::unique_ptr<SkinJob>> jobs;
  std::vector<std::vector<uint8_t>> expected, mapped;
  std::vector<RecordingVBO*> vbos;
  device.BeginSkinning(2);
  for (int32_t j = 0; j < kJobs; ++j)
  {
    // The bone counts run 1, 2, 4, 1, 2, 4 while the destination alternates, so the six jobs cover
    // each bone count once with a mapped buffer and once with its own memory.
    const int32_t bones = (1 << (j % 3));
    jobs.push_back(std::make_unique<SkinJob>(bones, kVertices,
                                             std::vector<Matrix4x4f>{RandomBone(random), RandomBone(random)}));
    SkinJob& job = *jobs.back();
    for (int32_t v = 0; v < kVertices; ++v)
    {
      job.SetFloats(v, 0, {unit(random), unit(random), unit(random)});
      job.SetFloats(v, kNormalOffset, {unit(random), unit(random), 2});
      job.SetFloats(v, kTangentOffset, {2, unit(random), unit(random), 1});
      job.SetInfluence(v, {v % 2, 1 - v % 2, 0, 1}, {0.25f, 0.75f, 0.5f, 0.5f});
    }
    // The direct call, on a pose of its own since the device frees the job's.
    SkinJob direct(bones, kVertices, {job.info.cachedPose[0], job.info.cachedPose[1]});
    direct.in = job.in;
    direct.skin = job.skin;
    // The constructor aimed the job at its own filler; the pointers are set again in case the
    // assignments above moved the storage.
    direct.info.inVertices = direct.in.data();
    direct.info.compactSkin = direct.skin.data();
    DeformSkinnedMesh(direct.info);
    expected.push_back(direct.out);

    // Copies the job, so for a moment two infos hold the same pose; clearing the one in job leaves
    // a single owner.
    SkinMeshInfo handed = job.info;
    job.info.cachedPose = nullptr;  // the device releases it
    if (j % 2 == 0)
    {
      // Growing this vector moves the inner vectors but not their heap storage, so the addresses
      // lent to earlier buffers stay valid.
      mapped.emplace_back(job.out.size(), kUntouched);
      vbos.push_back(static_cast<RecordingVBO*>(device.CreateVBO()));
      vbos.back()->LendVertexMemory(mapped.back().data(), kStride, kVertices);
      // No destination is given, so the output can reach the lent memory only if the device fills
      // it in from the buffer.
      handed.outVertices = nullptr;
      handed.outBytes = 0;
      EXPECT_TRUE(device.SkinMesh(handed, vbos.back()));
    }
    else
      EXPECT_TRUE(device.SkinMesh(handed, nullptr));
  }
  // The outputs may be read only after this call, since until then jobs may still be writing them.
  device.EndSkinning();
  for (int32_t j = 0; j < kJobs; ++j)
    EXPECT_EQ(expected[size_t(j)], j % 2 == 0 ? mapped[size_t(j / 2)] : jobs[size_t(j)]->out) << "job " << j;

  for (RecordingVBO* vbo : vbos)
    device.DeleteVBO(vbo);
  // The global device pointer is cleared before the holder destroys the device, so it never refers
  // to a dead object.
  SetGfxDevice(nullptr);
  holder.reset();
  if (ownsScheduler)
    DestroyJobScheduler();
}
