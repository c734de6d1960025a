/*
 * Moves the fields of a managed script object through whichever transfer object it is given: a
 * reader, a writer, a type-tree builder or a reference remap. The walk goes through the class
 * chain from base to derived, keeps the fields whose flags and attributes admit them, gives each a
 * kind from its runtime type and calls the routine for that kind. Nested objects, alone or in
 * arrays, start the same walk one level deeper, up to a limit. With a null instance the class
 * alone is walked. The walk order is the stored order, so changing the selection rules changes the
 * data layout.
 */
#include "Runtime/Mono/MonoBehaviourSerialization.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/BitField.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryRead.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Runtime type codes beyond the ones the engine names elsewhere.
constexpr int32_t kTypeCodeU1 = 0x05;
// One-dimensional arrays only; a multi-dimensional array has another type code and falls to the
// default case of ClassifyField, which skips it.
constexpr int32_t kTypeCodeSZArray = 0x1d;

// Field attribute bits (low 8 bits of the field flags).
constexpr uint32_t kFieldAccessMask = 0x7;
constexpr uint32_t kFieldStatic = 0x10;
constexpr uint32_t kFieldInitOnly = 0x20;
constexpr uint32_t kFieldNotSerialized = 0x80;
// A bit of the class flags, unlike the field bits above. The runtime keeps the Serializable marker
// in the type's own flags, so testing it needs no attribute lookup.
constexpr uint32_t kTypeSerializable = 0x2000;

constexpr TransferMetaFlags kScriptFieldMeta = 0x800;
constexpr TransferMetaFlags kScriptBoolMeta = 0x900;
// A nested object deeper than this ends its holder's class level.
constexpr int32_t kMaxScriptNesting = 7;

// One class level of one object: the walk makes a new context for each base class and each nested
// object. klass is the level being walked, which can be a base of the instance's real class. A
// null instance means there is only a class to walk.
struct ScriptTransferContext
{
  MonoObject* instance;
  MonoClass* klass;
  bool serializePrivate;
  const CommonScriptingClasses* classes;
  // 0 for the script itself and one more for each object nested inside another; walking up to a
  // base class keeps the depth, since it is still the same object.
  int32_t depth;
};

// Serves for whole fields and for array elements, though ElementKind gives only some of these:
// doubles, curves, bounds and arrays are not element kinds, and only a field can end a level.
enum ScriptFieldKind : int32_t
{
  kScriptSkip,
  kScriptEndLevel,
  kScriptBool,
  kScriptByte,
  kScriptInt,
  kScriptFloat,
  kScriptDouble,
  kScriptString,
  kScriptVector3,
  kScriptVector2,
  kScriptVector4,
  kScriptRect,
  kScriptQuaternion,
  kScriptMatrix,
  kScriptBounds,
  kScriptColor,
  kScriptColor32,
  kScriptLayerMask,
  kScriptByteEnum,
  kScriptIntEnum,
  kScriptReference,
  kScriptCurve,
  kScriptNested,
  kScriptArray
};

// A LayerMask's stored form is the engine's bit field.
using ScriptBitField = BitField;

// Frees the attribute table after the test.
bool TakeAttribute(MonoCustomAttrInfo* info, MonoClass* attribute)
{
  // Mono returns null where there are no attributes, so there is nothing to test or to free.
  if (info == nullptr)
    return false;
  const bool has = mono_custom_attrs_has_attr(info, attribute) != 0;
  mono_custom_attrs_free(info);
  return has;
}

bool ClassHasAttribute(MonoClass* klass, MonoClass* attribute)
{
  return klass != nullptr && attribute != nullptr && TakeAttribute(mono_custom_attrs_from_class(klass), attribute);
}

bool FieldHasAttribute(MonoClass* klass, MonoClassField* field, MonoClass* attribute)
{
  return attribute != nullptr && TakeAttribute(mono_custom_attrs_from_field(klass, field), attribute);
}

ScriptTransferContext MakeContext(MonoObject* instance, MonoClass* klass, const CommonScriptingClasses* classes, int32_t depth)
{
  // The permission to store private fields is looked up on klass itself. A base class and a nested
  // class each answer for their own fields, so marking a derived class does not open the private
  // fields of its base.
  return ScriptTransferContext{instance, klass, ClassHasAttribute(klass, classes->serializePrivateVariables), classes, depth};
}

// A class whose objects may be stored in place: marked serializable, from a
// game assembly the script manager loaded.
bool IsSerializableNestedClass(MonoClass* klass)
{
  if ((mono_class_get_flags(klass) & kTypeSerializable) == 0)
    return false;
  MonoImage* image = mono_class_get_image(klass);
  // Many core library classes carry the serializable flag too, so the flag alone would let the
  // walk into the runtime's own types.
  if (image == mono_get_corlib())
    return false;
  MonoManager* manager = GetMonoManager();
  return manager != nullptr && manager->GetImageIndex(image) >= 0;
}

void LogUnsupportedEnum(const char* fieldName)
{
  ErrorString(FormatString("Unsupported enum type: %s", fieldName).c_str());
}

