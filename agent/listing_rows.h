#pragma once
// The folder listing texts handed to pages. One row per stored entry, each ended by ":":
//   local   "NAME",Lk,Lv,Lsize,Lmtime:
//   remote  "NAME",k,v,size,mtime:
// NAME is the group key on a group's first row and "*" on the others; k compares the
// entry's kind with "dir" (-1, 0, 1); v is the version number. A remote group whose
// newest entry is a deletion record starts with "KEY",k,1,0,0: for the deleted file, and
// its entries are all "*", numbered -1, -2, ... In names "%", '"' and ":" are written as
// %25, %22 and %3A so that the rows stay readable; that is the only escaping of a row, as
// the names arrive with the engine's escapes undone.
#include <string>
#include <string_view>

#include "agent/version_groups.h"

int kind_order(std::u16string_view kind);

// Whether a group (newest first) is a deleted file: its newest entry is a deletion record.
bool is_deleted_group(const version_group& group);

std::u16string local_listing_text(const version_groups& groups);
std::u16string remote_listing_text(const version_groups& groups);
