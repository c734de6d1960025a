// The shader, material and property block bindings as scripts see them:
// real C# drives every bound member on the recording device, and the test
// reads back what reached the engine (the global sheet and keywords, the
// material, the block's record, the current pass and the device's calls).
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <vector>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Export/MaterialPropertyBlockBindings.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Shaders/CurrentPassState.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Two passes in the first sub-shader (the second only with soft vegetation)
// and a second sub-shader whose tag only a search finds.
const char kScriptTestShader[] =
  "Shader \"Test/Script\" { Properties { _Color (\"c\", Color) = (1,1,1,1) _MainTex (\"t\", 2D) = \"white\" {} "
  "_Gloss (\"g\", Float) = 0.25 } "
  "SubShader { Tags { \"Queue\" = \"Transparent\" \"Kind\" = \"Opaque\" } "
  "Pass { Color [_Color] SetTexture [_MainTex] { combine texture * primary } } "
  "Pass { Tags { \"RequireOptions\" = \"SoftVegetation\" } Color (0,1,0,1) } } "
  "SubShader { Tags { \"Other\" = \"Second\" } Pass { Color (1,1,1,1) } } }";
const char kOtherTestShader[] =
  "Shader \"Test/Other\" { Properties { _Gloss (\"g\", Float) = 0.125 } SubShader { Pass { Color (0,0,1,1) } } }";

class ShaderBindings : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "ShaderFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    InstallRecordingGfxDevice(m_Device, kGfxRendererNull);
    m_Mapper = static_cast<ScriptMapper*>(CreateObjectOfClass(ScriptMapper::kClassID, 0, kMemDefault, kCreateObjectDefault));
    SetManagerInSlot(kScriptMapperSlot, m_Mapper);
    m_Before = LiveIds();
    m_Shader = MakeShader(kScriptTestShader);
    SetEnabledShaderKeywords(0);
    SetActiveColorSpace(0);
  }
  void TearDown() override
  {
    // What the test and its scripts made goes, shaders last.
    for (int32_t classID : {Material::kClassID, Texture::kClassID, Shader::kClassID})
    {
      dynamic_array<int32_t> ids(kMemTempAlloc);
      CollectObjectIdsOfClass(classID, &ids, true);
      for (int32_t id : ids)
        if (m_Before.count(id) == 0)
          DestroyObjectById(id);
    }
    Shader::CleanupShaders();
    SetManagerInSlot(kScriptMapperSlot, nullptr);
    DeleteObject(m_Mapper);
    SetGfxDevice(nullptr);
    SetEnabledShaderKeywords(0);
    SetActiveColorSpace(0);
    LoadedScriptsTest::TearDown();
  }

  static std::set<int32_t> LiveIds()
  {
    std::set<int32_t> ids;
    for (int32_t classID : {Material::kClassID, Texture::kClassID, Shader::kClassID})
    {
      dynamic_array<int32_t> found(kMemTempAlloc);
      CollectObjectIdsOfClass(classID, &found, true);
      ids.insert(found.begin(), found.end());
    }
    return ids;
  }
  Shader* MakeShader(const char* text)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader->SetScript(text);
    m_Mapper->AddShader(shader, shader->GetScriptName().c_str());
    return shader;
  }
  Texture2D* MakeTexture()
  {
    Texture2D* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
    texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1);
    return texture;
  }
  // A wrapper whose object is gone.
  static MonoObject* DestroyedWrapper(Object* object)
  {
    MonoObject* wrapper = ObjectToScriptObject(object);
    DestroyObjectById(object->GetInstanceID());
    return wrapper;
  }

  std::string Call(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticString(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }
  MonoObject* CallObject(const char* method, std::vector<void*> arguments = {})
  {
    return CallStaticObject(m_Fixtures, method, arguments.data(), int32_t(arguments.size()));
  }

  MonoClass* m_Fixtures = nullptr;
  std::unique_ptr<RecordingGfxDevice> m_Device;
  ScriptMapper* m_Mapper = nullptr;
  Shader* m_Shader = nullptr;
  std::set<int32_t> m_Before;
};

FastPropertyName Name(const char* text)
{
  return FastPropertyName(text);
}
}

