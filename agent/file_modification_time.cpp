/*
 * Returns a file's last-write time in seconds since the epoch. The file is first opened for
 * reading, so a file that is missing or unreadable fails with "Invalid File". The write time is
 * moved from the filesystem clock to the system clock and floored to whole seconds. It is then
 * broken into local calendar time and turned back into a count with mktime.
 */
#include "agent/file_modification_time.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/text/text.h"

std::int64_t file_modification_time(std::u16string_view path) {
    const std::filesystem::path file(platform::text::utf16_to_utf8(path));
    {
        // The stream is closed at the end of the block, before the time is read; its only job is
        // to make an unopenable path fail early.
        std::ifstream readable(file, std::ios::binary);
        if (!readable) throw file_time_error("Invalid File", E_FAIL);
    }
    std::error_code error;
    const auto written = std::filesystem::last_write_time(file, error);
    if (error) throw file_time_error("Could not get modification time of file", E_FAIL);

    const auto since_epoch = std::chrono::floor<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    const std::time_t seconds = std::time_t(since_epoch.count());
    std::tm local{};
    if (!localtime_r(&seconds, &local)) {
        throw file_time_error("The modification time of the file cannot be converted",
                              E_INVALIDARG);
    }
    // tm_year counts from 1900, so a negative value is a local year before 1900, and that is
    // reported as 0 rather than converted.
    if (local.tm_year < 0) return 0;
    local.tm_isdst = -1;  // daylight saving time unknown: let the conversion decide
    const std::time_t back = std::mktime(&local);
    if (back == std::time_t(-1)) {
        throw file_time_error("The modification time of the file is out of range", E_FAIL);
    }
    return std::int64_t(back);
}
