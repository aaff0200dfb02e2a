#pragma once
// Makes a group of freshly written files durable at once, instead of one fsync
// each: every file's data is written back and its write errors read, then one
// syncfs per file system commits what they need (allocation, size, times) and
// flushes the disk's cache.
#include <string>
#include <vector>

namespace backupengine {

struct flush_outcome {
    bool durable = false;
    std::string error;  // why not
};

// One outcome per file, in order.
std::vector<flush_outcome> flush_together(const std::vector<std::string>& files);

}  // namespace backupengine
