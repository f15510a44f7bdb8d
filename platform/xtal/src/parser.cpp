// parser.cpp - the parser of Xtal source. Produces the syntax tree of a
// Code object in one pass over the token list (lexer.h); names are resolved
// while parsing (locals, captured variables, class members, top-level
// slots), after a pre-scan that collects the names the file's top level and
// each class body define (both are visible before their definition).
#include "lexer.h"
#include "vm.h"

#include <cstring>
#include <unordered_map>

namespace xtal::detail {

namespace {

// One lexical scope of the function being parsed. The innermost one is the back of
// FnState::scopes, and a scope exists only while its source is being parsed; what survives it is
// the VarInfo, owned by the FunDef. The file scope keeps its names in fileVars and a class scope
// in classMembers; other scopes use vars.
struct Scope {
    std::vector<std::pair<uint32_t, VarInfo*>> vars;
    // The file scope's names, which may be very many: looked up by name.
    std::unordered_map<uint32_t, VarInfo*> fileVars;
    bool isClass = false;
    bool isFile = false;
    ClassDef* cls = nullptr;
    std::vector<uint32_t> classMembers;

    VarInfo* find(uint32_t s) const {
        if (isFile) {
            auto it = fileVars.find(s);
            return it == fileVars.end() ? nullptr : it->second;
        }
        // The search runs from the newest entry back, which suits the short lists of ordinary
        // scopes. It returns null for a name this scope lacks, and the caller then decides whether
        // to look further out.
        for (auto it = vars.rbegin(); it != vars.rend(); ++it)
            if (it->first == s) return it->second;
        return nullptr;
    }
    void add(uint32_t s, VarInfo* v) {
        if (isFile) fileVars.emplace(s, v);
        else vars.emplace_back(s, v);
    }
};

// What the parser tracks for one function while its body is open. These records live on the C++
// stack of the method parsing the function and are chained through parent, so cur_ must be set
// back before that method returns. Depth is 0 for the file's top level and grows by one per nested
// function. Since labels start empty in each, break and continue cannot reach a loop outside their
// function.
struct FnState {
    FunDef* def;
    FnState* parent;
    std::vector<Scope> scopes;
    std::vector<std::string_view> labels;   // loop labels ("" = unlabelled loop)
    int depth;
};

// A recursive descent parser for one token list. Statements come from statementInner(), infix
// operators from binary() by precedence climbing, and operands from postfixExpr() and primary().
// Errors recorded with error() let the parse go on, so several can be reported at once; fatal(),
// syntax() and expected() record one and throw SyntaxStop, which parseFile() catches. The object
// serves a single parseFile() call.
class Parser {
public:
    Parser(VM& vm, Code* code, TokenList toks, std::vector<CompileErr>& errs, const std::string& src)
        : vm_(vm), code_(code), t_(std::move(toks)), errs_(errs), src_(src) {}

    // Returns the top-level function even after a syntax error, with whatever statements were
    // complete by then. Success therefore has to be judged by the error list and not by the
    // result.
    FunDef* parseFile() {
        FunDef* top = newFun(FunKind::Fun, "toplevel", 1);
        top->isTop = true;
        FnState fs{top, nullptr, {}, {}, 0};
        cur_ = &fs;
        pushScope();
        cur_->scopes.back().isFile = true;
        // This must run before the first statement is parsed: it gives top-level names their
        // slots, so a function body can refer to a name that is defined further down the file.
        prescanTop();
        Node* blk = node(NodeKind::Block, 1);
        try {
            while (!at(TokenKind::End)) {
                if (accept(";")) continue;   // an empty statement makes no node
                Node* s = statement();
                if (s->k == NodeKind::Stop) {
                    // The language ends the file here without an error; the
                    // host is told (compileWarning).
                    code_->ignoredFromLine = s->line;
                    break;
                }
                blk->list.push_back(s);
            }
            if (at(TokenKind::End) && tk().atNul) {
                code_->ignoredFromLine = tk().line;
                code_->ignoredAtNul = true;
            }
        } catch (SyntaxStop&) {
            // The exception may have come from deep inside nested functions whose FnState records
            // were on the unwound stack, leaving cur_ dangling. Cutting the scopes back to the
            // file scope makes the popScope() below balance the first pushScope().
            cur_ = &fs;   // a nested function's state is gone
            cur_->scopes.resize(1);
        }
        popScope();
        top->body = blk;
        return top;
    }

private:
    VM& vm_;
    Code* code_;
    TokenList t_;
    size_t p_ = 0;
    std::vector<CompileErr>& errs_;
    const std::string& src_;
    FnState* cur_ = nullptr;
    int nest_ = 0;

    // --- helpers
    const Tok& tk(size_t o = 0) const { return t_[std::min(p_ + o, t_.size() - 1)]; }
    bool at(TokenKind t) const { return tk().t == t; }
    bool isOp(const char* s, size_t o = 0) const { return tk(o).t == TokenKind::Op && tk(o).s == s; }
    bool isKw(const char* s, size_t o = 0) const { return tk(o).t == TokenKind::Kw && tk(o).s == s; }
    // Stops advancing at the last token, so calling it at the end keeps returning the End token
    // instead of running off the list. Loops that wait for a closing bracket must therefore notice
    // End or fail on it themselves. The returned reference stays valid because t_ is not modified
    // once the parser is built.
    const Tok& next() { const Tok& r = t_[p_]; if (p_ + 1 < t_.size()) ++p_; return r; }
    bool accept(const char* op) { if (isOp(op)) { next(); return true; } return false; }
    [[noreturn]] void syntax(int line = 0) {
        const Tok& t = tk();
        errs_.push_back({line ? line : t.line, "XCE1001", {}});
        throw SyntaxStop{};
    }
    [[noreturn]] void expected(const char* what) {
        const Tok& t = tk();
        // The message quotes the offending token's own text, except for the end of input, keywords
        // and numbers, which are named by a placeholder.
        std::string ch = t.t == TokenKind::End ? "<end of stream>" : t.t == TokenKind::Kw ? "<keyword>" :
                         (t.t == TokenKind::Int || t.t == TokenKind::Float) ? "<number>" : std::string(t.s);
        errs_.push_back({t.line, "XCE1002", {{"required", what}, {"char", ch}}});
        throw SyntaxStop{};
    }
    void expect(const char* op) { if (!accept(op)) expected(op); }
    // Records the error and returns, so callers must still hand back a usable node. The pairs in
    // ps become the named parameters of the message when compileSource() formats it.
    void error(int line, const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line, key, std::move(ps)});
    }
    [[noreturn]] void fatal(int line, const std::string& key, std::vector<std::pair<std::string, std::string>> ps = {}) {
        errs_.push_back({line, key, std::move(ps)});
        throw SyntaxStop{};
    }

    Node* node(NodeKind k, int line) {
        // Backstop against a parse that makes nodes without consuming
        // tokens: no real source needs more than a few nodes per token.
        if (code_->nodes.size() > 16 * t_.size() + 1024) fatal(line, "XCE1001");
        return code_->nodes.make(k, line);
    }

