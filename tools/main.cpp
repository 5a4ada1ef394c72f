// morvel-host: load a built plug-in, print what a host sees, render MIDI to a WAV file,
// save and restore state, measure its speed and load time.
#include "Bench.h"
#include "PluginHost.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <map>

namespace
{
// Printed on any bad command line. The memory defaults it lists (10 instances, 1 s, 8 notes) are
// the ones runMeasurement and BenchOptions set.
const char* usage =
    "usage:\n"
    "PLUGIN: a .vst3 bundle, a VST2 .so or an .lv2 bundle\n"
    "  morvel-host info PLUGIN\n"
    "  morvel-host render PLUGIN OUT.wav [--notes LIST] [--midi FILE] [--rate HZ] [--block N]\n"
    "                     [--seconds S] [--state-in FILE] [--state-out FILE]\n"
    "  morvel-host state PLUGIN OUT [--state-in FILE] [--param INDEX=VALUE]...\n"
    "                                   (writes the plug-in's own state data of a new instance,\n"
    "                                   after the state and values given)\n"
    "  morvel-host scan PLUGIN          (the description a host's scan stores, as XML)\n"
    "  morvel-host bench PLUGIN [--notes N] [--seconds S] [--warmup S] [--runs K] [--rate HZ]\n"
    "                    [--block N] [--state-in FILE] [--param INDEX=VALUE]...\n"
    "  morvel-host load-time PLUGIN [--instances N] [--rate HZ] [--block N] [--state-in FILE]\n"
    "  morvel-host memory PLUGIN [--instances N] [--seconds S] [--notes N] [--rate HZ] [--block N]\n"
    "                     [--state-in FILE]   (resident memory as instances are added, each after\n"
    "                                         playing N notes for S seconds; 10, 1 and 8 by default)\n"
    "LIST: note:startSeconds:lengthSeconds[:velocity], separated by commas (velocity 1-127, 100\n"
    "      if left out); given both, --notes and --midi play together\n"
    "bench, load-time and memory print one JSON object; --state-in takes a host state (render --state-out)\n"
    "or the plug-in's own data (state); --param sets a normalised value (0-1) by host index.\n"
    "render and state exit with 2 when the plug-in does not take the state given.\n";

// Writes the message to stderr and returns the exit code, so callers can fail and return in one
// statement; the default 1 covers usage and load errors.
int fail (const juce::String& message, int exitCode = 1)
{
    std::cerr << message << std::endl;
    return exitCode;
}

// The exit code when the plug-in does not take the state given with --state-in.
constexpr int stateNotTakenExitCode = 2;

juce::String option (const juce::StringArray& args, const juce::String& name, const juce::String& fallback = {})
{
    const int i = args.indexOf (name);
    // Only the first occurrence of a name is used; a missing name, or a name given last with no
    // value after it, yields the fallback. Example: {"--rate", "44100"} gives "44100".
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

// Options of the form "--name VALUE" from args[from] on, each name one of known; repeats
// are kept in order.
bool parseOptions (const juce::StringArray& args, int from, const juce::StringArray& known,
                   std::map<juce::String, juce::StringArray>& out, juce::String& error)
{
    // Steps by two, so every position from 'from' on alternates name and value; any text in a name
    // position that is not a known name fails the whole parse.
    for (int i = from; i < args.size(); i += 2)
    {
        if (! known.contains (args[i]))
        {
            error = "unknown option " + args[i];
            return false;
        }
        if (i + 1 >= args.size())
        {
            error = args[i] + " needs a value";
            return false;
        }
        // Repeated names collect their values in order; runMeasurement uses the last value and the
        // state command the first.
        out[args[i]].add (args[i + 1]);
    }
    return true;
}

// Strict numbers: the whole text, finite, whatever the locale.
bool toDouble (const juce::String& text, double& out)
{
    // from_chars ignores the locale, so "1.5" reads the same everywhere. Surrounding blanks are
    // trimmed, but "1.5x", empty text, "inf" and "nan" are all refused.
    const auto utf8 = text.trim().toStdString();
    const auto* end = utf8.data() + utf8.size();
    const auto parsed = std::from_chars (utf8.data(), end, out);
    return ! utf8.empty() && parsed.ec == std::errc() && parsed.ptr == end && std::isfinite (out);
}

bool toInt (const juce::String& text, int& out)
{
    double value = 0.0;
    if (! toDouble (text, value) || value != std::floor (value) || std::abs (value) > 1.0e9)
        return false;
    out = (int) value;
    return true;
}

// An option not given keeps its default.
bool readOption (const juce::String& text, double& out)
{
    // Empty text means the option was not given, and out keeps its default.
    return text.isEmpty() || toDouble (text, out);
}

bool readOption (const juce::String& text, int& out)
{
    return text.isEmpty() || toInt (text, out);
}

// One --param request: a host parameter index and a normalised value from 0 to 1.
struct ParameterSetting
{
    int index = 0;
    float value = 0.0f;
};

bool parseParameterSettings (const juce::StringArray& texts, std::vector<ParameterSetting>& out, juce::String& error)
{
    for (const auto& text : texts)
    {
        ParameterSetting setting;
        double value = 0.0;
        // Example: "3=0.25" gives index 3 and value 0.25, while "3", "3=1.5", "-1=0" and "a=0" all
        // fail. The upper bound of the index is only checked against a plug-in when the setting is
        // applied.
        if (! text.contains ("=") || ! toInt (text.upToFirstOccurrenceOf ("=", false, false), setting.index)
            || ! toDouble (text.fromFirstOccurrenceOf ("=", false, false), value) || value < 0.0 || value > 1.0
            || setting.index < 0)
        {
            error = "bad --param " + text + ": expected INDEX=VALUE with VALUE 0-1";
            return false;
        }
        setting.value = (float) value;
        out.push_back (setting);
    }
    return true;
}

bool applyParameterSettings (juce::AudioPluginInstance& plugin, const std::vector<ParameterSetting>& settings, juce::String& error)
{
    const auto& parameters = plugin.getParameters();
    for (const auto& setting : settings)
    {
        // Parsing already refused negative indices; here only the upper bound against this
        // instance's parameter count remains.
        if (setting.index >= parameters.size())
        {
            error = "--param " + juce::String (setting.index) + ": the plug-in has " + juce::String (parameters.size()) + " parameters";
            return false;
        }
        parameters[setting.index]->setValue (setting.value);
    }
    return true;
}

// Restores the state in the file; 0 when the plug-in took it, else the exit code (the
// message printed). A plug-in refuses data it cannot read without a word and keeps the
// state it has: a probe instance tells.
int loadStateFile (juce::AudioPluginInstance& plugin, const juce::String& path)
{
    juce::MemoryBlock state;
    // Relative paths are resolved against the working directory.
    if (! juce::File::getCurrentWorkingDirectory().getChildFile (path).loadFileAsData (state))
        return fail ("cannot read " + path);
    juce::String error;
    bool changed = false;
    // A separate probe instance checks the data first, because a refused restore leaves no sign on
    // the plug-in itself.
    if (! morvel::host::restoreChangesState (plugin.getPluginDescription(), state, changed, error))
        return fail ("cannot check the state in " + path + ": " + error);
    if (! changed)
        return fail ("the plug-in did not take the state in " + path + " (restoring it changed nothing)", stateNotTakenExitCode);
    // The data reaches the real instance only after the probe has shown it changes state, and by
    // the same route the probe used.
    morvel::host::setStateOrPluginData (plugin, state);
    return 0;
}

// The description from a scan in a child process, so that this process has not loaded the
// plug-in's module yet and its first instance pays what a host's first instance pays. Falls
// back to a scan here.
juce::PluginDescription describeFromChild (const juce::File& pluginFile, bool& fromChild, juce::String& error)
{
    juce::PluginDescription description;
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    // Runs this same executable's scan command and captures its stdout, where the description XML
    // is printed.
    if (child.start (juce::StringArray { self.getFullPathName(), "scan", pluginFile.getFullPathName() }, juce::ChildProcess::wantStdOut))
    {
        const auto output = child.readAllProcessOutput();
        // Waits up to a minute for the child to exit after its output has been read.
        child.waitForProcessToFinish (60000);
        // Parsing starts at the first "<PLUGIN", which skips anything the plug-in printed before
        // the XML.
        if (auto xml = juce::parseXML (output.fromFirstOccurrenceOf ("<PLUGIN", true, false)))
            if (description.loadFromXml (*xml))
            {
                fromChild = true;
                // An LV2 instance is made from the bundle this process has read: reading its
                // data files loads no module.
                if (morvel::host::isLv2Bundle (pluginFile) && ! morvel::host::findDescription (pluginFile, description, error))
                    return {};
                return description;
            }
    }
    // Fallback scan in this process: the module is loaded here, so the first measured instance no
    // longer pays for loading it, and fromChild lets the output say so.
    fromChild = false;
    // Any failure is left in error and shows up as an empty description name.
    morvel::host::findDescription (pluginFile, description, error);
    return description;
}

// A JSON object whose members keep the order they are added in, numbers with a fixed
// number of decimals (trailing zeros dropped), so that the output reads as well as it parses.
class JsonObject
{
public:
    // The value is escaped and quoted by JUCE's JSON writer.
    JsonObject& text (const char* key, const juce::String& value) { return raw (key, juce::JSON::toString (value)); }
    JsonObject& number (const char* key, double value, int decimals = 3) { return raw (key, format (value, decimals)); }
    JsonObject& flag (const char* key, bool value) { return raw (key, value ? "true" : "false"); }
    JsonObject& numbers (const char* key, const std::vector<double>& values, int decimals)
    {
        juce::StringArray items;
        for (const double v : values)
            items.add (format (v, decimals));
        return raw (key, "[" + items.joinIntoString (", ") + "]");
    }
    // Appends the key with a value that is already JSON. Callers pass JSON text such as the nested
    // objects and arrays this class builds, or null.
    JsonObject& raw (const char* key, const juce::String& json)
    {
        members.add (juce::JSON::toString (juce::String (key)) + ": " + json);
        return *this;
    }
    juce::String toString() const { return "{" + members.joinIntoString (", ") + "}"; }

    // Example with 3 decimals: 1.5 becomes "1.5", 2.0 becomes "2", and -0.0001 becomes "-0.000",
    // then "-0", then "0". NaN and infinities have no JSON number, so they become null.
    static juce::String format (double value, int decimals)
    {
        if (! std::isfinite (value))
            return "null";
        auto text = juce::String (value, decimals);
        if (text.containsChar ('.'))
            text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
        return text == "-0" ? "0" : text;
    }

private:
    juce::StringArray members;
};

void printJson (const JsonObject& object)
{
    // On a line of its own and last, after whatever a plug-in prints.
    std::cout << std::endl << object.toString() << std::endl;
}

int runMeasurement (const juce::String& command, const juce::File& pluginFile, const juce::StringArray& args)
{
    const bool bench = command == "bench";
    const bool memory = command == "memory";
    // Each command accepts only its own option names; load-time gets the last list.
    const juce::StringArray known = bench    ? juce::StringArray { "--notes", "--seconds", "--warmup", "--runs", "--rate",
                                                                   "--block", "--state-in", "--param" }
                                    : memory ? juce::StringArray { "--instances", "--seconds", "--notes", "--rate", "--block",
                                                                   "--state-in" }
                                             : juce::StringArray { "--instances", "--rate", "--block", "--state-in" };
    std::map<juce::String, juce::StringArray> given;
    juce::String error;
    // Options start at args[2], after the command and the plug-in path.
    if (! parseOptions (args, 2, known, given, error))
        return fail (error + "\n" + usage);
    // The last value given for a name wins. An absent name reads as empty, which readOption treats
    // as "keep the default".
    const auto last = [&] (const char* name) { return given.count (name) > 0 ? given[name][given[name].size() - 1] : juce::String(); };
    morvel::host::BenchOptions options;
    int instances = 5;
    // memory defaults to 1 s of playing and 10 instances; bench and load-time keep BenchOptions' 5
    // s and 5 instances.
    if (memory)
    {
        options.seconds = 1.0;
        instances = 10;
    }
    if (! readOption (last ("--rate"), options.sampleRate) || ! readOption (last ("--block"), options.blockSize)
        || ! readOption (last ("--notes"), options.notes) || ! readOption (last ("--seconds"), options.seconds)
        || ! readOption (last ("--warmup"), options.warmup) || ! readOption (last ("--runs"), options.runs)
        || ! readOption (last ("--instances"), instances))
        return fail ("bad number in the options\n" + juce::String (usage));
    if (const auto problem = morvel::host::checkBenchOptions (options); problem.isNotEmpty())
        return fail (problem);
    // The instance count is checked for every command, including bench, which uses only one
    // instance.
    if (instances < 1 || instances > 64)
        return fail ("--instances must be 1-64");
    std::vector<ParameterSetting> settings;
    if (! parseParameterSettings (given["--param"], settings, error))
        return fail (error);
    juce::MemoryBlock state;
    const auto stateIn = last ("--state-in");
    // The state file is read before any plug-in is loaded, so a bad path fails early.
    if (stateIn.isNotEmpty() && ! juce::File::getCurrentWorkingDirectory().getChildFile (stateIn).loadFileAsData (state))
        return fail ("cannot read " + stateIn);

    bool fromChild = false;
    // The description comes from a child scan when possible, so the first instance measured below
    // includes loading the module.
    const auto description = describeFromChild (pluginFile, fromChild, error);
    // An empty name marks a failed scan on both of describeFromChild's paths.
    if (description.name.isEmpty())
        return fail ("cannot load plug-in: " + error);

    JsonObject json;
    json.text ("command", command).text ("plugin", description.name).text ("format", description.pluginFormatName);
    json.text ("file", pluginFile.getFullPathName());
    JsonObject settingsJson;
    settingsJson.number ("rate", options.sampleRate).number ("block", options.blockSize);
    if (stateIn.isEmpty())
        settingsJson.raw ("state_in", "null");
    else
        settingsJson.text ("state_in", stateIn);
    // Whether the first instance is also the first load of the module in this process.
    json.flag ("scanned_in_child", fromChild);

    // Null means there is no state to restore; the measurement functions take this pointer as
    // "when given".
    const auto* stateToLoad = stateIn.isEmpty() ? nullptr : &state;
    if (memory)
    {
        settingsJson.number ("instances", instances).number ("seconds", options.seconds).number ("notes", options.notes);
        json.raw ("settings", settingsJson.toString());
        const auto measured = morvel::host::measureMemoryPerInstance (description, options, instances, stateToLoad, error);
        if (measured.residentMb.empty())
            return fail ("cannot load plug-in: " + error);
        const auto& resident = measured.residentMb;
        std::vector<double> deltas;
        // deltas[i − 1] is the growth that the instance after the first i added. Resident 130, 135
        // and 141 over a baseline of 100 give first_mb 30 and extra_mb 5 and 6.
        for (size_t i = 1; i < resident.size(); ++i)
            deltas.push_back (resident[i] - resident[i - 1]);
        json.number ("baseline_mb", measured.baselineMb, 2).numbers ("resident_mb", resident, 2);
        json.number ("first_mb", resident.front() - measured.baselineMb, 2).numbers ("extra_mb", deltas, 2);
        if (! deltas.empty())
        {
            // The slope over the extra instances, and their median step.
            json.number ("per_extra_mb", (resident.back() - resident.front()) / (double) deltas.size(), 2);
            json.number ("extra_median_mb", morvel::host::median (deltas), 2);
        }
        printJson (json);
        return 0;
    }
    if (! bench)
    {
        settingsJson.number ("instances", instances);
        json.raw ("settings", settingsJson.toString());
        // Every instance stays alive until the end, so each later load happens alongside the
        // earlier ones, as in a project.
        std::vector<morvel::host::TimedInstance> loaded;
        std::vector<double> times;
        for (int i = 0; i < instances; ++i)
        {
            loaded.push_back (morvel::host::loadUntilAnswering (description, options.sampleRate, options.blockSize, stateToLoad, error));
            if (loaded.back().plugin == nullptr)
                return fail ("cannot load plug-in: " + error);
            times.push_back (loaded.back().milliseconds);
        }
        // The first load is reported on its own, since it alone may include loading the module.
        json.numbers ("load_ms", times, 2).number ("first_ms", times.front(), 2);
        if (times.size() > 1)
        {
            // The median and the maximum cover only the loads after the first.
            const std::vector<double> later (times.begin() + 1, times.end());
            json.number ("later_median_ms", morvel::host::median (later), 2);
            json.number ("later_max_ms", *std::max_element (later.begin(), later.end()), 2);
        }
        // Undoes the prepare each load did before the instances are destroyed at return.
        for (auto& instance : loaded)
            instance.plugin->releaseResources();
        printJson (json);
        return 0;
    }

    // Bench times the load of its single instance the same way load-time does, then measures it.
    auto timed = morvel::host::loadUntilAnswering (description, options.sampleRate, options.blockSize, stateToLoad, error);
    if (timed.plugin == nullptr)
        return fail ("cannot load plug-in: " + error);
    auto& plugin = *timed.plugin;
    // Applied after the state the load restored, so --param overrides values that came from that
    // state.
    if (! applyParameterSettings (plugin, settings, error))
        return fail (error);
    juce::StringArray parametersJson;
    for (const auto& setting : settings)
        parametersJson.add (JsonObject()
                                .number ("index", setting.index)
                                .text ("name", plugin.getParameters()[setting.index]->getName (100))
                                .number ("value", setting.value, 6)
                                .toString());
    std::vector<double> notes;
    // The note numbers are stored as doubles so numbers() can print them with zero decimals.
    for (const int note : morvel::host::chordNotes (options.notes))
        notes.push_back (note);
    settingsJson.number ("notes", options.notes).numbers ("note_numbers", notes, 0);
    settingsJson.number ("seconds", options.seconds).number ("warmup", options.warmup).number ("runs", options.runs);
    settingsJson.raw ("params", "[" + parametersJson.joinIntoString (", ") + "]");
    json.raw ("settings", settingsJson.toString());

    const auto measured = morvel::host::measureRealTimeFactor (plugin, options);
    json.number ("load_ms", timed.milliseconds, 2);
    json.numbers ("factors", measured.factors, 3).number ("median", morvel::host::median (measured.factors), 3);
    json.numbers ("cpu_factors", measured.cpuFactors, 3).number ("cpu_median", morvel::host::median (measured.cpuFactors), 3);
    json.number ("peak", measured.peak, 4);
    // The time a block may take to keep up in real time: 256 samples at 48000 Hz gives 5.333 ms.
    json.number ("deadline_ms", 1000.0 * options.blockSize / options.sampleRate, 3);
    // The fault count goes through the double formatter with zero decimals, so it prints as a
    // whole number.
    json.number ("first_block_faults", (double) measured.firstBlockFaults, 0);
    json.number ("first_block_ms", measured.firstBlockMs, 3).number ("median_block_ms", measured.medianBlockMs, 3);
    json.number ("worst_block_ms", measured.worstBlockMs, 3);
    printJson (json);
    return 0;
}
int run (const juce::StringArray& args)
{
    if (args.size() < 2)
        return fail (usage);
    const auto command = args[0];
    // The plug-in path is resolved against the working directory; absolute paths are used as they
    // are.
    const juce::File pluginFile = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);
    // Measurement commands parse their own options and describe the plug-in through a child scan,
    // so they branch off before any plug-in is loaded in this process.
    if (command == "bench" || command == "load-time" || command == "memory")
        return runMeasurement (command, pluginFile, args);
    if (command == "scan")
    {
        juce::PluginDescription description;
        juce::String error;
        if (! morvel::host::findDescription (pluginFile, description, error))
            return fail (error);
        // Only the XML goes to stdout, and describeFromChild in a parent process reads it back.
        std::cout << description.createXml()->toString().toStdString();
        return 0;
    }

    morvel::host::RenderOptions options;
    // For info, state and render, options are read with JUCE's string conversion and text
    // defaults; the check below repeats renderLength's bounds on rate, block size and seconds.
    options.sampleRate = option (args, "--rate", "48000").getDoubleValue();
    options.blockSize = option (args, "--block", "512").getIntValue();
    options.seconds = option (args, "--seconds", "0").getDoubleValue();
    if (! (std::isfinite (options.sampleRate) && options.sampleRate > 0) || options.blockSize <= 0
        || options.blockSize > morvel::host::RenderOptions::maxBlockSize || ! std::isfinite (options.seconds))
        return fail ("bad --rate, --block or --seconds");

    juce::String error;
    // Loaded at render's rate and block size; render sets the layout and prepares the instance
    // again itself.
    auto plugin = morvel::host::loadPlugin (pluginFile, options.sampleRate, options.blockSize, error);
    if (plugin == nullptr)
        return fail ("cannot load plug-in: " + error);

    if (command == "info")
    {
        std::cout << morvel::host::describe (*plugin);
        return 0;
    }
    if (command == "state")
    {
        if (args.size() < 3)
            return fail (usage);
        std::map<juce::String, juce::StringArray> given;
        std::vector<ParameterSetting> settings;
        // The state command's options start at args[3], after OUT.
        if (! parseOptions (args, 3, { "--state-in", "--param" }, given, error)
            || ! parseParameterSettings (given["--param"], settings, error))
            return fail (error);
        // Only the first --state-in is used; any later ones are parsed but ignored.
        if (given.count ("--state-in") > 0)
            if (const int status = loadStateFile (*plugin, given["--state-in"][0]); status != 0)
                return status;
        if (! applyParameterSettings (*plugin, settings, error))
            return fail (error);
        // With no options given, the instance is untouched and needs no block to pass anything on.
        if (! given.empty())
        {
            // What a host sets reaches the plug-in with the next block.
            morvel::host::RenderOptions one;
            // One block expressed in seconds, so this render is a block long.
            one.seconds = one.blockSize / one.sampleRate;
            morvel::host::render (*plugin, {}, one);
        }
        // Writes the plug-in's own data, not the host blob, as the usage text describes.
        const auto state = morvel::host::getPluginData (*plugin);
        return juce::File::getCurrentWorkingDirectory().getChildFile (args[2]).replaceWithData (state.getData(), state.getSize())
                   ? 0 : fail ("cannot write the state file");
    }
    if (command == "render")
    {
        if (args.size() < 3)
            return fail (usage);
        juce::MidiMessageSequence sequence;
        // --notes and --midi add to the same sequence, so when both are given they play together.
        if (const auto notes = option (args, "--notes"); notes.isNotEmpty() && ! morvel::host::parseNotes (notes, sequence, error))
            return fail (error);
        if (const auto midiFile = option (args, "--midi"); midiFile.isNotEmpty()
            && ! morvel::host::readMidiFile (juce::File::getCurrentWorkingDirectory().getChildFile (midiFile), sequence, error))
            return fail (error);
        // The length is checked before any state is restored or audio rendered, so an out-of-range
        // request fails early.
        if (morvel::host::renderLength (sequence, options) < 0)
            return fail ("render length out of range (at most " + juce::String (morvel::host::RenderOptions::maxRenderSamples) + " samples)");

        // State is restored after the MIDI is read and before rendering, so the render plays with
        // it; exit code 2 means the state was not taken.
        if (const auto stateIn = option (args, "--state-in"); stateIn.isNotEmpty())
            if (const int status = loadStateFile (*plugin, stateIn); status != 0)
                return status;

        const auto audio = morvel::host::render (*plugin, sequence, options);
        const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (args[2]);
        if (! morvel::host::writeWav (out, audio, options.sampleRate, error))
            return fail (error);
        // The peak is the largest absolute sample over all channels of the render.
        std::cout << "wrote " << out.getFullPathName() << ": " << audio.getNumSamples() << " samples, peak "
                  << audio.getMagnitude (0, audio.getNumSamples()) << std::endl;

        if (const auto stateOut = option (args, "--state-out"); stateOut.isNotEmpty())
        {
            // Saves the host blob as it stands after the render; --state-in accepts this blob
            // back.
            const auto state = morvel::host::getState (*plugin);
            if (! juce::File::getCurrentWorkingDirectory().getChildFile (stateOut).replaceWithData (state.getData(), state.getSize()))
                return fail ("cannot write " + stateOut);
        }
        return 0;
    }
    // Any other command prints the usage, after the plug-in has been loaded.
    return fail (usage);
}
} // namespace

int main (int argc, char** argv)
{
    // Sets up JUCE and its message thread, which the host code is called on, for the whole run.
    juce::ScopedJuceInitialiser_GUI juceInit;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));
    return run (args);
}
