/*
 * Stores a text asset's bytes and decides whether they can serve as a managed string.
 * AssignScriptText takes the bytes, asks CanMakeManagedString, and falls back to a filtered copy
 * when the answer is no. The registration function at the end makes both classes known.
 */
#include "Runtime/python/TextAsset.h"

#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/UTF8.h"

TextAsset::TextAsset(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode), m_PathName(STLAllocator<char>(kMemTextAsset)), m_Script(STLAllocator<char>(kMemTextAsset))
{
}

bool CanMakeManagedString(const char* text)
{
  if (IsMonoLoaded())
    return mono_string_new_wrapper(text) != nullptr;
  return IsWellFormedUtf8Text(text);
}

bool TextAsset::AssignScriptText(std::string_view text, bool keepBytes)
{
  // Copied first because the check needs zero-terminated text, which a string_view does not
  // promise.
  m_Script.assign(text.data(), text.size());
  if (keepBytes || CanMakeManagedString(m_Script.c_str()))
    return true;
  // Filtered from the full text, so zero bytes survive while 127 and above go: bytes 65, 200, 66
  // become "AB".
  LabeledString kept{STLAllocator<char>(kMemTextAsset)};
  kept.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) < 127)
      kept.push_back(c);
  m_Script.swap(kept);
  return true;
}

CGProgram::CGProgram(MemLabelId label, ObjectCreationMode mode)
  : TextAsset(label, mode), m_ProgramText(STLAllocator<char>(kMemTextAsset)), m_ScriptName(STLAllocator<char>(kMemTextAsset))
{
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TextAsset)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(CGProgram)

void ProvideTextAssetClassImplementations()
{
  ProvideClassImplementation(TextAsset::kClassID, MakeClassImplementation<TextAsset>(&ProduceObject<TextAsset>));
  ProvideClassImplementation(CGProgram::kClassID, MakeClassImplementation<CGProgram>(&ProduceObject<CGProgram>));
}
