// The lock order: every lock that Morvel's code takes through services/RankedLock.h, with its
// rank. A thread takes locks in rising rank only (checked in checked builds); two locks of one
// class only as their class's line says, by their index. Not here: locks that only JUCE takes
// inside its own calls, and two leaves that take nothing under them: the guard of the settings
// files' process locks (services/PropertyProxy.cpp) and the fold states' PropertySet lock
// (panels/sound/EffectsGuiGroup.cpp). docs/architecture.md's lock order is this table, as
// lockorder::describeRanks() writes it (a test compares the two). Any thread.
#pragma once

#include <string>

// The number is the order: a thread that holds a lock may take another only if its rank is higher,
// so threads that all keep this rule can never wait on each other in a cycle. The steps of ten
// leave room for a new rank between two neighbours without renumbering the rest. Each value must
// stay unique, or two locks of different classes would have no order between them.
enum class LockRank : int
{
    // Lowest rank, so the main component's lock is taken before all others; its tick may run due
    // timer callbacks, and those then take the processor lock or anything ranked above it.
    mainComponent = 10,
    // The processor lock frames whole builds, teardowns and the editor's file steps, so the
    // window, preset-file and restore locks below it in this list are taken inside it, never the
    // other way round.
    processor = 20,
    editorWindow = 30,
    presetFiles = 40,
    splineEditor = 50,
    restore = 60,
    // A restore holds the restore lock for its whole span and takes the state lock inside it for
    // the install, so state ranks just above restore; the audio thread only tries it.
    state = 70,
    tableWorker = 80,
    subVoiceBuild = 90,
    aggregatorRegistry = 100,
    // Handlers run while the dispatch lock is held, so any lock a handler may take must rank above
    // 110, and a lock held while posting must rank below it.
    dispatch = 110,
    voiceSet = 120,
    push = 130,
    routingEdit = 140,
    synthesizer = 150,
    // Every voice-list lock shares one rank, so the rising-rank rule alone cannot order two of
    // them; the row's nesting rule orders them instead: a master's at index 0 before its
    // sub-voices', and never two families' at once.
    voiceList = 160,
    splineEnvelope = 170,
    shape = 180,
    displayCallback = 190,
    previewPaint = 200,
    preview = 210,
    previewOwners = 220,
    waveTableNames = 230,
    // The audio thread only tries the store lock in play, and the table-request lock is tried
    // while the store lock is held, so storeRequests ranks right above it.
    store = 240,
    storeRequests = 250,
    storeFolders = 260,
    storeLoader = 270,
    bandLimitingSlots = 280,
    bandLimitingQueue = 290,
    bandLimitingHelpers = 300,
    formulaCache = 310,
    formulaBuilder = 320,
    parameterCallbacks = 330,
    // Ranks 340 to 360 follow ExtendedTimer's own order: callAfterDelayShared and
    // cancelSharedCallbacksOf take the shared lock first, then the timer's list lock through
    // callAfterDelay, removeCallbacksOf or hasPendingCallbacks, and the insert lock comes last.
    sharedTimer = 340,
    timerList = 350,
    // In ExtendedTimer.cpp the insert lock is only taken while the list lock is already held
    // (callAfterDelay, hasPendingCallbacks, hasDueCallbacks), so it ranks right above it.
    timerInsert = 360,
    statusPending = 370,
    statusText = 380,
    // One settings lock serves every instance; the window's size step reads the settings under the
    // editor lock, which is why settings must rank above editorWindow.
    settings = 390,
    repaintTimer = 400,
    envelopeStages = 410,
    routingPointer = 420,
    // The version-check locks hold the top ranks, so none may be held while taking any other lock
    // in this list; within the group they nest from let-go through owner, stream and reply to the
    // launcher.
    versionLetGo = 430,
    versionOwner = 440,
    versionStream = 450,
    versionReply = 460,
    versionPacing = 470,
    versionLatest = 480,
    versionLauncher = 490
};

