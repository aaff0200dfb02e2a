#pragma once
// Texts of the remote backup location.
#include <string>
#include <string_view>

// The host part of an address: between "://" and the next "/" after it (or the end);
// the whole text when it holds no "://".
std::u16string url_host(std::u16string_view address);

// The destination of the remote replication for a server address: the address and one
// "/" after it (an address that already ends in "/" is kept as it is).
std::u16string remote_destination(std::u16string_view server_address);

// A destination taken apart into server address and backup name ("backup-..."), as the
// refresh logs it.
struct remote_location {
    std::u16string server_address;
    std::u16string backup_name;
};
remote_location split_remote_destination(std::u16string_view destination);
