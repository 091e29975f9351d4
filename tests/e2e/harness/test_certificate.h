// A throw-away certificate and key for the test hosts, made fresh for each run.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "tests/e2e/harness/glib_handles.h"

namespace pavaro::testing {

// A self-signed P-256 certificate valid for two days, naming every host as a subject
// alternative name, made in-process; the error text when that fails.
std::variant<base::GRef<GTlsCertificate>, std::string> make_test_certificate(
    const std::vector<std::string>& hosts);

}  // namespace pavaro::testing
