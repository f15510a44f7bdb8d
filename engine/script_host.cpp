// CScriptHost (engine/script_host.h), the pending-error report and
// callMember.
#include "engine/script_host.h"

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <new>

#include "platform/kit.h"

namespace {

// A script file's bytes, read for the runtime's compileFile. A file larger
// than any script, or one there is no memory for, is refused with a line on
// standard error: the compile then fails as for an unreadable file.
bool readDiskFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  boost::system::error_code error;
  const uintmax_t size = boost::filesystem::file_size(path, error);
  if (!error && size > uintmax_t(kMaxScriptBytes)) {
    std::fprintf(stderr, "%s: %ju bytes, more than the limit of %lld for a script; not loaded\n", path.c_str(), size,
                 static_cast<long long>(kMaxScriptBytes));
    return false;
  }
  try {
    bytes.clear();
    char chunk[65536];
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
      bytes.append(chunk, size_t(in.gcount()));
      if (bytes.size() > size_t(kMaxScriptBytes)) {  // grown since its size was taken
        std::fprintf(stderr, "%s: more than the limit of %lld bytes for a script; not loaded\n", path.c_str(),
                     static_cast<long long>(kMaxScriptBytes));
        bytes = std::string();
        return false;
      }
    }
  } catch (const std::bad_alloc&) {
    bytes = std::string();
    std::fprintf(stderr, "%s: no memory to read it; not loaded\n", path.c_str());
    return false;
  }
  return !in.bad();
}

xtal::Value memberOrUndefined(xtal::Value code, const char* name) {
  if (code.isNull() || code.isUndefined()) return xtal::Value::undefined();
  return xtal::member(code, name);
}

}  // namespace

CScriptHost::CScriptHost() : lastCode_(xtal::Value::null()) {
  // The runtime's standard streams are the process's, through stdio, so
  // script output and the engine's error reports interleave in order.
  // Files opened by scripts (FileStream, open, filesystem) and stdin keep
  // the runtime's defaults; script files are read from disk as they are.
  xtal::Setting setting = xtal::defaultSetting();
  streams_ = setting.streams;
  filesystem_ = setting.filesystem;
  streams_.writeOut = [](const char* data, size_t size) { std::fwrite(data, 1, size, stdout); };
  streams_.writeErr = [](const char* data, size_t size) { std::fwrite(data, 1, size, stderr); };
  streams_.flushOut = [] { std::fflush(stdout); };
  filesystem_.readFile = &readDiskFile;

  setting.streams = streams_;
  setting.threads = threads_;
  setting.filesystem = filesystem_;
  setting.chcode = chcode_;
  xtal::initialize(setting);
  xtal::installJapaneseMessages();
}

CScriptHost::~CScriptHost() { lastCode_.reset(); }

namespace {

// A file whose top level stops at something that cannot begin a statement
// (a stray byte, say) compiles without an error, the rest ignored; the one
// warning naming the file and the line keeps that from passing unseen.
void warnIfCutShort(const xtal::Handle& code) {
  if (!xtal::isCode(code)) return;
  std::string warning = xtal::compileWarning(code);
  if (warning.empty()) return;
  std::fprintf(stderr, "%s\n", warning.c_str());
  std::fflush(stderr);
}

}  // namespace

bool CScriptHost::runFile(const std::string& path) {
  boost::system::error_code error;
  boost::filesystem::file_status status = boost::filesystem::status(path, error);
  // Only something that can be read as a file goes the disk road; a missing
  // path, a folder of that name or a path the system refuses to examine is
  // looked for through the kit's layer (archives), which finds it or not.
  if (boost::filesystem::exists(status) && !boost::filesystem::is_directory(status)) {
    compileFile(path);
    return true;
  }
  return loadArchived(path);
}

