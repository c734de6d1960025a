/*
 * Drives one parse and carries out the grammar's actions. ParseShaderText sets up a context with a
 * root state, starts the scanner and runs the grammar, whose actions hand finished parts upwards:
 * sub-programs to a program, programs and stages to a pass, passes to a sub-shader, sub-shaders to
 * the result. Render state sits on a stack, so nested blocks inherit outer settings and drop their
 * own on leaving. Tag ids come from one locked table that outlives the parses.
 */
#include "External/glazekit/Library/ShaderParser.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include "External/glazekit/Library/FastPropertyName.h"
#include "External/glazekit/Library/ShaderGrammarActions.h"
#include "External/glazekit/Library/ShaderParserContext.h"
#include "ShaderGrammar.hpp"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Threads/Mutex.h"

namespace GlazeKit
{
namespace
{
// Per thread: parses on different threads each see their own last name.
std::string& CurrentShaderName()
{
  thread_local std::string value;
  return value;
}
// Blocks it returns are released with std::free, so a hook must hand out malloc memory or null.
ShaderScannerAllocHook gAllocHook = nullptr;

// An id is the text's index in names, and ids maps a text back to it. Both grow together under the
// lock and nothing is removed, so an id stays valid for the life of the process.
struct TagTable
{
  // Folds only A to Z, so Queue and QUEUE are one key whatever the locale.
  struct CaseInsensitiveLess
  {
    bool operator()(const std::string& a, const std::string& b) const
    {
      return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        unsigned char lx = static_cast<unsigned char>(x), ly = static_cast<unsigned char>(y);
        if (lx >= 'A' && lx <= 'Z') lx = static_cast<unsigned char>(lx + 32);
        if (ly >= 'A' && ly <= 'Z') ly = static_cast<unsigned char>(ly + 32);
        return lx < ly;
      });
    }
  };
  // Parses run on the loading thread and the main thread.
  Mutex lock;
  std::map<std::string, int32_t, CaseInsensitiveLess> ids;
  // A deque: GetTagName hands out pointers into the texts, which must not
  // move when later tags are added.
  std::deque<std::string> names;
};

TagTable& GetTagTable()
{
  static TagTable table;
  return table;
}

// Vertex channels that BindChannels names, as the mesh numbers them.
int32_t ChannelFromName(const std::string& name)
{
  // The position in this list is the channel number. Entries must stay lower case, because only
  // the searched name is folded; the length test keeps texcoord from matching texcoord1.
  static const char* const kChannels[] = {"vertex", "normal", "color", "texcoord", "texcoord1", "tangent"};
  for (int32_t i = 0; i < 6; ++i)
    if (name.size() == std::strlen(kChannels[i]) &&
        std::equal(name.begin(), name.end(), kChannels[i], [](char a, char b) {
          return (a >= 'A' && a <= 'Z' ? char(a + 32) : a) == b;
        }))
      return i;
  return -1;
}

// Targets 13 to 28 take any channel. Below 13 the channel decides: normal (1) fits only target 3,
// while 3, 4 and 5 may use any of 4 to 12.
bool IsValidBinding(int32_t channel, int32_t target)
{
  if (target >= 13 && target <= 28)
    return true;
  switch (channel)
  {
    case 0: return target == 1;
    case 1: return target == 3;
    case 2: return target == 2;
    case 3: case 4: case 5: return target >= 4 && target <= 12;
    default: return false;
  }
}

// Empties and deletes the heap string, so the caller's pointer is dead afterwards. The actions
// call it before any early return, so skipped input does not leak.
std::string Take(std::string* text)
{
  std::string result = std::move(*text);
  delete text;
  return result;
}

// The constant buffer that Float, Vector and Matrix items go into, if any.
ParserConstantBuffer* CurrentBuffer(ShaderParseContext& ctx)
{
  // This is the buffer added last. No call closes one, so after a first AddConstantBuffer these
  // parameters stay out of the sub-program's own lists until it is reset. The pointer may die when
  // another buffer is pushed.
  return ctx.subProgram.constantBuffers.empty() ? nullptr : &ctx.subProgram.constantBuffers.back();
}
}

ParserFloatValue MakeParserFloat(float value, int32_t property) { return ParserFloatValue{value, property}; }

ParserVectorValue MakeParserVector(float x, float y, float z, float w)
{
  return ParserVectorValue{{MakeParserFloat(x), MakeParserFloat(y), MakeParserFloat(z), MakeParserFloat(w)}, -1};
}

ChannelBindings::ChannelBindings()
{
  // Zero would mean the vertex channel, so empty slots need -1.
  std::fill(std::begin(channelOfTarget), std::end(channelOfTarget), -1);
}

