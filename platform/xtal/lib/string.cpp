// string.cpp - String: sizes and characters (Shift-JIS aware), conversion,
// concatenation, comparison and formatting with "%d"(x); and Text, the
// strings of the host text map. The pattern methods (split, scan, match,
// gsub, sub) are xpeg's (xpeg.cpp).
#include "lib.h"

#include <algorithm>
#include <cstring>

namespace xtal::detail {

// Characters of a byte string (Shift-JIS aware).
std::vector<std::string> chars(VM& vm, const std::string& s) {
    vm.spendWork(s.size(), 4);
    std::vector<std::string> r;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = (unsigned char)s[i];
        if (vm.sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < s.size()) { r.push_back(s.substr(i, 2)); ++i; }
        else r.push_back(s.substr(i, 1));
    }
    return r;
}

// Formatting: "%d"(x), "%(name)s", "%(1)s".
Value formatString(VM& vm, const std::string& f, const Value* a, int n, const NamedV* named, int nn) {
    std::string r;
    int next = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        unsigned char c = (unsigned char)f[i];
        if (vm.sjis && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < f.size()) { r += f[i]; r += f[i + 1]; ++i; continue; }
        if (c != '%') { r += f[i]; continue; }
        if (i + 1 < f.size() && f[i + 1] == '%') { r += '%'; ++i; continue; }
        size_t j = i + 1;
        Value arg = Value::undefined();
        bool haveArg = false;
        if (j < f.size() && f[j] == '(') {
            size_t close = f.find(')', j);
            if (close == std::string::npos) { r += f.substr(i); break; }
            std::string nm = f.substr(j + 1, close - j - 1);
            bool digits = !nm.empty() && std::all_of(nm.begin(), nm.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
            if (digits) { int k = std::atoi(nm.c_str()) - 1; if (k >= 0 && k < n) arg = a[k]; }
            else arg = namedArg(vm, named, nn, nm.c_str(), Value::undefined());
            haveArg = true;
            j = close + 1;
        }
        std::string spec = "%";
        while (j < f.size() && std::strchr("-+0 #", f[j])) spec += f[j++];
        // Width and precision: at most kMaxCollect each (the result is
        // limited to that anyway), read as numbers so no digit string can
        // overflow the C library's int.
        auto number = [&] {
            int64_t v = 0;
            while (j < f.size() && f[j] >= '0' && f[j] <= '9') {
                v = v * 10 + (f[j++] - '0');
                if (v > kMaxCollect) vm.raiseMsg(vm.cRuntimeError, "format width too large");
            }
            return v;
        };
        if (j < f.size() && f[j] >= '0' && f[j] <= '9') spec += std::to_string(number());
        if (j < f.size() && f[j] == '.') { ++j; spec += "." + std::to_string(number()); }
        if (j >= f.size()) { r += f.substr(i); break; }
        char t = f[j];
        if (!haveArg) { arg = next < n ? a[next] : Value::undefined(); ++next; }
        std::string piece;
        auto put = [&](auto x) {
            int len = std::snprintf(nullptr, 0, spec.c_str(), x);
            if (len < 0) vm.raiseMsg(vm.cRuntimeError, "format width too large");
            piece.resize(size_t(len) + 1);
            std::snprintf(piece.data(), piece.size(), spec.c_str(), x);
            piece.pop_back();
        };
        // Numbers come from the argument's own to_i / to_f, so a user class
        // formats as it converts (a missing argument, undefined, has none).
        if (std::strchr("dixX", t)) {
            spec += t;
            if (!arg.isInt()) arg = vm.send(arg, vm.intern("to_i"), nullptr, 0);
            put(vm.toInt(arg));
        } else if (std::strchr("eEfgG", t)) {
            spec += t;
            if (!arg.isFloat()) arg = vm.send(arg, vm.intern("to_f"), nullptr, 0);
            put(double(vm.toFlt(arg)));
        } else {
            spec += 's';
            std::string s = vm.toS(arg);
            put(s.c_str());
            if (t != 's') piece += t;
        }
        vm.checkGrowth(r.size(), piece.size(), true);
        r += piece;
        i = j;
    }
    return vm.newString(r);
}

