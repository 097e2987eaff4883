#include "findings/user_file_findings.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "announcer/greeting.h"
#include "announcer/user_record.h"
#include "fileio/ascii.h"
#include "fileio/file_names.h"
#include "findings/duplicate_finder.h"
#include "text/plural.h"
#include "text/quoted.h"
#include "tonight/passed_over.h"
#include "userfile/birthday.h"
#include "userfile/each_record.h"
#include "userfile/record_scan.h"
#include "userfile/user_file.h"
#include "userfile/user_index.h"
#include "userfile/user_name.h"

namespace bday::findings {
namespace {

using announcer::kBirthdaySlots;
using announcer::kNameWidth;
using announcer::kRecordLength;

// Never greeted users named per day; the rest are counted.
constexpr std::size_t kNamedPerDay = tonight::kPassedOverNamed;

// A run reads records up to byte 2^32 - 1 and fails with 63 on the next.
constexpr std::uint64_t kRunRecords = 0xFFFFFFFFU / kRecordLength;
static_assert(kRunRecords < DuplicateFinder::kMostRecords);

// "record 12": a record by its number, as a finding names it.
std::string RecordPhrase(std::uint64_t n) {
  return "record " + std::to_string(n);
}

// "1Bh, 07h": the control bytes of `name`, each once, in order.
std::string ControlBytes(std::string_view name) {
  std::string list;
  std::array<bool, 256> seen{};
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (!fileio::IsAsciiControl(byte) || seen[byte]) continue;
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
  for (std::size_t at = 0; at + 5 <= record.size(); ++at) {
    if (at != kNameWidth && userfile::IsBirthdayKey(record.substr(at, 5))) return at + 1;
  }
  return 0;
}

// The command that cuts the file `path` to `size` bytes, as the operator
// types it on this system: truncate in a POSIX shell, .NET's SetLength in
// PowerShell on Windows.
std::string CutCommand(const std::string& path, std::uint64_t size) {
  constexpr bool kWindows = fileio::kSeparator == '\\';
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789/\\._-:";
  // Between single quotes, each quote doubled (PowerShell) or closed,
  // escaped and opened again (a POSIX shell).
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'') {
      quoted += kWindows ? "''" : "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  if (kWindows) {
    return "in PowerShell, $f = [IO.File]::Open(" + quoted + ", 'Open'); $f.SetLength(" +
           std::to_string(size) + "); $f.Close()";
  }
  const bool plain = path.find_first_not_of(kPlain) == std::string::npos;
  // A name that begins with '-' would be taken for an option.
  const std::string shown = plain ? path : quoted;
  return "truncate -s " + std::to_string(size) + " " + (path.starts_with('-') ? "./" : "") + shown;
}

struct PassedOver {
  std::uint64_t record;
  std::array<char, kNameWidth> name;  // as stored: shown only when reported
};

class UserFileCheck {
 public:
  UserFileCheck(const setup::HostFile& file, const FindingSink& report) { Redirect(file, report); }

  // Where the findings from now on go, and the file they name.
  void Redirect(const setup::HostFile& file, const FindingSink& report) {
    report_ = &report;
    finding_.named = file.named;
    finding_.on_disk = file.on_disk;
  }

  void Scan(userfile::UserFileReader& reader) {
    Begin(reader.record_count());
    userfile::ForEachRecord(
        reader, [this](std::uint64_t number, std::string_view bytes) { Record(number, bytes); });
    records_ = reader.records_read();
  }

  // Before the first Record, for a file of `records` records.
  void Begin(std::uint64_t records) {
    if (records < DuplicateFinder::kMostRecords) duplicates_.emplace(records);
  }

