// parser.cpp - lexer and parser of Xtal source. Produces the syntax tree of a
// Code object in one pass over the token list; names are resolved while
// parsing (locals, captured variables, class members, top-level slots),
// after a pre-scan that collects the names the file's top level and each
// class body define (both are visible before their definition).
#include "vm.h"

#include <cstring>

namespace xtal::detail {

namespace {

// Token kinds. Op also carries characters that cannot begin anything; their text gets a leading
// \x01 byte. A successful Lexer::run() closes the list with exactly one End token, and the
// parser's lookahead relies on finding it there.
enum class TT : uint8_t { Ident, IVar, Int, Float, String, Op, Kw, End };

// One token. Whitespace on both sides is kept because Parser::checkWs compares the spacing around
// operators with their precedence, and the source offsets are kept so that assert can store the
// text of its condition.
struct Tok {
    TT t;
    std::string s;       // identifier / op / keyword text, string contents
    // Int: the value. On a String token it serves as a flag instead: 1 marks a %t literal, which
    // primary() turns into a call of text.
    int32_t iv = 0;
    float fv = 0;
    // Line on which the token begins; a string running over several lines keeps its first one.
    int line = 1;
    bool wsBefore = false, wsAfter = false;
    // Both stay 0 on the End token, so code that cuts source text has to treat End separately, as
    // the assert branch of statementInner() does.
    size_t off = 0, end = 0;   // source byte range
};

// The nullptr at the end stops the loop in isKeyword(). A word listed here no longer lexes as a
// plain identifier, although the quoted form 'word' still gives an Ident, and memberName() and
// named arguments accept keywords too.
const char* kKeywords[] = {"if", "for", "else", "fun", "method", "do", "while", "continue", "break", "fiber",
                           "yield", "return", "once", "null", "undefined", "false", "true", "xtal", "try",
                           "catch", "finally", "throw", "class", "callee", "this", "dofun", "is", "in",
                           "assert", "nobreak", "switch", "case", "default", "singleton", "public",
                           "protected", "private", nullptr};

bool isKeyword(const std::string& s) {
    for (int i = 0; kKeywords[i]; ++i)
        if (s == kKeywords[i]) return true;
    return false;
}

// Thrown to give up on the source. It carries nothing, because whoever throws it has already
// appended the error to the shared list; compileSource() catches it for the lexer and parseFile()
// for the parser.
struct SyntaxStop {};

// An error as message key and parameters. The text is formatted only at the end of
// compileSource(), so recording one creates no VM strings.
struct CompileErr {
    int line;
    std::string key;
    std::vector<std::pair<std::string, std::string>> params;
};

// With sjis off this is false for each byte, and every two-byte branch in the lexer drops out.
bool isLead(unsigned char c, bool sjis) { return sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)); }

// Cuts the source into tokens in one pass. It keeps references to the source and to the error
// list, so both must outlive it. The first lexical error is recorded and ends the run by
// SyntaxStop; the lexer does not resume after one.
class Lexer {
public:
    Lexer(const std::string& src, bool sjis, std::vector<CompileErr>& errs) : s_(src), sjis_(sjis), errs_(errs) {}

    // Whitespace is skipped before each token, and the result is stored twice: as wsAfter of the
    // token before and as wsBefore of the new one. For "a +b" the "+" gets wsBefore true and
    // wsAfter false.
    std::vector<Tok> run() {
        std::vector<Tok> out;
        for (;;) {
            bool ws = skipSpace();
            if (!out.empty()) out.back().wsAfter = ws;
            Tok t;
            t.wsBefore = ws;
            t.line = line_;
            // A zero byte ends the source just like its real end. ch() returns 0 for both, and the
            // scanning loops below depend on the two looking alike.
            if (p_ >= s_.size() || s_[p_] == 0) { t.t = TT::End; out.push_back(t); break; }
            t.off = p_;
            // The previous token decides whether "%" or "." continues an expression or starts a
            // literal. The pointer refers into out, so it is good only until the push_back below.
            lexOne(t, out.empty() ? nullptr : &out.back());
            t.end = p_;
            out.push_back(std::move(t));
        }
        return out;
    }

private:
    const std::string& s_;
    size_t p_ = 0;
    int line_ = 1;
    bool sjis_;
    std::vector<CompileErr>& errs_;

    // Reads past the end give 0, so lookahead needs no bounds check of its own.
    int ch(size_t off = 0) const { return p_ + off < s_.size() ? (unsigned char)s_[p_ + off] : 0; }
    [[noreturn]] void fail(const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line_, key, std::move(ps)});
        throw SyntaxStop{};
    }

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
                    // An unclosed block comment is reported at the line where the source ran out,
                    // since line_ has moved on by then, not at the line where the comment opened.
                    if (!ch()) fail("XCE1021");
                    if (ch() == '*' && ch(1) == '/') { p_ += 2; break; }
                    if (ch() == '\n') ++line_;
                    if (isLead(ch(), sjis_) && ch(1)) ++p_;
                    ++p_;
                }
                any = true;
            } else {
                return any;
            }
        }
    }

    // True when prev can be the end of an operand, which makes a following "%" the modulo operator
    // and a following "." a member access. In "a %(b)" the "%" is modulo; in "return %(b)" it
    // opens a string, because return is not among the keywords listed here.
    static bool endsOperand(const Tok* prev) {
        if (!prev) return false;
        switch (prev->t) {
        case TT::Ident: case TT::IVar: case TT::Int: case TT::Float: case TT::String: return true;
        case TT::Kw: return prev->s == "this" || prev->s == "null" || prev->s == "undefined" || prev->s == "true" ||
                            prev->s == "false" || prev->s == "callee";
        case TT::Op: return prev->s == ")" || prev->s == "]" || prev->s == "}";
        default: return false;
        }
    }

    // An underscore is not a start character: "_x" becomes an IVar token in lexOne(). In Shift-JIS
    // mode a lead byte may start a name, so names can hold two-byte characters.
    bool identStart(int c) const { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isLead((unsigned char)c, sjis_); }
    bool identChar(int c) const { return identStart(c) || (c >= '0' && c <= '9') || c == '_'; }

    std::string readIdent() {
        std::string r;
        while (identChar(ch())) {
            // The trail byte is copied without being tested. It can have the value of an ASCII
            // character, for instance 0x5C, the backslash, and would otherwise cut the name in the
            // middle of a character.
            if (isLead((unsigned char)ch(), sjis_) && ch(1)) { r += char(ch()); ++p_; }
            r += char(ch()); ++p_;
        }
        return r;
    }

    // Reads string contents up to close, with the opening delimiter already consumed. A nonzero
    // open makes brackets nest: %(a(b)c) raises depth to 1 at the inner "(", lowers it at the
    // first ")", and yields a(b)c. Quote-like delimiters pass 0 and end at the first close.
    void lexString(Tok& t, int close, int open) {
        std::string r;
        int depth = 0;
        for (;;) {
            int c = ch();
            if (!c && p_ >= s_.size()) fail("XCE1011");
            if (c == 0) fail("XCE1011");
            // Two-byte characters are copied before any delimiter or escape test, so a trail byte
            // equal to a backslash or to a closing bracket neither starts an escape nor ends the
            // string.
            if (isLead((unsigned char)c, sjis_) && ch(1)) { r += char(c); r += char(ch(1)); p_ += 2; continue; }
            if (open && c == open) { ++depth; r += char(c); ++p_; continue; }
            if (c == close) {
                if (depth > 0) { --depth; r += char(c); ++p_; continue; }
                ++p_; break;
            }
            if (c == '\n') ++line_;
            // Escapes count only when the closing delimiter is a double quote, which includes the
            // %"..." form. In %(a\n) the backslash and the n remain two characters.
            if (c == '\\' && close == '"') {
                int d = ch(1);
                p_ += 2;
                switch (d) {
                case 'n': r += '\n'; break;
                case 'r': r += '\r'; break;
                case 't': r += '\t'; break;
                case 'f': r += '\f'; break;
                case 'b': r += '\b'; break;
                case '\\': r += '\\'; break;
                case '"': r += '"'; break;
                case '\n': r += '\n'; ++line_; break;
                case 0: fail("XCE1011");
                default: r += '\\'; r += char(d); break;
                }
                continue;
            }
            r += char(c); ++p_;
        }
        t.t = TT::String;
        t.s = std::move(r);
    }

    // Reads an Int or Float literal. Integer and float values are built side by side, because only
    // the character after the digits tells which one is wanted. The float value has a meaning in
    // base 10 only, and both float branches test for that base.
    void lexNumber(Tok& t) {
        int base = 10;
        if (ch() == '0' && (ch(1) == 'x' || ch(1) == 'X')) { base = 16; p_ += 2; }
        else if (ch() == '0' && (ch(1) == 'b' || ch(1) == 'B')) { base = 2; p_ += 2; }
        else if (ch() == '0' && (ch(1) == 'o' || ch(1) == 'O')) { base = 8; p_ += 2; }
        // Gives the value of c, or -1 when it is no digit of the current base. In 0b102 the loop
        // stops at the 2, which then reaches the identChar() test below and is reported as XCE1015
        // with n = 2.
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
            // Unsigned arithmetic makes large literals wrap modulo 2^32 instead of overflowing:
            // 0xFFFFFFFF ends up as -1 after the cast to int32_t, and 4294967296 as 0. Underscores
            // are skipped wherever they stand among the digits.
            if (ch() != '_') { iv = iv * uint32_t(base) + uint32_t(digit(ch())); fv = fv * 10.0f + float(ch() - '0'); digits += char(ch()); }
            ++p_;
        }
        bool isFloat = false;
        // The dot belongs to the number only if a digit follows. This keeps 1..3 as Int, range
        // operator, Int, and 1.foo as a member access on 1.
        if (base == 10 && ch() == '.' && ch(1) >= '0' && ch(1) <= '9') {
            isFloat = true;
            ++p_;
            float scale = 0.1f;
            double fracPart = 0;
            std::string frac;
            while ((ch() >= '0' && ch() <= '9') || ch() == '_') {
                // The scale is kept in single precision while the sum is double, and the sum is
                // rounded to float once afterwards. Another way of converting can change the last
                // bit of a constant.
                if (ch() != '_') { fracPart += (ch() - '0') * double(scale); scale *= 0.1f; frac += char(ch()); }
                ++p_;
            }
            fv = float(double(fv) + fracPart);
            // An exponent is looked for only after a fraction: 1.5e2 gives 150, whereas 1e2 leaves
            // the e unread and ends in XCE1015.
            if (ch() == 'e' || ch() == 'E') {
                ++p_;
                int sign = 1;
                if (ch() == '+' || ch() == '-') { if (ch() == '-') sign = -1; ++p_; }
                if (!(ch() >= '0' && ch() <= '9')) fail("XCE1014");
                int e = 0;
                // The exponent is clamped at 1000, so a long run of digits cannot overflow the
                // int. A power that large is already beyond the range of both float and double.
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
        if (isFloat) { t.t = TT::Float; t.fv = fv; }
        else { t.t = TT::Int; t.iv = int32_t(iv); }
    }

    // Reads one token at p_. The order of the tests matters: names, numbers and string forms are
    // tried before the operators, so "." and "%" reach the operator table only when they do not
    // open a literal.
    void lexOne(Tok& t, const Tok* prev) {
        int c = ch();
        if (identStart(c)) {
            t.s = readIdent();
            t.t = isKeyword(t.s) ? TT::Kw : TT::Ident;
            return;
        }
        // Any name character may follow the underscore, a digit or a second underscore included. A
        // lone "_" matches nothing further down and ends as a \x01 token.
        if (c == '_' && identChar(ch(1))) {
            ++p_;
            t.s = "_" + readIdent();
            t.t = TT::IVar;
            return;
        }
        if (c >= '0' && c <= '9') { lexNumber(t); return; }
        // A fraction without a leading digit is a number only where an operand can begin. After an
        // operand, as in a.5, the dot stays an operator.
        if (c == '.' && ch(1) >= '0' && ch(1) <= '9' && !endsOperand(prev)) {
            // .25
            ++p_;
            double frac = 0, scale = 0.1;
            while ((ch() >= '0' && ch() <= '9') || ch() == '_') { if (ch() != '_') { frac += (ch() - '0') * scale; scale *= 0.1; } ++p_; }
            t.t = TT::Float;
            t.fv = float(frac);
            if (ch() == 'f' || ch() == 'F') ++p_;
            return;
        }
        if (c == '"') { ++p_; lexString(t, '"', 0); return; }
        // A quoted name: the text between single quotes becomes an Ident without a keyword check,
        // so 'if' can name a variable. There are no escapes, and a newline inside is kept and
        // counted.
        if (c == '\'') {
            ++p_;
            std::string r;
            while (ch() && ch() != '\'') { if (ch() == '\n') ++line_; r += char(ch()); ++p_; }
            if (!ch()) fail("XCE1011");
            ++p_;
            t.t = TT::Ident;
            t.s = r;
            return;
        }
        if (c == '%' && !endsOperand(prev)) {
            int d = ch(1);
            size_t save = p_;
            p_ += 1;
            // %f strings format when called; %t strings are Texts, looked up
            // in the host text map at run time (see primary()).
            bool text = d == 't';
            // The f is dropped here, so %f(...) reaches the parser as the same kind of token as
            // %(...); only t leaves a trace, in t.iv.
            if (d == 'f' || d == 't') { ++p_; d = ch(); }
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
            if (text) t.iv = 1;
            return;
        }
        // The first entry that matches wins, so a longer operator must stand before each of its
        // prefixes: "<..<" before "<..", ">>>=" before ">>>", "<<=" before "<<". Putting a prefix
        // first would split the longer operator into two tokens.
        static const char* ops[] = {"<..<", ">>>=", "<<=", ">>=", "===", "!==", ">>>", "..<", "<..", "...", "::?", "!is", "!in",
                                    "++", "--", "+=", "-=", "~=", "*=", "/=", "%=", "^=", "&=", "|=", "&&", "||",
                                    "<<", ">>", "<=", ">=", "==", "!=", "..", ".?", "::", nullptr};
        for (int i = 0; ops[i]; ++i) {
            size_t n = std::strlen(ops[i]);
            if (s_.compare(p_, n, ops[i]) == 0) {
                // "!is"/"!in" only when not followed by an identifier char
                if ((ops[i][1] == 'i') && identChar(ch(n))) continue;
                t.t = TT::Op; t.s = ops[i]; p_ += n; return;
            }
        }
        // strchr also finds the terminating zero of the string, hence the extra test of c.
        if (std::strchr("+-*/%~^&|!=<>?:;,.#()[]{}", c) && c) {
            t.t = TT::Op; t.s = std::string(1, char(c)); ++p_; return;
        }
        // A character that cannot begin anything: an operator token the
        // parser treats as "cannot begin a statement".
        t.t = TT::Op;
        if (isLead((unsigned char)c, sjis_) && ch(1)) { t.s = s_.substr(p_, 2); p_ += 2; }
        else { t.s = std::string(1, char(c)); ++p_; }
        // The \x01 prefix keeps such a token from comparing equal to any operator the parser asks
        // for, and cannotStart() recognises it by that first byte.
        t.s = "\x01" + t.s;
    }
};

