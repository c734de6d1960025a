/*
 * Lets the RPC code find, describe and call script methods through the Mono runtime. For a
 * received call, FindMethod resolves the name, GetParameters describes the parameters from a
 * cached layout, NewString and NewByteArray build managed arguments pinned in m_Held, and Invoke
 * runs the method; EndCall must follow to release the pins. For a call being sent,
 * MonoRPCArguments turns the script's object array into native descriptions. Both directions
 * classify types through DescribeType, so they agree on what each type is.
 */
#include "Runtime/Network/MonoRPCScriptHost.h"

#include <cstring>
#include <unordered_map>
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  constexpr int32_t kMonoTypeSZArray = 0x1d;

  // The table's types by the runtime's type code and class.
  RPCTypeInfo DescribeType(MonoType* type)
  {
    RPCTypeInfo info;
    if (type == nullptr)
      return info;
    info.kind = mono_type_get_type(type);
    MonoClass* klass = mono_class_from_mono_type(type);
    info.klass = klass;
    info.valueType = klass != nullptr && mono_class_is_valuetype(klass);
    info.name = klass != nullptr ? mono_class_get_name(klass) : "";
    const MonoManager* manager = GetMonoManager();
    // Without a manager the engine's structs cannot be recognised, but the primitive types,
    // strings and byte arrays below still are.
    const CommonScriptingClasses* classes = manager != nullptr ? &manager->GetCommonClasses() : nullptr;
    switch (info.kind)
    {
      case kMonoTypeBoolean:
        info.type = RPCValueType::kBool;
        break;
      case kMonoTypeInt32:
        info.type = RPCValueType::kInt;
        break;
      case kMonoTypeSingle:
        info.type = RPCValueType::kFloat;
        break;
      case kMonoTypeString:
        info.type = RPCValueType::kString;
        break;
      case kMonoTypeSZArray:
        // For a vector the type's class is its element class.
        if (mono_type_get_class(type) == mono_get_byte_class())
          info.type = RPCValueType::kByteArray;
        break;
      // Structs are told apart by class identity, not by name. One that matches none keeps the
      // default type, with its kind, class and name still filled in.
      case kMonoTypeValueType:
        if (classes == nullptr)
          break;
        if (klass == classes->networkPlayer)
          info.type = RPCValueType::kNetworkPlayer;
        else if (klass == classes->networkViewID)
          info.type = RPCValueType::kNetworkViewID;
        else if (klass == classes->vector3)
          info.type = RPCValueType::kVector3;
        else if (klass == classes->quaternion)
          info.type = RPCValueType::kQuaternion;
        else if (klass == classes->networkMessageInfo)
          info.type = RPCValueType::kNetworkMessageInfo;
        break;
      default:
        break;
    }
    return info;
  }

  // Keeps two kinds of state with different lifetimes: the layout cache lasts until scripts
  // reload, while the handles in m_Held last until the next EndCall.
  class MonoRPCScriptHost : public RPCScriptHost
  {
    // A method's name and parameters, looked up and described once: an RPC
    // is sent and received by them on every call. Methods and the common
    // classes the descriptions name are the loaded scripts', so a reload
    // drops the cache.
    struct MethodLayout
    {
      std::string name;
      std::vector<RPCTypeInfo> parameters;
    };
    std::unordered_map<const void*, MethodLayout> m_Layouts;
    uint32_t m_LayoutGeneration = 0;

    const MethodLayout& Layout(const void* method)
    {
      // Checked on every lookup, before the find, because a method pointer used as a key means
      // nothing once the scripts it came from are gone.
      const uint32_t generation = GetScriptingGeneration();
      if (generation != m_LayoutGeneration)
      {
        m_Layouts.clear();
        m_LayoutGeneration = generation;
      }
      auto found = m_Layouts.find(method);
      if (found != m_Layouts.end())
        return found->second;
      MethodLayout layout;
      layout.name = mono_method_get_name(Method(method));
      // A method without a signature is cached with an empty parameter list.
      if (MonoMethodSignature* signature = mono_method_signature(Method(method)))
      {
        // Mono keeps its place in this iterator: it must start null, and the walk ends when a null
        // type comes back.
        void* iterator = nullptr;
        while (MonoType* type = mono_signature_get_params(signature, &iterator))
          layout.parameters.push_back(DescribeType(type));
      }
      // References into an unordered_map survive later insertions, so what GetMethodName and
      // GetParameters return stays valid until a reload clears the map.
      return m_Layouts.emplace(method, std::move(layout)).first->second;
    }

  public:
    RPCMethodLookup FindMethod(MonoBehaviour& behaviour, const char* name) override
    {
      RPCMethodLookup found;
      found.hasInstance = behaviour.GetInstance() != nullptr;
      found.className = behaviour.GetScriptClassName().c_str();
      // The two failures stay distinguishable: hasInstance is false when the script itself is
      // missing, and true with no method when the script lacks that name.
      MonoMethod* method = found.hasInstance ? behaviour.FindMethod(name) : nullptr;
      if (method == nullptr)
        return found;
      const MonoManager* manager = GetMonoManager();
      MonoClass* rpc = manager != nullptr ? manager->GetCommonClasses().rpc : nullptr;
      found.method = method;
      // The attribute is only reported, not enforced; the caller decides whether it matters.
      // Without a manager it reads as absent.
      found.hasRPCAttribute = rpc != nullptr && MethodHasAttribute(method, rpc);
      return found;
    }

    const std::string& GetMethodName(const void* method) override { return Layout(method).name; }

    const std::vector<RPCTypeInfo>& GetParameters(const void* method) override { return Layout(method).parameters; }

    void* NewString(const std::string& text) override
    {
      return Hold(reinterpret_cast<MonoObject*>(TextRangeToMonoString(text.data(), text.size())));
    }

    void* NewByteArray(const uint8_t* bytes, size_t count) override
    {
      MonoArray* array = CreateScriptArray(mono_get_byte_class(), count);
      if (array == nullptr)
        return nullptr;
      // A count of zero skips the copy and still returns a real, empty array, so bytes is not
      // touched in that case.
      if (count > 0)
      {
        void* first = GetScriptArrayElementAddress(array, 1, 0);
        if (first == nullptr)
          return nullptr;
        std::memcpy(first, bytes, count);
      }
      return Hold(reinterpret_cast<MonoObject*>(array));
    }

    // Returns false both when there is no instance to call and when the method threw; the
    // exception is logged here and goes no further.
    bool Invoke(MonoBehaviour& behaviour, const void* method, void** arguments) override
    {
      MonoObject* instance = behaviour.GetInstance();
      if (instance == nullptr)
        return false;
      // The method may destroy its own behaviour: it is found again by id.
      const int32_t id = behaviour.GetInstanceID();
      MonoObject* exception = nullptr;
      MonoObject* returned = mono_runtime_invoke(Method(method), instance, arguments, &exception);
      if (exception != nullptr)
      {
        LogManagedException(exception, id, "");
        return false;
      }
      // The result is handed on for coroutine handling only if the behaviour survived its own
      // method; otherwise it is dropped.
      if (returned != nullptr)
        if (Object* live = FindObjectById(id))
          static_cast<MonoBehaviour*>(live)->HandleCoroutineReturnValue(Method(method), returned);
      return true;
    }

    // Frees the pins of all arguments built since the last EndCall. Until it runs, those objects
    // can be neither collected nor moved.
    void EndCall() override
    {
      for (uint32_t handle : m_Held)
        mono_gchandle_free(handle);
      m_Held.clear();
    }

  private:
    // Methods cross the host interface as const void*, while the Mono calls take a non-const
    // MonoMethod.
    static MonoMethod* Method(const void* method) { return static_cast<MonoMethod*>(const_cast<void*>(method)); }

    // The decoded objects wait in native storage for the call; a pinned
    // handle keeps the collector from taking or moving them meanwhile.
    void* Hold(MonoObject* object)
    {
      // The second argument asks Mono for a pinned handle. A null object gets no handle and is
      // passed back as null.
      if (object != nullptr)
        m_Held.push_back(mono_gchandle_new(object, 1));
      return object;
    }

    std::vector<uint32_t> m_Held;
  };
}

