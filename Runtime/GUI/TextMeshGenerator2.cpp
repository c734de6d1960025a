#include "Runtime/GUI/TextMeshGenerator2.h"

#include <memory>
#include <vector>
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"

namespace
{
// Frames a laid-out text survives without being asked for.
constexpr int32_t kUnusedFramesKept = 5;

std::vector<std::unique_ptr<TextMeshGenerator2>>& Cache()
{
  static std::vector<std::unique_ptr<TextMeshGenerator2>> cache;
  return cache;
}
}

TextMeshGenerator2::TextMeshGenerator2() : m_Vertices(kMemFont), m_Indices(kMemFont) {}

TextMeshGenerator2& TextMeshGenerator2::Get(const std::u16string& text, Font* font, int32_t alignment, float tabSize,
                                            int32_t fontSize, int32_t fontStyle)
{
  TextLayoutSettings settings;
  settings.SetFont(font);
  Font* used = settings.GetFont();
  const int32_t fontID = used != nullptr ? used->GetInstanceID() : 0;
  const int32_t frame = CurrentFontFrame();
  for (const auto& entry : Cache())
    if (entry->m_Font == fontID && entry->m_Alignment == alignment && entry->m_TabSize == tabSize &&
        entry->m_FontSize == fontSize && entry->m_FontStyle == fontStyle && entry->m_Text == text)
    {
      entry->m_LastUsedFrame = frame;
      return *entry;
    }

  settings.text = text;
  settings.alignment = int16_t(alignment);
  settings.fontSize = fontSize;
  settings.fontStyle = fontStyle;
  settings.pixelCorrect = true;
  settings.CacheFont();
  if (used != nullptr)
    settings.tabWidth = used->GetTabWidth() * tabSize;
  // Caching may have flushed the cache: the new entry goes in afterwards.
  auto made = std::make_unique<TextMeshGenerator2>();
  made->m_Text = text;
  made->m_Font = fontID;
  made->m_Alignment = alignment;
  made->m_TabSize = tabSize;
  made->m_FontSize = fontSize;
  made->m_FontStyle = fontStyle;
  made->m_LastUsedFrame = frame;
  const size_t units = std::min(text.size(), size_t(kMaxTextVertices / 4));
  made->m_Vertices.resize_uninitialized(units * 4);
  made->m_Indices.resize_uninitialized(units * 6);
  const TextMeshResult result = GenerateTextMesh(settings, made->m_Vertices.data(), made->m_Indices.data());
  made->m_Vertices.resize_uninitialized(size_t(result.vertexCount));
  made->m_Indices.resize_uninitialized(size_t(result.indexCount));
  made->m_Bounds = result.bounds;
  Cache().push_back(std::move(made));
  return *Cache().back();
}

void TextMeshGenerator2::GarbageCollect()
{
  const int32_t frame = CurrentFontFrame();
  auto& cache = Cache();
  for (size_t i = cache.size(); i > 0; --i)
    if (frame - cache[i - 1]->m_LastUsedFrame > kUnusedFramesKept)
      cache.erase(cache.begin() + ptrdiff_t(i - 1));
}

void TextMeshGenerator2::Flush()
{
  Cache().clear();
}

size_t TextMeshGenerator2::GetCachedCount()
{
  return Cache().size();
}

void TextMeshGenerator2::InstallHooks()
{
  GetPlayerLoopHooks().textMeshGarbageCollect = &GarbageCollect;
  GetLevelLoadHooks().flushTextMeshCache = &Flush;
  SetGlyphTextureResetHook(&Flush);
}

void TextMeshGenerator2::RemoveHooks()
{
  Flush();
  GetPlayerLoopHooks().textMeshGarbageCollect = nullptr;
  GetLevelLoadHooks().flushTextMeshCache = nullptr;
  SetGlyphTextureResetHook(nullptr);
}
