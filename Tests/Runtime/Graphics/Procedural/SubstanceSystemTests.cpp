// The procedural texture system: linking on the worker step, generation,
// upload on the main thread, queued values, and waits that give up.

#include <gtest/gtest.h>
#include <cstring>
#include <thread>
#include "Tests/Runtime/Graphics/Procedural/SubstanceSystemFixture.h"
#include "Runtime/Threads/Mutex.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
// With no worker thread, the stages can be checked between calls. A result takes one more Frame to
// reach the device, because the upload half of a frame precedes its generation half: the second
// call generates and the third uploads.
TEST_F(SubstanceSystemTest, LinksGeneratesAndUploadsBothTexturesThenOnlyWhatAnInputAlters)
{
  ProceduralMaterial* material = MakeGeneratedMaterial();
  Frame();  // the link queue is noted
  EXPECT_EQ(nullptr, material->GetEngineHandle());
  Frame();  // unchanged since: linked and generated
  ASSERT_NE(nullptr, material->GetEngineHandle());
  Frame();  // uploaded
  ProceduralTexture* raw = TextureOf(material, 0);
  ProceduralTexture* compressed = TextureOf(material, 1);
  EXPECT_EQ(4, raw->GetTextureParameters().width);
  EXPECT_EQ(kTexFormatARGB32, raw->GetTextureParameters().textureFormat);
  EXPECT_EQ(4, compressed->GetTextureParameters().width);
  EXPECT_EQ(kTexFormatDXT5, compressed->GetTextureParameters().textureFormat);
  EXPECT_FALSE(device.GetUploadedBytes(raw->GetTextureID()).empty());
  EXPECT_FALSE(device.GetUploadedBytes(compressed->GetTextureID()).empty());
  EXPECT_TRUE(m_System->IsIdle());

  // Raw (ARGB32) takes alpha from the first channel source: the grey noise's
  // opaque alpha comes first in each pixel. The DXT5 texture's alpha comes
  // from its sibling's noise, not its own opaque gradient: its first block's
  // alpha end points are not both opaque.
  const std::vector<uint8_t>& rawBytes = device.GetUploadedBytes(raw->GetTextureID());
  // Sixteen pixels of four bytes make the 64 bytes that the loop below indexes.
  ASSERT_GE(rawBytes.size(), 64u);
  bool grey = false;
  for (size_t pixel = 0; pixel < 16; ++pixel)
  {
    EXPECT_EQ(255, rawBytes[pixel * 4]) << pixel;
    grey = grey || rawBytes[pixel * 4 + 1] != 255;
  }
  EXPECT_TRUE(grey);
  const std::vector<uint8_t>& dxtBytes = device.GetUploadedBytes(compressed->GetTextureID());
  // One DXT5 block is 16 bytes, and its first two are the alpha end points read below.
  ASSERT_GE(dxtBytes.size(), 16u);
  EXPECT_FALSE(dxtBytes[0] == 255 && dxtBytes[1] == 255);

  // "tint" alters only output 11: the raw texture is left as it was.
  const std::vector<uint8_t> rawBefore = device.GetUploadedBytes(raw->GetTextureID());
  const std::vector<uint8_t> compressedBefore = device.GetUploadedBytes(compressed->GetTextureID());
  const size_t uploads = device.CountCalls("UploadTexture2D");
  material->SetProceduralFloat("tint", 1.0f);
  material->RebuildTextures();
  // The worker step comes first here, the reverse of Frame, so the Update right after it can
  // upload the result at once.
  m_System->ThreadUpdate();
  m_System->Update(false);
  // One more upload for a material with two textures: the compressed one, which shows output 11.
  EXPECT_EQ(uploads + 1, device.CountCalls("UploadTexture2D"));
  EXPECT_EQ(rawBefore, device.GetUploadedBytes(raw->GetTextureID()));
  EXPECT_NE(compressedBefore, device.GetUploadedBytes(compressed->GetTextureID()));
  EXPECT_FLOAT_EQ(1.0f, material->GetProceduralFloat("tint"));

  // Nothing changed: nothing queued, nothing run, nothing uploaded.
  material->RebuildTextures();
  m_System->ThreadUpdate();
  m_System->Update(false);
  EXPECT_EQ(uploads + 1, device.CountCalls("UploadTexture2D"));
  EXPECT_TRUE(m_System->IsIdle());
}

