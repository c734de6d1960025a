#pragma once
// What every transfer visitor shares: the two flag words and the default
// answers of the field protocol.
//
// Engine classes describe their serialized fields once, in a template
// member `Transfer (TransferFunction&)`, and that one function is run by six
// visitors (streamed read native and swapped, streamed write, type tree,
// reference remap, safe read against a stored type tree). The protocol each
// visitor answers:
//
//   transfer.Transfer (value, "m_Field", metaFlags);  any field; composites
//                                                     recurse into their own
//                                                     Transfer member
//   transfer.Align ();                   pad to 4 after 1-byte fields, strings
//                                        and byte arrays (never implied)
//   transfer.DeclareVersion (n);         before a composite's members
//   transfer.StoredVersionIs (n) ...     only the safe read answers from data
//   transfer.TransferTypeless (...)      raw blobs
//   transfer.IsReading () ...            compile-time answers of the visitor
//
// Visitors are templates over the field type, so everything here is
// answered at compile time where it can be.

#include <cstddef>
#include <cstdint>

// Transfer flags: one word per visitor, set when it is made.
typedef uint32_t TransferInstructionFlags;
constexpr TransferInstructionFlags kNoTransferInstructionFlags = 0;
// References are stored as the file-relative pair m_FileID, m_PathID and
// converted to and from instance ids; without it the first word is the id.
constexpr TransferInstructionFlags kTransferFileRefs = 0x1;
// The type-tree transfer gives index -1 to nodes flagged kMetaNotIndexed.
constexpr TransferInstructionFlags kTransferNoIndexForFlagged = 0x20;
constexpr TransferInstructionFlags kTransferFromDataFile = 0x100;
// The safe read reverses the bytes of every basic value.
constexpr TransferInstructionFlags kTransferSwapBytes = 0x200;
constexpr TransferInstructionFlags kTransferTypeTreeForRead = 0x2000;
// Components leave out their owner link (m_GameObject) in every visitor.
constexpr TransferInstructionFlags kTransferSkipOwnerLink = 0x4000;
constexpr TransferInstructionFlags kTransferOnLoadingThread = 0x800000;
constexpr TransferInstructionFlags kSerializedFileHideObjects = 0x1000000;

// Meta flags: one word per field, stored in its type-tree node.
typedef uint32_t TransferMetaFlags;
constexpr TransferMetaFlags kNoTransferFlags = 0;
// Values carried into type trees with no behaviour of their own here: the
// plain-data mark of strings, reference words, colour channels and names, and
// the mark of the math value types' nodes.
constexpr TransferMetaFlags kMetaPlainData = 0x1;
constexpr TransferMetaFlags kMetaValueTypeNode = 0x200000;
// The reference-collection walk follows only references carrying this.
constexpr TransferMetaFlags kMetaStrongReference = 0x40;
constexpr TransferMetaFlags kMetaNotIndexed = 0x1000;
// The field is followed by padding to a multiple of 4 bytes.
constexpr TransferMetaFlags kMetaAlignAfter = 0x4000;
// Some descendant is padded: the node's byte size is not the sum of its
// children's bytes in a stream.
constexpr TransferMetaFlags kMetaChildAligned = 0x8000;

// Byte order: an 8-byte value is two 32-bit words, exchanged and each
// reversed, which is the whole 8 bytes reversed.
inline uint16_t SwapEndianBytes16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
inline uint32_t SwapEndianBytes32(uint32_t v)
{
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}
inline uint64_t SwapEndian64(uint64_t v)
{
  return (uint64_t(SwapEndianBytes32(uint32_t(v))) << 32) | SwapEndianBytes32(uint32_t(v >> 32));
}

// Reverses a basic value of any width in place.
template<class T>
inline void SwapEndianBytes(T& value)
{
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "basic values only");
  if constexpr (sizeof(T) == 2)
  {
    uint16_t v;
    __builtin_memcpy(&v, &value, 2);
    v = SwapEndianBytes16(v);
    __builtin_memcpy(&value, &v, 2);
  }
  else if constexpr (sizeof(T) == 4)
  {
    uint32_t v;
    __builtin_memcpy(&v, &value, 4);
    v = SwapEndianBytes32(v);
    __builtin_memcpy(&value, &v, 4);
  }
  else if constexpr (sizeof(T) == 8)
  {
    uint64_t v;
    __builtin_memcpy(&v, &value, 8);
    v = SwapEndian64(v);
    __builtin_memcpy(&value, &v, 8);
  }
}

class TransferBase
{
public:
  explicit TransferBase(TransferInstructionFlags flags = kNoTransferInstructionFlags) : m_Flags(flags) {}

  TransferInstructionFlags GetFlags() const { return m_Flags; }
  void SetFlags(TransferInstructionFlags flags) { m_Flags = flags; }
  bool HasFlag(TransferInstructionFlags flag) const { return (m_Flags & flag) != 0; }
  // References go through the file-relative pair.
  bool NeedsFileRefs() const { return (m_Flags & kTransferFileRefs) != 0; }
  bool SkipsOwnerLink() const { return (m_Flags & kTransferSkipOwnerLink) != 0; }

  // What the visitor does; each visitor hides the ones that are true for it.
  static constexpr bool IsReading() { return false; }
  static constexpr bool IsWriting() { return false; }
  static constexpr bool IsSafeRead() { return false; }
  static constexpr bool IsTypeTreeTransfer() { return false; }
  static constexpr bool IsRemapReferences() { return false; }
  // Whether values cross the stream with their bytes reversed. Records whose
  // bytes are not one integer (an 8-bit colour packed in a word) undo it.
  bool ConvertEndianess() const { return false; }

  void Align() {}
  void DeclareVersion(int32_t) {}
  // The streamed visitors only ever see data of the current layout: asked
  // about an older version, they answer no.
  bool StoredVersionIsCurrent() const { return true; }
  bool StoredVersionIs(int32_t) const { return false; }
  bool StoredVersionAtMost(int32_t) const { return false; }
  // Names the type whose old field names apply to the fields that follow
  // (only the safe read looks them up).
  void OverrideCurrentTypeName(const char*) {}

protected:
  TransferInstructionFlags m_Flags;
};
