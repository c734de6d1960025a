/*
 * Declares the object types behind the Direct3D interfaces of the reference device. The interface
 * classes take their count and id from RefCounted; those placed in a pool add PoolMember, except
 * Volume, whose texture does it for them, and the three texture kinds add TextureData, one view
 * for code that need not know which kind it has. Levels belong to their texture through unique_ptr
 * and point back to it with m_Container, so they live and die with it. The fields are public, and
 * changing them directly bypasses the checks and log entries of the methods.
 */
#pragma once
// Resources of the reference device. Every surface, volume and buffer keeps
// real memory: locks hand out pointers into it, and read-back, StretchRect
// and Clear act on it. Locks refuse misuse (a second lock, an unlock without
// a lock, a region outside the resource, a resource that cannot be locked).

#include <cstring>
#include <memory>
#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

namespace d3d9ref
{
// Counts default-pool resources while alive: Reset refuses while any exists.
class PoolMember
{
public:
  // counted is a request that takes effect only for D3DPOOL_DEFAULT; other pools are never
  // counted.
  PoolMember(ContextPtr context, D3DPOOL pool, bool counted);
  ~PoolMember();
  // A copy would be subtracted by its own destructor without having been added, leaving the count
  // below the number of live resources.
  PoolMember(const PoolMember&) = delete;
  PoolMember& operator=(const PoolMember&) = delete;
  // A share in the context, so that a resource can still log its calls after the device is gone.
  ContextPtr m_Context;
  D3DPOOL m_Pool;
  bool m_Counted;
};

// Used on its own, with its own count, or as a level of a 2D or cube texture, where m_Container is
// set and the texture's count applies.
class Surface : public RefCounted<IDirect3DSurface9>, public PoolMember
{
public:
  // Whether the surface can be locked is decided by its maker and only stored; it is not worked
  // out here from pool and usage.
  Surface(ContextPtr context, const D3DSURFACE_DESC& desc, bool lockable, bool counted);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  D3DSURFACE_DESC m_Desc;
  bool m_Lockable;
  bool m_Locked = false;
  // Must stay declared before m_Bytes: members are initialised in declaration order, and the
  // constructor sizes the bytes from the pitch.
  uint32_t m_Pitch;
  std::vector<uint8_t> m_Bytes;
};

// Works only as a level of a VolumeTexture, which supplies the context for its locks and is
// counted in its place.
class Volume : public RefCounted<IDirect3DVolume9>
{
public:
  Volume(DeviceContext* context, const D3DVOLUME_DESC& desc);
  HRESULT GetDesc(D3DVOLUME_DESC* desc) override;
  HRESULT LockBox(D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox() override;

  D3DVOLUME_DESC m_Desc;
  bool m_Locked = false;
  // Bytes from one row, and from one slice, to the next. The order matters: the slice pitch is
  // computed from the row pitch, and the size of m_Bytes from the slice pitch.
  uint32_t m_RowPitch, m_SlicePitch;
  std::vector<uint8_t> m_Bytes;
};

// What draw records and UpdateTexture need of any texture.
class TextureData
{
public:
  virtual ~TextureData() = default;
  virtual const char* Kind() const = 0;
  virtual uint32_t Width() const = 0;
  virtual uint32_t Height() const = 0;
  virtual uint32_t Depth() const = 0;
  virtual D3DFORMAT Format() const = 0;
  virtual D3DPOOL Pool() const = 0;
  virtual DWORD Usage() const = 0;
  // Every level's bytes, faces in order.
  virtual std::vector<std::vector<uint8_t>*> Levels() = 0;
  // One implementation serves the three kinds through Levels. It reads all the bytes at each call,
  // so no stored value can go stale after a lock, but large textures cost time.
  uint64_t ContentHash();
};

class Texture : public RefCounted<IDirect3DTexture9>, public PoolMember, public TextureData
{
public:
  Texture(ContextPtr context, uint32_t width, uint32_t height, uint32_t levels, DWORD usage, D3DFORMAT format,
          D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(m_Levels.size()); }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  const char* Kind() const override { return "2d"; }
  // Level 0 answers for the whole texture, so a texture must be made with at least one level; the
  // index is not checked.
  uint32_t Width() const override { return m_Levels[0]->m_Desc.Width; }
  uint32_t Height() const override { return m_Levels[0]->m_Desc.Height; }
  uint32_t Depth() const override { return 1; }
  D3DFORMAT Format() const override { return m_Levels[0]->m_Desc.Format; }
  D3DPOOL Pool() const override { return m_Pool; }
  DWORD Usage() const override { return m_Levels[0]->m_Desc.Usage; }
  std::vector<std::vector<uint8_t>*> Levels() override;

