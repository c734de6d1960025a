#pragma once
// The shader builder: turns the parser's records into the run-time objects
// (IntShader, sub-shaders, passes, programs, texture stages) and its default
// property sheet. A sub-shader that names a shader or pass that cannot be
// found is dropped; a shader left with no sub-shader is destroyed and none
// is returned. Messages go to the shader's error list.
//
// UsePass and Fallback look other shaders up by name through the finder of
// IntShader.h, which may parse them on the spot; a shader that is being
// built is not found (its asset has no parsed form while it builds), so a
// cycle of fallbacks ends.

#include <cstdint>
#include <string>
#include <vector>
#include "External/glazekit/Library/ShaderParser.h"

namespace GlazeKit
{
class IntShader;
class Pass;
class Program;
class PropertySheet;
class SubProgram;
class SubShader;

IntShader* BuildShader(const ParserShader& parsed, ShaderErrors& errors);
// referencedShaders collects the instance ids of the shaders UsePass took passes from.
SubShader* BuildSubShader(const ParserSubShader& parsed, std::vector<int32_t>& referencedShaders, ShaderErrors& errors);
Pass* BuildPass(const ParserPass& parsed, ShaderErrors& errors);
Pass* BuildGrabPass(const ParserPass& parsed);
// Appends the passes a `UsePass "Shader/PASS"` reference names; false when
// it appended none.
bool UsePass(const std::string& reference, SubShader& subShader, std::vector<int32_t>& referencedShaders,
             ShaderErrors& errors);
Program* BuildProgram(const ParserProgram& parsed, ShaderErrors& errors);
SubProgram* BuildSubProgram(const ParserSubProgram& parsed, ShaderErrors& errors);
// One reference, the caller's.
PropertySheet* BuildPropertySheet(const std::vector<ParserProperty>& properties);
void BuildRenderState(const ParserState& parsed, Pass& pass);

// The fallback a shader keeps: none when it names the shader itself (with a warning).
std::string CheckFallbackName(const ParserShader& parsed, ShaderErrors& errors);
}