// The kind of a value of that class (value types and classes), as a field
// or an element; kScriptSkip for the unsupported.
ScriptFieldKind ValueTypeKind(MonoClass* klass, const CommonScriptingClasses& c, const char* fieldName)
{
  if (klass == c.vector3) return kScriptVector3;
  if (klass == c.vector2) return kScriptVector2;
  if (klass == c.vector4) return kScriptVector4;
  if (klass == c.rect) return kScriptRect;
  if (klass == c.quaternion) return kScriptQuaternion;
  if (klass == c.matrix4x4) return kScriptMatrix;
  if (klass == c.bounds) return kScriptBounds;
  if (klass == c.color) return kScriptColor;
  if (klass == c.color32) return kScriptColor32;
  if (klass == c.layerMask) return kScriptLayerMask;
  if (mono_class_is_enum(klass))
  {
    // Only enums stored as a byte or an int have a kind. One declared with short as its base, for
    // example, logs the error below and is skipped, so it takes no place in the data.
    MonoType* base = mono_class_enum_basetype(klass);
    const int32_t code = base != nullptr ? mono_type_get_type(base) : 0;
    if (code == kTypeCodeU1)
      return kScriptByteEnum;
    if (code == kMonoTypeInt32)
      return kScriptIntEnum;
    LogUnsupportedEnum(fieldName);
  }
  return kScriptSkip;
}

// What classification learns about one field, filled by ClassifyField and ClassifyArray and read
// by the transfer routines. klass stays null for a plain number, bool or string. itemsField is set
// only for lists, and ResolveArraySlot tells a list from an array by it.
struct ScriptField
{
  MonoClassField* field;
  const char* name;
  MonoType* type;
  MonoClass* klass;     // the field's class (element class for arrays)
  ScriptFieldKind kind;
  ScriptFieldKind elementKind;   // arrays and lists
  MonoClassField* itemsField;    // lists: the backing array
  MonoClassField* sizeField;     // lists: the item count
  MonoClass* listClass;
};

// Element kinds of arrays and lists (the element order of the rules).
ScriptFieldKind ElementKind(MonoClass* element, const ScriptTransferContext& ctx, const char* fieldName)
{
  const CommonScriptingClasses& c = *ctx.classes;
  const int32_t code = mono_type_get_type(mono_class_get_type(element));
  switch (code)
  {
  case kMonoTypeInt32: return kScriptInt;
  case kMonoTypeSingle: return kScriptFloat;
  case kTypeCodeU1: return kScriptByte;
  case kMonoTypeString: return kScriptString;
  case kMonoTypeBoolean: return kScriptBool;
  case kMonoTypeValueType:
  {
    const ScriptFieldKind kind = ValueTypeKind(element, c, fieldName);
    // Bounds elements are not stored.
    return kind == kScriptBounds ? kScriptSkip : kind;
  }
  case kMonoTypeClass:
    // Tested before the serializable flag, so elements of an engine class are stored as references
    // and not walked in place.
    if (NativeClassIDForMonoClass(element) >= 0)
      return kScriptReference;
    // An element may be of the class being walked, so depth is what ends the recursion here. Take
    // a class with an array of its own class, held by a script: the object sits at depth 1, its
    // children at 2, and so on down to depth 8, where 8 > 7 leaves the array out. Unlike a single
    // class field at that depth, the array is only skipped and the rest of the level goes on.
    if (ctx.depth > kMaxScriptNesting || element == c.animationCurve || !IsSerializableNestedClass(element))
      return kScriptSkip;
    return kScriptNested;
  default:
    return kScriptSkip;
  }
}

ScriptFieldKind ClassifyArray(ScriptField& f, const ScriptTransferContext& ctx, int32_t code)
{
  MonoType* arrayType = f.type;
  if (code == kMonoTypeGenericInstance)
  {
    f.itemsField = GetGenericListItemsField(code, f.type);
    if (f.itemsField == nullptr)
      return kScriptSkip;
    f.listClass = mono_class_from_mono_type(f.type);
    // The backing array and its count, found by their names where the core
    // library's layout puts another member second.
    if (mono_type_get_type(mono_field_get_type(f.itemsField)) != kTypeCodeSZArray)
      f.itemsField = mono_class_get_field_from_name(f.listClass, "_items");
    f.sizeField = mono_class_get_field_from_name(f.listClass, "_size");
    if (f.itemsField == nullptr || f.sizeField == nullptr)
      return kScriptSkip;
    // From here a list is handled as its backing array: a list of int goes on with the type of its
    // items field, an int array, and gets kScriptInt as its element kind.
    arrayType = mono_field_get_type(f.itemsField);
  }
  // For an array type this gives the class of the elements, not that of the array, which is what
  // ElementKind and the later array creation need.
  f.klass = mono_type_get_class(arrayType);
  if (f.klass == nullptr)
    return kScriptSkip;
  f.elementKind = ElementKind(f.klass, ctx, f.name);
  return f.elementKind == kScriptSkip ? kScriptSkip : kScriptArray;
}

