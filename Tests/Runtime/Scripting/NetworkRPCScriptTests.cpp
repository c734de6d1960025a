// Script RPCs through the managed runtime: a script calls its view's RPC
// with target all on a running server, which runs the method here first;
// arguments the declaration refuses send nothing and name both types.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
  // Unlike the binding tests, every test here starts with a manager already in the slot; the test
  // itself only has to start the server.
  class NetworkRPCScripts : public ScriptBehaviourTest
  {
  protected:
    void SetUp() override
    {
      ScriptBehaviourTest::SetUp();
      m_Network = static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      SetManagerInSlot(kNetworkManagerSlot, m_Network);
    }
    void TearDown() override
    {
      // The base teardown runs while the manager is still in its slot; only then is the slot
      // emptied and the manager deleted, in that order, so the slot never names a freed object.
      ScriptBehaviourTest::TearDown();
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
      DeleteObject(m_Network);
    }
    NetworkManager* m_Network = nullptr;
  };
}

TEST_F(NetworkRPCScripts, AScriptsCallRunsHereWithItsArgumentsAndRefusedOnesSendNothing)
{
  ASSERT_EQ(0, m_Network->InitializeServer(4, 0, false));
  GameObject& gameObject = NewTransformGameObject("caller");
  MonoBehaviour* receiver = Add(gameObject, Script("RPCReceiver"));
  auto* view = static_cast<NetworkView*>(AddComponent(gameObject, NetworkView::kClassID, nullptr, nullptr));
  ASSERT_NE(nullptr, view);
  // The id is set before the script sends through this view.
  ASSERT_TRUE(view->SetViewID(NetworkViewID::Scene(3, 0)));

  // Capturing begins after the setup, just before the script sends.
  LogCapture log;
  void* arguments[] = {ObjectToScriptObject(receiver), ObjectToScriptObject(view)};
  // One Hit and one Aim appear, so the refused calls ran nothing here either. The sender is player
  // 0, the server itself.
  EXPECT_EQ("Hit 5 text 2 (1 2 3) from 0|Aim 0.5|",
            CallStaticString(GameClass("BrimoTests", "RPCReceiver"), "Send", arguments, 2));
  const std::vector<std::string> lines = log.Take();
  const std::vector<std::string> expected = {
    "Sending RPC failed because 'Aim' parameter 0 didn't match the RPC declaration. Expected 'Single' but got 'Int32'",
    "Sending RPC failed because 'Load' parameter 0 (Int32[]) is not supported.",
    "RPC call failed because the function 'Plain' in 'RPCReceiver' does not have the RPC attribute.",
  };
  // Each message may stand anywhere in the log and inside a longer line, so other output does not
  // fail the test.
  for (const std::string& text : expected)
  {
    bool found = false;
    for (const std::string& line : lines)
      found = found || line.find(text) != std::string::npos;
    EXPECT_TRUE(found) << text;
  }
}
