/*
 * Turns packed texture combiner words into something Direct3D 9 can run: a generated ps_1_1 shader
 * where possible, texture stage states otherwise. CreateTextureCombinersD3D drives both ways. It
 * trims the operation table to the adapter, asks for a shader, and only if there is none
 * translates each stage's colour and alpha word into an operation with three arguments. Both ways
 * take a word apart with Word, but only the stage states use the table. The table, its trimmed
 * flag, the shader cache and the id counter are shared by all combiner objects.
 */
#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include "External/glazekit/Library/TexEnv.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int32_t kOperations = 8;
constexpr int32_t kScales = 3;
constexpr int32_t kEntries = kOperations * kScales;

// One row per scale (1, 2, 4), each in operation order: replace, modulate,
// add, add signed, subtract, interpolate, dot3 RGB, dot3 RGBA. A replace word carries argument 0 in both arguments, so
// replace at scale 2 is argument 0 added to itself.
constexpr std::array<int32_t, kEntries> kFirstTable = {
  kD3DTopSelectArg1, kD3DTopModulate,   kD3DTopAdd,     kD3DTopAddSigned,   kD3DTopSubtract, kD3DTopLerp,
  kD3DTopDotProduct3, kD3DTopDotProduct3,
  kD3DTopAdd,        kD3DTopModulate2x, kD3DTopDisable, kD3DTopAddSigned2x, kD3DTopDisable,  kD3DTopDisable,
  kD3DTopDisable,    kD3DTopDisable,
  kD3DTopDisable,    kD3DTopModulate4x, kD3DTopDisable, kD3DTopDisable,     kD3DTopDisable,  kD3DTopDisable,
  kD3DTopDisable,    kD3DTopDisable,
};

// The working copy that trimming changes; kFirstTable stays intact so that a reset can restore it.
std::array<int32_t, kEntries> gTable = kFirstTable;
std::atomic<bool> gTrimmed{false};

// The table row for a scale, or -1 for one without a row, such as 0 or 3.
int32_t ScaleIndex(uint32_t scale)
{
  switch (scale)
  {
  case 1: return 0;
  case 2: return 1;
  case 4: return 2;
  default: return -1;
  }
}
}

// A word holds, from the top byte down, scale, operand A, operation and operand B. 0x02000101 is
// scale 2 and operation 1, so entry 1 * 8 + 1 = 9, modulate 2x. Three-operand words have bit 0x80
// in the operation and so come out as disabled.
int32_t GetD3D9CombinerOperation(uint32_t combinerWord)
{
  const uint32_t op = (combinerWord >> 8) & 0xFF;
  const int32_t scale = ScaleIndex((combinerWord >> 24) & 0xFF);
  if (op >= uint32_t(kOperations) || scale < 0)
    return kD3DTopDisable;
  return gTable[scale * kOperations + int32_t(op)];
}

// Operations the adapter lacks become disabled, which makes TranslateCombinerToStageStates refuse
// the word instead of setting an unsupported state. Later calls change nothing, even with other
// caps, until the table is reset.
void TrimD3D9CombinerTableToCaps(uint32_t textureOpCaps)
{
  // Device creation runs on one thread; the flag only keeps it to once.
  if (gTrimmed.load(std::memory_order_acquire))
    return;
  for (int32_t& entry : gTable)
    if (entry != kD3DTopDisable && (textureOpCaps & D3D9TextureOpCap(entry)) == 0)
      entry = kD3DTopDisable;
  gTrimmed.store(true, std::memory_order_release);
}

void ResetD3D9CombinerTableForTests()
{
  gTable = kFirstTable;
  gTrimmed.store(false, std::memory_order_release);
}

// --- Combiner objects --------------------------------------------------------

