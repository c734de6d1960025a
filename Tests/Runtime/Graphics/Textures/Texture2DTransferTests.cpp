/*
 * Checks how a 2D texture is written to and read from its stored form, first as hand-made bytes
 * and then through the persistent manager. StoredTexture holds editable fields, LayOut turns them
 * into bytes, and ReadInto feeds those bytes to a texture in one of four read forms, so a test can
 * change a field and look at the result. The StoredTextures fixture instead writes real textures
 * to a file, deletes them and loads them back by id. Uploads are judged from the calls the device
 * recorded, which have to be emptied with TakeCalls before the step being measured.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Graphics/Textures/TextureTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// The stored fields of a texture, as the tests lay them out by hand.
struct StoredTexture
{
  // The defaults agree with each other: 2 × 2 pixels of 3 bytes make an imageSize of 12, and one
  // such image makes a blobLength of 12. A test that edits one of them must edit the others too,
  // unless the mismatch is what it wants.
  int32_t width = 2, height = 2, imageSize = 12, format = kTexFormatRGB24;
  uint8_t mipMap = 0, readable = 1, readAllowed = 1;
  int32_t imageCount = 1, dimension = 2;
  int32_t filter = 1, aniso = 1;
  float mipBias = 0.0f;
  int32_t wrap = 0, lightmapFormat = 0, colorSpace = 0;
  // Kept apart from blob.size() so that a test can store a length that disagrees with the bytes
  // behind it.
  int32_t blobLength = 12;
  std::vector<uint8_t> blob = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
};

// Field order, padding and blob from the stored layout: name "tex" (length,
// three bytes, one pad), four ints, three bools and a pad, two ints, the
// sampling record (int, int, float, int), two ints, then the blob's length,
// its bytes and padding to 4.
std::vector<uint8_t> LayOut(const StoredTexture& s, ByteBuilder::Order order = ByteBuilder::kLittleEndian)
{
  ByteBuilder b(order);
  b.I32(3).Bytes("tex", 3).AlignTo(4);
  b.I32(s.width).I32(s.height).I32(s.imageSize).I32(s.format);
  b.U8(s.mipMap).U8(s.readable).U8(s.readAllowed).AlignTo(4);
  b.I32(s.imageCount).I32(s.dimension);
  b.I32(s.filter).I32(s.aniso).F32(s.mipBias).I32(s.wrap);
  b.I32(s.lightmapFormat).I32(s.colorSpace);
  b.I32(s.blobLength).Bytes(s.blob).AlignTo(4);
  return b.Data();
}

void ReadInto(Texture2D& texture, const StoredTexture& stored, ReadForm form)
{
  // The byte order applies to the numbers, while the blob goes in as plain bytes either way. In a
  // swapped form it is therefore the reader that has to swap wide texels.
  const std::vector<uint8_t> bytes = LayOut(stored, IsSwappedForm(form) ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian);
  // The tree is generated from the texture being read, so it describes the same fields that LayOut
  // writes.
  ReadStoredBytes(bytes, texture, form, GenerateTree(texture));
}

typedef TextureTest Texture2DTransferTest;

// Holds the writer against LayOut and the type tree against a table. Reordering a field, or
// changing its padding or flags, fails here.
TEST_F(Texture2DTransferTest, TheStoredLayoutMatchesTheHandComputedBytes)
{
  Texture2D* texture = Make();
  texture->SetName("tex");
  ASSERT_TRUE(texture->InitTexture(2, 2, kTexFormatRGB24, 0, 1));
  const StoredTexture stored;
  std::memcpy(texture->GetRawImageData(), stored.blob.data(), 12);
  const std::vector<uint8_t> expected = LayOut(stored);
  // Name 8, four ints 16, bools with their pad 4, two ints 8, sampling record 16, two ints 8, blob
  // length 4 and blob 12 add up to 76.
  EXPECT_EQ(76u, expected.size());
  EXPECT_EQ(expected, WriteStream<StreamWriteTransfer>(*texture));

  struct Node
  {
    const char* name;
    const char* type;
    TransferMetaFlags meta;
  };
  const Node nodes[] = {
    {"m_Name", "string", 1},         {"m_Width", "int", 16},           {"m_Height", "int", 16},
    {"m_CompleteImageSize", "int", 16}, {"m_TextureFormat", "int", 1}, {"m_MipMap", "bool", 16},
    {"m_IsReadable", "bool", 0},     {"m_ReadAllowed", "bool", 16},    {"m_ImageCount", "int", 16},
    {"m_TextureDimension", "int", 1}, {"m_TextureSettings", "GLTextureSettings", 0},
    {"m_LightmapFormat", "int", 0},  {"m_ColorSpace", "int", 0},       {"image data", "TypelessData", 0},
  };
  const TypeTree tree = GenerateTree(*texture);
  // Must stop the test on a mismatch, because the loop below advances through the children without
  // checking for the end.
  ASSERT_EQ(std::size(nodes), tree.children.size());
  auto child = tree.children.begin();
  // Alignment flags are masked out of the comparison, since the byte comparison above already
  // covers the padding.
  const TransferMetaFlags kPaddingMarks = kMetaAlignAfter | kMetaChildAligned;
  for (const Node& node : nodes)
  {
    SCOPED_TRACE(node.name);
    EXPECT_EQ(node.name, std::string(child->fieldName.c_str()));
    EXPECT_EQ(node.type, std::string(child->typeName.c_str()));
    EXPECT_EQ(node.meta, child->metaFlags & ~kPaddingMarks);
    ++child;
  }
  // Index 10 is m_TextureSettings in the table above, so inserting a field before it means
  // changing this number.
  const TypeTree& settings = *std::next(tree.children.begin(), 10);
  const char* const settingNames[] = {"m_FilterMode", "m_Aniso", "m_MipBias", "m_WrapMode"};
  ASSERT_EQ(4u, settings.children.size());
  auto setting = settings.children.begin();
  for (const char* name : settingNames)
    EXPECT_EQ(name, std::string((setting++)->fieldName.c_str()));
  const TypeTree& blob = tree.children.back();
  // The last of the two children is the element node, which the checks below rely on.
  ASSERT_EQ(2u, blob.children.size());
  EXPECT_EQ("UInt8", std::string(blob.children.back().typeName.c_str()));
  // The blob's flag sits on its element node, as the type-tree visitor stores a typeless blob's.
  EXPECT_EQ(kMetaPlainData, blob.children.back().metaFlags & ~kPaddingMarks);
}

TEST_F(Texture2DTransferTest, TheFixtureReadsInEveryForm)
{
  const StoredTexture stored;
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(FormName(form));
    Texture2D* texture = Make();
    ReadInto(*texture, stored, form);
    EXPECT_STREQ("tex", texture->GetName());
    EXPECT_EQ(2, texture->GetDataWidth());
    EXPECT_EQ(2, texture->GetDataHeight());
    EXPECT_EQ(kTexFormatRGB24, texture->GetTextureFormat());
    EXPECT_EQ(12, texture->GetCompleteImageSize());
    EXPECT_EQ(1, texture->GetImageCount());
    EXPECT_TRUE(texture->IsReadable());
    EXPECT_EQ(kTexDim2D, texture->GetDimension());
    // Not among the stored fields: the read has to derive it from the width, here 1 / 2.
    EXPECT_EQ(0.5f, texture->GetTexelSizeX());
    ASSERT_NE(nullptr, texture->GetRawImageData());
    EXPECT_EQ(0, std::memcmp(stored.blob.data(), texture->GetRawImageData(), 12));  // RGB24 bytes are never swapped
  }
}

TEST_F(Texture2DTransferTest, SwappedFilesSwapSixteenAndThirtyTwoBitTexelsInPlace)
{
  struct Case
  {
    int32_t format, width;
    std::vector<uint8_t> stored, native, nativeSwapped;
  };
  // Swapping goes by the texel's unit, not by its size: 16-bit formats swap in pairs and float
  // channels in fours, while RGBA32 is four separate bytes and stays as stored.
  const Case cases[] = {
    {kTexFormatRGB565, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, {2, 1, 4, 3}},
    {kTexFormatARGB4444, 2, {1, 2, 3, 4}, {1, 2, 3, 4}, {2, 1, 4, 3}},
    {kTexFormatARGBFloat, 1, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     {4, 3, 2, 1, 8, 7, 6, 5, 12, 11, 10, 9, 16, 15, 14, 13}},
    {kTexFormatRGBA32, 1, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases)
  {
    StoredTexture stored;
    stored.format = c.format;
    stored.width = c.width;
    stored.height = 1;
    // Both sizes follow the stored bytes, 4 or 16 here, because a disagreement would get the image
    // refused.
    stored.imageSize = stored.blobLength = int32_t(c.stored.size());
    stored.blob = c.stored;
    for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << "format " << c.format << ", " << FormName(form));
      Texture2D* texture = Make();
      ReadInto(*texture, stored, form);
      ASSERT_NE(nullptr, texture->GetRawImageData());
      const std::vector<uint8_t>& expected = form == kStreamed || form == kSafe ? c.native : c.nativeSwapped;
      EXPECT_EQ(0, std::memcmp(expected.data(), texture->GetRawImageData(), expected.size()));
    }
  }
}

// A refused read must leave size, format and pixels as they were, and log exactly one message.
TEST_F(Texture2DTransferTest, BadStoredImagesAreRefusedAndTheOldStateKept)
{
  struct Case
  {
    const char* what;
    std::function<void(StoredTexture&)> edit;
  };
  // Some edits need their numbers. With a size of 16 the blob no longer equals 1 × 12. Four images
  // of 2^30 bytes make 2^32, which wraps to 0 in 32 bits. An image size of 4 agrees with its blob
  // but not with the 12 bytes that 2 × 2 RGB24 needs. Mip maps add a 1 × 1 level of 3 bytes, so 15
  // are needed and 12 are there.
  const Case cases[] = {
    {"short blob", [](StoredTexture& s) { s.blobLength = 8; s.blob.resize(8); }},
    {"blob longer than the data", [](StoredTexture& s) { s.blobLength = 4000; }},
    {"blob length not count x size", [](StoredTexture& s) { s.blobLength = 16; s.blob.resize(16); }},
    {"count x size above 32 bits", [](StoredTexture& s) { s.imageCount = 4; s.imageSize = 1 << 30; }},
    {"image size below the need", [](StoredTexture& s) { s.imageSize = 4; s.blobLength = 4; s.blob.resize(4); }},
    {"mip chain not covered", [](StoredTexture& s) { s.mipMap = 1; }},
    {"format 99", [](StoredTexture& s) { s.format = 99; }},
    {"format 0", [](StoredTexture& s) { s.format = 0; }},
    {"width -1", [](StoredTexture& s) { s.width = -1; }},
    {"width 10001", [](StoredTexture& s) { s.width = 10001; }},
    {"height 10001", [](StoredTexture& s) { s.height = 10001; }},
    {"negative image count", [](StoredTexture& s) { s.imageCount = -1; }},
    {"dimension 9", [](StoredTexture& s) { s.dimension = 9; }},
  };
  for (const Case& c : cases)
  {
    StoredTexture stored;
    c.edit(stored);
    for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
    {
      SCOPED_TRACE(testing::Message() << c.what << ", " << FormName(form));
      // Size and format differ from the stored 2 × 2 RGB24, so a field taken over from the refused
      // data would show.
      Texture2D* texture = MakeFilled(4, 4, kTexFormatARGB32, false);
      texture->SetName("tex");
      LogCapture log;
      ReadInto(*texture, stored, form);
      EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Texture 'tex' could not be read"));
      EXPECT_EQ(4, texture->GetDataWidth());
      EXPECT_EQ(kTexFormatARGB32, texture->GetTextureFormat());
      EXPECT_EQ(64, texture->GetCompleteImageSize());
      ASSERT_NE(nullptr, texture->GetRawImageData());
      // Offset 17 lies beyond the longest blob in the table, 16 bytes, so this value can only come
      // from the old pixels.
      EXPECT_EQ(17, texture->GetRawImageData()[17]);
      texture->PostLoad(kPostLoadFromFile);  // uploads the kept pixels, never the refused ones
      // The pattern reads 64 bytes, 4 × 4 pixels and format 5, the old ARGB32 image.
      for (const std::string& call : CallsNamed("UploadTexture2D"))
        EXPECT_NE(std::string::npos, call.find(" 64 4 4 5 ")) << call;
      device.TakeCalls();
    }
  }
}

// --- Loaded by the persistent manager -------------------------------------------------

class StoredTextures : public TextureTest
{
protected:
  // Load names the file by a relative path, so this folder has to be the current one while a test
  // runs. Being declared first, it also outlives the manager.
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};

  // Path 1: 100 × 60 ARGB32 with mip maps; 2: 64 × 64 RGB24; 3: 16 × 16,
  // not readable.
  void WriteFile()
  {
    // 100 × 60 is not a power of two, which is what gives this texture a scaled and a padded
    // version on loading.
    Texture2D* big = MakeFilled(100, 60, kTexFormatARGB32, true);
    Texture2D* square = MakeFilled(64, 64, kTexFormatRGB24, false);
    Texture2D* locked = MakeFilled(16, 16, kTexFormatARGB32, false);
    big->SetName("big");
    locked->SetName("locked");
    locked->SetIsReadable(false);
    SerializedFileWriter writer;
    writer.AddObject(1, *big);
    writer.AddObject(2, *square);
    writer.AddObject(3, *locked);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("textures.assets")));
    // The originals go away so that Load has to build new objects from the file.
    for (Texture2D* texture : textures)
      DeleteObject(texture);
    // The list still points at the deleted objects, so it is emptied before Load appends to it.
    textures.clear();
    device.TakeCalls();
  }
  // Returns null when the object is absent or not a texture, so callers assert on the result
  // before using it. A loaded texture joins the fixture's list like one made by hand.
  Texture2D* Load(int32_t localID)
  {
    Object* object = LoadObjectById(manager.LocalIdToInstanceId("textures.assets", localID));
    EXPECT_NE(nullptr, object);
    if (object == nullptr || !object->IsDerivedFrom(Texture2D::kClassID))
      return nullptr;
    textures.push_back(static_cast<Texture2D*>(object));
    return textures.back();
  }
};

TEST_F(StoredTextures, LoadingUploadsTheScaledAndPaddedChainsOrTheBufferOnce)
{
  WriteFile();
  Texture2D* big = Load(1);
  ASSERT_NE(nullptr, big);
  const std::vector<std::string> bigUploads = CallsNamed("UploadTexture2D");
  ASSERT_EQ(2u, bigUploads.size());
  // 128 × 64 down to 1 × 1 is 8 levels with 10923 pixels, or 43692 bytes at 4 bytes each.
  const std::string chain = std::to_string(CalculateImageMipMapSize(128, 64, kTexFormatARGB32));
  // The qualified call skips Texture2D's own GetTextureID and gives the scaled texture's id, which
  // is uploaded first.
  EXPECT_EQ("UploadTexture2D " + Tex(big->Texture::GetTextureID()) + " 2 " + chain + " 128 64 5 8 1 0 0 0",
            bigUploads[0]);
  EXPECT_EQ("UploadTexture2D " + Tex(big->GetUnscaledTextureID()) + " 2 " + chain + " 128 64 5 8 1 0 0 0",
            bigUploads[1]);
  // Unqualified, the call gives the padded texture. For the 64 × 64 one below both calls give the
  // same id, as there is a single upload.
  EXPECT_EQ(big->GetUnscaledTextureID(), big->GetTextureID());
  EXPECT_STREQ("big", big->GetName());

  device.TakeCalls();
  Texture2D* square = Load(2);
  ASSERT_NE(nullptr, square);
  EXPECT_EQ(1u, device.CountCalls("UploadTexture2D"));
  EXPECT_EQ(square->Texture::GetTextureID(), square->GetTextureID());

  Texture2D* locked = Load(3);
  ASSERT_NE(nullptr, locked);
  // Without read access the pixels are released after the upload, and the reported image size
  // drops to 0 with them.
  EXPECT_TRUE(locked->IsUploaded());
  EXPECT_EQ(nullptr, locked->GetRawImageData());
  EXPECT_EQ(0, locked->GetCompleteImageSize());
}

TEST_F(StoredTextures, ReloadingReadsDroppedPixelsFromTheFileAndKeepsChangedSettings)
{
  WriteFile();
  Texture2D* locked = Load(3);
  Texture2D* square = Load(2);
  ASSERT_NE(nullptr, locked);
  ASSERT_NE(nullptr, square);
  // The file holds another filter mode, so a reload that took the settings from it as well would
  // undo this change.
  locked->SetFilterMode(TextureSettings::kFilterPoint);
  device.TakeCalls();

  Texture::ReloadAll();
  const std::vector<std::string> uploads = CallsNamed("UploadTexture2D");
  ASSERT_EQ(2u, uploads.size());
  for (const std::string& upload : uploads)
    EXPECT_NE(std::string::npos, upload.find(" 1 0 0 0")) << upload;  // each a fresh device texture
  // The pixels were no longer in memory, so these 1024 bytes must have been read from the file
  // again.
  EXPECT_EQ(size_t(16 * 16 * 4), device.GetUploadedBytes(locked->GetTextureID()).size());
  EXPECT_EQ(TextureSettings::kFilterPoint, locked->GetSettings().m_FilterMode);
  const std::vector<std::string> params = CallsNamed("SetTextureParams");
  const std::string pointFiltered = "SetTextureParams " + Tex(locked->GetTextureID()) + " 2 0 0 1 false 0";
  EXPECT_NE(params.end(), std::find(params.begin(), params.end(), pointFiltered));
  EXPECT_EQ(nullptr, locked->GetRawImageData());

  // Pixels dropped by a script's request have no file to come back from.
  locked->MakeUnreloadable();
  device.TakeCalls();
  Texture::ReloadAll();
  // The one upload left is the square texture's, which still has its pixels.
  EXPECT_EQ(1u, device.CountCalls("UploadTexture2D"));
}
}
