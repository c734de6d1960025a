/*
 * Reads an object through the TypeTree it was stored with, so that fields reordered, renamed or
 * retyped since then can still be found. InitRead sets the byte range and the tree; BeginTransfer
 * then looks up a field by name among the children of the innermost open field, and EndTransfer
 * closes it. Positions are worked out from the tree by SkipNode, which reads just the array
 * counts. The registries at the top decide whether a differing stored type is accepted as it is or
 * needs a converter. Once data is found corrupted, nested lookups fail until the next InitRead.
 */
#include "Runtime/Serialize/SafeBinaryRead.h"

#include <climits>
#include <map>
#include <utility>
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"

// --- Registries ---------------------------------------------------------------

namespace
{
  typedef std::pair<LabeledString, LabeledString> TypePair;
  typedef std::pair<std::string_view, std::string_view> TypePairView;

  // Stored type, then requested type, each byte by byte.
  struct TypePairLess
  {
    // Lets find take a pair of string views, so a lookup builds no labeled strings.
    typedef void is_transparent;
    static TypePairView View(const TypePair& k) { return TypePairView(k.first, k.second); }
    static TypePairView View(const TypePairView& k) { return k; }
    template<class A, class B>
    bool operator()(const A& a, const B& b) const { return View(a) < View(b); }
  };

  typedef std::map<TypePair, ConversionFunction, TypePairLess, STLAllocator<std::pair<const TypePair, ConversionFunction>>> ConverterMap;
  typedef std::multimap<LabeledString, LabeledString, std::less<>, STLAllocator<std::pair<const LabeledString, LabeledString>>> AllowedMap;

  ConverterMap& GetConverters()
  {
    // Built on first use, so a registration made during static initialisation finds the map ready.
    static ConverterMap converters{ STLAllocator<std::pair<const TypePair, ConversionFunction>>(kMemSerialization) };
    return converters;
  }
  AllowedMap& GetAllowed()
  {
    static AllowedMap allowed{ STLAllocator<std::pair<const LabeledString, LabeledString>>(kMemSerialization) };
    return allowed;
  }

  LabeledString Label(const char* text) { return LabeledString(text, STLAllocator<char>(kMemSerialization)); }

  bool StartsWith(std::string_view text, std::string_view prefix)
  {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
  }

  // Reads the stored value as Stored (a bool as its byte) and stores it as
  // Requested: narrowing keeps the low bits, widening extends by the stored
  // type's sign, and a bool destination gets "not zero".
  template<class Stored, class Requested>
  bool ConvertBasic(void* data, SafeBinaryRead& transfer)
  {
    Stored stored{};
    transfer.ReadStoredValue(stored, transfer.GetActivePosition());
    // A stored SInt32 of 300 requested as UInt8 gives 44 (300 - 256); a stored SInt8 of -1
    // requested as UInt32 gives 4294967295. For bool the whole value is tested: 256 gives true,
    // though its low byte is 0.
    Requested converted;
    if constexpr (std::is_same_v<Requested, bool>)
      converted = stored != 0;
    else
      converted = static_cast<Requested>(stored);
    memcpy(data, &converted, sizeof(Requested));
    return true;
  }

  // The integer types by their stored names; a stored bool is read as its byte.
#define BRIMO_SAFE_READ_INTEGER_TYPES(X) \
  X("UInt64", uint64_t, uint64_t)        \
  X("SInt32", int32_t, int32_t)          \
  X("int", int32_t, int32_t)             \
  X("UInt32", uint32_t, uint32_t)        \
  X("unsigned int", uint32_t, uint32_t)  \
  X("UInt16", uint16_t, uint16_t)        \
  X("SInt16", int16_t, int16_t)          \
  X("UInt8", uint8_t, uint8_t)           \
  X("SInt8", int8_t, int8_t)             \
  X("char", char, char)                  \
  X("bool", uint8_t, bool)

  template<class Stored>
  void RegisterConvertersFrom(const char* storedName)
  {
#define BRIMO_REGISTER_TO(NAME, READ_AS, REQUESTED) \
    RegisterTypeConverter(storedName, NAME, &ConvertBasic<Stored, REQUESTED>);
    BRIMO_SAFE_READ_INTEGER_TYPES(BRIMO_REGISTER_TO)
#undef BRIMO_REGISTER_TO
  }
}

void RegisterTypeConverter(const char* storedType, const char* requestedType, ConversionFunction converter)
{
  // Registering the same pair again replaces the earlier converter.
  GetConverters()[TypePair(Label(storedType), Label(requestedType))] = converter;
}