  // Every record, in file order; then Ended with their count. Inlined into
  // the loops over the records, as the work of each is a few instructions.
  [[gnu::always_inline]] void Record(std::uint64_t number, std::string_view bytes) {
    const char* const record = bytes.data();
    const int day = userfile::RecordDay(record);
    // Most records are printable ASCII with a name and a valid key (whose
    // bytes are printable), which is all there is to know of them; the
    // rest are looked at closer.
    if (day >= 0 && userfile::IsPlainName(record) && !userfile::HasBlankName(record)) [[likely]] {
      Tally(day, number, record);
      if (duplicates_) duplicates_->Add(userfile::PlainUserHash(record), number);
    } else if (userfile::IsZeroRecord(record)) {
      // No user at all: counted, and reported once for the whole file.
      CountZeroRecord(number);
    } else {
      const std::size_t name_size = LookCloser(number, bytes, day);
      if (day >= 0) Tally(day, number, record);
      if (duplicates_) duplicates_->Add(userfile::UserHash(bytes, name_size), number);
    }
  }
  void Ended(std::uint64_t records) { records_ = records; }

  // Counts the user on its day; those after the 11th are passed over, and
  // the first of them named.
  void Tally(int day, std::uint64_t number, const char* record) {
    const auto d = static_cast<std::size_t>(day);
    if (++users_[d] - (kBirthdaySlots + 1) < kNamedPerDay) [[unlikely]] {
      PassedOver& passed = named_[d].emplace_back();
      passed.record = number;
      std::memcpy(passed.name.data(), record, kNameWidth);
    }
  }

  // Counts a record of zero bytes into its stretch; the first few
  // stretches are kept to be named.
  void CountZeroRecord(std::uint64_t number) {
    ++zero_records_;
    if (zero_stretches_ > 0 && number == zero_last_ + 1) {
      zero_last_ = number;
      if (zero_stretches_ <= kZeroStretchesNamed) zero_named_.back().second = number;
      return;
    }
    zero_last_ = number;
    if (++zero_stretches_ <= kZeroStretchesNamed) zero_named_.emplace_back(number, number);
  }

  // One finding for all the records of zero bytes.
  void ReportZeroRecords() {
    if (zero_records_ == 0) return;
    std::string where;
    for (std::size_t i = 0; i < zero_named_.size(); ++i) {
      if (i > 0)
        where +=
            i + 1 == zero_named_.size() && zero_stretches_ <= kZeroStretchesNamed ? " and " : ", ";
      const auto [first, last] = zero_named_[i];
      where += std::to_string(first) + (first == last ? "" : "-" + std::to_string(last));
    }
    if (zero_stretches_ > kZeroStretchesNamed) {
      where += " and " + text::Counted(zero_stretches_ - kZeroStretchesNamed, "more stretch",
                                       "more stretches");
    }
    Report(Problem::kZeroRecords, Severity::kError, RecordPhrase(zero_named_.front().first),
           std::to_string(zero_records_) + " of the " +
               text::Counted(records_, "record", "records") +
               text::Plural(zero_records_, " is", " are") + " nothing but zero bytes (" +
               text::Plural(zero_records_, "record ", "records ") + where +
               "), as a crash or a bad copy leaves a file: they hold no user, and no run "
               "greets anyone from them",
           "put the file back from a backup if users are missing; 'bdayctl remove \"\"' "
           "removes these records, and any other with a blank name");
  }

  // The findings about the file as a whole, once every record was scanned.
  void ReportWholeFile(std::string_view piece) {
    if (!piece.empty()) {
      // Cut off exactly: an export and import would also change whatever
      // else check finds in the records, or refuse them.
      const std::uint64_t whole = records_ * kRecordLength;
      Report(Problem::kTrailingPiece, Severity::kError, "after " + RecordPhrase(records_),
             "the file ends in a piece of " + text::Counted(piece.size(), "byte", "bytes") +
                 ", shorter than a " + std::to_string(kRecordLength) +
                 "-byte record, which a run never reads",
             "if it holds a user, put the missing bytes back; otherwise cut the file to its " +
                 text::Counted(records_, "whole record", "whole records") + " (" +
                 std::to_string(whole) + " bytes): " + CutCommand(finding_.on_disk, whole));
    }
    ReportZeroRecords();
    ReportWrittenAsText();
    ReportUnnamedDamage();
    if (records_ > kRunRecords) {
      Report(Problem::kTooManyRecords, Severity::kError, {},
             "the file holds " + std::to_string(records_) +
                 " records, and a run reads only the "
                 "first " +
                 std::to_string(kRunRecords) +
                 ": it ends with error 63 at the next one, before any screen is rebuilt",
             "remove users until it holds at most " + std::to_string(kRunRecords));
    }
    ReportCrowdedDays();
    ReportLeapDay();
  }

