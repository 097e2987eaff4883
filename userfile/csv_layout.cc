/*
 * Works out from the first bytes of a CSV which separator it uses, whether its first row is a
 * header, and which columns hold the name and the birthday. ChooseCsvLayout parses the first row
 * once for each candidate separator; each parse becomes a Reading with a Fit, and the best one
 * decides the layout. Header fields are compared in squeezed form, so case, blanks and punctuation
 * do not count. A column option that is a number bypasses the header search, while other text has
 * to match a header field. A named column that is not found ends in a cli::ToolError.
 */
#include "userfile/csv_layout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "cli/tool_error.h"
#include "text/joined.h"
#include "text/quoted.h"
#include "text/trimmed.h"

namespace bday::userfile {
namespace {

// Header words as Squeezed makes them: in lower case, without blanks and
// punctuation. Letters beyond ASCII are UTF-8 written out.
constexpr std::array<std::string_view, 45> kNameWords = {
    // English
    "name", "handle", "alias", "user", "username", "nick", "nickname", "login", "fullname",
    "displayname",
    // German
    "benutzer", "benutzername", "spitzname", "anzeigename", "rufname",
    // French
    "nom", "pseudo", "pseudonyme", "utilisateur", "nomdutilisateur", "surnom",
    // Spanish
    "nombre", "usuario", "nombredeusuario", "apodo", "seudonimo", "seud\xC3\xB3nimo",
    // Dutch
    "naam", "gebruiker", "gebruikersnaam", "bijnaam", "roepnaam",
    // Italian
    "nome", "utente", "nomeutente", "soprannome",
    // Portuguese
    "usu\xC3\xA1rio", "apelido", "utilizador", "nomedeusuario", "nomedeusu\xC3\xA1rio",
    // and more English
    "member", "caller", "callsign", "screenname"};

// Entries must be in squeezed form already, since only the field is squeezed before the
// comparison: "date of birth" would never match here. Squeezed keeps accents, so a spelling
// without them needs an entry of its own. The array size must equal the number of words, as a
// larger one would leave empty entries, which match a blank field.
constexpr std::array<std::string_view, 36> kBirthdayWords = {
    // English
    "birthday", "birthdate", "dob", "dateofbirth", "birth", "born", "bday", "birthdays",
    // German
    "geburtstag", "geburtsdatum", "geboren", "gebdatum", "geb",
    // French
    "anniversaire", "datedenaissance", "naissance", "n\xC3\xA9le", "nele",
    // Spanish
    "cumplea\xC3\xB1os", "cumpleanos", "fechadenacimiento", "nacimiento", "fechanacimiento",
    // Dutch
    "verjaardag", "geboortedatum", "geboortedag",
    // Italian
    "compleanno", "datadinascita", "nascita", "natoil",
    // Portuguese
    "anivers\xC3\xA1rio", "aniversario", "datadenascimento", "nascimento",
    // and more English
    "birthdaymmdd", "datebirth"};

// `field` trimmed, in lower case (ASCII, and the Latin-1 capitals of
// UTF-8), without ASCII that is neither a letter nor a digit.
std::string Squeezed(std::string_view field) {
  // "Date of Birth" becomes "dateofbirth", and "D.O.B." becomes "dob".
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    const auto c = static_cast<unsigned char>(field[i]);
    if (c >= 'A' && c <= 'Z') {
      out.push_back(static_cast<char>(c - 'A' + 'a'));
    } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 0x80 && c != 0xC3)) {
      // Letters and digits of ASCII, and bytes of UTF-8.
      out.push_back(static_cast<char>(c));
    } else if (c == 0xC3 && i + 1 < field.size()) {
      // À to Þ, less ×, are the capitals of à to þ.
      auto next = static_cast<unsigned char>(field[++i]);
      // Capital and small letter share the lead byte 0xC3 and lie 0x20 apart in the second byte: É
      // is C3 89, é is C3 A9. 0x97 is the sign ×, which would turn into ÷, and 0x9F is ß, a small
      // letter already.
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next += 0x20;
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(next));
    }
  }
  return out;
}

