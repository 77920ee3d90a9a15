/* The whole public interface of the Zuleno runtime library, libzulerunt.so. */
#ifndef ZULENO_ZULENO_H
#define ZULENO_ZULENO_H
#include <zuleno/base.h>
#include <zuleno/usual.h>
#include <zuleno/staticmem.h>
#include <zuleno/runtime.h>
#include <zuleno/dynmem.h>
#include <zuleno/atoms.h>
#include <zuleno/callconv.h>
#include <zuleno/errors.h>
#include <zuleno/sequence.h>
#include <zuleno/convert.h>
#include <zuleno/typedarith.h>
#include <zuleno/math.h>
#include <zuleno/operators.h>
#include <zuleno/objects.h>
#include <zuleno/pcode.h>
#include <zuleno/strings.h>
#include <zuleno/macro.h>
#include <zuleno/memvar.h>
#include <zuleno/arrays.h>
#include <zuleno/numtext.h>
#include <zuleno/textform.h>
#endif