  // Users born on 29 February: no run greets them in a common year.
  void ReportLeapDay() {
    static const int leap_day = userfile::KeyDay("02-29");
    const std::uint64_t users = users_[static_cast<std::size_t>(leap_day)];
    if (users == 0) return;
    Report(Problem::kLeapDayUsers, Severity::kNote, "02-29",
           text::Counted(users, "user is", "users are") +
               " born on 02-29: a common year has no 29 February, so no run greets " +
               text::Plural(users, "this user", "them") + " in three years of four",
           "'bdayctl list --date 02-29' lists them; give another birthday to greet them in a "
           "common year");
  }

  // One finding per record that repeats an earlier one's user, for the
  // first of them, and one for the rest.
  void ReportDuplicates(userfile::UserFileReader& reader) {
    FindDuplicates(reader);
    if (duplicates_found_ <= kDamageNamed) return;
    Report(Problem::kMoreDamagedRecords, Severity::kWarning, RecordPhrase(first_unnamed_duplicate_),
           text::Counted(duplicates_found_ - kDamageNamed, "more record", "more records") +
               " with the same name and birthday as an earlier record (" +
               std::to_string(duplicates_found_) + " in all; the first " +
               std::to_string(kDamageNamed) + " are named above)",
           "'bdayctl list' shows every record in file order; 'bdayctl remove' a name and "
           "birthday, then 'bdayctl add' the user once");
  }

