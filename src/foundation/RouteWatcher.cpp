/*
 * Tells a callback whether the machine has a usable default route. A netlink socket signals route
 * and link changes, and each leads to a dump of the route table; the replies are gathered in
 * m_sawDefault, and a completed dump is reported if the status differs from the last one. Reader
 * holds the socket and all this state and lives on the watcher's queue, so its fields need no
 * lock.
 */
#include "foundation/RouteWatcher.h"

#include "foundation/Log.h"

#include <QtCore/QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vorlex {
namespace {

bool isUsableDefaultRoute(const nlmsghdr* header)
{
    // A message too short for an rtmsg is refused before any of its fields are read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(header));
    if (route->rtm_family != AF_INET && route->rtm_family != AF_INET6)
        return false;
    // Unreachable and blackhole defaults are routes too, but lead nowhere; a route whose
    // link lost its carrier stays in the table marked down.
    if (route->rtm_dst_len != 0 || route->rtm_type != RTN_UNICAST
        || (route->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) != 0)
        return false;
    // Tables above 255 exist only as an attribute.
    unsigned table = route->rtm_table;
    int length = int(RTM_PAYLOAD(header));
    // RTA_NEXT lowers length as it advances, and RTA_OK stops the loop when the rest cannot hold
    // another attribute.
    for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        if (attribute->rta_type == RTA_TABLE && RTA_PAYLOAD(attribute) >= sizeof(uint32_t)) {
            uint32_t value;
            std::memcpy(&value, RTA_DATA(attribute), sizeof value);
            // Table 1000 does not fit the 8-bit rtm_table, so the attribute's value takes
            // precedence.
            table = value;
        }
    }
    return table == RT_TABLE_MAIN;
}

// Reads errno when called, so it belongs right after the system call that failed.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

// Reads the whole route table whenever a route or a link changes, rather than following each
// message: the kernel drops the IPv4 routes of a link taken down without telling anyone.
class RouteWatcher::Reader {
public:
    explicit Reader(std::function<void(PathStatus)> onPath) : m_onPath(std::move(onPath)), m_buffer(64 * 1024) {}

    ~Reader()
    {
        // The notifier goes before the descriptor it watches is closed.
        m_notifier.reset();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    void start()
    {
        // Non-blocking, because readAll reads until nothing is left; a blocking socket would hold
        // up the queue there.
        m_socket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (m_socket < 0) {
            logError(QStringLiteral("Ağ izleyicisi başlatılamadı: ") + errnoText());
            return;
        }
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_groups = RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE | RTMGRP_LINK;
        socklen_t localLength = sizeof local;
        // With nl_pid left at 0 the kernel picks the port number. getsockname reads it back, as
        // handle needs it to recognise replies to this socket.
        if (::bind(m_socket, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) {
            logError(QStringLiteral("Ağ izleyicisi başlatılamadı: ") + errnoText());
            return;
        }
        m_port = local.nl_pid;
        m_notifier = std::make_unique<QSocketNotifier>(m_socket, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readAll(); });
        // The first dump supplies the initial status without waiting for a change.
        requestDump();
    }

private:
    // Runs one dump at a time. Changes that arrive meanwhile only set a flag, so three changes
    // during a dump lead to one further dump, not three.
    void requestDump()
    {
        if (m_dumping) {
            m_dumpAgain = true;
            return;
        }
        struct {
            nlmsghdr header;
            rtmsg body;
        } request{};
        request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
        request.header.nlmsg_type = RTM_GETROUTE;
        request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
        // A fresh number for each request tells its replies from those of an earlier dump.
        request.header.nlmsg_seq = ++m_sequence;
        request.body.rtm_family = AF_UNSPEC;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(m_socket, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
                     sizeof kernel)
            < 0) {
            logError(QStringLiteral("Ağ izleyicisi yönlendirme tablosunu okuyamadı: ") + errnoText());
            // m_dumping is still false here, so the next change can try again.
            return;
        }
        m_dumping = true;
        m_sawDefault = false;
    }

    void readAll()
    {
        for (;;) {
            sockaddr_nl sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t received = ::recvfrom(m_socket, m_buffer.data(), m_buffer.size(), 0,
                                                reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (received < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == ENOBUFS) {
                    // Messages were dropped, perhaps part of a dump: read the table afresh.
                    m_dumping = false;
                    // With m_dumping left set, requestDump would only note the wish and wait for
                    // an end message that may have been lost.
                    m_dumpAgain = false;
                    requestDump();
                    continue;
                }
                // The normal way out: the socket has nothing more to read, and the notifier calls
                // again when it does.
                return;
            }
            // The kernel sends from port 0; messages from other processes are ignored.
            if (sender.nl_pid != 0)
                continue;
            auto length = unsigned(received);
            // One datagram can carry many messages, so each is handled in turn.
            for (auto* header = reinterpret_cast<const nlmsghdr*>(m_buffer.data()); NLMSG_OK(header, length);
                 header = NLMSG_NEXT(header, length))
                handle(header);
        }
    }

    void handle(const nlmsghdr* header)
    {
        // Sequence and port must both match: a change made by another program can carry the same
        // sequence number, but not this socket's port.
        if (m_dumping && header->nlmsg_seq == m_sequence && header->nlmsg_pid == m_port) {
            switch (header->nlmsg_type) {
            case RTM_NEWROUTE:
                // One usable default route is enough, whatever routes follow it.
                m_sawDefault = m_sawDefault || isUsableDefaultRoute(header);
                break;
            case NLMSG_DONE:
                finishDump(true);
                break;
            case NLMSG_ERROR:
                // A failed dump reports nothing, so the last known status stands.
                finishDump(false);
                break;
            }
            return;
        }
        switch (header->nlmsg_type) {
        case RTM_NEWROUTE:
        case RTM_DELROUTE:
        case RTM_NEWLINK:
        case RTM_DELLINK:
            requestDump();
            break;
        }
    }

    void finishDump(bool complete)
    {
        // Cleared before the repeat below, which would otherwise only set the flag again.
        m_dumping = false;
        if (complete)
            report(m_sawDefault ? PathStatus::satisfied : PathStatus::unsatisfied);
        if (m_dumpAgain) {
            m_dumpAgain = false;
            requestDump();
        }
    }

    void report(PathStatus status)
    {
        // m_reported starts empty, so the first status gets through even when it is unsatisfied.
        if (m_reported == status)
            return;
        m_reported = status;
        m_onPath(status);
    }

    std::function<void(PathStatus)> m_onPath;
    std::vector<char> m_buffer;
    int m_socket = -1;
    uint32_t m_port = 0;
    uint32_t m_sequence = 0;
    bool m_dumping = false;
    bool m_dumpAgain = false;
    bool m_sawDefault = false;
    std::optional<PathStatus> m_reported;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

RouteWatcher::RouteWatcher(std::function<void(PathStatus)> onPath) : m_queue(QStringLiteral("vorlex.network-monitor"))
{
    // A QSocketNotifier works in the thread it was made in, so the reader is built on the queue
    // and not in the caller's thread.
    m_queue.post([this, onPath = std::move(onPath)]() mutable {
        m_reader = new Reader(std::move(onPath));
        m_reader->start();
    });
}

RouteWatcher::~RouteWatcher()
{
    // The deletion is posted for the same reason: the notifier has to be destroyed where it lives.
    m_queue.post([this] { delete m_reader; });
}

} // namespace vorlex