namespace
{
// The low two bits of an operand.
enum CombinerSource : uint32_t
{
  kSourcePrevious = 0,
  kSourceTexture = 1,
  kSourceConstant = 2,
  kSourcePrimary = 3
};
// Bits 2 and 3 of an operand. The values are chosen so that 2 and above invert, and the odd ones
// read alpha.
enum CombinerModifier : uint32_t
{
  kModifierNone = 0,
  kModifierAlpha = 1,
  kModifierOneMinus = 2,
  kModifierOneMinusAlpha = 3
};
// The values are also the column numbers of the operation table, so the two must keep the same
// order.
enum CombinerOperation : uint32_t
{
  kOpReplace = 0,
  kOpModulate = 1,
  kOpAdd = 2,
  kOpAddSigned = 3,
  kOpSubtract = 4,
  kOpLerpByPrevious = 5,
  kOpDot3 = 6,
  kOpDot3RGBA = 7
};
enum ThreeOperandKind : uint32_t
{
  kKindLerp = 0,
  kKindMultiplyAdd = 1,
  kKindSignedMultiplyAdd = 2,
  kKindMultiplySubtract = 3
};
// ps_1_1 reads at most four textures, t0 to t3. Longer combiners can only become stage states.
constexpr int32_t kMaxShaderStages = 4;

// One combiner word taken apart. The third operand C is kept in the operand
// layout: its source, and "one minus" as modifier 2 (it is always read as alpha).
struct Word
{
  uint32_t a, b, c, op, scale;
  bool threeOperand;
  uint32_t kind;
  explicit Word(uint32_t word)
    : a((word >> 16) & 0xFF), b(word & 0xFF), op((word >> 8) & 0xFF), scale((word >> 24) & 0xFF)
  {
    // A set top bit changes the meaning of the whole operation byte: bits 5 and 6 give the kind,
    // and the low bits describe operand C.
    threeOperand = (op & 0x80) != 0;
    kind = (op >> 5) & 3;
    // For operation 0xA9 the kind is 1 (multiply-add) and C is 1 | 8 = 9, the texture with one
    // minus.
    c = (op & 3) | ((op & 8) != 0 ? kModifierOneMinus << 2 : 0);
  }
};

uint32_t SourceOf(uint32_t operand) { return operand & 3; }
uint32_t ModifierOf(uint32_t operand) { return (operand >> 2) & 3; }
bool IsOneMinus(uint32_t operand) { return ModifierOf(operand) >= kModifierOneMinus; }

// --- ps_1_1 text -------------------------------------------------------------

struct ShaderWriter
{
  int32_t stage;
  bool primaryFromVertex;
  std::vector<std::string> copies;  // this stage's constant copies