// The whole squeezed field has to equal a word. No word is empty, so a field of blanks or
// punctuation alone does not match.
template <std::size_t N>
bool IsWord(std::string_view field, const std::array<std::string_view, N>& words) {
  const std::string squeezed = Squeezed(field);
  return std::ranges::any_of(words, [&](std::string_view word) { return squeezed == word; });
}

// The fields of the first row of `head` read with `separator`: fed in
// small pieces, so that the rows after it are not read.
std::vector<std::string> FirstRow(std::string_view head, char separator) {
  // The wide limit is used because the layout, which sets the limit for the other rows, is not
  // known yet.
  text::CsvReader reader(separator, text::kMaxWideRowBytes);
  // The fields are copied into strings of their own, as the result outlives the local reader.
  const auto fields_of = [](const text::CsvRow& row) {
    return std::vector<std::string>(row.fields.begin(), row.fields.end());
  };
  constexpr std::size_t kPiece = 256;
  for (std::size_t at = 0; at < head.size(); at += kPiece) {
    reader.Feed(head.substr(at, kPiece));
    if (const text::CsvRow* row = reader.Next(); row != nullptr) return fields_of(*row);
  }
  // No row was complete while feeding, as with a head that is a single line without a line break;
  // after Finish the reader is asked once more for what is left.
  reader.Finish();
  const text::CsvRow* last = reader.Next();
  return last == nullptr ? std::vector<std::string>() : fields_of(*last);
}

// A numeric date as any order writes it: digits and - / . or blanks.
bool LooksLikeDate(std::string_view field) {
  // Tests the shape alone, so 99 passes as well as 1990-07-04. The answer ranks separators and
  // does not validate a birthday.
  const std::string_view date = text::Trimmed(field, text::kSpaceAndTab);
  if (date.empty() || date.front() < '0' || date.front() > '9') return false;
  return date.find_first_not_of("0123456789-/. ") == std::string_view::npos;
}

bool HasDigit(std::string_view field) {
  return field.find_first_of("0123456789") != std::string_view::npos;
}

// One of the two columns, as an option names it: by number, by header, or
// not at all.
struct ColumnOption {
  std::string text;
  bool numbered = false;
  std::size_t number = 0;  // from 0

  explicit ColumnOption(std::string given) : text(std::move(given)) {
    // Digits that IsColumnNumber refuses, such as "0", leave `numbered` false, so they are looked
    // for as the text of a header.
    numbered = IsColumnNumber(text, &number);
  }
  [[nodiscard]] bool given() const { return !text.empty(); }
  [[nodiscard]] bool named() const { return given() && !numbered; }
};

// The column of `fields` that `option` names, or the first whose header
// is one of `words`.
template <std::size_t N>
std::optional<std::size_t> FindColumn(const std::vector<std::string>& fields,
                                      const ColumnOption& option,
                                      const std::array<std::string_view, N>& words) {
  // The number is returned without regard to the size of the row and may lie past its last field,
  // which is why Read compares it with the size before it indexes.
  if (option.numbered) return option.number;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // A named option replaces the word list altogether: when no field matches it, no known word
    // stands in for it, and ChooseCsvLayout can report the option.
    if (option.named() ? Squeezed(fields[i]) == Squeezed(option.text) : IsWord(fields[i], words)) {
      return i;
    }
  }
  return std::nullopt;
}

// How well the first row reads with a separator.
enum class Fit { kOneField, kFields, kNameAndDate, kHeader };

// What one separator makes of the first row. `name` and `birthday` stay empty when no field
// matched, but a numbered option fills them whatever the row holds.
struct Reading {
  char separator = ',';
  std::vector<std::string> fields;  // of the first row
  Fit fit = Fit::kOneField;
  std::optional<std::size_t> name;
  std::optional<std::size_t> birthday;
};

