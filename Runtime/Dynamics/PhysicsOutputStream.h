#pragma once
// PhysicsOutputStream: the physics kit's messages in the engine's log, with
// the kit's own file and line. The kit's debug warnings (code 206) are
// dropped; they are about its performance, not about the game.

#include "Platform/PhysicsKit/PhysicsKit.h"

class PhysicsOutputStream : public PhysicsOutputStreamInterface
{
public:
  void ReportError(int32_t code, const char* message, const char* file, int32_t line) override;
  int32_t ReportAssertViolation(const char* message, const char* file, int32_t line) override;
  void Print(const char* message) override;
};