void CScriptHost::compileFile(const std::string& path) {
  // An error that an earlier file's top level left pending is not this
  // file's compile error: it is set aside while this file compiles and
  // pending again afterwards, for the next report.
  xtal::Handle earlier = xtal::takePendingException();
  lastCode_ = xtal::compileFile(path);
  while (!xtal::isCode(lastCode_)) {
    xtal::Handle error = xtal::takePendingException();
    if (!error->isUndefined()) xtal::printError(error);
    std::fflush(stderr);
    std::string text = error->isUndefined() ? path : xtal::exceptionText(error);
    lastCode_ = xtal::Handle(xtal::Value::null());
    if (!kit::showMessageBox(kCompileErrorCaption, text)) {
      // Nobody can fix the file while a box holds the load: the error is on
      // stderr, and the file counts as not loaded.
      std::fprintf(stderr, "%s: not loaded (the compile-error box cannot be shown)\n", path.c_str());
      if (!earlier->isUndefined()) xtal::raise(earlier);
      return;
    }
    error.reset();
    xtal::fullGc();
    lastCode_ = xtal::compileFile(path);
  }
  if (!earlier->isUndefined()) xtal::raise(earlier);
  warnIfCutShort(lastCode_);
  xtal::setRedefinable(lastCode_, true);
  xtal::runTopLevel(lastCode_);
}

bool CScriptHost::loadArchived(const std::string& path) {
  int64_t size = kit::fileSize(path);
  if (size < 0) return false;
  if (size > kMaxScriptBytes) {
    // A size no script has (a damaged archive directory, say): reported like
    // an unreadable file instead of attempting the allocation.
    lastCode_ = xtal::Handle(xtal::Value::null());
    std::fprintf(stderr, "%s: %lld bytes, more than the limit of %lld for a script; not loaded\n", path.c_str(),
                 static_cast<long long>(size), static_cast<long long>(kMaxScriptBytes));
    xtal::raiseKey("XRE1032", {{"name", xtal::str(path)}});
    return true;
  }
  // The buffer first, then the kit's copy of the file: either may find no
  // memory for a large file.
  std::string bytes;
  int file = 0;
  try {
    bytes.resize(size_t(size));
    file = kit::fileOpen(path);
  } catch (const std::bad_alloc&) {
    bytes = std::string();
    lastCode_ = xtal::Handle(xtal::Value::null());
    std::fprintf(stderr, "%s: no memory to read its %lld bytes; not loaded\n", path.c_str(),
                 static_cast<long long>(size));
    xtal::raiseKey("XRE1032", {{"name", xtal::str(path)}});
    return true;
  }
  if (file == 0) return true;  // listed but unreadable: the kit has said why; lastCode stays
  int64_t got = size > 0 ? kit::fileRead(bytes.data(), size, file) : 0;
  kit::fileClose(file);
  if (got >= 0 && got < size) bytes.resize(size_t(got));
  lastCode_ = xtal::compile(bytes, path);
  bytes = std::string();  // the source is not needed while the top level runs
  if (!lastCode_->isNull() && !lastCode_->isUndefined()) {
    warnIfCutShort(lastCode_);
    xtal::runTopLevel(lastCode_);
  }
  return true;
}

systemScriptMembers CScriptHost::readSystemMembers() const {
  systemScriptMembers members;
  xtal::Value title = memberOrUndefined(lastCode_, "TITLE");
  xtal::Value width = memberOrUndefined(lastCode_, "SCREEN_WIDTH");
  xtal::Value height = memberOrUndefined(lastCode_, "SCREEN_HEIGHT");
  if (!title.isUndefined()) members.title = xtal::toText(title);
  if (!width.isUndefined() && !height.isUndefined()) {
    members.width = xtal::toInteger(width);
    members.height = xtal::toInteger(height);
  }
  return members;
}

bool reportPendingError(const std::string& context) {
  xtal::Handle error = xtal::takePendingException();
  if (error->isUndefined()) return false;
  std::string text = context + xtal::exceptionText(error);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  return true;
}

void callMember(xtal::Value object, const char* name, xtal::Value argument) {
  xtal::Value function = memberOrUndefined(object, name);
  xtal::Value args[1] = {argument};
  xtal::call(function, args);
}
