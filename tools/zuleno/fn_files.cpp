// fn_files.cpp: the host's file functions: opening, reading, writing, positions, locks,
// names, the search settings, attribute letters and the environment.
//
// The counted library functions (FOPEN, FCREATE, FWRITE, FWRITETEXT, FPUTS, FGETS, FSEEK)
// are listed as they are; the standard-call ones go through wrappers that take a handle as
// a PTR or a number, names as STRINGs, and by-reference STRING variables (@var) for FREAD
// and FREADTEXT.
#include "host.h"

#include <zuleno/callconv.h>

namespace {

using namespace zuhost;


// A handle given as PTR or as a whole number.
bool need_handle(const args &A, uint32_t i, const char *fn, uint32_t *out) {
  const USUAL u = arg(A, i);
  if (u.type == ZU_T_PTR) {
    *out = u.value;
    return true;
  }
  int32_t n;
  if (!need_number(A, i, fn, &n)) return false;
  *out = static_cast<uint32_t>(n);
  return true;
}

#define HANDLE_FN(wrapper, name, result)                      \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    uint32_t h;                                                \
    if (!need_handle(A, 0, fn_name, &h)) return nil();         \
    return result;                                             \
  }
HANDLE_FN(h_fclose, "FCLOSE", logic_result(FClose(h)))
HANDLE_FN(h_ftell, "FTELL", long_result(FTell(h)))
HANDLE_FN(h_frewind, "FREWIND", long_result(FRewind(h)))
HANDLE_FN(h_feof, "FEOF", logic_result(FEof(h)))
HANDLE_FN(h_fcommit, "FCOMMIT", logic_result(FCommit(h)))
#undef HANDLE_FN

#define HANDLE_N_FN(wrapper, name, result)                                          \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {                       \
    ZU_ARGS(name);                                                                   \
    uint32_t h;                                                                      \
    int32_t n;                                                                       \
    if (!need_handle(A, 0, fn_name, &h) || !need_number(A, 1, fn_name, &n)) return nil(); \
    return result;                                                                   \
  }
HANDLE_N_FN(h_freadstr, "FREADSTR", str_result(FReadStr(h, n < 0 ? 0 : uint32_t(n))))
HANDLE_N_FN(h_fchsize, "FCHSIZE", long_result(FChSize(h, uint32_t(n))))
#undef HANDLE_N_FN

#define HANDLE_RANGE_FN(wrapper, name, fn)                                            \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {                         \
    ZU_ARGS(name);                                                                     \
    uint32_t h;                                                                        \
    int32_t off, len;                                                                  \
    if (!need_handle(A, 0, fn_name, &h) || !need_number(A, 1, fn_name, &off) ||        \
        !need_number(A, 2, fn_name, &len))                                             \
      return nil();                                                                    \
    return logic_result(fn(h, uint32_t(off), uint32_t(len)));                          \
  }
HANDLE_RANGE_FN(h_fflock, "FFLOCK", FFLock)
HANDLE_RANGE_FN(h_ffunlock, "FFUNLOCK", FFUnLock)
#undef HANDLE_RANGE_FN

// FREAD(h, @var, n) and FREADTEXT(h, @var, n): the variable receives the bytes.
template <uint32_t (ZU_STDCALL *fn)(uint32_t, uint32_t *, uint32_t)>
ZU_RESULT read_into(uint32_t count, va_list ap, const char *fn_name) {
  args A{};
  A.n = ZU_COUNT_ARGS(count);
  for (uint32_t i = 0; i < A.n && i < 4; ++i) A.a[i] = va_arg(ap, USUAL);
  uint32_t h;
  int32_t n;
  if (!need_handle(A, 0, fn_name, &h) || !need_number(A, 2, fn_name, &n)) return nil();
  const USUAL ref = arg(A, 1);
  if (!(ref.type & ZU_T_REF)) {
    MyTypeError(SysAddAtom(fn_name), ref, 2, ZU_T_STRING | ZU_T_REF, 0, ZU_TE_NOSUBST, nullptr);
    return nil();
  }
  USUAL *var = reinterpret_cast<USUAL *>(ref.value);
  if (var->type != ZU_T_STRING) *var = USUAL{0, ZU_T_STRING};
  return long_result(fn(h, &var->value, n < 0 ? 0 : uint32_t(n)));
}
extern "C" ZU_RESULT ZU_CDECL h_fread(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const ZU_RESULT r = read_into<FRead>(count, ap, "FREAD");
  va_end(ap);
  return r;
}
extern "C" ZU_RESULT ZU_CDECL h_freadtext(uint32_t count, ...) {
  va_list ap;
  va_start(ap, count);
  const ZU_RESULT r = read_into<FReadText>(count, ap, "FREADTEXT");
  va_end(ap);
  return r;
}