TEST_F(ShaderBindings, ShadersAreFoundByNameAndTheGlobalsScriptsSetReachEveryShader)
{
  EXPECT_EQ("True True True 300 250 3000", Call("ShaderReads", {ObjectToScriptObject(m_Shader)}));
  EXPECT_EQ(300, m_Shader->GetMaximumLOD());

  Texture2D* texture = MakeTexture();
  LogCapture log;
  ASSERT_EQ("done", Call("Globals", {ObjectToScriptObject(texture)}));
  // Only the mode the device does not have is an error; a name without a
  // global texture changes nothing and says nothing.
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, messages.size());
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Texture coordinate generation mode 6 is not a valid mode."));

  const GlazeKit::PropertySheet& global = GlazeKit::GetGlobalProperties();
  ASSERT_NE(nullptr, global.FindVector(Name("_ScriptColor")));
  EXPECT_EQ(Vector4f(0.5f, 0.25f, 2, 1), *global.FindVector(Name("_ScriptColor")));
  ASSERT_NE(nullptr, global.FindVector(Name("_ScriptVector")));
  EXPECT_EQ(Vector4f(1, 2, 3, 4), *global.FindVector(Name("_ScriptVector")));
  ASSERT_NE(nullptr, global.FindFloat(Name("_ScriptFloat")));
  EXPECT_EQ(1.5f, *global.FindFloat(Name("_ScriptFloat")));
  ASSERT_NE(nullptr, global.FindMatrix(Name("_ScriptMatrix")));
  EXPECT_EQ(7.0f, global.FindMatrix(Name("_ScriptMatrix"))->Get(0, 3));
  const GlazeKit::TexEnv* env = global.FindTexEnv(Name("_ScriptTex"));
  ASSERT_NE(nullptr, env);
  EXPECT_EQ(texture->GetTextureID(), env->GetTextureID());
  EXPECT_EQ(kTexGenEyeLinear, env->GetTexGen());
  EXPECT_EQ(Name("_ScriptMatrix").index, env->GetMatrixName());
  EXPECT_FALSE(env->IsIdentityMatrix());
  EXPECT_EQ(nullptr, global.FindTexEnv(Name("_ScriptNoEnv")));

  const ShaderKeywordSet keywords = GetEnabledShaderKeywords();
  EXPECT_NE(0u, keywords & ShaderKeywordBit(ShaderKeywordFromName("SCRIPT_ON")));
  EXPECT_EQ(0u, keywords & ShaderKeywordBit(ShaderKeywordFromName("SCRIPT_OFF")));
}

TEST_F(ShaderBindings, MaterialsReadAndWriteTheirPropertiesAndMissingOnesReadNeutral)
{
  Texture2D* texture = MakeTexture();
  // Colour, float, matrix, texture and its placement, pivot, properties,
  // tags (the second sub-shader's only when searched), passes, queue, shader.
  EXPECT_EQ("(0.25 0.5 0.75 1) (0.25 0.5 0.75 1) 0.75 3 True True (0.5 0.25) (2 3) (0 0) True False Opaque none Second 2 3000 True",
            Call("MaterialValues", {ObjectToScriptObject(m_Shader), ObjectToScriptObject(texture)}));
  EXPECT_EQ("(0 0 0 0) 0 110 True (0 0) (1 1) (0 0)", Call("Neutral", {ObjectToScriptObject(m_Shader)}));
}

TEST_F(ShaderBindings, CopiesTextMadeMaterialsAndAScriptSetQueueThatOutlivesShaderChanges)
{
  Shader* other = MakeShader(kOtherTestShader);
  // A copy keeps the source's values and shader; copied properties override
  // the other shader's default; the queue set by the script stays through
  // two shader changes.
  EXPECT_EQ("0.5 True 0.5 Test/FromText 1 1234 True 1234 True",
            Call("Copies", {ObjectToScriptObject(m_Shader), ObjectToScriptObject(other)}));
}