    // `obj::mem: val` — a member definition on an existing object.
    Node* memberDefine(Node* obj, const std::string& mem, Node* val, int line) {
        Node* md = node(NodeKind::MemberDef, line);
        md->a = obj;
        md->i = int32_t(sym(mem));
        md->b = val;
        return md;
    }
    // `name: val` — one definition of a name in the current scope.
    Node* defineOne(const std::string& name, Node* val, int line) {
        // The caller has already parsed val when this runs, so in `v: v + 1` the v on the right is
        // an outer one, as with defineNames().
        Node* d = node(NodeKind::Define, line);
        d->list.push_back(defineName(sym(name), line));
        d->list2.push_back(val);
        return d;
    }
    // `target: val` — the target is defined (and resolvable in val) first.
    Node* defineNode(Node* target, Node* val, int line) {
        // Function and class statements come this way, since their body must be able to name the
        // thing being defined, for instance to recurse. The caller makes the target with
        // defineName() before it parses the literal.
        Node* d = node(NodeKind::Define, line);
        d->list.push_back(target);
        d->list2.push_back(val);
        return d;
    }
    // `a, b: exprs` once the values are parsed: the names are defined after
    // them, so a value sees the outer meaning of a name it redefines.
    Node* defineNames(const std::vector<std::string_view>& names, std::vector<Node*> exprs, int line) {
        Node* d = node(NodeKind::Define, line);
        for (auto& n : names) d->list.push_back(defineName(sym(n), line));
        d->list2 = std::move(exprs);
        return d;
    }
    // The names of a definition `a, b, c:` starting at the current token:
    // true (and the names) when such a list and its ':' follow; `last` is
    // the offset of the last name.
    bool definitionAhead(std::vector<std::string_view>& names, size_t& last) const {
        if (tk().t != TokenKind::Ident) return false;
        // Looks ahead without consuming anything. For `a, b: 1` the tokens are a at 0, the comma
        // at 1, b at 2 and the colon at 3, so last becomes 2 and the caller skips last + 2 = 4
        // tokens to reach the value. On a false result names may still have been filled and must
        // be ignored.
        size_t j = 0;
        names.assign(1, tk().s);
        while (isOp(",", j + 1) && tk(j + 2).t == TokenKind::Ident) { j += 2; names.push_back(tk(j).s); }
        last = j;
        return isOp(":", j + 1);
    }
    // Expressions separated by commas.
    std::vector<Node*> exprList() {
        std::vector<Node*> r{expr()};
        while (accept(",")) r.push_back(expr());
        return r;
    }
    // `++target` / `target++` and the like.
    Node* incNode(Node* target, bool inc, int line) {
        checkAssignable(target);
        Node* n = node(NodeKind::Inc, line);
        n->a = target;
        n->flag = inc;
        return n;
    }
    // `lhs = values` once the '=' is consumed.
    Node* assignNode(std::vector<Node*> lhs, int line) {
        for (Node* x : lhs) checkAssignable(x);
        Node* n = node(NodeKind::Assign, line);
        n->list = std::move(lhs);
        n->list2 = exprList();
        n->flag = n->list.size() == 1 && n->list2.size() == 1;   // one target, one value
        return n;
    }
    // `target op= e` or `target++` / `target--`; null when neither follows.
    Node* updateNode(Node* target, int line) {
        // The two tables are read with the same index, so an entry has to be added to both at the
        // same place: index 10 pairs `>>>=` with OpUshr and index 11 pairs `>>=` with OpShr.
        // accept() compares the whole token text, so no operator can match as the prefix of a
        // longer one.
        static const char* cops[] = {"+=", "-=", "~=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>>=", ">>=", nullptr};
        static const BinOp cop[] = {OpAdd, OpSub, OpCat, OpMul, OpDiv, OpMod, OpAnd, OpOr, OpXor, OpShl, OpUshr, OpShr};
        for (int i = 0; cops[i]; ++i)
            if (accept(cops[i])) {
                checkAssignable(target);
                Node* n = node(NodeKind::OpAssign, line);
                n->a = target;
                n->op = cop[i];
                n->b = expr();
                return n;
            }
        // next() consumes the operator inside the argument list, so by the time incNode() runs the
        // parser is already past `target++`.
        if (isOp("++") || isOp("--")) return incNode(target, next().s == "++", line);
        return nullptr;
    }

    FunDef* newFun(FunKind k, std::string name, int line) {
        // The Code object owns the FunDef through a unique_ptr, so the returned pointer stays good
        // when funs grows while nested functions are being parsed.
        code_->funs.push_back(std::make_unique<FunDef>());
        FunDef* f = code_->funs.back().get();
        f->kind = k;
        f->name = std::move(name);
        f->line = line;
        return f;
    }
    uint32_t sym(std::string_view s) { return vm_.intern(s); }
    Value constStr(std::string_view s) {
        Value v = vm_.newString(std::string(s));
        code_->consts.push_back(v);
        return v;
    }

    void pushScope() { cur_->scopes.emplace_back(); }
    void popScope() { cur_->scopes.pop_back(); }

