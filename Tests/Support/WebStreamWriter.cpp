/*
 * Builds a web stream in memory: a big-endian header followed by a body, either raw or
 * LZMA-compressed, that holds a file directory and the files' bytes. Write lays out the
 * uncompressed data first, compresses it if asked, then has CompressedEnds measure where each
 * level ends in the body. The header comes last because it needs those ends. m_Layout carries the
 * offsets and sizes between these steps and keeps them after Write returns.
 */
#include "Tests/Support/WebStreamWriter.h"
#include <lzma.h>
#include <stdexcept>
#include "Tests/Support/ByteBuilder.h"

void WebStreamWriter::AddFile(std::string_view name, std::vector<uint8_t> bytes, uint32_t level)
{
  m_Files.push_back(File{std::string(name), std::move(bytes), level});
}

std::vector<uint8_t> WebStreamWriter::CompressLzma(const std::vector<uint8_t>& data, bool endMarker, uint32_t preset)
{
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, preset))
    throw std::runtime_error("bad LZMA preset");
  // Plain LZMA1 encoding ends with an end marker; the extended filter makes the marker optional.
  options.ext_flags = endMarker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_set_ext_size(options, data.size());
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

  // The 13 bytes are 5 of LZMA properties and 8 of uncompressed size, low byte first: 300 is
  // stored as 2C 01 and six zeros.
  std::vector<uint8_t> out(13);
  lzma_filter plain[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_encode(&plain[0], out.data()) != LZMA_OK)
    throw std::runtime_error("LZMA properties");
  for (int i = 0; i < 8; ++i)
    out[5 + i] = uint8_t(uint64_t(data.size()) >> (8 * i));

  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
    throw std::runtime_error("LZMA encoder");
  stream.next_in = data.data();
  stream.avail_in = data.size();
  uint8_t buffer[65536];
  lzma_ret result;
  do
  {
    stream.next_out = buffer;
    stream.avail_out = sizeof(buffer);
    result = lzma_code(&stream, LZMA_FINISH);
    // Only the part filled in this pass is appended, as the last pass seldom fills the buffer.
    out.insert(out.end(), buffer, buffer + (sizeof(buffer) - stream.avail_out));
  } while (result == LZMA_OK);
  // The encoder is released before the result is checked, so the throw does not leak it.
  lzma_end(&stream);
  if (result != LZMA_STREAM_END)
    throw std::runtime_error("LZMA encoding");
  return out;
}

std::vector<uint32_t> WebStreamWriter::CompressedEnds(const std::vector<uint8_t>& body) const
{
  if (!m_Compressed)
    return m_Layout.uncompressedEnds;
  lzma_options_lzma* options = nullptr;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (lzma_properties_decode(&filters[0], nullptr, body.data(), 5) != LZMA_OK)
    throw std::runtime_error("LZMA properties");
  options = static_cast<lzma_options_lzma*>(filters[0].options);
  // Lets the decoder accept a body with or without an end marker.
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  lzma_set_ext_size(*options, m_Layout.data.size());
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started = lzma_raw_decoder(&stream, filters);
  // The options were allocated by the properties decoder. They are freed before the check so that
  // a failed start does not leak them.
  free(options);
  if (started != LZMA_OK)
    throw std::runtime_error("LZMA decoder");

  // The decoder stops when its output is full, having read the input that output needs.
  std::vector<uint32_t> ends;
  std::vector<uint8_t> sink(m_Layout.data.size());
  stream.next_in = body.data() + 13;
  stream.avail_in = body.size() - 13;
  for (const uint32_t end : m_Layout.uncompressedEnds)
  {
    stream.next_out = sink.data() + stream.total_out;
    // The ends never decrease, so this cannot underflow. With ends 100, 100 and 200, the passes
    // ask for 100, 0 and 100 bytes, and the second repeats the first's input position.
    stream.avail_out = end - stream.total_out;
    if (stream.avail_out > 0 && lzma_code(&stream, LZMA_RUN) > LZMA_STREAM_END)
      break;
    ends.push_back(end == 0 ? 0 : uint32_t(13 + stream.total_in));
  }
  lzma_end(&stream);
  // Levels not reached because decoding failed get the whole body as their end.
  while (ends.size() < m_Layout.uncompressedEnds.size())
    ends.push_back(uint32_t(body.size()));
  return ends;
}

