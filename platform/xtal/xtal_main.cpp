// The command-line runner: `xtal FILE...` runs each file; `xtal -c IN OUT`
// writes compiled byte code. Every failure is a line on standard error and
// status 1.
#include "xtal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Prints the pending error, if any; true when there was one.
bool reportPending() {
    xtal::Handle err = xtal::takePendingException();
    if (!err->truthy()) return false;
    std::string t = xtal::exceptionText(err);
    std::fflush(stdout);
    // Describing the error needs memory too; without it, say what is known.
    if (t.empty()) t = "xtal: an error the runtime could not describe (out of memory)";
    std::fprintf(stderr, "%s\n", t.c_str());
    return true;
}

int compileToFile(const char* in, const char* out) {
    xtal::Handle code = xtal::compileFile(in);
    if (reportPending()) return 1;
    std::string warning = xtal::compileWarning(code);
    if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
    std::string bytes;
    if (!xtal::writeByteCode(code, bytes)) {
        std::fprintf(stderr, "xtal: %s: nothing to write\n", in);
        return 1;
    }
    std::ofstream f(out, std::ios::binary);
    if (f) f.write(bytes.data(), std::streamsize(bytes.size()));
    if (f) f.close();
    if (!f) {
        std::fprintf(stderr, "xtal: cannot write %s: %s\n", out, std::strerror(errno ? errno : EIO));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    xtal::initialize();
    xtal::installJapaneseMessages();
    if (argc == 4 && std::string(argv[1]) == "-c") return compileToFile(argv[2], argv[3]);
    // Scripts see the runner's arguments (the file names) as `argv`.
    {
        xtal::Handle args = xtal::newArray();
        for (int i = 1; i < argc; ++i) xtal::arrayPushBack(args, xtal::str(argv[i]));
        xtal::defineMember(xtal::builtin(), "argv", args);
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        xtal::Handle code = xtal::compileFile(argv[i]);
        std::string warning = xtal::compileWarning(code);
        if (!warning.empty()) std::fprintf(stderr, "%s\n", warning.c_str());
        if (code->truthy()) xtal::runTopLevel(code);
        if (reportPending()) status = 1;
    }
    std::fflush(stdout);
    return status;
}
