// loader.cpp - loading: source text or byte code into a Code object
// (compileText), the byte-code container, script files through the
// filesystem hook, and the modules `lib::name` loads from the load path.
#include "vm.h"

namespace xtal::detail {

namespace {

// The byte-code container: "xtal" 02 00 00 00, then the source name and the
// source text, each after its length (4 bytes, big-endian), then the FNV-1a
// checksum of name and text (4 bytes, big-endian).
const char kMagic[] = "xtal\x02\x00\x00\x00";
constexpr size_t kMagicSize = 8;

uint32_t checksum(const std::string& s) {
    uint32_t h = 2166136261u;
    for (unsigned char c : s) { h ^= c; h *= 16777619u; }
    return h;
}
void putU32(std::string& o, uint32_t v) { for (int i = 3; i >= 0; --i) o += char((v >> (i * 8)) & 0xFF); }
bool getU32(const std::string& s, size_t& p, uint32_t& v) {
    if (p + 4 > s.size()) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | (unsigned char)s[p++];
    return true;
}

// The name and source stored in a container; false when anything about it
// is wrong (version, lengths, trailing bytes, checksum).
bool readContainer(const std::string& bytes, std::string& name, std::string& src) {
    if (bytes.size() < kMagicSize || bytes.compare(0, kMagicSize, kMagic, kMagicSize) != 0) return false;
    size_t p = kMagicSize;
    uint32_t nl = 0, sl = 0, sum = 0;
    if (!getU32(bytes, p, nl) || p + nl > bytes.size()) return false;
    name = bytes.substr(p, nl);
    p += nl;
    if (!getU32(bytes, p, sl) || p + sl > bytes.size()) return false;
    src = bytes.substr(p, sl);
    p += sl;
    return getU32(bytes, p, sum) && p == bytes.size() && sum == checksum(name + src);
}

}  // namespace

std::string byteCode(const Code* c) {
    std::string out(kMagic, kMagicSize);
    putU32(out, uint32_t(c->file.size()));
    out += c->file;
    putU32(out, uint32_t(c->source.size()));
    out += c->source;
    putU32(out, checksum(c->file + c->source));
    return out;
}

Code::~Code() = default;

namespace {
constexpr size_t kNodeChunk = 512;
}
NodeArena::NodeArena() = default;
NodeArena::~NodeArena() = default;
NodeArena::NodeArena(NodeArena&& o) noexcept = default;
NodeArena& NodeArena::operator=(NodeArena&& o) noexcept = default;

Node* NodeArena::make(NodeKind k, int line) {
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
    std::string src = bytes;
    std::string file = name;
    if (bytes.size() >= 4 && bytes.compare(0, 4, "xtal") == 0) {
        std::string storedName;
        if (!readContainer(bytes, storedName, src)) raiseKey("XRE1009");
        if (file.empty()) file = storedName;
    }
    Code* code = alloc<Code>();
    code->file = file;
    code->name = "filelocal";
    code->source = src;
    Value cv = Value::object(code);
    std::vector<std::string> errs;
    {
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

Value VM::loadLib(uint32_t sym, bool* found) {
    *found = false;
    const std::string& name = symName(sym);
    if (!setting.filesystem.readFile) return Value::undefined();
    for (const std::string& dir : loadPath) {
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
