/*
 * Supplies the vocabulary of Direct3D 9: result codes, ids, flag bits, enums and the plain records
 * that calls fill or read. It holds no state; the few functions are constexpr packers that build
 * format codes, vertex format bits, transform ids and shader versions. Ids for states are plain
 * integers, and the kD3D counts bound the matching id ranges. Creation flows from capabilities and
 * format checks through the present parameters to resources described by format, usage and pool.
 * Drawing then combines vertex layouts, transforms and states. Changing a number changes its
 * meaning to the interface and to stored data.
 */
#pragma once
// Direct3D 9 types, constants and result codes as the engine's Direct3D 9
// back end uses them: only what that back end calls, with the values the
// interface documents, so stored ids (render states, formats) mean the same
// thing on every side of the interface.

#include <cstdint>
#include "Platform/Win32/ComBase.h"

typedef uint32_t D3DCOLOR;
typedef uint32_t D3DFORMAT;

// --- Result codes ------------------------------------------------------------
inline constexpr HRESULT D3D_OK = 0;
// A success code: the top bit is clear, so a failure test does not catch it. It reports that a
// format is usable but its mip levels cannot be generated automatically, so a caller who needs
// them must compare for this value.
inline constexpr HRESULT D3DOK_NOAUTOGEN = static_cast<HRESULT>(0x0876086Fu);
inline constexpr HRESULT D3DERR_WRONGTEXTUREFORMAT = static_cast<HRESULT>(0x88760818u);
inline constexpr HRESULT D3DERR_DRIVERINTERNALERROR = static_cast<HRESULT>(0x88760827u);
inline constexpr HRESULT D3DERR_NOTFOUND = static_cast<HRESULT>(0x88760866u);
inline constexpr HRESULT D3DERR_MOREDATA = static_cast<HRESULT>(0x88760867u);
// Lost and not-reset are two stages of one recovery. While the device is lost a reset cannot
// succeed; once the cooperative-level test reports not-reset, default-pool resources are released
// and the device can be reset.
inline constexpr HRESULT D3DERR_DEVICELOST = static_cast<HRESULT>(0x88760868u);
inline constexpr HRESULT D3DERR_DEVICENOTRESET = static_cast<HRESULT>(0x88760869u);
inline constexpr HRESULT D3DERR_NOTAVAILABLE = static_cast<HRESULT>(0x8876086Au);
inline constexpr HRESULT D3DERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x8876017Cu);
inline constexpr HRESULT D3DERR_INVALIDDEVICE = static_cast<HRESULT>(0x8876086Bu);
inline constexpr HRESULT D3DERR_INVALIDCALL = static_cast<HRESULT>(0x8876086Cu);
inline constexpr HRESULT D3DERR_DRIVERINVALIDCALL = static_cast<HRESULT>(0x8876086Du);
inline constexpr HRESULT D3DERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);


inline constexpr UINT D3D_SDK_VERSION = 32;
inline constexpr UINT D3DADAPTER_DEFAULT = 0;

// Only HAL renders on the adapter's hardware. REF is the slow reference rasterizer, SW a pluggable
// software device, and NULLREF accepts calls without rendering.
enum D3DDEVTYPE : uint32_t
{
  D3DDEVTYPE_HAL = 1,
  D3DDEVTYPE_REF = 2,
  D3DDEVTYPE_SW = 3,
  D3DDEVTYPE_NULLREF = 4
};

