// lexer.cpp - the lexer of Xtal source: spaces and comments, identifiers
// and keywords, numbers, the string forms ("...", '...', %f, %t and the
// bracketed %-strings) and operators. A byte that cannot begin any token
// becomes an operator token marked with \x01, which the parser treats as
// "cannot begin a statement".
#include "lexer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace xtal::detail {

namespace {

// Cuts Xtal source into a flat token list in one forward pass. lex() checks the size and runs a
// Lexer, whose loop alternates between skipping blanks and reading one token until the text ends
// or a NUL byte turns up. The readers share one cursor, p_, and one line counter, line_, so code
// that steps over a newline has to count it. The previous token is passed along because % and .
// mean different things after an operand. An error is recorded first and then thrown as
// SyntaxStop, so the first one ends the pass.
const char* kKeywords[] = {"if", "for", "else", "fun", "method", "do", "while", "continue", "break", "fiber",
                           "yield", "return", "once", "null", "undefined", "false", "true", "xtal", "try",
                           "catch", "finally", "throw", "class", "callee", "this", "dofun", "is", "in",
                           "assert", "nobreak", "switch", "case", "default", "singleton", "public",
                           "protected", "private", nullptr};

bool isKeyword(std::string_view s) {
    // The nullptr that closes kKeywords stops the walk, so a new keyword goes before it. The match
    // is exact and case-sensitive: `If` is an identifier.
    for (int i = 0; kKeywords[i]; ++i)
        if (s == kKeywords[i]) return true;
    return false;
}

// The gap between the two ranges holds the single-byte katakana of Shift-JIS, which take no second
// byte. With sjis off no byte is a lead, so bytes from 0x80 up cannot begin an identifier.
bool isLead(unsigned char c, bool sjis) { return sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)); }

class Lexer {
public:
    Lexer(const std::string& src, bool sjis, std::vector<CompileErr>& errs, std::deque<std::string>& texts)
        : s_(src), sjis_(sjis), errs_(errs), texts_(texts) {}

    TokenList run() {
        TokenList out;
        for (;;) {
            bool ws = skipSpace();
            // The blanks after a token are known only once the next skip has run, so wsAfter is
            // filled in one turn late. This happens before the End test, so the last real token
            // gets it too.
            if (!out.empty()) out.back().wsAfter = ws;
            Tok t;
            t.wsBefore = ws;
            // Taken before the token is read, so a string that spans lines carries the line it
            // starts on.
            t.line = line_;
            if (p_ >= s_.size() || s_[p_] == 0) {
                t.t = TokenKind::End;
                // Trailing NUL padding does not set the flag: "a\0\0" leaves it false, "a\0b" sets
                // it.
                t.atNul = p_ < s_.size() && s_.find_first_not_of('\0', p_) != std::string::npos;
                out.push_back(t);
                break;
            }
            lexOne(t, out.empty() ? nullptr : &out.back());
            // The cast loses nothing because lex() refuses sources whose size does not fit.
            t.end = uint32_t(p_);
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    // Held by reference and viewed by the tokens, so the caller's string must stay alive and
    // unchanged as long as the token list is used.
    const std::string& s_;
    size_t p_ = 0;
    int line_ = 1;
    bool sjis_;
    std::vector<CompileErr>& errs_;
    // A deque leaves existing elements in place when it grows at the end, so views of earlier
    // literals stay valid. A vector would move its strings, and the short ones stored inline would
    // leave views dangling.
    std::deque<std::string>& texts_;

    // The source bytes [from, p_).
    std::string_view since(size_t from) const { return std::string_view(s_).substr(from, p_ - from); }
    // A decoded literal, kept for as long as the tokens.
    std::string_view keep(std::string text) { return texts_.emplace_back(std::move(text)); }

    // Gives 0 both past the end and at a NUL byte, so one test stops a loop at either. The cast
    // keeps bytes from 0x80 up positive for the range tests.
    int ch(size_t off = 0) const { return p_ + off < s_.size() ? (unsigned char)s_[p_ + off] : 0; }
    [[noreturn]] void fail(const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line_, key, std::move(ps)});
        throw SyntaxStop{};
    }
    // The source ends inside a literal or comment that `closer` would close:
    // at a NUL byte (which ends the source) that is said as it is, else
    // `key` (the source's end inside a string or a comment).
    [[noreturn]] void endedInside(const std::string& closer, const char* key) {
        // Tells the two cases apart by p_ alone, so callers must leave p_ on the byte that stopped
        // them.
        if (p_ < s_.size()) fail("XCE1002", {{"required", closer}, {"char", "<NUL byte>"}});
        fail(key);
    }

