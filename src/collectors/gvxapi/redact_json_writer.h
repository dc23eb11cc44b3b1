#pragma once
// Writing JSON text for the redacted answers: strings with "<", ">" and "&" escaped, numbers in
// their shortest form, and whole documents with members sorted by name.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gvx::collectors::gvxapi {

// Appends `text` (valid UTF-8) as a quoted JSON string.
void writeJSONString(std::string& out, std::string_view text);

// Appends `value` in the shortest decimal form that reads back to the same double: plain
// notation from 1e-6 up to (not including) 1e21, exponent notation ("1e+21", "1.5e-7") outside.
// `value` must be finite.
void writeShortestDouble(std::string& out, double value);

// Appends a number literal (valid JSON number grammar) after passing it through a double. A
// literal that a double cannot hold is copied as written instead, so that no value is lost:
// one out of the double's range, and an integer whose digits the double would change.
void writeJSONNumber(std::string& out, std::string_view literal);

// The whole document with members sorted by name at every level (the order of nlohmann::json),
// compact or with two blanks of indentation per level. Does not recurse, so nesting depth is
// bounded only by memory.
std::string dumpSortedJSON(const nlohmann::json& value, bool indent);

}  // namespace gvx::collectors::gvxapi