// Functions of names.
#define NAME_FN(wrapper, name, result)                         \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                             \
    const char *s;                                             \
    if (!need_name(A, 0, fn_name, &s)) return nil();           \
    return result;                                             \
  }
NAME_FN(h_file, "FILE", logic_result(File(s)))
NAME_FN(h_ferase, "FERASE", logic_result(FErase(s)))
NAME_FN(h_getenv, "GETENV", str_result(GetEnv(s)))
NAME_FN(h_string2fattr, "STRING2FATTR", long_result(String2FAttr(s)))
NAME_FN(h_diskchange, "DISKCHANGE", logic_result(DiskChange(s)))
#undef NAME_FN

#define NAME2_FN(wrapper, name, fn)                                                  \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) {                       \
    ZU_ARGS(name);                                                                   \
    const char *a, *b;                                                               \
    if (!need_name(A, 0, fn_name, &a) || !need_name(A, 1, fn_name, &b)) return nil(); \
    return logic_result(fn(a, b));                                                   \
  }
NAME2_FN(h_frename, "FRENAME", FRename)
NAME2_FN(h_fcopy, "FCOPY", FCopy)
#undef NAME2_FN

extern "C" ZU_RESULT ZU_CDECL h_fxopen(uint32_t count, ...) {
  ZU_ARGS("FXOPEN");
  const char *name, *path = nullptr;
  int32_t mode = 0;
  if (!need_name(A, 0, fn_name, &name)) return nil();
  if (A.n >= 2 && arg(A, 1).type != ZU_T_NIL && !need_number(A, 1, fn_name, &mode)) return nil();
  if (A.n >= 3 && !need_name(A, 2, fn_name, &path)) return nil();
  return ZuResult(FxOpen(name, uint32_t(mode), path), ZU_T_PTR);
}

extern "C" ZU_RESULT ZU_CDECL h_setenv(uint32_t count, ...) {
  ZU_ARGS("SETENV");
  const char *name, *value;
  if (!need_name(A, 0, fn_name, &name) || !need_name(A, 1, fn_name, &value)) return nil();
  const USUAL append = arg(A, 2);
  return logic_result(SetEnv(name, value, append.type == ZU_T_LOGIC && append.value));
}

// The search settings: each answers the previous value and takes a new one when given.
extern "C" ZU_RESULT ZU_CDECL h_setdefault(uint32_t count, ...) {
  ZU_ARGS("SETDEFAULT");
  (void)fn_name;
  USUAL u = arg(A, 0);
  if (u.type != ZU_T_STRING) u = USUAL{0, ZU_T_NIL};
  ZuSetting(ZU_SET_DEFAULT, &u);
  return ZuResult(u.value, u.type);
}
extern "C" ZU_RESULT ZU_CDECL h_setpath(uint32_t count, ...) {
  ZU_ARGS("SETPATH");
  (void)fn_name;
  USUAL u = arg(A, 0);
  if (u.type != ZU_T_STRING) u = USUAL{0, ZU_T_NIL};
  ZuSetting(ZU_SET_PATH, &u);
  return ZuResult(u.value, u.type);
}
extern "C" ZU_RESULT ZU_CDECL h_fpathname(uint32_t, ...) { return str_result(FPathName()); }
extern "C" ZU_RESULT ZU_CDECL h_fattr2string(uint32_t count, ...) {
  ZU_ARGS("FATTR2STRING");
  int32_t bits;
  if (!need_number(A, 0, fn_name, &bits)) return nil();
  return str_result(FAttr2String(uint32_t(bits)));
}
extern "C" ZU_RESULT ZU_CDECL h_getfattr(uint32_t count, ...) {
  ZU_ARGS("GETFATTR");
  (void)fn_name;
  return long_result(GetFAttr(arg(A, 0)));
}
extern "C" ZU_RESULT ZU_CDECL h_getfmask(uint32_t count, ...) {
  ZU_ARGS("GETFMASK");
  (void)fn_name;
  return ZuResult(Psz2String(GetFMask(arg(A, 0))), ZU_T_STRING);
}

