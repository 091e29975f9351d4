// N_("text") marks a text for the translators' template where it is defined, for headers that
// must not bring in _() (gmock has a `testing::_` of its own); _() translates it where it is
// shown.
#pragma once

#define N_(text) text
