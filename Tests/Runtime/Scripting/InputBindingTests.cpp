// The input bindings as scripts see them: key codes and names with their
// range rule, mouse buttons, axes and buttons by name, text and pointer
// state, and the fixed answers of the sensors this player does not have.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Input/InputManager.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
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
      SetManagerInSlot(kInputManagerSlot, m_Input);
    }
    void TearDown() override
    {
      if (m_Input != nullptr)
        DeleteObject(m_Input);
      LoadedScriptsTest::TearDown();
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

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
  m_Input->InputEndFrame();
  m_Input->SetKeyState(97, true);
  m_Input->SetKeyState(97, false);

  EXPECT_EQ("0=False,32=True,space=True,Space=BrimoException:Input Key named: Space is unknown,569=True,"
            "570=BrimoException:Invalid KeyCode enum.,-1=BrimoException:Invalid KeyCode enum.,downA=True,upA=True,"
            "downSpace=False,upUnknown=BrimoException:Input Key named: % is unknown,mouse0=True,mouse0Down=False,"
            "mouseFar=False,mouseNegative=False,any=True,anyDown=True",
            Call("Keys"));
}

TEST_F(InputBindings, AxesAnswerTheLargestMagnitudeAndButtonEdgesCountKeyAxesOnly)
{
  Axis("Horizontal", kAxisKeyOrMouseButton).value = 0.5f;
  Axis("Horizontal", kAxisKeyOrMouseButton).rawValue = 1.0f;
  Axis("Horizontal", kAxisJoystickAxis).value = -0.8f;
  InputAxis& joystick = Axis("Joystick", kAxisJoystickAxis);
  joystick.positiveButton = 350;
  m_Input->SetKeyState(350, true);
  m_Input->SetKeyState(323, true);

  EXPECT_EQ("axis=-0.8,raw=1,none=0,fire=True,fireDown=True,fireUp=False,joystickButton=True,"
            "joystickButtonDown=False,noButton=False",
            Call("AxesAndButtons"));

  m_Input->SetKeyState(97, true);
  EXPECT_EQ("held=False,axis=0", Call("ResetAxes"));
}

TEST_F(InputBindings, TextCompositionAndPointerStateRoundTrip)
{
  m_Input->m_MousePosition = Vector2f(12.0f, 599.0f);
  m_Input->m_InputString = "a\xC3\xA9";
  m_Input->m_CompositionString = "\xE3\x81\x82";
  m_Input->m_IMEIsSelected = true;

  EXPECT_EQ("mouse=12/599/0,text=a\xC3\xA9,composition=\xE3\x81\x82,eat=False,ime=On,cursor=7.5/-2,selected=True,"
            "joysticks=0",
            Call("TextAndPointer"));
  EXPECT_FALSE(m_Input->m_EatKeyPressOnTextFieldFocus);
  EXPECT_EQ(1, m_Input->m_IMECompositionMode);
  EXPECT_EQ(7.5f, m_Input->m_CompositionCursorPos.x);
}

TEST_F(InputBindings, SensorsAnswerFixedValuesAndTheLocationQueryLogsEveryTime)
{
  LogFileCapture capture;
  const std::string answer = Call("Sensors");
  const std::string log = capture.Finish();

  EXPECT_EQ("rate=0000,attitude=0/0/0/1,gyroEnabled=False,interval=0,acceleration=0,byUser=True,status=Stopped,"
            "location=000000,compass=000000False,touches=0/0,touch=BrimoException:Index out of bounds.,"
            "event=BrimoException:Index out of bounds.",
            answer);
  const std::string message =
    "Location service updates are not enabled. Check Handheld.locationServiceStatus before querying last location.\n";
  const size_t first = log.find(message);
  ASSERT_NE(std::string::npos, first) << log;
  EXPECT_NE(std::string::npos, log.find(message, first + 1)) << log;
}
