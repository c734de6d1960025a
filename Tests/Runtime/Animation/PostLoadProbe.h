#pragma once
// A component of the animation tests: float and bool fields that curves
// bind to, and a count of its post-loads (one per run of written fields).

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class PostLoadProbe : public Component
{
  BRIMO_OBJECT_CLASS(PostLoadProbe, Component, 1183)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  PostLoadProbe(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
  void PostLoad(PostLoadMode mode) override
  {
    Super::PostLoad(mode);
    ++m_PostLoads;
  }
  // Registers the class; the test program's set-up calls it before the
  // class system starts.
  static void RegisterForTests();

  float m_First = 0.0f;
  float m_Second = 0.0f;
  uint8_t m_On = 0;
  int32_t m_PostLoads = 0;
};

template<class TransferFunction>
void PostLoadProbe::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_First, "m_First");
  transfer.Transfer(m_Second, "m_Second");
  transfer.TransferWithTypeString(m_On, "m_On", "bool");
  transfer.Align();
}
