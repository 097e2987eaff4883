/*
 * Writes a replacement for the user file while holding the edit lock, which the constructor takes.
 * Create must come before the first Write, since it makes the buffer that small writes gather in;
 * Flush hands that buffer to the replacement file, and Commit flushes the rest and swaps the
 * files. written_ counts the bytes accepted, pending ones too, and the limit on records is checked
 * against it. Failures leave as ToolError.
 */
#include "userfile/user_file_edit.h"

#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

#include "cli/tool_error.h"
#include "operatorfile/whole_file.h"
#include "platform/file_links.h"
#include "text/plural.h"
#include "userfile/each_record.h"

namespace bday::userfile {

UserFileEdit::UserFileEdit(fileio::Host& host, const setup::HostFile& file, bool break_links)
    : host_(host), name_(file.on_disk), replace_(file.on_disk), break_links_(break_links) {
  if (platform::ReplaceFailure failure; !replace_.Lock(&failure, operatorfile::SayWaitingForLock)) {
    throw cli::ToolError::About(failure.path, failure.words);
  }
}

namespace {

// One name for the whole process, made on first use; Commit sets it, and CommittedUserFile gives
// it out read-only.
std::string& Committed() {
  static std::string name;
  return name;
}

// 119304647 as "119,304,647".
std::string Grouped(std::uint64_t n) {
  std::string digits = std::to_string(n);
  // Commas go in from the right, so the positions still to come do not shift: for 119304647, at 9
  // puts one at index 6, at 6 puts one at index 3, and at 3 the loop ends.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
  return digits;
}

[[noreturn]] void Fail(const platform::ReplaceFailure& failure) {
  throw cli::ToolError::About(
      failure.path,
      failure.words + (failure.replaced ? "; the change is made but may not be on disk yet"
                                        : "; the user file is unchanged"));
}

}  // namespace

void UserFileEdit::RequireWholeRecords(const UserFileReader& reader) const {
  const std::uint64_t piece = reader.length() % announcer::kRecordLength;
  if (piece == 0) return;
  throw cli::ToolError::About(
      name_, "the file ends in a piece of " + std::to_string(piece) + " bytes, shorter than a " +
                 std::to_string(announcer::kRecordLength) +
                 "-byte record, so records added behind it would be out of step and never "
                 "read; nothing was changed ('bdayctl check' tells more; 'bdayctl export' and "
                 "'bdayctl import --replace' write the file afresh without the piece)");
}

void UserFileEdit::RequireRoomFor(const UserFileReader& reader, std::uint64_t more) const {
  if (reader.record_count() + more <= kMostRecords) return;
  throw cli::ToolError::About(
      name_, "the file holds " + Grouped(reader.record_count()) + " records, and " +
                 Grouped(kMostRecords) +
                 " is the most a run reads (it reads no record that ends past byte 4,294,967,295); "
                 "nothing was changed");
}

void UserFileEdit::RequireReadable(std::uint64_t length) const {
  // The division rounds down, so a trailing piece does not count: 119,304,647 records take
  // 4,294,967,292 bytes, and up to 35 more still pass.
  const std::uint64_t records = length / announcer::kRecordLength;
  if (records <= kMostRecords) return;
  throw cli::ToolError::About(name_,
                              "the new file would hold more than " + Grouped(kMostRecords) +
                                  " records, the most a run reads (it reads no record that "
                                  "ends past byte 4,294,967,295); the user file is unchanged");
}

void UserFileEdit::Create() {
  std::uint64_t names = 0;
  // Only a count that was obtained can refuse the edit; when NamesOfFile returns anything but 0,
  // the edit goes on and other_names_ stays 0.
  if (platform::NamesOfFile(replace_.target(), &names) == 0 && names > 1) {
    if (!break_links_) {
      throw cli::ToolError::About(
          name_, "the file has " + std::to_string(names) +
                     " names (hard links), and an edit writes it anew under this one, so the " +
                     text::Plural(names - 1, "other name", "others") +
                     " would go on holding the old " + "users; nothing was changed (" +
                     kBreakLinksOption + " edits it all the same)");
    }
    other_names_ = names - 1;
  }
  if (platform::ReplaceFailure failure; !replace_.Create(&failure)) Fail(failure);
  // Less than a block is pending before a write, and less than a block
  // comes after it.
  pending_ = std::make_unique_for_overwrite<char[]>(2 * operatorfile::kBlockSize);
}

void UserFileEdit::WatchWrites(std::function<void(std::string_view)> on_written) {
  on_written_ = std::move(on_written);
  shown_ = pending_size_;
}

void UserFileEdit::ShowPending() {
  // shown_ marks how far into the pending bytes the watcher has seen. If it was set with 72 bytes
  // pending and 36 came after, it gets bytes 72 to 107 here, and a second call gives it nothing.
  if (on_written_ && pending_size_ > shown_) {
    on_written_({pending_.get() + shown_, pending_size_ - shown_});
  }
  shown_ = pending_size_;
}

void UserFileEdit::Flush() {
  // The watcher must see the bytes while they are still in the buffer, before pending_size_ and
  // shown_ go back to 0.
  ShowPending();
  if (platform::ReplaceFailure failure;
      !replace_.Write(std::string_view(pending_.get(), pending_size_), &failure)) {
    Fail(failure);
  }
  pending_size_ = 0;
  shown_ = 0;
  // The distance is counted from the last request, so blocks add up until 16 MiB have gathered; it
  // is tested only on a flush.
  if (constexpr std::uint64_t kWriteBackBytes = std::uint64_t{16} << 20U;
      write_back_ && written_ - written_back_ >= kWriteBackBytes) {
    replace_.StartWriteBack();
    written_back_ = written_;
  }
}

void UserFileEdit::Write(std::string_view bytes) {
  // Checked before anything is counted or stored, so a refused write leaves written_ and the
  // buffer as they were.
  RequireReadable(written_ + bytes.size());
  written_ += bytes.size();
  if (bytes.size() >= operatorfile::kBlockSize) {
    // A large write skips the buffer, so what is pending has to go out first to keep the file in
    // order.
    Flush();
    if (on_written_) on_written_(bytes);
    if (platform::ReplaceFailure failure; !replace_.Write(bytes, &failure)) Fail(failure);
    return;
  }
  std::memcpy(pending_.get() + pending_size_, bytes.data(), bytes.size());
  pending_size_ += bytes.size();
  if (pending_size_ >= operatorfile::kBlockSize) Flush();
}

UserFileReader UserFileEdit::ReadNew() {
  // The reader goes no further than the file's length when it opens, so pending bytes must be in
  // the file by then; records written later need another ReadNew.
  Flush();
  return {host_, replace_.temporary()};
}

void UserFileEdit::CopyRecords(UserFileReader& reader, UserIndex* users) {
  ForEachRecordBlock(reader, [&](std::uint64_t first, std::string_view records) {
    Write(records);
    if (users == nullptr) return;
    ForEachRecordIn(records, first, [users](std::uint64_t number, std::string_view record) {
      users->Add(record, number);
    });
  });
  if (users != nullptr) users->Index();
}

void UserFileEdit::CopyAll(UserFileReader& reader) {
  CopyRecords(reader);
  // The piece is known only once Next has returned empty, so it is taken after the records are
  // copied.
  Write(reader.trailing_piece());
}

void UserFileEdit::Commit() {
  Flush();
  std::string given_owner;
  if (platform::ReplaceFailure failure; !replace_.Commit(&failure, &given_owner)) Fail(failure);
  // Set only once the replacement has succeeded, and before the messages below, so that a failure
  // to print them finds the name already there.
  Committed() = name_;
  if (!given_owner.empty()) {
    std::cout << name_ << " is new: it takes the owner of its directory, " << given_owner
              << ", not bdayctl's, so that the run's user can use it\n";
  }
  if (other_names_ > 0) {
    std::cout << name_ << ": "
              << text::Plural(other_names_, "its other name (hard link) goes",
                              "its other names (hard links) go")
              << " on naming the old file, with the users it held\n";
  }
}

const std::string& CommittedUserFile() {
  return Committed();
}

}  // namespace bday::userfile
