// Names as the user file holds them: up to 31 bytes of CP437, the rest of
// the 31 filled with blanks. Operators type and read them in UTF-8.
#ifndef BDAY_USERFILE_USER_NAME_H_
#define BDAY_USERFILE_USER_NAME_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "announcer/user_record.h"
#include "text/cp437.h"
#include "userfile/record_scan.h"

namespace bday::userfile {

// The CP437 bytes to store for `text`, a name in UTF-8, without filler.
// Gives nothing and sets *error when the text is not UTF-8, holds a
// character CP437 lacks (with Spelling::kExact; the message then names the
// nearest spelling CP437 holds, when there is one) or a control character
// (one that would act on every caller's screen), is empty or only blanks
// (no-break spaces too, which a screen shows as blanks), or is longer than
// 31 bytes in CP437. Trailing blanks are dropped: the filler is blanks
// anyway. With Spelling::kNearest, *respelled (when given) tells whether
// the nearest spelling was taken.
std::optional<std::string> NameFromUtf8(std::string_view text, std::string* error,
                                        text::Spelling spelling = text::Spelling::kExact,
                                        bool* respelled = nullptr);

// The CP437 bytes that a name given to look records up stands for: as
// NameFromUtf8, but an empty, blank or overlong name is not refused (it
// simply matches no record, or the records with a blank name).
std::optional<std::string> LookupName(std::string_view text, std::string* error);

// Whether a stored name shows as nothing: blanks, no-break spaces (FFh)
// and NULs alone.
bool IsBlankName(std::string_view name);

// `name` without its filler: trailing blanks and NULs dropped. Names are
// shown in this form.
std::string_view TrimmedName(std::string_view name);

// Whether `c` shows as a blank: a blank, a no-break space (FFh) or a NUL.
inline bool IsBlankByte(char c) {
  return c == ' ' || c == '\xFF' || c == '\0';
}

// The name as names are compared, for duplicates and lookups: names that
// differ only in their blanks look alike on a screen and are one name. Each
// run of blanks of any kind (IsBlankByte) is one blank, and those at the
// start and the end are dropped. Writes it to `out`, which has room for
// name.size() bytes, and returns its size.
std::size_t WriteNameKey(std::string_view name, char* out);
std::string NameKey(std::string_view name);

// Whether `a` and `b` have the same NameKey, without making either.
bool SameName(std::string_view a, std::string_view b);

// SameName of a record's name and one name, for a test of every record of
// a file: most names are their own NameKey with blanks as filler, and for
// those the test is one compare of the 31 bytes with the name's key padded
// with blanks; the others take SameName.
class RecordNameMatch {
 public:
  explicit RecordNameMatch(std::string_view name);

  // Whether SameName(RecordName(record), name). REQUIRES: `record` points
  // at 36 readable bytes.
  [[nodiscard]] bool Matches(const char* record) const {
#ifdef BDAY_RECORD_SCAN_SSE2
    using record_scan::LoadLane;
    const __m128i head = LoadLane(record, 0);
    const __m128i blank = _mm_set1_epi8(' ');
    const __m128i nul = _mm_setzero_si128();
    const __m128i nbsp = _mm_set1_epi8(static_cast<char>(0xFF));
    // Most records differ from the padded key in their first 16 bytes, at
    // a byte before which the name is as its key begins (no NUL or FFh, no
    // blank first or two in a row): then their keys differ there too.
    if (const auto head_equal = static_cast<std::uint32_t>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(head, LoadLane(padded_, 0))));
        head_equal != 0xFFFFU) {
      const auto head_blanks =
          static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(head, blank)));
      const auto head_others = static_cast<std::uint32_t>(
          _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(head, nul), _mm_cmpeq_epi8(head, nbsp))));
      const std::uint32_t upto =
          (std::uint32_t{2} << static_cast<unsigned>(std::countr_one(head_equal))) - 1;
      if (((head_others | (head_blanks & 1U) | (head_blanks & (head_blanks >> 1U))) & upto) == 0) {
        return false;
      }
      return SameName(std::string_view(record, announcer::kNameWidth), name_);
    }
    const __m128i middle = LoadLane(record, record_scan::kMiddleLane);
    const auto mask_of = [&](__m128i a, __m128i b) {
      return (static_cast<std::uint32_t>(_mm_movemask_epi8(a)) |
              static_cast<std::uint32_t>(_mm_movemask_epi8(b)) << record_scan::kLane) &
             record_scan::kNameBits;
    };
    const std::uint32_t equal =
        mask_of(_mm_cmpeq_epi8(head, LoadLane(padded_, 0)),
                _mm_cmpeq_epi8(middle, LoadLane(padded_, record_scan::kMiddleLane)));
    if (equal == record_scan::kNameBits) return fits_;
    // Not the padded key: the name matches only if it is not its own key
    // padded with blanks (a NUL or FFh in it, a blank first or two in a row
    // before its end).
    const std::uint32_t blanks =
        mask_of(_mm_cmpeq_epi8(head, blank), _mm_cmpeq_epi8(middle, blank));
    const std::uint32_t others =
        mask_of(_mm_or_si128(_mm_cmpeq_epi8(head, nul), _mm_cmpeq_epi8(head, nbsp)),
                _mm_or_si128(_mm_cmpeq_epi8(middle, nul), _mm_cmpeq_epi8(middle, nbsp)));
    const std::uint32_t within = (std::uint32_t{1} << static_cast<unsigned>(
                                      std::bit_width(~blanks & record_scan::kNameBits))) -
                                 1;
    if (((blanks & 1U) | (blanks & (blanks >> 1U) & within) | others) == 0) return false;
#endif
    return SameName(std::string_view(record, announcer::kNameWidth), name_);
  }

 private:
  std::string name_;
  char padded_[announcer::kRecordLength];  // the key, blanks after it
  bool fits_ = false;                      // whether the key fits a record
};

// A stored name for the operator's screen: trimmed, in UTF-8, control
// bytes shown as the glyphs a CP437 screen draws for them; an empty one as
// "" (two quotes), so that a message never reads "no record of ;".
std::string NameForDisplay(std::string_view name);

}  // namespace bday::userfile

#endif  // BDAY_USERFILE_USER_NAME_H_
