// The mesh's channel walks and its vertex buffer on the recording device:
// what is uploaded, when, and what the device is handed.
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// A quad with positions and texture set 0, two triangles.
MeshContents UvQuad()
{
  // Four vertices that share two triangles along the diagonal 0-2. Each vertex takes 12 bytes of
  // position and 8 of texture coordinates, with no normals or colours, which the missing-channel
  // tests depend on.
  return MeshContents{{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {}, {}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {}, {},
                      {0, 1, 2, 0, 2, 3}};
}

// Puts a recording device in place of the real one for each test and keeps the test's meshes alive
// until TearDown. Tests make a mesh with Live, act on it, then compare the device's call log or
// the bytes its buffer received.
class MeshVertexBuffer : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ApplyGraphicsCapsProfile("default");
    // The device has to be installed before Live runs, because a mesh asks the current device for
    // its buffer during PostLoad.
    SetGfxDevice(&device);
  }
  void TearDown() override
  {
    // Destroying a mesh deletes its buffer through the device, so the meshes must go while the
    // recording device is still installed.
    meshes.clear();
    SetGfxDevice(nullptr);
    // A test may have switched the profile, as the swizzling test does; restoring it keeps that
    // from reaching the next test.
    ApplyGraphicsCapsProfile("default");
  }
  // A mesh filled with contents and made live, as after loading.
  Mesh& Live(const MeshContents& contents)
  {
    meshes.push_back(NewMesh());
    FillMesh(*meshes.back(), contents);
    // PostLoad creates the buffer and makes the first upload, so the contents must be filled in
    // before it. The returned reference is to the mesh itself and stays good when the vector grows
    // and moves its pointers.
    meshes.back()->PostLoad(kPostLoadFromFile);
    return *meshes.back();
  }
  // The cast holds because the recording device made the buffer. The mesh must have one: for a
  // mesh whose buffer was refused this would dereference null.
  static RecordingVBO& Buffer(const Mesh& mesh) { return *static_cast<RecordingVBO*>(mesh.GetVBO()); }

  // Declared before meshes, so it is destroyed after them and outlives any mesh still in the
  // vector.
  RecordingGfxDevice device;
  std::vector<MeshPtr> meshes;
};

TEST_F(MeshVertexBuffer, PostLoadMakesTheBufferAndUploadsOnceUntilSomethingChanges)
{
  Mesh& mesh = Live(UvQuad());
  ASSERT_NE(nullptr, mesh.GetVBO());
  // The 9 is the channel mask, 1 for position plus 8 for texture set 0, and the 4 is the vertex
  // count; the index upload reports its 6 indices.
  EXPECT_EQ((std::vector<std::string>{"CreateVBO", "UpdateVertexData 9 4", "UpdateIndexData 6"}), device.TakeCalls());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), Buffer(mesh).GetIndices());

  // The steps run in order on one mesh and build on each other: the mask 25 (9 plus 16 for texture
  // set 1) first appears when kUv1 is asked for and is still there after the device reset.
  // Reordering the rows changes the expected uploads.
  const struct
  {
    const char* name;
    void (*change)(Mesh&);
    uint32_t channels;
    std::vector<std::string> uploads;
  } steps[] = {
    {"same channels, nothing changed", [](Mesh&) {}, kPosition | kUv0, {}},
    {"channels 0 is position, already there", [](Mesh&) {}, 0, {}},
    {"indices changed", [](Mesh& m) { m.SetChannelsDirty(0, true); }, kPosition, {"UpdateIndexData 6"}},
    {"vertices changed", [](Mesh& m) { m.SetChannelsDirty(kPosition, false); }, kPosition, {"UpdateVertexData 9 4"}},
    // Texture set 1 joins the buffer's channels (as a copy of set 0) ...
    {"a new channel", [](Mesh&) {}, kUv1, {"UpdateVertexData 25 4"}},
    // ... and stays: a narrower request is served by the wider buffer.
    {"a narrower request", [](Mesh&) {}, kPosition, {}},
    {"a device reset", [](Mesh&) { GetGfxDevice().RecreateVBOs(); }, kPosition,
     {"Recreate", "UpdateVertexData 25 4", "UpdateIndexData 6"}},
  };
  for (const auto& step : steps)
  {
    SCOPED_TRACE(step.name);
    // Taking the log empties it, so the comparison below sees just this step's calls, including
    // any made by the change itself, such as Recreate.
    device.TakeCalls();
    step.change(mesh);
    // A value that no request would produce, so reading 0 afterwards proves that missing is
    // written even when nothing is uploaded.
    uint32_t missing = 0xABC;
    EXPECT_EQ(mesh.GetVBO(), mesh.GetSharedVBO(step.channels, missing));
    EXPECT_EQ(0u, missing);
    EXPECT_EQ(step.uploads, device.TakeCalls());
  }

  // Releasing the mesh must give its buffer back exactly once and leave the device's list empty.
  meshes.clear();
  EXPECT_EQ(1u, device.CountCalls("DeleteVBO"));
  EXPECT_TRUE(device.GetVBOList().empty());
}

