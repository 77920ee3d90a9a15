// fn_registry.cpp: the host's registry functions. A subkey or value name is a STRING, or NIL
// for none (the base key; the key's default value).
#include "host.h"

namespace {

using namespace zuhost;

#define ZU_NAME_ARG(i, var) \
  const char *var;          \
  if (!need_name(A, i, fn_name, &var)) return nil();

extern "C" ZU_RESULT ZU_CDECL h_setrtregstring(uint32_t count, ...) {
  ZU_ARGS("SETRTREGSTRING");
  ZU_NAME_ARG(0, subkey);
  ZU_NAME_ARG(1, name);
  uint32_t value = 0;
  if (arg(A, 2).type != ZU_T_NIL && !need(A, 2, ZU_T_STRING, fn_name, &value)) return nil();
  return logic_result(SetRTRegString(subkey, name, value));
}

extern "C" ZU_RESULT ZU_CDECL h_setrtregint(uint32_t count, ...) {
  ZU_ARGS("SETRTREGINT");
  ZU_NAME_ARG(0, subkey);
  ZU_NAME_ARG(1, name);
  int32_t value;
  if (!need_number(A, 2, fn_name, &value)) return nil();
  return logic_result(SetRTRegInt(subkey, name, static_cast<uint32_t>(value)));
}

extern "C" ZU_RESULT ZU_CDECL h_queryrtregstring(uint32_t count, ...) {
  ZU_ARGS("QUERYRTREGSTRING");
  ZU_NAME_ARG(0, subkey);
  ZU_NAME_ARG(1, name);
  return str_result(QueryRTRegString(subkey, name));
}

extern "C" ZU_RESULT ZU_CDECL h_queryrtregint(uint32_t count, ...) {
  ZU_ARGS("QUERYRTREGINT");
  ZU_NAME_ARG(0, subkey);
  ZU_NAME_ARG(1, name);
  return long_result(QueryRTRegInt(subkey, name));
}

extern "C" ZU_RESULT ZU_CDECL h_queryrtregarray(uint32_t count, ...) {
  ZU_ARGS("QUERYRTREGARRAY");
  ZU_NAME_ARG(0, subkey);
  return ZuResult(QueryRTRegArray(subkey), ZU_T_ARRAY);
}

extern "C" ZU_RESULT ZU_CDECL h_deletertregkey(uint32_t count, ...) {
  ZU_ARGS("DELETERTREGKEY");
  ZU_NAME_ARG(0, subkey);
  return logic_result(DeleteRTRegKey(subkey));
}

#undef ZU_NAME_ARG

const function registry_functions[] = {
    {"SETRTREGSTRING", h_setrtregstring, "SetRTRegString([cSubkey], [cName], [cValue])",
     "Stores a text setting under the runtime's key; whether it worked"},
    {"SETRTREGINT", h_setrtregint, "SetRTRegInt([cSubkey], [cName], nValue)",
     "Stores a number setting under the runtime's key; whether it worked"},
    {"QUERYRTREGSTRING", h_queryrtregstring, "QueryRTRegString([cSubkey], [cName])",
     "The user's text setting; the null string when there is none"},
    {"QUERYRTREGINT", h_queryrtregint, "QueryRTRegInt([cSubkey], [cName])",
     "The user's number setting; 0 when there is none"},
    {"QUERYRTREGARRAY", h_queryrtregarray, "QueryRTRegArray([cSubkey])",
     "The key's settings as \"name=value\" texts; the null array for no key"},
    {"DELETERTREGKEY", h_deletertregkey, "DeleteRTRegKey(cSubkey)",
     "Deletes a subkey and the keys below it; whether it worked"},
};
ZU_HOST_FUNCTIONS(registry_functions);

}  // namespace