TEST_F(ShaderBindings, AMaterialMadeFromShaderTextAndItsShaderAreRunTimeObjectsKeptForLevelLoads)
{
  MonoString* text = mono_string_new_wrapper("Shader \"Test/Kept\" { SubShader { Pass { Color (1,0,0,1) } } }");
  Material* material = static_cast<Material*>(ResolveWrapperObject(CallObject("FromText", {text}), Material::kClassID));
  ASSERT_NE(nullptr, material);
  Shader* shader = material->GetShaderPPtr().Dereference();
  ASSERT_NE(nullptr, shader);
  EXPECT_EQ("Test/Kept", std::string(shader->GetName()));
  for (Object* object : {static_cast<Object*>(material), static_cast<Object*>(shader)})
  {
    EXPECT_LT(object->GetInstanceID(), 0);
    EXPECT_EQ(0u, object->GetHideFlags());
    EXPECT_EQ(1u, GetDontDestroyOnLoadSet().count(object->GetInstanceID()));
  }
}

TEST_F(ShaderBindings, SetPassAppliesAValidPassOnceAndRecordsItsShaderAndChannels)
{
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  Material* material = Material::CreateMaterial(*m_Shader, 0);
  ASSERT_NE(nullptr, material);
  MonoObject* wrapper = ObjectToScriptObject(material);
  // The pass makes its device objects on first use: what one application
  // sends is taken from the second.
  material->SetPass(0, 0, false);
  m_Device->TakeCalls();
  const ChannelAssigns* channels = material->SetPass(0, 0, false);
  ASSERT_NE(nullptr, channels);
  const std::vector<std::string> oneApply = m_Device->TakeCalls();
  ASSERT_FALSE(oneApply.empty());

  GetCurrentPassStateForSetPass() = CurrentPassState{};
  int32_t pass = 0;
  EXPECT_EQ("True", Call("SetPass", {wrapper, &pass}));
  EXPECT_EQ(oneApply, m_Device->TakeCalls());
  EXPECT_EQ(m_Shader->GetInstanceID(), GetCurrentPassState().shaderInstanceID);
  EXPECT_EQ(channels, GetCurrentPassState().channels);
}

TEST_F(ShaderBindings, SetPassRefusesPassesOutsideTheShaderOrDisabledByQualityWithoutTouchingTheCurrentPass)
{
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  Material* material = Material::CreateMaterial(*m_Shader, 0);
  ASSERT_NE(nullptr, material);
  material->SetName("Scripted");
  MonoObject* wrapper = ObjectToScriptObject(material);
  const CurrentPassState before{12345, nullptr};
  const struct
  {
    int32_t pass;
    bool softVegetation;
    const char* result;
    bool logged;
  } cases[] = {
    {2, false, "False", true},   // the pass count
    {-1, false, "False", true},  // below the first pass
    {1, false, "False", false},  // needs soft vegetation, which is off
    {1, true, "True", false},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.pass);
    SCOPED_TRACE(c.softVegetation);
    quality->SetSoftVegetation(c.softVegetation);
    GetCurrentPassStateForSetPass() = before;
    m_Device->TakeCalls();
    LogCapture log;
    int32_t pass = c.pass;
    EXPECT_EQ(c.result, Call("SetPass", {wrapper, &pass}));
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.logged ? 1u : 0u, messages.size());
    const std::string outside =
      "Trying to access pass " + std::to_string(c.pass) + ", but material 'Scripted' subshader (0) has only 2 valid passes.";
    EXPECT_EQ(c.logged ? 1u : 0u, CountMessagesContaining(messages, outside));
    if (std::string(c.result) == "False")
    {
      EXPECT_EQ(before.shaderInstanceID, GetCurrentPassState().shaderInstanceID);
      EXPECT_TRUE(m_Device->TakeCalls().empty());
    }
  }
}

