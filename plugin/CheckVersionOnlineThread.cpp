#include "plugin/CheckVersionOnlineThread.h"

#include "plugin/MorvelAudioProcessor.h"
#include "services/Events.h"
#include "services/PropertyProxy.h"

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
// JUCE's JSON parser recurses once per nesting level; a version reply is one flat object.
constexpr int maxJsonDepth = 8;
constexpr size_t maxBrowserUrlLength = 2048;

juce::CriticalSection& pacingLock()
{
    static juce::CriticalSection lock;
    return lock;
}

juce::int64& lastRequestTime()
{
    static juce::int64 time = 0;
    return time;
}

juce::CriticalSection& latestVersionLock()
{
    static juce::CriticalSection lock;
    return lock;
}

std::string& latestVersionText()
{
    static std::string text;
    return text;
}

juce::CriticalSection& launcherLock()
{
    static juce::CriticalSection lock;
    return lock;
}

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

        if (port.empty() || port.size() > 5)
            return false;

        for (auto c : port)
            if (c < '0' || c > '9')
                return false;

        const auto number = std::stoi (port);
        if (number < 1 || number > 65535)
            return false;
    }

    if (host.empty() || host.size() > 253)
        return false;

    size_t labelStart = 0;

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

bool hasShallowNesting (const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;

    for (auto c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '{' || c == '[')
        {
            if (++depth > maxJsonDepth)
                return false;
        }
        else if (c == '}' || c == ']')
        {
            --depth;
        }
    }

    return true;
}

juce::var parseReply (const std::string& reply)
{
    if (! hasShallowNesting (reply) || ! juce::CharPointer_UTF8::isValidString (reply.data(), (int) reply.size()))
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (reply.data(), (int) reply.size()));
}

// Strings and numbers read as text; anything else counts as absent.
std::string readTextMember (const juce::var& object, const char* name)
{
    const auto& value = object[juce::Identifier (name)];

    if (value.isString() || value.isInt() || value.isInt64() || value.isDouble())
        return value.toString().toStdString();

    return {};
}

