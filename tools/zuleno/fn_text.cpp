// fn_text.cpp: the host's functions of text as users see it: TRANSFORM, the memo line
// functions and the character-counting functions for Shift JIS text.
//
// TRANSFORM takes any value and answers a STRING itself; the standard-call functions that
// take strings on trust go through counted wrappers that check their argument types.
#include "host.h"

namespace {

using namespace zuhost;

USUAL2_FN(ht_transform, "TRANSFORM", [](USUAL v, USUAL p) { return str_result(XTransform(v, p)); })

const function kText[] = {
    {"TRANSFORM", ht_transform},
};

}  // namespace

ZU_HOST_FUNCTIONS(kText);
