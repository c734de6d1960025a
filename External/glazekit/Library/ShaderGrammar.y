/* The grammar of compiled shader text; its actions fill the parse's records. */
%require "3.7"
%define api.pure full
%define api.prefix {glz}
%expect 0
%parse-param {GlazeKit::ShaderParseContext& ctx}
%lex-param {GlazeKit::ShaderParseContext& ctx}

%code requires {
#include <cstdint>
#include <string>
#include "External/glazekit/Library/ShaderParserContext.h"
/* The value stack holds plain data only, so it may be moved when it grows. */
#define GLZSTYPE_IS_TRIVIAL 1
}

%code {
#include "External/glazekit/Library/ShaderGrammarActions.h"
#define YYINITDEPTH 200
#define YYMAXDEPTH 10000
static int glzlex(GLZSTYPE* value, GlazeKit::ShaderParseContext& ctx) { return GlazeKit::ShaderScan(value, ctx); }
static void glzerror(GlazeKit::ShaderParseContext& ctx, const char* message) { GlazeKit::ReportParseError(ctx, message); }
using namespace GlazeKit;
}

%union {
  std::string* str;
  float num;
  int32_t ival;
  uint32_t word;
  GlazeKit::ParserFloatValue fv;
  GlazeKit::ParserVectorValue vv;
}

/* Mid-rule actions that take a string clear its slot, so a failed parse frees it once. */
%destructor { delete $$; } <str>

%token <str> T_STRING T_IDENT T_PROPREF
%token <num> T_NUMBER
%token T_PROPERTIES T_RANGE T_BIND T_BINDCHANNELS T_TAGS T_LOD T_SHADER T_SUBSHADER T_CATEGORY
%token T_FALLBACK T_DEPENDENCY T_TRUE T_FALSE T_SEPARATESPECULAR T_OFFSET T_NAME T_ZWRITE T_ZTEST
%token T_ALPHATEST T_FOG T_COLORMASK T_ALPHATOMASK T_CULL T_MATERIAL T_AMBIENT T_DIFFUSE
%token T_SPECULAR T_EMISSION T_SHININESS T_BLEND T_BLENDOP T_COLORMATERIAL T_LIGHTING T_PASS
%token T_GRABPASS T_USEPASS T_PROGRAM T_SUBPROGRAM T_COLOR T_SETTEXTURE T_FLOAT T_VECTOR T_MATRIX
%token T_KEYWORDS T_CONSTBUFFER T_BINDCB T_COMBINE T_CONSTANTCOLOR T_ONE T_LERP T_DOT3 T_DOT3RGBA
%token T_DOUBLE T_QUAD T_TEXGEN T_LIGHTMAPMODE T_MODE T_DENSITY
%token <ival> T_CMPFUNC T_CULLMODE T_BLENDFACTOR T_BLENDOPERATION T_COLORMASKVALUE T_COLMATMODE
%token <ival> T_FOGMODE T_TEXDIM T_TEXGENMODE T_COMBSRC T_BINDTARGET

%type <fv> float_value
%type <vv> vector_value
%type <ival> switch blend_operation source operation modifier
%type <word> combiner

%%

shader
  : T_SHADER T_STRING { SetShaderName(ctx, $2); $2 = nullptr; } '{' properties_opt shader_items '}'
  ;

properties_opt
  : %empty
  | T_PROPERTIES '{' properties '}'
  ;

properties
  : %empty
  | properties property
  ;

property
  : property_head T_COLOR ')' '=' literal_vector { AddProperty(ctx, kParserPropColor); }
  | property_head T_VECTOR ')' '=' literal_vector { AddProperty(ctx, kParserPropVector); }
  | property_head T_FLOAT ')' '=' literal_vector { AddProperty(ctx, kParserPropVector); }
  | property_head T_FLOAT ')' '=' T_NUMBER { ctx.property.values[0] = $5; AddProperty(ctx, kParserPropFloat); }
  | property_head T_RANGE '(' T_NUMBER ',' T_NUMBER ')' ')' '=' T_NUMBER
      { SetRange(ctx, $10, $4, $6); AddProperty(ctx, kParserPropRange); }
  | property_head T_TEXDIM ')' '=' T_STRING { BeginTexture(ctx, $2, $5); $5 = nullptr; } texture_options_opt
      { AddProperty(ctx, kParserPropTexture); }
  ;

