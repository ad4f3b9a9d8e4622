#pragma once

#include <sys/types.h>

namespace zul::test {

// Whether the thread `waiter` of this process (a kernel thread id, gettid(2))
// is blocked joining the thread `joined`: its system call is the futex wait
// that the C library's pthread_join makes on the word holding the joined
// thread's id, as /proc shows it (Linux).
bool blockedJoining(pid_t waiter, pid_t joined);

}  // namespace zul::test
