// bdayctl import FILE: users from CSV rows name,birthday (or the name and
// birthday columns of a wider table, userfile/csv_layout.h), separated by
// commas, semicolons or tabs, in UTF-8 or the encoding named, appended to
// the user file or, with --replace, in place of it. Every row is checked before
// the user file is changed; one bad row and nothing is written to it at
// all. The rows go into the new file (platform/file_replace.h) as they are
// checked, so memory does not grow with them; a bad one and the new file is
// given up. A --replace that would leave the file empty (a CSV with no rows,
// as a failed step of a pipeline gives) is refused unless --allow-empty.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "announcer/user_record.h"
#include "bdayctl/command.h"
#include "cli/tool_error.h"
#include "fileio/ascii.h"
#include "hosts/system_host.h"
#include "operatorfile/block_io.h"
#include "operatorfile/text_input.h"
#include "platform/pipe_input.h"
#include "setup/host_setup.h"
#include "text/byte_scan.h"
#include "text/csv.h"
#include "text/encoding_guess.h"
#include "text/joined.h"
#include "text/plural.h"
#include "text/quoted.h"
#include "text/trimmed.h"
#include "userfile/birthday.h"
#include "userfile/csv_layout.h"
#include "userfile/date_order.h"
#include "userfile/repeated_rows.h"
#include "userfile/user_file.h"
#include "userfile/user_file_edit.h"
#include "userfile/user_index.h"
#include "userfile/user_name.h"

