/*
 * Turns formula text into wave-table frames and caches the resulting tables process-wide.
 * computeExpressionFrames compiles the text, evaluates it at 6,144 points for each of 256 frames
 * and averages each group of three points into one sample. obtain looks the text up under the
 * cache lock and returns a live table, waits on another thread's computation, or computes the
 * table itself through makeTable. A computing thread publishes a shared future before it leaves
 * the lock, and fulfils it after it updates the cache.
 */
#include "engine/wavetables/FormulaTables.h"

#include "engine/wavetables/ExpressionJuce.h"
#include "expression/FrameEvaluator.h"
#include "services/RankedLock.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <vector>

std::unique_ptr<float[]> computeExpressionFrames (const juce::String& formula, std::string* error)
{
    constexpr int frames = formulatable::frames;
    constexpr int length = WaveTable::frameLength;
    constexpr int points = formulatable::pointsPerSample * length;
    constexpr int nanLimit = 4096;

    try
    {
        TeskScript::ExpressionVariables variables;
        const auto lines = TeskScript::compileExpressions (formula, &variables);

        std::vector<double> w ((size_t) points), x ((size_t) points), sums ((size_t) points);
        for (int k = 0; k < points; ++k)
        {
            // w goes from 0 to just under 1 through single precision and x maps it to -1..1; for
            // example, k = 3072 gives w 0.5 and x 0.
            w[(size_t) k] = (double) ((float) k / (float) points);
            x[(size_t) k] = 2.0 * w[(size_t) k] - 1.0;
        }
        TeskScript::FrameEvaluator evaluator (lines, variables);
        if (evaluator.canEvaluate())
            evaluator.setPoints (x.data(), w.data(), points);

        // Frames left out after too many NaNs stay silent.
        std::unique_ptr<float[]> out (new float[(size_t) frames * length]());
        std::vector<float> values ((size_t) points);
        int nanCount = 0;
        // The NaN budget is checked only before each frame, so the frame whose NaN count passes
        // 4,096 is still finished and every later frame stays zero.
        for (int j = 0; j < frames && nanCount <= nanLimit; ++j)
        {
            // z steps by 1/255, so frame 0 has z 0 and frame 255 has z exactly 1; y is its -1..1
            // counterpart.
            const double z = (double) ((float) j / 255.0f);
            const double y = 2.0 * z - 1.0;
            if (evaluator.canEvaluate())
            {
                evaluator.evaluateFrame (y, z, sums.data());
            }
            else
            {
                // A formula that may raise an error goes point by point: the error, if it
                // comes, comes at the same point as it always did.
                *variables.z = z;
                *variables.y = y;
                for (int k = 0; k < points; ++k)
                {
                    *variables.w = w[(size_t) k];
                    *variables.x = x[(size_t) k];
                    double sum = 0.0;
                    for (const auto& line : lines)
                        sum += line.getValue();
                    sums[(size_t) k] = sum;
                }
            }
            for (int k = 0; k < points; ++k)
            {
                float v = (float) sums[(size_t) k];
                // A NaN becomes 0 and is counted; an infinity is not counted, and the clamp turns
                // it into -1 or 1.
                if (std::isnan (v))
                {
                    v = 0.0f;
                    ++nanCount;
                }
                values[(size_t) k] = std::clamp (v, -1.0f, 1.0f);
            }
            float* frame = out.get() + (size_t) j * length;
            // Each sample averages three neighbouring points, folding the frame's 6,144 points
            // into 2,048 samples.
            for (int s = 0; s < length; ++s)
                frame[s] = (values[(size_t) (3 * s)] + values[(size_t) (3 * s + 1)] + values[(size_t) (3 * s + 2)]) / 3.0f;
        }
        return out;
    }
    catch (const TeskScript::TeskScriptError& e)
    {
        if (error != nullptr)
            *error = e.getMessage();
    }
    catch (const std::exception&)
    {
        // Whatever else a hostile formula provokes (memory, depth) fails the formula alone.
        if (error != nullptr)
            *error = "formula cannot be computed";
    }
    return {};
}

