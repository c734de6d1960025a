/*
 * Implements the memory, locks, descriptions and queries of the objects a reference device hands
 * out. A texture builds its levels in its constructor and passes a lock on to the level concerned,
 * which checks it, marks itself locked and returns a pointer into its own bytes; vertex and index
 * buffers do the same through one shared memory block. Locks, unlocks, query issues and polls, and
 * requests for a level's interface end in the shared DeviceContext through Record or Refuse, so
 * its log shows their order and answers. A lock must be matched by an unlock before the same level
 * or buffer can be locked again.
 */
#include "Platform/Direct3D9/D3D9Resources.h"
#include <algorithm>

namespace d3d9ref
{
namespace
{
// Stops at 1, so a chain can go on after its shorter side has run out: a size of 5 gives 5, 2, 1,
// and at level 3, where the shift yields 0, still 1.
uint32_t MipSize(uint32_t size, uint32_t level)
{
  return std::max(1u, size >> level);
}

// The longest result is 0xFFFFFFFF, 11 bytes with its terminator, so the buffer cannot cut it
// short.
std::string Hex(uint32_t value)
{
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%X", value);
  return buffer;
}

// Flags a lock may not carry for a resource of this usage.
std::string BadLockFlags(DWORD usage, DWORD flags)
{
  // The result is the reason for the refusal, and an empty string means the flags are acceptable.
  if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) != 0 && (usage & D3DUSAGE_DYNAMIC) == 0)
    return "DISCARD or NOOVERWRITE on a resource that is not dynamic";
  // DISCARD gives up the old contents while READONLY asks to read them, so the pair is refused
  // even on a dynamic resource.
  if ((flags & D3DLOCK_DISCARD) != 0 && (flags & D3DLOCK_READONLY) != 0)
    return "DISCARD together with READONLY";
  return std::string();
}

// A rectangle inside the surface, on block edges for compressed formats.
bool RectInside(const D3DSURFACE_DESC& desc, const RECT& r)
{
  // Signs and edge order are tested before the casts: once left is at least 0 and right is
  // greater, converting right to unsigned cannot turn a negative number into a huge one. An empty
  // rectangle, with left equal to right, is refused too.
  if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom ||
      static_cast<UINT>(r.right) > desc.Width || static_cast<UINT>(r.bottom) > desc.Height)
    return false;
  // Right and bottom may also end at the surface's own edge, because a size that is no multiple of
  // 4 has a partial last block: on a surface 10 wide, 4 to 10 passes and 4 to 6 does not.
  if (GetFormatInfo(desc.Format).compressed)
    return r.left % 4 == 0 && r.top % 4 == 0 &&
           (r.right % 4 == 0 || static_cast<UINT>(r.right) == desc.Width) &&
           (r.bottom % 4 == 0 || static_cast<UINT>(r.bottom) == desc.Height);
  return true;
}
}

// The flag is settled once from the caller's wish and the pool, so the destructor takes back just
// what was added here. The body uses m_Context because context has already been moved from.
PoolMember::PoolMember(ContextPtr context, D3DPOOL pool, bool counted)
  : m_Context(std::move(context)), m_Pool(pool), m_Counted(counted && pool == D3DPOOL_DEFAULT)
{
  if (m_Counted)
    ++m_Context->liveDefaultPoolResources;
}

PoolMember::~PoolMember()
{
  // The count lives in the shared context, which m_Context keeps alive even when the device was
  // released before this resource.
  if (m_Counted)
    --m_Context->liveDefaultPoolResources;
}

