/*
 * Holds a compile-time table with one row per built-in shader, plus the enums and bit flags its
 * rows are written in. A row is read from its family outwards: the family decides what variant
 * means and whether features matter, so neither number says anything alone. Everything is inline
 * constexpr, so several source files can include the header and share one table that needs no
 * start-up code. The names and ids here have the same form as the index lines that
 * ReadBuiltinShaderFolder parses, so its limits on them apply to new rows.
 */
#pragma once
// The built-in shaders the shader tool writes: resource name and local id
// in the built-in resources file, the shader's own name (the one the name
// mapper finds), and how the tool makes it. The standard families take the
// names the mapper's legacy table leads to; the terrain shaders the names
// the terrain asks for; the render loops' hidden shaders the names the
// loops look up; the rest are ours.

#include <cstdint>

// Only the surface, vertex-lit and particle rows set feature bits; the other families are
// described by family and variant alone.
enum BuiltinShaderFamily : int32_t
{
  kFamilySurface,       // lit per pixel (forward, pre-pass, shadows) and per vertex
  // Rows of this family all set kSpecular and none sets kNormalMap, not even "Reflective/Bumped
  // VertexLit".
  kFamilyVertexLit,     // lit per vertex only, casting and collecting shadows
  // The variant runs from 0 to 7 and is not the local id minus 200: id 204 is not used, so
  // "Particles/Multiply" has id 205 but variant 4.
  kFamilyParticle,      // vertex colour and texture; variant is the blend mode
  kFamilyGUI,           // variant: kGuiClip, kGuiText, kGuiTexture, kGuiBlit
  kFamilyFont,
  // Serves "FX/Flare" only; "Hidden/Internal-Flare" is a separate row under kFamilyInternal with
  // kInternalFlare.
  kFamilyFlare,
  kFamilySkyFaces,      // six passes, one texture per face
  kFamilySkyCube,
  kFamilySoftEdge,      // cutout core, blended rim, unlit
  kFamilyGrass,         // variant 1: billboards
  kFamilyDetailLit,
  kFamilyTreeBillboard,
  kFamilyInternal       // the render loops' hidden shaders; variant: BuiltinInternalShader
};

// Each value is used by exactly one row. The order here is not that of the local ids:
// kInternalBlurRotated comes second but has id 67, after kInternalBlitCopy with 66.
enum BuiltinInternalShader : int32_t
{
  kInternalBlur,
  kInternalBlurRotated,
  kInternalDepth,
  kInternalDepthNormals,
  kInternalPrePassLighting,
  kInternalCollectShadows,
  kInternalCombineDepthNormals,
  kInternalBlitCopy,
  kInternalFlare,
  kInternalHalo
};

// These values overlap those of BuiltinInternalShader, for example kGuiText and
// kInternalBlurRotated are both 1, so check the family before comparing a variant.
enum BuiltinGuiMode : int32_t
{
  kGuiClip,
  kGuiText,
  kGuiTexture,
  kGuiBlit
};

// Features of the surface families.
enum BuiltinShaderFeature : uint32_t
{
  // One bit each, so a row can join several with |; a new feature needs a bit of its own.
  kNormalMap = 1u << 0,
  kSpecular = 1u << 1,
  kEmission = 1u << 2,
  kReflection = 1u << 3,
  // Blending and alpha testing are alternatives in the table: no row sets both, though both groups
  // have shader names under "Transparent/".
  kAlphaBlend = 1u << 4,
  kAlphaTest = 1u << 5,
  // Rows set this only together with kNormalMap, through kPar or kParSpec.
  kParallax = 1u << 6,
  kDetail = 1u << 7,
  kDecal = 1u << 8,
  kSplat = 1u << 9,
  // An addition to kSplat, not a replacement: the add pass sets both bits, the first pass kSplat
  // alone.
  kSplatAdd = 1u << 10,
  // Set only by "Reflective/Bumped Unlit"; the soft-edge shader is unlit through its family and
  // has no feature bits.
  kUnlit = 1u << 11,
  // Used by the particle family, on variants 0 and 3, not by the surface families.
  kParticleTint = 1u << 12
};

