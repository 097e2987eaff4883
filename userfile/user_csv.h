// The user file as CSV in UTF-8, the format import reads: a header line
// name,birthday, then one row per whole record in file order, CR LF line
// ends. Names lose their trailing blanks and NULs, and so do keys; control
// bytes show as the glyphs a CP437 screen draws.
#ifndef BDAY_USERFILE_USER_CSV_H_
#define BDAY_USERFILE_USER_CSV_H_

#include "operatorfile/block_io.h"
#include "userfile/user_file.h"

namespace bday::bdayctl {

// Writes the CSV of every record `reader` has left into `out`, and flushes it.
void WriteUserCsv(UserFileReader& reader, BlockOutput& out);

}  // namespace bday::bdayctl

#endif  // BDAY_USERFILE_USER_CSV_H_
