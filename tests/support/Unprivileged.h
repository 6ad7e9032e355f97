// Runs a check as a user that the file permissions bind: tests run as root
// on the build machines, and root writes into a read-only folder. In a
// forked child the check drops to "nobody" (when it runs as root) and its
// answer comes back as the child's exit code. The folders it uses must be
// reachable by others (a fresh temporary directory is not: chmod it 0755).
#pragma once

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <exception>
#include <functional>

namespace qv7test {

inline constexpr uid_t kNobody = 65534;

// Answer's result, 0 to 255; -1 when the child could not drop its rights
// or did not end by itself.
inline int RunUnprivileged(const std::function<int()>& answer) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
         setresuid(kNobody, kNobody, kNobody) != 0 || geteuid() == 0))
      _exit(254);
    int result = 253;
    try {
      result = answer();
    } catch (const std::exception&) {
    }
    _exit(result & 0xFF);
  }
  if (child < 0)
    return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 254)
    return -1;
  return WEXITSTATUS(status);
}

}  // namespace qv7test
