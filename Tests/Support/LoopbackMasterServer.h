#pragma once
// LoopbackMasterServer: a master server double speaking the lightweight
// database messages. It keeps one table per game type. A row update without
// a row id (or with one it does not know) makes a row owned by the sender and
// answers 200 and the row id; with the id of a row the sender owns it changes
// that row. A query answers 78 with the table: four columns of its own
// ("__Row id", "__System address", "__Created", "__Updated"), the columns the
// updates named in the order first seen, then "Server id" (the owner's
// address as text); 79 for an unknown game type. A removal deletes a row the
// sender owns. With a password set, a request without it gets 80. Redirects
// (201) and text messages (202) go out on request.

#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Tests/Support/LoopbackService.h"

class LoopbackMasterServer : public LoopbackService
{
public:
  ~LoopbackMasterServer() override { Stop(); }
  void SetDatabasePassword(const std::string& password);
  size_t GetRowCount(const std::string& gameType) const;
  // 201: the new master server and the new facilitator.
  bool SendRedirect(const SystemAddress& to, const SystemAddress& masterServer, const SystemAddress& facilitator);
  // 202: a u32 length and the text.
  bool SendText(const SystemAddress& to, const std::string& text);

protected:
  void OnPacket(const Packet& packet) override;

private:
  struct Row
  {
    SystemAddress owner;
    uint64_t created = 0;
    uint64_t updated = 0;
    std::map<std::string, DatabaseCell> cells;
  };
  struct Table
  {
    std::vector<DatabaseColumn> columns;  // named by updates, first seen first
    std::map<uint32_t, Row> rows;
  };
  void Update(const LightweightDatabase::Request& request, const SystemAddress& from);
  DatabaseTable Reply(const Table& table) const;

  mutable std::mutex m_Lock;
  std::string m_Password;
  std::map<std::string, Table> m_Tables;
  uint32_t m_NextRowId = 1;
};
