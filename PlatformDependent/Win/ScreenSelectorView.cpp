/*
 * Writes the controller's current choices and reports Play without waiting for input.
 */
#include "PlatformDependent/Win/ScreenSelectorView.h"

int32_t HeadlessScreenSelectorView::Run(ScreenSelectorController& controller)
{
  controller.Play();
  return kScreenSelectorPlay;
}
