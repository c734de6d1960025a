#pragma once
// The shader text reader: scans and parses one compiled shader text into
// plain records (ParserShader and its parts) and collects its messages in a
// ShaderErrors list. The records are what the shader builder works from.
//
// The text is outside data. The scanner works on a private copy ending in two
// zero bytes; every number that becomes an integer (LOD, indices, row counts,
// line numbers) saturates, matrix rows are clamped to 1-4, and the parser
// stack stops at 10000 entries ("Parse error: memory exhausted"). A scanner
// that cannot allocate reports a parse error; the process never ends here.
// One parse runs at a time (main thread); all state but the tag ids and the
// current shader name lives for one parse.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>
#include "External/glazekit/Library/ShaderErrors.h"
#include "External/glazekit/Library/ShaderTags.h"

namespace GlazeKit
{
struct ShaderParseContext;

// A literal (property -1) or a float property's value. Plain data: the parser
// keeps it in its value stack.
struct ParserFloatValue
{
  float value;
  int32_t property;
};

// Four components and a whole-vector property (-1 when none).
struct ParserVectorValue
{
  ParserFloatValue components[4];
  int32_t property;
};

ParserFloatValue MakeParserFloat(float value, int32_t property = -1);
ParserVectorValue MakeParserVector(float x, float y, float z, float w);

// Vertex channel per binding target (0-28), -1 for none.
struct ChannelBindings
{
  static constexpr int kTargetCount = 29;
  int32_t channelOfTarget[kTargetCount];
  uint32_t targetMask = 0;
  uint32_t channelMask = 0;

