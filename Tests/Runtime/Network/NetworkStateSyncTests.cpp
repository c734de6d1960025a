// State synchronisation over loopback UDP: a server and two clients with the
// same views, the server sending at its send rate against injected real
// time. Each client's peer carries a plugin that notes every state message
// it hands over; tests wait for the messages a pass must bring and judge
// what must not arrive by the order of reliable messages on one channel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

using namespace NetworkTest;

namespace
{
  // The state messages (127, 128) a peer hands over, in arrival order.
  class StateWatch : public NetworkPlugin
  {
  public:
    struct Message
    {
      uint8_t id;
      NetworkViewID view;
      size_t length;
    };

    bool OnReceive(NetworkPeer&, const Packet& packet) override
    {
      const size_t header = kTimestampHeaderBytes + 1;
      if (packet.length < header || packet.data[0] != ID_TIMESTAMP)
        return false;
      const uint8_t id = packet.data[kTimestampHeaderBytes];
      if (id != ID_STATE_UPDATE && id != ID_STATE_INITIAL)
        return false;
      BitStream rest(packet.data + header, packet.length - header);
      NetworkViewID view;
      view.Read(rest);
      messages.push_back(Message{id, view, packet.length});
      return false;
    }

    size_t Count(uint8_t id, const NetworkViewID& view) const
    {
      return size_t(std::count_if(messages.begin(), messages.end(),
                                  [&](const Message& m) { return m.id == id && m.view == view; }));
    }
    std::vector<uint8_t> Ids(const NetworkViewID& view) const
    {
      std::vector<uint8_t> ids;
      for (const Message& m : messages)
        if (m.view == view)
          ids.push_back(m.id);
      return ids;
    }

    std::vector<Message> messages;
  };

  // One peer's copy of a view: its game object with a transform.
  struct ViewCopy
  {
    GameObject* gameObject;
    NetworkView* view;
    Transform& transform() const { return *gameObject->QueryComponent<Transform>(); }
  };

  ViewCopy AddView(Managed& peer, const NetworkViewID& id, int32_t mode)
  {
    SetManagerInSlot(kNetworkManagerSlot, &*peer);
    GameObject& gameObject = CreateGameObject("view", "Transform", "NetworkView", nullptr);
    SetManagerInSlot(kNetworkManagerSlot, nullptr);
    NetworkView* view = gameObject.QueryComponent<NetworkView>();
    view->SetStateSynchronization(mode);
    view->JoinManagers();
    EXPECT_TRUE(view->SetViewID(id));
    return ViewCopy{&gameObject, view};
  }

  // A server and two clients, connected, each client with its watch.
  class StateSync : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      ASSERT_EQ(0, server->InitializeServer(4, 0, false));
      for (Managed* client : {&first, &second})
      {
        ASSERT_EQ(0, (*client)->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
        ASSERT_TRUE(PumpUntil({&server, client}, [&] { return (*client)->IsClient(); }));
      }
      ASSERT_TRUE(PumpUntil({&server, &first, &second}, [&] { return server->GetConnectionCount() == 2; }));
      first->GetPeer().AttachPlugin(&firstWatch);
      second->GetPeer().AttachPlugin(&secondWatch);
    }

    void TearDown() override
    {
      first->GetPeer().DetachPlugin(&firstWatch);
      second->GetPeer().DetachPlugin(&secondWatch);
      for (GameObject* gameObject : made)
        DestroyObjectImmediate(gameObject);
    }

    // The view on all three peers, the server's first.
    std::vector<ViewCopy> Everywhere(const NetworkViewID& id, int32_t mode)
    {
      std::vector<ViewCopy> copies;
      for (Managed* peer : {&server, &first, &second})
      {
        copies.push_back(AddView(*peer, id, mode));
        made.push_back(copies.back().gameObject);
      }
      return copies;
    }

