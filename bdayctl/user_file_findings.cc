/*
 * Reads the user file in up to two passes and hands each problem to a sink. The first pass looks
 * at each record, reports a bad key or name at once unless the record looks like text, and gathers
 * totals: line ends, keys out of step, users per day and one number per record for the duplicate
 * search. Findings about the file as a whole come from those totals. The second pass runs when
 * records share a hash, and compares their bytes. So Scan comes first, then WholeFile with the
 * same reader, then Duplicates, which uses up the gathered numbers.
 */
#include "bdayctl/user_file_findings.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "announcer/user_record.h"
#include "bdayctl/birthday.h"
#include "bdayctl/quoted.h"
#include "bdayctl/user_file.h"
#include "bdayctl/user_name.h"

namespace bday::bdayctl {
namespace {

using announcer::kBirthdaySlots;
using announcer::kNameWidth;
using announcer::kRecordLength;

// Never greeted users named per day; the rest are counted.
constexpr std::size_t kNamedPerDay = 20;

// Duplicates are found by sorting one number per record: the record number
// in the low bits and its user's hash above them.
constexpr unsigned kRecordBits = 27;
// The highest record number that fits below the hash: 134,217,727. The shift by 27 leaves room for
// the low 37 bits of the hash and drops the rest.
constexpr std::uint64_t kRecordMask = (std::uint64_t{1} << kRecordBits) - 1;

// A run reads records up to byte 2^32 - 1 and fails with 63 on the next.
constexpr std::uint64_t kRunRecords = 0xFFFFFFFFU / kRecordLength;
// 4,294,967,295 / 36 gives 119,304,647 records, below the mask, so a file that a run can read to
// its end is never too long for the duplicate search.
static_assert(kRunRecords <= kRecordMask);

std::string Counted(std::uint64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Record(std::uint64_t n) {
  return "record " + std::to_string(n);
}

bool IsControl(unsigned char byte) {
  return byte < 0x20 || byte == 0x7F;
}

// "1Bh, 07h": the control bytes of `name`, each once, in order.
std::string ControlBytes(std::string_view name) {
  std::string list;
  std::array<bool, 256> seen{};
  for (const char c : name) {
    // char may be signed, and a byte from 80h up would then be negative and no valid index into
    // `seen`.
    const auto byte = static_cast<unsigned char>(c);
    if (!IsControl(byte) || seen[byte]) continue;
    seen[byte] = true;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02Xh", static_cast<unsigned>(byte));
    if (!list.empty()) list += ", ";
    list += hex;
  }
  return list;
}

// Where in `record` a valid key stands other than in its place: a record out
// of step with the 36-byte grid. 0 when nowhere.
std::size_t KeyElsewhere(std::string_view record) {
  // Tries each 5-byte window except the proper one at offset 31. If a byte is lost earlier in the
  // file, later keys start at offset 30 and the result is 31, against 32 for a key in its place.
  // Counting from 1 leaves 0 free for no match.
  for (std::size_t at = 0; at + 5 <= record.size(); ++at) {
    if (at != kNameWidth && IsBirthdayKey(record.substr(at, 5))) return at + 1;
  }
  return 0;
}

// The name is a copy in display form, because the record it comes from lies in a buffer that the
// reader reuses.
struct PassedOver {
  std::uint64_t record;
  std::string name;
};

struct Day {
  std::uint64_t users = 0;
  std::vector<PassedOver> named;  // the first of those after the 11th
};

// Keeps references to the file and the sink, so both must outlive it.
class UserFileCheck {
 public:
  UserFileCheck(const HostFile& file, const FindingSink& report) : file_(file), report_(report) {}

  void Scan(UserFileReader& reader) {
    // With more records than the mask allows, record numbers would spill into the hash bits. No
    // identities are kept then and Duplicates returns at once; the other checks still run.
    keep_identities_ = reader.record_count() <= kRecordMask;
    if (keep_identities_) identities_.reserve(reader.record_count());
    std::uint64_t number = 0;
    // Next hands out whole records, so steps of 36 bytes never cut one, and the numbering runs on
    // from block to block.
    for (std::string_view records = reader.Next(); !records.empty(); records = reader.Next()) {
      for (std::size_t at = 0; at < records.size(); at += kRecordLength) {
        Look(++number, records.substr(at, kRecordLength));
      }
    }
    records_ = number;
  }

  void WholeFile(const UserFileReader& reader) {
    // The reader knows this piece once Next has returned empty, which is how the loop in Scan
    // ends.
    if (const std::string_view piece = reader.trailing_piece(); !piece.empty()) {
      Report(Severity::kError, "after " + Record(records_),
             "the file ends in a piece of " + Counted(piece.size(), "byte", "bytes") +
                 ", shorter than a " + std::to_string(kRecordLength) +
                 "-byte record, which a run never reads",
             "if it holds a user, put the missing bytes back; otherwise 'bdayctl export' and "
             "'bdayctl import --replace' write the file again without it");
    }
    TextSigns();
    if (records_ > kRunRecords) {
      Report(Severity::kError, {},
             "the file holds " + std::to_string(records_) +
                 " records, and a run reads only the "
                 "first " +
                 std::to_string(kRunRecords) +
                 ": it ends with error 63 at the next one, before any screen is rebuilt",
             "remove users until it holds at most " + std::to_string(kRunRecords));
    }
    CrowdedDays();
  }

  void Duplicates(fileio::Host& host, const std::string& path) {
    if (!keep_identities_ || identities_.size() < 2) return;
    // Brings equal hashes together, with the lower record numbers first within each hash.
    std::sort(identities_.begin(), identities_.end());
    // Records that share a hash with another, with the group of that hash.
    std::vector<std::uint64_t> candidates;  // record << 32 | group
    std::uint32_t groups = 0;
    for (std::size_t i = 0; i < identities_.size();) {
      std::size_t end = i + 1;
      const std::uint64_t hash = identities_[i] >> kRecordBits;
      while (end < identities_.size() && identities_[end] >> kRecordBits == hash) ++end;
      if (end - i > 1) {
        for (std::size_t k = i; k < end; ++k) {
          // The record number goes on top here, so the next sort puts the candidates in file order
          // and one forward pass reaches them all. Record 5 in group 2 becomes 5 << 32 | 2.
          candidates.push_back((identities_[k] & kRecordMask) << 32U | groups);
        }
        ++groups;
      }
      i = end;
    }
    // At 8 bytes per record this list can near 1 GB, and the second pass needs just the
    // candidates.
    identities_.clear();
    identities_.shrink_to_fit();
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end());

    // Each group keeps the first record of each different user in it; a
    // later record equal to one of them is a duplicate. (Users of a group
    // differ only when their hashes collide.)
    struct Seen {
      std::uint64_t record;
      // A copy, since the next call of Next overwrites the block.
      std::string bytes;
    };
    std::vector<std::vector<Seen>> seen(groups);
    UserFileReader reader(host, path);
    std::uint64_t number = 0;
    std::size_t next = 0;
    for (std::string_view records = reader.Next(); !records.empty() && next < candidates.size();
         records = reader.Next()) {
      // The block holds records `first` to `number`. With 100 records before it, `first` is 101,
      // and candidate 103 starts at byte (103 - 101) * 36 = 72.
      const std::uint64_t first = number + 1;
      number += records.size() / kRecordLength;
      for (; next < candidates.size() && candidates[next] >> 32U <= number; ++next) {
        const std::uint64_t record_number = candidates[next] >> 32U;
        const std::string_view record =
            records.substr((record_number - first) * kRecordLength, kRecordLength);
        std::vector<Seen>& group = seen[candidates[next] & 0xFFFFFFFFU];
        const auto same = std::find_if(group.begin(), group.end(),
                                       [&](const Seen& s) { return SameUser(s.bytes, record); });
        // Duplicates are not added to the group, so if records 3, 8 and 12 are one user, the
        // findings for 8 and 12 both point to 3.
        if (same == group.end()) {
          group.push_back({record_number, std::string(record)});
          continue;
        }
        const std::string key(RecordKey(record));
        Report(Severity::kWarning, Record(record_number),
               "the same name and birthday as " + Record(same->record) + " (" +
                   NameForDisplay(RecordName(record)) + ", " + QuotedCp437(key) + ")" +
                   (IsBirthdayKey(key) ? ", so the greeting names this user twice" : ""),
               "if both are one person, 'bdayctl remove' the name and birthday, then 'bdayctl "
               "add' the user once");
      }
    }
  }

 private:
  // An empty `where` goes with a finding that has no one place in the file, such as too many
  // records.
  void Report(Severity severity, std::string where, std::string what, std::string fix) {
    report_(Finding{severity, file_.named, file_.on_disk, std::move(where), std::move(what),
                    std::move(fix)});
  }

  void Look(std::uint64_t number, std::string_view record) {
    const std::string_view name = RecordName(record);
    const std::string_view key = RecordKey(record);
    const bool valid = IsBirthdayKey(key);
    bool text = false;
    // Looks at name and key alike, and counts a record once however many line ends it holds.
    if (record.find_first_of("\r\n") != std::string_view::npos) {
      text = true;
      if (line_ends_++ == 0) first_line_end_ = number;
    }
    // A valid key in its place shows the record is in step, so a name that happens to contain a
    // date such as 07-04 raises nothing.
    if (!valid) {
      if (const std::size_t at = KeyElsewhere(record); at != 0) {
        text = true;
        if (out_of_step_++ == 0) {
          first_out_of_step_ = number;
          out_of_step_at_ = at;
        }
      }
    }
    // Signs of a text file explain whatever else looks wrong in the record.
    if (!text) LookAtRecord(number, name, key, valid);

    // Records with line ends count here too, as long as their key is valid.
    if (valid) {
      Day& day = days_[static_cast<std::size_t>(DayOfYear(key))];
      // The 12th user of a day is the first to be named and the 31st the last, while `users` goes
      // on counting.
      if (++day.users > kBirthdaySlots && day.named.size() < kNamedPerDay) {
        day.named.push_back({number, NameForDisplay(name)});
      }
    }
    if (keep_identities_) identities_.push_back(UserHash(record) << kRecordBits | number);
  }

  // A record with both a bad key and a bad name gets two findings.
  void LookAtRecord(std::uint64_t number, std::string_view name, std::string_view key, bool valid) {
    if (!valid) {
      const std::string suggestion = SuggestBirthday(key);
      Report(
          Severity::kError, Record(number),
          "birthday " + QuotedCp437(key) + " of " + NameForDisplay(name) +
              " never matches, so this user is never greeted",
          "write it as " +
              (suggestion.empty() ? "MM-DD, month first and two digits each (07-04)" : suggestion) +
              ": 'bdayctl remove' the name, then 'bdayctl add' it with that birthday");
    }
    const std::string_view trimmed = TrimmedName(name);
    // Trimming drops trailing NULs as well, so a name of nothing but NULs is blank too.
    if (trimmed.find_first_not_of(' ') == std::string_view::npos) {
      Report(Severity::kWarning, Record(number),
             "the name is blank, so the greeting shows an empty line for this user",
             "'bdayctl remove \"\"' removes the records with a blank name");
    } else if (std::any_of(trimmed.begin(), trimmed.end(),
                           [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
      Report(Severity::kWarning, Record(number),
             "the name " + QuotedCp437(trimmed) + " holds the control bytes " +
                 ControlBytes(trimmed) +
                 ", which act on the screen of every caller who sees the greeting",
             "'bdayctl export' the users, correct the name in the CSV and 'bdayctl import "
             "--replace' it");
    }
  }

  // One finding covers all such records, so a text file does not produce one for each line.
  void TextSigns() {
    if (line_ends_ == 0 && out_of_step_ == 0) return;
    std::string signs;
    if (line_ends_ > 0) {
      signs = "CR or LF bytes in " + std::to_string(line_ends_) + " of " +
              Counted(records_, "record", "records") + " (the first is " + Record(first_line_end_) +
              ")";
    }
    if (out_of_step_ > 0) {
      if (!signs.empty()) signs += " and ";
      signs += "birthdays out of place in " + std::to_string(out_of_step_) + " of " +
               Counted(records_, "record", "records") + " (the first in " +
               Record(first_out_of_step_) + ", at byte " + std::to_string(out_of_step_at_) +
               " instead of " + std::to_string(kNameWidth + 1) + ")";
    }
    // records_ fills in for a sign that was not seen: no first record lies beyond it, so the
    // minimum is the earliest real one. With 200 records, no line ends and a first shifted key in
    // record 5, min(200, 5) gives 5.
    Report(Severity::kError,
           Record(std::min(line_ends_ > 0 ? first_line_end_ : records_,
                           out_of_step_ > 0 ? first_out_of_step_ : records_)),
           signs + ": the file looks written as text, but a run reads records of exactly " +
               std::to_string(kRecordLength) +
               " bytes with no line ends, so these users are never greeted",
           "put the users in a CSV file, one name,birthday per line, and run 'bdayctl import "
           "--replace FILE'");
  }

  void CrowdedDays() {
    for (int d = 0; d < kDaysOfYear; ++d) {
      const Day& day = days_[static_cast<std::size_t>(d)];
      if (day.users <= kBirthdaySlots) continue;
      const std::uint64_t passed = day.users - kBirthdaySlots;
      std::string names;
      for (const PassedOver& p : day.named) {
        if (!names.empty()) names += ", ";
        names += Record(p.record) + " (" + p.name + ")";
      }
      // With 40 users on a day, 29 are passed over, 20 of them are named and the text ends in "and
      // 9 more".
      if (passed > day.named.size()) {
        names += " and " + std::to_string(passed - day.named.size()) + " more";
      }
      const std::string key = KeyOfDay(d);
      Report(Severity::kError, key,
             std::to_string(day.users) + " users share the birthday " + key +
                 ", and the greeting has room for " + std::to_string(kBirthdaySlots) +
                 ": the first " + std::to_string(kBirthdaySlots) +
                 " in file order are greeted, so never greeted are " + names,
             "'bdayctl list --date " + key + "' lists them all in file order");
    }
  }

  const HostFile& file_;
  const FindingSink& report_;
  std::uint64_t records_ = 0;
  std::uint64_t line_ends_ = 0;
  std::uint64_t first_line_end_ = 0;
  std::uint64_t out_of_step_ = 0;
  std::uint64_t first_out_of_step_ = 0;
  // Byte position, from 1, of the misplaced key in record first_out_of_step_.
  std::size_t out_of_step_at_ = 0;
  std::array<Day, kDaysOfYear> days_{};
  bool keep_identities_ = false;
  std::vector<std::uint64_t> identities_;
};

}  // namespace

void AddUserFileFindings(fileio::Host& host, const HostFile& user_file, const FindingSink& report) {
  UserFileCheck check(user_file, report);
  {
    // This reader and its buffer are gone before Duplicates opens the file a second time.
    UserFileReader reader(host, user_file.on_disk);
    // A missing file would read as empty; it gets no findings here.
    if (!reader.exists()) return;
    check.Scan(reader);
    check.WholeFile(reader);
  }
  check.Duplicates(host, user_file.on_disk);
}

}  // namespace bday::bdayctl
