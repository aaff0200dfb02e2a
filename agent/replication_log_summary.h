#pragma once
// What the replication log tells pages: the bytes copied less the bytes unlinked after a
// time, and the events as one text, newest first.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/engine/records.h"
#include "agent/log_time.h"

struct disk_space_summary {
    std::int64_t bytes = 0;
    // The newest record of the log, given once a copy event with a valid time was seen.
    bool last_file_known = false;
    std::u16string last_file;
    std::int64_t last_file_size = 0;
};

// Every record, newest (last) first: successful "Copy" events of priority 5 or 3 later than
// `after` add their size, successful "Unlink" events of priority 10 subtract it.
// `counted` hears the src of each record that changed the sum.
disk_space_summary summarise_disk_space(
    const std::vector<bf::parameters_replication_status>& records, const date_time_key& after,
    const std::function<void(std::u16string_view src)>& counted = {});

// "action","priority","src","when"; per record from the last back to the first, values as
// read.
std::u16string last_event_text(const std::vector<bf::parameters_replication_status>& records);