  // Reports the records that repeat an earlier one's user, as far as they
  // are named, and counts them all.
  void FindDuplicates(userfile::UserFileReader& reader) {
    if (!duplicates_) return;
    // The hashes that more than one record has, in order (the finder gives
    // its groups in order of their hashes), and while they are few, the
    // records that have them with the group of each: those records are
    // then read where they stand. When they are many, they are found by
    // their hashes in a pass over the file instead, so that a file of many
    // copies takes no memory for each copy.
    std::vector<std::uint64_t> group_hashes;
    std::vector<std::uint64_t> candidates;  // record << 32 | group
    bool few = true;
    // Few while fewer than one record in 64 is a candidate.
    const std::uint64_t most = records_ == 0 ? 0 : (records_ - 1) / 64 + 1;
    duplicates_->ForEachGroup(most,
                              [&](std::uint64_t group, std::span<const std::uint32_t> records) {
                                const auto index = static_cast<std::uint32_t>(group_hashes.size());
                                group_hashes.push_back(group);
                                if (records.empty()) {
                                  few = false;
                                  candidates = {};
                                }
                                if (!few) return;
                                for (const std::uint32_t record : records) {
                                  candidates.push_back(std::uint64_t{record} << 32U | index);
                                }
                              });
    const unsigned group_bits = DuplicateFinder::kGroupBits;
    duplicates_.reset();
    if (group_hashes.empty()) return;
    std::sort(candidates.begin(), candidates.end());
    const auto groups = static_cast<std::uint32_t>(group_hashes.size());

    // Each group keeps the first record of each different user in it; a
    // later record equal to one of them is a duplicate. (Users of a group
    // differ only when their hashes collide.)
    struct Seen {
      std::uint64_t record;
      std::string bytes;
    };
    std::vector<std::vector<Seen>> seen(groups);
    const auto look = [&](std::uint64_t candidate, std::string_view record) {
      const std::uint64_t record_number = candidate >> 32U;
      std::vector<Seen>& group = seen[candidate & 0xFFFFFFFFU];
      const auto same = std::find_if(group.begin(), group.end(), [&](const Seen& s) {
        return userfile::SameUser(s.bytes, record);
      });
      if (same == group.end()) {
        group.push_back({record_number, std::string(record)});
        return;
      }
      // Named up to a point, like damaged records; the rest are counted.
      if (++duplicates_found_ > kDamageNamed) {
        if (duplicates_found_ == kDamageNamed + 1) first_unnamed_duplicate_ = record_number;
        return;
      }
      const std::string key(userfile::RecordKey(record));
      Report(Problem::kDuplicateUser, Severity::kWarning, RecordPhrase(record_number),
             "the same name and birthday as " + RecordPhrase(same->record) + " (" +
                 userfile::NameForDisplay(userfile::RecordName(record)) + ", " +
                 text::QuotedCp437(key) + ")" +
                 (userfile::IsBirthdayKey(key) ? ", so the greeting names this user twice" : ""),
             "if both are one person, 'bdayctl remove' the name and birthday, then 'bdayctl "
             "add' the user once");
    };

    if (few) {
      // Few: one positioned read for each stretch of them close together,
      // as a user added twice in a row is.
      constexpr std::uint64_t kStretch = 64;  // records
      std::string records;
      for (std::size_t i = 0; i < candidates.size();) {
        const std::uint64_t first = candidates[i] >> 32U;
        std::size_t end = i + 1;
        while (end < candidates.size() && (candidates[end] >> 32U) - first < kStretch) ++end;
        const std::uint64_t got =
            reader.ReadRecords(first, (candidates[end - 1] >> 32U) - first + 1, &records);
        for (; i < end; ++i) {
          const std::uint64_t at = (candidates[i] >> 32U) - first;
          if (at < got) {
            look(candidates[i],
                 std::string_view(records).substr(at * kRecordLength, kRecordLength));
          }
        }
      }
      return;
    }
    // Where each value of the hashes' top bits starts among them.
    constexpr unsigned kTopBits = 16;
    static_assert(kTopBits <= DuplicateFinder::kGroupBits);
    std::vector<std::uint32_t> starts((std::size_t{1} << kTopBits) + 1, 0);
    for (const std::uint64_t hash : group_hashes) ++starts[(hash >> (group_bits - kTopBits)) + 1];
    for (std::size_t t = 1; t < starts.size(); ++t) starts[t] += starts[t - 1];
    reader.Rewind();
    userfile::ForEachRecord(reader, [&](std::uint64_t number, std::string_view record) {
      // Records of zero bytes are no users, as in Scan.
      if (userfile::IsZeroRecord(record.data())) return;
      const std::uint64_t hash = DuplicateFinder::GroupOf(userfile::UserHash(record));
      const std::size_t top = hash >> (group_bits - kTopBits);
      const auto begin = group_hashes.begin() + static_cast<std::ptrdiff_t>(starts[top]);
      const auto end = group_hashes.begin() + static_cast<std::ptrdiff_t>(starts[top + 1]);
      const auto at = std::lower_bound(begin, end, hash);
      if (at == end || *at != hash) return;
      look(number << 32U | static_cast<std::uint64_t>(at - group_hashes.begin()), record);
    });
  }

  // One finding about the file; the file's names are set once, and each
  // finding reuses them.
  void Report(Problem problem, Severity severity, std::string where, std::string what,
              std::string fix) {
    finding_.problem = problem;
    finding_.severity = severity;
    finding_.where = std::move(where);
    finding_.what = std::move(what);
    finding_.fix = std::move(fix);
    (*report_)(finding_);
  }