TEST_F(SubstanceSystemTest, IdentifiersOfZeroAreLearntFromThePackageBeforeTheFirstLink)
{
  ProceduralMaterial* material = MakeGeneratedMaterial(true);
  Frame();
  Frame();
  ASSERT_NE(nullptr, material->GetEngineHandle());
  const std::vector<SubstanceInput>& inputs = material->GetInputs();
  EXPECT_EQ(1u, inputs[0].internalIdentifier);
  EXPECT_EQ(2u, inputs[1].internalIdentifier);
  EXPECT_EQ(3u, inputs[2].internalIdentifier);
  // Identifiers count from one in this package while indices count from zero, so the third input
  // has identifier 3 and index 2.
  EXPECT_EQ(2u, inputs[2].internalIndex);
}

TEST_F(SubstanceSystemTest, TwoSettersOnAQueuedMaterialKeepTheLaterValueOfEachInput)
{
  ProceduralMaterial* material = MakeGeneratedMaterial();
  Frame();
  Frame();
  Frame();
  material->RebuildTextures();  // queued: the worker has not taken it
  material->SetProceduralFloat("tint", 0.25f);
  material->SetProceduralFloat("tint", 0.75f);
  material->SetProceduralEnum("tint", 0);  // no items: nothing
  // The setters leave their values waiting while the material is queued, so the old 0.5 is still
  // reported. The worker step then applies them, and 0.75 wins over 0.25 because it was set last.
  EXPECT_FLOAT_EQ(0.5f, material->GetProceduralFloat("tint"));
  m_System->ThreadUpdate();
  EXPECT_FLOAT_EQ(0.75f, material->GetProceduralFloat("tint"));
}

TEST_F(SubstanceSystemTest, AValueSetWithoutARebuildThatFrameIsDroppedAtTheNextUpdate)
{
  ProceduralMaterial* material = MakeGeneratedMaterial();
  Frame();
  Frame();
  Frame();
  material->SetProceduralFloat("tint", 0.9f);
  // A waiting value is enough to keep the system from being idle, even with no generation queued.
  EXPECT_FALSE(m_System->IsIdle());
  m_System->Update(false);
  EXPECT_TRUE(m_System->IsIdle());
  // The rebuild comes after the Update that dropped 0.9, so it finds no waiting value and the
  // input stays at 0.5.
  material->RebuildTextures();
  m_System->ThreadUpdate();
  EXPECT_FLOAT_EQ(0.5f, material->GetProceduralFloat("tint"));
}

// Forty-one is one job more than a single Update uploads. The first Update therefore serves
// materials 0 to 39, and material 40 has to wait for the second.
TEST_F(SubstanceSystemTest, FortyOneFinishedJobsUploadOverTwoFramesOldestFirst)
{
  std::vector<ProceduralMaterial*> materials;
  for (int i = 0; i < 41; ++i)
    materials.push_back(MakeGeneratedMaterial());
  gSubstanceTestClock = 100.0;
  m_System->Update(false);
  m_System->ThreadUpdate();  // notes the queue
  m_System->Update(false);
  m_System->ThreadUpdate();  // links all 41 into one package, generates the first
  // The step above already generated material 0, and each further step generates one more, so
  // forty steps finish the rest.
  for (int i = 1; i < 41; ++i)
    m_System->ThreadUpdate();
  m_System->Update(false);
  EXPECT_EQ(4, TextureOf(materials[39], 0)->GetTextureParameters().width);
  // A width of 0 shows that the last texture has not been uploaded yet, although its generation is
  // done.
  EXPECT_EQ(0, TextureOf(materials[40], 0)->GetTextureParameters().width);
  EXPECT_FALSE(m_System->IsIdle());
  m_System->Update(false);
  EXPECT_EQ(4, TextureOf(materials[40], 0)->GetTextureParameters().width);
  EXPECT_TRUE(m_System->IsIdle());
}

