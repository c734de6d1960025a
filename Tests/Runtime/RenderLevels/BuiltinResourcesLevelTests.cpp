// The built-in resources as the player reaches them: the file the build
// generates (or a small one written here) in the data folder's Resources,
// the table built at start-up's graphics stage, and the engine's requests
// through it (primitives, the default spot cookie).
#include <gtest/gtest.h>
#include <filesystem>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
class BuiltinResourcesLevelTest : public PlayerLevelTest
{
protected:
  void TearDown() override
  {
    // Loaded from this test's file; the next test's file reuses their ids.
    for (const BuiltinResourceManager::Resource& entry : GetBuiltinResourceManager().GetResources())
    {
      if (Object* object = FindObjectById(entry.instanceID))
        DeleteObject(object);
    }
    PlayerLevelTest::TearDown();
  }

  std::string ResourcesFile() const { return std::string(m_Folder.Child("Resources/brimo default resources")); }

  // The data folder with an empty first level and the generated file.
  void StartWithGeneratedFile()
  {
    ASSERT_TRUE(AddBuiltinResources(BRIMO_BUILTIN_RESOURCES_FILE, std::string(m_Folder.Path())));
    StartOnEmptyLevel();
  }

  void StartOnEmptyLevel()
  {
    DataScene scene;
    scene.AddGameObject("Camera", Vector3f::zero);
    WriteSingleLevel(m_Folder, "Assets/Empty.scene", scene);
    StartAndLoad();
  }

  static Object* Get(int32_t classID, const char* name) { return GetBuiltinResourceManager().GetResource(classID, name); }
};

const char kMissMessage[] = " could not be loaded from the resource file!";
// The script assets and the default skin (a script behaviour) need the
// scripting host, which this program lacks: the scripting tests load them.
constexpr int32_t kScriptBehaviourClassID = 114;
constexpr int32_t kScriptAssetClassID = 115;

size_t CountMisses(const std::vector<std::string>& messages)
{
  size_t count = 0;
  for (const std::string& message : messages)
    count += message.find(kMissMessage) != std::string::npos ? 1 : 0;
  return count;
}
}

TEST_F(BuiltinResourcesLevelTest, EveryListedResourceComesBackAsAnObjectOfItsClassAndTheSameOneTwice)
{
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartWithGeneratedFile());
  log.Take();
  size_t count = 0;
  const BuiltinResourceManager::Row* rows = GetBuiltinResourceRows(&count);
  ASSERT_EQ(120u, count);
  for (size_t i = 0; i < count; ++i)
  {
    const int32_t classID = ClassIdFromName(rows[i].className);
    ASSERT_NE(-1, classID) << rows[i].className;
    if (classID == kScriptBehaviourClassID || classID == kScriptAssetClassID)
      continue;
    Object* object = Get(classID, rows[i].name);
    ASSERT_NE(nullptr, object) << rows[i].name << " as " << rows[i].className;
    EXPECT_TRUE(object->IsDerivedFrom(classID)) << rows[i].name;
    EXPECT_EQ(object, Get(classID, rows[i].name)) << rows[i].name << ": a second request loads nothing new";
  }
  EXPECT_EQ(0u, CountMisses(log.Take()));
}

// The default font's font, material and texture share the name; the table
// tells them apart by class alone, and names compare case-sensitively.
TEST_F(BuiltinResourcesLevelTest, OneNameServesSeveralClassesAndNamesAreCaseSensitive)
{
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartWithGeneratedFile());
  log.Take();
  Object* font = Get(Font::kClassID, "Arial.ttf");
  Object* material = Get(Material::kClassID, "Arial.ttf");
  Object* texture = Get(Texture2D::kClassID, "Arial.ttf");
  ASSERT_NE(nullptr, font);
  ASSERT_NE(nullptr, material);
  ASSERT_NE(nullptr, texture);
  EXPECT_NE(font, material);
  EXPECT_NE(font, texture);
  EXPECT_NE(material, texture);
  EXPECT_EQ(Font::kClassID, font->GetClassID());
  EXPECT_EQ(material->GetInstanceID(), static_cast<Font*>(font)->GetMaterial().GetInstanceID());

  EXPECT_EQ(nullptr, Get(Mesh::kClassID, "Arial.ttf"));
  EXPECT_EQ(nullptr, Get(Font::kClassID, "arial.ttf"));
  EXPECT_EQ(nullptr, Get(Font::kClassID, "Arial.tt"));
  EXPECT_EQ(nullptr, Get(Font::kClassID, "Arial.ttf "));
  EXPECT_EQ(std::vector<std::string>(), log.Take()) << "names and classes the table lacks are no error";
}

