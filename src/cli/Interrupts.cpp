/*
 * Turns the handled signals into bytes on a socket pair. The handler only writes one byte to the
 * write end, and a notifier on the read end lets the main thread's event loop count the bytes and
 * emit interrupted.
 */
#include "Interrupts.h"

#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace orv::cli {

namespace {

int g_writeFd = -1;
// A Ctrl-C, a kill, a closed terminal or ssh session, a Ctrl-\\: each one asks the command to stop.
constexpr int Handled[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction g_old[std::size(Handled)] {};

void OnSignal(int)
{
    // errno is saved and restored because the write may change it under the code the signal cut
    // into.
    const int saved = errno;
    const char c = 1;
    [[maybe_unused]] const auto n = ::write(g_writeFd, &c, 1);
    errno = saved;
}

} // namespace

Interrupts::Interrupts()
{
    // If the pair cannot be made, no handler is installed and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    ::fcntl(m_fds[0], F_SETFL, O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, O_NONBLOCK);
    g_writeFd = m_fds[1];
    m_notifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &Interrupts::drain);

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t k = 0; k < std::size(Handled); ++k)
        ::sigaction(Handled[k], &sa, &g_old[k]);
}

Interrupts::~Interrupts()
{
    if (m_fds[0] < 0)
        return;
    for (size_t k = 0; k < std::size(Handled); ++k)
        ::sigaction(Handled[k], &g_old[k], nullptr);
    g_writeFd = -1;
    delete m_notifier;
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void Interrupts::drain()
{
    char buffer[16];
    ssize_t n;
    // Reads until the non-blocking socket is empty, so signals that arrived together each emit
    // interrupted once, with counts 1, 2, and so on.
    while ((n = ::read(m_fds[0], buffer, sizeof buffer)) > 0) {
        for (ssize_t k = 0; k < n; ++k)
            emit interrupted(++m_count);
    }
}

} // namespace orv::cli
