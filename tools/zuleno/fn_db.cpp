// fn_db.cpp: the host's table functions. Each is a thin call of a database command
// (zuleno/dbcmd.h, zuleno/rdd.h) with the arguments in the order programs of the language
// give them; a command that fails has posted its error, which the function raises as the
// class library would, naming the function (the error record names the table and field).
//
// Arguments are read into a local array that is registered with the collector for the
// length of the call: several functions allocate (names, arrays, other tables) before the
// blocks they were given are used.
#include "host.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace zuhost;

ZU_RESULT res(USUAL u) { return ZuResult(u.value, u.type); }

bool text_arg(const rooted_args &A, uint32_t i, const char *fn, std::string *out) {
  const USUAL u = A[i];
  if (u.type == ZU_T_STRING) {
    out->assign(reinterpret_cast<const char *>(u.value), SLen(u.value));
    return true;
  }
  return type_error(u, i, ZU_T_STRING, fn);
}

bool number_arg(const rooted_args &A, uint32_t i, const char *fn, int32_t *out) {
  const USUAL u = A[i];
  if (u.type == ZU_T_LONGINT) {
    *out = static_cast<int32_t>(u.value);
    return true;
  }
  if (u.type == ZU_T_FLOAT) {
    double d;
    memcpy(&d, reinterpret_cast<const void *>(u.value), sizeof d);
    *out = d > 2147483647.0 ? INT32_MAX : d < -2147483648.0 ? INT32_MIN : static_cast<int32_t>(d);
    return true;
  }
  return type_error(u, i, ZU_T_LONGINT, fn);
}

bool logic_arg(const rooted_args &A, uint32_t i, bool dflt) {
  const USUAL u = A[i];
  return u.type == ZU_T_LOGIC ? u.value != 0 : dflt;
}