// --- Surface
Surface::Surface(ContextPtr context, const D3DSURFACE_DESC& desc, bool lockable, bool counted)
  : RefCounted(context.get()), PoolMember(context, desc.Pool, counted), m_Desc(desc), m_Lockable(lockable),
    m_Pitch(RowPitch(desc.Format, desc.Width)), m_Bytes(static_cast<size_t>(m_Pitch) * RowCount(desc.Format, desc.Height))
{
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc)
{
  // Only the refusal is logged; a successful description leaves no entry and so does not advance
  // the clock that timestamp queries read.
  if (desc == nullptr)
    return m_Context->Refuse(CallText("Surface::GetDesc", this, desc), "no record");
  *desc = m_Desc;
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
  // Built before the checks because refusals and successes both need it. When the lock came
  // through a texture, this entry is the one logged, under the level's own id.
  std::string call = CallText("LockRect", this, rect, flags);
  // Replaces a null rect, and is a named local so that r can refer to either rectangle without a
  // copy.
  RECT whole = {0, 0, static_cast<LONG>(m_Desc.Width), static_cast<LONG>(m_Desc.Height)};
  const RECT& r = rect != nullptr ? *rect : whole;
  // All checks come before the first write, so a refused lock leaves the caller's record and
  // m_Locked as they were.
  if (locked == nullptr)
    return m_Context->Refuse(call, "no locked-rect record");
  // One lock at a time for the whole surface, even when the two rectangles would not overlap.
  if (m_Locked)
    return m_Context->Refuse(call, "surface #" + std::to_string(m_Id) + " is already locked");
  if (!m_Lockable)
    return m_Context->Refuse(call, "surface #" + std::to_string(m_Id) + " cannot be locked (pool " +
                                     std::to_string(m_Desc.Pool) + ", usage " + Hex(m_Desc.Usage) + ")");
  if (std::string bad = BadLockFlags(m_Desc.Usage, flags); !bad.empty())
    return m_Context->Refuse(call, bad);
  if (!RectInside(m_Desc, r))
    return m_Context->Refuse(call, "rectangle outside the surface or off the block grid");
  FormatInfo info = GetFormatInfo(m_Desc.Format);
  // The offset counts whole blocks when compressed and pixels otherwise. With 16-byte blocks, left
  // 8 gives 8 / 4 * 16 = 32 bytes and top 4 gives block row 1; the divisions are exact because
  // RectInside has held left and top to multiples of 4.
  uint32_t x = info.compressed ? static_cast<uint32_t>(r.left) / 4 * info.blockBytes
                               : static_cast<uint32_t>(r.left) * info.blockBytes;
  uint32_t y = info.compressed ? static_cast<uint32_t>(r.top) / 4 : static_cast<uint32_t>(r.top);
  m_Locked = true;
  locked->Pitch = static_cast<INT>(m_Pitch);
  // The pointer leads straight into m_Bytes: writes take effect at once, UnlockRect copies nothing
  // back, and the vector must not be resized while the lock is held. DISCARD does not clear the
  // old contents.
  locked->pBits = m_Bytes.data() + static_cast<size_t>(y) * m_Pitch + x;
  return m_Context->Record(call, D3D_OK);
}

HRESULT Surface::UnlockRect()
{
  std::string call = CallText("UnlockRect", this);
  if (!m_Locked)
    return m_Context->Refuse(call, "surface #" + std::to_string(m_Id) + " is not locked");
  m_Locked = false;
  return m_Context->Record(call, D3D_OK);
}

// --- Volume
Volume::Volume(DeviceContext* context, const D3DVOLUME_DESC& desc)
  : RefCounted(context), m_Desc(desc), m_RowPitch(RowPitch(desc.Format, desc.Width)),
    m_SlicePitch(m_RowPitch * RowCount(desc.Format, desc.Height)),
    m_Bytes(static_cast<size_t>(m_SlicePitch) * desc.Depth)
{
}

HRESULT Volume::GetDesc(D3DVOLUME_DESC* desc)
{
  // Answers without a log entry, unlike Surface::GetDesc.
  if (desc == nullptr)
    return D3DERR_INVALIDCALL;
  *desc = m_Desc;
  return D3D_OK;
}