  // The first stage has no previous result, so "previous" means the primary colour there; r0 would
  // be read before anything wrote it. The constants of the four stages take c0 to c3, which leaves
  // c4 for a primary colour that does not come from the vertex.
  std::string SourceName(uint32_t source) const
  {
    switch (source)
    {
    case kSourcePrevious: return stage == 0 ? SourceName(kSourcePrimary) : "r0";
    case kSourceTexture: return "t" + std::to_string(stage);
    case kSourceConstant: return "c" + std::to_string(stage);
    default: return primaryFromVertex ? "v0" : "c4";
    }
  }
  // A constant that ps_1_1 cannot read as written goes through r1 first.
  std::string CopiedConstant(bool alpha)
  {
    const std::string channel = alpha ? "a" : "rgb";
    const std::string line = "mov_sat r1." + channel + ", c" + std::to_string(stage) + "\n";
    // A copy may be stored with or without the leading "+", so both spellings are looked for
    // before a second one is added.
    if (std::find(copies.begin(), copies.end(), line) == copies.end() &&
        std::find(copies.begin(), copies.end(), "+" + line) == copies.end())
    {
      // An alpha copy pairs with a colour copy when there is one; alone it
      // must not pair with the previous stage's alpha instruction.
      const bool pairs = alpha && !copies.empty();
      copies.push_back(pairs ? "+" + line : line);
    }
    return "r1";
  }
  // modifierSuffix ("_bias", "_bx2") goes between the register and ".a".
  std::string Operand(uint32_t operand, bool alpha, bool forceCopy = false, const char* modifierSuffix = "")
  {
    const uint32_t source = SourceOf(operand), modifier = ModifierOf(operand);
    const bool oneMinus = IsOneMinus(operand);
    std::string name = SourceName(source);
    if (name[0] == 'c' && (oneMinus || forceCopy))
      name = CopiedConstant(alpha);
    std::string text = (oneMinus ? "1-" : "") + name + modifierSuffix;
    // An alpha instruction reads the alpha channel anyway, so only colour needs the selector. At
    // stage 0, operand 0x0D becomes "1-t0.a" for colour and "1-t0" for alpha.
    if (!alpha && (modifier == kModifierAlpha || modifier == kModifierOneMinusAlpha))
      text += ".a";
    return text;
  }
  // C is read as alpha in both channels.
  std::string AlphaOperand(uint32_t operand, bool alpha)
  {
    // Setting this bit turns modifier none into alpha, and one minus into one minus alpha.
    return Operand(operand | (kModifierAlpha << 2), alpha);
  }
};

// The scale suffix comes first so that it joins the mnemonic: "mul" followed by "_x2 r0.rgb" reads
// "mul_x2 r0.rgb". Null for a scale other than 1, 2 or 4.
const char* Destination(uint32_t scale, bool alpha, bool wholeRegister)
{
  static const char* const kDest[3][3] = {{" r0.rgb", "_x2 r0.rgb", "_x4 r0.rgb"},
                                          {" r0.a", "_x2 r0.a", "_x4 r0.a"},
                                          {" r0", "_x2 r0", "_x4 r0"}};
  const int32_t row = wholeRegister ? 2 : alpha ? 1 : 0;
  const int32_t column = scale == 1 ? 0 : scale == 2 ? 1 : scale == 4 ? 2 : -1;
  return column < 0 ? nullptr : kDest[row][column];
}

// Goes by the register letter, so a primary colour held in c4 counts as a constant too.
bool IsConstant(const ShaderWriter& writer, uint32_t operand)
{
  return writer.SourceName(SourceOf(operand))[0] == 'c';
}

// One instruction (without the "+" of an alpha one); empty when the word has
// no pixel-shader form.
std::string Instruction(ShaderWriter& writer, const Word& w, bool alpha, bool wholeRegister)
{
  const char* dest = Destination(w.scale, alpha, wholeRegister);
  if (dest == nullptr)
    return std::string();
  auto line = [&](const char* mnemonic, const std::string& operands) {
    return std::string(mnemonic) + dest + ", " + operands + "\n";
  };
  if (w.threeOperand)
  {
    const std::string a = writer.Operand(w.a, alpha), c = writer.AlphaOperand(w.c, alpha);
    switch (w.kind)
    {
    // lrp takes the interpolant first: C * A + (1 - C) * B.
    case kKindLerp: return line("lrp", c + ", " + a + ", " + writer.Operand(w.b, alpha));
    case kKindMultiplyAdd: return line("mad", a + ", " + c + ", " + writer.Operand(w.b, alpha));
    case kKindSignedMultiplyAdd:
      // "_bias" subtracts 0.5 from B, giving A * C + B - 0.5.
      return line("mad", a + ", " + c + ", " + writer.Operand(w.b, alpha, false, "_bias"));
    default: return line("mad", a + ", " + c + ", -" + writer.Operand(w.b, alpha));
    }
  }
  switch (w.op)
  {
  case kOpReplace: return line("mov", writer.Operand(w.a, alpha));
  case kOpModulate: return line("mul", writer.Operand(w.a, alpha) + ", " + writer.Operand(w.b, alpha));
  case kOpAdd: return line("add", writer.Operand(w.a, alpha) + ", " + writer.Operand(w.b, alpha));
  case kOpAddSigned:
    return line("add", writer.Operand(w.a, alpha) + ", " + writer.Operand(w.b, alpha, false, "_bias"));
  case kOpSubtract: return line("sub", writer.Operand(w.a, alpha) + ", " + writer.Operand(w.b, alpha));
  case kOpDot3:
  case kOpDot3RGBA:
  {
    // "_bx2" expands 0..1 to -1..1, the range of vectors packed into colours.
    const std::string a = writer.Operand(w.a, alpha, false, "_bx2");
    // Two constants cannot meet in one dot product: the second is copied.
    const bool copyB = IsConstant(writer, w.a) && IsConstant(writer, w.b);
    return line("dp3", a + ", " + writer.Operand(w.b, alpha, copyB, "_bx2"));
  }
  // Interpolating by the previous result has no text here. The empty string sends the whole
  // combiner to the stage states, where the table has an entry for it.
  default: return std::string();
  }
}

// Whether the word reads the previous result where ps_1_1 needs it in 0..1:
// as a lerp's interpolant, or as the operand that gets "_bias".
bool NeedsSaturatedPrevious(const Word& w)
{
  // Without the clamp r0 can lie outside 0..1, for example after an add or a doubled modulate.
  if (w.threeOperand)
    return (w.kind == kKindLerp && SourceOf(w.c) == kSourcePrevious) ||
           (w.kind == kKindSignedMultiplyAdd && SourceOf(w.b) == kSourcePrevious);
  return w.op == kOpAddSigned && SourceOf(w.b) == kSourcePrevious;
}

// "_sat" after the mnemonic and scale of line, once.
void Saturate(std::string& line)
{
  // The first blank ends the mnemonic, so "mul_x2 r0.rgb, ..." becomes "mul_x2_sat r0.rgb, ...".
  // The search for an earlier "_sat" matters when the colour and alpha of one stage both ask for
  // the same line.
  const size_t blank = line.find(' ');
  if (blank == std::string::npos || line.substr(0, blank).find("_sat") != std::string::npos)
    return;
  line.insert(blank, "_sat");
}

// --- The shader cache ----------------------------------------------------------

struct CachedShader
{
  // The words of every stage and the specular flag identify a shader within its list; the list
  // itself stands for the stage count and the source of the primary colour.
  std::vector<uint32_t> colors, alphas;
  bool specular;
  IDirect3DPixelShader9* shader;
};
// Valid for counts 1 to 4 only, as the index is not checked here. Count 3 with a vertex colour is
// list (3 - 1) * 2 + 1 = 5 of 8.
std::vector<CachedShader>& ShaderList(int32_t count, bool primaryFromVertex)
{
  static std::vector<CachedShader> lists[kMaxShaderStages * 2];
  return lists[(count - 1) * 2 + (primaryFromVertex ? 1 : 0)];
}

// --- Stage states --------------------------------------------------------------

DWORD StageArgument(uint32_t operand, bool alpha, DWORD primarySource)
{
  // The last entry is only a filler: the primary colour is picked from primarySource before the
  // table is read.
  static const DWORD kSources[4] = {D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR, 0};
  const uint32_t source = SourceOf(operand);
  DWORD arg = source == kSourcePrimary ? primarySource : kSources[source];
  const uint32_t modifier = ModifierOf(operand);
  if (IsOneMinus(operand))
    arg |= D3DTA_COMPLEMENT;
  if (!alpha && (modifier == kModifierAlpha || modifier == kModifierOneMinusAlpha))
    arg |= D3DTA_ALPHAREPLICATE;
  return arg;
}

bool AdapterHas(int32_t operation)
{
  // Asks the caps and not the trimmed table, because multiply-add has no entry in that table.
  return (GetD3D9CapsRecord().TextureOpCaps & D3D9TextureOpCap(operation)) != 0;
}

int32_t gNextCombinerId = 0;
}

