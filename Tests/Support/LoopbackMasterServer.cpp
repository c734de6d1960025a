/*
 * Reads each packet as a database request, checks the password, then changes a row, removes one or
 * answers with the whole table. Tables, rows and the password are shared with the test's own calls
 * and guarded by m_Lock; answers are built first and sent once the lock is released. A row belongs
 * to the address that created it, and both updates and removals compare the sender with that
 * owner.
 */
#include "Tests/Support/LoopbackMasterServer.h"

#include <algorithm>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

namespace
{
  constexpr uint8_t kRowId = 200;
  constexpr uint8_t kRedirect = 201;
  constexpr uint8_t kText = 202;
}

void LoopbackMasterServer::SetDatabasePassword(const std::string& password)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Password = password;
}

size_t LoopbackMasterServer::GetRowCount(const std::string& gameType) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  const auto found = m_Tables.find(gameType);
  return found == m_Tables.end() ? 0 : found->second.rows.size();
}

bool LoopbackMasterServer::SendRedirect(const SystemAddress& to, const SystemAddress& masterServer,
                                        const SystemAddress& facilitator)
{
  BitStream m;
  m.Write(kRedirect);
  m.Write(masterServer);
  m.Write(facilitator);
  return SendTo(m, to);
}

bool LoopbackMasterServer::SendText(const SystemAddress& to, const std::string& text)
{
  BitStream m;
  m.Write(kText);
  // The length in bytes goes first and tells the receiver where the text ends.
  m.Write(static_cast<uint32_t>(text.size()));
  m.Write(text.data(), text.size());
  return SendTo(m, to);
}

void LoopbackMasterServer::Update(const LightweightDatabase::Request& request, const SystemAddress& from)
{
  uint32_t rowId = 0;
  bool created = false;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    // The first update of a game type makes its table. Removing the last row leaves the table in
    // place, so a later query gets an empty table and not the unknown-table answer.
    Table& table = m_Tables[request.table];
    // end() stands for "make a new row". An unknown id is not adopted: a request for row 9 while
    // m_NextRowId is 3 creates row 3, and the answer below tells the sender so.
    auto found = request.hasRowId ? table.rows.find(request.rowId) : table.rows.end();
    if (found != table.rows.end() && found->second.owner != from)
      return;  // nobody changes another host's row
    if (found == table.rows.end())
    {
      // One counter serves all tables, and a removed row's id is not handed back, so an old id
      // does not lead to a newer row.
      rowId = m_NextRowId++;
      found = table.rows.emplace(rowId, Row{}).first;
      found->second.owner = from;
      found->second.created = GetPeer().GetTime();
      created = true;
    }
    Row& row = found->second;
    // Set even if none of the cells below is accepted. Cells the request does not name keep their
    // earlier values.
    row.updated = GetPeer().GetTime();
    for (const DatabaseUpdateCell& c : request.cells)
    {
      auto column = std::find_if(table.columns.begin(), table.columns.end(),
                                 [&](const DatabaseColumn& d) { return d.name == c.columnName; });
      // A column first seen as numeric refuses a later string cell, while the other cells of the
      // same request are still stored. After push_back the iterator is no longer valid, so the
      // cell is stored by its name.
      if (column == table.columns.end())
        table.columns.push_back({c.columnName, c.cell.type});
      else if (column->type != c.cell.type)
        continue;  // a column keeps the type it was made with
      row.cells[c.columnName] = c.cell;
    }
  }
  // Only a new row is answered, since its owner needs the id for later updates; a change to an
  // existing row is silent.
  if (created)
  {
    BitStream answer;
    answer.Write(kRowId);
    answer.Write(rowId);
    SendTo(answer, from);
  }
}

// The caller must hold m_Lock, because table refers into m_Tables. Taking the lock here would not
// work, as std::mutex is not recursive.
DatabaseTable LoopbackMasterServer::Reply(const Table& table) const
{
  DatabaseTable reply;
  reply.columns = {{"__Row id", DatabaseCell::kNumeric},
                   {"__System address", DatabaseCell::kString},
                   {"__Created", DatabaseCell::kNumeric},
                   {"__Updated", DatabaseCell::kNumeric}};
  reply.columns.insert(reply.columns.end(), table.columns.begin(), table.columns.end());
  reply.columns.push_back({"Server id", DatabaseCell::kString});
  for (const auto& [id, row] : table.rows)
  {
    DatabaseRow out;
    out.rowId = id;
    const std::string owner = SystemAddressToString(row.owner);
    out.cells = {DatabaseCell::Numeric(id), DatabaseCell::String(owner), DatabaseCell::Numeric(double(row.created)),
                 DatabaseCell::Numeric(double(row.updated))};
    // Cells match columns by position, so a row without a value gets an empty cell of the column's
    // type to keep the later ones in place. With two named columns each row has 4 + 2 + 1 = 7
    // cells.
    for (const DatabaseColumn& column : table.columns)
    {
      const auto cell = row.cells.find(column.name);
      DatabaseCell empty;
      empty.type = column.type;
      out.cells.push_back(cell != row.cells.end() ? cell->second : empty);
    }
    out.cells.push_back(DatabaseCell::String(owner));
    reply.rows.push_back(std::move(out));
  }
  return reply;
}

void LoopbackMasterServer::OnPacket(const Packet& packet)
{
  BitStream in(packet.data, packet.length);
  LightweightDatabase::Request request;
  if (!LightweightDatabase::ReadRequest(in, request))
    return;
  BitStream answer;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (!m_Password.empty() && request.password != m_Password)
      answer.Write(static_cast<uint8_t>(ID_DATABASE_INCORRECT_PASSWORD));
  }
  // Bits in the answer mean that the password was refused. The lock has ended by now, which Update
  // needs because it takes m_Lock itself.
  if (answer.GetNumberOfBitsUsed() > 0)
  {
    SendTo(answer, packet.systemAddress);
    return;
  }
  switch (request.id)
  {
    case ID_DATABASE_UPDATE_ROW:
      Update(request, packet.systemAddress);
      return;
    case ID_DATABASE_REMOVE_ROW:
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      const auto table = m_Tables.find(request.table);
      if (table == m_Tables.end())
        return;
      const auto row = table->second.rows.find(request.rowId);
      // A row that is missing or owned by another address is left alone, and the sender gets no
      // answer either way.
      if (row != table->second.rows.end() && row->second.owner == packet.systemAddress)
        table->second.rows.erase(row);
      return;
    }
    // Whatever else ReadRequest accepts is treated as a query for the named table.
    default:
    {
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto table = m_Tables.find(request.table);
        if (table == m_Tables.end())
          answer.Write(static_cast<uint8_t>(ID_DATABASE_UNKNOWN_TABLE));
        else
          LightweightDatabase::WriteTable(answer, Reply(table->second));
      }
      SendTo(answer, packet.systemAddress);
      return;
    }
  }
}