// ---------------------------------------------------------------------------

struct Scope {
    // Symbol and variable, in order of definition. The VarInfo objects belong to ownedVars of the
    // function, so they outlive the scope, and nodes may go on pointing to them.
    std::vector<std::pair<uint32_t, VarInfo*>> vars;
    bool isClass = false;
    // Set for the outermost scope only. Names defined there become slots of the Code object
    // instead of locals of the function.
    bool isFile = false;
    ClassDef* cls = nullptr;
    // Names a class body defines, collected by prescanClass() before the body is parsed.
    // resolveName() consults this list instead of vars when isClass is set.
    std::vector<uint32_t> classMembers;
};

// Parsing state of one function. It lives on the C++ stack of the method that parses that
// function, and parent links lead out to the file level, so name lookup can walk through the
// enclosing functions.
struct FnState {
    FunDef* def;
    FnState* parent;
    std::vector<Scope> scopes;
    std::vector<std::string> labels;   // loop labels ("" = unlabelled loop)
    // Nesting level, 0 for the file. It is copied into VarInfo::fnDepth, and resolveUp() compares
    // the two to find the function that owns a variable.
    int depth;
};

// Recursive-descent parser, used for one file. Nodes, functions and classes are owned by the Code
// object and linked by raw pointers. There are two kinds of error: error() records one and parsing
// goes on, so a run can report several; syntax(), expected() and fatal() record one and throw.
class Parser {
public:
    Parser(VM& vm, Code* code, std::vector<Tok> toks, std::vector<CompileErr>& errs, const std::string& src)
        : vm_(vm), code_(code), t_(std::move(toks)), errs_(errs), src_(src) {}

    FunDef* parseFile() {
        FunDef* top = newFun(FK::Fun, "toplevel", 1);
        top->isTop = true;
        FnState fs{top, nullptr, {}, {}, 0};
        cur_ = &fs;
        pushScope();
        cur_->scopes.back().isFile = true;
        // Has to run before the first statement, so that a function near the top can refer to a
        // name defined further down and get its slot rather than a Global node.
        prescanTop();
        Node* blk = node(NK::Block, 1);
        try {
            while (!at(TT::End)) {
                Node* s = statement();
                // A Stop node has consumed no token, so going on would meet the same token again
                // without end.
                if (s->k == NK::Stop) break;
                blk->list.push_back(s);
            }
        } catch (SyntaxStop&) {
            cur_ = &fs;   // a nested function's state is gone
            // Only the file scope is kept, however deep the error was, so that the popScope()
            // below finds exactly one scope to remove.
            cur_->scopes.resize(1);
        }
        popScope();
        top->body = blk;
        return top;
    }

private:
    VM& vm_;
    Code* code_;
    std::vector<Tok> t_;
    size_t p_ = 0;
    std::vector<CompileErr>& errs_;
    const std::string& src_;
    FnState* cur_ = nullptr;
    // Current nesting of statements, expressions and prefix operators together; each of them
    // refuses to go beyond 300. It is not lowered when an error is thrown, which does no harm
    // because the throw ends the parse.
    int nest_ = 0;