TEST_F(MeshVertexBuffer, MissingChannelsAreReportedAndColoursAndTheSecondSetAreAdded)
{
  MeshContents contents = UvQuad();
  contents.colors.clear();
  Mesh& mesh = Live(contents);
  // Drops the upload made by PostLoad, so the counts below start from zero.
  device.TakeCalls();

  // Normals cannot be made up: reported missing, their pointer left null.
  uint32_t missing = 0;
  // A missing channel does not make the request fail: the buffer is still returned, and missing
  // tells the caller which channels to do without.
  ASSERT_NE(nullptr, mesh.GetSharedVBO(kPosition | kNormal, missing));
  EXPECT_EQ(kNormal, missing);
  EXPECT_EQ(nullptr, Buffer(mesh).GetLastVertexData().channel[kShaderChannelNormal]);
  // The same request again answers from the last upload.
  missing = 0;
  // missing was set back to 0, so finding kNormal again shows that it is reported on each request,
  // not just on the one that uploads.
  mesh.GetSharedVBO(kNormal, missing);
  EXPECT_EQ(kNormal, missing);
  // This one upload belongs to the first request. Asking again for a channel the mesh cannot
  // supply must not upload again each time.
  EXPECT_EQ(1u, device.CountCalls("UpdateVertexData"));

  // Colours come in white, texture set 1 as a copy of set 0.
  ASSERT_NE(nullptr, mesh.GetSharedVBO(kColor | kUv1, missing));
  EXPECT_EQ(0u, missing);
  // The added channels become part of the mesh itself, not just of the upload, so the getters
  // below can read them back.
  EXPECT_EQ(kPosition | kColor | kUv0 | kUv1, mesh.GetAvailableChannels());
  std::vector<ColorRGBA32> colors(mesh.GetVertexCount());
  mesh.GetColors32(colors.data());
  for (const ColorRGBA32& c : colors)
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), c);
  for (uint32_t v = 0; v < mesh.GetVertexCount(); ++v)
    EXPECT_EQ(contents.uv[v], mesh.GetUvBegin(1)[v]) << v;
  // The upload carries them: position 12, colour 4, two sets of 8 bytes.
  const std::vector<uint8_t>& bytes = Buffer(mesh).GetVertexBytes();
  // 12 + 4 + 8 + 8 gives 32 bytes per vertex, 128 for the four.
  ASSERT_EQ(4u * 32, bytes.size());
  uint32_t color;
  Vector2f second;
  // Vertex 2 starts at byte 64. Its colour follows the 12 bytes of position, at 76, and its second
  // texture set follows the colour and the first set, at 64 + 12 + 4 + 8 = 88. memcpy reads them
  // out of the byte array without alignment or aliasing trouble.
  memcpy(&color, bytes.data() + 2 * 32 + 12, 4);
  memcpy(&second, bytes.data() + 2 * 32 + 24, 8);
  EXPECT_EQ(0xFFFFFFFFu, color);
  EXPECT_EQ(contents.uv[2], second);
}