ConversionFunction FindTypeConverter(std::string_view storedType, std::string_view requestedType)
{
  const ConverterMap& converters = GetConverters();
  ConverterMap::const_iterator found = converters.find(TypePairView(storedType, requestedType));
  return found != converters.end() ? found->second : nullptr;
}

void RegisterAllowTypeNameConversion(const char* storedType, const char* requestedType)
{
  // A multimap would keep a second copy of the same pair, so it is looked up first.
  if (!IsAllowedTypeNameConversion(storedType, requestedType))
    GetAllowed().emplace(Label(storedType), Label(requestedType));
}

bool IsAllowedTypeNameConversion(std::string_view storedType, std::string_view requestedType)
{
  const AllowedMap& allowed = GetAllowed();
  // Permission runs one way: a stored map may be read as a vector, but that entry does not let a
  // stored vector be read as a map.
  auto range = allowed.equal_range(storedType);
  for (auto i = range.first; i != range.second; ++i)
    if (i->second == requestedType)
      return true;
  return false;
}

namespace
{
void RegisterBuiltinSafeReadConversionsOnce()
{
// The list is expanded once for the stored side and once for the requested side: 11 names by 11
// give 121 converters. Pairs such as int and SInt32 need one too, since type names are compared as
// text.
#define BRIMO_REGISTER_FROM(NAME, READ_AS, REQUESTED) RegisterConvertersFrom<READ_AS>(NAME);
  BRIMO_SAFE_READ_INTEGER_TYPES(BRIMO_REGISTER_FROM)
#undef BRIMO_REGISTER_FROM
  RegisterTypeConverter("float", "double", &ConvertBasic<float, double>);
  RegisterTypeConverter("double", "float", &ConvertBasic<double, float>);

  static const char* const kAllowed[][2] = {
    { "PPtr<TransformComponent>", "PPtr<Transform>" },
    { "PPtr<FileTexture>", "PPtr<Texture2D>" },
    { "PPtr<FileTexture>", "PPtr<Texture>" },
    { "PPtr<LodMesh>", "PPtr<Mesh>" },
    { "PPtr<Animation>", "PPtr<AnimationClip>" },
    { "PPtr<GOComponent>", "PPtr<Component>" },
    { "PPtr<Script>", "PPtr<TextAsset>" },
    { "UniqueIdentifier", "GUID" },
    { "Vector3f", "Vector2f" },
    { "Vector3f", "Vector4f" },
    { "vector_set", "set" },
    { "vector_map", "map" },
    { "map", "vector" },
    { "set", "vector" },
    { "list", "vector" },
    { "deque", "vector" },
    { "dynamic_array", "vector" },
    { "TypelessData", "dynamic_array" },
    { "tricky_vector", "vector" },
    { "PPtr<DataTemplate>", "PPtr<Prefab>" },
    { "PPtr<EditorExtension>", "PPtr<Object>" },
  };
  for (const auto& pair : kAllowed)
    RegisterAllowTypeNameConversion(pair[0], pair[1]);
}
}

void RegisterBuiltinSafeReadConversions()
{
  // Once per process, safe from any thread: the first reader made fills them.
  static const bool registered = (RegisterBuiltinSafeReadConversionsOnce(), true);
  (void)registered;
}

// --- The reader -----------------------------------------------------------------

SafeBinaryRead::SafeBinaryRead(TransferInstructionFlags flags)
  : TransferBase(flags), m_StoredRoot(nullptr), m_BasePosition(0), m_End(0), m_Corrupted(false),
    m_Fields(STLAllocator<FieldCursor>(kMemSerialization)), m_Arrays(STLAllocator<ArrayCursor>(kMemSerialization))
{
  RegisterBuiltinSafeReadConversions();
}

void SafeBinaryRead::InitRead(CacheReaderBase& cache, size_t position, size_t size, const TypeTree& storedRoot,
                              size_t alignOrigin)
{
  // Only the address is kept, and the field cursors point into the tree as well, so it must stay
  // alive and unchanged until EndRead.
  m_StoredRoot = &storedRoot;
  m_BasePosition = position;
  // One past the object's last byte: position 100 and size 50 give 150. A sum that would wrap is
  // held at SIZE_MAX.
  m_End = size > SIZE_MAX - position ? SIZE_MAX : position + size;
  m_Corrupted = false;
  m_Fields.clear();
  m_Arrays.clear();
  m_Cache.InitRead(cache, position, size, alignOrigin);
}

