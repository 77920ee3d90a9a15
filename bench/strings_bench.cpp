// Builds a 1 MB string by repeated concatenation (the + operator on STRINGs, 1 KB at a
// time) and runs StrTran over it, then asks lua5.4 to do the same (.. in a loop, then
// gsub with a plain pattern), in one run; prints both times and the ratios. Both sides
// check their result's length, so a wrong answer is not timed as a fast one.
#include <zuleno/zuleno.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int kPieces = 1024;   // 1024 pieces of 1 KB: 1 MB
constexpr int kPiece = 1024;

struct lua_times {
  double concat = -1, replace = -1;
};

lua_times lua_seconds() {
  const char *cmd =
      "lua5.4 -e 'local piece = string.rep(\"abcdefgh\", 128) "
      "local t = os.clock() local s = \"\" for i = 1, 1024 do s = s .. piece end "
      "local c = os.clock() - t t = os.clock() "
      "local r, n = string.gsub(s, \"cde\", \"XYZW\") "
      "io.write(string.format(\"%.6f %.6f %d %d\", c, os.clock() - t, #s, #r))' 2>/dev/null";
  lua_times out;
  FILE *p = popen(cmd, "r");
  if (!p) return out;
  double c = -1, r = -1;
  long len = 0, rlen = 0;
  if (std::fscanf(p, "%lf %lf %ld %ld", &c, &r, &len, &rlen) == 4 && len == kPieces * kPiece &&
      rlen == kPieces * kPiece + kPieces * kPiece / 8) {
    out.concat = c;
    out.replace = r;
  }
  pclose(p);
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main() {
  if (RTInit(nullptr, 0, 0, nullptr, "", 1, nullptr, nullptr, nullptr, 0, 256, 0, 0, 0, 0) != 0) {
    std::fprintf(stderr, "RTInit failed\n");
    return 1;
  }
  // The values live in a registered area: every concatenation may move them.
  static USUAL slots[3];
  RegisterKid(slots, 3, 1);
  std::string piece;
  for (int i = 0; i < kPiece / 8; ++i) piece += "abcdefgh";
  slots[0] = USUAL{Mem2String(piece.data(), kPiece), ZU_T_STRING};
  slots[1] = USUAL{0, ZU_T_STRING};

  auto t = std::chrono::steady_clock::now();
  for (int i = 0; i < kPieces; ++i) slots[1] = ZuUsualOf(_PAD(slots[1], slots[0]));
  const double concat = seconds_since(t);
  if (slots[1].type != ZU_T_STRING || SLen(slots[1].value) != kPieces * kPiece) {
    std::printf("concatenation gave a wrong result; no figures\n");
    return 1;
  }
  slots[0] = USUAL{Mem2String("cde", 3), ZU_T_STRING};
  slots[2] = USUAL{Mem2String("XYZW", 4), ZU_T_STRING};
  t = std::chrono::steady_clock::now();
  // Every occurrence: first 1, count 131072 (the default count stops earlier).
  const USUAL r = ZuUsualOf(StrTran(5, slots[1], slots[0], slots[2],
                                    USUAL{1, ZU_T_LONGINT}, USUAL{kPieces * kPiece / 8, ZU_T_LONGINT}));
  const double replace = seconds_since(t);
  if (r.type != ZU_T_STRING || SLen(r.value) != kPieces * kPiece + kPieces * kPiece / 8) {
    std::printf("StrTran gave a wrong result (type %u, length %u); no figures\n", r.type,
                r.type == ZU_T_STRING ? SLen(r.value) : 0);
    return 1;
  }
  std::printf("1 MB by + of 1 KB pieces: %.4f s\n", concat);
  std::printf("StrTran over 1 MB (131072 replacements): %.4f s\n", replace);
  const lua_times lua = lua_seconds();
  if (lua.concat < 0) {
    std::printf("lua5.4: not available (make bench installs it)\n");
  } else {
    std::printf("lua5.4: .. of the same pieces %.4f s, gsub %.4f s\n", lua.concat, lua.replace);
    std::printf("ratio concatenation zuleno/lua: %.2f; StrTran/gsub: %.2f\n", concat / lua.concat,
                replace / lua.replace);
  }
  UnRegisterKid(slots);
  RTExit();
  return 0;
}
