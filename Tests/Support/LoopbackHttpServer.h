#pragma once
// The loopback HTTP(S) server of loopback_http_server.py as a test fixture:
// started on 127.0.0.1 with ports the system picks, serving the files of a
// temporary folder, with a certificate for 127.0.0.1 made by openssl for its
// HTTPS port. Test suites start one in SetUpTestSuite and stop it (SIGTERM)
// in TearDownTestSuite; it also ends by itself after a bounded lifetime.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/TemporaryFolder.h"

class LoopbackHttpServer
{
public:
  // The script's path is given by the build. Started() tells whether it runs.
  explicit LoopbackHttpServer(const std::string& scriptPath);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool Started() const { return m_HttpPort != 0; }
  int32_t HttpPort() const { return m_HttpPort; }
  int32_t HttpsPort() const { return m_HttpsPort; }
  // "http://127.0.0.1:PORT" + path, and the same over HTTPS.
  std::string Url(std::string_view path) const;
  std::string SecureUrl(std::string_view path) const;
  // The PEM certificate that the HTTPS port presents.
  std::string CertificatePath() const;

  // Puts a file where /files/NAME serves it.
  void AddFile(std::string_view name, const std::vector<uint8_t>& bytes);
  // Requests logged so far whose "METHOD PATH" text contains the text.
  size_t CountHits(std::string_view text) const;

private:
  TemporaryFolder m_Folder;
  std::unique_ptr<ChildProcess> m_Process;
  int32_t m_HttpPort = 0;
  int32_t m_HttpsPort = 0;
};
