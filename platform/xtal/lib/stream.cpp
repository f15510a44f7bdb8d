// stream.cpp - streams (memory, string, file, stdin/stdout/stderr), the
// filesystem singleton and `open`. Serialization is in serialize.cpp.
//
// A stream is a script-owned native object whose pointer is a StreamImpl.
// Every stream class is final and derives from Stream, where all the
// methods live; each method checks its receiver, so a method fetched off
// Stream and called on anything else is an argument error, not a crash.
#include "stream.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace xtal::detail {

namespace {

// The addresses of these four objects serve as the identity of the stream classes: `isStreamSym`
// compares pointers, not names. `streamClass` fills in `classObject` when the classes are bound.
ClassSymbol gStreamSym{"lib::builtin::Stream", nullptr};
ClassSymbol gMemorySym{"lib::builtin::MemoryStream", nullptr};
ClassSymbol gStringSym{"lib::builtin::StringStream", nullptr};
ClassSymbol gFileSym{"lib::builtin::FileStream", nullptr};

bool isStreamSym(const ClassSymbol* s) { return s == &gStreamSym || s == &gMemorySym || s == &gStringSym || s == &gFileSym; }

// Bytes in memory; a StringStream is the same over a read-only copy.
struct MemoryImpl : StreamImpl {
    std::string buf;
    // Invariant: pos <= buf.size(). `read` and `remaining` subtract pos from the size as unsigned
    // numbers, so a larger pos would wrap to a huge count. `write` grows buf before it advances
    // pos, and the script's `seek` refuses positions past the end.
    size_t pos = 0;
    bool readOnly = false;
    bool readable() const override { return true; }
    bool writable() const override { return !readOnly; }
    bool seekable() const override { return true; }
    size_t read(VM&, char* dst, size_t n) override {
        size_t k = std::min(n, buf.size() - pos);
        if (k) std::memcpy(dst, buf.data() + pos, k);
        pos += k;
        return k;
    }
    void write(VM& vm, const char* src, size_t n) override {
        // The limit is checked before buf changes, so a refused write leaves both the bytes and
        // the position as they were.
        if (pos + n > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "memory stream too large");
        // A write overwrites from pos and extends the buffer just for what doesn't fit. With
        // "abcdef" and pos 4, writing "XYZ" needs 7 bytes, so buf grows by one and becomes
        // "abcdXYZ", with pos 7.
        if (pos + n > buf.size()) buf.resize(pos + n);
        if (n) std::memcpy(buf.data() + pos, src, n);
        pos += n;
    }
    int64_t remaining(VM&) override { return int64_t(buf.size() - pos); }
    bool eos(VM&) override { return pos >= buf.size(); }
    int64_t tell(VM&) override { return int64_t(pos); }
    int64_t size(VM&) override { return int64_t(buf.size()); }
    void seek(VM&, int64_t p) override { pos = size_t(p); }
    // Swapping with an empty string gives the memory back at once, instead of when the script
    // object is destroyed. pos returns to 0 to stay within the now empty buffer.
    void close(VM&) override { closed = true; std::string().swap(buf); pos = 0; }
};

// A file of the host, through FilesystemLib::openFile.
struct FileImpl : StreamImpl {
    std::unique_ptr<FileHandle> f;
    char mode = 'r';
    int64_t readSize = -1;   // a file opened for reading is taken not to change size
    bool readable() const override { return mode == 'r'; }
    bool writable() const override { return mode != 'r'; }
    bool seekable() const override { return true; }
    // The handle comes from a host hook, so its count is capped at n; callers use the result as
    // the number of valid bytes in dst.
    size_t read(VM&, char* dst, size_t n) override { return std::min(f->read(dst, n), n); }
    void write(VM& vm, const char* src, size_t n) override {
        if (!f->write(src, n)) vm.raiseMsg(vm.cIOError, "cannot write to the file");
    }
    // A file open for writing or appending has nothing to read and reports 0. For reading, the max
    // keeps the result from going negative, since a negative value tells `readExact` and
    // `readChars` that the length is unknown.
    int64_t remaining(VM& vm) override { return mode == 'r' ? std::max<int64_t>(0, size(vm) - tell(vm)) : 0; }
    bool eos(VM& vm) override { return mode != 'r' || tell(vm) >= size(vm); }
    // Script Ints hold 32 bits, so a size or position above INT32_MAX raises instead of being cut.
    // `eos` and `remaining` go through here too when the file is open for reading, so they can
    // raise the same error.
    static int64_t fit(VM& vm, uint64_t v) {
        if (v > uint64_t(INT32_MAX)) vm.raiseMsg(vm.cIOError, "file too large for a stream");
        return int64_t(v);
    }
    int64_t tell(VM& vm) override { return fit(vm, f->tell()); }
    int64_t size(VM& vm) override {
        // Writes make the file grow, so in the writing modes the handle is asked each time and
        // nothing is cached.
        if (mode != 'r') return fit(vm, f->size());
        // -1 means not asked yet. The first call stores the size, and later `eos` and `remaining`
        // calls compare against that stored value.
        if (readSize < 0) readSize = fit(vm, f->size());
        return readSize;
    }
    void seek(VM& vm, int64_t p) override {
        if (!f->seek(uint64_t(p))) vm.raiseMsg(vm.cIOError, "cannot seek in the file");
    }
    void flush(VM&) override { f->flush(); }
    // Dropping the handle runs its destructor, which for `CFile` is the fclose. f is null from
    // here on, so the other methods must not be reached; `openStream` and the helpers check
    // `closed` for that reason.
    void close(VM&) override { closed = true; f.reset(); }
};

// The script's stdin, through StdStreamLib::readIn, with a read-ahead
// buffer so that eos can look before a read.
struct StdinImpl : StreamImpl {
    std::string buf;
    size_t pos = 0;
    bool readable() const override { return true; }
    // Returns how many unread bytes are buffered and asks the host for more just when there are
    // none. 0 means the input has ended. Both `read` and `eos` rely on it, so looking for the end
    // loses no bytes: they stay in buf for the next read.
    size_t fill(VM& vm) {
        if (pos < buf.size()) return buf.size() - pos;
        buf.clear();
        pos = 0;
        // Without a `readIn` hook stdin behaves as an empty stream.
        if (!vm.setting.streams.readIn) return 0;
        buf.resize(4096);
        // The hook's count is capped at the space it was given, so the resize below can't expose
        // bytes beyond those it could have filled.
        size_t k = std::min<size_t>(vm.setting.streams.readIn(buf.data(), buf.size()), buf.size());
        buf.resize(k);
        return k;
    }
    size_t read(VM& vm, char* dst, size_t n) override {
        size_t got = 0;
        // One fill may bring less than was asked, so the loop goes on until n bytes are copied or
        // the input ends. With 4 bytes buffered and n = 10 it copies 4, fills again and takes up
        // to 6 more.
        while (got < n) {
            size_t avail = fill(vm);
            if (!avail) break;
            size_t k = std::min(avail, n - got);
            std::memcpy(dst + got, buf.data() + pos, k);
            pos += k;
            got += k;
        }
        // Counts what the caller received and not what was read ahead, so `tell` doesn't jump by a
        // whole buffer after an `eos`.
        count += int64_t(got);
        return got;
    }
    bool eos(VM& vm) override { return fill(vm) == 0; }
    void close(VM&) override {}   // the process's stream stays open
};

// stdout / stderr: the Setting's StdStreamLib.
struct StdOutImpl : StreamImpl {
    bool err = false;
    bool writable() const override { return true; }
    void write(VM& vm, const char* src, size_t n) override {
        // The hook is looked up on each write, so a change in the Setting takes effect at the next
        // write.
        auto& hook = err ? vm.setting.streams.writeErr : vm.setting.streams.writeOut;
        // With no hook the bytes go to the C library's stream. For stderr, stdout is flushed first
        // so that earlier output appears before the error text.
        if (hook) hook(src, n);
        else { if (err) std::fflush(stdout); std::fwrite(src, 1, n, err ? stderr : stdout); }
        count += int64_t(n);
    }
    void flush(VM& vm) override {
        if (vm.setting.streams.flushOut) vm.setting.streams.flushOut();
    }
    // Closing flushes but leaves `closed` false, so the script can go on writing to stdout or
    // stderr afterwards.
    void close(VM& vm) override { flush(vm); }
};

// The C library's files: the default of FilesystemLib::openFile.
class CFile final : public FileHandle {
public:
    CFile(std::FILE* f, bool writing) : f_(f), writing_(writing) {}
    // The object owns the FILE from construction on; nobody else may close it.
    ~CFile() override { std::fclose(f_); }
    size_t read(char* data, size_t size) override { return std::fread(data, 1, size, f_); }
    bool write(const char* data, size_t size) override { return std::fwrite(data, 1, size, f_) == size; }
    // off_t is signed, so a position above INT64_MAX is refused before the cast could turn it
    // negative.
    bool seek(uint64_t position) override { return position <= uint64_t(INT64_MAX) && fseeko(f_, off_t(position), SEEK_SET) == 0; }
    uint64_t tell() override { off_t p = ftello(f_); return p < 0 ? 0 : uint64_t(p); }
    uint64_t size() override {
        // fstat sees what has reached the system, not what the C library still buffers. Without
        // the flush, `size` right after a write could miss the newest bytes.
        if (writing_) std::fflush(f_);
        struct stat st;
        return fstat(fileno(f_), &st) == 0 ? uint64_t(st.st_size) : 0;
    }
    bool flush() override { return std::fflush(f_) == 0; }

private:
    std::FILE* f_;
    bool writing_;
};

}  // namespace

