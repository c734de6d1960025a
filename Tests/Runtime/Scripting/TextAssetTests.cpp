#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/UTF8.h"
#include "Runtime/python/TextAsset.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
template<class T>
T* NewAsset()
{
  T* asset = static_cast<T*>(ProduceObject<T>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(asset);
  return asset;
}

// Texts with and without a managed form: plain, accented, a four-byte
// character, a stray continuation byte, an overlong form, a truncated tail,
// an encoded surrogate and a byte that is never UTF-8.
const std::vector<std::pair<std::string, bool>> kTexts = {
  {"plain ASCII text", true},
  {"caf\xC3\xA9", true},
  {"\xF0\x9F\x99\x82 smile", true},
  {"", true},
  {"a\x80z", false},
  {"\xC0\xAF", false},
  {"tail\xE2\x82", false},
  {"\xED\xA0\x80", false},
  {"\xFFzz", false},
};

// Name "T", m_Script "a\0b" (its zero byte kept), m_PathName "p/x".
const std::vector<uint8_t> kStoredBytes = {
  0x01, 0, 0, 0, 'T', 0, 0, 0,      // m_Name, padded
  0x03, 0, 0, 0, 'a', 0, 'b', 0,    // m_Script, padded
  0x03, 0, 0, 0, 'p', '/', 'x', 0}; // m_PathName, padded
}

TEST(TextAsset, TheUtf8CheckAgreesWithTheManagedRuntime)
{
  ASSERT_TRUE(StartScriptingRuntime());
  ASSERT_TRUE(IsMonoLoaded());
  for (const auto& text : kTexts)
  {
    SCOPED_TRACE(text.first);
    EXPECT_EQ(mono_string_new_wrapper(text.first.c_str()) != nullptr, text.second);
    EXPECT_EQ(IsWellFormedUtf8Text(text.first), text.second);
    EXPECT_EQ(CanMakeManagedString(text.first.c_str()), text.second);
  }
}

TEST(TextAsset, InvalidTextKeepsOnlyBytesBelow127UnlessBytesAreKept)
{
  TextAsset* asset = NewAsset<TextAsset>();
  const std::string mixed = std::string("ok\x7F\xFF\x80", 5) + std::string(1, '\0') + "end";
  EXPECT_TRUE(asset->SetScript(mixed));
  EXPECT_EQ(std::string(asset->GetScript().data(), asset->GetScript().size()), std::string("ok\0end", 6));
  EXPECT_TRUE(asset->AssignScriptText(mixed, true));
  EXPECT_EQ(std::string(asset->GetScript().data(), asset->GetScript().size()), mixed);
  const std::string valid = std::string("caf\xC3\xA9\0\xFF", 7);  // only the text before the zero is checked
  EXPECT_TRUE(asset->SetScript(valid));
  EXPECT_EQ(std::string(asset->GetScript().data(), asset->GetScript().size()), valid);
  EXPECT_TRUE(asset->GetScriptName().empty());
  DeleteObject(asset);
}

TEST(TextAsset, StoredFormThroughEveryVisitor)
{
  TextAsset* read = NewAsset<TextAsset>();
  EXPECT_EQ(kStoredBytes.size(), ReadStream<StreamReadTransfer>(kStoredBytes, *read));
  EXPECT_STREQ("T", read->GetName());
  EXPECT_EQ(std::string(read->GetScript().data(), read->GetScript().size()), std::string("a\0b", 3));
  EXPECT_EQ("p/x", read->GetPathName());
  EXPECT_EQ(kStoredBytes, WriteStream<StreamWriteTransfer>(*read));

  // Swapped streams and the safe read of another layout's tree give the same fields.
  std::vector<uint8_t> swapped = WriteStream<SwappedStreamWriteTransfer>(*read);
  TextAsset* fromSwapped = NewAsset<TextAsset>();
  ReadStream<SwappedStreamReadTransfer>(swapped, *fromSwapped);
  EXPECT_EQ(read->GetScript(), fromSwapped->GetScript());
  EXPECT_EQ(read->GetPathName(), fromSwapped->GetPathName());

  // A program asset reads a text asset's data alike, and names no script.
  CGProgram* program = NewAsset<CGProgram>();
  SafeReadAs(*read, *program);
  EXPECT_STREQ("T", program->GetName());
  EXPECT_EQ(read->GetScript(), program->GetScript());
  EXPECT_EQ("p/x", program->GetPathName());
  EXPECT_TRUE(program->GetScriptName().empty());
  EXPECT_EQ(kStoredBytes, WriteStream<StreamWriteTransfer>(*program));
  SafeReadAs(*program, *fromSwapped, true);
  EXPECT_EQ(read->GetScript(), fromSwapped->GetScript());

  for (const TypeTree& tree : {GenerateTree(*read), GenerateTree(*program)})
  {
    for (const char* field : {"m_Script", "m_PathName"})
    {
      SCOPED_TRACE(field);
      const TypeTree* node = FindTypeTreeNodeByPath(tree, field);
      ASSERT_NE(nullptr, node);
      EXPECT_EQ("string", node->typeName);
      EXPECT_EQ(kMetaPlainData, node->metaFlags & kMetaPlainData);
      EXPECT_NE(0u, node->metaFlags & kMetaAlignAfter);
    }
  }
  EXPECT_EQ("TextAsset", GenerateTree(*read).typeName);
  EXPECT_EQ("CGProgram", GenerateTree(*program).typeName);
  DeleteObject(read);
  DeleteObject(fromSwapped);
  DeleteObject(program);
}
