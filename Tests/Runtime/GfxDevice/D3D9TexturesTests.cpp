/*
 * Checks that texture data reaches Direct3D 9 textures in the right format, place and byte order,
 * and that sampler settings and vertex declarations become the right API objects. Upload tests
 * choose a capability profile, upload under an id, look the texture up by that id and lock it to
 * compare raw bytes. Several expected formats differ from the source format, because the device
 * converts where the adapter lacks a match. The sampling and declaration tests compare recorded
 * calls instead.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
// The first `rows` rows (rowBytes each) of a level as the texture holds them.
std::vector<uint8_t> Read2D(IDirect3DBaseTexture9* base, UINT level, int32_t rowBytes, int32_t rows)
{
  std::vector<uint8_t> bytes;
  // A missing texture, one of another type or a failed lock gives an empty vector, so the caller's
  // comparison fails instead of the test crashing.
  if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE)
    return bytes;
  IDirect3DTexture9* texture = static_cast<IDirect3DTexture9*>(base);
  D3DLOCKED_RECT locked{};
  if (texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY) != D3D_OK)
    return bytes;
  for (int32_t row = 0; row < rows; ++row)
  {
    // The pitch may exceed rowBytes; the padding after each row is left out of the result.
    const uint8_t* line = static_cast<const uint8_t*>(locked.pBits) + row * locked.Pitch;
    bytes.insert(bytes.end(), line, line + rowBytes);
  }
  texture->UnlockRect(level);
  return bytes;
}

// Gives the format of level 0, or D3DFMT_UNKNOWN for a missing texture or one that is not 2D,
// which matches no expected format in the table.
D3DFORMAT FormatOf(IDirect3DBaseTexture9* base)
{
  D3DSURFACE_DESC desc{};
  if (base == nullptr || base->GetType() != D3DRTYPE_TEXTURE ||
      static_cast<IDirect3DTexture9*>(base)->GetLevelDesc(0, &desc) != D3D_OK)
    return D3DFMT_UNKNOWN;
  return desc.Format;
}

// One DXT5 block: alpha 128 everywhere, colour pure red everywhere.
std::vector<uint8_t> RedHalfAlphaDXT5Block()
{
  // Both alpha endpoints are 0x80 and both colours are 0xF800, stored low byte first, which is red
  // 31 in 5:6:5. With all indices zero, each of the 16 texels takes the first endpoint, so in B,
  // G, R, A order it decodes to 0, 0, 255, 128.
  return {0x80, 0x80, 0, 0, 0, 0, 0, 0, 0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t>& bytes, int32_t times)
{
  std::vector<uint8_t> all;
  for (int32_t i = 0; i < times; ++i)
    all.insert(all.end(), bytes.begin(), bytes.end());
  return all;
}

// A source image with its format, and the format and first row the texture must have afterwards.
struct UploadCase
{
  const char* name;
  const char* profile;
  std::function<void(GraphicsCaps&)> adjustCaps;
  int32_t format;
  int32_t width, height;
  std::vector<uint8_t> data;
  D3DFORMAT expectedFormat;
  // Bytes of one row in the texture's format, not the source's: 2 pixels of RGB24 are 6 bytes on
  // the way in and 8 in X8R8G8B8.
  int32_t rowBytes;
  std::vector<uint8_t> expectedRow0;
};

void PrintTo(const UploadCase& c, std::ostream* os)
{
  *os << c.name;
}

// 32-bit Direct3D formats lie in memory as B, G, R, A, so RGB 10, 20, 30 becomes 30, 20, 10, 255.
// In A4R4G4B4, alpha 128 becomes 8 and red 255 becomes F, giving 0x8F00, stored as 00 8F. For
// Alpha16 the bytes 34 12 are the value 0x1234, of which L8 keeps 0x12.
const UploadCase kUploadCases[] = {
  {"RGB24GoesUpAsX8R8G8B8WithFourBytesAPixel", "reference", nullptr, kTexFormatRGB24, 2, 1,
   {10, 20, 30, 40, 50, 60}, D3DFMT_X8R8G8B8, 8, {30, 20, 10, 255, 60, 50, 40, 255}},
  {"DXT5WithoutBlockCompressionIsDecodedIntoA8R8G8B8", "fixed-function", nullptr, kTexFormatDXT5, 4, 4,
   RedHalfAlphaDXT5Block(), D3DFMT_A8R8G8B8, 16, Repeat({0, 0, 255, 128}, 4)},
  {"DXT5TakesTheFallbackRowWhenRGBA32IsMissing", "fixed-function",
   [](GraphicsCaps& caps) { caps.supportsTextureFormat[kTexFormatRGBA32] = false; }, kTexFormatDXT5, 4, 4,
   RedHalfAlphaDXT5Block(), D3DFMT_A8R8G8B8, 16, Repeat({0, 0, 255, 128}, 4)},
  {"DXT5OnAnAdapterWithout32BitAlphaFallsBackToA4R4G4B4", "sm2-few-formats", nullptr, kTexFormatDXT5, 4, 4,
   RedHalfAlphaDXT5Block(), D3DFMT_A4R4G4B4, 8, Repeat({0x00, 0x8F}, 4)},
  // The alternative row for Alpha8: each alpha byte doubled into A8L8.
  {"Alpha8WithoutA8GoesUpAsA8L8", "sm2-few-formats", nullptr, kTexFormatAlpha8, 2, 1, {0x40, 0xC0}, D3DFMT_A8L8, 4,
   {0x40, 0x40, 0xC0, 0xC0}},
  {"Alpha8WithA8StaysA8", "reference", nullptr, kTexFormatAlpha8, 2, 1, {0x40, 0xC0}, D3DFMT_A8, 2, {0x40, 0xC0}},
  {"Alpha16WithoutL16KeepsTheHighByteInL8", "reference", nullptr, kTexFormatAlpha16, 2, 1, {0x34, 0x12, 0xCD, 0xAB},
   D3DFMT_L8, 2, {0x12, 0xAB}},
};

class D3D9TextureUpload : public ::testing::TestWithParam<UploadCase>
{
};

TEST_P(D3D9TextureUpload, WritesTheLockedLevelInTheChosenLayout)
{
  const UploadCase& c = GetParam();
  D3D9DeviceFixture fixture(c.profile);
  ASSERT_TRUE(fixture.Made());
  // The capabilities are changed before the upload, because the upload picks its format from them.
  if (c.adjustCaps)
    c.adjustCaps(GetGraphicsCaps());
  GfxDeviceD3D9& device = fixture.Device();
  device.UploadTexture2D(TextureID(5), kTexDim2D, c.data.data(), int32_t(c.data.size()), c.width, c.height, c.format,
                         1, 0, 0, 0, 0);
  IDirect3DBaseTexture9* texture = device.GetTextures().Find(TextureID(5));
  // Stops here if nothing was registered, as the checks below are about the texture's content.
  ASSERT_NE(nullptr, texture);
  EXPECT_EQ(c.expectedFormat, FormatOf(texture));
  EXPECT_EQ(c.expectedRow0, Read2D(texture, 0, c.rowBytes, 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9TextureUpload, ::testing::ValuesIn(kUploadCases),
                         [](const ::testing::TestParamInfo<UploadCase>& info) { return info.param.name; });

TEST(D3D9TextureUploads, CubeFacesGoInDirect3DFaceOrder)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  std::vector<uint8_t> faces;
  for (uint8_t face = 0; face < 6; ++face)
    faces.insert(faces.end(), {uint8_t(10 * (face + 1)), 1, 2, 255});  // RGBA32, one texel a face
  // Each face has its own red value, 10 for face 0 up to 60 for face 5, so two exchanged faces
  // would be noticed.
  fixture.Device().UploadTextureCube(TextureID(3), faces.data(), int32_t(faces.size()), 4, 1, kTexFormatRGBA32, 1, 0, 0);
  IDirect3DBaseTexture9* base = fixture.Device().GetTextures().Find(TextureID(3));
  ASSERT_NE(nullptr, base);
  ASSERT_EQ(D3DRTYPE_CUBETEXTURE, base->GetType());
  IDirect3DCubeTexture9* cube = static_cast<IDirect3DCubeTexture9*>(base);
  // Source face i must be Direct3D face i, with no reordering. The expected bytes have red and
  // blue exchanged, as RGBA32 is stored as A8R8G8B8.
  for (uint32_t face = 0; face < 6; ++face)
  {
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(D3D_OK, cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY));
    const uint8_t* texel = static_cast<const uint8_t*>(locked.pBits);
    EXPECT_EQ((std::vector<uint8_t>{2, 1, uint8_t(10 * (face + 1)), 255}), std::vector<uint8_t>(texel, texel + 4))
      << "face " << face;
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
  }
}

TEST(D3D9TextureUploads, VolumeAlpha16WithL16IsOpaqueGreyA8R8G8B8)
{
  D3D9DeviceFixture fixture("sm3");
  ASSERT_TRUE(fixture.Made());
  // Makes sure that L16 is available, so that the case shows volumes being converted even when a
  // 16-bit format exists.
  ASSERT_TRUE(GetGraphicsCaps().d3d.hasTextureFormatL16);
  // 2 x 1 x 2, little-endian 16-bit alpha.
  const std::vector<uint8_t> data = {0x00, 0x12, 0xFF, 0x34, 0x10, 0x56, 0x99, 0xFF};
  fixture.Device().UploadTexture3D(TextureID(4), data.data(), int32_t(data.size()), 2, 1, 2, kTexFormatAlpha16, 1, 0);
  IDirect3DBaseTexture9* base = fixture.Device().GetTextures().Find(TextureID(4));
  ASSERT_NE(nullptr, base);
  ASSERT_EQ(D3DRTYPE_VOLUMETEXTURE, base->GetType());
  IDirect3DVolumeTexture9* volume = static_cast<IDirect3DVolumeTexture9*>(base);
  D3DVOLUME_DESC desc{};
  volume->GetLevelDesc(0, &desc);
  EXPECT_EQ(D3DFMT_A8R8G8B8, desc.Format);
  D3DLOCKED_BOX locked{};
  ASSERT_EQ(D3D_OK, volume->LockBox(0, &locked, nullptr, D3DLOCK_READONLY));
  const uint8_t* bits = static_cast<const uint8_t*>(locked.pBits);
  // The high byte of each value is copied to red, green and blue, and alpha is opaque. The low
  // byte is cut off, not rounded: 0x34FF gives 0x34.
  const uint32_t expected[2][2] = {{0xFF121212u, 0xFF343434u}, {0xFF565656u, 0xFFFFFFFFu}};
  for (int32_t z = 0; z < 2; ++z)
    for (int32_t x = 0; x < 2; ++x)
    {
      uint32_t texel = 0;
      // Slices are SlicePitch apart. The volume is one row high, so RowPitch plays no part in the
      // address.
      std::memcpy(&texel, bits + z * locked.SlicePitch + x * 4, 4);
      EXPECT_EQ(expected[z][x], texel) << "slice " << z << " texel " << x;
    }
  volume->UnlockBox(0);
}

TEST(D3D9TextureUploads, SubImageLandsAtItsOffsetAndOneOutsideTheLevelIsRefused)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  const std::vector<uint8_t> zeros(4 * 4 * 4, 0);
  device.UploadTexture2D(TextureID(6), kTexDim2D, zeros.data(), int32_t(zeros.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0,
                         0, 0);
  const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6, 7, 8};
  // Writes two texels at x = 1, y = 2 of level 0. Rows are counted from the start of the level's
  // memory, without a flip.
  device.UploadTextureSubData2D(TextureID(6), two.data(), int32_t(two.size()), 0, 1, 2, 2, 1, kTexFormatRGBA32, 0);
  IDirect3DBaseTexture9* texture = device.GetTextures().Find(TextureID(6));
  const std::vector<uint8_t> row2 = {0, 0, 0, 0, 3, 2, 1, 4, 7, 6, 5, 8, 0, 0, 0, 0};
  std::vector<uint8_t> rows = Read2D(texture, 0, 16, 4);
  // The slice below needs all 4 rows of 16 bytes; row 2 covers bytes 32 to 47.
  ASSERT_EQ(64u, rows.size());
  EXPECT_EQ(row2, std::vector<uint8_t>(rows.begin() + 32, rows.begin() + 48));

  // Two texels from x = 3 would run past the edge: nothing is written.
  testing::internal::CaptureStdout();
  device.UploadTextureSubData2D(TextureID(6), two.data(), int32_t(two.size()), 0, 3, 0, 2, 1, kTexFormatRGBA32, 0);
  // The message goes to standard output, so it is caught there. This call also ends the capture,
  // which has to happen before another one can start.
  const std::string log = testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos, log.find("d3d: failed to lock sub level 0 of texture 6 [rectangle outside the level]"))
    << log;
  // The write is refused as a whole and not clipped: the texel at x = 3, which would have fitted,
  // is unchanged too.
  EXPECT_EQ(rows, Read2D(texture, 0, 16, 4));
}

TEST(D3D9TextureUploads, AnUploadOfAnotherSizeMakesANewTexture)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  const std::vector<uint8_t> small(4 * 4 * 4, 0x11);
  device.UploadTexture2D(TextureID(8), kTexDim2D, small.data(), int32_t(small.size()), 4, 4, kTexFormatRGBA32, 1, 0, 0,
                         0, 0);
  std::vector<uint8_t> large(8 * 8 * 4, 0x22);
  // A mark on the very last byte shows that the copy covers the full 8 x 8 size and did not stop
  // at the old one.
  large[large.size() - 1] = 0x99;  // alpha of the last texel
  device.UploadTexture2D(TextureID(8), kTexDim2D, large.data(), int32_t(large.size()), 8, 8, kTexFormatRGBA32, 1, 0, 0,
                         0, 0);
  // Looked up again after the second upload, since the id may now stand for a different object.
  IDirect3DBaseTexture9* texture = device.GetTextures().Find(TextureID(8));
  ASSERT_NE(nullptr, texture);
  D3DSURFACE_DESC desc{};
  static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
  EXPECT_EQ(8u, desc.Width);
  EXPECT_EQ(8u, desc.Height);
  const std::vector<uint8_t> rows = Read2D(texture, 0, 32, 8);
  EXPECT_EQ((std::vector<uint8_t>{0x22, 0x22, 0x22, 0x99}), std::vector<uint8_t>(rows.end() - 4, rows.end()));
}

// The first group of values goes into SetTextureParams; the second is what the sampler states must
// hold afterwards.
struct SamplingCase
{
  const char* name;
  TextureDimension dim;
  int32_t filter, wrap, aniso;
  bool hasMips;
  DWORD address, minFilter, magFilter, mipFilter;
  int32_t anisotropy;
};

void PrintTo(const SamplingCase& c, std::ostream* os)
{
  *os << c.name;
}

// Filter 0 is point, 1 bilinear and 2 trilinear; wrap 0 repeats and 1 clamps. Without mip levels,
// trilinear falls back to a point mip filter. An anisotropy of 99 is cut to 16 and turns the min
// and mag filters anisotropic, while a volume asking for 8 gets 1 and keeps its own filters.
const SamplingCase kSamplingCases[] = {
  {"TrilinearWithoutMipsIsBilinear", kTexDim2D, 2, 1, 1, false, D3DTADDRESS_CLAMP, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
   D3DTEXF_POINT, 1},
  {"TrilinearRepeatWithMips", kTexDim2D, 2, 0, 1, true, D3DTADDRESS_WRAP, D3DTEXF_LINEAR, D3DTEXF_LINEAR,
   D3DTEXF_LINEAR, 1},
  {"AnisotropyIsCutToTheDevice", kTexDim2D, 1, 1, 99, true, D3DTADDRESS_CLAMP, D3DTEXF_ANISOTROPIC,
   D3DTEXF_ANISOTROPIC, D3DTEXF_POINT, 16},
  {"VolumesGetNoAnisotropy", kTexDim3D, 0, 1, 8, false, D3DTADDRESS_CLAMP, D3DTEXF_POINT, D3DTEXF_POINT, D3DTEXF_POINT,
   1},
};

class D3D9TextureSampling : public ::testing::TestWithParam<SamplingCase>
{
};

TEST_P(D3D9TextureSampling, SettingsReachTheSamplerAtTheNextBind)
{
  const SamplingCase& c = GetParam();
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  GfxDeviceD3D9& device = fixture.Device();
  // The texture is bound once before its settings change, so the second bind has to send the new
  // states even though the same texture is already in place.
  device.SetTexture(0, fixture.AddTexture(9), kTexDim2D);
  device.SetTextureParams(TextureID(9), c.dim, c.filter, c.wrap, c.aniso, c.hasMips, 1);
  fixture.Calls();
  // Bound as 2D in every case; only the settings call above sees the volume dimension.
  device.SetTexture(0, TextureID(9), kTexDim2D);
  const std::vector<std::string> calls = fixture.Calls();
  auto state = [](D3DSAMPLERSTATETYPE type, DWORD value) {
    return "SetSamplerState(0, " + std::to_string(type) + ", " + std::to_string(value) + ")";
  };
  // The comparison depends on order, so a change in the sequence in which the device sends its
  // states has to be repeated here.
  const std::vector<std::string> expected = {
    state(D3DSAMP_ADDRESSU, c.address),   state(D3DSAMP_ADDRESSV, c.address),
    state(D3DSAMP_ADDRESSW, c.address),   state(D3DSAMP_MINFILTER, c.minFilter),
    state(D3DSAMP_MAGFILTER, c.magFilter), state(D3DSAMP_MIPFILTER, c.mipFilter),
    state(D3DSAMP_MAXANISOTROPY, DWORD(c.anisotropy)), state(D3DSAMP_SRGBTEXTURE, 1)};
  // The additional call is the first one of the bind, which is skipped in the comparison; the
  // printed list helps when the number differs.
  ASSERT_EQ(expected.size() + 1, calls.size()) << testing::PrintToString(calls);
  EXPECT_EQ(expected, std::vector<std::string>(calls.begin() + 1, calls.end()));
}

INSTANTIATE_TEST_SUITE_P(Cases, D3D9TextureSampling, ::testing::ValuesIn(kSamplingCases),
                         [](const ::testing::TestParamInfo<SamplingCase>& info) { return info.param.name; });

TEST(D3D9VertexDeclarations, OneDeclarationPerMaskWithChannelsInterleavedInOrder)
{
  D3D9DeviceFixture fixture("reference");
  ASSERT_TRUE(fixture.Made());
  VertexDeclarationCache& cache = fixture.Device().GetVertexDeclarations();
  // Position, colour, first texture coordinates and tangent.
  const uint32_t mask = 1u | 4u | 8u | 32u;
  // The same mask is requested twice: the cache must return the same pointer and, as counted
  // below, create the declaration once.
  IDirect3DVertexDeclaration9* first = cache.GetVertexDecl(GetD3DDevice(), mask);
  IDirect3DVertexDeclaration9* second = cache.GetVertexDecl(GetD3DDevice(), mask);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  const std::vector<std::string> calls = fixture.Calls();
  // rfind with position 0 matches only at the start of the text, so it serves as a prefix test.
  EXPECT_EQ(1, std::count_if(calls.begin(), calls.end(), [](const std::string& call) {
              return call.rfind("CreateVertexDeclaration", 0) == 0;
            }));
  D3DVERTEXELEMENT9 elements[8];
  UINT count = 8;
  ASSERT_EQ(D3D_OK, first->GetDeclaration(elements, &count));
  // The count includes the end marker: four channels and one closing element.
  ASSERT_EQ(5u, count);
  // Each offset is the sum of the sizes before it: 12 bytes of position, 4 of colour and 8 of
  // texture coordinates put the tangent at 24.
  const WORD offsets[] = {0, 12, 16, 24};
  const BYTE usages[] = {D3DDECLUSAGE_POSITION, D3DDECLUSAGE_COLOR, D3DDECLUSAGE_TEXCOORD, D3DDECLUSAGE_TANGENT};
  for (int32_t i = 0; i < 4; ++i)
  {
    EXPECT_EQ(0, elements[i].Stream);
    EXPECT_EQ(offsets[i], elements[i].Offset);
    EXPECT_EQ(usages[i], elements[i].Usage);
  }
  // Stream 0xFF is how Direct3D 9 marks the end of a declaration.
  EXPECT_EQ(0xFF, elements[4].Stream);
}
}