  // Indexed by mip level, 0 being the largest. Each level has its own lock flag, so two levels can
  // be locked at the same time.
  std::vector<std::unique_ptr<Surface>> m_Levels;
};

class CubeTexture : public RefCounted<IDirect3DCubeTexture9>, public PoolMember, public TextureData
{
public:
  // One edge gives both width and height, as cube faces are square.
  CubeTexture(ContextPtr context, uint32_t edge, uint32_t levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
  DWORD GetLevelCount() override { return m_LevelCount; }
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* locked, const RECT* rect,
                   DWORD flags) override;
  HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level) override;

  const char* Kind() const override { return "cube"; }
  uint32_t Width() const override { return m_Faces[0]->m_Desc.Width; }
  uint32_t Height() const override { return m_Faces[0]->m_Desc.Height; }
  uint32_t Depth() const override { return 1; }
  D3DFORMAT Format() const override { return m_Faces[0]->m_Desc.Format; }
  D3DPOOL Pool() const override { return m_Pool; }
  DWORD Usage() const override { return m_Faces[0]->m_Desc.Usage; }
  std::vector<std::vector<uint8_t>*> Levels() override;

  // Null when face or level is out of range, so callers test the result and not the arguments.
  Surface* Find(UINT face, UINT level) const;
  // Levels of one face; m_Faces holds six times as many entries.
  uint32_t m_LevelCount;
  std::vector<std::unique_ptr<Surface>> m_Faces;  // face-major: face * levels + level
};

class VolumeTexture : public RefCounted<IDirect3DVolumeTexture9>, public PoolMember, public TextureData
{
public:
  VolumeTexture(ContextPtr context, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, DWORD usage,
                D3DFORMAT format, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
  DWORD GetLevelCount() override { return static_cast<DWORD>(m_Levels.size()); }
  HRESULT GetLevelDesc(UINT level, D3DVOLUME_DESC* desc) override;
  HRESULT GetVolumeLevel(UINT level, IDirect3DVolume9** volume) override;
  HRESULT LockBox(UINT level, D3DLOCKED_BOX* locked, const D3DBOX* box, DWORD flags) override;
  HRESULT UnlockBox(UINT level) override;

  const char* Kind() const override { return "3d"; }
  uint32_t Width() const override { return m_Levels[0]->m_Desc.Width; }
  uint32_t Height() const override { return m_Levels[0]->m_Desc.Height; }
  // Shrinks with the levels, so this is the depth of level 0; the 2D and cube kinds answer a
  // constant 1.
  uint32_t Depth() const override { return m_Levels[0]->m_Desc.Depth; }
  D3DFORMAT Format() const override { return m_Levels[0]->m_Desc.Format; }
  D3DPOOL Pool() const override { return m_Pool; }
  DWORD Usage() const override { return m_Levels[0]->m_Desc.Usage; }
  std::vector<std::vector<uint8_t>*> Levels() override;

  std::vector<std::unique_ptr<Volume>> m_Levels;
};

TextureData* AsTextureData(IDirect3DBaseTexture9* texture);

// Vertex and index buffers share one lock rule.
struct BufferMemory
{
  // The buffers fill this struct by position, so the field order is part of the contract. The name
  // also begins the call text in the log.
  const char* name;
  DWORD usage;
  bool locked = false;
  std::vector<uint8_t> bytes;
  HRESULT Lock(DeviceContext& context, uint32_t id, UINT offset, UINT size, void** data, DWORD flags);
  HRESULT Unlock(DeviceContext& context, uint32_t id);
};

class VertexBuffer : public RefCounted<IDirect3DVertexBuffer9>, public PoolMember
{
public:
  VertexBuffer(ContextPtr context, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
  // Forwards to m_Memory, adding only the context and id that the memory block lacks.
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DVERTEXBUFFER_DESC* desc) override;
  DWORD m_Fvf;
  BufferMemory m_Memory;
};

class IndexBuffer : public RefCounted<IDirect3DIndexBuffer9>, public PoolMember
{
public:
  IndexBuffer(ContextPtr context, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
  D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;
  HRESULT GetDesc(D3DINDEXBUFFER_DESC* desc) override;
  // Reported by GetDesc but without influence on locks, whose offset and size are in bytes and not
  // in indices.
  D3DFORMAT m_Format;
  BufferMemory m_Memory;
};

class VertexDeclaration : public RefCounted<IDirect3DVertexDeclaration9>
{
public:
  // The context serves only to draw an id and is not kept, so GetDeclaration has nowhere to log
  // and its refusals leave no entry.
  VertexDeclaration(DeviceContext* context, std::vector<D3DVERTEXELEMENT9> elements)
    : RefCounted(context), m_Elements(std::move(elements))
  {
  }
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, UINT* count) override;
  std::vector<D3DVERTEXELEMENT9> m_Elements;  // without the end marker
};

// Shader byte code with what draw records need from it.
struct ShaderCode
{
  std::vector<DWORD> tokens;
  uint64_t hash = 0;
  // Registers the code reads: per kind ('f', 'i', 'b') the register numbers;
  // readAll is set when the token stream gives no lengths (models 1.x).
  std::vector<std::pair<char, uint32_t>> reads;
  std::vector<uint32_t> samplers;
  bool readAll = false;
};
// Validates a token stream (version token of the given kind, an end token
// within maxTokens) and lists what it reads; false with a reason otherwise.
bool ParseShaderCode(const DWORD* function, bool pixel, DWORD maxVersion, ShaderCode& code, std::string& reason);

template <typename Interface>
class Shader : public RefCounted<Interface>
{
public:
  // The base has to be named with its template argument because it depends on Interface. As with a
  // declaration, the context is used for the id only.
  Shader(DeviceContext* context, ShaderCode code) : RefCounted<Interface>(context), m_Code(std::move(code)) {}
  HRESULT GetFunction(void* data, UINT* size) override
  {
    // size works both ways: on entry the capacity of data, on success the number of bytes the code
    // takes.
    if (size == nullptr)
      return D3DERR_INVALIDCALL;
    UINT bytes = static_cast<UINT>(m_Code.tokens.size() * sizeof(DWORD));
    // The capacity counts only when there is a buffer. A caller can pass null data first to learn
    // the size, 48 for 12 tokens, and then call again with room for it.
    if (data != nullptr && *size < bytes)
      return D3DERR_INVALIDCALL;
    if (data != nullptr)
      std::memcpy(data, m_Code.tokens.data(), bytes);
    *size = bytes;
    return D3D_OK;
  }
  ShaderCode m_Code;
};
typedef Shader<IDirect3DVertexShader9> VertexShader;
typedef Shader<IDirect3DPixelShader9> PixelShader;

class Query : public RefCounted<IDirect3DQuery9>
{
public:
  // The base is initialised before the members, so context.get() is read before the pointer is
  // moved into m_Context.
  Query(ContextPtr context, D3DQUERYTYPE type) : RefCounted(context.get()), m_Context(std::move(context)), m_Type(type) {}
  D3DQUERYTYPE GetType() override { return m_Type; }
  DWORD GetDataSize() override;
  HRESULT Issue(DWORD flags) override;
  HRESULT GetData(void* data, DWORD size, DWORD flags) override;

  ContextPtr m_Context;
  // Decides whether BEGIN is accepted, what END measures and how many bytes the answer has.
  D3DQUERYTYPE m_Type;
  // True between BEGIN and END, and false throughout for types that take no BEGIN.
  bool m_Begun = false;
  // Set by END and cleared by BEGIN; GetData refuses while it is false.
  bool m_Issued = false;
  // S_FALSE answers still to be given before the data; each accepted GetData call takes one off.
  uint32_t m_PollsLeft = 0;
  // Settled at END, so draws made while the caller is polling do not change it.
  uint64_t m_Answer = 0;
  uint64_t m_SamplesAtBegin = 0;
};
}
