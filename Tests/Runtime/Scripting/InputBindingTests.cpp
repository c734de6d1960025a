// The input bindings as scripts see them: key codes and names with their
// range rule, mouse buttons, axes and buttons by name, text and pointer
// state, and the fixed answers of the sensors this player does not have.
#include <gtest/gtest.h>
#include <map>
#include <sstream>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/KeyCodes.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // Tests write key, axis and text state straight into a native InputManager, then let a static
  // method of InputFixtures read it through the bindings and hand back one string to compare.
  class InputBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "InputFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
      m_Input = static_cast<InputManager*>(CreateObjectOfClass(InputManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      ASSERT_NE(nullptr, m_Input);
      // The bindings find the manager through this global slot, so it has to be filled before a
      // script is called.
      SetManagerInSlot(kInputManagerSlot, m_Input);
    }
    void TearDown() override
    {
      // m_Input is still null when SetUp stopped early, and TearDown runs even then.
      if (m_Input != nullptr)
        DeleteObject(m_Input);
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

    // Finds an axis by name and type together, since two axes may share a name, and adds it when
    // there is none. Use the reference before adding another axis: push_back may move the
    // elements.
    InputAxis& Axis(const char* name, int32_t type)
    {
      for (InputAxis& axis : m_Input->GetAxes())
        if (axis.m_Name == name && axis.type == type)
          return axis;
      InputAxis added;
      added.m_Name = name;
      added.type = type;
      m_Input->GetAxes().push_back(added);
      return m_Input->GetAxes().back();
    }

    MonoClass* m_Fixtures = nullptr;
    InputManager* m_Input = nullptr;
  };
}

TEST_F(InputBindings, KeyCodesOutsideTheKeySetRaiseAndUnknownNamesRaiseWithTheName)
{
  m_Input->SetKeyState(32, true);
  m_Input->SetKeyState(569, true);
  m_Input->SetKeyState(323, true);
  // Ends the frame in which 32, 569 and 323 went down. They stay held but are no longer new, which
  // is why mouse0 is True and mouse0Down False.
  m_Input->InputEndFrame();
  // Pressed and released within one frame, so downA and upA both read True; this press also makes
  // anyDown True.
  m_Input->SetKeyState(97, true);
  m_Input->SetKeyState(97, false);

  // 569 is the last valid code, so 570 and -1 raise. Names are case-sensitive: "space" is known
  // and "Space" is not. Mouse buttons out of range answer False instead of raising.
  EXPECT_EQ("0=False,32=True,space=True,Space=BrimoException:Input Key named: Space is unknown,569=True,"
            "570=BrimoException:Invalid KeyCode enum.,-1=BrimoException:Invalid KeyCode enum.,downA=True,upA=True,"
            "downSpace=False,upUnknown=BrimoException:Input Key named: % is unknown,mouse0=True,mouse0Down=False,"
            "mouseFar=False,mouseNegative=False,any=True,anyDown=True",
            Call("Keys"));
}

// The managed KeyCode enumeration has one member for every named key code
// of the engine's table and no other (besides None = 0).
TEST_F(InputBindings, TheKeyCodeEnumerationNamesEveryKeyOfTheTable)
{
  std::map<int32_t, std::string> members;
  std::istringstream list(Call("KeyCodeMembers"));
  for (std::string entry; std::getline(list, entry, ';');)
  {
    const size_t equals = entry.find('=');
    ASSERT_NE(std::string::npos, equals) << entry;
    // emplace reports false for a code already in the map, so two members with the same value fail
    // here.
    EXPECT_TRUE(members.emplace(std::stoi(entry.substr(equals + 1)), entry.substr(0, equals)).second) << entry;
  }
  InitKeyNameMaps();
  size_t named = 0;
  for (int32_t code = 1; code < kKeyCodeCount; ++code)
  {
    const bool hasName = !KeyCodeToName(code).empty();
    named += hasName ? 1 : 0;
    EXPECT_EQ(hasName, members.count(code) == 1) << code << " '" << KeyCodeToName(code) << "'";
  }
  // The extra member is None = 0, which the loop leaves out. The count also catches members whose
  // codes lie outside the loop's range.
  EXPECT_EQ(named + 1, members.size());
  const std::map<int32_t, std::string> spelled = {
    {0, "None"}, {8, "Backspace"}, {32, "Space"}, {34, "DoubleQuote"}, {48, "Alpha0"}, {97, "A"}, {160, "World0"},
    {256, "Keypad0"}, {266, "KeypadPeriod"}, {273, "UpArrow"}, {282, "F1"}, {306, "LeftControl"}, {313, "AltGr"},
    {323, "Mouse0"}, {330, "JoystickButton0"}, {569, "Joystick11Button19"}};
  // Indexing adds an empty name for a missing code, so this has to come after the size check.
  for (const auto& [code, name] : spelled)
    EXPECT_EQ(name, members[code]) << code;

  m_Input->SetKeyState(32, true);
  m_Input->SetKeyState(569, true);
  EXPECT_EQ("True,True,False,False", Call("KeysByCode"));
}