// Writes the texture reads, then a colour and a paired alpha instruction for each stage. For one
// stage with colour word 0x02010103, alpha word 0x01010000 and a vertex colour, the body is
// "mul_x2 r0.rgb, t0, v0" and "+mov r0.a, t0". A single stage that cannot be expressed makes the
// whole text empty.
std::string BuildCombinerPixelShaderText(int32_t count, const GlazeKit::TextureStage* stages, bool primaryFromVertex,
                                         bool addSeparateSpecular)
{
  if (count <= 0 || count > kMaxShaderStages || stages == nullptr)
    return std::string();
  std::string text = "ps_1_1\n";
  for (int32_t i = 0; i < count; ++i)
    text += "tex t" + std::to_string(i) + "\n";

  // Each stage as lines; the previous stage's colour and alpha instruction
  // (the same line for a colour-and-alpha dot product) can still gain "_sat".
  std::vector<std::string> lines;
  // Indices and not pointers, since lines may move its strings as it grows. They are read only
  // from the second stage on, when both have been set.
  int32_t previousColor = -1, previousAlpha = -1;
  for (int32_t i = 0; i < count; ++i)
  {
    ShaderWriter writer{i, primaryFromVertex, {}};
    const Word color(stages[i].colorCombiner), alpha(stages[i].alphaCombiner);
    // This dot product writes all of r0 at once, so the stage's alpha word is not used and no
    // alpha line follows.
    const bool wholeRegister = !color.threeOperand && color.op == kOpDot3RGBA;
    // Colour has to be built before alpha: an alpha copy of a constant pairs with a colour copy
    // only if that one is already in the writer's list.
    const std::string colorLine = Instruction(writer, color, false, wholeRegister);
    const std::string alphaLine = wholeRegister ? std::string() : Instruction(writer, alpha, true, false);
    if (colorLine.empty() || (!wholeRegister && alphaLine.empty()))
      return std::string();
    // Must happen before the two indices move on to this stage's own lines.
    if (i > 0 && NeedsSaturatedPrevious(color))
      Saturate(lines[size_t(previousColor)]);
    if (i > 0 && !wholeRegister && NeedsSaturatedPrevious(alpha))
      Saturate(lines[size_t(previousAlpha)]);
    // The copies fill r1, so they go ahead of the instructions that read it.
    lines.insert(lines.end(), writer.copies.begin(), writer.copies.end());
    previousColor = int32_t(lines.size());
    lines.push_back(colorLine);
    // After a dot product into the whole register both indices name the same line; otherwise the
    // alpha index is replaced below.
    previousAlpha = previousColor;
    if (!wholeRegister)
    {
      previousAlpha = int32_t(lines.size());
      lines.push_back("+" + alphaLine);
    }
  }
  for (const std::string& line : lines)
    text += line;
  // v1 is the interpolated specular colour. It is added to the colour only, and after the last
  // stage.
  if (addSeparateSpecular)
    text += "add r0.rgb, r0, v1\n";
  return text;
}

