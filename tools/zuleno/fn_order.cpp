// fn_order.cpp: the host's order functions. Each calls an order command (zuleno/dbcmd.h)
// with the arguments in the order programs of the language give them; a command that fails
// has posted its error, which the function raises naming itself. Found lives with the table
// functions.
//
// Arguments are copied into a registered array for the length of the call: the commands
// allocate (texts, the order request) before they read the blocks they were given.
#include "host.h"

#include <string>

namespace {

using namespace zuhost;


ZU_RESULT res(USUAL u) { return ZuResult(u.value, u.type); }

// A text argument (empty when not given); other types raise the argument's type error.
bool text_of(const rooted_args &A, uint32_t i, const char *fn, std::string *out) {
  out->clear();
  const USUAL u = A[i];
  if (u.type == ZU_T_NIL) return true;
  if (u.type == ZU_T_STRING) {
    out->assign(reinterpret_cast<const char *>(u.value), SLen(u.value));
    return true;
  }
  return type_error(u, i, ZU_T_STRING, fn);
}

// OrderInfo for one code on the order (NIL: the controlling one) of a bag.
USUAL info(uint32_t code, const USUAL &order, const std::string &bag, const char *fn, USUAL in = USUAL{0, ZU_T_NIL}) {
  USUAL v = in;
  RegisterKid(&v, 1, 1);
  MyErrorClear();
  const ZU_LOGIC ok = ZUDBOrderInfo(code, bag.empty() ? nullptr : bag.c_str(), order, &v);
  UnRegisterKid(&v);
  if (!ok) raise_posted_error(fn);
  return v;
}

// OrdKey([xOrder], [cBag]) and the others of that form.
template <uint32_t code>
ZU_RESULT order_info(rooted_args &A) {
  std::string bag;
  if (!text_of(A, 1, A.fn, &bag)) return nil();
  if (!CurrentArea()) return str_result(Psz2String(""));
  return res(info(code, A[0], bag, A.fn));
}
// OrdCheck([xOrder]): TRUE when every page of the order is sound, else a text naming the
// fault (a test aid).
constexpr uint32_t kOrderCheck = 900;

ZU_RESULT h_ordbagext() { return str_result(ZUDBOrdBagExt()); }

// OrdCreate(cBag, [cOrder], cKeyText, [bKey], [lUnique])
ZU_RESULT h_ordcreate(rooted_args &A) {
  const char *fn = A.fn;
  std::string bag, key;
  if (!text_of(A, 0, fn, &bag) || !text_of(A, 2, fn, &key)) return logic_result(0);
  MyErrorClear();
  const USUAL u = A[4];
  return command_logic(ZUDBOrdCreate(bag.c_str(), A[1], key.c_str(), A[3], u.type == ZU_T_LOGIC && u.value, nullptr), fn);
}

// OrdCondSet([cFor], [bFor], [lAll], [bWhile], [bEval], [nInterval], [nStart], [nNext],
// [nRecord], [lRest], [lDescend], [lAdditive]): the condition of the next OrdCreate.
ZU_RESULT h_ordcondset(rooted_args &A) {
  const char *fn = A.fn;
  static std::string for_text;  // the condition record keeps the text's address
  if (!text_of(A, 0, fn, &for_text)) return logic_result(0);
  ZU_ORDERCOND c{};
  c.forBlock = A[1];
  c.forText = for_text.c_str();
  c.all = A[2].type == ZU_T_LOGIC && A[2].value;
  c.whileBlock = A[3];
  c.next = A[7].type == ZU_T_LONGINT ? static_cast<int32_t>(A[7].value) : 0;
  c.record = A[8];
  c.rest = A[9].type == ZU_T_LOGIC && A[9].value;
  c.descending = A[10].type == ZU_T_LOGIC && A[10].value;
  c.additive = A[11].type == ZU_T_LOGIC && A[11].value;
  // The command checks the blocks by evaluating them, which may move them: the record's
  // copies are roots meanwhile.
  RegisterKid(&c.forBlock, 1, 1);
  RegisterKid(&c.whileBlock, 1, 1);
  RegisterKid(&c.record, 1, 1);
  MyErrorClear();
  const ZU_LOGIC ok = ZUDBOrdCondSet(&c);
  UnRegisterKid(&c.record);
  UnRegisterKid(&c.whileBlock);
  UnRegisterKid(&c.forBlock);
  return command_logic(ok, fn);
}

// OrdSetFocus([xOrder], [cBag]): the name of the order that was in control.
ZU_RESULT h_ordsetfocus(rooted_args &A) {
  const char *fn = A.fn;
  std::string bag;
  if (!text_of(A, 1, fn, &bag)) return nil();
  MyErrorClear();
  uint32_t previous = 0;
  if (!ZUDBOrdSetFocus(bag.empty() ? nullptr : bag.c_str(), A[0], &previous)) {
    raise_posted_error(fn);
    return str_result(Psz2String(""));
  }
  return str_result(previous ? previous : Psz2String(""));
}

// OrdListAdd(cBag, [xOrder])
ZU_RESULT h_ordlistadd(rooted_args &A) {
  const char *fn = A.fn;
  std::string bag;
  if (!text_of(A, 0, fn, &bag)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBOrdListAdd(bag.c_str(), A[1]), fn);
}
ZU_RESULT h_ordlistclear(self fn) {
  MyErrorClear();
  return command_logic(ZUDBOrdListClear(nullptr, 0, 0), fn);
}
// OrdDestroy(xOrder, [cBag])
ZU_RESULT h_orddestroy(rooted_args &A) {
  const char *fn = A.fn;
  std::string bag;
  if (!text_of(A, 1, fn, &bag)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBOrdDestroy(bag.empty() ? nullptr : bag.c_str(), A[0]), fn);
}

// OrdScope(nWhich, [xValue]): 0 the top, 1 the bottom; the previous value. A second
// argument given as NIL clears that scope.
ZU_RESULT h_ordscope(rooted_args &A) {
  const char *fn = A.fn;
  const uint32_t which = A[0].type == ZU_T_LONGINT && A[0].value == 1 ? 1 : 0;
  if (!CurrentArea()) return nil();
  const USUAL none{0, ZU_T_NIL};
  if (A.n >= 2 && A[1].type == ZU_T_NIL)
    return res(info(which ? ZU_DBOI_SCOPEBOTTOMCLEAR : ZU_DBOI_SCOPETOPCLEAR, none, std::string(), fn));
  return res(info(which ? ZU_DBOI_SCOPEBOTTOM : ZU_DBOI_SCOPETOP, none, std::string(), fn, A[1]));
}

// DbSeek(xKey, [lSoft], [lLast])
ZU_RESULT h_dbseek(rooted_args &A) {
  const char *fn = A.fn;
  MyErrorClear();
  ZU_AREA *a = CurrentArea();
  if (a) a->scope.driver[0] = A[2].type == ZU_T_LOGIC && A[2].value;
  const ZU_LOGIC soft = A[1].type == ZU_T_LOGIC ? A[1].value : fSOFTSEEK_RT;
  if (!ZUDBSeek(A[0], soft)) {
    raise_posted_error(fn);
    if (a) a->scope.driver[0] = 0;
    return logic_result(0);
  }
  if (a) a->scope.driver[0] = 0;
  return logic_result(ZUDBFound());
}

ZU_RESULT h_indexord(self fn) {
  if (!CurrentArea()) return ZuResult(0, ZU_T_LONGINT);
  USUAL v = info(ZU_DBOI_NUMBER, USUAL{0, ZU_T_NIL}, std::string(), fn);
  return v.type == ZU_T_LONGINT ? res(v) : ZuResult(0, ZU_T_LONGINT);
}
// IndexKey([nOrder]): the key text of that order (0 or none: the controlling one).
ZU_RESULT h_indexkey(rooted_args &A) {
  if (!CurrentArea()) return str_result(Psz2String(""));
  USUAL order = A[0];
  if (order.type == ZU_T_LONGINT && order.value == 0) order = USUAL{0, ZU_T_NIL};
  return res(info(ZU_DBOI_EXPRESSION, order, std::string(), A.fn));
}

const function kOrders[] = {
    def<"ORDCREATE", h_ordcreate>("OrdCreate(cBag, [cOrder], cKey, [bKey], [lUnique])", "Creates an order (index) over the current table"),
    def<"ORDCONDSET", h_ordcondset>("OrdCondSet([cFor], [bFor], [lAll], [bWhile], [bEval], [nInterval], [nStart], [nNext], [nRecord], [lRest], [lDescend], [lAdditive])", "Sets the condition and scope of the next OrdCreate"),
    def<"ORDSETFOCUS", h_ordsetfocus>("OrdSetFocus([xOrder], [cBag])", "Makes an order the controlling one; the name of the previous"),
    def<"ORDLISTADD", h_ordlistadd>("OrdListAdd(cBag, [xOrder])", "Opens the orders of an order bag"),
    def<"ORDLISTCLEAR", h_ordlistclear>("OrdListClear()", "Closes the open orders"),
    def<"ORDLISTREBUILD", command<ZUDBOrdListRebuild>>("OrdListRebuild()", "Rebuilds the open orders"),
    def<"ORDDESTROY", h_orddestroy>("OrdDestroy(xOrder, [cBag])", "Removes an order from its bag"),
    def<"ORDKEY", order_info<ZU_DBOI_EXPRESSION>>("OrdKey([xOrder], [cBag])", "The key expression of an order"),
    def<"ORDFOR", order_info<ZU_DBOI_CONDITION>>("OrdFor([xOrder], [cBag])", "The FOR condition of an order"),
    def<"ORDNAME", order_info<ZU_DBOI_NAME>>("OrdName([xOrder], [cBag])", "The name of an order"),
    def<"ORDNUMBER", order_info<ZU_DBOI_NUMBER>>("OrdNumber([xOrder], [cBag])", "The position of an order in the list"),
    def<"ORDBAGNAME", order_info<ZU_DBOI_BAGNAME>>("OrdBagName([xOrder], [cBag])", "The bag file of an order"),
    def<"ORDBAGEXT", h_ordbagext>("OrdBagExt()", "The default extension of order bags"),
    def<"ORDKEYCOUNT", order_info<ZU_DBOI_KEYCOUNT>>("OrdKeyCount([xOrder], [cBag])", "The number of keys in an order (within its scope)"),
    def<"ORDKEYNO", order_info<ZU_DBOI_POSITION>>("OrdKeyNo([xOrder], [cBag])", "The position of the current record in an order"),
    def<"ORDKEYVAL", order_info<ZU_DBOI_KEYVAL>>("OrdKeyVal([xOrder], [cBag])", "The key value of the current record"),
    def<"ORDISUNIQUE", order_info<ZU_DBOI_UNIQUE>>("OrdIsUnique([xOrder], [cBag])", "Whether an order keeps one record per key"),
    def<"ORDDESCEND", order_info<ZU_DBOI_ISDESC>>("OrdDescend([xOrder], [cBag])", "Whether an order runs in descending order"),
    def<"ORDSCOPE", h_ordscope>("OrdScope(nWhich, [xValue])", "The top (0) or bottom (1) scope; a value sets it, NIL clears it"),
    def<"ORDCHECK", order_info<kOrderCheck>>("OrdCheck([xOrder], [cBag])", "Checks every page of an order (a test aid)"),
    def<"DBSEEK", h_dbseek>("DbSeek(xKey, [lSoft], [lLast])", "Finds a key in the controlling order; whether it was found"),
    def<"INDEXORD", h_indexord>("IndexOrd()", "The position of the controlling order"),
    def<"INDEXKEY", h_indexkey>("IndexKey([nOrder])", "The key expression of an order"),
    def<"DBREINDEX", command<ZUDBOrdListRebuild>>("DbReindex()", "Rebuilds the open orders"),
};

}  // namespace

ZU_HOST_FUNCTIONS(kOrders);
