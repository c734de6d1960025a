#pragma once
// What the shader library tests share: the test texture, and a fixture that
// gives each test a fresh device (its built-in values) and a fresh global sheet.

#include <gtest/gtest.h>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Support/TestTexture.h"

// Sheets delete themselves through Release; this holds one reference.
struct SheetRef
{
  GlazeKit::PropertySheet* sheet;
  explicit SheetRef(GlazeKit::PropertySheet* s = new GlazeKit::PropertySheet()) : sheet(s) {}
  ~SheetRef() { sheet->Release(); }
  SheetRef(const SheetRef&) = delete;
  SheetRef& operator=(const SheetRef&) = delete;
  GlazeKit::PropertySheet* operator->() const { return sheet; }
  GlazeKit::PropertySheet& operator*() const { return *sheet; }
};

class ShaderTest : public ::testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(InitializeGfxDevice()); }
  void TearDown() override
  {
    GlazeKit::CleanupGlobalProperties();
    DestroyGfxDevice();
  }

  GlazeKit::PropertySheet& Global() { return GlazeKit::GetGlobalProperties(); }
  BuiltinShaderParamValues& Builtins() { return GetGfxDevice().GetBuiltinParamValues(); }
};

inline FastPropertyName Name(const char* text)
{
  return FastPropertyName(text);
}