ScriptFieldKind ClassifyField(ScriptField& f, const ScriptTransferContext& ctx)
{
  const CommonScriptingClasses& c = *ctx.classes;
  const int32_t code = mono_type_get_type(f.type);
  switch (code)
  {
  case kMonoTypeBoolean: return kScriptBool;
  case kTypeCodeU1: return kScriptByte;
  case kMonoTypeInt32: return kScriptInt;
  case kMonoTypeSingle: return kScriptFloat;
  case kMonoTypeDouble: return kScriptDouble;
  case kMonoTypeString: return kScriptString;
  case kMonoTypeValueType:
    f.klass = mono_class_from_mono_type(f.type);
    return f.klass != nullptr ? ValueTypeKind(f.klass, c, f.name) : kScriptSkip;
  case kMonoTypeClass:
    f.klass = mono_class_from_mono_type(f.type);
    if (f.klass == nullptr)
      return kScriptSkip;
    // The order of these tests decides the stored form. An engine object is a reference whatever
    // its flags say, and a curve goes to its own transfer before the nested rules can see it.
    if (NativeClassIDForMonoClass(f.klass) >= 0)
      return kScriptReference;
    if (f.klass == c.animationCurve)
      return kScriptCurve;
    // TransferNestedField constructs an object where the field is null, so a class holding a field
    // of itself would grow a chain of new objects down to the depth limit. An array of the same
    // class is accepted by ElementKind, because an empty array ends the chain.
    if (f.klass == ctx.klass)
      return kScriptSkip;
    // Holders at depth 0 to 7 may contain nested objects, so the deepest object sits at depth 8.
    // There the first class field to get this far ends the level, before it is asked whether it is
    // serializable, and the fields declared after it are not transferred either.
    if (ctx.depth > kMaxScriptNesting)
      return kScriptEndLevel;
    return IsSerializableNestedClass(f.klass) ? kScriptNested : kScriptSkip;
  case kMonoTypeGenericInstance:
  case kTypeCodeSZArray:
    return ClassifyArray(f, ctx, code);
  default:
    return kScriptSkip;
  }
}

// Whether the field takes part by its flags and attributes.
bool IsSerializedField(const ScriptTransferContext& ctx, MonoClassField* field)
{
  const uint32_t flags = mono_field_get_flags(field) & 0xFFu;
  // These flags win over everything below: neither the field attribute nor the class permission
  // brings such a field back.
  if ((flags & (kFieldStatic | kFieldInitOnly | kFieldNotSerialized)) != 0)
    return false;
  const uint32_t access = flags & kFieldAccessMask;
  // Access 6 is public in the CLI metadata and passes at once, as do 0 and 2. The values 1, 3, 4
  // and 5, among them private and protected, need the class permission or the attribute on the
  // field itself.
  const bool needsPermission = access != 0 && access != 2 && access != 6;
  if (!needsPermission || ctx.serializePrivate)
    return true;
  return FieldHasAttribute(ctx.klass, field, ctx.classes->serializeField);
}

template<class TransferFunction>
constexpr bool kStoresValues = TransferFunction::IsReading();

template<class TransferFunction>
bool WritesReferencesBack(TransferFunction& transfer)
{
  // A read stores the objects it finds. A remap pass changes fields only when it is asked to write
  // back, and otherwise just visits the ids. Writers and the type tree leave the fields alone.
  if constexpr (TransferFunction::IsReading())
    return true;
  else if constexpr (TransferFunction::IsRemapReferences())
    return transfer.IsWriteBack();
  else
    return false;
}

template<class TransferFunction>
bool IsThreadedRead(TransferFunction& transfer)
{
  return transfer.HasFlag(kTransferOnLoadingThread);
}

// Whether the reader has refused data (a count, a position) so far.
template<class TransferFunction>
bool ReaderRefused(TransferFunction& transfer)
{
  if constexpr (TransferFunction::IsReading())
    return transfer.GetCachedReader().IsOutOfBounds();
  else
    return false;
}

MonoObject* NewObjectWithConstructor(MonoClass* klass)
{
  // mono_object_new only allocates zeroed memory. The constructor has to run so that the script's
  // field initialisers supply the values of fields the data does not set.
  MonoObject* object = mono_object_new(mono_domain_get(), klass);
  if (object != nullptr)
    RunDefaultConstructorLogged(object);
  return object;
}

// The wrapper for a stored id, when its class fits the expected one; a
// wrong class is refused (null) with an error.
MonoObject* ReferenceToScriptObject(int32_t instanceID, MonoClass* expected, const char* fieldName, bool threaded)
{
  MonoObject* wrapper = InstanceIdToScriptObject(instanceID, threaded);
  // With no expected class to compare with, the wrapper is passed on unchecked.
  if (wrapper == nullptr || expected == nullptr)
    return wrapper;
  MonoClass* actual = mono_object_get_class(wrapper);
  // The exact class or one derived from it; the 0 keeps interfaces out of the test. The check is
  // needed because mono_field_set_value does not compare types, and script code would use an
  // object of another class with the wrong layout.
  if (actual == expected || mono_class_is_subclass_of(actual, expected, 0))
    return wrapper;
  ErrorString(FormatString("The reference stored in '%s' is a %s where a %s is expected; it reads as null.", fieldName,
                           mono_class_get_name(actual), mono_class_get_name(expected))
                .c_str());
  return nullptr;
}

std::string ReferenceTypeName(MonoClass* klass)
{
  // A field of a class named Texture2D gives "PPtr<$Texture2D>", without the namespace.
  return std::string("PPtr<$") + mono_class_get_name(klass) + ">";
}

// Declared ahead because the recursion runs in a circle: the field walk reaches a nested object,
// whose Transfer calls the field walk again.
template<class TransferFunction>
void TransferScriptFields(ScriptTransferContext& ctx, TransferFunction& transfer);