// One row of the lock-order table. Its text fields point at string literals, so the rows sit in a
// constexpr array and own no storage.
struct LockRankEntry
{
    LockRank rank;
    const char* lock;    // what docs/architecture.md calls it, with where it lives
    const char* why;     // one line: why it sits here
    // In this table only the voice-list row sets it.
    const char* nesting; // how two of its class nest; null when they never do
};

// Holds one row for each LockRank enumerator, 49 in all, listed in rising rank. findRank looks a
// rank up here and describeRanks turns the rows into the Markdown table, so a rank added to the
// enum without a row makes findRank return null for it.
inline constexpr LockRankEntry lockRankTable[] = {
    { LockRank::mainComponent, "the main component's lock (`MainGui`)",
      "message thread only: its tick runs due callbacks and opens or closes the preset browser, which take the processor lock",
      nullptr },
    { LockRank::processor, "the processor lock (`getProcessorLock()`)",
      "frames the processor's building and destruction, and in the editor a preset's save and file write, a shape's load and "
      "file write, a page's teardown and the preset browser's opening and closing; never taken inside an event's walk",
      nullptr },
    { LockRank::editorWindow, "`editorLock()`", "the window's size step, under the processor lock; reads the settings", nullptr },
    { LockRank::presetFiles, "`presetBrowserLock()`",
      "preset files read, written and unpacked; a comment's retry is scheduled under it, a loaded preset restored after it",
      nullptr },
    { LockRank::splineEditor, "`splineEditorLock()`", "the spline editor's marked points; deleting them writes the shape", nullptr },
    { LockRank::restore, "the restore lock (`getRestoreLock()`)",
      "frames a whole restore or save, the restore's sub-voices and resident pass included", nullptr },
    { LockRank::state, "the state lock (`getStateLock()`)",
      "a save's copy or a restore's install, which posts modulationRoutingChanged; the audio thread tries it (offline waits)",
      nullptr },
    { LockRank::tableWorker, "the table worker's lock (`SplineToWaveWorker`)",
      "held while conversions publish and the LFO renders and the resident pass run, which builds sub-voices", nullptr },
    { LockRank::subVoiceBuild, "the sub-voice build lock",
      "only tried; held while new sub-voices subscribe to events, join the voice set and take the aux amounts", nullptr },
    { LockRank::aggregatorRegistry, "`aggregatorRegistryLock()`", "an aggregator leaves the registry under it and the dispatch lock",
      nullptr },
    { LockRank::dispatch, "the event-dispatch lock (`eventDispatchLock()`)",
      "a post runs its handlers under it, and they take what follows; the audio thread's posts only try it (a busy lock queues); "
      "offline, sub-voices it builds subscribe under it",
      nullptr },
    { LockRank::voiceSet, "the voice-set lock (`getVoiceSetLock()`)",
      "a walk of every voice: a route, table or shape for all, a restore's install, new sub-voices joining", nullptr },
    { LockRank::push, "the parameter handler's push lock",
      "an aux push walks the masters' and sub-voices' lists; the audio thread only tries it", nullptr },
    { LockRank::routingEdit, "the parameter handler's routing edit lock", "an edit of the aux routings publishes a new table",
      nullptr },
    { LockRank::synthesizer, "the synthesizer's lock (`MorvelSynthesizer::getLock()`)",
      "the audio thread renders under it (a bounded try), reading the lists; others hold it for a few voice updates", nullptr },
    { LockRank::voiceList, "a voice's modulation-list lock (`MorvelVoice::getLock()`)",
      "a voice's routes, read by the audio thread's renders; nothing is posted under it",
      "a master's (index 0) before its sub-voices' (index 1 on, in unison order); two families' never" },
    { LockRank::splineEnvelope, "a spline envelope's lock (the LFOs' and the previews' own)",
      "a render of its table, which waits for (the worker) or tries (offline) the shape lock", nullptr },
    { LockRank::shape, "a spline table's shape lock (`SplineTables`)",
      "a table written by editors and restores, copied by saves and renders; the audio thread and converters only try it", nullptr },
    { LockRank::displayCallback, "the display-callback lock (`getDisplayCallbackLock()`)",
      "the audio thread tries it (offline waits) and renders the wave-table previews and converts the spline shapes under it; the editor "
      "sets a callback under it, and renders them under it while no block comes; nothing is posted under it",
      nullptr },
    { LockRank::previewPaint, "a shape preview's paint lock",
      "a preview's or shape strip's paint tries it, then reads the preview's samples", nullptr },
    { LockRank::preview, "a wave-table preview's lock", "its sample buffers; its render on the audio thread only tries it",
      nullptr },
    { LockRank::previewOwners, "the previews' callback owners", "which preview serves an oscillator's display callback", nullptr },
    { LockRank::waveTableNames, "the wave-table slots' names lock",
      "the remembered names and formulas; a formula's name is read from the first voice, under the store lock", nullptr },
    { LockRank::store, "`waveTableStoreLock()`",
      "the store's map and every oscillator's table and name, for every instance; the audio thread tries it in play (offline "
      "it waits, to look at a table or to build sub-voices)", nullptr },
    { LockRank::storeRequests, "the store's request lock", "the audio thread's table requests, tried under the store lock",
      nullptr },
    { LockRank::storeFolders, "the store's folder lock", "the folders a table's name is looked up in", nullptr },
    { LockRank::storeLoader, "the store's loader lock", "starts and stops the loader thread", nullptr },
    { LockRank::bandLimitingSlots, "`lowPassingThreadSlotsLock()`",
      "the band-limiting workers, a table posted to one under it; an offline block waits for it to see them idle", nullptr },
    { LockRank::bandLimitingQueue, "a band-limiting worker's lock", "its queue of tables", nullptr },
    { LockRank::bandLimitingHelpers, "the band-limiting helpers' lock", "their queue of frames", nullptr },
    { LockRank::formulaCache, "the formula tables' cache", "the tables by formula, computed once per process", nullptr },
    { LockRank::formulaBuilder, "the formula editor's request", "the formula typed last", nullptr },
    { LockRank::parameterCallbacks, "the parameter handler's callbacks lock", "replaces the callback table", nullptr },
    { LockRank::sharedTimer, "`sharedTimerLock()`", "schedules on the shared timer from any thread, taking its list",
      nullptr },
    { LockRank::timerList, "an `ExtendedTimer`'s list lock", "its callbacks, none of which runs under it", nullptr },
    { LockRank::timerInsert, "an `ExtendedTimer`'s insert lock", "the list's storage", nullptr },
    { LockRank::statusPending, "the status line's pending texts", "copies the status text under it", nullptr },
    { LockRank::statusText, "the status text's lock (`statusMessageLock()`)", "the text only; posted once it is let go",
      nullptr },
    { LockRank::settings, "the settings lock (`settingsLock()`)", "the settings file that every instance shares", nullptr },
    { LockRank::repaintTimer, "the repaint timer's lock", "the components it repaints", nullptr },
    { LockRank::envelopeStages, "an envelope's stage lock (`AHDSREnvelope`)", "its stage and rates", nullptr },
    { LockRank::routingPointer, "the parameter handler's routing pointer", "copies or swaps one pointer", nullptr },
    { LockRank::versionLetGo, "the version checks let go", "checks whose owners went; one ending under it cancels its stream",
      nullptr },
    { LockRank::versionOwner, "a version check's owner", "the processor it reports to", nullptr },
    { LockRank::versionStream, "a version check's stream", "the open request, cancelled under it", nullptr },
    { LockRank::versionReply, "a version check's reply", "the answer read", nullptr },
    { LockRank::versionPacing, "the version checks' pacing", "the time of the last request", nullptr },
    { LockRank::versionLatest, "the newest version's text", "the text only", nullptr },
    { LockRank::versionLauncher, "the browser launcher", "the function that opens a web page", nullptr },
};

namespace lockorder
{
// The table's entry for a rank; null for a rank not in it.
const LockRankEntry* findRank (LockRank rank);
// The table as docs/architecture.md shows it (a Markdown table).
std::string describeRanks();
} // namespace lockorder