property_head
  : T_IDENT '(' T_STRING ',' { BeginProperty(ctx, $1, $3); }
  ;

literal_vector
  : '(' T_NUMBER ',' T_NUMBER ',' T_NUMBER ',' T_NUMBER ')' { SetPropertyVector(ctx, $2, $4, $6, $8); }
  | '(' T_NUMBER ',' T_NUMBER ',' T_NUMBER ')' { SetPropertyVector(ctx, $2, $4, $6, 1.0f); }
  ;

texture_options_opt
  : %empty
  | '{' texture_options '}'
  ;

texture_options
  : %empty
  | texture_options texture_option
  ;

texture_option
  : T_TEXGEN T_TEXGENMODE { ctx.property.texGen = $2; }
  | T_MATRIX T_PROPREF { ctx.property.matrixName = *$2; delete $2; }
  | T_LIGHTMAPMODE
  | T_TEXDIM
  ;

shader_items
  : %empty
  | shader_items shader_item
  ;

shader_item
  : subshader
  | category
  | fallback
  | dependency
  ;

category
  : T_CATEGORY '{' { PushState(ctx); } state_commands shader_items '}' { PopState(ctx); }
  ;

subshader
  : T_SUBSHADER '{' { BeginSubShader(ctx); } subshader_body '}' { EndSubShader(ctx); }
  ;

subshader_body
  : state_commands pass
  | subshader_body state_commands pass
  ;

pass
  : T_PASS '{' { BeginPass(ctx); } state_commands texture_stages '}' { EndPass(ctx); }
  | T_USEPASS T_STRING { AddUsePass(ctx, $2); }
  | T_GRABPASS '{' { ctx.grabPass = ParserPass(); ctx.grabPass.kind = kParserPassGrab; } grab_items '}'
      { AddGrabPass(ctx); }
  ;

grab_items
  : %empty
  | grab_items grab_item
  ;

grab_item
  : T_STRING { ctx.grabPass.grabTarget = *$1; delete $1; }
  | T_NAME T_STRING { ctx.grabPass.grabName = ToUpper(*$2); delete $2; }
  | T_TAGS '{' { ctx.pendingTags.clear(); } tags '}' { MergeTags(ctx.grabPass.grabTags, ctx.pendingTags); }
  ;

fallback
  : T_FALLBACK T_STRING { ctx.shader->fallback = *$2; delete $2; }
  | T_FALLBACK T_STRING ',' T_NUMBER { ctx.shader->fallback = *$2; delete $2; }
  | T_FALLBACK T_FALSE { ctx.shader->noFallback = true; }
  ;

dependency
  : T_DEPENDENCY T_STRING '=' T_STRING { AddDependency(ctx, $2, $4); }
  ;

state_commands
  : %empty
  | state_commands state_command
  ;

