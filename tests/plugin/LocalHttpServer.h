// A minimal HTTP/1.1 server on 127.0.0.1 for tests of the network code: it records every
// request and answers it with a body, an endless body, or nothing at all (a stalled peer).
// Each connection is served on its own thread; the destructor stops and joins them all.
#pragma once

#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace morvel::test
{
// One parsed request as the server recorded it; headers holds the raw header block, request line
// included, without the blank line that ends it.
struct HttpRequest
{
    std::string method, path, headers, body;
    juce::int64 arrivalMs = 0; // juce::Time::getMillisecondCounterHiRes at the end of the headers

    // A case-insensitive substring search over the whole header block, so "expect: 100-continue"
    // matches however the client capitalises it, and also when it appears inside a longer line.
    bool hasHeader (const std::string& nameAndValue) const
    {
        return juce::String (headers).containsIgnoreCase (juce::String (nameAndValue));
    }
};

struct HttpReply
{
    // body answers once with a Content-Length and closes; stall reads and never answers; endless
    // streams spaces with no length until the client leaves, the server stops or the byte cap is
    // reached.
    enum class Kind { body, stall, endless };
    Kind kind = Kind::body;
    std::string body;

    static HttpReply text (std::string b) { return { Kind::body, std::move (b) }; }
    static HttpReply stall() { return { Kind::stall, {} }; }
    static HttpReply endless() { return { Kind::endless, {} }; }
};

class LocalHttpServer
{
public:
    using Handler = std::function<HttpReply (const HttpRequest&)>;

    // Binding to port 0 lets the kernel choose a free loopback port, which getsockname reads back
    // into port; the accept thread starts last, so it only ever sees a listening socket and a
    // known port.
    explicit LocalHttpServer (Handler h) : handler (std::move (h))
    {
        listener = ::socket (AF_INET, SOCK_STREAM, 0);
        const int yes = 1;
        ::setsockopt (listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof (yes));

        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        ::bind (listener, (sockaddr*) &address, sizeof (address));
        ::listen (listener, 16);

        socklen_t length = sizeof (address);
        ::getsockname (listener, (sockaddr*) &address, &length);
        port = ntohs (address.sin_port);

        acceptThread = std::thread ([this] { acceptLoop(); });
    }

    ~LocalHttpServer()
    {
        // Setting stop first makes every waitFor return false within one 20 ms poll, which ends
        // the accept loop and every serve loop, stalled and endless ones included.
        stop = true;
        // The accept thread is joined before the connection threads because it is the only one
        // that appends to connectionThreads; once it has ended, the vector no longer changes while
        // it is walked.
        acceptThread.join();
        for (auto& t : connectionThreads)
            t.join();
        ::close (listener);
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string (port); }

    std::vector<HttpRequest> requests() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return received;
    }

    // serve notifies after each recorded request, so this returns true as soon as count requests
    // have arrived, or false when timeoutMs passes first.
    bool waitForRequests (size_t count, int timeoutMs) const
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::milliseconds (timeoutMs), [&] { return received.size() >= count; });
    }

    // Stalled or endless answers whose client went away.
    int clientsGone() const { return gone.load(); }
    // One total shared by every endless connection, counting only whole 64 KiB chunks whose send
    // completed.
    juce::int64 endlessBytesSent() const { return endlessBytes.load(); }

    // A port on which nothing listens: connecting to it is refused.
    static int closedPort()
    {
        // Binds to port 0 to learn a free port number, then closes the socket, so nothing is
        // listening on the number it returns.
        const int s = ::socket (AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        ::bind (s, (sockaddr*) &address, sizeof (address));
        socklen_t length = sizeof (address);
        ::getsockname (s, (sockaddr*) &address, &length);
        ::close (s);
        return ntohs (address.sin_port);
    }

private:
    // Polls in 20 ms slices so a set stop is seen promptly; any reported event, an error or
    // hang-up included, counts as ready, and a poll failure other than EINTR gives false.
    bool waitFor (int fd, short events) const
    {
        while (! stop)
        {
            pollfd p { fd, events, 0 };
            const int r = ::poll (&p, 1, 20);
            if (r > 0)
                return true;
            if (r < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    void acceptLoop()
    {
        // Ends only when waitFor gives false, that is on stop or a poll failure; a failed accept
        // is skipped and the loop waits again.
        while (waitFor (listener, POLLIN))
        {
            const int connection = ::accept (listener, nullptr, nullptr);
            // Each connection thread closes its own socket once serve returns, whichever way serve
            // ended.
            if (connection >= 0)
                connectionThreads.emplace_back ([this, connection] { serve (connection); ::close (connection); });
        }
    }

    // Non-blocking sends paced by poll: EAGAIN and EINTR retry, and a send of zero or an error
    // gives false, as does stop; MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE.
    bool sendAll (int fd, const std::string& data)
    {
        size_t sent = 0;
        while (sent < data.size())
        {
            if (! waitFor (fd, POLLOUT))
                return false;
            const auto n = ::send (fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            if (n <= 0)
                return false;
            sent += (size_t) n;
        }
        return true;
    }

    // Reads until the blank line that ends the headers, giving up once more than 64 KiB has come
    // in without one; bytes already past it start the body, and recv then adds more until
    // Content-Length is reached.
    bool readRequest (int fd, HttpRequest& request)
    {
        std::string data;
        char buffer[4096];
        size_t headerEnd = std::string::npos;

        while ((headerEnd = data.find ("\r\n\r\n")) == std::string::npos)
        {
            if (data.size() > 65536 || ! waitFor (fd, POLLIN))
                return false;
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;
            data.append (buffer, (size_t) n);
        }

        // Stamped when the headers are complete, before any body bytes are waited for.
        request.arrivalMs = (juce::int64) juce::Time::getMillisecondCounterHiRes();
        request.headers = data.substr (0, headerEnd);
        request.body = data.substr (headerEnd + 4);

        // The request line is split on spaces, so "GET /x HTTP/1.1" gives method "GET" and path
        // "/x".
        const auto lines = juce::StringArray::fromLines (juce::String (request.headers));
        const auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
        request.method = requestLine[0].toStdString();
        request.path = requestLine[1].toStdString();

        // No Content-Length leaves 0, so the body keeps only what arrived with the headers; when
        // several such lines appear, the last one wins.
        size_t contentLength = 0;
        for (const auto& line : lines)
            if (line.startsWithIgnoreCase ("content-length:"))
                contentLength = (size_t) line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();

        // A client that sends this header waits for the interim answer before it sends the body,
        // so the body loop below would otherwise wait for bytes that never come.
        if (request.hasHeader ("expect: 100-continue") && ! sendAll (fd, "HTTP/1.1 100 Continue\r\n\r\n"))
            return false;

        while (request.body.size() < contentLength)
        {
            if (! waitFor (fd, POLLIN))
                return false;
            const auto n = ::recv (fd, buffer, sizeof (buffer), 0);
            if (n <= 0)
                return false;
            request.body.append (buffer, (size_t) n);
        }
        return true;
    }

    // Each request is recorded and announced before the handler runs, so waitForRequests sees it
    // even when the reply stalls.
    void serve (int fd)
    {
        HttpRequest request;
        if (! readRequest (fd, request))
            return;

        {
            const std::lock_guard<std::mutex> lock (mutex);
            received.push_back (request);
        }
        changed.notify_all();

        const auto reply = handler (request);

        if (reply.kind == HttpReply::Kind::body)
        {
            sendAll (fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                             + std::to_string (reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body);
            ::shutdown (fd, SHUT_WR);
            // Let the client read everything before the socket goes.
            char sink[256];
            // Ends when the client closes, an error occurs or stop is set.
            while (waitFor (fd, POLLIN) && ::recv (fd, sink, sizeof (sink), 0) > 0) {}
            return;
        }

        // Never answers; recv returning 0 or an error means the client closed, and that counts as
        // gone, while stop ends the wait without counting.
        if (reply.kind == HttpReply::Kind::stall)
        {
            char sink[256];
            while (waitFor (fd, POLLIN))
                if (::recv (fd, sink, sizeof (sink), 0) <= 0)
                {
                    ++gone;
                    return;
                }
            return;
        }

        // Endless: without a length the answer ends only when this side closes, which it never
        // does on its own; a cap keeps a faulty client from running the test forever.
        if (! sendAll (fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n"))
            return;
        const std::string chunk (65536, ' ');
        // The 256 MiB cap is checked against the total shared by all endless connections.
        while (endlessBytes < (juce::int64) 256 * 1024 * 1024)
        {
            if (! sendAll (fd, chunk))
            {
                // A send that fails after stop comes from the server shutting down, not from the
                // client leaving, so it is not counted.
                if (! stop)
                    ++gone;
                return;
            }
            endlessBytes += (juce::int64) chunk.size();
        }
    }

    Handler handler;
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop { false };
    std::atomic<int> gone { 0 };
    std::atomic<juce::int64> endlessBytes { 0 };
    // Mutable so the const readers requests and waitForRequests can lock it and wait on changed.
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<HttpRequest> received;
    std::thread acceptThread;
    std::vector<std::thread> connectionThreads; // only the accept thread adds, before the join
};
} // namespace morvel::test
