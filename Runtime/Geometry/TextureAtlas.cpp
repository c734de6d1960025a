/*
 * Packs textures into one atlas by splitting a rectangle into a binary tree of leaves.
 * PackTexturesIntoAtlas removes nulls and repeats, then PackAtlasCore picks one copy mode for the
 * whole atlas, sorts the textures and hands their sizes to PlaceAtlasItems. That function rebuilds
 * the tree from a node pool after each change of size until one tree holds every item. Only then
 * is the atlas texture created and filled, by copying blocks or by converting pixels. The align
 * flag links the two halves: shrinking an item clears it, which forces conversion.
 */
#include "Runtime/Geometry/TextureAtlas.h"
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

AtlasNode::~AtlasNode()
{
  // Pool nodes belong to the pool's array, so only heap nodes are deleted here; each of those
  // frees its own heap children in turn.
  for (AtlasNode* node : child)
    if (node != nullptr && node->m_FromHeap)
      delete node;
}

void AtlasNode::SetRect(const Rectf& r, AtlasNodePool* pool)
{
  rect = r;
  m_Pool = pool;
  m_FreeWidth = r.width;
  m_FreeHeight = r.height;
}

// The free extents of this node are left as they were, too large after a split, until a leaf below
// is taken and UpdateAncestors corrects them.
void AtlasNode::MakeChild(int32_t index, const Rectf& r)
{
  AtlasNode* node = m_Pool != nullptr ? m_Pool->Take() : nullptr;
  if (node == nullptr)
  {
    node = new AtlasNode();
    node->m_FromHeap = true;
  }
  child[index] = node;
  node->m_Parent = this;
  node->SetRect(r, m_Pool);
}

AtlasNodePool::AtlasNodePool(size_t capacity) : m_Nodes(new AtlasNode[capacity]), m_Capacity(capacity)
{
}

AtlasNodePool::~AtlasNodePool()
{
  // Needed before delete[], which destroys the last node first: a parent's destructor would then
  // read m_FromHeap from a child already destroyed.
  Reset();
  delete[] m_Nodes;
}

AtlasNode* AtlasNodePool::Take()
{
  return m_Used < m_Capacity ? &m_Nodes[m_Used++] : nullptr;
}

void AtlasNodePool::Reset()
{
  // Parents are taken before their children, so going forwards each destructor still finds its
  // pool children alive.
  for (size_t i = 0; i < m_Used; ++i)
  {
    AtlasNode& node = m_Nodes[i];
    // Children past the pool's end came from the heap.
    node.~AtlasNode();
    new (&node) AtlasNode();
  }
  m_Used = 0;
}

// Called on a leaf just taken. A split always makes both children, so neither pointer is null in
// an ancestor.
void AtlasNode::UpdateAncestors()
{
  for (AtlasNode* node = m_Parent; node != nullptr; node = node->m_Parent)
  {
    const float width = std::max(node->child[0]->m_FreeWidth, node->child[1]->m_FreeWidth);
    const float height = std::max(node->child[0]->m_FreeHeight, node->child[1]->m_FreeHeight);
    // Ancestors further up depend on this node only through these two values, so nothing above can
    // change either.
    if (width == node->m_FreeWidth && height == node->m_FreeHeight)
      break;
    node->m_FreeWidth = width;
    node->m_FreeHeight = height;
  }
}

AtlasNode* AtlasNode::Insert(int32_t width, int32_t height, int32_t padding, bool align)
{
  const float w = float(width);
  const float h = float(height);
  const float pad = float(padding);
  // Down the second children in a loop, into the first ones by recursion:
  // the chain of second children is as long as there are textures, while a
  // first child is split at most once more.
  AtlasNode* node = this;
  while (node->child[0] != nullptr)
  {
    // Width and height may come from different leaves: free leaves of 100 x 10 and 10 x 100 record
    // 100 x 100, so a 50 x 50 texture passes here and still finds no place. The first children
    // passed on the way down have already refused, so null is the final answer.
    if (!node->MayHold(w, h, pad))
      return nullptr;
    if (AtlasNode* leaf = node->child[0]->Insert(width, height, padding, align))
      return leaf;
    node = node->child[1];
  }
  if (node->used)
    return nullptr;
  const Rectf& r = node->rect;
  if (r.width - pad < w || r.height - pad < h)
    return nullptr;
  const float dw = r.width - w;
  const float dh = r.height - h;
  // Takes the leaf whole when the slack is too small to be worth splitting: a 60 x 60 texture with
  // padding 2 takes a 64 x 64 leaf, as 4 <= 2 * 2. Without padding or align the fit must be exact.
  if ((dw <= 2 * pad && dh <= 2 * pad) || (align && dw < 4 && dh < 4))
  {
    node->used = true;
    // A value of -1 fails MayHold for any size from 0 up; it must be set before the ancestors take
    // their maximum.
    node->m_FreeWidth = -1;
    node->m_FreeHeight = -1;
    node->UpdateAncestors();
    return node;
  }
  // Extents as (origin + extent) − origin, in floats, as the stored layouts expect.
  if (dw > dh)
  {
    // Cuts along the axis with more slack. With align only the second child's start is rounded up:
    // width 30 and padding 3 make the first child 33 wide and start the second at 36, leaving 3
    // pixels that belong to neither.
    int32_t step = int32_t(w + pad);
    if (align)
      step = (step + 3) & ~3;
    node->MakeChild(0, Rectf(r.x, r.y, w + pad, r.height));
    const float x = r.x + float(step);
    node->MakeChild(1, Rectf(x, r.y, (r.x + r.width) - x, r.height));
  }
  else
  {
    int32_t step = int32_t(h + pad);
    if (align)
      step = (step + 3) & ~3;
    node->MakeChild(0, Rectf(r.x, r.y, r.width, h + pad));
    const float y = r.y + float(step);
    node->MakeChild(1, Rectf(r.x, y, r.width, (r.y + r.height) - y));
  }
  // The first child now has only the padding as slack on the cut axis, so this call succeeds after
  // at most one more split, on the other axis.
  return node->child[0]->Insert(width, height, padding, align);
}

