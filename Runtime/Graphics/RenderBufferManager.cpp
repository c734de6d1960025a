/*
 * Lends out temporary render textures and takes them back for reuse. GetTempBuffer searches the
 * free list for an exact match and creates a texture only when there is none; ReleaseTempBuffer
 * moves the texture from the taken set to the tail of that list. GarbageCollect advances the frame
 * counter that ages free entries and destroys those unused for too long. Both collections hold
 * instance IDs instead of pointers, so a texture destroyed elsewhere is noticed when its ID is
 * looked up.
 */
#include "Runtime/Graphics/RenderBufferManager.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr size_t kNodePoolBubbleSize = 32 * 1024;
// A free texture older than this many collections is destroyed.
constexpr int32_t kMaxFreeFrames = 15;
// Requests with these two values are replaced by the device's own formats before the search, so
// free textures are compared by their real format.
constexpr int32_t kColorFormatDefault = 7;
constexpr int32_t kColorFormatDefaultHDR = 9;

RenderBufferManager* gRenderBufferManager = nullptr;

// The block size is fixed by the call that creates the pool, so one pool must serve a single size.
MemoryPool& PoolOfSize(std::unique_ptr<MemoryPool>& pool, size_t size)
{
  if (pool == nullptr)
    pool = std::make_unique<MemoryPool>(false, "mempoolalloc", size, kNodePoolBubbleSize, kMemPoolAlloc);
  return *pool;
}
}

template<class T>
T* RenderBufferNodeAllocator<T>::allocate(size_t n)
{
  if (n == 1)
    return static_cast<T*>(PoolOfSize(*m_Pool, sizeof(T)).Allocate());
  return static_cast<T*>(BRIMO_MALLOC_ALIGNED(kMemPoolAlloc, n * sizeof(T), alignof(T)));
}

// The count must be the one passed to allocate, as it alone tells pool nodes from heap blocks.
template<class T>
void RenderBufferNodeAllocator<T>::deallocate(T* p, size_t n) noexcept
{
  if (n == 1)
    (*m_Pool)->Deallocate(p);
  else
    BRIMO_FREE(kMemPoolAlloc, p);
}

RenderBufferManager::RenderBufferManager()
  : m_TakenTextures(std::less<int32_t>(), RenderBufferNodeAllocator<int32_t>(&m_TakenNodePool))
{
}

RenderBufferManager::~RenderBufferManager()
{
  Cleanup();
}

// Frees the entry, so callers read its next pointer and instance ID beforehand. A missing
// neighbour means the head or tail moves instead.
void RenderBufferManager::Unlink(FreeEntry* entry)
{
  (entry->prev != nullptr ? entry->prev->next : m_FreeHead) = entry->next;
  (entry->next != nullptr ? entry->next->prev : m_FreeTail) = entry->prev;
  m_FreeNodePool->Deallocate(entry);
  --m_FreeCount;
}

void RenderBufferManager::DestroyTexture(int32_t instanceID)
{
  if (FindObjectById(instanceID) != nullptr)
    DestroyObjectById(instanceID);
}

