// A Host for tests that passes every call on to another Host, records the
// calls a run makes (the opens, reads, writes, closes and listings), and
// can make any of those fail: with an errno value, or, for a write, by
// storing only part of the bytes (a full disk). The questions about files
// pass through unrecorded.
//
// Injected failures are errno values whatever host is below, so a test
// reads the same on every system. Over a host that answers other codes (the
// Windows host) an injected errno is marked with a bit no system code uses
// and turned into its number by the errno table.
#ifndef BDAY_TESTS_SUPPORT_FAULT_HOST_H_
#define BDAY_TESTS_SUPPORT_FAULT_HOST_H_

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fileio/host.h"
#include "hosts/errno_host.h"  // the errno values a test injects
#include "hosts/forwarding_host.h"

namespace bday::testing {

enum class HostCall { kOpen, kRead, kReadAt, kWrite, kLength, kClose, kListDirectory };

struct CallRecord {
  HostCall call;
  std::string path;  // Open and ListDirectory
  fileio::Handle handle = -1;
  std::size_t size = 0;      // bytes asked for (reads) or given (writes)
  std::uint64_t offset = 0;  // ReadAt
  int error = 0;             // what the call answered
  fileio::OpenHow how = fileio::OpenHow::kReadExisting;  // Open
};

class FaultHost final : public hosts::ForwardingHost {
 public:
  explicit FaultHost(fileio::Host& base);

  // Call number `n` (1-based, counting every fallible call) answers `error`
  // without reaching the base host; a failing Close still closes.
  void FailCall(int n, int error) {
    fail_at_ = n;
    fail_error_ = error;
    short_write_ = false;
  }
  // Call number `n`, when it is a Write, stores only the first half of its
  // bytes (none of a single byte) and reports that count.
  void ShortenWrite(int n) {
    fail_at_ = n;
    short_write_ = true;
  }

  [[nodiscard]] const std::vector<CallRecord>& calls() const { return calls_; }
  [[nodiscard]] int call_count() const { return static_cast<int>(calls_.size()); }
  [[nodiscard]] std::size_t CountOf(HostCall call) const;
  // Handles opened through this host and not yet closed.
  [[nodiscard]] std::size_t open_handles() const { return open_.size(); }
  [[nodiscard]] const std::string& console() const { return console_; }
  // What the run wrote to the null device.
  [[nodiscard]] const std::string& discarded() const { return discarded_; }

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override;
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override;
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override;
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override;
  int Length(fileio::Handle handle, std::uint64_t* length) override;
  int Close(fileio::Handle handle) override;
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override;
  void WriteConsole(std::string_view text) override { console_.append(text); }
  void Discard(std::string_view bytes) override { discarded_.append(bytes); }
  [[nodiscard]] fileio::ErrorNumber ErrorNumberFor(int code) const override;
  [[nodiscard]] std::string DescribeCode(int code) const override;
  [[nodiscard]] bool NamesIgnoreCase() const override {
    return names_ignore_case_.value_or(base().NamesIgnoreCase());
  }
  // Says names ignore case (or not) whatever the base host says: a host that
  // promises it, over directories that tell case apart.
  void SayNamesIgnoreCase(bool ignore) { names_ignore_case_ = ignore; }

 private:
  // Records the call; true when it is the one to fail.
  bool Begin(CallRecord record);
  int Answer(int error) {
    calls_.back().error = error;
    return error;
  }
  // The injected failure, as the code the caller is given.
  int Injected();

  bool base_speaks_errno_;
  std::vector<CallRecord> calls_;
  std::set<fileio::Handle> open_;
  std::string console_;
  std::string discarded_;
  int fail_at_ = 0;
  int fail_error_ = 0;
  bool short_write_ = false;
  std::optional<bool> names_ignore_case_;
};

}  // namespace bday::testing

#endif  // BDAY_TESTS_SUPPORT_FAULT_HOST_H_
