/*
 * Encodes and decodes the lightweight database messages field by field and sends the client's
 * requests. The writers make their checks before the first bit goes out, so a refusal leaves the
 * stream as it was. The readers walk the same fields in the same order and stop at the first that
 * fails, which can leave the result partly filled. A change to the order or width of a field
 * therefore has to be made on both sides. The client methods build a message in a local stream and
 * hand it to the peer only if the writer accepted it.
 */
#include "Platform/NetworkKit/LightweightDatabase.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/StringCompressor.h"

// The factories clear isEmpty because a default cell counts as absent: Numeric(0.0) is a present
// zero, not a missing value. Size limits are checked when the cell is written, not here.
DatabaseCell DatabaseCell::Numeric(double value)
{
  DatabaseCell c;
  c.type = kNumeric;
  c.isEmpty = false;
  c.number = value;
  return c;
}

DatabaseCell DatabaseCell::String(std::string value)
{
  DatabaseCell c;
  c.type = kString;
  c.isEmpty = false;
  c.text = std::move(value);
  return c;
}

DatabaseCell DatabaseCell::Binary(std::vector<uint8_t> value)
{
  DatabaseCell c;
  c.type = kBinary;
  c.isEmpty = false;
  c.bytes = std::move(value);
  return c;
}

namespace LightweightDatabase
{
  namespace
  {
    // A NUL inside the name is refused because WriteName passes c_str(), which would cut the name
    // short there. A length of 255 passes and 256 does not. An empty name fits, so callers that
    // need one test for that themselves.
    bool NameFits(const std::string& name)
    {
      return name.size() <= kMaxNameLength && name.find('\0') == std::string::npos;
    }

    void WriteName(BitStream& out, const std::string& name)
    {
      StringCompressor::EncodeString(name.c_str(), out, kMaxNameLength);
    }

    // The presence bit means that no password costs a single bit. What follows need not start on a
    // byte boundary, so it can't be picked out by byte offset.
    void WritePassword(BitStream& out, const std::string& password)
    {
      out.Write(!password.empty());
      if (!password.empty())
        WriteName(out, password);
    }

    bool ValueFits(const DatabaseCell& cell)
    {
      switch (cell.type)
      {
        case DatabaseCell::kNumeric: return true;
        case DatabaseCell::kString:
          return cell.text.size() <= StringCompressor::kMaxCharacters && cell.text.find('\0') == std::string::npos;
        case DatabaseCell::kBinary: return cell.bytes.size() <= kMaxBinaryBytes;
      }
      return false;
    }

    // The type is not written here. The reader must know it beforehand, from the type byte in
    // front of an update cell or from the table's column.
    void WriteValue(BitStream& out, const DatabaseCell& cell)
    {
      switch (cell.type)
      {
        case DatabaseCell::kNumeric: out.Write(cell.number); break;
        case DatabaseCell::kString: StringCompressor::EncodeString(cell.text.c_str(), out); break;
        case DatabaseCell::kBinary:
          out.Write(static_cast<uint32_t>(cell.bytes.size()));
          out.Write(cell.bytes.data(), cell.bytes.size());
          break;
      }
    }

    bool ReadValue(BitStream& in, DatabaseCell::Type type, DatabaseCell& cell)
    {
      cell = DatabaseCell{};
      cell.type = type;
      cell.isEmpty = false;
      switch (type)
      {
        case DatabaseCell::kNumeric: return in.Read(cell.number);
        case DatabaseCell::kString: return StringCompressor::DecodeString(cell.text, in);
        case DatabaseCell::kBinary:
        {
          uint32_t length = 0;
          // The length is compared with the whole bytes still unread before resize allocates: with
          // 20 bits left, 20 / 8 gives 2, so a length of 3 fails.
          if (!in.Read(length) || length > kMaxBinaryBytes || length > in.GetNumberOfUnreadBits() / 8)
            return false;
          cell.bytes.resize(length);
          return in.Read(cell.bytes.data(), length);
        }
      }
      return false;
    }

    bool ReadType(BitStream& in, DatabaseCell::Type& type)
    {
      uint8_t t = 0;
      // This comparison keeps the cast within the enum, so kBinary has to stay the highest value
      // with no gaps below it: 2 is accepted, 3 refused.
      if (!in.Read(t) || t > DatabaseCell::kBinary)
        return false;
      type = static_cast<DatabaseCell::Type>(t);
      return true;
    }

    bool ReadName(BitStream& in, std::string& name) { return StringCompressor::DecodeString(name, in, kMaxNameLength); }

