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
    {"AEVAL", AEval, "AEval(aArray, bBlock, [nStart], [nCount])",
     "Evaluates bBlock with each element; answers the array"},
    {"AEVALOLD", AEvalOld, "AEvalOld(aArray, bBlock, [nStart], [nCount])",
     "As AEval, passing each element and its index"},
    {"AEVALA", AEvalA, "AEvalA(aArray, bBlock, [nStart], [nCount])",
     "As AEval, storing the block's answers in the elements"},
    {"ASCAN", AScan, "AScan(aArray, uValue|bBlock, [nStart], [nCount])",
     "The index of the first element equal (=) to the value or accepted by the block, 0 for none"},
    {"ASCANEXACT", AScanExact, "AScanExact(aArray, uValue|bBlock, [nStart], [nCount])",
     "As AScan, comparing with =="},
    {"ASORT", ASort, "ASort(aArray, [nStart], [nCount], [bOrder])",
     "Sorts the elements (ascending, or as bOrder says); answers the array"},
    {"ASCANBIN", h_ascanbin, "AScanBin(aArray, uValue|bBlock)",
     "The index of the value in a sorted array by halving, 0 for none"},
    {"ASCANBINEXACT", h_ascanbinexact, "AScanBinExact(aArray, uValue|bBlock)",
     "As AScanBin, comparing with =="},
};

}  // namespace

ZU_HOST_FUNCTIONS(kArraySearch);