size_t SafeBinaryRead::EndRead()
{
  m_Fields.clear();
  m_Arrays.clear();
  return m_Cache.EndRead();
}

void SafeBinaryRead::PushField(const TypeTree& node, const char* requestedType, size_t position)
{
  FieldCursor& cursor = m_Fields.emplace_back();
  cursor.node = &node;
  cursor.requestedType = requestedType;
  cursor.position = position;
  cursor.declaredVersion = 1;
  cursor.cachedPosition = position;
  // The first lookup inside the field starts at its first child, whose bytes begin where the
  // field's own do.
  cursor.cachedChild = node.children.begin();
  cursor.arrayCursor = -1;
}

bool SafeBinaryRead::IsOldNameOf(const char* requestedType, const char* name, const LabeledString& storedName) const
{
  return IsOldFieldName(requestedType, name, storedName);
}

// Finds the stored field and tells how its bytes may be read. Every result except kNotFound leaves
// a cursor pushed, which the caller must close; after kNotFound nothing was opened. With
// kNeedsConversion the converter can still be null, when none is registered for the two types.
int32_t SafeBinaryRead::BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter)
{
  if (converter != nullptr)
    *converter = nullptr;

  if (m_Fields.empty())
  {
    // The root is not searched for: a differing name is logged, and reading goes on from the
    // stored root.
    if (m_StoredRoot->fieldName != name)
      ErrorString("name != m_OldBaseType->m_Name");
    PushField(*m_StoredRoot, typeName, m_BasePosition);
    return kMatchesType;
  }

  if (IsCorrupted())
    return kNotFound;

  FieldCursor& parent = m_Fields.back();
  const TypeTree::TypeTreeList& children = parent.node->children;
  const std::string_view wanted(name);

  // First pass: onwards from where the last lookup ended.
  TypeTree::TypeTreeList::const_iterator found = children.end();
  // The cache holds the last child found, not the one after it. With 4-byte fields a and b at 100,
  // asking for b after a skips a and arrives at 104. Array elements rely on this: they all ask for
  // the same child, and get it at once with the position of the first element.
  size_t position = parent.cachedPosition;
  for (TypeTree::TypeTreeList::const_iterator i = parent.cachedChild; i != children.end(); ++i)
  {
    if (std::string_view(i->fieldName) == wanted)
    {
      found = i;
      break;
    }
    position = SkipNode(*i, position);
  }
  // Second pass: from the first child, under the current and the old names.
  if (found == children.end())
  {
    // Reaches children before the cached one, for fields asked for out of stored order. The
    // position must restart along with the child, or the skipped sizes would be added to the wrong
    // base.
    position = parent.position;
    for (TypeTree::TypeTreeList::const_iterator i = children.begin(); i != children.end(); ++i)
    {
      if (std::string_view(i->fieldName) == wanted || IsOldNameOf(parent.requestedType, name, i->fieldName))
      {
        found = i;
        break;
      }
      position = SkipNode(*i, position);
    }
  }
  if (found == children.end() || IsCorrupted())
    return kNotFound;
  // No stored node is smaller than "variable": such a tree cannot place the
  // field nor anything after it.
  if (found->byteSize < -1)
  {
    MarkCorrupted();
    return kNotFound;
  }

  // Updated only after a successful lookup, so asking for a field that was not stored does not
  // lose the place for the next one.
  parent.cachedChild = found;
  parent.cachedPosition = position;

  // An element of an array opened with BeginArrayTransfer: position it by
  // its index.
  if (parent.arrayCursor >= 0 && found != children.begin())
  {
    // The first child of an array is its count and is not indexed; the other child is the element.
    // For an array at 100 the elements start at 104, so index 2 of 12-byte elements lies at 104 +
    // 24 = 128.
    ArrayCursor& array = m_Arrays[size_t(parent.arrayCursor)];
    const size_t dataStart = position;
    const size_t index = size_t(array.nextIndex);
    if (found->IsFixedSize())
      position = Advance(dataStart, int64_t(index) * found->byteSize);
    else
    {
      // Elements of varying size have to be walked. Going on from the last one located costs one
      // skip per element: 999 skips for 1000 elements read in order, against 499500 if each walk
      // began at the first.
      size_t from = 0;
      if (array.nextIndex >= array.cachedIndex)
      {
        position = array.cachedPosition;
        from = size_t(array.cachedIndex);
      }
      else
        position = dataStart;
      for (size_t i = from; i < index && !IsCorrupted(); ++i)
        position = SkipNode(*found, position);
      array.cachedIndex = array.nextIndex;
      array.cachedPosition = position;
    }
    array.nextIndex += 1;
  }

  const TypeTree& stored = *found;
  // Pushed before the types are compared, because a converter reads from the active position.
  PushField(stored, typeName, position);

  const std::string_view requested(typeName);
  const std::string_view storedType(stored.typeName);
  // Types are compared by name alone. A requested name starting with "PPtr<$" takes any stored
  // PPtr, whatever class it names.
  if (storedType == requested || IsAllowedTypeNameConversion(storedType, requested) ||
      (StartsWith(requested, "PPtr<$") && StartsWith(storedType, "PPtr<")))
    return stored.IsFixedSize() ? kFastPathMatchesType : kMatchesType;

  if (converter != nullptr)
    *converter = FindTypeConverter(storedType, requested);
  return kNeedsConversion;
}