  // What Scan leaves out of its common case. Returns the size of the
  // record's trimmed name.
  [[gnu::noinline]] std::size_t LookCloser(std::uint64_t number, std::string_view record, int day) {
    const std::string_view name = userfile::RecordName(record);
    const std::string_view key = userfile::RecordKey(record);
    // Most records hold no control byte at all: one test of all 36 bytes.
    const userfile::RecordBytes bytes = userfile::ScanRecord(record.data());
    const bool control = bytes.control;
    bool text = false;
    if (control && record.find_first_of("\r\n") != std::string_view::npos) {
      text = true;
      if (line_ends_++ == 0) first_line_end_ = number;
    }
    if (day < 0) {
      if (const std::size_t at = KeyElsewhere(record); at != 0) {
        text = true;
        if (out_of_step_++ == 0) {
          first_out_of_step_ = number;
          out_of_step_at_ = at;
        }
      }
    }
    // Signs of a text file explain whatever else looks wrong in the record.
    const std::string_view trimmed = name.substr(0, bytes.name_size);
    if (!text) {
      if (day < 0) ReportBadKey(number, name, key);
      if (userfile::IsBlankName(trimmed)) {
        CountDamaged(kBlankName, number);
        if (!StillNamed(kBlankName)) return bytes.name_size;
        Report(Problem::kBlankName, Severity::kWarning, RecordPhrase(number),
               std::string(trimmed.empty() ? "the name is blank"
                                           : "the name is only blanks and no-break spaces") +
                   ", so the greeting shows an empty line for this user",
               "'bdayctl remove \"\"' removes the records with a blank name");
      } else if (control && std::any_of(trimmed.begin(), trimmed.end(), [](char c) {
                   return fileio::IsAsciiControl(static_cast<unsigned char>(c));
                 })) {
        CountDamaged(kControlName, number);
        if (!StillNamed(kControlName)) return bytes.name_size;
        // The greeting reaches every caller garbled: a problem.
        Report(Problem::kControlBytesInName, Severity::kError, RecordPhrase(number),
               "the name " + text::QuotedCp437(trimmed) + " holds the control bytes " +
                   ControlBytes(trimmed) +
                   ", which act on the screen of every caller who sees the greeting",
               "'bdayctl export' the users, correct the name in the CSV and 'bdayctl import "
               "--replace' it (import refuses a row with a birthday that never matches, a blank "
               "name or control bytes, and a user twice but with --duplicate: correct every "
               "such row)");
      }
    }
    return bytes.name_size;
  }

  void ReportBadKey(std::uint64_t number, std::string_view name, std::string_view key) {
    CountDamaged(kBadKey, number);
    if (!StillNamed(kBadKey)) return;
    const std::string suggestion = userfile::SuggestBirthday(key);
    Report(
        Problem::kBadBirthday, Severity::kError, RecordPhrase(number),
        "birthday " + text::QuotedCp437(key) + " of " + userfile::NameForDisplay(name) +
            " never matches, so this user is never greeted",
        "write it as " +
            (suggestion.empty() ? "MM-DD, month first and two digits each (07-04)" : suggestion) +
            ": 'bdayctl remove' the name, then 'bdayctl add' it with that birthday");
  }

  // Records of one kind of damage are named one by one up to a point; the
  // rest are counted, so that a file of garbage gives a page, not a line
  // per record.
  enum RecordDamage : std::size_t { kBadKey, kBlankName, kControlName, kDamageKinds };
  static constexpr std::uint64_t kDamageNamed = 50;

  // Counts a damaged record of `kind`, and the first of them only counted.
  void CountDamaged(RecordDamage kind, std::uint64_t number) {
    if (++damaged_[kind] == kDamageNamed + 1) first_unnamed_[kind] = number;
  }
  // Whether the record of `kind` last counted is one of those named.
  [[nodiscard]] bool StillNamed(RecordDamage kind) const { return damaged_[kind] <= kDamageNamed; }