void launchBrowser (const std::string& url)
{
    CheckVersionOnlineThread::BrowserLauncher launcher;
    {
        const juce::ScopedLock sl (launcherLock());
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

void BasicNetworkThread::stopAndJoin()
{
    signalThreadShouldExit();
    {
        const juce::ScopedLock sl (streamLock);
        if (openStream != nullptr)
            openStream->cancel();
    }
    notify();

    if (juce::Thread::getCurrentThreadId() != getThreadId())
        waitForThreadToExit (-1);
}

bool BasicNetworkThread::registerStream (juce::WebInputStream* stream)
{
    const juce::ScopedLock sl (streamLock);

    // Checked under the lock, so a stop either sees this stream or this run sees the stop.
    if (threadShouldExit())
        return false;

    openStream = stream;
    return true;
}

void BasicNetworkThread::unregisterStream()
{
    const juce::ScopedLock sl (streamLock);
    openStream = nullptr;
}

void BasicNetworkThread::waitForRequestSlot()
{
    juce::int64 elapsed = 0;
    {
        const juce::ScopedLock sl (pacingLock());
        const auto now = juce::Time::currentTimeMillis();
        elapsed = now - lastRequestTime();
        lastRequestTime() = now;
    }

    // A clock that moved backwards counts as no time passed, so the wait stays bounded.
    if (elapsed < requestSpacingMs)
        wait ((int) (requestSpacingMs + 1 - std::max<juce::int64> (elapsed, 0)));
}

void BasicNetworkThread::markRequestDone()
{
    const juce::ScopedLock sl (pacingLock());
    lastRequestTime() = juce::Time::currentTimeMillis();
}

void BasicNetworkThread::setLastRequestTimeForTesting (juce::int64 wallClockMs)
{
    const juce::ScopedLock sl (pacingLock());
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
    juce::WebInputStream stream (url, true);
    stream.withConnectionTimeout (requestTimeoutMs).withNumRedirectsToFollow (maxRedirects);

    if (! registerStream (&stream))
        return result;

    struct Unregister
    {
        ~Unregister() { thread.unregisterStream(); }
        BasicNetworkThread& thread;
    } unregister { *this };

    if (! stream.connect (nullptr) || stream.isError() || threadShouldExit())
        return result;

    result.opened = true;

    // Only the head is kept; the rest is counted so an oversized reply is refused without
    // ever being held in memory.
    char chunk[4096];

    while (result.size < maxReplyBytes && ! threadShouldExit())
    {
        const auto wanted = (int) std::min<juce::int64> ((juce::int64) sizeof (chunk), maxReplyBytes - result.size);
        const auto got = stream.read (chunk, wanted);

        if (got <= 0)
            break;

        const auto room = (juce::int64) replyBufferBytes - 1 - result.size;
        if (room > 0)
            std::memcpy (result.head + result.size, chunk, (size_t) std::min<juce::int64> (room, got));

        result.size += got;
    }

    result.complete = result.size < maxReplyBytes && ! stream.isError() && ! threadShouldExit();
    return result;
}

bool BasicNetworkThread::isInternetReachable (const juce::String& address)
{
    if (! isHttpAddress (address.trim()))
        return false;

    return exchange (juce::URL (address.trim())).opened && ! threadShouldExit();
}

FormReply BasicNetworkThread::postForm (const std::map<std::string, std::string>& fields, const juce::String& url)
{
    if (! isHttpAddress (url))
        return {};

    auto form = juce::URL (url).withParameter ("morvel", "morvel");

    for (const auto& [name, value] : fields)
        form = form.withParameter (juce::String::fromUTF8 (name.c_str()), juce::String::fromUTF8 (value.c_str()));

    const auto answer = exchange (form);

    if (! answer.complete || answer.size == 0)
        return {};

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

    const auto reply = postForm (fields, isHttpAddress (serviceAddress) ? serviceAddress + servicePath : juce::String());
    {
        const juce::ScopedLock sl (replyLock);
        lastReply = reply;
    }

    markRequestDone();

    // A stop cancels the request; a reply that still arrived is not acted on.
    if (owner != nullptr && reply.ok && ! threadShouldExit())
        handleVersionReply (reply.text, owner);
}

FormReply CheckVersionOnlineThread::getLastReply() const
{
    const juce::ScopedLock sl (replyLock);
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

void CheckVersionOnlineThread::handleVersionReply (std::string reply, MorvelAudioProcessor* processor)
{
    const auto parsed = parseReply (reply);

    const auto url = readTextMember (parsed, "open_url");
    if (! url.empty() && isSafeBrowserUrl (url))
        launchBrowser (url);

    const auto latest = readTextMember (parsed, "latest_version");
    if (latest.empty())
        return;

    {
        const juce::ScopedLock sl (latestVersionLock());
        latestVersionText() = latest;
    }

    // The service may answer with the full version or its short form; both are this version.
    const std::string running (runningVersionText);
    const auto runningShort = running.substr (0, running.size() - 2);

    if (latest != running && latest != runningShort && processor != nullptr)
        processor->getEventAggregator()->postEvent (EventIds::newerVersionAvailable, 0);
}

void CheckVersionOnlineThread::setBrowserLauncher (BrowserLauncher launcher)
{
    const juce::ScopedLock sl (launcherLock());
    browserLauncher() = std::move (launcher);
}

bool CheckVersionOnlineThread::isSafeBrowserUrl (const std::string& url)
{
    if (url.empty() || url.size() > maxBrowserUrlLength)
        return false;

    size_t pos = 0;

    if (url.rfind ("https://", 0) == 0)
        pos = 8;
    else if (url.rfind ("http://", 0) == 0)
        pos = 7;
    else
        return false;

    const auto authorityEnd = std::min (url.find_first_of ("/?#", pos), url.size());

    if (! isPlainHostAndPort (url.substr (pos, authorityEnd - pos)))
        return false;

    for (auto i = authorityEnd; i < url.size(); ++i)
    {
        const auto c = url[i];

        if (isAsciiAlnum (c) || std::strchr ("-._~/?#&=+:@,;", c) != nullptr)
            continue;

        if (c == '%' && i + 2 < url.size() && isHexDigit (url[i + 1]) && isHexDigit (url[i + 2]))
        {
            i += 2;
            continue;
        }

        return false;
    }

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
            setsid();

           #ifdef SYS_close_range
            if (syscall (SYS_close_range, 3u, ~0u, 0u) != 0)
           #endif
            {
                for (int fd = 3; fd < 65536; ++fd)
                    close (fd);
            }

            execvp (program, argv);
            _exit (127);
        }

        _exit (opener < 0 ? 1 : 0);
    }

    int status = 0;
    while (waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return false;

    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
   #else
    // The other platforms' openers take the URL as data, not as a command line.
    return juce::URL (juce::String::fromUTF8 (url.c_str())).launchInDefaultBrowser();
   #endif
}

//==============================================================================
namespace morvel
{
std::string getLatestVersionText()
{
    const juce::ScopedLock sl (latestVersionLock());
    return latestVersionText();
}
} // namespace morvel