// The returned pointer belongs to the cache and carries no reference for the caller. Null means
// that the words must be tried as stage states.
IDirect3DPixelShader9* CreateCombinerPixelShader(int32_t count, const GlazeKit::TextureStage* stages,
                                                 bool primaryFromVertex, bool addSeparateSpecular)
{
  if (!GetGraphicsCaps().d3d.hasPixelShadersAbove10 || count <= 0 || count > kMaxShaderStages || stages == nullptr)
    return nullptr;
  std::vector<CachedShader>& list = ShaderList(count, primaryFromVertex);
  CachedShader entry{{}, {}, addSeparateSpecular, nullptr};
  for (int32_t i = 0; i < count; ++i)
  {
    entry.colors.push_back(stages[i].colorCombiner);
    entry.alphas.push_back(stages[i].alphaCombiner);
  }
  // A match may hold a null shader from an earlier failure, so words that once failed are neither
  // assembled nor logged again.
  for (const CachedShader& cached : list)
    if (cached.specular == entry.specular && cached.colors == entry.colors && cached.alphas == entry.alphas)
      return cached.shader;

  const std::string text = BuildCombinerPixelShaderText(count, stages, primaryFromVertex, addSeparateSpecular);
  if (text.empty())
    return nullptr;  // not cached: the stage states may still express it
  ID3DXBuffer* code = AssembleD3DShader(text);
  IDirect3DDevice9* device = GetD3DDevice();
  if (code != nullptr && device != nullptr &&
      device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &entry.shader) != D3D_OK)
    entry.shader = nullptr;
  // The assembled code is needed only while the shader is being created, and is released whether
  // or not that worked.
  if (code != nullptr)
    code->Release();
  if (entry.shader == nullptr)
    ErrorString(("D3D9 Combiners: failed to create pixel shader representation: " + text).c_str());
  list.push_back(std::move(entry));
  return list.back().shader;
}