void SafeBinaryRead::EndTransfer()
{
  // Closing the root leaves the reader where the stored object ends, so the
  // final position tells whether the data matched its tree. A corrupted
  // object was reported already and is not walked again.
  if (m_Fields.size() == 1 && !IsCorrupted())
    m_Cache.SetPosition(SkipNode(*m_Fields.back().node, m_Fields.back().position));
  // Closing a nested field does not move the stream: the next lookup works out its position from
  // the parent's cursor, so a field read partly or not at all does no harm to its siblings.
  m_Fields.pop_back();
}

// On true, a field cursor and an array cursor are open and EndArrayTransfer must follow. On false,
// nothing is left open and size keeps the caller's value. A stored type that differs from typeName
// is not refused here.
bool SafeBinaryRead::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size)
{
  if (BeginTransfer(name, typeName, nullptr) == kNotFound)
    return false;

  int32_t storedSize = size;
  TransferWithTypeString(storedSize, "size", "SInt32");

  // The count sizes the container: refuse one that the rest of the object
  // cannot hold, before anything is allocated from it.
  const FieldCursor& array = m_Fields.back();
  // Elements without a known larger size are counted as one byte each, which still bounds the
  // count by the bytes that are left.
  size_t minElementSize = 1;
  if (array.node->children.size() >= 2)
  {
    const TypeTree& element = *std::next(array.node->children.begin());
    if (element.byteSize < -1)
      MarkCorrupted();
    else if (element.IsFixedSize() && element.byteSize > 1)
      minElementSize = size_t(element.byteSize);
  }
  if (IsCorrupted())
  {
    EndTransfer();
    return false;
  }
  const size_t left = BytesLeftFrom(array.position + 4);
  // Dividing avoids the overflow that multiplying the count could bring. With 40 bytes left and
  // 12-byte elements, 40 / 12 allows 3, so a count of 4 is refused.
  if (storedSize < 0 || size_t(storedSize) > left / minElementSize)
  {
    // The elements' bytes cannot be where the count says, so neither can
    // any field stored after them.
    const char* field = m_Fields.size() >= 2 ? m_Fields[m_Fields.size() - 2].node->fieldName.c_str() : name;
    ErrorString(FormatString("The file '%s' is corrupted! Array '%s' stores %d elements but only %zu bytes are left in "
                             "the object; the rest of the object keeps its values",
                             m_Cache.GetCache()->GetPathName(), field, storedSize, left).c_str());
    // Set directly, as the error above already gives the details; MarkCorrupted would report to
    // the cache as well.
    m_Corrupted = true;
    EndTransfer();
    return false;
  }
  size = storedSize;

  ArrayCursor& cursor = m_Arrays.emplace_back();
  cursor.nextIndex = 0;
  // Above the first index, so the first element is located from the start of the data and the
  // placeholder position below is not used.
  cursor.cachedIndex = INT32_MAX;
  cursor.cachedPosition = SIZE_MAX;
  // An index, unlike a pointer, stays right when a nested array makes m_Arrays grow.
  m_Fields.back().arrayCursor = int32_t(m_Arrays.size() - 1);
  return true;
}

// Undoes a BeginArrayTransfer that returned true. After one that returned false it would pop the
// enclosing field instead.
void SafeBinaryRead::EndArrayTransfer()
{
  m_Arrays.pop_back();
  m_Fields.pop_back();
}

void SafeBinaryRead::MarkCorrupted()
{
  m_Corrupted = true;
  m_Cache.ReportOutOfBounds();
}

