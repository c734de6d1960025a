#pragma once
// ScriptMapper: the global manager (slot 4) that maps shader names to the
// shaders a game ships with, so scripts, the render loops and the shader
// library (Fallback, UsePass) find shaders by name.
//
// Stored as m_Shaders: shader references and their names (m_ObjectToName).
// The name index is never stored: every read rebuilds it, so a file cannot
// make the two disagree. A reference that names nothing is skipped when
// looked up. Nothing adds to the map at run time; shaders made at run time
// leave it when they are destroyed.

#include <cstdint>
#include <map>
#include <string>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"

class Shader;
namespace GlazeKit
{
class IntShader;
}

class NameToObjectMap
{
public:
  BRIMO_DECLARE_SERIALIZE(NameToObjectMap)
  typedef std::map<PPtr<Shader>, std::string> ObjectToName;
  typedef std::multimap<std::string, PPtr<Shader>> NameToObject;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);

  // Exact, case-sensitive. Among shaders of one name the last wins, but one
  // with hide flags 13 only while nothing else was found.
  Shader* Find(const std::string& name) const;
  // Removes every pair of the shader; true when the name index shrank.
  bool Remove(int32_t instanceId);
  void Add(Shader* shader, const std::string& name);
  const ObjectToName& GetObjectToName() const { return m_ObjectToName; }

private:
  void RebuildIndex();

  ObjectToName m_ObjectToName;
  NameToObject m_NameToObject;
};

class ScriptMapper : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(ScriptMapper, GlobalGameManager, 94)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  ScriptMapper(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

  bool ExcludeFromDependencyWalk() const override { return true; }

  // The shader of a name, else of its legacy name (mapped once), or null.
  Shader* FindShader(const std::string& name) const;
  bool RemoveShader(const Shader* shader);
  // For tests and tools that lay out a game's data.
  void AddShader(Shader* shader, const std::string& name) { m_Shaders.Add(shader, name); }
  const NameToObjectMap& GetShaders() const { return m_Shaders; }
  NameToObjectMap& GetShaders() { return m_Shaders; }

private:
  NameToObjectMap m_Shaders;
};

// The manager in its slot; null before it is loaded.
ScriptMapper* GetScriptMapperPtr();

// The shader library's lookup: the parsed form of the shader of a name
// (parsing it first when it was unloaded), or null with outInstanceId 0. A
// shader without a parsed form (one being parsed) is not found.
GlazeKit::IntShader* FindParsedShaderByName(const std::string& name, int32_t* outInstanceId);

template<class TransferFunction>
void NameToObjectMap::Transfer(TransferFunction& transfer)
{
  // A read starts from an empty map, whatever its count turns out to be.
  if constexpr (TransferFunction::IsReading())
    m_ObjectToName.clear();
  transfer.Transfer(m_ObjectToName, "m_ObjectToName");
  if constexpr (!TransferFunction::IsWriting())
    RebuildIndex();
}

template<class TransferFunction>
void ScriptMapper::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Shaders, "m_Shaders");
}
