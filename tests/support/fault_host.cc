/*
 * Begin logs each fallible call and decides whether it is the one to fail. Then either Injected
 * makes up the answer, or the base host is called and Answer notes its result. Both write into the
 * last record, so Begin has to run first in every such method.
 */
#include "tests/support/fault_host.h"

#include <algorithm>
#include <cstring>

#include "hosts/errno_host.h"

namespace bday::testing {
namespace {

// Bit 30 leaves the sign bit alone, so a marked errno stays positive: 5 becomes 1073741829.
constexpr int kInjectedMark = 1 << 30;

}  // namespace

FaultHost::FaultHost(fileio::Host& base)
    : ForwardingHost(base),
      base_speaks_errno_(dynamic_cast<const hosts::ErrnoHost*>(&base) != nullptr) {}

int FaultHost::Injected() {
  calls_.back().error = fail_error_;  // as the test gave it
  return base_speaks_errno_ ? fail_error_ : (fail_error_ | kInjectedMark);
}

fileio::ErrorNumber FaultHost::ErrorNumberFor(int code) const {
  // An injected errno over an errno host carries no mark and goes to the base like its own codes.
  if ((code & kInjectedMark) != 0) return hosts::ErrorNumberForErrno(code & ~kInjectedMark);
  return base().ErrorNumberFor(code);
}

std::string FaultHost::DescribeCode(int code) const {
  if ((code & kInjectedMark) != 0) return std::strerror(code & ~kInjectedMark);
  return base().DescribeCode(code);
}

std::size_t FaultHost::CountOf(HostCall call) const {
  return static_cast<std::size_t>(std::count_if(
      calls_.begin(), calls_.end(), [call](const CallRecord& r) { return r.call == call; }));
}

bool FaultHost::Begin(CallRecord record) {
  calls_.push_back(std::move(record));
  // The record is already in, so the size is this call's 1-based number and a fail_at_ of 0
  // matches none. A write to be shortened gives false, as it must still reach the base.
  return static_cast<int>(calls_.size()) == fail_at_ && !short_write_;
}

int FaultHost::Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) {
  CallRecord record{HostCall::kOpen, path};
  record.how = how;
  if (Begin(std::move(record))) return Injected();
  const int error = base().Open(path, how, handle);
  if (error == 0) open_.insert(*handle);
  return Answer(error);
}

int FaultHost::Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) {
  if (Begin({HostCall::kRead, {}, handle, size})) return Injected();
  return Answer(base().Read(handle, buffer, size, got));
}

int FaultHost::ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
                      std::size_t* got) {
  if (Begin({HostCall::kReadAt, {}, handle, size, offset})) return Injected();
  return Answer(base().ReadAt(handle, offset, buffer, size, got));
}

int FaultHost::Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) {
  if (Begin({HostCall::kWrite, {}, handle, bytes.size()})) return Injected();
  // Five bytes pass two on, while the record keeps size 5. When call fail_at_ is not a Write,
  // nothing is shortened.
  if (short_write_ && call_count() == fail_at_) {
    return Answer(base().Write(handle, bytes.substr(0, bytes.size() / 2), put));
  }
  return Answer(base().Write(handle, bytes, put));
}

int FaultHost::Length(fileio::Handle handle, std::uint64_t* length) {
  if (Begin({HostCall::kLength, {}, handle})) return Injected();
  return Answer(base().Length(handle, length));
}

int FaultHost::Close(fileio::Handle handle) {
  // The verdict waits until the base has had its Close; an injected failure then replaces whatever
  // the base answered.
  const bool fail = Begin({HostCall::kClose, {}, handle});
  open_.erase(handle);
  const int error = base().Close(handle);
  return fail ? Injected() : Answer(error);
}

int FaultHost::ListDirectory(const std::string& path, std::vector<std::string>* names) {
  if (Begin({HostCall::kListDirectory, path})) return Injected();
  return Answer(base().ListDirectory(path, names));
}

}  // namespace bday::testing