void ChannelBindings::Bind(int32_t channel, int32_t target)
{
  // Out-of-range input is dropped without a message, including the -1 that ChannelFromName gives
  // for an unknown name. The limits also keep both shifts inside 32 bits.
  if (target < 0 || target >= kTargetCount || channel < 0 || channel >= 32)
    return;
  channelOfTarget[target] = channel;
  targetMask |= 1u << target;
  channelMask |= 1u << channel;
}

// Converting a float outside the int32_t range is undefined in C++, so the limits are tested
// before the cast, which drops the fraction: -2.9 gives -2. NaN needs its own test because it
// fails both comparisons.
int32_t SaturateToInt(float value)
{
  if (std::isnan(value))
    return 0;
  // The constant rounds to 2147483648 as a float, so the largest value that reaches the cast is
  // 2147483520.
  if (value >= 2147483647.0f)
    return std::numeric_limits<int32_t>::max();
  if (value <= -2147483648.0f)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// Reads a decimal number with a dot in any locale. For -2.5 the sign is stripped, 2.5 is read and
// then negated. Text without a number gives 0, and the fixed format stops at an exponent, so 1e5
// reads as 1.
float ScanFloat(const char* text, size_t length)
{
  float value = 0;
  const char* begin = text;
  const char* end = text + length;
  bool negative = begin != end && *begin == '-';
  if (negative)
    ++begin;
  std::from_chars_result result = std::from_chars(begin, end, value, std::chars_format::fixed);
  if (result.ec == std::errc::result_out_of_range)
    value = std::numeric_limits<float>::infinity();
  return negative ? -value : value;
}

void ReportContextError(ShaderParseContext& context, const std::string& message, bool warning)
{
  if (context.errors != nullptr)
    context.errors->AddError(message.c_str(), context.line, warning);
}

void ReportParseError(ShaderParseContext& context, const char* message)
{
  ReportContextError(context, std::string("Parse error: ") + message, false);
}

const std::string& GetCurrentShaderName() { return CurrentShaderName(); }
void SetCurrentShaderName(const std::string& name) { CurrentShaderName() = name; }

int32_t GetTagID(const std::string& text)
{
  TagTable& table = GetTagTable();
  // Search and insertion share one lock, otherwise two threads could both miss a text and give it
  // different ids. The first spelling seen is the one GetTagName returns.
  Mutex::AutoLock lock(table.lock);
  auto found = table.ids.find(text);
  if (found != table.ids.end())
    return found->second;
  int32_t id = static_cast<int32_t>(table.names.size());
  table.ids.emplace(text, id);
  table.names.push_back(text);
  return id;
}

const char* GetTagName(int32_t id)
{
  TagTable& table = GetTagTable();
  Mutex::AutoLock lock(table.lock);
  if (id < 0 || size_t(id) >= table.names.size())
    return "<unknown tag>";
  return table.names[size_t(id)].c_str();
}

const char* GetRendererWord(int32_t renderer)
{
  switch (renderer)
  {
    case kShaderRendererOpenGL: return "opengl";
    case kShaderRendererD3D9: return "d3d9";
    case kShaderRendererD3D11: return "d3d11";
    case kShaderRendererPS3: return "ps3";
    case kShaderRendererXbox360: return "xbox360";
    // The trailing space matters because words are searched for as substrings: without it, gles
    // would also match glesdesktop.
    case kShaderRendererGLES20: return "gles ";
    case kShaderRendererFlash: return "flash";
    case kShaderRendererGLESDesktop: return "glesdesktop ";
    default: return nullptr;
  }
}

void SetShaderScannerAllocHook(ShaderScannerAllocHook hook) { gAllocHook = hook; }

void* AllocateScannerBlock(ShaderParseContext& context, size_t size)
{
  void* block = gAllocHook != nullptr ? gAllocHook(size) : std::malloc(size);
  if (block != nullptr)
    context.scannerBlocks.push_back(block);
  return block;
}

// On failure the old block stays valid and tracked, so ReleaseScannerBlocks still frees it. While
// a hook is installed every call fails.
void* ReallocateScannerBlock(ShaderParseContext& context, void* block, size_t size)
{
  if (gAllocHook != nullptr)
    return nullptr;
  void* moved = std::realloc(block, size);
  if (moved != nullptr)
    std::replace(context.scannerBlocks.begin(), context.scannerBlocks.end(), block, moved);
  return moved;
}

void FreeScannerBlock(ShaderParseContext& context, void* block)
{
  if (block == nullptr)
    return;
  // Untracked before freeing, so ReleaseScannerBlocks cannot free it a second time.
  auto found = std::find(context.scannerBlocks.begin(), context.scannerBlocks.end(), block);
  if (found != context.scannerBlocks.end())
    context.scannerBlocks.erase(found);
  std::free(block);
}

void ReleaseScannerBlocks(ShaderParseContext& context)
{
  for (void* block : context.scannerBlocks)
    std::free(block);
  context.scannerBlocks.clear();
}

[[noreturn]] void ShaderScannerFatal(const char* message)
{
  // Only the pointer is kept, so the text must outlive the throw; a string literal does.
  throw ShaderScannerFailure{message};
}

std::unique_ptr<ParserShader> ParseShaderText(const char* text, size_t length, int32_t renderer, ShaderErrors& errors)
{
  ShaderParseContext context;
  context.renderer = renderer;
  // The root state is the base that sub-shaders copy. Its fog fields name properties instead of
  // literals, so a shader that sets no fog inherits those references.
  ParserState root;
  root.fogColor = MakeParserVector(0, 0, 0, 0);
  root.fogColor.property = FastPropertyName("brimo_FogColor").index;
  root.fogStart = MakeParserFloat(0, FastPropertyName("brimo_FogStart").index);
  root.fogEnd = MakeParserFloat(0, FastPropertyName("brimo_FogEnd").index);
  root.fogDensity = MakeParserFloat(0, FastPropertyName("brimo_FogDensity").index);
  context.states.push_back(std::move(root));

  context.errors = &errors;
  CurrentShaderName().clear();
  auto shader = std::make_unique<ParserShader>();
  context.shader = shader.get();
  // The grammar runs only if the scanner started. Null text is read as empty, with the length
  // forced to 0.
  bool ok = ShaderScannerBegin(context, text != nullptr ? text : "", text != nullptr ? length : 0) &&
            ShaderGrammarParse(context) == 0;

  ShaderScannerEnd(context);
  context.errors = nullptr;
  context.shader = nullptr;
  context.states.clear();
  if (!ok)
    return nullptr;
  return shader;
}

size_t CountShaderTokens(const char* text, size_t length)
{
  ShaderParseContext context;
  ShaderErrors errors;
  context.errors = &errors;
  size_t count = 0;
  if (ShaderScannerBegin(context, text, length))
  {
    GLZSTYPE value;
    for (int token = ShaderScan(&value, context); token != 0; token = ShaderScan(&value, context))
    {
      // No grammar action takes ownership of string values here, so they must be deleted for these
      // three tokens.
      if (token == T_STRING || token == T_IDENT || token == T_PROPREF)
        delete value.str;
      ++count;
    }
  }
  ShaderScannerEnd(context);
  return count;
}

// Grammar actions.

std::string ToUpper(const std::string& text)
{
  std::string result = text;
  for (char& c : result)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 32);
  return result;
}

