// bytefile_read.cpp - reading a byte-code file (layout in bytefile.h) into a
// code object: the functions, classes and prototypes the compiler would
// have made, without parsing. Every count, index and length is checked
// against the bytes that remain (a count can never ask for more elements
// than there are bytes left), nesting is bounded, and each prototype is
// verified (bytefile_verify.cpp) before the file is accepted.
#include "bytefile.h"

#include <unordered_map>
#include <unordered_set>

namespace xtal::detail {

namespace {

// Thrown by bad() from any depth of the nested readers and caught in one place, in readByteFile,
// so the readers return plain values and need no error codes.
struct Damaged {};   // anything wrong with the file: XRE1009

// A cursor over the payload. Each read moves p forward, so the order of the calls is the file
// format itself: swapping two reads changes what both of them mean. Bounds that depend on parts
// not read yet are recorded here and settled by verify().
struct Reader {
    VM& vm;
    const std::string& b;
    size_t p;
    size_t end;   // where the checksum begins
    Code* code;
    std::vector<uint32_t> symbols;
    Node* defaultMark = nullptr;     // the "has a default" node every such parameter points at
    // What the verification needs once the whole file is read.
    struct Pending {
        Proto* proto;
        FunDef* def;
    };
    // Filled at the end of proto(), so nested prototypes come before the one that encloses them.
    std::vector<Pending> protos;
    std::unordered_map<const Proto*, const FunDef*> defOf;
    // A nested function is read while its maker is still half built, so the pair is kept and its
    // upvalues are compared with the maker later.
    std::vector<std::pair<FunDef*, Proto*>> parents;   // nested function, the prototype that makes its closures
    // The largest instance variable count among the file's classes. It is final only once the top
    // function has been read, which is why ivar indices wait for verify().
    size_t maxIvars = 0;
    // Shared by all prototypes, because the caches belong to the code object and not to a single
    // function.
    std::unordered_set<int> switchCaches;

    Reader(VM& v, const std::string& bytes, size_t from, size_t to, Code* c) : vm(v), b(bytes), p(from), end(to), code(c) {}

