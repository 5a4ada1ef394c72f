/*
 * Tests the online version check against a local HTTP server. A run posts an empty probe and, only
 * if that succeeds, a url-encoded form to the service address. The reply is then read by a strict
 * reader of its own, stored as the process-wide latest-version text, and may raise
 * newerVersionAvailable or hand an open_url to a replaceable browser launcher. The fixture writes
 * the server's addresses into settings, resets the shared request spacing and the shared text
 * before each test, counts events and records launched URLs. Further tests cover destruction
 * mid-run, spacing across instances, the URL filter and the system launcher.
 */
#include "LocalHttpServer.h"
#include "plugin/CheckVersionOnlineThread.h"
#include "plugin/MorvelAudioProcessor.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>

using morvel::test::HttpReply;
using morvel::test::HttpRequest;
using morvel::test::LocalHttpServer;

namespace
{
// Subscribes itself to one event id in its constructor and counts every call. The count is atomic
// because the version-check thread may raise the event while the test thread reads it.
struct EventCounter : EventListener
{
    EventCounter (std::shared_ptr<EventAggregator> agg, int id) : EventListener (agg) { aggregator->subscribe (id, this); }
    ~EventCounter() override { stopListening(); }
    void onEvent (int, int) override { ++count; }
    std::atomic<int> count { 0 };
};

// For its lifetime, replaces the process-wide browser launcher with one that records each URL and
// reports success. The mutex is needed because the launcher runs on the version-check thread.
struct LaunchRecorder
{
    LaunchRecorder()
    {
        CheckVersionOnlineThread::setBrowserLauncher ([this] (const std::string& url)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            urls.push_back (url);
            return true;
        });
    }
    // Clears the process-wide launcher, so that no later call reaches a lambda that captures this
    // destroyed object.
    ~LaunchRecorder() { CheckVersionOnlineThread::setBrowserLauncher ({}); }

    // Returns a copy taken under the lock, so the caller can inspect the list without racing
    // further launches.
    std::vector<std::string> launched()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return urls;
    }

    std::mutex mutex;
    std::vector<std::string> urls;
};

