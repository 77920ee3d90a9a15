// fn_binary.cpp: the host's binary conversions and encoders: images of numbers in strings,
// bytes, words, swaps, colours, the character tests the macro language has no instruction
// for, Crypt, and the Base64 and UU encoders between files and strings. BIN2I, BIN2L, BIN2W,
// I2BIN, L2BIN and ISDIGIT are instructions of the macro language and need no entry here.
// The register-convention helpers (_GET_LONG and their kin) serve compiled code only.
#include "host.h"

#include <cstring>

namespace {

using namespace zuhost;

// A number given as LONGINT or FLOAT, as a double.
bool need_real(const args &A, uint32_t i, const char *fn, double *out) {
  const USUAL u = arg(A, i);
  if (u.type == ZU_T_FLOAT && u.value) {
    std::memcpy(out, reinterpret_cast<const void *>(u.value), sizeof *out);
    return true;
  }
  int32_t n;
  if (!need_number(A, i, fn, &n)) return false;
  *out = n;
  return true;
}

#define NUMBER_FN(wrapper, name, call)                         \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    int32_t n;                                                 \
    if (!need_number(A, 0, fn_name, &n)) return nil();         \
    return call;                                               \
  }
NUMBER_FN(h_lobyte, "LOBYTE", long_result(LoByte(uint32_t(n))))
NUMBER_FN(h_hibyte, "HIBYTE", long_result(HiByte(uint32_t(n))))
NUMBER_FN(h_loword, "LOWORD", long_result(LoWord(uint32_t(n))))
NUMBER_FN(h_hiword, "HIWORD", long_result(HiWord(uint32_t(n))))
NUMBER_FN(h_swapbyte, "SWAPBYTE", long_result(SwapByte(uint8_t(n))))
NUMBER_FN(h_swapshort, "SWAPSHORT", long_result(SwapShort(uint16_t(n))))
NUMBER_FN(h_swaplong, "SWAPLONG", long_result(SwapLong(uint32_t(n))))
#undef NUMBER_FN

#define COLOUR_FN(wrapper, name, fn)                                                    \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {                          \
    ZU_ARGS(name);                                                                      \
    int32_t r, g, b;                                                                    \
    if (!need_number(A, 0, fn_name, &r) || !need_number(A, 1, fn_name, &g) ||           \
        !need_number(A, 2, fn_name, &b))                                                \
      return nil();                                                                     \
    return long_result(fn(uint8_t(r), uint8_t(g), uint8_t(b)));                         \
  }
COLOUR_FN(h_rgb, "RGB", Rgb)
COLOUR_FN(h_palettergb, "PALETTERGB", PaletteRGB)
#undef COLOUR_FN

extern "C" ZU_RESULT ZU_CDECL h_toword(uint32_t count, ...) {
  ZU_ARGS("TOWORD");
  (void)fn_name;
  return long_result(ToWord(arg(A, 0)));
}

extern "C" ZU_RESULT ZU_CDECL h_real82bin(uint32_t count, ...) {
  ZU_ARGS("REAL82BIN");
  double d;
  if (!need_real(A, 0, fn_name, &d)) return nil();
  return str_result(Real82Bin(d));
}

extern "C" ZU_RESULT ZU_CDECL h_f2bin(uint32_t count, ...) {
  ZU_ARGS("F2BIN");
  const USUAL u = arg(A, 0);
  if (u.type == ZU_T_FLOAT) return str_result(F2Bin(u.value));
  int32_t n;
  if (!need_number(A, 0, fn_name, &n)) return nil();
  return str_result(F2Bin(MyDalFloatVal(n, 0)));
}

#define STRING_FN(wrapper, name, call)                         \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t s;                                                \
    if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();   \
    return call;                                               \
  }
STRING_FN(h_bin2f, "BIN2F", ZuResult(Bin2F(s), ZU_T_FLOAT))
STRING_FN(h_bin2logic, "BIN2LOGIC", logic_result(Bin2Logic(s)))
STRING_FN(h_bin2real8, "BIN2REAL8", ZuResult(_D2T(Bin2Real8(s)), ZU_T_FLOAT))
STRING_FN(h_isspace, "ISSPACE", logic_result(IsSpace(reinterpret_cast<const char *>(s))))
STRING_FN(h_isxdigit, "ISXDIGIT", logic_result(IsXDigit(reinterpret_cast<const char *>(s))))
STRING_FN(h_isbdigit, "ISBDIGIT", logic_result(IsBDigit(reinterpret_cast<const char *>(s))))
STRING_FN(h_isalnum, "ISALNUM", logic_result(IsAlNum(reinterpret_cast<const char *>(s))))
#undef STRING_FN

// Scrambles a copy: a script's string may be a constant that others share.
extern "C" ZU_RESULT ZU_CDECL h_crypt(uint32_t count, ...) {
  ZU_ARGS("CRYPT");
  uint32_t text, key;
  if (!need(A, 0, ZU_T_STRING, fn_name, &text) || !need(A, 1, ZU_T_STRING, fn_name, &key))
    return nil();
  USUAL keep[2] = {arg(A, 0), arg(A, 1)};
  RegisterKid(keep, 2, 1);
  const uint32_t copy = SClone(keep[0].value);
  const uint32_t result = Crypt(copy, keep[1].value);
  UnRegisterKid(keep);
  return str_result(result);
}