TEST_F(ShaderBindings, PropertyIdsLerpAndKeywordsAtTheirEdges)
{
  // The same name twice, null, 300 characters (the runtime's conversion) and
  // a name one shorter.
  EXPECT_EQ("True -1 True True True", Call("PropertyIds"));

  const struct
  {
    float t;
    const char* result;
  } lerps[] = {{2.0f, "3 (1 1 1 1)"}, {1.0f, "3 (1 1 1 1)"}, {0.5f, "2 (0.5 0.5 0.5 0.5)"}, {-1.0f, "1 (0 0 0 0)"}};
  for (const auto& c : lerps)
  {
    SCOPED_TRACE(c.t);
    float t = c.t;
    EXPECT_EQ(c.result, Call("Lerp", {ObjectToScriptObject(m_Shader), &t}));
  }

  // Fill the process-wide keyword table: a name past the 64th changes no
  // bit, and the names before it still switch theirs.
  std::string last;
  for (int32_t i = 0; ShaderKeywordFromName("SCRIPT_FILL_" + std::to_string(i)) < kMaxShaderKeywords; ++i)
    last = "SCRIPT_FILL_" + std::to_string(i);
  ASSERT_FALSE(last.empty());
  uint8_t on = 1;
  uint8_t off = 0;
  MonoString* tooMany = mono_string_new_wrapper("SCRIPT_ONE_TOO_MANY");
  MonoString* earlier = mono_string_new_wrapper(last.c_str());
  SetEnabledShaderKeywords(0);
  Call("Keyword", {tooMany, &on});
  EXPECT_EQ(0u, GetEnabledShaderKeywords());
  Call("Keyword", {earlier, &on});
  EXPECT_EQ(ShaderKeywordBit(ShaderKeywordFromName(last)), GetEnabledShaderKeywords());
  EXPECT_NE(0u, GetEnabledShaderKeywords());
  Call("Keyword", {tooMany, &off});
  EXPECT_EQ(ShaderKeywordBit(ShaderKeywordFromName(last)), GetEnabledShaderKeywords());
  Call("Keyword", {earlier, &off});
  EXPECT_EQ(0u, GetEnabledShaderKeywords());
}

TEST_F(ShaderBindings, APropertyBlockRecordsWhatScriptsAddAsGivenAlsoInLinearSpace)
{
  SetActiveColorSpace(1);
  MonoObject* wrapper = CallObject("Block");
  ASSERT_NE(nullptr, wrapper);
  auto* record = static_cast<ScriptPropertyBlock*>(GetWrapperNativePtr(wrapper));
  ASSERT_NE(nullptr, record);
  // The count is the finalizer's too: read under the record's lock.
  record->lock.Lock();
  const int32_t references = record->referenceCount;
  record->lock.Unlock();
  EXPECT_EQ(1, references);
  const MaterialPropertyBlock& block = record->block;
  const struct
  {
    const char* name;
    int32_t rows;
    int32_t cols;
    std::vector<float> values;
  } expected[] = {
    {"_BlockFloat", 1, 1, {0.5f}},
    {"_BlockVector", 1, 4, {1, 2, 3, 4}},
    {"_BlockColor", 1, 4, {0.5f, 0.25f, 0.125f, 1}},  // unconverted
    {"_BlockMatrix", 4, 4, {0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  ASSERT_EQ(std::size(expected), block.GetProperties().size());
  for (size_t i = 0; i < std::size(expected); ++i)
  {
    SCOPED_TRACE(expected[i].name);
    const MaterialPropertyBlock::Property& property = block.GetProperties()[i];
    EXPECT_EQ(Name(expected[i].name).index, property.nameIndex);
    EXPECT_EQ(expected[i].rows, property.rows);
    EXPECT_EQ(expected[i].cols, property.cols);
    EXPECT_EQ(1, property.count);
    const float* values = block.GetPropertyValues(property);
    EXPECT_EQ(expected[i].values, std::vector<float>(values, values + expected[i].values.size()));
  }
  EXPECT_EQ("done", Call("ClearBlock", {wrapper}));
  EXPECT_TRUE(block.GetProperties().empty());
  EXPECT_TRUE(block.GetValues().empty());
}

TEST_F(ShaderBindings, ScriptMistakesRaiseNullReferenceExceptionAndACopyFromNothingIsLogged)
{
  MonoObject* destroyedTexture = DestroyedWrapper(MakeTexture());
  MonoObject* destroyedMaterial = DestroyedWrapper(Material::CreateMaterial(*m_Shader, 0));
  LogCapture log;
  // SetGlobalTexture with a destroyed and a null texture; the constructors
  // with a null shader, a null and a destroyed source; Lerp towards a
  // destroyed end; a destroyed self; a disposed block's three kinds of call;
  // copying from null and from a destroyed material (logged, not raised).
  EXPECT_EQ("raised raised raised raised raised raised raised raised raised raised ran ran",
            Call("Mistakes", {destroyedTexture, destroyedMaterial, ObjectToScriptObject(m_Shader)}));
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "Trying to copy properties from null material."));
}