namespace
{
constexpr int32_t kMaxShrinkRounds = 100;

// One mode serves the whole atlas; kCopyDXT5 also accepts DXT1 sources, whose blocks are converted
// on the way.
enum CopyMode : int32_t
{
  kCopyConvert = 0,
  kCopyDXT1 = 1,
  kCopyDXT5 = 2
};

// Sorting reorders the entries, so each keeps its index to find its place in the output
// rectangles.
struct PackedTexture : AtlasItem
{
  int32_t index;  // in the caller's list
  Texture2D* texture;
};

void CopyBlocks(Texture2D& atlas, const PackedTexture& entry, int32_t blockBytes)
{
  Texture2D& texture = *entry.texture;
  const uint8_t* source = texture.GetRawImageData();
  if (source == nullptr)
  {
    LogMessage(FormatString("Could not read texture data for texture '%s'. Make sure that Read/Write access is "
                            "enabled in the texture importer advanced settings\n",
                            texture.GetName())
                 .c_str(),
               0, __FILE__, __LINE__, kLogModeError, texture.GetInstanceID());
    return;
  }
  uint8_t* destination = atlas.GetRawImageData();
  const int32_t atlasFormat = atlas.GetTextureFormat();
  const int32_t format = texture.GetTextureFormat();
  const int32_t levels = std::min(atlas.CountMipmaps(), texture.CountMipmaps());
  int32_t x = int32_t(entry.leaf.x);
  int32_t y = int32_t(entry.leaf.y);
  int32_t leafWidth = int32_t(entry.leaf.width);
  int32_t leafHeight = int32_t(entry.leaf.height);
  int32_t atlasWidth = atlas.GetDataWidth();
  int32_t atlasHeight = atlas.GetDataHeight();
  int32_t width = texture.GetDataWidth();
  int32_t height = texture.GetDataHeight();
  for (int32_t level = 0; level < levels; ++level)
  {
    // Offsets count 4 x 4 blocks: x 64, y 32 in a 256 wide atlas of 16-byte blocks is block 8 * 64
    // + 16 = 528, byte 8448.
    uint8_t* target = destination + (int64_t(y / 4) * (atlasWidth / 4) + x / 4) * blockBytes;
    if (format == atlasFormat)
      BlitCopyCompressedImage(format, source, width, height, target, atlasWidth, atlasHeight, false);
    else
      ConvertDXT1BlocksToDXT5(source, width, height, target, atlasWidth);
    // Both pointers step over the whole current level, so this must come before the sizes are
    // halved.
    source += CalculateImageSize(width, height, format);
    destination += CalculateImageSize(atlasWidth, atlasHeight, atlasFormat);
    x /= 2;
    y /= 2;
    leafWidth /= 2;
    leafHeight /= 2;
    // A level smaller than a block still occupies a full one, so sizes stop at 4.
    atlasWidth = std::max(atlasWidth / 2, 4);
    atlasHeight = std::max(atlasHeight / 2, 4);
    width = std::max(width / 2, 4);
    height = std::max(height / 2, 4);
    // Further levels would no longer start on a block boundary.
    if (x % 4 != 0 || y % 4 != 0 || leafWidth < 4 || leafHeight < 4)
      break;
  }
}

void CopyConverted(Texture2D& atlas, const PackedTexture& entry, Image& scratch)
{
  Texture2D& texture = *entry.texture;
  const int32_t levels = std::min(atlas.CountMipmaps(), texture.CountMipmaps());
  const int32_t x = int32_t(entry.leaf.x);
  const int32_t y = int32_t(entry.leaf.y);
  const int32_t leafWidth = int32_t(entry.leaf.width);
  const int32_t leafHeight = int32_t(entry.leaf.height);
  for (int32_t level = 0; level < levels; ++level)
  {
    ImageReference atlasLevel;
    if (!atlas.GetImageReference(&atlasLevel, 0, level))
      return;
    // The leaf shrinks with the mip level: a corner at x 100 lies at 25 on level 2.
    ImageReference target =
      atlasLevel.ClipImage(x >> level, y >> level, leafWidth >> level, leafHeight >> level);
    ImageReference source;
    if (!texture.GetImageReference(&source, 0, level))
    {
      // Compressed or otherwise unviewable pixels: decoded at the packed size.
      scratch.SetSizeAndFormat(std::max(entry.width >> level, 1), std::max(entry.height >> level, 1),
                               kTexFormatRGBA32, false);
      // A failed decode skips just this level; the next ones are still tried.
      if (!texture.ExtractImage(scratch, 0))
        continue;
      source = scratch;
    }
    target.BlitImageAt(0, 0, source);
  }
}
}

