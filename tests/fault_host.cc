/*
 * Passes file calls on to a base host, records them, and can refuse one chosen call or cut one
 * write short. Open, read, write, length, close and listing calls go through Begin first, so they
 * share one numbering across kinds. A handle enters open_ when its open succeeds and leaves at its
 * close.
 */
#include "tests/fault_host.h"

#include <algorithm>

namespace bday::testing {

std::size_t FaultHost::CountOf(HostCall call) const {
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [call](const CallRecord& r) { return r.call == call; }));
}

// Records before comparing, so numbers start at 1: with fail_at_ at 3, two calls pass and the
// third is refused. A planned short write is no refusal and is left to Write.
bool FaultHost::Begin(CallRecord record) {
  calls_.push_back(std::move(record));
  return static_cast<int>(calls_.size()) == fail_at_ && !short_write_;
}

int FaultHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  CallRecord record{HostCall::kOpen, path};
  record.how = how;
  if (Begin(std::move(record))) return Answer(fail_error_);
  const int error = base_.Open(path, how, handle);
  if (error == 0) open_.insert(*handle);
  return Answer(error);
}

int FaultHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  if (Begin({HostCall::kRead, {}, handle, size})) return Answer(fail_error_);
  return Answer(base_.Read(handle, buffer, size, got));
}

int FaultHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                      std::size_t* got) {
  if (Begin({HostCall::kReadAt, {}, handle, size, offset})) return Answer(fail_error_);
  return Answer(base_.ReadAt(handle, offset, buffer, size, got));
}

int FaultHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  if (Begin({HostCall::kWrite, {}, handle, bytes.size()})) return Answer(fail_error_);
  // Half rounds down: 4 bytes become 2, and 1 byte becomes 0.
  if (short_write_ && call_count() == fail_at_) {
    return Answer(base_.Write(handle, bytes.substr(0, bytes.size() / 2), put));
  }
  return Answer(base_.Write(handle, bytes, put));
}

int FaultHost::Length(fileio::Handle handle, std::uint64_t* length) {
  if (Begin({HostCall::kLength, {}, handle})) return Answer(fail_error_);
  return Answer(base_.Length(handle, length));
}

int FaultHost::Close(fileio::Handle handle) {
  const bool fail = Begin({HostCall::kClose, {}, handle});
  // An injected failure still closes the base's handle, so none leaks; its error replaces the
  // base's answer.
  open_.erase(handle);
  const int error = base_.Close(handle);
  return Answer(fail ? fail_error_ : error);
}

int FaultHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (Begin({HostCall::kListDirectory, path})) return Answer(fail_error_);
  return Answer(base_.ListDirectory(path, names));
}

}  // namespace bday::testing
