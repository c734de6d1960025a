#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include <algorithm>
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/SerializedFileWriter.h"

template<class TransferFunction>
void WebStreamTestNode::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Other, "m_Other");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(WebStreamTestNode)

std::vector<uint8_t> MakeNodeFile(int32_t value, size_t nameLength, const char* external)
{
  WebStreamTestNode node(kMemBaseObject, kCreateObjectDefault);
  AssignInstanceId(&node);
  node.m_Value = value;
  // Varied enough that LZMA does not shrink it to nothing.
  uint32_t seed = uint32_t(value) * 2654435761u + 1;
  node.m_Name.resize(nameLength);
  for (char& c : node.m_Name)
  {
    seed = seed * 1103515245u + 12345u;
    c = char('a' + (seed >> 16) % 26);
  }
  SerializedFileWriter writer;
  if (external != nullptr)
  {
    // Any id the writer does not own stands for the other file's object.
    const int32_t standIn = node.GetInstanceID() + 1000000;
    node.m_Other.SetInstanceID(standIn);
    writer.MapReference(standIn, writer.AddExternal(external), 1);
  }
  writer.AddObject(1, node);
  return writer.Write();
}

BrimoWebStream* RunStreamOnThisThread(const std::vector<uint8_t>& bytes, size_t pieceSize, bool registerFiles)
{
  BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
  stream->Retain();
  stream->SetRegisterFiles(registerFiles);
  size_t at = 0;
  do
  {
    const size_t piece = std::min(pieceSize, bytes.size() - at);
    stream->FeedDownloadedData(bytes.data() + at, piece, at + piece == bytes.size());
    at += piece;
    stream->RunWorkerPass();
  } while (at < bytes.size());
  stream->RunWorkerPass();
  stream->UpdateProgress();
  return stream;
}