  // One finding per kind of damage for the records only counted.
  void ReportUnnamedDamage() {
    static constexpr std::array<const char*, kDamageKinds> kWhat = {
        "a birthday that never matches", "a blank name", "control bytes in the name"};
    for (std::size_t kind = 0; kind < kDamageKinds; ++kind) {
      if (damaged_[kind] <= kDamageNamed) continue;
      Report(Problem::kMoreDamagedRecords,
             kind == kBlankName ? Severity::kWarning : Severity::kError,
             RecordPhrase(first_unnamed_[kind]),
             text::Counted(damaged_[kind] - kDamageNamed, "more record", "more records") +
                 " with " + kWhat[kind] + " (" + std::to_string(damaged_[kind]) +
                 " in all; the first " + std::to_string(kDamageNamed) + " are named above)",
             "'bdayctl list' shows every record; if the file is damaged, put it back from a "
             "backup");
    }
  }

  // One finding for the signs of a file written as text: line ends in
  // records, and birthdays out of their place.
  void ReportWrittenAsText() {
    if (line_ends_ == 0 && out_of_step_ == 0) return;
    std::string signs;
    if (line_ends_ > 0) {
      signs = "CR or LF bytes in " + std::to_string(line_ends_) + " of " +
              text::Counted(records_, "record", "records") + " (the first is " +
              RecordPhrase(first_line_end_) + ")";
    }
    if (out_of_step_ > 0) {
      if (!signs.empty()) signs += " and ";
      signs += "birthdays out of place in " + std::to_string(out_of_step_) + " of " +
               text::Counted(records_, "record", "records") + " (the first in " +
               RecordPhrase(first_out_of_step_) + ", at byte " + std::to_string(out_of_step_at_) +
               " instead of " + std::to_string(kNameWidth + 1) + ")";
    }
    Report(Problem::kWrittenAsText, Severity::kError,
           RecordPhrase(std::min(line_ends_ > 0 ? first_line_end_ : records_,
                                 out_of_step_ > 0 ? first_out_of_step_ : records_)),
           signs + ": the file looks written as text, but a run reads records of exactly " +
               std::to_string(kRecordLength) +
               " bytes with no line ends, so these users are never greeted",
           "put the users in a CSV file, one name,birthday per line, and run 'bdayctl import "
           "--replace FILE'");
  }

  // One finding per day on which more users share a birthday than the
  // greeting has room for.
  void ReportCrowdedDays() {
    for (int d = 0; d < userfile::kDaysOfYear; ++d) {
      const std::uint64_t users = users_[static_cast<std::size_t>(d)];
      const std::vector<PassedOver>& named = named_[static_cast<std::size_t>(d)];
      if (users <= kBirthdaySlots) continue;
      std::vector<tonight::PassedOverUser> users_named;
      users_named.reserve(named.size());
      for (const PassedOver& p : named) {
        users_named.push_back({p.record, std::string(p.name.data(), p.name.size())});
      }
      const std::string key = userfile::KeyOfDay(d);
      // The run works: it greets the first 11 and passes the others over,
      // as the greeting is made to; nothing on the host is wrong, so a
      // note, which never fails check, even with --strict.
      Report(Problem::kCrowdedDay, Severity::kNote, key,
             tonight::CrowdedDayWords(key, users, users_named),
             "'bdayctl list --date " + key + "' lists them all in file order");
    }
  }

  const FindingSink* report_ = nullptr;
  Finding finding_;
  std::uint64_t records_ = 0;
  std::array<std::uint64_t, kDamageKinds> damaged_{};
  std::array<std::uint64_t, kDamageKinds> first_unnamed_{};
  std::uint64_t line_ends_ = 0;
  std::uint64_t first_line_end_ = 0;
  std::uint64_t out_of_step_ = 0;
  std::uint64_t first_out_of_step_ = 0;
  std::size_t out_of_step_at_ = 0;
  static constexpr std::size_t kZeroStretchesNamed = 5;
  std::uint64_t zero_records_ = 0;
  std::uint64_t zero_stretches_ = 0;
  std::uint64_t zero_last_ = 0;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> zero_named_;  // first and last record
  // The users of each day, and the first of those passed over.
  std::array<std::uint64_t, userfile::kDaysOfYear> users_{};
  std::array<std::vector<PassedOver>, userfile::kDaysOfYear> named_;
  std::uint64_t duplicates_found_ = 0;
  std::uint64_t first_unnamed_duplicate_ = 0;
  std::optional<DuplicateFinder> duplicates_;  // none for a file too large to number
};

}  // namespace

