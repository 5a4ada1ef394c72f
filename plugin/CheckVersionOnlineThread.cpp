/*
 * Runs the background check for a newer release and supplies the network, reply-parsing and
 * browser helpers it needs. BasicNetworkThread paces requests through a process-wide clock,
 * registers its one open stream so a stop can cancel it, and reads replies into a bounded head
 * buffer. A thread that fails to stop in time is handed to a static holder and kept until its run
 * ends. CheckVersionOnlineThread::run probes reachability, posts the version form, stores the
 * reply and, unless stopped, passes it to applyVersionReply. That parses the reply strictly, may
 * open a checked URL, records the latest version and posts an event when it differs from the
 * running one.
 */
#include "plugin/CheckVersionOnlineThread.h"

#include "plugin/MorvelAudioProcessor.h"
#include "services/Events.h"
#include "services/PropertyProxy.h"
#include "services/RankedLock.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <algorithm>
#include <cstring>

#if JUCE_LINUX || JUCE_BSD
 #include <cerrno>
 #include <sys/syscall.h>
 #include <sys/wait.h>
 #include <unistd.h>
#endif

namespace
{
// The longest URL isSafeBrowserUrl lets through to a browser.
constexpr size_t maxBrowserUrlLength = 2048;

RankedLock& pacingLock()
{
    static RankedLock lock { LockRank::versionPacing };
    return lock;
}

// Wall-clock time of the last request start or end, shared by every network thread in the process
// and guarded by pacingLock.
juce::int64& lastRequestTime()
{
    static juce::int64 time = 0;
    return time;
}

RankedLock& latestVersionLock()
{
    static RankedLock lock { LockRank::versionLatest };
    return lock;
}

std::string& latestVersionText()
{
    static std::string text;
    return text;
}

RankedLock& launcherLock()
{
    static RankedLock lock { LockRank::versionLauncher };
    return lock;
}

// An empty launcher means the system browser is used. It is guarded by launcherLock.
CheckVersionOnlineThread::BrowserLauncher& browserLauncher()
{
    static CheckVersionOnlineThread::BrowserLauncher launcher;
    return launcher;
}

bool isAsciiAlnum (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// host[:port], the host as dot-separated letter-digit-hyphen labels (this covers IPv4 too).
bool isPlainHostAndPort (const std::string& authority)
{
    std::string host = authority;
    const auto colon = authority.find (':');

    if (colon != std::string::npos)
    {
        host = authority.substr (0, colon);
        const auto port = authority.substr (colon + 1);

        // Five digits at most, so std::stoi cannot overflow. A second colon lands in the port text
        // and fails the digit test.
        if (port.empty() || port.size() > 5)
            return false;

        for (auto c : port)
            if (c < '0' || c > '9')
                return false;

        // Port 0 and anything above 65535, such as 65536, are refused.
        const auto number = std::stoi (port);
        if (number < 1 || number > 65535)
            return false;
    }

    if (host.empty() || host.size() > 253)
        return false;

    size_t labelStart = 0;

    // Checks each dot-separated label in turn. "a.b:8080" passes, while "a..b", a trailing dot or
    // a label starting or ending with '-' fails on an empty or edged label.
    for (;;)
    {
        const auto dot = host.find ('.', labelStart);
        const auto label = host.substr (labelStart, dot == std::string::npos ? std::string::npos : dot - labelStart);

        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;

        for (auto c : label)
            if (! isAsciiAlnum (c) && c != '-')
                return false;

        if (dot == std::string::npos)
            return true;

        labelStart = dot + 1;
    }
}

// Reads exactly what a version reply needs and nothing more: no numeric conversion, no
// recursion beyond the reply's depth limit, no quoting or escapes beyond JSON's own.
class ReplyReader
{
public:
    explicit ReplyReader (const std::string& text) : p (text.data()), end (text.data() + text.size()) {}

    // Text after the top object's closing brace is not examined. Anything other than an object at
    // the top gives no reply.
    std::optional<CheckVersionOnlineThread::VersionReply> read()
    {
        CheckVersionOnlineThread::VersionReply reply;
        skipSpace();
        if (! take ('{') || ! readObject (1, &reply))
            return std::nullopt;
        return reply;
    }

private:
    static constexpr int maxDepth = CheckVersionOnlineThread::maxReplyDepth;

    // After the '{' of an object at the given depth; top collects the reply's members.
    bool readObject (int depth, CheckVersionOnlineThread::VersionReply* top)
    {
        skipSpace();
        if (take ('}'))
            return true;
        for (;;)
        {
            std::string name, text;
            bool isText = false;
            skipSpace();
            if (! take ('"') || ! readString (name))
                return false;
            skipSpace();
            if (! take (':'))
                return false;
            skipSpace();
            if (! readValue (depth, text, isText))
                return false;
            if (top != nullptr)
            {
                // Only strings and numbers count; a later member of the same name replaces.
                if (name == "latest_version")
                    top->latestVersion = isText ? text : std::string();
                else if (name == "open_url")
                    top->openUrl = isText ? text : std::string();
            }
            skipSpace();
            if (! take (','))
                return take ('}');
        }
    }

    bool readArray (int depth)
    {
        skipSpace();
        if (take (']'))
            return true;
        for (;;)
        {
            std::string ignored;
            bool isText = false;
            skipSpace();
            if (! readValue (depth, ignored, isText))
                return false;
            skipSpace();
            if (! take (','))
                return take (']');
        }
    }

    // A value inside a container of the given depth.
    bool readValue (int depth, std::string& text, bool& isText)
    {
        isText = false;
        if (p == end)
            return false;
        switch (*p)
        {
            // The check runs before entering the container. Counting the top object as depth 1, a
            // limit of N admits N nested containers, and the next one fails the whole read.
            case '{': ++p; return depth < maxDepth && readObject (depth + 1, nullptr);
            case '[': ++p; return depth < maxDepth && readArray (depth + 1);
            case '"': ++p; isText = true; return readString (text);
            case 't': return takeWord ("true");
            case 'f': return takeWord ("false");
            case 'n': return takeWord ("null");
            // Anything else is tried as a number. isText is set so numbers count like strings for
            // the reply fields.
            default: isText = true; return readNumber (text);
        }
    }

    // After the opening quote; the text is valid UTF-8 without control characters or zeros.
    bool readString (std::string& out)
    {
        while (p != end)
        {
            const auto c = (unsigned char) *p++;
            if (c == '"')
                return true;
            // Raw control characters, including zero bytes, end the read with failure; JSON needs
            // them escaped.
            if (c < 0x20)
                return false;
            if (c == '\\')
            {
                if (! readEscape (out))
                    return false;
            }
            else if (c < 0x80)
            {
                out += (char) c;
            }
            else if (! copyUtf8Sequence (c, out))
            {
                return false;
            }
        }
        return false;
    }

    bool readEscape (std::string& out)
    {
        if (p == end)
            return false;
        switch (*p++)
        {
            case '"': out += '"'; return true;
            case '\\': out += '\\'; return true;
            case '/': out += '/'; return true;
            case 'b': out += '\b'; return true;
            case 'f': out += '\f'; return true;
            case 'n': out += '\n'; return true;
            case 'r': out += '\r'; return true;
            case 't': out += '\t'; return true;
            case 'u': break;
            default: return false;
        }
        juce::uint32 code = 0;
        if (! readHex4 (code))
            return false;
        if (code >= 0xd800 && code <= 0xdbff)
        {
            juce::uint32 low = 0;
            if (! take ('\\') || ! take ('u') || ! readHex4 (low) || low < 0xdc00 || low > 0xdfff)
                return false;
            code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
        }
        else if ((code >= 0xdc00 && code <= 0xdfff) || code == 0)
        {
            return false;
        }
        appendUtf8 (code, out);
        return true;
    }

    bool readHex4 (juce::uint32& code)
    {
        for (int i = 0; i < 4; ++i)
        {
            if (p == end)
                return false;
            const auto digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) *p++);
            if (digit < 0)
                return false;
            code = (code << 4) | (juce::uint32) digit;
        }
        return true;
    }

