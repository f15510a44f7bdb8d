// Shared fixture of the embedding tests: one runtime per process, initialised
// the way the engine's script host does it (Shift-JIS, Japanese messages),
// with the script's standard output and error streams captured.
#pragma once

#include "xtal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace xtal_test {

// A fresh folder per test process for files the tests write, removed when
// the process ends.
inline std::filesystem::path scratchDir() {
    struct Scratch {
        std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("xtal_embed_" + std::to_string(::getpid()));
        Scratch() { std::filesystem::create_directories(dir); }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    };
    static Scratch scratch;
    return scratch.dir;
}

inline void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream f(p, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Defines a native method of a class (or a function of lib) from its parts.
inline xtal::Value defineMethod(xtal::Value target, std::string_view name, xtal::NativeEntry entry,
                                std::vector<xtal::ParamClass> classes, int paramCount) {
    xtal::MethodRecord rec;
    rec.entry = entry;
    rec.classes = std::move(classes);
    rec.paramCount = paramCount;
    return xtal::defineNative(target, name, rec);
}

// A script-owned native object of the class "Holder" holding one value,
// which it reports to the collector (counting the visits); `alive` counts
// the holders not yet freed. Scripts make one with lib::new_holder() (see
// defineHolderFactory) and use h.set(v) and h.get.
struct Holder {
    inline static int alive = 0;
    inline static int visits = 0;
    xtal::Value held = xtal::Value::undefined();
    Holder() { ++alive; }
    ~Holder() { --alive; }
    Holder(const Holder&) = delete;
    Holder& operator=(const Holder&) = delete;
};

inline void visitHolder(void* p, xtal::Visitor visitor, void* ctx) {
    ++Holder::visits;
    visitor(static_cast<Holder*>(p)->held, ctx);
}

xtal::ClassSymbol& holderSymbol();

inline Holder* holderOf(xtal::Value v) { return static_cast<Holder*>(xtal::nativePointer(v, &holderSymbol())); }

inline void bindHolder(xtal::Value cls) {
    defineMethod(cls, "set", [](xtal::NativeCall& c) { holderOf(c.self)->held = c.args[0]; return xtal::Value::undefined(); },
                 {xtal::ParamClass(holderSymbol()), xtal::ParamClass::Any}, 1);
    defineMethod(cls, "get", [](xtal::NativeCall& c) { return holderOf(c.self)->held; }, {xtal::ParamClass(holderSymbol())}, 0);
}

inline xtal::ClassSymbol& holderSymbol() {
    static xtal::ClassSymbol sym{"Holder", bindHolder};
    return sym;
}

// A new holder, owned by the runtime.
inline xtal::Handle newHolder() { return xtal::makeNative<Holder>(holderSymbol(), visitHolder); }

// Defines lib::new_holder() (once per process).
inline void defineHolderFactory() {
    static bool defined = false;
    if (defined) return;
    defined = true;
    xtal::classOf(holderSymbol());
    // The handle dies at return; the runtime takes the value before any
    // collection can run.
    defineMethod(xtal::lib(), "new_holder", [](xtal::NativeCall&) { return newHolder().get(); }, {xtal::ParamClass::Any}, 0);
}

inline std::string& capturedOut() {
    static std::string s;
    return s;
}
inline std::string& capturedErr() {
    static std::string s;
    return s;
}

class XtalEmbed : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool initialised = false;
        if (initialised) return;
        initialised = true;
        xtal::Setting setting = xtal::defaultSetting();
        setting.streams.writeOut = [](const char* data, size_t size) { capturedOut().append(data, size); };
        setting.streams.writeErr = [](const char* data, size_t size) { capturedErr().append(data, size); };
        setting.streams.flushOut = [] {};
        xtal::initialize(setting);
        xtal::installJapaneseMessages();
    }

    void SetUp() override {
        capturedOut().clear();
        capturedErr().clear();
        // A test starts with nothing pending, whatever an earlier test left.
        xtal::takePendingException();
    }

    void TearDown() override { xtal::takePendingException(); }

    // Takes the pending exception and returns its to_s text ("" when none).
    static std::string takeError() {
        xtal::Handle e = xtal::takePendingException();
        if (!e->truthy()) return "";
        return xtal::exceptionText(e);
    }

    // Takes the pending exception and returns "<class name>: <key>", e.g.
    // "lib::builtin::ArgumentError: XRE1001"; "" when nothing is pending.
    static std::string takeErrorKey() {
        std::string text = takeError();
        size_t colon = text.find(": ");
        if (colon == std::string::npos) return text;
        return text.substr(0, colon + 2 + 7);
    }

    // Compiles source text and runs its top level; returns the code object
    // (null when the compile failed). Errors stay pending.
    static xtal::Handle run(std::string_view source, std::string_view name = "test.xtal") {
        xtal::Handle code = xtal::compile(source, name);
        if (code->truthy()) xtal::runTopLevel(code);
        return code;
    }

    static std::string text(xtal::Value v) { return xtal::toText(v); }
};

}  // namespace xtal_test
