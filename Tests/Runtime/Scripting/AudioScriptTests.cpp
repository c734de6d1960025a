// The audio bindings as scripts see them: the listener's volume and pause and
// the output settings on the manager in its slot, and script clips whose
// samples come from managed callbacks, on the creating thread for a sample
// and on another thread for a stream.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "Runtime/Audio/ScriptAudioBuffers.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// Each test calls static methods of one managed fixture class by name and compares the text they
// return, so script and native code meet only in strings. The clip callbacks go in once the
// scripts are loaded and come out before the base fixture tears down. Where a test needs an audio
// manager it makes one as a local, so the manager is gone again at the end of that test.
class AudioScripts : public LoadedScriptsTest
{
protected:
  void SetUp() override
  {
    LoadedScriptsTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so without this check the
    // class lookup would run with no scripts loaded.
    if (HasFatalFailure())
      return;
    m_Fixtures = GameClass("BrimoTests", "AudioScriptFixtures");
    ASSERT_NE(nullptr, m_Fixtures);
    InstallAudioClipScriptCallbacks();
  }
  void TearDown() override
  {
    SetAudioClipScriptCallbacks(AudioClipScriptCallbacks());
    LoadedScriptsTest::TearDown();
  }
  std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

  MonoClass* m_Fixtures = nullptr;
};
}

TEST_F(AudioScripts, TheListenerAndOutputSettingsReachTheManager)
{
  EXPECT_EQ("0,False,0,0,False,False,0", Call("Settings")); // no manager: zero, nothing set
  TestAudio test;
  EXPECT_EQ("0.25,True,2,2,True,True," + std::to_string(test.audio.GetOutputSampleRate()), Call("Settings"));
  EXPECT_TRUE(test.audio.IsPaused());
  EXPECT_EQ(test.audio.GetListenerVolume(), 0.25f);
  EXPECT_EQ("False", Call("Unpause"));
}

TEST_F(AudioScripts, AScriptSetsTheChorusFeedback)
{
  TestAudio test;
  EXPECT_EQ("0.25", Call("ChorusFeedback"));
}

TEST_F(AudioScripts, AScriptClipReadsItsSamplesFromItsCallback)
{
  TestAudio test;
  // The eight samples after the flag are 4 frames of 2 channels, rising by 1/8 from 0; eighths are
  // exact in binary, so the printed text is exact too.
  EXPECT_EQ("4,2,8000,True,0,0.125,0.25,0.375,0.5,0.625,0.75,0.875", Call("Ramp"));
  LogCapture log;
  EXPECT_EQ("0,0", Call("Throwing"));
  EXPECT_EQ(CountMessagesContaining(log.Take(), "no samples"), 1u);
}

TEST_F(AudioScripts, AStreamingScriptClipIsFedOnTheMixingThread)
{
  TestAudio test;
  ASSERT_EQ("live", Call("MakeStream"));
  // Taken before any mixing: making the stream must not have called its callback yet.
  ASSERT_EQ("False,-1", Call("StreamCalls"));
  dynamic_array<Object*> clips(kMemTempAlloc);
  CollectObjectsOfClass(AudioClip::kClassID, &clips, false);
  AudioClip* stream = nullptr;
  // The script hands back only text, so the native clip is found by its name among the live clips.
  for (Object* clip : clips)
    if (std::string(clip->GetName()) == "live")
      stream = static_cast<AudioClip*>(clip);
  ASSERT_NE(stream, nullptr);
  AudioKit::Channel* channel = stream->CreateChannel();
  ASSERT_NE(channel, nullptr);
  channel->setPaused(false);
  float peak = 0.0f;
  // The join below comes before peak is read, so the two threads never touch it at once.
  std::thread mixer([&] {
    for (float sample : test.kit.output.renderFrames(512))
      peak = std::max(peak, sample);
  });
  mixer.join();
  EXPECT_GT(peak, 0.1f);
  EXPECT_EQ("True", Call("StreamCalls").substr(0, 4));
}

TEST_F(AudioScripts, TheMicrophoneRecordsFromTheNamedDevice)
{
  // Two devices share a name, and the script is to see the second one as "Mic 1".
  RecordingAudio test({Device("Mic"), Device("Mic")});
  EXPECT_EQ("Mic|Mic 1,Microphone,16000,1,8000,True,False,8000,48000,False,0", Call("Record"));
}

TEST_F(AudioScripts, ADownloadGivesAClipWhenItsTypeCanBeTold)
{
  TestAudio test;
  LogCapture log;
  void* args[] = {mono_string_new_wrapper("file:///nonexistent/folder/tone.ogg"),
                  mono_string_new_wrapper("file:///nonexistent/folder/tone")};
  EXPECT_EQ("True,True", CallStaticString(m_Fixtures, "DownloadClips", args, 2));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unable to determine the audio type from the URL (file:///nonexistent/folder/tone) . Please specify the type."));
}
