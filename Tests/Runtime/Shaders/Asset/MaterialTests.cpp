// Materials: the saved-sheet operations, setters and the live sheet, colour
// conversion, private instances, the default shader standing in, render
// queues, the recorded pass cache, and the shader's user list under LOD
// changes and reloads.
#include <cmath>
#include "External/glazekit/Library/IntShader.h"
#include "Tests/Runtime/Shaders/Asset/MaterialFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
const FastPropertyName kColor("_Color"), kGloss("_Gloss"), kMainTex("_MainTex");

// Holds the one reference to a sheet made with new and releases it on scope exit, also when a
// failed ASSERT returns early. It must not be copied, or the sheet would be released twice.
struct SheetRef
{
  GlazeKit::PropertySheet* sheet;
  ~SheetRef() { sheet->Release(); }
};

// Two sub-shaders: LOD 300 in the Transparent queue, LOD 100 in Geometry.
const char kLodShader[] =
  "Shader \"Test/Lod\" { SubShader { LOD 300 Tags { \"Queue\" = \"Transparent\" } Pass { } } "
  "SubShader { LOD 100 Pass { } } }";
}

TEST_F(MaterialTest, SavedSheetOperations)
{
  Shader* shader = Make(kMaterialTestShader);
  // The defaults belong to the shader's parsed form. Cases that call ApplyTo do so on their own
  // copy, which leaves the defaults intact for the next case.
  const GlazeKit::PropertySheet& defaults = *shader->GetParsedForm()->GetDefaultProperties();
  // The lambdas capture nothing so that they convert to plain function pointers, which is why the
  // defaults come in as an argument.
  struct Case
  {
    const char* name;
    void (*run)(const GlazeKit::PropertySheet& defaults);
  };
  const Case cases[] = {
    {"a saved float the shader does not declare has no effect",
     [](const GlazeKit::PropertySheet& defaults) {
       BrimoPropertySheet saved;
       saved.m_Floats[FastPropertyName("_Undeclared")] = 4;
       saved.m_Floats[kGloss] = 0.5f;
       SheetRef live{new GlazeKit::PropertySheet(defaults)};
       // Applying overwrites entries the live sheet already has and adds none: _Gloss goes from
       // 0.25 to 0.5, while _Undeclared finds no slot.
       saved.ApplyTo(*live.sheet);
       EXPECT_EQ(nullptr, live.sheet->FindFloat(FastPropertyName("_Undeclared")));
       EXPECT_EQ(0.5f, *live.sheet->FindFloat(kGloss));
     }},
    {"in linear space only a colour property is linearised, alpha kept",
     [](const GlazeKit::PropertySheet& defaults) {
       SetActiveColorSpace(1);
       BrimoPropertySheet saved;
       saved.m_Colors[kColor] = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
       // Texture placement is kept as a vector among the colours here, but the shader does not
       // declare it as a colour. Its 0.5 must stay 0.5, where the gamma value 0.5 of _Color
       // becomes about 0.214.
       saved.m_Colors[FastPropertyName("_MainTex_ST")] = ColorRGBAf(0.5f, 0.5f, 0.5f, 0.5f);
       SheetRef live{new GlazeKit::PropertySheet(defaults)};
       saved.ApplyTo(*live.sheet);
       const Vector4f color = *live.sheet->FindVector(kColor);
       EXPECT_NEAR(0.214f, color.x, 0.001f);
       EXPECT_NEAR(0.214f, color.y, 0.001f);
       EXPECT_EQ(0.5f, color.w);
       EXPECT_EQ(0.5f, live.sheet->FindVector(FastPropertyName("_MainTex_ST"))->x);
     }},
    {"filling adds the texture placement once and keeps existing entries",
     [](const GlazeKit::PropertySheet& defaults) {
       BrimoPropertySheet saved;
       saved.m_Floats[kGloss] = 0.9f;
       saved.InitFromShader(defaults);
       // The second call must change nothing: still one texture entry, and the saved 0.9 is not
       // replaced by the shader's 0.25.
       saved.InitFromShader(defaults);
       ASSERT_EQ(1u, saved.m_TexEnvs.size());
       const BrimoTexEnv& env = saved.m_TexEnvs.at(kMainTex);
       EXPECT_EQ(1, env.m_Scale.x);
       EXPECT_EQ(1, env.m_Scale.y);
       EXPECT_EQ(0, env.m_Offset.x);
       EXPECT_TRUE(env.m_Texture.IsNull());
       EXPECT_EQ(0.9f, saved.m_Floats.at(kGloss));
       // The texture's companions are not colours; the colour is.
       EXPECT_EQ(1u, saved.m_Colors.size());
       EXPECT_EQ(1, saved.m_Colors.at(kColor).g);
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The linear case leaves the colour space at 1, so it is put back before each case.
    SetActiveColorSpace(0);
    c.run(defaults);
  }
}

TEST_F(MaterialTest, MergingAddsOnlyMissingEntries)
{
  BrimoPropertySheet into, from;
  into.m_Floats[kGloss] = 1;
  // Both sheets hold _Gloss, and the 1 already in the target wins over this 2. The colour and the
  // texture exist only in the source and are taken over.
  from.m_Floats[kGloss] = 2;
  from.m_Colors[kColor] = ColorRGBAf(1, 0, 0, 1);
  from.m_TexEnvs[kMainTex].m_Scale = Vector2f(4, 4);
  into.Merge(from);
  EXPECT_EQ(1, into.m_Floats.at(kGloss));
  EXPECT_EQ(1, into.m_Colors.at(kColor).r);
  EXPECT_EQ(4, into.m_TexEnvs.at(kMainTex).m_Scale.x);
}

TEST_F(MaterialTest, AnUnsavedNamesSetterChangesOnlyTheLiveSheetUntilRebuilt)
{
  Shader* shader = Make(kMaterialTestShader);
  // Built from the same text, so switching to it gives the same defaults and both rebuild cases
  // can share their expectations.
  Shader* other = Make(kMaterialTestShader, false);
  struct Case
  {
    const char* name;
    void (*rebuild)(Material& material, Shader& other);
  };
  const Case cases[] = {
    {"PostLoad", [](Material& material, Shader&) { material.PostLoad(kPostLoadFromFile); }},
    {"shader change", [](Material& material, Shader& other) { material.SetShader(&other); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Material* material = MakeMaterial(shader);
    // Saved names: the shader's. Unsaved: the property added at run time.
    material->GetSavedProperties().m_Floats.erase(kGloss);
    // With _Gloss and _Color erased from the saved sheet, their setters find no saved entry and
    // write to the live sheet alone. _MainTex keeps its entry, so the offset is saved as well.
    material->GetSavedProperties().m_Colors.erase(kColor);
    material->SetFloat(kGloss, 3);
    material->SetColor(kColor, ColorRGBAf(0, 0, 1, 1));
    material->SetTextureOffset(kMainTex, Vector2f(7, 8));
    EXPECT_EQ(3, material->GetFloat(kGloss));
    EXPECT_EQ(1, material->GetColor(kColor).b);
    EXPECT_EQ(0u, material->GetSavedProperties().m_Floats.count(kGloss));
    EXPECT_EQ(0u, material->GetSavedProperties().m_Colors.count(kColor));
    EXPECT_EQ(7, material->GetSavedProperties().m_TexEnvs.at(kMainTex).m_Offset.x);

    c.rebuild(*material, *other);
    // The rebuild starts from the shader's defaults and lays the saved values over them. The live
    // 3 and the blue are lost, giving 0.25 and white, while the saved offset (7, 8) comes back.
    EXPECT_EQ(0.25f, material->GetFloat(kGloss));
    EXPECT_EQ(1, material->GetColor(kColor).r);
    EXPECT_EQ(Vector2f(7, 8), material->GetTextureOffset(kMainTex));
  }
}

TEST_F(MaterialTest, LinearColoursRoundTripAndAlphaIsNeverConverted)
{
  Shader* shader = Make(kMaterialTestShader);
  // Set before the material gets its shader, so that the live sheet is built and read in the same
  // colour space.
  SetActiveColorSpace(1);
  Material* material = MakeMaterial(shader);
  const ColorRGBAf given(0.2f, 0.5f, 0.8f, 0.5f);
  material->SetColor(kColor, given);
  const ColorRGBAf back = material->GetColor(kColor);
  // The getter converts back from linear, so the channels match only within rounding. Alpha skips
  // both conversions and can be compared exactly.
  EXPECT_NEAR(given.r, back.r, 1e-5f);
  EXPECT_NEAR(given.g, back.g, 1e-5f);
  EXPECT_NEAR(given.b, back.b, 1e-5f);
  EXPECT_EQ(0.5f, back.a);
  // The sheet holds it linear; the saved colour as given.
  EXPECT_NEAR(GammaToLinearSpace(0.5f), material->GetProperties().FindVector(kColor)->y, 1e-6f);
  EXPECT_EQ(0.5f, material->GetProperties().FindVector(kColor)->w);
  EXPECT_EQ(0.5f, material->GetSavedProperties().m_Colors.at(kColor).g);

  // Component 3 is alpha and is stored as given. Component 0 is red and is converted on the way
  // in, so the sheet holds about 0.214 while GetColor still answers 0.5.
  material->SetColorComponent(kColor, 3, 0.25f);
  material->SetColorComponent(kColor, 0, 0.5f);
  EXPECT_EQ(0.25f, material->GetProperties().FindVector(kColor)->w);
  EXPECT_NEAR(GammaToLinearSpace(0.5f), material->GetProperties().FindVector(kColor)->x, 1e-6f);
  EXPECT_NEAR(0.5f, material->GetColor(kColor).r, 1e-5f);
  EXPECT_EQ(0.25f, material->GetColor(kColor).a);

  // A property that is not a colour passes unchanged.
  material->SetColor(FastPropertyName("_Plain"), given);
  EXPECT_EQ(0.2f, material->GetProperties().FindVector(FastPropertyName("_Plain"))->x);
}

TEST_F(MaterialTest, InstancesAreMadeOncePerOwnerAndChainTheirNames)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* shared = MakeMaterial(shader);
  shared->SetName("Stone");
  shared->SetCustomRenderQueue(2500);
  // The owners matter only for their instance IDs. They are given no shader, so they do not add to
  // the shader's user list counted below.
  Material* ownerA = MakeMaterial();
  Material* ownerB = MakeMaterial();

  Material* copy = Keep(Material::GetInstantiatedMaterial(shared, ownerA, false));
  ASSERT_NE(shared, copy);
  EXPECT_STREQ("Stone (Instance)", copy->GetName());
  EXPECT_EQ(ownerA->GetInstanceID(), copy->GetOwnerInstanceID());
  EXPECT_EQ(shader, copy->GetShader());
  EXPECT_EQ(2500, copy->GetRenderQueue());
  EXPECT_TRUE(copy->HasCustomRenderQueue());
  EXPECT_TRUE(copy->HasLiveProperties());
  // Each material has its own live sheet; sharing one would let the later SetFloat on the copy
  // reach the source.
  EXPECT_NE(&shared->GetProperties(), &copy->GetProperties());
  // The two users are the shared material and its copy, so an instance registers with the shader
  // like any other material.
  EXPECT_EQ(2u, shader->GetMaterialUsers().size());

  // A material that already belongs to the asking owner is returned as it is, which makes repeated
  // calls safe when the caller passes the instance back in.
  EXPECT_EQ(copy, Material::GetInstantiatedMaterial(copy, ownerA, false));
  // Passing the shared material again makes another instance, as no earlier one is looked up. The
  // caller has to keep the first result to avoid piling up copies.
  Material* second = Keep(Material::GetInstantiatedMaterial(shared, ownerA, false));
  EXPECT_NE(copy, second);
  // The copy belongs to ownerA, so ownerB gets an instance of the instance, and the suffix is
  // appended a second time.
  Material* ofCopy = Keep(Material::GetInstantiatedMaterial(copy, ownerB, false));
  EXPECT_STREQ("Stone (Instance) (Instance)", ofCopy->GetName());

  // Changing the copy leaves the source alone.
  copy->SetFloat(kGloss, 0.9f);
  EXPECT_EQ(0.25f, shared->GetFloat(kGloss));
}

TEST_F(MaterialTest, WithoutAMaterialOrTheResourceTheDefaultMaterialIsInstanced)
{
  LogCapture log;
  Material* owner = MakeMaterial();
  // A null source falls back to the default material. Its resource is not available here, which is
  // logged once, and the instance still gets the default shader and the right owner.
  Material* copy = Keep(Material::GetInstantiatedMaterial(nullptr, owner, false));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(Shader::GetDefault(), copy->GetShader());
  EXPECT_EQ(owner->GetInstanceID(), copy->GetOwnerInstanceID());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "The resource Default-Diffuse.mat could not be loaded from the resource file!"));
}

TEST_F(MaterialTest, WithoutAShaderTheDefaultShaderRenders)
{
  Material* material = MakeMaterial();
  // The getter hands out the default shader when none is set, so callers can query passes and tags
  // without a null check.
  EXPECT_EQ(Shader::GetDefault(), material->GetShader());
  EXPECT_EQ(1, material->GetPassCount());
  EXPECT_NE(nullptr, material->SetPass(0, 0, true));
  // The default shader has no such tag, so the caller's own fallback text is returned.
  EXPECT_EQ("fallback", material->GetTag("RenderType", false, "fallback"));
  // Standing in is not the same as being assigned: the material is not entered in the default
  // shader's user list.
  EXPECT_TRUE(Shader::GetDefault()->GetMaterialUsers().empty());
  EXPECT_FALSE(material->HasProperty(kGloss));
}

TEST_F(MaterialTest, QueuesFollowTheShaderUnlessCustomAndNeverShowTheCustomBit)
{
  Shader* shader = Make(kMaterialTestShader);
  struct Case
  {
    bool custom;
    int32_t afterShader;
    int32_t afterNone;
  };
  // The test shader's Transparent tag gives 3000, and without a shader the default one gives 2000.
  // A custom 1234 outlasts both changes.
  const Case cases[] = {{false, 3000, 2000}, {true, 1234, 1234}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.custom);
    Material* material = MakeMaterial();
    if (c.custom)
      material->SetCustomRenderQueue(1234);
    material->SetShader(shader);
    EXPECT_EQ(c.afterShader, material->GetRenderQueue());
    // Rebuilding the live sheet must not disturb the queue, whether it is custom or follows the
    // shader.
    material->BuildProperties();
    EXPECT_EQ(c.afterShader, material->GetRenderQueue());
    material->SetShader(nullptr);
    EXPECT_EQ(c.afterNone, material->GetRenderQueue());
    // The mark for a custom queue is internal, and a negative result would show it leaking out of
    // the getter.
    EXPECT_GE(material->GetRenderQueue(), 0);
    // GetShader would answer with the default shader here, so the stored reference is read to see
    // that it was really cleared.
    EXPECT_TRUE(material->GetShaderPPtr().IsNull());
  }
}

