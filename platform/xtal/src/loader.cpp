// loader.cpp - loading: source text or byte code (bytefile_read.cpp) into a
// Code object (compileText), script files through the filesystem hook, and
// the modules `lib::name` loads from the load path.
#include "bytefile.h"

namespace xtal::detail {

// Turns files into Code objects. The bytes come from the host's readFile hook; compileText then
// passes them to the byte-code reader or compiles them as source, gathering compile errors into
// one exception. loadLib goes further: it runs the result and records its value as a member of
// lib. The arena functions supply the syntax-tree nodes.
Code::~Code() = default;

namespace {
constexpr size_t kNodeChunk = 512;
}
NodeArena::NodeArena() = default;
NodeArena::~NodeArena() = default;
NodeArena::NodeArena(NodeArena&& o) noexcept = default;
NodeArena& NodeArena::operator=(NodeArena&& o) noexcept = default;

Node* NodeArena::make(NodeKind k, int line) {
    // A chunk is added at counts 0, 512, 1024 and so on, so chunks_.back() has room. Growing
    // chunks_ moves only the owning pointers, so node addresses hold.
    if (count_ % kNodeChunk == 0) chunks_.push_back(std::make_unique<Node[]>(kNodeChunk));
    Node* n = &chunks_.back()[count_ % kNodeChunk];
    n->k = k;
    n->line = line;
    ++count_;
    return n;
}

std::string VM::readScript(const std::string& path) {
    std::string bytes;
    if (!setting.filesystem.readFile || !setting.filesystem.readFile(path, bytes)) raiseKey("XRE1032", {{"name", newString(path)}});
    return bytes;
}

Value VM::compileText(const std::string& bytes, const std::string& name) {
    if (bytes.size() >= 4 && bytes.compare(0, 4, "xtal") == 0) return readByteFile(*this, bytes, name);
    const std::string& src = bytes;
    const std::string& file = name;
    Code* code = alloc<Code>();
    code->file = file;
    code->name = "filelocal";
    code->source = src;
    Value cv = Value::object(code);
    std::vector<std::string> errs;
    {
        // Nothing else refers to the new Code yet, so it is rooted while the compiler allocates.
        TempRoot keep(*this, cv);
        errs = compileSource(*this, code, src);
    }
    if (!errs.empty()) {
        std::string msg = formatMessage("XRE1016", {{"name", newString(file)}}) + "\n";
        for (size_t i = 0; i < errs.size(); ++i) { if (i) msg += "\t\n"; msg += errs[i]; }
        raise(makeException(cCompileError, msg));
    }
    return cv;
}

// A module may itself evaluate to undefined; *found tells that from a module that was not there.
Value VM::loadLib(uint32_t sym, bool* found) {
    *found = false;
    const std::string& name = symName(sym);
    if (!setting.filesystem.readFile) return Value::undefined();
    for (const std::string& dir : loadPath) {
        // For foo with load path "" and dir, the order is foo, foo.xtal, dir/foo, dir/foo.xtal;
        // the first readable file wins.
        for (const std::string& cand : {name, name + ".xtal"}) {
            std::string path = dir.empty() ? cand : dir + "/" + cand;
            std::string bytes;
            if (!setting.filesystem.readFile(path, bytes)) continue;
            Value cv = compileText(bytes, path);
            Code* code = static_cast<Code*>(O(cv));
            code->libName = "lib::" + name;
            TempRoot keep(*this, cv);
            Value r = runCode(code);
            lib->members[MemberKey{sym, Value::undefined().bits}] = Member{r, VisPublic};
            // lib may already be black, so the collector must be told of the new reference.
            writeBarrier(lib, r);
            lib->memberOrder.push_back(sym);
            ++version;
            *found = true;
            return r;
        }
    }
    return Value::undefined();
}

}  // namespace xtal::detail
