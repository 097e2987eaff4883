// Micro-benchmarks of the channel layer's two hot loops, the line reader and
// the record scan, each through the real PosixHost (system calls included)
// and through an in-memory host (the channel layer's own cost alone), and of
// WriteLine to the NULL: device, which reaches no system at all.
//
// The data are the bench hosts' own (host_gen.h): the 1 MiB WELCOME template
// and a user file of 100,000 records. The files are written once into a
// fresh directory under $TMPDIR (default /tmp), which becomes the current
// directory, since the channel layer upper-cases every name it opens.
//
//   bench_micro [--benchmark_filter=REGEX] [--benchmark_min_time=SECONDS] ...

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fileio/field.h"
#include "fileio/file_channels.h"
#include "fileio/host.h"
#include "host_gen.h"
#include "hosts/host_posix.h"

namespace {

using bday::fileio::ChannelMode;
using bday::fileio::DiskRoom;
using bday::fileio::ErrorNumber;
using bday::fileio::Field;
using bday::fileio::FileChannels;
using bday::fileio::FileOwner;
using bday::fileio::FileStatus;
using bday::fileio::Handle;
using bday::fileio::Host;
using bday::fileio::kOk;
using bday::fileio::OpenHow;
using bday::hosts::ErrnoHost;
using bday::hosts::PosixHost;

// At 36 bytes a record this makes a user file of 3,600,000 bytes.
constexpr std::size_t kRecords = 100000;
constexpr int kRecordLength = static_cast<int>(bday::bench::kRecordLen);
constexpr std::string_view kToday = "12-25";
// Both names are in capitals because MemoryHost matches a name byte for byte, while the channel
// layer upper-cases what it is asked to open.
constexpr const char* kTemplateName = "WELCOME.ORI";
constexpr const char* kUserName = "BDAY.USR";

// The benchmark data, on disk and in memory.
class Workspace {
 public:
  // Built on the first call and destroyed at normal program exit, which is when the directory is
  // removed. Ready() makes that first call ahead of the timing loop, so generating the data is not
  // measured.
  static Workspace& Get() {
    static Workspace workspace;
    return workspace;
  }

  [[nodiscard]] const std::string& template_bytes() const { return template_; }
  [[nodiscard]] const std::string& user_bytes() const { return users_; }
  [[nodiscard]] std::size_t matches() const { return matches_; }
  [[nodiscard]] bool ok() const { return ok_; }

  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;

 private:
  // The bytes in memory come first and the directory after them. An early return, or a failed step
  // in the chain at the end, leaves ok_ false, and Ready() then skips the benchmark.
  Workspace() {
    const auto& shape = bday::bench::kTemplates[0];
    template_ = bday::bench::MakeTemplate(shape.seed, shape.title, bday::bench::kTemplateSize);
    bday::bench::UserRecords users{std::string(kToday)};
    users_.reserve(kRecords * bday::bench::kRecordLen);
    for (std::size_t n = 0; n < kRecords; ++n) {
      bool match = false;
      users_ += users.Next(&match);
      // Counted while the records are made, so ReportRecords has a figure to hold a scan against
      // that does not come from the channel layer.
      if (match) ++matches_;
    }

    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset. mkdtemp writes the final name over the six
    // X's, hence the writable, NUL-terminated copy in a vector.
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bday-micro.XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // dir_ is still empty here, which tells the destructor that there is nothing to remove.
    if (::mkdtemp(name.data()) == nullptr) return;
    dir_ = name.data();
    std::error_code ec;
    // Taken before the chdir below, so that the destructor can go back.
    home_ = std::filesystem::current_path(ec);
    // The steps run left to right and stop at the first failure. chdir comes last: the benchmarks
    // open both files by bare name, so ok_ may become true only once the process stands in the
    // directory.
    ok_ = !ec && Write(dir_ / kTemplateName, template_) && Write(dir_ / kUserName, users_) &&
          ::chdir(dir_.c_str()) == 0;
  }

  ~Workspace() {
    if (dir_.empty()) return;
    std::error_code ec;
    // Leaving comes before removing: the process no longer stands in the directory being deleted,
    // and a dir_ made from a relative TMPDIR resolves from the same place as when it was created.
    if (!home_.empty()) std::filesystem::current_path(home_, ec);
    std::filesystem::remove_all(dir_, ec);
  }

