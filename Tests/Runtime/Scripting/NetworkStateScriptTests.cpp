// A script behaviour observed by a network view: its OnSerializeNetworkView
// writes the state through BitStream on one side and reads it on the other,
// sees the direction and the message info, and finds the stream unbound once
// the call is over.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
class NetworkStateScripts : public ScriptBehaviourTest
{
protected:
  struct Synced
  {
    MonoBehaviour* behaviour;
    NetworkView* view;
  };

  Synced NewSynced()
  {
    GameObject& gameObject = NewTransformGameObject("synced");
    MonoBehaviour* behaviour = Add(gameObject, Script("SyncedState"));
    auto* view = static_cast<NetworkView*>(AddComponent(gameObject, NetworkView::kClassID, nullptr, nullptr));
    EXPECT_NE(nullptr, view);
    view->SetObserved(behaviour->GetInstanceID());
    return Synced{behaviour, view};
  }

  std::string Call(const char* method, MonoBehaviour* behaviour)
  {
    void* arguments[] = {ObjectToScriptObject(behaviour)};
    return CallStaticString(GameClass("BrimoTests", "SyncedState"), method, arguments, 1);
  }
};
}

TEST_F(NetworkStateScripts, AScriptWritesAndReadsItsStateThroughTheBitStream)
{
  Synced sender = NewSynced();
  Synced receiver = NewSynced();
  Call("Prepare", sender.behaviour);

  // Delta against an empty state, as an initial state goes out.
  BitStream message;
  std::vector<uint8_t> state;
  const std::vector<uint8_t> none;
  ASSERT_TRUE(sender.view->PackState(message, &state, &none, ID_STATE_INITIAL));
  EXPECT_EQ("7 2.5 (1 2 3) 0.6 hello True writing -1 -1", Call("Describe", sender.behaviour));

  message.SetReadOffset(8 * (kTimestampHeaderBytes + 1));
  NetworkViewID id;
  ASSERT_TRUE(id.Read(message));
  receiver.view->ReceiveState(message, 12.5, 3, ID_STATE_INITIAL);
  EXPECT_EQ("7 2.5 (1 2 3) 0.6 hello True reading 3 12.5", Call("Describe", receiver.behaviour));
  EXPECT_EQ(state, receiver.view->GetReceiveReferenceState());

  // Nothing changed since: a second pass against that state reports no change.
  BitStream again;
  std::vector<uint8_t> next;
  EXPECT_FALSE(sender.view->PackState(again, &next, &state, ID_STATE_UPDATE));
  EXPECT_EQ(state, next);

  EXPECT_EQ("NullReferenceException", Call("UseKept", sender.behaviour));
}
