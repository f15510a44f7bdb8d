// The command-line runner: `xtal FILE...` runs each file; `xtal -c IN OUT`
// writes compiled byte code.
#include "xtal.h"

#include <cstdio>
#include <fstream>
#include <string>

// Each xtal call reports failure through a pending exception, so it is taken after every compile
// and after every run.
int main(int argc, char** argv) {
    xtal::initialize();
    xtal::installJapaneseMessages();
    // argc counts the program name, so `-c IN OUT` makes 4; any other form goes on to the run loop
    // below.
    if (argc == 4 && std::string(argv[1]) == "-c") {
        xtal::Handle code = xtal::compileFile(argv[2]);
        xtal::Handle err = xtal::takePendingException();
        if (err->truthy()) {
            std::string t = xtal::exceptionText(err);
            std::fprintf(stderr, "%s\n", t.c_str());
            return 1;
        }
        std::string out;
        if (!xtal::writeByteCode(code, out)) return 1;
        std::ofstream f(argv[3], std::ios::binary);
        f.write(out.data(), std::streamsize(out.size()));
        // An output file that could not be opened also ends here: the stream stays failed through
        // the write, giving exit status 1.
        return f ? 0 : 1;
    }
    // Scripts see the runner's arguments (the file names) as `argv`.
    {
        xtal::Handle args = xtal::newArray();
        for (int i = 1; i < argc; ++i) xtal::arrayPushBack(args, xtal::str(argv[i]));
        xtal::defineMember(xtal::builtin(), "argv", args);
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        xtal::Handle code = xtal::compileFile(argv[i]);
        // Code that did not compile is falsy and is not run; the take below then picks up the
        // compile or run error, and later files still run.
        if (code->truthy()) xtal::runTopLevel(code);
        xtal::Handle err = xtal::takePendingException();
        if (err->truthy()) {
            std::string t = xtal::exceptionText(err);
            // Flushed first so that the script's own output comes before the message when both
            // streams share a terminal.
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", t.c_str());
            status = 1;
        }
    }
    std::fflush(stdout);
    return status;
}
