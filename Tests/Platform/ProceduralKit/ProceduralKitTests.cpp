// The procedural texture kit on its own: the package format pinned by hand,
// refusal of damaged packages, linking with renumbering, shuffled channels,
// constants, generation in both output formats, budgets and hook order.

#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Platform/ProceduralKit/ProceduralPackage.h"
#include "Runtime/Graphics/DXTCompression.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace ProceduralKit;

namespace
{

// A package of one "$randomseed" input (identifier 7, default 5) and one
// output (identifier 3, RGBA) of value noise seeded by it over 4 cells,
// laid out byte by byte from the format's tables.
const std::vector<uint8_t> kNoisePackage = {
    // header: magic, version 1, payload 73 bytes, CRC-32 of the payload
    0x42, 0x50, 0x54, 0x58, 0x01, 0x00, 0x00, 0x00, 0x49, 0x00, 0x00, 0x00, 0x47, 0xc0, 0x26, 0x6a,
    // one input, one output
    0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
    // input 7, type 4, flags 0, name of 11 bytes, default {5, 0, 0, 0}
    0x07, 0x00, 0x00, 0x00, 0x04, 0x00, 0x0b, '$', 'r', 'a', 'n', 'd', 'o', 'm', 's', 'e', 'e', 'd', 0x05, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    // output 3, RGBA, reads input 7, one node
    0x03, 0x00, 0x00, 0x00, 0x00, 0x01, 0x07, 0x00, 0x00, 0x00, 0x01,
    // noise: seed from read slot 0, cells the literal {4, 0, 0, 0}
    0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00};

// Rewrites the header's payload size and CRC, so a test can damage the
// payload and still reach the payload reader.
std::vector<uint8_t> Reseal(std::vector<uint8_t> bytes)
{
  // The input must hold at least a full header, or this subtraction would wrap.
  const uint32_t payload = static_cast<uint32_t>(bytes.size() - kPackageHeaderBytes);
  const uint32_t crc = static_cast<uint32_t>(crc32(0, bytes.data() + kPackageHeaderBytes, payload));
  // Size and CRC sit at offsets 8 and 12. The copy uses the host's byte order, which has to be
  // little-endian to match the format: 73 is stored as 49 00 00 00.
  std::memcpy(&bytes[8], &payload, 4);
  std::memcpy(&bytes[12], &crc, 4);
  return bytes;
}

// Takes at most as many words as input.value holds, four in the package format. A shorter list
// leaves the remaining words at their defaults, and an empty one suits an image input.
PackageInput MakeInput(uint32_t identifier, uint8_t type, const char* name, std::vector<uint32_t> value)
{
  PackageInput input;
  input.identifier = identifier;
  input.type = type;
  input.name = name;
  std::copy(value.begin(), value.end(), input.value);
  return input;
}

// Leaves kind at its default, so it relies on a new Parameter being a literal; FromRead is the
// counterpart that changes the kind.
Parameter Literal(float r, float g = 0.0f, float b = 0.0f, float a = 0.0f)
{
  Parameter p;
  p.literal[0] = r;
  p.literal[1] = g;
  p.literal[2] = b;
  p.literal[3] = a;
  return p;
}

// The slot is a position in the output's own reads list, not an input identifier: with reads {1,
// 2}, slot 1 means input 2.
Parameter FromRead(uint8_t slot)
{
  Parameter p;
  p.kind = kParameterInput;
  p.readSlot = slot;
  return p;
}

// Format code 0 is RGBA, as in the hand-laid package. Each identifier in reads must belong to an
// input of the same package, or the reader refuses the result.
PackageOutput MakeOutput(uint32_t identifier, std::vector<uint32_t> reads, std::vector<Node> nodes,
                         uint8_t formatCode = 0)
{
  PackageOutput output;
  output.identifier = identifier;
  output.formatCode = formatCode;
  output.reads = std::move(reads);
  output.nodes = std::move(nodes);
  return output;
}

Node Solid(float r, float g, float b, float a)
{
  Node node;
  node.op = kNodeSolid;
  node.parameters[0] = Literal(r, g, b, a);
  return node;
}

// The parameter order is part of the format: seed in the first place, cell count in the second, as
// in the last bytes of kNoisePackage.
Node Noise(Parameter seed, float cells)
{
  Node node;
  node.op = kNodeNoise;
  node.parameters[0] = seed;
  node.parameters[1] = Literal(cells);
  return node;
}

// Blends from a to b along the axis chosen by direction, which is stored in the node's selector; 0
// runs along x.
Node Gradient(Parameter a, Parameter b, uint8_t direction)
{
  Node node;
  node.op = kNodeGradient;
  node.parameters[0] = a;
  node.parameters[1] = b;
  node.selector = direction;
  return node;
}

// Input 1 "$outputsize" (log2 size {sizeLog2, sizeLog2}), input 2
// "$randomseed" (1); output 10 noise over 4 cells, output 11 a gradient from
// black to the literal colour along x; both read the two inputs.
std::vector<uint8_t> TwoOutputPackage(int32_t sizeLog2)
{
  // The identifiers are the same on each call, so pushing two of these packages makes both inputs
  // and both outputs clash. The size is a power of two: sizeLog2 3 gives 8 × 8.
  Package package;
  package.inputs.push_back(
      MakeInput(1, 8, "$outputsize", {static_cast<uint32_t>(sizeLog2), static_cast<uint32_t>(sizeLog2)}));
  package.inputs.push_back(MakeInput(2, 4, "$randomseed", {1}));
  package.outputs.push_back(MakeOutput(10, {1, 2}, {Noise(FromRead(1), 4.0f)}));
  package.outputs.push_back(
      MakeOutput(11, {1, 2}, {Gradient(Literal(0, 0, 0, 1), Literal(1.0f, 0.5f, 0.25f, 1.0f), 0)}));
  return WritePackage(package);
}

// Records the linker's renumbering calls.
std::vector<std::tuple<uint32_t, uint32_t, uint32_t>>* g_Renumbered;
// The hook gets no user pointer, so the record goes through a global that must point to a live
// vector before a push can renumber anything.
int RecordRenumber(uint32_t kind, uint32_t oldIdentifier, uint32_t newIdentifier)
{
  g_Renumbered->emplace_back(kind, oldIdentifier, newIdentifier);
  return 0;
}

// One engine context and linker context per test, and the packages' link.
class ProceduralKitTest : public ::testing::Test
{
protected:
  // The linker handle needs its context first; TearDown undoes these steps in reverse. A failed
  // ASSERT leaves the later members null.
  void SetUp() override
  {
    ASSERT_EQ(substanceContextAcquire(&m_Context), 0);
    ASSERT_EQ(substanceLinkerContextCreate(&m_LinkerContext, kSubstanceLinkerVersion, kSubstanceLinkerPlatform), 0);
    ASSERT_EQ(substanceLinkerHandleCreate(&m_Linker, m_LinkerContext), 0);
  }
  // Order matters here: the context is still busy while a handle lives on it, so outputs and
  // handle go first, and the linker handle goes before the linker context.
  void TearDown() override
  {
    for (SubstanceTextureData& data : m_Taken)
      EXPECT_EQ(substanceContextFreeOutput(m_Context, &data), 0);
    if (m_Handle)
    {
      EXPECT_EQ(substanceHandleDrop(m_Handle), 0);
    }
    EXPECT_EQ(substanceLinkerHandleDestroy(m_Linker), 0);
    EXPECT_EQ(substanceLinkerContextDestroy(m_LinkerContext), 0);
    EXPECT_EQ(substanceContextReturn(m_Context), 0);
  }

