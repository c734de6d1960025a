// Database replies come from the master server and requests from any peer a
// database server serves: both readers must bound every count and length by
// the bits present, and what they accept must write back to a message that
// reads the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

static void Check(bool condition)
{
  if (!condition)
    std::abort();
}

static bool SameTable(const DatabaseTable& a, const DatabaseTable& b)
{
  if (a.rows.size() != b.rows.size() || a.columns.size() != b.columns.size())
    return false;
  for (size_t i = 0; i < a.columns.size(); ++i)
    if (a.columns[i].name != b.columns[i].name || a.columns[i].type != b.columns[i].type)
      return false;
  for (size_t r = 0; r < a.rows.size(); ++r)
    if (a.rows[r].rowId != b.rows[r].rowId || a.rows[r].cells.size() != b.rows[r].cells.size())
      return false;
  return true;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  BitStream in(data, size);
  DatabaseTable table;
  if (LightweightDatabase::ReadTable(in, table))
  {
    BitStream again;
    DatabaseTable back;
    Check(LightweightDatabase::WriteTable(again, table));
    Check(LightweightDatabase::ReadTable(again, back) && SameTable(table, back));
  }
  BitStream requestIn(data, size);
  LightweightDatabase::Request request;
  if (LightweightDatabase::ReadRequest(requestIn, request) && request.id == ID_DATABASE_UPDATE_ROW)
  {
    BitStream again;
    LightweightDatabase::Request back;
    Check(LightweightDatabase::WriteUpdateRow(again, request.table, request.password, request.mode,
                                              request.hasRowId ? &request.rowId : nullptr, request.cells));
    Check(LightweightDatabase::ReadRequest(again, back) && back.cells.size() == request.cells.size());
  }
  return 0;
}