RenderTexture* RenderBufferManager::GetTempBuffer(int32_t width, int32_t height, int32_t depthFormat,
                                                  int32_t colorFormat, bool cubemap, bool discardContents,
                                                  int32_t readWrite)
{
  if (!IsGfxDevice())
    return nullptr;
  GfxDevice& device = GetGfxDevice();
  if (colorFormat == kColorFormatDefault)
    colorFormat = device.GetDefaultRenderTextureFormat();
  if (colorFormat == kColorFormatDefaultHDR)
    colorFormat = device.GetDefaultHDRRenderTextureFormat();
  // What the texture itself will store: a render texture keeps no sRGB flag
  // in the gamma colour space, so a request is matched against that.
  const bool linear = GetActiveColorSpace() == kLinearColorSpace;
  const bool wantsSRGB = readWrite == kRTReadWriteSRGB || (readWrite == kRTReadWriteDefault && linear);
  // In linear space a default request for an ordinary format gives true; in gamma space, or for
  // the default HDR format, the result is false whatever was asked.
  const bool srgb = wantsSRGB && linear && colorFormat != device.GetDefaultHDRRenderTextureFormat();

  if (width < 1 || height < 1)
  {
    float cameraWidth = 0.0f, cameraHeight = 0.0f;
    const RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
    if (cubemap || hooks.currentCameraPixelSize == nullptr || !hooks.currentCameraPixelSize(cameraWidth, cameraHeight))
      return nullptr;
    // Adding 0.5 rounds to the nearest pixel: a camera width of 1279.6 gives 1280.
    if (width == -1)
      width = int32_t(cameraWidth + 0.5f);
    if (height == -1)
      height = int32_t(cameraHeight + 0.5f);
  }
  else if (cubemap && (!IsPowerOfTwoSize(width) || width != height))
  {
    return nullptr;
  }

  // Releases append at the tail, so the match that has been free longest is taken first. Entries
  // whose texture no longer exists are passed over and left to age out.
  for (FreeEntry* entry = m_FreeHead; entry != nullptr; entry = entry->next)
  {
    RenderTexture* texture = dynamic_cast<RenderTexture*>(FindObjectById(entry->instanceID));
    if (texture == nullptr || texture->GetDepthFormat() != depthFormat || texture->GetColorFormat() != colorFormat ||
        texture->IsCubemap() != cubemap || texture->GetSRGBReadWrite() != srgb || texture->GetWidth() != width ||
        texture->GetHeight() != height)
      continue;
    // The ID must be read before Unlink returns the entry to its pool.
    m_TakenTextures.insert(entry->instanceID);
    Unlink(entry);
    // A borrower may have changed the sampling; the next one gets the defaults.
    texture->GetSettings().Reset();
    texture->GetSettings().m_WrapMode = TextureSettings::kWrapClamp;
    texture->SetTemporaryContents(discardContents);
    if (discardContents)
      texture->DiscardContents();
    return texture;
  }

  RenderTexture* texture =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemTexture, kCreateObjectDefault));
  if (texture == nullptr)
    return nullptr;
  ++m_TempBufferCounter;
  texture->Reset();
  texture->SetHideFlags(kDontSave);
  texture->SetName(FormatString("TempBuffer %d", m_TempBufferCounter).c_str());
  texture->SetWidth(width);
  texture->SetHeight(height);
  texture->SetColorFormat(colorFormat);
  texture->SetDepthFormat(depthFormat);
  texture->SetCubemap(cubemap);
  texture->SetSRGBReadWrite(srgb);
  texture->PostLoad(kPostLoadCreated);
  // Registered as taken, or ReleaseTempBuffer would refuse it later.
  m_TakenTextures.insert(texture->GetInstanceID());
  return texture;
}

void RenderBufferManager::ReleaseTempBuffer(RenderTexture* texture)
{
  if (texture == nullptr)
    return;
  const int32_t id = texture->GetInstanceID();
  // The erase doubles as the ownership check: a second release finds no ID and is refused, which
  // keeps a texture from entering the free list twice.
  if (m_TakenTextures.erase(id) == 0)
  {
    ErrorStringObject("Attempting to release RenderTexture that were not gotten as a temp buffer", id);
    return;
  }
  // Stamped with the current frame, so the age counts from the release and not from the creation.
  FreeEntry* entry = static_cast<FreeEntry*>(PoolOfSize(m_FreeNodePool, sizeof(FreeEntry)).Allocate());
  *entry = FreeEntry{m_FreeTail, nullptr, m_CurrentFrame, id};
  (m_FreeTail != nullptr ? m_FreeTail->next : m_FreeHead) = entry;
  m_FreeTail = entry;
  ++m_FreeCount;
}

// A texture released at frame 100 survives the collection that reaches 115, as 15 is not above the
// limit, and is destroyed at 116.
void RenderBufferManager::GarbageCollect()
{
  ++m_CurrentFrame;
  for (FreeEntry* entry = m_FreeHead; entry != nullptr;)
  {
    // Saved first because Unlink may free the entry.
    FreeEntry* next = entry->next;
    // The second test guards against the counter having wrapped.
    if (m_CurrentFrame - entry->frame > kMaxFreeFrames || m_CurrentFrame < entry->frame)
    {
      const int32_t id = entry->instanceID;
      Unlink(entry);
      DestroyTexture(id);
    }
    entry = next;
  }
}

// Textures still on loan are destroyed as well, so a borrower's pointer must not be used
// afterwards.
void RenderBufferManager::Cleanup()
{
  while (m_FreeHead != nullptr)
  {
    const int32_t id = m_FreeHead->instanceID;
    Unlink(m_FreeHead);
    DestroyTexture(id);
  }
  while (!m_TakenTextures.empty())
  {
    const int32_t id = *m_TakenTextures.begin();
    m_TakenTextures.erase(m_TakenTextures.begin());
    DestroyTexture(id);
  }
}

void InitializeRenderBufferManager()
{
  if (gRenderBufferManager == nullptr)
    gRenderBufferManager = BRIMO_NEW(RenderBufferManager, kMemRenderer)();
}

void CleanupRenderBufferManager()
{
  if (gRenderBufferManager != nullptr)
    BRIMO_DELETE(gRenderBufferManager, kMemRenderer);
  // Cleared so that a later GetRenderBufferManager creates a new manager instead of returning the
  // deleted one.
  gRenderBufferManager = nullptr;
}

RenderBufferManager& GetRenderBufferManager()
{
  InitializeRenderBufferManager();
  return *gRenderBufferManager;
}

// Unlike GetRenderBufferManager this never creates the manager, so the result is null before the
// first use and after cleanup.
RenderBufferManager* GetRenderBufferManagerPtr()
{
  return gRenderBufferManager;
}