// The blocks of the replay, in order, cut into records; the findings
// wait until AddUserFileFindings takes them.
struct ReplayedUserFile::Scan {
  std::string on_disk;
  std::uint64_t length = 0;
  std::uint64_t next = 0;    // the offset of the block expected next
  std::uint64_t number = 1;  // of the record that starts with `carried`
  bool broken = false;       // a block was missed, or came from another file
  std::string carried;       // the bytes of an unfinished record
  std::vector<Finding> found;
  FindingSink keep = [this](const Finding& finding) { found.push_back(finding); };
  std::optional<UserFileCheck> check;

  void Take(const std::string& file, std::uint64_t file_length, std::uint64_t start,
            std::string_view bytes) {
    if (broken) return;
    if (!check) {
      on_disk = file;
      length = file_length;
      check.emplace(setup::HostFile{}, keep);
      check->Begin(length / kRecordLength);
    }
    if (file != on_disk || file_length != length || start > next) {
      broken = true;
      return;
    }
    if (start < next) return;  // read again: seen already
    next += bytes.size();
    if (!carried.empty()) {
      const std::size_t wanted = std::min(kRecordLength - carried.size(), bytes.size());
      carried.append(bytes.substr(0, wanted));
      bytes.remove_prefix(wanted);
      if (carried.size() < kRecordLength) return;
      check->Record(number++, carried);
      carried.clear();
    }
    const std::size_t whole = bytes.size() - bytes.size() % kRecordLength;
    userfile::ForEachRecordIn(
        bytes.substr(0, whole), number,
        [this](std::uint64_t n, std::string_view record) { check->Record(n, record); });
    number += whole / kRecordLength;
    carried.assign(bytes.substr(whole));
  }
};

ReplayedUserFile::ReplayedUserFile()
    : scan_(std::make_unique<Scan>()),
      watch_([scan = scan_.get()](const std::string& on_disk, std::uint64_t length,
                                  std::uint64_t start, std::string_view bytes) {
        scan->Take(on_disk, length, start, bytes);
      }) {}

ReplayedUserFile::~ReplayedUserFile() = default;

void AddUserFileFindings(fileio::Host& host, const setup::HostFile& user_file,
                         const FindingSink& report, ReplayedUserFile* replayed) {
  userfile::UserFileReader reader(host, user_file.on_disk);
  if (!reader.exists()) return;
  ReplayedUserFile::Scan* const scan = replayed != nullptr ? replayed->scan_.get() : nullptr;
  if (scan != nullptr && scan->check && !scan->broken && scan->on_disk == user_file.on_disk &&
      scan->length == reader.length() && scan->next == scan->length) {
    // The replay read the whole file: its records were checked as it did.
    UserFileCheck& check = *scan->check;
    for (Finding& finding : scan->found) {
      finding.named = user_file.named;
      finding.on_disk = user_file.on_disk;
      report(finding);
    }
    check.Redirect(user_file, report);
    check.Ended(scan->number - 1);
    check.ReportWholeFile(scan->carried);
    check.ReportDuplicates(reader);
    return;
  }
  if (scan != nullptr) scan->check.reset();  // its memory, before the scan's
  UserFileCheck check(user_file, report);
  check.Scan(reader);
  check.ReportWholeFile(reader.trailing_piece());
  check.ReportDuplicates(reader);
}

}  // namespace bday::findings
