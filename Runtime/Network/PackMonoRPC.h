#pragma once
// Script RPC parameters: finding the method a remote call names among the
// script behaviours of a game object, checking the caller's arguments against
// its declaration and writing them after the call header, and on arrival
// reading them back and calling the method.
//
// The scripts are reached through an RPCScriptHost: the managed runtime's in
// the player (MonoRPCScriptHost.cpp), a fake one in tests. The checks, the
// encodings and the error texts live here, once, for every host.
//
// Arriving parameters come from a peer: every read is checked, an array
// count is checked against the bits left before anything is allocated, and a
// call whose parameters cannot be read in full is refused with the
// "didn't match" error and calls nothing. Arrays go out only as bytes; other
// element types are refused when sending.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/Network/NetworkMessages.h"

class BitStream;
class GameObject;
class MonoBehaviour;
class NetworkView;
struct SystemAddress;

// The declared types a script RPC may carry; kOther is everything else.
enum class RPCValueType : uint8_t
{
  kBool,
  kInt,
  kFloat,
  kString,
  kNetworkPlayer,
  kNetworkViewID,
  kVector3,
  kQuaternion,
  kByteArray,
  kNetworkMessageInfo,
  kOther
};

// A type as the checks compare it: the runtime's type code and, for value
// types, its class; the name for error texts. A one-dimensional array of
// bytes is kByteArray; any other array is kOther with the array's kind.
struct RPCTypeInfo
{
  RPCValueType type = RPCValueType::kOther;
  int32_t kind = 0;
  const void* klass = nullptr;
  bool valueType = false;
  std::string name;
};

// One argument a script passed: its type and its bytes (the value for value
// types, the UTF-8 text of a string, the bytes of a byte array).
struct RPCArgument
{
  RPCTypeInfo type;
  bool isNull = false;
  const void* data = nullptr;
  size_t size = 0;
};

// A method found by name on one behaviour.
struct RPCMethodLookup
{
  const void* method = nullptr;  // null: the class has no method of that name
  bool hasRPCAttribute = false;
  bool hasInstance = false;      // the behaviour's script is loaded
  std::string className;
};

class RPCScriptHost
{
public:
  virtual ~RPCScriptHost() = default;
  virtual RPCMethodLookup FindMethod(MonoBehaviour& behaviour, const char* name) = 0;
  // Both stay valid until the scripts are reloaded or the host goes.
  virtual const std::string& GetMethodName(const void* method) = 0;
  virtual const std::vector<RPCTypeInfo>& GetParameters(const void* method) = 0;
  // Script objects for the decoded values; null strings stay null. They
  // live at least until EndCall.
  virtual void* NewString(const std::string& text) = 0;
  virtual void* NewByteArray(const uint8_t* bytes, size_t count) = 0;
  // Calls the method with one pointer per parameter: the value's storage for
  // value types and NetworkMessageInfo, the object from NewString or
  // NewByteArray for strings and arrays. False after a script exception,
  // which the host logs with the behaviour as context.
  virtual bool Invoke(MonoBehaviour& behaviour, const void* method, void** arguments) = 0;
  // Releases what NewString and NewByteArray made for the call.
  virtual void EndCall() = 0;
};

// The host in use: the one set, else the managed runtime's.
RPCScriptHost& GetRPCScriptHost();
// Tests install a fake; null restores the runtime's.
void SetRPCScriptHost(RPCScriptHost* host);

// 1 found and usable, 0 not in this behaviour, -1 an error (logged).
int32_t FindRPCMethod(MonoBehaviour& behaviour, const char* name, const void*& method, const NetworkView* view);
bool PackRPCParameters(const void* method, BitStream& stream, const std::vector<RPCArgument>& arguments,
                       const NetworkView* view, bool write);
bool PackRPC(GameObject& gameObject, const char* name, BitStream& stream, const std::vector<RPCArgument>& arguments,
             const NetworkView* view);
bool InvokeRPC(GameObject& gameObject, const char* name, BitStream& stream, const SystemAddress& sender,
               const NetworkViewID& viewID, uint64_t timestamp, const NetworkView* view);
bool UnpackAndInvoke(MonoBehaviour& behaviour, const void* method, BitStream& stream, const SystemAddress& sender,
                     const NetworkViewID& viewID, uint64_t timestamp, const NetworkView* view);