TEST_F(MeshVertexBuffer, ColoursAreHandedOverSwizzledWhenTheDeviceAsksAndReadBackUnswizzled)
{
  // The profile has to change before Live, since the colours are already swizzled by the time
  // PostLoad has returned.
  ApplyGraphicsCapsProfile("d3d9-sm3");
  ASSERT_TRUE(GetGraphicsCaps().needsToSwizzleVertexColors);
  MeshContents contents = UvQuad();
  contents.colors = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  Mesh& mesh = Live(contents);
  EXPECT_TRUE(mesh.GetVertexColorsSwizzled());
  uint8_t uploaded[4];
  memcpy(uploaded, Buffer(mesh).GetVertexBytes().data() + 12, 4);  // vertex 0's colour
  // Vertex 0 was given red 1 and blue 3. In the uploaded bytes the two have changed places: 3
  // comes first and 1 third.
  EXPECT_EQ(3, uploaded[0]);
  EXPECT_EQ(1, uploaded[2]);
  std::vector<ColorRGBA32> back(4);
  mesh.GetColors32(back.data());
  // The swizzle is a matter of storage: callers get back the order they put in, here as bytes and
  // below as floats.
  EXPECT_EQ(contents.colors, back);
  std::vector<ColorRGBAf> floats(4);
  mesh.GetColors(floats.data());
  // Vertex 2 was {9, 10, 11, 12}, so red must come back as 9/255 and blue as 11/255; a forgotten
  // unswizzle would exchange them.
  EXPECT_EQ(9 / 255.0f, floats[2].r);
  EXPECT_EQ(11 / 255.0f, floats[2].b);
}

TEST_F(MeshVertexBuffer, WithoutIndicesOrABufferThereIsNothingToDraw)
{
  MeshContents noIndices = UvQuad();
  noIndices.indices.clear();
  Mesh& bare = Live(noIndices);
  uint32_t missing = 0xABC;
  EXPECT_EQ(nullptr, bare.GetSharedVBO(kPosition, missing));
  // On a null return missing is left as it was, so callers must check the buffer before they read
  // it.
  EXPECT_EQ(0xABCu, missing);
  // Nothing has been taken from the log in this test, so the count also covers PostLoad: a mesh
  // without indices uploads nothing there either.
  EXPECT_EQ(0u, device.CountCalls("UpdateVertexData"));
  // A buffer made directly on the device shows that the refusal comes from the absent indices and
  // not from the destination. The test owns it and has to delete it.
  VBO& other = *device.CreateVBO();
  EXPECT_FALSE(bare.CopyToVBO(kPosition, missing, other));
  device.DeleteVBO(&other);

  // Set before Live, so the mesh has vertices and indices but gets no buffer from PostLoad.
  device.SetRefuseVBOs(true);
  Mesh& refused = Live(UvQuad());
  EXPECT_EQ(nullptr, refused.GetVBO());
  EXPECT_EQ(nullptr, refused.GetSharedVBO(kPosition, missing));
  EXPECT_EQ(0u, device.CountCalls("UpdateVertexData"));
  // Its vertices can still fill another object's buffer.
  device.SetRefuseVBOs(false);
  VBO& skinned = *device.CreateVBO();
  // CopyToVBO fills the buffer it is given and does not need the mesh's own. As with the shared
  // buffer, a missing normal is reported and does not make the call fail.
  EXPECT_TRUE(refused.CopyToVBO(kPosition | kNormal, missing, skinned));
  EXPECT_EQ(kNormal, missing);
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), static_cast<RecordingVBO&>(skinned).GetIndices());
  device.DeleteVBO(&skinned);
}

