// The JSON that list, check and status write with --json: one document per
// run, on one line, its members in the order bdayctl(1) gives them. Values
// are built with nlohmann::json; a long array (the records of a large user
// file, the findings in it) is written an element at a time, never held.
#ifndef BDAY_CLI_JSON_OUTPUT_H_
#define BDAY_CLI_JSON_OUTPUT_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace bday::cli {

// An object keeps its members in the order they were added.
using Json = nlohmann::ordered_json;

// `value` as compact JSON text. Strings are taken as UTF-8: bytes that are
// not (a path from bday.dat may hold any) become U+FFFD, so that the text is
// always valid JSON; control bytes are escaped.
inline std::string JsonText(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The commas of an array written an element at a time: Before() gives what
// goes in front of each element.
class JsonSeparator {
 public:
  std::string_view Before() {
    if (first_) {
      first_ = false;
      return "";
    }
    return ",";
  }

 private:
  bool first_ = true;
};

}  // namespace bday::cli

#endif  // BDAY_CLI_JSON_OUTPUT_H_
