// A whole web stream over the input: the input is the download, fed in
// pieces whose size the input's length picks, each followed by a pass of the
// stream's worker on this thread, then the per-frame update that mounts the
// files of complete levels in the persistent manager from the stream's blocks.
// Once the last piece is in, the stream must have ended: its required levels
// complete, or an error.
//
// Seeds: at start the corpus folder gets containers of each kind the writer
// makes (LZMA with and without an end marker, stored, stream versions 1 to 3),
// so the fuzzer starts from streams that get far.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
void NoWait(double)
{
}

void WriteSeeds(const char* folder)
{
  // Stand-ins for serialized files: the mount refuses them, the stream does not care.
  std::vector<uint8_t> first(300, 0x11);
  std::vector<uint8_t> second(5000);
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = uint8_t(i * 7);
  struct Seed
  {
    const char* name;
    bool compressed;
    bool endMarker;
    uint32_t version;
  };
  const Seed seeds[] = {
    {"seed-lzma", true, true, 3}, {"seed-lzma-no-marker", true, false, 2},
    {"seed-lzma-v1", true, true, 1}, {"seed-stored", false, true, 3}, {"seed-stored-v2", false, true, 2},
  };
  for (const Seed& seed : seeds)
  {
    WebStreamWriter writer;
    writer.SetCompressed(seed.compressed);
    writer.SetEndMarker(seed.endMarker);
    writer.SetVersion(seed.version);
    writer.AddFile("level0", first, 0);
    writer.AddFile("shared.assets", second, 1);
    ByteBuilder out;
    out.Bytes(writer.Write());
    out.WriteToFile(std::string(folder) + "/" + seed.name);
  }
}
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  SetWebStreamWaitFunction(&NoWait);
  static StandalonePersistentManager manager(0, 2);
  for (int i = 1; i < *argc; ++i)
  {
    if ((*argv)[i][0] != '-' && IsDirectoryCreated((*argv)[i]))
    {
      WriteSeeds((*argv)[i]);
      break;
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const size_t pieceSize = std::min<size_t>(kWebStreamChunkSize, 1 + size % 4099);
  BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
  stream->Retain();
  stream->SetRegisterFiles(true);
  size_t at = 0;
  do
  {
    const size_t piece = std::min(pieceSize, size - at);
    stream->FeedDownloadedData(data + at, piece, at + piece == size);
    at += piece;
    stream->RunWorkerPass();
    stream->UpdateProgress();
  } while (at < size);
  stream->RunWorkerPass();
  stream->UpdateProgress();
  // Fully fed and its worker done, a stream has ended: complete or failed.
  if (!stream->AreRequiredLevelsComplete() && !stream->HasError())
    __builtin_trap();
  for (int32_t level = -1; level <= 2; ++level)
    stream->GetProgressForLevel(level);
  // The files read the stream's blocks: they go before it does.
  if (FileStream* files = stream->GetFileStream())
    for (const FileStream::File& file : files->GetFiles())
      GetPersistentManager().UnloadStream(file.name);
  stream->Release();
  return 0;
}