    // Gives the variable the next free slot of the current function. Slots are not reused when a
    // scope closes: two sibling blocks that each define x get two slots. Parameters are defined
    // before the body is parsed and so come first, which finishFunction() checks for its simple
    // calls.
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
        Scope& sc = cur_->scopes.back();
        // Only the innermost scope is searched, so a nested block may shadow an outer name, while
        // a second definition in the same scope is an error. The existing variable's node is still
        // returned, which lets the parse carry on to later errors.
        if (VarInfo* v = sc.find(s)) { error(line, "XCE1026", {{"name", vm_.symName(s)}}); return targetFor(v, line); }
        // A file-level name lives in a slot of the Code object and not in a local slot. The
        // pre-scan fills slotIndex but not fileVars, so the first real definition is not mistaken
        // for a duplicate and a second one is.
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
            cur_->def->ownedVars.push_back(std::move(vi));
            sc.add(s, r);
            return targetFor(r, line);
        }
        VarInfo* v = newVar(s);
        sc.add(s, v);
        return targetFor(v, line);
    }
    Node* targetFor(VarInfo* v, int line) {
        // A Slot node carries its index in i and the variable besides, since the loop methods read
        // var->used. A Local node has only the variable, whose slot is found through it.
        if (v->isCodeSlot) { Node* n = node(NodeKind::Slot, line); n->i = v->slot; n->var = v; return n; }
        Node* n = node(NodeKind::Local, line);
        n->var = v;
        return n;
    }

    // An upvalue is described by a pair: with fromLocal, idx is a local slot of the directly
    // enclosing function; without it, idx is an index into that function's own upvals. The same
    // pair is entered once, so repeated uses of a captured variable share one index.
    int addUpval(FnState* fs, bool fromLocal, int idx) {
        auto& u = fs->def->upvals;
        for (size_t i = 0; i < u.size(); ++i)
            if (u[i].first == fromLocal && u[i].second == idx) return int(i);
        u.emplace_back(fromLocal, idx);
        return int(u.size() - 1);
    }
    // Index of an upvalue of fs reaching variable v defined in an outer function.
    int resolveUp(FnState* fs, VarInfo* v) {
        // Each function between the use and the definition gets an upvalue of its own. Say v has
        // slot 2 in the function of depth 1 and is used at depth 3: the function at depth 2 gets
        // the pair (true, 2) at index 0, say, and the one at depth 3 gets (false, 0). The variable
        // must belong to a function strictly outside fs, or the walk would run past the last
        // parent.
        if (fs->parent->depth == v->fnDepth) { v->captured = true; return addUpval(fs, true, v->slot); }
        int outer = resolveUp(fs->parent, v);
        return addUpval(fs, false, outer);
    }

    Node* resolveName(uint32_t s, int line) {
        // Scopes are searched from the innermost outwards, through the enclosing functions as
        // well, so a method's local hides a class member of the same name and that member hides a
        // file-level name. A name found nowhere becomes a file slot, the Filelocal node or a
        // Global node, in that order.
        for (FnState* fs = cur_; fs; fs = fs->parent) {
            for (auto sc = fs->scopes.rbegin(); sc != fs->scopes.rend(); ++sc) {
                if (sc->isClass) {
                    for (uint32_t m : sc->classMembers)
                        if (m == s) {
                            Node* n = node(NodeKind::ClassMember, line);
                            n->i = int32_t(s);
                            n->cls = sc->cls;
                            return n;
                        }
                    // A class scope has members and no variables, so find() is not asked and the
                    // search moves on to the scopes around the class.
                    continue;
                }
                if (VarInfo* v = sc->find(s)) {
                    // Besides marking the variable, this is what the loop methods test to decide
                    // whether their first_step variable has to be kept in the node.
                    v->used = true;
                    if (v->isCodeSlot) return targetFor(v, line);
                    if (fs == cur_) return targetFor(v, line);
                    Node* n = node(NodeKind::Upval, line);
                    n->i = resolveUp(cur_, v);
                    n->var = v;
                    return n;
                }
            }
        }
        // Reaches file-level names the pre-scan found but the parser has not come to yet. No
        // VarInfo exists for them at this point, so the node gets the slot index alone.
        auto it = code_->slotIndex.find(s);
        if (it != code_->slotIndex.end()) { Node* n = node(NodeKind::Slot, line); n->i = it->second; return n; }
        if (vm_.symName(s) == "filelocal") return node(NodeKind::Filelocal, line);
        Node* n = node(NodeKind::Global, line);
        n->i = int32_t(s);
        return n;
    }

    // The walk crosses function boundaries, so an instance variable used in a function nested
    // inside a method still belongs to the class around that method. Null means no class encloses
    // the current position.
    ClassDef* innermostClass() {
        for (FnState* fs = cur_; fs; fs = fs->parent)
            for (auto sc = fs->scopes.rbegin(); sc != fs->scopes.rend(); ++sc)
                if (sc->isClass) return sc->cls;
        return nullptr;
    }

    // --- pre-scan of definitions -------------------------------------------
    void addSlot(std::string_view name) {
        uint32_t s = sym(name);
        // A name that already has a slot keeps it, because nodes may have been built with that
        // index.
        if (code_->slotIndex.count(s)) return;
        // The index is the position in slots, slotDefined and slotNames alike, so the three must
        // grow together. A new slot starts undefined, with its defined mark at 0.
        code_->slotIndex[s] = int(code_->slots.size());
        code_->slots.push_back(Value::undefined());
        code_->slotDefined.push_back(0);
        code_->slotNames.push_back(s);
    }
    // Collect names defined at brace depth 0 of the file.
    void prescanTop() {
        // This is a guess at statement boundaries made without parsing: a statement starts at the
        // beginning of the file, after a `;` at depth 0, and after a `}` that returns to depth 0.
        // A name it misses is given its slot by defineName(), but is then visible only from its
        // definition on.
        int depth = 0;
        bool stmtStart = true;
        for (size_t i = 0; i < t_.size() && t_[i].t != TokenKind::End; ++i) {
            const Tok& t = t_[i];
            if (t.t == TokenKind::Op && (t.s == "(" || t.s == "[" || t.s == "{")) { ++depth; stmtStart = false; continue; }
            if (t.t == TokenKind::Op && (t.s == ")" || t.s == "]" || t.s == "}")) {
                --depth;
                // A `)` or `]` back at depth 0 is usually the middle of a statement, as in `f(x) +
                // 1`, so only `}` counts as an end.
                stmtStart = depth == 0 && t.s == "}";
                continue;
            }
            if (depth != 0) continue;
            if (t.t == TokenKind::Op && t.s == ";") { stmtStart = true; continue; }
            if (!stmtStart) continue;
            stmtStart = false;
            if (t.t == TokenKind::Kw && (t.s == "fun" || t.s == "method" || t.s == "fiber" || t.s == "class" || t.s == "singleton")) {
                const Tok& n = t_[i + 1];
                // `fun Foo::bar()` adds a member to an existing Foo and defines no file-level
                // name, hence the look at the token after the name. Both look-aheads stay inside
                // the list as long as it ends with an End token, since the second is made only
                // when the first found a name.
                if (n.t == TokenKind::Ident && !(t_[i + 2].t == TokenKind::Op && t_[i + 2].s == "::")) addSlot(n.s);
                continue;
            }
            if (t.t == TokenKind::Ident) {
                size_t j = i;
                std::vector<std::string_view> names{t.s};
                while (t_[j + 1].t == TokenKind::Op && t_[j + 1].s == "," && t_[j + 2].t == TokenKind::Ident) { j += 2; names.push_back(t_[j].s); }
                if (t_[j + 1].t == TokenKind::Op && t_[j + 1].s == ":") {
                    const Tok& after = t_[j + 2];
                    // `lbl: for` and `lbl: while` name a loop and not a variable, so they get no
                    // slot.
                    if (names.size() == 1 && after.t == TokenKind::Kw && (after.s == "for" || after.s == "while")) continue;
                    for (auto& n : names) addSlot(n);
                }
            }
        }
    }

    // Member names and instance variables of a class body starting at '{'.
    void prescanClass(size_t i, ClassDef* cd, std::vector<uint32_t>& members) {
        // The index i must point at the class's `{`, which raises the depth to 1 at once; the scan
        // returns at the matching `}` without moving the parser. Only tokens at depth 1 that begin
        // a member are looked at, so names inside method bodies are left alone.
        int depth = 0;
        bool start = false;
        for (; i < t_.size() && t_[i].t != TokenKind::End; ++i) {
            const Tok& t = t_[i];
            if (t.t == TokenKind::Op && (t.s == "(" || t.s == "[" || t.s == "{")) {
                ++depth;
                start = depth == 1;
                continue;
            }
            if (t.t == TokenKind::Op && (t.s == ")" || t.s == "]" || t.s == "}")) {
                --depth;
                if (depth == 0) return;
                start = depth == 1 && t.s == "}";
                continue;
            }
            if (depth != 1) continue;
            if (t.t == TokenKind::Op && t.s == ";") { start = true; continue; }
            if (!start) continue;
            // A visibility mark leaves start set, so the name that follows it is still taken as
            // the beginning of the member.
            if ((t.t == TokenKind::Op && (t.s == "+" || t.s == "-" || t.s == "#")) ||
                (t.t == TokenKind::Kw && (t.s == "public" || t.s == "protected" || t.s == "private")))
                continue;
            start = false;
            if (t.t == TokenKind::Kw && (t.s == "fun" || t.s == "method" || t.s == "fiber" || t.s == "class" || t.s == "singleton")) {
                if (t_[i + 1].t == TokenKind::Ident) members.push_back(sym(t_[i + 1].s));
                continue;
            }
            if (t.t == TokenKind::Ident) members.push_back(sym(t.s));
            // Instance variables are collected before any method body is parsed, so a method can
            // use one that is declared below it. A variable's position in ivars is the index
            // stored in Ivar nodes, and ivarVis, ivarInit and accessor run parallel to it; the
            // values entered here are defaults that classLiteral() replaces at the declaration.
            if (t.t == TokenKind::IVar) {
                uint32_t s = sym(t.s);
                bool dup = false;
                for (auto x : cd->ivars) dup |= x == s;
                if (!dup) {
                    cd->ivars.push_back(s);
                    cd->ivarVis.push_back(VisPublic);
                    cd->ivarInit.push_back(nullptr);
                    cd->accessor.push_back(false);
                }
            }
        }
    }

    // --- statements ----------------------------------------------------------
    bool endsWithBrace() const { return p_ > 0 && t_[p_ - 1].t == TokenKind::Op && t_[p_ - 1].s == "}"; }
    // A statement ends with `;`, but the semicolon may be left out after a `}` and at the end of
    // the file. So `f: fun() { }` needs none, while `f: 1` followed by another statement on the
    // next line is an error.
    void terminator() {
        if (accept(";")) return;
        if (endsWithBrace() || at(TokenKind::End)) return;
        expected(";");
    }

    // The tokens at which no statement can begin. The effect depends on the place: at the file's
    // top level statementInner() turns one into a Stop node, which ends the file quietly, while
    // statementsToBrace() reports a syntax error.
    bool cannotStart() const {
        const Tok& t = tk();
        if (t.t == TokenKind::Op) {
            std::string_view s = t.s;
            if (t.stray) return true;
            return s == ")" || s == "}" || s == "]" || s == "@" || s == "," || s == ":" || s == "::" || s == "=" ||
                   s == "?" || s == "." || s == "*" || s == "/" || s == "&&" || s == "||" || s == "==" ;
        }
        if (t.t == TokenKind::Kw)
            return t.s == "case" || t.s == "else" || t.s == "do" || t.s == "public" || t.s == "protected" ||
                   t.s == "private" || t.s == "default" || t.s == "catch" || t.s == "finally" || t.s == "nobreak" ||
                   t.s == "xtal" || t.s == "in" || t.s == "is";
        return false;
    }

    // The statements up to the '}' that closes a block (consumed), as a
    // Block node. Inside braces a token that cannot start a statement is an
    // error (statement() would stop there without consuming it).
    Node* statementsToBrace(int line) {
        // The opening `{` must already be consumed. No scope is pushed here: block() adds its own,
        // while function bodies and block iterations put the body in the same scope as their
        // parameters.
        Node* b = node(NodeKind::Block, line);
        while (!isOp("}")) {
            if (at(TokenKind::End)) expected("}");
            if (accept(";")) continue;   // an empty statement makes no node
            if (cannotStart()) syntax();
            b->list.push_back(statement());
        }
        next();
        return b;
    }

    // A function's body after its parameters: a block, or one expression
    // returned (with `fun`, a list of them: multiple values).
    Node* functionBody(bool valueList) {
        // Because the body shares the parameters' scope, redefining a parameter directly in the
        // body is reported as a duplicate. The valueList flag decides who owns a following comma:
        // in `f(fun(x) x, y)` the function returns two values, whereas in `f(|x| x, y)` the call
        // gets two arguments.
        int line = tk().line;
        if (accept("{")) return statementsToBrace(line);
        Node* r = node(NodeKind::Return, line);
        r->list.push_back(expr());
        while (valueList && accept(",")) r->list.push_back(expr());
        return r;
    }

    Node* block() {   // '{' statements '}' with its own scope
        int line = tk().line;
        expect("{");
        pushScope();
        Node* b = statementsToBrace(line);
        popScope();
        // Scopes exist only at compile time: a one-statement block is the statement.
        if (b->list.size() == 1 && b->list[0]->k != NodeKind::Stop) return b->list[0];
        return b;
    }

    // A statement in its own scope (bodies of if/while/...).
    Node* scopedStatement() {
        // Even a body without braces gets a scope, so in `if (c) x: 1;` the name x ends with that
        // statement.
        pushScope();
        Node* s = statement();
        popScope();
        return s;
    }

    Node* statement() {
        // The counter is shared with expr() and with prefix operators, so any mixture of nested
        // statements and expressions is bounded by one limit. A throw leaves it raised, which does
        // no harm because parsing is over by then.
        if (nest_ > 300) fatal(tk().line, "XCE1001");
        ++nest_;
        Node* r = statementInner();
        --nest_;
        return r;
    }

    Node* statementInner() {
        const Tok& t = tk();
        int line = t.line;
        // Nothing is consumed here, so a caller that loops over statements has to check for Stop
        // or it would meet the same token again.
        if (cannotStart()) { Node* n = node(NodeKind::Stop, line); return n; }
        if (t.t == TokenKind::Op) {
            if (t.s == ";") { next(); return node(NodeKind::Nop, line); }
            if (t.s == "{") return block();
            if (t.s == "++" || t.s == "--") {
                bool inc = next().s == "++";
                Node* n = incNode(expr(), inc, line);
                terminator();
                return n;
            }
        }
        if (t.t == TokenKind::Kw) {
            std::string_view k = t.s;
            if (k == "if") return ifStmt();
            if (k == "while") return whileStmt("");
            if (k == "for") return forStmt("");
            if (k == "switch") return switchStmt();
            if (k == "try") return tryStmt();
            if (k == "throw") { next(); Node* n = node(NodeKind::Throw, line); n->a = expr(); terminator(); return n; }
            if (k == "return") return returnStmt();
            if (k == "break" || k == "continue") {
                next();
                Node* n = node(k == "break" ? NodeKind::Break : NodeKind::Continue, line);
                std::string label;
                if (at(TokenKind::Ident)) label = next().s;
                // The label stack is searched from the innermost loop; without a label the
                // innermost one matches at once. With the labels a, unlabelled, b on the stack,
                // `break a` finds index 0 and stores 3 - 1 - 0 = 2 loops to skip. A label that is
                // not there, or no loop at all, is an error, and 0 is stored so the parse can
                // continue.
                int found = -1;
                for (int i = int(cur_->labels.size()) - 1; i >= 0; --i)
                    if (label.empty() || cur_->labels[size_t(i)] == label) { found = i; break; }
                if (found < 0) error(line, "XCE1006");
                n->i = found < 0 ? 0 : int(cur_->labels.size()) - 1 - found;   // loops to skip
                terminator();
                return n;
            }
            if (k == "assert") {
                next();
                Node* n = node(NodeKind::Assert, line);
                // The source text of the assertion is kept for use at run time. It starts at the
                // end of the keyword and runs to the end of the token after the condition, so that
                // token, such as the `;`, is part of it. The text must be taken before accept()
                // moves past that token.
                size_t from = t_[p_ - 1].end;
                n->a = expr();
                size_t to = tk().t == TokenKind::End ? src_.size() : tk().end;
                n->i = int32_t(code_->assertTexts.size());
                code_->assertTexts.push_back(src_.substr(from, to > from ? to - from : 0));
                if (accept(",")) n->b = expr();
                terminator();
                return n;
            }
            if ((k == "fun" || k == "method" || k == "fiber") && (tk(1).t == TokenKind::Ident)) {
                FunKind fk = k == "fun" ? FunKind::Fun : k == "method" ? FunKind::Method : FunKind::Fiber;
                next();
                std::string name(next().s);
                // In `fun A::B::f()` each name but the last becomes a Fetch on what came before,
                // and the last is the member being defined. So A and B must already exist when the
                // statement runs, and only f is new.
                if (isOp("::")) {
                    // fun Foo::bar(){}
                    Node* obj = resolveName(sym(name), line);
                    while (accept("::")) {
                        std::string mem(next().s);
                        if (isOp("::")) {
                            Node* f = node(NodeKind::Fetch, line);
                            f->a = obj;
                            f->i = int32_t(sym(mem));
                            obj = f;
                            continue;
                        }
                        return memberDefine(obj, mem, funLiteral(fk, mem, line), line);
                    }
                }
                // The name is defined before its literal is parsed, so the function can call
                // itself even when it is a local one.
                Node* target = defineName(sym(name), line);
                return defineNode(target, funLiteral(fk, name, line), line);
            }
            if ((k == "class" || k == "singleton") && tk(1).t == TokenKind::Ident) {
                bool single = k == "singleton";
                next();
                std::string name(next().s);
                if (isOp("::")) {
                    Node* obj = resolveName(sym(name), line);
                    next();
                    std::string mem(next().s);
                    return memberDefine(obj, mem, classLiteral(single, mem, line), line);
                }
                Node* target = defineName(sym(name), line);
                return defineNode(target, classLiteral(single, name, line), line);
            }
        }
        if (t.t == TokenKind::IVar && isOp(":", 1) && !innermostClass()) {
            fatal(line, "XCE1012");
        }
        // Definitions: name: e;  a, b: e;   labels: lbl: for / while / e{...}
        std::vector<std::string_view> names;
        size_t last = 0;
        if (definitionAhead(names, last)) {
            // A loop label is consumed together with its colon and handed to the loop method. It
            // never becomes a variable.
            if (names.size() == 1 && (isKw("for", 2) || isKw("while", 2))) {
                next(); next();
                return isKw("for") ? forStmt(names[0]) : whileStmt(names[0]);
            }
            for (size_t q = 0; q <= last + 1; ++q) next();
            // The first value is parsed before any name is defined. Only then can a labelled block
            // iteration, `lbl: e { ... }`, be told from a definition, because both begin with a
            // name, a colon and an expression.
            std::vector<Node*> exprs{expr()};
            // labelled block statement
            if (names.size() == 1 && isOp("{")) return blockIter(exprs[0], names[0], line);
            while (accept(",")) exprs.push_back(expr());
            Node* d = defineNames(names, std::move(exprs), line);
            terminator();
            return d;
        }
        // Expression, assignment, member definition or block statement.
        std::vector<Node*> lhs = exprList();
        if (accept(":")) {
            std::vector<Node*> exprs = exprList();
            // Only the `obj::name` form can be defined here. The Fetch node itself is dropped and
            // its object, name, computed name and secondary key move into the MemberDef. Any other
            // target, such as `o.x: 1`, is reported and replaced by an empty statement.
            if (lhs.size() == 1 && lhs[0]->k == NodeKind::Fetch) {
                Node* md = node(NodeKind::MemberDef, line);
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
            return node(NodeKind::Nop, line);
        }
        if (accept("=")) {
            Node* n = assignNode(std::move(lhs), line);
            terminator();
            return n;
        }
        if (lhs.size() == 1) {
            if (Node* n = updateNode(lhs[0], line)) {
                terminator();
                return n;
            }
            // If the expression itself ended in `}`, as a function literal does, a following `{`
            // opens a new block and is not the body of an iteration over it.
            if (isOp("{") && !endsWithBrace()) return blockIter(lhs[0], "", line);
        }
        if (lhs.size() > 1) syntax();
        Node* n = node(NodeKind::ExprStmt, line);
        n->a = lhs[0];
        terminator();
        return n;
    }

    // Errors here are recorded without stopping the parse. An undefined global and a class member
    // each get a message with their name, other unsuitable targets a general one.
    void checkAssignable(Node* x) {
        switch (x->k) {
        case NodeKind::Local: case NodeKind::Slot: case NodeKind::Upval: case NodeKind::Ivar: case NodeKind::Index: return;
        // A member access is a target only while it is not a call: `o.x = 1` passes, but `o.x() =
        // 1` fails because the parentheses set flag2 even when there are no arguments.
        case NodeKind::Send: if (x->list.empty() && !x->flag2) return; break;
        case NodeKind::Global: error(x->line, "XCE1009", {{"name", vm_.symName(uint32_t(x->i))}}); return;
        case NodeKind::ClassMember: error(x->line, "XCE1019", {{"name", vm_.symName(uint32_t(x->i))}}); return;
        default: break;
        }
        error(x->line, "XCE1012");
    }

    // Parses the parenthesised head of if, while and switch. The caller must have pushed a scope
    // first, since a definition in the head is put into the current one and has to last for the
    // whole statement.
    Node* condition() {
        expect("(");
        Node* c;
        if (tk().t == TokenKind::Ident && isOp(":", 1)) {
            // if(v: f()) — a definition visible in both branches
            int line = tk().line;
            std::string name(next().s);
            next();
            Node* d = defineOne(name, expr(), line);
            // "define, then test the variable": a Cond node with flag2.
            Node* seq = node(NodeKind::Cond, line);
            seq->flag2 = true;
            seq->a = d;
            // The tested value is the very target node of the definition, so the test reads the
            // variable just set.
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
        // `&` binds more loosely than comparisons, so `a & b == c` means `a & (b == c)`. A
        // condition whose outermost operator is a plain `&` is therefore refused unless it has
        // parentheses of its own: `if (a & b)` is an error and `if ((a & b))` is not, because the
        // outer pair belongs to the if.
        if (c->k == NodeKind::Binary && c->op == OpAnd && !c->flag2) error(c->line, "XCE1029");
    }

    Node* ifStmt() {
        int line = next().line;
        // This scope holds a variable defined in the condition and spans both branches, each of
        // which has a further scope of its own.
        pushScope();
        Node* n = node(NodeKind::If, line);
        n->a = condition();
        n->b = scopedStatement();
        if (isKw("else")) { next(); n->c = scopedStatement(); }
        popScope();
        return n;
    }

    // Parses the optional clause after a loop; flag tells `else` (true) from `nobreak` (false).
    // Loops call it after popping their label, so a break in the clause belongs to an enclosing
    // loop. A BlockIter passes intoD because its c already holds the iterator variable.
    void loopTail(Node* n, bool intoD = false) {
        Node*& slot = intoD ? n->d : n->c;
        if (isKw("else")) { next(); slot = scopedStatement(); n->flag = true; }
        else if (isKw("nobreak")) { next(); slot = scopedStatement(); n->flag = false; }
    }

    Node* whileStmt(std::string_view label) {
        int line = next().line;
        pushScope();
        Node* n = node(NodeKind::While, line);
        n->a = condition();
        cur_->labels.push_back(label);
        // Defined after the condition is parsed, so the condition does not see this loop's
        // variable. It belongs to the loop's scope and not the body's, which lets the body define
        // a first_step of its own.
        Node* fs = defineName(sym("first_step"), line);
        n->b = scopedStatement();
        // Whether the body mentions first_step is known only now that it is parsed. When it does
        // not, list2 stays empty, and the node then has no such variable to keep up to date.
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        cur_->labels.pop_back();
        loopTail(n);
        popScope();
        return n;
    }

    Node* simpleStatementNoTerm() {
        // init/step of for: a definition, assignment or ++ (no terminator)
        int line = tk().line;
        if (isOp("++") || isOp("--")) {
            bool inc = next().s == "++";
            return incNode(expr(), inc, line);
        }
        std::vector<std::string_view> names;
        size_t last = 0;
        if (definitionAhead(names, last)) {
            for (size_t q = 0; q <= last + 1; ++q) next();
            return defineNames(names, exprList(), line);
        }
        std::vector<Node*> lhs = exprList();
        if (accept("=")) return assignNode(std::move(lhs), line);
        if (Node* n = updateNode(lhs[0], line)) return n;
        Node* n = node(NodeKind::ExprStmt, line);
        n->a = lhs[0];
        return n;
    }

    Node* forStmt(std::string_view label) {
        int line = next().line;
        expect("(");
        // One scope covers the init part, the condition, the step, the body and the trailing
        // clause, so a variable defined in the init part is gone after the loop.
        pushScope();
        Node* n = node(NodeKind::For, line);
        if (!isOp(";")) n->d = simpleStatementNoTerm();
        expect(";");
        if (!isOp(";")) { n->a = expr(); checkBareAnd(n->a); }
        expect(";");
        Node* step = nullptr;
        if (!isOp(")")) step = simpleStatementNoTerm();
        expect(")");
        // The step is pushed even when it is absent, so list has one entry that may be null and
        // must be tested before use. The init part is in d, the condition in a, and either may be
        // unset.
        n->list.push_back(step);
        cur_->labels.push_back(label);
        Node* fs = defineName(sym("first_step"), line);
        n->b = scopedStatement();
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        cur_->labels.pop_back();
        loopTail(n);
        popScope();
        return n;
    }

    Node* blockIter(Node* iterExpr, std::string_view label, int line) {
        // The iterated expression was parsed before this scope is pushed, so it sees the outer
        // names. The iterator variable, the parameters, first_step and the body's own definitions
        // then share one scope, and a body that defines `it` again when there are no bars gets the
        // duplicate error.
        Node* n = node(NodeKind::BlockIter, line);
        n->a = iterExpr;
        expect("{");
        pushScope();
        // hidden "iterator" variable and the parameters
        Node* itv = defineName(sym("iterator"), line);
        n->c = itv;
        // The lexer delivers two adjacent bars as one `||` token, so an empty parameter list needs
        // its own case. With no bars at all there is a single parameter named `it`; `|a, b|` names
        // them explicitly, and a comma before the closing bar is accepted.
        if (accept("||")) {
            // no parameters
        } else if (accept("|")) {
            while (!isOp("|")) {
                if (tk().t != TokenKind::Ident) expected("|");
                n->list.push_back(defineName(sym(next().s), line));
                if (!accept(",")) break;
            }
            expect("|");
        } else {
            n->list.push_back(defineName(sym("it"), line));
        }
        cur_->labels.push_back(label);
        Node* fs = defineName(sym("first_step"), line);
        n->b = statementsToBrace(line);
        cur_->labels.pop_back();
        if (fs->var && fs->var->used) n->list2.push_back(fs);
        popScope();
        // The scope is already closed, so unlike in a while or for loop the trailing clause cannot
        // see the variables of the iteration.
        loopTail(n, true);
        return n;
    }

    Node* switchStmt() {
        int line = next().line;
        pushScope();
        Node* n = node(NodeKind::Switch, line);
        n->a = condition();
        // Reserves an entry in the Code object's caches, initially undefined, and stores its index
        // in the node. Once expressions draw from the same list.
        n->i = int32_t(code_->caches.size());
        code_->caches.push_back(Value::undefined());
        expect("{");
        while (!accept("}")) {
            if (isKw("case")) {
                next();
                expect("(");
                // A case is a Block node used as a record: its values are in list2 and its body in
                // a. So `case (1, 2) f();` gives one entry with two values, and the entries keep
                // their source order.
                Node* c = node(NodeKind::Block, tk().line);
                c->list2.push_back(expr());
                while (accept(",")) c->list2.push_back(expr());
                expect(")");
                pushScope();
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
        Node* n = node(NodeKind::Try, line);
        n->a = scopedStatement();
        if (isKw("catch")) {
            next();
            expect("(");
            // The scope opens before the variable is defined, so the caught value is visible in
            // the handler only. A handler in braces adds a second scope inside it and may
            // therefore define the same name again without an error.
            pushScope();
            if (tk().t != TokenKind::Ident) expected("identifier");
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
        Node* n = node(NodeKind::Return, line);
        // A return without a value is recognised by what follows: `;`, a closing brace or the end
        // of the file. Its list then stays empty.
        if (!isOp(";") && !isOp("}") && !at(TokenKind::End)) {
            n->list.push_back(expr());
            while (accept(",")) n->list.push_back(expr());
            if (n->list.size() > 255) error(line, "XCE1022");
        }
        terminator();
        return n;
    }

    // --- functions and classes ---------------------------------------------
    Node* funLiteral(FunKind kind, const std::string& name, int line) {
        FunDef* f = newFun(kind, name, line);
        // From here on names resolve against the new function, with the enclosing one reached
        // through parent. The old cur_ is kept in saved, and finishFunction() puts it back.
        FnState fs{f, cur_, {}, {}, cur_->depth + 1};
        FnState* saved = cur_;
        cur_ = &fs;
        pushScope();
        // The parameter list as a whole is optional, so `fun { ... }` is a function without
        // parameters.
        if (accept("(")) {
            while (!isOp(")")) {
                // The variable argument parameter ends the list: after the break only `)` is
                // accepted.
                if (accept("...")) {
                    if (tk().t != TokenKind::Ident) fatal(tk().line, "XCE1004");
                    std::string n(next().s);
                    Node* tv = defineName(sym(n), line);
                    f->varargs = true;
                    f->varargSlot = tv->var->slot;
                    break;
                }
                Param pm;
                // A parameter that is an instance variable fills that variable of the instance. An
                // undeclared one is reported and leaves the index at -1, so the rest of the
                // function is still parsed.
                if (tk().t == TokenKind::IVar) {
                    ClassDef* cd = innermostClass();
                    std::string n(next().s);
                    uint32_t s = sym(n);
                    int idx = -1;
                    if (cd) for (size_t i = 0; i < cd->ivars.size(); ++i) if (cd->ivars[i] == s) idx = int(i);
                    if (idx < 0) error(line, "XCE1023", {{"name", n}});
                    pm.ivar = idx;
                    pm.sym = sym(n.substr(1));
                    // The argument itself needs a local slot, and the prefixed byte keeps that
                    // slot's name apart from the plain one. The body may thus define a local with
                    // the plain name without a duplicate error.
                    Node* tv = defineName(sym("\x02" + n), line);
                    pm.slot = tv->var->slot;
                } else if (tk().t == TokenKind::Ident) {
                    std::string n(next().s);
                    pm.sym = sym(n);
                    Node* tv = defineName(pm.sym, line);
                    pm.slot = tv->var->slot;
                } else {
                    fatal(tk().line, "XCE1004");
                }
                if (accept(":")) {
                    // The default is parsed inside the new function, after its parameter has been
                    // defined. In `fun(a, b: a + 1)` the a is therefore the parameter just before
                    // and not an outer variable.
                    pm.def = expr();
                    pm.hasDefault = true;
                }
                f->params.push_back(pm);
                if (!accept(",")) break;
            }
            expect(")");
        }
        f->body = functionBody(true);
        return finishFunction(f, saved, line);
    }

    // Once a function's body is parsed: what its parameters turned out to
    // be (captured, instance variables), whether calls may take the simple
    // path, and back to the enclosing function's state.
    Node* finishFunction(FunDef* f, FnState* saved, int line) {
        // Capture is discovered while the body is parsed, when resolveUp() marks the VarInfo of a
        // variable used by an inner function. That is why these flags are copied to the parameters
        // here and not when the parameters are read.
        for (auto& pm : f->params) {
            for (VarInfo* v : f->vars) if (v->slot == pm.slot) pm.captured = v->captured;
            f->anyParamCaptured |= pm.captured;
            f->hasIvarParam |= pm.ivar >= 0;
        }
        for (VarInfo* v : f->vars) if (v->slot == f->varargSlot) f->varargCaptured = v->captured;
        f->simpleCall = f->kind != FunKind::Lambda && !f->varargs && !f->hasIvarParam && !f->anyParamCaptured;
        // The simple path needs parameter i in slot i. A default value can upset this: in `fun(a:
        // f() catch(e) 0, b)` a takes slot 0, e slot 1 and b slot 2, so parameter 1 sits in slot 2
        // and the function loses simpleCall. Its simpleArity is then -1.
        for (size_t i = 0; i < f->params.size(); ++i) if (f->params[i].slot != int(i)) f->simpleCall = false;
        f->simpleArity = f->simpleCall ? int(f->params.size()) : -1;
        // popScope() works on cur_, so the function's scope has to go before cur_ returns to the
        // enclosing function.
        popScope();
        cur_ = saved;
        Node* n = node(NodeKind::FunLit, line);
        n->fn = f;
        return n;
    }

    Node* lambdaLiteral(int line) {
        FunDef* f = newFun(FunKind::Lambda, "", line);
        FnState fs{f, cur_, {}, {}, cur_->depth + 1};
        FnState* saved = cur_;
        cur_ = &fs;
        pushScope();
        // As in block iterations, an empty list arrives as one `||` token. Lambda parameters are
        // plain names, with no defaults, instance variables or variable arguments.
        if (!accept("||")) {
            expect("|");
            while (!isOp("|")) {
                if (tk().t != TokenKind::Ident) fatal(tk().line, "XCE1004");
                Param pm;
                pm.sym = sym(next().s);
                pm.slot = defineName(pm.sym, line)->var->slot;
                f->params.push_back(pm);
                if (!accept(",")) break;
            }
            expect("|");
        }
        f->body = functionBody(false);
        return finishFunction(f, saved, line);
    }

    Node* classLiteral(bool single, const std::string& name, int line) {
        code_->classes.push_back(std::make_unique<ClassDef>());
        ClassDef* cd = code_->classes.back().get();
        cd->name = name;
        cd->singleton = single;
        cd->line = line;
        if (accept("(")) {
            while (!isOp(")")) {
                // Base expressions are parsed before the class scope exists, so they see the names
                // around the class and not its members.
                cd->bases.push_back(expr());
                if (!accept(",")) break;
            }
            expect(")");
        }
        if (!isOp("{")) expected("{");
        std::vector<uint32_t> members;
        // The scan needs p_ still at the `{`, so it comes before next(). After it every member
        // name is known, and method bodies can refer to members defined later in the class.
        prescanClass(p_, cd, members);
        next();
        pushScope();
        cur_->scopes.back().isClass = true;
        cur_->scopes.back().cls = cd;
        cur_->scopes.back().classMembers = members;
        std::vector<uint32_t> seen;
        while (!accept("}")) {
            if (at(TokenKind::End)) expected("}");
            int mline = tk().line;
            Vis vis = VisPublic;
            bool marked = false;
            if (isOp("+") || isKw("public")) { next(); marked = true; }
            else if (isOp("#") || isKw("protected")) { next(); vis = VisProtected; marked = true; }
            else if (isOp("-") || isKw("private")) { next(); vis = VisPrivate; marked = true; }
            if (tk().t == TokenKind::IVar) {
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
                // Replaces the default visibility from the pre-scan. The accessor mark depends on
                // whether a sign or keyword was written at all: an explicit `+` sets it although
                // the visibility is the same public as without one.
                cd->ivarVis[idx] = vis;
                cd->accessor[idx] = marked;
                if (accept(":")) {
                    // initializer: a method evaluated per instance
                    FunDef* f = newFun(FunKind::Method, "", mline);
                    // The initializer becomes a nameless method without parameters, whose body
                    // returns the expression. Having an FnState of its own, it reaches locals of
                    // the function around the class as upvalues.
                    FnState fs{f, cur_, {}, {}, cur_->depth + 1};
                    FnState* saved = cur_;
                    cur_ = &fs;
                    pushScope();
                    Node* r = node(NodeKind::Return, mline);
                    r->list.push_back(expr());
                    f->body = r;
                    popScope();
                    cur_ = saved;
                    Node* fl = node(NodeKind::FunLit, mline);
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
                FunKind fk = tk().s == "fun" ? FunKind::Fun : tk().s == "method" ? FunKind::Method : FunKind::Fiber;
                next();
                if (tk().t != TokenKind::Ident) expected("identifier");
                mname = next().s;
                md.sym = sym(mname);
                // At the start of a member `#` means protected; after the member's name it
                // introduces a secondary key.
                if (accept("#")) md.keyExpr = keyExpr();
                md.value = funLiteral(fk, mname, mline);
            } else if (isKw("class") || isKw("singleton")) {
                bool s2 = tk().s == "singleton";
                next();
                mname = next().s;
                md.sym = sym(mname);
                md.value = classLiteral(s2, mname, mline);
            } else if (tk().t == TokenKind::Ident) {
                mname = next().s;
                md.sym = sym(mname);
                if (accept("#")) md.keyExpr = keyExpr();
                if (accept(":")) {
                    md.value = expr();
                    // A value needs a terminator, but the function and class forms in this chain
                    // do not ask for one.
                    terminator();
                } else if (isOp("(") || isOp("{")) {
                    // A short-form member is a method, in a singleton too.
                    md.value = funLiteral(FunKind::Method, mname, mline);
                } else {
                    syntax();
                }
            } else {
                syntax();
            }
            // Members with a secondary key are left out of the duplicate check, so `a` and `a#K`
            // can stand side by side, while two plain definitions of `a` are an error.
            if (!md.keyExpr) {
                for (auto s : seen) if (s == md.sym) error(mline, "XCE1026", {{"name", mname}});
                seen.push_back(md.sym);
            }
            cd->members.push_back(md);
        }
        popScope();
        Node* n = node(NodeKind::ClassLit, line);
        n->cls = cd;
        return n;
    }

    // --- expressions ---------------------------------------------------------
    // Binding strength: higher binds tighter.
    static constexpr int PCatch = 1, PCond = 2, POrOr = 3, PAndAnd = 4, PBor = 5, PBxor = 6, PBand = 7, PCmp = 8,
                         PShift = 9, PAdd = 10, PMul = 11, PPrefix = 12, PPost = 13, PMember = 14;

    // What an infix token makes: a Binary node (its BinOp), or another node.
    enum class InfixKind : uint8_t { Binary, And, Or, Catch, Is, In, Cond, NotIs, NotIn };

    // The binding strength of t as an infix operator (-1: it is none) and
    // what it makes.
    int binPrec(const Tok& t, BinOp& op, InfixKind& kind) const {
        // The result -1 tells binary() that the operand is complete, as for `;`, `)` or a colon.
        // The op argument is written only for entries of the table; for the other operators kind
        // alone says what to build.
        kind = InfixKind::Binary;
        if (t.t == TokenKind::Kw) {
            // Directly after an expression, catch is an infix operator. tryStmt() gets to see the
            // keyword only once the statement before it has ended.
            if (t.s == "catch") { kind = InfixKind::Catch; return PCatch; }
            if (t.s == "is") { kind = InfixKind::Is; return PCmp; }
            if (t.s == "in") { kind = InfixKind::In; return PCmp; }
            return -1;
        }
        if (t.t != TokenKind::Op) return -1;
        std::string_view s = t.s;
        struct E { const char* s; BinOp op; int p; };
        static const E table[] = {
            {"+", OpAdd, PAdd}, {"-", OpSub, PAdd}, {"~", OpCat, PAdd}, {"*", OpMul, PMul}, {"/", OpDiv, PMul},
            {"%", OpMod, PMul}, {"&", OpAnd, PBand}, {"|", OpOr, PBor}, {"^", OpXor, PBxor}, {"<<", OpShl, PShift},
            {">>", OpShr, PShift}, {">>>", OpUshr, PShift}, {"==", OpEq, PCmp}, {"!=", OpNe, PCmp}, {"<", OpLt, PCmp},
            {">", OpGt, PCmp}, {"<=", OpLe, PCmp}, {">=", OpGe, PCmp}, {"===", OpId, PCmp}, {"!==", OpNid, PCmp}};
        for (auto& e : table) if (s == e.s) { op = e.op; return e.p; }
        if (s == "&&") { kind = InfixKind::And; return PAndAnd; }
        if (s == "||") { kind = InfixKind::Or; return POrOr; }
        if (s == "?") { kind = InfixKind::Cond; return PCond; }
        if (s == "!is") { kind = InfixKind::NotIs; return PCmp; }
        if (s == "!in") { kind = InfixKind::NotIn; return PCmp; }
        return -1;
    }

    void checkWs(const Tok* X, int px, const Tok& T, int pt) {
        // Checks that the spacing around an operand agrees with precedence; X is the operator on
        // its left, or null when there is none, and T the one on its right. W is larger than any
        // binding strength, so a spaced operator ranks below an unspaced one. In `a+b * c` the
        // strengths give 10 < 11, but with spacing 10 < 11 - 17 is false, so it is an error. In `a
        // + b*c` both 10 < 11 and 10 - 17 < 11 hold.
        if (!X) return;
        const int W = 17;
        int sx = X->wsAfter ? 1 : 0, st = T.wsBefore ? 1 : 0;
        if ((px < pt) != (px - W * sx < pt - W * st)) error(T.line, "XCE1028");
    }

    Node* expr() {
        // Bound the nesting so hostile input cannot exhaust the C++ stack.
        if (++nest_ > 300) fatal(tk().line, "XCE1001");
        // Starting without a left operator means that an expression in parentheses, brackets or an
        // argument list is not compared with the spacing outside it.
        Node* r = binary(0, nullptr, 0);
        --nest_;
        return r;
    }

    // binary() sets flag on the comparisons it builds and parentheses do not clear it, so `(a < b)
    // == c` is refused just like `a < b < c`. The kind is tested as well because other nodes use
    // flag for other things.
    static bool isCompare(Node* n) { return n->flag && (n->k == NodeKind::Binary || n->k == NodeKind::Is || n->k == NodeKind::In); }

    // Precedence climbing: parses an operand and then takes infix operators as long as they bind
    // at least as tightly as minPrec. X and px are the operator to the left of the whole operand,
    // passed along for the spacing check alone.
    Node* binary(int minPrec, const Tok* X, int px) {
        const Tok* prefixTok = nullptr;
        Node* left = unary(X, px, &prefixTok);
        // A left-deep chain is evaluated recursively: bound its length.
        for (int chain = 0;; ++chain) {
            if (chain > 4000) fatal(tk().line, "XCE1027");
            const Tok& T = tk();
            BinOp op = OpAdd;
            InfixKind kind;
            int pt = binPrec(T, op, kind);
            if (pt < 0) break;
            // The check comes before the strength test because the operator that ends this operand
            // is exactly the one to compare with X. In `a*b + c` the right operand of `*` meets
            // `+` here and then leaves the loop.
            checkWs(X, px, T, pt);
            // A prefix operator has the first operand on its right, so it too is compared with the
            // first infix operator: `-a + b` passes and `- a+b` does not. It is cleared afterwards
            // because later operators are not next to that operand.
            if (prefixTok) checkWs(prefixTok, PPrefix, T, pt);
            if (pt < minPrec) break;
            prefixTok = nullptr;
            const Tok* Tp = &t_[p_];
            int line = T.line;
            next();
            if (kind == InfixKind::Cond) {
                Node* n = node(NodeKind::Cond, line);
                n->a = left;
                // Both branches use PCond itself and not PCond + 1, which makes the operator group
                // to the right: `a ? b : c ? d : e` is `a ? b : (c ? d : e)`.
                n->b = binary(PCond, Tp, pt);
                expect(":");
                n->c = binary(PCond, Tp, pt);
                left = n;
                continue;
            }
            if (kind == InfixKind::Catch) {   // e catch(v) alt
                Node* n = node(NodeKind::CatchExpr, line);
                n->a = left;
                expect("(");
                // The scope covers the alternative alone; the expression on the left was parsed
                // before the variable existed.
                pushScope();
                n->d = defineName(sym(next().s), line);
                expect(")");
                n->b = binary(PCatch + 1, Tp, pt);
                popScope();
                left = n;
                continue;
            }
            if (kind == InfixKind::And || kind == InfixKind::Or) checkBareAnd(left);
            // Asking for pt + 1 makes equal operators group to the left. In `a - b - c` the right
            // operand of the first minus is parsed with a minimum of 11, so the second minus, at
            // 10, ends it, and the loop builds `(a - b) - c`.
            Node* right = binary(pt + 1, Tp, pt);
            Node* n;
            switch (kind) {
            case InfixKind::And: n = node(NodeKind::And, line); break;
            case InfixKind::Or: n = node(NodeKind::Or, line); break;
            case InfixKind::Is: case InfixKind::NotIs:
                n = node(NodeKind::Is, line);
                n->flag2 = kind == InfixKind::NotIs;
                break;
            case InfixKind::In: case InfixKind::NotIn:
                n = node(NodeKind::In, line);
                n->flag2 = kind == InfixKind::NotIn;
                break;
            default: n = node(NodeKind::Binary, line); n->op = op; break;
            }
            if (pt == PCmp) {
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
        if (T.t == TokenKind::Op && (T.s == "+" || T.s == "-" || T.s == "~" || T.s == "!")) {
            int line = T.line;
            const Tok* Tp = &t_[p_];
            next();
            *prefixOut = Tp;
            // Only the outermost prefix operator is reported through prefixOut; one found by the
            // recursion is dropped. The recursion does not pass through expr(), so a run of prefix
            // operators has to count towards the nesting limit here.
            const Tok* inner = nullptr;
            if (++nest_ > 300) fatal(line, "XCE1001");
            Node* operand = unary(Tp, PPrefix, &inner);
            --nest_;
            Node* n;
            if (Tp->s == "!") { n = node(NodeKind::Not, line); }
            else { n = node(NodeKind::Unary, line); n->op = Tp->s == "+" ? UPos : Tp->s == "-" ? UNeg : UCom; }
            n->a = operand;
            return n;
        }
        if (T.t == TokenKind::Kw && T.s == "once") {
            int line = T.line;
            bool spaced = T.wsAfter;
            next();
            Node* n = node(NodeKind::Once, line);
            // The blank after `once` decides how far it reaches: `once a + b` covers the whole
            // sum, while `once(a) + b` covers only the parenthesised part.
            n->a = spaced ? expr() : postfixExpr(nullptr);
            n->i = int32_t(code_->caches.size());
            code_->caches.push_back(Value::undefined());
            return n;
        }
        (void)X; (void)px;
        return postfixExpr(X, px);
    }

    // Arguments of a call after '(' was consumed.
    void callArgs(Node* call) {
        // Positional and spread arguments go into list in source order, named ones into list2. A
        // positional argument after a named one stops the parse, but a spread may still follow.
        // Keywords are accepted as argument names, and a comma before the closing parenthesis is
        // allowed.
        bool named = false;
        while (!isOp(")")) {
            if (accept("...")) {
                Node* s = node(NodeKind::Spread, tk().line);
                s->a = expr();
                call->list.push_back(s);
            } else if ((tk().t == TokenKind::Ident || tk().t == TokenKind::Kw) && isOp(":", 1)) {
                Node* nm = node(NodeKind::Named, tk().line);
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

    Node* postfixExpr(const Tok* X, int px = 0) {
        Node* e = primary();
        for (int chain = 0;; ++chain) {
            if (chain > 4000) fatal(tk().line, "XCE1027");
            const Tok& T = tk();
            if (T.t != TokenKind::Op) break;
            std::string_view s = T.s;
            int line = T.line;
            // After a function or class literal that ends in `}`, a `(` or `[` on the next line
            // would otherwise be read as a call or an index of the literal. Only a send continues
            // such an expression.
            bool braceEnd = endsWithBrace() && (e->k == NodeKind::FunLit || e->k == NodeKind::ClassLit);
            if (braceEnd && s != "." && s != ".?") break;
            if (s == "." || s == ".?" || s == "::" || s == "::?") {
                checkWs(X, px, T, PMember);
                next();
                // A dot makes a Send and `::` a Fetch. The arguments of a send belong to the same
                // node, so `o.f(1)` is one Send, whereas in `o::f(1)` the parenthesis is left to
                // the next round of the loop and makes a Call whose callee is the Fetch.
                bool send = s[0] == '.';
                // e.name / e::name, or a computed name in parentheses, then
                // a secondary key after '#'; a send may be called.
                Node* n = node(send ? NodeKind::Send : NodeKind::Fetch, line);
                n->a = e;
                n->flag = s.back() == '?';
                if (accept("(")) { n->b = expr(); expect(")"); }
                else { n->i = int32_t(sym(memberName())); }
                if (accept("#")) n->c = keyExpr();
                if (send && accept("(")) {
                    n->flag2 = true;
                    callArgs(n);
                }
                e = n;
                continue;
            }
            if (s == "(") {
                checkWs(X, px, T, PPost);
                next();
                Node* n = node(NodeKind::Call, line);
                n->a = e;
                callArgs(n);
                e = n;
                continue;
            }
            if (s == "[") {
                checkWs(X, px, T, PPost);
                next();
                if (accept("]")) { Node* n = node(NodeKind::ToArray, line); n->a = e; e = n; continue; }
                if (isOp(":") && isOp("]", 1)) { next(); next(); Node* n = node(NodeKind::ToMap, line); n->a = e; e = n; continue; }
                Node* n = node(NodeKind::Index, line);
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
                Node* n = node(NodeKind::Range, line);
                n->a = e;
                // The kind is a pair of bits that VM::contains() tests: 1 leaves the right end out
                // and 2 the left end. `1..<3` is 1 and `1<..<3` is 3.
                n->op = s == ".." ? 0 : s == "..<" ? 1 : s == "<.." ? 2 : 3;
                const Tok* dummy = nullptr;
                // The right end is a prefix or postfix expression and no more, so `1..n+1` is read
                // as `(1..n)+1`; a sum as the end needs parentheses.
                n->b = unary(Tp, PPost, &dummy);
                e = n;
                continue;
            }
            break;
        }
        return e;
    }

    // The secondary key after '#': a primary expression (a name, a literal
    // or a parenthesised expression), so `o.n#K.m` is `(o.n#K).m`.
    Node* keyExpr() { return primary(); }

    std::string memberName() {
        const Tok& t = tk();
        // Keywords are ordinary names after a dot or `::`, so `o.class` is a valid member access.
        if (t.t == TokenKind::Ident || t.t == TokenKind::Kw) return std::string(next().s);
        expected("identifier");
    }

    Node* primary() {
        const Tok& t = tk();
        int line = t.line;
        switch (t.t) {
        case TokenKind::Int: { next(); Node* n = node(NodeKind::Lit, line); n->v = Value::integer(t.iv); return n; }
        case TokenKind::Float: { next(); Node* n = node(NodeKind::Lit, line); n->v = Value::floating(t.fv); return n; }
        case TokenKind::String: {
            bool text = t.text;
            std::string s(next().s);
            Node* n = node(NodeKind::Lit, line);
            n->v = constStr(s);
            // A string marked as text is wrapped in a call to the global function `text`. The
            // Global node is built directly and not through resolveName(), so a local variable
            // with that name does not interfere.
            if (!text) return n;
            Node* call = node(NodeKind::Call, line);
            Node* fn = node(NodeKind::Global, line);
            fn->i = int32_t(sym("text"));
            call->a = fn;
            call->list.push_back(n);
            return call;
        }
        case TokenKind::Ident: { uint32_t s = sym(next().s); return resolveName(s, line); }
        case TokenKind::IVar: {
            std::string nm(next().s);
            ClassDef* cd = innermostClass();
            uint32_t s = sym(nm);
            int idx = -1;
            if (cd) for (size_t i = 0; i < cd->ivars.size(); ++i) if (cd->ivars[i] == s) idx = int(i);
            // The undeclared variable is replaced by an empty literal, which keeps the tree
            // complete while further errors are collected.
            if (idx < 0) { error(line, "XCE1023", {{"name", nm}}); Node* n = node(NodeKind::Lit, line); return n; }
            Node* n = node(NodeKind::Ivar, line);
            n->i = idx;
            n->cls = cd;
            return n;
        }
        case TokenKind::Kw: {
            std::string_view k = t.s;
            if (k == "null") { next(); Node* n = node(NodeKind::Lit, line); n->v = Value::null(); return n; }
            if (k == "undefined") { next(); return node(NodeKind::Lit, line); }
            if (k == "true" || k == "false") { next(); Node* n = node(NodeKind::Lit, line); n->v = Value::boolean(k == "true"); return n; }
            if (k == "this") { next(); return node(NodeKind::This, line); }
            if (k == "callee") { next(); return node(NodeKind::Callee, line); }
            if (k == "fun") { next(); return funLiteral(FunKind::Fun, "", line); }
            if (k == "method") { next(); return funLiteral(FunKind::Method, "", line); }
            if (k == "fiber") { next(); return funLiteral(FunKind::Fiber, "", line); }
            if (k == "class") { next(); return classLiteral(false, "", line); }
            if (k == "singleton") { next(); return classLiteral(true, "", line); }
            // The call is built here, without arguments, because postfixExpr() would not take
            // parentheses after the closing brace of a function literal.
            if (k == "dofun") {
                next();
                Node* f = funLiteral(FunKind::Fun, "", line);
                Node* n = node(NodeKind::Call, line);
                n->a = f;
                return n;
            }
            if (k == "yield") {
                next();
                Node* n = node(NodeKind::Yield, line);
                if (!isOp(";") && !isOp(")")) { n->list.push_back(expr()); while (accept(",")) n->list.push_back(expr()); }
                return n;
            }
            expected("expression");
        }
        case TokenKind::Op: {
            std::string_view s = t.s;
            if (s == "(") {
                next();
                if (accept(")")) return node(NodeKind::Lit, line);
                Node* e = expr();
                // A comma turns the parentheses into a list of values. A trailing one is enough,
                // so `(a,)` is a ValuesLit with a single element and `(a)` is just a.
                if (isOp(",")) {
                    Node* n = node(NodeKind::ValuesLit, line);
                    n->list.push_back(e);
                    while (accept(",")) { if (isOp(")")) break; n->list.push_back(expr()); }
                    expect(")");
                    return n;
                }
                expect(")");
                if (e->k == NodeKind::Binary && e->op == OpAnd) e->flag2 = true;   // parenthesised &
                return e;
            }
            if (s == "[") {
                next();
                if (accept("]")) return node(NodeKind::ArrayLit, line);
                if (isOp(":") && isOp("]", 1)) { next(); next(); return node(NodeKind::MapLit, line); }
                // The first element has to be parsed before an array can be told from a map: a
                // colon after it means a map, whose keys go into list and values into list2 at the
                // same positions. The empty forms `[]` and `[:]` were settled above.
                Node* first = expr();
                if (accept(":")) {
                    Node* n = node(NodeKind::MapLit, line);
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
                Node* n = node(NodeKind::ArrayLit, line);
                n->list.push_back(first);
                while (accept(",")) { if (isOp("]")) break; n->list.push_back(expr()); }
                expect("]");
                return n;
            }
            // A bar where an operand is expected opens a lambda's parameters; after an operand the
            // same token is taken by binary() as an operator.
            if (s == "|" || s == "||") return lambdaLiteral(line);
            expected("expression");
        }
        case TokenKind::End: expected("expression");
        }
        syntax();
    }
};

}  // namespace

// Compile source text into `code`. Returns the error entries (empty on
// success) formatted "source:line:MESSAGE".
std::vector<std::string> compileSource(VM& vm, Code* code, const std::string& src) {
    std::vector<CompileErr> errs;
    TokenList toks;
    std::deque<std::string> texts;   // the tokens' decoded literals
    try {
        toks = lex(src, vm.sjis, errs, texts);
    } catch (SyntaxStop&) {
    }
    // Parsing starts only if the lexer reported nothing. The parser's tokens hold views of text
    // kept outside them, so src and texts must outlive it. As code->top may be set even when the
    // parse failed, callers have to go by the returned list.
    if (errs.empty()) {
        Parser ps(vm, code, std::move(toks), errs, src);
        code->top = ps.parseFile();
    }
    std::vector<std::string> out;
    for (auto& e : errs) {
        // At most ten messages are returned, however many errors were recorded.
        if (out.size() >= 10) break;
        std::vector<std::pair<std::string, Value>> ps;
        for (auto& [k, v] : e.params) ps.emplace_back(k, vm.newString(v));
        out.push_back(code->file + ":" + std::to_string(e.line) + ":" + vm.formatMessage(e.key, ps));
    }
    return out;
}

}  // namespace xtal::detail
