/*
 * Plays the managed runtime's part in tests of remote calls. Behaviours are mapped by instance id
 * to lists of declared methods; FindMethod hands out a pointer into that map, which comes back as
 * the opaque method handle in GetParameters and Invoke. Strings and byte arrays made for a call
 * live in the host until EndCall clears them. Invoke turns each argument into text according to
 * its declared type and records the call, so tests compare plain strings.
 */
#include "Tests/Runtime/Network/FakeRPCScriptHost.h"

#include <cstring>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

namespace NetworkTest
{
  namespace
  {
    // The runtime's kind codes, so that a test argument of another kind is
    // told apart as the real host tells it.
    constexpr int32_t kBoolKind = 0x02, kIntKind = 0x08, kFloatKind = 0x0c, kStringKind = 0x0e, kValueKind = 0x11,
                      kArrayKind = 0x1d;
    // Only the addresses count: they serve as class identities, so the two must stay separate
    // objects although their values are equal.
    const char kInfoClass = 0, kVector3Class = 0;

    RPCTypeInfo Type(RPCValueType type, int32_t kind, const char* name, const void* klass = nullptr)
    {
      return RPCTypeInfo{type, kind, klass, klass != nullptr, name};
    }

    template<class T>
    RPCArgument Value(RPCTypeInfo type, const T& value)
    {
      // The reference is passed down from the public functions without a copy, so the stored
      // address is that of the caller's own variable.
      return RPCArgument{std::move(type), false, &value, sizeof(T)};
    }

    // A new string for each object, kept until the call ends.
    const std::string* Text(const void* object)
    {
      return static_cast<const std::string*>(object);
    }
  }

  RPCTypeInfo IntType() { return Type(RPCValueType::kInt, kIntKind, "Int32"); }
  RPCTypeInfo FloatType() { return Type(RPCValueType::kFloat, kFloatKind, "Single"); }
  RPCTypeInfo BoolType() { return Type(RPCValueType::kBool, kBoolKind, "Boolean"); }
  RPCTypeInfo StringType() { return Type(RPCValueType::kString, kStringKind, "String"); }
  RPCTypeInfo ByteArrayType() { return Type(RPCValueType::kByteArray, kArrayKind, "Byte[]"); }
  // Shares the array kind with Byte[]; only the value type and the name tell them apart. Invoke
  // has no case for kOther and records "?".
  RPCTypeInfo IntArrayType() { return Type(RPCValueType::kOther, kArrayKind, "Int32[]"); }
  RPCTypeInfo InfoType() { return Type(RPCValueType::kNetworkMessageInfo, kValueKind, "NetworkMessageInfo", &kInfoClass); }
  RPCTypeInfo Vector3Type() { return Type(RPCValueType::kVector3, kValueKind, "Vector3", &kVector3Class); }

  RPCArgument IntArgument(const int32_t& value) { return Value(IntType(), value); }
  RPCArgument FloatArgument(const float& value) { return Value(FloatType(), value); }
  RPCArgument InfoArgument(const NetworkMessageInfo& info) { return Value(InfoType(), info); }
  RPCArgument StringArgument(const std::string& text)
  {
    return RPCArgument{StringType(), false, text.data(), text.size()};
  }
  RPCArgument BytesArgument(const std::vector<uint8_t>& bytes)
  {
    return RPCArgument{ByteArrayType(), false, bytes.data(), bytes.size()};
  }
  RPCArgument IntArrayArgument(const std::vector<int32_t>& values)
  {
    return RPCArgument{IntArrayType(), false, values.data(), values.size() * sizeof(int32_t)};
  }

  int32_t FakeRPCScriptHost::AddBehaviour(GameObject& gameObject, const std::string& className,
                                          std::vector<FakeMethod> methods)
  {
    LabeledString error;
    Component* behaviour = ProduceAndAddComponent(gameObject, MonoBehaviour::kClassID, nullptr, &error);
    if (behaviour == nullptr)
      return 0;
    // Inserting into a std::map leaves other entries in place, so method pointers given out
    // earlier stay valid when more behaviours are added.
    m_Classes[behaviour->GetInstanceID()] = FakeClass{className, std::move(methods)};
    return behaviour->GetInstanceID();
  }

