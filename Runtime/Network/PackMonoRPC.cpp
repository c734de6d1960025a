/*
 * Carries script calls between peers by turning a list of arguments into stream bits and turning
 * those bits back into method calls. On the sending side, PackRPC walks the scripts of a game
 * object, looks the method up on each and has PackRPCParameters check the arguments and, for the
 * first match, write them. On the receiving side, InvokeRPC makes the same walk and lets
 * UnpackAndInvoke decode the values and call the method. WriteArgument and ReadArgument are the
 * two halves of one encoding, so a change to one needs the same change in the other. The two sides
 * share just the script host behind GetRPCScriptHost, which answers questions about methods and
 * creates script objects.
 */
#include "Runtime/Network/PackMonoRPC.h"

#include <cstring>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Utilities/LinearAllocator.h"
#include "Runtime/Utilities/LogAssert.h"

RPCScriptHost& GetMonoRPCScriptHost();

namespace
{
  // Not owned: whoever sets a host keeps it alive until it is replaced or cleared. Null selects
  // the managed runtime's host.
  RPCScriptHost* gHost = nullptr;

  // Gives the object id the error log attaches to a message; 0 stands for no view, so callers may
  // pass null freely.
  int32_t ContextOf(const NetworkView* view)
  {
    return view != nullptr ? view->GetInstanceID() : 0;
  }

  void RPCError(const NetworkView* view, const LabeledString& text)
  {
    ErrorStringObject(text.c_str(), ContextOf(view));
  }

  // Guards the casts to MonoBehaviour in the walks below: null components and components of other
  // classes are both passed over.
  bool IsScript(const Component* component)
  {
    return component != nullptr && component->IsDerivedFrom(MonoBehaviour::kClassID);
  }

  // The bits an arriving value of a fixed size takes; whether the stream
  // still holds them is the packer's read check.
  size_t StorageSize(RPCValueType type)
  {
    switch (type)
    {
      case RPCValueType::kBool:
        return 1;
      case RPCValueType::kInt:
      case RPCValueType::kNetworkPlayer:
      case RPCValueType::kFloat:
        return 4;
      case RPCValueType::kNetworkViewID:
      case RPCValueType::kVector3:
        return 12;
      case RPCValueType::kQuaternion:
        return 16;
      case RPCValueType::kNetworkMessageInfo:
        return sizeof(NetworkMessageInfo);
      default:
        // Strings and byte arrays land here too, because their argument is an object made by the
        // host and not a value in storage.
        return 0;
    }
  }

  // A value of the argument's bytes through the packer; floats and vectors
  // take a max delta, unused without delta.
  template<class T, class... Extra>
  void WriteValue(NetworkStatePacker& packer, const void* data, Extra... extra)
  {
    T value;
    // Copying the bytes makes no demand on the alignment of the argument's data, which a cast to T
    // would.
    std::memcpy(&value, data, sizeof value);
    packer.Serialize(value, extra...);
  }

  void WriteArgument(NetworkStatePacker& packer, const RPCArgument& argument, const NetworkView* view)
  {
    switch (argument.type.type)
    {
      case RPCValueType::kBool:
      {
        // Normalises the script's byte, so 1 and 2 both go out as true.
        bool value = *static_cast<const uint8_t*>(argument.data) != 0;
        packer.Serialize(value);
        return;
      }
      case RPCValueType::kInt:
      case RPCValueType::kNetworkPlayer:
        return WriteValue<int32_t>(packer, argument.data);
      case RPCValueType::kFloat:
        return WriteValue<float>(packer, argument.data, 0.0f);
      case RPCValueType::kNetworkViewID:
        return WriteValue<NetworkViewID>(packer, argument.data);
      case RPCValueType::kVector3:
        return WriteValue<Vector3f>(packer, argument.data, 0.0f);
      case RPCValueType::kQuaternion:
        return WriteValue<Quaternionf>(packer, argument.data, 0.0f);
      case RPCValueType::kString:
      {
        // Built from pointer and length, so the text needs no terminating zero.
        std::string text(static_cast<const char*>(argument.data), argument.size);
        if (text.size() > StringCompressor::kMaxCharacters - 1)
          RPCError(view, "Strings sent via RPC calls may not be larger than 4096 UTF8 characters");
        packer.Serialize(text);
        return;
      }
      case RPCValueType::kByteArray:
      {
        // The count goes first because the reader needs it to size its buffer. An empty array is
        // sent as a count of 0 with no bytes after it.
        int32_t count = static_cast<int32_t>(argument.size);
        packer.Serialize(count);
        if (argument.size > 0)
          packer.Serialize(static_cast<uint8_t*>(const_cast<void*>(argument.data)), argument.size);
        return;
      }
      default:
        // Nothing is written for other types; PackRPCParameters refuses them before it gets here.
        return;
    }
  }