namespace formulatable
{
namespace
{
using TablePointer = std::shared_ptr<WaveTable>;

struct Result
{
    TablePointer table;
    std::string error; // why there is no table
};

struct Cache
{
    struct Entry
    {
        // A weak reference, so the cache alone never keeps a table alive.
        std::weak_ptr<WaveTable> table;
        std::shared_future<Result> computing; // valid while a thread computes the table
    };

    RankedLock lock { LockRank::formulaCache };
    std::map<std::string, Entry> entries; // only tables someone holds, and those being computed
    // Strong references for tables obtained with keep; nothing here ever removes them.
    std::vector<TablePointer> kept;

    void keep (const TablePointer& table)
    {
        if (table != nullptr && std::find (kept.begin(), kept.end(), table) == kept.end())
            kept.push_back (table);
    }
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

TablePointer makeTable (const std::string& formula, std::string& error)
{
    const auto samples = computeExpressionFrames (juce::String (formula), &error);
    if (samples == nullptr)
        return {};
    // Only level 0 is written here; the other levels are left for band-limiting.
    auto table = std::make_shared<WaveTable> (frames);
    for (int f = 0; f < frames; ++f)
        std::copy_n (samples.get() + (size_t) f * WaveTable::frameLength, WaveTable::frameLength, table->getLevelForWriting (f, 0));
    return table;
}
} // namespace

std::shared_ptr<WaveTable> obtain (const std::string& formula, bool keep, std::string* error)
{
    auto& c = cache();
    std::promise<Result> promise;
    {
        std::unique_lock<RankedLock> sl (c.lock);
        // Drops entries whose table has died and that no thread is computing, so the map holds
        // only live or pending formulas.
        for (auto it = c.entries.begin(); it != c.entries.end();)
        {
            if (! it->second.computing.valid() && it->second.table.expired())
                it = c.entries.erase (it);
            else
                ++it;
        }
        // For new text, operator[] makes an empty entry, which falls through to being computed
        // below.
        auto& entry = c.entries[formula];
        if (auto table = entry.table.lock())
        {
            if (keep)
                c.keep (table);
            return table;
        }
        if (entry.computing.valid())
        {
            // Computing it again would take as long as waiting for it.
            const auto computing = entry.computing;
            sl.unlock();
            const auto result = computing.get();
            auto table = result.table;
            if (table == nullptr && error != nullptr)
                *error = result.error;
            if (keep && table != nullptr)
            {
                const std::lock_guard<RankedLock> kl (c.lock);
                c.keep (table);
            }
            return table;
        }
        // The future is installed before the lock is released, so a second caller with the same
        // text waits for it instead of computing it again.
        entry.computing = promise.get_future().share();
    }

    Result result;
    try
    {
        // The computation runs without the lock, so other formulas can be obtained meanwhile.
        result.table = makeTable (formula, result.error);
    }
    catch (...)
    {
        // Out of memory: the formula fails for everyone waiting.
        result.error = "formula cannot be computed";
    }
    auto table = result.table;
    {
        const std::lock_guard<RankedLock> sl (c.lock);
        const auto it = c.entries.find (formula);
        // On success the future is cleared and later callers take the weak-reference path; on
        // failure the entry is removed, so the next call computes the formula again.
        if (table != nullptr)
        {
            it->second.table = table;
            it->second.computing = {};
            if (keep)
                c.keep (table);
        }
        else
        {
            c.entries.erase (it);
        }
    }
    if (table == nullptr && error != nullptr)
        *error = result.error;
    // The result is set only after the cache is updated. Every exception from makeTable is caught
    // above, so waiters always receive a result.
    promise.set_value (std::move (result));
    return table;
}
} // namespace formulatable
