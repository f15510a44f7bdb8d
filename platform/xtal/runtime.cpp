// Temporary stubs so the interface compiles; replaced by the interpreter.
#include "xtal.h"
namespace xtal {
Handle::Handle(Value v) : v_(v) {}
Handle::Handle(const Handle& o) : v_(o.v_) {}
Handle& Handle::operator=(const Handle& o) { v_ = o.v_; return *this; }
Handle& Handle::operator=(Handle&& o) noexcept { v_ = o.v_; return *this; }
Handle::~Handle() {}
Setting defaultSetting() { return {}; }
void initialize(const Setting&) {}
bool isInitialized() { return true; }
void installMessages(std::span<const std::pair<std::string, std::string>>) {}
void installJapaneseMessages() {}
Handle str(std::string_view) { return {}; }
bool isString(Value) { return false; }
std::string_view stringView(Value) { return {}; }
int32_t toInteger(Value) { return 0; }
std::string toText(Value) { return {}; }
Handle newArray() { return {}; }
bool isArray(Value) { return false; }
void arrayPushBack(Value, Value) {}
size_t arraySize(Value) { return 0; }
Value arrayAt(Value, size_t) { return {}; }
Handle newMap() { return {}; }
bool isMap(Value) { return false; }
void mapSet(Value, Value, Value) {}
Value mapGet(Value, Value) { return {}; }
size_t mapSize(Value) { return 0; }
Value lib() { return {}; }
Value builtin() { return {}; }
bool defineMember(Value, std::string_view, Value) { return true; }
Value classOf(ClassSymbol&) { return {}; }
Value defineNative(Value, std::string_view, const MethodRecord&) { return {}; }
void declareNamed(Value, std::string_view, Value) {}
Handle nativeRef(void*, ClassSymbol&) { return {}; }
Handle adoptNative(void*, ClassSymbol&, const NativeHooks&) { return {}; }
void* nativePointer(Value, ClassSymbol*) { return nullptr; }
bool isNativeObject(Value) { return false; }
Handle compileFile(std::string_view) { return {}; }
Handle compile(std::string_view, std::string_view) { return {}; }
bool writeByteCode(Value, std::string&) { return false; }
bool isCode(Value) { return false; }
void runTopLevel(Value) {}
void setRedefinable(Value, bool) {}
Value member(Value, std::string_view) { return {}; }
Handle call(Value, std::span<const Value>, std::span<const NamedArg>) { return {}; }
Handle call(Value, std::initializer_list<Value>) { return {}; }
Handle callMethod(Value, std::string_view, std::span<const Value>, std::span<const NamedArg>) { return {}; }
Handle takePendingException() { return {}; }
bool hasPendingException() { return false; }
void raise(Value) {}
void raiseKey(std::string_view, std::initializer_list<std::pair<std::string_view, Value>>) {}
std::string exceptionText(Value) { return {}; }
void gc() {}
void fullGc() {}
size_t liveObjectCount() { return 0; }
void printError(Value) {}
void printOut(std::string_view) {}
}