// A nested serializable object, walked in place under its class name.
struct ScriptNestedObject
{
  ScriptTransferContext ctx;
  static const char* GetTypeString() { return "Generic Mono"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { TransferScriptFields(ctx, transfer); }
};

// A reference element of an array: its node's type names the element class.
thread_local const char* t_ReferenceElementType = "PPtr<$>";
// Wraps the reference so that its traits can report a type name chosen at run time for each array.
// The name is kept per thread because fields are also read on the loading thread.
struct ScriptReferenceElement
{
  PPtr<Object> ref;
};
}

// An explicit specialisation has to stand in the namespace of the primary template and ahead of
// the code that instantiates it, so the unnamed namespace is closed here and opened again below.
template<>
struct SerializeTraits<ScriptReferenceElement>
{
  typedef ScriptReferenceElement value_type;
  static const char* GetTypeString() { return t_ReferenceElementType; }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = true;
  static constexpr size_t kMinStreamedSize = 8;
  template<class TransferFunction>
  static void Transfer(ScriptReferenceElement& data, TransferFunction& transfer)
  {
    // The stored form is that of a plain reference; only the reported type name differs.
    SerializeTraits<PPtr<Object>>::Transfer(data.ref, transfer);
  }
};

namespace
{
// A managed bool is stored as its byte; one read from data holds 0 or 1 only,
// as the runtime's own code expects of a bool.
template<bool kIsBool, class Value>
void NormalizeStoredBools(Value* values, size_t count)
{
  if constexpr (kIsBool)
  {
    for (size_t i = 0; i < count; ++i)
      values[i] = values[i] != 0 ? 1 : 0;
  }
}

template<class Value, bool kIsBool = false, class TransferFunction>
void TransferValueField(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, const char* name,
                        TransferMetaFlags meta, bool align)
{
  if (instance == nullptr)
  {
    // With no object to look at, a default value stands in, so the node is still described or the
    // stored bytes are still consumed.
    Value value{};
    transfer.Transfer(value, name, meta);
  }
  else
  {
    // For a field of a class object Mono's offset counts from the start of the object, header
    // included, so it is added to the object pointer directly. The transfer then works on the
    // field's own memory, which means Value must have exactly the size and layout of the managed
    // field.
    Value* at = reinterpret_cast<Value*>(reinterpret_cast<uint8_t*>(instance) + mono_field_get_offset(field));
    transfer.Transfer(*at, name, meta);
    if constexpr (kStoresValues<TransferFunction>)
      NormalizeStoredBools<kIsBool>(at, 1);
  }
  // Asked for by the one-byte kinds, so that the next field does not begin at an odd position.
  // Readers and writers must make the same choice or they drift apart.
  if (align)
    transfer.Align();
}

template<class TransferFunction>
void TransferStringField(TransferFunction& transfer, MonoObject* instance, MonoClassField* field, const char* name)
{
  MonoString* current = nullptr;
  if (instance != nullptr)
    mono_field_get_value(instance, field, &current);
  LabeledString text = MonoStringToUtf8String(current);
  transfer.Transfer(text, name, kScriptFieldMeta);
  transfer.Align();
  if constexpr (kStoresValues<TransferFunction>)
  {
    // For a reference field mono_field_set_value takes the object pointer itself, whereas
    // mono_field_get_value above takes the address of the variable to fill. Managed strings are
    // immutable, so a read puts a new string in the field.
    if (instance != nullptr)
      mono_field_set_value(instance, field, StdStringToMonoStringDirect(text));
  }
}

template<class TransferFunction>
void TransferReferenceField(TransferFunction& transfer, MonoObject* instance, const ScriptField& f)
{
  MonoObject* current = nullptr;
  if (instance != nullptr)
    mono_field_get_value(instance, f.field, &current);
  PPtr<Object> ref;
  // Only the instance id goes through the transfer; the managed object is turned into an id here
  // and looked up again from the id below.
  ref.SetInstanceID(current != nullptr ? GetWrapperInstanceID(current) : 0);
  const std::string typeName = ReferenceTypeName(f.klass);
  transfer.TransferWithTypeString(ref, f.name, typeName.c_str(), kScriptFieldMeta);
  if (instance != nullptr && WritesReferencesBack(transfer))
  {
    MonoObject* wrapper = ReferenceToScriptObject(ref.GetInstanceID(), f.klass, f.name, IsThreadedRead(transfer));
    mono_field_set_value(instance, f.field, wrapper);
  }
}

template<class TransferFunction>
void TransferNestedField(TransferFunction& transfer, const ScriptTransferContext& ctx, const ScriptField& f)
{
  MonoObject* nested = nullptr;
  if (ctx.instance != nullptr)
  {
    mono_field_get_value(ctx.instance, f.field, &nested);
    // This happens on writing too, so saving an object can fill its null fields. The stored form
    // has no mark for null: a null nested object comes back as a constructed one.
    if (nested == nullptr)
    {
      nested = NewObjectWithConstructor(f.klass);
      mono_field_set_value(ctx.instance, f.field, nested);
    }
  }
  // If no object could be made, the nested walk runs with a null instance; its plain values then
  // pass through temporaries and a read still moves past them.
  ScriptNestedObject object{MakeContext(nested, f.klass, ctx.classes, ctx.depth + 1)};
  transfer.TransferWithTypeString(object, f.name, mono_class_get_name(f.klass), kScriptFieldMeta);
}

// Borrowed, not copied: the table must stay alive for as long as it is set here.
const ScriptCurveTransfers* g_CurveTransfers = nullptr;

template<class TransferFunction>
void CallCurveTransfer(TransferFunction& transfer, void* curve, const char* name)
{
  // A table of function pointers cannot hold a template, so the transfer type is matched to its
  // entry at compile time. A type without a branch does nothing here, as with the remap transfer,
  // which TransferCurveField keeps away. A new transfer type needs both a branch and a table
  // entry.
  const ScriptCurveTransfers& t = *g_CurveTransfers;
  if constexpr (std::is_same_v<TransferFunction, SafeBinaryRead>)
    t.safeRead(transfer, curve, name);
  else if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<true>>)
    t.swappedRead(transfer, curve, name);
  else if constexpr (std::is_same_v<TransferFunction, TypeTreeTransfer>)
    t.typeTree(transfer, curve, name);
  else if constexpr (std::is_same_v<TransferFunction, StreamedBinaryRead<false>>)
    t.read(transfer, curve, name);
  else if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite<false>>)
    t.write(transfer, curve, name);
  else if constexpr (std::is_same_v<TransferFunction, StreamedBinaryWrite<true>>)
    t.swappedWrite(transfer, curve, name);
}

