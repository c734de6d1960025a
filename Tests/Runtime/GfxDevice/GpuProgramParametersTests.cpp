/*
 * Checks how shader parameters are sorted and packed into a value block, and how program text
 * becomes a device program. The fixture keeps a recording device installed as the global one, and
 * tests that depend on the renderer swap it. The parameter tests add entries to a
 * GpuProgramParameters and compare the bytes that PrepareValues packs with the sheets the values
 * came from. The program tests first register fake makers for the program classes and see what
 * text reaches them. The last test has a SubProgram choose a parameter set by fog mode and hand
 * it, with its values, to a capturing program.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Tests/External/glazekit/ShaderTestFixture.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Owns the device while the global pointer only refers to it, so that pointer has to be cleared
// before the device is destroyed.
class GpuProgramTest : public ::testing::Test
{
protected:
  void SetUp() override { Install(kGfxRendererNull); }
  // The global property sheet outlives a test, so a value such as the vector set in the layout
  // test would otherwise still be found by later ones.
  void TearDown() override
  {
    GlazeKit::CleanupGlobalProperties();
    SetGfxDevice(nullptr);
  }
  void Install(GfxDeviceRenderer renderer)
  {
    // The assignment to m_Device destroys the previous device. Clearing the global pointer first
    // keeps it from referring to a dead device in between.
    SetGfxDevice(nullptr);
    m_Device = std::make_unique<RecordingGfxDevice>(renderer);
    SetGfxDevice(m_Device.get());
  }

  std::unique_ptr<RecordingGfxDevice> m_Device;
};
}

TEST_F(GpuProgramTest, BuiltinMatrixGetsItsSlotAndNoValueParameter)
{
  GpuProgramParameters params;
  // The name is recognised as a built-in matrix, so it goes to a built-in slot and adds no bytes
  // to the value block.
  params.AddMatrixParam(4, "glstate_matrix_mvp", 4, 4);
  EXPECT_TRUE(params.GetValueParams().empty());
  EXPECT_EQ(0, params.GetValuesSize());
  const BuiltinMatrixParamSlot& slot = params.GetBuiltinParams()[0];
  EXPECT_EQ(4, slot.gpuIndex);
  EXPECT_EQ(4, slot.rows);
  EXPECT_EQ(4, slot.cols);
  // An index of -1 marks a built-in slot that no parameter has claimed.
  EXPECT_EQ(-1, params.GetBuiltinParams()[1].gpuIndex);
  int32_t light = -1;
  EXPECT_TRUE(FindBuiltinVectorParam("glstate_light2_position", &light));
  EXPECT_EQ(6, light);
}

TEST_F(GpuProgramTest, AddingAfterMakeReadySortsAgain)
{
  // The names are interned here in the order the test expects after sorting. The parameters are
  // added in another order, so a list left unsorted would fail.
  const FastPropertyName first("_SortFirst"), second("_SortSecond"), third("_SortThird");
  GpuProgramParameters params;
  params.AddVectorParam(0, 4, "_SortThird");
  params.AddVectorParam(1, 4, "_SortFirst");
  params.MakeReady();
  EXPECT_EQ(GpuProgramParameters::kStatusReady, params.GetStatus());
  EXPECT_EQ(first, params.GetValueParams()[0].name);
  params.AddMatrixParam(2, "_SortSecond", 4, 4);
  EXPECT_EQ(GpuProgramParameters::kStatusChanged, params.GetStatus());
  // MakeReady is not called again by the test: a lookup has to work in the changed state too, and
  // the list must be back in name order by the checks below.
  const GpuProgramParameters::ValueParameter* matrix = params.FindMatrixParam(second);
  ASSERT_NE(nullptr, matrix);
  EXPECT_EQ(2, matrix->index);
  // Lookups respect the kind of parameter: a name added as a matrix is not found as a vector.
  EXPECT_EQ(nullptr, params.FindVectorParam(second));
  ASSERT_EQ(3u, params.GetValueParams().size());
  EXPECT_EQ(first, params.GetValueParams()[0].name);
  EXPECT_EQ(second, params.GetValueParams()[1].name);
  EXPECT_EQ(third, params.GetValueParams()[2].name);
}

TEST_F(GpuProgramTest, PrepareValuesLaysOutValuesInNameOrderThenTextures)
{
  // Interned in this order, so their ids ascend F < V < M.
  const FastPropertyName f("_PrepF"), v("_PrepV"), m("_PrepM"), tex("_PrepTex");
  SheetRef sheet;
  sheet->SetFloat(f, 2.5f);
  Matrix4x4f matrix;
  // Each element equals its own index, so a shifted or transposed copy shows up in the comparison.
  for (int32_t i = 0; i < 16; ++i)
    matrix.m_Data[i] = float(i);
  sheet->SetMatrix(m, matrix);
  // This value exists only in the global sheet, so PrepareValues has to look beyond the sheet it
  // is given.
  GlazeKit::GetGlobalProperties().SetVector(v, Vector4f(1, 2, 3, 4));
  TestTexture texture(42, kTexDim2D, 8, 4);
  sheet->SetTexture(tex, &texture);

  GpuProgramParameters params;
  params.AddMatrixParam(8, "_PrepM", 4, 4);
  params.AddTextureParam(0, "_PrepTex", kTexDim2D);
  params.AddVectorParam(4, 4, "_PrepV");
  params.AddVectorParam(5, 1, "_PrepF");
  // A one-component float still takes a full 16 bytes. The blocks start at 0 for the float, 16 for
  // the vector, 32 for the matrix and 96 for the texture, which takes 80 bytes, giving 176 in
  // total.
  ASSERT_EQ(16 + 16 + 64 + 80, params.GetValuesSize());

  uint8_t buffer[256];
  // The fill byte stands out from the values written, so a write beyond the 176 bytes would change
  // the byte checked after the call.
  std::memset(buffer, 0xCD, sizeof(buffer));
  GfxPatchInfo patches;
  bool failed = false;
  uint8_t* end = params.PrepareValues(sheet.sheet, buffer, buffer, &patches, &failed);
  ASSERT_EQ(buffer + params.GetValuesSize(), end);
  EXPECT_EQ(0xCD, buffer[params.GetValuesSize()]) << "nothing past the values size";

  // These 24 floats are the 96 bytes before the texture block: 4 for the padded float, 4 for the
  // vector and 16 for the matrix.
  float floats[24];
  std::memcpy(floats, buffer, sizeof(floats));
  const float expectedHead[8] = {2.5f, 0, 0, 0, 1, 2, 3, 4};
  for (int32_t i = 0; i < 8; ++i)
    EXPECT_EQ(expectedHead[i], floats[i]) << i;
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(float(i), floats[8 + i]) << "matrix " << i;

  // The expected record is built by calling PrepareData directly. It starts zeroed because memcmp
  // compares its whole size, including bytes that PrepareData may leave alone.
  GlazeKit::TexEnvData expectedTexture {};
  sheet->FindTexEnv(tex)->PrepareData(tex.index, sheet.sheet, expectedTexture);
  EXPECT_EQ(42, expectedTexture.textureID.m_ID);
  EXPECT_EQ(0, std::memcmp(&expectedTexture, buffer + 96, sizeof(expectedTexture)));

  // Only the value from the global sheet may change between replays.
  EXPECT_FALSE(failed);
  EXPECT_TRUE(patches.floats.empty());
  // The vector came from the global sheet, so it gets a patch entry with its offset in the block,
  // 16. The float and matrix came from the local sheet and get none.
  ASSERT_EQ(1u, patches.vectors.size());
  EXPECT_EQ(16u, patches.vectors[0].offset);
  EXPECT_TRUE(patches.matrices.empty());
}

// The size reserved for a parameter depends on its kind and not on the requested shape: 9
// components still take 16 bytes, and both the 7x7 and the 1x4 matrix take 64. Writing has to keep
// to the same sizes, or the end pointer and GetValuesSize would disagree.
TEST_F(GpuProgramTest, OversizedShapesNeverWritePastTheValuesSize)
{
  GpuProgramParameters params;
  params.AddVectorParam(0, 9, "_WideVector");
  params.AddMatrixParam(1, "_TallMatrix", 7, 7);
  params.AddMatrixParam(2, "_OneRowMatrix", 1, 4);
  uint8_t buffer[512];
  std::memset(buffer, 0xCD, sizeof(buffer));
  // The sheet, the patch list and the failure flag may all be null.
  uint8_t* end = params.PrepareValues(nullptr, buffer, buffer, nullptr, nullptr);
  EXPECT_EQ(buffer + params.GetValuesSize(), end);
  EXPECT_EQ(16 + 64 + 64, params.GetValuesSize());
}

namespace
{
std::string gMadeFrom;
class FakeProgram : public GpuProgram
{
public:
  FakeProgram() : GpuProgram(kShaderVertex) {}
};
GpuProgram* MakeFake(GlazeKit::SubProgram*, const char* text, int32_t headerLength, GlazeKit::ShaderErrors&)
{
  gMadeFrom = text + headerLength;
  return new FakeProgram();
}
}

TEST_F(GpuProgramTest, ProgramHeaderChoosesTheClassPerRenderer)
{
  struct Case
  {
    const char* text;
    GfxDeviceRenderer renderer;
    const char* madeFrom;  // null: no program
    const char* error;     // added to the shader errors
    const char* log;       // written to the log
  };
  // The same header can be accepted or passed over depending on the renderer: "3.0-!!ARBfp1.0"
  // makes a program on OpenGL and nothing, without an error, on D3D9. Unrecognised text is an
  // error that quotes at most ten characters, so "abcdefghijk" loses its last letter.
  const Case cases[] = {
    {"!!ARBvp1.0 body", kGfxRendererOpenGL, " body", nullptr, nullptr},
    {"3.0-!!ARBfp1.0 body", kGfxRendererOpenGL, " body", nullptr, nullptr},
    {"3.0-!!ARBfp1.0 body", kGfxRendererD3D9, nullptr, nullptr, nullptr},
    {"!!GLSLcode", kGfxRendererOpenGL, "code", nullptr, nullptr},
    {"!!GLSLcode", kGfxRendererNull, nullptr, nullptr, nullptr},
    {"!!GLES x", kGfxRendererOpenGLES20Emulation, " x", nullptr, nullptr},
    {"vs_2_0\nmov", kGfxRendererD3D9, "\nmov", nullptr, nullptr},
    {"ps_3_0", kGfxRendererD3D11, nullptr, nullptr, nullptr},
    {"ps_dx11 b", kGfxRendererD3D11, " b", nullptr, nullptr},
    {"agal_vs", kGfxRendererD3D9, nullptr, nullptr, nullptr},
    {"!!ATIfs1.0", kGfxRendererOpenGL, nullptr, nullptr, "@TODO: found ATIfs1.0 shader"},
    {"", kGfxRendererD3D9, nullptr, "Empty program string", nullptr},
    {"abcdefghijk", kGfxRendererD3D9, nullptr, "Unrecognized program string: abcdefghij ...", nullptr},
    {"abc", kGfxRendererD3D9, nullptr, "Unrecognized program string: abc ...", nullptr},
    {"x !!error y", kGfxRendererD3D9, nullptr, nullptr, "Shader had programs with errors, disabling subshader"},
  };
  // With a maker registered for each of these classes, a row without a program comes from the
  // header and renderer and not from an empty maker entry.
  for (int32_t c = kGpuProgramARBVertex; c < kGpuProgramClassCount; ++c)
    SetGpuProgramMaker(GpuProgramClass(c), MakeFake);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string("text '") + c.text + "' renderer " + std::to_string(c.renderer));
    Install(c.renderer);
    // This text survives only if no maker runs, which tells that apart from a maker called with an
    // empty remainder.
    gMadeFrom = "(none)";
    GlazeKit::ShaderErrors errors;
    LogCapture log;
    std::unique_ptr<GpuProgram> program(m_Device->CreateGpuProgram(nullptr, c.text, errors));
    EXPECT_EQ(c.madeFrom != nullptr, program != nullptr);
    EXPECT_EQ(c.madeFrom != nullptr ? c.madeFrom : "(none)", gMadeFrom);
    if (c.error != nullptr)
    {
      // This has to stop the test on failure, because the next line reads the first error.
      ASSERT_EQ(1u, errors.GetCount());
      EXPECT_EQ(c.error, errors.begin()->message);
    }
    else
      EXPECT_TRUE(errors.IsEmpty());
    const std::vector<std::string> messages = log.Take();
    if (c.log != nullptr)
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.log));
    else
      EXPECT_TRUE(messages.empty());
  }
  // The maker table is global, so the fakes are removed here, both for later tests and for the
  // check that follows.
  for (int32_t c = kGpuProgramARBVertex; c < kGpuProgramClassCount; ++c)
    SetGpuProgramMaker(GpuProgramClass(c), nullptr);
  // Without a back end's maker a recognised header makes nothing, silently.
  Install(kGfxRendererD3D9);
  GlazeKit::ShaderErrors errors;
  EXPECT_EQ(nullptr, m_Device->CreateGpuProgram(nullptr, "vs_3_0", errors));
  EXPECT_TRUE(errors.IsEmpty());
}

TEST_F(GpuProgramTest, ProgramTextSupportFollowsTheRenderer)
{
  struct Case
  {
    const char* text;
    GfxDeviceRenderer renderer;
    bool supported;
  };
  // The null renderer accepts text that a real one refuses, such as the ATI header. Text without a
  // known header also counts as supported, as the last row shows.
  const Case cases[] = {
    {"!!ATIfs1.0", kGfxRendererNull, true},   {"vs_3_0", kGfxRendererNull, true},
    {"!!ATIfs1.0", kGfxRendererOpenGL, false}, {"vs_3_0", kGfxRendererD3D9, true},
    {"vs_3_0", kGfxRendererOpenGL, false},     {"!!GLSL", kGfxRendererOpenGL, true},
    {"!!GLES", kGfxRendererOpenGLES20Emulation, true}, {"!!GLES", kGfxRendererOpenGL, false},
    {"ps_dx11", kGfxRendererD3D11, true},      {"sce_fp_rsx", kGfxRendererD3D9, false},
    {"plain text", kGfxRendererD3D9, true},
  };
  for (const Case& c : cases)
  {
    Install(c.renderer);
    EXPECT_EQ(c.supported, IsGpuProgramTextSupported(c.text)) << c.text << " on " << c.renderer;
  }
}

namespace
{
// Keeps what the sub-program hands its device program.
class CapturingProgram : public GpuProgram
{
public:
  CapturingProgram() : GpuProgram(kShaderVertex) {}
  // Copies the values during the call, because the block may be on the caller's stack and gone
  // afterwards. The stored pointer is therefore only compared, never read through.
  void ApplyGpuProgram(GpuProgramParameters& params, const uint8_t* values) override
  {
    applied = &params;
    pointer = values;
    bytes.assign(values, values + params.GetValuesSize());
  }
  GpuProgramParameters* applied = nullptr;
  const uint8_t* pointer = nullptr;
  std::vector<uint8_t> bytes;
};
}

// A sub-program resolves the set of the draw's fog mode from the sheet and
// hands the values to its device program, on the stack or on the heap;
// values resolved ahead are passed through as they are.
TEST_F(GpuProgramTest, SubProgramAppliesTheFogModesSetWithItsResolvedValues)
{
  struct Case
  {
    const char* what;
    bool fogVariants;
    int32_t fogMode;
    int32_t expectedSet;
    int32_t vectorCount;  // 125 vectors are 2000 bytes, past the stack block
  };
  const Case cases[] = {
    {"one shared set", false, 2, 0, 3},
    {"a negative mode counts as 0", true, -1, 0, 3},
    {"fog variants: exp reads its own set", true, 2, 2, 3},
    {"a mode past exp2 reads set 0", true, 4, 0, 3},
    {"values past the stack block", true, 3, 3, 125},
  };
  for (const Case& c : cases)
  {
    SheetRef sheet;
    GlazeKit::SubProgram sub;
    auto* program = new CapturingProgram;
    sub.SetGpuProgram(program);
    sub.SetFogVariants(c.fogVariants);
    // Only the expected set is filled, and its address is compared later, so choosing another set
    // is noticed even if the values look alike.
    GpuProgramParameters& params = sub.GetParams(c.expectedSet);
    for (int32_t i = 0; i < c.vectorCount; ++i)
    {
      const std::string name = "_SubVec" + std::to_string(i);
      params.AddVectorParam(i, 4, name.c_str());
      // The first component holds the index and the last is 3 for each vector. Vector 7, for
      // example, is stored as 7, 1, 2, 3.
      sheet->SetVector(FastPropertyName(name.c_str()), Vector4f(float(i), 1, 2, 3));
    }
    params.MakeReady();
    sub.ApplyGpuProgram(c.fogMode, sheet.sheet);
    ASSERT_EQ(&params, program->applied) << c.what;
    ASSERT_EQ(size_t(c.vectorCount) * 16, program->bytes.size()) << c.what;
    // Values lie in name order; each vector's first float names it.
    std::vector<bool> seen(size_t(c.vectorCount), false);
    for (int32_t i = 0; i < c.vectorCount; ++i)
    {
      float v[4];
      std::memcpy(v, program->bytes.data() + i * 16, sizeof v);
      // Both bounds must hold before the value is used as an index into the seen flags.
      ASSERT_GE(v[0], 0.0f) << c.what;
      ASSERT_LT(v[0], float(c.vectorCount)) << c.what;
      seen[size_t(v[0])] = true;
      EXPECT_EQ(3.0f, v[3]) << c.what;
    }
    // There are as many reads as flags, so all flags being set means that each vector appeared
    // exactly once, in whatever order the name ids put them.
    EXPECT_EQ(std::vector<bool>(size_t(c.vectorCount), true), seen) << c.what;

    // The block has to be GetValuesSize bytes long, since the capturing program copies that many.
    // The pointer check shows that prepared values are neither resolved again nor moved.
    const std::vector<uint8_t> prepared(size_t(params.GetValuesSize()), 0x5A);
    sub.ApplyPreparedValues(c.fogMode, prepared.data());
    EXPECT_EQ(&params, program->applied) << c.what;
    EXPECT_EQ(prepared.data(), program->pointer) << c.what;
  }
  // A sub-program without a device program accepts both calls, even with a null sheet and null
  // values.
  GlazeKit::SubProgram empty;
  empty.ApplyGpuProgram(0, nullptr);
  empty.ApplyPreparedValues(0, nullptr);
}