// A listed object the file lacks, or holds as another class, is refused
// with the error, and again on the next request.
TEST_F(BuiltinResourcesLevelTest, AListedResourceTheFileLacksOrHoldsAsAnotherClassIsAnError)
{
  {
    // Only "Default-Diffuse.mat"'s local id, holding a texture.
    Texture2D& texture = *static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    texture.InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    SerializedFileWriter writer;
    writer.AddObject(10302, texture);
    std::filesystem::create_directories(std::string(m_Folder.Child("Resources")));
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(ResourcesFile(), &error)) << error;
    DeleteObject(&texture);
  }
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartOnEmptyLevel());
  log.Take();
  const struct
  {
    int32_t classID;
    const char* name;
  } cases[] = {{Texture2D::kClassID, "Soft.psd"}, {Material::kClassID, "Default-Diffuse.mat"}};
  for (const auto& request : cases)
  {
    for (int attempt = 0; attempt < 2; ++attempt)
    {
      EXPECT_EQ(nullptr, Get(request.classID, request.name)) << request.name;
      const std::vector<std::string> messages = log.Take();
      ASSERT_EQ(1u, messages.size()) << request.name;
      EXPECT_EQ(std::string("The resource ") + request.name + kMissMessage, messages[0]);
    }
  }
}

// The engine's own requests go through the table: each primitive gets its
// mesh and the default material, and a spot light without a cookie the
// soft cookie.
TEST_F(BuiltinResourcesLevelTest, PrimitivesAndTheDefaultSpotCookieComeFromTheFile)
{
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(StartWithGeneratedFile());
  Object* diffuse = Get(Material::kClassID, "Default-Diffuse.mat");
  ASSERT_NE(nullptr, diffuse);
  const struct
  {
    int32_t type;
    const char* mesh;
  } primitives[] = {{kPrimitiveSphere, "New-Sphere.fbx"}, {kPrimitiveCapsule, "New-Capsule.fbx"},
                    {kPrimitiveCylinder, "New-Cylinder.fbx"}, {kPrimitiveCube, "Cube.fbx"}, {kPrimitivePlane, "New-Plane.fbx"}};
  for (const auto& primitive : primitives)
  {
    GameObject* made = CreatePrimitive(primitive.type);
    ASSERT_NE(nullptr, made) << primitive.mesh;
    MeshFilter* filter = made->QueryComponent<MeshFilter>();
    MeshRenderer* renderer = made->QueryComponent<MeshRenderer>();
    ASSERT_NE(nullptr, filter);
    ASSERT_NE(nullptr, renderer);
    Object* mesh = Get(Mesh::kClassID, primitive.mesh);
    ASSERT_NE(nullptr, mesh) << primitive.mesh;
    EXPECT_EQ(mesh->GetInstanceID(), filter->GetSharedMesh().GetInstanceID()) << primitive.mesh;
    EXPECT_EQ(diffuse->GetInstanceID(), renderer->GetMaterial(0)) << primitive.mesh;
    EXPECT_GT(static_cast<Mesh*>(mesh)->GetVertexCount(), 0u) << primitive.mesh;
    DestroyObjectImmediate(made);
  }
  ASSERT_NE(nullptr, GetRenderSettingsPtr());
  Object* soft = Get(Texture2D::kClassID, "Soft.psd");
  ASSERT_NE(nullptr, soft);
  EXPECT_EQ(soft, GetRenderSettingsPtr()->GetDefaultSpotCookie());
  // This program has no physics: the primitives' colliders are refused.
  EXPECT_EQ(0u, CountMisses(log.Take()));
}
