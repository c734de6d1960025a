#pragma once
// Stored records made of "UInt32" words only (a GUID's four, a view id's two):
// one set of serialize traits that transfers each word under its name. A
// record specialises SerializeTraits by deriving from it and naming its type,
// its words and where each one lives.

#include <cstddef>
#include "Runtime/Serialize/SerializeTraits.h"

template<class T, class Layout>
struct SerializeTraitsUInt32Words
{
  typedef T value_type;
  static const char* GetTypeString() { return Layout::kTypeName; }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = false;
  static constexpr size_t kMinStreamedSize = 4 * std::size(Layout::kWordNames);
  template<class TransferFunction>
  static void Transfer(T& data, TransferFunction& transfer)
  {
    for (size_t i = 0; i < std::size(Layout::kWordNames); ++i)
    {
      StoredUInt32 word(Layout::Word(data, i));
      transfer.Transfer(word, Layout::kWordNames[i]);
      Layout::Word(data, i) = word;
    }
  }
};
