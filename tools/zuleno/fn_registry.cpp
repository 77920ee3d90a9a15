// fn_registry.cpp: the host's registry functions. A subkey or value name is a STRING, or NIL
// for none (the base key; the key's default value).
#include "host.h"

namespace {

using namespace zuhost;

// The value alone is wrapped in maybe, so a call may leave it out, and value.v is what the library
// then receives in its place.
ZU_RESULT h_setrtregstring(name_arg subkey, name_arg name, maybe<string_arg> value) {
  return logic_result(SetRTRegString(subkey, name, value.v));
}
// The number is a plain int32_t and so has to be given, unlike the text above. The cast keeps its
// 32 bits: -1 is handed over as 4294967295.
ZU_RESULT h_setrtregint(name_arg subkey, name_arg name, int32_t value) {
  return logic_result(SetRTRegInt(subkey, name, static_cast<uint32_t>(value)));
}

// The result wrapper gives each bare answer the type the script sees. Since QUERYRTREGINT answers
// 0 for a missing setting, a script cannot tell that from a stored 0.
const function registry_functions[] = {
    def<"SETRTREGSTRING", h_setrtregstring>("SetRTRegString([cSubkey], [cName], [cValue])", "Stores a text setting under the runtime's key; whether it worked"),
    def<"SETRTREGINT", h_setrtregint>("SetRTRegInt([cSubkey], [cName], nValue)", "Stores a number setting under the runtime's key; whether it worked"),
    def<"QUERYRTREGSTRING", [](name_arg subkey, name_arg name) { return str_result(QueryRTRegString(subkey, name)); }>("QueryRTRegString([cSubkey], [cName])", "The user's text setting; the null string when there is none"),
    def<"QUERYRTREGINT", [](name_arg subkey, name_arg name) { return long_result(QueryRTRegInt(subkey, name)); }>("QueryRTRegInt([cSubkey], [cName])", "The user's number setting; 0 when there is none"),
    def<"QUERYRTREGARRAY", [](name_arg subkey) { return array_result(QueryRTRegArray(subkey)); }>("QueryRTRegArray([cSubkey])", "The key's settings as \"name=value\" texts; the null array for no key"),
    def<"DELETERTREGKEY", [](name_arg subkey) { return logic_result(DeleteRTRegKey(subkey)); }>("DeleteRTRegKey(cSubkey)", "Deletes a subkey and the keys below it; whether it worked"),
};
ZU_HOST_FUNCTIONS(registry_functions);

}  // namespace
