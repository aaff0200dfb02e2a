// The library's version information, where Windows keeps its version resource and the
// module's string table: a section of its own that `readelf -p .quorvex.version` shows.
extern "C" __attribute__((visibility("default"), used, section(".quorvex.version")))
const char communicator_version_info[] =
    "FileVersion=1.0.0.1\n"
    "ProductVersion=1.0.0.1\n"
    "InternalName=Communicator.dll\n"
    "OriginalFilename=Communicator.dll\n"
    "ProjectName=Communicator\n";
