// A small class library of the language's OLE classes for the tests:
//
//   OLEOBJECT     DISPATCH (USUAL); INIT(p) keeps p; SAVETODBSTORAGE(dbs) creates the
//                 sub-storage SUBSTORAGENAME in dbs's ROOTSTORAGE, writes the stream
//                 CONTENTS (zt_ole_contents) into it, sets the class zt_ole_clsid, commits
//                 it and answers TRUE (FALSE when any of that fails).
//   OLEDBSTORAGE  ROOTSTORAGE, SUBSTORAGENAME, SECONDNAME (USUALs); INIT(storage, name,
//                 [name2]) keeps them.
// The variables are readable and writable from outside (visibility 4).
#pragma once

#include <zuleno/ole.h>
#include <string>

extern "C" {
extern const char zt_ole_contents[];
extern const GUID zt_ole_clsid;  // "Zuleno Test Document" in the class-name table
// Declares both classes; 0 when they were declared.
int zt_ole_declare_classes(void);
}
