/*
 * Turns the raw bytes of a master server's replies into plain values, with no state beyond the
 * caller's output parameters. The row id, redirect and text readers go through Open, which checks
 * and skips the id byte. ReadHostList hands the whole buffer to the table reader instead, then
 * passes each row through UsableRow before indexing or converting its cells. A reader reports
 * failure by returning false, and the redirect and text outputs are assigned only after every read
 * has succeeded.
 */
#include "Runtime/Network/MasterServerReplies.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"

namespace MasterServerReplies
{
  namespace
  {
    // Cells of a reply row, as the master server lays them out: four of its
    // own, the eight the registration wrote, then its server id text.
    enum Cell : size_t
    {
      kUseNat = 4,
      kGameName = 5,
      kConnectedPlayers = 6,
      kPlayerLimit = 7,
      kPasswordProtected = 8,
      kAddresses = 9,
      kPort = 10,
      kComment = 11,
      kServerId = 12,
      kCellCount = 13
    };

    struct Expected
    {
      Cell cell;
      DatabaseCell::Type type;
      bool required;  // must hold data, not just have the column
    };
    // The first four cells are not listed, so their types go unchecked and nothing below reads
    // them.
    constexpr Expected kExpected[] = {
      {kUseNat, DatabaseCell::kNumeric, false},         {kGameName, DatabaseCell::kString, true},
      {kConnectedPlayers, DatabaseCell::kNumeric, false}, {kPlayerLimit, DatabaseCell::kNumeric, false},
      {kPasswordProtected, DatabaseCell::kNumeric, false}, {kAddresses, DatabaseCell::kBinary, true},
      {kPort, DatabaseCell::kNumeric, true},             {kComment, DatabaseCell::kString, false},
      {kServerId, DatabaseCell::kString, true},
    };

    // Opens a reader past the id byte, which must be the one expected.
    bool Open(BitStream& in, const uint8_t* data, size_t length, uint8_t id)
    {
      // The null and length tests must come first, since data[0] can only be read once both have
      // passed.
      if (data == nullptr || length == 0 || data[0] != id)
        return false;
      in.SetData(data, length);
      return in.IgnoreBytes(1);
    }

    bool UsableRow(const DatabaseRow& row)
    {
      // Must precede the indexing below. A longer row passes and its extra cells are ignored.
      if (row.cells.size() < kCellCount)
        return false;
      for (const Expected& e : kExpected)
      {
        const DatabaseCell& cell = row.cells[e.cell];
        // An optional cell may be empty but still needs the right type: an empty comment passes,
        // an empty game name rejects the row.
        if (cell.type != e.type || (e.required && cell.isEmpty))
          return false;
      }
      // Tested as a double, before any conversion. NaN fails both comparisons, 65535.5 is refused,
      // and 1.5 passes and later becomes port 1.
      const double port = row.cells[kPort].number;
      return port >= 1.0 && port <= 65535.0;
    }
  }

  int32_t ToInt32(double value)
  {
    // NaN compares false with both limits below and would reach the cast, whose result is then
    // undefined.
    if (std::isnan(value))
      return 0;
    if (value <= double(INT32_MIN))
      return INT32_MIN;
    if (value >= double(INT32_MAX))
      return INT32_MAX;
    // In range by now, so the cast is defined. It truncates toward zero: 2.9 gives 2 and -2.9
    // gives -2.
    return static_cast<int32_t>(value);
  }

  bool ReadAddressSlots(const std::vector<uint8_t>& block, std::vector<std::string>& addresses)
  {
    addresses.clear();
    // An empty block passes and yields no addresses; 40 bytes leave a remainder of 8 and are
    // refused.
    if (block.size() % kAddressSlotBytes != 0)
      return false;
    for (size_t offset = 0; offset < block.size(); offset += kAddressSlotBytes)
    {
      const char* slot = reinterpret_cast<const char*>(block.data() + offset);
      // The bound keeps a slot with no NUL from running into the next one; it gives a 16-character
      // address.
      const size_t length = strnlen(slot, kAddressSlotBytes);
      if (length == 0)
        break;
      addresses.emplace_back(slot, length);
    }
    return true;
  }

  bool ReadHostList(const uint8_t* data, size_t length, const std::string& gameType, HostList& list,
                    Complaints& complaints)
  {
    // Drops the results of an earlier call. Complaints are not cleared, so lines add up across
    // calls.
    list = HostList{};
    if (data == nullptr || length == 0)
      return false;
    BitStream in(data, length);
    DatabaseTable table;
    if (!LightweightDatabase::ReadTable(in, table))
      return false;
    for (const DatabaseRow& row : table.rows)
    {
      if (!UsableRow(row))
      {
        ++list.malformedRows;
        continue;
      }
      const std::vector<DatabaseCell>& cells = row.cells;
      HostData host;
      host.useNat = ToInt32(cells[kUseNat].number);
      host.gameType = gameType;
      host.gameName = cells[kGameName].text;
      host.connectedPlayers = ToInt32(cells[kConnectedPlayers].number);
      host.playerLimit = ToInt32(cells[kPlayerLimit].number);
      // A bad block costs the host its addresses only; it is still listed, with IP empty.
      if (!ReadAddressSlots(cells[kAddresses].bytes, host.IP))
      {
        char line[128];
        std::snprintf(line, sizeof(line), "Malformed data inside IP information packet. Size was %f",
                      double(cells[kAddresses].bytes.size()));
        complaints.emplace_back(line);
      }
      host.port = ToInt32(cells[kPort].number);
      host.passwordProtected = cells[kPasswordProtected].number != 0.0;
      host.comment = cells[kComment].text;
      host.guid = cells[kServerId].text;
      list.hosts.push_back(std::move(host));
    }
    return true;
  }

  bool ReadRowId(const uint8_t* data, size_t length, uint32_t& rowId)
  {
    BitStream in;
    return Open(in, data, length, kRowId) && in.Read(rowId);
  }

  bool ReadRedirect(const uint8_t* data, size_t length, SystemAddress& masterServer, SystemAddress& facilitator)
  {
    BitStream in;
    SystemAddress first{}, second{};
    if (!Open(in, data, length, kRedirect) || !in.Read(first) || !in.Read(second))
      return false;
    masterServer = first;
    facilitator = second;
    return true;
  }

  bool ReadText(const uint8_t* data, size_t length, std::string& text)
  {
    BitStream in;
    uint32_t count = 0;
    // Widened to 64 bits because a count of 0x20000000 times 8 would wrap to 0 in 32 bits. The
    // test precedes the allocation, so a false count cannot demand a huge string.
    if (!Open(in, data, length, kText) || !in.Read(count) || uint64_t(count) * 8 > in.GetNumberOfUnreadBits())
      return false;
    std::string read(count, '\0');
    if (count > 0 && !in.Read(read.data(), count))
      return false;
    text = std::move(read);
    return true;
  }
}