    // One state pass on the server (its send interval has passed).
    void Pass()
    {
      server.realtime += 1.0;
      server->NetworkUpdate();
    }

    bool Await(const std::function<bool()>& condition) { return PumpUntil({&first, &second}, condition); }

    Managed server, first, second;
    StateWatch firstWatch, secondWatch;
    std::vector<GameObject*> made;
  };

  const NetworkViewID kDelta = NetworkViewID::Allocated(1);
  const NetworkViewID kFull = NetworkViewID::Allocated(2);
}

TEST_F(StateSync, ModeOneSendsChangesOnlyModeTwoEveryPass)
{
  const std::vector<ViewCopy> delta = Everywhere(kDelta, NetworkView::kReliableDeltaCompressed);
  const std::vector<ViewCopy> full = Everywhere(kFull, NetworkView::kUnreliable);
  Pass();
  ASSERT_TRUE(Await([&] {
    return firstWatch.Count(ID_STATE_INITIAL, kDelta) == 1 && secondWatch.Count(ID_STATE_INITIAL, kFull) == 1 &&
           firstWatch.Count(ID_STATE_INITIAL, kFull) == 1 && secondWatch.Count(ID_STATE_INITIAL, kDelta) == 1;
  }));

  // Pass 2 moves the delta view, pass 3 changes nothing, pass 4 moves it
  // again: the mode-2 view sends on each, the mode-1 view on 2 and 4 only.
  const Vector3f moves[] = {{1, 2, 3}, {1, 2, 3}, {4, 5, 6}};
  size_t pass = 0;
  for (const Vector3f& position : moves)
  {
    ++pass;
    delta[0].transform().SetLocalPosition(position);
    full[0].transform().SetLocalScale(Vector3f(float(pass), 1, 1));
    Pass();
    ASSERT_TRUE(Await([&] {
      return firstWatch.Count(ID_STATE_UPDATE, kFull) == pass && secondWatch.Count(ID_STATE_UPDATE, kFull) == pass;
    })) << pass;
    EXPECT_EQ(float(pass), full[1].transform().GetLocalScale().x);
  }
  ASSERT_TRUE(Await([&] {
    return delta[1].transform().GetLocalPosition() == Vector3f(4, 5, 6) &&
           delta[2].transform().GetLocalPosition() == Vector3f(4, 5, 6);
  }));
  // Reliable and ordered: an update from pass 3 would have come before pass 4's.
  EXPECT_EQ(2u, firstWatch.Count(ID_STATE_UPDATE, kDelta));
  EXPECT_EQ(2u, secondWatch.Count(ID_STATE_UPDATE, kDelta));
}

TEST_F(StateSync, APlayerComingIntoScopeGetsTheFullStateInThePassTheOthersGetAnUpdate)
{
  const std::vector<ViewCopy> copies = Everywhere(kDelta, NetworkView::kReliableDeltaCompressed);
  copies[0].transform().SetLocalPosition(Vector3f(7, 8, 9));
  ASSERT_TRUE(copies[0].view->SetPlayerScope(2, false));
  Pass();
  ASSERT_TRUE(Await([&] { return firstWatch.Count(ID_STATE_INITIAL, kDelta) == 1; }));
  EXPECT_EQ(Vector3f(7, 8, 9), copies[1].transform().GetLocalPosition());

  ASSERT_TRUE(copies[0].view->SetPlayerScope(2, true));
  copies[0].transform().SetLocalRotation(Quaternionf(0, 0.6f, 0, 0.8f));
  Pass();
  ASSERT_TRUE(Await([&] {
    return firstWatch.Count(ID_STATE_UPDATE, kDelta) == 1 && secondWatch.Count(ID_STATE_INITIAL, kDelta) == 1;
  }));
  // The second client's first message is the full state, position included.
  EXPECT_EQ((std::vector<uint8_t>{ID_STATE_INITIAL}), secondWatch.Ids(kDelta));
  EXPECT_EQ(Vector3f(7, 8, 9), copies[2].transform().GetLocalPosition());
  EXPECT_EQ(copies[0].transform().GetLocalRotation().y, copies[2].transform().GetLocalRotation().y);
  EXPECT_EQ(copies[0].transform().GetLocalRotation().y, copies[1].transform().GetLocalRotation().y);
}

