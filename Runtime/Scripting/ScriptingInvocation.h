#pragma once
// Calling managed code from native code. A managed exception never crosses
// into native frames: it is logged as one exception entry and the call gives
// null. Every failure to call is an error entry and gives null too.

#include <cstdint>
#include <map>
#include "Runtime/Mono/MonoTypes.h"

class Object;

// Static calls; the exception slot is filled when the method threw.
MonoObject* InvokeStaticMonoMethod(MonoMethod* method, void** arguments, MonoObject** exception);
MonoObject* CallStaticMonoMethod(MonoMethod* method, void** arguments);
// The class in BrimoEngine, BrimoEditor or BrimoEditorInternal (first hit),
// then its method of that name with any parameter count.
MonoMethod* FindMethodInEngineNamespaces(const char* className, const char* methodName);
MonoObject* InvokeStaticMethodByName(const char* className, const char* methodName, void** arguments, MonoObject** exception);
MonoObject* CallStaticMethodByName(const char* className, const char* methodName, void** arguments);

// How one argument meets a number parameter of another number type:
// refused (the reflection helper takes the call) or converted by value.
enum ArgumentMatching : int32_t
{
  kExactArgument = 0,
  kConvertNumbers = 1
};

// The call of InvokeMonoMethodChecked without its exception log: the
// exception goes to *exception. With kConvertNumbers an int, float or double
// argument reaches an int, float or double parameter converted (to int by
// truncation toward zero).
MonoObject* InvokeWithMatchedArgument(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument,
                                      Object* context, ArgumentMatching matching, MonoObject** exception);

// A call with at most one argument object, checked against the method's
// parameter (see the argument table in the source); an argument that does
// not fit is passed by the engine's reflection helper. The context object's
// instance id goes with every logged failure.
MonoObject* InvokeMonoMethodChecked(MonoClass* klass, MonoObject* instance, MonoMethod* method, MonoObject* argument, Object* context);
// The object id a failed call's exception is logged with: the id of the
// engine object an instance method ran on; 0 for static calls and for
// instances of other classes (whose fields hold no id).
int32_t ScriptCallContextID(MonoMethod* method, MonoObject* instance);
MonoObject* InvokeMonoMethodCheckedByName(MonoObject* instance, const char* methodName, MonoObject* argument, Object* context);

// Look-ups in declaration order, then up the parents.
MonoMethod* FindMethodInHierarchy(MonoClass* klass, const char* name, bool isStatic);
MonoMethod* FindInstanceMethodBySuffix(MonoClass* klass, const char* suffix);
MonoMethod* FindParameterlessInstanceMethod(MonoClass* klass, const char* name);
MonoClass* GetMethodReturnClass(MonoMethod* method);
const char* GetMonoMethodName(MonoMethod* method);
struct CommonScriptingClasses;
bool MethodReturnsIEnumerator(MonoMethod* method, const CommonScriptingClasses& classes);
bool MethodHasAttribute(MonoMethod* method, MonoClass* attributeClass);

// Method tables keyed by owned copies of the names.
struct MethodNameLess
{
  bool operator()(const char* a, const char* b) const;
};
typedef std::map<const char*, MonoMethod*, MethodNameLess> MethodNameMap;
// Frees every key copy and empties the map.
void ClearMethodNameMap(MethodNameMap& map);
// Inserts with a copy of the name (an existing entry keeps its key).
void InsertMethodName(MethodNameMap& map, const char* name, MonoMethod* method);

// The object's own class's parameterless constructor, when it declares one.
void RunDefaultConstructor(MonoObject* object, MonoObject** exception);
void RunDefaultConstructorLogged(MonoObject* object);
