// Reading compiled shader text: a generated text of about 1 MB (one shader
// with many sub-shaders of fixed-function and program passes) parsed whole,
// and scanned alone. The peer is RapidJSON parsing a JSON document of the
// same size and shape into its DOM. Each reports bytes per second.

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <string>
#include "External/glazekit/Library/ShaderParser.h"

namespace
{
// A lower bound, not an exact size: both generators append whole blocks until they have 1,048,576
// bytes, then add the closing text, so each document ends slightly above it and the two differ a
// little in length.
const size_t kTargetSize = 1 << 20;

std::string MakeShaderText()
{
  std::string text = "Shader \"Bench/Generated\" { Properties { _Color (\"Tint\", Color) = (1,1,1,1) "
                     "_MainTex (\"Base\", 2D) = \"white\" {} _Cutoff (\"Cutoff\", Range (0,1)) = 0.5 }\n";
  // The size ends the loop; i only gives each sub-shader its own LOD number. Each block closes all
  // the braces it opens, so the text is well formed wherever the loop stops, and only the outer
  // Shader brace is left for the return to close.
  for (int i = 0; text.size() < kTargetSize; ++i)
  {
    text += "SubShader { LOD " + std::to_string(i) + " Tags { \"Queue\" = \"Geometry\" \"RenderType\" = \"Opaque\" }\n"
            "  Pass { Name \"base\" Tags { \"LightMode\" = \"Vertex\" } Cull Back ZWrite On Blend SrcAlpha OneMinusSrcAlpha\n"
            "    AlphaTest Greater [_Cutoff] Lighting On Material { Diffuse [_Color] Ambient (0.2, 0.2, 0.2, 1) }\n"
            "    SetTexture [_MainTex] { constantColor [_Color] combine texture * primary Double, texture * constant } }\n"
            "  Pass { Program \"vp\" { SubProgram \"opengl \" { Keywords { \"SPOT\" } Bind \"vertex\" Vertex\n"
            "    Vector 4 [_Color] Matrix 0 [glstate_matrix_mvp] \"!!ARBvp1.0 PARAM c[8] = { program.local[0..7] }; END\" } } }\n"
            "}\n";
  }
  return text + "Fallback \"Diffuse\" }";
}

std::string MakeJson()
{
  std::string json = "{\"name\":\"Bench/Generated\",\"properties\":[{\"name\":\"_Color\",\"value\":[1,1,1,1]},"
                     "{\"name\":\"_MainTex\",\"texture\":\"white\"},{\"name\":\"_Cutoff\",\"range\":[0,1],\"value\":0.5}],"
                     "\"subShaders\":[";
  // Mirrors the shader loop block by block, one sub-shader object with two passes each time. A
  // change to the shader block needs the same change here, or the two parsers no longer read the
  // same shape.
  for (int i = 0; json.size() < kTargetSize; ++i)
  {
    // JSON allows no trailing comma, so the separator goes before every element but the first.
    if (i != 0)
      json += ",";
    json += "{\"lod\":" + std::to_string(i) + ",\"tags\":{\"Queue\":\"Geometry\",\"RenderType\":\"Opaque\"},\"passes\":["
            "{\"name\":\"base\",\"tags\":{\"LightMode\":\"Vertex\"},\"cull\":\"Back\",\"zwrite\":true,"
            "\"blend\":[\"SrcAlpha\",\"OneMinusSrcAlpha\"],\"alphaTest\":[\"Greater\",\"_Cutoff\"],\"lighting\":true,"
            "\"material\":{\"diffuse\":\"_Color\",\"ambient\":[0.2,0.2,0.2,1]},\"stages\":[{\"texture\":\"_MainTex\","
            "\"constantColor\":\"_Color\",\"combine\":[\"texture * primary Double\",\"texture * constant\"]}]},"
            "{\"programs\":{\"vp\":[{\"renderer\":\"opengl \",\"keywords\":[\"SPOT\"],\"bind\":[\"vertex\",\"Vertex\"],"
            "\"vectors\":[[4,\"_Color\"]],\"matrices\":[[0,\"glstate_matrix_mvp\"]],"
            "\"text\":\"!!ARBvp1.0 PARAM c[8] = { program.local[0..7] }; END\"}]}}]}";
  }
  return json + "],\"fallback\":\"Diffuse\"}";
}

void BM_ShaderTextParse(benchmark::State& state)
{
  // Built before the loop, so generating the megabyte of text is not timed.
  const std::string text = MakeShaderText();
  for (auto _ : state)
  {
    // A new error list for each parse, so nothing reported in one iteration carries into the next.
    GlazeKit::ShaderErrors errors;
    // The shader is owned by this iteration and freed at its end, so the time covers building the
    // parsed shader and destroying it.
    std::unique_ptr<GlazeKit::ParserShader> shader =
      GlazeKit::ParseShaderText(text.data(), text.size(), GlazeKit::kShaderRendererOpenGL, errors);
    if (shader == nullptr)
      state.SkipWithError("the generated text did not parse");
    benchmark::DoNotOptimize(shader.get());
  }
  // Uses the real length of the text rather than kTargetSize, which keeps the rate right despite
  // the overshoot.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ShaderTextParse)->Unit(benchmark::kMillisecond);

void BM_ShaderTextScanOnly(benchmark::State& state)
{
  const std::string text = MakeShaderText();
  // Only the token count comes back, with no parsed shader. Set against the full parse of the same
  // text, this shows how much of that time goes into scanning.
  for (auto _ : state)
    benchmark::DoNotOptimize(GlazeKit::CountShaderTokens(text.data(), text.size()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ShaderTextScanOnly)->Unit(benchmark::kMillisecond);

void BM_RapidJsonParse(benchmark::State& state)
{
  const std::string json = MakeJson();
  for (auto _ : state)
  {
    // The document is local to the iteration, so its allocator starts empty and freeing the DOM is
    // timed, as freeing the shader is in BM_ShaderTextParse.
    rapidjson::Document document;
    // This form of Parse leaves the input unmodified, unlike in-situ parsing, so the same string
    // can be read again in every iteration.
    document.Parse(json.data(), json.size());
    if (document.HasParseError())
      state.SkipWithError("the generated JSON did not parse");
    benchmark::DoNotOptimize(document.IsObject());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(json.size()));
}
BENCHMARK(BM_RapidJsonParse)->Unit(benchmark::kMillisecond);
}
