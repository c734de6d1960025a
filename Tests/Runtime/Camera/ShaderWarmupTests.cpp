// Warming up shaders: every pass of every parsed shader drawn once per
// keyword variant of its richer program, shared passes and programs once,
// the keywords and matrices left as they were, nothing without a chunk.
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Fixture that installs a recording device, builds shaders from source text and reads the
// warm-up's draws back from the recorded calls. Each draw's record carries the keyword mask it ran
// under.
class ShaderWarmupTest : public testing::Test
{
protected:
  void SetUp() override
  {
    SetGfxDevice(&m_Device);
    // Grab passes run only where the screen can be copied into a texture.
    GetGraphicsCaps().hasRenderToTexture = true;
    GetGraphicsCaps().npot = 2;
  }
  void TearDown() override
  {
    // The shaders go while the device is still installed; the device is taken away after the
    // shared shader data is cleaned up.
    for (int32_t id : m_Ids)
      DestroyObjectById(id);
    Shader::CleanupShaders();
    SetGfxDevice(nullptr);
    ApplyGraphicsCapsProfile("default");
  }

  // Takes text that doesn't parse too, which the tests use for broken shaders. The id is noted so
  // that TearDown destroys the object.
  void Make(const std::string& text)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    m_Ids.push_back(shader->GetInstanceID());
    shader->SetScript(text);
  }

  // The keyword masks the chunk was drawn under, in order; the record is emptied.
  std::vector<ShaderKeywordSet> Draws()
  {
    // The prefix is 12 characters long and the mask follows it in hex; stoull stops at the first
    // character that isn't a hex digit.
    std::vector<ShaderKeywordSet> draws;
    for (const std::string& call : m_Device.TakeCalls())
      if (call.rfind("DrawChunk 1 ", 0) == 0)
        draws.push_back(std::stoull(call.substr(12), nullptr, 16));
    return draws;
  }

  RecordingGfxDevice m_Device;
  std::vector<int32_t> m_Ids;
};

// Ors the keyword bits into one mask; an empty list gives 0.
ShaderKeywordSet Keys(std::initializer_list<const char*> names)
{
  ShaderKeywordSet set = 0;
  for (const char* name : names)
    set |= ShaderKeywordBit(ShaderKeywordFromName(name));
  return set;
}

// Writes one SubProgram per list entry. An entry may hold several quoted keywords, which then make
// a single variant needing all of them.
std::string Variants(std::initializer_list<const char*> keywordLists, const char* code)
{
  std::string text;
  for (const char* keywords : keywordLists)
    text += std::string("SubProgram { Keywords { ") + keywords + " } \"" + code + "\" } ";
  return text;
}

// Wraps both lists into a pass with a vertex and a fragment program, so the lengths of the lists
// decide which program is the richer.
std::string PassWith(std::initializer_list<const char*> vertex, std::initializer_list<const char*> fragment)
{
  return "Pass { Program \"vp\" { " + Variants(vertex, "!!ARBvp1.0") + "} Program \"fp\" { " +
         Variants(fragment, "!!ARBfp1.0") + "} } ";
}
}