  static bool Write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes what is still buffered, so a disk that fills up at the last moment shows in
    // the stream state tested next.
    out.close();
    return static_cast<bool>(out);
  }

  std::string template_;
  std::string users_;
  std::size_t matches_ = 0;
  std::filesystem::path dir_;
  std::filesystem::path home_;
  bool ok_ = false;
};

// A Host over files held in memory: reads copy from them, writes are
// counted and dropped. It makes the channel layer's own work measurable
// apart from the system's.
class MemoryHost final : public ErrnoHost {
 public:
  // Keeps its own copy, so truncating the file through Open leaves the Workspace's bytes as they
  // were.
  void AddFile(const std::string& name, const std::string& bytes) { files_[name] = bytes; }

  // Returns 0 or an errno value, as the other calls here do. A handle is the slot's index plus 3:
  // the first open makes open_ one long and gives 1 + 2 = 3, leaving 0 to 2 out of use, with 0 and
  // 1 being the standard input and output below.
  int Open(const std::string& path, OpenHow how, Handle* handle) override {
    auto it = files_.find(path);
    if (it == files_.end()) {
      // A missing file is made for the two creating modes; for the others it is an error.
      if (how != OpenHow::kReadWriteCreate && how != OpenHow::kWriteTruncateCreate) return ENOENT;
      it = files_.emplace(path, std::string()).first;
    }
    if (how == OpenHow::kWriteTruncateExisting || how == OpenHow::kWriteTruncateCreate) {
      it->second.clear();
    }
    // Each open has its own position, starting at 0, but two opens of one name share the same
    // bytes.
    open_.push_back({&it->second, 0});
    *handle = static_cast<Handle>(open_.size() + 2);
    return 0;
  }

  // At the end of the file this succeeds with *got = 0; the end is not an error.
  int Read(Handle handle, char* buffer, std::size_t size, std::size_t* got) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return EBADF;
    *got = Copy(*file->bytes, file->position, buffer, size);
    file->position += *got;
    return 0;
  }

  // Leaves the position used by Read where it was.
  int ReadAt(Handle handle, std::uint64_t offset, char* buffer, std::size_t size,
             std::size_t* got) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return EBADF;
    *got = Copy(*file->bytes, offset, buffer, size);
    return 0;
  }

  // Reports the full size as written but stores nothing: the file's length and the position stay
  // put, so repeated iterations do not make the host grow.
  int Write(Handle handle, std::string_view bytes, std::size_t* put) override {
    if (Lookup(handle) == nullptr) return EBADF;
    written_ += bytes.size();
    *put = bytes.size();
    return 0;
  }

  int Length(Handle handle, std::uint64_t* length) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return EBADF;
    *length = file->bytes->size();
    return 0;
  }

  int Close(Handle handle) override {
    OpenFile* file = Lookup(handle);
    if (file == nullptr) return EBADF;
    // The slot is marked rather than erased, since erasing would shift the index behind later
    // handles. Closed slots are then dropped from the end only. With 3 and 4 open, closing 3
    // leaves two slots; closing 4 drops both, and the next open gets 3 again. Thus open_ does not
    // grow from one iteration to the next.
    file->bytes = nullptr;
    while (!open_.empty() && open_.back().bytes == nullptr) open_.pop_back();
    return 0;
  }

  int ListDirectory(const std::string& path, std::vector<std::string>* names) override {
    // The files have bare names, so the current directory is the one place there is to list.
    if (path != ".") return ENOENT;
    names->clear();
    for (const auto& [name, bytes] : files_) names->push_back(name);
    return 0;
  }

  Handle StandardInput() override { return 0; }
  Handle StandardOutput() override { return 1; }
  void WriteConsole(std::string_view text) override { static_cast<void>(text); }
  // The run asks none of the questions about files.
  int Status(const std::string& /*path*/, FileStatus* /*status*/) override { return ENOSYS; }
  int LastModified(const std::string& /*path*/, std::int64_t* /*seconds*/) override {
    return ENOSYS;
  }
  int Owner(const std::string& /*path*/, FileOwner* /*owner*/) override { return ENOSYS; }
  bool RunsAsSuperuser() override { return false; }
  int CheckWrite(const std::string& /*path*/, OpenHow /*how*/) override { return ENOSYS; }
  int Room(const std::string& /*path*/, DiskRoom* /*room*/) override { return ENOSYS; }
  int SameFile(const std::string& /*a*/, const std::string& /*b*/, bool* /*same*/) override {
    return ENOSYS;
  }
  int CurrentDirectory(std::string* /*path*/) override { return ENOSYS; }

  [[nodiscard]] std::uint64_t written() const { return written_; }

 private:
  struct OpenFile {
    std::string* bytes;  // nullptr once closed
    std::uint64_t position;
  };

  // Gives nullptr for a handle that was never given out or is closed. The pointer leads into
  // open_, so it holds only until the next Open, whose push_back may move the slots.
  OpenFile* Lookup(Handle handle) {
    // For a handle below 3 the subtraction wraps round to a huge index; the first test on the next
    // line turns it away before it is used.
    const auto index = static_cast<std::size_t>(handle) - 3;
    if (handle < 3 || index >= open_.size() || open_[index].bytes == nullptr) return nullptr;
    return &open_[index];
  }

  static std::size_t Copy(const std::string& from, std::uint64_t offset, char* buffer,
                          std::size_t size) {
    // Must come before the subtraction, which would wrap for an offset past the end. In a file of
    // 100 bytes, offset 90 with size 128 copies 10 bytes, and offset 100 copies none.
    if (offset >= from.size()) return 0;
    const std::size_t n = std::min<std::size_t>(size, from.size() - offset);
    std::memcpy(buffer, from.data() + offset, n);
    return n;
  }

  // OpenFile points at the strings in this map. A std::map does not move its elements when others
  // are added, so Open can create a file while others are open.
  std::map<std::string, std::string> files_;
  std::vector<OpenFile> open_;
  std::uint64_t written_ = 0;
};