  // Reads one value into storage (or makes its script object); false when
  // the stream cannot hold it.
  bool ReadArgument(NetworkStatePacker& packer, RPCValueType type, void* storage, void*& argument,
                    RPCScriptHost& host)
  {
    // Right for the fixed-size types, which are then filled in place; strings and arrays replace
    // it with the host's object.
    argument = storage;
    switch (type)
    {
      case RPCValueType::kBool:
      {
        bool value = false;
        packer.Serialize(value);
        *static_cast<uint8_t*>(storage) = value ? 1 : 0;
        return packer.IsOk();
      }
      case RPCValueType::kInt:
      case RPCValueType::kNetworkPlayer:
        packer.Serialize(*static_cast<int32_t*>(storage));
        return packer.IsOk();
      case RPCValueType::kFloat:
        packer.Serialize(*static_cast<float*>(storage), 0.0f);
        return packer.IsOk();
      case RPCValueType::kNetworkViewID:
        packer.Serialize(*static_cast<NetworkViewID*>(storage));
        return packer.IsOk();
      case RPCValueType::kVector3:
        packer.Serialize(*static_cast<Vector3f*>(storage), 0.0f);
        return packer.IsOk();
      case RPCValueType::kQuaternion:
        packer.Serialize(*static_cast<Quaternionf*>(storage), 0.0f);
        return packer.IsOk();
      case RPCValueType::kString:
      {
        // A text that does not decode arrives as null; the call goes ahead.
        std::string text;
        // Decodes straight from the stream, not through the packer, so it relies on the packer's
        // string writing using the same StringCompressor format.
        argument = StringCompressor::DecodeString(text, packer.GetStream()) ? host.NewString(text) : nullptr;
        return true;
      }
      case RPCValueType::kByteArray:
      {
        // Starts negative so that a count which was never filled in is refused below. With 79
        // unread bits, 79 / 8 gives 9, so a count of 10 is refused; with 80 bits it passes.
        int32_t count = -1;
        packer.Serialize(count);
        // The count is the peer's: it must fit the bits left before it sizes anything.
        if (!packer.IsOk() || count < 0 || size_t(count) > packer.GetStream().GetNumberOfUnreadBits() / 8)
          return false;
        std::vector<uint8_t> bytes(static_cast<size_t>(count));
        packer.Serialize(bytes.data(), bytes.size());
        if (!packer.IsOk())
          return false;
        argument = host.NewByteArray(bytes.data(), bytes.size());
        return argument != nullptr;
      }
      default:
        // A declared type with no encoding fails the whole call. NetworkMessageInfo never reaches
        // this point, since UnpackAndInvoke fills it in itself.
        return false;
    }
  }
}

RPCScriptHost& GetRPCScriptHost()
{
  return gHost != nullptr ? *gHost : GetMonoRPCScriptHost();
}

void SetRPCScriptHost(RPCScriptHost* host)
{
  gHost = host;
}

// Looks one name up on one behaviour. Callers treat 0 as "try the next script" and -1 as "stop the
// whole call", so a method that lacks the attribute ends the search even if a later script has a
// usable one.
int32_t FindRPCMethod(MonoBehaviour& behaviour, const char* name, const void*& method, const NetworkView* view)
{
  // Cleared first, so the caller holds a method only when the result is 1.
  method = nullptr;
  if (!IsScript(&behaviour))
  {
    RPCError(view, "RPC call failed because the observed object is not a script.");
    return -1;
  }
  const RPCMethodLookup found = GetRPCScriptHost().FindMethod(behaviour, name);
  if (found.method != nullptr)
  {
    if (found.hasRPCAttribute)
    {
      method = found.method;
      return 1;
    }
    RPCError(view, FormatString("RPC call failed because the function '%s' in '%s' does not have the RPC attribute. "
                                "You need to add the RPC attribute in front of the function declaration",
                                name, found.className.c_str()));
    return -1;
  }
  // Not logged, because another script on the same object may still have the method; the callers
  // report the error if none has.
  if (found.hasInstance)
    return 0;
  RPCError(view, FormatString("RPC call failed because the script couldn't be loaded. The function was '%s'.", name));
  return -1;
}

