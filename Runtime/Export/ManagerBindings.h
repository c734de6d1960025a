#pragma once
// What the bindings of a manager's properties share: a getter reads the
// manager found in its slot and answers zero while there is none; a setter
// does nothing then.

template<class Manager, class Result>
Result ReadManager(Manager* (*find)(), Result (Manager::*getter)() const)
{
  const Manager* manager = find();
  return manager != nullptr ? (manager->*getter)() : Result{};
}

template<class Manager, class Value>
void WriteManager(Manager* (*find)(), void (Manager::*setter)(Value), Value value)
{
  if (Manager* manager = find())
    (manager->*setter)(value);
}
