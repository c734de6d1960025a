/*
 * Checks how a mesh filter passes its mesh to the components beside it, makes its own copy, and is
 * stored and read back. The fixture adds three classes to the renderer tests' factories, and each
 * test then puts a filter on a game object and compares the references held by the filter, the
 * renderer and the particle emitter. Two local types help: a renderer that the filter must leave
 * alone, and a struct that writes the older stored layout for the real filter to read. The last
 * test swaps a global hook table while it builds a primitive and has to put the saved table back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"
#include "Tests/Runtime/Filters/RendererTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/MeshBuilder.h"

namespace
{
// A skinned renderer keeps the mesh it was given whatever the filter holds.
class TestSkinnedMeshRenderer : public Renderer
{
  BRIMO_OBJECT_CLASS(TestSkinnedMeshRenderer, Renderer, 137)
public:
  TestSkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode) : Renderer(2, label, mode) {}
  // Draws nothing, since the tests look only at m_Mesh.
  void Render(int32_t, const ChannelAssigns&) override {}
  PPtr<Mesh> m_Mesh;
};

// A stand-in for the primitive's collider, which sizes itself to nothing here.
class TestBoxCollider : public Component
{
  BRIMO_OBJECT_CLASS(TestBoxCollider, Component, 65)
public:
  TestBoxCollider(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

// The filter as older data stored it: the mesh under its old field and type names.
struct OldMeshFilter
{
  PPtr<GameObject> gameObject;
  PPtr<Mesh> mesh;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(gameObject, "m_GameObject", kComponentLinkMetaFlags);
    // Both the field name and the type string differ from what the filter writes now ("m_Mesh",
    // "PPtr<Mesh>"). The tree built from this struct carries the old pair, and that is what the
    // reader has to recognise.
    transfer.TransferWithTypeString(mesh, "m_LodMesh", "PPtr<LodMesh>", 0x800);
  }
  // Reports the real filter's class name, so the mesh field is what sets the old layout apart.
  static const char* GetClassStringStatic() { return "MeshFilter"; }
};

// The renderer tests' world, with the filter's other listeners filed.
class MeshFilterTest : public RendererTest
{
protected:
  void SetUp() override
  {
    RendererTest::SetUp();
    // Each class is filed under its own kClassID with the function that produces it. The base
    // set-up comes first, as the factories belong to the base fixture.
    m_Factories.Install(TestSkinnedMeshRenderer::kClassID, &ProduceObject<TestSkinnedMeshRenderer>);
    m_Factories.Install(MeshParticleEmitter::kClassID, &ProduceObject<MeshParticleEmitter>);
    m_Factories.Install(TestBoxCollider::kClassID, &ProduceObject<TestBoxCollider>);
  }
};
}

TEST_F(MeshFilterTest, SharedMeshReachesTheMeshRendererAndEmitterButNotASkinnedRenderer)
{
  MeshPtr mesh = NewMesh("shown");
  MeshPtr own = NewMesh("skinned");
  GameObject& gameObject = Make("thing");
  // First among the renderers, so a search by the renderer base would find it.
  TestSkinnedMeshRenderer& skinned = Add<TestSkinnedMeshRenderer>(gameObject);
  // A different mesh from the filter's, so a wrong push would show up as "shown" or null in the
  // checks below.
  skinned.m_Mesh = own.get();
  MeshFilter& filter = Add<MeshFilter>(gameObject);
  MeshRenderer& renderer = Add<MeshRenderer>(gameObject);
  MeshParticleEmitter& emitter = Add<MeshParticleEmitter>(gameObject);

  filter.SetSharedMesh(mesh.get());
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), filter.GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), renderer.GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), emitter.GetMesh());
  EXPECT_EQ(PPtr<Mesh>(own.get()), skinned.m_Mesh);

  // Null travels the same way as a mesh: the renderer and emitter are cleared along with the
  // filter, while the skinned renderer still keeps its own.
  filter.SetInstantiatedMesh(nullptr);
  EXPECT_TRUE(filter.GetSharedMesh().IsNull());
  EXPECT_TRUE(renderer.GetSharedMesh().IsNull());
  EXPECT_TRUE(emitter.GetMesh().IsNull());
  EXPECT_EQ(PPtr<Mesh>(own.get()), skinned.m_Mesh);
}

TEST_F(MeshFilterTest, ComponentsAddedLaterGetTheMeshAndALoadPushesOnlyADifferentOne)
{
  MeshPtr mesh = NewMesh("shown");
  MeshPtr stale = NewMesh("stale");
  GameObject& gameObject = Make("thing");
  MeshFilter& filter = Add<MeshFilter>(gameObject);
  filter.SetSharedMesh(mesh.get());

  // Both components arrive after SetSharedMesh and nothing more is called on the filter, so adding
  // them must be what hands over the mesh.
  MeshRenderer& renderer = Add<MeshRenderer>(gameObject);
  MeshParticleEmitter& emitter = Add<MeshParticleEmitter>(gameObject);
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), renderer.GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), emitter.GetMesh());

  // A load pushes the filter's reference over a different one.
  renderer.SetSharedMesh(stale.get());
  // At this point the renderer holds "stale" and the emitter already agrees with the filter. After
  // the load both must name the filter's mesh.
  filter.PostLoad(kPostLoadFromFile);
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), renderer.GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(mesh.get()), emitter.GetMesh());

  // Without a game object there is nothing to push to.
  MeshFilter* loose = static_cast<MeshFilter*>(ProduceObject<MeshFilter>(kMemBaseObject, kCreateObjectDefault));
  // Neither this call nor the load may assume a game object, because the filter was produced on
  // its own and never added to one.
  loose->SetSharedMesh(mesh.get());
  loose->PostLoad(kPostLoadFromFile);
  // Made directly with ProduceObject rather than through Add, so the test deletes it itself.
  DeleteObject(loose);
}

TEST_F(MeshFilterTest, ReadingTheMeshMakesOneOwnedCopyThatBecomesTheSharedMesh)
{
  MeshPtr mesh = NewMesh("Rock");
  // Three positions and one triangle, so the copy has a vertex count of 3 to match and cannot pass
  // by being empty.
  FillMesh(*mesh, MeshContents{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {}, {}, {}, {0, 1, 2}});
  GameObject& gameObject = Make("thing");
  MeshFilter& filter = Add<MeshFilter>(gameObject);
  MeshRenderer& renderer = Add<MeshRenderer>(gameObject);
  filter.SetSharedMesh(mesh.get());

  // The filter returns a plain pointer, and wrapping it in a MeshPtr frees the copy when the test
  // ends.
  MeshPtr copy(filter.GetInstantiatedMesh());
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(mesh.get(), copy.get());
  EXPECT_STREQ("Rock Instance", copy->GetName());
  EXPECT_EQ(mesh->GetVertexCount(), copy->GetVertexCount());
  // The copy records the filter's instance ID as its owner, which ties it to this one filter.
  EXPECT_EQ(filter.GetInstanceID(), copy->GetOwner());
  EXPECT_EQ(PPtr<Mesh>(copy.get()), filter.GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(copy.get()), renderer.GetSharedMesh());
  // A second read returns the same copy. Copying again would give a new object on every read.
  EXPECT_EQ(copy.get(), filter.GetInstantiatedMesh());

  // A filter without a mesh gets an empty one named after it.
  GameObject& empty = Make("Empty Thing");
  MeshFilter& bare = Add<MeshFilter>(empty);
  // Here the name is the game object's own, without the " Instance" suffix that a copied mesh
  // gets, and the new mesh becomes the shared one just as a copy does.
  MeshPtr made(bare.GetInstantiatedMesh());
  ASSERT_NE(nullptr, made);
  EXPECT_STREQ("Empty Thing", made->GetName());
  EXPECT_EQ(0u, made->GetVertexCount());
  EXPECT_EQ(PPtr<Mesh>(made.get()), bare.GetSharedMesh());
}

TEST_F(MeshFilterTest, StoredFormIsTheComponentThenTheMesh)
{
  MeshPtr mesh = NewMesh();
  GameObject& gameObject = Make("thing");
  MeshFilter& filter = Add<MeshFilter>(gameObject);
  filter.SetSharedMesh(mesh.get());

  const TypeTree tree = GenerateTree(filter);
  ASSERT_EQ(2u, tree.children.size());
  EXPECT_EQ("m_GameObject", tree.children.front().fieldName);
  EXPECT_EQ("m_Mesh", tree.children.back().fieldName);
  EXPECT_EQ("PPtr<Mesh>", tree.children.back().typeName);
  EXPECT_EQ(0x800u, tree.children.back().metaFlags);

  ByteBuilder expected(ByteBuilder::kLittleEndian);
  // Each reference is stored as two 32-bit values, the instance ID and then 0, so the two
  // references take 16 bytes. Changing the field order or the width of a reference breaks this
  // match.
  expected.I32(gameObject.GetInstanceID()).I32(0).I32(mesh->GetInstanceID()).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(filter));
}

TEST_F(MeshFilterTest, OlderDataWithTheLodMeshFieldReadsIntoTheMesh)
{
  MeshPtr mesh = NewMesh();
  OldMeshFilter old;
  old.mesh = mesh.get();
  // The tree describes the bytes by their old names. It must come from the same struct that writes
  // them, or the reader would be given a layout that does not fit the data.
  const TypeTree tree = GenerateTree(old);
  ASSERT_EQ("PPtr<LodMesh>", tree.children.back().typeName);
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(old);

  MeshFilter* filter = static_cast<MeshFilter*>(ProduceObject<MeshFilter>(kMemBaseObject, kCreateObjectDefault));
  // Reads by the tree's names rather than by position, so the value under "m_LodMesh" has to land
  // in the filter's current mesh field.
  SafeReadExactBlocks(bytes, tree, *filter, false);
  EXPECT_EQ(mesh->GetInstanceID(), filter->GetSharedMesh().GetInstanceID());
  DeleteObject(filter);
}

TEST_F(MeshFilterTest, PrimitivesGetTheirMeshThroughTheFilterAndTheDefaultMaterial)
{
  // Static because the lambda below captures nothing and could not reach ordinary locals. Both are
  // assigned afresh before the hook is installed.
  static Mesh* sCube = nullptr;
  static Material* sMaterial = nullptr;
  MeshPtr cube = NewMesh("Cube");
  sCube = cube.get();
  Material* material = static_cast<Material*>(ProduceObject<Material>(kMemBaseObject, kCreateObjectDefault));
  ASSERT_NE(nullptr, material);
  // The renderer's material is compared by instance ID at the end, so the material needs one
  // before it is handed out.
  AssignInstanceId(material);
  sMaterial = material;
  const PrimitiveHooks saved = GetPrimitiveHooks();
  ASSERT_NE(nullptr, saved.setSharedMesh);
  ASSERT_NE(nullptr, saved.setMaterial);
  // Starts from the saved hooks and replaces one entry, so the setters checked above stay in
  // place.
  PrimitiveHooks hooks = saved;
  // Answers by class and name together: a Mesh called "Cube.fbx" gives sCube, a Material called
  // "Default-Diffuse.mat" gives sMaterial, and any other request gives null.
  hooks.getBuiltinResource = [](int32_t classID, const char* name) -> Object* {
    if (classID == Material::kClassID && std::strcmp(name, "Default-Diffuse.mat") == 0)
      return sMaterial;
    return classID == Mesh::kClassID && std::strcmp(name, "Cube.fbx") == 0 ? sCube : nullptr;
  };
  SetPrimitiveHooks(hooks);
  GameObject* primitive = CreatePrimitive(kPrimitiveCube);
  // Restored before the next ASSERT, which would leave the test early and keep the replaced hook
  // installed for later tests.
  SetPrimitiveHooks(saved);
  ASSERT_NE(nullptr, primitive);
  // CreatePrimitive made this object without going through Make, so it is added to the fixture's
  // list by hand.
  m_GameObjects.push_back(primitive);
  MeshFilter* filter = primitive->QueryComponent<MeshFilter>();
  MeshRenderer* renderer = primitive->QueryComponent<MeshRenderer>();
  ASSERT_NE(nullptr, filter);
  ASSERT_NE(nullptr, renderer);
  EXPECT_EQ(PPtr<Mesh>(cube.get()), filter->GetSharedMesh());
  EXPECT_EQ(PPtr<Mesh>(cube.get()), renderer->GetSharedMesh());
  ASSERT_EQ(1, renderer->GetMaterialCount());
  EXPECT_EQ(material->GetInstanceID(), renderer->GetMaterial(0));
  DeleteObject(material);
}
