// What downloads give the texture and audio bindings, on the loopback
// server: a texture from a request that no cross-domain policy allows ends
// scripts' screen reads, and an Ogg Vorbis download becomes a clip.
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Export/TextureBindings.h"
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/LoopbackHttpServer.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// A loopback download that answers as a request without a cross-domain
// policy would (policy 0); everything else is the real request's.
class PolicyZeroRequest final : public WWW
{
public:
  // Takes over the caller's reference to the inner request and gives it back in the destructor, so
  // the caller must not release it.
  explicit PolicyZeroRequest(WWW* inner) : WWW(false, 0), m_Inner(inner) {}

  void Retain() override { m_References.fetch_add(1); }
  void Release() override
  {
    // fetch_sub returns the count before the subtraction, so 1 means that this was the last
    // reference. The destructor is private, which leaves Release as the way to end the object.
    if (m_References.fetch_sub(1) == 1)
      delete this;
  }
  const uint8_t* GetData() override { return m_Inner->GetData(); }
  const uint8_t* GetPartialData() const override { return m_Inner->GetPartialData(); }
  size_t GetSize() override { return m_Inner->GetSize(); }
  size_t GetPartialSize() const override { return m_Inner->GetPartialSize(); }
  double GetETA() const override { return m_Inner->GetETA(); }
  // The lock is forwarded to the same object that GetPartialData and GetPartialSize read from;
  // locking the outer request alone would not protect the inner one's buffer.
  void LockPartialData() override { m_Inner->LockPartialData(); }
  void UnlockPartialData() override { m_Inner->UnlockPartialData(); }
  void Cancel() override { m_Inner->Cancel(); }
  bool IsDone() const override { return m_Inner->IsDone(); }
  float GetProgress() const override { return m_Inner->GetProgress(); }
  float GetUploadProgress() const override { return m_Inner->GetUploadProgress(); }
  LabeledString GetError() override { return m_Inner->GetError(); }
  const char* GetUrl() const override { return m_Inner->GetUrl(); }
  LabeledString GetResponseHeaders() override { return m_Inner->GetResponseHeaders(); }
  bool HasDownloadedOrMayBlock() override { return m_Inner->HasDownloadedOrMayBlock(); }
  void BlockUntilDone() override { m_Inner->BlockUntilDone(); }
  int32_t GetSecurityPolicy() const override { return 0; }
  int32_t GetType() const override { return m_Inner->GetType(); }

private:
  ~PolicyZeroRequest() override { m_Inner->Release(); }

  WWW* m_Inner;
  // Starts at 1 for the creator, whose reference then passes to the script's wrapper.
  std::atomic<int32_t> m_References{1};
};

class TextureDownloadScripts : public LoopbackCacheTest
{
protected:
  void SetUp() override
  {
    LoopbackCacheTest::SetUp();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(server != nullptr && server->Started());
    ASSERT_TRUE(StartScriptingRuntime());
    std::string log;
    // The assemblies have to be loaded before the fixture class can be looked up in Game.dll. On
    // failure the collected log is printed with the assertion.
    ASSERT_EQ(0, ReloadEngineAndGame(m_Folder, *m_Manager, true, &log)) << log;
    m_Fixtures = m_Manager->GetMonoClassInAssembly("TextureFixtures", "BrimoTests", "Game.dll");
    ASSERT_NE(nullptr, m_Fixtures);
  }
  // The permission belongs to the process and not to a test. Without this, a test that ended
  // screen reads would leave them refused for the tests after it.
  void TearDown() override { SetScreenReadAllowed(true); }

  // A script's WWW over the request, which it takes over; the download done.
  MonoObject* ScriptRequest(WWW* request)
  {
    // The guard bounds the polling loop below, which has no time limit of its own.
    HangGuard guard("the loopback download", 30.0);
    while (!request->IsDone())
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    MonoClass* wwwClass = m_Manager->GetCommonClasses().www;
    // mono_object_new allocates without running a constructor, so no second download is started;
    // the wrapper gets its native request from the next call.
    MonoObject* wrapper = mono_object_new(mono_domain_get(), wwwClass);
    SetWrapperNativePtr(wrapper, request);
    return wrapper;
  }
  static WWW* Download(const std::string& url)
  {
    return WWW::Create(url, nullptr, -1, WWWHeaders(), false, 0);
  }