TEST_F(StateSync, AScriptWithoutItsSerializeMethodSendsTheHeaderAlone)
{
  std::vector<ViewCopy> scripted = Everywhere(kDelta, NetworkView::kReliableDeltaCompressed);
  LabeledString error;
  // A script behaviour whose script is missing: no instance, no method.
  Component* behaviour = ProduceAndAddComponent(*scripted[0].gameObject, 114, nullptr, &error);
  ASSERT_NE(nullptr, behaviour) << error.c_str();
  scripted[0].view->SetObserved(behaviour->GetInstanceID());
  const std::vector<ViewCopy> moving = Everywhere(kFull, NetworkView::kReliableDeltaCompressed);
  Pass();
  ASSERT_TRUE(Await([&] { return firstWatch.Count(ID_STATE_INITIAL, kFull) == 1; }));
  ASSERT_EQ(1u, firstWatch.Count(ID_STATE_INITIAL, kDelta));
  // Timestamp header, message id and a 16-bit view id.
  EXPECT_EQ(kTimestampHeaderBytes + 1 + 2, firstWatch.messages.front().length);

  moving[0].transform().SetLocalPosition(Vector3f(1, 1, 1));
  Pass();
  ASSERT_TRUE(Await([&] { return firstWatch.Count(ID_STATE_UPDATE, kFull) == 1; }));
  EXPECT_EQ(0u, firstWatch.Count(ID_STATE_UPDATE, kDelta));
}

// A body falling under gravity on the server arrives on both clients with
// the server's pose and motion, within each value's max delta (exactly in
// mode 2, which sends every value in full): first in the initial state, then
// in an update after more steps.
TEST_F(StateSync, AFallingRigidbodyArrivesWithTheServersPositionAndVelocity)
{
  PhysicsWorld world;
  for (int32_t mode : {NetworkView::kReliableDeltaCompressed, NetworkView::kUnreliable})
  {
    SCOPED_TRACE(mode);
    const NetworkViewID id = mode == NetworkView::kUnreliable ? kFull : kDelta;
    std::vector<Rigidbody*> bodies;
    for (const ViewCopy& copy : Everywhere(id, mode))
    {
      bodies.push_back(&Add<Rigidbody>(*copy.gameObject));
      copy.view->SetObserved(bodies.back()->GetInstanceID());
    }
    bodies[0]->SetPosition(Vector3f(1, 10, 2));
    bodies[0]->SetRotation(Quaternionf(0, 0.6f, 0, 0.8f));
    bodies[0]->SetAngularVelocity(Vector3f(0, 0.5f, 0));
    const uint8_t messages[] = {ID_STATE_INITIAL, ID_STATE_UPDATE};
    for (uint8_t message : messages)
    {
      world.FixedSteps(5);
      Pass();
      ASSERT_TRUE(Await([&] { return firstWatch.Count(message, id) == 1 && secondWatch.Count(message, id) == 1; }));
      const Rigidbody& server = *bodies[0];
      ASSERT_LT(server.GetVelocity().y, -0.5f) << "the body falls";
      // Each value's max delta in mode 1; nothing lost in mode 2.
      const float exact = mode == NetworkView::kUnreliable ? 0.0f : 1.0f;
      for (const Rigidbody* client : {bodies[1], bodies[2]})
        for (int32_t axis = 0; axis < 3; ++axis)
        {
          EXPECT_NEAR(server.GetPosition()[axis], client->GetPosition()[axis], exact * 0.00001f) << int(message);
          EXPECT_NEAR(server.GetVelocity()[axis], client->GetVelocity()[axis], exact * 0.00001f) << int(message);
          EXPECT_NEAR(server.GetAngularVelocity()[axis], client->GetAngularVelocity()[axis], exact * 0.00001f);
        }
      for (const Rigidbody* client : {bodies[1], bodies[2]})
        for (int32_t i = 0; i < 4; ++i)
          EXPECT_NEAR(server.GetRotation()[i], client->GetRotation()[i], exact * 0.0001f);
    }
  }
  // The bodies go while their physics world is still there.
  for (GameObject* gameObject : made)
    DestroyObjectImmediate(gameObject);
  made.clear();
}