Reading Read(std::string_view head, char separator, const ColumnOption& name,
             const ColumnOption& birthday) {
  Reading r;
  r.separator = separator;
  r.fields = FirstRow(head, separator);
  const std::vector<std::string>& fields = r.fields;
  r.name = FindColumn(fields, name, kNameWords);
  r.birthday = FindColumn(fields, birthday, kBirthdayWords);
  // With both columns given by number nothing was searched, so having them says nothing about a
  // header. ChooseCsvLayout then decides by the digits in the birthday column.
  const bool by_header = !name.numbered || !birthday.numbered;
  // The digit test keeps a user from passing for a header. With --birthday-column 2 and the first
  // row "nick,07-04", "nick" is a known header word, but column 2 holds digits, so the row counts
  // as a name and a date.
  if (by_header && r.name && r.birthday && *r.name < fields.size() && *r.birthday < fields.size() &&
      !HasDigit(fields[*r.birthday])) {
    r.fit = Fit::kHeader;
  } else if (const std::size_t at = birthday.numbered ? birthday.number : 1;
             at < fields.size() && (fields.size() == 2 || birthday.numbered) &&
             LooksLikeDate(fields[at])) {
    // Without a birthday number only a row of exactly two fields gets here, its second field being
    // the birthday by default. "Ann;04-07" is one field under a comma, and a name and a date under
    // a semicolon.
    r.fit = Fit::kNameAndDate;
  } else if (fields.size() > 1) {
    r.fit = Fit::kFields;
  }
  return r;
}

std::string Columns(const std::vector<std::string>& fields) {
  std::vector<std::string> quoted;
  quoted.reserve(fields.size());
  for (const std::string& field : fields) quoted.push_back(text::QuotedUtf8(field));
  return text::Joined(quoted, ", ", ", ");
}

}  // namespace

// Writes *number only on success: "3" sets it to 2, while "0", "-1", an empty text or a value too
// large for size_t returns false.
bool IsColumnNumber(std::string_view text, std::size_t* number) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
    return false;
  }
  std::size_t n = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
  // 0 has to be refused before the subtraction below, which would wrap around to the largest
  // size_t.
  if (error != std::errc() || end != text.data() + text.size() || n == 0) return false;
  *number = n - 1;
  return true;
}

bool IsNameHeader(std::string_view field) {
  return IsWord(field, kNameWords);
}

bool IsBirthdayHeader(std::string_view field) {
  return IsWord(field, kBirthdayWords);
}

std::string SeparatorWords(char separator) {
  if (separator == ';') return "semicolons";
  if (separator == '\t') return "tabs";
  return "commas";
}

std::string SeparatorOption(char separator) {
  if (separator == '\t') return "tab";
  return {separator};
}

char SeparatorSeemingUsed(std::span<const std::string_view> fields, char separator) {
  char seeming = 0;
  std::size_t most = 0;
  for (const char candidate : {',', ';', '\t'}) {
    if (candidate == separator) continue;
    std::size_t count = 0;
    for (const std::string_view field : fields) {
      for (const char c : field) count += c == candidate ? 1 : 0;
    }
    // Strictly greater, so on a tie the earlier candidate stays, and with none of them present the
    // result remains 0. For the single field "a;b;c" under a comma, the semicolon counts 2 and the
    // tab 0, so the semicolon is returned.
    if (count > most) {
      most = count;
      seeming = candidate;
    }
  }
  return seeming;
}

