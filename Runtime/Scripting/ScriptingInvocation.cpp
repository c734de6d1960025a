/*
 * Finds managed methods by name and calls them from native code, fitting one boxed argument to the
 * method's parameter where needed. Static calls go through InvokeStaticMonoMethod, which logs what
 * the method throws. Calls with an argument go through InvokeWithMatchedArgument, which validates,
 * then tries a direct call and falls back to the engine's reflection helper; it only hands the
 * exception back, and InvokeMonoMethodChecked is the layer that logs it. The lookups share
 * FindUpHierarchy, which walks from a class to its ancestors, so the most derived match wins.
 */
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
  // Searched in this order; the first namespace that has the class decides.
  const char* const kEngineNamespaces[] = {"BrimoEngine", "BrimoEditor", "BrimoEditorInternal"};

  int32_t ContextID(Object* context)
  {
    return context != nullptr ? context->GetInstanceID() : 0;
  }

  int32_t ClassTypeCode(MonoClass* klass)
  {
    return mono_type_get_type(mono_class_get_type(klass));
  }

  bool IsInstanceMethod(MonoMethod* method)
  {
    return mono_signature_is_instance(mono_method_signature(method)) != 0;
  }

  // A number passed to a parameter of another number type (int, float,
  // double): converted by value; float and double to int truncate toward
  // zero, saturating, with NaN as 0.
  union NumberStorage
  {
    int32_t i;
    float f;
    double d;
  };

  int32_t TruncateToInt(double value)
  {
    // NaN is the one value unequal to itself. It and the out-of-range values must be caught before
    // the cast, which is undefined for them in C++. So 3.9 gives 3, -3.9 gives -3 and 1e10 gives
    // INT32_MAX.
    if (value != value)
      return 0;
    if (value >= 2147483647.0)
      return INT32_MAX;
    if (value <= -2147483648.0)
      return INT32_MIN;
    return int32_t(value);
  }

  bool IsConvertibleNumber(int32_t code)
  {
    return code == kMonoTypeInt32 || code == kMonoTypeSingle || code == kMonoTypeDouble;
  }

  // Returns a pointer into the caller's storage, which therefore has to live until the invoke is
  // over. Null means that one of the two types is not int, float or double.
  void* ConvertNumber(int32_t from, int32_t to, MonoObject* argument, NumberStorage& storage)
  {
    if (!IsConvertibleNumber(from) || !IsConvertibleNumber(to))
      return nullptr;
    const void* raw = mono_object_unbox(argument);
    // A double holds each int32 and float exactly, so precision can be lost only in the step to
    // the target type: int 16777217 becomes float 16777216.
    double value = 0.0;
    if (from == kMonoTypeInt32)
      value = double(*static_cast<const int32_t*>(raw));
    else if (from == kMonoTypeSingle)
      value = double(*static_cast<const float*>(raw));
    else
      value = *static_cast<const double*>(raw);
    if (to == kMonoTypeInt32)
      storage.i = TruncateToInt(value);
    else if (to == kMonoTypeSingle)
      storage.f = float(value);
    else
      storage.d = value;
    return &storage;
  }

  // The argument as the method's one parameter takes it, or null when it does
  // not fit and the call goes through the reflection helper.
  void* DirectArgument(MonoMethod* method, MonoObject* argument, bool convertNumbers, NumberStorage& storage)
  {
    // A null iterator makes the runtime hand out the first parameter, the only one the caller lets
    // through.
    void* iterator = nullptr;
    MonoType* parameter = mono_signature_get_params(mono_method_signature(method), &iterator);
    if (parameter == nullptr)
      return nullptr;
    const int32_t code = mono_type_get_type(parameter);
    MonoClass* parameterClass = mono_class_from_mono_type(parameter);
    MonoClass* argumentClass = mono_object_get_class(argument);
    // The primitive type codes are contiguous, from bool through char and the integers to double.
    // An equal code means the boxed value can be passed as it lies in the box.
    if (code >= kMonoTypeBoolean && code <= kMonoTypeDouble)
    {
      const int32_t argumentCode = ClassTypeCode(argumentClass);
      if (argumentCode == code)
        return mono_object_unbox(argument);
      return convertNumbers ? ConvertNumber(argumentCode, code, argument, storage) : nullptr;
    }
    switch (code)
    {
    // Structs and enums arrive here; they are compared by class, since the type code alone would
    // let one struct pass for another.
    case kMonoTypeValueType:
      return argumentClass == parameterClass ? mono_object_unbox(argument) : nullptr;
    case kMonoTypeClass:
      // The false leaves interfaces out of the test, so an argument for an interface parameter
      // takes the way through reflection.
      return mono_class_is_subclass_of(argumentClass, parameterClass, false) ? argument : nullptr;
    case kMonoTypeString:
      return ClassTypeCode(argumentClass) == kMonoTypeString ? argument : nullptr;
    case kMonoTypeObject:
      return argument;
    // Whatever has no case above, arrays and generic instances among them, is left to reflection.
    default:
      return nullptr;
    }
  }

  // The engine's reflection helper: SetupCoroutine.InvokeMember for an
  // instance, InvokeStatic for a class.
  MonoObject* InvokeThroughReflection(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                      Object* context, MonoObject** exception)
  {
    MonoManager* manager = GetMonoManager();
    const CommonScriptingClasses* classes = manager != nullptr ? &manager->GetCommonClasses() : nullptr;
    // The choice rests on instance alone, so the caller must have cleared it for a static method.
    MonoMethod* helper = classes == nullptr ? nullptr : instance != nullptr ? classes->invokeMember : classes->invokeStatic;
    const char* name = mono_method_get_name(method);
    if (helper == nullptr)
    {
      ErrorStringObject(FormatString("Failed to call function %s of class %s: the engine's %s is missing, so an argument "
                                     "that does not match the parameter cannot be passed.",
                                     name, mono_class_get_name(klass), instance != nullptr ? "InvokeMember" : "InvokeStatic")
                          .c_str(),
                        ContextID(context));
      return nullptr;
    }
    // The helper receives the method's name, not its handle, so it does its own lookup on the
    // instance or type.
    MonoString* methodName = mono_string_new_wrapper(name);
    void* first = instance != nullptr ? static_cast<void*>(instance)
                                      : static_cast<void*>(mono_type_get_object(mono_domain_get(), mono_class_get_type(klass)));
    void* arguments[] = {first, methodName, argument};
    // The helper is itself static, hence the null target; the real instance travels as its first
    // argument.
    return mono_runtime_invoke(helper, nullptr, arguments, exception);
  }

  template<class Match>
  MonoMethod* FindUpHierarchy(MonoClass* klass, Match match)
  {
    for (; klass != nullptr; klass = mono_class_get_parent(klass))
    {
      // The runtime lists only the methods a class itself declares, so each level needs a fresh
      // iterator. An override is met before the method it overrides.
      void* iterator = nullptr;
      while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
      {
        if (match(method))
          return method;
      }
    }
    return nullptr;
  }
}