std::string upper(std::string s) {
  for (char &c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

// The driver list of a driver name: the chains the work-area layer builds for a name, with
// the table driver alone when that is the name asked for. Empty: the default chain.
std::vector<uint32_t> driver_list(const std::string &name) {
  std::vector<uint32_t> list;
  if (name.empty()) return list;
  const std::string n = upper(name);
  if (n == "ZULEDBF") {
    list = {1, SysAddAtom("ZULEDBF")};
  } else if (n == "QUILLO") {
    list = {3, SysAddAtom("ZULEDBF"), SysAddAtom("_QUILLO"), SysAddAtom("QUILLO")};
  } else {
    list = {2, SysAddAtom("ZULEDBF"), SysAddAtom(n.c_str())};
  }
  return list;
}

std::vector<uint32_t> optional_driver(const rooted_args &A, uint32_t i, const char *fn, bool *ok) {
  *ok = true;
  if (!A.given(i)) return {};
  std::string name;
  if (!text_arg(A, i, fn, &name)) {
    *ok = false;
    return {};
  }
  return driver_list(name);
}

// --- opening, creating, closing --------------------------------------------------------------
ZU_RESULT h_dbusearea(rooted_args &A) {
  const char *fn = A.fn;
  bool ok;
  std::vector<uint32_t> drivers = optional_driver(A, 1, fn, &ok);
  std::string file, alias;
  if (!ok || !text_arg(A, 2, fn, &file)) return logic_result(0);
  if (A.given(3) && !text_arg(A, 3, fn, &alias)) return logic_result(0);
  const bool shared = A.given(4) ? logic_arg(A, 4, false) : fEXCLUSIVE_RT == 0;
  MyErrorClear();
  std::vector<char> name(file.begin(), file.end());
  name.push_back(0);
  const ZU_LOGIC r = ZUDBUseArea(logic_arg(A, 0, false), drivers.empty() ? nullptr : drivers.data(),
                                 name.data(), alias.empty() ? nullptr : alias.c_str(), shared,
                                 logic_arg(A, 5, false));
  return command_logic(r, fn);
}

ZU_RESULT h_dbcreate(rooted_args &A) {
  const char *fn = A.fn;
  std::string file;
  uint32_t structure;
  if (!text_arg(A, 0, fn, &file)) return logic_result(0);
  if (A[1].type != ZU_T_ARRAY) {
    type_error(A[1], 1, ZU_T_ARRAY, fn);
    return logic_result(0);
  }
  structure = A[1].value;
  bool ok;
  std::vector<uint32_t> drivers = optional_driver(A, 2, fn, &ok);
  if (!ok) return logic_result(0);
  MyErrorClear();
  std::vector<char> name(file.begin(), file.end());
  name.push_back(0);
  // The table is made in a free area and closed again: the current area stays as it was.
  const uint32_t previous = ZUDBGetSelect();
  const ZU_LOGIC r = ZUDBCreate(name.data(), structure, drivers.empty() ? nullptr : drivers.data(), 1,
                                nullptr, nullptr, 0, 0);
  ZUDBSetSelect(previous);
  return command_logic(r, fn);
}

ZU_RESULT h_dbclosearea(self fn) {
  MyErrorClear();
  if (!CurrentArea()) return logic_result(1);
  return command_logic(ZUDBCloseArea(), fn);
}

ZU_RESULT h_dbcloseall(self fn) {
  MyErrorClear();
  const ZU_LOGIC failed = ZUDBCloseAll();
  if (failed) raise_posted_error(fn);
  return logic_result(!failed);
}

// DbSelectArea(nArea | cAlias): the area selected, 0 when the alias is unknown.
ZU_RESULT select_area(const rooted_args &A, const char *fn) {
  MyErrorClear();
  const USUAL u = A[0];
  uint32_t n = 0;
  if (u.type == ZU_T_STRING) {
    std::string alias(reinterpret_cast<const char *>(u.value), SLen(u.value));
    n = ZUDBSymSelect(SysAddAtom(upper(alias).c_str()));
    if (n >= 1024) {
      USUAL s = u;
      ArgError(&s, ZU_DBSUB_ALIAS_NOTFOUND, 1);
      return long_result(0);
    }
  } else {
    int32_t v;
    if (!number_arg(A, 0, fn, &v)) return long_result(0);
    n = v < 0 ? 1024u : static_cast<uint32_t>(v);
  }
  uint32_t previous = 0;
  if (!ZUDBSelect(n, &previous)) raise_posted_error(fn);
  return long_result(ZUDBGetSelect());
}
ZU_RESULT h_dbselectarea(rooted_args &A) {
  return select_area(A, A.fn);
}

// Select(): the current area's number; Select(cAlias) the number of that alias's area
// (0 when it is not open), without selecting it.
ZU_RESULT h_select(rooted_args &A) {
  if (!A.given(0)) return long_result(ZUDBGetSelect());
  std::string alias;
  if (!text_arg(A, 0, A.fn, &alias)) return long_result(0);
  const uint32_t n = ZUDBSymSelect(SysAddAtom(upper(alias).c_str()));
  return long_result(n >= 1024 ? 0 : n);
}

// Alias([nArea]): the alias of an area, "" when none is open there.
ZU_RESULT h_alias(rooted_args &A) {
  if (!A.given(0)) return str_result(Alias0());
  int32_t n;
  if (!number_arg(A, 0, A.fn, &n)) return str_result(Psz2String(""));
  if (n < 1 || n > 1023) return str_result(Psz2String(""));
  const uint32_t sym = _ZUDBSymbols()[n];
  const char *name = sym ? SysGetAtomName(sym) : "";
  return str_result(Psz2String(name ? name : ""));
}

ZU_RESULT h_used() { return logic_result(Used()); }

// --- navigation ----------------------------------------------------------------------------
ZU_RESULT h_dbskip(rooted_args &A) {
  int32_t n = 1;
  if (A.given(0) && !number_arg(A, 0, A.fn, &n)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBSkip(n), A.fn);
}
ZU_RESULT h_dbgoto(rooted_args &A) {
  MyErrorClear();
  return command_logic(ZUDBGoto(A[0]), A.fn);
}
ZU_RESULT h_recno() { return ZUDBRecno(); }
ZU_RESULT h_lastrec() { return long_result(ZUDBLastRec()); }
ZU_RESULT h_bof() { return logic_result(CurrentArea() ? ZUDBBof() : 1); }
ZU_RESULT h_eof() { return logic_result(CurrentArea() ? ZUDBEof() : 1); }
ZU_RESULT h_found() { return logic_result(CurrentArea() ? ZUDBFound() : 0); }
ZU_RESULT h_deleted() { return logic_result(CurrentArea() ? ZUDBDeleted() : 0); }

// --- fields --------------------------------------------------------------------------------
ZU_RESULT h_fieldget(rooted_args &A) {
  int32_t n;
  if (!number_arg(A, 0, A.fn, &n)) return nil();
  MyErrorClear();
  USUAL v{0, ZU_T_NIL};
  RegisterKid(&v, 1, 1);
  if (!ZUDBFieldGet(n < 0 ? 0u : static_cast<uint32_t>(n), &v)) raise_posted_error(A.fn);
  UnRegisterKid(&v);
  return res(v);
}
ZU_RESULT h_fieldput(rooted_args &A) {
  int32_t n;
  if (!number_arg(A, 0, A.fn, &n)) return nil();
  MyErrorClear();
  if (!ZUDBFieldPut(n < 0 ? 0u : static_cast<uint32_t>(n), A[1])) {
    raise_posted_error(A.fn);
    return nil();
  }
  return res(A[1]);
}
ZU_RESULT h_fieldpos(rooted_args &A) {
  std::string name;
  if (!text_arg(A, 0, A.fn, &name)) return long_result(0);
  return long_result(FieldPos(A[0].value));
}
ZU_RESULT h_fieldname(rooted_args &A) {
  int32_t n;
  if (!number_arg(A, 0, A.fn, &n)) return str_result(Psz2String(""));
  return str_result(FieldName(n < 0 ? 0u : static_cast<uint32_t>(n)));
}
ZU_RESULT h_fcount() { return long_result(FCount()); }

// DbStruct(): { {cName, cType, nLen, nDec}, ... } of the current area.
ZU_RESULT h_dbstruct() {
  const uint32_t n = FCount();
  USUAL result{ArrayCreate(n), ZU_T_ARRAY};
  RegisterKid(&result, 1, 1);
  USUAL row[4] = {};
  RegisterKid(row, 4, 1);
  for (uint32_t i = 1; i <= n; ++i) {
    for (uint32_t code = 1; code <= 4; ++code) {
      row[code - 1] = USUAL{0, ZU_T_NIL};
      ZUDBFieldInfo(code, i, &row[code - 1]);
    }
    const uint32_t r = ArrayInit(4, row);
    ArrayPut(result.value, i, USUAL{r, ZU_T_ARRAY});
  }
  UnRegisterKid(row);
  UnRegisterKid(&result);
  return res(result);
}

// --- records -------------------------------------------------------------------------------
ZU_RESULT h_dbappend(rooted_args &A) {
  MyErrorClear();
  const ZU_LOGIC r = ZUDBAppend(logic_arg(A, 0, true));
  // A table another process holds for appending sets NetErr and is no error of the program's.
  if (!r && ZuUsualOf(NetErr(0)).value) return logic_result(0);
  return command_logic(r, A.fn);
}

// Locks answer FALSE without an error when another process holds the record or the file.
ZU_RESULT h_dbrlock(rooted_args &A) {
  int32_t n = 0;
  if (A.given(0) && !number_arg(A, 0, A.fn, &n)) return logic_result(0);
  MyErrorClear();
  const ZU_LOGIC r = ZUDBRlock(static_cast<uint32_t>(n), A.given(0) ? 1 : 0);
  if (!r) raise_posted_error(A.fn);
  return logic_result(r);
}
ZU_RESULT h_dbrunlock(rooted_args &A) {
  int32_t n = 0;
  if (A.given(0) && !number_arg(A, 0, A.fn, &n)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBUnlock(static_cast<uint32_t>(n), 0), A.fn);
}
ZU_RESULT h_flock(self fn) {
  MyErrorClear();
  const ZU_LOGIC r = ZUDBFlock();
  if (!r) raise_posted_error(fn);
  return logic_result(r);
}

// --- filters, evaluation, locate, relations --------------------------------------------------
ZU_RESULT h_dbsetfilter(rooted_args &A) {
  std::string text;
  if (A.given(1) && !text_arg(A, 1, A.fn, &text)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBSetFilter(A[0], text.c_str()), A.fn);
}
ZU_RESULT h_dbfilter() {
  if (!CurrentArea()) return str_result(Psz2String(""));
  return str_result(ZUDBFilter());
}

// The NEXT count as the commands take it: a LONGINT, 0 when not given.
USUAL next_arg(const rooted_args &A, uint32_t i) {
  int32_t n = 0;
  if (A.given(i) && !number_arg(A, i, "NEXT", &n)) n = 0;
  return USUAL{static_cast<uint32_t>(n), ZU_T_LONGINT};
}

ZU_RESULT h_dbeval(rooted_args &A) {
  MyErrorClear();
  return command_logic(ZUDBEval(A[0], A[1], A[2], next_arg(A, 3), A[4], logic_arg(A, 5, false)), A.fn);
}
ZU_RESULT h_dblocate(rooted_args &A) {
  MyErrorClear();
  const ZU_LOGIC r = ZUDBLocate(A[0], A[1], static_cast<int32_t>(next_arg(A, 2).value), A[3], logic_arg(A, 4, false));
  if (!r) raise_posted_error(A.fn);
  return logic_result(CurrentArea() && ZUDBFound());
}
ZU_RESULT h_dbsetrelation(rooted_args &A) {
  std::string alias, text;
  const char *fn = A.fn;
  if (A[0].type == ZU_T_LONGINT || A[0].type == ZU_T_FLOAT) {
    int32_t n;
    number_arg(A, 0, fn, &n);
    const uint32_t sym = n >= 1 && n <= 1023 ? _ZUDBSymbols()[n] : 0;
    alias = sym ? SysGetAtomName(sym) : "";
  } else if (!text_arg(A, 0, fn, &alias)) {
    return logic_result(0);
  }
  if (A.given(2) && !text_arg(A, 2, fn, &text)) return logic_result(0);
  MyErrorClear();
  return command_logic(ZUDBSetRelation(alias.c_str(), A[1], text.c_str()), fn);
}

// --- copies between tables -------------------------------------------------------------------
// The names of the fields of the current area, or those of an array of names.
bool field_names(const rooted_args &A, uint32_t i, const char *fn, std::vector<std::string> *out) {
  out->clear();
  if (!A.given(i)) {
    const uint32_t n = FCount();
    for (uint32_t k = 1; k <= n; ++k) {
      const uint32_t s = FieldName(k);
      out->emplace_back(reinterpret_cast<const char *>(s), SLen(s));
    }
    return true;
  }
  if (A[i].type != ZU_T_ARRAY) {
    return type_error(A[i], i, ZU_T_ARRAY, fn);
  }
  const uint32_t n = ALen(A[i].value);
  for (uint32_t k = 1; k <= n; ++k) {
    const USUAL e = ZuUsualOf(ArrayGet(A[i].value, k));
    if (e.type != ZU_T_STRING) {
      return type_error(e, i, ZU_T_STRING, fn);
    }
    out->emplace_back(reinterpret_cast<const char *>(e.value), SLen(e.value));
  }
  return true;
}

struct name_list {
  std::vector<uint32_t> words;
  explicit name_list(const std::vector<std::string> &names) {
    words.push_back(static_cast<uint32_t>(names.size()));
    for (const auto &s : names) words.push_back(reinterpret_cast<uint32_t>(s.c_str()));
  }
  const ZU_NAMELIST *get() const { return reinterpret_cast<const ZU_NAMELIST *>(words.data()); }
};

// The structure array of the current area, restricted to the named fields.
uint32_t structure_of(const std::vector<std::string> &names) {
  const uint32_t n = FCount();
  std::vector<uint32_t> pick;
  for (const auto &want : names) {
    const std::string w = upper(want);
    for (uint32_t k = 1; k <= n; ++k) {
      const uint32_t s = FieldName(k);
      if (upper(std::string(reinterpret_cast<const char *>(s), SLen(s))) == w) {
        pick.push_back(k);
        break;
      }
    }
  }
  USUAL result{ArrayCreate(static_cast<uint32_t>(pick.size())), ZU_T_ARRAY};
  RegisterKid(&result, 1, 1);
  USUAL row[4] = {};
  RegisterKid(row, 4, 1);
  for (size_t i = 0; i < pick.size(); ++i) {
    for (uint32_t code = 1; code <= 4; ++code) {
      row[code - 1] = USUAL{0, ZU_T_NIL};
      ZUDBFieldInfo(code, pick[i], &row[code - 1]);
    }
    ArrayPut(result.value, static_cast<uint32_t>(i + 1), USUAL{ArrayInit(4, row), ZU_T_ARRAY});
  }
  UnRegisterKid(row);
  UnRegisterKid(&result);
  return result.value;
}

// The driver list of the current area: the tables made and opened for a copy use the same
// drivers.
const uint32_t *current_drivers() {
  ZU_AREA *a = CurrentArea();
  return a ? a->drivers : nullptr;
}

// Creates a table of the current area's structure (the named fields).
bool copy_structure(const std::string &file, const std::vector<std::string> &names, const char *fn) {
  USUAL s{structure_of(names), ZU_T_ARRAY};
  RegisterKid(&s, 1, 1);
  std::vector<char> name(file.begin(), file.end());
  name.push_back(0);
  const uint32_t previous = ZUDBGetSelect();
  const ZU_LOGIC r = ZUDBCreate(name.data(), s.value, current_drivers(), 1, nullptr, nullptr, 0, 0);
  ZUDBSetSelect(previous);
  UnRegisterKid(&s);
  if (!r) raise_posted_error(fn);
  return r != 0;
}

// Opens a table in a new area, keeping the current selection; its area number, 0 on failure.
uint32_t open_other(const std::string &file, const char *fn) {
  std::vector<char> name(file.begin(), file.end());
  name.push_back(0);
  const uint32_t previous = ZUDBGetSelect();
  std::string alias = "ZU__" + std::to_string(previous) + "_" + std::to_string(FCount());
  const ZU_LOGIC r = ZUDBUseArea(1, current_drivers(), name.data(), alias.c_str(), 0, 0);
  const uint32_t area = r ? ZUDBGetSelect() : 0;
  ZUDBSetSelect(previous);
  if (!r) raise_posted_error(fn);
  return area;
}
void close_other(uint32_t area) {
  const uint32_t previous = ZUDBSetSelect(area);
  ZUDBCloseArea();
  ZUDBSetSelect(previous);
}

// The other area of one copy between tables, closed on every way out of the function that
// opened it: the copy runs the program's blocks, and an error block may leave them by BREAK.
struct other_area {
  uint32_t area;
  explicit other_area(uint32_t n) : area(n) {}
  ~other_area() {
    if (area) close_other(area);
  }
  other_area(const other_area &) = delete;
  other_area &operator=(const other_area &) = delete;
};

// Selects an area for the length of a scope and the one selected before it afterwards.
struct selection {
  uint32_t previous;
  explicit selection(uint32_t n) : previous(ZUDBSetSelect(n)) {}
  ~selection() { ZUDBSetSelect(previous); }
  selection(const selection &) = delete;
  selection &operator=(const selection &) = delete;
};

// The arguments every copy between tables starts with: the file, the field names (all
// fields of the current area when not given), and a current area to copy from.
bool copy_arguments(const rooted_args &A, uint32_t names_arg, const char *fn, std::string *file,
                    std::vector<std::string> *names) {
  if (!text_arg(A, 0, fn, file) || !field_names(A, names_arg, fn, names)) return false;
  MyErrorClear();
  if (CurrentArea()) return true;
  xNoTableError(1);
  return false;
}

ZU_RESULT h_dbcopystruct(rooted_args &A) {
  const char *fn = A.fn;
  std::string file;
  std::vector<std::string> names;
  if (!copy_arguments(A, 1, fn, &file, &names)) return logic_result(0);
  return logic_result(copy_structure(file, names, fn));
}

// A new table of the current area's structure (the named fields), opened in a free area:
// its area number, 0 on failure.
uint32_t new_copy(const std::string &file, const std::vector<std::string> &names, const char *fn) {
  return copy_structure(file, names, fn) ? open_other(file, fn) : 0;
}

// The answer of a transfer or sort into another area, raising what it posted when it
// failed; the other area closes when its guard leaves scope.
ZU_RESULT finish_copy(ZU_LOGIC r, const char *fn) {
  if (!r) raise_posted_error(fn);
  return logic_result(r);
}

// DbCopy(cFile, [aFields], [bFor], [bWhile], [nNext], [nRecord], [lRest]).
ZU_RESULT h_dbcopy(rooted_args &A) {
  const char *fn = A.fn;
  std::string file;
  std::vector<std::string> names;
  if (!copy_arguments(A, 1, fn, &file, &names)) return logic_result(0);
  const other_area dest(new_copy(file, names, fn));
  if (!dest.area) return logic_result(0);
  name_list list(names);
  return finish_copy(ZUDBTrans(dest.area, list.get(), A[2], A[3], next_arg(A, 4), A[5], logic_arg(A, 6, false)),
                     fn);
}

// DbAppendFrom(cFile, [aFields], [bFor], [bWhile], [nNext], [nRecord], [lRest]): the
// records of another table appended to the current one, fields matched by name.
ZU_RESULT h_dbappendfrom(rooted_args &A) {
  const char *fn = A.fn;
  std::string file;
  std::vector<std::string> names;
  if (!copy_arguments(A, 1, fn, &file, &names)) return logic_result(0);
  const uint32_t dest = ZUDBGetSelect();
  const other_area src(open_other(file, fn));
  if (!src.area) return logic_result(0);
  name_list list(names);
  ZU_LOGIC r;
  {
    // The source is current while its blocks run; the destination again before the source
    // closes, however the transfer ends.
    const selection in_source(src.area);
    r = ZUDBTrans(dest, list.get(), A[2], A[3], next_arg(A, 4), A[5], logic_arg(A, 6, false));
  }
  return finish_copy(r, fn);
}

// DbSort(cFile, aKeys, [bFor], [bWhile], [nNext], [nRecord], [lRest]): a new table of all
// fields, in the order of the keys ("NAME", "AMOUNT/D", ...).
ZU_RESULT h_dbsort(rooted_args &A) {
  const char *fn = A.fn;
  std::string file;
  std::vector<std::string> keys, names;
  if (!field_names(A, 1, fn, &keys) || !copy_arguments(A, kRootedArgs, fn, &file, &names))
    return logic_result(0);
  const other_area dest(new_copy(file, names, fn));
  if (!dest.area) return logic_result(0);
  name_list list(names), key_list(keys);
  return finish_copy(
      ZUDBSort(dest.area, list.get(), A[2], A[3], next_arg(A, 4), A[5], logic_arg(A, 6, false), key_list.get()),
      fn);
}

// --- drivers -------------------------------------------------------------------------------
ZU_RESULT h_rddsetdefault(rooted_args &A) {
  std::string name;
  if (A.given(0) && !text_arg(A, 0, A.fn, &name)) return nil();
  // The old name is a string that the new one's allocation may move: rooted meanwhile.
  USUAL old{0, ZU_T_NIL};
  RegisterKid(&old, 1, 1);
  ZUDBRDDInfo(ZU_SET_DEFAULT_DRIVER, &old);
  if (!name.empty()) {
    USUAL v{Psz2String(upper(name).c_str()), ZU_T_STRING};
    ZUDBRDDInfo(ZU_SET_DEFAULT_DRIVER, &v);
  }
  UnRegisterKid(&old);
  return res(old);
}
ZU_RESULT h_rddname() {
  if (!CurrentArea()) {
    USUAL v{0, ZU_T_NIL};
    ZUDBRDDInfo(ZU_SET_DEFAULT_DRIVER, &v);
    return res(v);
  }
  return str_result(ZUDBRddName());
}
ZU_RESULT h_rddlist() {
  uint32_t list[65] = {64};
  ZUDBRddList(list, 0);
  uint32_t n = 0;
  while (n < 64 && list[n + 1]) ++n;
  USUAL result{ArrayCreate(n), ZU_T_ARRAY};
  RegisterKid(&result, 1, 1);
  for (uint32_t i = 0; i < n; ++i) {
    const char *s = SysGetAtomName(list[i + 1]);
    ArrayPut(result.value, i + 1, USUAL{Psz2String(s ? s : ""), ZU_T_STRING});
  }
  UnRegisterKid(&result);
  return res(result);
}

ZU_RESULT h_dbunlock(self fn) {
  MyErrorClear();
  return command_logic(ZUDBUnlock(0, 0), fn);
}

const function kTables[] = {
    def<"DBUSEAREA", h_dbusearea>("DbUseArea([lNewArea], [cDriver], cFile, [cAlias], [lShared], [lReadOnly])", "Opens a table in the current or a new work area"),
    def<"DBCREATE", h_dbcreate>("DbCreate(cFile, aStruct, [cDriver])", "Creates a table from rows {cName, cType, nLen, nDec}"),
    def<"DBCLOSEAREA", h_dbclosearea>("DbCloseArea()", "Closes the table of the current area"),
    def<"DBCLOSEALL", h_dbcloseall>("DbCloseAll()", "Closes every open table"),
    def<"DBSELECTAREA", h_dbselectarea>("DbSelectArea(nArea | cAlias)", "Selects a work area; 0 selects the first free one"),
    def<"SELECT", h_select>("Select([cAlias])", "The number of the current area, or of an alias's area"),
    def<"ALIAS", h_alias>("Alias([nArea])", "The alias of the current or a given area"),
    def<"USED", h_used>("Used()", "Whether a table is open in the current area"),
    def<"DBSKIP", h_dbskip>("DbSkip([nRecords])", "Moves forward or back, past hidden records"),
    def<"DBGOTOP", command<ZUDBGoTop>>("DbGoTop()", "Goes to the first visible record"),
    def<"DBGOBOTTOM", command<ZUDBGoBottom>>("DbGoBottom()", "Goes to the last visible record"),
    def<"DBGOTO", h_dbgoto>("DbGoto(nRecord)", "Goes to a record by its number"),
    def<"RECNO", h_recno>("RecNo()", "The current record number"),
    def<"LASTREC", h_lastrec>("LastRec()", "The number of records in the table"),
    def<"RECCOUNT", h_lastrec>("RecCount()", "The number of records in the table"),
    def<"BOF", h_bof>("Bof()", "Whether a move went before the first record"),
    def<"EOF", h_eof>("Eof()", "Whether the position is past the last record"),
    def<"FOUND", h_found>("Found()", "The result of the last locate or seek"),
    def<"DELETED", h_deleted>("Deleted()", "Whether the current record is marked deleted"),
    def<"FIELDGET", h_fieldget>("FieldGet(nField)", "The value of a field of the current record"),
    def<"FIELDPUT", h_fieldput>("FieldPut(nField, xValue)", "Stores a value in a field of the current record"),
    def<"FIELDPOS", h_fieldpos>("FieldPos(cName)", "The position of a field, 0 when there is none"),
    def<"FIELDNAME", h_fieldname>("FieldName(nField)", "The name of a field"),
    def<"FCOUNT", h_fcount>("FCount()", "The number of fields of the current table"),
    def<"DBSTRUCT", h_dbstruct>("DbStruct()", "The structure as rows {cName, cType, nLen, nDec}"),
    def<"DBAPPEND", h_dbappend>("DbAppend([lReleaseLocks])", "Appends a blank record (NetErr() when it is locked)"),
    def<"DBDELETE", command<ZUDBDelete>>("DbDelete()", "Marks the current record deleted"),
    def<"DBRECALL", command<ZUDBRecall>>("DbRecall()", "Clears the deletion mark of the current record"),
    def<"DBCOMMIT", command<ZUDBCommit>>("DbCommit()", "Writes the current table's changes to the disk"),
    def<"DBCOMMITALL", command<ZUDBCommitAll>>("DbCommitAll()", "Writes the changes of every open table"),
    def<"DBRLOCK", h_dbrlock>("DbRLock([nRecord])", "Locks a record (the current one alone when none is given)"),
    def<"DBRUNLOCK", h_dbrunlock>("DbRUnlock([nRecord])", "Releases a record lock (all when none is given)"),
    def<"DBUNLOCK", h_dbunlock>("DbUnlock()", "Releases the locks of the current table"),
    def<"DBUNLOCKALL", command<ZUDBUnlockAll>>("DbUnlockAll()", "Releases the locks of every open table"),
    def<"FLOCK", h_flock>("FLock()", "Locks the whole table"),
    def<"DBZAP", command<ZUDBZap>>("DbZap()", "Removes every record (exclusive use)"),
    def<"DBPACK", command<ZUDBPack>>("DbPack()", "Removes the deleted records (exclusive use)"),
    def<"DBSETFILTER", h_dbsetfilter>("DbSetFilter(bCondition, [cCondition])", "Hides the records for which the block is false"),
    def<"DBCLEARFILTER", command<ZUDBClearFilter>>("DbClearFilter()", "Clears the filter"),
    def<"DBFILTER", h_dbfilter>("DbFilter()", "The text of the filter"),
    def<"DBEVAL", h_dbeval>("DbEval(bBlock, [bFor], [bWhile], [nNext], [nRecord], [lRest])", "Evaluates a block for each record of a scope"),
    def<"DBLOCATE", h_dblocate>("DbLocate([bFor], [bWhile], [nNext], [nRecord], [lRest])", "Finds the first record of a scope for which bFor holds"),
    def<"DBCONTINUE", command<ZUDBContinue>>("DbContinue()", "Finds the next record of the last locate"),
    def<"DBSETRELATION", h_dbsetrelation>("DbSetRelation(cAlias | nArea, bKey, [cKey])", "Moves a child area along with the current one"),
    def<"DBCLEARRELATION", command<ZUDBClearRelation>>("DbClearRelation()", "Clears the relations of the current area"),
    def<"DBSORT", h_dbsort>("DbSort(cFile, aKeys, [bFor], [bWhile], [nNext], [nRecord], [lRest])", "Writes the records to a new table in key order (\"NAME\", \"AMOUNT/D\")"),
    def<"DBCOPYSTRUCT", h_dbcopystruct>("DbCopyStruct(cFile, [aFields])", "Creates an empty table of the current structure"),
    def<"DBCOPY", h_dbcopy>("DbCopy(cFile, [aFields], [bFor], [bWhile], [nNext], [nRecord], [lRest])", "Copies records to a new table"),
    def<"DBAPPENDFROM", h_dbappendfrom>("DbAppendFrom(cFile, [aFields], [bFor], [bWhile], [nNext], [nRecord], [lRest])", "Appends the records of another table, fields matched by name"),
    def<"RDDSETDEFAULT", h_rddsetdefault>("RddSetDefault([cDriver])", "The default driver; a name sets it"),
    def<"RDDNAME", h_rddname>("RddName()", "The driver of the current table"),
    def<"RDDLIST", h_rddlist>("RddList()", "The names of the loaded drivers"),
};

}  // namespace

ZU_HOST_FUNCTIONS(kTables);