// --- Formats -----------------------------------------------------------------
inline constexpr D3DFORMAT MakeD3DFourCC(char a, char b, char c, char d)
{
  // The first character lands in the lowest byte, so the code reads in order in little-endian
  // memory: DXT1 becomes 0x31545844. Each char goes through uint8_t first, because a negative char
  // would otherwise sign-extend over the higher bytes.
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
inline constexpr D3DFORMAT D3DFMT_UNKNOWN = 0;
inline constexpr D3DFORMAT D3DFMT_R8G8B8 = 20;
// Names list channels from the highest bit down. A8R8G8B8 is therefore stored as the bytes B, G,
// R, A in little-endian memory, while A8B8G8R8 is stored as R, G, B, A; copying between them needs
// red and blue swapped.
inline constexpr D3DFORMAT D3DFMT_A8R8G8B8 = 21;
inline constexpr D3DFORMAT D3DFMT_X8R8G8B8 = 22;
inline constexpr D3DFORMAT D3DFMT_R5G6B5 = 23;
inline constexpr D3DFORMAT D3DFMT_X1R5G5B5 = 24;
inline constexpr D3DFORMAT D3DFMT_A1R5G5B5 = 25;
inline constexpr D3DFORMAT D3DFMT_A4R4G4B4 = 26;
inline constexpr D3DFORMAT D3DFMT_A8 = 28;
inline constexpr D3DFORMAT D3DFMT_A8R3G3B2 = 29;
inline constexpr D3DFORMAT D3DFMT_X4R4G4B4 = 30;
inline constexpr D3DFORMAT D3DFMT_A2B10G10R10 = 31;
inline constexpr D3DFORMAT D3DFMT_A8B8G8R8 = 32;
inline constexpr D3DFORMAT D3DFMT_A2R10G10B10 = 35;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16 = 36;
inline constexpr D3DFORMAT D3DFMT_L8 = 50;
inline constexpr D3DFORMAT D3DFMT_A8L8 = 51;
// Of the numbered depth formats listed here, this is the one that may be locked for reading on the
// CPU; ordinary D16 has the same depth precision but a layout private to the driver.
inline constexpr D3DFORMAT D3DFMT_D16_LOCKABLE = 70;
inline constexpr D3DFORMAT D3DFMT_D32 = 71;
inline constexpr D3DFORMAT D3DFMT_D15S1 = 73;
inline constexpr D3DFORMAT D3DFMT_D24S8 = 75;
inline constexpr D3DFORMAT D3DFMT_D24X8 = 77;
inline constexpr D3DFORMAT D3DFMT_D24X4S4 = 79;
inline constexpr D3DFORMAT D3DFMT_D16 = 80;
inline constexpr D3DFORMAT D3DFMT_L16 = 81;
// The next three describe buffer contents rather than pixels. INDEX16 takes two bytes per index
// and reaches vertex 65535 at most; INDEX32 takes four.
inline constexpr D3DFORMAT D3DFMT_VERTEXDATA = 100;
inline constexpr D3DFORMAT D3DFMT_INDEX16 = 101;
inline constexpr D3DFORMAT D3DFMT_INDEX32 = 102;
inline constexpr D3DFORMAT D3DFMT_R16F = 111;
inline constexpr D3DFORMAT D3DFMT_G16R16F = 112;
inline constexpr D3DFORMAT D3DFMT_A16B16G16R16F = 113;
inline constexpr D3DFORMAT D3DFMT_R32F = 114;
inline constexpr D3DFORMAT D3DFMT_G32R32F = 115;
inline constexpr D3DFORMAT D3DFMT_A32B32G32R32F = 116;
// DXT formats store 4x4 texel blocks, so sizes are counted in blocks: DXT1 uses 8 bytes per block,
// DXT3 and DXT5 use 16. A 10x10 DXT1 level needs 3 x 3 blocks, or 72 bytes.
inline constexpr D3DFORMAT D3DFMT_DXT1 = MakeD3DFourCC('D', 'X', 'T', '1');
inline constexpr D3DFORMAT D3DFMT_DXT3 = MakeD3DFourCC('D', 'X', 'T', '3');
inline constexpr D3DFORMAT D3DFMT_DXT5 = MakeD3DFourCC('D', 'X', 'T', '5');
// Vendor depth and null formats that adapters advertise through format checks.
inline constexpr D3DFORMAT kD3DFmtINTZ = MakeD3DFourCC('I', 'N', 'T', 'Z');
inline constexpr D3DFORMAT kD3DFmtRAWZ = MakeD3DFourCC('R', 'A', 'W', 'Z');
inline constexpr D3DFORMAT kD3DFmtDF16 = MakeD3DFourCC('D', 'F', '1', '6');
inline constexpr D3DFORMAT kD3DFmtDF24 = MakeD3DFourCC('D', 'F', '2', '4');
// NULL serves as a color target without real storage, for passes that write only depth. RESZ, in
// contrast, is probed to learn whether a multisampled depth buffer can be resolved into a texture.
inline constexpr D3DFORMAT kD3DFmtNULL = MakeD3DFourCC('N', 'U', 'L', 'L');
inline constexpr D3DFORMAT kD3DFmtRESZ = MakeD3DFourCC('R', 'E', 'S', 'Z');

// The pool decides who keeps the data. DEFAULT resources must be released before a device reset,
// MANAGED ones are restored by the runtime from a system copy, SYSTEMMEM ones serve as upload
// sources, and SCRATCH ones cannot be bound to the device.
enum D3DPOOL : uint32_t
{
  D3DPOOL_DEFAULT = 0,
  D3DPOOL_MANAGED = 1,
  D3DPOOL_SYSTEMMEM = 2,
  D3DPOOL_SCRATCH = 3
};

enum D3DRESOURCETYPE : uint32_t
{
  D3DRTYPE_SURFACE = 1,
  D3DRTYPE_VOLUME = 2,
  D3DRTYPE_TEXTURE = 3,
  D3DRTYPE_VOLUMETEXTURE = 4,
  D3DRTYPE_CUBETEXTURE = 5,
  D3DRTYPE_VERTEXBUFFER = 6,
  D3DRTYPE_INDEXBUFFER = 7
};

inline constexpr DWORD D3DUSAGE_RENDERTARGET = 0x1;
inline constexpr DWORD D3DUSAGE_DEPTHSTENCIL = 0x2;
inline constexpr DWORD D3DUSAGE_WRITEONLY = 0x8;
inline constexpr DWORD D3DUSAGE_SOFTWAREPROCESSING = 0x10;
inline constexpr DWORD D3DUSAGE_DYNAMIC = 0x200;
inline constexpr DWORD D3DUSAGE_AUTOGENMIPMAP = 0x400;
// The QUERY bits are questions for a format check, not usages for creating a resource. They are
// combined with the ordinary usage being asked about.
inline constexpr DWORD D3DUSAGE_QUERY_SRGBREAD = 0x10000;
inline constexpr DWORD D3DUSAGE_QUERY_SRGBWRITE = 0x40000;
inline constexpr DWORD D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

// DISCARD hands back fresh memory, so the old contents must not be relied on; NOOVERWRITE promises
// to leave alone data that pending draws may use. A dynamic buffer is typically filled with
// NOOVERWRITE until full, then restarted with DISCARD.
inline constexpr DWORD D3DLOCK_DISCARD = 0x2000;
inline constexpr DWORD D3DLOCK_NOOVERWRITE = 0x1000;
inline constexpr DWORD D3DLOCK_READONLY = 0x10;
inline constexpr DWORD D3DLOCK_NOSYSLOCK = 0x800;

// These bits combine: 0x1 | 0x2 | 0x4 clears all three in one call. Asking for stencil when the
// bound depth format has none makes the clear fail, so the stencil bit must follow the format.
inline constexpr DWORD D3DCLEAR_TARGET = 0x1;
inline constexpr DWORD D3DCLEAR_ZBUFFER = 0x2;
inline constexpr DWORD D3DCLEAR_STENCIL = 0x4;

// From 2 upward the value is the sample count itself. NONMASKABLE is the exception: its 1 does not
// mean one sample, and the quality level selects the actual mode.
enum D3DMULTISAMPLE_TYPE : uint32_t
{
  D3DMULTISAMPLE_NONE = 0,
  D3DMULTISAMPLE_NONMASKABLE = 1,
  D3DMULTISAMPLE_2_SAMPLES = 2,
  D3DMULTISAMPLE_4_SAMPLES = 4,
  D3DMULTISAMPLE_8_SAMPLES = 8,
  D3DMULTISAMPLE_16_SAMPLES = 16
};

// Multisampled back buffers require DISCARD, which leaves the back buffer contents undefined after
// a present. COPY keeps them, but allows only one back buffer.
enum D3DSWAPEFFECT : uint32_t
{
  D3DSWAPEFFECT_DISCARD = 1,
  D3DSWAPEFFECT_FLIP = 2,
  D3DSWAPEFFECT_COPY = 3
};

inline constexpr UINT D3DPRESENT_INTERVAL_DEFAULT = 0;
inline constexpr UINT D3DPRESENT_INTERVAL_ONE = 1;
// Presents without waiting for vertical retrace. It is the top bit rather than a count, so it must
// not be treated as a number of refreshes.
inline constexpr UINT D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

// Without this flag the runtime may switch the calling thread's x87 unit to single precision,
// which changes the results of double arithmetic elsewhere in the program.
inline constexpr DWORD D3DCREATE_FPU_PRESERVE = 0x2;
inline constexpr DWORD D3DCREATE_MULTITHREADED = 0x4;
// Valid only together with hardware vertex processing. Most state getters fail on such a device,
// so code that needs current values must keep its own copy.
inline constexpr DWORD D3DCREATE_PUREDEVICE = 0x10;
// Device creation needs exactly one of the software, hardware and mixed flags.
inline constexpr DWORD D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
inline constexpr DWORD D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;
inline constexpr DWORD D3DCREATE_MIXED_VERTEXPROCESSING = 0x80;

// Faces pair up by axis, with face = axis * 2 + (negative ? 1 : 0). Face 3 is axis 1 with the
// negative side, so -Y.
enum D3DCUBEMAP_FACES : uint32_t
{
  D3DCUBEMAP_FACE_POSITIVE_X = 0,
  D3DCUBEMAP_FACE_NEGATIVE_X = 1,
  D3DCUBEMAP_FACE_POSITIVE_Y = 2,
  D3DCUBEMAP_FACE_NEGATIVE_Y = 3,
  D3DCUBEMAP_FACE_POSITIVE_Z = 4,
  D3DCUBEMAP_FACE_NEGATIVE_Z = 5
};

enum D3DTEXTUREFILTERTYPE : uint32_t
{
  D3DTEXF_NONE = 0,
  D3DTEXF_POINT = 1,
  D3DTEXF_LINEAR = 2,
  D3DTEXF_ANISOTROPIC = 3
};

// Draw calls count primitives, not vertices. Ten triangles need 30 vertices as a list but 12 as a
// strip or fan; ten lines need 20 as a list and 11 as a strip.
enum D3DPRIMITIVETYPE : uint32_t
{
  D3DPT_POINTLIST = 1,
  D3DPT_LINELIST = 2,
  D3DPT_LINESTRIP = 3,
  D3DPT_TRIANGLELIST = 4,
  D3DPT_TRIANGLESTRIP = 5,
  D3DPT_TRIANGLEFAN = 6
};

// --- States ------------------------------------------------------------------
typedef uint32_t D3DRENDERSTATETYPE;
// State ids are sparse, so a table indexed by id has unused entries, and a loop over the whole
// range meets ids that have no name here.
inline constexpr D3DRENDERSTATETYPE D3DRS_ZENABLE = 7;
inline constexpr D3DRENDERSTATETYPE D3DRS_FILLMODE = 8;
inline constexpr D3DRENDERSTATETYPE D3DRS_SHADEMODE = 9;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZWRITEENABLE = 14;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHATESTENABLE = 15;
inline constexpr D3DRENDERSTATETYPE D3DRS_LASTPIXEL = 16;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLEND = 19;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLEND = 20;
inline constexpr D3DRENDERSTATETYPE D3DRS_CULLMODE = 22;
inline constexpr D3DRENDERSTATETYPE D3DRS_ZFUNC = 23;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAREF = 24;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHAFUNC = 25;
inline constexpr D3DRENDERSTATETYPE D3DRS_DITHERENABLE = 26;
inline constexpr D3DRENDERSTATETYPE D3DRS_ALPHABLENDENABLE = 27;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGENABLE = 28;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARENABLE = 29;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGCOLOR = 34;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGTABLEMODE = 35;
// Fog start, end and density are floats whose bits travel in the DWORD value, as do the point
// sizes and both depth biases. A start of 1.0 is passed as 0x3F800000; passing the integer 1 would
// mean a tiny denormal.
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGSTART = 36;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGEND = 37;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGDENSITY = 38;
inline constexpr D3DRENDERSTATETYPE D3DRS_RANGEFOGENABLE = 48;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILENABLE = 52;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILFAIL = 53;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILZFAIL = 54;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILPASS = 55;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILFUNC = 56;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILREF = 57;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILMASK = 58;
inline constexpr D3DRENDERSTATETYPE D3DRS_STENCILWRITEMASK = 59;
inline constexpr D3DRENDERSTATETYPE D3DRS_TEXTUREFACTOR = 60;
inline constexpr D3DRENDERSTATETYPE D3DRS_WRAP0 = 128;
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPING = 136;
inline constexpr D3DRENDERSTATETYPE D3DRS_LIGHTING = 137;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENT = 139;
inline constexpr D3DRENDERSTATETYPE D3DRS_FOGVERTEXMODE = 140;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORVERTEX = 141;
inline constexpr D3DRENDERSTATETYPE D3DRS_LOCALVIEWER = 142;
inline constexpr D3DRENDERSTATETYPE D3DRS_NORMALIZENORMALS = 143;
inline constexpr D3DRENDERSTATETYPE D3DRS_DIFFUSEMATERIALSOURCE = 145;
inline constexpr D3DRENDERSTATETYPE D3DRS_SPECULARMATERIALSOURCE = 146;
inline constexpr D3DRENDERSTATETYPE D3DRS_AMBIENTMATERIALSOURCE = 147;
inline constexpr D3DRENDERSTATETYPE D3DRS_EMISSIVEMATERIALSOURCE = 148;
inline constexpr D3DRENDERSTATETYPE D3DRS_VERTEXBLEND = 151;
inline constexpr D3DRENDERSTATETYPE D3DRS_CLIPPLANEENABLE = 152;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE = 154;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MIN = 155;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSPRITEENABLE = 156;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSCALEENABLE = 157;
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEANTIALIAS = 161;
inline constexpr D3DRENDERSTATETYPE D3DRS_MULTISAMPLEMASK = 162;
inline constexpr D3DRENDERSTATETYPE D3DRS_POINTSIZE_MAX = 166;
// Takes a mask of the D3DCOLORWRITEENABLE bits, not a boolean: 0xF writes all four channels, while
// 1 writes red alone.
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE = 168;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOP = 171;
inline constexpr D3DRENDERSTATETYPE D3DRS_SCISSORTESTENABLE = 174;
inline constexpr D3DRENDERSTATETYPE D3DRS_SLOPESCALEDEPTHBIAS = 175;
inline constexpr D3DRENDERSTATETYPE D3DRS_TWOSIDEDSTENCILMODE = 185;
// The CCW group applies only while two-sided stencil mode is on, and then to counter-clockwise
// triangles. Reference and masks have no separate versions, so both sides share them.
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFAIL = 186;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILZFAIL = 187;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILPASS = 188;
inline constexpr D3DRENDERSTATETYPE D3DRS_CCW_STENCILFUNC = 189;
inline constexpr D3DRENDERSTATETYPE D3DRS_COLORWRITEENABLE1 = 190;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDFACTOR = 193;
inline constexpr D3DRENDERSTATETYPE D3DRS_SRGBWRITEENABLE = 194;
inline constexpr D3DRENDERSTATETYPE D3DRS_DEPTHBIAS = 195;
inline constexpr D3DRENDERSTATETYPE D3DRS_SEPARATEALPHABLENDENABLE = 206;
// The three separate alpha settings take effect only while SEPARATEALPHABLENDENABLE is on;
// otherwise alpha uses the same factors and operation as color.
inline constexpr D3DRENDERSTATETYPE D3DRS_SRCBLENDALPHA = 207;
inline constexpr D3DRENDERSTATETYPE D3DRS_DESTBLENDALPHA = 208;
inline constexpr D3DRENDERSTATETYPE D3DRS_BLENDOPALPHA = 209;
// One past the highest render state id.
inline constexpr uint32_t kD3DRenderStateCount = 210;

// Factors scale source and destination before the blend operation. SRCALPHASAT uses min(source
// alpha, 1 - destination alpha) for color and 1 for alpha. The BLENDFACTOR pair reads the constant
// color set through D3DRS_BLENDFACTOR.
enum D3DBLEND : uint32_t
{
  D3DBLEND_ZERO = 1,
  D3DBLEND_ONE = 2,
  D3DBLEND_SRCCOLOR = 3,
  D3DBLEND_INVSRCCOLOR = 4,
  D3DBLEND_SRCALPHA = 5,
  D3DBLEND_INVSRCALPHA = 6,
  D3DBLEND_DESTALPHA = 7,
  D3DBLEND_INVDESTALPHA = 8,
  D3DBLEND_DESTCOLOR = 9,
  D3DBLEND_INVDESTCOLOR = 10,
  D3DBLEND_SRCALPHASAT = 11,
  D3DBLEND_BLENDFACTOR = 14,
  D3DBLEND_INVBLENDFACTOR = 15
};
// SUBTRACT is source minus destination and REVSUBTRACT the opposite. MIN and MAX compare the
// unscaled colors, so the blend factors have no effect on them.
enum D3DBLENDOP : uint32_t { D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5 };
// The incoming value is on the left: LESS passes when new < stored. Value minus 1 is a bit mask of
// less (1), equal (2) and greater (4): LESSEQUAL is 4 - 1 = 3, that is less or equal, and NOTEQUAL
// is 6 - 1 = 5, less or greater.
enum D3DCMPFUNC : uint32_t
{
  D3DCMP_NEVER = 1,
  D3DCMP_LESS = 2,
  D3DCMP_EQUAL = 3,
  D3DCMP_LESSEQUAL = 4,
  D3DCMP_GREATER = 5,
  D3DCMP_NOTEQUAL = 6,
  D3DCMP_GREATEREQUAL = 7,
  D3DCMP_ALWAYS = 8
};
// Names the winding that is thrown away, not the one kept: CCW drops triangles whose vertices run
// counter-clockwise on screen.
enum D3DCULL : uint32_t { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
// The SAT forms stop at the ends of the range, while INCR and DECR wrap. In an 8-bit buffer, 255
// stays 255 with INCRSAT but becomes 0 with INCR.
enum D3DSTENCILOP : uint32_t
{
  D3DSTENCILOP_KEEP = 1,
  D3DSTENCILOP_ZERO = 2,
  D3DSTENCILOP_REPLACE = 3,
  D3DSTENCILOP_INCRSAT = 4,
  D3DSTENCILOP_DECRSAT = 5,
  D3DSTENCILOP_INVERT = 6,
  D3DSTENCILOP_INCR = 7,
  D3DSTENCILOP_DECR = 8
};

typedef uint32_t D3DSAMPLERSTATETYPE;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSU = 1;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSV = 2;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_ADDRESSW = 3;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_BORDERCOLOR = 4;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAGFILTER = 5;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MINFILTER = 6;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPFILTER = 7;
// Holds float bits like the depth biases. MAXMIPLEVEL below is an integer instead, and names the
// largest level that may be used: 0 allows the full chain, 2 skips the two biggest levels.
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MIPMAPLODBIAS = 8;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXMIPLEVEL = 9;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_MAXANISOTROPY = 10;
inline constexpr D3DSAMPLERSTATETYPE D3DSAMP_SRGBTEXTURE = 11;
// Larger than the highest id named here (11) plus one, so a table of this size also has room for
// ids 12 and 13.
inline constexpr uint32_t kD3DSamplerStateCount = 14;
enum D3DTEXTUREADDRESS : uint32_t { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
// Pixel samplers 0-15, the displacement-map sampler and four vertex samplers.
inline constexpr DWORD D3DDMAPSAMPLER = 256;
inline constexpr DWORD D3DVERTEXTEXTURESAMPLER0 = 257;
inline constexpr uint32_t kD3DPixelSamplerCount = 16;
// 16 + 1 + 4 = 21 slots. The ids of the last five, 256 to 260, do not continue from 15, so they
// must be remapped before they can index a table of this size.
inline constexpr uint32_t kD3DSamplerSlotCount = 21;

typedef uint32_t D3DTEXTURESTAGESTATETYPE;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLOROP = 1;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG1 = 2;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG2 = 3;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAOP = 4;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG1 = 5;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG2 = 6;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXCOORDINDEX = 11;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_TEXTURETRANSFORMFLAGS = 24;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_COLORARG0 = 26;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_ALPHAARG0 = 27;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_RESULTARG = 28;
inline constexpr D3DTEXTURESTAGESTATETYPE D3DTSS_CONSTANT = 32;
// One past D3DTSS_CONSTANT, the highest id in this list.
inline constexpr uint32_t kD3DTextureStageStateCount = 33;
inline constexpr uint32_t kD3DTextureStageCount = 8;
// Texture-coordinate generation (high half of TEXCOORDINDEX) and texture
// transform flags.
inline constexpr DWORD D3DTSS_TCI_PASSTHRU = 0x00000;
// The generation mode is combined with a coordinate set in the low half: 0x20001 generates
// camera-space positions and takes set 1's wrap mode.
inline constexpr DWORD D3DTSS_TCI_CAMERASPACENORMAL = 0x10000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000;
inline constexpr DWORD D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000;
inline constexpr DWORD D3DTSS_TCI_SPHEREMAP = 0x40000;
inline constexpr DWORD D3DTTFF_DISABLE = 0;
inline constexpr DWORD D3DTTFF_COUNT2 = 2;
inline constexpr DWORD D3DTTFF_COUNT3 = 3;
inline constexpr DWORD D3DTTFF_COUNT4 = 4;
// A flag added to a count: 256 | 3 = 259 transforms three components and divides by the last one.
inline constexpr DWORD D3DTTFF_PROJECTED = 256;
// Material sources and fog modes.
inline constexpr DWORD D3DMCS_MATERIAL = 0;
inline constexpr DWORD D3DMCS_COLOR1 = 1;
inline constexpr DWORD D3DFOG_NONE = 0;
inline constexpr DWORD D3DFOG_EXP = 1;
inline constexpr DWORD D3DFOG_EXP2 = 2;
inline constexpr DWORD D3DFOG_LINEAR = 3;
inline constexpr DWORD D3DTA_DIFFUSE = 0;
inline constexpr DWORD D3DTA_CURRENT = 1;
inline constexpr DWORD D3DTA_TEXTURE = 2;
inline constexpr DWORD D3DTA_TFACTOR = 3;
// Modifiers combined with an argument above. COMPLEMENT uses 1 - x and ALPHAREPLICATE copies alpha
// to all channels, so 2 | 0x10 = 0x12 is the inverted texture color.
inline constexpr DWORD D3DTA_COMPLEMENT = 0x10;
inline constexpr DWORD D3DTA_ALPHAREPLICATE = 0x20;

typedef uint32_t D3DTRANSFORMSTATETYPE;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_VIEW = 2;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_PROJECTION = 3;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_TEXTURE0 = 16;
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLD = 256;
// World matrices take ids from 256 up. The index must stay within 0-255: 255 gives 511, the last
// id below kD3DTransformStateCount.
inline constexpr D3DTRANSFORMSTATETYPE D3DTS_WORLDMATRIX(uint32_t index) { return 256 + index; }
inline constexpr uint32_t kD3DTransformStateCount = 512;

// --- Vertex layout -------------------------------------------------------------
enum D3DDECLTYPE : uint8_t
{
  D3DDECLTYPE_FLOAT1 = 0,
  D3DDECLTYPE_FLOAT2 = 1,
  D3DDECLTYPE_FLOAT3 = 2,
  D3DDECLTYPE_FLOAT4 = 3,
  D3DDECLTYPE_D3DCOLOR = 4,
  D3DDECLTYPE_UBYTE4 = 5,
  D3DDECLTYPE_SHORT2 = 6,
  D3DDECLTYPE_SHORT4 = 7,
  D3DDECLTYPE_UBYTE4N = 8,
  D3DDECLTYPE_SHORT2N = 9,
  D3DDECLTYPE_SHORT4N = 10,
  D3DDECLTYPE_USHORT2N = 11,
  D3DDECLTYPE_USHORT4N = 12,
  D3DDECLTYPE_UDEC3 = 13,
  D3DDECLTYPE_DEC3N = 14,
  D3DDECLTYPE_FLOAT16_2 = 15,
  D3DDECLTYPE_FLOAT16_4 = 16,
  D3DDECLTYPE_UNUSED = 17
};
// A usage and its UsageIndex together match a vertex stream element to a shader input, so two
// texture coordinate sets share TEXCOORD and differ by index.
enum D3DDECLUSAGE : uint8_t
{
  D3DDECLUSAGE_POSITION = 0,
  D3DDECLUSAGE_BLENDWEIGHT = 1,
  D3DDECLUSAGE_BLENDINDICES = 2,
  D3DDECLUSAGE_NORMAL = 3,
  D3DDECLUSAGE_PSIZE = 4,
  D3DDECLUSAGE_TEXCOORD = 5,
  D3DDECLUSAGE_TANGENT = 6,
  D3DDECLUSAGE_BINORMAL = 7,
  D3DDECLUSAGE_TESSFACTOR = 8,
  D3DDECLUSAGE_POSITIONT = 9,
  D3DDECLUSAGE_COLOR = 10,
  D3DDECLUSAGE_FOG = 11,
  D3DDECLUSAGE_DEPTH = 12,
  D3DDECLUSAGE_SAMPLE = 13
};
inline constexpr uint8_t D3DDECLMETHOD_DEFAULT = 0;

// Describes one vertex attribute. Offset is in bytes from the start of the vertex in its stream.
// The list carries no count, so a reader must stop at the end element.
struct D3DVERTEXELEMENT9
{
  WORD Stream;  // 0xFF ends the list
  WORD Offset;
  BYTE Type;
  BYTE Method;
  BYTE Usage;
  BYTE UsageIndex;
};
// Compare Stream with 0xFF to find the end; the zero in Usage equals POSITION and tells nothing.
inline constexpr D3DVERTEXELEMENT9 D3DDECL_END() { return {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}; }
inline constexpr uint32_t kD3DMaxDeclElements = 64;
inline constexpr uint32_t kD3DMaxStreams = 16;

inline constexpr DWORD D3DFVF_XYZ = 0x002;
// Marks positions already transformed to screen space, with the reciprocal of w as fourth
// component, so vertex transformation is skipped. It cannot be combined with XYZ or with normals.
inline constexpr DWORD D3DFVF_XYZRHW = 0x004;
inline constexpr DWORD D3DFVF_NORMAL = 0x010;
inline constexpr DWORD D3DFVF_PSIZE = 0x020;
inline constexpr DWORD D3DFVF_DIFFUSE = 0x040;
inline constexpr DWORD D3DFVF_SPECULAR = 0x080;
// The number of coordinate sets is a field, not a set of flags: 0x212 holds XYZ, a normal and
// (0x212 & 0xF00) >> 8 = 2 sets.
inline constexpr DWORD D3DFVF_TEXCOUNT_MASK = 0xF00;
inline constexpr DWORD D3DFVF_TEXCOUNT_SHIFT = 8;
// Texture coordinate n has 2 components unless bits 16 + 2n say otherwise:
// 1 means 3, 2 means 4, 3 means 1.
inline constexpr DWORD D3DFVF_TEXCOORDSIZE3(uint32_t n) { return 1u << (n * 2 + 16); }
// n must be 0-7, since set 7 uses the top bits 30 and 31. For n = 1 this gives 2 << 18 = 0x80000.
inline constexpr DWORD D3DFVF_TEXCOORDSIZE4(uint32_t n) { return 2u << (n * 2 + 16); }
inline constexpr DWORD D3DFVF_TEXCOORDSIZE1(uint32_t n) { return 3u << (n * 2 + 16); }

// --- Queries -------------------------------------------------------------------
enum D3DQUERYTYPE : uint32_t
{
  D3DQUERYTYPE_EVENT = 8,
  D3DQUERYTYPE_OCCLUSION = 9,
  D3DQUERYTYPE_TIMESTAMP = 10,
  D3DQUERYTYPE_TIMESTAMPDISJOINT = 11,
  D3DQUERYTYPE_TIMESTAMPFREQ = 12
};
// Event, timestamp and frequency queries are issued with END alone. Occlusion and disjoint queries
// need BEGIN first, as they cover the span between the two.
inline constexpr DWORD D3DISSUE_END = 1;
inline constexpr DWORD D3DISSUE_BEGIN = 2;
// Submits queued commands while polling. Without a flush somewhere, a loop that waits for a result
// could wait on work the GPU has not yet received.
inline constexpr DWORD D3DGETDATA_FLUSH = 1;

// --- Records -------------------------------------------------------------------
struct D3DMATRIX
{
  float m[4][4];
};
struct D3DVECTOR
{
  float x, y, z;
};
struct D3DCOLORVALUE
{
  float r, g, b, a;
};
enum D3DLIGHTTYPE : uint32_t { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };
// Attenuation at distance d is 1 / (A0 + A1 * d + A2 * d * d), so all three must not be zero for
// point and spot lights. Theta and Phi are the full inner and outer cone angles in radians.
struct D3DLIGHT9
{
  D3DLIGHTTYPE Type;
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Ambient;
  D3DVECTOR Position;
  D3DVECTOR Direction;
  float Range;
  float Falloff;
  float Attenuation0;
  float Attenuation1;
  float Attenuation2;
  float Theta;
  float Phi;
};
// Ambient comes before Specular here, the reverse of D3DLIGHT9, so the color blocks of the two
// records cannot be copied as one run.
struct D3DMATERIAL9
{
  D3DCOLORVALUE Diffuse;
  D3DCOLORVALUE Ambient;
  D3DCOLORVALUE Specular;
  D3DCOLORVALUE Emissive;
  float Power;
};
struct D3DVIEWPORT9
{
  DWORD X;
  DWORD Y;
  DWORD Width;
  DWORD Height;
  float MinZ;
  float MaxZ;
};
// x2 and y2 lie just outside the area, so the width is x2 - x1.
struct D3DRECT
{
  LONG x1, y1, x2, y2;
};
// Right, Bottom and Back are exclusive. Front and Back come last, not beside Left and Top, which
// matters in positional initializers.
struct D3DBOX
{
  UINT Left, Top, Right, Bottom, Front, Back;
};
// Pitch is the byte distance between rows and may exceed the row's own data, so row y starts at
// pBits + y * Pitch. For DXT formats a row is a row of blocks.
struct D3DLOCKED_RECT
{
  INT Pitch;
  void* pBits;
};
// Texel data for slice z, row y begins at z * SlicePitch + y * RowPitch bytes from pBits.
struct D3DLOCKED_BOX
{
  INT RowPitch;
  INT SlicePitch;
  void* pBits;
};
struct D3DSURFACE_DESC
{
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  UINT Width;
  UINT Height;
};
struct D3DVOLUME_DESC
{
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Width;
  UINT Height;
  UINT Depth;
};
struct D3DVERTEXBUFFER_DESC
{
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
  DWORD FVF;
};
struct D3DINDEXBUFFER_DESC
{
  D3DFORMAT Format;
  D3DRESOURCETYPE Type;
  DWORD Usage;
  D3DPOOL Pool;
  UINT Size;
};
struct D3DDISPLAYMODE
{
  UINT Width;
  UINT Height;
  UINT RefreshRate;
  D3DFORMAT Format;
};
// Read and written by device creation and reset: in windowed mode a zero width or height is
// replaced by the window's client size. The depth format matters only with EnableAutoDepthStencil,
// and the full-screen refresh rate must be 0 when Windowed is set.
struct D3DPRESENT_PARAMETERS
{
  UINT BackBufferWidth;
  UINT BackBufferHeight;
  D3DFORMAT BackBufferFormat;
  UINT BackBufferCount;
  D3DMULTISAMPLE_TYPE MultiSampleType;
  DWORD MultiSampleQuality;
  D3DSWAPEFFECT SwapEffect;
  HWND hDeviceWindow;
  BOOL Windowed;
  BOOL EnableAutoDepthStencil;
  D3DFORMAT AutoDepthStencilFormat;
  DWORD Flags;
  UINT FullScreen_RefreshRateInHz;
  UINT PresentationInterval;
};
struct D3DADAPTER_IDENTIFIER9
{
  char Driver[512];
  char Description[512];
  char DeviceName[32];
  uint64_t DriverVersion;  // product.version in the high word, subversion.build in the low
  DWORD VendorId;
  DWORD DeviceId;
  DWORD SubSysId;
  DWORD Revision;
  DWORD WHQLLevel;
};

// The capability bits the engine tests.
inline constexpr DWORD D3DPTEXTURECAPS_POW2 = 0x2;
inline constexpr DWORD D3DPTEXTURECAPS_ALPHA = 0x4;
// Read together with POW2: both bits set allow other sizes under restrictions such as clamped
// addressing and no mip levels, POW2 alone demands powers of two, and neither bit means no such
// limit.
inline constexpr DWORD D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100;
inline constexpr DWORD D3DPTEXTURECAPS_VOLUMEMAP = 0x2000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPMAP = 0x4000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPVOLUMEMAP = 0x8000;
inline constexpr DWORD D3DPTEXTURECAPS_CUBEMAP = 0x10000;
inline constexpr DWORD D3DPTEXTURECAPS_MIPCUBEMAP = 0x20000;
inline constexpr DWORD D3DPTEXTURECAPS_PROJECTED = 0x400;
inline constexpr DWORD D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000;
inline constexpr DWORD D3DTEXOPCAPS_DOTPRODUCT3 = 0x800000;
inline constexpr DWORD D3DPTADDRESSCAPS_CLAMP = 0x4;
inline constexpr DWORD D3DPBLENDCAPS_SRCCOLOR = 0x4;
inline constexpr DWORD D3DPBLENDCAPS_DESTCOLOR = 0x40;
inline constexpr DWORD D3DPMISCCAPS_BLENDOP = 0x800;
inline constexpr DWORD D3DPRASTERCAPS_SCISSORTEST = 0x1000000;
inline constexpr DWORD D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS = 0x2000000;
inline constexpr DWORD D3DPRASTERCAPS_DEPTHBIAS = 0x4000000;
inline constexpr DWORD D3DPRASTERCAPS_MIPMAPLODBIAS = 0x2000;
inline constexpr DWORD D3DPRASTERCAPS_ANISOTROPY = 0x20000;
inline constexpr DWORD D3DPMISCCAPS_COLORWRITEENABLE = 0x80;
inline constexpr DWORD D3DCOLORWRITEENABLE_RED = 0x1;
inline constexpr DWORD D3DCOLORWRITEENABLE_GREEN = 0x2;
inline constexpr DWORD D3DCOLORWRITEENABLE_BLUE = 0x4;
inline constexpr DWORD D3DCOLORWRITEENABLE_ALPHA = 0x8;
inline constexpr DWORD D3DPMISCCAPS_SEPARATEALPHABLEND = 0x20000;
inline constexpr DWORD D3DPMISCCAPS_MRTPOSTPIXELSHADERBLENDING = 0x80000;
inline constexpr DWORD D3DSTENCILCAPS_TWOSIDED = 0x100;
inline constexpr DWORD D3DCAPS2_CANAUTOGENMIPMAP = 0x40000000;
inline constexpr DWORD D3DCAPS2_DYNAMICTEXTURES = 0x20000000;
inline constexpr DWORD D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400;
inline constexpr DWORD D3DPTFILTERCAPS_MAGFANISOTROPIC = 0x4000000;
inline constexpr DWORD D3DVTXPCAPS_TEXGEN = 0x1;
inline constexpr DWORD D3DVTXPCAPS_TEXGEN_SPHEREMAP = 0x100;

// Builds the same value as a shader's first token: version 3.0 gives 0xFFFE0300. The high word
// marks the kind, so compare vertex versions only with vertex versions. Each part must fit in 8
// bits.
inline constexpr DWORD D3DVS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFE0000u | (major << 8) | minor; }
inline constexpr DWORD D3DPS_VERSION(uint32_t major, uint32_t minor) { return 0xFFFF0000u | (major << 8) | minor; }

// Filled by a capability query. The Caps words are bit masks to be tested with the constants
// above, the Max fields are limits, and the two shader version fields use the D3DVS_VERSION and
// D3DPS_VERSION encoding.
struct D3DCAPS9
{
  D3DDEVTYPE DeviceType;
  UINT AdapterOrdinal;
  DWORD Caps;
  DWORD Caps2;
  DWORD Caps3;
  DWORD PresentationIntervals;
  DWORD DevCaps;
  DWORD PrimitiveMiscCaps;
  DWORD RasterCaps;
  DWORD ZCmpCaps;
  DWORD SrcBlendCaps;
  DWORD DestBlendCaps;
  DWORD AlphaCmpCaps;
  DWORD ShadeCaps;
  DWORD TextureCaps;
  DWORD TextureFilterCaps;
  DWORD CubeTextureFilterCaps;
  DWORD VolumeTextureFilterCaps;
  DWORD TextureAddressCaps;
  DWORD VolumeTextureAddressCaps;
  DWORD LineCaps;
  DWORD MaxTextureWidth;
  DWORD MaxTextureHeight;
  DWORD MaxVolumeExtent;
  DWORD MaxTextureRepeat;
  DWORD MaxTextureAspectRatio;
  DWORD MaxAnisotropy;
  float MaxVertexW;
  DWORD StencilCaps;
  DWORD FVFCaps;
  DWORD TextureOpCaps;
  DWORD MaxTextureBlendStages;
  DWORD MaxSimultaneousTextures;
  DWORD VertexProcessingCaps;
  DWORD MaxActiveLights;
  DWORD MaxUserClipPlanes;
  DWORD MaxVertexBlendMatrices;
  DWORD MaxVertexBlendMatrixIndex;
  float MaxPointSize;
  DWORD MaxPrimitiveCount;
  DWORD MaxVertexIndex;
  DWORD MaxStreams;
  DWORD MaxStreamStride;
  DWORD VertexShaderVersion;
  DWORD MaxVertexShaderConst;
  DWORD PixelShaderVersion;
  float PixelShader1xMaxValue;
  DWORD DevCaps2;
  DWORD NumSimultaneousRTs;
  DWORD StretchRectFilterCaps;
  DWORD VertexTextureFilterCaps;
  DWORD MaxVShaderInstructionsExecuted;
  DWORD MaxPShaderInstructionsExecuted;
  DWORD MaxVertexShader30InstructionSlots;
  DWORD MaxPixelShader30InstructionSlots;
};
