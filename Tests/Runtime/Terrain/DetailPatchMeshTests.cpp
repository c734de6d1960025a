// Detail patch meshes from seeded layers: the dither against density, the
// vertex cap, the per-cell reseeding (one instance placed by hand), the
// mesh and billboard passes, and the same bytes from a second build and from
// another process.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>
#include <sys/wait.h>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Terrain/PerlinNoise.h"
#include "Tests/Runtime/Terrain/TerrainDrawingFixture.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
constexpr const char* kDetailMeshChildOutput = "BRIMO_DETAIL_MESH_OUTPUT";

class DetailPatchMeshTest : public TerrainDrawingTest
{
protected:
  void SetUp() override
  {
    TerrainDrawingTest::SetUp();
    m_Data = Keep(NewTerrainData(33, Vector3f(64.0f, 20.0f, 64.0f)));
    FillHeights(*m_Data, [](int32_t x, int32_t y) { return 0.25f + 0.01f * float(x) + 0.005f * float(y); });
  }
  DetailDatabase& Details() { return m_Data->GetDetailDatabase(); }
  // Three quads of one generated grass texture: prototype 0 drawn as a
  // billboard, 1 as a waving mesh, 2 as a lit mesh.
  void UseSeededLayers(int32_t patches, int32_t samples)
  {
    Texture2D& grass = NewSplatTexture(4, 4, [](int32_t, int32_t) { return 0xFF20C020u; });
    std::vector<DetailPrototype> prototypes(3);
    for (DetailPrototype& p : prototypes)
      p.prototypeTexture = &grass;
    prototypes[0].renderMode = kDetailBillboard;
    prototypes[1].renderMode = kDetailMeshGrass;
    prototypes[2].renderMode = kDetailMeshLit;
    Details().SetDetailPrototypes(prototypes);
    Details().SetDetailResolution(patches * samples, samples);
  }
  // Every cell of the layer in patch (0, 0) set to value.
  void FillPatch(int32_t layer, int32_t value)
  {
    const int32_t s = Details().GetPatchSamples();
    const std::vector<int32_t> values(size_t(s) * s, value);
    Details().SetLayers(0, 0, s, s, layer, values.data());
  }
  using MeshPtr = TerrainTestObject<Mesh>;
  MeshPtr Build(int32_t x, int32_t y, int32_t mode, float density)
  {
    return MeshPtr(Details().BuildPatchMesh(x, y, m_Data->GetHeightmap().GetSize(), -1, mode, density));
  }
  static std::vector<uint8_t> MeshBytes(const Mesh& mesh)
  {
    const VertexData& data = mesh.GetVertexData();
    std::vector<uint8_t> bytes(data.GetDataPtr(), data.GetDataPtr() + data.GetDataSize());
    bytes.insert(bytes.end(), mesh.GetIndexBuffer().begin(), mesh.GetIndexBuffer().end());
    return bytes;
  }
  // The seeded patch both processes build: two layers over 2 x 2 patches.
  MeshPtr BuildSeededPatch()
  {
    UseSeededLayers(2, 8);
    std::vector<int32_t> values(16 * 16);
    for (size_t i = 0; i < values.size(); ++i)
      values[i] = int32_t((i * 37) % 9);
    Details().SetLayers(0, 0, 16, 16, 1, values.data());
    Details().SetLayers(0, 0, 16, 16, 2, values.data());
    return Build(1, 1, kDetailMeshGrass, 0.75f);
  }

  TerrainData* m_Data = nullptr;
};

TEST_F(DetailPatchMeshTest, DensityAgainstTheDitherDecidesTheInstancesOfEachCell)
{
  UseSeededLayers(1, 8);
  struct Case
  {
    int32_t value;
    float density;
    int32_t instances;
  };
  // 0.5 with value 1: the cells whose dither (B + 0.5) / 64 is at least 0.5, half of them.
  const Case cases[] = {{1, 0.0f, 0}, {200, 0.0f, 0}, {1, 1.0f, 64}, {3, 1.0f, 192}, {1, 0.5f, 32}};
  for (const Case& c : cases)
  {
    FillPatch(0, c.value);
    MeshPtr mesh = Build(0, 0, kDetailBillboard, c.density);
    if (c.instances == 0)
    {
      EXPECT_EQ(nullptr, mesh) << c.value << " at " << c.density;
      continue;
    }
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(uint32_t(c.instances * 4), mesh->GetVertexCount()) << c.value << " at " << c.density;
    EXPECT_EQ(13u, mesh->GetHideFlags());
  }

  // One cell of 255 at full density: 255 instances, all inside that cell.
  FillPatch(0, 0);
  const int32_t one = 255;
  Details().SetLayers(5, 2, 1, 1, 0, &one);
  MeshPtr mesh = Build(0, 0, kDetailBillboard, 1.0f);
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(255u * 4u, mesh->GetVertexCount());
  for (auto it = mesh->GetUvBegin(1); it != mesh->GetUvEnd(1); ++it)
  {
    EXPECT_GE(it->x, 5.0f / 8.0f);
    EXPECT_LE(it->x, 6.0f / 8.0f);
    EXPECT_GE(it->y, 2.0f / 8.0f);
    EXPECT_LE(it->y, 3.0f / 8.0f);
  }

  // Half density with value 1 keeps exactly the cells whose dither is at least 0.5.
  FillPatch(0, 1);
  mesh = Build(0, 0, kDetailBillboard, 0.5f);
  ASSERT_NE(nullptr, mesh);
  constexpr uint8_t kDither[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};
  std::vector<int32_t> placed(64, 0);
  for (auto it = mesh->GetUvBegin(1); it != mesh->GetUvEnd(1); ++it)
    ++placed[size_t(std::min(7, int32_t(it->y * 8.0f))) * 8 + size_t(std::min(7, int32_t(it->x * 8.0f)))];
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 8; ++x)
      EXPECT_EQ(kDither[y][x] >= 32 ? 4 : 0, placed[size_t(y) * 8 + x]) << x << ", " << y;
}

