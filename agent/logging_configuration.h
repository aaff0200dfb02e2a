#pragma once
// The agent's diagnostic logging is configured from an XML file.
#include <filesystem>

// Configures log4cxx from `file`; the same text is applied once per process. A missing or
// broken file is no error: with nothing configured at all, the agent's logging stays off
// instead of defaulting to every level. ${QUORVEX_HOME} in the file stands for the data
// root, whose "logs" folder is then made the user's only (mode 0700).
void configure_logging(const std::filesystem::path& file) noexcept;