void defFull(VM& vm, Class* c, const std::string& name, BuiltinFn fn, int minA, int maxA) {
    // `defNative` gets the short name, under which the script finds the method. The member is then
    // looked up again in c itself, and its function is renamed to "Class::name", which error
    // messages take from `vm.curNative`.
    vm.defNative(c, name.c_str(), fn, minA, maxA);
    Member* m = vm.findOwn(c, vm.intern(name), Value::undefined());
    static_cast<NativeFun*>(O(m->v))->name = vm.className(c) + "::" + name;
}

// Memory and file streams override this; the standard streams don't, so asking for their size
// raises here.
int64_t StreamImpl::size(VM& vm) { vm.raiseMsg(vm.cIOError, "this stream has no size"); }

void argKindError(VM& vm, int no, const char* required, Value got) {
    // The running native supplies the name in the message; when none is running, the name is the
    // empty string.
    vm.raiseKey("XRE1001", {{"object", vm.newString(vm.curNative ? vm.curNative->name : std::string())}, {"no", Value::integer(no)},
                            {"required", vm.newString(required)}, {"type", vm.newString(vm.className(vm.classOf(got)))}});
}

StreamImpl* openStream(VM& vm, Value v, int no) {
    if (isKind(v, ObjKind::NativeObj)) {
        auto* nb = static_cast<NativeObjBox*>(O(v));
        // The symbol has to be checked before the cast: p is untyped, and just these four symbols
        // mark a box whose pointer is a `StreamImpl`. Other native objects fall through to the
        // argument error, which doesn't return.
        if (isStreamSym(nb->sym)) {
            auto* s = static_cast<StreamImpl*>(nb->p);
            if (s->closed) vm.raiseKey("XRE1018");
            return s;
        }
    }
    argKindError(vm, no, "lib::builtin::Stream", v);
}

