#pragma once
// The agent's diagnostic logging is configured from an XML file.
#include <filesystem>

// Configures log4cxx from `file`. A missing or broken file is no error: with nothing
// configured at all, the agent's logging stays off instead of defaulting to every level.
void configure_logging(const std::filesystem::path& file) noexcept;
