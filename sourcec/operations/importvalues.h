// The fields of an import row as the values of a record: a name, a count
// and a date, each also in the forms spreadsheets write. What a stored name
// may be is the rules unit's to say (CheckName), the counts a record may
// hold too (kMinCount, kMaxCount); which texts are days is the dates unit's.
// Each function gives why its field is refused, or "" with the value.
#pragma once

#include <cstdint>
#include <string>

#include "dbformat.h"
#include "importrows.h"

namespace qx {

// A name as CheckName takes it.
std::string NameOfField(const FieldText& field, FileName& name);

// A whole number from kMinCount to kMaxCount, also with a zero fraction of
// one or two places (12.0, 12,00: never three, which would be a thousands
// separator).
std::string CountOfField(const FieldText& field, std::int16_t& count);

// A day as YYYY-MM-DD, or the database's own MM/DD/YYYY (month and day also
// in one digit, as a spreadsheet of the United States writes them), either
// also with the time 00:00:00.
std::string DateOfField(const FieldText& field, DateText& date);

}  // namespace qx