TEST_F(SubstanceSystemTest, AMaterialThatNeverLinksIsGivenUpByTheWait)
{
  TestWatchdog watchdog;
  // The system is replaced before the material is made, because MakeGeneratedMaterial registers
  // with whatever m_System points to at that moment.
  StopSystem();
  StartSystem(true);
  ProceduralMaterial* material = MakeGeneratedMaterial();
  const uint8_t junk[8] = {};
  m_Archive->GetPackageData().assign(junk, junk + 8);  // not a package
  gSubstanceTestClock = 100.0;
  LogCapture log;
  SubstanceProgress progress;
  std::atomic<float> value{0.0f};
  progress.value = &value;
  // The test clock stands still at 100 from here on, so the wait has to end without it advancing.
  // Giving up still counts as finishing: progress reaches 1, the system is idle and the failure is
  // logged once.
  m_System->WaitForAll(&progress);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Substance failed to integrate"));
  EXPECT_EQ(nullptr, material->GetEngineHandle());
  EXPECT_FLOAT_EQ(1.0f, value.load());
  EXPECT_TRUE(m_System->IsIdle());
}

TEST_F(SubstanceSystemTest, TheWaitReturnsOnceQueuedGenerationIsUploaded)
{
  TestWatchdog watchdog;
  StopSystem();
  StartSystem(true);
  ProceduralMaterial* material = MakeGeneratedMaterial();
  gSubstanceTestClock = 100.0;
  // Nothing in this test calls Update, so WaitForAll itself has to carry out the main-thread
  // uploads while the worker generates.
  m_System->WaitForAll(nullptr);
  EXPECT_EQ(4, TextureOf(material, 1)->GetTextureParameters().width);
}

// The run observer holds the worker inside a generation until released.
struct HeldRun
{
  // These flags pass between the worker and the test thread, hence the atomics: the observer sets
  // started and ended, the test sets release. As release stays true once set, later runs go
  // straight through.
  std::atomic<bool> started{false};
  std::atomic<bool> release{false};
  std::atomic<bool> ended{false};
  static void Observe(SubstanceHandle*, double, void* user)
  {
    HeldRun* held = static_cast<HeldRun*>(user);
    held->started = true;
    while (!held->release)
      std::this_thread::yield();
    held->ended = true;
  }
};

TEST_F(SubstanceSystemTest, DestroyingAMaterialWhileASiblingOfItsPackageGeneratesWaitsForThatGeneration)
{
  TestWatchdog watchdog;
  StopSystem();
  StartSystem(true);
  ProceduralMaterial* first = MakeGeneratedMaterial();
  ProceduralMaterial* second = MakeGeneratedMaterial();
  gSubstanceTestClock = 100.0;
  m_System->WaitForAll(nullptr);
  // Both materials come from the same archive and share one engine handle, which is why removing
  // one concerns a run started for the other.
  ASSERT_EQ(first->GetEngineHandle(), second->GetEngineHandle());

  HeldRun held;
  substanceKitSetRunObserver(m_System->GetContext(), &HeldRun::Observe, &held);
  // A rebuild with nothing changed queues no work, so the texture's parameters are reset first.
  // Without that the loop below could spin for ever waiting for a run.
  TextureOf(first, 0)->ResetTextureParameters();
  first->RebuildTextures();
  while (!held.started)
    std::this_thread::yield();
  // A plain bool is enough, because join orders the thread's write before the check below.
  bool endedBeforeReturn = false;
  // RemoveMaterial blocks while the generation is held, so it runs on a thread of its own and
  // leaves this one free to set release.
  std::thread destroyer([&] {
    m_System->RemoveMaterial(second);
    // The observer sets ended just before it lets the run go on, so false here would mean that
    // RemoveMaterial returned while the run was still held.
    endedBeforeReturn = held.ended.load();
  });
  held.release = true;
  destroyer.join();
  EXPECT_TRUE(endedBeforeReturn);
  // The observer is taken off before held, which lives on this stack frame, goes out of scope.
  substanceKitSetRunObserver(m_System->GetContext(), nullptr, nullptr);
  m_System->WaitForAll(nullptr);
}
}  // namespace

