#include "Runtime/Camera/ImageFilters.h"
#include <algorithm>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/Behaviour.h"

namespace
{
  int32_t IndexOnGameObject(const Behaviour* component)
  {
    const GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->GetComponentIndex(component) : -1;
  }
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
  dynamic_array<ImageFilter>& list = filter.afterOpaque ? m_AfterOpaqueFilters : m_FinalFilters;
  const int32_t index = IndexOnGameObject(filter.component);
  size_t position = list.size();
  while (position > 0 && IndexOnGameObject(list[position - 1].component) > index)
    --position;
  list.insert(list.begin() + position, filter);
}

void ImageFilters::RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc)
{
  const auto matches = [&](const ImageFilter& filter) { return filter.component == component && filter.renderFunc == renderFunc; };
  for (dynamic_array<ImageFilter>* list : {&m_AfterOpaqueFilters, &m_FinalFilters})
    list->erase(std::remove_if(list->begin(), list->end(), matches), list->end());
}