bool PlaceAtlasItems(AtlasItem* items, size_t count, int32_t maximumSize, int32_t padding, bool& align,
                     int32_t& outWidth, int32_t& outHeight)
{
  int64_t totalArea = 0;
  for (size_t i = 0; i < count; ++i)
    totalArea += int64_t(items[i].width) * items[i].height;
  // Starts from the total area without padding: three 256 x 256 items cover 196608 pixels, whose
  // root 443 rounds up to a width of 512, and 196608 / 512 = 384 rounds up to a height of 512.
  int32_t width = std::min(maximumSize, NextPowerOfTwo(int64_t(std::sqrt(double(totalArea)))));
  int32_t height = std::min(maximumSize, NextPowerOfTwo(totalArea / width));
  int32_t shrinkRounds = 0;
  // Four nodes per item cover the most splits it can cause, so the heap is not needed here.
  AtlasNodePool pool(4 * count);
  for (;;)
  {
    // The tree is thrown away and rebuilt whole after every growth step.
    pool.Reset();
    // Lives for one round and dies before the next Reset, because its destructor still looks at
    // its children in the pool.
    AtlasNode root;
    root.SetRect(Rectf(0, 0, float(width), float(height)), &pool);
    size_t placed = 0;
    for (; placed < count; ++placed)
    {
      const AtlasNode* leaf = root.Insert(items[placed].width, items[placed].height, padding, align);
      if (leaf == nullptr)
        break;
      // Copied out because the tree does not survive the round.
      items[placed].leaf = leaf->rect;
    }
    if (placed == count)
      break;
    // While there is room, the shorter side doubles, or the height when both are equal. At full
    // size the items shrink instead, 100 to 75 to 56, except those with a side of 4 or less; the
    // round limit ends the loop when that never suffices.
    if (width == maximumSize && height == maximumSize)
    {
      if (shrinkRounds == kMaxShrinkRounds)
        return false;
      ++shrinkRounds;
      for (size_t i = 0; i < count; ++i)
      {
        if (items[i].width > 4 && items[i].height > 4)
        {
          items[i].width = items[i].width * 3 / 4;
          items[i].height = items[i].height * 3 / 4;
        }
      }
      // Shrunk blocks can no longer be copied as they are.
      align = false;
    }
    else if (width == maximumSize)
      height *= 2;
    else if (height == maximumSize)
      width *= 2;
    else if (width < height)
      width *= 2;
    else
      height *= 2;
  }
  outWidth = width;
  outHeight = height;
  return true;
}

