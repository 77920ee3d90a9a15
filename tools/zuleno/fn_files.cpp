// fn_files.cpp: the host's file functions: opening, reading, writing, positions, locks,
// names, the search settings, attribute letters and the environment.
//
// The counted library functions (FOPEN, FCREATE, FWRITE, FWRITETEXT, FPUTS, FGETS, FSEEK)
// are listed as they are; the standard-call ones are declared by their arguments' kinds: a
// handle as a PTR or a number, names as STRINGs, and by-reference STRING variables (@var)
// for FREAD and FREADTEXT.
#include "host.h"

#include <zuleno/callconv.h>

namespace {

using namespace zuhost;

// A variable passed by reference (@var).
struct reference {
  USUAL *var = nullptr;
  static bool take(const call &c, uint32_t i, reference *out) {
    const USUAL ref = c[i];
    if (!(ref.type & ZU_T_REF)) return c.type_error(i, ZU_T_STRING | ZU_T_REF);
    out->var = reinterpret_cast<USUAL *>(ref.value);
    return true;
  }
};

// FREAD(h, @var, n) and FREADTEXT(h, @var, n): the variable receives the bytes. The count
// is checked before the variable.
template <uint32_t(ZU_STDCALL *fn)(uint32_t, uint32_t *, uint32_t)>
ZU_RESULT read_into(const call &c) {
  handle h;
  count n;
  reference ref;
  if (!handle::take(c, 0, &h) || !count::take(c, 2, &n) || !reference::take(c, 1, &ref))
    return nil();
  USUAL *var = ref.var;
  if (var->type != ZU_T_STRING) *var = USUAL{0, ZU_T_STRING};
  return long_result(fn(h, &var->value, n));
}

// The search settings: each answers the previous value and takes a new one when given.
template <uint32_t setting>
ZU_RESULT search_setting(USUAL u) {
  if (u.type != ZU_T_STRING) u = USUAL{0, ZU_T_NIL};
  ZuSetting(setting, &u);
  return ZuResult(u.value, u.type);
}

ZU_RESULT h_fxopen(name_arg name, maybe<int32_t> mode, name_arg path) {
  return ZuResult(FxOpen(name, uint32_t(mode.v), path), ZU_T_PTR);
}
ZU_RESULT h_ffunlock(handle h, int32_t off, int32_t len) {
  return logic_result(FFUnLock(h, uint32_t(off), uint32_t(len)));
}
ZU_RESULT h_setenv(name_arg name, name_arg value, USUAL append) {
  return logic_result(SetEnv(name, value, append.type == ZU_T_LOGIC && append.value));
}

const function file_functions[] = {
    {"FOPEN", FOpen, "FOpen(cFile, [nMode])",
     "Opens a file; its handle (FError tells why one failed)"},
    {"FCREATE", FCreate, "FCreate(cFile, [nAttributes])",
     "Creates or empties a file; its handle (FError tells why one failed)"},
    def<"FXOPEN", h_fxopen>("FxOpen(cFile, [nMode], [cPath])", "Opens a file looked up along cPath; its handle"),
    def<"FCLOSE", [](handle h) { return logic_result(FClose(h)); }>("FClose(nHandle)", "Closes a file; whether it worked"),
    def<"FREAD", read_into<FRead>>("FRead(nHandle, @cBuffer, nBytes)", "Reads bytes into the variable; the number read"),
    def<"FREADTEXT", read_into<FReadText>>("FReadText(nHandle, @cBuffer, nBytes)", "As FRead, converting from the OEM code page unless files are ANSI"),
    def<"FREADSTR", [](handle h, count n) { return str_result(FReadStr(h, n)); }>("FReadStr(nHandle, nBytes)", "Up to nBytes bytes as a string"),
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
    def<"FTELL", [](handle h) { return long_result(FTell(h)); }>("FTell(nHandle)", "The file position"),
    def<"FREWIND", [](handle h) { return long_result(FRewind(h)); }>("FRewind(nHandle)", "Moves the file position to the start"),
    def<"FEOF", [](handle h) { return logic_result(FEof(h)); }>("FEof(nHandle)", "Whether the position is at the end of the file"),
    def<"FCHSIZE", [](handle h, int32_t n) { return long_result(FChSize(h, uint32_t(n))); }>("FChSize(nHandle, nSize)", "Sets the size of the file"),
    def<"FCOMMIT", [](handle h) { return logic_result(FCommit(h)); }>("FCommit(nHandle)", "Writes the file's buffers to the disk"),
    def<"FFLOCK", [](handle h, int32_t off, int32_t len) { return logic_result(FFLock(h, uint32_t(off), uint32_t(len))); }>("FFLock(nHandle, nOffset, nLength)", "Locks a range of bytes; whether it worked"),
    def<"FFUNLOCK", h_ffunlock>("FFUnLock(nHandle, nOffset, nLength)", "Unlocks a range of bytes; whether it worked"),
    def<"FILE", [](name_arg s) { return logic_result(File(s)); }>("File(cMask)", "Whether a file matches the name or mask"),
    def<"FERASE", [](name_arg s) { return logic_result(FErase(s)); }>("FErase(cFile)", "Deletes a file; whether it worked"),
    def<"FRENAME", [](name_arg a, name_arg b) { return logic_result(FRename(a, b)); }>("FRename(cOld, cNew)", "Renames or moves a file; whether it worked"),
    def<"FCOPY", [](name_arg a, name_arg b) { return logic_result(FCopy(a, b)); }>("FCopy(cSource, cTarget)", "Copies a file; whether it worked"),
    def<"FPATHNAME", [] { return str_result(FPathName()); }>("FPathName()", "The full name of the file File or FOpen found last"),
    def<"GETENV", [](name_arg s) { return str_result(GetEnv(s)); }>("GetEnv(cName)", "The value of an environment variable"),
    def<"SETENV", h_setenv>("SetEnv(cName, cValue, [lAppend])", "Sets (or appends to) an environment variable"),
    def<"SETDEFAULT", search_setting<ZU_SET_DEFAULT>>("SetDefault([cDir])", "The default directory of files; cDir sets it"),
    def<"SETPATH", search_setting<ZU_SET_PATH>>("SetPath([cPaths])", "The search path of files; cPaths sets it"),
    def<"FATTR2STRING", [](int32_t bits) { return str_result(FAttr2String(uint32_t(bits))); }>("FAttr2String(nAttributes)", "The attribute bits as letters"),
    def<"STRING2FATTR", [](name_arg s) { return long_result(String2FAttr(s)); }>("String2FAttr(cLetters)", "The attribute letters as bits"),
    def<"GETFATTR", [](USUAL u) { return long_result(GetFAttr(u)); }>("GetFAttr(uAttributes)", "Attributes given as letters or bits, as bits"),
    def<"GETFMASK", [](USUAL u) { return str_result(Psz2String(GetFMask(u))); }>("GetFMask(uName)", "The search mask of a name or directory"),
    def<"DISKCHANGE", [](name_arg s) { return logic_result(DiskChange(s)); }>("DiskChange(cDrive)", "Makes the drive current; whether it worked"),
};
// This stands inside the unnamed namespace and must follow the table it names.
ZU_HOST_FUNCTIONS(file_functions);

}  // namespace
