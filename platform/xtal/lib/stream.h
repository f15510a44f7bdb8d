// stream.h - the stream objects, shared by the stream library (stream.cpp)
// and the serializer (serialize.cpp). Private to platform/xtal.
#pragma once

#include "lib.h"

#include <cstdint>

namespace xtal::detail {

// The C++ side of a script stream: the pointer of its NativeObjBox. Each
// kind overrides what it can do; the rest raises through the helpers below.
struct StreamImpl {
    bool closed = false;
    virtual ~StreamImpl() = default;
    virtual bool readable() const { return false; }
    virtual bool writable() const { return false; }
    virtual bool seekable() const { return false; }
    // Up to n bytes; fewer only at the end. Called only when readable().
    virtual size_t read(VM& vm, char* dst, size_t n) { (void)vm; (void)dst; (void)n; return 0; }
    // Called only when writable().
    virtual void write(VM& vm, const char* src, size_t n) { (void)vm; (void)src; (void)n; }
    // Bytes left to read, or -1 when the stream cannot tell (stdin).
    virtual int64_t remaining(VM& vm) { (void)vm; return -1; }
    virtual bool eos(VM& vm) { (void)vm; return true; }
    // Bytes read or written so far for streams that cannot seek.
    virtual int64_t tell(VM& vm) { (void)vm; return count; }
    virtual int64_t size(VM& vm);
    // Called only when seekable(), with 0 <= pos <= size.
    virtual void seek(VM& vm, int64_t pos) { (void)vm; (void)pos; }
    virtual void flush(VM& vm) { (void)vm; }
    virtual void close(VM& vm) { (void)vm; closed = true; }
    int64_t count = 0;
};

// The stream `v` (argument `no` of the running native, 0 = the receiver),
// checked: a stream object ("XRE1001") that is still open ("XRE1018").
StreamImpl* openStream(VM& vm, Value v, int no);
// Exactly n bytes, else "XRE1033" (a stream that knows its length consumes
// nothing then). IOError when the stream cannot be read.
void readExact(VM& vm, StreamImpl* s, char* dst, size_t n);
// Up to n bytes (fewer at the end). IOError when the stream cannot be read.
size_t readSome(VM& vm, StreamImpl* s, char* dst, size_t n);
// IOError when the stream cannot be written.
void writeBytes(VM& vm, StreamImpl* s, const char* src, size_t n);
// "XRE1001" for argument `no` of the running native.
[[noreturn]] void argKindError(VM& vm, int no, const char* required, Value got);

// Defines a native whose messages carry its full name (Class::name).
void defFull(VM& vm, Class* c, const std::string& name, BuiltinFn fn, int minA, int maxA);

// The Stream class, the base of every stream class (bound by bindStreams).
Class* streamBaseClass(VM& vm);

}  // namespace xtal::detail
