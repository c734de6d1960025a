/*
 * Checks how a program picks one of its keyword variants, what it does with variants the device
 * refuses, and how its reference count ends. Tests build programs from keyword masks, ask for the
 * matching variant and compare pointers with GetSubProgram, so two variants with equal content are
 * still told apart. The choice is cached, which is why some tests change the enabled keywords or
 * add variants between two requests. Support depends on the installed device: the fixture's
 * default one keeps refused variants, while the D3D9 one drops them.
 */
#include <random>
#include "Tests/External/glazekit/ShaderObjectFixture.h"

using namespace GlazeKit;

namespace
{
// Takes over the reference that the program was created with and gives it back at the end of the
// scope. Copying is deleted because two holders would release that one reference twice. The
// pointer must not be null.
struct ProgramRef
{
  Program* program;
  explicit ProgramRef(Program* p) : program(p) {}
  ~ProgramRef() { program->Release(); }
  ProgramRef(const ProgramRef&) = delete;
  ProgramRef& operator=(const ProgramRef&) = delete;
  Program* operator->() const { return program; }
};

constexpr ShaderKeywordSet kA = 1u << 0;
constexpr ShaderKeywordSet kB = 1u << 1;
constexpr ShaderKeywordSet kFog = 1u << 2;

class ProgramTest : public ShaderObjectTest
{
};
}

// A variant gains 1 for each of its keywords that is enabled and loses 16 for each that is not;
// enabled keywords it lacks cost nothing. {A, B} with only A on scores 1 - 16 = -15 and loses to
// {A} with 1. Equal scores go to the variant added first, as in the third case.
TEST_F(ProgramTest, BestScoringVariantWinsAndTheEarlierOneTakesTies)
{
  struct Case
  {
    const char* what;
    ShaderKeywordSet first;
    ShaderKeywordSet second;
    ShaderKeywordSet enabled;
    int32_t firstScore;
    int32_t secondScore;
    int32_t winner;
  };
  const Case cases[] = {
    {"{} and {FOG} with FOG", 0, kFog, kFog, 0, 1, 1},
    {"{} and {FOG} without keywords", 0, kFog, 0, 0, -16, 0},
    {"{A} and {B} with A and B", kA, kB, kA | kB, 1, 1, 0},
    {"{A, B} and {A} with A", kA | kB, kA, kA, -15, 1, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ScoreKeywordMatch(c.first, c.enabled), c.firstScore);
    EXPECT_EQ(ScoreKeywordMatch(c.second, c.enabled), c.secondScore);
    ProgramRef program(MakeProgram({c.first, c.second}));
    EXPECT_EQ(program->GetMatchingSubProgram(c.enabled), program->GetSubProgram(c.winner));
  }
}

TEST_F(ProgramTest, TheChoiceIsTheFirstBestScoreForAnyKeywords)
{
  // Masks over six keywords with repeats, so exact matches, ties and
  // partial matches all occur; every choice is checked against scoring
  // every variant.
  std::mt19937_64 random(73);
  // The seed is fixed, so each run sees the same masks.
  ProgramRef program(new Program(48));
  for (int32_t i = 0; i < 48; ++i)
    program->AddSubProgram(MakeSubProgram(), random() & random() & 0x3F);
  for (int32_t round = 0; round < 500; ++round)
  {
    // The seventh bit belongs to no variant, so the choice also has to cope with an enabled
    // keyword that nobody uses.
    const ShaderKeywordSet enabled = random() & 0x7F;
    // The strict comparison below keeps the earliest of equal scores, which is the rule the
    // program must follow.
    int32_t expected = 0;
    for (int32_t i = 1; i < program->GetSubProgramCount(); ++i)
      if (ScoreKeywordMatch(program->GetSubProgramKeywords(i), enabled) >
          ScoreKeywordMatch(program->GetSubProgramKeywords(expected), enabled))
        expected = i;
    ASSERT_EQ(program->GetMatchingSubProgram(enabled), program->GetSubProgram(expected)) << "keywords " << enabled;
  }
}

// Without an argument the match uses the globally enabled keywords. Going to another set and back
// shows that a cached choice is tied to the keywords it was made for.
TEST_F(ProgramTest, ChangingTheEnabledKeywordsAndBackGivesTheSameVariants)
{
  ProgramRef program(MakeProgram({0, kFog}));
  SetEnabledShaderKeywords(kFog);
  EXPECT_EQ(program->GetMatchingSubProgram(), program->GetSubProgram(1));
  SetEnabledShaderKeywords(0);
  EXPECT_EQ(program->GetMatchingSubProgram(), program->GetSubProgram(0));
  SetEnabledShaderKeywords(kFog);
  EXPECT_EQ(program->GetMatchingSubProgram(), program->GetSubProgram(1));
  EXPECT_EQ(program->GetMatchingSubProgram(), program->GetSubProgram(1)) << "the cached choice";
}

