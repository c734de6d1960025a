// The procedural texture: its stored form pinned by hand in both byte orders
// and read by every reader, the stored values it refuses, and the uploads of
// generated data (device texture kept or replaced, the format the kit's code
// forces, data too short for its upload, the clone that takes its source's
// place in the material).
#include <cstring>
#include <vector>
#include "Platform/ProceduralKit/ProceduralKit.h"
#include "Runtime/Graphics/ProceduralTexture.h"
#include "Runtime/Shaders/ProceduralMaterial.h"
#include "Tests/Runtime/Graphics/Procedural/ProceduralTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// Pins the stored bytes of a procedural texture and checks what reading accepts, corrects or
// refuses, then what is sent to the device when generated data arrives. The reading tests change
// fields of one stored description, lay it out in the byte order of the chosen reader and read it
// through a shared helper. The upload tests hand over made-up pixel data and compare the calls
// kept by the recording device. One test joins the halves by reading stored values into a texture
// that has already been uploaded.
constexpr int32_t kMaterialRef = 0x51;
// All eight bytes differ, so any wrong swap shows: the little-endian layout starts 08 07 and the
// big-endian one 01 02.
constexpr uint64_t kUID = 0x0102030405060708ull;

struct StoredTexture
{
  int32_t format = 1;
  // A read sets the width to 0 whatever was stored, so a stored 0 is needed for the bytes to match
  // when the texture is written again. Six levels is the full chain of a side of 32.
  TextureParameters parameters{0, 32, 6, 5};
  // Unlike the parameters above, this block keeps its width through a read; 4 x 4 has three
  // levels, of sides 4, 2 and 1.
  TextureParameters baked{4, 4, 3, 12};
};

// Name "tex" (length, bytes, one pad); material reference (id, 0); the
// 64-bit output id as one value; Type 3, AlphaSource 4, Format; parameters;
// settings (filter 2, aniso 3, bias 0.5, wrap 1); five baked bytes and three
// pads; baked parameters; lightmap format 6.
std::vector<uint8_t> LayOutTexture(const StoredTexture& t, ByteBuilder::Order order)
{
  // The fields add up to 100 bytes. The two strings of bytes are padded to a multiple of four, 3 +
  // 1 for the name and 5 + 3 for the baked data, so every number stays aligned.
  ByteBuilder b(order);
  b.I32(3).Bytes("tex", 3).U8(0);
  b.I32(kMaterialRef).I32(0);
  b.U64(kUID);
  b.I32(3).I32(4).I32(t.format);
  b.I32(t.parameters.width).I32(t.parameters.height).I32(t.parameters.mipLevels).I32(t.parameters.textureFormat);
  b.I32(2).I32(3).F32(0.5f).I32(1);
  b.I32(5).Bytes(std::vector<uint8_t>{9, 8, 7, 6, 5}).U8(0).U8(0).U8(0);
  b.I32(t.baked.width).I32(t.baked.height).I32(t.baked.mipLevels).I32(t.baked.textureFormat);
  b.I32(6);
  return b.Data();
}

const ReadForm kForms[] = {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped};

class ProceduralTextureTest : public ProceduralTest
{
protected:
  // Passing a texture in reads over its present state, which is how a test gets stored parameters
  // onto an object that already has a device texture.
  ProceduralTexture* Read(const StoredTexture& stored, ReadForm form, ProceduralTexture* into = nullptr)
  {
    ProceduralTexture* texture = into != nullptr ? into : MakeTexture();
    const std::vector<uint8_t> bytes = LayOutTexture(stored, OrderOf(form));
    // The count must match for refused values too: a refusal replaces the values but still
    // consumes all their bytes.
    EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *texture, form, GenerateTree(*texture)));
    return texture;
  }
};