    // The lead byte is taken; copies the sequence when it is well-formed (no overlong form,
    // no surrogate, nothing beyond U+10FFFF).
    bool copyUtf8Sequence (unsigned char lead, std::string& out)
    {
        int length = 0;
        juce::uint32 code = 0;
        // Lead bytes 0xc0 and 0xc1 are left out because they could only start overlong two-byte
        // forms. Leads above 0xf4 would exceed U+10FFFF.
        if (lead >= 0xc2 && lead <= 0xdf)
            length = 2, code = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            length = 3, code = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            length = 4, code = lead & 0x07u;
        else
            return false;
        // p already points past the lead byte, so length - 1 continuation bytes must remain.
        if (end - p < length - 1)
            return false;
        for (int i = 1; i < length; ++i)
        {
            const auto c = (unsigned char) p[i - 1];
            if ((c & 0xc0u) != 0x80u)
                return false;
            code = (code << 6) | (c & 0x3fu);
        }
        // Rejects overlong three- and four-byte forms, encoded surrogates and values above
        // U+10FFFF, after the continuation bytes have been checked.
        if ((length == 3 && code < 0x800) || (length == 4 && code < 0x10000)
            || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
            return false;
        out += (char) lead;
        out.append (p, (size_t) (length - 1));
        p += length - 1;
        return true;
    }

    static void appendUtf8 (juce::uint32 code, std::string& out)
    {
        if (code < 0x80)
        {
            out += (char) code;
        }
        else if (code < 0x800)
        {
            out += (char) (0xc0 | (code >> 6));
            out += (char) (0x80 | (code & 0x3f));
        }
        else if (code < 0x10000)
        {
            out += (char) (0xe0 | (code >> 12));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
        else
        {
            out += (char) (0xf0 | (code >> 18));
            out += (char) (0x80 | ((code >> 12) & 0x3f));
            out += (char) (0x80 | ((code >> 6) & 0x3f));
            out += (char) (0x80 | (code & 0x3f));
        }
    }

    // JSON's number grammar, kept as the text it is.
    bool readNumber (std::string& out)
    {
        const char* start = p;
        take ('-');
        // A leading zero stands alone. In "012", only "0" is read, and the caller then fails on
        // the '1' where it expects ',' or '}'.
        if (take ('0'))
        {
        }
        else if (p != end && *p >= '1' && *p <= '9')
        {
            skipDigits();
        }
        else
        {
            return false;
        }
        // A dot must be followed by at least one digit, and so must an exponent marker after its
        // optional sign.
        if (take ('.') && ! skipDigits())
            return false;
        if (p != end && (*p == 'e' || *p == 'E'))
        {
            ++p;
            if (! take ('+'))
                take ('-');
            if (! skipDigits())
                return false;
        }
        out.assign (start, p);
        return true;
    }

    // True when at least one digit was skipped.
    bool skipDigits()
    {
        const char* start = p;
        while (p != end && *p >= '0' && *p <= '9')
            ++p;
        return p != start;
    }

    bool takeWord (const char* word)
    {
        for (; *word != 0; ++word)
            if (! take (*word))
                return false;
        return true;
    }

    bool take (char c)
    {
        if (p == end || *p != c)
            return false;
        ++p;
        return true;
    }

    void skipSpace()
    {
        while (p != end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }

    const char* p;
    const char* const end;
};

void launchBrowser (const std::string& url)
{
    // The launcher is copied under the lock and called outside it. A slow launch then never holds
    // launcherLock, and a launcher may itself call setBrowserLauncher.
    CheckVersionOnlineThread::BrowserLauncher launcher;
    {
        const RankedLock::ScopedLockType sl (launcherLock());
        launcher = browserLauncher();
    }

    if (launcher)
        launcher (url);
    else
        CheckVersionOnlineThread::openInSystemBrowser (url);
}
} // namespace

//==============================================================================
BasicNetworkThread::BasicNetworkThread (const juce::String& name, MorvelAudioProcessor* ownerToUse)
    : juce::Thread (name), owner (ownerToUse)
{
}

BasicNetworkThread::~BasicNetworkThread()
{
    stopAndJoin();
}

// The stream is cancelled under streamLock, so a blocking connect or read can return. notify wakes
// a run waiting in waitForRequestSlot.
bool BasicNetworkThread::stopAndJoin (int timeoutMs)
{
    signalThreadShouldExit();
    {
        const RankedLock::ScopedLockType sl (streamLock);
        if (openStream != nullptr)
            openStream->cancel();
    }
    notify();

    // A thread cannot join itself. Called from its own run, the stop is only signalled and false
    // is returned.
    if (juce::Thread::getCurrentThreadId() == getThreadId())
        return false;
    return waitForThreadToExit (timeoutMs);
}

namespace
{
// Threads whose owners went while their runs were still busy; each stays until its run ends.
struct LetGoThreads
{
    // Clearing destroys any threads still held, and each destructor runs stopAndJoin.
    ~LetGoThreads()
    {
        // At unload: the runs are cancelled and end with their requests' time-outs at the latest.
        const RankedLock::ScopedLockType sl (lock);
        threads.clear();
    }

    // Prunes threads that have ended before keeping the new one, so the list grows only with runs
    // still busy.
    void keep (std::shared_ptr<BasicNetworkThread> thread)
    {
        std::vector<std::shared_ptr<BasicNetworkThread>> ended;
        {
            const RankedLock::ScopedLockType sl (lock);
            for (auto it = threads.begin(); it != threads.end();)
                if (! (*it)->isThreadRunning())
                {
                    ended.push_back (std::move (*it));
                    it = threads.erase (it);
                }
                else
                {
                    ++it;
                }
            // ended goes out of scope after the lock is released, so each destructor's stopAndJoin
            // runs without this lock held.
            threads.push_back (std::move (thread));
        }
        // ended are destroyed here, outside the lock; their threads have ended.
    }

    RankedLock lock { LockRank::versionLetGo };
    std::vector<std::shared_ptr<BasicNetworkThread>> threads;
};

LetGoThreads& letGoThreads()
{
    static LetGoThreads threads;
    return threads;
}
} // namespace

// True when the thread stopped within the time-out. Otherwise the owner is cleared under
// ownerLock, so getOwnerEvents returns null from then on, and the thread is kept alive until its
// run ends; then the result is false.
bool BasicNetworkThread::stopOrLetGo (std::shared_ptr<BasicNetworkThread> thread, int timeoutMs)
{
    if (thread == nullptr)
        return true;
    if (thread->stopAndJoin (timeoutMs))
        return true;
    {
        const RankedLock::ScopedLockType sl (thread->ownerLock);
        thread->owner = nullptr;
    }
    letGoThreads().keep (std::move (thread));
    return false;
}

std::shared_ptr<EventAggregator> BasicNetworkThread::getOwnerEvents()
{
    const RankedLock::ScopedLockType sl (ownerLock);
    // Returns a shared copy of the aggregator, so a caller can use it after the lock is released.
    return owner != nullptr ? owner->getEventAggregator() : nullptr;
}

bool BasicNetworkThread::registerStream (juce::WebInputStream* stream)
{
    const RankedLock::ScopedLockType sl (streamLock);

    // Checked under the lock, so a stop either sees this stream or this run sees the stop.
    if (threadShouldExit())
        return false;

    openStream = stream;
    return true;
}

void BasicNetworkThread::unregisterStream()
{
    const RankedLock::ScopedLockType sl (streamLock);
    openStream = nullptr;
}

void BasicNetworkThread::waitForRequestSlot()
{
    // Claims the slot by stamping the time before waiting, so the next thread measures its spacing
    // from this request.
    juce::int64 elapsed = 0;
    {
        const RankedLock::ScopedLockType sl (pacingLock());
        const auto now = juce::Time::currentTimeMillis();
        elapsed = now - lastRequestTime();
        lastRequestTime() = now;
    }

    // A clock that moved backwards counts as no time passed, so the wait stays bounded.
    if (elapsed < requestSpacingMs)
        wait ((int) (requestSpacingMs + 1 - std::max<juce::int64> (elapsed, 0)));
}

// Restamps the clock when a request ends, so the spacing also counts from the end of a slow
// request.
void BasicNetworkThread::markRequestDone()
{
    const RankedLock::ScopedLockType sl (pacingLock());
    lastRequestTime() = juce::Time::currentTimeMillis();
}

void BasicNetworkThread::setLastRequestTimeForTesting (juce::int64 wallClockMs)
{
    const RankedLock::ScopedLockType sl (pacingLock());
    lastRequestTime() = wallClockMs;
}

bool BasicNetworkThread::isHttpAddress (const juce::String& address)
{
    return (address.startsWithIgnoreCase ("http://") && address.length() > 7)
        || (address.startsWithIgnoreCase ("https://") && address.length() > 8);
}

BasicNetworkThread::Exchange BasicNetworkThread::exchange (const juce::URL& url)
{
    Exchange result;
    // The stream is declared before unregister, so unregister is destroyed first. openStream is
    // then cleared before the stream itself goes, and a later stop never cancels a destroyed
    // stream.
    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (requestTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    if (! registerStream (&stream))
        return result;

    struct Unregister
    {
        ~Unregister() { thread.unregisterStream(); }
        BasicNetworkThread& thread;
    } unregister { *this };

    // A failed connection, an error or a stop leaves opened false.
    if (! stream.connect (nullptr) || stream.isError() || threadShouldExit())
        return result;

    result.opened = true;

    // Only the head is kept; the rest is counted so an oversized reply is refused without
    // ever being held in memory.
    char chunk[4096];

    while (result.size < maxReplyBytes && ! threadShouldExit())
    {
        // Reads at most 4096 bytes and never past maxReplyBytes in total.
        const auto wanted = (int) std::min<juce::int64> ((juce::int64) sizeof (chunk), maxReplyBytes - result.size);
        const auto got = stream.read (chunk, wanted);

        if (got <= 0)
            break;

        // Copies only while the head has room and leaves its last byte unwritten. Later bytes are
        // only counted.
        const auto room = (juce::int64) replyBufferBytes - 1 - result.size;
        if (room > 0)
            std::memcpy (result.head + result.size, chunk, (size_t) std::min<juce::int64> (room, got));

        result.size += got;
    }

    // A reply that reached maxReplyBytes, broke off with an error or was interrupted by a stop is
    // not complete.
    result.complete = result.size < maxReplyBytes && ! stream.isError() && ! threadShouldExit();
    return result;
}

bool BasicNetworkThread::isInternetReachable (const juce::String& address)
{
    if (! isHttpAddress (address.trim()))
        return false;

    // Only whether the connection opened counts; the body is read but not inspected.
    return exchange (juce::URL (address.trim())).opened && ! threadShouldExit();
}

FormReply BasicNetworkThread::postForm (const std::map<std::string, std::string>& fields, const juce::String& url)
{
    if (! isHttpAddress (url))
        return {};

    // The fixed parameter comes first, then the fields in the std::map's key order.
    auto form = juce::URL (url).withParameter ("morvel", "morvel");

    for (const auto& [name, value] : fields)
        form = form.withParameter (juce::String::fromUTF8 (name.c_str()), juce::String::fromUTF8 (value.c_str()));

    const auto answer = exchange (form);

    if (! answer.complete || answer.size == 0)
        return {};

    // The text is built from head up to its first zero byte, so only the kept head is returned.
    return { true, std::string (answer.head) };
}

//==============================================================================
CheckVersionOnlineThread::CheckVersionOnlineThread (MorvelAudioProcessor& processor)
    : BasicNetworkThread ("CheckVersionOnlineThread", &processor)
{
}

CheckVersionOnlineThread::~CheckVersionOnlineThread()
{
    // Before this object goes, so run() never outlives the part of it that it uses.
    stopAndJoin();
}

void CheckVersionOnlineThread::run()
{
    // The pacing wait comes first; a stop during it ends the run before any setting is read.
    waitForRequestSlot();

    if (threadShouldExit())
        return;

    juce::String probeAddress, serviceAddress;
    {
        PropertyProxy settings ("Morvel");
        probeAddress = settings.getValue (probeAddressKey, defaultProbeAddress);
        serviceAddress = settings.getValue (serviceAddressKey, defaultServiceAddress);
    }

    if (! isInternetReachable (probeAddress))
        return;

    serviceAddress = serviceAddress.trim();
    while (serviceAddress.endsWithChar ('/'))
        serviceAddress = serviceAddress.dropLastCharacters (1);

    const std::map<std::string, std::string> fields {
        { "softwareVersion", runningVersionText },
        { "hostDataString", getHostDataString() }
    };

    // A service address that is not http(s) gives postForm an empty URL, which returns an empty
    // reply.
    const auto reply = postForm (fields, isHttpAddress (serviceAddress) ? serviceAddress + servicePath : juce::String());
    {
        const RankedLock::ScopedLockType sl (replyLock);
        // The reply is stored even when the request failed, so getLastReply always shows the
        // latest attempt.
        lastReply = reply;
    }

    markRequestDone();

    // A stop cancels the request; a reply that still arrived is not acted on. The aggregator
    // is copied, so the handling never reaches an owner that is going meanwhile.
    if (! reply.ok || threadShouldExit())
        return;
    if (auto events = getOwnerEvents())
        applyVersionReply (reply.text, events);
}

FormReply CheckVersionOnlineThread::getLastReply() const
{
    const RankedLock::ScopedLockType sl (replyLock);
    return lastReply;
}

std::string CheckVersionOnlineThread::getHostDataString()
{
    const juce::PluginHostType host;
    return std::string (host.getHostDescription()) + " "
         + juce::SystemStats::getJUCEVersion().toStdString() + " "
         + juce::SystemStats::getOperatingSystemName().toStdString() + " "
         + "64" + " bits";
}

std::optional<CheckVersionOnlineThread::VersionReply> CheckVersionOnlineThread::readVersionReply (const std::string& reply)
{
    return ReplyReader (reply).read();
}

void CheckVersionOnlineThread::handleVersionReply (std::string reply, MorvelAudioProcessor* processor)
{
    // With a null processor, a URL may still open and the latest version is still recorded, but no
    // event is posted.
    applyVersionReply (reply, processor != nullptr ? processor->getEventAggregator() : nullptr);
}

void CheckVersionOnlineThread::applyVersionReply (const std::string& text, const std::shared_ptr<EventAggregator>& events)
{
    const auto reply = readVersionReply (text);
    if (! reply.has_value())
        return;

    const auto& url = reply->openUrl;
    // The URL is acted on before the version is looked at, and even when latest_version is absent.
    if (! url.empty() && isSafeBrowserUrl (url))
        launchBrowser (url);

    const auto& latest = reply->latestVersion;
    if (latest.empty())
        return;

    {
        const RankedLock::ScopedLockType sl (latestVersionLock());
        // Recorded even when it equals the running version, so getLatestVersionText reports what
        // the service said.
        latestVersionText() = latest;
    }

    // The service may answer with the full version or its short form; both are this version.
    const std::string running (runningVersionText);
    // Drops the last two characters; a running text of "2.4.1" also matches "2.4". A text shorter
    // than two characters makes size() - 2 wrap around, and substr then returns the whole text.
    const auto runningShort = running.substr (0, running.size() - 2);

    if (latest != running && latest != runningShort && events != nullptr)
        events->postEvent (EventIds::newerVersionAvailable, 0);
}

void CheckVersionOnlineThread::setBrowserLauncher (BrowserLauncher launcher)
{
    const RankedLock::ScopedLockType sl (launcherLock());
    browserLauncher() = std::move (launcher);
}

bool CheckVersionOnlineThread::isSafeBrowserUrl (const std::string& url)
{
    if (url.empty() || url.size() > maxBrowserUrlLength)
        return false;

    size_t pos = 0;

    // Only http and https are accepted, in lower case as written.
    if (url.rfind ("https://", 0) == 0)
        pos = 8;
    else if (url.rfind ("http://", 0) == 0)
        pos = 7;
    else
        return false;

    // The authority runs to the first '/', '?' or '#', or to the end of the URL.
    const auto authorityEnd = std::min (url.find_first_of ("/?#", pos), url.size());

    if (! isPlainHostAndPort (url.substr (pos, authorityEnd - pos)))
        return false;

    for (auto i = authorityEnd; i < url.size(); ++i)
    {
        const auto c = url[i];

        // Past the authority, only letters, digits, a fixed set of URL punctuation and well-formed
        // percent escapes are allowed. Spaces, quotes and non-ASCII bytes are refused.
        if (isAsciiAlnum (c) || std::strchr ("-._~/?#&=+:@,;", c) != nullptr)
            continue;

        // A '%' needs two hex digits after it; "%2F" passes and skips both digits, while "%2" at
        // the end is refused.
        if (c == '%' && i + 2 < url.size() && isHexDigit (url[i + 1]) && isHexDigit (url[i + 2]))
        {
            i += 2;
            continue;
        }

        return false;
    }

    return true;
}

bool CheckVersionOnlineThread::launchSafeBrowser (const std::string& url)
{
    if (! isSafeBrowserUrl (url))
        return false;
    launchBrowser (url);
    return true;
}

bool CheckVersionOnlineThread::openInSystemBrowser (const std::string& url)
{
    if (! isSafeBrowserUrl (url))
        return false;

   #if JUCE_LINUX || JUCE_BSD
    // Everything the children use is prepared here: after fork only async-signal-safe calls.
    char program[] = "xdg-open";
    std::string argument (url);
    char* const argv[] = { program, argument.data(), nullptr };

    // The process forks twice. The middle child only forks the opener and exits, so this thread
    // waits only for the middle child.
    const auto child = fork();

    if (child < 0)
        return false;

    if (child == 0)
    {
        // The middle child exits at once, so the opener is re-parented and reaped by the
        // system and this thread never waits for a browser.
        const auto opener = fork();

        if (opener == 0)
        {
            // The opener starts its own session and closes every descriptor above standard error.
            // close_range is used where available, with a loop up to 65536 as the fallback.
            setsid();

           #ifdef SYS_close_range
            if (syscall (SYS_close_range, 3u, ~0u, 0u) != 0)
           #endif
            {
                for (int fd = 3; fd < 65536; ++fd)
                    close (fd);
            }

            execvp (program, argv);
            // Reached only if execvp fails.
            _exit (127);
        }

        // The middle child's exit code is 0 when the opener was forked, and 1 when that fork
        // failed.
        _exit (opener < 0 ? 1 : 0);
    }

    int status = 0;
    // Retries only on EINTR; any other error returns false.
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;

    // True means the opener process was started, not that a browser opened the page.
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
   #else
    // The other platforms' openers take the URL as data, not as a command line.
    return juce::URL (juce::String::fromUTF8 (url.c_str())).launchInDefaultBrowser();
   #endif
}

//==============================================================================
namespace morvel
{
// Empty until a reply with a latest_version member has been applied.
std::string getLatestVersionText()
{
    const RankedLock::ScopedLockType sl (latestVersionLock());
    return latestVersionText();
}
} // namespace morvel
