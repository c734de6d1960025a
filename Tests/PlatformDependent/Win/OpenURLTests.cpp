/*
 * Checks that a URL reaches the handler program as a single unchanged argument, and that unfit
 * input is refused. A shell script in a temporary folder takes the handler's place and leaves its
 * arguments in a file, for which the test then waits.
 */
#include "PlatformDependent/Win/OpenURL.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A handler that writes each argument on a line of its own.
class OpenURLTest : public testing::Test
{
protected:
  void SetUp() override
  {
    m_Output = m_Folder.Child("arguments.txt");
    const std::string script = std::string(m_Folder.Child("handler.sh"));
    FILE* file = fopen(script.c_str(), "w");
    ASSERT_NE(nullptr, file);
    // The script writes under another name and renames at the end, so once the awaited file exists
    // it is complete.
    fprintf(file, "#!/bin/sh\nfor a in \"$@\"; do printf '%%s\\n' \"$a\"; done > '%s.tmp'\nmv '%s.tmp' '%s'\n", m_Output.c_str(),
            m_Output.c_str(), m_Output.c_str());
    fclose(file);
    chmod(script.c_str(), 0700);
    SetOpenURLProgramForTests(script.c_str());
  }
  void TearDown() override { SetOpenURLProgramForTests(nullptr); }
  std::string Arguments()
  {
    // Waits up to 5000 steps of a millisecond, as the handler may still be running when OpenURL
    // returns.
    for (int i = 0; i < 5000 && access(m_Output.c_str(), F_OK) != 0; ++i)
      usleep(1000);
    return ReadWholeFile(m_Output);
  }
  TemporaryFolder m_Folder;
  std::string m_Output;
};
}

TEST_F(OpenURLTest, TheUrlIsOneArgumentAsItStands)
{
  // A shell would split or expand the space, semicolon, $HOME, backquotes and quotes.
  const char* url = "https://example.com/s\xC3\xB6k?q=a b;echo $HOME`id`&x='1'";
  ASSERT_TRUE(OpenURL(url));
  EXPECT_EQ(std::string(url) + "\n", Arguments());
}

TEST_F(OpenURLTest, OptionsBrokenTextAndOverlongUrlsAreRefused)
{
  EXPECT_FALSE(OpenURL("--help"));
  EXPECT_FALSE(OpenURL(""));
  EXPECT_FALSE(OpenURL(nullptr));
  // C3 opens a two-byte sequence, and "(" cannot continue it.
  EXPECT_FALSE(OpenURL("http://a/\xC3("));
  EXPECT_FALSE(OpenURL(("http://a/" + std::string(2100, 'x')).c_str()));
  EXPECT_NE(0, access(m_Output.c_str(), F_OK));
}

TEST_F(OpenURLTest, AMissingHandlerOnlyFails)
{
  SetOpenURLProgramForTests(m_Folder.Child("no-such-handler").c_str());
  EXPECT_FALSE(OpenURL("https://example.com/"));
}