TEST_F(DetailPatchMeshTest, APatchNeverPassesFiftyThousandVertices)
{
  UseSeededLayers(1, 8);
  struct Case
  {
    int32_t mode;
    uint32_t vertices;  // 64 cells of 255 want 16320 quads
  };
  for (const Case& c : {Case{kDetailBillboard, 50000}, Case{kDetailMeshGrass, 50000}})
  {
    FillPatch(c.mode == kDetailBillboard ? 0 : 1, 255);
    MeshPtr mesh = Build(0, 0, c.mode, 1.0f);
    ASSERT_NE(nullptr, mesh);
    EXPECT_EQ(c.vertices, mesh->GetVertexCount()) << c.mode;
    const DetailDatabase::PatchMeshSize size = Details().ComputePatchMeshSize(Details().GetPatches()[0], c.mode, 1.0f);
    EXPECT_EQ(int32_t(c.vertices), size.vertexCount);
    EXPECT_EQ(int32_t(mesh->GetSubMesh(0).indexCount), size.indexCount);
  }
}

TEST_F(DetailPatchMeshTest, EachCellIsReseededFromItsPatchSlotAndPosition)
{
  // One instance in cell (3, 2) of patch (1, 0) of 2 x 2, in slot 1.
  UseSeededLayers(2, 8);
  const int32_t one = 1;
  Details().SetLayers(8 + 0, 0, 1, 1, 0, &one);   // slot 0 of patch (1, 0)
  Details().SetLayers(8 + 3, 2, 1, 1, 2, &one);   // slot 1: the lit mesh
  MeshPtr mesh = Build(1, 0, kDetailMeshLit, 1.0f);
  ASSERT_NE(nullptr, mesh);
  ASSERT_EQ(4u, mesh->GetVertexCount());

  // seed = (n * px + py) * 1013 + (slot * s * s + y * s + x) = 2 * 1013 + 64 + 16 + 3.
  Xorshift128 random;
  random.SetSeed(2109u);
  const float e = 1.0f / 16.0f;
  const float u = 3.0f / 16.0f + 0.5f + random.NextUnitFloat() * e;
  const float v = 2.0f / 16.0f + random.NextUnitFloat() * e;
  const Vector2f base = *mesh->GetUvBegin(1);
  EXPECT_EQ(u, base.x);
  EXPECT_EQ(v, base.y);
  const Vector3f p(64.0f * u, m_Data->GetHeightmap().GetInterpolatedHeight(u, v), 64.0f * v);
  const DetailPrototype& lit = Details().GetDetailPrototypes()[2];
  const float t = (PerlinNoise(p.x * 10.0f, p.z * 10.0f) + 0.69f) / 1.483f;
  const float angle = random.NextUnitFloat() * 6.2831855f;
  // Template vertex 1 is (-0.5, 1, 0): scaled by (ws, hs, ws), turned about y, moved to p.
  const float ws = lit.minWidth * (1.0f - t) + lit.maxWidth * t, hs = lit.minHeight * (1.0f - t) + lit.maxHeight * t;
  const Vector3f top = *(mesh->GetVertexBegin() + 1);
  EXPECT_NEAR(p.x - 0.5f * ws * std::cos(angle), top.x, 1e-4f);
  EXPECT_NEAR(p.y + hs, top.y, 1e-4f);
  EXPECT_NEAR(p.z + 0.5f * ws * std::sin(angle), top.z, 1e-4f);
  const ColorRGBA32 tint(lit.healthyColor * t + lit.dryColor * (1.0f - t));
  EXPECT_EQ(MultiplyColorRGBA32(ColorRGBA32(255, 255, 255, 255), tint), *(mesh->GetColorBegin() + 1));
}

