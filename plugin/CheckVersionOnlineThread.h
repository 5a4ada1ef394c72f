// Background check for a newer version. The editor starts a run (message thread); the run,
// its reply handling, the event it posts and the browser launch all happen on this thread.
// The processor's destructor cancels the open request and waits a bounded time for the thread.
#pragma once

#include "services/RankedLock.h"

#include <juce_core/juce_core.h>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class EventAggregator;
class MorvelAudioProcessor;

// Result of one form request: text is empty unless ok.
struct FormReply
{
    bool ok = false;
    std::string text;
};

// A thread whose HTTP requests can be cancelled from another thread, with process-wide pacing
// of the requests of all instances.
class BasicNetworkThread : public juce::Thread
{
public:
    static constexpr int requestTimeoutMs = 30000;
    static constexpr int maxRedirects = 5;
    // Replies of this size or more are refused; reading stops there.
    static constexpr int maxReplyBytes = 1024 * 1024;
    // A reply's text is what fits this buffer with its terminating zero.
    static constexpr int replyBufferBytes = 256;
    static constexpr int requestSpacingMs = 1000;

    // How long a processor being destroyed waits for its thread.
    static constexpr int ownerStopTimeoutMs = 2000;

    BasicNetworkThread (const juce::String& name, MorvelAudioProcessor* owner);
    ~BasicNetworkThread() override;

    // Asks the run to end, cancels its open request and waits for the thread, without limit
    // when timeoutMs is negative; true when it has ended. It is never killed. Safe to call
    // more than once; from the thread itself it only asks.
    bool stopAndJoin (int timeoutMs = -1);

    // For an owner that is going: stops the thread within timeoutMs. A run that is still busy
    // then (a request that ignores its cancellation, a slow browser launch) no longer reaches
    // the owner and is kept alive until it ends. True when the thread had ended in time.
    static bool stopOrLetGo (std::shared_ptr<BasicNetworkThread> thread, int timeoutMs);

    // Runs of every instance start their requests at least a second apart. Only from run().
    void waitForRequestSlot();
    static void markRequestDone();
    static void setLastRequestTimeForTesting (juce::int64 wallClockMs);

    // True when a connection to the address could be opened, whatever the HTTP status.
    bool isInternetReachable (const juce::String& address);
    // POSTs "morvel"="morvel" and then the fields in key order as a url-encoded form.
    FormReply postForm (const std::map<std::string, std::string>& fields, const juce::String& url);

    // Only http and https addresses are requested.
    static bool isHttpAddress (const juce::String& address);

protected:
    // The owner's aggregator while the owner keeps the thread; empty once it let the thread go.
    std::shared_ptr<EventAggregator> getOwnerEvents();

private:
    RankedLock ownerLock { LockRank::versionOwner };
    MorvelAudioProcessor* owner; // under ownerLock

    struct Exchange
    {
        bool opened = false;    // a connection was made and an answer began
        bool complete = false;  // the answer ended normally, below the size limit
        juce::int64 size = 0;
        char head[replyBufferBytes] {}; // the first bytes, always zero-terminated
    };

    // One POST with the URL's parameters as body, cancellable through stopAndJoin().
    Exchange exchange (const juce::URL& url);
    bool registerStream (juce::WebInputStream* stream);
    void unregisterStream();

    RankedLock streamLock { LockRank::versionStream };
    juce::WebInputStream* openStream = nullptr;
};

class CheckVersionOnlineThread : public BasicNetworkThread
{
public:
    // The plug-in's own version, as the build gives it to hosts.
    static constexpr const char* runningVersionText = JucePlugin_VersionString;
    static constexpr const char* servicePath = "/api/morvel";

    // Settings keys and defaults of the two addresses. The service address is scheme, host and
    // optional port; the service path is appended to it.
    static constexpr const char* serviceAddressKey = "versionServiceAddress";
    static constexpr const char* defaultServiceAddress = "https://service.morvel.example";
    static constexpr const char* probeAddressKey = "connectivityProbeAddress";
    static constexpr const char* defaultProbeAddress = "https://www.morvel.example/";

    explicit CheckVersionOnlineThread (MorvelAudioProcessor& processor);
    ~CheckVersionOnlineThread() override;

    void run() override;

    // The outcome of this thread's latest form request.
    FormReply getLastReply() const;

    static std::string getHostDataString();

    // The two members of a version reply, read as text ("1.4" as a string or as a number).
    struct VersionReply
    {
        std::string latestVersion;
        std::string openUrl;
    };
    // A reply is nested at most this deep (the reply object itself counts as one level).
    static constexpr int maxReplyDepth = 8;
    // Reads a reply strictly: a JSON object in valid UTF-8, nested at most maxReplyDepth deep,
    // double-quoted strings, numbers kept as their text (never converted); what follows the
    // object is ignored. Members of other types read as empty; of repeated members the last
    // counts. Nothing for anything else. Any thread; no side effects.
    static std::optional<VersionReply> readVersionReply (const std::string& reply);

    // Applies a reply: opens "open_url" when it is a plain web address, stores "latest_version"
    // and posts newerVersionAvailable when it is not the running version.
    static void handleVersionReply (std::string reply, MorvelAudioProcessor* processor);

    // The browser launcher; tests replace it. An empty function restores the system's.
    using BrowserLauncher = std::function<bool (const std::string& url)>;
    static void setBrowserLauncher (BrowserLauncher launcher);

    // Accepts only http(s)://host[:port] followed by an unreserved path, query and fragment:
    // nothing a shell, a terminal or a browser's other schemes could read as more than a URL.
    static bool isSafeBrowserUrl (const std::string& url);
    // Hands the URL to the desktop's opener as one argument, never through a shell.
    static bool openInSystemBrowser (const std::string& url);
    // Opens a safe URL through the launcher in force (a test's, or the system's); false,
    // opening nothing, for any other.
    static bool launchSafeBrowser (const std::string& url);

private:
    static void applyVersionReply (const std::string& reply, const std::shared_ptr<EventAggregator>& events);

    mutable RankedLock replyLock { LockRank::versionReply };
    FormReply lastReply;
};

namespace morvel
{
// The latest version a version service announced; shared by all instances, guarded.
std::string getLatestVersionText();
} // namespace morvel
