/*
 * Gives the calling thread an alternate signal stack while a SignalStack lives. The constructor
 * maps the memory with a guard page and installs it through sigaltstack, saving the previous
 * setting. The destructor puts that setting back and unmaps the memory.
 */
#include "platform/SignalStack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

namespace platform {
namespace {

constexpr std::size_t kHandlerStackSize = 64 * 1024;

std::size_t pageSize() {
    const long page = ::sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

}  // namespace

std::size_t SignalStack::size() {
    const long asked = ::sysconf(_SC_SIGSTKSZ);
    // A failing or unknown _SC_SIGSTKSZ counts as 0, so the 64 KiB floor is used.
    return std::max(kHandlerStackSize, asked > 0 ? static_cast<std::size_t>(asked) : 0);
}

SignalStack::SignalStack() {
    // One page below the stack stays unmapped: a handler that ran past the
    // end would fault there instead of writing over other memory.
    const std::size_t page = pageSize();
    // Rounded up to whole pages: with 4096-byte pages the 65536-byte default stays 65536, and the
    // mapping, guard page included, is 69632 bytes.
    const std::size_t usable = (size() + page - 1) / page * page;
    void* memory = ::mmap(nullptr, usable + page, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) {
        // Every failure returns with m_memory still null, so isInUse() is false and the destructor
        // touches nothing.
        return;
    }
    if (::mprotect(memory, page, PROT_NONE) != 0) {
        ::munmap(memory, usable + page);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = usable;
    if (::sigaltstack(&stack, &m_previous) != 0) {
        ::munmap(memory, usable + page);
        return;
    }
    m_memory = memory;
    m_mapped = usable + page;
}

SignalStack::~SignalStack() {
    if (m_memory == nullptr) {
        return;
    }
    ::sigaltstack(&m_previous, nullptr);
    ::munmap(m_memory, m_mapped);
}

}  // namespace platform
