#pragma once
// What the web stream tests share: a serializable test class, containers
// made of serialized files, and a stream run on the calling thread.

#include <cstdint>
#include <string>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Tests/Support/TestObjectClasses.h"
#include "Tests/Support/WebStreamWriter.h"

// A named value; a long name makes a file span several 100 KB blocks.
class WebStreamTestNode : public Object
{
  BRIMO_OBJECT_CLASS(WebStreamTestNode, Object, 1601)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  WebStreamTestNode(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}

  std::string m_Name;
  int32_t m_Value = 0;
  PPtr<Object> m_Other;
};

typedef ScratchClassRegistry<WebStreamTestNode> WebStreamTestClasses;

// A serialized file holding one node under path id 1; with an external path,
// the node references path id 1 of that file.
std::vector<uint8_t> MakeNodeFile(int32_t value, size_t nameLength, const char* external = nullptr);

// A stream without a worker thread, fed in pieces of at most pieceSize bytes
// with a worker pass after each, the last piece marked last; then one
// progress update (registering files when asked). Released by the caller.
BrimoWebStream* RunStreamOnThisThread(const std::vector<uint8_t>& bytes, size_t pieceSize = kWebStreamChunkSize,
                                      bool registerFiles = false);
