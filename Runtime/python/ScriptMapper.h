#pragma once
// ScriptMapper: the global manager (slot 4) that maps shader names to the
// shaders a game ships with.
//
// What is here: the manager itself, so start-up can load and keep it. Its
// name-to-shader map, stored as m_Shaders, comes with the shader classes; a
// stored map is skipped on read until then.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class ScriptMapper : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(ScriptMapper, GlobalGameManager, 94)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  ScriptMapper(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
};

// The manager in its slot; null before it is loaded.
ScriptMapper* GetScriptMapperPtr();

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