uint32_t GetMethodParameterCount(MonoMethod* method)
{
  return mono_signature_get_param_count(mono_method_signature(method));
}

MonoObject* InvokeStaticMonoMethod(MonoMethod* method, void** arguments, MonoObject** exception)
{
  MonoObject* local = nullptr;
  // Passing a slot keeps a managed exception from travelling on through the native frames, so
  // there is one even when the caller wants none.
  MonoObject** slot = exception != nullptr ? exception : &local;
  *slot = nullptr;
  MonoObject* result = mono_runtime_invoke(method, nullptr, arguments, slot);
  // The exception is logged here even when the caller supplied a slot, and the slot stays set.
  // Null is also what a void method returns, so only the slot tells failure from success.
  if (*slot != nullptr)
  {
    LogManagedException(*slot, 0, "");
    return nullptr;
  }
  return result;
}

MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments)
{
  return InvokeStaticMonoMethod(method, arguments, nullptr);
}

MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName)
{
  MonoManager* manager = GetMonoManager();
  if (manager == nullptr)
    return nullptr;
  for (const char* nameSpace : kEngineNamespaces)
  {
    // -1 accepts any parameter count. A class without the method ends the search with null; the
    // later namespaces are not tried.
    if (MonoClass* klass = manager->FindClassInImages(nameSpace, className))
      return mono_class_get_method_from_name(klass, methodName, -1);
  }
  return nullptr;
}

MonoObject* InvokeStaticMethodByName(const char* className, const char* methodName, void** arguments, MonoObject** exception)
{
  MonoMethod* method = FindMethodInEngineNamespaces(className, methodName);
  if (method == nullptr)
  {
    ErrorString(FormatString("Couldn't call method %s because the method %s couldn't be found.", methodName, methodName).c_str());
    return nullptr;
  }
  return InvokeStaticMonoMethod(method, arguments, exception);
}

MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments)
{
  return InvokeStaticMethodByName(className, methodName, arguments, nullptr);
}

// Calls the method with at most one argument. The caller owns the outcome: a thrown exception is
// left in *exception unlogged, while a call that cannot be made is logged here and returns null
// with *exception still null.
MonoObject* InvokeWithMatchedArgument(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                      Object* context, ArgumentMatching matching, MonoObject** exception)
{
  *exception = nullptr;
  if (method == nullptr)
  {
    ErrorString("Failed to call function because it was null");
    return nullptr;
  }
  const char* name = mono_method_get_name(method);
  if (IsInstanceMethod(method))
  {
    if (instance == nullptr)
    {
      ErrorStringObject(FormatString("Failed to call function %s because the instance was null", name).c_str(), ContextID(context));
      return nullptr;
    }
    // The instance's own class replaces whatever was passed, so callers with an instance may give
    // a null klass.
    klass = mono_object_get_class(instance);
  }
  else
  {
    if (klass == nullptr)
    {
      ErrorStringObject(FormatString("Failed to call function %s because the class was null", name).c_str(), ContextID(context));
      return nullptr;
    }
    // A static method ignores the instance; clearing it also steers the reflection fallback to
    // invokeStatic.
    instance = nullptr;
  }

  const uint32_t parameters = GetMethodParameterCount(method);
  // An argument given to a method without parameters is dropped silently.
  if (parameters == 0)
    return mono_runtime_invoke(method, instance, nullptr, exception);
  // A null argument counts as no argument: a method of one parameter is then refused with a
  // message below, not called with null.
  if (parameters == 1 && argument != nullptr)
  {
    // Declared in this block because a converted number lies in it while the invoke reads it.
    NumberStorage storage;
    if (void* direct = DirectArgument(method, argument, matching == kConvertNumbers, storage))
    {
      void* arguments[] = {direct};
      return mono_runtime_invoke(method, instance, arguments, exception);
    }
    return InvokeThroughReflection(klass, instance, method, argument, context, exception);
  }
  LabeledString message = FormatString("Failed to call function %s of class %s\n", name, mono_class_get_name(klass));
  if (argument == nullptr)
    message += FormatString("Calling function %s with no parameters but the function requires %d.", name, int32_t(parameters));
  else
    message += FormatString("Calling function %s with 1 parameter but the function requires %d.", name, int32_t(parameters));
  ErrorStringObject(message.c_str(), ContextID(context));
  return nullptr;
}

MonoObject* InvokeMonoMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument, Object* context)
{
  MonoObject* exception = nullptr;
  // Exact matching turns the number conversion off, so an int for a float parameter goes to the
  // reflection helper. The context serves only the messages about calls that could not be made; a
  // thrown exception is logged against the instance's own id.
  MonoObject* result = InvokeWithMatchedArgument(klass, instance, method, argument, context, kExactArgument, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, ScriptCallContextID(method, instance), "");
    return nullptr;
  }
  return result;
}

int32_t ScriptCallContextID(MonoMethod* method, MonoObject* instance)
{
  // Testing for a null method first matters, because IsInstanceMethod reads its signature.
  if (method == nullptr || instance == nullptr || !IsInstanceMethod(method))
    return 0;
  MonoManager* manager = GetMonoManager();
  MonoClass* engineObject = manager != nullptr ? manager->GetCommonClasses().engineObject : nullptr;
  MonoClass* klass = mono_object_get_class(instance);
  // Only instances of the engine's object class or its subclasses go on to the id lookup; plain
  // script objects are logged with id 0.
  if (engineObject == nullptr || (klass != engineObject && !mono_class_is_subclass_of(klass, engineObject, 0)))
    return 0;
  return GetWrapperInstanceID(instance);
}

MonoObject* InvokeMonoMethodCheckedByName(MonoObject* instance, const char* methodName, MonoObject* argument, Object* context)
{
  if (instance == nullptr)
  {
    ErrorStringObject(FormatString("Failed to call function %s because the instance was null", methodName).c_str(), ContextID(context));
    return nullptr;
  }
  // A name that is not found yields a null method, which InvokeWithMatchedArgument reports without
  // naming it.
  MonoMethod* method = FindMethodInHierarchy(mono_object_get_class(instance), methodName, false);
  return InvokeMonoMethodChecked(nullptr, instance, method, argument, context);
}

