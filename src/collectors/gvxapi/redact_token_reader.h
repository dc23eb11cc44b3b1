#pragma once
// Reads JSON text one token at a time, checking the grammar as it goes, without building a
// document. Used by both redactors so that they accept and reject the same inputs.
//
// Leniency: bytes inside strings that are not valid UTF-8, and \u escapes naming a lone
// surrogate, are read as U+FFFD instead of failing the whole answer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gvx::collectors::gvxapi {

enum class JsonToken {
    EndOfInput,  // nothing but white space before the first value, or the first value is complete
    BeginObject,
    EndObject,
    BeginArray,
    EndArray,
    Name,  // a member name; the reader has also consumed the ":" after it
    String,
    Number,
    True,
    False,
    Null,
};

class JsonTokenReader {
public:
    explicit JsonTokenReader(std::string_view input) : input_(input) {}

    // The next token. After the first complete top-level value it gives EndOfInput without
    // looking at what follows.
    Result<JsonToken> Next();

    // For Name and String: the decoded text (valid UTF-8); for Number: the literal as written.
    // Valid until the next call of Next.
    std::string_view Text() const { return text_; }

    // Nesting depth after the last token (0 at top level).
    std::size_t Depth() const { return stack_.size(); }

    // Fails unless only white space follows the first value.
    Status ExpectEnd();

private:
    enum class Expect { Value, ValueOrEnd, NameOrEnd, Name, CommaOrEnd, Done };

    Result<JsonToken> readValue(char c);
    Result<JsonToken> readName();
    Status readString();
    Status readNumber();
    Status readLiteral(std::string_view word);
    Result<JsonToken> closeContainer(char c);
    void valueFinished();
    void skipSpace();
    Error errorAt(std::string_view what) const;
    Error unexpectedEnd() const;

    std::string_view input_;
    std::size_t pos_ = 0;
    std::vector<char> stack_;  // '{' or '[' per open container
    Expect state_ = Expect::Value;
    std::string scratch_;  // decoded string text
    std::string_view text_;
};

}  // namespace gvx::collectors::gvxapi
