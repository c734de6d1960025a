// What a master server or a connection tester sends: host tables (78), row
// ids (200), redirects (201), texts (202) and NAT type answers (108). Raw
// bytes go to every reader; a second mode lays the bytes out as a host table
// of the master server's column layout, so rows reach the cell checks. A
// host that is accepted has a usable port and no more addresses than its
// block has slots; a text never claims bytes it does not hold.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/MasterServerReplies.h"

namespace
{
  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  // Hands out the input's bytes in order, zeros once it runs out.
  struct Source
  {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    double Number()
    {
      uint64_t bits = 0;
      for (int i = 0; i < 8; ++i)
        bits = bits << 8 | Byte();
      double value;
      std::memcpy(&value, &bits, sizeof(value));
      return value;
    }
    std::vector<uint8_t> Bytes(size_t count)
    {
      std::vector<uint8_t> out;
      for (size_t i = 0; i < count; ++i)
        out.push_back(Byte());
      return out;
    }
  };

  DatabaseCell Cell(Source& in, DatabaseCell::Type type)
  {
    DatabaseCell cell;
    cell.type = type;
    const uint8_t shape = in.Byte();
    if (shape % 4 == 0)
      return cell;  // absent
    cell.isEmpty = false;
    if (type == DatabaseCell::kNumeric)
      cell.number = shape % 4 == 1 ? in.Number() : double(in.Byte() << 8 | in.Byte());
    else if (type == DatabaseCell::kString)
      cell.text = std::string(in.Byte() % 20, char('a' + shape % 26));
    else
      cell.bytes = in.Bytes(in.Byte() % 72);
    return cell;
  }

  void ReadTable(const uint8_t* data, size_t size)
  {
    MasterServerReplies::HostList list;
    MasterServerReplies::Complaints complaints;
    if (!MasterServerReplies::ReadHostList(data, size, "game", list, complaints))
      return;
    for (const HostData& host : list.hosts)
    {
      Check(host.port >= 1 && host.port <= 65535);
      Check(host.IP.size() <= 64);
      for (const std::string& address : host.IP)
        Check(!address.empty() && address.size() <= MasterServerReplies::kAddressSlotBytes);
    }
  }

  // The bytes as cells of a table of the master server's thirteen columns,
  // each column's type taken from the input too.
  void FuzzStructuredTable(Source& in)
  {
    DatabaseTable table;
    const size_t columns = 10 + in.Byte() % 5;
    for (size_t i = 0; i < columns; ++i)
      table.columns.push_back({"c" + std::to_string(i), DatabaseCell::Type(in.Byte() % 3)});
    const size_t rows = in.Byte() % 6;
    for (size_t r = 0; r < rows; ++r)
    {
      DatabaseRow row;
      row.rowId = uint32_t(r);
      for (const DatabaseColumn& column : table.columns)
        row.cells.push_back(Cell(in, column.type));
      table.rows.push_back(std::move(row));
    }
    BitStream out;
    if (LightweightDatabase::WriteTable(out, table))
      ReadTable(out.GetData(), out.GetNumberOfBytesUsed());
  }

  void FuzzRawReplies(const uint8_t* data, size_t size)
  {
    ReadTable(data, size);
    uint32_t rowId = 0;
    MasterServerReplies::ReadRowId(data, size, rowId);
    SystemAddress masterServer{}, facilitator{};
    MasterServerReplies::ReadRedirect(data, size, masterServer, facilitator);
    std::string text;
    if (MasterServerReplies::ReadText(data, size, text))
      Check(text.size() + 5 <= size);
    std::vector<uint8_t> copy(data, data + size);
    const Packet packet{SystemAddress{0x0100007Fu, 1}, NetworkGuid{1}, uint32_t(size), uint32_t(size * 8),
                        copy.data()};
    int32_t result = 0;
    if (ConnectionTester::ResultFromNatType(packet, result))
      Check(result == -2 || (result >= 2 && result <= 8));
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  if (data[0] == 0xA5)
  {
    Source in{data + 1, size - 1};
    FuzzStructuredTable(in);
    return 0;
  }
  FuzzRawReplies(data, size);
  return 0;
}
