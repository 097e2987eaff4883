// A Host that passes every call on to another Host: the base of a host that
// changes only some calls (a test's double that fails or counts one, the
// overlay that keeps writes), which then overrides those alone. A call
// added to Host is added here once, not to every such host.
#ifndef BDAY_HOSTS_FORWARDING_HOST_H_
#define BDAY_HOSTS_FORWARDING_HOST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fileio/host.h"

namespace bday::hosts {

class ForwardingHost : public fileio::Host {
 public:
  // `base` must outlive this host; it may be a member of the derived host
  // that is built after this base, as long as no call comes before.
  explicit ForwardingHost(fileio::Host& base) : base_(base) {}

  int Open(const std::string& path, fileio::OpenHow how, fileio::Handle* handle) override {
    return base_.Open(path, how, handle);
  }
  int Read(fileio::Handle handle, char* buffer, std::size_t size, std::size_t* got) override {
    return base_.Read(handle, buffer, size, got);
  }
  int ReadAt(fileio::Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    return base_.ReadAt(handle, offset, buffer, size, got);
  }
  int Write(fileio::Handle handle, std::string_view bytes, std::size_t* put) override {
    return base_.Write(handle, bytes, put);
  }
  int Length(fileio::Handle handle, std::uint64_t* length) override {
    return base_.Length(handle, length);
  }
  int Close(fileio::Handle handle) override { return base_.Close(handle); }
  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    return base_.ListDirectory(path, names);
  }
  int Status(const std::string& path, fileio::FileStatus* status) override {
    return base_.Status(path, status);
  }
  int LastModified(const std::string& path, std::int64_t* seconds) override {
    return base_.LastModified(path, seconds);
  }
  int Owner(const std::string& path, fileio::FileOwner* owner) override {
    return base_.Owner(path, owner);
  }
  int Permissions(const std::string& path, fileio::FilePermissions* permissions) override {
    return base_.Permissions(path, permissions);
  }
  bool RunsAsSuperuser() override { return base_.RunsAsSuperuser(); }
  int CheckWrite(const std::string& path, fileio::OpenHow how) override {
    return base_.CheckWrite(path, how);
  }
  int Room(const std::string& path, fileio::DiskRoom* room) override {
    return base_.Room(path, room);
  }
  int SameFile(const std::string& a, const std::string& b, bool* same) override {
    return base_.SameFile(a, b, same);
  }
  int CurrentDirectory(std::string* path) override { return base_.CurrentDirectory(path); }
  fileio::Handle StandardInput() override { return base_.StandardInput(); }
  fileio::Handle StandardOutput() override { return base_.StandardOutput(); }
  void WriteConsole(std::string_view text) override { base_.WriteConsole(text); }
  void Discard(std::string_view bytes) override { base_.Discard(bytes); }
  [[nodiscard]] fileio::ErrorNumber ErrorNumberFor(int code) const override {
    return base_.ErrorNumberFor(code);
  }
  [[nodiscard]] std::string DescribeCode(int code) const override {
    return base_.DescribeCode(code);
  }
  [[nodiscard]] bool NamesIgnoreCase() const override { return base_.NamesIgnoreCase(); }
  [[nodiscard]] std::string SystemName(std::string_view name) const override {
    return base_.SystemName(name);
  }
  [[nodiscard]] std::string DevicePath(std::string_view unit) const override {
    return base_.DevicePath(unit);
  }

 protected:
  [[nodiscard]] fileio::Host& base() const { return base_; }

 private:
  fileio::Host& base_;
};

}  // namespace bday::hosts

#endif  // BDAY_HOSTS_FORWARDING_HOST_H_