// The helpers check `closed` again: a script's to_s or serial_load may have
// closed the stream since the method began.
void readExact(VM& vm, StreamImpl* s, char* dst, size_t n) {
    if (s->closed) vm.raiseKey("XRE1018");
    if (!s->readable()) vm.raiseMsg(vm.cIOError, "this stream cannot be read");
    // Checking the length first is what lets a short stream keep its bytes: with 2 left and n = 4
    // it raises and the position stays. For stdin `remaining` is -1, so the shortage shows after
    // the read, when the bytes are already consumed.
    int64_t rem = s->remaining(vm);
    if (rem >= 0 && uint64_t(rem) < n) vm.raiseKey("XRE1033");
    if (s->read(vm, dst, n) < n) vm.raiseKey("XRE1033");
}

size_t readSome(VM& vm, StreamImpl* s, char* dst, size_t n) {
    if (s->closed) vm.raiseKey("XRE1018");
    if (!s->readable()) vm.raiseMsg(vm.cIOError, "this stream cannot be read");
    return s->read(vm, dst, n);
}

void writeBytes(VM& vm, StreamImpl* s, const char* src, size_t n) {
    if (s->closed) vm.raiseKey("XRE1018");
    if (!s->writable()) vm.raiseMsg(vm.cIOError, "this stream cannot be written");
    // Callers have their text or bytes complete before they come here, so an error while the value
    // was being converted has written nothing.
    s->write(vm, src, n);
}