    // --- helpers
    const Tok& tk(size_t o = 0) const { return t_[std::min(p_ + o, t_.size() - 1)]; }
    bool at(TT t) const { return tk().t == t; }
    bool isOp(const char* s, size_t o = 0) const { return tk(o).t == TT::Op && tk(o).s == s; }
    bool isKw(const char* s, size_t o = 0) const { return tk(o).t == TT::Kw && tk(o).s == s; }
    // Returns the current token and advances, but stays on End, so loops that look for a closing
    // token must test for End themselves. The reference remains good afterwards, since the token
    // vector does not change while parsing.
    const Tok& next() { const Tok& r = t_[p_]; if (p_ + 1 < t_.size()) ++p_; return r; }
    bool accept(const char* op) { if (isOp(op)) { next(); return true; } return false; }
    [[noreturn]] void syntax(int line = 0) {
        const Tok& t = tk();
        errs_.push_back({line ? line : t.line, "XCE1001", {}});
        throw SyntaxStop{};
    }
    // Reports what was required and what was found. Numbers and keywords appear as a class, such
    // as <number>, because number tokens carry no text of their own.
    [[noreturn]] void expected(const char* what) {
        const Tok& t = tk();
        std::string ch = t.t == TT::End ? "<end of stream>" : t.t == TT::Kw ? "<keyword>" :
                         (t.t == TT::Int || t.t == TT::Float) ? "<number>" : t.s;
        errs_.push_back({t.line, "XCE1002", {{"required", what}, {"char", ch}}});
        throw SyntaxStop{};
    }
    void expect(const char* op) { if (!accept(op)) expected(op); }
    // Records an error without stopping. Callers must still return a usable node, so that the rest
    // of the source can be checked.
    void error(int line, const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line, key, std::move(ps)});
    }
    [[noreturn]] void fatal(int line, const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line, key, std::move(ps)});
        throw SyntaxStop{};
    }

    Node* node(NK k, int line) {
        // Backstop against a parse that makes nodes without consuming
        // tokens: no real source needs more than a few nodes per token.
        if (code_->nodes.size() > 16 * t_.size() + 1024) fatal(line, "XCE1001");
        // The Code object owns the node; the raw pointer returned stays good when the vector
        // grows, because the vector holds unique_ptrs. With 100 tokens the limit tested above is
        // 2624 nodes.
        code_->nodes.push_back(std::make_unique<Node>(k, line));
        return code_->nodes.back().get();
    }

    // `obj::mem: val` — a member definition on an existing object.
    Node* memberDefine(Node* obj, const std::string& mem, Node* val, int line) {
        Node* md = node(NK::MemberDef, line);
        md->a = obj;
        md->i = int32_t(sym(mem));
        md->b = val;
        return md;
    }
    // `name: val` — one definition of a name in the current scope.
    Node* defineOne(const std::string& name, Node* val, int line) {
        // The value was parsed before this call, so a use of the same name inside it has already
        // been resolved to an outer variable.
        Node* d = node(NK::Define, line);
        d->list.push_back(defineName(sym(name), line));
        d->list2.push_back(val);
        return d;
    }
    FunDef* newFun(FK k, std::string name, int line) {
        code_->funs.push_back(std::make_unique<FunDef>());
        FunDef* f = code_->funs.back().get();
        f->kind = k;
        f->name = std::move(name);
        f->line = line;
        return f;
    }
    uint32_t sym(const std::string& s) { return vm_.intern(s); }
    Value constStr(const std::string& s) {
        Value v = vm_.newString(s);
        code_->consts.push_back(v);
        return v;
    }

    void pushScope() { cur_->scopes.emplace_back(); }
    void popScope() { cur_->scopes.pop_back(); }

    // Gives a new local the next slot of the function. Slots are not reused when a scope ends: two
    // sibling blocks that each define x get two slots. vars lists these locals, while ownedVars
    // also holds the VarInfos made for file slots.
    VarInfo* newVar(uint32_t s) {
        auto vi = std::make_unique<VarInfo>();
        vi->sym = s;
        vi->slot = cur_->def->nlocals++;
        vi->fnDepth = cur_->depth;
        VarInfo* r = vi.get();
        cur_->def->ownedVars.push_back(std::move(vi));
        cur_->def->vars.push_back(r);
        return r;
    }

    bool inFileScope() const { return cur_->parent == nullptr && cur_->scopes.size() == 1; }

    // Define a name in the current scope; returns a Define target node.
    Node* defineName(uint32_t s, int line) {
        // Looks for duplicates in the innermost scope only, so a name may shadow one from an outer
        // scope. A duplicate is reported, and the existing variable is returned so that parsing
        // can go on.
        Scope& sc = cur_->scopes.back();
        for (auto& [n, v] : sc.vars)
            if (n == s) { error(line, "XCE1026", {{"name", vm_.symName(s)}}); return targetFor(v, line); }
        if (sc.isFile) {
            // The pre-scan finds the usual definitions; one it missed (its
            // statement start guessed differently, e.g. after a one-line
            // function body) gets its slot now, visible from here on.
            auto found = code_->slotIndex.find(s);
            if (found == code_->slotIndex.end()) { addSlot(std::string(vm_.symName(s))); found = code_->slotIndex.find(s); }
            int idx = found->second;
            auto vi = std::make_unique<VarInfo>();
            vi->sym = s;
            vi->isCodeSlot = true;
            vi->slot = idx;
            VarInfo* r = vi.get();
            // This VarInfo is owned by the function but left out of def->vars, since it describes
            // a slot of the Code object and takes no local slot.
            cur_->def->ownedVars.push_back(std::move(vi));
            sc.vars.emplace_back(s, r);
            return targetFor(r, line);
        }
        VarInfo* v = newVar(s);
        sc.vars.emplace_back(s, v);
        return targetFor(v, line);
    }
    // Makes the node that reads or writes v. A file-level variable becomes a Slot node carrying
    // its index; a local is reached through n->var.
    Node* targetFor(VarInfo* v, int line) {
        if (v->isCodeSlot) { Node* n = node(NK::Slot, line); n->i = v->slot; n->var = v; return n; }
        Node* n = node(NK::Local, line);
        n->var = v;
        return n;
    }

    // Returns the index of an upvalue in fs, reusing an equal entry. The pair says where the
    // enclosing function finds the variable: true with a local slot of that function, false with
    // an index into its own upvalue list.
    int addUpval(FnState* fs, bool fromLocal, int idx) {
        auto& u = fs->def->upvals;
        for (size_t i = 0; i < u.size(); ++i)
            if (u[i].first == fromLocal && u[i].second == idx) return int(i);
        u.emplace_back(fromLocal, idx);
        return int(u.size() - 1);
    }
    // Index of an upvalue of fs reaching variable v defined in an outer function.
    int resolveUp(FnState* fs, VarInfo* v) {
        // The owner is the direct parent, which ends the recursion; otherwise each function in
        // between gets an entry too. For slot 2 of a depth 1 function used at depth 3, the depth 2
        // function gets (true, 2), say as its entry 0, and the depth 3 function gets (false, 0).
        if (fs->parent->depth == v->fnDepth) { v->captured = true; return addUpval(fs, true, v->slot); }
        int outer = resolveUp(fs->parent, v);
        return addUpval(fs, false, outer);
    }

    // Turns a name into a node by searching from the innermost scope outwards, through the
    // enclosing functions and class bodies. A local of a method therefore hides a class member of
    // the same name, and a class member hides a variable outside the class.
    Node* resolveName(uint32_t s, int line) {
        for (FnState* fs = cur_; fs; fs = fs->parent) {
            for (auto sc = fs->scopes.rbegin(); sc != fs->scopes.rend(); ++sc) {
                if (sc->isClass) {
                    for (uint32_t m : sc->classMembers)
                        if (m == s) {
                            Node* n = node(NK::ClassMember, line);
                            n->i = int32_t(s);
                            n->cls = sc->cls;
                            return n;
                        }
                    continue;
                }
                for (auto it = sc->vars.rbegin(); it != sc->vars.rend(); ++it) {
                    if (it->first != s) continue;
                    VarInfo* v = it->second;
                    // The loop parsers read this mark to learn whether the body mentioned
                    // first_step.
                    v->used = true;
                    // File-level variables are addressed by slot from any depth, so they need no
                    // upvalue chain.
                    if (v->isCodeSlot) return targetFor(v, line);
                    if (fs == cur_) return targetFor(v, line);
                    Node* n = node(NK::Upval, line);
                    n->i = resolveUp(cur_, v);
                    n->var = v;
                    return n;
                }
            }
        }
        // Reached for a file-level name that the pre-scan found but whose definition has not been
        // parsed yet, for example a function called by an earlier one.
        auto it = code_->slotIndex.find(s);
        if (it != code_->slotIndex.end()) { Node* n = node(NK::Slot, line); n->i = it->second; return n; }
        if (vm_.symName(s) == "filelocal") return node(NK::Filelocal, line);
        // A name known nowhere in the source is left as a Global with its symbol.
        // checkAssignable() rejects assignments to such a node.
        Node* n = node(NK::Global, line);
        n->i = int32_t(s);
        return n;
    }

    // Class whose body encloses the current position, also from inside nested functions; nullptr
    // outside any class.
    ClassDef* innermostClass() {
        for (FnState* fs = cur_; fs; fs = fs->parent)
            for (auto sc = fs->scopes.rbegin(); sc != fs->scopes.rend(); ++sc)
                if (sc->isClass) return sc->cls;
        return nullptr;
    }

    // --- pre-scan of definitions -------------------------------------------
    void addSlot(const std::string& name) {
        // slots, slotDefined and slotNames grow together, and slotIndex maps the symbol to the
        // common position. A known name returns early, so a second definition keeps the first
        // slot.
        uint32_t s = sym(name);
        if (code_->slotIndex.count(s)) return;
        code_->slotIndex[s] = int(code_->slots.size());
        code_->slots.push_back(Value::undefined());
        code_->slotDefined.push_back(0);
        code_->slotNames.push_back(s);
    }
    // Collect names defined at brace depth 0 of the file.
    void prescanTop() {
        // Works on tokens alone: it tracks bracket depth and guesses where statements begin,
        // namely at the start, after ";" and after a "}" that returns to depth 0. Only the token
        // at such a point is examined. For a, b: f(); it adds slots for a and b.
        int depth = 0;
        bool stmtStart = true;
        for (size_t i = 0; i < t_.size() && t_[i].t != TT::End; ++i) {
            const Tok& t = t_[i];
            if (t.t == TT::Op && (t.s == "(" || t.s == "[" || t.s == "{")) { ++depth; stmtStart = false; continue; }
            if (t.t == TT::Op && (t.s == ")" || t.s == "]" || t.s == "}")) {
                --depth;
                stmtStart = depth == 0 && t.s == "}";
                continue;
            }
            if (depth != 0) continue;
            if (t.t == TT::Op && t.s == ";") { stmtStart = true; continue; }
            if (!stmtStart) continue;
            stmtStart = false;
            if (t.t == TT::Kw && (t.s == "fun" || t.s == "method" || t.s == "fiber" || t.s == "class" || t.s == "singleton")) {
                const Tok& n = t_[i + 1];
                // A definition of the form fun A::b adds a member to an existing object, so A gets
                // no slot from it. Reading two tokens ahead stays inside the list: the second is
                // read only if the first is an Ident, which means End comes after it.
                if (n.t == TT::Ident && !(t_[i + 2].t == TT::Op && t_[i + 2].s == "::")) addSlot(n.s);
                continue;
            }
            if (t.t == TT::Ident) {
                size_t j = i;
                std::vector<std::string> names{t.s};
                while (t_[j + 1].t == TT::Op && t_[j + 1].s == "," && t_[j + 2].t == TT::Ident) { j += 2; names.push_back(t_[j].s); }
                if (t_[j + 1].t == TT::Op && t_[j + 1].s == ":") {
                    const Tok& after = t_[j + 2];
                    // One name in front of for or while is a loop label and not a definition.
                    if (names.size() == 1 && after.t == TT::Kw && (after.s == "for" || after.s == "while")) continue;
                    for (auto& n : names) addSlot(n);
                }
            }
        }
    }

    // Member names and instance variables of a class body starting at '{'.
    void prescanClass(size_t i, ClassDef* cd, std::vector<uint32_t>& members) {
        // Fills members and the ivar tables of cd from the token at "{" up to its matching
        // bracket, without moving p_. Running this before the body is parsed lets a method use
        // members and instance variables that are declared below it.
        int depth = 0;
        bool start = false;
        for (; i < t_.size() && t_[i].t != TT::End; ++i) {
            const Tok& t = t_[i];
            if (t.t == TT::Op && (t.s == "(" || t.s == "[" || t.s == "{")) {
                ++depth;
                start = depth == 1;
                continue;
            }
            if (t.t == TT::Op && (t.s == ")" || t.s == "]" || t.s == "}")) {
                --depth;
                if (depth == 0) return;
                start = depth == 1 && t.s == "}";
                continue;
            }
            if (depth != 1) continue;
            if (t.t == TT::Op && t.s == ";") { start = true; continue; }
            if (!start) continue;
            // Visibility marks are passed over with start still set, so the name behind them is
            // the one recorded.
            if ((t.t == TT::Op && (t.s == "+" || t.s == "-" || t.s == "#")) ||
                (t.t == TT::Kw && (t.s == "public" || t.s == "protected" || t.s == "private")))
                continue;
            start = false;
            if (t.t == TT::Kw && (t.s == "fun" || t.s == "method" || t.s == "fiber" || t.s == "class" || t.s == "singleton")) {
                if (t_[i + 1].t == TT::Ident) members.push_back(sym(t_[i + 1].s));
                continue;
            }
            if (t.t == TT::Ident) members.push_back(sym(t.s));
            if (t.t == TT::IVar) {
                uint32_t s = sym(t.s);
                bool dup = false;
                for (auto x : cd->ivars) dup |= x == s;
                if (!dup) {
                    // ivars, ivarVis, ivarInit and accessor are parallel and must grow together;
                    // Ivar nodes use the common index. The values put in here are defaults, and
                    // classLiteral() overwrites visibility, accessor and initializer when it
                    // reaches the declaration.
                    cd->ivars.push_back(s);
                    cd->ivarVis.push_back(VisPublic);
                    cd->ivarInit.push_back(nullptr);
                    cd->accessor.push_back(false);
                }
            }
        }
    }

    // --- statements ----------------------------------------------------------
    bool endsWithBrace() const { return p_ > 0 && t_[p_ - 1].t == TT::Op && t_[p_ - 1].s == "}"; }
    // A statement ends with ";", which may be left out at the end of the source or when the last
    // consumed token is "}", as after a function body.
    void terminator() {
        if (accept(";")) return;
        if (endsWithBrace() || at(TT::End)) return;
        expected(";");
    }

    // Tokens that cannot begin a statement. statementInner() answers them with a Stop node and
    // consumes nothing, so loops that collect statements up to a "}" must check this first or they
    // would make no progress.
    bool cannotStart() const {
        const Tok& t = tk();
        if (t.t == TT::Op) {
            const std::string& s = t.s;
            if (s[0] == '\x01') return true;
            return s == ")" || s == "}" || s == "]" || s == "@" || s == "," || s == ":" || s == "::" || s == "=" ||
                   s == "?" || s == "." || s == "*" || s == "/" || s == "&&" || s == "||" || s == "==" ;
        }
        if (t.t == TT::Kw)
            return t.s == "case" || t.s == "else" || t.s == "do" || t.s == "public" || t.s == "protected" ||
                   t.s == "private" || t.s == "default" || t.s == "catch" || t.s == "finally" || t.s == "nobreak" ||
                   t.s == "xtal" || t.s == "in" || t.s == "is";
        return false;
    }

    Node* block() {   // '{' statements '}' with its own scope
        int line = tk().line;
        expect("{");
        pushScope();
        Node* b = node(NK::Block, line);
        while (!isOp("}")) {
            if (at(TT::End)) expected("}");
            if (cannotStart()) syntax();
            b->list.push_back(statement());
        }
        next();
        popScope();
        // Scopes exist only at compile time: a one-statement block is the statement.
        if (b->list.size() == 1 && b->list[0]->k != NK::Stop) return b->list[0];
        return b;
    }

    // A statement in its own scope (bodies of if/while/...).
    Node* scopedStatement() {
        pushScope();
        Node* s = statement();
        popScope();
        return s;
    }

    Node* statement() {
        // Bounds the recursion shared with expr() and unary(), which protects the C++ stack from
        // deeply nested source.
        if (nest_ > 300) fatal(tk().line, "XCE1001");
        ++nest_;
        Node* r = statementInner();
        --nest_;
        return r;
    }

    Node* statementInner() {
        // t, and k further down, refer to this token even after next() has moved on; the break and
        // continue branch uses k that way.
        const Tok& t = tk();
        int line = t.line;
        if (cannotStart()) { Node* n = node(NK::Stop, line); return n; }
        if (t.t == TT::Op) {
            if (t.s == ";") { next(); return node(NK::Nop, line); }
            if (t.s == "{") return block();
            if (t.s == "++" || t.s == "--") {
                bool inc = t.s == "++";
                next();
                Node* target = expr();
                checkAssignable(target);
                Node* n = node(NK::Inc, line);
                n->a = target;
                n->flag = inc;
                terminator();
                return n;
            }
        }
        if (t.t == TT::Kw) {
            const std::string& k = t.s;
            if (k == "if") return ifStmt();
            if (k == "while") return whileStmt("");
            if (k == "for") return forStmt("");
            if (k == "switch") return switchStmt();
            if (k == "try") return tryStmt();
            if (k == "throw") { next(); Node* n = node(NK::Throw, line); n->a = expr(); terminator(); return n; }
            if (k == "return") return returnStmt();
            if (k == "break" || k == "continue") {
                next();
                Node* n = node(k == "break" ? NK::Break : NK::Continue, line);
                std::string label;
                if (at(TT::Ident)) label = next().s;
                int found = -1;
                // Searches from the inside out; without a label the innermost loop matches. labels
                // belongs to the current function, so a break inside a nested function cannot
                // reach a loop around it.
                for (int i = int(cur_->labels.size()) - 1; i >= 0; --i)
                    if (label.empty() || cur_->labels[size_t(i)] == label) { found = i; break; }
                if (found < 0) error(line, "XCE1006");
                // With labels "a", "", "" from outside in, "break a" finds index 0 and stores 3 -
                // 1 - 0 = 2, while a plain break finds index 2 and stores 0.
                n->i = found < 0 ? 0 : int(cur_->labels.size()) - 1 - found;   // loops to skip
                terminator();
                return n;
            }
            if (k == "assert") {
                next();
                Node* n = node(NK::Assert, line);
                // The stored text runs from just behind the keyword through the token that follows
                // the condition: assert x > 0; keeps " x > 0;", with its leading blank and the
                // semicolon.
                size_t from = t_[p_ - 1].end;
                n->a = expr();
                size_t to = tk().t == TT::End ? src_.size() : tk().end;
                n->text = src_.substr(from, to > from ? to - from : 0);
                if (accept(",")) n->b = expr();
                terminator();
                return n;
            }
            if ((k == "fun" || k == "method" || k == "fiber") && (tk(1).t == TT::Ident)) {
                FK fk = k == "fun" ? FK::Fun : k == "method" ? FK::Method : FK::Fiber;
                next();
                std::string name = next().s;
                if (isOp("::")) {
                    // fun Foo::bar(){}
                    Node* obj = resolveName(sym(name), line);
                    // Walks a path to its last name: for fun A::B::c the object becomes a Fetch of
                    // B from A, and c is the member defined on it.
                    while (accept("::")) {
                        std::string mem = next().s;
                        if (isOp("::")) {
                            Node* f = node(NK::Fetch, line);
                            f->a = obj;
                            f->i = int32_t(sym(mem));
                            obj = f;
                            continue;
                        }
                        return memberDefine(obj, mem, funLiteral(fk, mem, line), line);
                    }
                }
                // The name is defined before the body is parsed, so the function can call itself.
                // Plain definitions further down do it the other way round.
                Node* target = defineName(sym(name), line);
                Node* val = funLiteral(fk, name, line);
                Node* d = node(NK::Define, line);
                d->list.push_back(target);
                d->list2.push_back(val);
                return d;
            }
            if ((k == "class" || k == "singleton") && tk(1).t == TT::Ident) {
                bool single = k == "singleton";
                next();
                std::string name = next().s;
                if (isOp("::")) {
                    Node* obj = resolveName(sym(name), line);
                    next();
                    std::string mem = next().s;
                    return memberDefine(obj, mem, classLiteral(single, mem, line), line);
                }
                Node* target = defineName(sym(name), line);
                Node* val = classLiteral(single, name, line);
                Node* d = node(NK::Define, line);
                d->list.push_back(target);
                d->list2.push_back(val);
                return d;
            }
        }
        if (t.t == TT::IVar && isOp(":", 1) && !innermostClass()) {
            fatal(line, "XCE1012");
        }
        // Definitions: name: e;  a, b: e;   labels: lbl: for / while / e{...}
        if (t.t == TT::Ident) {
            // Looks ahead without consuming. In "a, b: e" j ends at 2, the colon is at offset 3,
            // and the loop below skips j + 2 = 4 tokens. If no colon follows, nothing was consumed
            // and the statement is parsed as an expression instead.
            size_t j = 0;
            std::vector<std::string> names{t.s};
            while (isOp(",", j + 1) && tk(j + 2).t == TT::Ident) { j += 2; names.push_back(tk(j).s); }
            if (isOp(":", j + 1)) {
                if (names.size() == 1 && (isKw("for", 2) || isKw("while", 2))) {
                    // Skips the label and its colon, because forStmt() and whileStmt() expect to
                    // stand on their keyword.
                    next(); next();
                    return isKw("for") ? forStmt(names[0]) : whileStmt(names[0]);
                }
                for (size_t q = 0; q <= j + 1; ++q) next();
                // The values are parsed before the names are defined, so in an inner block x: x +
                // 1 reads the outer x.
                std::vector<Node*> exprs;
                exprs.push_back(expr());
                if (names.size() == 1 && isOp("{") ) {
                    // labelled block statement
                    return blockIter(exprs[0], names[0], line);
                }
                while (accept(",")) exprs.push_back(expr());
                Node* d = node(NK::Define, line);
                for (auto& n : names) d->list.push_back(defineName(sym(n), line));
                d->list2 = exprs;
                terminator();
                return d;
            }
        }
        // Expression, assignment, member definition or block statement.
        std::vector<Node*> lhs;
        lhs.push_back(expr());
        while (isOp(",")) { next(); lhs.push_back(expr()); }
        if (isOp(":")) {
            next();
            std::vector<Node*> exprs;
            exprs.push_back(expr());
            while (accept(",")) exprs.push_back(expr());
            // The left side was parsed as an ordinary Fetch; it is taken apart here, and its
            // object, name and key move into the definition. Any other left side in front of a
            // colon is reported as XCE1030.
            if (lhs.size() == 1 && lhs[0]->k == NK::Fetch) {
                Node* md = node(NK::MemberDef, line);
                md->a = lhs[0]->a;
                md->i = lhs[0]->i;
                md->c = lhs[0]->b;   // computed name
                md->d = lhs[0]->c;   // secondary key
                md->b = exprs[0];
                terminator();
                return md;
            }
            error(line, "XCE1030");
            terminator();
            return node(NK::Nop, line);
        }
        if (isOp("=")) {
            next();
            for (Node* x : lhs) checkAssignable(x);
            Node* n = node(NK::Assign, line);
            n->list = lhs;
            n->list2.push_back(expr());
            while (accept(",")) n->list2.push_back(expr());
            n->flag = n->list.size() == 1 && n->list2.size() == 1;   // one target, one value
            terminator();
            return n;
        }
        if (lhs.size() == 1 && tk().t == TT::Op) {
            // cops and cop are parallel, so an operator must be added at the same position in
            // both, and also in the copy inside simpleStatementNoTerm(). The order is otherwise
            // free, since whole tokens are compared.
            static const char* cops[] = {"+=", "-=", "~=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>>=", ">>=", nullptr};
            static const BinOp cop[] = {OpAdd, OpSub, OpCat, OpMul, OpDiv, OpMod, OpAnd, OpOr, OpXor, OpShl, OpUshr, OpShr};
            for (int i = 0; cops[i]; ++i)
                if (tk().s == cops[i]) {
                    next();
                    checkAssignable(lhs[0]);
                    Node* n = node(NK::OpAssign, line);
                    n->a = lhs[0];
                    n->op = cop[i];
                    n->b = expr();
                    terminator();
                    return n;
                }
            if (tk().s == "++" || tk().s == "--") {
                bool inc = tk().s == "++";
                next();
                checkAssignable(lhs[0]);
                Node* n = node(NK::Inc, line);
                n->a = lhs[0];
                n->flag = inc;
                terminator();
                return n;
            }
            // An expression followed by "{" iterates with a block. If the expression itself ended
            // in "}", the brace opens a new statement instead, in line with terminator(), which
            // asks for no semicolon there.
            if (tk().s == "{" && !endsWithBrace()) return blockIter(lhs[0], "", line);
        }
        if (lhs.size() > 1) syntax();
        Node* n = node(NK::ExprStmt, line);
        n->a = lhs[0];
        terminator();
        return n;
    }

    // Reports targets that cannot be written to, without stopping the parse. Assignments, compound
    // assignments and ++ or -- go through it before their node is built.
    void checkAssignable(Node* x) {
        switch (x->k) {
        case NK::Local: case NK::Slot: case NK::Upval: case NK::Ivar: case NK::Index: return;
        // A member access without parentheses can be assigned, as in a.b = 1. flag2 records that
        // parentheses were written, so a.b() = 1 is refused although its argument list is empty.
        case NK::Send: if (x->list.empty() && !x->flag2) return; break;
        case NK::Global: error(x->line, "XCE1009", {{"name", vm_.symName(uint32_t(x->i))}}); return;
        case NK::ClassMember: error(x->line, "XCE1019", {{"name", vm_.symName(uint32_t(x->i))}}); return;
        default: break;
        }
        error(x->line, "XCE1012");
    }

    Node* condition() {
        // Parses the parenthesised head of if, while and switch. The caller must have opened a
        // scope, because a variable defined here lands in it and has to remain visible to the
        // whole statement.
        expect("(");
        Node* c;
        if (tk().t == TT::Ident && isOp(":", 1)) {
            // if(v: f()) — a definition visible in both branches
            int line = tk().line;
            std::string name = next().s;
            next();
            Node* d = defineOne(name, expr(), line);
            // "define, then test the variable": a Cond node with flag2.
            Node* seq = node(NK::Cond, line);
            seq->flag2 = true;
            seq->a = d;
            seq->b = d->list[0];
            c = seq;
        } else {
            c = expr();
            checkBareAnd(c);
        }
        expect(")");
        return c;
    }
    void checkBareAnd(Node* c) {
        // Reports a single & used as a condition. if (a & b) is an error, while if ((a & b))
        // passes, because primary() sets flag2 on a parenthesised &. binary() applies the same
        // check to the left side of && and ||.
        if (c->k == NK::Binary && c->op == OpAnd && !c->flag2) error(c->line, "XCE1029");
    }

    Node* ifStmt() {
        int line = next().line;
        // This scope holds a variable defined in the condition and spans both branches; each
        // branch gets a further scope of its own. An else goes to the nearest if, since the inner
        // call sees it first.
        pushScope();
        Node* n = node(NK::If, line);
        n->a = condition();
        n->b = scopedStatement();
        if (isKw("else")) { next(); n->c = scopedStatement(); }
        popScope();
        return n;
    }

    // Parses the optional else or nobreak part after a loop; flag tells which of the two it was. A
    // BlockIter stores it in d because its c already holds the iterator variable.
    void loopTail(Node* n, bool intoD = false) {
        Node*& slot = intoD ? n->d : n->c;
        if (isKw("else")) { next(); slot = scopedStatement(); n->flag = true; }
        else if (isKw("nobreak")) { next(); slot = scopedStatement(); n->flag = false; }
    }

    Node* whileStmt(const std::string& label) {
        int line = next().line;
        pushScope();
        Node* n = node(NK::While, line);
        n->a = condition();
        cur_->labels.push_back(label);
        // Each loop defines first_step as a variable of its own. It is put into list2 only when
        // the body mentioned it, so the node shows whether the variable needs to be maintained.
        Node* fs = defineName(sym("first_step"), line);
        n->b = scopedStatement();
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        // Removed before the else or nobreak part is parsed, so a break in there refers to the
        // loop outside this one.
        cur_->labels.pop_back();
        loopTail(n);
        popScope();
        return n;
    }

    Node* simpleStatementNoTerm() {
        // init/step of for: a definition, assignment or ++ (no terminator)
        int line = tk().line;
        // The same forms as in statementInner(), but without a terminator, since in a for header
        // the semicolons and the closing parenthesis belong to forStmt().
        if (isOp("++") || isOp("--")) {
            bool inc = next().s == "++";
            Node* target = expr();
            checkAssignable(target);
            Node* n = node(NK::Inc, line);
            n->a = target;
            n->flag = inc;
            return n;
        }
        if (tk().t == TT::Ident) {
            size_t j = 0;
            std::vector<std::string> names{tk().s};
            while (isOp(",", j + 1) && tk(j + 2).t == TT::Ident) { j += 2; names.push_back(tk(j).s); }
            if (isOp(":", j + 1)) {
                for (size_t q = 0; q <= j + 1; ++q) next();
                std::vector<Node*> exprs;
                exprs.push_back(expr());
                while (accept(",")) exprs.push_back(expr());
                Node* d = node(NK::Define, line);
                for (auto& n : names) d->list.push_back(defineName(sym(n), line));
                d->list2 = exprs;
                return d;
            }
        }
        std::vector<Node*> lhs{expr()};
        while (accept(",")) lhs.push_back(expr());
        if (accept("=")) {
            for (Node* x : lhs) checkAssignable(x);
            Node* n = node(NK::Assign, line);
            n->list = lhs;
            n->list2.push_back(expr());
            while (accept(",")) n->list2.push_back(expr());
            n->flag = n->list.size() == 1 && n->list2.size() == 1;   // one target, one value
            return n;
        }
        static const char* cops[] = {"+=", "-=", "~=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>>=", ">>=", nullptr};
        static const BinOp cop[] = {OpAdd, OpSub, OpCat, OpMul, OpDiv, OpMod, OpAnd, OpOr, OpXor, OpShl, OpUshr, OpShr};
        for (int i = 0; cops[i]; ++i)
            if (isOp(cops[i])) {
                next();
                checkAssignable(lhs[0]);
                Node* n = node(NK::OpAssign, line);
                n->a = lhs[0];
                n->op = cop[i];
                n->b = expr();
                return n;
            }
        if (isOp("++") || isOp("--")) {
            bool inc = next().s == "++";
            checkAssignable(lhs[0]);
            Node* n = node(NK::Inc, line);
            n->a = lhs[0];
            n->flag = inc;
            return n;
        }
        Node* n = node(NK::ExprStmt, line);
        n->a = lhs[0];
        return n;
    }

    Node* forStmt(const std::string& label) {
        int line = next().line;
        expect("(");
        // Holds the loop variables, and covers the condition, the step, the body and the else or
        // nobreak part.
        pushScope();
        Node* n = node(NK::For, line);
        if (!isOp(";")) n->d = simpleStatementNoTerm();
        expect(";");
        if (!isOp(";")) { n->a = expr(); checkBareAnd(n->a); }
        expect(";");
        Node* step = nullptr;
        if (!isOp(")")) step = simpleStatementNoTerm();
        expect(")");
        // Pushed even when there is no step, so list[0] exists for each For node and may be
        // nullptr.
        n->list.push_back(step);
        cur_->labels.push_back(label);
        // Defined after the header has been parsed, so a first_step written in the condition or in
        // the step refers to an outer variable.
        Node* fs = defineName(sym("first_step"), line);
        n->b = scopedStatement();
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        cur_->labels.pop_back();
        loopTail(n);
        popScope();
        return n;
    }

    Node* blockIter(Node* iterExpr, const std::string& label, int line) {
        // Builds e { |x| ... }: a is the iterated expression, c the iterator variable, list the
        // parameters, b the body, d the tail. The caller has already parsed the expression, so it
        // cannot see the parameters.
        Node* n = node(NK::BlockIter, line);
        n->a = iterExpr;
        expect("{");
        pushScope();
        // hidden "iterator" variable and the parameters
        Node* itv = defineName(sym("iterator"), line);
        n->c = itv;
        if (isOp("|") || isOp("||")) {
            // The lexer delivers "||" as one token, so an empty parameter list needs this case of
            // its own. It defines no parameter, whereas leaving the bars out defines it.
            if (accept("||")) {
            } else {
                next();
                while (!isOp("|")) {
                    if (tk().t != TT::Ident) expected("|");
                    n->list.push_back(defineName(sym(next().s), line));
                    if (!accept(",")) break;
                }
                expect("|");
            }
        } else {
            n->list.push_back(defineName(sym("it"), line));
        }
        cur_->labels.push_back(label);
        Node* fs = defineName(sym("first_step"), line);
        // The body shares the scope of the parameters, so defining a parameter's name again
        // directly in the body is reported as a duplicate.
        Node* b = node(NK::Block, line);
        while (!isOp("}")) {
            if (at(TT::End)) expected("}");
            if (cannotStart()) syntax();
            b->list.push_back(statement());
        }
        next();
        cur_->labels.pop_back();
        n->b = b;
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        // Closed before the tail is parsed, so unlike in while and for the else or nobreak part
        // does not see the variables of the loop.
        popScope();
        loopTail(n, true);
        return n;
    }

    Node* switchStmt() {
        int line = next().line;
        pushScope();
        Node* n = node(NK::Switch, line);
        n->a = condition();
        // Reserves one entry in the caches of the Code object. The index is the size before the
        // push, so these two lines have to stay together.
        n->i = int32_t(code_->caches.size());
        code_->caches.push_back(Value::undefined());
        expect("{");
        while (!accept("}")) {
            if (isKw("case")) {
                next();
                expect("(");
                // A Block node serves as container for one case: its values are in list2 and its
                // statement in a. For case(1, 2) f(); list2 has two entries and list stays empty.
                Node* c = node(NK::Block, tk().line);
                c->list2.push_back(expr());
                while (accept(",")) c->list2.push_back(expr());
                expect(")");
                pushScope();
                // If "case", "default" or "}" comes next, the body is a Stop node and no token is
                // consumed; the loop then goes on with that token.
                c->a = statement();
                popScope();
                n->list.push_back(c);
            } else if (isKw("default")) {
                next();
                pushScope();
                n->b = statement();
                popScope();
            } else {
                syntax();
            }
        }
        popScope();
        return n;
    }

    Node* tryStmt() {
        int line = next().line;
        Node* n = node(NK::Try, line);
        n->a = scopedStatement();
        if (isKw("catch")) {
            next();
            expect("(");
            // Holds only the variable of the catch, so neither the try body nor the finally part
            // can see it.
            pushScope();
            if (tk().t != TT::Ident) expected("identifier");
            n->d = defineName(sym(next().s), line);
            expect(")");
            n->b = statement();
            popScope();
        }
        if (isKw("finally")) { next(); n->c = scopedStatement(); }
        return n;
    }

    Node* returnStmt() {
        int line = next().line;
        Node* n = node(NK::Return, line);
        if (!isOp(";") && !isOp("}") && !at(TT::End)) {
            n->list.push_back(expr());
            while (accept(",")) n->list.push_back(expr());
            // More than 255 values are reported, but the list stays as it is and parsing goes on.
            if (n->list.size() > 255) error(line, "XCE1022");
        }
        terminator();
        return n;
    }

    // --- functions and classes ---------------------------------------------
    Node* funLiteral(FK kind, const std::string& name, int line) {
        FunDef* f = newFun(kind, name, line);
        // The state of the new function replaces cur_ until its body is parsed. If an error is
        // thrown in between, cur_ is left pointing to a dead object, which is why parseFile()
        // resets it.
        FnState fs{f, cur_, {}, {}, cur_->depth + 1};
        FnState* saved = cur_;
        cur_ = &fs;
        pushScope();
        if (accept("(")) {
            bool named = false;
            while (!isOp(")")) {
                if (accept("...")) {
                    if (tk().t != TT::Ident) fatal(tk().line, "XCE1004");
                    std::string n = next().s;
                    Node* tv = defineName(sym(n), line);
                    // The rest parameter has to be the last: the loop stops here and ")" must
                    // follow. It is kept apart from params, with a slot of its own.
                    f->varargs = true;
                    f->varargSlot = tv->var->slot;
                    break;
                }
                Param pm;
                if (tk().t == TT::IVar) {
                    ClassDef* cd = innermostClass();
                    std::string n = next().s;
                    uint32_t s = sym(n);
                    int idx = -1;
                    if (cd) for (size_t i = 0; i < cd->ivars.size(); ++i) if (cd->ivars[i] == s) idx = int(i);
                    if (idx < 0) error(line, "XCE1023", {{"name", n}});
                    pm.ivar = idx;
                    // A parameter written _x sets an instance variable. It is recorded under the
                    // symbol x, while its local gets the name \x02_x, which ordinary identifiers
                    // cannot spell, so the body still reads _x as the instance variable.
                    pm.sym = sym(n.substr(1));
                    Node* tv = defineName(sym("\x02" + n), line);
                    pm.slot = tv->var->slot;
                } else if (tk().t == TT::Ident) {
                    std::string n = next().s;
                    pm.sym = sym(n);
                    Node* tv = defineName(pm.sym, line);
                    pm.slot = tv->var->slot;
                } else {
                    fatal(tk().line, "XCE1004");
                }
                if (accept(":")) {
                    // Parsed inside the new function after the parameter has been defined, so a
                    // default can use the parameters to its left.
                    pm.def = expr();
                    pm.hasDefault = true;
                    named = true;
                } else if (named) {
                    // a positional parameter after a named one
                }
                f->params.push_back(pm);
                if (!accept(",")) break;
            }
            expect(")");
        }
        if (isOp("{")) {
            // No new scope is opened for the body, so it shares the one of the parameters, and
            // defining a parameter's name again is reported as a duplicate.
            Node* b = node(NK::Block, tk().line);
            next();
            while (!isOp("}")) {
                if (at(TT::End)) expected("}");
                if (cannotStart()) syntax();
                b->list.push_back(statement());
            }
            next();
            f->body = b;
        } else {
            Node* r = node(NK::Return, tk().line);
            r->list.push_back(expr());
            // An expression body takes any commas that follow as further return values: f(fun(x)
            // x, 1) passes one function returning two values. A lambda reads just one expression
            // there.
            while (isOp(",") ) { next(); r->list.push_back(expr()); }
            f->body = r;
        }
        // Has to wait until the body is parsed, because captured is set by resolveUp() when a
        // nested function mentions the variable.
        for (auto& pm : f->params) {
            for (VarInfo* v : f->vars) if (v->slot == pm.slot) pm.captured = v->captured;
            f->anyParamCaptured |= pm.captured;
            f->hasIvarParam |= pm.ivar >= 0;
        }
        for (VarInfo* v : f->vars) if (v->slot == f->varargSlot) f->varargCaptured = v->captured;
        f->simpleCall = kind != FK::Lambda && !f->varargs && !f->hasIvarParam && !f->anyParamCaptured;
        // A simple call also needs parameter i in slot i. In fun(a: f() catch(e) 0, b) the
        // variable e takes slot 1 between a in 0 and b in 2, so simpleCall becomes false.
        for (size_t i = 0; i < f->params.size(); ++i) if (f->params[i].slot != int(i)) f->simpleCall = false;
        f->simpleArity = f->simpleCall ? int(f->params.size()) : -1;
        popScope();
        cur_ = saved;
        Node* n = node(NK::FunLit, line);
        n->fn = f;
        return n;
    }

    // Parses |a, b| body. Parameters are plain names, with no defaults, rest parameter or instance
    // variables, and the lambda is a function level of its own, so outer locals are reached as
    // upvalues.
    Node* lambdaLiteral(int line) {
        FunDef* f = newFun(FK::Lambda, "", line);
        FnState fs{f, cur_, {}, {}, cur_->depth + 1};
        FnState* saved = cur_;
        cur_ = &fs;
        pushScope();
        if (accept("||")) {
        } else {
            expect("|");
            while (!isOp("|")) {
                if (tk().t != TT::Ident) fatal(tk().line, "XCE1004");
                Param pm;
                pm.sym = sym(next().s);
                pm.slot = defineName(pm.sym, line)->var->slot;
                f->params.push_back(pm);
                if (!accept(",")) break;
            }
            expect("|");
        }
        if (isOp("{")) {
            Node* b = node(NK::Block, tk().line);
            next();
            while (!isOp("}")) {
                if (at(TT::End)) expected("}");
                if (cannotStart()) syntax();   // statement() would stop without consuming
                b->list.push_back(statement());
            }
            next();
            f->body = b;
        } else {
            Node* r = node(NK::Return, tk().line);
            // One expression only, so in f(|x| x, 1) the comma separates arguments.
            r->list.push_back(expr());
            f->body = r;
        }
        for (auto& pm : f->params) {
            for (VarInfo* v : f->vars) if (v->slot == pm.slot) pm.captured = v->captured;
            f->anyParamCaptured |= pm.captured;
        }
        popScope();
        cur_ = saved;
        Node* n = node(NK::FunLit, line);
        n->fn = f;
        return n;
    }

    Node* classLiteral(bool single, const std::string& name, int line) {
        code_->classes.push_back(std::make_unique<ClassDef>());
        ClassDef* cd = code_->classes.back().get();
        cd->name = name;
        cd->singleton = single;
        cd->line = line;
        if (accept("(")) {
            while (!isOp(")")) {
                // Base classes are parsed before the class scope is opened, so names in them
                // cannot resolve to members of the class being defined.
                cd->bases.push_back(expr());
                if (!accept(",")) break;
            }
            expect(")");
        }
        if (!isOp("{")) expected("{");
        std::vector<uint32_t> members;
        // Expects p_ on "{", which is why the brace is checked above and consumed only afterwards.
        prescanClass(p_, cd, members);
        next();
        pushScope();
        // Marks the scope so that resolveName() turns the collected names into ClassMember nodes
        // and innermostClass() finds cd.
        cur_->scopes.back().isClass = true;
        cur_->scopes.back().cls = cd;
        cur_->scopes.back().classMembers = members;
        std::vector<uint32_t> seen;
        while (!accept("}")) {
            if (at(TT::End)) expected("}");
            int mline = tk().line;
            Vis vis = VisPublic;
            bool marked = false;
            if (isOp("+") || isKw("public")) { next(); marked = true; }
            else if (isOp("#") || isKw("protected")) { next(); vis = VisProtected; marked = true; }
            else if (isOp("-") || isKw("private")) { next(); vis = VisPrivate; marked = true; }
            if (tk().t == TT::IVar) {
                uint32_t s = sym(next().s);
                size_t idx = 0;
                for (; idx < cd->ivars.size(); ++idx) if (cd->ivars[idx] == s) break;
                if (idx == cd->ivars.size()) {
                    // Declared where the pre-scan did not look for one.
                    cd->ivars.push_back(s);
                    cd->ivarVis.push_back(VisPublic);
                    cd->ivarInit.push_back(nullptr);
                    cd->accessor.push_back(false);
                }
                cd->ivarVis[idx] = vis;
                // accessor is true only when a visibility mark was written: "+ _x" sets it and a
                // bare "_x" does not, although both end up public.
                cd->accessor[idx] = marked;
                if (accept(":")) {
                    // initializer: a method evaluated per instance
                    FunDef* f = newFun(FK::Method, "", mline);
                    // The initializer becomes the body of a parameterless method, so temporaries
                    // inside it get slots of that method and outer locals are reached as upvalues.
                    FnState fs{f, cur_, {}, {}, cur_->depth + 1};
                    FnState* saved = cur_;
                    cur_ = &fs;
                    pushScope();
                    Node* r = node(NK::Return, mline);
                    r->list.push_back(expr());
                    f->body = r;
                    popScope();
                    cur_ = saved;
                    Node* fl = node(NK::FunLit, mline);
                    fl->fn = f;
                    cd->ivarInit[idx] = fl;
                }
                terminator();
                continue;
            }
            ClassMemberDef md;
            md.vis = vis;
            std::string mname;
            if (isKw("fun") || isKw("method") || isKw("fiber")) {
                FK fk = tk().s == "fun" ? FK::Fun : tk().s == "method" ? FK::Method : FK::Fiber;
                next();
                if (tk().t != TT::Ident) expected("identifier");
                mname = next().s;
                md.sym = sym(mname);
                if (accept("#")) md.keyExpr = keyExpr();
                md.value = funLiteral(fk, mname, mline);
            } else if (isKw("class") || isKw("singleton")) {
                bool s2 = tk().s == "singleton";
                next();
                mname = next().s;
                md.sym = sym(mname);
                md.value = classLiteral(s2, mname, mline);
            } else if (tk().t == TT::Ident) {
                mname = next().s;
                md.sym = sym(mname);
                if (accept("#")) md.keyExpr = keyExpr();
                if (accept(":")) {
                    md.value = expr();
                    terminator();
                } else if (isOp("(") || isOp("{")) {
                    // The short form name(...) { } defines a method in a class, but a fun in a
                    // singleton.
                    md.value = funLiteral(single ? FK::Fun : FK::Method, mname, mline);
                } else {
                    syntax();
                }
            } else {
                syntax();
            }
            // Members with a secondary key are left out of the duplicate check, so one name can
            // occur several times with different keys. Without a key, a repeated name is reported
            // and parsing goes on.
            if (!md.keyExpr) {
                for (auto s : seen) if (s == md.sym) error(mline, "XCE1026", {{"name", mname}});
                seen.push_back(md.sym);
            }
            cd->members.push_back(md);
        }
        popScope();
        Node* n = node(NK::ClassLit, line);
        n->cls = cd;
        return n;
    }

    // --- expressions ---------------------------------------------------------
    // Binding strength: higher binds tighter.
    static constexpr int PCatch = 1, PCond = 2, POrOr = 3, PAndAnd = 4, PBor = 5, PBxor = 6, PBand = 7, PCmp = 8,
                         PShift = 9, PAdd = 10, PMul = 11, PPrefix = 12, PPost = 13, PMember = 14;

    // Returns the precedence of t as a binary operator, or -1 if it is none. kind tells binary()
    // which node to build: 0 plain with op set, 1 &&, 2 ||, 3 catch, 4 is, 5 in, 6 ?:, 7 !is, 8
    // !in. op is left untouched for kinds other than 0.
    int binPrec(const Tok& t, BinOp& op, int& kind) const {
        kind = 0;
        if (t.t == TT::Kw) {
            if (t.s == "catch") { kind = 3; return PCatch; }
            if (t.s == "is") { kind = 4; return PCmp; }
            if (t.s == "in") { kind = 5; return PCmp; }
            return -1;
        }
        if (t.t != TT::Op) return -1;
        const std::string& s = t.s;
        struct E { const char* s; BinOp op; int p; };
        static const E table[] = {
            {"+", OpAdd, PAdd}, {"-", OpSub, PAdd}, {"~", OpCat, PAdd}, {"*", OpMul, PMul}, {"/", OpDiv, PMul},
            {"%", OpMod, PMul}, {"&", OpAnd, PBand}, {"|", OpOr, PBor}, {"^", OpXor, PBxor}, {"<<", OpShl, PShift},
            {">>", OpShr, PShift}, {">>>", OpUshr, PShift}, {"==", OpEq, PCmp}, {"!=", OpNe, PCmp}, {"<", OpLt, PCmp},
            {">", OpGt, PCmp}, {"<=", OpLe, PCmp}, {">=", OpGe, PCmp}, {"===", OpId, PCmp}, {"!==", OpNid, PCmp}};
        for (auto& e : table) if (s == e.s) { op = e.op; return e.p; }
        if (s == "&&") { kind = 1; return PAndAnd; }
        if (s == "||") { kind = 2; return POrOr; }
        if (s == "?") { kind = 6; return PCond; }
        if (s == "!is") { kind = 7; return PCmp; }
        if (s == "!in") { kind = 8; return PCmp; }
        return -1;
    }

    // Reports spacing that contradicts precedence, for an operand standing between the operators X
    // and T. W is larger than any difference between two precedences, so spacing outweighs them in
    // the second comparison. For a+b * c, 10 < 11 holds but 10 < 11 - 17 does not, which is an
    // error; for a + b*c both 10 < 11 and 10 - 17 < 11 hold.
    void checkWs(const Tok* X, int px, const Tok& T, int pt) {
        if (!X) return;
        const int W = 17;
        int sx = X->wsAfter ? 1 : 0, st = T.wsBefore ? 1 : 0;
        if ((px < pt) != (px - W * sx < pt - W * st)) error(T.line, "XCE1028");
    }

    Node* expr() {
        // Bound the nesting so hostile input cannot exhaust the C++ stack.
        if (++nest_ > 300) fatal(tk().line, "XCE1001");
        Node* r = binary(0, nullptr, 0);
        --nest_;
        return r;
    }

    // flag marks comparison nodes, but other node kinds use it for other things, hence the test of
    // k.
    static bool isCompare(Node* n) { return n->flag && (n->k == NK::Binary || n->k == NK::Is || n->k == NK::In); }

    // Precedence climbing: takes operators of at least minPrec and hands each right side to a
    // deeper call. X is the operator to the left of the first operand and px its precedence, or
    // nullptr; both serve only the spacing check.
    Node* binary(int minPrec, const Tok* X, int px) {
        const Tok* prefixTok = nullptr;
        Node* left = unary(X, px, &prefixTok);
        // A left-deep chain is evaluated recursively: bound its length.
        for (int chain = 0;; ++chain) {
            if (chain > 4000) fatal(tk().line, "XCE1027");
            const Tok& T = tk();
            BinOp op = OpAdd;
            int kind = 0;
            int pt = binPrec(T, op, kind);
            if (pt < 0) break;
            checkWs(X, px, T, pt);
            // A prefix operator has to agree with the spacing as well: in "- a*b" the minus binds
            // tighter than the "*" but is written looser, which gives XCE1028.
            if (prefixTok) checkWs(prefixTok, PPrefix, T, pt);
            if (pt < minPrec) break;
            prefixTok = nullptr;
            // Points into the token vector and so stays good after next(); the right operand
            // receives it as its left neighbour.
            const Tok* Tp = &t_[p_];
            int line = T.line;
            next();
            if (kind == 6) {   // ?:
                Node* n = node(NK::Cond, line);
                n->a = left;
                // Both arms accept another ?: at the same level, so a ? b : c ? d : e groups as a
                // ? b : (c ? d : e).
                n->b = binary(PCond, Tp, pt);
                expect(":");
                n->c = binary(PCond, Tp, pt);
                left = n;
                continue;
            }
            if (kind == 3) {   // e catch(v) alt
                Node* n = node(NK::CatchExpr, line);
                n->a = left;
                expect("(");
                // The variable is visible in the alternative only; the guarded expression was
                // parsed before it existed. Since the alternative needs a precedence above PCatch,
                // a chain of catches groups to the left.
                pushScope();
                n->d = defineName(sym(next().s), line);
                expect(")");
                n->b = binary(PCatch + 1, Tp, pt);
                popScope();
                left = n;
                continue;
            }
            if (kind == 1 || kind == 2) checkBareAnd(left);
            // Asking for one level more on the right makes operators of equal precedence group to
            // the left: a - b - c is (a - b) - c.
            Node* right = binary(pt + 1, Tp, pt);
            Node* n;
            if (kind == 1) { n = node(NK::And, line); }
            else if (kind == 2) { n = node(NK::Or, line); }
            else if (kind == 4 || kind == 7) { n = node(NK::Is, line); n->flag2 = kind == 7; }
            else if (kind == 5 || kind == 8) { n = node(NK::In, line); n->flag2 = kind == 8; }
            else { n = node(NK::Binary, line); n->op = op; }
            if (pt == PCmp) {
                // Comparisons do not chain: in a < b < c the left operand is itself a comparison,
                // and XCE1025 is recorded.
                if (isCompare(left) || isCompare(right)) error(line, "XCE1025");
                n->flag = true;
            }
            n->a = left;
            n->b = right;
            left = n;
        }
        return left;
    }

    Node* unary(const Tok* X, int px, const Tok** prefixOut) {
        const Tok& T = tk();
        if (T.t == TT::Op && (T.s == "+" || T.s == "-" || T.s == "~" || T.s == "!")) {
            int line = T.line;
            const Tok* Tp = &t_[p_];
            next();
            *prefixOut = Tp;
            const Tok* inner = nullptr;
            // Counted here because a run of prefix operators such as !!!!x recurses without
            // passing through expr().
            if (++nest_ > 300) fatal(line, "XCE1001");
            Node* operand = unary(Tp, PPrefix, &inner);
            --nest_;
            Node* n;
            if (Tp->s == "!") { n = node(NK::Not, line); }
            else { n = node(NK::Unary, line); n->op = Tp->s == "+" ? UPos : Tp->s == "-" ? UNeg : UCom; }
            n->a = operand;
            return n;
        }
        if (T.t == TT::Kw && T.s == "once") {
            int line = T.line;
            bool spaced = T.wsAfter;
            next();
            Node* n = node(NK::Once, line);
            // The blank decides the extent: once (x) + 1 covers the whole sum, while once(x) + 1
            // covers only x, with the addition outside.
            n->a = spaced ? expr() : postfixExpr(nullptr);
            // The index is taken after the operand has been parsed, so a once nested inside gets
            // the lower one. Taking it earlier without pushing at once would give both the same
            // entry.
            n->i = int32_t(code_->caches.size());
            code_->caches.push_back(Value::undefined());
            return n;
        }
        (void)X; (void)px;
        return postfixExpr(X, px);
    }

    // Arguments of a call after '(' was consumed.
    void callArgs(Node* call) {
        // Positional arguments and spreads go to list in source order, named ones to list2. A
        // positional argument after a named one is fatal. Since the loop tests for ")" again after
        // each comma, a trailing comma is accepted.
        bool named = false;
        while (!isOp(")")) {
            if (accept("...")) {
                Node* s = node(NK::Spread, tk().line);
                s->a = expr();
                call->list.push_back(s);
            } else if ((tk().t == TT::Ident || tk().t == TT::Kw) && isOp(":", 1)) {
                Node* nm = node(NK::Named, tk().line);
                nm->i = int32_t(sym(next().s));
                next();
                nm->a = expr();
                call->list2.push_back(nm);
                named = true;
            } else {
                if (named) fatal(tk().line, "XCE1005");
                call->list.push_back(expr());
            }
            if (!accept(",")) break;
        }
        expect(")");
    }

    // Parses a primary and then any chain of member accesses, calls, indexes and ranges, each step
    // wrapping e in a new node. X and px describe the operator to the left, so that "a+b .c" is
    // reported for its misleading blank.
    Node* postfixExpr(const Tok* X, int px = 0) {
        Node* e = primary();
        for (int chain = 0;; ++chain) {
            if (chain > 4000) fatal(tk().line, "XCE1027");
            const Tok& T = tk();
            if (T.t != TT::Op) break;
            const std::string& s = T.s;
            int line = T.line;
            // After a function or class literal that ends in "}" only a member access continues
            // the expression. A "(" or "[" there is left for what follows, so a literal is not
            // called or indexed by accident.
            bool braceEnd = endsWithBrace() && (e->k == NK::FunLit || e->k == NK::ClassLit);
            if (braceEnd && s != "." && s != ".?") break;
            if (s == "." || s == ".?") {
                checkWs(X, px, T, PMember);
                next();
                Node* n = node(NK::Send, line);
                n->a = e;
                n->flag = s == ".?";
                if (accept("(")) { n->b = expr(); expect(")"); }
                else { n->i = int32_t(sym(memberName())); }
                if (accept("#")) n->c = keyExpr();
                if (isOp("(") ) {
                    next();
                    // Tells a.b() from a.b; checkAssignable() depends on the difference.
                    n->flag2 = true;
                    callArgs(n);
                }
                e = n;
                continue;
            }
            if (s == "::" || s == "::?") {
                checkWs(X, px, T, PMember);
                next();
                Node* n = node(NK::Fetch, line);
                n->a = e;
                n->flag = s == "::?";
                if (accept("(")) { n->b = expr(); expect(")"); }
                else { n->i = int32_t(sym(memberName())); }
                if (accept("#")) n->c = keyExpr();
                e = n;
                continue;
            }
            if (s == "(") {
                checkWs(X, px, T, PPost);
                next();
                Node* n = node(NK::Call, line);
                n->a = e;
                callArgs(n);
                e = n;
                continue;
            }
            if (s == "[") {
                checkWs(X, px, T, PPost);
                next();
                // Empty brackets after an operand are conversions, e[] to an array and e[:] to a
                // map, so both are tested before an index expression is parsed.
                if (accept("]")) { Node* n = node(NK::ToArray, line); n->a = e; e = n; continue; }
                if (isOp(":") && isOp("]", 1)) { next(); next(); Node* n = node(NK::ToMap, line); n->a = e; e = n; continue; }
                Node* n = node(NK::Index, line);
                n->a = e;
                n->b = expr();
                expect("]");
                e = n;
                continue;
            }
            if (s == ".." || s == "..<" || s == "<.." || s == "<..<") {
                checkWs(X, px, T, PPost);
                const Tok* Tp = &t_[p_];
                next();
                Node* n = node(NK::Range, line);
                n->a = e;
                // Bit 0 is set when the operator has "<" at its right end and bit 1 when it has
                // one at its left end: "..<" gives 1, "<.." gives 2 and "<..<" gives 3.
                n->op = s == ".." ? 0 : s == "..<" ? 1 : s == "<.." ? 2 : 3;
                const Tok* dummy = nullptr;
                // The right end is a single operand with an optional prefix: 0..-1 works, but
                // 0..n+1 groups as (0..n)+1, so a computed end needs parentheses.
                n->b = unary(Tp, PPost, &dummy);
                e = n;
                continue;
            }
            break;
        }
        return e;
    }

    // The secondary key after '#': a term with member access, no call.
    Node* keyExpr() {
        // Calls are left out on purpose of the grammar: in name#key(args) the parenthesis must
        // remain for the method's parameters or the call's arguments.
        Node* e = primary();
        while (isOp("::") || isOp(".")) {
            bool fetch = isOp("::");
            int line = next().line;
            Node* n = node(fetch ? NK::Fetch : NK::Send, line);
            n->a = e;
            n->i = int32_t(sym(memberName()));
            e = n;
        }
        return e;
    }

    // Keywords are accepted after "." and "::", so a member may be called class or in.
    std::string memberName() {
        const Tok& t = tk();
        if (t.t == TT::Ident || t.t == TT::Kw) return next().s;
        expected("identifier");
    }

    Node* primary() {
        const Tok& t = tk();
        int line = t.line;
        switch (t.t) {
        case TT::Int: { next(); Node* n = node(NK::Lit, line); n->v = Value::integer(t.iv); return n; }
        case TT::Float: { next(); Node* n = node(NK::Lit, line); n->v = Value::floating(t.fv); return n; }
        case TT::String: {
            bool text = t.iv == 1;
            std::string s = next().s;
            Node* n = node(NK::Lit, line);
            n->v = constStr(s);
            if (!text) return n;
            Node* call = node(NK::Call, line);
            // The Global node is made directly instead of through resolveName(), so a local
            // variable named text does not change what a %t literal calls.
            Node* fn = node(NK::Global, line);
            fn->i = int32_t(sym("text"));
            call->a = fn;
            call->list.push_back(n);
            return call;
        }
        case TT::Ident: { uint32_t s = sym(next().s); return resolveName(s, line); }
        case TT::IVar: {
            std::string nm = next().s;
            ClassDef* cd = innermostClass();
            uint32_t s = sym(nm);
            int idx = -1;
            if (cd) for (size_t i = 0; i < cd->ivars.size(); ++i) if (cd->ivars[i] == s) idx = int(i);
            // The error is recorded and an empty literal takes the place of the variable, so the
            // rest of the source is still checked.
            if (idx < 0) { error(line, "XCE1023", {{"name", nm}}); Node* n = node(NK::Lit, line); return n; }
            Node* n = node(NK::Ivar, line);
            n->i = idx;
            n->cls = cd;
            return n;
        }
        case TT::Kw: {
            const std::string& k = t.s;
            if (k == "null") { next(); Node* n = node(NK::Lit, line); n->v = Value::null(); return n; }
            // A Lit node whose value is not set stands for undefined; the empty parentheses "()"
            // below use the same form.
            if (k == "undefined") { next(); return node(NK::Lit, line); }
            if (k == "true" || k == "false") { next(); Node* n = node(NK::Lit, line); n->v = Value::boolean(k == "true"); return n; }
            if (k == "this") { next(); return node(NK::This, line); }
            if (k == "callee") { next(); return node(NK::Callee, line); }
            if (k == "fun") { next(); return funLiteral(FK::Fun, "", line); }
            if (k == "method") { next(); return funLiteral(FK::Method, "", line); }
            if (k == "fiber") { next(); return funLiteral(FK::Fiber, "", line); }
            if (k == "class") { next(); return classLiteral(false, "", line); }
            if (k == "singleton") { next(); return classLiteral(true, "", line); }
            if (k == "dofun") {
                next();
                // dofun { ... } is a function literal wrapped at once in a Call without arguments.
                // The result is a Call node, so the brace rule in postfixExpr() does not apply to
                // it.
                Node* f = funLiteral(FK::Fun, "", line);
                Node* n = node(NK::Call, line);
                n->a = f;
                return n;
            }
            if (k == "yield") {
                next();
                Node* n = node(NK::Yield, line);
                // A yield followed directly by ";" or ")" has no values; otherwise it takes all
                // expressions separated by commas.
                if (!isOp(";") && !isOp(")")) { n->list.push_back(expr()); while (accept(",")) n->list.push_back(expr()); }
                return n;
            }
            expected("expression");
        }
        case TT::Op: {
            const std::string& s = t.s;
            if (s == "(") {
                next();
                if (accept(")")) return node(NK::Lit, line);
                Node* e = expr();
                if (isOp(",")) {
                    Node* n = node(NK::ValuesLit, line);
                    n->list.push_back(e);
                    // A comma makes a list of values even with one element: (a,) is a ValuesLit,
                    // while (a) is just a.
                    while (accept(",")) { if (isOp(")")) break; n->list.push_back(expr()); }
                    expect(")");
                    return n;
                }
                expect(")");
                if (e->k == NK::Binary && e->op == OpAnd) e->flag2 = true;   // parenthesised &
                return e;
            }
            if (s == "[") {
                next();
                if (accept("]")) return node(NK::ArrayLit, line);
                if (isOp(":") && isOp("]", 1)) { next(); next(); return node(NK::MapLit, line); }
                Node* first = expr();
                // The colon after the first expression decides between map and array. From then on
                // each entry needs its own colon, and both forms allow a trailing comma.
                if (accept(":")) {
                    Node* n = node(NK::MapLit, line);
                    n->list.push_back(first);
                    n->list2.push_back(expr());
                    while (accept(",")) {
                        if (isOp("]")) break;
                        n->list.push_back(expr());
                        expect(":");
                        n->list2.push_back(expr());
                    }
                    expect("]");
                    return n;
                }
                Node* n = node(NK::ArrayLit, line);
                n->list.push_back(first);
                while (accept(",")) { if (isOp("]")) break; n->list.push_back(expr()); }
                expect("]");
                return n;
            }
            // A bar reaches this point only where an operand is expected, so it opens a lambda's
            // parameters; between operands binary() has already taken it as an operator.
            if (s == "|" || s == "||") return lambdaLiteral(line);
            expected("expression");
        }
        case TT::End: expected("expression");
        }
        syntax();
    }
};

}  // namespace

