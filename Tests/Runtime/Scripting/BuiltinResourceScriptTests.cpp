// The generated built-in resources file as scripts and the scripting host
// see it: the default font found by a script's Resources.GetBuiltinResource,
// and the engine's script assets and default skin, which need the host.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Holds what each test needs: the managed fixture class, and a persistent manager through which
// the default resources path leads to the generated file.
class BuiltinResourceScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would run on a half-built fixture.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "BuiltinResourceFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    // The path is remapped before the built-in resources are initialised, so it already leads to
    // the generated file by then.
    m_Persistent.SetPathRemap(kDefaultResourcesPath, BRIMO_BUILTIN_RESOURCES_FILE);
    InitializeBuiltinResources();
  }
  void TearDown() override
  {
    // What was read from the file would answer to the next test's ids.
    for (const BuiltinResourceManager::Resource& entry : GetBuiltinResourceManager().GetResources())
    {
      // An entry whose object is not in memory yields null here and is skipped.
      if (Object* object = FindObjectById(entry.instanceID))
        DeleteObject(object);
    }
    // Comes after the loop, which still needs the manager's resource list to find the objects.
    CleanupBuiltinResources();
  }
  std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

  // As a member it exists before SetUp and is destroyed only after TearDown, so it outlasts the
  // cleanup of the resources.
  StandalonePersistentManager m_Persistent{0, 2};
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(BuiltinResourceScripts, AScriptFindsTheDefaultFontAndOnlyAsItsOwnType)
{
  EXPECT_EQ("Arial with material True", Call("DefaultFont"));
  EXPECT_EQ("True True True", Call("Refused"));
}

TEST_F(BuiltinResourceScripts, TheEngineScriptsAndTheDefaultSkinLoadAsTheirClasses)
{
  const struct
  {
    int32_t classID;
    const char* name;
    const char* className;
  } rows[] = {{MonoScript::kClassID, "UserAuthorizationDialog", "UserAuthorizationDialog"},
              {MonoScript::kClassID, "Terrain", "Terrain"},
              {MonoScript::kClassID, "GUISkin", "GUISkin"}};
  for (const auto& row : rows)
  {
    Object* object = GetBuiltinResourceManager().GetResource(row.classID, row.name);
    ASSERT_NE(nullptr, object) << row.name;
    // The static_cast below checks nothing at run time, so a wrong class has to end the test here.
    ASSERT_EQ(MonoScript::kClassID, object->GetClassID()) << row.name;
    const MonoScript& script = *static_cast<MonoScript*>(object);
    EXPECT_EQ(row.className, std::string(script.GetScriptClassName().c_str()));
    EXPECT_EQ("BrimoEngine", std::string(script.GetNameSpace().c_str()));
    EXPECT_EQ(kEngineAssemblyName, std::string(script.GetAssemblyName().c_str()));
  }
  Object* skin = GetBuiltinResourceManager().GetResource(MonoBehaviour::kClassID, "GameSkin/GameSkin.guiskin");
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(MonoBehaviour::kClassID, skin->GetClassID());
  // Comparing instance ids proves that the skin refers to the very script object the manager
  // returns for GUISkin, not merely to one with the same class name.
  EXPECT_EQ(GetBuiltinResourceManager().GetResource(MonoScript::kClassID, "GUISkin")->GetInstanceID(),
            static_cast<MonoBehaviour*>(skin)->GetScript().GetInstanceID());
}

TEST_F(BuiltinResourceScripts, ShaderFindReachesOurDiffuseThroughTheMapperAndFindBuiltinThroughTheFile)
{
  // Declared first, so it is destroyed last among the locals, after the shader, the mapper and the
  // global device pointer have been dealt with.
  std::unique_ptr<RecordingGfxDevice> device;
  InstallRecordingGfxDevice(device, kGfxRendererNull);
  Object* resource = GetBuiltinResourceManager().GetResource(Shader::kClassID, "Normal-Diffuse.shader");
  ASSERT_NE(nullptr, resource);
  Shader& diffuse = *static_cast<Shader*>(resource);
  // As the data tool writes mainData: the mapper lists the built-in shaders
  // under the names their texts give.
  auto* mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemDefault, kCreateObjectDefault));
  // The name comes from the shader itself, not from its file name: the resource is
  // Normal-Diffuse.shader, while the expected strings below say Diffuse.
  mapper->AddShader(&diffuse, diffuse.GetScriptName().c_str());
  SetManagerInSlot(kScriptMapperSlot, mapper);
  MonoClass* shaders = GameClass("BrimoTests", "ShaderFixtures");
  ASSERT_NE(nullptr, shaders);
  const auto findBuiltin = [shaders](const char* name) {
    void* arguments[] = {mono_string_new_wrapper(name)};
    return CallStaticString(shaders, "FindBuiltin", arguments, 1);
  };
  // Only the first and last words depend on the file name passed in. An unknown file turns the
  // first into null and the last into False, while the middle word stays Diffuse.
  EXPECT_EQ("Diffuse Diffuse True", findBuiltin("Normal-Diffuse.shader"));
  EXPECT_EQ("null Diffuse False", findBuiltin("No-Such.shader"));
  // The slot is emptied before the mapper is deleted, so it never holds a pointer to a destroyed
  // manager.
  SetManagerInSlot(kScriptMapperSlot, nullptr);
  DeleteObject(mapper);
  // The shader gives back its device objects while the device is there.
  DeleteObject(&diffuse);
  Shader::CleanupShaders();
  // Clears the global pointer before the unique_ptr destroys the device at the end of the test.
  SetGfxDevice(nullptr);
}