void defaultStreamHooks(Setting& s) {
    // `writeOut`, `writeErr` and `flushOut` are not set here; `StdOutImpl` falls back to the C
    // library for writing when its hook is empty.
    s.streams.readIn = [](char* data, size_t size) { return std::fread(data, 1, size, stdin); };
    s.filesystem.openFile = [](const std::string& path, char mode) -> std::unique_ptr<FileHandle> {
        // The b matters on platforms that translate line ends in text mode. A mode letter outside
        // r, w and a gives a null handle, which `openFile` reports as "XRE1032".
        const char* m = mode == 'r' ? "rb" : mode == 'w' ? "wb" : mode == 'a' ? "ab" : nullptr;
        if (!m) return nullptr;
        std::FILE* f = std::fopen(path.c_str(), m);
        if (!f) return nullptr;
        struct stat st;
        // On POSIX systems fopen can succeed on a directory in "rb" mode, with the failure
        // appearing at the first read. Checking here turns it into a failed open. The FILE isn't
        // owned by a `CFile` yet, so it is closed by hand.
        if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) { std::fclose(f); return nullptr; }
        return std::make_unique<CFile>(f, mode != 'r');
    };
    s.filesystem.listEntries = [](const std::string& path, std::vector<std::string>& names) {
        // The error_code overloads report failures without throwing, so no C++ filesystem
        // exception for an unreadable path passes through the VM.
        std::error_code ec;
        std::filesystem::directory_iterator it(path, ec), end;
        if (ec) return false;
        for (; it != end; it.increment(ec)) {
            if (ec) return false;
            names.push_back(it->path().filename().string());
        }
        // An increment that fails sets the iterator to the end, which ends the loop before the
        // check inside it runs; this last test catches that case. `names` may then hold part of
        // the listing, which the caller drops by raising.
        return !ec;
    };
    s.filesystem.isDirectory = [](const std::string& path) {
        std::error_code ec;
        // A path that doesn't exist or can't be examined gives false, not an error.
        return std::filesystem::is_directory(path, ec);
    };
}

