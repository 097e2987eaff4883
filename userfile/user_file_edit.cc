#include "userfile/user_file_edit.h"

#include "cli/tool_error.h"
#include "operatorfile/whole_file.h"
#include "userfile/each_record.h"

namespace bday::bdayctl {

UserFileEdit::UserFileEdit(fileio::Host& host, const HostFile& file)
    : host_(host), name_(file.on_disk), replace_(file.on_disk) {
  if (fileio::ReplaceFailure failure; !replace_.Lock(&failure, SayWaitingForLock)) {
    throw ToolError::About(failure.path, failure.words);
  }
}

namespace {

std::string& Committed() {
  static std::string name;
  return name;
}

[[noreturn]] void Fail(const fileio::ReplaceFailure& failure) {
  throw ToolError::About(
      failure.path,
      failure.words + (failure.replaced ? "; the change is made but may not be on disk yet"
                                        : "; the user file is unchanged"));
}

}  // namespace

void UserFileEdit::RequireWholeRecords(const UserFileReader& reader) const {
  const std::uint64_t piece = reader.length() % announcer::kRecordLength;
  if (piece == 0) return;
  throw ToolError::About(
      name_, "the file ends in a piece of " + std::to_string(piece) + " bytes, shorter than a " +
                 std::to_string(announcer::kRecordLength) +
                 "-byte record, so records added behind it would be out of step and never "
                 "read; nothing was changed ('bdayctl check' tells more; 'bdayctl export' and "
                 "'bdayctl import --replace' write the file afresh without the piece)");
}

void UserFileEdit::Create() {
  if (fileio::ReplaceFailure failure; !replace_.Create(&failure)) Fail(failure);
  pending_.reserve(kBlockSize + kBlockSize / 8);
}

void UserFileEdit::Flush() {
  if (fileio::ReplaceFailure failure; !replace_.Write(pending_, &failure)) Fail(failure);
  pending_.clear();
}

void UserFileEdit::Write(std::string_view bytes) {
  if (bytes.size() >= kBlockSize) {
    Flush();
    if (fileio::ReplaceFailure failure; !replace_.Write(bytes, &failure)) Fail(failure);
    return;
  }
  pending_.append(bytes);
  if (pending_.size() >= kBlockSize) Flush();
}

UserFileReader UserFileEdit::ReadNew() {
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
  Write(reader.trailing_piece());
}

void UserFileEdit::Commit() {
  Flush();
  if (fileio::ReplaceFailure failure; !replace_.Commit(&failure)) Fail(failure);
  Committed() = name_;
}

const std::string& CommittedUserFile() {
  return Committed();
}

}  // namespace bday::bdayctl