// Percent-encodes every byte except letters, digits and -._~ as two uppercase hex digits. For
// example, a space becomes "%20" and '/' becomes "%2F". The cast to unsigned char keeps isalnum
// defined for bytes above 127 and keeps %02X at two digits, without sign extension.
std::string formEncode (const std::string& text)
{
    std::string out;
    for (char ch : text)
    {
        const auto c = (unsigned char) ch;
        if (std::isalnum (c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += (char) c;
        else
            out += juce::String::formatted ("%%%02X", c).toStdString();
    }
    return out;
}

// Tests assert on this result, so a run that never ends fails the test instead of blocking it.
bool finishes (juce::Thread& thread, int timeoutMs)
{
    return thread.waitForThreadToExit (timeoutMs);
}

// Marks the shared text with a known value, without an event.
void markLatestVersion (const std::string& text)
{
    // The text is spliced in unescaped, so callers pass plain words such as "before".
    CheckVersionOnlineThread::handleVersionReply ("{\"latest_version\":\"" + text + "\"}", nullptr);
}

// One server for both addresses: the probe at /probe, the service at /api/morvel.
HttpReply answerProbeThen (const HttpRequest& request, HttpReply serviceReply)
{
    // Any path other than /probe gets the service reply, which is why the service address can be
    // the server's root.
    if (request.path == "/probe")
        return HttpReply::text ("<html>ok</html>");
    return serviceReply;
}
} // namespace

class VersionCheck : public ::testing::Test
{
protected:
    // A zero last-request time lets the first run start without waiting for spacing left over from
    // an earlier test. Storing "before" lets each test see whether a reply changed the shared
    // text.
    void SetUp() override
    {
        BasicNetworkThread::setLastRequestTimeForTesting (0);
        markLatestVersion ("before");
    }

    // Writes both addresses into the settings under the keys the version-check thread reads them
    // from.
    void pointAt (const std::string& probe, const std::string& service)
    {
        settings.setValue (CheckVersionOnlineThread::probeAddressKey, probe);
        settings.setValue (CheckVersionOnlineThread::serviceAddressKey, service);
    }

    // Only the server root is given for the service; the form still arrives at /api/morvel, as the
    // first test checks.
    void pointAt (const LocalHttpServer& server) { pointAt (server.address() + "/probe", server.address()); }

    // Declaration order matters. The processor is built before newerVersion subscribes to its
    // aggregator. In reverse order, browser restores the launcher and the counter stops listening
    // before the processor is destroyed.
    MorvelAudioProcessor processor;
    PropertyProxy settings { "Morvel" };
    EventCounter newerVersion { processor.getEventAggregator(), EventIds::newerVersionAvailable };
    LaunchRecorder browser;
};

TEST_F (VersionCheck, ProbeThenFormWithFieldsInOrderUrlEncoded)
{
    LocalHttpServer server ([] (const HttpRequest& r) { return answerProbeThen (r, HttpReply::text ("{\"latest_version\":\"1.3\"}")); });
    pointAt (server);

    // Run directly on the test thread's stack rather than through the processor, so the test can
    // join it and read getLastReply.
    CheckVersionOnlineThread thread (processor);
    thread.startThread();
    ASSERT_TRUE (finishes (thread, 5000));

    const auto requests = server.requests();
    // Exactly two requests: the probe, then the form.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (requests[0].path, "/probe");
    EXPECT_EQ (requests[0].body, "");

    // The host data string must hold the JUCE version and end with " 64 bits"; it goes into the
    // form encoded by formEncode.
    const auto hostData = CheckVersionOnlineThread::getHostDataString();
    EXPECT_TRUE (juce::String (hostData).contains (juce::SystemStats::getJUCEVersion()));
    EXPECT_TRUE (juce::String (hostData).endsWith (" 64 bits"));

    const auto& form = requests[1];
    EXPECT_EQ (form.method, "POST");
    EXPECT_EQ (form.path, "/api/morvel");
    EXPECT_TRUE (form.hasHeader ("Content-Type: application/x-www-form-urlencoded"));
    // Fields in fixed order: morvel, hostDataString, softwareVersion. Only hostDataString needs
    // encoding here.
    EXPECT_EQ (form.body, "morvel=morvel&hostDataString=" + formEncode (hostData) + "&softwareVersion=1.3.0");

    EXPECT_TRUE (thread.getLastReply().ok);
    EXPECT_EQ (thread.getLastReply().text, "{\"latest_version\":\"1.3\"}");
    // A reply of 1.3 is stored as is but raises no event against the 1.3.0 being sent, so the
    // comparison reads the two as equal.
    EXPECT_EQ (morvel::getLatestVersionText(), "1.3");
    EXPECT_EQ (newerVersion.count, 0);
}

TEST_F (VersionCheck, ReplyHandling)
{
    struct Case
    {
        const char* reply;
        const char* storedAfter; // "before" when nothing may change
        int events;
        const char* opened;
    };
    // Traced from the rows: with the version at 1.3.0, an event fires when the reply differs,
    // older as well as newer. So 1.2 and 1.3.1 each raise one event, while 1.3 and 1.3.0 raise
    // none. A bare number is kept as its text. An open_url alone launches and leaves the text
    // alone. Every unreadable reply changes nothing.
    const Case cases[] {
        { R"({"latest_version":"1.3"})", "1.3", 0, "" },
        { R"({"latest_version":"1.3.0"})", "1.3.0", 0, "" },
        { R"({"latest_version":"1.4"})", "1.4", 1, "" },
        { R"({"latest_version":"1.2"})", "1.2", 1, "" },
        { R"({"latest_version":"1.3.1"})", "1.3.1", 1, "" },
        { R"({"latest_version":1.4})", "1.4", 1, "" },
        { R"({"open_url":"https://www.morvel.example/news?id=3"})", "before", 0, "https://www.morvel.example/news?id=3" },
        { R"({})", "before", 0, "" },
        { "", "before", 0, "" },
        { "not json at all", "before", 0, "" },
        { R"({"latest_version":["2.0"]})", "before", 0, "" },
        { "{\"latest_version\":\"\xff\xfe\"}", "before", 0, "" },
        // Nesting deeper than a version reply ever needs is not handed to the recursive parser.
        { R"({"latest_version":"2.0","x":[[[[[[[[[[1]]]]]]]]]]})", "before", 0, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply);
        // Resets per case, so each row's expectations start from the same state. Clearing urls
        // without the lock is fine here because no other thread runs.
        markLatestVersion ("before");
        newerVersion.count = 0;
        browser.urls.clear();

        CheckVersionOnlineThread::handleVersionReply (c.reply, &processor);

        EXPECT_EQ (morvel::getLatestVersionText(), c.storedAfter);
        EXPECT_EQ (newerVersion.count, c.events);
        const auto launched = browser.launched();
        // An empty "opened" means no launch may happen at all.
        if (*c.opened == 0)
            EXPECT_TRUE (launched.empty());
        else
            EXPECT_EQ (launched, std::vector<std::string> { c.opened });
    }
}

TEST_F (VersionCheck, RepliesOverTheNetwork)
{
    struct Case
    {
        const char* name;
        HttpReply reply;
        bool ok;
        size_t textLength;
        const char* storedAfter;
        int events;
    };
    // Well over the 255 bytes kept of a reply, so the cut leaves an unterminated string.
    const std::string longReply = R"({"latest_version":"1.5","padding":")" + std::string (300, 'x') + "\"}";
    // textLength is the length kept: 24 for the "newer" reply, which is its full size. "empty"
    // counts as not ok. "not json" is ok yet stores nothing.
    const Case cases[] {
        { "newer", HttpReply::text (R"({"latest_version":"1.4"})"), true, 24, "1.4", 1 },
        { "same", HttpReply::text (R"({"latest_version":"1.3.0"})"), true, 26, "1.3.0", 0 },
        { "empty", HttpReply::text (""), false, 0, "before", 0 },
        { "not json", HttpReply::text ("<html>busy</html>"), true, 17, "before", 0 },
        // Only the head that fits the reply buffer is kept; cut short it is no longer JSON.
        { "long", HttpReply::text (longReply), true, 255, "before", 0 },
        { "endless", HttpReply::endless(), false, 0, "before", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case makes fresh requests; without this reset, every run after the first would wait
        // out the spacing.
        BasicNetworkThread::setLastRequestTimeForTesting (0);
        markLatestVersion ("before");
        newerVersion.count = 0;

        // Captures c by reference; the server is destroyed within the same iteration, so the
        // reference stays valid.
        LocalHttpServer server ([&] (const HttpRequest& r) { return answerProbeThen (r, c.reply); });
        pointAt (server);

        CheckVersionOnlineThread thread (processor);
        thread.startThread();
        ASSERT_TRUE (finishes (thread, 10000));

        EXPECT_EQ (thread.getLastReply().ok, c.ok);
        EXPECT_EQ (thread.getLastReply().text.size(), c.textLength);
        EXPECT_EQ (morvel::getLatestVersionText(), c.storedAfter);
        EXPECT_EQ (newerVersion.count, c.events);

        if (c.reply.kind == HttpReply::Kind::endless)
        {
            // Reading stopped at the size limit and the connection was dropped.
            for (int i = 0; i < 1000 && server.clientsGone() == 0; ++i)
                juce::Thread::sleep (10);
            // Polls up to 1000 × 10 ms for the disconnect. Fewer than 64 MiB sent shows that the
            // reader stopped early rather than draining the stream.
            EXPECT_EQ (server.clientsGone(), 1);
            EXPECT_LT (server.endlessBytesSent(), (juce::int64) 64 * 1024 * 1024);
        }
    }
}

TEST_F (VersionCheck, FailedProbeSendsNothing)
{
    LocalHttpServer service ([] (const HttpRequest&) { return HttpReply::text (R"({"latest_version":"9.9"})"); });

    // A closed local port, an empty address and a non-http scheme: each must fail before anything
    // is posted.
    const std::string probes[] {
        "http://127.0.0.1:" + std::to_string (LocalHttpServer::closedPort()) + "/",
        "",
        "ftp://127.0.0.1/",
    };

    for (const auto& probe : probes)
    {
        SCOPED_TRACE (probe);
        BasicNetworkThread::setLastRequestTimeForTesting (0);
        pointAt (probe, service.address());

        CheckVersionOnlineThread thread (processor);
        thread.startThread();
        ASSERT_TRUE (finishes (thread, 5000));

        EXPECT_FALSE (thread.getLastReply().ok);
    }

    // Checked after all three probes, so none of them let a form through.
    EXPECT_TRUE (service.requests().empty());
    EXPECT_EQ (morvel::getLatestVersionText(), "before");
    EXPECT_EQ (newerVersion.count, 0);
}

TEST_F (VersionCheck, DestructionCancelsAndJoinsPromptly)
{
    // The processor is deleted while its run waits for a request slot, for the probe's answer
    // or for the service's answer.
    enum Stage { pacing, probe, form };

    for (auto stage : { pacing, probe, form })
    {
        SCOPED_TRACE (stage);

        // In the probe stage the probe itself stalls. In the other stages the probe answers and
        // the form stalls. In pacing no request is sent before the destruction.
        LocalHttpServer server ([stage] (const HttpRequest& r)
        {
            if (r.path == "/probe" && stage != probe)
                return HttpReply::text ("ok");
            return HttpReply::stall();
        });
        pointAt (server);

        auto owner = std::make_unique<MorvelAudioProcessor>();
        EventCounter ownerEvents { owner->getEventAggregator(), EventIds::newerVersionAvailable };
        // Set just before the start: a slow construction (sanitizers, a loaded machine) must
        // not use up the one-second spacing.
        BasicNetworkThread::setLastRequestTimeForTesting (stage == pacing ? juce::Time::currentTimeMillis() : 0);
        owner->getVersionCheckThread()->startThread();

        if (stage == pacing)
            juce::Thread::sleep (100);
        else
            ASSERT_TRUE (server.waitForRequests (stage == probe ? 1 : 2, 5000));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        owner.reset();
        const auto took = juce::Time::getMillisecondCounterHiRes() - start;

        // A stalled request would otherwise hold the destructor for its 30 s time-out.
        EXPECT_LT (took, 10000.0);
        // No reply ever arrived, so no event may fire.
        EXPECT_EQ (ownerEvents.count, 0);
        // Counts per stage: pacing 0, probe 1, form 2. Destruction must not let a held-back
        // request go out.
        EXPECT_EQ (server.requests().size(), stage == pacing ? 0u : stage == probe ? 1u : 2u);
    }
}

TEST_F (VersionCheck, DestructionLetsGoOfARunThatCancellingCannotReach)
{
    // The run is stuck in the browser launch, where no cancellation reaches it.
    LocalHttpServer server ([] (const HttpRequest& r)
    {
        return answerProbeThen (r, HttpReply::text (R"({"open_url":"https://www.morvel.example/","latest_version":"9.9"})"));
    });
    pointAt (server);
    std::atomic<bool> launching { false }, release { false }, launched { false };
    // Blocks in the launcher until released. The test's own launcher replaces the fixture's
    // recorder here.
    CheckVersionOnlineThread::setBrowserLauncher ([&] (const std::string&)
    {
        launching = true;
        // Released by the test; the deadline only ends a destruction that waits for ever.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! release && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (1);
        launched = true;
        return true;
    });

    auto owner = std::make_unique<MorvelAudioProcessor>();
    // A weak reference lets the test see whether anything besides itself keeps the thread alive
    // after the processor goes.
    const std::weak_ptr<CheckVersionOnlineThread> weakThread = owner->getVersionCheckThread();
    owner->getVersionCheckThread()->startThread();
    // Waits up to ten seconds for the run to enter the launcher.
    for (int i = 0; i < 1000 && ! launching; ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (launching.load());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    owner.reset();
    // The destructor returns well before the launcher's 60-second deadline.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 30000.0) << "hang guard: the wait is bounded";

    // Neither killed nor freed: the run goes on and ends by itself, away from its processor.
    const auto thread = weakThread.lock();
    // The lock succeeds, so the thread object outlived the processor that handed it out.
    ASSERT_NE (thread, nullptr);
    EXPECT_TRUE (thread->isThreadRunning());
    release = true;
    EXPECT_TRUE (finishes (*thread, 10000));
    EXPECT_TRUE (launched.load());
    // Clears the launcher before the atomics it captures go out of scope.
    CheckVersionOnlineThread::setBrowserLauncher ({});
}

TEST_F (VersionCheck, RequestsOfAllInstancesAreSpacedApart)
{
    LocalHttpServer server ([] (const HttpRequest& r) { return answerProbeThen (r, HttpReply::text ("{}")); });
    pointAt (server);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Both runs share the process-wide last-request time, which is what spaces them.
    CheckVersionOnlineThread first (processor), second (processor);
    first.startThread();
    second.startThread();
    ASSERT_TRUE (finishes (first, 5000));
    ASSERT_TRUE (finishes (second, 5000));

    std::vector<double> probes;
    for (const auto& r : server.requests())
        if (r.path == "/probe")
            probes.push_back ((double) r.arrivalMs);
    // Sorted by arrival, because either thread may reach the server first.
    ASSERT_EQ (probes.size(), 2u);
    std::sort (probes.begin(), probes.end());

    // The first run of the process does not wait; the second waits out the spacing. The
    // arrivals also differ by each run's own time to connect, which a loaded machine
    // stretches, so the spacing is checked with a margin (unspaced runs arrive together).
    EXPECT_LT (probes[0] - start, 800.0);
    EXPECT_GE (probes[1] - probes[0], 500.0);

    // A wall clock that moved backwards does not stall the next run for as long as it moved.
    BasicNetworkThread::setLastRequestTimeForTesting (juce::Time::currentTimeMillis() + 3600 * 1000);
    CheckVersionOnlineThread later (processor);
    later.startThread();
    EXPECT_TRUE (finishes (later, 10000));
}

//==============================================================================
// The reply is read by a strict reader of its own: what it refuses never reaches a parser
// that converts numbers or recurses without bound.
TEST (VersionReply, StrictReaderTakesOnlyWhatAReplyNeeds)
{
    struct Case
    {
        std::string reply;
        bool read;
        std::string latest;
        std::string url;
    };
    // 300 digits, far beyond any number type, kept verbatim as text.
    const std::string digits (300, '9');
    // Built with an explicit length so the embedded zero byte stays in the std::string; the minus
    // one drops only the terminating zero.
    static const char zeroInString[] = "{\"latest_version\":\"1\0\"}";
    const std::string withZero (zeroInString, sizeof (zeroInString) - 1);
    // Puts `arrays` nested empty arrays under "x". For example, nested(2) gives
    // {"latest_version":"2.0","x":[[]]}.
    const auto nested = [] (int arrays)
    {
        return R"({"latest_version":"2.0","x":)" + std::string ((size_t) arrays, '[') + std::string ((size_t) arrays, ']') + "}";
    };
    // Rows give whether the reply reads at all, then both fields. A field that is absent, nested
    // deeper or not a string or number reads as empty. Text after the closing brace is ignored.
    const Case cases[] {
        { R"({"latest_version":"1.4","open_url":"https://x.example/"})", true, "1.4", "https://x.example/" },
        { " {}\r\n", true, "", "" },
        { R"({"open_url":"https://x.example/"} and whatever follows)", true, "", "https://x.example/" },
        // Numbers stay the text they are, however long.
        { R"({"latest_version":1.4})", true, "1.4", "" },
        { R"({"latest_version":-0.5e+3})", true, "-0.5e+3", "" },
        { R"({"latest_version":)" + digits + "}", true, digits, "" },
        { R"({"latest_version":"1.5","x":-)" + digits + R"(,"y":1e)" + digits + "}", true, "1.5", "" },
        { R"({"latest_version":01})", false, "", "" },
        { R"({"latest_version":1.})", false, "", "" },
        { R"({"latest_version":.5})", false, "", "" },
        { R"({"latest_version":- 1})", false, "", "" },
        { R"({"latest_version":12abc})", false, "", "" },
        // Single quotes are no JSON, not even where they hide a quote from a nesting count.
        { R"({'latest_version':'2.0'})", false, "", "" },
        { R"({"latest_version":'2.0'})", false, "", "" },
        { R"({"a":'"',"b":)" + std::string (300, '[') + std::string (300, ']') + "}", false, "", "" },
        // Nesting: the reply object and seven levels below it, no more.
        { nested (7), true, "2.0", "" },
        { nested (8), false, "", "" },
        { nested (5000), false, "", "" },
        { R"({"a":{"b":{"latest_version":"2.0"}}})", true, "", "" },
        // Other types read as absent; a repeated member replaces the earlier one.
        { R"({"latest_version":true,"open_url":["https://x.example/"]})", true, "", "" },
        { R"({"latest_version":"1.4","latest_version":null})", true, "", "" },
        // Strings: JSON's escapes, valid UTF-8, no control characters or zeros.
        { R"({"latest_version":"caf\u00e9 \ud83c\udfb5 \"1\/2\""})", true, "caf\xc3\xa9 \xf0\x9f\x8e\xb5 \"1/2\"", "" },
        { "{\"latest_version\":\"caf\xc3\xa9\"}", true, "caf\xc3\xa9", "" },
        { R"({"latest_version":"\ud800"})", false, "", "" },
        { R"({"latest_version":"\udc00\ud800"})", false, "", "" },
        { R"({"latest_version":"1\u0000"})", false, "", "" },
        { R"({"latest_version":"\q"})", false, "", "" },
        { R"({"latest_version":"\u12g4"})", false, "", "" },
        { "{\"latest_version\":\"a\tb\"}", false, "", "" },
        { withZero, false, "", "" },
        { "{\"latest_version\":\"\xff\xfe\"}", false, "", "" },
        { "{\"latest_version\":\"\xc0\xaf\"}", false, "", "" },
        { "{\"latest_version\":\"\xed\xa0\x80\"}", false, "", "" },
        { "{\"latest_version\":\"\xf4\x90\x80\x80\"}", false, "", "" },
        { "{\"latest_version\":\"\xe2\x82\"}", false, "", "" },
        // Not an object, or cut short.
        { "", false, "", "" },
        { "[]", false, "", "" },
        { R"("1.4")", false, "", "" },
        { R"({"latest_version":"1.4")", false, "", "" },
        { R"({"latest_version":"1.4)", false, "", "" },
        { R"({"latest_version":"1.4",})", false, "", "" },
        { R"({"latest_version" "1.4"})", false, "", "" },
        { R"({latest_version:"1.4"})", false, "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reply.substr (0, 80));
        // Returns no value for a refused reply, so the fields are checked only when one is read.
        const auto reply = CheckVersionOnlineThread::readVersionReply (c.reply);
        ASSERT_EQ (reply.has_value(), c.read);
        if (reply.has_value())
        {
            EXPECT_EQ (reply->latestVersion, c.latest);
            EXPECT_EQ (reply->openUrl, c.url);
        }
    }
}

TEST (VersionCheckBrowser, OnlyPlainWebAddressesAreOpened)
{
    // Per these lists: a lowercase http or https scheme, a host name or IPv4 address, an optional
    // port, and a path, query and fragment of plain characters or valid percent escapes.
    const char* accepted[] {
        "https://www.morvel.example/",
        "http://morvel.example",
        "https://www.morvel.example:8443/news/1.4?from=1.3&lang=en#top",
        "https://127.0.0.1/a%20b",
    };
    const char* refused[] {
        "",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "ftp://morvel.example/",
        "HTTPS://morvel.example/",
        " https://morvel.example/",
        "https://",
        "https://user@morvel.example/",
        "https://morvel.example:99999/",
        "https://-morvel.example/",
        "https://morvel..example/",
        "https://morvel.example/$(touch /tmp/morvel-pwned)",
        "https://morvel.example/`id`",
        "https://morvel.example/\";rm -rf ~;\"",
        "https://morvel.example/a'b",
        "https://morvel.example/a b",
        "https://morvel.example/a\nb",
        "https://morvel.example/a|b",
        "https://morvel.example/%zz",
        "https://morvel.example/\xc3\xa9",
        "https://[::1]/",
    };

    for (auto* url : accepted)
        EXPECT_TRUE (CheckVersionOnlineThread::isSafeBrowserUrl (url)) << url;
    for (auto* url : refused)
        EXPECT_FALSE (CheckVersionOnlineThread::isSafeBrowserUrl (url)) << url;

    // Every character here is one the accepted addresses use, so only the length can refuse it.
    EXPECT_FALSE (CheckVersionOnlineThread::isSafeBrowserUrl ("https://morvel.example/" + std::string (3000, 'a')));

    // A hostile reply never reaches the launcher at all.
    LaunchRecorder browser;
    for (auto* url : refused)
        CheckVersionOnlineThread::handleVersionReply ("{\"open_url\":" + juce::JSON::toString (juce::String::fromUTF8 (url)).toStdString() + "}", nullptr);
    EXPECT_TRUE (browser.launched().empty());
}

TEST (VersionCheckBrowser, SystemLauncherPassesTheUrlAsOneArgumentWithoutAShell)
{
    // A stand-in for the desktop's opener records the arguments it gets.
    const auto folder = juce::File::createTempFile ("opener");
    // createTempFile yields an unused path; turning it into a folder gives a private place for the
    // opener and its output.
    ASSERT_TRUE (folder.createDirectory());
    const auto record = folder.getChildFile ("args.txt");
    const auto marker = folder.getChildFile ("pwned");
    const auto opener = folder.getChildFile ("xdg-open");
    // Shell builtins only: the stand-in runs with nothing else on its PATH.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" end > \"" + record.getFullPathName() + "\"\n", false, false, "\n");
    ASSERT_TRUE (opener.setExecutePermission (true));

    const std::string oldPath = std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "";
    // Only this folder is on PATH, so looking up xdg-open finds the script.
    setenv ("PATH", folder.getFullPathName().toRawUTF8(), 1);

    // Through "sh -c" the '&' and ';' would split this into several commands.
    const std::string url = "https://www.morvel.example/a?x=1&touch=" + formEncode (marker.getFullPathName().toStdString()) + ";b=2";
    EXPECT_TRUE (CheckVersionOnlineThread::openInSystemBrowser (url));
    // The stand-in is a process of its own: a loaded machine may start it late.
    const auto end = juce::Time::getMillisecondCounter() + 30000;
    // Polls up to 30 s until the record ends with "end", so a partly written file is not compared.
    while (! record.loadFileAsString().endsWith ("end\n") && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (10);
    // One argument, exactly the URL.
    EXPECT_EQ (record.loadFileAsString().toStdString(), "1\n" + url + "\nend\n");

    record.deleteFile();
    // Rejected before any process starts, so the call returns false.
    EXPECT_FALSE (CheckVersionOnlineThread::openInSystemBrowser ("https://x.example/$(touch " + marker.getFullPathName().toStdString() + ")"));
    // Gives any process that was started time to write before the file checks.
    juce::Thread::sleep (100);
    EXPECT_FALSE (record.existsAsFile());
    EXPECT_FALSE (marker.existsAsFile());

    // Restores PATH before the folder is deleted, so later tests search the usual directories.
    setenv ("PATH", oldPath.c_str(), 1);
    folder.deleteRecursively();
}
