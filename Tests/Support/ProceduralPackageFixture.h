#pragma once
// The small procedural package the procedural tests generate from: inputs
// "$outputsize" (4 × 4), "$randomseed" and "tint", plus any extra inputs a
// test asks for (read by no output); output 10 noise seeded by "$randomseed",
// output 11 a gradient towards "tint". A material over it gets two textures:
// the first (Format 1, raw) shows output 10; the second (Format 0, DXT5)
// shows output 11 and takes its alpha from the first.

#include <cstring>
#include <set>
#include <vector>
#include "Platform/ProceduralKit/ProceduralPackage.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Graphics/SubstanceArchive.h"
#include "Runtime/Shaders/ProceduralMaterial.h"

inline ProceduralKit::PackageInput TintNoisePackageInput(uint32_t id, uint8_t type, const char* name,
                                                         std::vector<uint32_t> value)
{
  ProceduralKit::PackageInput in;
  in.identifier = id;
  in.type = type;
  in.name = name;
  std::copy(value.begin(), value.end(), in.value);
  return in;
}

inline std::vector<uint8_t> WriteTintNoisePackage(const std::vector<ProceduralKit::PackageInput>& extra = {})
{
  using namespace ProceduralKit;
  ProceduralKit::Package package;
  package.inputs.push_back(TintNoisePackageInput(1, 8, "$outputsize", {2, 2}));
  package.inputs.push_back(TintNoisePackageInput(2, 4, "$randomseed", {1}));
  float half = 0.5f;
  uint32_t halfBits;
  std::memcpy(&halfBits, &half, 4);
  package.inputs.push_back(TintNoisePackageInput(3, 0, "tint", {halfBits}));
  package.inputs.insert(package.inputs.end(), extra.begin(), extra.end());
  PackageOutput noise;
  noise.identifier = 10;
  noise.reads = {1, 2};
  Node noiseNode;
  noiseNode.op = kNodeNoise;
  noiseNode.parameters[0].kind = kParameterInput;
  noiseNode.parameters[0].readSlot = 1;
  noiseNode.parameters[1].literal[0] = 4.0f;
  noise.nodes = {noiseNode};
  PackageOutput gradient;
  gradient.identifier = 11;
  gradient.reads = {1, 3};
  Node gradientNode;
  gradientNode.op = kNodeGradient;
  gradientNode.parameters[0].literal[3] = 1.0f;
  gradientNode.parameters[1].kind = kParameterInput;
  gradientNode.parameters[1].readSlot = 1;
  gradient.nodes = {gradientNode};
  package.outputs = {noise, gradient};
  return WritePackage(package);
}

inline SubstanceInput MakeTestSubstanceInput(const char* name, int32_t internalType, uint32_t index,
                                             uint32_t identifier, std::set<uint32_t> altered, float x,
                                             float y = 0.0f)
{
  SubstanceInput input;
  input.value.scalar[0] = x;
  input.value.scalar[1] = y;
  input.name = name;
  input.internalType = internalType;
  input.internalIndex = index;
  input.internalIdentifier = identifier;
  input.alteredTexturesUID = std::move(altered);
  return input;
}

// The material over the archive (which must hold the package) with the
// package's three inputs and the two textures; identifiers of 0 are learnt
// from the package when it links.
inline void AssembleTintNoiseMaterial(ProceduralMaterial& material, SubstanceArchive& archive,
                                      ProceduralTexture& raw, ProceduralTexture& compressed,
                                      bool learnIdentifiers = false)
{
  material.SetSubstancePackage(PPtr<SubstanceArchive>(&archive));
  const uint32_t id = learnIdentifiers ? 0 : 1;
  material.GetInputs() = {MakeTestSubstanceInput("$outputsize", 8, 0, id, {10, 11}, 2.0f, 2.0f),
                          MakeTestSubstanceInput("$randomseed", 4, 1, id * 2, {10}, 1.0f),
                          MakeTestSubstanceInput("tint", 0, 2, id * 3, {11}, 0.5f)};
  raw.SetSubstanceTextureUID(uint64_t(10) << 32);
  raw.SetFormat(ProceduralTexture::kFormatRaw);
  raw.SetType(1);
  raw.ResetTextureParameters();
  compressed.SetSubstanceTextureUID(uint64_t(11) << 32);
  compressed.SetFormat(ProceduralTexture::kFormatCompressed);
  compressed.SetType(2);
  compressed.SetAlphaSource(1);
  compressed.ResetTextureParameters();
  for (ProceduralTexture* texture : {&raw, &compressed})
  {
    texture->SetMaterial(&material);
    material.GetTextures().push_back(PPtr<ProceduralTexture>(texture));
  }
}