namespace
{
// A package whose output 12 shows image input 4 ("picture") at 4 x 4.
std::vector<uint8_t> PicturePackage()
{
  using namespace ProceduralKit;
  Package package;
  PackageInput size;
  size.identifier = 1;
  size.type = 8;
  size.name = "$outputsize";
  // The size is given as powers of two: 2 and 2 make 4 x 4 pixels.
  size.value[0] = 2;
  size.value[1] = 2;
  PackageInput picture;
  picture.identifier = 4;
  picture.type = kSubstanceInputImage;
  picture.name = "picture";
  package.inputs = {size, picture};
  PackageOutput shown;
  shown.identifier = 12;
  shown.reads = {1, 4};
  Node image;
  image.op = kNodeImage;
  // The node picks the picture by position, not by its identifier 4: it is second, at position 1,
  // both in the package's inputs and in what the output reads.
  image.selector = 1;
  shown.nodes = {image};
  package.outputs = {shown};
  return WritePackage(package);
}

TEST_F(SubstanceSystemTest, AnInputTextureEditedAndDestroyedDuringGenerationIsReadAsItWasWhenQueued)
{
  TestWatchdog watchdog;
  StopSystem();
  StartSystem(true);
  // Three different colour bytes make a swapped channel show up in the final comparison.
  const ColorRGBA32 queued(10, 200, 30, 255);
  Texture2D* input =
    static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  ASSERT_TRUE(input->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
  for (int32_t i = 0; i < 16; ++i)
    std::memcpy(input->GetRawImageData() + i * 4, &queued, 4);

  SubstanceArchive* archive = MakeObject<SubstanceArchive>();
  const std::vector<uint8_t> bytes = PicturePackage();
  archive->GetPackageData().assign(bytes.data(), bytes.data() + bytes.size());
  ProceduralMaterial* material = MakeMaterial();
  material->SetSubstancePackage(PPtr<SubstanceArchive>(archive));
  // Index 1, identifier 4 and output 12 have to agree with PicturePackage, where the picture is
  // the second input and output 12 reads it.
  SubstanceInput picture = Input("picture", kSubstanceInputImage, 1, 4, {12}, 0.0f);
  picture.type = SubstanceInput::kTypeTexture;
  picture.value.texture = PPtr<Texture2D>(input);
  material->GetInputs() = {Input("$outputsize", 8, 0, 1, {12}, 2.0f, 2.0f), picture};
  ProceduralTexture* shown = MakeTexture();
  // The output identifier sits in the upper 32 bits of the UID, so output 12 is 12 << 32.
  shown->SetSubstanceTextureUID(uint64_t(12) << 32);
  shown->SetFormat(ProceduralTexture::kFormatRaw);
  shown->SetType(1);
  shown->ResetTextureParameters();
  shown->SetMaterial(material);
  material->GetTextures().push_back(PPtr<ProceduralTexture>(shown));

  HeldRun held;
  // The observer is set before the material is queued, so the very first generation is held.
  substanceKitSetRunObserver(m_System->GetContext(), &HeldRun::Observe, &held);
  LogCapture log;
  m_System->RegisterMaterial(material);
  m_System->QueueLoading(material);
  gSubstanceTestClock = 100.0;
  // Linking takes several exchanges between this thread and the worker, so Update is repeated
  // until a run begins instead of a fixed number of times. After the loop the worker is parked in
  // the observer, and the edits below are sure to fall within the run.
  while (!held.started)
  {
    m_System->Update(false);  // resolves the references and copies the picture
    std::this_thread::yield();
  }
  // What a script does meanwhile: paints the texture, applies it, destroys it.
  input->SetPixel(0, 1, 1, ColorRGBAf(1, 0, 0, 1));
  input->UpdateImageData();
  DestroyObjectById(input->GetInstanceID());
  // Release comes after the texture has been destroyed, so the rest of the generation has to
  // manage without its source object.
  held.release = true;
  m_System->WaitForAll(nullptr);
  substanceKitSetRunObserver(m_System->GetContext(), nullptr, nullptr);

  EXPECT_TRUE(log.Take().empty());
  // The slots are shared with the system, so the image is read under the lock that guards the
  // inputs.
  Mutex::AutoLock lock(GetProceduralInputLock());
  const Image* handed = material->GetImageSlots()[0].image.get();
  ASSERT_NE(nullptr, handed);
  ASSERT_EQ(4, handed->GetWidth());
  // All sixteen pixels are compared, so the one painted red must also still hold 10, 200, 30, 255.
  for (int32_t i = 0; i < 16; ++i)
    EXPECT_EQ(0, std::memcmp(handed->GetImageData() + i * 4, &queued, 4)) << "pixel " << i;
}
}  // namespace
