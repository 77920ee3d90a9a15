// An iconv converter held for one scope: opened from one character set to another, closed
// when the scope ends. ok() is false when iconv knows no such conversion.
#pragma once

#include <iconv.h>

namespace zu::platform {

struct iconv_converter {
  iconv_t cd;
  iconv_converter(const char *to, const char *from) : cd(iconv_open(to, from)) {}
  ~iconv_converter() {
    if (ok()) iconv_close(cd);
  }
  iconv_converter(const iconv_converter &) = delete;
  iconv_converter &operator=(const iconv_converter &) = delete;
  bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
};

}  // namespace zu::platform