TEST_F(MaterialTest, TheSecondSetPassReplaysItsRecordingUntilStateChanges)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial(shader);
  // The pass makes its device objects on first use, outside any recording.
  material->SetPass(0, 0, false);
  // Drops the calls that created the device objects, so that the next list holds just what
  // applying the pass issues.
  m_Device->TakeCalls();
  // The first call with the cache enabled applies the pass and records it at the same time, so its
  // calls show up in the log like an ordinary application.
  const ChannelAssigns* channels = material->SetPass(0, 0, true);
  const std::vector<std::string> applied = m_Device->TakeCalls();
  ASSERT_FALSE(applied.empty());

  // The test device logs a replay as CallDisplayList followed by the recorded calls, so the
  // expected list is that marker plus everything from the first application.
  std::vector<std::string> replayed{"CallDisplayList"};
  replayed.insert(replayed.end(), applied.begin(), applied.end());
  // A replay must also return the same channel assignments as the recording call.
  EXPECT_EQ(channels, material->SetPass(0, 0, true));
  EXPECT_EQ(replayed, m_Device->TakeCalls());

  // Pairs a change with what undoes it. Keywords and fog mode are global and have to be put back,
  // whereas the property belongs to this test's material and may stay changed. The fog change
  // works through gFogMode because the fixture's hook reads that variable.
  struct Change
  {
    const char* name;
    void (*apply)(Material& material);
    void (*undo)();
  };
  const Change changes[] = {
    {"a property", [](Material& material) { material.SetFloat(kGloss, 0.5f); }, [] {}},
    {"the keywords", [](Material&) { SetEnabledShaderKeywords(ShaderKeywordBit(3)); }, [] { SetEnabledShaderKeywords(0); }},
    {"the fog mode", [](Material&) { gFogMode = 2; }, [] { gFogMode = 0; }},
  };
  for (const Change& change : changes)
  {
    SCOPED_TRACE(change.name);
    change.apply(*material);
    // The old recording no longer matches the state, so this call must apply the pass afresh and
    // record it again. The non-empty check guards the front() that follows.
    material->SetPass(0, 0, true);
    std::vector<std::string> calls = m_Device->TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_NE("CallDisplayList", calls.front());
    // Recorded again: the next call replays.
    material->SetPass(0, 0, true);
    calls = m_Device->TakeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ("CallDisplayList", calls.front());
    change.undo();
  }

  // Without the cache nothing is replayed; other passes have their own record.
  material->SetPass(0, 0, false);
  EXPECT_NE("CallDisplayList", m_Device->TakeCalls().front());
  // Pass 1 has not been set before, so a recording made for pass 0 must not be replayed in its
  // place.
  material->SetPass(1, 0, true);
  EXPECT_NE("CallDisplayList", m_Device->TakeCalls().front());
}

