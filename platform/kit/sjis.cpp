// Shift-JIS (code page 932) -> UTF-8 for the window title and message boxes.
#include <iconv.h>

#include <cerrno>

#include "platform/kit/internal.h"

namespace kit::detail {

std::string sjisToUtf8(const std::string& sjis) {
  iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return sjis;
  std::string out;
  out.reserve(sjis.size() * 3 / 2 + 4);
  char* in = const_cast<char*>(sjis.data());
  size_t inLeft = sjis.size();
  char buf[256];
  while (inLeft > 0) {
    char* o = buf;
    size_t oLeft = sizeof buf;
    size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
    out.append(buf, static_cast<size_t>(o - buf));
    if (r == static_cast<size_t>(-1) && errno != E2BIG) {
      // An invalid or cut-off sequence: one '?' for its byte, then go on.
      out += '?';
      ++in;
      --inLeft;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace kit::detail
