// Storage and stream objects over compound-file trees (see zuleno/ole.h for their
// behaviour as native code sees it).
#pragma once

#include "ole/compound.h"

#include <string>

namespace zu::ole {

// The reason the last open of a root storage refused its file ("" after a success).
const std::string &last_open_error();

// A text of at most kMaxNameChars + 1 characters from a zero-terminated UTF-16 name (a
// longer one is cut there, so that valid_name refuses it).
std::u16string name_text(const OLECHAR *name);

// Copies every element of the tree src into dst through dst's method table (storages
// merged, streams replaced), then the class and state bits. Elements of the top level
// named in skip, or of a kind excluded, are left out.
HRESULT copy_tree_into(const node &src, ZU_IStorage *dst, bool skip_storages, bool skip_streams,
                       const std::vector<std::u16string> &skip);

}  // namespace zu::ole
