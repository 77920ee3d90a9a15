// fn_dirs.cpp: the host's functions of directories and the file search.
//
// The counted library functions that give 32-bit words (ADir, Directory) and the
// standard-call ones are reached through counted wrappers that check the argument types
// the library takes on trust. A name given as NIL is passed on as a null name, so that
// scripts see the library's own answer to it.
#include "host.h"

#include <zuleno/callconv.h>

namespace {

using namespace zuhost;


extern "C" ZU_RESULT ZU_CDECL h_ffirst(uint32_t count, ...) {
  ZU_ARGS("FFIRST");
  const char *mask;
  if (!need_name(A, 0, fn_name, &mask)) return nil();
  return logic_result(FFirst(mask, GetFAttr(arg(A, 1))));
}
extern "C" ZU_RESULT ZU_CDECL h_ffcount(uint32_t count, ...) {
  ZU_ARGS("FFCOUNT");
  const char *mask;
  if (!need_name(A, 0, fn_name, &mask)) return nil();
  return long_result(FFCount(mask, GetFAttr(arg(A, 1))));
}
extern "C" ZU_RESULT ZU_CDECL h_fnext(uint32_t, ...) { return logic_result(FNext()); }
extern "C" ZU_RESULT ZU_CDECL h_fname(uint32_t, ...) { return str_result(FName()); }
extern "C" ZU_RESULT ZU_CDECL h_fsize(uint32_t, ...) { return long_result(FSize()); }
extern "C" ZU_RESULT ZU_CDECL h_fattrib(uint32_t, ...) { return long_result(FAttrib()); }
extern "C" ZU_RESULT ZU_CDECL h_fdate(uint32_t, ...) { return ZuResult(FDate(), ZU_T_DATE); }
extern "C" ZU_RESULT ZU_CDECL h_ftime(uint32_t, ...) { return str_result(FTime()); }

// ADir takes up to six arguments: more than ZU_ARGS reads.
extern "C" ZU_RESULT ZU_CDECL h_adir(uint32_t count, ...) {
  const uint32_t n = ZU_COUNT_ARGS(count);
  USUAL a[6] = {};
  va_list ap;
  va_start(ap, count);
  for (uint32_t i = 0; i < n && i < 6; ++i) a[i] = va_arg(ap, USUAL);
  va_end(ap);
  const uint32_t k = n < 6 ? n : 6;
  return long_result(ADir(k, a[0], a[1], a[2], a[3], a[4], a[5]));
}
extern "C" ZU_RESULT ZU_CDECL h_directory(uint32_t count, ...) {
  ZU_ARGS("DIRECTORY");
  (void)fn_name;
  const uint32_t k = A.n < 2 ? A.n : 2;
  return ZuResult(Directory(k, arg(A, 0), arg(A, 1)), ZU_T_ARRAY);
}

extern "C" ZU_RESULT ZU_CDECL h_memoread(uint32_t count, ...) {
  ZU_ARGS("MEMOREAD");
  const char *name;
  if (!need_name(A, 0, fn_name, &name)) return nil();
  return str_result(MemoRead(name));
}
extern "C" ZU_RESULT ZU_CDECL h_memowrit(uint32_t count, ...) {
  ZU_ARGS("MEMOWRIT");
  const char *name;
  if (!need_name(A, 0, fn_name, &name)) return nil();
  uint32_t text = 0;
  if (arg(A, 1).type != ZU_T_NIL && !need(A, 1, ZU_T_STRING, fn_name, &text)) return nil();
  return logic_result(MemoWrit(name, text));
}

extern "C" ZU_RESULT ZU_CDECL h_curdrive(uint32_t, ...) { return str_result(CurDrive()); }
extern "C" ZU_RESULT ZU_CDECL h_diskname(uint32_t, ...) { return str_result(DiskName()); }
extern "C" ZU_RESULT ZU_CDECL h_curdir(uint32_t, ...) { return str_result(CurDir()); }
extern "C" ZU_RESULT ZU_CDECL h_workdir(uint32_t, ...) { return str_result(WorkDir()); }

#define DIR_OP(wrapper, name, fn)                               \
  extern "C" ZU_RESULT ZU_CDECL wrapper(uint32_t count, ...) { \
    ZU_ARGS(name);                                              \
    const char *dir;                                            \
    if (!need_name(A, 0, fn_name, &dir)) return nil();           \
    return long_result(fn(dir));                                \
  }
DIR_OP(h_dirchange, "DIRCHANGE", DirChange)
DIR_OP(h_dirmake, "DIRMAKE", DirMake)
DIR_OP(h_dirremove, "DIRREMOVE", DirRemove)
#undef DIR_OP

extern "C" ZU_RESULT ZU_CDECL h_diskspace(uint32_t count, ...) {
  ZU_ARGS("DISKSPACE");
  (void)fn_name;
  return A.n ? DiskSpace(1, arg(A, 0)) : DiskSpace(0);
}
extern "C" ZU_RESULT ZU_CDECL h_diskfree(uint32_t count, ...) {
  ZU_ARGS("DISKFREE");
  (void)fn_name;
  return A.n ? DiskFree(1, arg(A, 0)) : DiskFree(0);
}

// Cleans a copy: a script's string may be a constant that others share.
extern "C" ZU_RESULT ZU_CDECL h_adjustfname(uint32_t count, ...) {
  ZU_ARGS("ADJUSTFNAME");
  uint32_t s;
  if (!need(A, 0, ZU_T_STRING, fn_name, &s)) return nil();
  return str_result(AdjustFName(SClone(s)));
}

const function dirs_functions[] = {
    {"FFIRST", h_ffirst, "FFirst(cMask, [uAttributes])",
     "Starts a file search; whether a file matches"},
    {"FNEXT", h_fnext, "FNext()",
     "Moves the file search to the next match; whether there is one"},
    {"FFCOUNT", h_ffcount, "FFCount(cMask, [uAttributes])",
     "The number of files that match"},
    {"FNAME", h_fname, "FName()",
     "The name of the file the search stands on"},
    {"FSIZE", h_fsize, "FSize()",
     "The size of the file the search stands on"},
    {"FATTRIB", h_fattrib, "FAttrib()",
     "The attribute bits of the file the search stands on"},
    {"FDATE", h_fdate, "FDate()",
     "The date of the file the search stands on"},
    {"FTIME", h_ftime, "FTime()",
     "The time of the file the search stands on"},
    {"ADIR", h_adir, "ADir(cMask, [aNames], [aSizes], [aDates], [aTimes], [aAttributes])",
     "Fills the arrays with the matching files; answers their number"},
    {"DIRECTORY", h_directory, "Directory(cMask, [uAttributes])",
     "An array of {name, size, date, time, attributes} for the matching files"},
    {"MEMOREAD", h_memoread, "MemoRead(cFile)",
     "The whole file as a string, empty when it cannot be read"},
    {"MEMOWRIT", h_memowrit, "MemoWrit(cFile, cText)",
     "Writes the text as the whole file; whether it worked"},
    {"CURDRIVE", h_curdrive, "CurDrive()",
     "The current drive (empty: there are no drive letters)"},
    {"DISKNAME", h_diskname, "DiskName()",
     "The current drive's letter (empty: there are no drive letters)"},
    {"CURDIR", h_curdir, "CurDir()",
     "The current directory, without its leading \"/\""},
    {"WORKDIR", h_workdir, "WorkDir()",
     "The program's directory, ending in \"/\""},
    {"DIRCHANGE", h_dirchange, "DirChange(cDir)",
     "Changes the current directory; 0 or an error code"},
    {"DIRMAKE", h_dirmake, "DirMake(cDir)",
     "Makes a directory; 0 or an error code"},
    {"DIRREMOVE", h_dirremove, "DirRemove(cDir)",
     "Removes an empty directory; 0 or an error code"},
    {"DISKSPACE", h_diskspace, "DiskSpace([uDrive])",
     "The size in bytes of the disk of the current directory or of a drive"},
    {"DISKFREE", h_diskfree, "DiskFree([uDrive])",
     "The bytes still free to the user on that disk"},
    {"ADJUSTFNAME", h_adjustfname, "AdjustFName(cName)",
     "The name without the blanks around its path parts and extension"},
};
ZU_HOST_FUNCTIONS(dirs_functions);

}  // namespace
