// fn_asearch.cpp: the host's functions that walk arrays: evaluation over a range, the linear
// and halving scans, and the sort.
//
// The counted ones are listed as they are; the halving scans are standard calls of two
// USUALs and get counted wrappers that hand both arguments on unchecked (the scans check
// them themselves) and give their index as a LONGINT.
#include "host.h"

namespace {

using namespace zuhost;

extern "C" ZU_RESULT ZU_CDECL h_ascanbin(uint32_t count, ...) {
  ZU_ARGS("ASCANBIN");
  (void)fn_name;
  return long_result(AScanBin(arg(A, 0), arg(A, 1)));
}
extern "C" ZU_RESULT ZU_CDECL h_ascanbinexact(uint32_t count, ...) {
  ZU_ARGS("ASCANBINEXACT");
  (void)fn_name;
  return long_result(AScanBinExact(arg(A, 0), arg(A, 1)));
}

const function kArraySearch[] = {
    {"AEVAL", AEval},           {"AEVALOLD", AEvalOld},         {"AEVALA", AEvalA},
    {"ASCAN", AScan},           {"ASCANEXACT", AScanExact},     {"ASORT", ASort},
    {"ASCANBIN", h_ascanbin},   {"ASCANBINEXACT", h_ascanbinexact},
};

}  // namespace

ZU_HOST_FUNCTIONS(kArraySearch);
