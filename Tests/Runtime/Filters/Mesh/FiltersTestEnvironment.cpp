// The class system of the mesh tests, started once per process, with the
// vertex stream layouts the player builds at start-up.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"

std::vector<std::string>& HeardMeshMessages()
{
  static std::vector<std::string> heard;
  return heard;
}

namespace
{
void RecordMeshMessage(Object*, int32_t messageID, MessageData&)
{
  HeardMeshMessages().push_back(GetMessageHandler().GetMessageName(messageID));
}

class FiltersEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // Transforms stand in for the components that listen to a mesh, and for
    // the scripts that hear a renderer's visibility.
    StartMeshClassSystem([] {
      for (const MessageIdentifier* message :
           {&kOnDidModifyMesh, &kOnDidModifyMeshBounds, &kOnDidModifyMeshDelete, &kOnBecameVisible, &kOnBecameInvisible})
        RegisterMessageHandler(Transform::kClassID, *message, &RecordMeshMessage, 0);
    });
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gFiltersEnvironment = ::testing::AddGlobalTestEnvironment(new FiltersEnvironment);
}