// Checks each argument against the declaration and, with write set, encodes it at once. Checking
// and writing alternate, so after a false result the stream may already hold the earlier
// parameters and must not be sent.
bool PackRPCParameters(const void* method, BitStream& stream, const std::vector<RPCArgument>& arguments,
                       const NetworkView* view, bool write)
{
  RPCScriptHost& host = GetRPCScriptHost();
  const std::vector<RPCTypeInfo>& parameters = host.GetParameters(method);
  const std::string& methodName = host.GetMethodName(method);
  const size_t n = arguments.size();
  const size_t p = parameters.size();
  // One argument fewer than declared is let through for now, since the last parameter may be a
  // NetworkMessageInfo that the receiver supplies. With 3 declared, 2 or 3 arguments pass and 1 or
  // 4 fail.
  if (n != p && n + 1 != p)
  {
    RPCError(view, FormatString("Sending RPC '%s' failed because the number of supplied parameters doesn't match the "
                                "rpc declaration. Expected %d but got %d parameters.",
                                methodName.c_str(), int32_t(p), int32_t(n)));
    return false;
  }
  NetworkStatePacker packer(stream, false);
  for (size_t i = 0; i < p; ++i)
  {
    const RPCTypeInfo& parameter = parameters[i];
    // Reached only when one argument is missing, at the last parameter: with 3 declared and 2
    // given, that is i = 2. It must come before arguments[i] is read, which would be past the end.
    if (i == n)
    {
      if (parameter.type == RPCValueType::kNetworkMessageInfo)
        return true;
      RPCError(view, FormatString("Sending RPC '%s' failed because the number of supplied parameters doesn't match "
                                  "the RPC declaration. Expected %d but got %d parameters.",
                                  methodName.c_str(), int32_t(p), int32_t(n)));
      return false;
    }
    const RPCArgument& argument = arguments[i];
    if (argument.isNull)
    {
      RPCError(view, FormatString("Sending RPC failed because '%s' parameter %d was null", methodName.c_str(),
                                  int32_t(i)));
      return false;
    }
    // The class counts only for value types, where the kind alone does not tell one struct from
    // another, such as a vector from a quaternion. The array test catches, say, an int array given
    // for a byte array, as both may share the array kind.
    const bool sameClass = !parameter.valueType || argument.type.klass == parameter.klass;
    const bool sameArray = parameter.type != RPCValueType::kByteArray || argument.type.type == RPCValueType::kByteArray;
    if (argument.type.kind != parameter.kind || !sameClass || !sameArray)
    {
      RPCError(view, FormatString("Sending RPC failed because '%s' parameter %d didn't match the RPC declaration. "
                                  "Expected '%s' but got '%s'",
                                  methodName.c_str(), int32_t(i), parameter.name.c_str(),
                                  argument.type.name.c_str()));
      return false;
    }
    // Arrays of other elements would go out as bytes the receiver cannot
    // turn back into their elements: refused like any other type.
    if (parameter.type == RPCValueType::kOther || parameter.type == RPCValueType::kNetworkMessageInfo ||
        argument.type.type != parameter.type)
    {
      RPCError(view, FormatString("Sending RPC failed because '%s' parameter %d (%s) is not supported.",
                                  methodName.c_str(), int32_t(i), parameter.name.c_str()));
      return false;
    }
    if (write)
      WriteArgument(packer, argument, view);
  }
  return true;
}

// Succeeds only if at least one script has the method and every script that has it accepts the
// arguments, because the receiver will call it on each of them.
bool PackRPC(GameObject& gameObject, const char* name, BitStream& stream, const std::vector<RPCArgument>& arguments,
             const NetworkView* view)
{
  // Also decides who writes: if the first and third scripts match, the first writes and the third
  // only checks, so the parameters go out once.
  bool found = false;
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
  {
    Component* component = gameObject.GetComponentPtrAtIndex(i);
    if (!IsScript(component))
      continue;
    const void* method = nullptr;
    const int32_t result = FindRPCMethod(static_cast<MonoBehaviour&>(*component), name, method, view);
    if (result == 0)
      continue;
    if (result < 0)
      return false;
    // Only the first behaviour with the method writes; the others check.
    if (!PackRPCParameters(method, stream, arguments, view, !found))
      return false;
    found = true;
  }
  if (found)
    return true;
  RPCError(view, FormatString("RPC call failed because the function '%s' does not exist in the any script attached "
                              "to'%s'",
                              name, gameObject.GetName()));
  return false;
}

