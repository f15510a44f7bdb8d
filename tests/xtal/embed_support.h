// Shared fixture of the embedding tests: one runtime per process, initialised
// the way the engine's script host does it (Shift-JIS, Japanese messages),
// with the script's standard output and error streams captured.
#pragma once

#include "xtal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>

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