TEST_F(MaterialTest, ADeviceThatCannotRecordAppliesThePassEveryTime)
{
  Shader* shader = Make(kMaterialTestShader);
  m_Device->SetRecordsDisplayLists(false);
  Material* material = MakeMaterial(shader);
  // This first call may also create device objects. Its calls are dropped so that the two lists
  // compared below come from equal conditions.
  material->SetPass(0, 0, true);
  m_Device->TakeCalls();
  material->SetPass(0, 0, true);
  const std::vector<std::string> first = m_Device->TakeCalls();
  EXPECT_NE("CallDisplayList", first.front());
  material->SetPass(0, 0, true);
  // Asking for the cache has no effect without display lists: both calls issue the same full list
  // and neither starts with a replay.
  EXPECT_EQ(first, m_Device->TakeCalls());
}

TEST_F(MaterialTest, APassOutsideTheShaderIsRefusedBeforeAnyCacheGrows)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial(shader);
  LogCapture log;
  // The shader has one sub-shader with two passes, so the first pair is just past the last pass
  // and the second just past the last sub-shader. The negatives and the largest int32 would be
  // disastrous as array indices or sizes.
  const int32_t cases[][2] = {{2, 0}, {0, 1}, {-1, 0}, {0, -1}, {0x7FFFFFFF, 0}, {0, 0x7FFFFFFF}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(testing::Message() << c[0] << " " << c[1]);
    EXPECT_EQ(nullptr, material->SetPass(c[0], c[1], true));
  }
  // One message is expected for each refused pair, six in all.
  EXPECT_EQ(std::size(cases), CountMessagesContaining(log.Take(), "has no pass"));
  // These indices are valid for the shader, but no valid SetPass has run. A cache entry here would
  // mean that a refused call had already made room.
  EXPECT_EQ(nullptr, material->FindPassCache(0, 0));
  EXPECT_EQ(nullptr, material->FindPassCache(1, 0));
}