TEST_F(ShaderWarmupTest, EachPassDrawsOncePerVariantOfItsRicherProgram)
{
  struct Case
  {
    const char* name;
    std::string pass;
    std::vector<ShaderKeywordSet> draws;
  };
  // In the first case three vertex variants stand against one fragment variant: three draws, and
  // FOG_ON appears in none, since the poorer program's keywords aren't used.
  const Case cases[] = {
    {"more vertex variants", PassWith({"\"SPOT\"", "\"POINT\"", "\"SPOT\" \"POINT\""}, {"\"FOG_ON\""}),
     {Keys({"SPOT"}), Keys({"POINT"}), Keys({"SPOT", "POINT"})}},
    {"more fragment variants", PassWith({"\"SPOT\""}, {"\"DIRECTIONAL\"", "\"POINT\""}),
     {Keys({"DIRECTIONAL"}), Keys({"POINT"})}},
    {"a tie takes the fragment program", PassWith({"\"SPOT\"", "\"POINT\""}, {"\"FOG_ON\"", "\"DIRECTIONAL\""}),
     {Keys({"FOG_ON"}), Keys({"DIRECTIONAL"})}},
    {"no programs: one draw as the keywords stand", "Pass { } ", {Keys({"SHADOWS_OFF"})}},
    {"a grab pass draws nothing", "GrabPass { } Pass { } ", {Keys({"SHADOWS_OFF"})}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Make("Shader \"Warm\" { SubShader { " + c.pass + "} }");
    // A known state to come back to. It is missing from the expected masks of passes with
    // programs, so a variant's keywords replace the enabled ones and don't add to them.
    SetEnabledShaderKeywords(Keys({"SHADOWS_OFF"}));
    // Drops whatever making the shader recorded.
    m_Device.TakeCalls();
    PlainLogCapture log;
    WarmupAllShaders();
    EXPECT_EQ(c.draws, Draws());
    const std::string text = log.Take();
    // A find result of 0 means the text begins so, for example with "1 shaders 3 combinations" in
    // the first case.
    EXPECT_EQ(0u, text.find("Shader warmup: 1 shaders " + std::to_string(c.draws.size()) + " combinations ")) << text;
    EXPECT_EQ('s', text[text.size() - 2]) << "seconds, then the line's end";
    EXPECT_EQ(Keys({"SHADOWS_OFF"}), GetEnabledShaderKeywords()) << "the keywords come back";
    // The next case has to count one shader again; the id is popped so that TearDown doesn't
    // destroy it twice.
    DestroyObjectById(m_Ids.back());
    m_Ids.pop_back();
  }
  // The keyword state is global and would carry over into later tests.
  SetEnabledShaderKeywords(0);
}

TEST_F(ShaderWarmupTest, SharedPassesRunOnceAndTheChunkIsSixChannelsOfZeros)
{
  // Both broken shaders stand on the default shader's one parsed form.
  Make("Shader \"Broken A\" { SubShader { Pass { Bogus } } }");
  Make("Shader \"Broken B\" { SubShader { Pass { Bogus } } }");
  // Its first pass has two vertex variants against one fragment variant, its second has no
  // programs: 2 + 1 draws.
  Make("Shader \"Two\" { SubShader { " + PassWith({"\"SPOT\"", "\"POINT\""}, {"\"SPOT\""}) + "Pass { } } }");
  Matrix4x4f view;
  // Any view but the identity, so that a matrix left reset would show.
  view.SetTranslate(Vector3f(1, 2, 3));
  m_Device.SetViewMatrix(view.GetPtr());
  m_Device.TakeCalls();
  PlainLogCapture log;
  WarmupAllShaders();
  // A copy that leaves the record in place, because Draws below reads the same calls again.
  const std::vector<std::string> calls = m_Device.Calls();
  ASSERT_FALSE(calls.empty());
  // 63 is binary 111111, one bit for each of the six channels, and 3 is the vertex count. The 180
  // bytes checked below make 60 per vertex.
  EXPECT_EQ("GetChunk 63 3 0 1", calls.front());
  EXPECT_EQ("ReleaseChunk 3 0", calls[1]);
  EXPECT_EQ(std::vector<uint8_t>(180, 0), m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes());
  // The default object may have been made too: every parsed shader counts,
  // the default's passes once.
  const size_t draws = 2 + 2 + 1;
  // Two draws for the default shader's passes, then two and one for the passes of "Two". Counting
  // the broken shaders separately would give more.
  const std::string text = log.Take();
  EXPECT_EQ(draws, Draws().size()) << text;
  EXPECT_TRUE(text.rfind("Shader warmup: 3 shaders 5 combinations ", 0) == 0 ||
              text.rfind("Shader warmup: 4 shaders 5 combinations ", 0) == 0)
    << text;
  EXPECT_EQ(0, std::memcmp(view.GetPtr(), m_Device.GetViewMatrix(), sizeof(float) * 16)) << "matrices come back";
}

TEST_F(ShaderWarmupTest, WithoutAChunkNothingIsDrawnOrLogged)
{
  Make("Shader \"Plain\" { SubShader { Pass { } } }");
  // The device now hands out no vertex chunk, which the warm-up has to take as a reason to stop.
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  m_Device.TakeCalls();
  PlainLogCapture log;
  WarmupAllShaders();
  // The whole list is compared, so there is neither a draw nor a release of a chunk that was never
  // obtained.
  EXPECT_EQ(std::vector<std::string>{"GetChunk 63 3 0 1"}, m_Device.TakeCalls());
  EXPECT_EQ("", log.Take());
}