namespace {

Value newStream(VM& vm, ClassSymbol& sym, std::unique_ptr<StreamImpl> impl) {
    NativeHooks h;
    // The box stores a `StreamImpl*` as void*, so it must be cast back to exactly that type. The
    // virtual destructor then frees the derived object, including an open file.
    h.destroy = [](void* p) { delete static_cast<StreamImpl*>(p); };
    Value v = Value::object(vm.alloc<NativeObjBox>(impl.get(), &sym, h, true));
    // Ownership passes to the box only after the allocation has succeeded; if `alloc` throws, the
    // unique_ptr still frees the stream.
    impl.release();
    return v;
}

// A non-negative Int argument, at most kMaxCollect.
size_t lengthArg(VM& vm, Value v, int no) {
    if (!v.isInt()) argKindError(vm, no, "lib::builtin::Int", v);
    if (v.asInt() < 0) vm.raiseMsg(vm.cArgumentError, vm.curNative->name + ": negative length");
    if (v.asInt() > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, vm.curNative->name + ": length too long");
    return size_t(v.asInt());
}

const std::string& stringArg(VM& vm, Value v, int no) {
    if (!isKind(v, ObjKind::String)) argKindError(vm, no, "lib::builtin::String", v);
    // The reference points into the script's String object and is valid only while that object
    // lives.
    return S(v)->s;
}

// A file stream over `path`, or "XRE1032" naming it. Modes: r, w, a, each
// optionally with b (streams are always bytes).
Value openFile(VM& vm, Value pathv, Value modev, int no) {
    const std::string& path = stringArg(vm, pathv, no);
    const std::string& mode = stringArg(vm, modev, no + 1);
    // "r" and "rb" pass, while "r+", "rw" and the empty string are refused. The second letter is
    // checked but not passed on: the hook and `FileImpl::mode` get the first one.
    bool ok = !mode.empty() && std::strchr("rwa", mode[0]) && (mode.size() == 1 || (mode.size() == 2 && mode[1] == 'b'));
    if (!ok) vm.raiseMsg(vm.cArgumentError, vm.curNative->name + ": unknown file mode \"" + mode + "\"");
    auto refuse = [&] { vm.raiseKey("XRE1032", {{"name", pathv}}); };
    auto& hook = vm.setting.filesystem.openFile;
    // A NUL inside the path would end it early once it is handed over as a C string, and a
    // different file would be opened, so such a path is refused before the hook sees it.
    if (!hook || path.empty() || path.find('\0') != std::string::npos) refuse();
    std::unique_ptr<FileHandle> f = hook(path, mode[0]);
    if (!f) refuse();
    auto impl = std::make_unique<FileImpl>();
    impl->f = std::move(f);
    impl->mode = mode[0];
    return newStream(vm, gFileSym, std::move(impl));
}

Value modeArg(VM& vm, const Value* a, int n, const NamedV* named, int nn, int i) {
    // Without a mode the file is opened for reading.
    return argOr(a, n, i, vm, named, nn, "mode", vm.newString("r"));
}

// get_s: n characters (a Shift-JIS pair counts as one when the VM reads
// Shift-JIS), fewer when the stream ends first.
std::string readChars(VM& vm, StreamImpl* s, size_t n) {
    std::string r;
    if (!vm.sjis) {
        int64_t rem = s->remaining(vm);
        // Cutting n to what is left keeps a large request on a short stream from allocating the
        // full length: `get_s(1000000)` with 10 bytes left reserves 10. Stdin reports -1 and keeps
        // n as it is.
        if (rem >= 0 && uint64_t(rem) < n) n = size_t(rem);
        r.resize(n);
        // The second resize trims the string to the bytes that arrived, which for stdin can be
        // fewer than n.
        r.resize(readSome(vm, s, r.data(), n));
        return r;
    }
    for (size_t i = 0; i < n; ++i) {
        char c;
        if (!readSome(vm, s, &c, 1)) break;
        r += c;
        unsigned char u = (unsigned char)c;
        // A lead byte pulls in the byte after it without counting it. For 0x82 0xA0 0x41 and n =
        // 2, the first round takes two bytes and the second takes 0x41. A lead byte at the very
        // end is kept alone.
        if (((u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC)) && readSome(vm, s, &c, 1)) r += c;
    }
    return r;
}

// Moves up to `limit` bytes from src to dst (-1: until src ends); the count.
int64_t pour(VM& vm, StreamImpl* dst, StreamImpl* src, int64_t limit) {
    // The loop below calls `read` and `write` on the streams directly, so the checks that
    // `readSome` and `writeBytes` would make are done once here.
    if (!dst->writable()) vm.raiseMsg(vm.cIOError, "this stream cannot be written");
    if (!src->readable()) vm.raiseMsg(vm.cIOError, "this stream cannot be read");
    // A small limit gets a buffer of just that size; otherwise the data moves in pieces of 65536
    // bytes.
    std::string chunk(std::min<int64_t>(limit < 0 ? 65536 : limit, 65536), '\0');
    int64_t moved = 0;
    while (limit < 0 || moved < limit) {
        // Asking for no more than what is left of the limit means nothing is taken from src that
        // isn't written. A limit of 100000 reads at most 65536 bytes first, then 34464 if that
        // read was full.
        size_t want = limit < 0 ? chunk.size() : size_t(std::min<int64_t>(int64_t(chunk.size()), limit - moved));
        size_t k = src->read(vm, chunk.data(), want);
        if (!k) break;
        dst->write(vm, chunk.data(), k);
        moved += int64_t(k);
        // The count is returned to the script as a 32-bit Int. Stopping once another full chunk
        // could pass INT32_MAX keeps it in range, so a very long copy ends early with the count it
        // reached.
        if (moved > INT32_MAX - 65536) break;
    }
    return moved;
}

// Binary reads and writes: Bytes wide, little-endian when LE.
template <int Bytes, bool Signed, bool LE>
Value getInt(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn) {
    UNUSED;
    StreamImpl* s = openStream(vm, self, 0);
    unsigned char b[4];
    readExact(vm, s, reinterpret_cast<char*>(b), Bytes);
    uint32_t u = 0;
    // The first byte gets the highest shift in big-endian order and the lowest in little-endian.
    // Bytes 0x12 0x34 give 0x1234 with LE false and 0x3412 with LE true.
    for (int i = 0; i < Bytes; ++i) u |= uint32_t(b[i]) << (8 * (LE ? i : Bytes - 1 - i));
    if (Signed && Bytes < 4) {
        uint32_t sign = 1u << (8 * Bytes - 1);
        // Extends the sign to 32 bits. For the byte 0xFF, sign is 0x80: 0xFF ^ 0x80 = 0x7F, and
        // subtracting 0x80 wraps to 0xFFFFFFFF, which is -1. 0x7F comes out unchanged. Four-byte
        // values need no such step.
        u = (u ^ sign) - sign;
    }
    // An Int has 32 bits, so an unsigned four-byte value above INT32_MAX comes out negative:
    // 0xFFFFFFFF reads as -1, just as in the signed form. `getF32` depends on this keeping every
    // bit.
    return Value::integer(int32_t(u));
}

void putBits(VM& vm, StreamImpl* s, uint32_t u, int bytes, bool le) {
    char b[4];
    // The mirror of the shifts in `getInt`: for u = 0x1234 and two bytes, big-endian stores 0x12
    // then 0x34.
    for (int i = 0; i < bytes; ++i) b[i] = char((u >> (8 * (le ? i : bytes - 1 - i))) & 0xFF);
    writeBytes(vm, s, b, size_t(bytes));
}

// Integer writes keep the low Bytes bytes of the Int.
template <int Bytes, bool LE>
Value putInt(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn) {
    UNUSED;
    StreamImpl* s = openStream(vm, self, 0);
    if (!a[0].isInt()) argKindError(vm, 1, "lib::builtin::Int", a[0]);
    // Signed and unsigned puts share this code because the low bytes are the same either way.
    // Values out of range are cut and not refused: 300 is 0x12C, so a one-byte put stores 0x2C,
    // which is 44.
    putBits(vm, s, uint32_t(a[0].asInt()), Bytes, LE);
    return Value::undefined();
}

template <bool LE>
Value getF32(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn) {
    // `getInt` does the receiver check and the exact read. The cast back to uint32_t restores the
    // bit pattern, and memcpy reinterprets it as a float without breaking aliasing rules.
    Value bits = getInt<4, false, LE>(vm, self, a, n, named, nn);
    uint32_t u = uint32_t(bits.asInt());
    float f;
    std::memcpy(&f, &u, 4);
    return Value::floating(f);
}

template <bool LE>
Value putF32(VM& vm, Value self, const Value* a, int n, const NamedV* named, int nn) {
    UNUSED;
    StreamImpl* s = openStream(vm, self, 0);
    // Ints are accepted as well as Floats; the value is narrowed to 32 bits before its bits are
    // written.
    if (!a[0].isNumber()) argKindError(vm, 1, "lib::builtin::Float", a[0]);
    float f = a[0].toFloat();
    uint32_t u;
    std::memcpy(&u, &f, 4);
    putBits(vm, s, u, 4, LE);
    return Value::undefined();
}

Class* streamClass(VM& vm, ClassSymbol& sym, Class* base) {
    Class* c = vm.newClass(sym.name, base ? std::vector<Class*>{base} : std::vector<Class*>{});
    // Class and symbol point at each other: boxes carry the symbol, and `streamBaseClass` gets
    // back to the class through `classObject`.
    c->sym = &sym;
    c->bk = BuiltinKind::Native;
    c->isFinal = true;
    sym.classObject = Value::object(c);
    // The symbol is a C++ global, so the class is added to the VM's roots to keep it alive.
    vm.roots.push_back(sym.classObject);
    // The script sees the name without its prefix: "lib::builtin::MemoryStream" becomes
    // "MemoryStream". A symbol passed here must therefore start with that prefix.
    defineBuiltin(vm, sym.name + std::strlen("lib::builtin::"), sym.classObject);
    return c;
}

Value writeText(VM& vm, StreamImpl* s, const std::string& t) {
    writeBytes(vm, s, t.data(), t.size());
    return Value::undefined();
}

void bindStreamMethods(VM& vm, Class* c) {
    defFull(vm, c, "put_s", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        return writeText(vm, s, stringArg(vm, a[0], 1));
    }, 1, 1);
    defFull(vm, c, "print", NF { UNUSED; StreamImpl* s = openStream(vm, self, 0); return writeText(vm, s, vm.toS(a[0])); }, 1, 1);
    // Text and line end are joined and go out as one write, so a host hook gets them in a single
    // call.
    defFull(vm, c, "println", NF { UNUSED; StreamImpl* s = openStream(vm, self, 0); return writeText(vm, s, vm.toS(a[0]) + "\n"); }, 1, 1);
    // The format must be a String, and `stringArg` is called just for that check. Formatting is
    // the String's own `op_call` on the remaining arguments: `printf("%d-%s", 5, "x")` writes
    // "5-x".
    defFull(vm, c, "printf", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        stringArg(vm, a[0], 1);
        Value t = vm.send(a[0], vm.intern("op_call"), a + 1, n - 1, named, nn);
        return writeText(vm, s, str(vm, t));
    }, 1, -1);
    defFull(vm, c, "get_s", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        return vm.newString(readChars(vm, s, lengthArg(vm, a[0], 1)));
    }, 1, 1);
    // Reads from the current position to the end, byte by byte in meaning, with no grouping of
    // characters. The length limit is checked before each append; when it raises, the bytes read
    // so far are already consumed.
    defFull(vm, c, "get_s_all", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        std::string r;
        char chunk[4096];
        while (size_t k = readSome(vm, s, chunk, sizeof chunk)) {
            if (r.size() + k > size_t(kMaxCollect)) vm.raiseMsg(vm.cRuntimeError, "get_s_all: stream too long for a string");
            r.append(chunk, k);
        }
        return vm.newString(std::move(r));
    }, 0, 0);
    // These checks establish what the `seek` overrides expect: 0 <= p <= size. A position equal to
    // the size is allowed and means the end. `seekable` is asked before `size`, so stdin reports
    // that it can't seek and not that it has no size.
    defFull(vm, c, "seek", NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        if (!a[0].isInt()) argKindError(vm, 1, "lib::builtin::Int", a[0]);
        if (!s->seekable()) vm.raiseMsg(vm.cIOError, "this stream cannot seek");
        int64_t p = a[0].asInt();
        if (p < 0) vm.raiseMsg(vm.cArgumentError, vm.curNative->name + ": negative position");
        if (p > s->size(vm)) vm.raiseKey("XRE1033");
        s->seek(vm, p);
        return Value::undefined();
    }, 1, 1);
    // The running count of a standard stream can pass the range of an Int; it then stays at
    // INT32_MAX and doesn't wrap to a negative number.
    defFull(vm, c, "tell", NF { UNUSED; return Value::integer(int32_t(std::min<int64_t>(openStream(vm, self, 0)->tell(vm), INT32_MAX))); }, 0, 0);
    defFull(vm, c, "size", NF { UNUSED; return Value::integer(int32_t(std::min<int64_t>(openStream(vm, self, 0)->size(vm), INT32_MAX))); }, 0, 0);
    // On stdin this can wait for input, because looking for the end may have to fill the buffer
    // first.
    defFull(vm, c, "eos", NF { UNUSED; return Value::boolean(openStream(vm, self, 0)->eos(vm)); }, 0, 0);
    defFull(vm, c, "flush", NF { UNUSED; openStream(vm, self, 0)->flush(vm); return Value::undefined(); }, 0, 0);
    // Closing twice is allowed (cleanup code need not track it); every other
    // use of a closed stream is "XRE1018".
    defFull(vm, c, "close", NF {
        UNUSED;
        if (isKind(self, ObjKind::NativeObj) && isStreamSym(static_cast<NativeObjBox*>(O(self))->sym) &&
            static_cast<StreamImpl*>(static_cast<NativeObjBox*>(O(self))->p)->closed)
            return Value::undefined();
        openStream(vm, self, 0)->close(vm);
        return Value::undefined();
    }, 0, 0);
    // dst.pour(src, n) / dst.pour_all(src): copy from src into this stream.
    defFull(vm, c, "pour", NF {
        UNUSED;
        StreamImpl* dst = openStream(vm, self, 0);
        StreamImpl* src = openStream(vm, a[0], 1);
        return Value::integer(int32_t(pour(vm, dst, src, int64_t(lengthArg(vm, a[1], 2)))));
    }, 2, 2);
    defFull(vm, c, "pour_all", NF {
        UNUSED;
        StreamImpl* dst = openStream(vm, self, 0);
        StreamImpl* src = openStream(vm, a[0], 1);
        return Value::integer(int32_t(pour(vm, dst, src, -1)));
    }, 1, 1);

    // The three slots of `get` and `put` run in the order of `suffix`: plain, "be", "le". A new
    // row has to keep that order, or names and byte order no longer match.
    struct Bin { const char* name; BuiltinFn get[3]; BuiltinFn put[3]; };
    // Plain names are big-endian, like the "be" forms.
    static const Bin bins[] = {
        {"i8", {getInt<1, true, false>, getInt<1, true, false>, getInt<1, true, true>}, {putInt<1, false>, putInt<1, false>, putInt<1, true>}},
        {"u8", {getInt<1, false, false>, getInt<1, false, false>, getInt<1, false, true>}, {putInt<1, false>, putInt<1, false>, putInt<1, true>}},
        {"i16", {getInt<2, true, false>, getInt<2, true, false>, getInt<2, true, true>}, {putInt<2, false>, putInt<2, false>, putInt<2, true>}},
        {"u16", {getInt<2, false, false>, getInt<2, false, false>, getInt<2, false, true>}, {putInt<2, false>, putInt<2, false>, putInt<2, true>}},
        {"i32", {getInt<4, true, false>, getInt<4, true, false>, getInt<4, true, true>}, {putInt<4, false>, putInt<4, false>, putInt<4, true>}},
        {"u32", {getInt<4, false, false>, getInt<4, false, false>, getInt<4, false, true>}, {putInt<4, false>, putInt<4, false>, putInt<4, true>}},
        {"f32", {getF32<false>, getF32<false>, getF32<true>}, {putF32<false>, putF32<false>, putF32<true>}},
    };
    static const char* const suffix[] = {"", "be", "le"};
    for (const Bin& b : bins)
        for (int k = 0; k < 3; ++k) {
            // k picks suffix and function together, so `get_u16le` is built from "u16" and slot 2,
            // `getInt<2, false, true>`. Seven rows with three suffixes and two directions define
            // 42 methods.
            defFull(vm, c, std::string("get_") + b.name + suffix[k], b.get[k], 0, 0);
            defFull(vm, c, std::string("put_") + b.name + suffix[k], b.put[k], 1, 1);
        }
}

}  // namespace

