/*
 * Declares the steps that turn recognised shader constructs into records held in a
 * ShaderParseContext. Sub-shaders, passes and sub-programs are bracketed by a Begin and an End
 * call: calls in between fill the part being read, and End moves it to its parent. Properties work
 * the same way, with AddProperty as the closing step. Calls must follow the nesting of the text,
 * since they share one state stack and one slot per kind of part.
 */
#pragma once
// What the grammar's actions do with the parsed values. Internal to the
// shader text reader; the string arguments are owned by the action and freed.

#include <cstdint>
#include <string>
#include "External/glazekit/Library/ShaderParserContext.h"

namespace GlazeKit
{
std::string ToUpper(const std::string& text);
int32_t PropertyID(std::string* name);
ParserVectorValue MakeVector(ParserFloatValue x, ParserFloatValue y, ParserFloatValue z, ParserFloatValue w);
// Packs four values into bytes, scale highest; only the low eight bits of an argument survive.
uint32_t CombinerWord(int32_t scale, int32_t first, int32_t operation, int32_t second);

void SetShaderName(ShaderParseContext& ctx, std::string* name);
void BeginProperty(ShaderParseContext& ctx, std::string* name, std::string* description);
void SetPropertyVector(ShaderParseContext& ctx, float x, float y, float z, float w);
void SetRange(ShaderParseContext& ctx, float value, float minimum, float maximum);
void BeginTexture(ShaderParseContext& ctx, int32_t dimension, std::string* defaultName);
void AddProperty(ShaderParseContext& ctx, ParserPropertyKind kind);
void AddDependency(ShaderParseContext& ctx, std::string* key, std::string* shader);

void PushState(ShaderParseContext& ctx);
// Each PushState needs one matching PopState, or later settings land on the wrong level.
void PopState(ShaderParseContext& ctx);
void BeginSubShader(ShaderParseContext& ctx);
void EndSubShader(ShaderParseContext& ctx);
void BeginPass(ShaderParseContext& ctx);
void EndPass(ShaderParseContext& ctx);
void AddUsePass(ShaderParseContext& ctx, std::string* name);
void AddGrabPass(ShaderParseContext& ctx);

void AddPendingTag(ShaderParseContext& ctx, std::string* key, std::string* value);
// Keys already in target keep their values.
void MergeTags(TagMap& target, const TagMap& tags);
void AddChannelBinding(ShaderParseContext& ctx, std::string* channel, int32_t target);
void SetBlend(ShaderParseContext& ctx, int32_t src, int32_t dst, int32_t srcAlpha, int32_t dstAlpha);
void BeginStage(ShaderParseContext& ctx, std::string* texture);

// The type is vp or fp and picks the vertex or the fragment slot of the pass being read.
void EndProgram(ShaderParseContext& ctx, std::string* type);
void BeginSubProgram(ShaderParseContext& ctx, std::string* words);
void EndSubProgram(ShaderParseContext& ctx);
void BindSubProgramChannel(ShaderParseContext& ctx, std::string* channel, int32_t target);
void AddVectorParam(ShaderParseContext& ctx, std::string* name, float index, int32_t components);
void AddMatrixParam(ShaderParseContext& ctx, std::string* name, float index, float rows);
// A null index numbers the texture by how many the sub-program already holds.
void AddTextureParam(ShaderParseContext& ctx, std::string* name, const float* index, int32_t dimension);
void AddConstantBuffer(ShaderParseContext& ctx, std::string* name, float size);
void AddBufferBinding(ShaderParseContext& ctx, std::string* name, float index);
void AddKeyword(ShaderParseContext& ctx, std::string* name);
}
