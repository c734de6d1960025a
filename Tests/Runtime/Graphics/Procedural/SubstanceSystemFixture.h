/*
 * Puts a SubstanceSystem made for the test in place of the installed one, drives its clock by hand
 * and builds materials over one shared archive. SetUp installs a system with no worker thread, so
 * a test steps it through Frame; a test that needs the thread calls StopSystem and then
 * StartSystem(true) before it makes materials. MakeGeneratedMaterial only registers and queues a
 * material, so linking, generation and upload follow from later steps.
 */
#pragma once
// A procedural texture system of the test's own (test clock; the worker
// started only where a test asks for it) over the procedural tests' small
// package (Tests/Support/ProceduralPackageFixture.h).

#include <atomic>
#include <string>
#include "Runtime/Graphics/SubstanceSystem.h"
#include "Tests/Runtime/Graphics/Procedural/ProceduralTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ProceduralPackageFixture.h"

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
    // StopSystem must come before a second start: otherwise m_System and m_Previous are
    // overwritten, and the system to put back is lost.
    m_System = new SubstanceSystem(options);
    m_Previous = ExchangeSubstanceSystem(m_System);
  }
  void StopSystem()
  {
    // The previous system goes back in first, so the installed pointer does not refer to a deleted
    // object.
    ExchangeSubstanceSystem(m_Previous);
    delete m_System;
    m_System = nullptr;
  }

  static std::vector<uint8_t> Package() { return WriteTintNoisePackage(); }

  static SubstanceInput Input(const char* name, int32_t internalType, uint32_t index, uint32_t identifier,
                              std::set<uint32_t> altered, float x, float y = 0.0f)
  {
    return MakeTestSubstanceInput(name, internalType, index, identifier, std::move(altered), x, y);
  }

  // The material over the package, registered and waiting to be linked.
  ProceduralMaterial* MakeGeneratedMaterial(bool learnIdentifiers = false)
  {
    // The archive is made once per test, so materials made later share its package.
    if (m_Archive == nullptr)
    {
      m_Archive = MakeObject<SubstanceArchive>();
      const std::vector<uint8_t> bytes = Package();
      m_Archive->GetPackageData().assign(bytes.data(), bytes.data() + bytes.size());
    }
    ProceduralMaterial* material = MakeMaterial();
    ProceduralTexture* raw = MakeTexture();
    ProceduralTexture* compressed = MakeTexture();
    AssembleTintNoiseMaterial(*material, *m_Archive, *raw, *compressed, learnIdentifiers);
    m_System->RegisterMaterial(material);
    m_System->QueueLoading(material);
    return material;
  }

  // One frame: the main-thread step, then a worker step.
  void Frame()
  {
    gSubstanceTestClock = gSubstanceTestClock.load() + 100.0;
    // Update runs before ThreadUpdate, so what the worker step generates in one frame is uploaded
    // by the next frame's Update.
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