  ManagedDataFolder m_Folder;
  ScopedMonoManager m_Manager;
  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(TextureDownloadScripts, ATextureFromARequestWithoutPolicyEndsScreenReads)
{
  RecordingGfxDevice device;
  // The device lives on this test's stack, so it has to be taken out again before the test
  // returns.
  SetGfxDevice(&device);
  uint8_t pixels[2 * 2 * 4] = {};
  std::vector<uint8_t> png;
  // Four RGBA pixels, all zero, with rows of 2 * 4 = 8 bytes. The content does not matter, since
  // the test is about where the texture came from.
  ASSERT_TRUE(ConvertImageToPNGBuffer(ImageReference(2, 2, 8, kTexFormatRGBA32, pixels), png));
  server->AddFile("screen.png", png);
  const std::string url = server->Url("/files/screen.png");
  const std::string refused = "SecurityException: Reading from the screen is not allowed when you have used a "
                              "downloaded texture without proper crossdomain.xml authorization";

  // A request the policy allows leaves screen reads alone, through either row.
  for (const char* row : {"DownloadedTexture", "ImageIntoTexture"})
  {
    // A fresh request for each row, because the wrapper takes over the one it is given.
    void* allowed[] = {ScriptRequest(Download(url))};
    EXPECT_EQ("ran", CallStaticString(m_Fixtures, row, allowed, 1)) << row;
  }
  for (const char* row : {"DownloadedTexture", "ImageIntoTexture"})
  {
    SCOPED_TRACE(row);
    // The refusal in the first pass leaves the permission off. Turning it on again makes the
    // second row earn its own refusal and not inherit the first one's.
    SetScreenReadAllowed(true);
    void* withoutPolicy[] = {ScriptRequest(new PolicyZeroRequest(Download(url)))};
    EXPECT_EQ(refused, CallStaticString(m_Fixtures, row, withoutPolicy, 1));
  }
  SetGfxDevice(nullptr);
}

TEST_F(TextureDownloadScripts, AnOggVorbisDownloadBecomesAClipThatPlays)
{
  // Audio has to be running before the download is turned into a clip and a channel is made for
  // it.
  TestAudio audio;
  const int32_t rate = 22050;
  // A quarter of a second in whole samples: 22050 / 4 = 5512, just under 0.25 s, which the
  // tolerance on the length covers.
  const std::vector<float> tone = AudioFixtures::Sine(440.0, rate, rate / 4, 1, 0.5f);
  server->AddFile("tone.ogg", AudioFixtures::EncodeOggVorbis(tone, 1, rate));
  // 300 bytes of the same value, served under an .ogg name, so the content and not the extension
  // has to be what fails.
  server->AddFile("noise.ogg", std::vector<uint8_t>(300, 7));

  void* args[] = {ScriptRequest(Download(server->Url("/files/tone.ogg")))};
  // The fixture returns the clip's instance ID as text, or "null". In that case atoi gives 0, the
  // cast yields null and the assertion prints the text.
  const std::string id = CallStaticString(m_Fixtures, "OggVorbis", args, 1);
  AudioClip* clip = dynamic_cast<AudioClip*>(FindObjectById(std::atoi(id.c_str())));
  ASSERT_NE(nullptr, clip) << id;
  // The clip is named after the last part of the address.
  EXPECT_STREQ("tone.ogg", clip->GetName());
  EXPECT_FALSE(clip->m_3D);
  EXPECT_EQ(1, clip->GetChannelCount());
  EXPECT_EQ(rate, clip->GetFrequency());
  EXPECT_NEAR(0.25, clip->GetLength(), 0.01);
  // The decoded samples are the tone's (a lossy copy).
  std::vector<float> samples(256);
  // Reads 256 samples from sample 1000 on, so decoded sample i belongs to tone[1000 + i]; the last
  // one, 1255, is well inside the 5512.
  clip->GetData(samples.data(), uint32_t(samples.size()), 1000);
  double error = 0.0;
  for (size_t i = 0; i < samples.size(); ++i)
    error = std::max(error, double(std::fabs(samples[i] - tone[1000 + i])));
  // The largest single difference counts, not the average. 0.1 against an amplitude of 0.5 leaves
  // room for lossy coding but not for a shifted or silent clip.
  EXPECT_LT(error, 0.1);
  EXPECT_NE(nullptr, clip->CreateChannel());
  // Removed before the clips are counted below.
  DestroyObjectById(clip->GetInstanceID());

  // Bytes that are no Ogg Vorbis: null, and no clip is left.
  dynamic_array<int32_t> before(kMemTempAlloc);
  // The clips are counted on both sides of the failing call, so one that was created and then left
  // behind shows up as a larger second count even though the script got null.
  CollectObjectIdsOfClass(AudioClip::kClassID, &before, true);
  LogCapture log;
  void* noise[] = {ScriptRequest(Download(server->Url("/files/noise.ogg")))};
  EXPECT_EQ("null", CallStaticString(m_Fixtures, "OggVorbis", noise, 1));
  dynamic_array<int32_t> after(kMemTempAlloc);
  CollectObjectIdsOfClass(AudioClip::kClassID, &after, true);
  EXPECT_EQ(before.size(), after.size());
}