int32_t PropertyID(std::string* name)
{
  std::string text = Take(name);
  return FastPropertyName(text.c_str()).index;
}

ParserVectorValue MakeVector(ParserFloatValue x, ParserFloatValue y, ParserFloatValue z, ParserFloatValue w)
{
  return ParserVectorValue{{x, y, z, w}, -1};
}

uint32_t CombinerWord(int32_t scale, int32_t first, int32_t operation, int32_t second)
{
  // Scale 1, first 5, operation 0 and second 4 give 0x01050004, the stage's default alpha
  // combiner. The masks keep a negative value in its own byte: -1 becomes 0xFF.
  return (uint32_t(scale & 0xFF) << 24) | (uint32_t(first & 0xFF) << 16) | (uint32_t(operation & 0xFF) << 8) |
         uint32_t(second & 0xFF);
}

void SetShaderName(ShaderParseContext& ctx, std::string* name)
{
  ctx.shader->name = Take(name);
  CurrentShaderName() = ctx.shader->name;
}

void BeginProperty(ShaderParseContext& ctx, std::string* name, std::string* description)
{
  // Starts from defaults, so this must precede the calls that set values, a range or a texture;
  // whatever they stored earlier is lost.
  ctx.property = ParserProperty();
  ctx.property.name = Take(name);
  ctx.property.description = Take(description);
}

