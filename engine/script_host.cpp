// CScriptHost (engine/script_host.h), the pending-error report and
// callMember.
#include "engine/script_host.h"

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/kit.h"

namespace {

constexpr int64_t kMaxScriptBytes = int64_t(256) << 20;

bool readDiskFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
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

void CScriptHost::runFile(const std::string& path) {
  boost::system::error_code error;
  boost::filesystem::file_status status = boost::filesystem::status(path, error);
  // Only something that can be read as a file goes the disk road; a missing
  // path, a folder of that name or a path the system refuses to examine is
  // looked for through the kit's layer (archives), which finds it or not.
  if (boost::filesystem::exists(status) && !boost::filesystem::is_directory(status))
    compileFile(path);
  else
    loadArchived(path);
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
  xtal::setRedefinable(lastCode_, true);
  xtal::runTopLevel(lastCode_);
}

void CScriptHost::loadArchived(const std::string& path) {
  int64_t size = kit::fileSize(path);
  if (size < 0) return;
  if (size > kMaxScriptBytes) {
    // A size no script has (a damaged archive directory, say): reported like
    // an unreadable file instead of attempting the allocation.
    lastCode_ = xtal::Handle(xtal::Value::null());
    xtal::raiseKey("XRE1032", {{"name", xtal::str(path)}});
    return;
  }
  int file = kit::fileOpen(path);
  if (file == 0) return;  // listed but unreadable: treated as found nowhere
  std::string bytes(size_t(size), '\0');
  int64_t got = size > 0 ? kit::fileRead(bytes.data(), size, file) : 0;
  if (got >= 0 && got < size) bytes.resize(size_t(got));
  lastCode_ = xtal::compile(bytes, path);
  if (!lastCode_->isNull() && !lastCode_->isUndefined()) xtal::runTopLevel(lastCode_);
  kit::fileClose(file);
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

bool reportPendingError() {
  xtal::Handle error = xtal::takePendingException();
  if (error->isUndefined()) return false;
  std::string text = xtal::exceptionText(error);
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
