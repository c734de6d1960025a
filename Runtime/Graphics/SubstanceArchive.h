#pragma once
// SubstanceArchive (class 184): the asset that carries a procedural package
// as an opaque block of bytes. Procedural materials refer to it; the
// procedural texture system hands its bytes to the kit's linker. The bytes
// are kept exactly as stored and never interpreted here.
//
// The class also owns the lifetime of the process-wide SubstanceSystem: its
// class initialisation creates the system through the factory that the
// system's own library installs, and its class clean-up destroys it. Without
// a factory there is no system, GetSubstanceSystem answers null and nothing
// is told of archives going away.
//
// Stored form: the name, then m_PackageData as a byte array (32-bit count,
// the bytes), padded to 4 after the array and again at the object's end.

#include <cstdint>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/dynamic_array.h"

class SubstanceArchive;

// What the archive and the procedural classes need of the generation system.
class SubstanceSystemBase
{
public:
  virtual ~SubstanceSystemBase() = default;
  // Drops whatever the system holds for the package of an archive that goes away.
  virtual void NotifyPackageDestruction(SubstanceArchive* archive) = 0;
};

// Makes the system at class initialisation; null when it cannot.
typedef SubstanceSystemBase* (*SubstanceSystemFactory)();
// Installed by the system's library before the class system starts.
void SetSubstanceSystemFactory(SubstanceSystemFactory factory);
// The global system, null when it was not created.
SubstanceSystemBase* GetSubstanceSystemBase();
// Puts another system in place and answers the one it replaces (tests).
SubstanceSystemBase* ExchangeSubstanceSystem(SubstanceSystemBase* system);

class SubstanceArchive : public NamedObject
{
  BRIMO_OBJECT_CLASS(SubstanceArchive, NamedObject, 184)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  SubstanceArchive(MemLabelId label, ObjectCreationMode mode);
  ~SubstanceArchive() override;

  static void InitializeClass();
  static void CleanupClass();

  // The first package byte; null for an empty package.
  const uint8_t* GetBufferData() const { return m_PackageData.empty() ? nullptr : m_PackageData.data(); }
  size_t GetBufferSize() const { return m_PackageData.size(); }
  dynamic_array<uint8_t>& GetPackageData() { return m_PackageData; }

private:
  dynamic_array<uint8_t> m_PackageData;
};

template<class TransferFunction>
void SubstanceArchive::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_PackageData, "m_PackageData");
  transfer.Align();
  transfer.Align();
}
