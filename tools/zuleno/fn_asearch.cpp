// fn_asearch.cpp: the host's functions that walk arrays: evaluation over a range, the linear
// and halving scans, and the sort.
//
// The counted ones are listed as they are; the halving scans are standard calls of two
// USUALs, handed both arguments unchecked (the scans check them themselves), their index
// given as a LONGINT.
#include "host.h"

namespace {

using namespace zuhost;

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
    def<"ASCANBIN", [](USUAL a, USUAL v) { return long_result(AScanBin(a, v)); }>("AScanBin(aArray, uValue|bBlock)", "The index of the value in a sorted array by halving, 0 for none"),
    def<"ASCANBINEXACT", [](USUAL a, USUAL v) { return long_result(AScanBinExact(a, v)); }>("AScanBinExact(aArray, uValue|bBlock)", "As AScanBin, comparing with =="),
};

}  // namespace

ZU_HOST_FUNCTIONS(kArraySearch);