// The field's managed curve (made with its constructor where the field is
// null) hands its native curve to the curve transfer.
template<class TransferFunction>
void TransferCurveField(TransferFunction& transfer, MonoObject* instance, const ScriptField& f)
{
  if (g_CurveTransfers == nullptr)
    return;
  void* native = nullptr;
  MonoObject* curve = nullptr;
  if (instance != nullptr)
  {
    mono_field_get_value(instance, f.field, &curve);
    if (curve == nullptr)
    {
      curve = NewObjectWithConstructor(f.klass);
      mono_field_set_value(instance, f.field, curve);
    }
    native = curve != nullptr ? GetWrapperNativePtr(curve) : nullptr;
    if (native == nullptr)
      return;
  }
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    CallCurveTransfer(transfer, native, f.name);
    // The preload thread reads fields too; the curve's finalizer frees it on
    // another thread: storing the pointer again publishes what was written.
    if (curve != nullptr)
      SetWrapperNativePtr(curve, native);
  }
}

// --- Arrays and lists ------------------------------------------------------------

// Where an array field's elements live: the holder of the array field (the
// list for lists) and the item count for lists.
struct ScriptArraySlot
{
  // Null when only the class is walked. The count is then zero and nothing is written back.
  MonoObject* holder;
  MonoClassField* arrayField;
  // Points into the managed list itself, so writing through it changes the list's own count. Null
  // for a plain array, whose length is its count.
  int32_t* listSize;
};

ScriptArraySlot ResolveArraySlot(MonoObject* instance, const ScriptField& f)
{
  if (instance == nullptr)
    return ScriptArraySlot{nullptr, f.field, nullptr};
  if (f.itemsField == nullptr)
    return ScriptArraySlot{instance, f.field, nullptr};
  MonoObject* list = nullptr;
  mono_field_get_value(instance, f.field, &list);
  // A null list is made on writing as well, since both the backing array and the count live inside
  // the list object. A plain array that is null stays null when writing.
  if (list == nullptr)
  {
    list = NewObjectWithConstructor(f.listClass);
    mono_field_set_value(instance, f.field, list);
  }
  int32_t* size = reinterpret_cast<int32_t*>(reinterpret_cast<uint8_t*>(list) + mono_field_get_offset(f.sizeField));
  return ScriptArraySlot{list, f.itemsField, size};
}

MonoArray* GetSlotArray(const ScriptArraySlot& slot)
{
  MonoArray* array = nullptr;
  if (slot.holder != nullptr)
    mono_field_get_value(slot.holder, slot.arrayField, &array);
  return array;
}

// The slot's element count: the list's item count (bounded by its backing
// array), or the array's length.
size_t SlotCount(const ScriptArraySlot& slot, MonoArray* array)
{
  const size_t length = GetScriptArrayLengthOrZero(array);
  if (slot.listSize == nullptr)
    return length;
  // A list's backing array is usually longer than its content: with length 4 and a count of 3 the
  // result is 3. The bounds cover counts that do not fit the array: -1 gives 0, and 9 with length
  // 4 gives 4, so no copy runs past the end.
  const int32_t size = *slot.listSize;
  return size < 0 ? 0 : (size_t(size) < length ? size_t(size) : length);
}

// The array that receives count read elements: the current one when
// reuse is allowed and its length fits, else a new one stored in the slot.
MonoArray* PrepareSlotArray(const ScriptArraySlot& slot, MonoClass* elementClass, size_t count, bool reuse)
{
  MonoArray* array = GetSlotArray(slot);
  // The slot must have a holder. For a list the length compared is the capacity, not the count:
  // reading 3 elements into a backing array of 4 makes a new array of 3. Without reuse, script
  // code that still holds the old array keeps its old contents.
  if (!reuse || array == nullptr || GetScriptArrayLength(array) != count)
  {
    array = CreateScriptArray(elementClass, count);
    mono_field_set_value(slot.holder, slot.arrayField, array);
  }
  // Set together with the array, so the list never claims more items than its backing array holds.
  if (slot.listSize != nullptr)
    *slot.listSize = int32_t(count);
  return array;
}

