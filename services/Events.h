// Numbered synchronous events between the processor, the engine and the editor, and the
// process-wide status message. A post runs the handlers at once on the posting thread
// under one process-wide lock; any thread may post, subscribe or unsubscribe. An audio
// callback's thread never waits for that lock: when it is busy, the post is queued and
// delivered, in order, by the next post or delivery that finds the lock free.
#pragma once

#include "services/RankedLock.h"
#include "services/SharedObjects.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class EventAggregator;

namespace realtime
{
// Marks the calling thread as an audio callback for the scope's life: nothing done on it
// waits for a lock that other threads hold while they run handlers or other long work.
class Scope
{
public:
    Scope();
    ~Scope();
    Scope (const Scope&) = delete;
    Scope& operator= (const Scope&) = delete;

private:
    bool wasRealtime;
};

bool isCurrentThread();
} // namespace realtime

class EventListener
{
public:
    explicit EventListener (std::shared_ptr<EventAggregator> aggregator);
    virtual ~EventListener();

    virtual void onEvent (int eventId, int value) = 0;

    // Derived classes call this first in their destructor: a post from another thread must
    // never reach a listener whose derived part is already being torn down.
    void stopListening();

    // For a listener built on one thread while others may post (the editor's components):
    // called in its constructor, posts from other threads are then held, not delivered, so
    // none reaches a half-built object. Posts from the building thread still arrive.
    void holdOtherThreadsUntilReady();
    // On the building thread once the object is whole: the held posts are delivered there,
    // in order. When more arrived than are kept, the newest are kept and the listener also
    // hears stateRestored (if it listens for it), since anything may have changed meanwhile.
    void becomeReady();
    bool isReady() const { return readyForOtherThreads.load(); }

    std::string debugName;
    std::atomic<bool> active { true };

protected:
    std::shared_ptr<EventAggregator> aggregator;

private:
    friend class EventAggregator;

    struct HeldPost
    {
        int eventId, value;
    };
    static constexpr int maxHeldPosts = 16;

    // Under the event-dispatch lock.
    void hold (int eventId, int value);

    std::atomic<bool> readyForOtherThreads { true };
    std::thread::id buildingThread;
    std::array<HeldPost, maxHeldPosts> heldPosts {};
    int heldCount = 0;
    bool heldOverflowed = false;
};

class EventAggregator
{
public:
    explicit EventAggregator (std::string debugName);
    ~EventAggregator();

    // A handle on trunk for one owner's listeners (an editor's): posts and subscriptions go
    // to trunk, and stopAll stops every listener that subscribed through it, whether or not
    // the owner can still reach it. Null for a null trunk. Any thread.
    static std::shared_ptr<EventAggregator> makeBranch (std::shared_ptr<EventAggregator> trunk, std::string debugName);
    // On a branch: its listeners stop listening, and a later subscription through it is
    // refused. Waits for a walk in progress on another thread. Any thread.
    void stopAll();
    // The listeners subscribed now, each once.
    std::vector<EventListener*> getSubscribedListeners() const;

    void subscribe (int eventId, EventListener* listener);
    void unsubscribeAll (EventListener* listener);
    bool isSubscribed (EventListener* listener, int eventId) const;
    void postEvent (int eventId, int value);
    // Delivers the posts an audio callback queued, when the dispatch lock is free; never
    // waits. The audio callback calls it after every block.
    void deliverQueuedPosts();
    bool hasQueuedPosts() const;

    void setEnabled (bool shouldBeEnabled);
    const std::string& getDebugName() const { return debugName; }

    // Delivers refreshDisplay (value 0) to every live aggregator of the process.
    static void broadcastRefreshToAll();

    // A post made while this many walks are nested is dropped.
    static constexpr int maxDispatchDepth = 4;
    // Audio-thread posts kept while the dispatch lock is busy. When more arrive, the oldest
    // are dropped and the listeners of stateRestored hear it after the kept ones: reload all.
    static constexpr int maxQueuedPosts = 1024;

private:
    struct Subscription
    {
        EventListener* listener;
        int eventId;
    };

    EventAggregator (std::shared_ptr<EventAggregator> trunk, std::string debugName);

    // A queued post came from the audio thread: a listener still being built holds it.
    void walk (int eventId, int value, bool queued = false);
    void compactIfIdle();
    void queue (int eventId, int value);
    // Under the dispatch lock, at no nesting depth.
    void deliverQueuedLocked();

    // A ring of (sequence tag, id, value) words: a writer reserves an index and stores its
    // word; the reader, under the dispatch lock, sees from the tag whether an entry is
    // written yet or was overwritten by a newer lap.
    std::array<std::atomic<std::uint64_t>, maxQueuedPosts> queuedPosts {};
    std::atomic<std::uint64_t> queuedWritten { 0 };
    std::atomic<std::uint64_t> queuedRead { 0 }; // written under the dispatch lock

    std::string debugName;
    std::vector<Subscription> subscriptions;
    bool enabled = true;
    int walksInProgress = 0; // entries are only tombstoned while a walk runs

    // A branch's trunk, and (under the dispatch lock) the listeners subscribed through it.
    const std::shared_ptr<EventAggregator> trunk;
    std::vector<EventListener*> branchListeners;
    bool branchStopped = false;
};

namespace EventIds
{
enum : int
{
    parameterChanged = 1000,
    choiceChanged = 1001,
    settingsMenuResult = 1005,
    stateRestored = 1008,
    refreshDisplay = 1010,
    waveTableChanged = 1011,
    logoClicked = 1015,
    sampleRateChanged = 1017,
    oscillatorTypeChanged = 1019,
    newerVersionAvailable = 1021,
    editorSizeChosen = 1022,
    splineOscillatorEditorFlag = 1024,
    modulationRoutingChanged = 1025,
    statusMessage = 1026,
    playPositionJumpedBack = 1027,
    rateFactorChanged = 1028,
    pitchWheelMoved = 1029,
    modWheelMoved = 1030,
    presetBrowserShown = 1031,
    savePresetRequested = 1032,
    waveTablePathsEditorRequested = 1033
};
}

void postStatusMessage (const std::shared_ptr<EventAggregator>& aggregator, const std::string& text, bool important);

// For a function that posts only on some of its paths: checks, where it is entered, the
// locks a post would take (an audio callback's post only tries the dispatch lock).
inline void mightPost()
{
    if constexpr (lockorder::checked)
        if (! realtime::isCurrentThread())
            lockorder::mightTake (morvel::eventDispatchLock());
}

inline void mightPostStatusMessage()
{
    lockorder::mightTake (morvel::statusMessageLock());
    mightPost();
}
void postValueMessage (const std::shared_ptr<EventAggregator>& aggregator, float value);
std::string getStatusMessage();