namespace {

// A Text (what %t"..." and text(s) make) holds its key; its value is the
// host text map's entry for the key at the time it is used, else the key.
Class* g_text = nullptr;

// The receiver is a Text (the natives check their receiver's class, and
// text() is the only way to make one).
const std::string& textOf(VM& vm, Value self) {
    const std::string& key = S(static_cast<Instance*>(O(self))->iv[0])->s;
    auto it = vm.messages.find(key);
    return it == vm.messages.end() ? key : it->second;
}

void bindText(VM& vm) {
    Class* cText = defineLibraryClass(vm, "Text", BuiltinKind::String);
    g_text = cText;
    vm.defNative(vm.builtin, "text", NF {
        UNUSED;
        Instance* in = vm.alloc<Instance>(g_text);
        Value r = Value::object(in);
        in->iv.assign(1, isKind(a[0], ObjKind::String) ? a[0] : vm.newString(vm.toS(a[0])));
        return r;
    }, 1, 1);
    vm.defNative(cText, "to_s", NF { UNUSED; return vm.newString(textOf(vm, self)); }, 0, 0);
    // Like a string, a text formats when called.
    vm.defNative(cText, "op_call", NF { UNUSED; std::string f = textOf(vm, self); return formatString(vm, f, a, n, named, nn); });
}

}  // namespace

void bindString(VM& vm) {
    bindText(vm);
    auto slen = NF { UNUSED; return Value::integer(int32_t(chars(vm, S(self)->s).size())); };
    vm.defNative(vm.cString, "length", slen, 0, 0);
    vm.defNative(vm.cString, "size", slen, 0, 0);
    vm.defNative(vm.cString, "data_size", NF { UNUSED; return Value::integer(int32_t(S(self)->s.size())); }, 0, 0);
    vm.defNative(vm.cString, "to_s", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.cString, "intern", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.cString, "clone", NF { UNUSED; return self; }, 0, 0);
    vm.defNative(vm.cString, "to_i", NF { UNUSED; return Value::integer(vm.toInt(self)); }, 0, 0);
    vm.defNative(vm.cString, "to_f", NF { UNUSED; return Value::floating(vm.toFlt(self)); }, 0, 0);
    vm.defNative(vm.cString, "is_ch", NF { UNUSED; return Value::boolean(chars(vm, S(self)->s).size() == 1); }, 0, 0);
    vm.defNative(vm.cString, "ascii", NF {
        UNUSED;
        const std::string& s = S(self)->s;
        if (s.empty()) return Value::integer(-1);
        unsigned char c = (unsigned char)s[0];
        return Value::integer(c >= 0x80 ? 255 : c);
    }, 0, 0);
    auto scat = NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::String)) vm.raiseKey("XRE1015", {{"object", vm.newString("String::op_cat#" + vm.className(vm.classOf(a[0])))}});
        vm.checkGrowth(S(self)->s.size(), S(a[0])->s.size(), true);
        return vm.newString(S(self)->s + S(a[0])->s);
    };
    vm.defNative(vm.cString, "op_cat", scat, 1, 1);
    vm.defNative(vm.cString, "cat", scat, 1, 1);
    vm.defNative(vm.cString, "op_eq", NF { UNUSED; return Value::boolean(isKind(a[0], ObjKind::String) && S(a[0])->s == S(self)->s); }, 1, 1);
    vm.defNative(vm.cString, "op_lt", NF {
        UNUSED;
        if (!isKind(a[0], ObjKind::String)) vm.raiseKey("XRE1015", {{"object", vm.newString("String::op_lt#" + vm.className(vm.classOf(a[0])))}});
        return Value::boolean(stringLess(S(self)->s, S(a[0])->s));
    }, 1, 1);
    vm.defNative(vm.cString, "op_call", NF { UNUSED; return formatString(vm, S(self)->s, a, n, named, nn); });
}

}  // namespace xtal::detail
