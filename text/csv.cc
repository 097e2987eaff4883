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

// The first byte from `at` on that ends a run in an unquoted field (the
// separator, a quote, a CR or an LF: `stops`), or `limit`: with SSE2,
// sixteen bytes a look.
const char* NextUnquotedStop(const char* at, const char* limit, char separator,
                             const std::array<bool, 256>& stops) {
#if defined(__SSE2__) || defined(_M_X64)
  const __m128i separators = _mm_set1_epi8(separator);
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  constexpr std::size_t kLane = 16;
  while (static_cast<std::size_t>(limit - at) >= kLane) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const int found = _mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, separators), _mm_cmpeq_epi8(bytes, quote)),
                     _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf))));
    if (found != 0) return at + std::countr_zero(static_cast<unsigned>(found));
    at += kLane;
  }
#endif
  while (at < limit && !stops[static_cast<unsigned char>(*at)]) ++at;
  return at;
}

}  // namespace

CsvReader::CsvReader(char separator, std::size_t max_row_bytes)
    : separator_(separator), max_row_bytes_(max_row_bytes) {
  for (const char c : {separator, '"', '\r', '\n'}) {
    unquoted_stops_[static_cast<unsigned char>(c)] = true;
  }
}

const std::vector<CsvRow>& CsvReader::Feed(std::string_view bytes) {
  Recycle();
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end) {
    if (at_start_) {
      const char c = *at++;
      if (bom_matched_ < kByteOrderMark.size() && c == kByteOrderMark[bom_matched_]) {
        if (++bom_matched_ == kByteOrderMark.size()) at_start_ = false;
        continue;
      }
      // Not a byte-order mark after all: what looked like one is text.
      at_start_ = false;
      for (std::size_t i = 0; i < bom_matched_; ++i) Take(kByteOrderMark[i]);
      Take(c);
      continue;
    }
    // The LF of a CR LF belongs to the line end the CR made.
    if (after_cr_ && !row_started_ && state_ == State::kFieldStart) {
      after_cr_ = false;
      if (*at == '\n') {
        ++at;
        continue;
      }
    }
    // A row with no quote that ends in this block, as most rows are, is
    // cut at its commas in one look.
    if (state_ == State::kFieldStart && !row_started_ && !after_cr_) {
      if (const char* next = WholeRow(at, end); next != nullptr) {
        at = next;
        continue;
      }
    }
    // Inside a field, the bytes up to the next one that means something to
    // it are kept as one piece; they would each be kept alone.
    if (row_started_ && !after_cr_ && !overlong_ &&
        (state_ == State::kUnquoted || state_ == State::kQuoted)) {
      const auto& stops = state_ == State::kUnquoted ? unquoted_stops_ : kQuotedStops;
      const char* run = at;
      const char* const limit = at + std::min<std::size_t>(static_cast<std::size_t>(end - at),
                                                           max_row_bytes_ - row_bytes_);
      while (run < limit && !stops[static_cast<unsigned char>(*run)]) ++run;
      if (run > at) {
        field_.append(at, static_cast<std::size_t>(run - at));
        row_bytes_ += static_cast<std::uint64_t>(run - at);
        at = run;
        continue;
      }
    }
    Take(*at++);
  }
  return rows_;
}

// The row at `at`, when it holds no quote and its line end is before
// `end`: made as Take would make it, and the line end after it taken.
// Returns where the next row starts, or nullptr (and nothing is taken).
const char* CsvReader::WholeRow(const char* at, const char* end) {
  // Kept in registers: the stores below would make the members be read
  // again for each field.
  const std::array<bool, 256>& stops = unquoted_stops_;
  const char separator = separator_;
  const std::size_t max_row_bytes = max_row_bytes_;
  const char* const limit =
      at + std::min<std::size_t>(static_cast<std::size_t>(end - at), max_row_bytes + 1);
  // The first separators' places are kept; those of a row of more fields
  // are looked for again.
  std::array<const char*, 8> comma_at{};
  const char* line_end = NextUnquotedStop(at, limit, separator, stops);
  const char* field = at;
  std::size_t commas = 0;
  while (line_end < limit && *line_end == separator) {
    if (commas < comma_at.size()) comma_at[commas] = line_end;
    ++commas;
    line_end = NextUnquotedStop(line_end + 1, limit, separator, stops);
  }
  // The row's bytes after its first, its line end's first included, are
  // at most max_row_bytes_; an empty line is no row.
  if (line_end == limit || line_end == at || !IsLineEnd(*line_end) ||
      static_cast<std::size_t>(line_end - at) > max_row_bytes) {
    return nullptr;
  }
  Begin();
  for (std::size_t i = 0; i < commas; ++i) {
    const char* comma = i < comma_at.size()
                            ? comma_at[i]
                            : static_cast<const char*>(std::memchr(
                                  field, separator, static_cast<std::size_t>(line_end - field)));
    AddField({field, static_cast<std::size_t>(comma - field)});
    field = comma + 1;
  }
  AddField({field, static_cast<std::size_t>(line_end - field)});
  row_bytes_ = static_cast<std::uint64_t>(line_end - at);
  FinishRow();
  CountLine(*line_end);
  return line_end + 1;
}