    [[noreturn]] static void bad() { throw Damaged{}; }
    // p never passes end, since the readers check before they advance; the unsigned subtraction
    // relies on that.
    size_t left() const { return end - p; }
    uint8_t byte() {
        if (p >= end) bad();
        return uint8_t(b[p++]);
    }
    bool flag() {
        uint8_t v = byte();
        if (v > 1) bad();
        return v == 1;
    }
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 0x2C + (2 << 7) = 300. The shifts 0
    // to 63 allow ten bytes, and a tenth that still has its continuation bit set is refused.
    uint64_t u() {
        uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            uint8_t c = byte();
            v |= uint64_t(c & 0x7F) << shift;
            if (!(c & 0x80)) return v;
        }
        bad();
    }
    // Undoes the zigzag coding: 4 gives 2, and 3 gives 1 ^ -1 = -2, so small negative numbers stay
    // short.
    int64_t s() {
        uint64_t z = u();
        return int64_t(z >> 1) ^ -int64_t(z & 1);
    }
    uint32_t u32() {
        if (left() < 4) bad();
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[p++])) << (8 * i);
        return v;
    }
    // An unsigned value below `limit`.
    uint32_t below(uint64_t limit) {
        // Compared in 64 bits before narrowing, so a huge value cannot wrap into range. A limit of
        // 0 refuses every value, as for a symbol index when the table is empty.
        uint64_t v = u();
        if (v >= limit) bad();
        return uint32_t(v);
    }
    int32_t int32() {
        int64_t v = s();
        if (v < INT32_MIN || v > INT32_MAX) bad();
        return int32_t(v);
    }
    // A count of elements of at least `each` bytes apiece.
    size_t count(size_t each = 1) {
        uint64_t v = u();
        // Dividing avoids the overflow that v * each could have. With 10 bytes left and each = 4,
        // at most 2 elements are accepted. `each` must not exceed the smallest encoding of an
        // element, or valid files would be refused.
        if (v > left() / each) bad();
        return size_t(v);
    }
    std::string str() {
        size_t n = count();
        std::string r = b.substr(p, n);
        p += n;
        return r;
    }
    uint32_t sym() { return symbols[below(symbols.size())]; }

    Value constant() {
        switch (byte()) {
        case kConstNull: return Value::null();
        case kConstUndefined: return Value::undefined();
        case kConstFalse: return Value::boolean(false);
        case kConstTrue: return Value::boolean(true);
        case kConstInt: return Value::integer(int32());
        // The float is stored as its raw 32 bits and placed under the tag, so no conversion can
        // alter it.
        case kConstFloat: return Value::fromBits((uint64_t(Value::TagFloat) << Value::TagShift) | u32());
        case kConstString: {
            Value v = vm.newString(str());
            code->consts.push_back(v);   // the code object roots its literals
            vm.writeBarrier(code, v);
            return v;
        }
        default: bad();
        }
    }

    // Reads one function and, through proto(), everything nested in it. The FunDef is owned by
    // code->funs before its body is read; being held by unique_ptr, it keeps its address when
    // nested functions make that vector grow.
    FunDef* function(int depth, bool top) {
        if (depth > kByteFileNesting) bad();
        code->funs.push_back(std::make_unique<FunDef>());
        FunDef* d = code->funs.back().get();
        uint8_t kind = byte();
        // Fiber is taken as the last kind; a kind added after it would be refused until this bound
        // moves.
        if (kind > uint8_t(FunKind::Fiber)) bad();
        d->kind = FunKind(kind);
        d->name = str();
        d->line = int32();
        d->isTop = flag();
        if (d->isTop != top) bad();
        d->nlocals = int(below(kMaxRegisters + 1));
        size_t np = count(4);
        for (size_t i = 0; i < np; ++i) {
            Param pm;
            pm.sym = sym();
            // Bit 0 says the parameter has a default, bit 1 that it is captured; 3 means both.
            uint8_t f = byte();
            if (f > 3) bad();
            pm.hasDefault = f & 1;
            pm.def = pm.hasDefault ? defaultMark : nullptr;
            pm.captured = f & 2;
            pm.slot = int(below(uint64_t(d->nlocals)));
            int64_t iv = s();
            // -1 stands for no instance variable. The upper bound here is only provisional, as
            // maxIvars may still grow.
            if (iv < -1 || iv > 0xFFFF) bad();
            pm.ivar = int(iv);
            d->anyParamCaptured |= pm.captured;
            d->hasIvarParam |= pm.ivar >= 0;
            d->params.push_back(pm);
        }
        d->varargs = flag();
        int64_t vs = s();
        // With varargs the slot must be one of the locals; without, it must be exactly -1.
        if (d->varargs ? (vs < 0 || vs >= d->nlocals) : vs != -1) bad();
        d->varargSlot = int(vs);
        size_t nu = count(2);
        for (size_t i = 0; i < nu; ++i) {
            bool fromLocal = flag();
            // The index means a register of the maker when fromLocal is set, otherwise one of the
            // maker's own upvalues, so its real limit is applied in verify().
            d->upvals.emplace_back(fromLocal, int(below(0x10000)));
        }
        // The call paths' shortcut, decided as the parser decides it.
        d->simpleCall = d->kind != FunKind::Lambda && !d->varargs && !d->hasIvarParam && !d->anyParamCaptured;
        // Parameter i must live in slot i: slots 0, 1 keep the shortcut with arity 2, while slots
        // 1, 0 clear it and the arity becomes -1.
        for (size_t i = 0; i < d->params.size(); ++i) if (d->params[i].slot != int(i)) d->simpleCall = false;
        d->simpleArity = d->simpleCall ? int(d->params.size()) : -1;
        d->compileTried = true;   // a function without a proto was too large to compile: calling it says so
        if (flag()) {
            d->proto = std::make_unique<Proto>();
            proto(*d->proto, d, depth);
        }
        return d;
    }

    void nested(Proto::Nested& k) {
        k.name = str();
        int64_t r = s();
        if (r < -1 || r > 255) bad();
        k.nameReg = int(r);
    }

    // `maker` is the prototype that holds this class; the initializers of instance variables are
    // functions whose upvalues are resolved against it.
    ClassDef* classDef(Proto* maker, int depth) {
        if (depth > kByteFileNesting) bad();
        code->classes.push_back(std::make_unique<ClassDef>());
        ClassDef* cd = code->classes.back().get();
        cd->name = str();
        cd->singleton = flag();
        cd->line = int32();
        // The bases are computed by the code before ClassNew: only their
        // number is kept.
        cd->bases.assign(below(256), nullptr);
        size_t ni = count(4);
        maxIvars = std::max(maxIvars, ni);
        for (size_t i = 0; i < ni; ++i) {
            cd->ivars.push_back(sym());
            uint8_t vis = byte();
            if (vis > VisPrivate) bad();
            cd->ivarVis.push_back(Vis(vis));
            cd->accessor.push_back(flag());
            // Stays null for a variable without an initializer, but is still pushed, so that
            // ivars, ivarVis, accessor and ivarInit keep the same length and index.
            Node* init = nullptr;
            if (flag()) {
                init = code->nodes.make(NodeKind::FunLit, cd->line);
                init->fn = function(depth + 1, false);
                parents.emplace_back(init->fn, maker);
            }
            cd->ivarInit.push_back(init);
        }
        return cd;
    }

    void proto(Proto& pr, FunDef* d, int depth) {
        pr.nregs = int(below(kMaxRegisters + 1));
        if (pr.nregs < d->nlocals) bad();
        pr.line = int32();
        size_t n = count(4);
        pr.code.resize(n);
        for (size_t i = 0; i < n; ++i) pr.code[i] = u32();
        // Each line number takes at least one byte, so this bounds n again before lines is
        // resized.
        if (n > left()) bad();
        pr.lines.resize(n);
        for (size_t i = 0; i < n; ++i) pr.lines[i] = int32();
        size_t starts = count();
        if (starts > n) bad();
        for (size_t i = 0; i < starts; ++i) pr.stmtStart.push_back(flag() ? 1 : 0);
        size_t nk = count();
        for (size_t i = 0; i < nk; ++i) pr.consts.push_back(constant());
        size_t nn = count();
        pr.names.resize(nn);
        for (size_t i = 0; i < nn; ++i) pr.names[i].sym = sym();
        size_t nf = count(3);
        // Sized before the entries are read, because the nested reads refer to &pr and fill its
        // elements in place.
        pr.funs.resize(nf);
        for (size_t i = 0; i < nf; ++i) {
            nested(pr.funs[i]);
            pr.funs[i].fun = function(depth + 1, false);
            parents.emplace_back(pr.funs[i].fun, &pr);
        }
        size_t nc = count(6);
        pr.classes.resize(nc);
        for (size_t i = 0; i < nc; ++i) {
            nested(pr.classes[i]);
            pr.classes[i].cls = classDef(&pr, depth + 1);
        }
        size_t ns = count(4);
        pr.calls.resize(ns);
        for (CallShape& sh : pr.calls) {
            size_t sp = count();
            for (size_t i = 0; i < sp; ++i) sh.spread.push_back(flag() ? 1 : 0);
            size_t nm = count();
            for (size_t i = 0; i < nm; ++i) sh.named.push_back(sym());
            uint8_t f = byte();
            if (f > 31) bad();
            sh.isSend = f & 1;
            sh.computedName = f & 2;
            sh.hasKey = f & 4;
            sh.quiet = f & 8;
            sh.setter = f & 16;
            sh.name = int(below(0x10000000));
        }
        size_t nt = count(4);
        pr.switches.resize(nt);
        for (SwitchTable& t : pr.switches) {
            t.cache = int(below(code->caches.size()));
            if (!switchCaches.insert(t.cache).second) bad();   // one table per cache: its case numbers are its own
            size_t cases = count();
            // SwitchAdd names its case in the 8-bit C operand.
            if (cases > 255) bad();
            // Targets are instruction indices in this prototype, so one without code cannot hold a
            // switch.
            for (size_t i = 0; i < cases; ++i) t.cases.push_back(int32_t(below(n)));
            t.otherwise = int32_t(below(n));
            t.build = int32_t(below(n));
        }
        protos.push_back({&pr, d});
        defOf.emplace(&pr, d);
    }

    // The checks that need the whole file: operands, and what each
    // function's upvalues take from the prototype that makes its closures.
    void verify() {
        for (auto& [fn, maker] : parents) {
            auto it = defOf.find(maker);
            if (it == defOf.end()) bad();
            const FunDef* makerDef = it->second;
            // A captured register 3, for example, needs a maker with at least 4 registers.
            for (auto& [fromLocal, idx] : fn->upvals)
                if (fromLocal ? idx >= maker->nregs : size_t(idx) >= makerDef->upvals.size()) bad();
        }
        for (const Pending& pd : protos) {
            for (const Param& pm : pd.def->params)
                if (pm.slot >= pd.proto->nregs || (pm.ivar >= 0 && size_t(pm.ivar) >= maxIvars)) bad();
            VerifyLimits lim;
            lim.slots = code->slots.size();
            lim.caches = code->caches.size();
            lim.asserts = code->assertTexts.size();
            lim.ivars = maxIvars;
            lim.upvals = pd.def->upvals.size();
            if (!verifyProto(*pd.proto, lim)) bad();
        }
    }
};

}  // namespace