HRESULT Volume::LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
  // A volume keeps no context and reaches it through its texture, so m_Container must be set, and
  // must be a VolumeTexture, before a lock; the static_cast checks neither.
  VolumeTexture* owner = static_cast<VolumeTexture*>(m_Container);
  DeviceContext& context = *owner->m_Context;
  std::string call = CallText("LockBox", this, box, flags);
  // D3DBOX lists Left, Top, Right, Bottom and only then Front and Back, hence the depth range at
  // the end.
  D3DBOX whole = {0, 0, m_Desc.Width, m_Desc.Height, 0, m_Desc.Depth};
  const D3DBOX& b = box != nullptr ? *box : whole;
  if (locked == nullptr)
    return context.Refuse(call, "no locked-box record");
  if (m_Locked)
    return context.Refuse(call, "volume #" + std::to_string(m_Id) + " is already locked");
  // The pool rule of TextureLockable, worked out at lock time because a volume stores no lockable
  // flag.
  if (m_Desc.Pool == D3DPOOL_DEFAULT && (m_Desc.Usage & D3DUSAGE_DYNAMIC) == 0)
    return context.Refuse(call, "a default-pool volume that is not dynamic cannot be locked");
  if (std::string bad = BadLockFlags(m_Desc.Usage, flags); !bad.empty())
    return context.Refuse(call, bad);
  // Box fields are unsigned, so negative edges need no test. Compressed formats are refused here
  // whatever the box, which lets the address below count in single pixels.
  if (b.Left >= b.Right || b.Top >= b.Bottom || b.Front >= b.Back || b.Right > m_Desc.Width ||
      b.Bottom > m_Desc.Height || b.Back > m_Desc.Depth || GetFormatInfo(m_Desc.Format).compressed)
    return context.Refuse(call, "box outside the volume");
  m_Locked = true;
  locked->RowPitch = static_cast<INT>(m_RowPitch);
  locked->SlicePitch = static_cast<INT>(m_SlicePitch);
  // With a slice pitch of 256, a row pitch of 32 and 4-byte pixels, Front 1, Top 2, Left 3 gives
  // 256 + 64 + 12 = 332.
  locked->pBits = m_Bytes.data() + static_cast<size_t>(b.Front) * m_SlicePitch + static_cast<size_t>(b.Top) * m_RowPitch +
                  static_cast<size_t>(b.Left) * GetFormatInfo(m_Desc.Format).blockBytes;
  return context.Record(call, D3D_OK);
}

HRESULT Volume::UnlockBox()
{
  DeviceContext& context = *static_cast<VolumeTexture*>(m_Container)->m_Context;
  std::string call = CallText("UnlockBox", this);
  if (!m_Locked)
    return context.Refuse(call, "volume #" + std::to_string(m_Id) + " is not locked");
  m_Locked = false;
  return context.Record(call, D3D_OK);
}

// --- Textures
uint64_t TextureData::ContentHash()
{
  // The hash of no bytes is the starting value, and each result is fed into the next step, so the
  // order in which Levels lists the memory matters.
  uint64_t hash = HashTraceBytes(nullptr, 0);
  for (std::vector<uint8_t>* level : Levels())
    hash = HashTraceBytes(level->data(), level->size(), hash);
  return hash;
}

TextureData* AsTextureData(IDirect3DBaseTexture9* texture)
{
  // A cross-cast, as the interface knows nothing of TextureData but the texture classes here
  // inherit both. Callers must expect null, for a null pointer or a texture of another class.
  return dynamic_cast<TextureData*>(texture);
}