// Rows fill this by position. features and variant are neighbouring integers, so swapping the
// fields, or two values in a row, would still compile and silently change the shader. The text
// pointers refer to string literals and own nothing.
struct BuiltinShaderEntry
{
  // May hold spaces and forward slashes for subfolders, but no tab, which separates the fields of
  // an index line, and no path that leaves the folder.
  const char* resourceName;
  // Must be positive, as the index reader refuses anything else, and is unique within the table.
  int32_t localId;
  // Cannot be derived from the resource name: "Alpha-Diffuse.shader" holds "Transparent/Diffuse",
  // and the terrain detail shader is spelled "Vertexlit" here but "VertexLit" in its file name.
  const char* shaderName;
  BuiltinShaderFamily family;
  uint32_t features;
  // 0 is a real choice where the family has variants, such as kGuiClip or kInternalBlur; elsewhere
  // it is just the filler.
  int32_t variant;
  // Rises with the features in the standard surface rows: Diffuse has 200, Bumped Diffuse and
  // Specular 300, Bumped Specular 400, Parallax Diffuse 500 and Parallax Specular 600.
  int32_t lod;
};

// Shorthands for the feature sets that recur in the rows, to be joined with further bits by |.
inline constexpr uint32_t kBump = kNormalMap;
inline constexpr uint32_t kSpec = kSpecular;
inline constexpr uint32_t kBumpSpec = kNormalMap | kSpecular;
// Already includes the normal map, so a parallax row does not add kBump.
inline constexpr uint32_t kPar = kNormalMap | kParallax;
inline constexpr uint32_t kParSpec = kNormalMap | kParallax | kSpecular;