TEST_F(ProceduralTextureTest, TheStoredFormMatchesTheHandComputedBytesInEveryReader)
{
  const StoredTexture stored;
  for (ReadForm form : kForms)
  {
    SCOPED_TRACE(form);
    LogCapture log;
    ProceduralTexture* texture = Read(stored, form);
    EXPECT_STREQ("tex", texture->GetName());
    EXPECT_EQ(kMaterialRef, texture->GetMaterialPPtr().GetInstanceID());
    EXPECT_EQ(kUID, texture->GetSubstanceTextureUID());
    EXPECT_EQ(3, texture->GetType());
    EXPECT_EQ(4, texture->GetAlphaSource());
    EXPECT_EQ(1, texture->GetFormat());
    EXPECT_EQ(stored.parameters, texture->GetTextureParameters());
    EXPECT_EQ(2, texture->GetSettings().m_FilterMode);
    EXPECT_EQ(3, texture->GetSettings().m_Aniso);
    EXPECT_FLOAT_EQ(0.5f, texture->GetSettings().m_MipBias);
    EXPECT_EQ(1, texture->GetSettings().m_WrapMode);
    ASSERT_EQ(5u, texture->GetBakedData().size());
    // Single bytes are never swapped, so the same sequence is expected from both byte orders.
    EXPECT_EQ(0, std::memcmp(texture->GetBakedData().data(), "\x09\x08\x07\x06\x05", 5));
    EXPECT_EQ(stored.baked, texture->GetBakedParameters());
    EXPECT_EQ(6, texture->GetUsageMode());
    EXPECT_TRUE(log.Take().empty());
    // Nothing a read changes is lost when it is written again.
    EXPECT_EQ(LayOutTexture(stored, ByteBuilder::kLittleEndian), WriteStream<StreamWriteTransfer>(*texture));
    EXPECT_EQ(LayOutTexture(stored, ByteBuilder::kBigEndian), WriteStream<SwappedStreamWriteTransfer>(*texture));
  }
}

TEST_F(ProceduralTextureTest, AReadTextureIsNeverGeneratedAndFormatOutsideZeroOrOneActsAsZero)
{
  struct Case
  {
    int32_t storedFormat, format, textureFormat;
  };
  // The stored texture format is ARGB32 in every case, so the DXT5 results come from Format alone.
  // 7 and -1 are read as 0 and give DXT5 as well.
  const Case cases[] = {{0, 0, kTexFormatDXT5}, {1, 1, kTexFormatARGB32}, {7, 0, kTexFormatDXT5}, {-1, 0, kTexFormatDXT5}};
  for (const Case& c : cases)
    for (ReadForm form : {kStreamed, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << "Format " << c.storedFormat << ", form " << form);
      StoredTexture stored;
      stored.format = c.storedFormat;
      stored.parameters = {64, 32, 7, kTexFormatARGB32};
      ProceduralTexture* texture = Read(stored, form);
      EXPECT_EQ(c.format, texture->GetFormat());
      // 64 was stored, but a read leaves the width at 0, the mark of a texture without generated
      // data; the height of 32 is kept.
      EXPECT_EQ(0, texture->GetDataWidth());  // never generated
      EXPECT_EQ(32, texture->GetDataHeight());
      EXPECT_EQ(c.textureFormat, texture->GetTextureParameters().textureFormat);
    }
}

TEST_F(ProceduralTextureTest, StoredParametersOutsideTheirRangesAreRefusedBeforeAGetterAnswers)
{
  struct Case
  {
    const char* what;
    TextureParameters parameters;
    bool refused;
  };
  // Each refused row breaks one rule. The size limit includes 10000, whose full chain has 14
  // levels, since 8192 is the largest power of two within it. A 4 x 4 texture has three levels, so
  // 4 is one too many.
  const Case cases[] = {
    {"largest size", {10000, 10000, 14, 5}, false},
    {"width above 10000", {10001, 4, 1, 5}, true},
    {"negative height", {4, -1, 1, 5}, true},
    {"unknown format", {4, 4, 1, 99}, true},
    {"longer chain than the size has", {4, 4, 4, 5}, true},
    {"negative mip count", {4, 4, -1, 5}, true},
  };
  for (const Case& c : cases)
    for (bool baked : {false, true})
    {
      SCOPED_TRACE(testing::Message() << c.what << (baked ? ", baked" : ""));
      // Only one of the two blocks is replaced and the other keeps its good defaults, so a message
      // can come only from the block under test.
      StoredTexture stored;
      (baked ? stored.baked : stored.parameters) = c.parameters;
      // The capture has to start before the read, because the refusal is logged during it.
      LogCapture log;
      ProceduralTexture* texture = Read(stored, kStreamed);
      const TextureParameters& read = baked ? texture->GetBakedParameters() : texture->GetTextureParameters();
      EXPECT_EQ(c.refused, !log.Take().empty());
      EXPECT_TRUE(read.IsValid());
      // A refused block comes back with zeros, not with the nearest allowed values. The width is
      // not compared, because the main parameters lose theirs in every read.
      EXPECT_EQ(c.refused ? 0 : c.parameters.height, read.height);
      EXPECT_EQ(c.refused ? 0 : c.parameters.mipLevels, read.mipLevels);
    }
}

TEST_F(ProceduralTextureTest, BakedDataIsNeverUploaded)
{
  ProceduralTexture* texture = Read(StoredTexture(), kStreamed);
  // Both the step after loading and a device reload are tried, as either could be a place to send
  // the five baked bytes.
  texture->PostLoad(kPostLoadFromFile);
  texture->ReloadToGfxDevice();
  EXPECT_TRUE(CallsNamed("UploadTexture2D").empty());
  EXPECT_EQ(0u, texture->GetFlags() & ProceduralTexture::kFlagGenerated);
}