// Gives one channel of a stage as an operation and its arguments 1, 2 and 0, in that order. On
// false the caller must not use the outputs.
bool TranslateCombinerToStageStates(uint32_t word, DWORD& outOperation, DWORD outArgs[3], bool alpha,
                                    DWORD primarySource)
{
  const Word w(word);
  if (!w.threeOperand)
  {
    const int32_t operation = GetD3D9CombinerOperation(word);
    if (operation == kD3DTopDisable)
      return false;
    outOperation = DWORD(operation);
    outArgs[0] = StageArgument(w.a, alpha, primarySource);
    // Replace repeats A, so replace at scale 2 adds A to itself.
    outArgs[1] = StageArgument(w.op == kOpReplace ? w.a : w.b, alpha, primarySource);
    // The interpolate operation takes its factor from argument 0, so the current value here is
    // what makes operation 5 blend by the previous result.
    outArgs[2] = D3DTA_CURRENT;
    return true;
  }
  // The three-operand forms have no scaled stage operation.
  if (w.scale != 1)
    return false;
  // C counts as alpha, so a colour argument needs alpha replication; an alpha argument already
  // reads that channel.
  const DWORD c = StageArgument(w.c | (alpha ? 0 : kModifierAlpha << 2), alpha, primarySource);
  if (w.kind == kKindLerp && AdapterHas(kD3DTopLerp))
  {
    outOperation = kD3DTopLerp;
    outArgs[0] = StageArgument(w.a, alpha, primarySource);
    outArgs[1] = StageArgument(w.b, alpha, primarySource);
    outArgs[2] = c;
    return true;
  }
  if (w.kind == kKindMultiplyAdd && AdapterHas(kD3DTopMultiplyAdd))
  {
    // The device computes argument 0 + argument 1 * argument 2, so B goes last to make A * C + B.
    outOperation = kD3DTopMultiplyAdd;
    outArgs[0] = StageArgument(w.a, alpha, primarySource);
    outArgs[1] = c;
    outArgs[2] = StageArgument(w.b, alpha, primarySource);
    return true;
  }
  // Signed multiply-add and multiply-subtract exist only in the shader form, as do the other kinds
  // when the adapter lacks the operation.
  return false;
}

