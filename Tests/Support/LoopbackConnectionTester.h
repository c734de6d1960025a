#pragma once
// LoopbackConnectionTester: a connection tester double. A NAT type request
// (107) is answered with 108 and the type set here (any byte, so tests can
// send invalid ones too). A port test (253 and a u32 port) makes the tester
// connect back to the asking system's address on that port: when that
// succeeds the asking system sees the tester as a new incoming connection;
// when it fails the tester answers 254.

#include <atomic>
#include <map>
#include <mutex>
#include "Tests/Support/LoopbackService.h"

class LoopbackConnectionTester : public LoopbackService
{
public:
  ~LoopbackConnectionTester() override { Stop(); }
  void SetNatType(uint8_t type) { m_NatType = type; }
  // How long a port test tries before it answers 254.
  void SetConnectAttempts(uint32_t attempts, uint32_t intervalMs)
  {
    m_Attempts = attempts;
    m_IntervalMs = intervalMs;
  }

protected:
  void OnPacket(const Packet& packet) override;

private:
  void Answer(const SystemAddress& to, uint8_t id);

  std::atomic<uint8_t> m_NatType{0};
  std::atomic<uint32_t> m_Attempts{12};
  std::atomic<uint32_t> m_IntervalMs{500};
  std::mutex m_Lock;
  std::map<uint64_t, SystemAddress> m_PortTests;  // tested address -> asking system
};