namespace
{
// Textures in the default pool can be locked only when dynamic; render
// targets and depth textures never through the texture.
bool TextureLockable(D3DPOOL pool, DWORD usage)
{
  // Tested before the pool, so a render target is refused even in a pool whose textures can
  // otherwise be locked.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
    return false;
  return pool != D3DPOOL_DEFAULT || (usage & D3DUSAGE_DYNAMIC) != 0;
}

std::unique_ptr<Surface> MakeLevel(const ContextPtr& context, IUnknown* owner, uint32_t width, uint32_t height,
                                   DWORD usage, D3DFORMAT format, D3DPOOL pool)
{
  D3DSURFACE_DESC desc = {format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  // The final false keeps the level out of the default-pool count: the texture counts itself once,
  // however many levels it has.
  auto surface = std::make_unique<Surface>(context, desc, TextureLockable(pool, usage), false);
  // From here on AddRef and Release on the level act on the texture. The pointer itself is not
  // counted, since a counted one would keep the texture alive for ever.
  surface->m_Container = owner;
  return surface;
}

// The memory of each level (or face level), in order.
template <typename Level>
std::vector<std::vector<uint8_t>*> BytesOf(const std::vector<std::unique_ptr<Level>>& levels)
{
  // The pointers lead into the levels themselves, so contents can be changed through them, and
  // they are good only while the texture exists.
  std::vector<std::vector<uint8_t>*> bytes;
  for (const auto& level : levels)
    bytes.push_back(&level->m_Bytes);
  return bytes;
}

HRESULT LevelRefused(DeviceContext& context, const std::string& call, UINT level)
{
  return context.Refuse(call, "level " + std::to_string(level) + " out of range");
}
}

Texture::Texture(ContextPtr context, uint32_t width, uint32_t height, uint32_t levels, DWORD usage,
                 D3DFORMAT format, D3DPOOL pool)
  : RefCounted(context.get()), PoolMember(context, pool, true)
{
  // The base class draws the texture's id before the levels draw theirs: if the next free id is 7,
  // a texture of 3 levels becomes #7 and its levels #8 to #10.
  for (uint32_t i = 0; i < levels; ++i)
    m_Levels.push_back(MakeLevel(context, this, MipSize(width, i), MipSize(height, i), usage, format, pool));
}

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
  if (level >= m_Levels.size() || desc == nullptr)
    return LevelRefused(*m_Context, CallText("GetLevelDesc", this, level), level);
  *desc = m_Levels[level]->m_Desc;
  return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface)
{
  if (level >= m_Levels.size() || surface == nullptr)
    return LevelRefused(*m_Context, CallText("GetSurfaceLevel", this, level), level);
  *surface = m_Levels[level].get();
  // The reference is taken on the texture, where the caller's Release on the surface will give it
  // back. Holding one level thus keeps the whole texture alive.
  AddRef();
  return m_Context->Record(CallText("GetSurfaceLevel", this, level), D3D_OK);
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags)
{
  // Logged here only when there is no level to do it; otherwise the level records the call, and a
  // second entry would also advance the timestamp clock twice.
  if (level >= m_Levels.size())
    return LevelRefused(*m_Context, CallText("LockRect", this, level, rect, flags), level);
  return m_Levels[level]->LockRect(locked, rect, flags);
}

HRESULT Texture::UnlockRect(UINT level)
{
  if (level >= m_Levels.size())
    return LevelRefused(*m_Context, CallText("UnlockRect", this, level), level);
  return m_Levels[level]->UnlockRect();
}

std::vector<std::vector<uint8_t>*> Texture::Levels()
{
  return BytesOf(m_Levels);
}

CubeTexture::CubeTexture(ContextPtr context, uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format,
                         D3DPOOL pool)
  : RefCounted(context.get()), PoolMember(context, pool, true), m_LevelCount(levels)
{
  // Find and GetLevelDesc index by this nesting, so the two loops cannot be swapped alone.
  for (uint32_t face = 0; face < 6; ++face)
    for (uint32_t i = 0; i < levels; ++i)
      m_Faces.push_back(MakeLevel(context, this, MipSize(edge, i), MipSize(edge, i), usage, format, pool));
}

Surface* CubeTexture::Find(UINT face, UINT level) const
{
  // With 4 levels, face 2 and level 1 give index 2 * 4 + 1 = 9. The level needs its own test:
  // level 4 of face 2 would give 12, which is level 0 of face 3.
  return face < 6 && level < m_LevelCount ? m_Faces[face * m_LevelCount + level].get() : nullptr;
}

HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc)
{
  // Indexing by level alone reads face 0, which can speak for the others because all six are made
  // with the same edge, format and usage.
  if (level >= m_LevelCount || desc == nullptr)
    return LevelRefused(*m_Context, CallText("GetLevelDesc", this, level), level);
  *desc = m_Faces[level]->m_Desc;
  return D3D_OK;
}

HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface)
{
  std::string call = CallText("GetCubeMapSurface", this, static_cast<uint32_t>(face), level);
  Surface* found = Find(face, level);
  if (found == nullptr || surface == nullptr)
    return m_Context->Refuse(call, "face or level out of range");
  *surface = found;
  AddRef();
  return m_Context->Record(call, D3D_OK);
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                              DWORD flags)
{
  Surface* found = Find(face, level);
  if (found == nullptr)
    return m_Context->Refuse(CallText("LockRect", this, static_cast<uint32_t>(face), level), "face or level out of range");
  return found->LockRect(locked, rect, flags);
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
  Surface* found = Find(face, level);
  if (found == nullptr)
    return m_Context->Refuse(CallText("UnlockRect", this, static_cast<uint32_t>(face), level), "face or level out of range");
  return found->UnlockRect();
}

std::vector<std::vector<uint8_t>*> CubeTexture::Levels()
{
  // Lists the levels of face 0, then those of face 1 and so on: 24 entries for a cube of 4 levels.
  return BytesOf(m_Faces);
}

VolumeTexture::VolumeTexture(ContextPtr context, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                             DWORD usage, D3DFORMAT format, D3DPOOL pool)
  : RefCounted(context.get()), PoolMember(context, pool, true)
{
  for (uint32_t i = 0; i < levels; ++i)
  {
    // Depth shrinks with width and height, each stopping at 1 by itself: 16 x 16 x 4 becomes 2 x 2
    // x 1 at level 3.
    D3DVOLUME_DESC desc = {format, D3DRTYPE_VOLUME, usage, pool, MipSize(width, i), MipSize(height, i), MipSize(depth, i)};
    auto volume = std::make_unique<Volume>(context.get(), desc);
    volume->m_Container = this;
    m_Levels.push_back(std::move(volume));
  }
}

HRESULT VolumeTexture::GetLevelDesc(UINT level, D3DVOLUME_DESC* desc)
{
  if (level >= m_Levels.size() || desc == nullptr)
    return LevelRefused(*m_Context, CallText("GetLevelDesc", this, level), level);
  *desc = m_Levels[level]->m_Desc;
  return D3D_OK;
}

HRESULT VolumeTexture::GetVolumeLevel(UINT level, IDirect3DVolume9** volume)
{
  if (level >= m_Levels.size() || volume == nullptr)
    return LevelRefused(*m_Context, CallText("GetVolumeLevel", this, level), level);
  *volume = m_Levels[level].get();
  // Counted on the texture, as in Texture::GetSurfaceLevel.
  AddRef();
  return m_Context->Record(CallText("GetVolumeLevel", this, level), D3D_OK);
}

HRESULT VolumeTexture::LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags)
{
  if (level >= m_Levels.size())
    return LevelRefused(*m_Context, CallText("LockBox", this, level, box, flags), level);
  return m_Levels[level]->LockBox(locked, box, flags);
}

HRESULT VolumeTexture::UnlockBox(UINT level)
{
  if (level >= m_Levels.size())
    return LevelRefused(*m_Context, CallText("UnlockBox", this, level), level);
  return m_Levels[level]->UnlockBox();
}

std::vector<std::vector<uint8_t>*> VolumeTexture::Levels()
{
  return BytesOf(m_Levels);
}

