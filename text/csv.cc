#include "text/csv.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace bday::text {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsLineEnd(char c) {
  return c == '\r' || c == '\n';
}

// The bytes that end a run of kept bytes in an unquoted field and in a
// quoted one.
constexpr std::array<bool, 256> Stops(std::string_view bytes) {
  std::array<bool, 256> stops{};
  for (const char c : bytes) stops[static_cast<unsigned char>(c)] = true;
  return stops;
}
constexpr std::array<bool, 256> kQuotedStops = Stops("\"\r\n");

constexpr std::size_t kStopWindow = 64;

// One bit for each of the bytes from `at` (at most kStopWindow, up to
// `end`) that ends a run in an unquoted field: the separator, a quote, a
// CR or an LF (`stops`). With SSE2, sixteen bytes a look.
std::uint64_t StopBits(const char* at, const char* end, char separator,
                       const std::array<bool, 256>& stops) {
  const auto size = static_cast<std::size_t>(end - at);
#if defined(__SSE2__) || defined(_M_X64)
  if (size >= kStopWindow) {
    const __m128i separators = _mm_set1_epi8(separator);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    std::uint64_t bits = 0;
    for (std::size_t lane = 0; lane < kStopWindow / 16; ++lane) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * lane));
      const int found = _mm_movemask_epi8(_mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(bytes, separators), _mm_cmpeq_epi8(bytes, quote)),
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
      bits |= static_cast<std::uint64_t>(static_cast<unsigned>(found)) << (16 * lane);
    }
    return bits;
  }
#endif
  std::uint64_t bits = 0;
  const std::size_t n = std::min(size, kStopWindow);
  for (std::size_t i = 0; i < n; ++i) {
    if (stops[static_cast<unsigned char>(at[i])]) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

}  // namespace

CsvReader::CsvReader(char separator, std::size_t max_row_bytes)
    : max_row_bytes_(max_row_bytes), separator_(separator) {
  for (const char c : {separator, '"', '\r', '\n'}) {
    unquoted_stops_[static_cast<unsigned char>(c)] = true;
  }
}

void CsvReader::Feed(std::string_view bytes) {
  at_ = bytes.data();
  end_ = at_ + bytes.size();
  // The input may be where the last was, with other bytes.
  stops_base_ = nullptr;
}

void CsvReader::Finish() {
  at_ = end_ = nullptr;
  stops_base_ = nullptr;
  finishing_ = true;
}

const CsvRow* CsvReader::Next() {
  while (at_ != end_) {
    if (at_start_) {
      const char c = *at_++;
      if (bom_matched_ < kByteOrderMark.size() && c == kByteOrderMark[bom_matched_]) {
        if (++bom_matched_ == kByteOrderMark.size()) at_start_ = false;
        continue;
      }
      // Not a byte-order mark after all: what looked like one is text, of
      // which only the last byte may end a row.
      at_start_ = false;
      for (std::size_t i = 0; i < bom_matched_; ++i) Take(kByteOrderMark[i]);
      if (Take(c)) return &row_;
      continue;
    }
    // The LF of a CR LF belongs to the line end the CR made.
    if (after_cr_ && !row_started_ && state_ == State::kFieldStart) {
      after_cr_ = false;
      if (*at_ == '\n') {
        ++at_;
        continue;
      }
    }
    // A row with no quote that ends in this input, as most rows are, is
    // cut at its separators in one look.
    if (state_ == State::kFieldStart && !row_started_ && !after_cr_) {
      if (const CsvRow* row = WholeRow(); row != nullptr) return row;
    }
    // Inside a field, the bytes up to the next one that means something to
    // it are kept as one piece; they would each be kept alone.
    if (row_started_ && !after_cr_ && !overlong_ &&
        (state_ == State::kUnquoted || state_ == State::kQuoted)) {
      const auto& stops = state_ == State::kUnquoted ? unquoted_stops_ : kQuotedStops;
      const char* run = at_;
      const char* const limit = at_ + std::min<std::size_t>(static_cast<std::size_t>(end_ - at_),
                                                            max_row_bytes_ - row_bytes_);
      while (run < limit && !stops[static_cast<unsigned char>(*run)]) ++run;
      if (run > at_) {
        text_.append(at_, static_cast<std::size_t>(run - at_));
        row_bytes_ += static_cast<std::uint64_t>(run - at_);
        at_ = run;
        continue;
      }
    }
    if (Take(*at_++)) return &row_;
  }
  if (!finishing_) return nullptr;
  finishing_ = false;
  if (at_start_) {
    at_start_ = false;
    for (std::size_t i = 0; i < bom_matched_; ++i) Take(kByteOrderMark[i]);
  }
  if (state_ == State::kQuoted) Bad("a quoted field is never closed");
  // No line end follows the first byte: the row's size is one more.
  if (!row_started_) return nullptr;
  if (++row_bytes_ > max_row_bytes_) overlong_ = true;
  EndRow();
  return &row_;
}

