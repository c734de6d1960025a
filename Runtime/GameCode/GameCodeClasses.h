#pragma once
// Gives the class registry the factories, sizes and init and clean-up
// functions of the classes in this folder (the delayed-call manager and the
// behaviour base). The engine start-up calls it before the class system
// starts, with the other classes' implementations.
void ProvideGameCodeClassImplementations();
