// fn_text.cpp: the host's functions of text as users see it: TRANSFORM, the memo line
// functions and the character-counting functions for Shift JIS text.
//
// TRANSFORM takes any value and answers a STRING itself; the standard-call functions that
// take strings on trust go through counted wrappers that check their argument types.
#include "host.h"

namespace {

using namespace zuhost;

USUAL2_FN(ht_transform, "TRANSFORM", [](USUAL v, USUAL p) { return str_result(XTransform(v, p)); })

extern "C" ZU_RESULT ZU_CDECL ht_memlines(uint32_t count, ...) {
  ZU_ARGS("MEMLINES");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return long_result(MemLines(s));
}

extern "C" ZU_RESULT ZU_CDECL ht_charpos(uint32_t count, ...) {
  ZU_ARGS("CHARPOS");
  uint32_t s;
  int32_t n;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s) || !need_number(A, 1, fn_name, &n)) return nil();
  return str_result(CharPos(s, n < 0 ? 0 : static_cast<uint32_t>(n)));
}

const function kText[] = {
    {"TRANSFORM", ht_transform},
    // The memo line functions take their arguments as they come (counted).
    {"MEMOLINE", MemoLine}, {"MLCOUNT", MLCount}, {"MLINE", MLine},
    {"MLPOS", MLPos},       {"MPOSTOLC", MPosToLc}, {"MLCTOPOS", MLcToPos},
    {"MEMLINES", ht_memlines}, {"CHARPOS", ht_charpos},
};

}  // namespace

ZU_HOST_FUNCTIONS(kText);