CsvLayout ChooseCsvLayout(std::string_view head, const CsvLayoutOptions& options,
                          const std::string& source) {
  const ColumnOption name(options.name_column);
  const ColumnOption birthday(options.birthday_column);
  std::vector<char> separators = {',', ';', '\t'};
  if (options.separator != 0) separators = {options.separator};
  Reading best;
  bool first = true;
  for (const char separator : separators) {
    Reading r = Read(head, separator, name, birthday);
    // The values of Fit run from worst to best, so their order matters here. Equal fits go to the
    // reading with more fields: "Smith, Ann;04-07;x" gives 2 by comma and 3 by semicolon, so the
    // semicolon wins. A full tie keeps the earlier separator. The first reading is taken
    // unconditionally, because with an empty head it would only tie with the default Reading, and
    // a separator given as an option would be lost to the comma.
    if (first || r.fit > best.fit || (r.fit == best.fit && r.fields.size() > best.fields.size())) {
      best = std::move(r);
    }
    first = false;
  }

  CsvLayout layout;
  layout.separator = best.separator;
  const std::vector<std::string>& fields = best.fields;
  const bool any_option = name.given() || birthday.given();
  if (best.fit == Fit::kHeader) {
    layout.header = true;
    layout.name = *best.name;
    layout.birthday = *best.birthday;
    // A two-column header with the name first and no options matches the default columns, so the
    // layout does not count as chosen.
    layout.chosen = any_option || fields.size() != 2 || layout.name != 0;
  } else if (name.named() || birthday.named()) {
    // The header an option names is not there, or not the other column.
    const std::string columns = " (its columns: " + Columns(fields) + "); nothing was imported";
    for (const auto& [option, found] : {std::pair{&name, best.name.has_value()},
                                        std::pair{&birthday, best.birthday.has_value()}}) {
      if (option->named() && !found) {
        throw cli::ToolError::About(
            source, "no column " + text::QuotedUtf8(option->text) + " in the header" + columns);
      }
    }
    // Each named column has been found by now, so a missing one was not given as an option, and
    // the message can point to the option that settles it.
    if (!best.name || !best.birthday) {
      const bool no_name = !best.name;
      throw cli::ToolError::About(
          source, std::string("the header names no ") + (no_name ? "name" : "birthday") +
                      " column: " + (no_name ? "--name-column" : "--birthday-column") +
                      " says which" + columns);
    }
    throw cli::ToolError::About(source, "the header's birthday column " +
                                            text::QuotedUtf8(fields[*best.birthday]) +
                                            " holds digits; nothing was imported");
  } else if (any_option) {
    layout.chosen = true;
    // Only numbered options are left here. The column without one falls back to its default place:
    // --birthday-column 3 alone gives name 0 and birthday 2.
    layout.name = name.numbered ? name.number : 0;
    layout.birthday = birthday.numbered ? birthday.number : 1;
    // A header of other words: no digit where the birthday is.
    layout.header = layout.birthday < fields.size() && !HasDigit(fields[layout.birthday]);
  } else if (fields.size() > 2 && (best.name || best.birthday)) {
    // A header of many columns that names one of the two.
    const std::string found =
        best.name ? "a name column, " + text::QuotedUtf8(fields[*best.name])
                  : "a birthday column, " + text::QuotedUtf8(fields[*best.birthday]);
    // Without options, finding both would have made the row a kHeader, so exactly one was found,
    // and the option for the other is suggested.
    const std::string option = best.name ? "--birthday-column" : "--name-column";
    throw cli::ToolError::About(
        source, "the header names " + found + ", and no " + (best.name ? "birthday" : "name") +
                    " column: " + option + " says which (its columns: " + Columns(fields) +
                    "); nothing was imported");
  }
  // Options can make the two collide: --name-column 2 alone, with no header recognized, meets the
  // default birthday column 2. Without `chosen` they are 0 and 1.
  if (layout.name == layout.birthday && layout.chosen) {
    throw cli::ToolError::About(source, "the name and the birthday are both column " +
                                            std::to_string(layout.name + 1) +
                                            "; nothing was imported");
  }
  if (layout.chosen) layout.max_row_bytes = text::kMaxWideRowBytes;
  return layout;
}

}  // namespace bday::userfile