MonoMethod* FindMethodInHierarchy(MonoClass* klass, const char* name, bool isStatic)
{
  return FindUpHierarchy(klass, [&](MonoMethod* method) {
    // The inequality picks the kind: with isStatic false only instance methods pass, with true
    // only static ones. Parameters are not looked at, so the first overload listed wins.
    return strcmp(mono_method_get_name(method), name) == 0 && IsInstanceMethod(method) != isStatic;
  });
}

// Finds methods whose names carry a prefix, as explicit interface implementations do: the suffix
// ".Dispose" (8 characters) matches "System.IDisposable.Dispose" (26) from position 18.
MonoMethod* FindInstanceMethodBySuffix(MonoClass* klass, const char* suffix)
{
  const size_t suffixLength = strlen(suffix);
  return FindUpHierarchy(klass, [&](MonoMethod* method) {
    const char* name = mono_method_get_name(method);
    const size_t length = strlen(name);
    // The length test must stay first; for a shorter name the subtraction would point before its
    // start.
    return length >= suffixLength && strcmp(name + length - suffixLength, suffix) == 0 && IsInstanceMethod(method);
  });
}

MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name)
{
  return FindUpHierarchy(klass, [&](MonoMethod* method) {
    // Overloads with parameters are passed over and the walk goes on, so a base class can still
    // supply the match.
    return strcmp(mono_method_get_name(method), name) == 0 && IsInstanceMethod(method) && GetMethodParameterCount(method) == 0;
  });
}

MonoClass* GetMethodReturnClass(MonoMethod* method)
{
  MonoType* type = method != nullptr ? mono_signature_get_return_type(mono_method_signature(method)) : nullptr;
  return type != nullptr ? mono_class_from_mono_type(type) : nullptr;
}

const char* GetMonoMethodName(MonoMethod* method)
{
  return mono_method_get_name(method);
}

bool MethodReturnsIEnumerator(MonoMethod* method, const CommonScriptingClasses& classes)
{
  MonoClass* returned = GetMethodReturnClass(method);
  // Only the exact declared type counts; a method declared to return object or a generic
  // enumerator does not. The null test keeps an unresolved method from matching a class that is
  // itself null.
  return returned != nullptr && returned == classes.iEnumerator;
}

bool MethodHasAttribute(MonoMethod* method, MonoClass* attributeClass)
{
  MonoCustomAttrInfo* attributes = mono_custom_attrs_from_method(method);
  // A method without attributes yields null here; any other result must be freed, so the answer is
  // taken before the free.
  if (attributes == nullptr)
    return false;
  const bool has = mono_custom_attrs_has_attr(attributes, attributeClass) != 0;
  mono_custom_attrs_free(attributes);
  return has;
}

bool MethodNameLess::operator()(const char* a, const char* b) const
{
  // The keys are plain char pointers; the map's default order would compare addresses and miss
  // equal names stored elsewhere.
  return strcmp(a, b) < 0;
}

void ClearMethodNameMap(MethodNameMap& map)
{
  // The map owns its keys, copies made by strdup in InsertMethodName, so clearing it directly
  // would leak them. No lookup may happen between the frees and the clear.
  for (auto& entry : map)
    free(const_cast<char*>(entry.first));
  map.clear();
}

void InsertMethodName(MethodNameMap& map, const char* name, MonoMethod* method)
{
  // The first method entered under a name stays. Testing before the strdup also avoids a copy that
  // a refused insertion would leak.
  if (map.find(name) != map.end())
    return;
  map.emplace(strdup(name), method);
}

void RunDefaultConstructor(MonoObject* object, MonoObject** exception)
{
  *exception = nullptr;
  if (object == nullptr)
    return;
  // Only the object's own class is searched, since constructors are not inherited. A class without
  // a parameterless one leaves the object as it is, with *exception null.
  MonoClass* klass = mono_object_get_class(object);
  void* iterator = nullptr;
  while (MonoMethod* method = mono_class_get_methods(klass, &iterator))
  {
    if (strcmp(mono_method_get_name(method), ".ctor") == 0 && GetMethodParameterCount(method) == 0)
    {
      mono_runtime_invoke(method, object, nullptr, exception);
      return;
    }
  }
}

void RunDefaultConstructorLogged(MonoObject* object)
{
  MonoObject* exception = nullptr;
  RunDefaultConstructor(object, &exception);
  if (exception != nullptr)
    LogManagedException(exception, 0, "");
}