namespace bday::bdayctl {
namespace {

using announcer::kKeyWidth;
using announcer::kNameWidth;

struct ImportOptions {
  std::string file;
  bool replace = false;
  bool duplicate = false;
  bool allow_empty = false;
  bool nearest = false;
  bool break_links = false;
  userfile::CsvLayoutOptions layout;
  std::string encoding;
  userfile::DateOrder date_order = userfile::DateOrder::kKeys;
};

// How the rows are read: the file's layout and the date order.
struct RowReading {
  userfile::CsvLayout layout;
  userfile::DateOrder date_order = userfile::DateOrder::kKeys;
  // A key MM-DD is read as it is: no order, or year first. A day-first
  // order reads the same five bytes otherwise.
  bool keys_as_they_are = true;
};

// " (the rows seem to be separated by semicolons: --separator ';')", or
// nothing.
std::string SeparatorHint(const text::CsvRow& row, const RowReading& reading) {
  const char seeming = userfile::SeparatorSeemingUsed(row.fields, reading.layout.separator);
  if (seeming == 0) return {};
  return " (the rows seem to be separated by " + userfile::SeparatorWords(seeming) +
         ": --separator " + text::QuotedUtf8(userfile::SeparatorOption(seeming)) + ")";
}

// Whether every field of the row is empty or blank: an empty line of a
// spreadsheet.
bool AllBlank(const text::CsvRow& row) {
  return std::all_of(row.fields.begin(), row.fields.end(), [](std::string_view field) {
    return text::Trimmed(field, text::kSpaceAndTab).empty();
  });
}

// What is wrong with a row, or nothing; on nothing, *record is its record.
std::string RowProblem(const text::CsvRow& row, bool first, const RowReading& reading,
                       text::Spelling spelling, std::string* record, bool* respelled) {
  if (!row.error.empty()) return std::string(row.error);
  const userfile::CsvLayout& layout = reading.layout;
  if (!layout.chosen && row.fields.size() != 2) {
    std::string problem = "a row is name,birthday, and this one has " +
                          text::Counted(row.fields.size(), "field", "fields");
    if (first && row.fields.size() > 2) {
      problem +=
          " (a header that names the name and birthday columns, or --name-column and "
          "--birthday-column, picks two of them)";
    }
    return problem + SeparatorHint(row, reading);
  }
  if (layout.chosen && row.fields.size() <= std::max(layout.name, layout.birthday)) {
    return "the name is column " + std::to_string(layout.name + 1) + " and the birthday column " +
           std::to_string(layout.birthday + 1) + ", and this row has " +
           text::Counted(row.fields.size(), "field", "fields") + SeparatorHint(row, reading);
  }
  const std::string_view name_field = row.fields[layout.name];
  const std::string_view birthday_field = row.fields[layout.birthday];
  // Most rows are a name of printable ASCII, which is its own CP437, and a
  // key as the file stores it: the record is made of them as they are.
  if (const std::string_view text = name_field, birthday = birthday_field;
      reading.keys_as_they_are && birthday.size() == kKeyWidth &&
      userfile::IsBirthdayKey(birthday) && text::AllPrintableAscii(text)) {
    const std::size_t size = text::SizeWithoutFiller(text);
    if (size > 0 && size <= kNameWidth) {
      userfile::MakeRecordIn(record, text.substr(0, size), birthday);
      if (respelled != nullptr) *respelled = false;
      return {};
    }
  }
  std::string problems;
  std::string error;
  const std::optional<std::string> name =
      userfile::NameFromUtf8(name_field, &error, spelling, respelled);
  if (!name) {
    problems = error;
    // Bytes that are not UTF-8: what they most likely are.
    if (error.find("malformed UTF-8") != std::string::npos) {
      if (const std::optional<text::EncodingGuess> guess =
              text::GuessEncoding(std::string(name_field) + std::string(birthday_field));
          guess) {
        problems += "; it looks like " + std::string(guess->words) + ": try --encoding " +
                    std::string(guess->name);
      }
    }
  }
  const std::string_view birthday = text::Trimmed(birthday_field, text::kSpaceAndTab);
  const std::optional<std::string> key =
      userfile::ParseBirthdayInOrder(birthday, reading.date_order, &error);
  if (!key) {
    if (!problems.empty()) problems += "; ";
    problems += error;
    if (first && birthday.find_first_of("0123456789") == std::string_view::npos) {
      problems += " (a header line, when there is one, is name,birthday)";
    }
  }
  if (problems.empty()) userfile::MakeRecordIn(record, *name, *key);
  return problems;
}

// FILE:LINE: reason, written whole: standard error is not buffered, and a
// file of many bad rows would otherwise take a system call per piece.
void Report(const std::string& source, std::uint64_t line, const std::string& reason) {
  const std::string text = "bdayctl: " + source + ':' + std::to_string(line) + ": " + reason + '\n';
  std::cerr.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The CSV's rows as they come, and the pipe they come through when it was
// opened here, closed after them.
struct RowSource {
  explicit RowSource(fileio::Host& system) : host(system) {}
  ~RowSource() {
    input.reset();
    if (pipe >= 0) host.Close(pipe);
  }
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;

  fileio::Host& host;
  fileio::Handle pipe = -1;
  std::unique_ptr<operatorfile::BlockInput> input;
};

// The CSV, opened before anything else is done: one that cannot be read
// changes nothing. A device is refused, as it may never end (/dev/zero);
// a FIFO is read when it has a writer (import <(cmd)) and refused at once
// when it has none, rather than waited on.
void OpenRows(const std::string& path, const std::string& source, RowSource* rows) {
  fileio::Host& host = rows->host;
  if (path == "-") {
    rows->input = std::make_unique<operatorfile::BlockInput>(host, host.StandardInput(), source);
    return;
  }
  const setup::FileKindOf kind = setup::KindOf(host, path);
  if (kind.device()) {
    throw cli::ToolError::About(path, kind.words + ", not a file; nothing was imported");
  }
  if (kind.kind == fileio::FileKind::kFifo) {
    const int code = platform::OpenPipe(path, &rows->pipe);
    if (code == platform::kNoWriterCode) {
      throw cli::ToolError::About(path, kind.words +
                                            " that no process writes, so it holds no rows; "
                                            "nothing was imported");
    }
    if (code != 0) throw cli::ToolError::About(path, host.DescribeCode(code));
    rows->input = std::make_unique<operatorfile::BlockInput>(host, rows->pipe, path);
    return;
  }
  rows->input = std::make_unique<operatorfile::BlockInput>(host, path, /*missing_is_empty=*/false);
}

// "1 row is", "2 rows repeating an earlier row": a count of rows and the
// words after it.
std::string RowsPhrase(std::uint64_t n, const char* verb) {
  return text::Counted(n, "row", "rows") + ' ' + verb;
}

// Why nothing was imported: "1 bad row", "2 rows are already in the user
// file", "1 bad row and 1 row already in the user file", ...
std::string Refused(std::uint64_t bad, std::uint64_t in_file, std::uint64_t repeats) {
  std::vector<std::string> parts;
  if (bad > 0) parts.push_back(text::Counted(bad, "bad row", "bad rows"));
  const bool alone = parts.empty() && repeats == 0;
  if (in_file > 0) {
    parts.push_back(alone ? RowsPhrase(in_file, text::Plural(in_file, "is", "are")) +
                                " already in the user file"
                          : RowsPhrase(in_file, "already in the user file"));
  }
  if (repeats > 0) {
    parts.push_back(parts.empty()
                        ? RowsPhrase(repeats, text::Plural(repeats, "repeats", "repeat")) +
                              " an earlier row"
                        : RowsPhrase(repeats, "repeating an earlier row"));
  }
  return text::Joined(parts, ", ", " and ");
}

// A file that is not a CSV at all (a binary copied by mistake) is shown
// in a page: the first bad rows, then their count.
constexpr std::uint64_t kBadRowsNamed = 50;
// The rows --nearest respelled, the first of them named once the import is
// made.
constexpr std::uint64_t kRespellingsNamed = 20;

// What became of the rows.
struct RowCounts {
  std::uint64_t added = 0;
  std::uint64_t bad = 0;
  std::uint64_t in_file = 0;    // already in the user file
  std::uint64_t repeating = 0;  // repeating an earlier row
};

// The rows of the CSV, each checked as it comes; the good ones go into the
// new file as long as no row was refused, and each refused one is reported
// as SOURCE:LINE: reason.
class RowImporter {
 public:
  // `known` (unless --duplicate) holds the users of `old`, the user file as
  // it stands; both are null with --replace.
  RowImporter(const ImportOptions& options, std::string source, std::uint64_t input_bytes,
              userfile::UserFileEdit& edit, userfile::UserFileReader* old,
              userfile::UserIndex* known)
      : source_(std::move(source)),
        reading_{.layout = {},
                 .date_order = options.date_order,
                 .keys_as_they_are = options.date_order == userfile::DateOrder::kKeys ||
                                     options.date_order == userfile::DateOrder::kYearFirst},
        spelling_(options.nearest ? text::Spelling::kNearest : text::Spelling::kExact),
        edit_(edit),
        old_(old),
        known_(known) {
    // Rows that repeat a row before them, looked for unless --duplicate.
    if (!options.duplicate) {
      repeats_.emplace(input_bytes);
      edit_.WatchWrites([this](std::string_view records) { repeats_->AddRecords(records); });
    }
  }

  // The layout the rows are read in, before the first row.
  void Lay(const userfile::CsvLayout& layout) { reading_.layout = layout; }

  void Take(const text::CsvRow& row) {
    const bool is_first = std::exchange(first_, false);
    if (is_first && reading_.layout.header) return;
    // Most rows are a name of printable ASCII, which is its own CP437, and
    // a key as the file stores it: made into a record as they are, with no
    // string.
    if (std::string_view name, key; PlainFields(row, &name, &key)) {
      if (known_ == nullptr && counts_.bad == 0) {
        edit_.WriteRecordOf(name, key);
        if (repeats_) repeats_->AddLine(row.line);
        ++counts_.added;
        return;
      }
      userfile::MakeRecordIn(&record_, name, key);
      Checked(row, /*respelled=*/false);
      return;
    }
    if (reading_.layout.chosen && row.error.empty() && AllBlank(row)) return;
    bool respelled = false;
    if (const std::string problem =
            RowProblem(row, is_first, reading_, spelling_, &record_, &respelled);
        !problem.empty()) {
      if (counts_.bad < kBadRowsNamed) Report(source_, row.line, problem);
      ++counts_.bad;
      return;
    }
    Checked(row, respelled);
  }

  // After the last row: the rows that repeat an earlier one, found in the
  // new file, whose first `kept` records were there before them.
  void FindRepeats(std::uint64_t kept) {
    if (!repeats_) return;
    edit_.ShowPending();
    if (!repeats_->AnyCandidate()) return;
    userfile::UserFileReader written = edit_.ReadNew();
    counts_.repeating = repeats_->Find(
        written, kept + 1, [&](std::string_view repeat, std::uint64_t line, std::uint64_t earlier) {
          Report(source_, line,
                 userfile::NameForDisplay(userfile::RecordName(repeat)) + ", " +
                     std::string(userfile::RecordKey(repeat)) + " repeats line " +
                     std::to_string(earlier) + " (--duplicate imports it all the same)");
        });
  }

  [[nodiscard]] const RowCounts& counts() const { return counts_; }

  // Once the import is made: the rows --nearest respelled.
  void ShowRespellings() const {
    for (const std::string& note : respelled_rows_) std::cout << note;
    if (respellings_ > kRespellingsNamed) {
      std::cout << text::Counted(respellings_ - kRespellingsNamed, "more row", "more rows")
                << " respelled\n";
    }
  }

 private:
  // Whether the row is a name of printable ASCII of 1 to 31 bytes, not all
  // blanks, and a key as the file stores it (*name and *key): its record
  // is the one RowProblem makes, every byte printable ASCII. Told from the
  // fields, not from a record made of them: a record read back at once
  // would wait for the stores that made it.
  bool PlainFields(const text::CsvRow& row, std::string_view* name, std::string_view* key) const {
    const userfile::CsvLayout& layout = reading_.layout;
    if (!row.error.empty() || !reading_.keys_as_they_are) return false;
    if (layout.chosen ? row.fields.size() <= std::max(layout.name, layout.birthday)
                      : row.fields.size() != 2) {
      return false;
    }
    *name = row.fields[layout.name];
    *key = row.fields[layout.birthday];
    return !name->empty() && name->size() <= kNameWidth && key->size() == kKeyWidth &&
           userfile::IsBirthdayKey(*key) && text::AllPrintableAscii(*name) &&
           (name->front() != ' ' || text::SizeWithoutFiller(*name) > 0);
  }

  // The row of record_, which has no problem: refused when its user is in
  // the user file already, else written.
  void Checked(const text::CsvRow& row, bool respelled) {
    if (known_ != nullptr) {
      if (const std::uint64_t number = known_->Find(record_, *old_); number != 0) {
        Report(source_, row.line,
               userfile::NameForDisplay(userfile::RecordName(record_)) + ", " +
                   std::string(userfile::RecordKey(record_)) +
                   " is already in the user file as record " + std::to_string(number) +
                   " (--duplicate imports it all the same)");
        ++counts_.in_file;
        return;
      }
    }
    // Written even after a refused row, while rows repeating one another
    // are looked for: they are found in the new file.
    if (counts_.bad + counts_.in_file > 0 && !repeats_) return;
    edit_.Write(record_);
    if (repeats_) repeats_->AddLine(row.line);
    ++counts_.added;
    if (respelled && respellings_++ < kRespellingsNamed) {
      respelled_rows_.push_back(
          source_ + ':' + std::to_string(row.line) + ": " +
          text::QuotedUtf8(row.fields[reading_.layout.name]) + " is stored as " +
          text::QuotedUtf8(userfile::NameForDisplay(userfile::RecordName(record_))) + '\n');
    }
  }

  const std::string source_;
  RowReading reading_;
  const text::Spelling spelling_;
  userfile::UserFileEdit& edit_;
  userfile::UserFileReader* const old_;
  userfile::UserIndex* const known_;
  std::optional<userfile::RepeatedRows> repeats_;
  RowCounts counts_;
  bool first_ = true;
  std::string record_;
  std::uint64_t respellings_ = 0;
  std::vector<std::string> respelled_rows_;
};

// Every row of `input`, read in blocks, to `rows`, in the layout its first
// row shows.
void ReadRows(operatorfile::TextInput& input, const ImportOptions& options,
              const std::string& source, RowImporter& rows) {
  const userfile::CsvLayout layout =
      userfile::ChooseCsvLayout(input.Head(text::kMaxWideRowBytes), options.layout, source);
  rows.Lay(layout);
  text::CsvReader csv(layout.separator, layout.max_row_bytes);
  for (std::string_view text = input.Next(); !text.empty(); text = input.Next()) {
    csv.Feed(text);
    while (const text::CsvRow* row = csv.Next()) rows.Take(*row);
  }
  csv.Finish();
  while (const text::CsvRow* row = csv.Next()) rows.Take(*row);
}

// Throws ToolError when a row was refused, after the count of the bad rows
// not shown: the new file goes with the edit, and the user file stays as
// it was.
void RefuseIfAnyRefused(const std::string& source, const RowCounts& counts) {
  if (counts.bad > kBadRowsNamed) {
    const std::uint64_t unshown = counts.bad - kBadRowsNamed;
    const std::string more = "bdayctl: " + source + ": " +
                             text::Counted(unshown, "more bad row", "more bad rows") +
                             " not shown\n";
    std::cerr.write(more.data(), static_cast<std::streamsize>(more.size()));
  }
  if (counts.bad > 0 || counts.in_file > 0 || counts.repeating > 0) {
    throw cli::ToolError::About(
        source, Refused(counts.bad, counts.in_file, counts.repeating) + "; nothing was imported");
  }
}

int RunImport(const ImportOptions& options, const cli::GlobalOptions& global) {
  const auto host = hosts::MakeSystemHost();
  const std::string source = options.file == "-" ? "standard input" : options.file;
  RowSource input(*host);
  // Reports name it as the operator typed it.
  OpenRows(NamedFromStart(global, options.file), source, &input);
  operatorfile::TextInput text(*input.input, options.encoding);

  const setup::HostFile file = setup::LocateUserFile(*host, global.file);
  if (global.file.empty()) setup::NoteOtherSpellings(*host, file, std::cerr);
  userfile::UserFileEdit edit(*host, file, options.break_links);
  std::optional<userfile::UserFileReader> old;
  std::optional<userfile::UserIndex> known;
  std::uint64_t kept = 0;
  if (!options.replace) {
    old.emplace(*host, edit.target());
    edit.RequireWholeRecords(*old);
    edit.RequireRoomFor(*old, 1);
  }
  edit.Create();
  if (old) {
    // The records as they stand, and what is known of them.
    if (!options.duplicate && old->record_count() > 0) known.emplace(old->record_count());
    edit.CopyRecords(*old, known ? &*known : nullptr);
    kept = old->records_read();
  }

  edit.WriteBackAsWritten();
  RowImporter rows(options, source, input.input->length(), edit, old ? &*old : nullptr,
                   known ? &*known : nullptr);
  ReadRows(text, options, source, rows);
  rows.FindRepeats(kept);
  RefuseIfAnyRefused(source, rows.counts());
  const std::uint64_t added = rows.counts().added;
  if (options.replace && added == 0 && !options.allow_empty) {
    throw cli::ToolError::About(source, "no rows to import, and --replace would leave " +
                                            edit.name() +
                                            " empty; it is left as it was (--replace --allow-empty "
                                            "empties it on purpose)");
  }
  // Closed before the commit: a system may refuse to replace an open file.
  old.reset();
  edit.Commit();
  rows.ShowRespellings();
  std::cout << "imported " << text::Counted(added, "user", "users") << " into " << edit.name()
            << ", which now holds " << text::Counted(kept + added, "record", "records") << '\n';
  return cli::kExitOk;
}

}  // namespace

CommandRunner AttachImport(CLI::App& command, const cli::GlobalOptions& global) {
  auto options = std::make_shared<ImportOptions>();
  command.add_option("FILE", options->file, "The CSV file; - for standard input")->required();
  CLI::Option* replace = command.add_flag("--replace", options->replace,
                                          "Replace the whole user file, not append to it");
  command.add_flag("--duplicate", options->duplicate,
                   "Import rows that repeat a user already there");
  command.add_flag("--nearest", options->nearest,
                   "Store the nearest spelling CP437 holds (Á as A)");
  command.add_flag(userfile::kBreakLinksOption, options->break_links, userfile::kBreakLinksHelp);
  command
      .add_flag("--allow-empty", options->allow_empty, "Let --replace of no rows empty the file")
      ->needs(replace);
  command
      .add_option_function<std::string>(
          "--separator",
          [options](const std::string& value) {
            options->layout.separator = value == "tab" ? '\t' : value.front();
          },
          "The fields' separator (default: the first row's)")
      ->type_name("SEP")
      ->check(CLI::Validator(
          [](const std::string& value) -> std::string {
            if (value == "," || value == ";" || value == "tab") return {};
            return "a separator is , or ; or tab";
          },
          ""));
  const auto column = [](const std::string& value) -> std::string {
    std::size_t number = 0;
    if (value.empty()) return "a column is a header's name or a number from 1";
    if (value.find_first_not_of("0123456789") == std::string::npos &&
        !userfile::IsColumnNumber(value, &number)) {
      return "a column's number is from 1";
    }
    return {};
  };
  command
      .add_option("--name-column", options->layout.name_column,
                  "The names' column, by header or number")
      ->type_name("COLUMN")
      ->check(CLI::Validator(column, ""));
  command
      .add_option("--birthday-column", options->layout.birthday_column,
                  "The birthdays' column, by header or number")
      ->type_name("COLUMN")
      ->check(CLI::Validator(column, ""));
  command
      .add_option("--encoding", options->encoding,
                  "The file's encoding, as windows-1252 (default: UTF-8)")
      ->type_name("ENCODING");
  command
      .add_option_function<std::string>(
          "--date-order",
          [options](const std::string& value) {
            options->date_order = *userfile::DateOrderNamed(value);
          },
          "Read dates day first (dmy), month first (mdy) or year first (ymd)")
      ->type_name("dmy|mdy|ymd")
      ->check(CLI::IsMember({"dmy", "mdy", "ymd"}).description(""));
  return [options, &global] { return RunImport(*options, global); };
}

}  // namespace bday::bdayctl