state_command
  : T_LOD T_NUMBER { ctx.Top().lod = SaturateToInt($2); }
  | T_NAME T_STRING { ctx.Top().name = ToUpper(*$2); delete $2; }
  | T_TAGS '{' { ctx.pendingTags.clear(); } tags '}' { MergeTags(ctx.Top().tags, ctx.pendingTags); }
  | T_BINDCHANNELS '{' bindings '}'
  | T_MATERIAL '{' material_items '}'
  | T_FOG '{' fog_items '}'
  | T_COLOR vector_value { ctx.Top().constantColor = $2; }
  | T_LIGHTING switch { ctx.Top().lighting = $2 != 0; }
  | T_SEPARATESPECULAR switch { ctx.Top().separateSpecular = $2 != 0; }
  | T_ALPHATOMASK switch { ctx.Top().alphaToMask = $2 != 0; }
  | T_ZWRITE switch { ctx.Top().depthWrite = $2 != 0; }
  | T_ZTEST T_CMPFUNC { ctx.Top().depthFunc = $2; }
  | T_ZTEST T_FALSE { ctx.Top().depthFunc = 0; }
  | T_ALPHATEST T_CMPFUNC float_value { ctx.Top().alphaFunc = $2; ctx.Top().alphaRef = $3; }
  | T_ALPHATEST T_FALSE { ctx.Top().alphaFunc = 0; }
  | T_CULL T_CULLMODE { ctx.Top().cullMode = $2; }
  | T_CULL T_FALSE { ctx.Top().cullMode = 0; }
  | T_BLEND T_BLENDFACTOR T_BLENDFACTOR { SetBlend(ctx, $2, $3, $2, $3); }
  | T_BLEND T_BLENDFACTOR T_BLENDFACTOR ',' T_BLENDFACTOR T_BLENDFACTOR { SetBlend(ctx, $2, $3, $5, $6); }
  | T_BLEND T_FALSE { SetBlend(ctx, 1, 0, 1, 0); }
  | T_BLENDOP blend_operation { ctx.Top().blendOp = $2; ctx.Top().blendOpAlpha = $2; }
  | T_BLENDOP blend_operation ',' blend_operation { ctx.Top().blendOp = $2; ctx.Top().blendOpAlpha = $4; }
  | T_COLORMASK T_COLORMASKVALUE { ctx.Top().colorMask = $2; }
  | T_COLORMATERIAL T_COLMATMODE { ctx.Top().colorMaterial = $2; }
  | T_OFFSET T_NUMBER ',' T_NUMBER { ctx.Top().offsetFactor = $2; ctx.Top().offsetUnits = $4; }
  | T_PROGRAM T_STRING '{' { ctx.program = std::make_unique<ParserProgram>(); } subprograms '}'
      { EndProgram(ctx, $2); }
  ;

blend_operation
  : T_BLENDOPERATION { $$ = $1; }
  ;

switch
  : T_TRUE { $$ = 1; }
  | T_FALSE { $$ = 0; }
  ;

tags
  : %empty
  | tags tag
  ;

tag
  : T_IDENT '=' T_IDENT { AddPendingTag(ctx, $1, $3); }
  | T_STRING '=' T_STRING { AddPendingTag(ctx, $1, $3); }
  ;

bindings
  : binding
  | bindings binding
  ;

binding
  : T_BIND T_STRING ',' T_BINDTARGET { AddChannelBinding(ctx, $2, $4); }
  ;

material_items
  : %empty
  | material_items material_item
  ;

material_item
  : T_AMBIENT vector_value { ctx.Top().ambient = $2; }
  | T_DIFFUSE vector_value { ctx.Top().diffuse = $2; }
  | T_SPECULAR vector_value { ctx.Top().specular = $2; }
  | T_EMISSION vector_value { ctx.Top().emission = $2; }
  | T_SHININESS float_value { ctx.Top().shininess = $2; }
  ;

fog_items
  : %empty
  | fog_items fog_item
  ;

fog_item
  : T_MODE T_FOGMODE { ctx.Top().fogMode = $2; }
  | T_COLOR vector_value { ctx.Top().fogColor = $2; }
  | T_DENSITY float_value { ctx.Top().fogDensity = $2; }
  | T_RANGE float_value ',' float_value { ctx.Top().fogStart = $2; ctx.Top().fogEnd = $4; }
  ;

float_value
  : T_NUMBER { $$ = MakeParserFloat($1); }
  | T_PROPREF { $$ = MakeParserFloat(0, PropertyID($1)); }
  ;

vector_value
  : '(' float_value ',' float_value ',' float_value ',' float_value ')' { $$ = MakeVector($2, $4, $6, $8); }
  | '(' float_value ',' float_value ',' float_value ')' { $$ = MakeVector($2, $4, $6, MakeParserFloat(1.0f)); }
  | T_PROPREF { $$ = MakeParserVector(0, 0, 0, 0); $$.property = PropertyID($1); }
  ;

texture_stages
  : %empty
  | texture_stages texture_stage
  ;

texture_stage
  : T_SETTEXTURE T_PROPREF { BeginStage(ctx, $2); $2 = nullptr; } stage_block_opt { ctx.stages.push_back(ctx.stage); }
  ;

