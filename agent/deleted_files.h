#pragma once
// The deleted files of a remote pool folder: the files whose newest entry is a deletion
// record. A file made again after its deletion has a newer copy and is not deleted.
#include <string>
#include <vector>

#include "agent/engine/records.h"

struct deleted_file {
    std::u16string name;              // the client name it is restored under
    const bf::parameters_file* copy;  // its newest copy; null when none is left
};

// In the order the listing first names each file. The entries must outlive the result.
std::vector<deleted_file> deleted_files(const std::vector<bf::parameters_file>& entries);