bool Ready(benchmark::State& state) {
  if (Workspace::Get().ok()) return true;
  state.SkipWithError("cannot set up the benchmark directory");
  return false;
}

// Stops the benchmark on a failed channel operation; true when `error` is kOk.
bool Check(benchmark::State& state, ErrorNumber error, const char* what) {
  if (error == kOk) return true;
  // Outlives the call, so the text passed to SkipWithError stays readable until the next failure
  // on the same thread.
  static thread_local std::string message;
  message = std::string(what) + " failed with error " + std::to_string(error);
  state.SkipWithError(message.c_str());
  return false;
}

// ---------------------------------------------------------------------------
// The line reader: the whole template, AtEnd and ReadLine as the welcome
// rebuild does, on a fresh Input channel each iteration.

// Reads every line of `name`; returns the number of lines, or -1 on failure.
long ReadAllLines(benchmark::State& state, Host& host, const char* name) {
  FileChannels files(host);
  if (!Check(state, files.OpenChannel(1, name, ChannelMode::kInput, 128), "OpenChannel")) {
    return -1;
  }
  std::string line;
  long lines = 0;
  for (;;) {
    bool at_end = true;
    // Asked before each ReadLine, so an empty file gives 0 lines instead of a failed read.
    if (!Check(state, files.AtEnd(1, &at_end), "AtEnd")) return -1;
    if (at_end) break;
    if (!Check(state, files.ReadLine(1, &line), "ReadLine")) return -1;
    // Makes the line count as used, so the compiler cannot drop the work of producing it.
    benchmark::DoNotOptimize(line.data());
    ++lines;
  }
  if (!Check(state, files.CloseChannel(1), "CloseChannel")) return -1;
  return lines;
}