template<class Value, bool kIsBool = false, class TransferFunction>
void TransferValueArray(TransferFunction& transfer, const ScriptArraySlot& slot, const ScriptField& f, TransferMetaFlags meta,
                        bool align)
{
  // Plain values hold no object ids, so a remap pass has nothing to do with them.
  if constexpr (TransferFunction::IsRemapReferences())
    return;
  const size_t stride = size_t(mono_class_array_element_size(f.klass));
  // The elements are copied as raw bytes in both directions, so the managed element size must
  // equal the native one. On a mismatch the field is left out.
  if (stride != sizeof(Value))
    return;
  std::vector<Value> values;
  MonoArray* array = GetSlotArray(slot);
  const size_t count = SlotCount(slot, array);
  // The array may be null here; SlotCount then gave 0 and no element address is taken.
  if (count != 0)
  {
    values.resize(count);
    std::memcpy(values.data(), GetScriptArrayElementAddress(array, stride, 0), count * stride);
  }
  // Taken before the transfer because the reader's refusal may stem from an earlier field. Only a
  // refusal that appears during this transfer leaves this field untouched.
  const bool refusedBefore = ReaderRefused(transfer);
  transfer.Transfer(values, f.name, meta);
  if (align)
    transfer.Align();
  if constexpr (kStoresValues<TransferFunction>)
  {
    // A refused count leaves the field as it was.
    if (slot.holder == nullptr || (!refusedBefore && ReaderRefused(transfer)))
      return;
    MonoArray* target = PrepareSlotArray(slot, f.klass, values.size(), TransferFunction::IsSafeRead());
    NormalizeStoredBools<kIsBool>(values.data(), values.size());
    if (!values.empty())
      std::memcpy(GetScriptArrayElementAddress(target, stride, 0), values.data(), values.size() * stride);
  }
}

template<class TransferFunction>
void TransferStringArray(TransferFunction& transfer, const ScriptArraySlot& slot, const ScriptField& f)
{
  if constexpr (TransferFunction::IsRemapReferences())
    return;
  std::vector<LabeledString> values;
  MonoArray* array = GetSlotArray(slot);
  const size_t count = SlotCount(slot, array);
  values.reserve(count);
  for (size_t i = 0; i < count; ++i)
    values.push_back(MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(array, i))));
  const bool refusedBefore = ReaderRefused(transfer);
  transfer.Transfer(values, f.name, kScriptFieldMeta);
  if constexpr (kStoresValues<TransferFunction>)
  {
    if (slot.holder == nullptr || (!refusedBefore && ReaderRefused(transfer)))
      return;
    // An empty result still gets an array, so a field written as null, which is stored as a count
    // of 0, reads back as an empty array.
    MonoArray* target = PrepareSlotArray(slot, f.klass, values.size(), TransferFunction::IsSafeRead());
    // Elements here are object references, so they are stored one at a time through the array
    // helper, not copied as bytes like the values above.
    for (size_t i = 0; i < values.size(); ++i)
      SetScriptArrayElement(target, i, reinterpret_cast<MonoObject*>(StdStringToMonoStringDirect(values[i])));
  }
}

template<class TransferFunction>
void TransferReferenceArray(TransferFunction& transfer, const ScriptArraySlot& slot, const ScriptField& f)
{
  std::vector<ScriptReferenceElement> values;
  MonoArray* array = GetSlotArray(slot);
  const size_t count = SlotCount(slot, array);
  values.resize(count);
  for (size_t i = 0; i < count; ++i)
  {
    MonoObject* element = GetScriptArrayElement(array, i);
    values[i].ref.SetInstanceID(element != nullptr ? GetWrapperInstanceID(element) : 0);
  }
  // The safe read accepts any stored reference type for the elements.
  const std::string typeName = TransferFunction::IsSafeRead() ? std::string("PPtr<$>") : ReferenceTypeName(f.klass);
  // The global name points into typeName, which dies with this call. It has to be put back after
  // the transfer, or the next reader of the name on this thread would follow a dangling pointer.
  const char* previous = t_ReferenceElementType;
  t_ReferenceElementType = typeName.c_str();
  const bool refusedBefore = ReaderRefused(transfer);
  transfer.Transfer(values, f.name, kScriptFieldMeta);
  t_ReferenceElementType = previous;
  if (slot.holder == nullptr || !WritesReferencesBack(transfer) || (!refusedBefore && ReaderRefused(transfer)))
    return;
  // A remap with write-back reuses the array because the count has not changed, so a plain array
  // keeps its identity. A list with spare capacity still gets a new backing array cut to its
  // count.
  MonoArray* target = PrepareSlotArray(slot, f.klass, values.size(), !TransferFunction::IsReading() || TransferFunction::IsSafeRead());
  const bool threaded = IsThreadedRead(transfer);
  for (size_t i = 0; i < values.size(); ++i)
    SetScriptArrayElement(target, i, ReferenceToScriptObject(values[i].ref.GetInstanceID(), f.klass, f.name, threaded));
}

// Arrays of nested objects: a container whose elements are the managed
// objects themselves, created (constructor run) where the array has none.
class ScriptObjectArray
{
public:
  // The nested type and the size, resize, begin and end members form the container interface that
  // the array traits below work with, so the generic array code can drive managed objects.
  typedef ScriptNestedObject value_type;

