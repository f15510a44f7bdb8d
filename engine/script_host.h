// CScriptHost: the engine's one host of the Xtal runtime.
//
// It initialises the runtime with the host's four libraries (standard
// streams, threads, file system, Shift-JIS text) and the Japanese message
// table, loads and runs script files, and keeps the code object of the file
// loaded last, from which callers read the file's members ("TITLE", "init",
// "passive", ...).
//
// A file on disk is compiled from its source; when it does not compile, its
// error goes to standard error and into a modal message box, and the file is
// compiled again each time the box is closed, until it compiles. Any other
// file is read through the kit's archive-aware file layer (it may be compiled
// byte code); a compile error there shows nothing and stays pending.
//
// Main thread only, like the runtime itself.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/xtal/xtal.h"

// The caption of the compile-error message box.
inline constexpr const char* kCompileErrorCaption =
    "\x83\x52\x83\x93\x83\x70\x83\x43\x83\x8b\x83\x47\x83\x89\x81\x5b\x81\x42"   // コンパイルエラー。
    "\x95\xc2\x82\xb6\x82\xe9\x91\x4f\x82\xc9\x8f\x43\x90\xb3\x82\xb5\x82\xc4"   // 閉じる前に修正して
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42";                                  // ください。

// No script is larger: a file beyond it is refused before it is read.
inline constexpr int64_t kMaxScriptBytes = int64_t(256) << 20;

// The members of the system script that shape the window.
struct systemScriptMembers {
  std::optional<std::string> title;  // "TITLE" as text
  std::optional<int> width;          // "SCREEN_WIDTH" as an integer
  std::optional<int> height;         // "SCREEN_HEIGHT" as an integer
};

class CScriptHost {
 public:
  CScriptHost();
  // Releases lastCode, then the libraries. The runtime is never shut down.
  ~CScriptHost();
  CScriptHost(const CScriptHost&) = delete;
  CScriptHost& operator=(const CScriptHost&) = delete;

  // Loads and runs `path` (narrow Shift-JIS text, absolute or relative to the
  // current directory): compileFile when there is a file on disk, else
  // loadArchived. Afterwards lastCode is the file's code object, null after a
  // failed compile, or unchanged when the file exists nowhere. Returns false
  // only when the file exists nowhere.
  bool runFile(const std::string& path);
  // Compiles `path` from disk, with the message-box loop on compile errors,
  // and runs its top level under the redefinition flag. A run-time error of
  // the top level stays pending, and so does an error that was pending
  // before (it is never taken for a compile error).
  void compileFile(const std::string& path);
  // Reads `path` through the kit's file layer, compiles it (source, or byte
  // code that begins with "xtal") and runs its top level without the
  // redefinition flag. A file found nowhere leaves lastCode as it was and
  // returns false. A file larger than kMaxScriptBytes, or one there is no
  // memory to read, is not read: a line on standard error, "XRE1032"
  // pending, lastCode null.
  bool loadArchived(const std::string& path);

  // A new reference to the code object of the file loaded last (null when
  // none).
  xtal::Handle lastCode() const { return lastCode_; }
  // Drops the host's reference (a scene change does this before loading).
  void releaseLastCode() { lastCode_ = xtal::Handle(xtal::Value::null()); }

  // "TITLE", "SCREEN_WIDTH", "SCREEN_HEIGHT" of lastCode, each when it is not
  // undefined (width and height converted to integers, the title to text).
  systemScriptMembers readSystemMembers() const;

 private:
  // The host's libraries, handed to the runtime at creation; they live as
  // long as the host.
  xtal::StdStreamLib streams_;
  xtal::ThreadLib threads_;
  xtal::FilesystemLib filesystem_;
  xtal::ChCode chcode_ = xtal::ChCode::ShiftJIS;
  xtal::Handle lastCode_;
};

// The pending-error report, made right after every engine call of a script
// function that must report ("init", "passive", a motion's script call): a
// pending script error is taken and its text written on standard output with
// a line feed, after `context` (what the caller knows of where the error
// comes from; empty by default), and standard output is flushed. Returns
// whether there was one.
bool reportPendingError(const std::string& context = std::string());

// Calls member `name` of `object` with one argument and makes no report (the
// caller does). Calling a member the object lacks raises "XRE1015".
void callMember(xtal::Value object, const char* name, xtal::Value argument);
