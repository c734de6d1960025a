// A script behaviour observed by a network view: its OnSerializeNetworkView
// writes the state through BitStream on one side and reads it on the other,
// sees the direction and the message info, and finds the stream unbound once
// the call is over.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>

#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkManager.h"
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

  // A network manager in its slot for the test's length.
  NetworkManager& NewManager()
  {
    m_Manager = static_cast<NetworkManager*>(
      CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kNetworkManagerSlot, m_Manager);
    return *m_Manager;
  }

  void TearDown() override
  {
    SetManagerInSlot(kNetworkManagerSlot, nullptr);
    if (m_Manager != nullptr)
      DeleteObject(m_Manager);
    ScriptBehaviourTest::TearDown();
  }

  static void Hand(NetworkManager& manager, const std::vector<uint8_t>& bytes, const SystemAddress& from)
  {
    std::vector<uint8_t> copy = bytes;
    manager.HandlePacket(Packet{from, NetworkGuid{1}, uint32_t(copy.size()), uint32_t(copy.size() * 8), copy.data()});
  }

  NetworkManager* m_Manager = nullptr;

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

// The header time of a state message reaches the script's info in seconds
// with its milliseconds, as RPC infos and Network.time carry them.
TEST_F(NetworkStateScripts, AStateMessagesTimeReachesTheScriptToTheMillisecond)
{
  // Packed by a view that belongs to no manager, then sent by "the server".
  Synced sender = NewSynced();
  ASSERT_TRUE(sender.view->SetViewID(NetworkViewID::Scene(3, 0)));
  Call("Prepare", sender.behaviour);
  NetworkManager& client = NewManager();
  Synced receiver = NewSynced();
  ASSERT_TRUE(receiver.view->SetViewID(NetworkViewID::Scene(3, 0)));
  const SystemAddress server = MakeSystemAddress(127, 0, 0, 1, 4700);
  ASSERT_EQ(0, client.ConnectToSingleIP("127.0.0.1", 9, 0, ""));
  Hand(client, {ID_CONNECTION_REQUEST_ACCEPTED}, server);
  Hand(client, {ID_CLIENT_INIT, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 50, 0, 0, 0, 1, 0, 0, 0, 2}, server);
  ASSERT_TRUE(client.IsClient());

  BitStream message;
  std::vector<uint8_t> state;
  const std::vector<uint8_t> none;
  sender.view->PackState(message, &state, &none, ID_STATE_INITIAL);
  std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed());
  ASSERT_EQ(ID_TIMESTAMP, bytes[0]);
  const uint8_t time[8] = {0, 0, 0, 0, 0, 0, 0x14, 0x03};  // 5123 ms
  std::copy(time, time + 8, bytes.begin() + 1);
  Hand(client, bytes, server);
  EXPECT_EQ("7 2.5 (1 2 3) 0.6 hello True reading 0 5.123", Call("Describe", receiver.behaviour));
}

// A script serialising its view's state destroys another synchronised view
// and closes the connection it is being sent to: the pass goes on with what
// is left, sends to no one who is gone, and touches nothing freed.
TEST_F(NetworkStateScripts, AScriptThatDestroysAViewOrClosesAConnectionWhileSendingRunsClean)
{
  NetworkManager& server = NewManager();
  double now = 0.0;
  server.SetRealtimeClock([](void* t) { return *static_cast<double*>(t); }, &now);
  ASSERT_EQ(0, server.InitializeServer(4, 0, false));
  NetworkPeer client;
  ASSERT_TRUE(client.Startup(2, 0));
  ASSERT_TRUE(client.Connect("127.0.0.1", server.GetLocalPort(), "", 0));
  const uint8_t request[] = {ID_REQUEST_CLIENT_INIT, 0, 0, 0, 1};
  bool sent = false;
  for (int i = 0; i < 10000 && server.GetConnectionCount() == 0; ++i)
  {
    server.NetworkUpdate();
    if (!sent && client.GetConnectionCount() == 1)
      sent = client.Send(request, sizeof request, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                         MakeSystemAddress(127, 0, 0, 1, server.GetLocalPort()), false);
    usleep(1000);
  }
  ASSERT_EQ(1, server.GetConnectionCount());

  // The saboteur's view first, the victim's after it.
  GameObject& first = NewTransformGameObject("saboteur");
  MonoBehaviour* saboteur = Add(first, Script("StateSaboteur"));
  auto* view = static_cast<NetworkView*>(AddComponent(first, NetworkView::kClassID, nullptr, nullptr));
  ASSERT_NE(nullptr, view);
  view->SetObserved(saboteur->GetInstanceID());
  ASSERT_TRUE(view->SetViewID(NetworkViewID::Scene(1, 0)));
  GameObject& second = NewTransformGameObject("victim");
  auto* victim = static_cast<NetworkView*>(AddComponent(second, NetworkView::kClassID, nullptr, nullptr));
  ASSERT_NE(nullptr, victim);
  ASSERT_TRUE(victim->SetViewID(NetworkViewID::Scene(2, 0)));
  const int32_t victimID = second.GetInstanceID();

  bool close = true;
  int32_t player = 1;
  void* arguments[] = {ObjectToScriptObject(&second), &close, &player};
  CallStaticString(GameClass("BrimoTests", "StateSaboteur"), "Arm", arguments, 3);
  now = 1.0;
  server.NetworkUpdate();
  EXPECT_EQ("1", CallStaticString(GameClass("BrimoTests", "StateSaboteur"), "Calls", nullptr, 0));
  EXPECT_EQ(nullptr, FindObjectById(victimID));
  EXPECT_EQ(0, server.GetConnectionCount());
  EXPECT_TRUE(server.IsServer());
}
