// Where a voice's modulation list finds the output blocks of sources 0-12 (LFOs 1-5,
// envelopes 1-5, oscillators 1-3). The voice fills the table while it is built; the list
// keeps the pointers it hands out, so every block must live as long as the voice.
// Read from the message thread (adding routes) and host threads (state restore).
#pragma once

#include "engine/modulation/AHDSREnvelope.h"
#include "services/ModulationIds.h"

#include <array>
#include <memory>

class ModulationSources
{
public:
    virtual ~ModulationSources() = default;

    // The 256-float output block of a source in this voice, or nullptr when the voice has
    // none (aux and mod-wheel sources 13-17, negative ids, a source not built yet).
    virtual const float* getModulationSourceOutput (int source) const = 0;
};

// A table of source blocks by id: the voice registers its envelopes, LFO blocks and
// oscillator source buffers here.
class ModulationSourceTable : public ModulationSources
{
public:
    const float* getModulationSourceOutput (int source) const override
    {
        return modulation::isVoiceSource (source) ? blocks[(size_t) source] : nullptr;
    }

    void setSourceBlock (int source, const float* block)
    {
        if (modulation::isVoiceSource (source))
            blocks[(size_t) source] = block;
    }

    // Envelopes 1-5 are sources 5-9.
    void setEnvelopes (const std::array<std::shared_ptr<AHDSREnvelope>, 5>& envelopes)
    {
        for (int i = 0; i < 5; ++i)
            setSourceBlock (modulation::envelope1 + i, envelopes[(size_t) i] != nullptr ? envelopes[(size_t) i]->getBlock() : nullptr);
    }

private:
    std::array<const float*, modulation::numVoiceSources> blocks {};
};
