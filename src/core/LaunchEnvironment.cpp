#include "core/LaunchEnvironment.h"

#include <string>
#include <vector>

extern char** environ;

namespace tarvolin::launchenv {

namespace {

struct Snapshot {
    std::vector<std::string> entries;
    std::vector<char*> pointers;
};

Snapshot* snapshot = nullptr;

} // namespace

void remember() {
    static Snapshot kept; // lives until the process ends, as the child's view of it must
    kept.entries.clear();
    for (char** entry = environ; entry && *entry; ++entry)
        kept.entries.emplace_back(*entry);
    kept.pointers.clear();
    for (std::string& entry : kept.entries)
        kept.pointers.push_back(entry.data());
    kept.pointers.push_back(nullptr);
    snapshot = &kept;
}

char* const* forService() {
    return snapshot ? snapshot->pointers.data() : environ;
}

} // namespace tarvolin::launchenv