// A file handle given as PTR or as a whole number.
bool need_handle(const args &A, uint32_t i, const char *fn, uint32_t *out) {
  if (arg(A, i).type == ZU_T_PTR) {
    *out = arg(A, i).value;
    return true;
  }
  int32_t n;
  if (!need_number(A, i, fn, &n)) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

extern "C" ZU_RESULT ZU_CDECL h_encodebase64(uint32_t count, ...) {
  ZU_ARGS("ENCODEBASE64");
  uint32_t in, out;
  if (!need_handle(A, 0, fn_name, &in) || !need_handle(A, 1, fn_name, &out)) return nil();
  return long_result(EncodeBase64(in, out));
}

extern "C" ZU_RESULT ZU_CDECL h_decodebase64(uint32_t count, ...) {
  ZU_ARGS("DECODEBASE64");
  uint32_t text, out;
  if (!need(A, 0, ZU_T_STRING, fn_name, &text) || !need_handle(A, 1, fn_name, &out)) return nil();
  return long_result(DecodeBase64(text, out));
}

extern "C" ZU_RESULT ZU_CDECL h_getchunkbase64(uint32_t count, ...) {
  ZU_ARGS("GETCHUNKBASE64");
  int32_t b[4];
  for (uint32_t i = 0; i < 4; ++i)
    if (!need_number(A, i, fn_name, &b[i])) return nil();
  return str_result(GetChunkBase64(uint8_t(b[0]), uint8_t(b[1]), uint8_t(b[2]), uint32_t(b[3])));
}

extern "C" ZU_RESULT ZU_CDECL h_uudecodeline(uint32_t count, ...) {
  ZU_ARGS("UUDECODELINE");
  uint32_t line, out;
  if (!need(A, 0, ZU_T_STRING, fn_name, &line) || !need_handle(A, 1, fn_name, &out)) return nil();
  return long_result(UUDecodeLine(reinterpret_cast<const char *>(line), out));
}

const function binary_functions[] = {
    {"LOBYTE", h_lobyte, "LoByte(nValue)",
     "The low byte of the number (bits 0 to 7)"},
    {"HIBYTE", h_hibyte, "HiByte(nValue)",
     "The second byte of the number (bits 8 to 15)"},
    {"LOWORD", h_loword, "LoWord(nValue)",
     "The low 16 bits of the number"},
    {"HIWORD", h_hiword, "HiWord(nValue)",
     "The high 16 bits of the number"},
    {"SWAPBYTE", h_swapbyte, "SwapByte(nByte)",
     "The byte with its two 4-bit halves exchanged"},
    {"SWAPSHORT", h_swapshort, "SwapShort(nWord)",
     "The 16-bit value with its two bytes exchanged"},
    {"SWAPLONG", h_swaplong, "SwapLong(nValue)",
     "The 32-bit value with its two 16-bit halves exchanged"},
    {"RGB", h_rgb, "Rgb(nRed, nGreen, nBlue)",
     "The colour value of red, green and blue (0 to 255 each)"},
    {"PALETTERGB", h_palettergb, "PaletteRGB(nRed, nGreen, nBlue)",
     "As Rgb, marked as a palette-relative colour"},
    {"TOWORD", h_toword, "ToWord(nValue)",
     "The number as a 16-bit word; above 65535 raises the overflow error"},
    {"REAL82BIN", h_real82bin, "Real82Bin(nNumber)",
     "The number as an 8-byte IEEE double image"},
    {"F2BIN", h_f2bin, "F2Bin(nNumber)",
     "The number as a 12-byte FLOAT image, its decimals included"},
    {"BIN2F", h_bin2f, "Bin2F(cImage)",
     "The FLOAT that a 12-byte image holds, with its decimals"},
    {"BIN2LOGIC", h_bin2logic, "Bin2Logic(cImage)",
     "Whether the image's first byte is not zero"},
    {"BIN2REAL8", h_bin2real8, "Bin2Real8(cImage)",
     "The number that an 8-byte IEEE double image holds"},
    {"ISSPACE", h_isspace, "IsSpace(cText)",
     "Whether the text starts with a blank, a tab or a line-end control"},
    {"ISXDIGIT", h_isxdigit, "IsXDigit(cText)",
     "Whether the text starts with a hexadecimal digit"},
    {"ISBDIGIT", h_isbdigit, "IsBDigit(cText)",
     "Whether the text starts with 0 or 1"},
    {"ISALNUM", h_isalnum, "IsAlNum(cText)",
     "Whether the text starts with a letter or a digit"},
    {"CRYPT", h_crypt, "Crypt(cText, cKey)",
     "A scrambled copy of cText; the same key scrambles it back"},
    {"ENCODEBASE64", h_encodebase64, "EncodeBase64(nInHandle, nOutHandle)",
     "Writes the rest of a file to another in Base64; the number of bytes written"},
    {"DECODEBASE64", h_decodebase64, "DecodeBase64(cBase64, nHandle)",
     "Writes the bytes of a Base64 text to the file; its position after"},
    {"GETCHUNKBASE64", h_getchunkbase64, "GetChunkBase64(nByte1, nByte2, nByte3, nPadding)",
     "The four Base64 characters of three bytes, nPadding of them \"=\""},
    {"UUDECODELINE", h_uudecodeline, "UUDecodeLine(cLine, nHandle)",
     "Writes the bytes of one UU-encoded line to the file; the number written"},
};
ZU_HOST_FUNCTIONS(binary_functions);

}  // namespace
