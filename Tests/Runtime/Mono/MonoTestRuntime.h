#pragma once
// The managed runtime of the scripting test program: started once per process
// from the sample data folder (the runtime cannot start twice), shared by
// every test that needs it, shut down after the last test.

#include <string>

struct StartedRuntime
{
  bool loaded = false;
  std::string log;      // what the start-up wrote to the log
  std::string errors;   // the error details of a failed start
};

std::string SampleDataFolder();
// Loads the sample data folder's runtime; false when it did not start.
bool LoadSampleRuntime(const char* logPath);
// Starts the runtime on first use; later calls return the same record.
const StartedRuntime& StartRuntimeOnce();
