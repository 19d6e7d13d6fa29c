// alarm.h: holding the run's alarm off while a file is being replaced.
#ifndef CINETROVE_ALARM_H
#define CINETROVE_ALARM_H

#include <signal.h>

namespace cinetrove {

/// Blocks SIGALRM for its lifetime, so the run's time bound cannot end it
/// halfway through a write and leave a temporary behind; the alarm comes
/// as soon as the block ends.
class AlarmBlock {
public:
  AlarmBlock()
  {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGALRM);
    sigprocmask(SIG_BLOCK, &s, &old_);
  }
  ~AlarmBlock() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  AlarmBlock(const AlarmBlock &) = delete;
  AlarmBlock &operator=(const AlarmBlock &) = delete;

private:
  sigset_t old_;
};

} // namespace cinetrove

#endif
