/*
 * Tests message numbering, the matrix of handlers per class and message, and the MessageData
 * value. NumberMessages orders the definitions by name and writes ids into them, registrations
 * refer to those ids, and Initialize turns the registration table into the matrix, passing
 * handlers down to subclasses. HandleMessage and CanHandleMessage then look up a class and message
 * there, so the steps have to run in that order. The stub handlers append to gHandlerCalls, which
 * the fixture clears before each test, and the tests compare that list.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "GameObjectTestSupport.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// The engine's numbered messages in id order: byte-wise name order.
const char* const kExpectedOrder[] = {
  "ForceRecreateCollider", "OnApplicationFocus", "OnApplicationPause", "OnApplicationQuit", "OnBecameInvisible",
  "OnBecameVisible", "OnCollisionEnter", "OnCollisionExit", "OnCollisionStay", "OnConnectedToServer",
  "OnControllerColliderHit", "OnDidAddComponent", "OnDidModifyMesh", "OnDidModifyMeshBounds", "OnDidModifyMeshDelete",
  "OnDidModifyMeshValidity", "OnDisconnectedFromMasterServer", "OnDisconnectedFromServer", "OnFailedToConnect",
  "OnFailedToConnectToMasterServer", "OnJointBreak", "OnLayersChanged", "OnLevelWasLoaded", "OnMasterServerEvent",
  "OnParticleCollision", "OnPlayerConnected", "OnPlayerDisconnected", "OnPostRender", "OnPreCull", "OnPreRender",
  "OnServerInitialized", "OnTerrainChanged", "OnTransformChanged", "OnTriggerEnter", "OnTriggerExit", "OnTriggerStay",
  "OnWillRenderObject", "SetLightmapIndex", "ShiftLightmapIndex"};

// Global because handlers are plain function pointers and carry no state of their own.
std::vector<std::string> gHandlerCalls;
void Record(const char* what, int32_t messageID)
{
  // The name comes from the global handler, not from the fixture's. That works because both are
  // numbered from the same definitions, so an id means the same message in each.
  gHandlerCalls.push_back(std::string(what) + " " + GetMessageHandler().GetMessageName(messageID));
}
void ColliderHandler(Object*, int32_t id, MessageData&) { Record("collider", id); }
void MeshColliderHandler(Object*, int32_t id, MessageData&) { Record("meshcollider", id); }
void ScriptHandler(Object*, int32_t id, MessageData&) { Record("script", id); }
bool ScriptCanHandleOnlyQuit(Object*, int32_t id, MessageData& data)
{
  // Accepts only empty data, so a true answer also proves that the query passed type 0 and data 0.
  return data.type == 0 && data.data == 0 && id == kOnApplicationQuit.messageID;
}
void AnyHandler(Object*, int32_t, MessageData&) {}

// A handler built from scratch over the engine's numbered messages, with the
// registrations the physics and scripting classes make.
class MessageMatrix : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EnsureTestMessageHandler();
    gHandlerCalls.clear();
    // Has to come before the Register calls, which read the ids that numbering writes into the
    // message definitions.
    handler.NumberMessages(GetMessageIdentifierList());
    // Class ids serve as indexes, so the count is the highest id plus one.
    const size_t classes = static_cast<size_t>(HighestComponentClassId()) + 1;
    table.Register(56, kOnTransformChanged.messageID, &ColliderHandler, kMessageParameterInt, classes);
    table.Register(56, kOnLayersChanged.messageID, &ColliderHandler, 0, classes);
    table.Register(56, kForceRecreateCollider.messageID, &ColliderHandler, 0, classes);
    table.Register(64, kOnDidModifyMeshDelete.messageID, &MeshColliderHandler, 0, classes);
    table.RegisterAll(114, &ScriptHandler, &ScriptCanHandleOnlyQuit, classes);
  }

  MessageHandler handler;
  MessageRegistrationTable table;
};
}

TEST(MessageNumbering, EngineMessagesGetTheirIdsByNameAndTheNotificationNone)
{
  EnsureTestMessageHandler();
  const MessageHandler& handler = GetMessageHandler();
  ASSERT_EQ(39u, handler.GetMessageCount());
  for (int32_t id = 0; id < 39; ++id)
  {
    // The id is the index in kExpectedOrder, so a new name shifts the ids of all names sorted
    // after it, and the literal ids and counts in these tests with them. A prefix sorts first:
    // OnDidModifyMesh is 12, OnDidModifyMeshBounds 13.
    EXPECT_STREQ(kExpectedOrder[id], handler.GetMessageName(id)) << id;
    EXPECT_EQ(id, handler.MessageNameToID(kExpectedOrder[id]));
  }
  EXPECT_EQ(0, kForceRecreateCollider.messageID);
  EXPECT_EQ(1, kOnApplicationFocus.messageID);
  EXPECT_EQ(36, kOnWillRenderObject.messageID);
  EXPECT_EQ(37, kSetLightmapIndex.messageID);
  EXPECT_EQ(38, kShiftLightmapIndex.messageID);
  // This definition is left out of the numbering: it keeps -1 and its name finds nothing, which is
  // why the list has 40 entries for 39 messages.
  EXPECT_EQ(-1, kOnDestroyedComponent.messageID);
  EXPECT_EQ(-1, handler.MessageNameToID("OnDestroyedComponent"));
  EXPECT_EQ(40u, GetMessageIdentifierList().size());

  // The copies keep what the definitions say.
  const MessageIdentifier server = handler.GetMessageIdentifier(kOnServerInitialized.messageID);
  EXPECT_STREQ("NetworkPlayer", server.parameterTypeName);
  EXPECT_EQ(kMessageParameterInt, handler.GetMessageParameterKind(server.messageID));
  EXPECT_EQ(kMessageSendToScripts | kMessageDontSendToDisabled, handler.GetMessageIdentifier(kOnPreCull.messageID).options);
  // A parameter kind can also be a class id: 56 is the id under which the fixture registers the
  // Collider handlers.
  EXPECT_EQ(56, handler.GetMessageParameterKind(kOnTriggerEnter.messageID));
  // 39 is one past the last id; the lookup answers with an identifier whose id is -1.
  EXPECT_EQ(-1, handler.GetMessageIdentifier(39).messageID);
}

TEST(MessageNumbering, ConflictingDefinitionsAreReportedAndTheFirstStays)
{
  struct Case
  {
    MessageIdentifier second;
    const char* expected;
  };
  MessageIdentifier first(MessageIdentifier::kUnfiled, "OnSomething", 1, kMessageParameterInt, "NetworkPlayer");
  const char* const parameterText = "There are conflicting definitions of the message: OnSomething. The parameter of one "
                                    "message has to be the same across all definitions of that message.";
  Case cases[] = {
    {MessageIdentifier(MessageIdentifier::kUnfiled, "OnSomething", 1, kMessageParameterFloat, "NetworkPlayer"), parameterText},
    {MessageIdentifier(MessageIdentifier::kUnfiled, "OnSomething", 1, kMessageParameterInt, nullptr), parameterText},
    {MessageIdentifier(MessageIdentifier::kUnfiled, "OnSomething", 5, kMessageParameterInt, "NetworkPlayer"),
     "There are conflicting options of the message: OnSomething"},
  };
  // A non-const reference, because NumberMessages writes the id into the definition stored in the
  // case.
  for (Case& c : cases)
  {
    MessageIdentifier other(MessageIdentifier::kUnfiled, "Another");
    // List order decides which definition counts as the first, while name order decides the ids:
    // Another gets 0 and OnSomething 1, although Another is listed last.
    MessageIdentifierList list{&first, &c.second, &other};
    MessageHandler handler;
    LogCapture log;
    handler.NumberMessages(list);
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size()) << c.expected;
    EXPECT_EQ(c.expected, messages[0]);
    ASSERT_EQ(2u, handler.GetMessageCount());
    // Both definitions share the id; the kept one is the first.
    EXPECT_EQ(1, first.messageID);
    EXPECT_EQ(1, c.second.messageID);
    EXPECT_EQ(0, other.messageID);
    // The kind tells the two definitions apart in the first case, where the second one says float;
    // the options do so in the third, 1 against 5.
    EXPECT_EQ(kMessageParameterInt, handler.GetMessageParameterKind(1));
    EXPECT_EQ(1, handler.GetMessageIdentifier(1).options);
  }

  // Equal definitions are no conflict.
  MessageIdentifier same(MessageIdentifier::kUnfiled, "OnSomething", 1, kMessageParameterInt, "NetworkPlayer");
  MessageIdentifierList list{&first, &same};
  MessageHandler handler;
  LogCapture log;
  handler.NumberMessages(list);
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(MessageMatrix, ClassesInheritTheirBasesHandlers)
{
  handler.Initialize(table);
  // Initialize empties the table it is given, so a second handler would need its registrations
  // made again.
  EXPECT_EQ(0u, table.size());
  EXPECT_EQ(221u, handler.GetClassCount());

  // MeshCollider: its own handler plus its base Collider's.
  for (const MessageIdentifier* m : {&kOnDidModifyMeshDelete, &kOnLayersChanged, &kForceRecreateCollider, &kOnTransformChanged})
    EXPECT_TRUE(handler.HasMessageCallback(64, m->messageID)) << m->messageName;
  EXPECT_FALSE(handler.HasMessageCallback(64, kOnDidModifyMesh.messageID));
  // Collider itself does not get its subclass's handler; a sibling gets the base's.
  EXPECT_FALSE(handler.HasMessageCallback(56, kOnDidModifyMeshDelete.messageID));
  EXPECT_TRUE(handler.HasMessageCallback(65, kOnLayersChanged.messageID));
  EXPECT_FALSE(handler.HasMessageCallback(33, kOnLayersChanged.messageID));

  MessageData data;
  // Class 64 has its own handler for the first message and only an inherited one for the second.
  // The stubs ignore the object, so null will do.
  handler.HandleMessage(nullptr, 64, kOnDidModifyMeshDelete.messageID, data);
  handler.HandleMessage(nullptr, 64, kOnLayersChanged.messageID, data);
  EXPECT_EQ((std::vector<std::string>{"meshcollider OnDidModifyMeshDelete", "collider OnLayersChanged"}), gHandlerCalls);
}

TEST_F(MessageMatrix, ScriptBehavioursReactToEveryScriptMessageAndNoOther)
{
  handler.Initialize(table);
  for (int32_t id = 0; id < 39; ++id)
  {
    const bool forScripts = handler.GetMessageIdentifier(id).HasOption(kMessageSendToScripts);
    // RegisterAll names no messages; the kMessageSendToScripts option of each message decides
    // whether the catch-all applies to it.
    EXPECT_EQ(forScripts, handler.HasMessageCallback(114, id)) << handler.GetMessageName(id);
  }
  EXPECT_FALSE(handler.HasMessageCallback(114, kOnTransformChanged.messageID));
  EXPECT_FALSE(handler.HasMessageCallback(114, kOnLayersChanged.messageID));
  EXPECT_FALSE(handler.HasMessageCallback(114, kOnDidAddComponent.messageID));

  // The catch-all receives the call; can-handle is asked with {0, 0}.
  MessageData data = MessageData::FromBool(true);
  handler.HandleMessage(nullptr, 114, kOnApplicationPause.messageID, data);
  EXPECT_EQ((std::vector<std::string>{"script OnApplicationPause"}), gHandlerCalls);
  // Both messages reach the catch-all, so the answer comes from ScriptCanHandleOnlyQuit, which
  // agrees to quit alone.
  EXPECT_TRUE(handler.CanHandleMessage(nullptr, 114, kOnApplicationQuit.messageID));
  EXPECT_FALSE(handler.CanHandleMessage(nullptr, 114, kOnApplicationPause.messageID));
  EXPECT_FALSE(handler.CanHandleMessage(nullptr, 114, kOnLayersChanged.messageID));
  // A class with a handler can always handle.
  EXPECT_TRUE(handler.CanHandleMessage(nullptr, 64, kOnTransformChanged.messageID));
  EXPECT_FALSE(handler.CanHandleMessage(nullptr, 33, kOnTransformChanged.messageID));
}

TEST_F(MessageMatrix, HandlerWithAnotherParameterKindIsRefused)
{
  // OnTransformChanged carries an int, so the float registration for class 23 conflicts with it,
  // while the kind 0 given for class 25 does not.
  table.Register(23, kOnTransformChanged.messageID, &AnyHandler, kMessageParameterFloat, 0);
  table.Register(25, kOnTransformChanged.messageID, &AnyHandler, 0, 0);
  // Capturing starts after the Register calls because the mismatch is reported by Initialize.
  LogCapture log;
  handler.Initialize(table);
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  // The handler's kind is printed first, 100002 for float, then the message's own, 100000 for int.
  EXPECT_EQ("The message: OnTransformChanged in the class with classID: 23 uses a parameter type that is different from "
            "the message's parameter type: 100002 != 100000.",
            messages[0]);
  // The refused registration is dropped, so class 23 is left without a handler for this message.
  EXPECT_FALSE(handler.HasMessageCallback(23, kOnTransformChanged.messageID));
  // Kind 0 accepts any message; Renderer's other subclasses inherit it.
  EXPECT_TRUE(handler.HasMessageCallback(25, kOnTransformChanged.messageID));
  EXPECT_TRUE(handler.HasMessageCallback(137, kOnTransformChanged.messageID));
}

TEST_F(MessageMatrix, IdsOutsideTheMatrixReactToNothing)
{
  handler.Initialize(table);
  MessageData data;
  EXPECT_FALSE(handler.HasMessageCallback(-2, kOnLayersChanged.messageID));
  EXPECT_FALSE(handler.HasMessageCallback(100000, kOnLayersChanged.messageID));
  // -1 is the id an unnumbered definition such as kOnDestroyedComponent holds, so asking with it
  // must give false and not index the matrix.
  EXPECT_FALSE(handler.HasMessageCallback(64, -1));
  EXPECT_FALSE(handler.HasMessageCallback(64, 39));
  // 5000 lies beyond the 221 classes, so the call returns without reaching a handler.
  handler.HandleMessage(nullptr, 5000, kOnLayersChanged.messageID, data);
  EXPECT_TRUE(gHandlerCalls.empty());
}

TEST(MessageData, CarriesEachKindIncludingFullPointers)
{
  EXPECT_EQ(-7, MessageData::FromInt(-7).GetInt());
  EXPECT_EQ(kMessageParameterInt, MessageData::FromInt(-7).type);
  EXPECT_TRUE(MessageData::FromBool(true).GetBool());
  // 0.25 has an exact binary form, so plain equality is enough here.
  EXPECT_EQ(0.25f, MessageData::FromFloat(0.25f).GetFloat());
  int target = 0;
  const MessageData pointer = MessageData::FromPointer(&target, 2);
  // The whole address has to come back, so the data member must be as wide as a pointer; the kind
  // passed in travels beside it in type.
  EXPECT_EQ(&target, pointer.GetPointer<int>());
  EXPECT_EQ(2, pointer.type);
  // Default data is type 0 and data 0, the same pair CanHandleMessage passes to a can-handle
  // function.
  const MessageData none;
  EXPECT_EQ(0, none.type);
  EXPECT_EQ(0u, none.data);
}