size_t SafeBinaryRead::Advance(size_t position, int64_t bytes)
{
  // Testing position against m_End first keeps the subtraction from wrapping. With m_End 150 and
  // position 140, 10 bytes give 150, while 11 mark the object corrupted and also give 150.
  if (bytes >= 0 && position <= m_End && uint64_t(bytes) <= m_End - position)
    return position + size_t(bytes);
  MarkCorrupted();
  return m_End;
}

// Returns the position just after the node's bytes, alignment padding included, without moving on
// to read its values.
size_t SafeBinaryRead::SkipNode(const TypeTree& node, size_t position)
{
  // Every step below moves forwards or not at all and stops at the object's
  // end, so the walk ends whatever the tree and the counts say.
  if (IsCorrupted())
    return m_End;
  if (node.byteSize < -1)
  {
    MarkCorrupted();
    return m_End;
  }
  // A size in the tree can be added in one step, unless something inside the node is aligned: that
  // padding depends on the position, so the children are walked instead.
  if (node.byteSize != -1 && (node.metaFlags & kMetaChildAligned) == 0)
    position = Advance(position, node.byteSize);
  else if (node.isArray != 0)
  {
    int32_t count = 0;
    ReadStoredValue(count, position);
    position = Advance(position, 4);
    if (count > 0 && node.children.size() >= 2)
    {
      // The children of an array are the count and then the element. Three 12-byte elements take 4
      // + 36 = 40 bytes; the product is made in 64 bits so that a large count cannot overflow it.
      const TypeTree& element = *std::next(node.children.begin());
      if (element.IsFixedSize())
        position = Advance(position, int64_t(count) * element.byteSize);
      else
      {
        // Data decides how far each element reaches. Stop when an element
        // takes no bytes (every other one would take none either), so a
        // hostile count cannot make this spin.
        for (int32_t i = 0; i < count && !IsCorrupted(); ++i)
        {
          const size_t next = SkipNode(element, position);
          if (next == position)
            break;
          position = next;
        }
      }
    }
  }
  else
  {
    for (const TypeTree& child : node.children)
      position = SkipNode(child, position);
  }
  // Padding counts from the stream's first byte, as the streamed read's does.
  if ((node.metaFlags & kMetaAlignAfter) != 0)
    position = Advance(position, int64_t(m_Cache.PaddingAt(position)));
  return position;
}

void SafeBinaryRead::TransferReference(int32_t& instanceID)
{
  // Starts as zeros, so a part that is not found in the stored data reads as 0.
  SerializedObjectRef ref = { 0, 0 };
  TransferWithTypeString(ref.fileID, "m_FileID", "SInt32");
  TransferWithTypeString(ref.pathID, "m_PathID", "SInt32");
  // Without file references, m_FileID holds the instance id itself and m_PathID is not used.
  instanceID = NeedsFileRefs() ? SerializedRefToInstanceId(ref) : ref.fileID;
}

void SafeBinaryRead::TransferTypeless(uint32_t* byteSize, const char* name, TransferMetaFlags)
{
  int32_t size = 0;
  if (!BeginArrayTransfer(name, "TypelessData", size))
  {
    *byteSize = 0;
    return;
  }
  *byteSize = uint32_t(size);
  // The bytes follow the stored count.
  m_Cache.SetPosition(m_Fields.back().position + 4);
  // Drops the cursors but leaves the stream on the first data byte, where TransferTypelessData
  // reads. That call must therefore come next, before another transfer moves the stream.
  EndArrayTransfer();
}

void SafeBinaryRead::TransferTypelessData(uint32_t byteSize, void* destination)
{
  // With no destination the bytes stay unread; later fields are located through the tree, not from
  // the stream's position.
  if (byteSize != 0 && destination != nullptr)
    m_Cache.ReadLarge(destination, byteSize);
}

size_t SafeBinaryRead::BasicTypeWidth(std::string_view typeName)
{
  static const std::pair<std::string_view, size_t> kWidths[] = {
    { "bool", 1 }, { "char", 1 }, { "UInt8", 1 }, { "SInt8", 1 }, { "UInt16", 2 }, { "SInt16", 2 },
    { "int", 4 }, { "unsigned int", 4 }, { "SInt32", 4 }, { "UInt32", 4 }, { "float", 4 },
    { "UInt64", 8 }, { "SInt64", 8 }, { "double", 8 },
  };
  for (const auto& entry : kWidths)
    if (entry.first == typeName)
      return entry.second;
  // Zero marks a name that is not a basic type.
  return 0;
}
