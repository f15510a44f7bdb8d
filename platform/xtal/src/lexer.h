// lexer.h - the tokens of Xtal source and the lexer that makes them
// (lexer.cpp). Shift-JIS aware: a lead byte and the byte after it are one
// character wherever a character is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xtal::detail {

enum class TokenKind : uint8_t { Ident, IVar, Int, Float, String, Op, Kw, End };

// One token. Its text is a view into the source (identifiers, keywords,
// operators) or into the lexer's store of decoded string literals, both of
// which outlive the token list; a token is kept small, since a file may
// have as many as it has bytes.
struct Tok {
    std::string_view s;        // identifier / op / keyword text, string contents
    union {
        int32_t iv = 0;        // Int value
        float fv;              // Float value
    };
    uint32_t end = 0;          // source offset after the token
    int line = 1;
    TokenKind t = TokenKind::End;
    bool wsBefore : 1 = false;
    bool wsAfter : 1 = false;
    bool text : 1 = false;     // String: a %t string (a Text)
    bool stray : 1 = false;    // Op: a byte that cannot begin anything
    bool atNul : 1 = false;    // End: a NUL byte ended the source here, before its last byte
};
static_assert(sizeof(Tok) <= 32, "a file may have as many tokens as bytes");

// The tokens of a file, in a container that grows without moving them.
using TokenList = std::deque<Tok>;

// A compile error: the line, the message key and its parameters.
struct CompileErr {
    int line;
    std::string key;
    std::vector<std::pair<std::string, std::string>> params;
};

// Thrown, after the error was recorded, where lexing or parsing cannot go on.
struct SyntaxStop {};

// The tokens of src, ending with one End token (at the end of the text or
// at a NUL byte between tokens, which ends the source: the End token says
// so when anything but NUL bytes follows). A lexical error is appended to
// errs and ends the list with SyntaxStop.
// Decoded string literals are kept in `texts` (their tokens view them).
// A source of 4 GiB or more is refused ("XCE1027").
TokenList lex(const std::string& src, bool sjis, std::vector<CompileErr>& errs, std::deque<std::string>& texts);

}  // namespace xtal::detail
