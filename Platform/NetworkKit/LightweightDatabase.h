#pragma once
// The lightweight database messages (layout in WIRE.md, "Lightweight
// database"): queries (75), row updates (76) and removals (77) that a client
// sends to a database server such as the master server, and the table (78)
// it answers with. Messages 75 and 76 carry the protocol bytes 2, 0, 0 after
// the id.
//
// The readers take what a peer sent: every count and length is bounded by
// the bits present (and by the limits below) before anything is sized by it,
// and reading stops at the first read that fails, with false.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "Platform/NetworkKit/NetworkPeer.h"

struct DatabaseCell
{
  enum Type : uint8_t { kNumeric = 0, kString = 1, kBinary = 2 };
  Type type = kNumeric;
  bool isEmpty = true;
  double number = 0.0;
  std::string text;
  std::vector<uint8_t> bytes;

  static DatabaseCell Numeric(double value);
  static DatabaseCell String(std::string value);
  static DatabaseCell Binary(std::vector<uint8_t> value);
  friend bool operator==(const DatabaseCell&, const DatabaseCell&) = default;
};

struct DatabaseUpdateCell
{
  std::string columnName;
  DatabaseCell cell;  // never empty in an update
};

struct DatabaseColumn
{
  std::string name;
  DatabaseCell::Type type = DatabaseCell::kNumeric;
};

struct DatabaseRow
{
  uint32_t rowId = 0;
  std::vector<DatabaseCell> cells;  // one per column, in column order
};

struct DatabaseTable
{
  std::vector<DatabaseColumn> columns;
  std::vector<DatabaseRow> rows;
};

namespace LightweightDatabase
{
  inline constexpr uint8_t kProtocolVersion[3] = {2, 0, 0};
  inline constexpr size_t kMaxNameLength = 255;      // table, column names and passwords
  inline constexpr size_t kMaxColumns = 256;
  inline constexpr size_t kMaxBinaryBytes = 1024 * 1024;
  // An absent cell takes one bit on the wire but a whole cell in memory: a
  // reply may hold at most this many cells (rows times columns).
  inline constexpr size_t kMaxTableCells = 256 * 1024;
  inline constexpr uint8_t kUpdateModeAny = 1;        // create the row or change it

  // Writers: false, with out unchanged, for a name or password over the
  // limits, an empty table name, more than 255 cells, or an empty cell.
  bool WriteQuery(BitStream& out, const std::string& table, const std::string& password);
  bool WriteUpdateRow(BitStream& out, const std::string& table, const std::string& password, uint8_t mode,
                      const uint32_t* rowId, const std::vector<DatabaseUpdateCell>& cells);
  bool WriteRemoveRow(BitStream& out, const std::string& table, const std::string& password, uint32_t rowId);
  bool WriteTable(BitStream& out, const DatabaseTable& table);

  // Readers, from the id byte on.
  struct Request
  {
    uint8_t id = 0;
    std::string table;
    bool hasPassword = false;
    std::string password;
    uint8_t mode = 0;                       // 76
    bool hasRowId = false;                  // 76 (77 always has one)
    uint32_t rowId = 0;
    std::vector<DatabaseUpdateCell> cells;  // 76
  };
  bool ReadRequest(BitStream& in, Request& request);
  bool ReadTable(BitStream& in, DatabaseTable& table);
}

// LightweightDatabaseClient: sends the requests to a connected database
// server, high priority, reliable ordered, channel 0. Its answers (78, 79,
// 80) pass to the caller, who reads 78 with LightweightDatabase::ReadTable.
class LightweightDatabaseClient : public NetworkPlugin
{
public:
  bool QueryTable(NetworkPeer& peer, const std::string& table, const std::string& password, const SystemAddress& server);
  bool UpdateRow(NetworkPeer& peer, const std::string& table, const std::string& password, uint8_t mode,
                 const uint32_t* rowId, const std::vector<DatabaseUpdateCell>& cells, const SystemAddress& server);
  bool RemoveRow(NetworkPeer& peer, const std::string& table, const std::string& password, uint32_t rowId,
                 const SystemAddress& server);
  bool OnReceive(NetworkPeer&, const Packet&) override { return false; }
};