TEST_F(MaterialTest, AnUnchangedLodTouchesNothingAndAChangeMovesOnlyFollowingQueues)
{
  Shader* shader = Make(kLodShader);
  Material* following = MakeMaterial(shader);
  Material* custom = MakeMaterial(shader);
  custom->SetCustomRenderQueue(1500);
  // Without a limit the LOD 300 sub-shader is active, and its Transparent tag gives 3000.
  EXPECT_EQ(3000, following->GetRenderQueue());

  // Queues set behind the shader's back show which materials a LOD step
  // touched: none when the value is unchanged.
  following->FollowShaderQueue(1000);
  // Setting the current value again, on the shader and globally, must return early. The planted
  // 1000 would otherwise be overwritten with the shader's queue.
  shader->SetMaximumLOD(shader->GetMaximumLOD());
  Shader::SetGlobalMaximumLOD(Shader::GetGlobalMaximumLOD());
  EXPECT_EQ(1000, following->GetRenderQueue());

  // A limit of 200 rules out the LOD 300 sub-shader and makes the second one, index 1, active. The
  // following material goes from the planted 1000 back to 3000, so the queue does not come from
  // the newly active sub-shader, which has no Queue tag. The custom 1500 is left alone.
  shader->SetMaximumLOD(200);
  EXPECT_EQ(3000, following->GetRenderQueue());
  EXPECT_EQ(1500, custom->GetRenderQueue());
  EXPECT_EQ(1, shader->GetParsedForm()->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward));

  following->FollowShaderQueue(1000);
  // A value of -1 lifts the shader's own limit, so the first sub-shader becomes active again.
  shader->SetMaximumLOD(-1);
  // The global limit is shared by all shaders, so it is remembered here and restored at the end
  // for the tests that follow.
  const int32_t global = Shader::GetGlobalMaximumLOD();
  EXPECT_EQ(0, shader->GetParsedForm()->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward));
  following->FollowShaderQueue(1000);
  // The shader has no limit of its own now, so the global 150 decides: 300 is above it and 100 is
  // not.
  Shader::SetGlobalMaximumLOD(150);
  EXPECT_EQ(3000, following->GetRenderQueue());
  EXPECT_EQ(1500, custom->GetRenderQueue());
  EXPECT_EQ(1, shader->GetParsedForm()->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward));
  Shader::SetGlobalMaximumLOD(global);
  EXPECT_EQ(0, shader->GetParsedForm()->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward));
}

