// BrimoNetworkDouble: one loopback double of an outside network service as a
// small process, for tests that want it outside their own.
//
//   BrimoNetworkDouble proxy|facilitator|tester|master [--password TEXT]
//                      [--nat-type N] [--lifetime-seconds N]
//
// Prints "port N" once the double listens on 127.0.0.1, then serves until it
// is sent SIGTERM or SIGINT, or its lifetime (default 120 s) runs out.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include "Tests/Support/LoopbackConnectionTester.h"
#include "Tests/Support/LoopbackFacilitator.h"
#include "Tests/Support/LoopbackMasterServer.h"
#include "Tests/Support/LoopbackProxy.h"

namespace
{
  volatile std::sig_atomic_t s_Stop = 0;
  void OnSignal(int) { s_Stop = 1; }

  int Usage()
  {
    std::fprintf(stderr, "usage: BrimoNetworkDouble proxy|facilitator|tester|master [--password TEXT] "
                         "[--nat-type N] [--lifetime-seconds N]\n");
    return 2;
  }
}

int main(int argc, char** argv)
{
  if (argc < 2)
    return Usage();
  const std::string kind = argv[1];
  std::string password;
  long natType = 0, lifetime = 120;
  for (int i = 2; i + 1 < argc; i += 2)
  {
    if (std::strcmp(argv[i], "--password") == 0)
      password = argv[i + 1];
    else if (std::strcmp(argv[i], "--nat-type") == 0)
      natType = std::strtol(argv[i + 1], nullptr, 10);
    else if (std::strcmp(argv[i], "--lifetime-seconds") == 0)
      lifetime = std::strtol(argv[i + 1], nullptr, 10);
    else
      return Usage();
  }
  if (natType < 0 || natType > 255 || lifetime <= 0 || lifetime > 3600)
    return Usage();

  std::unique_ptr<LoopbackService> service;
  if (kind == "proxy")
    service = std::make_unique<LoopbackProxy>();
  else if (kind == "facilitator")
    service = std::make_unique<LoopbackFacilitator>();
  else if (kind == "master")
    service = std::make_unique<LoopbackMasterServer>();
  else if (kind == "tester")
  {
    auto tester = std::make_unique<LoopbackConnectionTester>();
    tester->SetNatType(static_cast<uint8_t>(natType));
    service = std::move(tester);
  }
  else
    return Usage();

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  if (!service->Start(32, password))
  {
    std::fprintf(stderr, "BrimoNetworkDouble: the %s double could not start\n", kind.c_str());
    return 1;
  }
  std::printf("port %u\n", static_cast<unsigned>(service->GetPort()));
  std::fflush(stdout);
  for (long tenths = 0; !s_Stop && tenths < lifetime * 10; ++tenths)
    usleep(100000);
  service->Stop();
  return 0;
}