const CsvRow* CsvReader::WholeRow() {
  // The members in registers for the row: the stores below would make
  // them be read again for each field.
  const char* const start = at_;
  const char* const end = end_;
  const char separator = separator_;
  const std::size_t max_row_bytes = max_row_bytes_;
  const char* base = stops_base_;
  std::uint64_t window = stops_;
  // The first stop from `from` on, or `end`.
  const auto next_stop = [&](const char* from) {
    for (;;) {
      if (base != nullptr && from >= base && static_cast<std::size_t>(from - base) < kStopWindow) {
        if (const std::uint64_t bits = window >> static_cast<unsigned>(from - base); bits != 0) {
          return from + std::countr_zero(bits);
        }
        // None in the window: the next one starts after it.
        if (static_cast<std::size_t>(end - base) <= kStopWindow) return end;
        from = base + kStopWindow;
      }
      if (from == end) return end;
      base = from;
      window = StopBits(from, end, separator, unquoted_stops_);
    }
  };
  std::string_view* fields = fields_.data();
  std::size_t room = fields_.size();
  std::size_t count = 0;
  const char* field = start;
  const CsvRow* made = nullptr;
  for (;;) {
    const char* const stop = next_stop(field);
    // The row's bytes after its first, its line end's first included, are
    // at most max_row_bytes_.
    if (stop == end || static_cast<std::size_t>(stop - start) > max_row_bytes) break;
    const char c = *stop;
    // A quote, or an empty line, which is no row.
    if (c == '"' || (stop == start && c != separator)) break;
    if (count == room) {
      fields_.resize(2 * room + 8);
      fields = fields_.data();
      room = fields_.size();
    }
    fields[count++] = {field, static_cast<std::size_t>(stop - field)};
    field = stop + 1;
    if (c == separator) continue;
    row_.line = line_;
    row_.fields = {fields, count};
    row_.error = {};
    CountLine(c);
    if (after_cr_ && field != end && *field == '\n') {
      after_cr_ = false;
      ++field;
    }
    at_ = field;
    made = &row_;
    break;
  }
  stops_base_ = base;
  stops_ = window;
  return made;
}

void CsvReader::Begin() {
  if (row_started_) return;
  row_started_ = true;
  row_line_ = line_;
  text_.clear();
  field_ends_.clear();
  error_.clear();
}

void CsvReader::CountLine(char c) {
  ++line_;
  after_cr_ = c == '\r';
}

void CsvReader::Bad(const char* reason) {
  if (error_.empty()) error_ = reason;
  state_ = State::kBadRow;
}

void CsvReader::EndField() {
  if (!overlong_) field_ends_.push_back(text_.size());
}

void CsvReader::EndRow() {
  if (state_ != State::kBadRow) EndField();
  FinishRow();
}

void CsvReader::FinishRow() {
  if (overlong_) {
    // row_bytes_ counts the line end that ends the row, not its first byte.
    field_ends_.clear();
    error_ = "the row is " + std::to_string(row_bytes_) + " bytes long, more than the " +
             std::to_string(max_row_bytes_) +
             (max_row_bytes_ == kMaxRowBytes ? " that any name and birthday take"
                                             : " that a row of a table may take") +
             "; nothing of it is read";
  }
  if (fields_.size() < field_ends_.size()) fields_.resize(field_ends_.size());
  std::size_t from = 0;
  for (std::size_t i = 0; i < field_ends_.size(); ++i) {
    fields_[i] = {text_.data() + from, field_ends_[i] - from};
    from = field_ends_[i];
  }
  row_.line = row_line_;
  row_.fields = {fields_.data(), field_ends_.size()};
  row_.error = error_;
  row_bytes_ = 0;
  overlong_ = false;
  row_started_ = false;
  state_ = State::kFieldStart;
}

bool CsvReader::Take(char c) {
  if (row_started_ && ++row_bytes_ > max_row_bytes_ && !overlong_) {
    // Nothing more of this row is kept, and what was is given back.
    overlong_ = true;
    text_ = std::string();
    field_ends_ = std::vector<std::size_t>();
  }
  // The LF of a CR LF belongs to the line end the CR made.
  if (after_cr_) {
    after_cr_ = false;
    if (c == '\n') {
      if (state_ == State::kQuoted) Keep(c);
      return false;
    }
  }
  switch (state_) {
    case State::kFieldStart:
      if (c == '"') {
        Begin();
        state_ = State::kQuoted;
        return false;
      }
      state_ = State::kUnquoted;
      [[fallthrough]];
    case State::kUnquoted:
      if (IsLineEnd(c)) {
        const bool ended = row_started_;
        if (ended) EndRow();
        state_ = State::kFieldStart;
        CountLine(c);
        return ended;
      }
      Begin();
      if (c == separator_) {
        EndField();
        state_ = State::kFieldStart;
      } else if (c == '"') {
        Bad("a quote inside a field that does not start with one (put the whole field in "
            "quotes and double each quote in it)");
      } else {
        Keep(c);
      }
      return false;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteInQuoted;
        return false;
      }
      Keep(c);
      if (IsLineEnd(c)) CountLine(c);
      return false;
    case State::kQuoteInQuoted:
      if (c == '"') {
        Keep(c);
        state_ = State::kQuoted;
      } else if (c == separator_) {
        EndField();
        state_ = State::kFieldStart;
      } else if (IsLineEnd(c)) {
        EndRow();
        CountLine(c);
        return true;
      } else {
        Bad("text after the closing quote of a field");
      }
      return false;
    case State::kBadRow:
      if (IsLineEnd(c)) {
        EndRow();
        CountLine(c);
        return true;
      }
      return false;
  }
  return false;
}

char* WriteCsvField(char* out, std::string_view field) {
  // A byte-order mark in front of the first field would be taken for the
  // file's own; in quotes it is text.
  const bool quote = field.find_first_of(",\"\r\n") != std::string_view::npos ||
                     (!field.empty() && (field.front() == ' ' || field.back() == ' ')) ||
                     field.starts_with(kByteOrderMark);
  if (!quote) {
    std::memcpy(out, field.data(), field.size());
    return out + field.size();
  }
  *out++ = '"';
  for (const char c : field) {
    if (c == '"') *out++ = '"';
    *out++ = c;
  }
  *out++ = '"';
  return out;
}

void AppendCsvField(std::string& out, std::string_view field) {
  const std::size_t start = out.size();
  out.resize(start + 2 * field.size() + 2);
  char* end = WriteCsvField(out.data() + start, field);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace bday::text
