#include "plugin/DefaultState.h"

#include "plugin/StateFormat.h"
#include "services/Resources.h"

#include <array>

namespace
{
using Values = std::array<float, StateFormat::numParameters>;

Values readValues()
{
    Values values {};
    int size = 0;
    const char* data = DefaultState::getDocument (size);
    if (const auto state = StateFormat::readState (data, (std::size_t) size); state != nullptr && state->parameters)
        // As a restore leaves them: each is applied again through the float a host reads.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = (float) (*state->parameters)[i];
    return values;
}
} // namespace

const char* DefaultState::getDocument (int& size)
{
    return getNamedResource ("init3_morvelpreset", size);
}

float DefaultState::getParameterValue (int index)
{
    // Built by the first caller; the others wait for it, then only read.
    static const Values values = readValues();
    return index >= 0 && index < (int) values.size() ? values[(std::size_t) index] : 0.0f;
}
