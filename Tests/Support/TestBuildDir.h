#pragma once
// The build folder the tests read their built data from: BRIMO_BUILD_DIR as
// ctest sets it, else the folder above the running test program (test
// programs sit in <build>/Tests), so a test run by hand from anywhere finds
// the same files by an absolute path.

#include <string>

std::string TestBuildDir();
