#include <gtest/gtest.h>
#include "engine/ClassicOscillator.h"