TEST(NetworkViewState, AStateThatCannotBeReadChangesNothing)
{
  Managed peer;
  ViewCopy sender = AddView(peer, NetworkViewID::Scene(1, 0), NetworkView::kReliableDeltaCompressed);
  ViewCopy receiver = AddView(peer, NetworkViewID::Scene(2, 0), NetworkView::kReliableDeltaCompressed);
  sender.transform().SetLocalPosition(Vector3f(1, 2, 3));
  sender.transform().SetLocalScale(Vector3f(2, 2, 2));
  BitStream message;
  std::vector<uint8_t> state;
  const std::vector<uint8_t> none;
  ASSERT_TRUE(sender.view->PackState(message, &state, &none, ID_STATE_INITIAL));
  const size_t header = 8 * (kTimestampHeaderBytes + 1 + 2);

  // Cut before the last scale value: nothing of the transform moves and the
  // reference state stays empty.
  LogCapture log;
  BitStream cut(message.GetData(), message.GetNumberOfBytesUsed());
  BitStream truncated;
  truncated.WriteBits(message.GetData(), message.GetNumberOfBitsUsed() - 20, false);
  truncated.SetReadOffset(header);
  receiver.view->ReceiveState(truncated, 0.0, 0, ID_STATE_INITIAL);
  EXPECT_EQ(Vector3f(0, 0, 0), receiver.transform().GetLocalPosition());
  EXPECT_TRUE(receiver.view->GetReceiveReferenceState().empty());
  EXPECT_FALSE(log.Take().empty());

  cut.SetReadOffset(header);
  receiver.view->ReceiveState(cut, 0.0, 0, ID_STATE_INITIAL);
  EXPECT_EQ(Vector3f(1, 2, 3), receiver.transform().GetLocalPosition());
  EXPECT_EQ(Vector3f(2, 2, 2), receiver.transform().GetLocalScale());
  EXPECT_EQ(state, receiver.view->GetReceiveReferenceState());
  DestroyObjectImmediate(sender.gameObject);
  DestroyObjectImmediate(receiver.gameObject);
}

namespace
{
  // An animation with states for the clips, observed by the copy's view.
  Animation& ObserveAnimation(const ViewCopy& copy, const std::vector<AnimationClip*>& clips)
  {
    auto* animation = static_cast<Animation*>(AddComponent(*copy.gameObject, Animation::kClassID, nullptr, nullptr));
    EXPECT_NE(nullptr, animation);
    Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    for (AnimationClip* clip : clips)
      list.push_back(PPtr<AnimationClip>(clip));
    animation->SetClips(list);
    EXPECT_EQ(int32_t(clips.size()), animation->GetStateCount());
    copy.view->SetObserved(animation->GetInstanceID());
    return *animation;
  }

  struct StateValues
  {
    bool enabled;
    float weight;
    float time;
  };

  std::vector<StateValues> ValuesOf(Animation& animation)
  {
    std::vector<StateValues> values;
    for (AnimationState* state : animation.GetStates())
      values.push_back(StateValues{state->GetEnabled(), state->GetWeight(), float(state->GetTime())});
    return values;
  }

