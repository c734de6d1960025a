#pragma once
// The state of one shader parse, shared by the scanner, the grammar's actions
// and the driver. Internal to the shader text reader.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderParser.h"

namespace GlazeKit
{
struct ShaderParseContext
{
  int32_t renderer = 0;
  ShaderErrors* errors = nullptr;
  ParserShader* shader = nullptr;
  std::vector<ParserState> states;
  // The pass being read.
  std::vector<std::unique_ptr<ParserPass>> passes;
  std::vector<ParserTextureStage> stages;
  std::unique_ptr<ParserProgram> vertexProgram;
  std::unique_ptr<ParserProgram> fragmentProgram;
  // The Program block and sub-program being read.
  std::unique_ptr<ParserProgram> program;
  ParserSubProgram subProgram;
  bool skipSubProgram = false;
  // Tags of one Tags block, before they join the state.
  TagMap pendingTags;
  ParserPass grabPass;
  ParserProperty property;
  ParserTextureStage stage;
  // The scanner.
  void* scanner = nullptr;
  // Every block the scanner holds, so a failure part-way through its set-up
  // leaks nothing.
  std::vector<void*> scannerBlocks;
  int32_t line = 1;
  bool atEnd = false;

  ParserState& Top() { return states.back(); }
  // A #LINE may set the counter to its largest value; it stays there.
  void NextLine()
  {
    if (line < INT32_MAX)
      ++line;
  }
};

// The scanner entry the grammar calls; values come back through value.
int ShaderScan(void* value, ShaderParseContext& context);
// Sets up and frees the scanner over a private copy of the text; false (with
// a parse error reported) when the scanner could not allocate.
bool ShaderScannerBegin(ShaderParseContext& context, const char* text, size_t length);
void ShaderScannerEnd(ShaderParseContext& context);
int ShaderGrammarParse(ShaderParseContext& context);

// What the scanner's fatal-error hook throws; caught before the parser runs.
struct ShaderScannerFailure
{
  const char* message;
};

// Throws ShaderScannerFailure.
[[noreturn]] void ShaderScannerFatal(const char* message);
// The scanner's blocks, tracked in its parse; Release frees whatever the
// scanner left.
void* AllocateScannerBlock(ShaderParseContext& context, size_t size);
void* ReallocateScannerBlock(ShaderParseContext& context, void* block, size_t size);
void FreeScannerBlock(ShaderParseContext& context, void* block);
void ReleaseScannerBlocks(ShaderParseContext& context);

float ScanFloat(const char* text, size_t length);
void ReportContextError(ShaderParseContext& context, const std::string& message, bool warning);
int32_t SaturateToInt(float value);
}