// --- Uploads of generated data ---------------------------------------------------------

// Generated data as the kit hands it over: every level of the chain.
struct KitData
{
  // A mipmapCount of 0 stands for the full chain: the 8 x 8 data below is uploaded with four
  // levels though no count is given.
  KitData(int32_t width, int32_t height, uint8_t code, uint8_t mipmapCount = 0)
  {
    const int32_t format = code == kSubstancePixelDXT5 ? kTexFormatDXT5 : kTexFormatARGB32;
    bytes.assign(size_t(CalculateImageMipMapSize(width, height, format)), 0x3C);
    // The data holds a bare pointer into bytes, so the vector must not be resized and must live
    // until the upload is done.
    data = SubstanceTextureData{bytes.data(), uint16_t(width), uint16_t(height), code, 0, mipmapCount};
  }
  std::vector<uint8_t> bytes;
  SubstanceTextureData data;
};

TEST_F(ProceduralTextureTest, AnEqualUploadKeepsTheDeviceTextureAndAnotherReplacesIt)
{
  ProceduralTexture* texture = MakeTexture();
  // Built once and used for every step, since the texture keeps its id even when its device
  // texture is replaced.
  const std::string tex = Tex(texture->GetTextureID());
  // DXT5 8 x 8: four levels of 64, 16, 16 and 16 bytes; 16 x 8: 128, 32, then three of 16.
  const std::string upload8 = "UploadTexture2D " + tex + " 2 112 8 8 12 4 ";
  struct Step
  {
    int32_t width;
    bool deletes;
    std::string upload;
  };
  // The order matters, because each step builds on the device texture the last one left. The
  // number after the level count is 1 when a device texture is created and 0 when the present one
  // is filled again, so only the first and third steps have 1.
  const Step steps[] = {
    {8, false, upload8 + "1 0 0 0"},
    {8, false, upload8 + "0 0 0 0"},
    {16, true, "UploadTexture2D " + tex + " 2 208 16 8 12 5 1 0 0 0"},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.width);
    device.TakeCalls();
    KitData kit(step.width, 8, kSubstancePixelDXT5);
    texture->UploadSubstanceTexture(nullptr, kit.data, true);
    // The first step has nothing to delete and the second reuses what is there; only the change to
    // width 16 deletes.
    EXPECT_EQ(step.deletes, !CallsNamed("DeleteTexture").empty());
    EXPECT_EQ(std::vector<std::string>{step.upload}, CallsNamed("UploadTexture2D"));
    EXPECT_EQ((TextureParameters{step.width, 8, step.width == 8 ? 4 : 5, kTexFormatDXT5}), texture->GetTextureParameters());
    EXPECT_EQ(step.width, texture->GetGLWidth());
    EXPECT_NE(0u, texture->GetFlags() & ProceduralTexture::kFlagGenerated);
  }
}

TEST_F(ProceduralTextureTest, TheKitsCodeOrTheTexturesFormatPicksTheUploadFormat)
{
  struct Case
  {
    int32_t format;
    uint8_t code;
    int32_t uploaded;
    int32_t bytes;
  };
  // 4 x 4: DXT5 three levels of 16 bytes; ARGB32 64 + 16 + 4.
  const Case cases[] = {{1, kSubstancePixelDXT5, kTexFormatDXT5, 48},
                        {0, kSubstancePixelDXT5, kTexFormatDXT5, 48},
                        {1, kSubstancePixelRGBA, kTexFormatARGB32, 84}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "Format " << c.format << ", code " << int(c.code));
    device.TakeCalls();
    ProceduralTexture* texture = MakeTexture();
    texture->SetFormat(c.format);
    texture->ResetTextureParameters();
    // Three is the full chain of 4 x 4, given outright here, so it must lead to the same level
    // count as 0 would.
    KitData kit(4, 4, c.code, 3);
    texture->UploadSubstanceTexture(nullptr, kit.data, true);
    EXPECT_EQ(std::vector<std::string>{"UploadTexture2D " + Tex(texture->GetTextureID()) + " 2 " + std::to_string(c.bytes) +
                                       " 4 4 " + std::to_string(c.uploaded) + " 3 1 0 0 0"},
              CallsNamed("UploadTexture2D"));
  }
}

