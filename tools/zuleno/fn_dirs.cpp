// fn_dirs.cpp: the host's functions of directories and the file search.
//
// The counted library functions that give 32-bit words (ADir, Directory) and the
// standard-call ones are declared by their arguments' kinds, which are checked. A name given
// as NIL is passed on as a null name, so that scripts see the library's own answer to it.
// AdjustFName cleans a copy: a script's string may be a constant that others share.
#include "host.h"

#include <zuleno/callconv.h>

namespace {

using namespace zuhost;

// ADir takes up to six arguments and is told how many were given.
ZU_RESULT adir(const call &c) {
  const uint32_t k = c.n < 6 ? c.n : 6;
  return long_result(ADir(k, c[0], c[1], c[2], c[3], c[4], c[5]));
}
ZU_RESULT directory(const call &c) {
  const uint32_t k = c.n < 2 ? c.n : 2;
  return array_result(Directory(k, c[0], c[1]));
}

const function dirs_functions[] = {
    def<"FFIRST", [](name_arg mask, USUAL attr) { return logic_result(FFirst(mask, GetFAttr(attr))); }>("FFirst(cMask, [uAttributes])", "Starts a file search; whether a file matches"),
    def<"FNEXT", [] { return logic_result(FNext()); }>("FNext()", "Moves the file search to the next match; whether there is one"),
    def<"FFCOUNT", [](name_arg mask, USUAL attr) { return long_result(FFCount(mask, GetFAttr(attr))); }>("FFCount(cMask, [uAttributes])", "The number of files that match"),
    def<"FNAME", [] { return str_result(FName()); }>("FName()", "The name of the file the search stands on"),
    def<"FSIZE", [] { return long_result(FSize()); }>("FSize()", "The size of the file the search stands on"),
    def<"FATTRIB", [] { return long_result(FAttrib()); }>("FAttrib()", "The attribute bits of the file the search stands on"),
    def<"FDATE", [] { return date_result(FDate()); }>("FDate()", "The date of the file the search stands on"),
    def<"FTIME", [] { return str_result(FTime()); }>("FTime()", "The time of the file the search stands on"),
    def<"ADIR", adir>("ADir(cMask, [aNames], [aSizes], [aDates], [aTimes], [aAttributes])", "Fills the arrays with the matching files; answers their number"),
    def<"DIRECTORY", directory>("Directory(cMask, [uAttributes])", "An array of {name, size, date, time, attributes} for the matching files"),
    def<"MEMOREAD", [](name_arg name) { return str_result(MemoRead(name)); }>("MemoRead(cFile)", "The whole file as a string, empty when it cannot be read"),
    def<"MEMOWRIT", [](name_arg name, maybe<string_arg> text) { return logic_result(MemoWrit(name, text.v)); }>("MemoWrit(cFile, cText)", "Writes the text as the whole file; whether it worked"),
    def<"CURDRIVE", [] { return str_result(CurDrive()); }>("CurDrive()", "The current drive (empty: there are no drive letters)"),
    def<"DISKNAME", [] { return str_result(DiskName()); }>("DiskName()", "The current drive's letter (empty: there are no drive letters)"),
    def<"CURDIR", [] { return str_result(CurDir()); }>("CurDir()", "The current directory, without its leading \"/\""),
    def<"WORKDIR", [] { return str_result(WorkDir()); }>("WorkDir()", "The program's directory, ending in \"/\""),
    def<"DIRCHANGE", [](name_arg dir) { return long_result(DirChange(dir)); }>("DirChange(cDir)", "Changes the current directory; 0 or an error code"),
    def<"DIRMAKE", [](name_arg dir) { return long_result(DirMake(dir)); }>("DirMake(cDir)", "Makes a directory; 0 or an error code"),
    def<"DIRREMOVE", [](name_arg dir) { return long_result(DirRemove(dir)); }>("DirRemove(cDir)", "Removes an empty directory; 0 or an error code"),
    def<"DISKSPACE", [](const call &c) { return c.n ? DiskSpace(1, c[0]) : DiskSpace(0); }>("DiskSpace([uDrive])", "The size in bytes of the disk of the current directory or of a drive"),
    def<"DISKFREE", [](const call &c) { return c.n ? DiskFree(1, c[0]) : DiskFree(0); }>("DiskFree([uDrive])", "The bytes still free to the user on that disk"),
    def<"ADJUSTFNAME", [](string_arg s) { return str_result(AdjustFName(SClone(s))); }>("AdjustFName(cName)", "The name without the blanks around its path parts and extension"),
};
ZU_HOST_FUNCTIONS(dirs_functions);

}  // namespace