Value readByteFile(VM& vm, const std::string& bytes, const std::string& name) {
    // The shortest input that passes has 12 bytes: the 8-byte header and the 4-byte checksum.
    if (bytes.size() < kByteFileHeader + 4 || bytes.compare(0, 4, "xtal") != 0 || uint8_t(bytes[4]) != kByteFileVersion ||
        bytes[5] || bytes[6] || bytes[7])
        vm.raiseKey("XRE1009");
    size_t end = bytes.size() - 4;
    uint32_t sum = 0;
    for (int i = 0; i < 4; ++i) sum |= uint32_t(uint8_t(bytes[end + size_t(i)])) << (8 * i);
    // Checked before anything is allocated; the sum covers the header as well as the payload.
    if (sum != byteFileChecksum(bytes.data(), end)) vm.raiseKey("XRE1009");

    Code* code = vm.alloc<Code>();
    Value cv = Value::object(code);
    // Keeps the code object alive while interning and string creation allocate.
    TempRoot keep(vm, cv);
    code->name = "filelocal";
    Reader r(vm, bytes, kByteFileHeader, end, code);
    try {
        // Read even when `name` replaces it, since the cursor has to move past it.
        std::string stored = r.str();
        code->file = name.empty() ? stored : name;
        size_t nsym = r.count();
        r.symbols.reserve(nsym);
        for (size_t i = 0; i < nsym; ++i) r.symbols.push_back(vm.intern(r.str()));
        size_t nslots = r.count();
        for (size_t i = 0; i < nslots; ++i) {
            uint32_t s = r.sym();
            // A symbol may name one slot only; a duplicate fails the emplace and refuses the file.
            if (!code->slotIndex.emplace(s, int(i)).second) Reader::bad();
            code->slotNames.push_back(s);
        }
        code->slots.assign(nslots, Value::undefined());
        code->slotDefined.assign(nslots, 0);
        if (nslots > 0xFFFF) Reader::bad();   // GetSlot names a slot in 16 bits
        // Caches have no bytes of their own in the file, so count() would not fit; the 16-bit cap
        // bounds the allocation instead.
        size_t ncaches = r.u();
        if (ncaches > 0xFFFF) Reader::bad();
        code->caches.assign(ncaches, Value::undefined());
        size_t nasserts = r.count();
        for (size_t i = 0; i < nasserts; ++i) code->assertTexts.push_back(r.str());
        code->ignoredFromLine = r.int32();
        code->ignoredAtNul = r.flag();
        r.defaultMark = code->nodes.make(NodeKind::Nop, 0);
        code->top = r.function(0, true);
        // The top function has no maker to capture from, so it may have no upvalues, and the
        // payload must end exactly where the checksum begins.
        if (!code->top->proto || !code->top->upvals.empty() || r.p != end) Reader::bad();
        r.verify();
    } catch (Damaged&) {
        vm.raiseKey("XRE1009");
    }
    return cv;
}

}  // namespace xtal::detail
