/*
 * Supplies simple classes for the shell's tests to use where the engine's own are absent: managers
 * without fields for fifteen class ids, and lightmap and renderer classes with just enough stored
 * data for level merging. One function files them all under their class ids, and it has to run
 * before the classes are registered.
 */
#include "ShellTestSupport.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
// A global manager with no behaviour and no stored fields of its own,
// standing in for one class; written and read as an empty object.
template<int32_t ID>
class StandInManager : public GlobalGameManager
{
public:
  typedef GlobalGameManager Super;
  // The id is a template argument, so each id yields a distinct type whose static and virtual ids
  // agree.
  static constexpr int32_t kClassID = ID;
  StandInManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
  int32_t GetClassID() const override { return kClassID; }

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
  // A template method cannot be virtual, so every transfer class needs its own override.
  void TransferSafeRead(SafeBinaryRead& transfer) override { transfer.TransferRoot(*this); }
  void TransferSwappedRead(SwappedStreamReadTransfer& transfer) override { transfer.TransferRoot(*this); }
  void TransferTypeTree(TypeTreeTransfer& transfer) override { transfer.TransferRoot(*this); }
  void TransferRemap(RemapReferencesTransfer& transfer) override { transfer.TransferRoot(*this); }
  void TransferRead(StreamReadTransfer& transfer) override { transfer.TransferRoot(*this); }
  void TransferWrite(StreamWriteTransfer& transfer) override { transfer.TransferRoot(*this); }
};

template<int32_t ID>
void ProvideStandIn()
{
  ProvideClassImplementation(ID, MakeClassImplementation<StandInManager<ID>>(&ProduceObject<StandInManager<ID>>));
}
}

template<class TransferFunction>
void TestLightmapSettings::Transfer(TransferFunction& transfer)
{
  // The order of these calls is the order in the stream, so the base's data comes before the
  // lightmaps.
  Super::Transfer(transfer);
  transfer.Transfer(m_Lightmaps, "m_Lightmaps");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestLightmapSettings)

template<class TransferFunction>
void TestMeshRenderer::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_LightmapIndex, "m_LightmapIndex");
  // The index takes a single byte; aligning afterwards keeps whatever follows at an aligned
  // position.
  transfer.Align();
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestMeshRenderer)

void ProvideShellTestClassImplementations()
{
  ProvideClassImplementation(TestLightmapSettings::kClassID,
                             MakeClassImplementation<TestLightmapSettings>(&ProduceObject<TestLightmapSettings>));
  // No producer is given because this class serves only as a base. It is still filed, since
  // TestMeshRenderer names it as its parent.
  ProvideClassImplementation(TestRenderer::kClassID, MakeClassImplementation<TestRenderer>(nullptr));
  ProvideClassImplementation(TestMeshRenderer::kClassID, MakeClassImplementation<TestMeshRenderer>(&ProduceObject<TestMeshRenderer>));

  // InputManager, TagManager, AudioManager, ScriptMapper, MonoManager,
  // RenderManager, TimeManager, AnimationManager, DelayedCallManager,
  // PhysicsManager, NotificationManager, ResourceManager, NetworkManager,
  // MasterServerInterface, NavMeshLayers.
  ProvideStandIn<13>();
  // The ids follow the order of the names above, so 78 is TagManager and the last, 126, is
  // NavMeshLayers.
  ProvideStandIn<78>();
  ProvideStandIn<11>();
  ProvideStandIn<94>();
  ProvideStandIn<116>();
  ProvideStandIn<30>();
  ProvideStandIn<5>();
  ProvideStandIn<71>();
  ProvideStandIn<98>();
  ProvideStandIn<55>();
  ProvideStandIn<52>();
  ProvideStandIn<147>();
  ProvideStandIn<149>();
  ProvideStandIn<155>();
  ProvideStandIn<126>();
}
