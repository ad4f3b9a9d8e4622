#pragma once

#include <sys/types.h>

namespace zul::test {

// Whether the thread `waiter` of this process (a kernel thread id, gettid(2))
// is blocked joining the thread `joined`: its system call is the futex wait
// that the C library's pthread_join makes on the word holding the joined
// thread's id, as /proc shows it (Linux).
bool blockedJoining(pid_t waiter, pid_t joined);

// Whether the thread `waiter` of this process is asleep in a futex wait, as
// a thread is while a blocking call it carried to the main thread waits to
// be served (or while it waits for a lock).
bool blockedWaiting(pid_t waiter);

}  // namespace zul::test
