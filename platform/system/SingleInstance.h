#pragma once

#include <string>
#include <string_view>

namespace vyra {

// Older stations and their tools look for this exact name, so it never changes.
inline constexpr std::string_view kSingleInstanceName = "{46E779F8-DB7A-12d4-9FE9-006067718D04}";

// Marks the one running station on this machine. The guard is a socket bound to an abstract name,
// so the kernel drops it with the process and a crashed station never blocks the next start.
class SingleInstance {
public:
    explicit SingleInstance(std::string name = std::string(kSingleInstanceName));
    ~SingleInstance();

    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process now holds the guard; false when someone else holds it or the
    // guard could not be taken. Allocates nothing, so a freshly forked child may call it.
    bool Acquire();
    bool IsHeld() const;
    void Release();

private:
    std::string m_name;
    int m_fd = -1;
};

}  // namespace vyra