    void WriteHeader(BitStream& out, uint8_t id, const std::string& table, const std::string& password)
    {
      out.Write(id);
      // ReadRequest skips the version under the same condition. If the two differed, the reader
      // would take version bytes for the table name or the reverse.
      if (id != ID_DATABASE_REMOVE_ROW)
        out.Write(kProtocolVersion, sizeof kProtocolVersion);
      WriteName(out, table);
      WritePassword(out, password);
    }

    bool HeaderFits(const std::string& table, const std::string& password)
    {
      return !table.empty() && NameFits(table) && NameFits(password);
    }
  }

  bool WriteQuery(BitStream& out, const std::string& table, const std::string& password)
  {
    if (!HeaderFits(table, password))
      return false;
    WriteHeader(out, ID_DATABASE_QUERY_REQUEST, table, password);
    out.Write(uint8_t(0));   // no column subset
    out.Write(uint8_t(0));   // no filters
    out.Write(uint32_t(0));  // no row ids
    return true;
  }

  bool WriteUpdateRow(BitStream& out, const std::string& table, const std::string& password, uint8_t mode,
                      const uint32_t* rowId, const std::vector<DatabaseUpdateCell>& cells)
  {
    // The cell count goes out as one byte, so 256 cells would be announced as 0.
    if (!HeaderFits(table, password) || cells.size() > 255)
      return false;
    // The whole list is checked before WriteHeader, since a refusal inside the write loop would
    // leave half a message in out. Empty cells are refused because an update has no presence bit
    // to mark them with.
    for (const DatabaseUpdateCell& c : cells)
      if (c.columnName.empty() || !NameFits(c.columnName) || c.cell.isEmpty || !ValueFits(c.cell))
        return false;
    WriteHeader(out, ID_DATABASE_UPDATE_ROW, table, password);
    out.Write(mode);
    out.Write(rowId != nullptr);
    if (rowId)
      out.Write(*rowId);
    out.Write(static_cast<uint8_t>(cells.size()));
    for (const DatabaseUpdateCell& c : cells)
    {
      WriteName(out, c.columnName);
      out.Write(static_cast<uint8_t>(c.cell.type));
      WriteValue(out, c.cell);
    }
    return true;
  }

  bool WriteRemoveRow(BitStream& out, const std::string& table, const std::string& password, uint32_t rowId)
  {
    if (!HeaderFits(table, password))
      return false;
    WriteHeader(out, ID_DATABASE_REMOVE_ROW, table, password);
    out.Write(rowId);
    return true;
  }

  bool WriteTable(BitStream& out, const DatabaseTable& table)
  {
    // With 256 columns, 1024 rows just reach the limit of 262144 cells; one more row is refused.
    if (table.columns.size() > kMaxColumns || table.rows.size() * table.columns.size() > kMaxTableCells)
      return false;
    for (const DatabaseColumn& column : table.columns)
      if (!NameFits(column.name))
        return false;
    for (const DatabaseRow& row : table.rows)
    {
      if (row.cells.size() != table.columns.size())
        return false;
      // An empty cell may have any type, as only its 0 bit is sent. A present cell must match its
      // column, because the reader decodes it by the column's type.
      for (size_t i = 0; i < row.cells.size(); ++i)
        if (!row.cells[i].isEmpty && (row.cells[i].type != table.columns[i].type || !ValueFits(row.cells[i])))
          return false;
    }
    out.Write(static_cast<uint8_t>(ID_DATABASE_QUERY_REPLY));
    out.Write(static_cast<uint16_t>(table.columns.size()));
    for (const DatabaseColumn& column : table.columns)
    {
      WriteName(out, column.name);
      out.Write(static_cast<uint8_t>(column.type));
    }
    out.Write(static_cast<uint32_t>(table.rows.size()));
    for (const DatabaseRow& row : table.rows)
    {
      out.Write(row.rowId);
      for (const DatabaseCell& cell : row.cells)
      {
        out.Write(!cell.isEmpty);
        if (!cell.isEmpty)
          WriteValue(out, cell);
      }
    }
    return true;
  }

