#pragma once
// NamedObject: the base of every asset that carries a name (meshes,
// textures, materials, clips ...). Abstract: it is never made on its own.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"

class NamedObject : public EditorExtension
{
  BRIMO_OBJECT_CLASS(NamedObject, EditorExtension, 130)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NamedObject(MemLabelId label, ObjectCreationMode mode);

  const char* GetName() const override { return m_Name.c_str(); }
  // Assigns only when the text differs, so an unchanged name costs nothing.
  void SetName(const char* name) override;

protected:
  LabeledString m_Name;
};

// In the header, so every named asset class can transfer the name first.
// The name is a string of plain data, padded to 4 like every string.
template<class TransferFunction>
void NamedObject::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
}
