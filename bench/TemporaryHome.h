// Points HOME at a new folder under /tmp for a benchmark's whole run, so that its settings
// files are those of a fresh installation and never the user's own: the tests' own home.
#pragma once

#include "tests/common/TemporaryHome.h"

// For a benchmark whose main is the library's: made with the process's statics, removed at its exit.
using ProcessTemporaryHome = morvel::test::TemporaryHome;