    // Returns whether anything was skipped; a comment counts just as a blank does. A line comment
    // stops in front of its newline, which the next turn of the loop then counts.
    bool skipSpace() {
        bool any = false;
        for (;;) {
            int c = ch();
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                if (c == '\n') ++line_;
                ++p_; any = true;
            } else if (c == '/' && ch(1) == '/') {
                while (ch() && ch() != '\n') ++p_;
                any = true;
            } else if (c == '#' && ch(1) == '!') {
                while (ch() && ch() != '\n') ++p_;
                any = true;
            } else if (c == '/' && ch(1) == '*') {
                p_ += 2;
                for (;;) {
                    if (!ch()) endedInside("*/", "XCE1021");
                    if (ch() == '*' && ch(1) == '/') { p_ += 2; break; }
                    if (ch() == '\n') ++line_;
                    // Skips the second byte of a two-byte character together with its lead. The
                    // ch(1) test keeps p_ from jumping over a NUL byte or the end.
                    if (isLead(ch(), sjis_) && ch(1)) ++p_;
                    ++p_;
                }
                any = true;
            } else {
                return any;
            }
        }
    }

    // Whether prev ends an operand, so that a following % is the operator
    // (else it begins a % literal) and .5 a member access. A '}' ends a
    // statement or a function or class literal, which takes no operator
    // after it: a % there begins a literal (`if(c){ }` then `%f!..!(x).p;`).
    static bool endsOperand(const Tok* prev) {
        // At the start of the source there is no left operand, so % begins a literal and .5 is a
        // number.
        if (!prev) return false;
        switch (prev->t) {
        case TokenKind::Ident: case TokenKind::IVar: case TokenKind::Int: case TokenKind::Float: case TokenKind::String: return true;
        // These keywords stand for values. After others, such as `return`, a value is still to
        // come, so a % there begins a literal.
        case TokenKind::Kw: return prev->s == "this" || prev->s == "null" || prev->s == "undefined" || prev->s == "true" ||
                            prev->s == "false" || prev->s == "callee";
        case TokenKind::Op: return prev->s == ")" || prev->s == "]";
        default: return false;
        }
    }

    // The underscore is missing on purpose of the token kinds: a leading one makes an IVar in
    // lexOne, while inside a name identChar accepts it.
    bool identStart(int c) const { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isLead((unsigned char)c, sjis_); }
    bool identChar(int c) const { return identStart(c) || (c >= '0' && c <= '9') || c == '_'; }

    // Moves past an identifier's characters.
    void readIdent() {
        while (identChar(ch())) {
            if (isLead((unsigned char)ch(), sjis_) && ch(1)) ++p_;
            ++p_;
        }
    }

    // Expects p_ just past the opening delimiter and leaves it past the closing one. For bracketed
    // forms `open` is set and nested pairs are kept as text: %(a(b)c) goes to depth 1 and back,
    // giving a(b)c. With open 0 the first unescaped `close` ends the literal.
    void lexString(Tok& t, int close, int open) {
        std::string r;
        int depth = 0;
        for (;;) {
            int c = ch();
            if (c == 0) endedInside(std::string(1, char(close)), "XCE1011");
            // Must come before the delimiter and escape tests: the second byte of a Shift-JIS
            // character can be 0x5C, the backslash, or 0x5D, which would close a %[ literal.
            if (isLead((unsigned char)c, sjis_) && ch(1)) { r += char(c); r += char(ch(1)); p_ += 2; continue; }
            if (open && c == open) { ++depth; r += char(c); ++p_; continue; }
            if (c == close) {
                if (depth > 0) { --depth; r += char(c); ++p_; continue; }
                ++p_; break;
            }
            if (c == '\n') ++line_;
            // Escapes work in "..." and in every % literal alike.
            if (c == '\\') {
                int d = ch(1);
                // Moves onto the byte that stopped the read; left on the backslash, endedInside
                // would report a NUL byte even at the plain end of the source.
                if (d == 0) { ++p_; endedInside(std::string(1, char(close)), "XCE1011"); }
                p_ += 2;
                switch (d) {
                case 'n': r += '\n'; break;
                case 'r': r += '\r'; break;
                case 't': r += '\t'; break;
                case 'f': r += '\f'; break;
                case 'b': r += '\b'; break;
                case '\\': r += '\\'; break;
                case '"': r += '"'; break;
                // A backslash before a newline still yields the newline. It is counted here
                // because the count above sees only unescaped ones.
                case '\n': r += '\n'; ++line_; break;
                // An unknown escape keeps its backslash, so \d stays two characters. An escaped
                // closer takes this path too and does not end the literal: %(a\)b) gives a\)b.
                default:
                    r += '\\';
                    r += char(d);
                    // A two-byte character after the backslash stays whole.
                    if (isLead((unsigned char)d, sjis_) && ch()) { r += char(ch()); ++p_; }
                    break;
                }
                continue;
            }
            r += char(c); ++p_;
        }
        t.t = TokenKind::String;
        t.s = keep(std::move(r));
    }

    void lexNumber(Tok& t) {
        int base = 10;
        if (ch() == '0' && (ch(1) == 'x' || ch(1) == 'X')) { base = 16; p_ += 2; }
        else if (ch() == '0' && (ch(1) == 'b' || ch(1) == 'B')) { base = 2; p_ += 2; }
        else if (ch() == '0' && (ch(1) == 'o' || ch(1) == 'O')) { base = 8; p_ += 2; }
        // Gives -1 for a character outside the base, which ends the digit loop: 0b12 stops at the
        // 2 and then fails with XCE1015.
        auto digit = [&](int c) -> int {
            int d = -1;
            if (c >= '0' && c <= '9') d = c - '0';
            else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
            return d >= 0 && d < base ? d : -1;
        };
        uint32_t iv = 0;
        float fv = 0;
        std::string digits;
        while (digit(ch()) >= 0 || ch() == '_') {
            // Unsigned arithmetic wraps instead of overflowing, so 0xFFFFFFFF ends up as the Int
            // -1. Underscores are skipped: 1_000 is 1000. The float is built alongside in case a
            // fraction or an f follows.
            if (ch() != '_') { iv = iv * uint32_t(base) + uint32_t(digit(ch())); fv = fv * 10.0f + float(ch() - '0'); digits += char(ch()); }
            ++p_;
        }
        bool isFloat = false;
        // A digit must follow the dot, so in 1..5 the Int ends at 1 and the dots become the range
        // operator.
        if (base == 10 && ch() == '.' && ch(1) >= '0' && ch(1) <= '9') {
            isFloat = true;
            ++p_;
            float scale = 0.1f;
            double fracPart = 0;
            std::string frac;
            while ((ch() >= '0' && ch() <= '9') || ch() == '_') {
                if (ch() != '_') { fracPart += (ch() - '0') * double(scale); scale *= 0.1f; frac += char(ch()); }
                ++p_;
            }
            fv = float(double(fv) + fracPart);
            // Exponents are read only after a fraction: 1.5e3 is 1500, but 1e3 fails with XCE1015
            // at the e.
            if (ch() == 'e' || ch() == 'E') {
                ++p_;
                int sign = 1;
                if (ch() == '+' || ch() == '-') { if (ch() == '-') sign = -1; ++p_; }
                if (!(ch() >= '0' && ch() <= '9')) fail("XCE1014");
                int e = 0;
                // The cap keeps the int from overflowing however many digits follow: 99999 runs 9,
                // 99, 999, 1000, 1000.
                while ((ch() >= '0' && ch() <= '9') || ch() == '_') { if (ch() != '_') e = std::min(e * 10 + (ch() - '0'), 1000); ++p_; }
                fv = float(double(fv) * std::pow(10.0, sign * e));
            }
            if (ch() == 'f' || ch() == 'F') ++p_;
            if (identChar(ch())) fail("XCE1010");
        } else if (base == 10 && (ch() == 'f' || ch() == 'F') && !identChar(ch(1))) {
            isFloat = true;
            ++p_;
        } else if (identChar(ch())) {
            // A letter or digit that is not a digit of the base ends the
            // literal badly (the old runtime silently swallowed one).
            fail("XCE1015", {{"n", std::to_string(base)}});
        }
        // iv and fv share storage in the token, so only the one that matches the kind is written.
        if (isFloat) { t.t = TokenKind::Float; t.fv = fv; }
        else { t.t = TokenKind::Int; t.iv = int32_t(iv); }
    }

    // Called with p_ on a byte other than NUL. Each path consumes at least one byte or throws, and
    // run()'s loop relies on that to finish.
    void lexOne(Tok& t, const Tok* prev) {
        int c = ch();
        if (identStart(c)) {
            size_t from = p_;
            readIdent();
            t.s = since(from);
            t.t = isKeyword(t.s) ? TokenKind::Kw : TokenKind::Ident;
            return;
        }
        // A lone underscore is not caught here and ends up as a stray operator.
        if (c == '_' && identChar(ch(1))) {
            size_t from = p_;
            ++p_;
            readIdent();
            t.s = since(from);
            t.t = TokenKind::IVar;
            return;
        }
        if (c >= '0' && c <= '9') { lexNumber(t); return; }
        // After an operand the dot is left to the operators, so a.5 gives a, . and 5.
        if (c == '.' && ch(1) >= '0' && ch(1) <= '9' && !endsOperand(prev)) {
            // .25
            ++p_;
            double frac = 0, scale = 0.1;
            while ((ch() >= '0' && ch() <= '9') || ch() == '_') { if (ch() != '_') { frac += (ch() - '0') * scale; scale *= 0.1; } ++p_; }
            t.t = TokenKind::Float;
            t.fv = float(frac);
            if (ch() == 'f' || ch() == 'F') ++p_;
            return;
        }
        if (c == '"') { ++p_; lexString(t, '"', 0); return; }
        // Single quotes make an identifier, not a string: the text is taken raw, without escapes,
        // and isKeyword is not asked, so 'if' is a plain name.
        if (c == '\'') {
            ++p_;
            size_t from = p_;
            while (ch() && ch() != '\'') { if (ch() == '\n') ++line_; ++p_; }
            if (!ch()) endedInside("'", "XCE1011");
            t.s = since(from);
            ++p_;
            t.t = TokenKind::Ident;
            return;
        }
        if (c == '%' && !endsOperand(prev)) {
            int d = ch(1);
            size_t save = p_;
            p_ += 1;
            // %f strings format when called; %t strings are Texts, looked up
            // in the host text map at run time (see primary()).
            bool text = d == 't';
            if (d == 'f' || d == 't') { ++p_; d = ch(); }
            // Delimiters that close with the same character and so cannot nest. The test below
            // checks d first because strchr also finds the terminating zero.
            const char* same = "!?\"&#'|:^+-*/@$.=~`;";
            int open = 0, close = 0;
            if (d == '(') { open = '('; close = ')'; }
            else if (d == '[') { open = '['; close = ']'; }
            else if (d == '{') { open = '{'; close = '}'; }
            else if (d == '<') { open = '<'; close = '>'; }
            else if (d && std::strchr(same, d)) { close = d; }
            if (!close) { p_ = save; fail("XCE1017"); }
            ++p_;
            lexString(t, close, open);
            t.text = text;
            return;
        }
        // The first match wins, so a longer operator must stand before its own prefixes: with >>
        // ahead of >>>=, the latter would be cut into pieces.
        static const char* ops[] = {"<..<", ">>>=", "<<=", ">>=", "===", "!==", ">>>", "..<", "<..", "...", "::?", "!is", "!in",
                                    "++", "--", "+=", "-=", "~=", "*=", "/=", "%=", "^=", "&=", "|=", "&&", "||",
                                    "<<", ">>", "<=", ">=", "==", "!=", "..", ".?", "::", nullptr};
        for (int i = 0; ops[i]; ++i) {
            size_t n = std::strlen(ops[i]);
            if (s_.compare(p_, n, ops[i]) == 0) {
                // "!is"/"!in" only when not followed by an identifier char
                if ((ops[i][1] == 'i') && identChar(ch(n))) continue;
                t.t = TokenKind::Op; t.s = std::string_view(s_).substr(p_, n); p_ += n; return;
            }
        }
        if (std::strchr("+-*/%~^&|!=<>?:;,.#()[]{}", c) && c) {
            t.t = TokenKind::Op; t.s = std::string_view(s_).substr(p_, 1); ++p_; return;
        }
        // A character that cannot begin anything: an operator token the
        // parser treats as "cannot begin a statement".
        t.t = TokenKind::Op;
        t.stray = true;
        size_t n = isLead((unsigned char)c, sjis_) && ch(1) ? 2 : 1;
        t.s = std::string_view(s_).substr(p_, n);
        p_ += n;
    }
};

}  // namespace

TokenList lex(const std::string& src, bool sjis, std::vector<CompileErr>& errs, std::deque<std::string>& texts) {
    if (src.size() >= UINT32_MAX) {
        errs.push_back({1, "XCE1027", {}});
        throw SyntaxStop{};
    }
    return Lexer(src, sjis, errs, texts).run();
}

}  // namespace xtal::detail
