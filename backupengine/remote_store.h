#pragma once
// What the engine does with the place that holds its remote pool. Paths are relative
// to the pool's root, "/"-separated, in their stored form. Every failure throws
// remote_failure, whose text never holds a password.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace backupengine {

enum class remote_problem { unreachable, credentials, not_found, other };

class remote_failure : public std::runtime_error {
  public:
    remote_failure(remote_problem problem, const std::string& text)
        : std::runtime_error(text), problem_(problem) {}
    remote_problem problem() const { return problem_; }

  private:
    remote_problem problem_;
};

struct remote_entry {
    std::string name;
    bool is_folder = false;
    std::int64_t size = 0;
};

struct remote_space {
    std::int64_t used = -1;  // -1: the place cannot tell
    std::int64_t free = -1;
};

class remote_store {
  public:
    virtual ~remote_store() = default;

    // Copies a local file to `stored` so that no stored name ever holds part of a file
    // (through a temporary name beside it, where the server could show a partial
    // upload). Folders are made.
    virtual void put(const std::string& local_file, const std::string& stored) = 0;
    virtual void move(const std::string& from, const std::string& to) = 0;
    virtual void remove(const std::string& stored) = 0;
    // A folder with everything below it.
    virtual void purge(const std::string& folder) = 0;
    // The entries of a folder; empty when the folder does not exist.
    virtual std::vector<remote_entry> list(const std::string& folder) = 0;
    // Every file below `folder`, as paths relative to it.
    virtual std::vector<remote_entry> list_all(const std::string& folder) = 0;
    // Reads `stored` into the local file `local_file` (which it creates).
    // `bytes` is its size as listed, for how long the transfer may take.
    virtual void fetch(const std::string& stored, const std::string& local_file,
                       std::int64_t bytes) = 0;
    virtual remote_space space() = 0;
    // Throws when the place cannot be reached or the credentials are refused.
    virtual void probe() = 0;
};

}  // namespace backupengine
