#pragma once
// Packing textures into one atlas texture: a binary tree splits the atlas
// into leaves, one per texture, largest textures first; the atlas grows in
// powers of two up to the maximum size, and past that the textures shrink.
// When every source is DXT compressed alike (or DXT1 beside DXT5) the blocks
// are copied without decoding; otherwise the pixels are converted into an
// ARGB32 atlas. Each source gets its rectangle in the atlas in 0-1 texture
// coordinates, padding excluded.

#include <cstddef>
#include <cstdint>
#include "Runtime/Math/Rect.h"

class Texture2D;
class AtlasNodePool;

// A rectangle of the atlas in pixels; either a leaf or split in two.
class AtlasNode
{
public:
  AtlasNode() = default;
  ~AtlasNode();
  AtlasNode(const AtlasNode&) = delete;
  AtlasNode& operator=(const AtlasNode&) = delete;

  // Covers the rectangle as one free leaf; children come from the pool when
  // one is given (it must outlive the tree), else from the heap.
  void SetRect(const Rectf& r, AtlasNodePool* pool = nullptr);
  // The leaf a width × height texture (plus padding) takes, splitting free
  // leaves as needed; null when it fits nowhere. With align, splits fall on
  // multiples of 4 so that compressed blocks line up.
  AtlasNode* Insert(int32_t width, int32_t height, int32_t padding, bool align);

  AtlasNode* child[2] = {nullptr, nullptr};
  Rectf rect;
  bool used = false;

private:
  // The widest and the tallest free leaf under this node (-1 when none):
  // a subtree that cannot hold the texture is skipped whole, which leaves
  // the placement as it would be without the skip.
  bool MayHold(float width, float height, float padding) const
  {
    return m_FreeWidth - padding >= width && m_FreeHeight - padding >= height;
  }
  void MakeChild(int32_t index, const Rectf& r);
  void UpdateAncestors();

  friend class AtlasNodePool;
  AtlasNode* m_Parent = nullptr;
  AtlasNodePool* m_Pool = nullptr;
  float m_FreeWidth = -1;
  float m_FreeHeight = -1;
  bool m_FromHeap = false;
};

// Nodes for one tree at a time, taken in order and all given back by Reset:
// growing an atlas rebuilds its tree many times, and a texture splits at
// most two leaves (four nodes).
class AtlasNodePool
{
public:
  explicit AtlasNodePool(size_t capacity);
  ~AtlasNodePool();
  AtlasNodePool(const AtlasNodePool&) = delete;
  AtlasNodePool& operator=(const AtlasNodePool&) = delete;

  // A fresh node, or null when the pool is used up.
  AtlasNode* Take();
  void Reset();

private:
  AtlasNode* m_Nodes;
  size_t m_Capacity;
  size_t m_Used = 0;
};

// One rectangle to place: its size (shrunk in place when nothing fits) and
// the leaf it got (its corner is the item's; padding makes it larger).
struct AtlasItem
{
  int32_t width = 0;
  int32_t height = 0;
  Rectf leaf;
};

// Places the items, largest first as given, in the smallest atlas that the
// growth steps reach: powers of two up to the maximum size, then rounds of
// shrinking every item to 3/4 (which clears align). False after 100 rounds.
bool PlaceAtlasItems(AtlasItem* items, size_t count, int32_t maximumSize, int32_t padding, bool& align,
                     int32_t& outWidth, int32_t& outHeight);

// Packs `count` distinct, non-null textures into the atlas; false (atlas
// untouched) when they do not fit even after 100 rounds of shrinking.
// Options are InitTexture's (Texture2D::kNoDestroy keeps the device
// textures; the pixel buffer is replaced either way).
bool PackAtlasCore(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures,
                   Rectf* outRects, int32_t padding, int32_t options);

// Packs the textures (nulls and repeats allowed) and fills one rectangle per
// entry; with update the atlas's mip maps are rebuilt and it is uploaded,
// with makeNonReadable its pixels are dropped after the upload.
bool PackTexturesIntoAtlas(Texture2D& atlas, int32_t maximumSize, int32_t count, Texture2D* const* textures,
                           Rectf* outRects, int32_t padding, bool update, bool makeNonReadable);