  bool ReadRequest(BitStream& in, Request& r)
  {
    r = Request{};
    if (!in.Read(r.id))
      return false;
    if (r.id != ID_DATABASE_QUERY_REQUEST && r.id != ID_DATABASE_UPDATE_ROW && r.id != ID_DATABASE_REMOVE_ROW)
      return false;
    if (r.id != ID_DATABASE_REMOVE_ROW)
    {
      uint8_t version[3];
      if (!in.Read(version, 3) || version[0] != kProtocolVersion[0] || version[1] != kProtocolVersion[1] ||
          version[2] != kProtocolVersion[2])
        return false;
    }
    if (!ReadName(in, r.table) || r.table.empty() || !in.Read(r.hasPassword))
      return false;
    if (r.hasPassword && !ReadName(in, r.password))
      return false;
    switch (r.id)
    {
      case ID_DATABASE_QUERY_REQUEST:
      {
        // This kit's servers answer only whole tables.
        uint8_t subset = 0, filters = 0;
        uint32_t rowIds = 0;
        return in.Read(subset) && in.Read(filters) && in.Read(rowIds) && subset == 0 && filters == 0 && rowIds == 0;
      }
      case ID_DATABASE_UPDATE_ROW:
      {
        uint8_t count = 0;
        // The row id is on the wire only when its flag bit is set. Otherwise rowId stays 0, which
        // could also be a real id, so callers have to look at hasRowId.
        if (!in.Read(r.mode) || !in.Read(r.hasRowId) || (r.hasRowId && !in.Read(r.rowId)) || !in.Read(count))
          return false;
        // The count is a single byte, so at most 255 cells are created before their data is read.
        r.cells.resize(count);
        for (DatabaseUpdateCell& c : r.cells)
        {
          DatabaseCell::Type type;
          if (!ReadName(in, c.columnName) || c.columnName.empty() || !ReadType(in, type) || !ReadValue(in, type, c.cell))
            return false;
        }
        return true;
      }
      default:
        // Only a removal gets here, since the id check above lets three ids through and two have
        // their own case.
        r.hasRowId = true;
        return in.Read(r.rowId);
    }
  }

  bool ReadTable(BitStream& in, DatabaseTable& table)
  {
    table = DatabaseTable{};
    uint8_t id = 0;
    uint16_t columnCount = 0;
    if (!in.Read(id) || id != ID_DATABASE_QUERY_REPLY || !in.Read(columnCount) || columnCount > kMaxColumns)
      return false;
    table.columns.resize(columnCount);
    for (DatabaseColumn& column : table.columns)
      if (!ReadName(in, column.name) || !ReadType(in, column.type))
        return false;
    uint32_t rowCount = 0;
    if (!in.Read(rowCount))
      return false;
    // Each row takes its id and a presence bit per column at least.
    const uint64_t leastBits = uint64_t(rowCount) * (32 + uint64_t(columnCount));
    // Ten rows of three columns need at least 10 * (32 + 3) = 350 bits; with 349 left the table is
    // refused before rows is sized. The 64-bit arithmetic keeps a huge row count from wrapping to
    // a small product.
    if (leastBits > in.GetNumberOfUnreadBits() || uint64_t(rowCount) * columnCount > kMaxTableCells)
      return false;
    table.rows.resize(rowCount);
    for (DatabaseRow& row : table.rows)
    {
      if (!in.Read(row.rowId))
        return false;
      row.cells.resize(columnCount);
      for (size_t i = 0; i < columnCount; ++i)
      {
        bool present = false;
        if (!in.Read(present))
          return false;
        // Absent cells get the column's type too, as nothing else on the wire gives them one. For
        // a present cell ReadValue resets the cell and sets the same type again.
        row.cells[i].type = table.columns[i].type;
        if (present && !ReadValue(in, table.columns[i].type, row.cells[i]))
          return false;
      }
    }
    return true;
  }
}

namespace
{
  // Callers run the writer in the argument list. As message is a reference, it already shows the
  // filled stream when this body runs. False means either refused input or a failed send.
  bool SendRequest(NetworkPeer& peer, const BitStream& message, bool written, const SystemAddress& server)
  {
    return written && peer.Send(message, HIGH_PRIORITY, RELIABLE_ORDERED, 0, server, false);
  }
}

bool LightweightDatabaseClient::QueryTable(NetworkPeer& peer, const std::string& table, const std::string& password,
                                           const SystemAddress& server)
{
  BitStream m;
  return SendRequest(peer, m, LightweightDatabase::WriteQuery(m, table, password), server);
}

bool LightweightDatabaseClient::UpdateRow(NetworkPeer& peer, const std::string& table, const std::string& password,
                                          uint8_t mode, const uint32_t* rowId, const std::vector<DatabaseUpdateCell>& cells,
                                          const SystemAddress& server)
{
  BitStream m;
  return SendRequest(peer, m, LightweightDatabase::WriteUpdateRow(m, table, password, mode, rowId, cells), server);
}

bool LightweightDatabaseClient::RemoveRow(NetworkPeer& peer, const std::string& table, const std::string& password,
                                          uint32_t rowId, const SystemAddress& server)
{
  BitStream m;
  return SendRequest(peer, m, LightweightDatabase::WriteRemoveRow(m, table, password, rowId), server);
}
