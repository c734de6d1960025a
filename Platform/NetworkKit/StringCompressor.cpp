#include "Platform/NetworkKit/StringCompressor.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"

namespace
{
  // The weight of each byte in the texts games send: letters by how often
  // they occur in English, then digits, space and punctuation; every other
  // byte can still be written, at a longer code.
  std::array<uint32_t, 256> LanguageZeroWeights()
  {
    std::array<uint32_t, 256> w;
    w.fill(1);
    for (int c = 0x20; c < 0x7F; ++c)
      w[c] = 20;
    static const char kLettersByFrequency[] = "etaoinshrdlcumwfgypbvkjxqz";
    for (int i = 0; i < 26; ++i)
    {
      const uint32_t weight = 1200 - 44 * static_cast<uint32_t>(i);
      w[static_cast<uint8_t>(kLettersByFrequency[i])] = weight;
      w[static_cast<uint8_t>(kLettersByFrequency[i] - 'a' + 'A')] = weight / 6;
    }
    for (int c = '0'; c <= '9'; ++c)
      w[c] = 150;
    w[' '] = 1800;
    w['.'] = w[','] = w['_'] = 200;
    w[':'] = w['/'] = w['-'] = w['\n'] = 120;
    return w;
  }

  struct Code
  {
    uint32_t bits = 0;    // right-aligned
    uint8_t length = 0;
  };

  // The code built once from the weights: per byte its code, and the tree
  // the decoder walks (children of node n at 2n and 2n+1; a leaf holds
  // 256 + the byte).
  struct HuffmanTable
  {
    std::array<Code, 256> codes;
    std::vector<std::array<uint16_t, 2>> children;
    uint16_t root = 0;

    explicit HuffmanTable(const std::array<uint32_t, 256>& weights)
    {
      struct Item
      {
        uint64_t weight;
        uint16_t node;
        bool operator>(const Item& o) const { return weight != o.weight ? weight > o.weight : node > o.node; }
      };
      // Nodes 0..255 are the leaves; inner nodes follow. Ties go to the lower
      // node number, so the table never depends on the queue's whims.
      children.assign(256, {0, 0});
      std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
      for (uint16_t b = 0; b < 256; ++b)
        queue.push({weights[b], b});
      while (queue.size() > 1)
      {
        const Item a = queue.top();
        queue.pop();
        const Item b = queue.top();
        queue.pop();
        const uint16_t node = static_cast<uint16_t>(children.size());
        children.push_back({a.node, b.node});
        queue.push({a.weight + b.weight, node});
      }
      root = queue.top().node;
      Assign(root, 0, 0);
    }

    bool IsLeaf(uint16_t node) const { return node < 256; }

    void Assign(uint16_t node, uint32_t bits, uint8_t length)
    {
      if (IsLeaf(node))
      {
        codes[node] = Code{bits, length};
        return;
      }
      Assign(children[node][0], bits << 1, static_cast<uint8_t>(length + 1));
      Assign(children[node][1], (bits << 1) | 1u, static_cast<uint8_t>(length + 1));
    }
  };

  const HuffmanTable* TableFor(int languageId)
  {
    static const HuffmanTable languageZero(LanguageZeroWeights());
    return languageId == 0 ? &languageZero : nullptr;
  }
}

namespace StringCompressor
{
  bool EncodeString(const char* text, BitStream& output, size_t maxCharacters, int languageId)
  {
    const HuffmanTable* table = TableFor(languageId);
    if (table == nullptr || text == nullptr)
      return false;
    const size_t count = strnlen(text, std::min(maxCharacters, kMaxCharacters));
    BitStream body;
    for (size_t i = 0; i < count; ++i)
    {
      const Code& code = table->codes[static_cast<uint8_t>(text[i])];
      const uint32_t aligned = code.bits << (32 - code.length);
      const uint8_t bytes[4] = {static_cast<uint8_t>(aligned >> 24), static_cast<uint8_t>(aligned >> 16),
                                static_cast<uint8_t>(aligned >> 8), static_cast<uint8_t>(aligned)};
      body.WriteBits(bytes, code.length, false);
    }
    output.Write(static_cast<uint16_t>(count));
    output.Write(static_cast<uint32_t>(body.GetNumberOfBitsUsed()));
    output.Write(body);
    return true;
  }

  bool DecodeString(std::string& text, BitStream& input, size_t maxCharacters, int languageId)
  {
    const HuffmanTable* table = TableFor(languageId);
    if (table == nullptr)
      return false;
    const size_t start = input.GetReadOffset();
    uint16_t count = 0;
    uint32_t bitCount = 0;
    const size_t limit = std::min(maxCharacters, kMaxCharacters);
    bool ok = input.Read(count) && count <= limit && input.Read(bitCount) && bitCount <= input.GetNumberOfUnreadBits();
    std::string decoded;
    decoded.reserve(ok ? count : 0);
    size_t used = 0;
    for (size_t i = 0; ok && i < count; ++i)
    {
      uint16_t node = table->root;
      while (ok && !table->IsLeaf(node))
      {
        bool bit = false;
        ok = used < bitCount && input.Read(bit);
        ++used;
        node = table->children[node][bit ? 1 : 0];
      }
      ok = ok && node != 0;  // a NUL ends a text; it never stands inside one
      decoded.push_back(static_cast<char>(node));
    }
    if (!ok || used != bitCount)
    {
      input.SetReadOffset(start);
      return false;
    }
    text = std::move(decoded);
    return true;
  }
}