  NetworkView& FakeRPCScriptHost::AddScriptedView(NetworkManager* manager, const NetworkViewID& id,
                                                 const std::vector<std::vector<FakeMethod>>& classes)
  {
    // The view registers with the manager in the slot as it is set up.
    SetManagerInSlot(kNetworkManagerSlot, manager);
    GameObject& gameObject = CreateGameObject("scripted", "Transform", "NetworkView", nullptr);
    // The slot ends up empty whatever it held before, so a test that relies on a manager there
    // must set it again.
    SetManagerInSlot(kNetworkManagerSlot, nullptr);
    NetworkView& view = *gameObject.QueryComponent<NetworkView>();
    view.SetStateSynchronization(NetworkView::kSyncOff);
    view.JoinManagers();
    view.SetViewID(id);
    int index = 0;
    for (const std::vector<FakeMethod>& methods : classes)
      AddBehaviour(gameObject, "Script" + std::to_string(index++), methods);
    return view;
  }

  std::vector<std::string> FakeRPCScriptHost::ValuesOf(int32_t behaviour) const
  {
    std::vector<std::string> values;
    // Call boundaries are lost: a call with 1 and one with 2 and "a" give 1, 2, 'a'. A call
    // without parameters leaves no trace here.
    for (const FakeCall& call : calls)
      if (call.behaviour == behaviour)
        values.insert(values.end(), call.values.begin(), call.values.end());
    return values;
  }

  RPCMethodLookup FakeRPCScriptHost::FindMethod(MonoBehaviour& behaviour, const char* name)
  {
    RPCMethodLookup found;
    const auto entry = m_Classes.find(behaviour.GetInstanceID());
    // An unknown behaviour gives the untouched lookup; a known one without the method still
    // reports its instance and class name.
    if (entry == m_Classes.end())
      return found;
    found.hasInstance = true;
    found.className = entry->second.name;
    for (const FakeMethod& method : entry->second.methods)
      if (method.name == name)
      {
        // The loop runs on after a match, so the last of several methods with one name wins.
        found.method = &method;
        found.hasRPCAttribute = method.hasRPCAttribute;
      }
    return found;
  }

  const std::string& FakeRPCScriptHost::GetMethodName(const void* method)
  {
    return static_cast<const FakeMethod*>(method)->name;
  }

  const std::vector<RPCTypeInfo>& FakeRPCScriptHost::GetParameters(const void* method)
  {
    return static_cast<const FakeMethod*>(method)->parameters;
  }

  void* FakeRPCScriptHost::NewString(const std::string& text)
  {
    // A deque keeps its elements in place when it grows at the end, so pointers to earlier strings
    // of the same call remain good.
    m_Objects.push_back(text);
    return &m_Objects.back();
  }

  void* FakeRPCScriptHost::NewByteArray(const uint8_t* bytes, size_t count)
  {
    // The explicit count keeps zero bytes, so the length that Invoke reports is the real one.
    return NewString(std::string(reinterpret_cast<const char*>(bytes), count));
  }

  bool FakeRPCScriptHost::Invoke(MonoBehaviour& behaviour, const void* method, void** arguments)
  {
    const FakeMethod& fake = *static_cast<const FakeMethod*>(method);
    FakeCall call{behaviour.GetInstanceID(), fake.name, {}, {}};
    for (size_t i = 0; i < fake.parameters.size(); ++i)
    {
      const void* argument = arguments[i];
      switch (fake.parameters[i].type)
      {
        case RPCValueType::kInt:
          call.values.push_back(std::to_string(*static_cast<const int32_t*>(argument)));
          break;
        case RPCValueType::kFloat:
          // std::to_string writes six decimals: 1.5 is recorded as 1.500000.
          call.values.push_back(std::to_string(*static_cast<const float*>(argument)));
          break;
        case RPCValueType::kBool:
          call.values.push_back(*static_cast<const uint8_t*>(argument) != 0 ? "true" : "false");
          break;
        case RPCValueType::kVector3:
        {
          const Vector3f& v = *static_cast<const Vector3f*>(argument);
          call.values.push_back(std::to_string(v.x) + "," + std::to_string(v.y) + "," + std::to_string(v.z));
          break;
        }
        case RPCValueType::kString:
          // Quotes keep a null string apart from the text null, which is recorded as 'null'.
          call.values.push_back(argument == nullptr ? "null" : "'" + *Text(argument) + "'");
          break;
        case RPCValueType::kByteArray:
          call.values.push_back("bytes:" + std::to_string(Text(argument)->size()));
          break;
        case RPCValueType::kNetworkMessageInfo:
          std::memcpy(&call.info, argument, sizeof call.info);
          call.values.push_back("info");
          break;
        default:
          call.values.push_back("?");
          break;
      }
    }
    // Recorded before the hook runs, so the hook already finds this call in calls.
    calls.push_back(std::move(call));
    if (onInvoke)
      onInvoke(behaviour);
    return true;
  }
}
