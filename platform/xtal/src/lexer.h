// lexer.h - the tokens of Xtal source and the lexer that makes them
// (lexer.cpp). Shift-JIS aware: a lead byte and the byte after it are one
// character wherever a character is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace xtal::detail {

enum class TokenKind : uint8_t { Ident, IVar, Int, Float, String, Op, Kw, End };

struct Tok {
    TokenKind t;
    std::string s;       // identifier / op / keyword text, string contents
    int32_t iv = 0;
    float fv = 0;
    int line = 1;
    bool wsBefore = false, wsAfter = false;
    size_t off = 0, end = 0;   // source byte range
};

// A compile error: the line, the message key and its parameters.
struct CompileErr {
    int line;
    std::string key;
    std::vector<std::pair<std::string, std::string>> params;
};

// Thrown, after the error was recorded, where lexing or parsing cannot go on.
struct SyntaxStop {};

// The tokens of src, ending with one End token (at the end of the text or
// at a NUL byte between tokens). A lexical error is appended to errs and
// ends the list with SyntaxStop.
std::vector<Tok> lex(const std::string& src, bool sjis, std::vector<CompileErr>& errs);

}  // namespace xtal::detail