TEST_F(MaterialTest, UnloadingShadersDropsRecordingsAndMaterialsRebuild)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial(shader);
  // Differs from the default 0.25, so the value read after the reload shows whether the saved
  // property survived.
  material->SetFloat(kGloss, 0.5f);
  material->SetPass(0, 0, true);
  m_Device->TakeCalls();
  material->SetPass(0, 0, true);
  // Makes sure a recording is in use before unloading; otherwise the later check for no replay
  // would prove nothing.
  ASSERT_EQ("CallDisplayList", m_Device->TakeCalls().front());

  Shader::UnloadAll();
  EXPECT_EQ(nullptr, shader->GetParsedForm());
  Shader::ReloadAll();
  ASSERT_NE(nullptr, shader->GetParsedForm());
  EXPECT_NE(nullptr, material->SetPass(0, 0, true));
  // The recording belonged to the unloaded passes, so the first call after the reload has to apply
  // the new ones.
  EXPECT_NE("CallDisplayList", m_Device->TakeCalls().front());
  // Rebuilds the live sheet from the reloaded shader's defaults with the saved 0.5 on top. The
  // user count of 1 afterwards shows that the material was not registered twice.
  material->BuildProperties();
  EXPECT_EQ(0.5f, material->GetFloat(kGloss));
  EXPECT_EQ(1u, shader->GetMaterialUsers().size());
}