// --- Buffers
HRESULT BufferMemory::Lock(DeviceContext& context, uint32_t id, UINT offset, UINT size, void** data, DWORD flags)
{
  // Put together by hand because this struct has no id: the owner passes its own, and name tells
  // the kind of buffer.
  std::string call = std::string(name) + "::Lock(#" + std::to_string(id) + ", " + std::to_string(offset) + ", " +
                     std::to_string(size) + ", " + std::to_string(flags) + ")";
  if (data == nullptr)
    return context.Refuse(call, "no data pointer");
  *data = nullptr;
  // The output pointer is already null here, so a caller that ignores a refusal is left with null
  // and not a stale address.
  if (locked)
    return context.Refuse(call, std::string(name) + " #" + std::to_string(id) + " is already locked");
  // The pool is not consulted: unlike a texture level, a default-pool buffer can be locked without
  // being dynamic.
  if (std::string bad = BadLockFlags(usage, flags); !bad.empty())
    return context.Refuse(call, bad);
  // Offset 0 with size 0 means the whole buffer, while size 0 elsewhere is an empty range. In a
  // buffer of 64 bytes, offset 48 with size 16 ends at 64 and passes. The sum is 64 bits wide
  // because offset 0xFFFFFFF0 plus size 0x20 would come out as 0x10 in 32 bits.
  uint64_t end = static_cast<uint64_t>(offset) + (size == 0 && offset == 0 ? bytes.size() : size);
  if (end > bytes.size() || offset > bytes.size())
    return context.Refuse(call, "range " + std::to_string(offset) + "+" + std::to_string(size) + " outside " +
                                  std::to_string(bytes.size()) + " bytes");
  locked = true;
  *data = bytes.data() + offset;
  return context.Record(call, D3D_OK);
}

HRESULT BufferMemory::Unlock(DeviceContext& context, uint32_t id)
{
  std::string call = std::string(name) + "::Unlock(#" + std::to_string(id) + ")";
  if (!locked)
    return context.Refuse(call, std::string(name) + " #" + std::to_string(id) + " is not locked");
  locked = false;
  return context.Record(call, D3D_OK);
}

VertexBuffer::VertexBuffer(ContextPtr context, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
  : RefCounted(context.get()), PoolMember(context, pool, true), m_Fvf(fvf),
    m_Memory{"VertexBuffer", usage, false, std::vector<uint8_t>(length)}
{
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
  return m_Memory.Lock(*m_Context, m_Id, offset, size, data, flags);
}

HRESULT VertexBuffer::Unlock()
{
  return m_Memory.Unlock(*m_Context, m_Id);
}

HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* desc)
{
  if (desc == nullptr)
    return D3DERR_INVALIDCALL;
  *desc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_Memory.usage, m_Pool,
           static_cast<UINT>(m_Memory.bytes.size()), m_Fvf};
  return D3D_OK;
}

IndexBuffer::IndexBuffer(ContextPtr context, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
  : RefCounted(context.get()), PoolMember(context, pool, true), m_Format(format),
    m_Memory{"IndexBuffer", usage, false, std::vector<uint8_t>(length)}
{
}

HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** data, DWORD flags)
{
  return m_Memory.Lock(*m_Context, m_Id, offset, size, data, flags);
}

HRESULT IndexBuffer::Unlock()
{
  return m_Memory.Unlock(*m_Context, m_Id);
}

HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* desc)
{
  if (desc == nullptr)
    return D3DERR_INVALIDCALL;
  *desc = {m_Format, D3DRTYPE_INDEXBUFFER, m_Memory.usage, m_Pool, static_cast<UINT>(m_Memory.bytes.size())};
  return D3D_OK;
}

HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count)
{
  // Required in both uses: with null elements it only receives the number needed, and with a
  // buffer it also gives the capacity on entry.
  if (count == nullptr)
    return D3DERR_INVALIDCALL;
  if (elements != nullptr)
  {
    // One more than stored, for the end marker: 3 elements need room for 4. Too small a buffer is
    // refused before anything is written.
    if (*count < m_Elements.size() + 1)
      return D3DERR_INVALIDCALL;
    std::copy(m_Elements.begin(), m_Elements.end(), elements);
    elements[m_Elements.size()] = D3DDECL_END();
  }
  *count = static_cast<UINT>(m_Elements.size() + 1);
  return D3D_OK;
}