// Every subset of the six channels, in each stream layout: the bytes the
// device interleaves from the description are the mesh's own elements in
// channel order.
TEST_F(MeshVertexBuffer, TheDescriptionInterleavesEveryChannelSubsetInEveryLayout)
{
  const VertexStreamsLayout* layouts[] = {&gVertexStreamsSingle, &gVertexStreamsTwo, &gVertexStreamsSeparate};
  for (const VertexStreamsLayout* layout : layouts)
  {
    MeshPtr mesh = NewMesh();
    constexpr uint32_t kVertices = 5;
    // All channels are present in the mesh, so no subset below can have anything missing; the
    // layout decides how they are spread over the streams.
    mesh->ResizeVertices(kVertices, kAllShaderChannelsMask, layout);
    VertexData& data = mesh->GetVertexData();
    // Each byte depends on its vertex, channel and offset, so a wrong stride or channel order
    // shows up in the result. Vertex 1, channel 2, byte 3 holds 61 + 34 + 3 = 98; larger sums wrap
    // at 256.
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
      for (uint32_t v = 0; v < kVertices; ++v)
        for (int32_t b = 0; b < GetVertexChannelSize(channel); ++b)
          data.GetChannelPointer(channel)[v * data.GetChannel(channel).stride + b] = uint8_t(v * 61 + channel * 17 + b);

    // Counts through the bit masks from 0, where no channel is asked for and the expected bytes
    // are empty, up to the full mask.
    for (uint32_t subset = 0; subset <= kAllShaderChannelsMask; ++subset)
    {
      SCOPED_TRACE(testing::Message() << "layout " << (layout - layouts[0]) << " channels " << subset);
      // The expected bytes are built vertex by vertex, channels in ascending order, reading each
      // element through its own stride. That makes the same result valid for each layout.
      std::vector<uint8_t> expected;
      for (uint32_t v = 0; v < kVertices; ++v)
        for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
          if ((subset & (1u << channel)) != 0)
          {
            const uint8_t* element = data.GetChannelPointer(channel) + v * data.GetChannel(channel).stride;
            expected.insert(expected.end(), element, element + GetVertexChannelSize(channel));
          }
      VertexBufferData description;
      uint32_t missing = 0xABC;
      mesh->GetVertexBufferData(description, subset, missing);
      EXPECT_EQ(0u, missing);
      EXPECT_EQ(subset, GetPresentChannelMask(description));
      // The colour format is filled in for each subset, even those without the colour channel.
      EXPECT_EQ(kChannelFormatColor, description.channelFormat[kShaderChannelColor]);
      // The vertex size and the stream strides describe the mesh's whole storage and do not shrink
      // with the subset; the interleaved size further down covers just the requested channels.
      EXPECT_EQ(int32_t(data.GetVertexSize()), description.vertexSize);
      for (uint32_t s = 0; s < kMaxVertexStreams; ++s)
        EXPECT_EQ(data.GetStream(int32_t(s)).stride, description.streams[s].stride);
      std::vector<uint8_t> interleaved(GetInterleavedVertexDataSize(description));
      CopyVertexDataInterleaved(description, interleaved.data());
      EXPECT_EQ(expected, interleaved);
    }
  }
}

