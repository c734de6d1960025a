#pragma once
// WebStreamWriter: lays out content containers ("BrimoWeb" with an LZMA body,
// "BrimoRaw" stored) for tests, fuzz seeds and benchmarks; the player only
// reads them. Files are added in level order; each level ends at the end of
// its last file, and a level's compressed end is the number of body bytes
// a decoder has read when it has put out that level's data.
//
//   WebStreamWriter writer;                // "BrimoWeb", stream version 3
//   writer.AddFile("level0", bytes0, 0);
//   writer.AddFile("shared.assets", bytes1, 1);
//   std::vector<uint8_t> container = writer.Write();
//
// LZMA bodies come from liblzma's LZMA1 encoder with the real data size in
// their header, with or without an end marker. Anything can be overridden
// afterwards through the layout, to build malformed containers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WebStreamWriter
{
public:
  void SetCompressed(bool compressed) { m_Compressed = compressed; }
  // Stream version 1 to 3 (default 3).
  void SetVersion(uint32_t version) { m_Version = version; }
  // Default: every level.
  void SetRequiredLevelCount(uint32_t count) { m_RequiredLevelCount = int64_t(count); }
  void SetEndMarker(bool endMarker) { m_EndMarker = endMarker; }
  // LZMA preset 0 to 9 (default 6).
  void SetPreset(uint32_t preset) { m_Preset = preset; }
  // Replaces the signature text (malformed containers).
  void SetSignature(std::string_view signature) { m_Signature = signature; }
  // The two version texts (default "1.0" and "1.0.0"). Stored bundle files
  // put their level table at byte 43: texts of 12 characters together.
  void SetVersionTexts(std::string_view first, std::string_view second)
  {
    m_FirstVersion = first;
    m_SecondVersion = second;
  }

  void AddFile(std::string_view name, std::vector<uint8_t> bytes, uint32_t level);

  std::vector<uint8_t> Write();

  // Where the last Write put things.
  struct Layout
  {
    size_t headerSize = 0;
    std::vector<uint8_t> data;  // the uncompressed body: directory and files
    std::vector<uint32_t> compressedEnds;
    std::vector<uint32_t> uncompressedEnds;
    std::vector<size_t> fileOffsets;  // in the data
  };
  const Layout& GetLayout() const { return m_Layout; }

  // The LZMA body for data: 13-byte header (with the real size) and stream.
  static std::vector<uint8_t> CompressLzma(const std::vector<uint8_t>& data, bool endMarker, uint32_t preset = 6);

private:
  struct File
  {
    std::string name;
    std::vector<uint8_t> bytes;
    uint32_t level;
  };

  std::vector<uint32_t> CompressedEnds(const std::vector<uint8_t>& body) const;

  std::vector<File> m_Files;
  bool m_Compressed = true;
  uint32_t m_Version = 3;
  int64_t m_RequiredLevelCount = -1;
  bool m_EndMarker = true;
  uint32_t m_Preset = 6;
  std::string m_Signature;
  std::string m_FirstVersion = "1.0";
  std::string m_SecondVersion = "1.0.0";
  Layout m_Layout;
};
