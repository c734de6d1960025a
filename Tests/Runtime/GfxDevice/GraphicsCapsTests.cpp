/*
 * Checks the starting values of the capability record and the search for whole names in a
 * space-separated extension list.
 */
#include <gtest/gtest.h>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Tests/Support/RecordingGfxDevice.h"

TEST(GraphicsCaps, DefaultsFollowTheRecord)
{
  GraphicsCaps caps;
  EXPECT_EQ(5, caps.shaderCaps);
  EXPECT_EQ(16.0f, caps.videoMemoryMB);
  EXPECT_EQ(128, caps.maxRenderTextureSize);
  EXPECT_TRUE(caps.hasFixedFunction);
  EXPECT_TRUE(caps.decodesRGBMInFixedFunction);
  EXPECT_FALSE(caps.hasThirdProgramKind);
  EXPECT_TRUE(caps.supportsTextureFormat[12]);
  EXPECT_FALSE(caps.supportsTextureFormat[13]);
  // Only formats 7 and 9 start out supported, and the index is printed on failure.
  for (int32_t i = 0; i < kCapsRenderTextureFormatCount; ++i)
    EXPECT_EQ(i == 7 || i == 9, caps.supportsRenderTextureFormat[i]) << i;
  // An unknown profile name is reported through the return value.
  EXPECT_FALSE(ApplyGraphicsCapsProfile("no such profile"));
}

TEST(GraphicsCaps, ExtensionMustBeAWholeEntry)
{
  const char* list = "GL_ARB_one GL_EXT_two_more GL_ARB_three";
  struct Case
  {
    const char* extensions;
    const char* name;
    bool found;
  };
  // A match counts only if a space or an end of the string lies on both sides. "GL_EXT_two" inside
  // "GL_EXT_two_more" is followed by an underscore, so the search must go on to later entries
  // instead of stopping there.
  const Case cases[] = {
    {list, "GL_ARB_one", true},          // starts the string
    {list, "GL_EXT_two_more", true},     // between spaces
    {list, "GL_ARB_three", true},        // ends the string
    {list, "GL_EXT_two", false},         // only the beginning of a longer name
    {list, "two_more", false},           // inside another name
    {list, "ARB_three", false},
    {list, "GL_ARB_one GL_EXT_two_more", false},  // a space is never found
    {list, "", false},
    {list, nullptr, false},
    {nullptr, "GL_ARB_one", false},
    {"GL_EXT_two GL_EXT_two_more", "GL_EXT_two_more", true},
    {"GL_EXT_two_more GL_EXT_two", "GL_EXT_two", true},  // a later whole match counts
  };
  // A row's name may be null, so the message prints a substitute.
  for (const Case& c : cases)
    EXPECT_EQ(c.found, HasExtensionInString(c.extensions, c.name)) << (c.name != nullptr ? c.name : "(null)");
}
