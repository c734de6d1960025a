/*
 * Makes a certificate with openssl, then runs the Python server script as a child process whose
 * log file is the channel back: the constructor polls it for the port numbers, and CountHits later
 * reads the request lines from it. The key, certificate, log and served files all lie in m_Folder.
 */
#include "Tests/Support/LoopbackHttpServer.h"

#include <csignal>
#include <cstdio>
#include <sstream>
#include "Runtime/Utilities/File.h"

namespace
{
// Only a hang guard: under a fully loaded machine the interpreter alone can
// take many seconds to start.
const int32_t kStartTimeoutMs = 60000;
// Kept as text because it is passed on the command line; it bounds a server whose destructor never
// runs.
const char* const kLifetimeSeconds = "900";
}

LoopbackHttpServer::LoopbackHttpServer(const std::string& scriptPath)
{
  const std::string folder(m_Folder.Path());
  const std::string key = folder + "/key.pem";
  // With -nodes the key has no passphrase, so the server can load it unattended. The
  // subjectAltName entry is what clients compare with a host given as an IP address.
  ChildProcess openssl({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                        "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out",
                        CertificatePath()},
                       {}, folder + "/openssl.log");
  const bool haveCertificate = openssl.Wait(kStartTimeoutMs) == 0;

  CreateDirectorySafe(folder + "/files");
  std::vector<std::string> arguments = {"/usr/bin/python3", scriptPath, "--root", folder + "/files", "--lifetime",
                                        kLifetimeSeconds};
  // If openssl fails, the server is still started, but without the certificate options.
  if (haveCertificate)
    arguments.insert(arguments.end(), {"--cert", CertificatePath(), "--key", key});
  const std::string log = folder + "/server.log";
  m_Process = std::make_unique<ChildProcess>(arguments, std::vector<std::string>{}, log);
  int32_t http = 0;
  int32_t https = 0;
  // The wait ends early only once both numbers can be read. Without a ports line in the log they
  // stay 0, and so Started() is false.
  m_Process->WaitUntil([&] { return std::sscanf(ReadWholeFile(log).c_str(), "ports %d %d", &http, &https) == 2; },
                       kStartTimeoutMs);
  m_HttpPort = http;
  m_HttpsPort = https;
}

LoopbackHttpServer::~LoopbackHttpServer()
{
  m_Process->Signal(SIGTERM);
  m_Process->Wait(5000);
}

std::string LoopbackHttpServer::Url(std::string_view path) const
{
  return "http://127.0.0.1:" + std::to_string(m_HttpPort) + std::string(path);
}

std::string LoopbackHttpServer::SecureUrl(std::string_view path) const
{
  return "https://127.0.0.1:" + std::to_string(m_HttpsPort) + std::string(path);
}

std::string LoopbackHttpServer::CertificatePath() const
{
  return std::string(m_Folder.Path()) + "/cert.pem";
}

void LoopbackHttpServer::AddFile(std::string_view name, const std::vector<uint8_t>& bytes)
{
  WriteBytesToFile(bytes.data(), int64_t(bytes.size()), m_Folder.Child("files/" + std::string(name)));
}

size_t LoopbackHttpServer::CountHits(std::string_view text) const
{
  std::istringstream lines(ReadWholeFile(std::string(m_Folder.Path()) + "/server.log"));
  size_t count = 0;
  // rfind from position 0 tests the start of the line only. The text may match anywhere in it, so
  // "GET /a" counts "hit GET /ab" too.
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("hit ", 0) == 0 && line.find(text) != std::string::npos)
      ++count;
  return count;
}