  // Callers pass temporaries and link later, so the linker cannot depend on the vector outliving
  // this call. Clashing identifiers are renumbered during the push, not at the link.
  void Push(const std::vector<uint8_t>& package)
  {
    ASSERT_EQ(substanceLinkerHandlePushAssemblyMemory(m_Linker, package.data(), package.size()), 0);
  }

  // Links what was pushed and opens an engine handle on it.
  void LinkAndInit()
  {
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_EQ(substanceLinkerHandleLink(m_Linker, &data, &size), 0);
    // A test may link again after changing the linker. The old handle is dropped and cleared
    // first, so TearDown does not drop it twice if the new init fails.
    if (m_Handle)
    {
      ASSERT_EQ(substanceHandleDrop(m_Handle), 0);
    }
    m_Handle = nullptr;
    ASSERT_EQ(substanceHandleInit(&m_Handle, m_Context, data, size, nullptr), 0);
  }

  // Generates one output and takes its data.
  SubstanceTextureData Generate(uint32_t identifier)
  {
    // Queue, run, end the queue, then take: the data exists only after the run. EXPECT is used
    // throughout because a gtest ASSERT cannot return from a function with a value.
    EXPECT_EQ(substanceHandleQueueOutputs(m_Handle, kSubstanceQueueOutputs, &identifier, 1, nullptr), 0);
    EXPECT_EQ(substanceHandleRun(m_Handle, 0), 0);
    EXPECT_EQ(substanceHandleQueueEnd(m_Handle), 0);
    SubstanceTextureData data = {};
    EXPECT_EQ(substanceHandleTakeOutputs(m_Handle, kSubstanceQueueOutputs, identifier, 1, &data), 0);
    // The caller gets a struct sharing this buffer and must not free it; TearDown hands it back to
    // the context. It stays valid even when LinkAndInit drops the handle that made it.
    if (data.buffer)
      m_Taken.push_back(data);
    return data;
  }

