#pragma once
// StringCompressor: texts in bit streams, Huffman-coded with a fixed table
// per language (only language 0, built for English text and script names,
// exists). Layout in WIRE.md, "Compressed strings".
//
// A text is at most kMaxCharacters bytes; a longer one is cut there when
// written. Decoding takes what a peer sent: it refuses an unknown language, a
// character count above the caller's limit, a bit count beyond the bits
// present, codes that do not end exactly on that bit count, and a NUL inside
// the text. A refusal leaves the output text as it was.

#include <cstddef>
#include <cstdint>
#include <string>

class BitStream;

namespace StringCompressor
{
  inline constexpr size_t kMaxCharacters = 4096;

  // Writes the text up to its first NUL, cut at maxCharacters (itself at
  // most kMaxCharacters). False, writing nothing, for an unknown language or
  // a null text.
  bool EncodeString(const char* text, BitStream& output, size_t maxCharacters = kMaxCharacters, int languageId = 0);
  bool DecodeString(std::string& text, BitStream& input, size_t maxCharacters = kMaxCharacters, int languageId = 0);
}