Class* streamBaseClass(VM& vm) {
    (void)vm;
    // Valid only after `bindStreams` has run, since that is what sets `classObject`.
    return static_cast<Class*>(O(gStreamSym.classObject));
}

void bindStreams(VM& vm) {
    // Stream has to be made first, as the other three take it as their base. The shared methods
    // are bound to it alone and reach the others by inheritance.
    Class* cStream = streamClass(vm, gStreamSym, nullptr);
    Class* cMemory = streamClass(vm, gMemorySym, cStream);
    Class* cString = streamClass(vm, gStringSym, cStream);
    Class* cFile = streamClass(vm, gFileSym, cStream);
    bindStreamMethods(vm, cStream);

    defFull(vm, cMemory, "new", NF { UNUSED; return newStream(vm, gMemorySym, std::make_unique<MemoryImpl>()); }, 0, 0);
    defFull(vm, cString, "new", NF {
        UNUSED;
        auto impl = std::make_unique<MemoryImpl>();
        impl->buf = stringArg(vm, a[0], 1);
        impl->readOnly = true;
        return newStream(vm, gStringSym, std::move(impl));
    }, 1, 1);
    defFull(vm, cFile, "new", NF { UNUSED; return openFile(vm, a[0], modeArg(vm, a, n, named, nn, 1), 1); }, 1, 2);
    // to_s of an in-memory stream: all its bytes, wherever the position is.
    auto bytes = NF {
        UNUSED;
        StreamImpl* s = openStream(vm, self, 0);
        const ClassSymbol* sym = static_cast<NativeObjBox*>(O(self))->sym;
        if (sym != &gMemorySym && sym != &gStringSym) argKindError(vm, 0, "lib::builtin::MemoryStream", self);
        return vm.newString(static_cast<MemoryImpl*>(s)->buf);
    };
    // Both classes use the same native, which checks the symbol before its cast: called on a file
    // stream, it would otherwise treat a `FileImpl` as a `MemoryImpl`.
    defFull(vm, cMemory, "to_s", bytes, 0, 0);
    defFull(vm, cString, "to_s", bytes, 0, 0);

    auto stdStream = [&](const char* name, std::unique_ptr<StreamImpl> impl) {
        // The three standard streams carry the plain Stream symbol, so that symbol alone doesn't
        // tell which C++ type is behind the pointer. The root keeps each object alive even if the
        // script lets go of it.
        Value v = newStream(vm, gStreamSym, std::move(impl));
        vm.roots.push_back(v);
        defineBuiltin(vm, name, v);
        return v;
    };
    stdStream("stdin", std::make_unique<StdinImpl>());
    auto out = std::make_unique<StdOutImpl>();
    auto err = std::make_unique<StdOutImpl>();
    err->err = true;
    vm.stdoutObj = stdStream("stdout", std::move(out));
    vm.stderrObj = stdStream("stderr", std::move(err));

    // filesystem: files and directories through the Setting's hooks.
    Class* fs = vm.newClass("lib::builtin::filesystem", {}, true);
    vm.roots.push_back(Value::object(fs));
    defineBuiltin(vm, "filesystem", Value::object(fs));
    // `filesystem::open`, `FileStream.new` and the global `open` all end in the same `openFile`,
    // so modes and errors are the same in each.
    defFull(vm, fs, "open", NF { UNUSED; return openFile(vm, a[0], modeArg(vm, a, n, named, nn, 1), 1); }, 1, 2);
    // The hook is called last in the condition, after the checks for a missing hook and for a NUL
    // in the path. Directory order isn't specified, so names are sorted by their bytes to give
    // scripts a stable order.
    defFull(vm, fs, "entries", NF {
        UNUSED;
        const std::string& path = stringArg(vm, a[0], 1);
        std::vector<std::string> names;
        auto& hook = vm.setting.filesystem.listEntries;
        if (!hook || path.find('\0') != std::string::npos || !hook(path, names)) vm.raiseKey("XRE1032", {{"name", a[0]}});
        if (int64_t(names.size()) > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "filesystem::entries: directory too large");
        std::sort(names.begin(), names.end());
        std::vector<Value> items;
        items.reserve(names.size());
        for (auto& s : names) items.push_back(vm.newString(std::move(s)));
        return iterFromList(vm, std::move(items));
    }, 1, 1);
    // A missing hook or a NUL in the path raises "XRE1032"; otherwise the script gets the hook's
    // answer as it is.
    defFull(vm, fs, "is_directory", NF {
        UNUSED;
        const std::string& path = stringArg(vm, a[0], 1);
        auto& hook = vm.setting.filesystem.isDirectory;
        if (!hook || path.find('\0') != std::string::npos) vm.raiseKey("XRE1032", {{"name", a[0]}});
        return Value::boolean(hook(path));
    }, 1, 1);
    defFull(vm, vm.builtin, "open", NF { UNUSED; return openFile(vm, a[0], modeArg(vm, a, n, named, nn, 1), 1); }, 1, 2);
}

}  // namespace xtal::detail
