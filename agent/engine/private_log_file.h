#pragma once
// The appender class "PrivateRollingFileAppender" of the logging configuration: log4cxx's
// rolling file appender whose files only their owner can read (mode 0600), whatever the
// process's umask, also the files a rollover starts.
namespace bf::logging {

// Makes the class known to log4cxx; call before a configuration names it.
void register_private_log_file();

// log4cxx 1.0 frees its fixed-window rolling policy with the wrong size, which the
// sanitizer builds stop on: the appenders of the configuration just applied are kept
// from being destroyed, when a later configuration replaces them and at exit. Call after
// each configuration (and configure no more often than needed: they add up).
void keep_configured_appenders();

}  // namespace bf::logging
