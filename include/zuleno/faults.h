/* The processor faults, made from faults.inc: ZU_FAULT_NAME is the fault's code (an error
   record's dwOsCode), ZU_FAULT_POS_NAME its row, and ZU_FAULT_COUNT the number of rows. */
#ifndef ZULENO_FAULTS_H
#define ZULENO_FAULTS_H

#ifdef __cplusplus
enum : unsigned {
#define ZU_FAULT(name, code, generic, text) ZU_FAULT_##name = code,
#else
enum {
#define ZU_FAULT(name, code, generic, text) ZU_FAULT_##name = (int)(code),
#endif
#include "faults.inc"
#undef ZU_FAULT
};

enum {
#define ZU_FAULT(name, code, generic, text) ZU_FAULT_POS_##name,
#include "faults.inc"
#undef ZU_FAULT
  ZU_FAULT_COUNT
};

#endif
