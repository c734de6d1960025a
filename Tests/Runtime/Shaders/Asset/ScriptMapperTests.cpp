// The shader name mapper read from a file of our own: the stored map laid
// out by hand (count, then each shader reference and its padded name), the
// shaders written by the test writer, and lookups by name.
#include <cstring>
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Shaders/Asset/ShaderAssetFixture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
class StoredScriptMapper : public ShaderAssetTest
{
protected:
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};

  // Shaders at path ids 1 to 6, the mapper at 10 naming them
  // "Specular", "Dup", "Dup", " Diffuse", "Diffuse" and "Gone".
  void WriteFile()
  {
    SerializedFileWriter writer;
    std::vector<Shader*> shaders;
    for (int i = 1; i <= 6; ++i)
    {
      shaders.push_back(Make("Shader \"s" + std::to_string(i) + "\" { SubShader { Pass { } } }", false));
      writer.AddObject(i, *shaders.back());
    }
    const char* names[] = {"Specular", "Dup", "Dup", " Diffuse", "Diffuse", "Gone"};
    ByteBuilder bytes;
    bytes.U32(6);
    for (int i = 0; i < 6; ++i)
    {
      bytes.U32(0).U32(uint32_t(i + 1));
      bytes.U32(uint32_t(std::strlen(names[i]))).Bytes(names[i], std::strlen(names[i])).AlignTo(4);
    }
    writer.AddRawObject(10, ScriptMapper::kClassID, ScriptMapper::kClassID, bytes.Data());
    TypeTree tree;
    GenerateTypeTree(*m_Mapper, tree, kNoTransferInstructionFlags);
    writer.SetTypeTree(ScriptMapper::kClassID, tree);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(folder.Child("shaders.assets"), &error)) << error;
    for (Shader* shader : shaders)
      DestroyObjectById(shader->GetInstanceID());
    m_ShaderIds.clear();
  }
  ScriptMapper* LoadMapper()
  {
    Object* object = LoadObjectById(manager.LocalIdToInstanceId("shaders.assets", 10));
    EXPECT_NE(nullptr, object);
    if (object == nullptr || object->GetClassID() != ScriptMapper::kClassID)
      return nullptr;
    return static_cast<ScriptMapper*>(object);
  }
  Shader* Stored(int32_t localID)
  {
    const int32_t id = manager.LocalIdToInstanceId("shaders.assets", localID);
    m_ShaderIds.push_back(id);
    return static_cast<Shader*>(LoadObjectById(id));
  }
};
}

TEST_F(ShaderAssetTest, TheMapperIsStoredAsAMapOfShaderReferencesToNames)
{
  TypeTree tree;
  GenerateTypeTree(*m_Mapper, tree, kNoTransferInstructionFlags);
  EXPECT_EQ("ScriptMapper", std::string(tree.typeName.c_str()));
  struct Node
  {
    const char* path;
    const char* type;
  };
  const Node nodes[] = {
    {"m_Shaders", "NameToObjectMap"},          {"m_Shaders.m_ObjectToName", "map"},
    {"m_Shaders.m_ObjectToName.Array", "Array"}, {"m_Shaders.m_ObjectToName.Array.data", "pair"},
    {"m_Shaders.m_ObjectToName.Array.data.first", "PPtr<Shader>"},
    {"m_Shaders.m_ObjectToName.Array.data.second", "string"},
  };
  for (const Node& node : nodes)
  {
    const TypeTree* found = FindTypeTreeNodeByPath(tree, node.path);
    ASSERT_NE(nullptr, found) << node.path;
    EXPECT_EQ(node.type, std::string(found->typeName.c_str())) << node.path;
  }
  EXPECT_EQ(1u, tree.children.size());
}

TEST_F(StoredScriptMapper, FindsShadersByNameThroughTheIndexRebuiltOnRead)
{
  WriteFile();
  ScriptMapper* mapper = LoadMapper();
  ASSERT_NE(nullptr, mapper);
  ASSERT_EQ(6u, mapper->GetShaders().GetObjectToName().size());

  Shader* specular = Stored(1);
  Shader* dupA = Stored(2);
  Shader* dupB = Stored(3);
  ASSERT_NE(nullptr, specular);
  EXPECT_STREQ("s1", specular->GetName());
  EXPECT_TRUE(specular->IsSupported());

  // The legacy table maps once, with its leading blank.
  EXPECT_EQ(specular, mapper->FindShader(" Glossy"));
  EXPECT_EQ(nullptr, mapper->FindShader("Glossy"));
  EXPECT_EQ(nullptr, mapper->FindShader("specular"));
  // A real shader of a legacy name wins over the mapping.
  EXPECT_EQ(Stored(4), mapper->FindShader(" Diffuse"));
  EXPECT_EQ(Stored(5), mapper->FindShader("Diffuse"));

  // Among one name the later in index order wins; a built-in one (hide
  // flags 13) only when nothing else was found.
  Shader* later = dupA->GetInstanceID() > dupB->GetInstanceID() ? dupA : dupB;
  Shader* earlier = later == dupA ? dupB : dupA;
  EXPECT_EQ(later, mapper->FindShader("Dup"));
  later->SetHideFlags(13);
  EXPECT_EQ(earlier, mapper->FindShader("Dup"));
  later->SetHideFlags(0);
  earlier->SetHideFlags(13);
  EXPECT_EQ(later, mapper->FindShader("Dup"));

  // A shader made at run time leaves the map when destroyed.
  Shader* gone = Stored(6);
  ASSERT_NE(nullptr, gone);
  EXPECT_TRUE(mapper->RemoveShader(gone));
  EXPECT_FALSE(mapper->RemoveShader(gone));
  EXPECT_EQ(nullptr, mapper->FindShader("Gone"));
  EXPECT_EQ(5u, mapper->GetShaders().GetObjectToName().size());
  DeleteObject(mapper);
}

TEST_F(ShaderAssetTest, ARunTimeShaderLeavesTheMapWhenDestroyed)
{
  Shader* shader = Make("Shader \"Temp\" { SubShader { Pass { } } }");
  ASSERT_EQ(shader, m_Mapper->FindShader("Temp"));
  DestroyObjectById(shader->GetInstanceID());
  EXPECT_EQ(nullptr, m_Mapper->FindShader("Temp"));
  EXPECT_TRUE(m_Mapper->GetShaders().GetObjectToName().empty());
}