// A mesh with no vertices, or a submesh with no indices, gets a zero box;
// the bone and index helpers answer their edge values.
TEST_F(MeshVertexBuffer, BoundsBonesAndIndexRangesAtTheirEdges)
{
  MeshPtr empty = NewMesh();
  // Starts from a box that is not zero, so the zero box below must come from RecalculateBounds.
  empty->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
  empty->RecalculateBounds();
  EXPECT_EQ(AABB(), empty->GetBounds());
  EXPECT_EQ(0, empty->GetMaxBoneIndex());
  EXPECT_EQ(empty->GetVertexBegin(), empty->GetVertexEnd());
  EXPECT_EQ(nullptr, empty->GetSubMeshIndexPointer(0));

  Mesh& quad = Live(UvQuad());
  // The second submesh has no indices, which gives one empty and one filled submesh in the same
  // mesh.
  quad.SetSubMeshCount(2);
  quad.RecalculateBounds();
  EXPECT_EQ(AABB(), quad.GetSubMesh(1).localAABB);
  // The box is a centre and a half size: corners (0, 0) and (1, 1) give 0.5 for both in x and y,
  // and 0 in z.
  EXPECT_EQ(AABB(Vector3f(0.5f, 0.5f, 0), Vector3f(0.5f, 0.5f, 0)), quad.GetSubMesh(0).localAABB);
  EXPECT_EQ(2u, quad.GetTotalTriangleCount());
  EXPECT_EQ(reinterpret_cast<const uint16_t*>(quad.GetIndexBuffer().begin()), quad.GetSubMeshIndexPointer(0));
  EXPECT_EQ(4, quad.GetVertexEnd() - quad.GetVertexBegin());
  // Channels the quad lacks walk nothing.
  EXPECT_EQ(quad.GetNormalBegin(), quad.GetNormalEnd());
  EXPECT_EQ(quad.GetUvBegin(2), quad.GetUvEnd(2));

  EXPECT_EQ(0, quad.GetMaxBoneIndex());
  BoneInfluence skin[4] = {};
  // The largest index sits in the middle, at vertex 1, slot 2, and a smaller one follows at vertex
  // 3, so looking at just the first slot or the last vertex would miss it.
  skin[1].boneIndex[2] = 7;
  skin[3].boneIndex[0] = 3;
  quad.SetSkinUnchecked(skin, 4);
  EXPECT_EQ(0, quad.GetMaxBoneIndex());  // kept from before the skin came
  // The highest bone index is stored, not worked out on each call. SetSkinUnchecked does not
  // refresh it; PostLoad does.
  quad.PostLoad(kPostLoadFromFile);
  EXPECT_EQ(7, quad.GetMaxBoneIndex());

  uint32_t low = 1, high = 1;
  GetIndexMinMax(nullptr, 0, low, high);
  // With no indices the range comes back inverted, low above high, which a caller can use to
  // recognise an empty range.
  EXPECT_EQ(0xFFFFu, low);
  EXPECT_EQ(0u, high);
  const uint16_t indices[] = {5, 2, 9};
  GetIndexMinMax(indices, 3, low, high);
  EXPECT_EQ(2u, low);
  EXPECT_EQ(9u, high);
  // The limit is a vertex count and is itself out of range: the highest index 9 fits in 10
  // vertices but not in 9.
  EXPECT_TRUE(quad.CheckIndicesInRange(10, indices, 3));
  EXPECT_FALSE(quad.CheckIndicesInRange(9, indices, 3));
  // Without a list the mesh's own indices are checked. The quad's highest is 3, so 4 vertices are
  // enough and 3 are not.
  EXPECT_TRUE(quad.CheckIndicesInRange(4));
  EXPECT_FALSE(quad.CheckIndicesInRange(3));
}

TEST_F(MeshVertexBuffer, FormattingAddsChannelsKeepsContentsAndDefaultsNewVertices)
{
  Mesh& mesh = Live(UvQuad());
  EXPECT_EQ(0u, mesh.FormatVertices(kPosition | kUv0));
  // The return value is the mask of channels that were really added, which is why the call above,
  // asking for what is already there, gives 0.
  EXPECT_EQ(kNormal | kColor, mesh.FormatVertices(kNormal | kColor));
  std::vector<Vector2f> uv(4);
  mesh.GetUv(0, uv.data());
  EXPECT_EQ(UvQuad().uv, uv);
  // From vertex 2 the range is cut to vertices 2 and 3; the checks below read one channel from
  // each.
  mesh.InitChannelsToDefault(2, 100, kNormal | kColor);  // clamped to the vertex count
  EXPECT_EQ(Vector3f(0, 0, 0), mesh.GetNormalBegin()[3]);
  EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), mesh.GetColorBegin()[2]);
  std::vector<Vector3f> positions(4);
  mesh.GetVertices(positions.data());
  EXPECT_EQ(UvQuad().positions, positions);
}