  ScriptObjectArray(const ScriptArraySlot& slot, const ScriptTransferContext& ctx, MonoClass* elementClass, bool reuse)
    : m_Slot(slot), m_Classes(ctx.classes), m_Class(elementClass), m_Depth(ctx.depth + 1), m_Reuse(reuse)
  {
    // Binds what the field holds now, without replacing the array. This is the content a writer or
    // a remap pass walks; a reader goes on to call resize.
    if (slot.holder != nullptr)
      Bind(SlotCount(slot, GetSlotArray(slot)), false);
  }

  size_t size() const { return m_Elements.size(); }
  void resize(size_t count) { Bind(count, true); }
  ScriptNestedObject& operator[](size_t i) { return m_Elements[i]; }
  ScriptNestedObject* begin() { return m_Elements.data(); }
  ScriptNestedObject* end() { return m_Elements.data() + m_Elements.size(); }

private:
  // Elements 0..count-1 of the slot's array (replaced when reading another
  // length), each made where it is null.
  void Bind(size_t count, bool reading)
  {
    m_Elements.clear();
    if (m_Slot.holder == nullptr)
      return;
    MonoArray* array = GetSlotArray(m_Slot);
    // Only resize gets here with reading set. When the array is reused, its objects stay and are
    // filled in place; a new array starts with null elements, and the loop below constructs each
    // one.
    if (reading)
      array = PrepareSlotArray(m_Slot, m_Class, count, m_Reuse);
    m_Elements.reserve(count);
    for (size_t i = 0; i < count; ++i)
    {
      MonoObject* element = GetScriptArrayElement(array, i);
      // Applies to writing too: a null element is replaced in the script's own array by a
      // constructed object, since the stored form cannot express null.
      if (element == nullptr)
      {
        element = NewObjectWithConstructor(m_Class);
        SetScriptArrayElement(array, i, element);
      }
      m_Elements.push_back(ScriptNestedObject{MakeContext(element, m_Class, m_Classes, m_Depth)});
    }
  }

  ScriptArraySlot m_Slot;
  const CommonScriptingClasses* m_Classes;
  MonoClass* m_Class;
  int32_t m_Depth;
  bool m_Reuse;
  std::vector<ScriptNestedObject> m_Elements;
};
}

template<>
struct SerializeTraits<ScriptObjectArray>
  : SerializeTraitsArray<ScriptObjectArray, SerializeTypeNames::Vector> {};

