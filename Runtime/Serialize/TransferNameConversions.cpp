/*
 * Keeps one process-wide map from a type name and current field name to the set of names that
 * field once had. RegisterOldFieldName fills it and IsOldFieldName answers from it in a single
 * step: a field renamed from a to b to c needs both a and b registered under c.
 */
#include "Runtime/Serialize/TransferNameConversions.h"

#include <map>
#include <set>
#include <utility>
#include "Runtime/Utilities/LabeledString.h"

namespace
{
  typedef std::pair<LabeledString, LabeledString> NameKey;
  typedef std::pair<std::string_view, std::string_view> NameView;

  // Type name, then field name, each byte by byte.
  struct NameKeyLess
  {
    // Lets find take a pair of string views, so a lookup builds no LabeledString.
    typedef void is_transparent;
    static NameView View(const NameKey& k) { return NameView(k.first, k.second); }
    static NameView View(const NameView& k) { return k; }
    template<class A, class B>
    bool operator()(const A& a, const B& b) const { return View(a) < View(b); }
  };

  typedef std::set<LabeledString, std::less<>, STLAllocator<LabeledString>> OldNameSet;
  typedef std::map<NameKey, OldNameSet, NameKeyLess, STLAllocator<std::pair<const NameKey, OldNameSet>>> OldNameMap;

  OldNameMap& GetOldNames()
  {
    static OldNameMap names{ STLAllocator<std::pair<const NameKey, OldNameSet>>(kMemSerialization) };
    return names;
  }
}

void RegisterOldFieldName(const char* typeName, const char* oldName, const char* newName)
{
  const STLAllocator<char> label(kMemSerialization);
  // The first registration for a field creates its set; repeating the same old name changes
  // nothing.
  OldNameSet& set = GetOldNames()[NameKey(LabeledString(typeName, label), LabeledString(newName, label))];
  set.insert(LabeledString(oldName, label));
}

bool IsOldFieldName(std::string_view typeName, std::string_view newName, std::string_view candidate)
{
  const OldNameMap& names = GetOldNames();
  if (names.empty())
    return false;
  OldNameMap::const_iterator found = names.find(NameView(typeName, newName));
  return found != names.end() && found->second.find(candidate) != found->second.end();
}

void ClearOldFieldNames()
{
  GetOldNames().clear();
}
