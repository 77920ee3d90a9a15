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
struct real : kind_value<double> {
  static bool take(const call &c, uint32_t i, real *out) {
    if (float_value(c[i], &out->v)) return true;
    int32_t n = 0;
    if (!take_number(c, i, &n)) return false;
    out->v = n;
    return true;
  }
};

// A FLOAT keeps its decimals; a whole number becomes a FLOAT of none.
ZU_RESULT f2bin(const call &c) {
  const USUAL u = c[0];
  if (u.type == ZU_T_FLOAT) return str_result(F2Bin(u.value));
  int32_t n = 0;
  if (!take_number(c, 0, &n)) return nil();
  return str_result(F2Bin(MyDalFloatVal(n, 0)));
}

// Scrambles a copy: a script's string may be a constant that others share.
ZU_RESULT crypt(string_arg text, string_arg key) {
  USUAL keep[2] = {{text, ZU_T_STRING}, {key, ZU_T_STRING}};
  RegisterKid(keep, 2, 1);
  const uint32_t copy = SClone(keep[0].value);
  const uint32_t result = Crypt(copy, keep[1].value);
  UnRegisterKid(keep);
  return str_result(result);
}

ZU_RESULT h_palettergb(int32_t r, int32_t g, int32_t b) {
  return long_result(PaletteRGB(uint8_t(r), uint8_t(g), uint8_t(b)));
}
ZU_RESULT h_getchunkbase64(int32_t b1, int32_t b2, int32_t b3, int32_t pad) {
  return str_result(GetChunkBase64(uint8_t(b1), uint8_t(b2), uint8_t(b3), uint32_t(pad)));
}

const function binary_functions[] = {
    def<"LOBYTE", [](int32_t n) { return long_result(LoByte(uint32_t(n))); }>("LoByte(nValue)", "The low byte of the number (bits 0 to 7)"),
    def<"HIBYTE", [](int32_t n) { return long_result(HiByte(uint32_t(n))); }>("HiByte(nValue)", "The second byte of the number (bits 8 to 15)"),
    def<"LOWORD", [](int32_t n) { return long_result(LoWord(uint32_t(n))); }>("LoWord(nValue)", "The low 16 bits of the number"),
    def<"HIWORD", [](int32_t n) { return long_result(HiWord(uint32_t(n))); }>("HiWord(nValue)", "The high 16 bits of the number"),
    def<"SWAPBYTE", [](int32_t n) { return long_result(SwapByte(uint8_t(n))); }>("SwapByte(nByte)", "The byte with its two 4-bit halves exchanged"),
    def<"SWAPSHORT", [](int32_t n) { return long_result(SwapShort(uint16_t(n))); }>("SwapShort(nWord)", "The 16-bit value with its two bytes exchanged"),
    def<"SWAPLONG", [](int32_t n) { return long_result(SwapLong(uint32_t(n))); }>("SwapLong(nValue)", "The 32-bit value with its two 16-bit halves exchanged"),
    def<"RGB", [](int32_t r, int32_t g, int32_t b) { return long_result(Rgb(uint8_t(r), uint8_t(g), uint8_t(b))); }>("Rgb(nRed, nGreen, nBlue)", "The colour value of red, green and blue (0 to 255 each)"),
    def<"PALETTERGB", h_palettergb>("PaletteRGB(nRed, nGreen, nBlue)", "As Rgb, marked as a palette-relative colour"),
    def<"TOWORD", [](USUAL u) { return long_result(ToWord(u)); }>("ToWord(nValue)", "The number as a 16-bit word; above 65535 raises the overflow error"),
    def<"REAL82BIN", [](real d) { return str_result(Real82Bin(d)); }>("Real82Bin(nNumber)", "The number as an 8-byte IEEE double image"),
    def<"F2BIN", f2bin>("F2Bin(nNumber)", "The number as a 12-byte FLOAT image, its decimals included"),
    def<"BIN2F", [](string_arg s) { return float_result(Bin2F(s)); }>("Bin2F(cImage)", "The FLOAT that a 12-byte image holds, with its decimals"),
    def<"BIN2LOGIC", [](string_arg s) { return logic_result(Bin2Logic(s)); }>("Bin2Logic(cImage)", "Whether the image's first byte is not zero"),
    def<"BIN2REAL8", [](string_arg s) { return float_result(_D2T(Bin2Real8(s))); }>("Bin2Real8(cImage)", "The number that an 8-byte IEEE double image holds"),
    def<"ISSPACE", [](string_arg s) { return logic_result(IsSpace(s.chars())); }>("IsSpace(cText)", "Whether the text starts with a blank, a tab or a line-end control"),
    def<"ISXDIGIT", [](string_arg s) { return logic_result(IsXDigit(s.chars())); }>("IsXDigit(cText)", "Whether the text starts with a hexadecimal digit"),
    def<"ISBDIGIT", [](string_arg s) { return logic_result(IsBDigit(s.chars())); }>("IsBDigit(cText)", "Whether the text starts with 0 or 1"),
    def<"ISALNUM", [](string_arg s) { return logic_result(IsAlNum(s.chars())); }>("IsAlNum(cText)", "Whether the text starts with a letter or a digit"),
    def<"CRYPT", crypt>("Crypt(cText, cKey)", "A scrambled copy of cText; the same key scrambles it back"),
    def<"ENCODEBASE64", [](handle in, handle out) { return long_result(EncodeBase64(in, out)); }>("EncodeBase64(nInHandle, nOutHandle)", "Writes the rest of a file to another in Base64; the number of bytes written"),
    def<"DECODEBASE64", [](string_arg text, handle out) { return long_result(DecodeBase64(text, out)); }>("DecodeBase64(cBase64, nHandle)", "Writes the bytes of a Base64 text to the file; its position after"),
    def<"GETCHUNKBASE64", h_getchunkbase64>("GetChunkBase64(nByte1, nByte2, nByte3, nPadding)", "The four Base64 characters of three bytes, nPadding of them \"=\""),
    def<"UUDECODELINE", [](string_arg line, handle out) { return long_result(UUDecodeLine(line.chars(), out)); }>("UUDecodeLine(cLine, nHandle)", "Writes the bytes of one UU-encoded line to the file; the number written"),
};
ZU_HOST_FUNCTIONS(binary_functions);

}  // namespace
