// bytefile_write.cpp - writing a compiled file as byte code (layout in
// bytefile.h): every function of the file compiled now, then written with
// its prototype, nested functions and classes in the order the code names
// them.
#include "bytefile.h"

#include <unordered_map>

namespace xtal::detail {

namespace {

struct Unwritable {};   // a constant byte code cannot hold

// Appends everything to out through the small encoders below. function, proto and classDef call
// one another to walk the nesting, while sym fills the symbol table as a side effect, so the table
// is complete only when the walk has ended.
struct Writer {
    VM& vm;
    Code* code;
    std::string out;
    std::vector<uint32_t> symbols;                    // written table: runtime symbol of each index
    std::unordered_map<uint32_t, uint32_t> symIndex;  // runtime symbol -> index

    // Seven bits per byte, lowest first, the high bit set while more follow: 300 goes out as AC
    // 02. Testing at the end of the loop gives zero its one byte.
    void u(uint64_t v) {
        do {
            uint8_t b = v & 0x7F;
            v >>= 7;
            out += char(b | (v ? 0x80 : 0));
        } while (v);
    }
    // Folds the sign into the lowest bit so that small negative numbers stay short: -1 becomes 1,
    // 1 becomes 2, -3 becomes 5.
    void s(int64_t v) { u((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
    void u32(uint32_t v) { for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF); }
    void str(const std::string& t) {
        u(t.size());
        out += t;
    }
    // Runtime symbol numbers mean nothing outside this VM, so each is replaced by its position in
    // order of first use; a repeated symbol gets the index it already has.
    void sym(uint32_t s) {
        auto [it, fresh] = symIndex.emplace(s, uint32_t(symbols.size()));
        if (fresh) symbols.push_back(s);
        u(it->second);
    }

    void constant(Value v) {
        if (v.isNull()) out += char(kConstNull);
        else if (v.isUndefined()) out += char(kConstUndefined);
        else if (v.isBool()) out += char(v.asBool() ? kConstTrue : kConstFalse);
        else if (v.isInt()) { out += char(kConstInt); s(v.asInt()); }
        else if (v.isFloat()) { out += char(kConstFloat); u32(uint32_t(v.bits)); }
        else if (isKind(v, ObjKind::String)) { out += char(kConstString); str(S(v)->s); }
        else throw Unwritable{};
    }

    int depth = 0;

    // depth is shared with classDef, so functions and classes nested in each other count towards
    // one limit. A throw leaves it raised, which does no harm because the writer is then dropped.
    void function(FunDef* d) {
        if (++depth > kByteFileNesting) throw Unwritable{};
        out += char(d->kind);
        str(d->name);
        s(d->line);
        out += char(d->isTop ? 1 : 0);
        u(d->nlocals);
        u(d->params.size());
        for (const Param& pm : d->params) {
            sym(pm.sym);
            out += char((pm.hasDefault ? 1 : 0) | (pm.captured ? 2 : 0));
            u(uint32_t(pm.slot));
            s(pm.ivar);
        }
        out += char(d->varargs ? 1 : 0);
        s(d->varargSlot);
        u(d->upvals.size());
        for (auto& [fromLocal, idx] : d->upvals) {
            out += char(fromLocal ? 1 : 0);
            u(uint32_t(idx));
        }
        // Compiles the function if need be; a null result is recorded as a 0 byte with no
        // prototype after it.
        Proto* p = vm.protoFor(d, code);
        out += char(p ? 1 : 0);
        if (p) proto(*p);
        --depth;
    }

    void nestedName(const Proto::Nested& k) {
        str(k.name);
        s(k.nameReg);
    }

    // Of the bases only the number is written: ClassNew finds their values in registers, and
    // verifyProto sizes that window from the count (two bases need five registers).
    void classDef(ClassDef* cd) {
        if (++depth > kByteFileNesting) throw Unwritable{};
        str(cd->name);
        out += char(cd->singleton ? 1 : 0);
        s(cd->line);
        u(cd->bases.size());
        u(cd->ivars.size());
        for (size_t i = 0; i < cd->ivars.size(); ++i) {
            sym(cd->ivars[i]);
            out += char(cd->ivarVis[i]);
            out += char(cd->accessor[i] ? 1 : 0);
            FunDef* init = cd->ivarInit[i] ? cd->ivarInit[i]->fn : nullptr;
            out += char(init ? 1 : 0);
            if (init) function(init);
        }
        --depth;
    }

    void proto(const Proto& p) {
        u(uint32_t(p.nregs));
        s(p.line);
        u(p.code.size());
        for (Instr i : p.code) u32(i);
        // No count precedes the lines, since verifyProto demands exactly one per code word;
        // stmtStart may be shorter and carries its own.
        for (int32_t l : p.lines) s(l);
        u(p.stmtStart.size());
        for (uint8_t f : p.stmtStart) out += char(f ? 1 : 0);
        u(p.consts.size());
        for (Value v : p.consts) constant(v);
        u(p.names.size());
        // Only the symbol of a name cache is written, nothing it has cached.
        for (const NameCache& nc : p.names) sym(nc.sym);
        u(p.funs.size());
        for (const Proto::Nested& f : p.funs) {
            nestedName(f);
            function(f.fun);
        }
        u(p.classes.size());
        for (const Proto::Nested& k : p.classes) {
            nestedName(k);
            classDef(k.cls);
        }
        u(p.calls.size());
        for (const CallShape& sh : p.calls) {
            u(sh.spread.size());
            for (uint8_t f : sh.spread) out += char(f ? 1 : 0);
            u(sh.named.size());
            for (uint32_t n : sh.named) sym(n);
            out += char((sh.isSend ? 1 : 0) | (sh.computedName ? 2 : 0) | (sh.hasKey ? 4 : 0) | (sh.quiet ? 8 : 0) |
                        (sh.setter ? 16 : 0));
            u(uint32_t(sh.name));
        }
        u(p.switches.size());
        for (const SwitchTable& t : p.switches) {
            u(uint32_t(t.cache));
            u(t.cases.size());
            // Switch targets are absolute word positions in the code, unlike the relative offset
            // of a Jmp.
            for (int32_t c : t.cases) u(uint32_t(c));
            u(uint32_t(t.otherwise));
            u(uint32_t(t.build));
        }
    }
};

}  // namespace

// On false, out is left as the caller passed it.
bool writeByteFile(VM& vm, Code* code, std::string& out) {
    if (!code->top) return false;
    Writer w{vm, code, {}, {}, {}, 0};
    std::string body;
    try {
        // The file's own records first, so that the symbols they name are
        // known when the table is written ahead of them.
        w.u(code->slotNames.size());
        for (uint32_t s : code->slotNames) w.sym(s);
        w.u(code->caches.size());
        w.u(code->assertTexts.size());
        for (const std::string& t : code->assertTexts) w.str(t);
        w.s(code->ignoredFromLine);
        w.out += char(code->ignoredAtNul ? 1 : 0);
        w.function(code->top);
    } catch (Unwritable&) {
        return false;
    }
    // Leaves w.out empty for the header while w keeps the symbols collected by the body.
    body.swap(w.out);
    w.out = std::string("xtal", 4);
    w.out += char(kByteFileVersion);
    w.out.append(3, '\0');
    w.str(code->file);
    w.u(w.symbols.size());
    // Written in index order, so a name's position is its index.
    for (uint32_t s : w.symbols) w.str(vm.symName(s));
    w.out += body;
    // Covers every byte before it, header included; it is computed before its own four bytes are
    // appended.
    w.u32(byteFileChecksum(w.out.data(), w.out.size()));
    out.swap(w.out);
    return true;
}

}  // namespace xtal::detail