  bool SameValues(const std::vector<StateValues>& a, const std::vector<StateValues>& b, size_t count)
  {
    for (size_t i = 0; i < count; ++i)
      if (a[i].enabled != b[i].enabled || a[i].weight != b[i].weight || a[i].time != b[i].time)
        return false;
    return true;
  }

  class AnimationStateSync : public StateSync
  {
  protected:
    void SetUp() override
    {
      StateSync::SetUp();
      for (const char* name : {"idle", "walk", "run", "jump"})
      {
        auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        clip->SetName(name);
        clips.push_back(clip);
      }
    }
    void TearDown() override
    {
      StateSync::TearDown();
      for (AnimationClip* clip : clips)
        DestroyObjectById(clip->GetInstanceID());
    }

    // Each peer's animation for the view; the second client knows a fourth
    // state the others do not send.
    std::vector<Animation*> Animated(const NetworkViewID& id, int32_t mode)
    {
      const std::vector<ViewCopy> copies = Everywhere(id, mode);
      const std::vector<AnimationClip*> three(clips.begin(), clips.begin() + 3);
      return {&ObserveAnimation(copies[0], three), &ObserveAnimation(copies[1], three), &ObserveAnimation(copies[2], clips)};
    }

    static void Set(Animation& animation, size_t index, const StateValues& values)
    {
      AnimationState& state = *animation.GetStates()[index];
      state.SetEnabled(values.enabled);
      state.SetWeight(values.weight);
      state.SetTime(values.time);
    }

    std::vector<AnimationClip*> clips;
  };
}

TEST_F(AnimationStateSync, ThreeStatesSendNineValuesAndTheClientsTakeThem)
{
  for (int32_t mode : {NetworkView::kUnreliable, NetworkView::kReliableDeltaCompressed})
  {
    SCOPED_TRACE(mode);
    const NetworkViewID id = mode == NetworkView::kUnreliable ? kFull : kDelta;
    const std::vector<Animation*> animations = Animated(id, mode);
    Set(*animations[0], 0, {true, 0.25f, 1.5f});
    Set(*animations[0], 1, {false, 0.75f, 0.0f});
    Set(*animations[0], 2, {true, 1.0f, 12.0f});
    const StateValues untouched{true, 0.5f, 3.0f};
    Set(*animations[2], 3, untouched);
    LogCapture log;
    Pass();
    ASSERT_TRUE(Await([&] {
      return firstWatch.Count(ID_STATE_INITIAL, id) == 1 && secondWatch.Count(ID_STATE_INITIAL, id) == 1;
    }));
    ASSERT_TRUE(Await([&] {
      return SameValues(ValuesOf(*animations[0]), ValuesOf(*animations[1]), 3) &&
             SameValues(ValuesOf(*animations[0]), ValuesOf(*animations[2]), 3);
    }));
    if (mode == NetworkView::kUnreliable)
    {
      // The extra state on the second client is not in the message. (With
      // delta, the message's last byte can pad out to what reads as more
      // unchanged states: both sides must have the same states there.)
      EXPECT_TRUE(SameValues({untouched}, {ValuesOf(*animations[2])[3]}, 1));
      // Header, a 16-bit view id, then three times a bit and two floats:
      // 195 bits in 25 bytes.
      EXPECT_EQ(kTimestampHeaderBytes + 1 + 2 + 25, firstWatch.messages.back().length);
    }

    // A change within 0.01 is not sent with delta; a larger one is.
    Set(*animations[0], 1, {false, 0.755f, 0.0f});
    Set(*animations[0], 2, {true, 1.0f, 13.0f});
    Pass();
    ASSERT_TRUE(Await([&] { return ValuesOf(*animations[2])[2].time == 13.0f && ValuesOf(*animations[1])[2].time == 13.0f; }));
    EXPECT_EQ(mode == NetworkView::kUnreliable ? 0.755f : 0.75f, ValuesOf(*animations[1])[1].weight);
    EXPECT_TRUE(log.Take().empty());
  }
}