// Rows are grouped by kind and not sorted by local id, so a lookup by id has to scan. As an
// example, "Illumin-ParallaxSpec.shader" joins kParSpec (1 + 64 + 2 = 67) with kEmission (4) to
// give features 71.
inline constexpr BuiltinShaderEntry kBuiltinShaders[] = {
  {"Normal-VertexLit.shader", 6, "VertexLit", kFamilyVertexLit, kSpec, 0, 100},
  {"Normal-DiffuseFast.shader", 1, "Legacy Shaders/Diffuse Fast", kFamilySurface, 0, 0, 150},
  {"Normal-Diffuse.shader", 7, "Diffuse", kFamilySurface, 0, 0, 200},
  {"Normal-Bumped.shader", 2, "Bumped Diffuse", kFamilySurface, kBump, 0, 300},
  {"Normal-Glossy.shader", 3, "Specular", kFamilySurface, kSpec, 0, 300},
  {"Normal-BumpSpec.shader", 4, "Bumped Specular", kFamilySurface, kBumpSpec, 0, 400},
  {"Normal-DiffuseDetail.shader", 5, "Diffuse Detail", kFamilySurface, kDetail, 0, 250},
  {"Illumin-VertexLit.shader", 14, "Self-Illumin/VertexLit", kFamilyVertexLit, kSpec | kEmission, 0, 100},
  {"Illumin-Diffuse.shader", 10, "Self-Illumin/Diffuse", kFamilySurface, kEmission, 0, 200},
  {"Illumin-Bumped.shader", 11, "Self-Illumin/Bumped Diffuse", kFamilySurface, kBump | kEmission, 0, 300},
  {"Illumin-Glossy.shader", 12, "Self-Illumin/Specular", kFamilySurface, kSpec | kEmission, 0, 300},
  {"Illumin-BumpSpec.shader", 13, "Self-Illumin/Bumped Specular", kFamilySurface, kBumpSpec | kEmission, 0, 400},
  {"Reflect-VertexLit.shader", 24, "Reflective/VertexLit", kFamilyVertexLit, kSpec | kReflection, 0, 150},
  {"Reflect-BumpNolight.shader", 25, "Reflective/Bumped Unlit", kFamilySurface, kBump | kReflection | kUnlit, 0, 250},
  {"Reflect-Diffuse.shader", 20, "Reflective/Diffuse", kFamilySurface, kReflection, 0, 200},
  {"Reflect-Bumped.shader", 21, "Reflective/Bumped Diffuse", kFamilySurface, kBump | kReflection, 0, 300},
  {"Reflect-BumpVertexLit.shader", 26, "Reflective/Bumped VertexLit", kFamilyVertexLit, kSpec | kReflection, 0, 250},
  {"Reflect-Glossy.shader", 22, "Reflective/Specular", kFamilySurface, kSpec | kReflection, 0, 300},
  {"Reflect-BumpSpec.shader", 23, "Reflective/Bumped Specular", kFamilySurface, kBumpSpec | kReflection, 0, 400},
  {"Alpha-VertexLit.shader", 34, "Transparent/VertexLit", kFamilyVertexLit, kSpec | kAlphaBlend, 0, 100},
  {"Alpha-Diffuse.shader", 30, "Transparent/Diffuse", kFamilySurface, kAlphaBlend, 0, 200},
  {"Alpha-Bumped.shader", 31, "Transparent/Bumped Diffuse", kFamilySurface, kBump | kAlphaBlend, 0, 300},
  {"Alpha-Glossy.shader", 32, "Transparent/Specular", kFamilySurface, kSpec | kAlphaBlend, 0, 300},
  {"Alpha-BumpSpec.shader", 33, "Transparent/Bumped Specular", kFamilySurface, kBumpSpec | kAlphaBlend, 0, 400},
  {"AlphaTest-VertexLit.shader", 50, "Transparent/Cutout/VertexLit", kFamilyVertexLit, kSpec | kAlphaTest, 0, 100},
  {"AlphaTest-Diffuse.shader", 51, "Transparent/Cutout/Diffuse", kFamilySurface, kAlphaTest, 0, 200},
  {"AlphaTest-Bumped.shader", 52, "Transparent/Cutout/Bumped Diffuse", kFamilySurface, kBump | kAlphaTest, 0, 300},
  {"AlphaTest-Glossy.shader", 53, "Transparent/Cutout/Specular", kFamilySurface, kSpec | kAlphaTest, 0, 300},
  {"AlphaTest-BumpSpec.shader", 54, "Transparent/Cutout/Bumped Specular", kFamilySurface, kBumpSpec | kAlphaTest, 0, 400},
  {"Normal-Parallax.shader", 8, "Parallax Diffuse", kFamilySurface, kPar, 0, 500},
  {"Normal-ParallaxSpec.shader", 9, "Parallax Specular", kFamilySurface, kParSpec, 0, 600},
  {"Illumin-Parallax.shader", 15, "Self-Illumin/Parallax Diffuse", kFamilySurface, kPar | kEmission, 0, 500},
  {"Illumin-ParallaxSpec.shader", 16, "Self-Illumin/Parallax Specular", kFamilySurface, kParSpec | kEmission, 0, 600},
  {"Reflect-Parallax.shader", 27, "Reflective/Parallax Diffuse", kFamilySurface, kPar | kReflection, 0, 500},
  {"Reflect-ParallaxSpec.shader", 28, "Reflective/Parallax Specular", kFamilySurface, kParSpec | kReflection, 0, 600},
  {"Alpha-Parallax.shader", 35, "Transparent/Parallax Diffuse", kFamilySurface, kPar | kAlphaBlend, 0, 500},
  {"Alpha-ParallaxSpec.shader", 36, "Transparent/Parallax Specular", kFamilySurface, kParSpec | kAlphaBlend, 0, 600},
  {"Shadow-ScreenBlur.shader", 60, "Hidden/Shadow-ScreenBlur", kFamilyInternal, 0, kInternalBlur, 100},
  {"Camera-DepthTexture.shader", 61, "Hidden/Camera-DepthTexture", kFamilyInternal, 0, kInternalDepth, 100},
  {"Camera-DepthNormalTexture.shader", 62, "Hidden/Camera-DepthNormalTexture", kFamilyInternal, 0, kInternalDepthNormals, 100},
  {"Internal-PrePassLighting.shader", 63, "Hidden/Internal-PrePassLighting", kFamilyInternal, 0, kInternalPrePassLighting, 100},
  {"Internal-PrePassCollectShadows.shader", 64, "Hidden/Internal-PrePassCollectShadows", kFamilyInternal, 0,
   kInternalCollectShadows, 100},
  {"Internal-CombineDepthNormals.shader", 65, "Hidden/Internal-CombineDepthNormals", kFamilyInternal, 0,
   kInternalCombineDepthNormals, 100},
  {"Internal-BlitCopy.shader", 66, "Hidden/Internal-BlitCopy", kFamilyInternal, 0, kInternalBlitCopy, 100},
  {"Shadow-ScreenBlurRotated.shader", 67, "Hidden/Shadow-ScreenBlurRotated", kFamilyInternal, 0, kInternalBlurRotated, 100},
  {"Decal.shader", 100, "Decal", kFamilySurface, kDecal, 0, 250},
  {"Flare.shader", 101, "FX/Flare", kFamilyFlare, 0, 0, 100},
  {"Internal-Flare.shader", 102, "Hidden/Internal-Flare", kFamilyInternal, 0, kInternalFlare, 100},
  {"skybox cubed.shader", 103, "RenderFX/Skybox Cubed", kFamilySkyCube, 0, 0, 100},
  {"skybox.shader", 104, "RenderFX/Skybox", kFamilySkyFaces, 0, 0, 100},
  {"Internal-Halo.shader", 105, "Hidden/Internal-Halo", kFamilyInternal, 0, kInternalHalo, 100},
  {"Particle Add.shader", 200, "Particles/Add", kFamilyParticle, kParticleTint, 0, 100},
  {"Particle AddMultiply.shader", 201, "Particles/Add Multiply", kFamilyParticle, 0, 1, 100},
  {"Particle AddSmooth.shader", 202, "Particles/Add Smooth", kFamilyParticle, 0, 2, 100},
  {"Particle Alpha Blend.shader", 203, "Particles/Alpha Blend", kFamilyParticle, kParticleTint, 3, 100},
  {"Particle Multiply.shader", 205, "Particles/Multiply", kFamilyParticle, 0, 4, 100},
  {"Particle MultiplyDouble.shader", 206, "Particles/Multiply Double", kFamilyParticle, 0, 5, 100},
  {"Particle Premultiply Blend.shader", 207, "Particles/Premultiply Blend", kFamilyParticle, 0, 6, 100},
  {"Particle VertexLit Blended.shader", 208, "Particles/VertexLit Blend", kFamilyParticle, 0, 7, 100},
  {"Internal-GUITextureClip.shader", 9000, "Hidden/Internal-GUITextureClip", kFamilyGUI, 0, kGuiClip, 100},
  {"Internal-GUITextureClipText.shader", 9001, "Hidden/Internal-GUITextureClipText", kFamilyGUI, 0, kGuiText, 100},
  {"Internal-GUITexture.shader", 9002, "Hidden/Internal-GUITexture", kFamilyGUI, 0, kGuiTexture, 100},
  {"Internal-GUITextureBlit.shader", 9003, "Hidden/Internal-GUITextureBlit", kFamilyGUI, 0, kGuiBlit, 100},
  {"Font.shader", 10101, "GUI/Text", kFamilyFont, 0, 0, 100},
  {"TerrainShaders/Details/VertexLit.shader", 10500, "Hidden/TerrainEngine/Details/Vertexlit", kFamilyDetailLit, 0, 0, 100},
  {"TerrainShaders/Details/WavingGrass.shader", 10501, "Hidden/TerrainEngine/Details/WavingDoublePass", kFamilyGrass, 0, 0, 100},
  {"TerrainShaders/Details/WavingGrassBillboard.shader", 10502, "Hidden/TerrainEngine/Details/BillboardWavingDoublePass", kFamilyGrass, 0, 1, 100},
  {"TerrainShaders/Splats/FirstPass.shader", 10505, "Hidden/TerrainEngine/Splatmap/Lightmap-FirstPass", kFamilySurface, kSplat, 0, 200},
  {"TerrainShaders/Splats/AddPass.shader", 10503, "Hidden/TerrainEngine/Splatmap/Lightmap-AddPass", kFamilySurface, kSplat | kSplatAdd, 0, 200},
  {"TerrainShaders/Trees/BillboardTree.shader", 10507, "Hidden/TerrainEngine/BillboardTree", kFamilyTreeBillboard, 0, 0, 100},
  {"AlphaTest-SoftEdgeUnlit.shader", 10512, "Transparent/Cutout/Soft Edge Unlit", kFamilySoftEdge, 0, 0, 100},
};

// Follows the table by itself when rows are added or removed; the comma after the last row adds no
// element.
inline constexpr int32_t kBuiltinShaderCount = int32_t(sizeof(kBuiltinShaders) / sizeof(kBuiltinShaders[0]));