stage_block_opt
  : %empty
  | '{' stage_items '}'
  ;

stage_items
  : %empty
  | stage_items stage_item
  ;

stage_item
  : T_CONSTANTCOLOR vector_value { ctx.stage.constantColor = $2; ctx.stage.hasConstantColor = true; }
  | T_COMBINE combiner { ctx.stage.colorCombiner = $2; ctx.stage.alphaCombiner = $2; }
  | T_COMBINE combiner ',' combiner { ctx.stage.colorCombiner = $2; ctx.stage.alphaCombiner = $4 | 0x00040004u; }
  | T_MATRIX T_PROPREF { ctx.stage.matrixProperty = PropertyID($2); }
  ;

combiner
  : source modifier { $$ = CombinerWord($2, $1, 0, 0); }
  | source operation source modifier { $$ = CombinerWord($4, $1, $2, $3); }
  | source '*' source modifier { $$ = CombinerWord($4, $1, 1, $3); }
  | source '*' source '+' source modifier { $$ = CombinerWord($6, $1, 0xA0 + $3, $5); }
  | source '*' source '+' '-' source modifier { $$ = CombinerWord($7, $1, 0xC0 + $3, $6); }
  | source '*' source '-' source modifier { $$ = CombinerWord($6, $1, 0xE0 + $3, $5); }
  ;

source
  : T_COMBSRC { $$ = $1; }
  | T_ONE '-' T_COMBSRC { $$ = $3 + 8; }
  ;

operation
  : '+' { $$ = 2; }
  | '+' '-' { $$ = 3; }
  | '-' { $$ = 4; }
  | T_DOT3 { $$ = 6; }
  | T_DOT3RGBA { $$ = 7; }
  | T_LERP '(' T_COMBSRC ')' { $$ = 0x80 + $3; }
  ;

modifier
  : %empty { $$ = 1; }
  | T_DOUBLE { $$ = 2; }
  | T_QUAD { $$ = 4; }
  ;

subprograms
  : %empty
  | subprograms subprogram
  ;

subprogram
  : T_SUBPROGRAM T_STRING '{' { BeginSubProgram(ctx, $2); $2 = nullptr; } subprogram_items '}' { EndSubProgram(ctx); }
  | T_SUBPROGRAM '{' { BeginSubProgram(ctx, nullptr); } subprogram_items '}' { EndSubProgram(ctx); }
  ;

subprogram_items
  : %empty
  | subprogram_items subprogram_item
  ;

subprogram_item
  : T_STRING { if (!ctx.skipSubProgram) ctx.subProgram.text = *$1; delete $1; }
  | T_BIND T_STRING T_BINDTARGET { BindSubProgramChannel(ctx, $2, $3); }
  | T_FLOAT T_NUMBER T_PROPREF { AddVectorParam(ctx, $3, $2, 1); }
  | T_VECTOR T_NUMBER T_PROPREF { AddVectorParam(ctx, $3, $2, 4); }
  | T_MATRIX T_NUMBER T_PROPREF { AddMatrixParam(ctx, $3, $2, 4.0f); }
  | T_MATRIX T_NUMBER T_PROPREF T_NUMBER { AddMatrixParam(ctx, $3, $2, $4); }
  | T_SETTEXTURE T_PROPREF T_TEXDIM { AddTextureParam(ctx, $2, nullptr, $3); }
  | T_SETTEXTURE T_NUMBER T_PROPREF T_TEXDIM { AddTextureParam(ctx, $3, &$2, $4); }
  | T_KEYWORDS '{' { if (!ctx.skipSubProgram) ctx.subProgram.keywords = 0; } keyword_names '}'
  | T_CONSTBUFFER T_STRING T_NUMBER { AddConstantBuffer(ctx, $2, $3); }
  | T_BINDCB T_STRING T_NUMBER { AddBufferBinding(ctx, $2, $3); }
  ;

keyword_names
  : %empty
  | keyword_names T_STRING { AddKeyword(ctx, $2); }
  ;

%%

namespace GlazeKit
{
int ShaderGrammarParse(ShaderParseContext& context)
{
  return glzparse(context);
}
}