// The first request settles on the variant without keywords, with score 0. Adding {FOG}, which
// scores 1, has to undo that cached choice.
TEST_F(ProgramTest, AVariantAddedAfterAChoiceIsConsidered)
{
  ProgramRef program(MakeProgram({0}));
  EXPECT_EQ(program->GetMatchingSubProgram(kFog), program->GetSubProgram(0));
  program->AddSubProgram(MakeSubProgram(), kFog);
  EXPECT_EQ(program->GetMatchingSubProgram(kFog), program->GetSubProgram(1));
}

TEST_F(ProgramTest, AFailedVariantMakesTheProgramUnsupportedOffTheNullDevice)
{
  // Only a device other than the null one judges variants, so it is installed before the programs
  // are made.
  Install(kGfxRendererD3D9);
  {
    ProgramRef program(new Program(1));
    EXPECT_FALSE(program->IsSupported()) << "no variant at all";
    program->AddSubProgram(MakeSubProgram(false), 0);
    EXPECT_FALSE(program->IsSupported());
    EXPECT_EQ(program->GetSubProgramCount(), 0);
    EXPECT_EQ(program->GetMatchingSubProgram(0), nullptr);
    EXPECT_EQ(program->GetMatchingSubProgram(0), nullptr) << "nothing cached, still none";
    EXPECT_EQ(Device().CountCalls("DestroySubProgram"), 1u) << "the refused variant is destroyed";
  }
  {
    ProgramRef program(new Program(2));
    program->AddSubProgram(MakeSubProgram(true), 0);
    program->AddSubProgram(nullptr, kA);
    EXPECT_TRUE(program->IsSupported()) << "a null variant is ignored";
    // One unusable variant is enough to make the whole program unsupported, even though the first
    // variant is good.
    program->AddSubProgram(new SubProgram(), kA);
    EXPECT_FALSE(program->IsSupported()) << "a variant without a device program";
  }
}

// The fixture's default device accepts a refused variant and one without a device program, and
// both stay in the list.
TEST_F(ProgramTest, TheNullDeviceKeepsEveryVariant)
{
  ProgramRef program(new Program(2));
  program->AddSubProgram(MakeSubProgram(false), 0);
  program->AddSubProgram(new SubProgram(), kA);
  EXPECT_TRUE(program->IsSupported());
  EXPECT_EQ(program->GetSubProgramCount(), 2);
}

// Uses a bare pointer because the test counts the releases itself. Retain makes two references, so
// the first Release destroys nothing and the second hands over the three variants; the pointer is
// dead after that.
TEST_F(ProgramTest, ReleasingTheLastReferenceHandsEveryVariantToTheDevice)
{
  Program* program = MakeProgram({0, kA, kB});
  program->Retain();
  program->Release();
  EXPECT_EQ(Device().CountCalls("DestroySubProgram"), 0u);
  program->Release();
  EXPECT_EQ(Device().CountCalls("DestroySubProgram"), 3u);
}

// One variant with a shadow keyword marks the whole program. The source channels are the union
// over the variants, and the components they feed (1 and 14) play no part in the mask.
TEST_F(ProgramTest, ShadowKeywordsAndSourceChannelsGatherOverVariants)
{
  const ShaderKeywordSet shadows = ShaderKeywordBit(ShaderKeywordFromName("SHADOWS_SCREEN"));
  ProgramRef plain(MakeProgram({0, kA}));
  EXPECT_FALSE(plain->UsesShadowKeywords());
  ProgramRef shadowed(MakeProgram({0, shadows}));
  EXPECT_TRUE(shadowed->UsesShadowKeywords());

  shadowed->GetSubProgram(0)->GetChannels().Bind(kShaderChannelVertex, 1);
  shadowed->GetSubProgram(1)->GetChannels().Bind(kShaderChannelTangent, 14);
  EXPECT_EQ(shadowed->GetSourceChannels(), (1u << kShaderChannelVertex) | (1u << kShaderChannelTangent));
}

TEST_F(ProgramTest, FogVariantsGiveFourParameterSets)
{
  SubProgram subProgram;
  EXPECT_EQ(&subProgram.GetParams(3), &subProgram.GetParams(0)) << "one shared set";
  // Once fog variants are on, each mode has its own set, so no two addresses may agree. Turning
  // them off sends the modes back to the shared set.
  subProgram.SetFogVariants(true);
  for (int32_t a = 0; a < SubProgram::kFogModeCount; ++a)
    for (int32_t b = a + 1; b < SubProgram::kFogModeCount; ++b)
      EXPECT_NE(&subProgram.GetParams(a), &subProgram.GetParams(b));
  EXPECT_EQ(&subProgram.GetParams(-1), &subProgram.GetParams(0)) << "a negative mode reads mode 0";
  subProgram.SetFogVariants(false);
  EXPECT_EQ(&subProgram.GetParams(2), &subProgram.GetParams(0));
}