TEST_F(DetailPatchMeshTest, BillboardsCarryTheirCornersInTangentsAndTheBoundsCoverThem)
{
  UseSeededLayers(1, 8);
  FillPatch(0, 2);
  MeshPtr mesh = Build(0, 0, kDetailBillboard, 1.0f);
  ASSERT_NE(nullptr, mesh);
  float highest = 0.0f, widest = 0.0f;
  auto position = mesh->GetVertexBegin();
  auto normal = mesh->GetNormalBegin();
  auto uv = mesh->GetUvBegin(1);
  auto tangent = mesh->GetTangentBegin();
  for (uint32_t i = 0; i < mesh->GetVertexCount(); i += 4)
  {
    const Vector4f corners[4] = {*(tangent + i), *(tangent + i + 1), *(tangent + i + 2), *(tangent + i + 3)};
    EXPECT_EQ(corners[0].x, -corners[3].x);
    EXPECT_EQ(0.0f, corners[0].y);
    EXPECT_EQ(corners[1].y, corners[2].y);
    EXPECT_EQ(*(position + i), *(position + i + 2)) << "every vertex at the base point";
    EXPECT_EQ(m_Data->GetHeightmap().GetInterpolatedNormal((uv + i)->x, (uv + i)->y), *(normal + i));
    highest = std::max(highest, corners[1].y);
    widest = std::max(widest, corners[2].x);
  }
  const AABB& bounds = mesh->GetBounds();
  // Positions alone span at most the terrain's width; the corners reach past.
  for (auto it = mesh->GetVertexBegin(); it != mesh->GetVertexEnd(); ++it)
  {
    EXPECT_LE(it->y + highest, bounds.GetCenter().y + bounds.GetExtent().y + 1e-4f);
    EXPECT_LE(it->x + widest, bounds.GetCenter().x + bounds.GetExtent().x + 1e-4f);
    EXPECT_GE(it->x - widest, bounds.GetCenter().x - bounds.GetExtent().x - 1e-4f);
  }
  EXPECT_TRUE(mesh->GetVertexData().HasChannel(kShaderChannelTangent));
  MeshPtr grass = Build(0, 0, kDetailMeshGrass, 1.0f);
  EXPECT_EQ(nullptr, grass) << "no layer of that mode";
}

TEST_F(DetailPatchMeshTest, WavingGrassTakesTheTerrainNormalAndLitMeshesTheirTurnedOwn)
{
  UseSeededLayers(1, 8);
  FillPatch(1, 1);
  FillPatch(2, 1);
  MeshPtr waving = Build(0, 0, kDetailMeshGrass, 1.0f);
  MeshPtr lit = Build(0, 0, kDetailMeshLit, 1.0f);
  ASSERT_NE(nullptr, waving);
  ASSERT_NE(nullptr, lit);
  EXPECT_FALSE(waving->GetVertexData().HasChannel(kShaderChannelTangent));
  for (uint32_t i = 0; i < waving->GetVertexCount(); ++i)
  {
    const Vector2f uv = *(waving->GetUvBegin(1) + i);
    EXPECT_EQ(m_Data->GetHeightmap().GetInterpolatedNormal(uv.x, uv.y), *(waving->GetNormalBegin() + i));
  }
  // The quad template wrote no normals: a lit mesh of it stands up.
  for (auto it = lit->GetNormalBegin(); it != lit->GetNormalEnd(); ++it)
    EXPECT_NEAR(1.0f, Magnitude(*it), 1e-5f);
}

// Builds the seeded patch; run again in a child process (below) it writes
// the bytes to the file the parent names.
TEST_F(DetailPatchMeshTest, SeededPatchInAChildProcess)
{
  MeshPtr mesh = BuildSeededPatch();
  ASSERT_NE(nullptr, mesh);
  if (const char* path = std::getenv(kDetailMeshChildOutput))
  {
    const std::vector<uint8_t> bytes = MeshBytes(*mesh);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
}

TEST_F(DetailPatchMeshTest, APatchBuiltTwiceOrInAnotherProcessIsByteIdentical)
{
  MeshPtr first = BuildSeededPatch();
  MeshPtr second = Build(1, 1, kDetailMeshGrass, 0.75f);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  const std::vector<uint8_t> bytes = MeshBytes(*first);
  EXPECT_EQ(bytes, MeshBytes(*second));

  TemporaryFolder folder;
  const std::string output = std::string(folder.Path().begin(), folder.Path().end()) + "/mesh.bin";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  // Everything the child needs is made before the fork: it only execs.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    environment.emplace_back(*entry);
  environment.push_back(std::string(kDetailMeshChildOutput) + "=" + output);
  std::vector<char*> envp;
  for (std::string& entry : environment)
    envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string filter = "--gtest_filter=DetailPatchMeshTest.SeededPatchInAChildProcess";
  char* argv[] = {self, filter.data(), nullptr};
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0)
  {
    execve(self, argv, envp.data());
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(output, std::ios::binary);
  const std::vector<uint8_t> fromChild{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_EQ(bytes, fromChild);
}
}  // namespace