  // Call it after pushing the source outputs and before LinkAndInit, since the new output is added
  // to the linker. The identifier returned is the one to pass to Generate.
  uint32_t Shuffle(const SubstanceShuffleEntries& entries, uint32_t formatCode = kSubstancePixelRGBA)
  {
    uint32_t identifier = 0;
    EXPECT_EQ(ShuffleOutputs(m_Linker, &identifier, formatCode, 0, 2, &entries), 0);
    return identifier;
  }

  // Copies the largest level, which comes first in the buffer, at four bytes a pixel. It fits RGBA
  // data only and needs a non-null buffer; an 8 × 8 output gives 256 bytes.
  static std::vector<uint8_t> Level0(const SubstanceTextureData& data)
  {
    const uint8_t* p = static_cast<const uint8_t*>(data.buffer);
    return std::vector<uint8_t>(p, p + size_t(data.level0Width) * data.level0Height * 4);
  }

  SubstanceContext* m_Context = nullptr;
  SubstanceLinkerContext* m_LinkerContext = nullptr;
  SubstanceLinkerHandle* m_Linker = nullptr;
  // Null until LinkAndInit succeeds; TearDown uses that to tell whether there is a handle to drop.
  SubstanceHandle* m_Handle = nullptr;
  // Outputs to be freed in TearDown; anything taken without Generate has to be added by hand.
  std::vector<SubstanceTextureData> m_Taken;
};

TEST(ProceduralPackage, HandLaidPackageReadsAndWritesByteForByte)
{
  Package package;
  std::string error;
  ASSERT_TRUE(ReadPackage(kNoisePackage.data(), kNoisePackage.size(), package, &error)) << error;
  ASSERT_EQ(package.inputs.size(), 1u);
  EXPECT_EQ(package.inputs[0].identifier, 7u);
  EXPECT_EQ(package.inputs[0].type, 4);
  EXPECT_EQ(package.inputs[0].name, "$randomseed");
  EXPECT_EQ(package.inputs[0].value[0], 5u);
  ASSERT_EQ(package.outputs.size(), 1u);
  const PackageOutput& output = package.outputs[0];
  EXPECT_EQ(output.identifier, 3u);
  EXPECT_EQ(output.reads, std::vector<uint32_t>{7});
  ASSERT_EQ(output.nodes.size(), 1u);
  EXPECT_EQ(output.nodes[0].op, kNodeNoise);
  EXPECT_EQ(output.nodes[0].parameters[0].kind, kParameterInput);
  EXPECT_EQ(output.nodes[0].parameters[1].literal[0], 4.0f);

  // Comparing with bytes laid by hand pins the format itself; a write and read round trip alone
  // would pass even if both sides changed together.
  EXPECT_EQ(WritePackage(package), kNoisePackage);
}

TEST(ProceduralPackage, DamagedPackagesAreRefusedByTheEngineAndTheLinker)
{
  struct Case
  {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  // Without resealing, the stale CRC or the header check has to catch the change. With resealing
  // the checksum is right again, so the reader's check of that one field is what is tested.
  auto patched = [](size_t offset, uint8_t value, bool reseal) {
    std::vector<uint8_t> bytes = kNoisePackage;
    bytes[offset] = value;
    return reseal ? Reseal(bytes) : bytes;
  };
  std::vector<uint8_t> trailing = kNoisePackage;
  trailing.push_back(0);
  // Offsets count from the start of the header: input count at 16, output count at 20, input type
  // at 28, format at 62, read count at 63, read identifier at 64, node count at 68, generator at
  // 69, seed kind and slot at 70 and 71, cells kind at 72. Patching byte 17 with 0x10 makes the
  // input count 1 + 16 × 256 = 4097.
  const Case cases[] = {
      {"empty", {}},
      {"truncated", std::vector<uint8_t>(kNoisePackage.begin(), kNoisePackage.end() - 1)},
      {"truncated, resealed", Reseal(std::vector<uint8_t>(kNoisePackage.begin(), kNoisePackage.end() - 1))},
      {"bit flip in the payload", patched(45, kNoisePackage[45] ^ 0x10, false)},
      {"bit flip in the magic", patched(0, 'C', false)},
      {"another version", patched(4, 2, false)},
      {"output count past the bytes", patched(20, 0xE8, true)},
      {"input count above the limit", patched(17, 0x10, true)},
      {"read count past the bytes", patched(63, 200, true)},
      {"unknown generator", patched(69, 9, true)},
      {"parameter kind unknown", patched(72, 7, true)},
      {"read slot past the reads", patched(71, 1, true)},
      {"reads an input the package lacks", patched(64, 8, true)},
      {"special name with the wrong type", patched(28, 0, true)},
      {"unknown input type", patched(28, 6, true)},
      {"unknown output format", patched(62, 5, true)},
      {"no nodes", patched(68, 0, true)},
      {"bytes after the last output", Reseal(trailing)},
  };
  SubstanceContext* context = nullptr;
  ASSERT_EQ(substanceContextAcquire(&context), 0);
  SubstanceLinkerContext* linkerContext = nullptr;
  ASSERT_EQ(substanceLinkerContextCreate(&linkerContext, kSubstanceLinkerVersion, kSubstanceLinkerPlatform), 0);
  SubstanceLinkerHandle* linker = nullptr;
  ASSERT_EQ(substanceLinkerHandleCreate(&linker, linkerContext), 0);
  for (const Case& c : cases)
  {
    // Exactly the package's bytes, so a read past them is a sanitizer report.
    std::vector<uint8_t> exact(c.bytes);
    // data() of an empty vector may be null, so the empty case passes a valid pointer with size
    // zero and tests the size check rather than a null argument.
    const uint8_t* bytes = exact.empty() ? reinterpret_cast<const uint8_t*>("") : exact.data();
    SubstanceHandle* handle = nullptr;
    EXPECT_EQ(substanceHandleInit(&handle, context, bytes, exact.size(), nullptr), kSubstanceErrorBadPackage)
        << c.name;
    EXPECT_EQ(handle, nullptr) << c.name;
    // All cases share one linker, so a package that was refused but partly kept would show up in
    // the link after the loop.
    EXPECT_EQ(substanceLinkerHandlePushAssemblyMemory(linker, bytes, exact.size()), kSubstanceErrorBadPackage)
        << c.name;
  }
  // Nothing was pushed, so there is nothing to link.
  const void* data = nullptr;
  size_t size = 0;
  EXPECT_NE(substanceLinkerHandleLink(linker, &data, &size), 0);
  EXPECT_EQ(substanceLinkerHandleDestroy(linker), 0);
  EXPECT_EQ(substanceLinkerContextDestroy(linkerContext), 0);
  EXPECT_EQ(substanceContextReturn(context), 0);
}

TEST_F(ProceduralKitTest, LinkingClashingPackagesRenumbersThroughTheHookInOrder)
{
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> renumbered;
  // Set before the first push, because the hook fires while a package is being pushed.
  g_Renumbered = &renumbered;
  ASSERT_EQ(substanceLinkerContextSetHook(m_LinkerContext, kSubstanceLinkerHookRenumber, RecordRenumber), 0);
  EXPECT_NE(substanceLinkerContextSetHook(m_LinkerContext, 3, RecordRenumber), 0);
  Push(TwoOutputPackage(2));
  // The first package has nothing to clash with, so its identifiers stay as written.
  EXPECT_TRUE(renumbered.empty());
  Push(TwoOutputPackage(3));
  using R = std::tuple<uint32_t, uint32_t, uint32_t>;
  // Kind 0 is an output and kind 1 an input; outputs come first. Outputs 10 and 11 become 1 and 2
  // although inputs 1 and 2 exist, so the two kinds are numbered apart. Inputs 1 and 2 are taken
  // by the first package, so the second gets 3 and 4.
  const std::vector<R> expected = {R{0, 10, 1}, R{0, 11, 2}, R{1, 1, 3}, R{1, 2, 4}};
  EXPECT_EQ(renumbered, expected);
  LinkAndInit();

  std::vector<uint32_t> inputs, outputs;
  SubstanceInputDesc input;
  // Describing goes by index, not identifier, and the first index past the end returns an error,
  // which ends the loop.
  for (uint32_t i = 0; substanceHandleDescribeInput(m_Handle, i, &input) == 0; ++i)
    inputs.push_back(input.identifier);
  SubstanceOutputDesc output;
  for (uint32_t i = 0; substanceHandleDescribeOutput(m_Handle, i, &output) == 0; ++i)
    outputs.push_back(output.identifier);
  EXPECT_EQ(inputs, (std::vector<uint32_t>{1, 2, 3, 4}));
  EXPECT_EQ(outputs, (std::vector<uint32_t>{10, 11, 1, 2}));
  // The second package's outputs read its own, renumbered "$outputsize".
  EXPECT_EQ(Generate(11).level0Width, 4);
  // Output 2 is the second package's gradient, with log2 size 3 and so 8 wide; had it kept reading
  // input 1, it would come out 4 wide like output 11.
  EXPECT_EQ(Generate(2).level0Width, 8);
  // The vector is local to this test, so the global must not keep pointing at it.
  g_Renumbered = nullptr;
}

TEST_F(ProceduralKitTest, ShuffledOutputsRecombineChannels)
{
  Package package;
  package.outputs.push_back(MakeOutput(20, {}, {Solid(0.5f, 0.25f, 0.75f, 1.0f)}));
  package.outputs.push_back(MakeOutput(21, {}, {Solid(0.25f, 0.0f, 0.0f, 0.0f)}));
  Push(WritePackage(package));

  struct Case
  {
    const char* name;
    // Each entry names a source output, its channel, and the results for source values 0 and 1;
    // the trailing 1 turns that range on. Channel 1 holds 0.25, so the range 1 to 0 gives 0.75.
    // With a trailing 0 the zeros are ignored and the channel is copied as it is.
    SubstanceShuffleEntries entries;
    // Values are scaled by 255 and rounded: 0.5 gives 128, 0.25 gives 64 and 0.75 gives 191.
    uint8_t expected[4];
  };
  // The entry sets of the two lightmap usage modes and of a plain texture
  // taking its alpha from a sibling.
  const Case cases[] = {
      {"mode 4", {{{20, 0, 0.0f, 1.0f}, {20, 1, 1.0f, 0.0f}, {20, 2, 0.0f, 1.0f}, {20, 3, 0.0f, 1.0f}}, 1},
       {128, 191, 191, 255}},
      {"mode 3", {{{20, 1, 1.0f, 0.0f}, {20, 1, 1.0f, 0.0f}, {20, 1, 1.0f, 0.0f}, {20, 0, 0.0f, 1.0f}}, 1},
       {191, 191, 191, 128}},
      {"sibling alpha", {{{20, 0, 0.0f, 0.0f}, {20, 1, 0.0f, 0.0f}, {20, 2, 0.0f, 0.0f}, {21, 0, 0.0f, 0.0f}}, 0},
       {128, 64, 191, 64}},
  };
  // Runs parallel to cases. All shuffles are made before the one link, so a single handle can
  // generate each of them.
  std::vector<uint32_t> identifiers;
  for (const Case& c : cases)
    identifiers.push_back(Shuffle(c.entries));
  LinkAndInit();
  for (size_t i = 0; i < std::size(cases); ++i)
  {
    const SubstanceTextureData data = Generate(identifiers[i]);
    ASSERT_NE(data.buffer, nullptr) << cases[i].name;
    const std::vector<uint8_t> pixels = Level0(data);
    // The sources are solid colours, so each pixel of the result must equal the expected one, not
    // just the first.
    for (size_t p = 0; p < pixels.size(); p += 4)
      ASSERT_EQ(0, std::memcmp(&pixels[p], cases[i].expected, 4))
          << cases[i].name << " pixel " << p / 4 << ": " << int(pixels[p]) << " " << int(pixels[p + 1]) << " "
          << int(pixels[p + 2]) << " " << int(pixels[p + 3]);
  }

  // Bad entries create nothing.
  SubstanceShuffleEntries bad = cases[0].entries;
  // Channels run from 0 to 3, so 4 is the first value past the end.
  bad.channels[2].channel = 4;
  uint32_t identifier = 0;
  EXPECT_NE(ShuffleOutputs(m_Linker, &identifier, 0, 0, 2, &bad), 0);
  bad = cases[0].entries;
  bad.channels[1].outputIdentifier = 99;
  EXPECT_EQ(ShuffleOutputs(m_Linker, &identifier, 0, 0, 2, &bad), kSubstanceErrorNotFound);
  // The entries are the valid ones from the first case, which leaves the format code as the reason
  // for refusal.
  EXPECT_NE(ShuffleOutputs(m_Linker, &identifier, 12, 0, 2, &cases[0].entries), 0);
}

TEST_F(ProceduralKitTest, SelectingAnOutputKeepsWhatWasShuffledFromIt)
{
  Push(TwoOutputPackage(2));
  const SubstanceShuffleEntries fromNoise = {
      {{10, 0, 0.0f, 0.0f}, {10, 1, 0.0f, 0.0f}, {10, 2, 0.0f, 0.0f}, {10, 3, 0.0f, 0.0f}}, 0};
  // Shuffled before the selection changes, and not selected by name afterwards; it must survive
  // UnselectAll while output 11 disappears.
  const uint32_t shuffled = Shuffle(fromNoise);
  ASSERT_EQ(substanceLinkerHandleSelectOutputs(m_Linker, Substance_Linker_Select_UnselectAll, 0), 0);
  ASSERT_EQ(substanceLinkerHandleSelectOutputs(m_Linker, Substance_Linker_Select_Select, 10), 0);
  EXPECT_EQ(substanceLinkerHandleSelectOutputs(m_Linker, Substance_Linker_Select_Select, 12345),
            kSubstanceErrorNotFound);
  LinkAndInit();
  std::vector<uint32_t> outputs;
  SubstanceOutputDesc output;
  for (uint32_t i = 0; substanceHandleDescribeOutput(m_Handle, i, &output) == 0; ++i)
    outputs.push_back(output.identifier);
  EXPECT_EQ(outputs, (std::vector<uint32_t>{10, shuffled}));
  // The copy of the source graph generates the same pixels as the source.
  EXPECT_EQ(Level0(Generate(10)), Level0(Generate(shuffled)));
}

TEST_F(ProceduralKitTest, ConstantsAndInputsChangeSeedAndSize)
{
  Push(TwoOutputPackage(3));
  LinkAndInit();
  // Level0 copies the pixels, so this reference can be compared after the relinks below.
  const std::vector<uint8_t> seededOne = Level0(Generate(10));
  EXPECT_EQ(seededOne.size(), 8u * 8u * 4u);

  // A changed "$outputsize" changes the size and the mip chain.
  const int32_t size[2] = {4, 1};
  // The second number is the input's index in the handle, here 0 for "$outputsize", and 8 repeats
  // the type it was declared with.
  ASSERT_EQ(substanceHandleQueueInput(m_Handle, 0, 0, 8, size, nullptr), 0);
  const SubstanceTextureData resized = Generate(10);
  EXPECT_EQ(resized.level0Width, 16);
  EXPECT_EQ(resized.level0Height, 2);
  // Levels run 16, 8, 4, 2, 1 along the longer side, which makes five; the shorter side stays at 1
  // once it gets there.
  EXPECT_EQ(resized.mipmapCount, 5);

  // A constified "$randomseed" changes the noise and leaves the described inputs.
  const int32_t seed[4] = {2, 0, 0, 0};
  // The linker addresses inputs by identifier, so 2 is "$randomseed". The constant takes effect at
  // the next link, and the handle already open is not changed.
  ASSERT_EQ(substanceLinkerConstifyInput(m_Linker, 2, seed), 0);
  EXPECT_EQ(substanceLinkerConstifyInput(m_Linker, 77, seed), kSubstanceErrorNotFound);
  LinkAndInit();
  SubstanceInputDesc input;
  ASSERT_EQ(substanceHandleDescribeInput(m_Handle, 0, &input), 0);
  EXPECT_EQ(input.identifier, 1u);
  EXPECT_EQ(substanceHandleDescribeInput(m_Handle, 1, &input), kSubstanceErrorNotFound);
  const std::vector<uint8_t> seededTwo = Level0(Generate(10));
  // The new handle starts from the package defaults, so the queued 16 × 2 size is gone and both
  // images are 8 × 8 again.
  ASSERT_EQ(seededTwo.size(), seededOne.size());
  EXPECT_NE(seededTwo, seededOne);

  // The same seed gives the same noise: generation is deterministic.
  ASSERT_EQ(substanceLinkerConstifyInput(m_Linker, 2, std::array<int32_t, 4>{1, 0, 0, 0}.data()), 0);
  LinkAndInit();
  // Input 2 could be given a new constant although the last link no longer described it, and the
  // constant 1 matches what the default 1 produced.
  EXPECT_EQ(Level0(Generate(10)), seededOne);
}

TEST_F(ProceduralKitTest, OutputsComeInRGBAAndDXT5WithFullMipChains)
{
  Push(TwoOutputPackage(5));
  // An identity shuffle: each channel is copied from output 11 unchanged, so the two results
  // differ only by compression.
  const SubstanceShuffleEntries same = {
      {{11, 0, 0.0f, 0.0f}, {11, 1, 0.0f, 0.0f}, {11, 2, 0.0f, 0.0f}, {11, 3, 0.0f, 0.0f}}, 0};
  const uint32_t compressed = Shuffle(same, kSubstancePixelDXT5);
  LinkAndInit();
  const SubstanceTextureData rgba = Generate(11);
  const SubstanceTextureData dxt = Generate(compressed);
  ASSERT_EQ(rgba.pixelFormat, kSubstancePixelRGBA);
  ASSERT_EQ(dxt.pixelFormat, kSubstancePixelDXT5);
  ASSERT_EQ(rgba.mipmapCount, 6);
  ASSERT_EQ(dxt.mipmapCount, 6);
  ASSERT_EQ(dxt.level0Width, 32);

  const uint8_t* rgbaLevel = static_cast<const uint8_t*>(rgba.buffer);
  const uint8_t* dxtLevel = static_cast<const uint8_t*>(dxt.buffer);
  for (int32_t level = 0, side = 32; level < 6; ++level, side /= 2)
  {
    // DXT stores whole 4 × 4 blocks, so the side is rounded up: sides 2 and 1 both decode into a 4
    // × 4 image, of which only the real pixels are compared.
    const int32_t padded = (side + 3) / 4 * 4;
    std::vector<uint8_t> decoded(size_t(padded) * padded * 4);
    ASSERT_TRUE(DecompressDXTImage(12, side, side, dxtLevel, padded, decoded.data()));
    int worst = 0;
    for (int32_t y = 0; y < side; ++y)
      for (int32_t x = 0; x < side; ++x)
        for (int k = 0; k < 4; ++k)
          worst = std::max(worst, std::abs(int(decoded[(size_t(y) * padded + x) * 4 + k]) -
                                           int(rgbaLevel[(size_t(y) * side + x) * 4 + k])));
    // A smooth ramp within one block quantises to 5-6-5 end points and four
    // steps between them.
    EXPECT_LE(worst, 12) << "level " << level;
    // Levels follow each other without gaps. At side 32 the steps are 32 × 32 × 4 = 4096 bytes of
    // RGBA and 8 × 8 × 16 = 1024 of DXT5; at side 1 they are 4 and 16.
    rgbaLevel += size_t(side) * side * 4;
    dxtLevel += size_t(padded / 4) * (padded / 4) * 16;
  }
}

// Hook calls of one run, in order.
std::vector<std::string>* g_Calls;
// Keeps the descriptor's address so the test can check that the hook was given the very slot it
// queued.
SubstanceTextureInput* g_AnsweredImage;
// Top row red and green, bottom row blue and white with alpha 0; four distinct texels show which
// one was sampled.
uint8_t g_ImagePixels[2 * 2 * 4] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 0};

void OnRun(SubstanceHandle*, double seconds, void*)
{
  g_Calls->push_back("run " + std::to_string(int(seconds * 1000)) + " ms");
}
void OnBudgetExceeded(SubstanceHandle*)
{
  g_Calls->push_back("budget");
}
// The requested size is filled in before the call, and input is an index: the picture has
// identifier 2 but is logged as 1. The pixels are global, so the pointer outlives the hook.
void OnImageInput(SubstanceHandle*, uint32_t input, SubstanceTextureInput* descriptor)
{
  g_Calls->push_back("image " + std::to_string(input) + " at " + std::to_string(descriptor->requestedWidth));
  g_AnsweredImage = descriptor;
  descriptor->texture.buffer = g_ImagePixels;
  descriptor->texture.level0Width = 2;
  descriptor->texture.level0Height = 2;
  descriptor->texture.pixelFormat = kSubstancePixelRGBA;
  descriptor->texture.mipmapCount = 1;
}
// The hook receives an output index, so the identifier is looked up through the handle before it
// is logged.
void OnOutputReady(SubstanceHandle* handle, uint32_t output)
{
  SubstanceOutputDesc description;
  substanceHandleDescribeOutput(handle, output, &description);
  g_Calls->push_back("ready " + std::to_string(description.identifier));
  // Dropping a handle from inside its own run is refused.
  if (substanceHandleDrop(handle) != kSubstanceErrorBusy)
    g_Calls->push_back("dropped while running");
}

TEST_F(ProceduralKitTest, RunCallsHooksInOrderAndAppliesTheBudget)
{
  Package package;
  package.inputs.push_back(MakeInput(1, 8, "$outputsize", {2, 2}));
  package.inputs.push_back(MakeInput(2, kSubstanceInputImage, "picture", {}));
  Node image;
  image.op = kNodeImage;
  // The picture is second both in the output's reads and among the package's inputs.
  image.selector = 1;
  package.outputs.push_back(MakeOutput(30, {1, 2}, {image}));
  package.outputs.push_back(MakeOutput(31, {1}, {Solid(1, 1, 1, 1)}));
  Push(WritePackage(package));
  LinkAndInit();

  std::vector<std::string> calls;
  g_Calls = &calls;
  // One setter takes hooks of different signatures, so each is cast to the general type; the slot
  // has to match the function's real signature.
  ASSERT_EQ(substanceContextSetHook(m_Context, kSubstanceHookOutputReady,
                                    reinterpret_cast<SubstanceHookFunction>(&OnOutputReady)),
            0);
  ASSERT_EQ(substanceContextSetHook(m_Context, kSubstanceHookBudgetExceeded,
                                    reinterpret_cast<SubstanceHookFunction>(&OnBudgetExceeded)),
            0);
  ASSERT_EQ(substanceContextSetHook(m_Context, kSubstanceHookImageInput,
                                    reinterpret_cast<SubstanceHookFunction>(&OnImageInput)),
            0);
  EXPECT_NE(substanceContextSetHook(m_Context, 11, nullptr), 0);
  ASSERT_EQ(substanceKitSetRunObserver(m_Context, OnRun, nullptr), 0);
  // Fixes the time reported to the observer, so the "250 ms" in the expected list does not depend
  // on the machine.
  ASSERT_EQ(substanceKitSetRunTime(m_Context, 0.25), 0);

  SubstanceHardwareSettings settings = {};
  for (int p = 0; p < 32; ++p)
    settings.processors[p] = p < 3 ? 9 : 1;
  // A budget far too small for the outputs: the exceeded hook must fire, yet the run still
  // completes both of them.
  settings.memoryBudget = 1;
  ASSERT_EQ(substanceHandleQueueBudget(m_Handle, 0, &settings, nullptr, nullptr), 0);
  // The slot is filled in during the run, so it must stay alive until then.
  SubstanceTextureInput slot = {};
  ASSERT_EQ(substanceHandleQueueInput(m_Handle, 0, 1, kSubstanceInputImage, &slot, nullptr), 0);
  EXPECT_NE(substanceHandleQueueInput(m_Handle, 0, 1, kSubstanceInputFloat, &slot, nullptr), 0);
  EXPECT_EQ(substanceHandleQueueInput(m_Handle, kSubstanceQueueHint, 1, kSubstanceInputImage, nullptr, nullptr), 0);
  // Reversed against the package order, to show that outputs become ready in the order they were
  // queued.
  const uint32_t queued[2] = {31, 30};
  ASSERT_EQ(substanceHandleQueueOutputs(m_Handle, kSubstanceQueueOutputs, queued, 2, nullptr), 0);
  ASSERT_EQ(substanceHandleRun(m_Handle, 0), 0);
  EXPECT_EQ(substanceHandleQueueEnd(m_Handle), 0);
  // The picture is requested before output 31 is ready, although 31 does not read it, so image
  // inputs are gathered ahead of generation.
  const std::vector<std::string> expected = {"run 250 ms", "budget", "image 1 at 4", "ready 31", "ready 30"};
  EXPECT_EQ(calls, expected);
  EXPECT_EQ(g_AnsweredImage, &slot);
  EXPECT_EQ(slot.requestedHeight, 4u);

  SubstanceHardwareSettings applied;
  uint32_t applyCount = 0;
  ASSERT_EQ(substanceKitGetAppliedBudget(m_Handle, &applied, &applyCount), 0);
  EXPECT_EQ(applyCount, 1u);
  EXPECT_EQ(0, std::memcmp(&applied, &settings, sizeof(settings)));
  // Fixed byte positions catch a change of struct layout: with one byte per processor from offset
  // 4, byte 7 is processor 3, the first set to 1. Byte 68 is the memory budget.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&applied);
  EXPECT_EQ(bytes[4], 9);
  EXPECT_EQ(bytes[7], 1);
  EXPECT_EQ(bytes[68], 1);

  // The 2 × 2 image sampled at the nearest texel onto 4 × 4.
  SubstanceTextureData data = {};
  ASSERT_EQ(substanceHandleTakeOutputs(m_Handle, kSubstanceQueueOutputs, 30, 1, &data), 0);
  m_Taken.push_back(data);
  const uint8_t* pixels = static_cast<const uint8_t*>(data.buffer);
  // Target pixel (x, y) takes texel (x / 2, y / 2): (1, 0) is red, (3, 0) green, (0, 3) blue and
  // (2, 2) white.
  EXPECT_EQ(0, std::memcmp(pixels + (0 * 4 + 1) * 4, g_ImagePixels + 0, 4));
  EXPECT_EQ(0, std::memcmp(pixels + (0 * 4 + 3) * 4, g_ImagePixels + 4, 4));
  EXPECT_EQ(0, std::memcmp(pixels + (3 * 4 + 0) * 4, g_ImagePixels + 8, 4));
  EXPECT_EQ(0, std::memcmp(pixels + (2 * 4 + 2) * 4, g_ImagePixels + 12, 4));

  // Taken once; texture data the context never handed out is not freed.
  EXPECT_EQ(substanceHandleTakeOutputs(m_Handle, kSubstanceQueueOutputs, 30, 1, &data), kSubstanceErrorNotFound);
  SubstanceTextureData foreign = {g_ImagePixels, 2, 2, 0, 0, 1};
  EXPECT_EQ(substanceContextFreeOutput(m_Context, &foreign), kSubstanceErrorNotFound);
  // A context with a live handle is not returned.
  EXPECT_EQ(substanceContextReturn(m_Context), kSubstanceErrorBusy);
  g_Calls = nullptr;
}

TEST(ProceduralKitContexts, EightContextsAtMost)
{
  std::vector<SubstanceContext*> contexts;
  SubstanceContext* context = nullptr;
  // The bound of 9 ends the loop even if the limit were not enforced. The count of 8 also needs
  // earlier tests to have returned their contexts.
  while (contexts.size() < 9 && substanceContextAcquire(&context) == 0)
    contexts.push_back(context);
  EXPECT_EQ(contexts.size(), 8u);
  EXPECT_EQ(substanceContextAcquire(&context), kSubstanceErrorNoContext);
  for (SubstanceContext* c : contexts)
    EXPECT_EQ(substanceContextReturn(c), 0);
  // Returning a context a second time is refused, so the pool cannot count it as free twice.
  EXPECT_NE(substanceContextReturn(contexts[0]), 0);
}

} // namespace