TEST_F(MaterialTest, PlayerCleanUpReleasesSheetsAndLeavesUserLists)
{
  Shader* shader = Make(kMaterialTestShader);
  Material* material = MakeMaterial(shader);
  material->SetPass(0, 0, true);
  ASSERT_TRUE(material->HasLiveProperties());
  Material::UnloadAllProperties();
  EXPECT_FALSE(material->HasLiveProperties());
  // Releasing the live sheet also takes the material off its shader's user list, so the shader
  // keeps no link to a material that was cleaned up.
  EXPECT_TRUE(shader->GetMaterialUsers().empty());
  m_Device->TakeCalls();
  // The material stays usable after the clean-up. Its recording went with the sheet, so the pass
  // is applied in full and not replayed.
  material->SetPass(0, 0, true);
  EXPECT_NE("CallDisplayList", m_Device->TakeCalls().front());
}

TEST_F(MaterialTest, MaterialsMadeFromShaderTextAndCopiesCarryTheirValues)
{
  Material* made = Keep(Material::CreateMaterialFromString(kMaterialTestShader, 0));
  ASSERT_NE(nullptr, made);
  // This shader was created by the call above and not by the fixture's Make, so its ID is added to
  // the fixture's list by hand.
  m_ShaderIds.push_back(made->GetShader()->GetInstanceID());
  EXPECT_STREQ("Test/Material", made->GetName());
  // The saved sheet is filled from the shader's defaults on creation, so _Gloss is there at 0.25
  // before anything is set.
  EXPECT_EQ(0.25f, made->GetSavedProperties().m_Floats.at(kGloss));
  made->SetFloat(kGloss, 0.6f);
  // A plain copy takes the current 0.6 and keeps the name without the "(Instance)" suffix that an
  // instantiated material gets. Both materials share one shader.
  Material* copy = Keep(Material::CreateMaterialCopy(*made, 0));
  EXPECT_STREQ("Test/Material", copy->GetName());
  EXPECT_EQ(0.6f, copy->GetFloat(kGloss));
  EXPECT_EQ(made->GetShader(), copy->GetShader());
}