// A mesh stored in a data file is read by the persistent manager, gets its
// buffer in its after-load step and uploads once.
TEST_F(MeshVertexBuffer, AMeshLoadedFromAFileUploadsOnce)
{
  // The file is written into this folder but loaded by its bare name, so the fixture has to stay
  // in place until loading is done.
  CurrentFolderFixture folder;
  {
    MeshPtr stored = NewMesh("stored");
    FillMesh(*stored, UvQuad());
    SerializedFileWriter writer;
    writer.AddObject(1, *stored);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("meshes.assets")));
  }
  device.TakeCalls();
  StandalonePersistentManager manager{0, 2};
  Object* object = LoadObjectById(manager.LocalIdToInstanceId("meshes.assets", 1));
  ASSERT_NE(nullptr, object);
  ASSERT_TRUE(object->IsDerivedFrom(Mesh::kClassID));
  // The class check above makes this cast valid. The vector takes over the loaded mesh, so it is
  // released like the others.
  meshes.emplace_back(static_cast<Mesh*>(object));
  Mesh& mesh = *meshes.back();
  EXPECT_EQ((std::vector<std::string>{"CreateVBO", "UpdateVertexData 9 4", "UpdateIndexData 6"}), device.TakeCalls());
  uint32_t missing = 0;
  EXPECT_EQ(mesh.GetVBO(), mesh.GetSharedVBO(kPosition | kUv0, missing));
  EXPECT_TRUE(device.TakeCalls().empty());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 0, 2, 3}), Buffer(mesh).GetIndices());
  // Releases the mesh while the manager that loaded it still exists; TearDown would come after the
  // manager is gone.
  meshes.clear();
}
}

// What each editing operation marks for upload and tells the users, starting
// from a buffer that is up to date.
TEST_F(MeshVertexBuffer, EditingMarksWhatChangedAndTellsTheUsers)
{
  const std::vector<std::string> kMesh = {"OnDidModifyMesh"};
  const std::vector<std::string> kBoundsMesh = {"OnDidModifyMeshBounds", "OnDidModifyMesh"};
  const struct
  {
    const char* name;
    void (*edit)(Mesh&);
    // The two flags are independent of what users hear: changing the submesh count or the bone
    // weights dirties neither. heard is compared in order and with repeats.
    bool vertices, indices;
    std::vector<std::string> heard;
  } cases[] = {
    {"a channel setter", [](Mesh& m) { const Vector2f uv[4] = {}; m.SetUv(0, uv, 4); }, true, false, kMesh},
    {"new positions", [](Mesh& m) { const Vector3f p[4] = {}; m.SetVertices(p, 4); }, true, false, kMesh},
    {"more positions", [](Mesh& m) { const Vector3f p[5] = {}; m.SetVertices(p, 5); }, true, false,
     {"OnDidModifyMesh", "OnDidModifyMeshBounds"}},
    {"new triangles", [](Mesh& m) { const uint32_t t[3] = {0, 1, 2}; m.SetTriangles(t, 3, 0, false); }, false, true, kBoundsMesh},
    {"growing the submeshes", [](Mesh& m) { m.SetSubMeshCount(3); }, false, false, {"OnDidModifyMeshBounds"}},
    {"cutting the submeshes", [](Mesh& m) { m.SetSubMeshCount(1); }, false, false, {}},
    {"clearing", [](Mesh& m) { m.Clear(true); }, true, true, kMesh},
    {"normals recalculated", [](Mesh& m) { m.RecalculateNormals(); m.RecalculateNormals(); }, true, false,
     {"OnDidModifyMesh", "OnDidModifyMesh", "OnDidModifyMesh"}},
    {"optimized", [](Mesh& m) { m.Optimize(); }, false, true,
     {"OnDidModifyMeshBounds", "OnDidModifyMeshBounds", "OnDidModifyMesh", "OnDidModifyMesh"}},
    {"a transformed copy of itself", [](Mesh& m) { m.CopyTransformed(m, Matrix4x4f::identity); }, true, true, kMesh},
    {"bone weights", [](Mesh& m) { const BoneInfluence w[4] = {}; m.SetBoneWeights(w, 4); }, false, false, kMesh},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh mesh, so unlike the steps of the first test the rows do not depend on
    // each other.
    Mesh& mesh = Live(UvQuad());
    ASSERT_FALSE(mesh.AreVerticesDirty());
    ASSERT_FALSE(mesh.AreIndicesDirty());
    // Attached after Live, so it hears the edit and not the loading.
    MeshListener listener(mesh);
    c.edit(mesh);
    EXPECT_EQ(c.vertices, mesh.AreVerticesDirty());
    EXPECT_EQ(c.indices, mesh.AreIndicesDirty());
    EXPECT_EQ(c.heard, listener.Take());
  }
}