void CsvReader::Recycle() {
  for (CsvRow& row : rows_) spare_rows_.push_back(std::move(row));
  rows_.clear();
}

const std::vector<CsvRow>& CsvReader::Finish() {
  Recycle();
  if (at_start_) {
    at_start_ = false;
    for (std::size_t i = 0; i < bom_matched_; ++i) Take(kByteOrderMark[i]);
  }
  if (state_ == State::kQuoted) Bad("a quoted field is never closed");
  // No line end follows the first byte: the row's size is one more.
  if (row_started_) {
    if (++row_bytes_ > max_row_bytes_) overlong_ = true;
    EndRow();
  }
  return rows_;
}

void CsvReader::Begin() {
  if (row_started_) return;
  row_started_ = true;
  row_.line = line_;
}

void CsvReader::CountLine(char c) {
  ++line_;
  after_cr_ = c == '\r';
}

void CsvReader::Bad(const char* reason) {
  if (row_.error.empty()) row_.error = reason;
  state_ = State::kBadRow;
}

void CsvReader::AddField(std::string_view text) {
  if (fields_ < row_.fields.size()) {
    std::string& field = row_.fields[fields_];
    // Most fields are as long as theirs of the row before (a birthday
    // always is): copied over, with no call into the string.
    if (field.size() == text.size()) {
      if (!text.empty()) std::memcpy(field.data(), text.data(), text.size());
    } else {
      field.assign(text);
    }
  } else {
    row_.fields.emplace_back(text);
  }
  ++fields_;
}

void CsvReader::EndField() {
  if (!overlong_) AddField(field_);
  field_.clear();
}

void CsvReader::EndRow() {
  if (state_ != State::kBadRow) EndField();
  FinishRow();
}

void CsvReader::FinishRow() {
  field_.clear();
  if (overlong_) {
    // row_bytes_ counts the line end that ends the row, not its first byte.
    fields_ = 0;
    row_.error = "the row is " + std::to_string(row_bytes_) + " bytes long, more than the " +
                 std::to_string(max_row_bytes_) +
                 (max_row_bytes_ == kMaxRowBytes ? " that any name and birthday take"
                                                 : " that a row of a table may take") +
                 "; nothing of it is read";
  }
  row_bytes_ = 0;
  overlong_ = false;
  row_.fields.resize(fields_);
  rows_.push_back(std::move(row_));
  if (spare_rows_.empty()) {
    row_ = CsvRow{};
  } else {
    // A row handed out before, its fields' strings written over.
    row_ = std::move(spare_rows_.back());
    spare_rows_.pop_back();
    row_.line = 0;
    row_.error.clear();
  }
  fields_ = 0;
  row_started_ = false;
  state_ = State::kFieldStart;
}

void CsvReader::Take(char c) {
  if (row_started_ && ++row_bytes_ > max_row_bytes_ && !overlong_) {
    // Nothing more of this row is kept, and what was is given back.
    overlong_ = true;
    field_ = std::string();
    row_.fields = std::vector<std::string>();
    fields_ = 0;
  }
  // The LF of a CR LF belongs to the line end the CR made.
  if (after_cr_) {
    after_cr_ = false;
    if (c == '\n') {
      if (state_ == State::kQuoted) Keep(c);
      return;
    }
  }
  switch (state_) {
    case State::kFieldStart:
      if (c == '"') {
        Begin();
        state_ = State::kQuoted;
        return;
      }
      state_ = State::kUnquoted;
      [[fallthrough]];
    case State::kUnquoted:
      if (IsLineEnd(c)) {
        if (row_started_) EndRow();
        state_ = State::kFieldStart;
        CountLine(c);
        return;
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
      return;
    case State::kQuoted:
      if (c == '"') {
        state_ = State::kQuoteInQuoted;
        return;
      }
      Keep(c);
      if (IsLineEnd(c)) CountLine(c);
      return;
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
      } else {
        Bad("text after the closing quote of a field");
      }
      return;
    case State::kBadRow:
      if (IsLineEnd(c)) {
        EndRow();
        CountLine(c);
      }
      return;
  }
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