bool InvokeRPC(GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
               const NetworkViewID& viewID, uint64_t timestamp, const NetworkView* view)
{
  // The parameters were sent once but may feed several scripts, so each call has to start reading
  // from this same position.
  const size_t start = stream.GetReadOffset();
  bool called = false;
  // A method may destroy components, the view or the whole game object: both
  // are looked up again by instance id after every call, and the components
  // counted again each step.
  const int32_t gameObjectID = gameObject.GetInstanceID();
  const int32_t viewInstanceID = view != nullptr ? view->GetInstanceID() : 0;
  GameObject* live = &gameObject;
  for (size_t i = 0; i < live->GetComponentCount(); ++i)
  {
    Component* component = live->GetComponentPtrAtIndex(i);
    if (!IsScript(component))
      continue;
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*component);
    const void* method = nullptr;
    const int32_t result = FindRPCMethod(behaviour, name, method, view);
    if (result == 0)
      continue;
    if (result < 0)
      return false;
    stream.SetReadOffset(start);
    const bool invoked = UnpackAndInvoke(behaviour, method, stream, sender, viewID, timestamp, view);
    // Done before the result is looked at, since a call that ran may have destroyed things
    // whatever it returned.
    live = static_cast<GameObject*>(FindObjectById(gameObjectID));
    if (view != nullptr)
      view = static_cast<const NetworkView*>(FindObjectById(viewInstanceID));
    // A refused parameter or a script exception ends the walk; scripts later in the list are not
    // called.
    if (!invoked)
      return false;
    called = true;
    // The method did run, so this counts as success; going on would use a null object in the loop
    // condition.
    if (live == nullptr)
      return true;
  }
  if (called)
    return true;
  // The original reference can still be used here, because this point is reached only when no
  // method has run.
  RPCError(view, FormatString("RPC call failed because the function '%s' does not exist in any script attached to'%s'",
                              name, gameObject.GetName()));
  return false;
}

// Decodes one value per declared parameter, in order, then calls the method once. Nothing is
// called unless all of them could be read.
bool UnpackAndInvoke(MonoBehaviour& behaviour, const void* method, BitStream& stream, const SystemAddress& sender,
                     const NetworkViewID& viewID, uint64_t timestamp, const NetworkView* view)
{
  RPCScriptHost& host = GetRPCScriptHost();
  const std::vector<RPCTypeInfo>& parameters = host.GetParameters(method);
  NetworkStatePacker packer(stream, true);
  // Holds the fixed-size values the argument pointers refer to, so it must outlive Invoke.
  LinearAllocator storage;
  std::vector<void*> arguments(parameters.size(), nullptr);
  const NetworkManager* manager = view != nullptr ? view->GetManager() : GetNetworkManagerPtr();

  bool matched = true;
  for (size_t i = 0; i < parameters.size() && matched; ++i)
  {
    const RPCValueType type = parameters[i].type;
    // At least one byte is asked for, even for types that keep nothing here. The alignment suits
    // doubles, because the values are written through typed pointers.
    void* piece = storage.Allocate(StorageSize(type) > 0 ? StorageSize(type) : 1, alignof(double));
    if (type == RPCValueType::kNetworkMessageInfo)
    {
      // Takes no bits from the stream: it is built from what the caller passed in, which is why
      // the sender may leave this argument out.
      NetworkMessageInfo info;
      // Dividing by 1000.0 keeps the fraction: 1500 becomes 1.5.
      info.timestamp = static_cast<double>(timestamp) / 1000.0;
      // A call of target "all" runs here too, sent by this peer itself.
      info.sender = manager == nullptr                       ? -1
                    : sender == manager->GetLocalAddress() ? manager->GetOwnPlayerID()
                                                           : manager->GetPlayerID(sender);
      info.viewID = viewID;
      std::memcpy(piece, &info, sizeof info);
      arguments[i] = piece;
      continue;
    }
    matched = ReadArgument(packer, type, piece, arguments[i], host);
  }
  if (!matched)
  {
    // Needed on this path as well, since strings or arrays decoded before the failing parameter
    // already exist in the host.
    host.EndCall();
    RPCError(view, FormatString("Failed to invoke arriving RPC method because the parameters didn't match the function "
                                "declaration. '%s' of '%s'.",
                                host.GetMethodName(method).c_str(), behaviour.GetScriptClassName().c_str()));
    return false;
  }
  const bool invoked = host.Invoke(behaviour, method, arguments.data());
  // Must follow Invoke, which still uses those objects. The behaviour is not touched from here on,
  // as its own method may have destroyed it.
  host.EndCall();
  return invoked;
}
