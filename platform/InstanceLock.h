// One running instance per user: an exclusive advisory lock (flock) on a file
// named after the instance name, in $XDG_RUNTIME_DIR (else /tmp).
//
// The lock belongs to the open file, so the system drops it when the process
// ends, however it ends; a lock file left behind by a dead process is simply
// locked again. The file is never removed: unlinking it could let a third
// process lock a new file of the same name while the first still runs.
#pragma once

#include <string>

namespace platform {

class InstanceLock {
public:
    enum class State {
        Acquired,       // this process is the only instance
        HeldElsewhere,  // another process holds the lock
        Unavailable,    // the lock file cannot be opened or locked; go on without it
    };

    // Tries once, without waiting.
    explicit InstanceLock(const std::string& name);
    ~InstanceLock();  // releases the lock (closes the file)
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    State GetState() const { return m_state; }
    const std::string& GetPath() const { return m_path; }

    // "<runtime folder>/<name>.lock"; the runtime folder is $XDG_RUNTIME_DIR
    // when it is set and not empty, else /tmp.
    static std::string PathFor(const std::string& name);

private:
    std::string m_path;
    int m_fd = -1;
    State m_state = State::Unavailable;
};

}  // namespace platform
