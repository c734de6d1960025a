#pragma once
// A procedural texture system of the test's own (test clock; the worker
// started only where a test asks for it) over a small package: inputs
// "$outputsize" (4 × 4), "$randomseed" and "tint"; output 10 noise seeded by
// "$randomseed", output 11 a gradient towards "tint". The material's first
// texture (Format 1, raw) shows output 10; its second (Format 0, DXT5) shows
// output 11 and takes its alpha from the first.

#include <atomic>
#include <string>
#include "Platform/ProceduralKit/ProceduralPackage.h"
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Tests/Runtime/Graphics/Procedural/ProceduralTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

inline std::atomic<double> gSubstanceTestClock{0.0};

class SubstanceSystemTest : public ProceduralTest
{
protected:
  void SetUp() override
  {
    ProceduralTest::SetUp();
    gSubstanceTestClock = 0.0;
    StartSystem(false);
  }
  void TearDown() override
  {
    ProceduralTest::TearDown();
    StopSystem();
  }
  void StartSystem(bool worker)
  {
    SubstanceSystem::Options options;
    options.clock = [] { return gSubstanceTestClock.load(); };
    options.startWorker = worker;
    m_System = new SubstanceSystem(options);
    m_Previous = ExchangeSubstanceSystem(m_System);
  }
  void StopSystem()
  {
    ExchangeSubstanceSystem(m_Previous);
    delete m_System;
    m_System = nullptr;
  }

  static std::vector<uint8_t> Package()
  {
    using namespace ProceduralKit;
    ProceduralKit::Package package;
    const auto input = [](uint32_t id, uint8_t type, const char* name, std::vector<uint32_t> value) {
      PackageInput in;
      in.identifier = id;
      in.type = type;
      in.name = name;
      std::copy(value.begin(), value.end(), in.value);
      return in;
    };
    package.inputs.push_back(input(1, 8, "$outputsize", {2, 2}));
    package.inputs.push_back(input(2, 4, "$randomseed", {1}));
    float half = 0.5f;
    uint32_t halfBits;
    std::memcpy(&halfBits, &half, 4);
    package.inputs.push_back(input(3, 0, "tint", {halfBits}));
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

  static SubstanceInput Input(const char* name, int32_t internalType, uint32_t index, uint32_t identifier,
                              std::set<uint32_t> altered, float x, float y = 0.0f)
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

  // The material over the package, registered and waiting to be linked.
  ProceduralMaterial* MakeGeneratedMaterial(bool learnIdentifiers = false)
  {
    if (m_Archive == nullptr)
    {
      m_Archive = MakeObject<SubstanceArchive>();
      const std::vector<uint8_t> bytes = Package();
      m_Archive->GetPackageData().assign(bytes.data(), bytes.data() + bytes.size());
    }
    ProceduralMaterial* material = MakeMaterial();
    material->SetSubstancePackage(PPtr<SubstanceArchive>(m_Archive));
    const uint32_t id = learnIdentifiers ? 0 : 1;
    material->GetInputs() = {Input("$outputsize", 8, 0, id, {10, 11}, 2.0f, 2.0f),
                             Input("$randomseed", 4, 1, id * 2, {10}, 1.0f), Input("tint", 0, 2, id * 3, {11}, 0.5f)};
    ProceduralTexture* raw = MakeTexture();
    raw->SetSubstanceTextureUID(uint64_t(10) << 32);
    raw->SetFormat(ProceduralTexture::kFormatRaw);
    raw->SetType(1);
    raw->ResetTextureParameters();
    ProceduralTexture* compressed = MakeTexture();
    compressed->SetSubstanceTextureUID(uint64_t(11) << 32);
    compressed->SetFormat(ProceduralTexture::kFormatCompressed);
    compressed->SetType(2);
    compressed->SetAlphaSource(1);
    compressed->ResetTextureParameters();
    for (ProceduralTexture* texture : {raw, compressed})
    {
      texture->SetMaterial(material);
      material->GetTextures().push_back(PPtr<ProceduralTexture>(texture));
    }
    m_System->RegisterMaterial(material);
    m_System->QueueLoading(material);
    return material;
  }

  // One frame: the main-thread step, then a worker step.
  void Frame()
  {
    gSubstanceTestClock = gSubstanceTestClock.load() + 100.0;
    m_System->Update(false);
    m_System->ThreadUpdate();
  }
  ProceduralTexture* TextureOf(ProceduralMaterial* material, size_t index)
  {
    return material->GetTextures()[index].Dereference();
  }

  SubstanceSystem* m_System = nullptr;
  SubstanceSystemBase* m_Previous = nullptr;
  SubstanceArchive* m_Archive = nullptr;
};