const function file_functions[] = {
    {"FOPEN", FOpen, "FOpen(cFile, [nMode])",
     "Opens a file; its handle (FError tells why one failed)"},
    {"FCREATE", FCreate, "FCreate(cFile, [nAttributes])",
     "Creates or empties a file; its handle (FError tells why one failed)"},
    {"FXOPEN", h_fxopen, "FxOpen(cFile, [nMode], [cPath])",
     "Opens a file looked up along cPath; its handle"},
    {"FCLOSE", h_fclose, "FClose(nHandle)",
     "Closes a file; whether it worked"},
    {"FREAD", h_fread, "FRead(nHandle, @cBuffer, nBytes)",
     "Reads bytes into the variable; the number read"},
    {"FREADTEXT", h_freadtext, "FReadText(nHandle, @cBuffer, nBytes)",
     "As FRead, converting from the OEM code page unless files are ANSI"},
    {"FREADSTR", h_freadstr, "FReadStr(nHandle, nBytes)",
     "Up to nBytes bytes as a string"},
    {"FGETS", FGetS, "FGetS(nHandle, [nMax])",
     "The next line of the file"},
    {"FWRITE", FWrite, "FWrite(nHandle, cText, [nBytes])",
     "Writes the text; the number of bytes written"},
    {"FWRITETEXT", FWriteText, "FWriteText(nHandle, cText, [nBytes])",
     "As FWrite, converting to the OEM code page unless files are ANSI"},
    {"FPUTS", FPutS, "FPutS(nHandle, cText, [nBytes])",
     "Writes the text and a line end; the number of bytes written"},
    {"FSEEK", FSeek, "FSeek(nHandle, nOffset, [nOrigin])",
     "Moves the file position; the new position"},
    {"FTELL", h_ftell, "FTell(nHandle)",
     "The file position"},
    {"FREWIND", h_frewind, "FRewind(nHandle)",
     "Moves the file position to the start"},
    {"FEOF", h_feof, "FEof(nHandle)",
     "Whether the position is at the end of the file"},
    {"FCHSIZE", h_fchsize, "FChSize(nHandle, nSize)",
     "Sets the size of the file"},
    {"FCOMMIT", h_fcommit, "FCommit(nHandle)",
     "Writes the file's buffers to the disk"},
    {"FFLOCK", h_fflock, "FFLock(nHandle, nOffset, nLength)",
     "Locks a range of bytes; whether it worked"},
    {"FFUNLOCK", h_ffunlock, "FFUnLock(nHandle, nOffset, nLength)",
     "Unlocks a range of bytes; whether it worked"},
    {"FILE", h_file, "File(cMask)",
     "Whether a file matches the name or mask"},
    {"FERASE", h_ferase, "FErase(cFile)",
     "Deletes a file; whether it worked"},
    {"FRENAME", h_frename, "FRename(cOld, cNew)",
     "Renames or moves a file; whether it worked"},
    {"FCOPY", h_fcopy, "FCopy(cSource, cTarget)",
     "Copies a file; whether it worked"},
    {"FPATHNAME", h_fpathname, "FPathName()",
     "The full name of the file File or FOpen found last"},
    {"GETENV", h_getenv, "GetEnv(cName)",
     "The value of an environment variable"},
    {"SETENV", h_setenv, "SetEnv(cName, cValue, [lAppend])",
     "Sets (or appends to) an environment variable"},
    {"SETDEFAULT", h_setdefault, "SetDefault([cDir])",
     "The default directory of files; cDir sets it"},
    {"SETPATH", h_setpath, "SetPath([cPaths])",
     "The search path of files; cPaths sets it"},
    {"FATTR2STRING", h_fattr2string, "FAttr2String(nAttributes)",
     "The attribute bits as letters"},
    {"STRING2FATTR", h_string2fattr, "String2FAttr(cLetters)",
     "The attribute letters as bits"},
    {"GETFATTR", h_getfattr, "GetFAttr(uAttributes)",
     "Attributes given as letters or bits, as bits"},
    {"GETFMASK", h_getfmask, "GetFMask(uName)",
     "The search mask of a name or directory"},
    {"DISKCHANGE", h_diskchange, "DiskChange(cDrive)",
     "Makes the drive current; whether it worked"},
};
ZU_HOST_FUNCTIONS(file_functions);

}  // namespace
