#pragma once
// The managed runtime as the script host of RPCs, and the turning of a
// script's object[] of arguments into what the packer checks and writes.

#include <string>
#include <vector>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Network/PackMonoRPC.h"

RPCScriptHost& GetMonoRPCScriptHost();

// The arguments of a script's call; texts holds the UTF-8 form of string
// arguments, which the result points into. A null array gives none.
std::vector<RPCArgument> MonoRPCArguments(MonoArray* arguments, std::vector<std::string>& texts);