RPCScriptHost& GetMonoRPCScriptHost()
{
  static MonoRPCScriptHost host;
  return host;
}

// The result points into texts and into the managed objects themselves, so it must not be used
// after texts is changed or destroyed.
std::vector<RPCArgument> MonoRPCArguments(MonoArray* arguments, std::vector<std::string>& texts)
{
  std::vector<RPCArgument> result;
  const uintptr_t count = GetScriptArrayLengthOrZero(arguments);
  texts.clear();
  // Needed for correctness: if texts reallocated, short strings stored inside their std::string
  // objects would move and earlier data pointers would dangle. Each argument adds at most one
  // text, so count is enough.
  texts.reserve(count);
  for (uintptr_t i = 0; i < count; ++i)
  {
    MonoObject* object = GetScriptArrayElement(arguments, i);
    RPCArgument argument;
    if (object == nullptr)
    {
      // A null keeps its place in the result, so argument positions still line up with the
      // method's parameters.
      argument.isNull = true;
      result.push_back(argument);
      continue;
    }
    MonoClass* klass = mono_object_get_class(object);
    // Described from the object's actual class, since an object[] says nothing about the types of
    // its elements.
    argument.type = DescribeType(mono_class_get_type(klass));
    switch (argument.type.type)
    {
      case RPCValueType::kString:
        texts.push_back(MonoStringToUtf8String(reinterpret_cast<MonoString*>(object)).c_str());
        argument.data = texts.back().data();
        argument.size = texts.back().size();
        break;
      case RPCValueType::kByteArray:
      {
        MonoArray* array = reinterpret_cast<MonoArray*>(object);
        argument.size = GetScriptArrayLength(array);
        // Points at the array's own bytes without copying them. An empty array has no first
        // element to address, so it gets null.
        argument.data = argument.size > 0 ? GetScriptArrayElementAddress(array, 1, 0) : nullptr;
        break;
      }
      default:
        // Unboxing gives the address of the value inside the boxed object. Other reference types
        // go on with only their type described.
        if (argument.type.valueType)
          argument.data = mono_object_unbox(object);
        break;
    }
    result.push_back(argument);
  }
  return result;
}