bool PackAtlasCore(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures,
                   Rectf* outRects, int32_t padding, int32_t options)
{
  maximumSize = std::max(maximumSize, 8);
  padding = std::max(padding, 0);
  if (count <= 0)
    return false;

  std::vector<PackedTexture> packed;
  packed.reserve(size_t(count));
  // Starts at the narrowest mode and only moves on to DXT5 or to conversion; once conversion is
  // chosen, no later texture changes it back.
  int32_t mode = kCopyDXT1;
  bool someMipMaps = false;
  bool someWithout = false;
  for (int32_t i = 0; i < count; ++i)
  {
    Texture2D* texture = textures[i];
    if (texture == &atlas)
    {
      // Making the atlas frees the pixels that would be copied into it.
      ErrorStringObject("A texture cannot be packed into an atlas made over itself", atlas.GetInstanceID());
      return false;
    }
    PackedTexture entry;
    entry.width = texture->GetDataWidth();
    entry.height = texture->GetDataHeight();
    entry.index = i;
    entry.texture = texture;
    // Each side is halved separately, 4096 to 1024 in two steps for a maximum of 1024, so the
    // proportions may change.
    while (entry.width > maximumSize && entry.width > 4)
    {
      entry.width /= 2;
      mode = kCopyConvert;
    }
    while (entry.height > maximumSize && entry.height > 4)
    {
      entry.height /= 2;
      mode = kCopyConvert;
    }
    const int32_t format = texture->GetTextureFormat();
    if (format != kTexFormatDXT1 && format != kTexFormatDXT5)
      mode = kCopyConvert;
    else if (format == kTexFormatDXT5 && mode == kCopyDXT1)
      mode = kCopyDXT5;
    (texture->HasMipMap() ? someMipMaps : someWithout) = true;
    packed.push_back(entry);
  }
  // Block copying cannot supply missing mip levels, and PackTexturesIntoAtlas rebuilds them only
  // for an uncompressed atlas.
  if (someMipMaps && someWithout)
    mode = kCopyConvert;

  // Largest area first; equal areas keep the caller's order.
  std::stable_sort(packed.begin(), packed.end(), [](const PackedTexture& a, const PackedTexture& b) {
    return int64_t(a.width) * a.height > int64_t(b.width) * b.height;
  });
  // PlaceAtlasItems walks an array of plain AtlasItem, which has a smaller stride than
  // PackedTexture, so the base parts are copied out and later back in the same order.
  std::vector<AtlasItem> items(packed.begin(), packed.end());
  int32_t width = 0;
  int32_t height = 0;
  bool align = mode != kCopyConvert;
  if (!PlaceAtlasItems(items.data(), items.size(), maximumSize, padding, align, width, height))
    return false;
  if (!align)
    mode = kCopyConvert;
  for (size_t i = 0; i < packed.size(); ++i)
    static_cast<AtlasItem&>(packed[i]) = items[i];

  const int32_t atlasFormat = mode == kCopyDXT1 ? kTexFormatDXT1 : mode == kCopyDXT5 ? kTexFormatDXT5 : kTexFormatARGB32;
  if (!atlas.InitTexture(width, height, atlasFormat, options | (someMipMaps ? Texture2D::kMipmapMask : 0), 1))
    return false;
  // Padding and gaps between leaves receive no pixels, so they are cleared here.
  std::memset(atlas.GetRawImageData(), 0, size_t(atlas.GetCompleteImageSize()));

  const float w = float(width);
  const float h = float(height);
  Image scratch;
  for (const PackedTexture& entry : packed)
  {
    const float x = entry.leaf.x;
    const float y = entry.leaf.y;
    // Uses the item's size, not the leaf's: 100 pixels at x 128 in a 512 wide atlas give x 0.25
    // and width 228 / 512 - 0.25 = 0.1953125.
    outRects[entry.index] =
      Rectf(x / w, y / h, (float(entry.width) + x) / w - x / w, (float(entry.height) + y) / h - y / h);
    if (mode == kCopyConvert)
      CopyConverted(atlas, entry, scratch);
    else
      CopyBlocks(atlas, entry, atlasFormat == kTexFormatDXT1 ? 8 : 16);
  }
  return true;
}

bool PackTexturesIntoAtlas(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures,
                           Rectf* outRects, int32_t padding, bool update, bool makeNonReadable)
{
  maximumSize = std::min(maximumSize, GetGraphicsCaps().maxTextureSize);
  std::vector<Texture2D*> distinct;
  std::vector<int32_t> distinctIndex(size_t(std::max(count, 0)), -1);
  for (int32_t i = 0; i < count; ++i)
  {
    if (textures[i] == nullptr)
    {
      outRects[i] = Rectf(0, 0, 0, 0);
      continue;
    }
    auto found = std::find(distinct.begin(), distinct.end(), textures[i]);
    // For a new texture this is the size of the list, the very position the push below gives it.
    // The entries A, B, A, null yield 0, 1, 0, -1.
    distinctIndex[size_t(i)] = int32_t(found - distinct.begin());
    if (found == distinct.end())
      distinct.push_back(textures[i]);
  }
  if (!distinct.empty())
  {
    std::vector<Rectf> rects(distinct.size());
    if (!PackAtlasCore(atlas, maximumSize, int32_t(distinct.size()), distinct.data(), rects.data(), padding,
                       update ? 0 : Texture2D::kNoDestroy))
      return false;
    for (int32_t i = 0; i < count; ++i)
      if (distinctIndex[size_t(i)] >= 0)
        outRects[i] = rects[size_t(distinctIndex[size_t(i)])];
  }
  if (update)
  {
    // A compressed atlas keeps the mip levels that were copied as blocks.
    if (!IsAnyCompressedTextureFormat(atlas.GetTextureFormat()))
      atlas.RebuildMipMap();
    if (makeNonReadable)
      atlas.MakeUnreloadable();
    atlas.PostLoad(kPostLoadDefault);
  }
  return true;
}