// Belongs after the timing loop, when state.iterations() is the number of iterations run. `lines`
// is the count for one iteration.
void ReportLines(benchmark::State& state, long lines) {
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetBytesProcessed(iterations *
                          static_cast<std::int64_t>(Workspace::Get().template_bytes().size()));
  state.counters["lines"] = static_cast<double>(lines);
  // kIsRate divides the total by the elapsed time and kInvert turns the result over, leaving
  // seconds per line. 200,000 lines in 0.02 s give 1e-7, which the console shows as 100n.
  state.counters["ns/line"] = benchmark::Counter(
      static_cast<double>(iterations) * static_cast<double>(lines),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_ReadLines_PosixHost(benchmark::State& state) {
  if (!Ready(state)) return;
  PosixHost host;
  long lines = 0;
  for (auto _ : state) {
    lines = ReadAllLines(state, host, kTemplateName);
    // SkipWithError does not leave a range-for loop by itself, so the benchmark has to return;
    // this also passes over the report.
    if (lines < 0) return;
  }
  ReportLines(state, lines);
}
BENCHMARK(BM_ReadLines_PosixHost)->Unit(benchmark::kMillisecond);

void BM_ReadLines_MemoryHost(benchmark::State& state) {
  if (!Ready(state)) return;
  MemoryHost host;
  // The copy is made before the loop and so is not timed.
  host.AddFile(kTemplateName, Workspace::Get().template_bytes());
  long lines = 0;
  for (auto _ : state) {
    lines = ReadAllLines(state, host, kTemplateName);
    if (lines < 0) return;
  }
  ReportLines(state, lines);
}
BENCHMARK(BM_ReadLines_MemoryHost)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// The record scan, as the birthday scan does it: Random channel of 36-byte
// records, fields 31 + 5, ChannelLength, GetRecord 1..N and the key
// comparison.

// Scans `name`; returns the number of matching records, or -1 on failure.
long ScanRecords(benchmark::State& state, Host& host, const char* name, std::uint64_t* records) {
  FileChannels files(host);
  if (!Check(state, files.OpenChannel(1, name, ChannelMode::kRandom, kRecordLength),
             "OpenChannel")) {
    return -1;
  }
  // FieldLayout takes the addresses of these two, and each GetRecord below changes what their
  // Value() gives. The widths, 31 + 5, fill the 36-byte record exactly.
  Field user_name;
  Field birthday_key;
  if (!Check(state,
             files.FieldLayout(
                 1, {{bday::bench::kNameLen, &user_name}, {bday::bench::kKeyLen, &birthday_key}}),
             "FieldLayout")) {
    return -1;
  }
  std::uint64_t length = 0;
  // The division below drops a partial record at the end: 3,600,000 bytes give 100,000 records,
  // and so would 3,600,010.
  if (!Check(state, files.ChannelLength(1, &length), "ChannelLength")) return -1;
  *records = length / bday::bench::kRecordLen;
  long matches = 0;
  // Record numbers start at 1, so the last one equals the count.
  for (std::uint64_t n = 1; n <= *records; ++n) {
    if (const ErrorNumber error = files.GetRecord(1, static_cast<double>(n)); error != kOk) {
      Check(state, error, "GetRecord");
      return -1;
    }
    // The key field is as wide as "MM-DD", so there is no padding to strip before comparing.
    if (birthday_key.Value() == kToday) {
      ++matches;
      benchmark::DoNotOptimize(user_name.Value().data());
    }
  }
  if (!Check(state, files.CloseChannel(1), "CloseChannel")) return -1;
  return matches;
}

void ReportRecords(benchmark::State& state, std::uint64_t records, long matches) {
  // A scan that finds the wrong birthdays is reported as an error, without throughput figures,
  // since its speed would mean nothing.
  if (matches != static_cast<long>(Workspace::Get().matches())) {
    state.SkipWithError("the scan found a different number of birthdays");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(records));
  state.counters["records"] = static_cast<double>(records);
  state.counters["ns/record"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(records),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert, benchmark::Counter::kIs1000);
}

void BM_RecordScan_PosixHost(benchmark::State& state) {
  if (!Ready(state)) return;
  PosixHost host;
  std::uint64_t records = 0;
  long matches = 0;
  for (auto _ : state) {
    matches = ScanRecords(state, host, kUserName, &records);
    if (matches < 0) return;
  }
  ReportRecords(state, records, matches);
}
BENCHMARK(BM_RecordScan_PosixHost)->Unit(benchmark::kMillisecond);

void BM_RecordScan_MemoryHost(benchmark::State& state) {
  if (!Ready(state)) return;
  MemoryHost host;
  host.AddFile(kUserName, Workspace::Get().user_bytes());
  std::uint64_t records = 0;
  long matches = 0;
  for (auto _ : state) {
    matches = ScanRecords(state, host, kUserName, &records);
    if (matches < 0) return;
  }
  ReportRecords(state, records, matches);
}
BENCHMARK(BM_RecordScan_MemoryHost)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------
// Writing: WriteLine of the template's lines to NULL:, which takes every
// write and reaches no system, so only the channel layer's checks are left;
// and the whole template copy (the welcome rebuild's loop) through the
// in-memory host.

std::vector<std::string> TemplateLines() {
  // Reads through the channel layer, so the lines are split just as ReadAllLines sees them, and
  // through memory, so the disk plays no part.
  MemoryHost host;
  host.AddFile(kTemplateName, Workspace::Get().template_bytes());
  FileChannels files(host);
  std::vector<std::string> lines;
  if (files.OpenChannel(1, kTemplateName, ChannelMode::kInput, 128) != kOk) return lines;
  std::string line;
  bool at_end = false;
  // The order matters: at_end is looked at only after AtEnd has succeeded, and ReadLine is reached
  // only when a line is left.
  while (files.AtEnd(1, &at_end) == kOk && !at_end && files.ReadLine(1, &line) == kOk) {
    lines.push_back(line);
  }
  return lines;
}

void BM_WriteLine_Null(benchmark::State& state) {
  if (!Ready(state)) return;
  const std::vector<std::string> lines = TemplateLines();
  std::int64_t bytes = 0;
  // Two bytes are added to each line for its end, so a line of 5 characters counts as 7.
  for (const auto& line : lines) bytes += static_cast<std::int64_t>(line.size()) + 2;
  PosixHost host;  // never called: NULL: takes no system call
  FileChannels files(host);
  // Opened once, outside the loop, so the timing covers WriteLine alone. One iteration writes the
  // whole template; the items rate is what gives the speed per line.
  if (!Check(state, files.OpenChannel(2, "NULL:", ChannelMode::kOutput, 128), "OpenChannel")) {
    return;
  }
  for (auto _ : state) {
    for (const auto& line : lines) {
      if (!Check(state, files.WriteLine(2, line), "WriteLine")) return;
    }
  }
  const auto iterations = static_cast<std::int64_t>(state.iterations());
  state.SetItemsProcessed(iterations * static_cast<std::int64_t>(lines.size()));
  state.SetBytesProcessed(iterations * bytes);
}
BENCHMARK(BM_WriteLine_Null)->Unit(benchmark::kMicrosecond);

void BM_CopyTemplate_MemoryHost(benchmark::State& state) {
  if (!Ready(state)) return;
  MemoryHost host;
  host.AddFile(kTemplateName, Workspace::Get().template_bytes());
  long lines = 0;
  for (auto _ : state) {
    // New channels for each iteration, so opening and closing both files is part of the time
    // measured.
    FileChannels files(host);
    if (!Check(state, files.OpenChannel(1, kTemplateName, ChannelMode::kInput, 128),
               "OpenChannel") ||
        !Check(state, files.OpenChannel(2, "WELCOME", ChannelMode::kOutput, 128), "OpenChannel")) {
      return;
    }
    std::string line;
    // Reset so that the report gets the lines of one copy, not the sum over the iterations.
    lines = 0;
    for (;;) {
      bool at_end = true;
      if (!Check(state, files.AtEnd(1, &at_end), "AtEnd")) return;
      if (at_end) break;
      if (!Check(state, files.ReadLine(1, &line), "ReadLine") ||
          !Check(state, files.WriteLine(2, line), "WriteLine")) {
        return;
      }
      ++lines;
    }
    // Closes both channels, which lets the host give up their slots before the next iteration
    // opens the files again.
    files.CloseAll();
  }
  // The byte rate counts the template once, as bytes read; the bytes written are not added.
  ReportLines(state, lines);
  // Uses the total of the dropped writes, so the compiler cannot treat the counting in
  // MemoryHost::Write as dead.
  benchmark::DoNotOptimize(host.written());
}
BENCHMARK(BM_CopyTemplate_MemoryHost)->Unit(benchmark::kMillisecond);

}  // namespace
