// A forked child process for tests that need a second process: it runs a
// body, reports one byte to the parent, then stays alive (holding whatever
// the body took) until the parent releases or kills it.
#pragma once

#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

namespace qv7test {

class TChildProcess {
public:
  // Forks; the child runs Body and sends its answer. Call with no other
  // thread of the test running.
  explicit TChildProcess(const std::function<char()>& body) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0)
      return;
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      char answer = body();
      (void)!write(up[1], &answer, 1);
      char ignored;
      (void)!read(down[0], &ignored, 1);  // until released or killed
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    fromChild_ = up[0];
    toChild_ = down[1];
  }
  ~TChildProcess() { Kill(); }
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // The child's answer; 0 when it died before answering.
  char Answer() {
    if (answer_ == 0 && fromChild_ != -1 && read(fromChild_, &answer_, 1) != 1)
      answer_ = 0;
    return answer_;
  }
  // Kills the child with SIGKILL (no clean-up of any kind) and reaps it.
  void Kill() {
    if (pid_ <= 0)
      return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    if (fromChild_ != -1)
      close(fromChild_);
    if (toChild_ != -1)
      close(toChild_);
    fromChild_ = toChild_ = -1;
  }

private:
  pid_t pid_ = -1;
  int fromChild_ = -1;
  int toChild_ = -1;
  char answer_ = 0;
};

// Runs Body in a child process and returns its answer.
inline char AskChild(const std::function<char()>& body) {
  TChildProcess child(body);
  return child.Answer();
}

}  // namespace qv7test
