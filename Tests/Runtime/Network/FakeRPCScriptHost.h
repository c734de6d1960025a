#pragma once
// A script host for RPC tests: script behaviours (class 114 without a
// script) are given fake classes with declared methods, and each call is
// recorded with its decoded arguments as text.

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "Runtime/Network/PackMonoRPC.h"

class GameObject;
class NetworkManager;
class NetworkView;

namespace NetworkTest
{
  // Types as the managed runtime describes them (kind codes, class names).
  RPCTypeInfo IntType();
  RPCTypeInfo FloatType();
  RPCTypeInfo BoolType();
  RPCTypeInfo StringType();
  RPCTypeInfo ByteArrayType();
  RPCTypeInfo IntArrayType();
  RPCTypeInfo InfoType();
  RPCTypeInfo Vector3Type();

  // Arguments point at the caller's values, which must outlive them.
  RPCArgument IntArgument(const int32_t& value);
  RPCArgument FloatArgument(const float& value);
  RPCArgument StringArgument(const std::string& text);
  RPCArgument BytesArgument(const std::vector<uint8_t>& bytes);
  RPCArgument IntArrayArgument(const std::vector<int32_t>& values);
  RPCArgument InfoArgument(const NetworkMessageInfo& info);
  RPCArgument IntArgument(const int32_t&&) = delete;
  RPCArgument FloatArgument(const float&&) = delete;
  RPCArgument StringArgument(const std::string&&) = delete;
  RPCArgument BytesArgument(const std::vector<uint8_t>&&) = delete;
  RPCArgument IntArrayArgument(const std::vector<int32_t>&&) = delete;
  RPCArgument InfoArgument(const NetworkMessageInfo&&) = delete;

  struct FakeMethod
  {
    std::string name;
    std::vector<RPCTypeInfo> parameters;
    bool hasRPCAttribute = true;
  };

  struct FakeCall
  {
    int32_t behaviour;                // instance id
    std::string method;
    std::vector<std::string> values;  // one text per parameter; "null" for a null string
    NetworkMessageInfo info;          // when the method takes one
  };

  class FakeRPCScriptHost : public RPCScriptHost
  {
  public:
    FakeRPCScriptHost() { SetRPCScriptHost(this); }
    ~FakeRPCScriptHost() override { SetRPCScriptHost(nullptr); }

    // Adds a script behaviour with these methods to the game object; its
    // instance id, 0 when it could not be added.
    int32_t AddBehaviour(GameObject& gameObject, const std::string& className, std::vector<FakeMethod> methods);
    // A game object with a transform and a view with that id, registered
    // with the manager and not synchronised, and one behaviour per class.
    NetworkView& AddScriptedView(NetworkManager* manager, const NetworkViewID& id,
                                 const std::vector<std::vector<FakeMethod>>& classes);
    // The calls of one behaviour's methods, as values.
    std::vector<std::string> ValuesOf(int32_t behaviour) const;

    RPCMethodLookup FindMethod(MonoBehaviour& behaviour, const char* name) override;
    const std::string& GetMethodName(const void* method) override;
    const std::vector<RPCTypeInfo>& GetParameters(const void* method) override;
    void* NewString(const std::string& text) override;
    void* NewByteArray(const uint8_t* bytes, size_t count) override;
    bool Invoke(MonoBehaviour& behaviour, const void* method, void** arguments) override;
    void EndCall() override { m_Objects.clear(); }

    std::vector<FakeCall> calls;
    // Runs after each call is recorded, as the script method's body would.
    std::function<void(MonoBehaviour&)> onInvoke;

  private:
    struct FakeClass
    {
      std::string name;
      std::vector<FakeMethod> methods;
    };
    // Behaviour instance id -> its class; methods stay where they are.
    std::map<int32_t, FakeClass> m_Classes;
    std::deque<std::string> m_Objects;  // strings and byte arrays of a call
  };
}