TEST_F(ProceduralTextureTest, DataTheUploadWouldReadPastIsRefused)
{
  // Generated once, then a stored ARGBFloat format kept (a device texture exists):
  // RGBA data is a quarter of what a float upload reads.
  ProceduralTexture* floatTexture = MakeTexture();
  KitData first(4, 4, kSubstancePixelDXT5);
  // This upload creates the device texture; the read that follows then changes the parameters
  // around it.
  floatTexture->UploadSubstanceTexture(nullptr, first.data, true);
  StoredTexture stored;
  // The chain has 16 + 4 + 1 = 21 pixels. At 16 bytes each a float upload reads 336 bytes, while
  // RGBA data supplies 84.
  stored.parameters = {4, 4, 3, kTexFormatARGBFloat};
  Read(stored, kStreamed, floatTexture);

  struct Case
  {
    const char* what;
    ProceduralTexture* texture;
    KitData kit;
  };
  // An 8 x 8 texture has four levels, so a count of 5 runs past its chain. The three rows after
  // the first use new textures, so no earlier upload affects them.
  Case cases[] = {
    {"float upload of RGBA data", floatTexture, KitData(4, 4, kSubstancePixelRGBA)},
    {"more levels than the size has", MakeTexture(), KitData(8, 8, kSubstancePixelDXT5, 5)},
    {"a code the kit never generates", MakeTexture(), KitData(8, 8, kSubstancePixelDXT1)},
    {"zero width", MakeTexture(), KitData(0, 8, kSubstancePixelDXT5)},
  };
  // Taken by reference, since the data in a copied KitData would still point into the bytes of the
  // original.
  for (Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    device.TakeCalls();
    LogCapture log;
    c.texture->UploadSubstanceTexture(nullptr, c.kit.data, true);
    EXPECT_TRUE(CallsNamed("UploadTexture2D").empty());
    // Exactly one message for each refusal, so a refused upload is neither silent nor reported
    // twice.
    EXPECT_EQ(1u, log.Take().size());
  }
}

TEST_F(ProceduralTextureTest, DataThatCannotGoBackToItsContextIsReported)
{
  ProceduralTexture* texture = MakeTexture();
  KitData kit(4, 4, kSubstancePixelDXT5);
  LogCapture log;
  // With no context and false as the last argument the data cannot be handed back. That is only
  // reported: the upload itself still takes place, once.
  texture->UploadSubstanceTexture(nullptr, kit.data, false);
  EXPECT_EQ(std::vector<std::string>{"Failed to release substance texture data"}, log.Take());
  EXPECT_EQ(1u, CallsNamed("UploadTexture2D").size());
}

TEST_F(ProceduralTextureTest, ACloneTakesItsSourcesPlaceInTheMaterialAtItsFirstUpload)
{
  ProceduralMaterial* material = MakeMaterial();
  ProceduralTexture* source = MakeTexture();
  source->SetMaterial(material);
  source->SetSubstanceTextureUID(kUID);
  source->SetFormat(1);
  source->SetUsageMode(2);
  const FastPropertyName mainTex("_MainTex");
  // The source is put in both the saved properties and the live ones, because the clone has to
  // replace it in the live sheet as well as in what GetTexture returns.
  material->GetSavedProperties().m_TexEnvs[mainTex].m_Texture = source;
  material->SetTexture(mainTex, source);

  ProceduralTexture* clone = Keep(source->Clone(material));
  ASSERT_NE(nullptr, clone);
  EXPECT_EQ(material, clone->GetMaterial());
  EXPECT_EQ(kUID, clone->GetSubstanceTextureUID());
  EXPECT_EQ(1, clone->GetFormat());
  EXPECT_EQ(2, clone->GetUsageMode());
  // Compared as a whole, so the clone must start with this flag and no other, in particular not
  // the generated one.
  EXPECT_EQ(ProceduralTexture::kFlagClone, clone->GetFlags());
  EXPECT_EQ(source->GetTextureID(), clone->GetSourceTextureID());
  EXPECT_EQ(0, clone->GetDataWidth());
  EXPECT_EQ(kTexFormatARGB32, clone->GetTextureParameters().textureFormat);
  // Cloning alone leaves the material as it was; until the clone has data of its own, the source
  // stays in use.
  EXPECT_EQ(source, material->GetTexture(mainTex));

  KitData kit(4, 4, kSubstancePixelRGBA);
  clone->UploadSubstanceTexture(nullptr, kit.data, true);
  EXPECT_EQ(clone, material->GetTexture(mainTex));
  EXPECT_EQ(clone->GetTextureID(), material->GetProperties().FindTexEnv(mainTex)->GetTextureID());
  // Once the clone has taken the place, the flag is gone, so it counts as an ordinary texture from
  // then on.
  EXPECT_EQ(0u, clone->GetFlags() & ProceduralTexture::kFlagClone);
}
}  // namespace