  ChannelBindings();
  void Bind(int32_t channel, int32_t target);
};

struct ParserTextureStage
{
  int32_t textureProperty = -1;
  int32_t matrixProperty = -1;
  uint32_t colorCombiner = 0x01010000u;
  uint32_t alphaCombiner = 0x01050004u;
  ParserVectorValue constantColor = MakeParserVector(0, 0, 0, 0);
  bool hasConstantColor = false;
};

struct ParserState
{
  std::string name;
  int32_t depthFunc = 4;
  int32_t alphaFunc = 0;
  ParserFloatValue alphaRef = MakeParserFloat(0);
  ParserFloatValue shininess = MakeParserFloat(0);
  int32_t cullMode = 2;
  bool depthWrite = true;
  bool lighting = false;
  bool alphaToMask = false;
  int32_t srcBlend = 1, dstBlend = 0, srcBlendAlpha = 1, dstBlendAlpha = 0;
  int32_t blendOp = 0, blendOpAlpha = 0;
  int32_t colorMask = 15;
  ParserVectorValue constantColor = MakeParserVector(0, 0, 0, 1);
  ParserVectorValue diffuse = MakeParserVector(0, 0, 0, 1);
  ParserVectorValue ambient = MakeParserVector(0, 0, 0, 1);
  ParserVectorValue specular = MakeParserVector(0, 0, 0, 1);
  ParserVectorValue emission = MakeParserVector(0, 0, 0, 1);
  bool separateSpecular = false;
  ParserFloatValue fogStart = MakeParserFloat(0);
  ParserFloatValue fogEnd = MakeParserFloat(0);
  ParserFloatValue fogDensity = MakeParserFloat(0);
  ParserVectorValue fogColor = MakeParserVector(0, 0, 0, 0);
  int32_t fogMode = -1;
  float offsetFactor = 0, offsetUnits = 0;
  int32_t colorMaterial = 0;
  ChannelBindings channels;
  TagMap tags;
  int32_t lod = 0;
};

struct ParserVectorParam
{
  std::string name;
  int32_t index;
  int32_t componentCount;
};

struct ParserMatrixParam
{
  std::string name;
  int32_t index;
  int32_t rows;
};

struct ParserTextureParam
{
  std::string name;
  int32_t index;
  int32_t dimension;
};

struct ParserConstantBuffer
{
  std::string name;
  int32_t size;
  std::vector<ParserVectorParam> vectorParams;
  std::vector<ParserMatrixParam> matrixParams;
};

struct ParserSubProgram
{
  std::string text;
  ChannelBindings channels;
  uint64_t keywords = 0;
  std::vector<ParserVectorParam> vectorParams;
  std::vector<ParserMatrixParam> matrixParams;
  std::vector<ParserTextureParam> textureParams;
  std::vector<ParserConstantBuffer> constantBuffers;
  std::vector<std::pair<std::string, int32_t>> bufferBindings;
};

typedef std::vector<ParserSubProgram> ParserProgram;

enum ParserPassKind : int32_t
{
  kParserPassNormal = 0,
  kParserPassUse = 1,
  kParserPassGrab = 2
};

struct ParserPass
{
  ParserPassKind kind = kParserPassNormal;
  // Normal pass.
  ParserState state;
  std::vector<ParserTextureStage> stages;
  std::unique_ptr<ParserProgram> vertexProgram;
  std::unique_ptr<ParserProgram> fragmentProgram;
  // UsePass: the reference text.
  std::string useName;
  // GrabPass.
  std::string grabName;
  std::string grabTarget;
  TagMap grabTags;
};

enum ParserPropertyKind : int32_t
{
  kParserPropColor = 0,
  kParserPropVector = 1,
  kParserPropFloat = 2,
  kParserPropRange = 3,
  kParserPropTexture = 4
};

struct ParserProperty
{
  std::string name;
  std::string description;
  ParserPropertyKind kind = kParserPropFloat;
  float values[4] = {0, 0, 0, 0};
  std::string matrixName;
  std::string defaultTexture;
  int32_t dimension = 5;
  int32_t texGen = 0;
};

struct ParserSubShader
{
  std::vector<std::unique_ptr<ParserPass>> passes;
  TagMap tags;
  int32_t lod = 0;
};

struct ParserShader
{
  std::vector<ParserProperty> properties;
  std::vector<std::unique_ptr<ParserSubShader>> subShaders;
  std::string name;
  std::string fallback;
  std::vector<std::pair<std::string, std::string>> dependencies;
  bool noFallback = false;
};

// Renderer kinds as the graphics device reports them.
enum ShaderRendererKind : int32_t
{
  kShaderRendererOpenGL = 0,
  kShaderRendererD3D9 = 1,
  kShaderRendererD3D11 = 2,
  kShaderRendererPS3 = 3,
  kShaderRendererNull = 4,
  kShaderRendererXbox360 = 6,
  kShaderRendererGLES11 = 7,
  kShaderRendererGLES20 = 8,
  kShaderRendererFlash = 9,
  kShaderRendererGLESDesktop = 10
};

// Parses one text; null on failure (the messages are in errors). A parse that
// only produced errors returns its records, which must not be built.
std::unique_ptr<ParserShader> ParseShaderText(const char* text, size_t length, int32_t renderer, ShaderErrors& errors);

// "Parse error: <message>" at the current line, as an error, into the list of
// the parse the context belongs to.
void ReportParseError(ShaderParseContext& context, const char* message);

// The name of the last `Shader "name"` this thread parsed; cleared when a
// parse starts. Lookups that may parse another shader restore it afterwards.
const std::string& GetCurrentShaderName();
void SetCurrentShaderName(const std::string& name);

class IntShader;
// Parses text and, when that gave no error, builds it. The parsed records
// (or null) go to outParsed for the caller to destroy; errors is cleared
// first. Warnings do not stop the build.
IntShader* ParseShader(const char* text, size_t length, std::unique_ptr<ParserShader>& outParsed,
                       ShaderErrors& errors, int32_t renderer);

// The word a sub-program's string must contain to be kept under a renderer;
// null when every sub-program is kept.
const char* GetRendererWord(int32_t renderer);

// Runs the scanner alone over a text (the general context's switches apply as
// in a parse) and returns the number of tokens; for measuring the scanner.
size_t CountShaderTokens(const char* text, size_t length);

// Tests replace the scanner's allocator to reach its out-of-memory paths;
// null restores the system heap.
typedef void* (*ShaderScannerAllocHook)(size_t size);
void SetShaderScannerAllocHook(ShaderScannerAllocHook hook);
}
