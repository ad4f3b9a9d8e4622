#pragma once

namespace zul::test {

// A port on 127.0.0.1 where nothing listens, and where nothing else can
// start to while this object lives: a socket holds it, bound but not
// listening, so that a connection to it is refused.
class ClosedPort {
public:
    ClosedPort();
    ~ClosedPort();
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

}  // namespace zul::test