std::vector<uint8_t> WebStreamWriter::Write()
{
  // Starting from an empty layout lets Write be called again without keeping old offsets.
  m_Layout = Layout();
  size_t directorySize = 4;
  // An entry is the name, its terminating zero and two 32-bit numbers. One file named "a" makes a
  // directory of 4 + 1 + 1 + 8 = 14 bytes, so its data starts at 14.
  for (const File& file : m_Files)
    directorySize += file.name.size() + 1 + 8;

  ByteBuilder data(ByteBuilder::kBigEndian);
  data.U32(uint32_t(m_Files.size()));
  size_t offset = directorySize;
  for (const File& file : m_Files)
  {
    data.CString(file.name).U32(uint32_t(offset)).U32(uint32_t(file.bytes.size()));
    m_Layout.fileOffsets.push_back(offset);
    offset += file.bytes.size();
  }
  for (const File& file : m_Files)
  {
    data.Bytes(file.bytes);
    // Level table from the file boundaries: a level ends with its last file.
    if (m_Layout.uncompressedEnds.size() <= file.level)
      m_Layout.uncompressedEnds.resize(file.level + 1, uint32_t(directorySize));
    m_Layout.uncompressedEnds[file.level] = uint32_t(data.Size());
  }
  // Without files there is still one level, which ends after the four-byte file count.
  if (m_Layout.uncompressedEnds.empty())
    m_Layout.uncompressedEnds.push_back(uint32_t(data.Size()));
  // A level without files takes the end of the level before it: files ending at 100 in level 0 and
  // 200 in level 2 give 100, 100, 200.
  for (size_t i = 1; i < m_Layout.uncompressedEnds.size(); ++i)
    m_Layout.uncompressedEnds[i] = std::max(m_Layout.uncompressedEnds[i], m_Layout.uncompressedEnds[i - 1]);
  m_Layout.data = data.Data();

  const std::vector<uint8_t> body = m_Compressed ? CompressLzma(m_Layout.data, m_EndMarker, m_Preset) : m_Layout.data;
  // Must follow the filling of data and uncompressedEnds, which it reads.
  m_Layout.compressedEnds = CompressedEnds(body);

  const uint32_t levelCount = uint32_t(m_Layout.uncompressedEnds.size());
  ByteBuilder header(ByteBuilder::kBigEndian);
  header.CString(!m_Signature.empty() ? m_Signature : m_Compressed ? "BrimoWeb" : "BrimoRaw");
  header.U32(m_Version).CString(m_FirstVersion).CString(m_SecondVersion).U32(0);
  const size_t headerSizeAt = header.Size();
  // Placeholder, patched below once the header's full length is known.
  header.U32(0);
  header.U32(m_RequiredLevelCount < 0 ? levelCount : uint32_t(m_RequiredLevelCount)).U32(levelCount);
  for (uint32_t i = 0; i < levelCount; ++i)
    header.U32(m_Layout.compressedEnds[i]).U32(m_Layout.uncompressedEnds[i]);
  const size_t completeSizeAt = header.Size();
  // Version 1 has neither trailing field, version 2 adds the complete size, and version 3 adds the
  // directory size too.
  if (m_Version >= 2)
    header.U32(0);
  if (m_Version >= 3)
    header.U32(uint32_t(directorySize));
  m_Layout.headerSize = header.Size();
  header.PatchU32(headerSizeAt, uint32_t(m_Layout.headerSize), ByteBuilder::kBigEndian);
  if (m_Version >= 2)
    header.PatchU32(completeSizeAt, uint32_t(m_Layout.headerSize + body.size()), ByteBuilder::kBigEndian);
  header.Bytes(body);
  return header.Data();
}