TEST_F(InputBindings, AxesAnswerTheLargestMagnitudeAndButtonEdgesCountKeyAxesOnly)
{
  // Of 0.5 and -0.8 the second is larger in magnitude and keeps its sign, so axis=-0.8. The
  // joystick axis has no raw value set, so raw=1 comes from the key axis.
  Axis("Horizontal", kAxisKeyOrMouseButton).value = 0.5f;
  Axis("Horizontal", kAxisKeyOrMouseButton).rawValue = 1.0f;
  Axis("Horizontal", kAxisJoystickAxis).value = -0.8f;
  InputAxis& joystick = Axis("Joystick", kAxisJoystickAxis);
  joystick.positiveButton = 350;
  // Key 350 is newly pressed, yet joystickButtonDown stays False because its axis is a joystick
  // axis; joystickButton still reads True.
  m_Input->SetKeyState(350, true);
  m_Input->SetKeyState(323, true);

  EXPECT_EQ("axis=-0.8,raw=1,none=0,fire=True,fireDown=True,fireUp=False,joystickButton=True,"
            "joystickButtonDown=False,noButton=False",
            Call("AxesAndButtons"));

  m_Input->SetKeyState(97, true);
  // The key just pressed no longer counts as held, and the axis that answered -0.8 before is back
  // to 0.
  EXPECT_EQ("held=False,axis=0", Call("ResetAxes"));
}

TEST_F(InputBindings, TextCompositionAndPointerStateRoundTrip)
{
  m_Input->m_MousePosition = Vector2f(12.0f, 599.0f);
  // Non-ASCII text, two bytes of UTF-8 here and three in the composition, shows that the
  // conversion to script strings and back loses nothing.
  m_Input->m_InputString = "a\xC3\xA9";
  m_Input->m_CompositionString = "\xE3\x81\x82";
  m_Input->m_IMEIsSelected = true;

  EXPECT_EQ("mouse=12/599/0,text=a\xC3\xA9,composition=\xE3\x81\x82,eat=False,ime=On,cursor=7.5/-2,selected=True,"
            "joysticks=0",
            Call("TextAndPointer"));
  // Reads the native fields themselves, since the string above would look right even if a setter
  // and getter shared the wrong field. Mode 1 is what the script sees as On.
  EXPECT_FALSE(m_Input->m_EatKeyPressOnTextFieldFocus);
  EXPECT_EQ(1, m_Input->m_IMECompositionMode);
  EXPECT_EQ(7.5f, m_Input->m_CompositionCursorPos.x);
}

TEST_F(InputBindings, SensorsAnswerFixedValuesAndTheLocationQueryLogsEveryTime)
{
  LogFileCapture capture;
  const std::string answer = Call("Sensors");
  // The log is collected before the checks, so it holds what the script's calls wrote.
  const std::string log = capture.Finish();

  // The attitude 0/0/0/1 is the identity rotation. With no touches or acceleration events, asking
  // for one by index raises.
  EXPECT_EQ("rate=0000,attitude=0/0/0/1,gyroEnabled=False,interval=0,acceleration=0,byUser=True,status=Stopped,"
            "location=000000,compass=000000False,touches=0/0,touch=BrimoException:Index out of bounds.,"
            "event=BrimoException:Index out of bounds.",
            answer);
  const std::string message =
    "Location service updates are not enabled. Check Handheld.locationServiceStatus before querying last location.\n";
  const size_t first = log.find(message);
  ASSERT_NE(std::string::npos, first) << log;
  // Searching on from just past the first match proves a second message, so the warning is not
  // limited to the first query.
  EXPECT_NE(std::string::npos, log.find(message, first + 1)) << log;
}