// --- Queries
DWORD Query::GetDataSize()
{
  // GetData chooses between a 4-byte and an 8-byte copy by this size, so the two have to agree for
  // each type.
  switch (m_Type)
  {
    case D3DQUERYTYPE_EVENT:
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: return sizeof(BOOL);
    case D3DQUERYTYPE_OCCLUSION: return sizeof(DWORD);
    default: return sizeof(uint64_t);
  }
}

HRESULT Query::Issue(DWORD flags)
{
  std::string call = CallText("Issue", this, flags);
  bool bracketed = m_Type == D3DQUERYTYPE_OCCLUSION || m_Type == D3DQUERYTYPE_TIMESTAMPDISJOINT;
  if (flags != D3DISSUE_END && flags != D3DISSUE_BEGIN)
    return m_Context->Refuse(call, "flags must be BEGIN or END");
  if (flags == D3DISSUE_BEGIN)
  {
    if (!bracketed)
      return m_Context->Refuse(call, "this query type takes no BEGIN");
    m_Begun = true;
    // A new BEGIN withdraws the previous answer, and GetData refuses until the next END. A second
    // BEGIN without an END restarts the count.
    m_Issued = false;
    m_SamplesAtBegin = m_Context->samplesDrawn;
    return m_Context->Record(call, D3D_OK);
  }
  // Types that take no BEGIN skip this test and may be ended at any time.
  if (bracketed && !m_Begun)
    return m_Context->Refuse(call, "END without BEGIN");
  m_Begun = false;
  m_Issued = true;
  // Loaded at each END, so a changed fault script affects only queries ended after the change.
  m_PollsLeft = QueryPolls();
  switch (m_Type)
  {
    case D3DQUERYTYPE_EVENT: m_Answer = 1; break;
    // The difference of two readings of a running total, so queries may overlap: 500 samples at
    // BEGIN and 740 at END give 240.
    case D3DQUERYTYPE_OCCLUSION: m_Answer = m_Context->samplesDrawn - m_SamplesAtBegin; break;
    // Read before this call is itself recorded: after 41 recorded calls the answer is 41, and
    // Record then moves the clock to 42.
    case D3DQUERYTYPE_TIMESTAMP: m_Answer = m_Context->recordedCalls; break;
    case D3DQUERYTYPE_TIMESTAMPDISJOINT: m_Answer = 0; break;
    // The frequency is in ticks per second, so one recorded call counts as one microsecond.
    case D3DQUERYTYPE_TIMESTAMPFREQ: m_Answer = 1000000; break;
  }
  return m_Context->Record(call, D3D_OK);
}

HRESULT Query::GetData(void* data, DWORD size, DWORD flags)
{
  std::string call = CallText("GetData", this, data, size, flags);
  // m_Issued stays set after a successful read, so the same answer can be fetched again until the
  // next BEGIN.
  if (!m_Issued)
    return m_Context->Refuse(call, "query #" + std::to_string(m_Id) + " was never ended");
  // Tested before the poll count, so a refused call uses up no poll. Null data is allowed and asks
  // only whether the answer is ready.
  if (data != nullptr && size < GetDataSize())
    return m_Context->Refuse(call, "buffer of " + std::to_string(size) + " bytes, the answer needs " +
                                     std::to_string(GetDataSize()));
  // With query-polls 2, the first two calls answer S_FALSE and the third delivers the data.
  if (m_PollsLeft > 0)
  {
    --m_PollsLeft;
    return m_Context->Record(call, S_FALSE);
  }
  if (data != nullptr)
  {
    if (GetDataSize() == sizeof(uint64_t))
      std::memcpy(data, &m_Answer, sizeof(uint64_t));
    else
    {
      // The answer is kept in 64 bits but handed out in 32; a larger count is held at 0xFFFFFFFF,
      // where a plain cast would wrap it to a smaller number, possibly 0.
      uint32_t small = static_cast<uint32_t>(std::min<uint64_t>(m_Answer, 0xFFFFFFFFu));
      std::memcpy(data, &small, sizeof(small));
    }
  }
  return m_Context->Record(call, S_OK);
}
}