namespace
{
template<class TransferFunction>
void TransferNestedArray(TransferFunction& transfer, const ScriptArraySlot& slot, const ScriptTransferContext& ctx,
                         const ScriptField& f)
{
  if constexpr (TransferFunction::IsTypeTreeTransfer())
  {
    // One element stands for all: a walk of the class without an instance.
    int32_t size = 0;
    transfer.BeginTransfer(f.name, mono_class_get_name(f.klass), nullptr, kScriptFieldMeta);
    transfer.BeginArrayTransfer("Array", "Array", size, 0);
    // The depth still counts up although there is no object. A class with an array of itself would
    // otherwise describe itself without end.
    ScriptNestedObject element{MakeContext(nullptr, f.klass, ctx.classes, ctx.depth + 1)};
    transfer.Transfer(element, "data");
    transfer.EndArrayTransfer();
    transfer.EndTransfer();
  }
  else
  {
    ScriptObjectArray elements(slot, ctx, f.klass, TransferFunction::IsSafeRead());
    transfer.TransferWithTypeString(elements, f.name, mono_class_get_name(f.klass), kScriptFieldMeta);
  }
}

template<class TransferFunction>
void TransferArrayField(TransferFunction& transfer, const ScriptTransferContext& ctx, const ScriptField& f)
{
  const ScriptArraySlot slot = ResolveArraySlot(ctx.instance, f);
  switch (f.elementKind)
  {
  case kScriptInt:
  case kScriptIntEnum: TransferValueArray<int32_t>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptFloat: TransferValueArray<float>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptByte:
  case kScriptByteEnum: TransferValueArray<uint8_t>(transfer, slot, f, kScriptFieldMeta, true); break;
  // The elements are handled as uint8_t and not bool because the copy needs contiguous bytes,
  // which std::vector<bool> does not offer.
  case kScriptBool: TransferValueArray<uint8_t, true>(transfer, slot, f, kScriptBoolMeta, true); break;
  case kScriptString: TransferStringArray(transfer, slot, f); break;
  case kScriptVector3: TransferValueArray<Vector3f>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptVector2: TransferValueArray<Vector2f>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptVector4: TransferValueArray<Vector4f>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptQuaternion: TransferValueArray<Quaternionf>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptMatrix: TransferValueArray<Matrix4x4f>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptColor: TransferValueArray<ColorRGBAf>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptColor32: TransferValueArray<ColorRGBA32>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptRect: TransferValueArray<Rectf>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptLayerMask: TransferValueArray<ScriptBitField>(transfer, slot, f, kScriptFieldMeta, false); break;
  case kScriptReference: TransferReferenceArray(transfer, slot, f); break;
  case kScriptNested: TransferNestedArray(transfer, slot, ctx, f); break;
  default: break;
  }
}

template<class TransferFunction>
void TransferField(TransferFunction& transfer, const ScriptTransferContext& ctx, const ScriptField& f)
{
  MonoObject* instance = ctx.instance;
  switch (f.kind)
  {
  case kScriptBool: TransferValueField<uint8_t, true>(transfer, instance, f.field, f.name, kScriptBoolMeta, true); break;
  // A plain byte passes the same meta flags as a bool, while a byte enum and an array of bytes
  // pass the ordinary field flags.
  case kScriptByte: TransferValueField<uint8_t>(transfer, instance, f.field, f.name, kScriptBoolMeta, true); break;
  case kScriptByteEnum: TransferValueField<uint8_t>(transfer, instance, f.field, f.name, kScriptFieldMeta, true); break;
  case kScriptInt:
  case kScriptIntEnum: TransferValueField<int32_t>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptFloat: TransferValueField<float>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptDouble: TransferValueField<double>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptString: TransferStringField(transfer, instance, f.field, f.name); break;
  case kScriptVector3: TransferValueField<Vector3f>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptVector2: TransferValueField<Vector2f>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptVector4: TransferValueField<Vector4f>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptRect: TransferValueField<Rectf>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptQuaternion: TransferValueField<Quaternionf>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptMatrix: TransferValueField<Matrix4x4f>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptBounds: TransferValueField<AABB>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptColor: TransferValueField<ColorRGBAf>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptColor32: TransferValueField<ColorRGBA32>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptLayerMask: TransferValueField<ScriptBitField>(transfer, instance, f.field, f.name, kScriptFieldMeta, false); break;
  case kScriptReference: TransferReferenceField(transfer, instance, f); break;
  case kScriptCurve: TransferCurveField(transfer, instance, f); break;
  case kScriptNested: TransferNestedField(transfer, ctx, f); break;
  case kScriptArray: TransferArrayField(transfer, ctx, f); break;
  default: break;
  }
}

template<class TransferFunction>
void TransferScriptFields(ScriptTransferContext& ctx, TransferFunction& transfer)
{
  const CommonScriptingClasses& classes = *ctx.classes;
  MonoClass* parent = mono_class_get_parent(ctx.klass);
  // Base classes go first, so their fields precede those of the derived class in the data. The
  // engine's two script base classes end the climb, which keeps their own fields out; a nested
  // class climbs until there is no parent.
  if (parent != nullptr && parent != classes.monoBehaviour && parent != classes.scriptableObject)
  {
    ScriptTransferContext base = MakeContext(ctx.instance, parent, ctx.classes, ctx.depth);
    TransferScriptFields(base, transfer);
  }

  void* iterator = nullptr;
  // Mono lists only the fields declared by this class, in declaration order, which is why the
  // bases need their own call above. The iterator must start as null.
  while (MonoClassField* field = mono_class_get_fields(ctx.klass, &iterator))
  {
    if (!IsSerializedField(ctx, field))
      continue;
    ScriptField f{field, mono_field_get_name(field), mono_field_get_type(field), nullptr, kScriptSkip, kScriptSkip,
                  nullptr, nullptr, nullptr};
    f.kind = ClassifyField(f, ctx);
    // Ends this class level only. Bases have already been transferred, and if this level is itself
    // a base, the derived class still goes on with its fields.
    if (f.kind == kScriptEndLevel)
      return;
    TransferField(transfer, ctx, f);
  }

  // Runs after the loop, when the fields of the style are in place, and only in passes that store
  // into the object. Writers and the type tree do not call script code here.
  if (ctx.instance != nullptr && ctx.klass == classes.guiStyle && WritesReferencesBack(transfer))
    InvokeMonoMethodCheckedByName(ctx.instance, "Apply", nullptr, nullptr);
}
}

void SetScriptCurveTransfers(const ScriptCurveTransfers* transfers)
{
  // Passing null takes the table away again; curve fields are then passed over without a transfer.
  g_CurveTransfers = transfers;
}

template<class TransferFunction>
void TransferScriptInstance(TransferFunction& transfer, MonoObject* instance, MonoClass* klass)
{
  MonoManager* manager = GetMonoManager();
  // Without the manager there are no common classes to compare with, so nothing is transferred.
  // The instance may be null, in which case the walk covers the class alone.
  if (manager == nullptr || klass == nullptr)
    return;
  ScriptTransferContext ctx = MakeContext(instance, klass, &manager->GetCommonClasses(), 0);
  // Old field names are looked up under the script's own class.
  if constexpr (TransferFunction::IsSafeRead())
    transfer.OverrideCurrentTypeName(mono_class_get_name(klass));
  TransferScriptFields(ctx, transfer);
}

// The template is defined in this source file, so each transfer type that callers use must be
// instantiated here; one that is not listed fails to link.
template void TransferScriptInstance(SafeBinaryRead&, MonoObject*, MonoClass*);
template void TransferScriptInstance(StreamedBinaryRead<true>&, MonoObject*, MonoClass*);
template void TransferScriptInstance(TypeTreeTransfer&, MonoObject*, MonoClass*);
template void TransferScriptInstance(RemapReferencesTransfer&, MonoObject*, MonoClass*);
template void TransferScriptInstance(StreamedBinaryRead<false>&, MonoObject*, MonoClass*);
template void TransferScriptInstance(StreamedBinaryWrite<false>&, MonoObject*, MonoClass*);
template void TransferScriptInstance(StreamedBinaryWrite<true>&, MonoObject*, MonoClass*);
