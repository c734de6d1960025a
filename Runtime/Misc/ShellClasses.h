#pragma once
// The engine classes the player shell implements. The player entry (and the
// shell's tests) file them before the class system starts.

void ProvideShellClassImplementations();

// A transfer function's first step: the base class's fields.
template<class Base, class Derived, class TransferFunction>
inline void TransferBaseFields(Derived& object, TransferFunction& transfer)
{
  static_cast<Base&>(object).Transfer(transfer);
}