// Compile source text into `code`. Returns the error entries (empty on
// success) formatted "source:line:MESSAGE".
std::vector<std::string> compileSource(VM& vm, Code* code, const std::string& src) {
    // Declared before the lexer and the parser, since both keep a reference to it.
    std::vector<CompileErr> errs;
    std::vector<Tok> toks;
    try {
        Lexer lx(src, vm.sjis, errs);
        toks = lx.run();
    } catch (SyntaxStop&) {
    }
    // The parser runs only on a complete token list, which guarantees the End token its lookahead
    // needs. After a lexical error code->top is not assigned here. After parse errors it is
    // assigned, so callers have to go by the returned list.
    if (errs.empty()) {
        Parser ps(vm, code, std::move(toks), errs, src);
        code->top = ps.parseFile();
    }
    std::vector<std::string> out;
    for (auto& e : errs) {
        // At most ten messages are returned, in the order in which the errors were recorded.
        if (out.size() >= 10) break;
        std::vector<std::pair<std::string, Value>> ps;
        for (auto& [k, v] : e.params) ps.emplace_back(k, vm.newString(v));
        out.push_back(code->file + ":" + std::to_string(e.line) + ":" + vm.formatMessage(e.key, ps));
    }
    return out;
}

}  // namespace xtal::detail