// Returns a new object the caller owns, or null when the combiner cannot run on this adapter. Zero
// stages are valid and simply output the primary colour.
TextureCombinersD3D* CreateTextureCombinersD3D(int32_t count, const GlazeKit::TextureStage* stages,
                                               const GlazeKit::PropertySheet* props, bool primaryFromVertex,
                                               bool addSeparateSpecular)
{
  typedef TextureCombinersD3D TC;
  if (count < 0 || count > TC::kMaxStages || (count > 0 && stages == nullptr))
    return nullptr;
  const D3DCAPS9 caps = GetD3D9CapsRecord();
  // Has to come before any word is translated, or an operation the adapter lacks could end up in
  // the states.
  TrimD3D9CombinerTableToCaps(caps.TextureOpCaps);
  if (props != nullptr)
    for (int32_t i = 0; i < count; ++i)
    {
      // Textures can be checked only with a property sheet at hand; without one this test is
      // skipped.
      int32_t dimension = -1, texGen = -1;
      stages[i].texture.GetTexEnvInfo(dimension, texGen, props);
      if (!IsTextureDimensionSupported(dimension, texGen))
        return nullptr;
    }
  const DWORD primary = primaryFromVertex ? D3DTA_DIFFUSE : D3DTA_TFACTOR;

  std::unique_ptr<TC> combiners(new TC());
  // The first object gets 1. An id is used up even if creation fails further down, so the numbers
  // can have gaps.
  combiners->uniqueId = ++gNextCombinerId;
  combiners->stages.assign(stages, stages + count);
  combiners->textureCount = count;
  if (count == 0)
  {
    // One stage passes the primary colour and alpha through, and the next one is disabled to end
    // the chain.
    DWORD* entry = combiners->stageStates[0];
    entry[TC::kColorOp] = entry[TC::kAlphaOp] = kD3DTopSelectArg1;
    entry[TC::kColorArg1] = entry[TC::kAlphaArg1] = primary;
    combiners->stageStates[1][TC::kColorOp] = combiners->stageStates[1][TC::kAlphaOp] = kD3DTopDisable;
    combiners->stageCount = 1;
    return combiners.release();
  }
  combiners->stageCount = count;
  // With a shader the object is complete: the stage states are not filled in, and the limit on
  // simultaneous textures below does not apply.
  combiners->pixelShader = CreateCombinerPixelShader(count, stages, primaryFromVertex, addSeparateSpecular);
  if (combiners->pixelShader != nullptr)
    return combiners.release();

  if (count > int32_t(caps.MaxSimultaneousTextures))
    return nullptr;
  // Every stage has to translate. One failure drops the whole object, which the unique_ptr frees.
  for (int32_t i = 0; i < count; ++i)
  {
    DWORD* entry = combiners->stageStates[i];
    DWORD args[3];
    if (!TranslateCombinerToStageStates(stages[i].colorCombiner, entry[TC::kColorOp], args, false, primary))
      return nullptr;
    entry[TC::kColorArg1] = args[0];
    entry[TC::kColorArg2] = args[1];
    entry[TC::kColorArg0] = args[2];
    // A dot product fills alpha too; the alpha word then only selects.
    uint32_t alphaWord = stages[i].alphaCombiner;
    const Word color(stages[i].colorCombiner);
    if (!color.threeOperand && color.op == kOpDot3)
      alphaWord &= ~0xFF00u;
    if (!TranslateCombinerToStageStates(alphaWord, entry[TC::kAlphaOp], args, true, primary))
      return nullptr;
    entry[TC::kAlphaArg1] = args[0];
    entry[TC::kAlphaArg2] = args[1];
    entry[TC::kAlphaArg0] = args[2];
    if (stages[i].usesConstantColor)
      combiners->constantColorStage = i;
  }
  // The entry after the last stage ends the chain, so stageStates needs room for count + 1 stages.
  combiners->stageStates[count][TC::kColorOp] = combiners->stageStates[count][TC::kAlphaOp] = kD3DTopDisable;
  return combiners.release();
}

// Drops the only references taken on these shaders. Pointers handed out earlier, including those
// kept in combiner objects, must not be used afterwards. Remembered failures go as well, so those
// words are tried again on the next request.
void ReleaseCombinerPixelShaders()
{
  for (int32_t count = 1; count <= kMaxShaderStages; ++count)
    for (bool primaryFromVertex : {false, true})
    {
      std::vector<CachedShader>& list = ShaderList(count, primaryFromVertex);
      for (CachedShader& entry : list)
        if (entry.shader != nullptr)
          entry.shader->Release();
      list.clear();
    }
}