void SetPropertyVector(ShaderParseContext& ctx, float x, float y, float z, float w)
{
  float* v = ctx.property.values;
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

void SetRange(ShaderParseContext& ctx, float value, float minimum, float maximum)
{
  SetPropertyVector(ctx, value, minimum, maximum, 0);
}

void BeginTexture(ShaderParseContext& ctx, int32_t dimension, std::string* defaultName)
{
  ctx.property.dimension = dimension;
  ctx.property.defaultTexture = Take(defaultName);
}

void AddProperty(ShaderParseContext& ctx, ParserPropertyKind kind)
{
  ctx.property.kind = kind;
  ctx.shader->properties.push_back(std::move(ctx.property));
  ctx.property = ParserProperty();
}

void AddDependency(ShaderParseContext& ctx, std::string* key, std::string* shader)
{
  std::string k = Take(key);
  ctx.shader->dependencies.emplace_back(std::move(k), Take(shader));
}

// The copy gives the new level all outer settings; changes to it vanish at PopState. The stack
// must already hold the root, because Top reads its last element.
void PushState(ShaderParseContext& ctx)
{
  ParserState copy = ctx.Top();
  ctx.states.push_back(std::move(copy));
}

void PopState(ShaderParseContext& ctx)
{
  // The root is kept even on surplus pops, so Top stays valid.
  if (ctx.states.size() > 1)
    ctx.states.pop_back();
}

void BeginSubShader(ShaderParseContext& ctx)
{
  PushState(ctx);
  ctx.passes.clear();
}

void EndSubShader(ShaderParseContext& ctx)
{
  auto subShader = std::make_unique<ParserSubShader>();
  subShader->passes = std::move(ctx.passes);
  ctx.passes.clear();
  // Read before PopState, which discards this level's tags and lod.
  subShader->tags = ctx.Top().tags;
  subShader->lod = ctx.Top().lod;
  ctx.shader->subShaders.push_back(std::move(subShader));
  PopState(ctx);
}

void BeginPass(ShaderParseContext& ctx)
{
  PushState(ctx);
  // Clears what an earlier pass may have left, so its programs and stages cannot end up in this
  // one.
  ctx.vertexProgram.reset();
  ctx.fragmentProgram.reset();
  ctx.stages.clear();
}

void EndPass(ShaderParseContext& ctx)
{
  auto pass = std::make_unique<ParserPass>();
  pass->kind = kParserPassNormal;
  pass->state = ctx.Top();
  pass->stages = std::move(ctx.stages);
  ctx.stages.clear();
  pass->vertexProgram = std::move(ctx.vertexProgram);
  pass->fragmentProgram = std::move(ctx.fragmentProgram);
  ctx.passes.push_back(std::move(pass));
  PopState(ctx);
}

void AddUsePass(ShaderParseContext& ctx, std::string* name)
{
  auto pass = std::make_unique<ParserPass>();
  pass->kind = kParserPassUse;
  pass->useName = Take(name);
  ctx.passes.push_back(std::move(pass));
}

void AddGrabPass(ShaderParseContext& ctx)
{
  auto pass = std::make_unique<ParserPass>(std::move(ctx.grabPass));
  ctx.grabPass = ParserPass();
  ctx.passes.push_back(std::move(pass));
}

void AddPendingTag(ShaderParseContext& ctx, std::string* key, std::string* value)
{
  int32_t keyID = GetTagID(Take(key));
  // Assignment lets the last duplicate in a block win, whereas MergeTags keeps the value already
  // there. Keys are compared by id, so case does not matter.
  ctx.pendingTags[keyID] = GetTagID(Take(value));
}

void MergeTags(TagMap& target, const TagMap& tags)
{
  for (const auto& tag : tags)
    target.insert(tag);
}

void AddChannelBinding(ShaderParseContext& ctx, std::string* channelName, int32_t target)
{
  int32_t channel = ChannelFromName(Take(channelName));
  // An unknown name for target 13 or above is ignored silently; for a lower target it falls
  // through and is reported as channel -1.
  if (channel < 0 && target >= 13)
    return;
  if (!IsValidBinding(channel, target))
  {
    char message[64];
    std::snprintf(message, sizeof(message), "Invalid channel binding (%d to %d)", channel, target);
    if (ctx.errors != nullptr)
      ctx.errors->AddError(message, 0, false);
    return;
  }
  ctx.Top().channels.Bind(channel, target);
}

void SetBlend(ShaderParseContext& ctx, int32_t src, int32_t dst, int32_t srcAlpha, int32_t dstAlpha)
{
  ParserState& state = ctx.Top();
  state.srcBlend = src;
  state.dstBlend = dst;
  state.srcBlendAlpha = srcAlpha;
  state.dstBlendAlpha = dstAlpha;
}

void BeginStage(ShaderParseContext& ctx, std::string* texture)
{
  ctx.stage = ParserTextureStage();
  ctx.stage.textureProperty = PropertyID(texture);
}

void EndProgram(ShaderParseContext& ctx, std::string* typeText)
{
  std::string type = Take(typeText);
  std::unique_ptr<ParserProgram>* slot = nullptr;
  if (type == "vp")
    slot = &ctx.vertexProgram;
  else if (type == "fp")
    slot = &ctx.fragmentProgram;
  if (slot == nullptr)
  {
    ReportContextError(ctx, "Shader program had errors", false);
    ctx.program.reset();
    return;
  }
  // A duplicate is reported, yet the later program still replaces the earlier one.
  if (*slot != nullptr)
    ReportContextError(ctx, "Shader program of type '" + type + "' already exists", false);
  *slot = std::move(ctx.program);
}

void BeginSubProgram(ShaderParseContext& ctx, std::string* words)
{
  ctx.subProgram = ParserSubProgram();
  ctx.skipSubProgram = false;
  if (words == nullptr)
    return;
  std::string text = Take(words);
  const char* word = GetRendererWord(ctx.renderer);
  // Under kShaderRendererD3D9 a sub-program whose words lack d3d9 is skipped. While skipped, the
  // Add calls still free their strings but store nothing.
  ctx.skipSubProgram = word != nullptr && text.find(word) == std::string::npos;
}

void EndSubProgram(ShaderParseContext& ctx)
{
  // Stored only while a program is being collected; either way the slot is reset so nothing
  // carries over into the next sub-program.
  if (!ctx.skipSubProgram && ctx.program != nullptr)
    ctx.program->push_back(std::move(ctx.subProgram));
  ctx.subProgram = ParserSubProgram();
  ctx.skipSubProgram = false;
}

void BindSubProgramChannel(ShaderParseContext& ctx, std::string* channelName, int32_t target)
{
  int32_t channel = ChannelFromName(Take(channelName));
  // Unlike AddChannelBinding, this makes no IsValidBinding check and gives no message.
  if (!ctx.skipSubProgram)
    ctx.subProgram.channels.Bind(channel, target);
}

void AddVectorParam(ShaderParseContext& ctx, std::string* name, float index, int32_t components)
{
  std::string text = Take(name);
  if (ctx.skipSubProgram)
    return;
  ParserVectorParam param{std::move(text), SaturateToInt(index), components};
  if (ParserConstantBuffer* buffer = CurrentBuffer(ctx))
    buffer->vectorParams.push_back(std::move(param));
  else
    ctx.subProgram.vectorParams.push_back(std::move(param));
}

void AddMatrixParam(ShaderParseContext& ctx, std::string* name, float index, float rows)
{
  std::string text = Take(name);
  if (ctx.skipSubProgram)
    return;
  // A row count of 0 becomes 1, and 7 becomes 4.
  ParserMatrixParam param{std::move(text), SaturateToInt(index), std::clamp(SaturateToInt(rows), 1, 4)};
  if (ParserConstantBuffer* buffer = CurrentBuffer(ctx))
    buffer->matrixParams.push_back(std::move(param));
  else
    ctx.subProgram.matrixParams.push_back(std::move(param));
}

void AddTextureParam(ShaderParseContext& ctx, std::string* name, const float* index, int32_t dimension)
{
  std::string text = Take(name);
  if (ctx.skipSubProgram)
    return;
  // With two textures stored, one without an index gets 2, whatever explicit indices those two
  // have.
  int32_t at = index != nullptr ? SaturateToInt(*index)
                                : static_cast<int32_t>(std::min<size_t>(ctx.subProgram.textureParams.size(), INT32_MAX));
  ctx.subProgram.textureParams.push_back(ParserTextureParam{std::move(text), at, dimension});
}

void AddConstantBuffer(ShaderParseContext& ctx, std::string* name, float size)
{
  std::string text = Take(name);
  if (ctx.skipSubProgram)
    return;
  ParserConstantBuffer buffer;
  buffer.name = std::move(text);
  buffer.size = SaturateToInt(size);
  ctx.subProgram.constantBuffers.push_back(std::move(buffer));
}

void AddBufferBinding(ShaderParseContext& ctx, std::string* name, float index)
{
  std::string text = Take(name);
  if (!ctx.skipSubProgram)
    ctx.subProgram.bufferBindings.emplace_back(std::move(text), SaturateToInt(index));
}

void AddKeyword(ShaderParseContext& ctx, std::string* name)
{
  std::string text = Take(name);
  // Each keyword is merged into the mask, so repeating a name leaves it unchanged.
  if (!ctx.skipSubProgram)
    ctx.subProgram.keywords |= ShaderKeywordBit(ShaderKeywordFromName(text));
}
}
