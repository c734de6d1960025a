#pragma once
// A script asset as stored version 1 wrote it: the assembly named by an
// identifier ("Brimo Engine Special" ...) rather than by its file name.
// Its transfer gives the stored tree and stream that the safe read upgrades.

#include <cstdint>
#include "Runtime/Utilities/LabeledString.h"

struct StoredMonoScriptVersion1
{
  static const char* GetClassStringStatic() { return "MonoScript"; }

  LabeledString m_Name = "Old";
  int32_t m_ExecutionOrder = 7;
  uint32_t m_PropertiesHash = 0xABCD;
  LabeledString m_ClassName = "Mover";
  LabeledString m_Namespace = "Kept";
  LabeledString m_AssemblyIdentifier;
  bool m_IsEditorScript = true;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(1);
    transfer.Transfer(m_Name, "m_Name");
    transfer.Align();
    transfer.TransferWithTypeString(m_ExecutionOrder, "m_ExecutionOrder", "SInt32");
    transfer.TransferWithTypeString(m_PropertiesHash, "m_PropertiesHash", "UInt32");
    transfer.Transfer(m_ClassName, "m_ClassName");
    transfer.Align();
    transfer.Transfer(m_Namespace, "m_Namespace");
    transfer.Align();
    transfer.Transfer(m_AssemblyIdentifier, "m_AssemblyIdentifier");
    transfer.Align();
    transfer.Transfer(m_IsEditorScript, "m_IsEditorScript");
  }
};
