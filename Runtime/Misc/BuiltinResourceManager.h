#pragma once
// BuiltinResourceManager: the fixed table of the objects in the built-in
// resources file ("Resources/brimo default resources" in the data folder),
// which the engine asks for by class id and name ("Normal-Diffuse.shader"
// as a Shader, "Arial.ttf" as a Font). A request is answered by a binary
// search over the table and, on first use, by loading the object through
// the persistent manager under its local id.
//
// The file is data like any other: an entry whose object the file lacks, or
// holds as another class, is refused with "The resource <name> could not be
// loaded from the resource file!" and null. Names compare byte for byte and
// case-sensitively; a name or class the table does not list gives null
// without a message. Built on the main thread at start-up, read-only after.

#include <cstdint>
#include <vector>
#include "Runtime/Utilities/LabeledString.h"

class Object;

class BuiltinResourceManager
{
public:
  struct Resource
  {
    const char* name;
    int32_t classID;
    int32_t localID;
    int32_t instanceID;
  };
  // The table's rows: name, class name and local id.
  struct Row
  {
    const char* name;
    const char* className;
    int32_t localID;
  };

  // The object, loading it when it is not live; null as described above.
  Object* GetResource(int32_t classID, const char* name) const;

  // Fills the table from rows against the persistent manager's file at
  // path, and sorts it; replaces what was there.
  void Build(const Row* rows, size_t count, const char* path);
  // Empty again: every request gives null without a message.
  void Clear();

  const std::vector<Resource>& GetResources() const { return m_Resources; }
  const LabeledString& GetResourceFilePath() const { return m_ResourceFilePath; }

private:
  std::vector<Resource> m_Resources;
  LabeledString m_ResourceFilePath;
};

BuiltinResourceManager& GetBuiltinResourceManager();

// The path under which the persistent manager knows the built-in resources
// file (start-up maps it to the data folder's file).
inline constexpr const char* kBuiltinResourceFilePath = "Library/brimo default resources";

// The engine's table of built-in resources (120 rows), in listing order.
const BuiltinResourceManager::Row* GetBuiltinResourceRows(size_t* count);

// Start-up's graphics stage: builds the table and answers the engine's
// built-in resource requests (the primitive hooks) from it. The clean-up
// empties it again.
void InitializeBuiltinResources();
void CleanupBuiltinResources();
