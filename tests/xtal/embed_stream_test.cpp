// Streams over the host: real files in a temporary folder, the file-system
// and stdin hooks of the Setting (host implementations, refusal when empty),
// the collector closing dropped files, and deserialize over every prefix and
// many mutations of valid data.
#include "embed_support.h"

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using xtal::Handle;
using xtal::Value;
using xtal_test::XtalEmbed;

namespace {

namespace fs = std::filesystem;

using xtal_test::readFile;
using xtal_test::scratchDir;
using xtal_test::writeFile;

// The fixture's setting (captured streams, default files), for tests that
// swap hooks and must put them back.
xtal::Setting baseSetting() {
    // Matches the hooks SetUpTestSuite installs. Keep the two alike, or tests that run after a
    // hook swap would see other streams than those before it.
    xtal::Setting s = xtal::defaultSetting();
    s.streams.writeOut = [](const char* d, size_t n) { xtal_test::capturedOut().append(d, n); };
    s.streams.writeErr = [](const char* d, size_t n) { xtal_test::capturedErr().append(d, n); };
    s.streams.flushOut = [] {};
    return s;
}

// The runtime is set up once per process, so swapped hooks would leak into later tests. A
// destructor puts them back even when a failed ASSERT returns early.
struct RestoreSetting {
    ~RestoreSetting() { xtal::initialize(baseSetting()); }
};

// A host file kept in a map: what a packed or virtual file system would do.
struct MapFile : xtal::FileHandle {
    // Refers to the string inside the map, so a write shows in the map at once. A std::map never
    // moves its nodes, so adding other files leaves this reference valid; erasing the entry while
    // the file is open would not.
    std::string& bytes;
    size_t pos = 0;
    bool failWrites = false;
    explicit MapFile(std::string& b) : bytes(b) {}
    size_t read(char* d, size_t n) override {
        // Besides reporting the end, this keeps the subtraction below from wrapping when a seek
        // went past the end.
        if (pos >= bytes.size()) return 0;
        size_t k = std::min(n, bytes.size() - pos);
        bytes.copy(d, k, pos);
        pos += k;
        return k;
    }
    bool write(const char* d, size_t n) override {
        if (failWrites) return false;
        // Growing first keeps pos within the string, since replace throws when it starts beyond
        // the end. With "stored" and pos 6, writing "+" resizes to 7 and replaces the last byte,
        // giving "stored+". After a seek past the end, the gap is filled with zero bytes.
        if (pos + n > bytes.size()) bytes.resize(pos + n);
        bytes.replace(pos, n, d, n);
        pos += n;
        return true;
    }
    bool seek(uint64_t p) override { pos = size_t(p); return true; }
    uint64_t tell() override { return pos; }
    uint64_t size() override { return bytes.size(); }
    bool flush() override { return true; }
};

class XtalStream : public XtalEmbed {
protected:
    // Runs `source` (which defines go) and returns go(args...).
    Handle go(std::string_view source, std::initializer_list<Value> args) {
        // Held in the fixture so the code object outlives this call; the next go replaces it.
        code_ = run(source, "stream.xtal");
        // Takes what compiling and the top level left pending, so an error found after go returns
        // comes from the call itself. Callers must take that one.
        EXPECT_EQ(takeError(), "");
        return xtal::call(xtal::member(code_, "go"), args);
    }
    Handle code_;
};

TEST_F(XtalStream, FilesAreWrittenAppendedAndReadBack) {
    fs::path file = scratchDir() / "data.bin";
    Handle r = go(
        "fun go(path){\n"
        "  w: FileStream(path, \"w\");\n"
        "  w.put_s(\"head\");\n"
        "  w.put_u16le(0x4241);\n"
        "  w.println(7);\n"
        "  size: w.size;\n"
        "  w.close;\n"
        "  a: open(path, mode: \"ab\");\n"
        "  a.put_s(\"tail\");\n"
        "  a.close;\n"
        "  f: filesystem.open(path);\n"
        "  all: [size, f.size, f.get_s(4), f.get_u16le, f.tell];\n"
        "  f.seek(4);\n"
        "  all.push_back(f.get_s_all);\n"
        "  all.push_back(f.eos);\n"
        "  try{ f.get_u8; }catch(e){ all.push_back(e.class); }\n"
        "  try{ f.put_s(\"x\"); }catch(e){ all.push_back(e.class); }\n"
        "  f.close;\n"
        "  return all;\n"
        "}\n",
        {xtal::str(file.string())});
    ASSERT_EQ(takeError(), "");
    // "head" is 4 bytes, the u16 is 2 and "7\n" is 2, so the size is 8, then 12 with "tail".
    // 0x4241 is 16961, stored low byte first as "AB". Reading 4 + 2 bytes leaves tell at 6, and
    // seek(4) makes the rest start at "AB7". Both errors are expected: one reads at the end, the
    // other writes to a file opened for reading.
    EXPECT_EQ(text(r), "[8, 12, head, 16961, 6, AB7\ntail, true, <lib::builtin::EOSError>, <lib::builtin::IOError>]");
    EXPECT_EQ(readFile(file), "headAB7\ntail");

    // "w" starts the file from empty.
    go("fun go(path){ FileStream(path, \"wb\").close; }", {xtal::str(file.string())});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(readFile(file), "");
}

TEST_F(XtalStream, EntriesAreSortedNamesAndDirectoriesAreTold) {
    fs::path dir = scratchDir() / "listing";
    fs::create_directories(dir / "sub");
    // Created out of order, so a listing in creation order would fail the check below.
    writeFile(dir / "b.txt", "b");
    writeFile(dir / "a.txt", "a");
    Handle r = go(
        "fun go(dir){\n"
        "  return [filesystem.entries(dir)[], filesystem.is_directory(dir ~ \"/sub\"),\n"
        "          filesystem.is_directory(dir ~ \"/a.txt\"), filesystem.entries(dir ~ \"/sub\")[]];\n"
        "}\n",
        {xtal::str(dir.string())});
    ASSERT_EQ(takeError(), "");
    EXPECT_EQ(text(r), "[[a.txt, b.txt, sub], true, false, []]");
    go("fun go(dir){ return filesystem.entries(dir ~ \"/a.txt\"); }", {xtal::str(dir.string())});
    // Listing a plain file must raise an error, while the empty folder above gives an empty list.
    EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1032");
}

TEST_F(XtalStream, ADroppedFileIsFlushedAndClosedByTheCollector) {
    fs::path file = scratchDir() / "dropped.txt";
    go("fun go(path){ FileStream(path, \"w\").put_s(\"kept\"); }", {xtal::str(file.string())});
    ASSERT_EQ(takeError(), "");
    // Drops the fixture's own reference to the script before collecting. The file is read after
    // the collection because its bytes may sit in a buffer until the stream is closed.
    code_.reset();
    xtal::fullGc();
    EXPECT_EQ(readFile(file), "kept");
}

TEST_F(XtalStream, SerializedDataSurvivesAFile) {
    fs::path file = scratchDir() / "save.dat";
    // The second script does not define Score, and its go replaces the first code object;
    // lib::Score keeps the class reachable across the two.
    go("class Score{\n"
       "  _name; _points;\n"
       "  set(n, p){ _name = n; _points = p; return this; }\n"
       "  serial_save(){ return [_name, _points]; }\n"
       "  serial_load(v){ _name = v[0]; _points = v[1]; }\n"
       "  to_s(){ return _name ~ \"=\" ~ _points.to_s; }\n"
       "}\n"
       "lib::Score: Score;\n"
       "fun go(path){\n"
       "  s: Score().set(\"ann\", 12);\n"
       "  f: FileStream(path, \"w\");\n"
       "  f.serialize([\"scores\": [s, s], \"level\": 3.5]);\n"
       "  f.close;\n"
       "}\n",
       {xtal::str(file.string())});
    ASSERT_EQ(takeError(), "");
    Handle r = go(
        "fun go(path){\n"
        "  f: open(path);\n"
        "  v: f.deserialize;\n"
        "  return [v, v[\"scores\"][0] === v[\"scores\"][1], f.eos];\n"
        "}\n",
        {xtal::str(file.string())});
    ASSERT_EQ(takeError(), "");
    // The same Score was saved twice, so === shows that it came back as one object and not two
    // equal ones. The final true shows that deserialize consumed the data to its last byte.
    EXPECT_EQ(text(r), "[[scores:[ann=12, ann=12], level:3.5], true, true]");
}

TEST_F(XtalStream, EmptyHooksRefuseEveryFileAndStdinIsAtItsEnd) {
    RestoreSetting restore;
    xtal::Setting s = baseSetting();
    s.filesystem.openFile = nullptr;
    s.filesystem.listEntries = nullptr;
    s.filesystem.isDirectory = nullptr;
    s.streams.readIn = nullptr;
    xtal::initialize(s);
    std::string dir = scratchDir().string();
    for (const char* call : {"FileStream(p, \"w\")", "open(p)", "filesystem.open(p, \"a\")", "filesystem.entries(p)",
                             "filesystem.is_directory(p)"}) {
        go(std::string("fun go(p){ return ") + call + "; }", {xtal::str(dir)});
        // is_directory is held to this too: without a hook it raises an error and does not answer
        // false.
        EXPECT_EQ(takeErrorKey(), "lib::builtin::RuntimeError: XRE1032") << call;
    }
    Handle r = go("fun go(){ return [stdin.eos, stdin.get_s_all, stdin.get_s(3)]; }", {});
    EXPECT_EQ(takeError(), "");
    // String reads at the end give empty strings, seen here as nothing between the commas. A byte
    // read has no such value to return, so get_u8 below raises an error.
    EXPECT_EQ(text(r), "[true, , ]");
    go("fun go(){ return stdin.get_u8; }", {});
    EXPECT_EQ(takeErrorKey(), "lib::builtin::EOSError: XRE1033");
}

TEST_F(XtalStream, HostHooksServeFilesStdinAndTheStandardStreams) {
    RestoreSetting restore;
    // Static, so the lambdas reach these without captures. The stream on full.txt is never closed
    // and may outlive this test, with its MapFile still referring into files. Statics keep their
    // contents, hence the resets below.
    static std::map<std::string, std::string> files;
    static std::vector<std::string> opened;
    static std::string input;
    static size_t inputPos;
    static int flushes;
    files = {{"in.txt", "stored"}};
    opened.clear();
    // 0x82 0xA0 is one two-byte character in Shift-JIS. The second escape ends at x because x is
    // not a hex digit.
    input = "abc\x82\xA0xyz";
    inputPos = 0;
    flushes = 0;
    xtal::Setting s = baseSetting();
    s.filesystem.openFile = [](const std::string& path, char mode) -> std::unique_ptr<xtal::FileHandle> {
        opened.push_back(path + ":" + mode);
        // Must come before files[path], which would create the missing entry. For writing and
        // appending that creation is wanted.
        if (mode == 'r' && !files.count(path)) return nullptr;
        auto f = std::make_unique<MapFile>(files[path]);
        if (mode == 'w') f->bytes.clear();
        if (mode == 'a') f->pos = f->bytes.size();
        f->failWrites = path == "full.txt";
        return f;
    };
    s.filesystem.listEntries = [](const std::string& path, std::vector<std::string>& names) {
        if (path != "/") return false;
        for (auto& [k, v] : files) names.push_back(k);
        return true;
    };
    s.filesystem.isDirectory = [](const std::string& path) { return path == "/"; };
    // Two bytes per read, so reads must be stitched together.
    s.streams.readIn = [](char* d, size_t n) {
        // Gives 0 once the input is used up, which the script sees as the end of stdin.
        size_t k = std::min({n, size_t(2), input.size() - inputPos});
        input.copy(d, k, inputPos);
        inputPos += k;
        return k;
    };
    s.streams.flushOut = [] { ++flushes; };
    xtal::initialize(s);

    Handle r = go(
        "fun go(){\n"
        "  w: FileStream(\"out.txt\", \"w\"); w.put_s(\"written\"); w.close;\n"
        "  a: open(\"in.txt\", \"a\"); a.put_s(\"+\"); a.close;\n"
        "  r: open(\"in.txt\");\n"
        "  return [r.get_s_all, filesystem.entries(\"/\")[], filesystem.is_directory(\"/\"),\n"
        "          stdin.get_s(2), stdin.get_s(2).data_size, stdin.eos, stdin.get_s_all, stdin.eos];\n"
        "}\n",
        {});
    ASSERT_EQ(takeError(), "");
    // get_s counts characters: the second get_s(2) takes "c" and the two-byte character, so
    // data_size is 3. At two bytes a read, that character arrives split between two reads.
    EXPECT_EQ(text(r), "[stored+, [in.txt, out.txt], true, ab, 3, false, xyz, true]");
    EXPECT_EQ(files["out.txt"], "written");
    // Checked before the opens below, which the hook would log as well.
    EXPECT_EQ(opened, (std::vector<std::string>{"out.txt:w", "in.txt:a", "in.txt:r"}));

    go("fun go(){ FileStream(\"missing.txt\"); }", {});
    std::string e = takeError();
    EXPECT_NE(e.find("XRE1032"), std::string::npos) << e;
    EXPECT_NE(e.find("missing.txt"), std::string::npos) << e;
    go("fun go(){ FileStream(\"full.txt\", \"w\").put_s(\"x\"); }", {});
    // Tests the start of the text, so the error class is fixed but the message is not.
    EXPECT_EQ(takeError().rfind("lib::builtin::IOError: ", 0), 0u);

    go("fun go(){ stdout.put_s(\"o\"); stdout.println(1); stderr.print(2); stdout.flush; stderr.close; stderr.put_s(\"!\"); }", {});
    EXPECT_EQ(takeError(), "");
    EXPECT_EQ(xtal_test::capturedOut(), "o1\n");
    // The "!" written after stderr.close still arrives, so closing a standard stream from a script
    // does not shut it.
    EXPECT_EQ(xtal_test::capturedErr(), "2!");
    EXPECT_EQ(flushes, 2);
}

// Every prefix of a valid serialization, and single-byte changes of it, give
// a value or a script error; none crashes (the sanitizer build watches) and
// the interpreter keeps working.
TEST_F(XtalStream, DeserializeSurvivesTruncatedAndMutatedData) {
    // The array holds itself, and holds a Box that holds the array, so the data contains cycles as
    // well as the plain kinds of value.
    Handle code = run(
        "class Box{ _v; serial_save(){ return _v; } serial_load(v){ _v = v; } set(v){ _v = v; return this; } }\n"
        "lib::Box: Box;\n"
        "fun sample(){\n"
        "  a: [1, 2.5, \"str\", null, true, [\"k\": [3]], (4, 5), Int, stdout];\n"
        "  a.push_back(a);\n"
        "  a.push_back(Box().set(a));\n"
        "  m: MemoryStream(); m.serialize(a); return m.to_s;\n"
        "}\n"
        "fun de(bytes){ return StringStream(bytes).deserialize; }\n",
        "fuzz.xtal");
    ASSERT_EQ(takeError(), "");
    Handle good = xtal::call(xtal::member(code, "sample"));
    ASSERT_EQ(takeError(), "");
    std::string bytes(xtal::stringView(good));
    // Keeps the loops below from passing on next to no data.
    ASSERT_GT(bytes.size(), 40u);
    // A bare Value; the function stays reachable through the code handle, which must live as long
    // as the calls go on.
    Value de = xtal::member(code, "de");

    for (size_t n = 0; n < bytes.size(); ++n) {
        xtal::call(de, {xtal::str(bytes.substr(0, n))});
        // A strict prefix is never a complete value, so each one must fail, the empty one
        // included. Taking the error also clears it for the next call.
        EXPECT_NE(takeError(), "") << "prefix " << n;
    }
    // A fixed seed gives the same changes on each run, so a failure can be repeated. The unsigned
    // arithmetic wraps by definition.
    uint32_t seed = 12345;
    for (int round = 0; round < 3000; ++round) {
        std::string m = bytes;
        seed = seed * 1103515245u + 12345u;
        // Skips the lowest bits, which repeat after short cycles in this kind of generator.
        size_t at = (seed >> 8) % m.size();
        seed = seed * 1103515245u + 12345u;
        m[at] = char(seed >> 16);
        xtal::call(de, {xtal::str(m)});
        // The outcome is not checked: the new byte may equal the old one or still give a valid
        // value. A pending error must still be cleared before the next round.
        takeError();
    }
    Handle again = xtal::call(de, {good});
    EXPECT_EQ(takeError(), "");
    // Nine literals plus the array itself and the Box make 11.
    EXPECT_EQ(xtal::arraySize(again), 11u);
    // Collects what the failed rounds left behind while this test is still running, so damage to
    // the heap would show here and not in a later test.
    xtal::fullGc();
}

}  // namespace
