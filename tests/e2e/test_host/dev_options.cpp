/*
 * Turns the command line into a DevOptions and writes the usage text, both shaped by the same
 * DevDefaults. Parsing copies the defaults first, lets the arguments overwrite them from left to
 * right, and checks last that the result can be run. The first mistake ends parsing with an error,
 * so a caller gets either complete options or one message.
 */
#include "tests/e2e/test_host/dev_options.h"

#include <cstdlib>

namespace pavaro::testing {

namespace {

bool is_page(std::string_view page) {
  return page.starts_with('/') || page.starts_with("pavaro://localhost/");
}

}  // namespace

base::Result<DevOptions> parse_dev_options(std::span<const std::string_view> arguments,
                                           const DevDefaults& defaults) {
  DevOptions options;
  options.exit_on_result = defaults.exit_on_result;
  options.timeout_seconds = defaults.timeout_seconds;
  options.store = defaults.store;
  // A default page is taken as it is; is_page checks only what --page brings.
  if (defaults.page) options.page = *defaults.page;

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      // Returns before the checks at the end, so --help and --version need neither --serve nor
      // --proxy. A mistake earlier on the line still wins: "--nonsense --help" is an error.
      return options;
    }
    if (name == "--version") {
      options.version = true;
      return options;
    }
    if (name == "--exit-on-result") {
      options.exit_on_result = true;
      continue;
    }
    // Refuses unknown names before a value is asked for, and leaves --timeout as the only name
    // that can reach the last else below. A new option with a value needs a place both here and in
    // that chain.
    if (name != "--serve" && name != "--proxy" && name != "--page" && name != "--store" &&
        name != "--timeout") {
      return base::error("unknown option " + std::string(name));
    }
    if (i + 1 == arguments.size()) return base::error(std::string(name) + " needs a value");
    // The next argument is taken as the value whatever it looks like: "--page --help" gives --page
    // the value "--help", which is_page then refuses. When an option is repeated, the last value
    // stays.
    const std::string_view value = arguments[++i];
    if (name == "--serve") {
      if (value.empty()) return base::error("--serve needs a folder");
      options.serve = value;
    } else if (name == "--proxy") {
      auto upstream = parse_upstream(value);
      if (!upstream) return upstream.error();
      options.proxy = std::move(upstream).value();
    } else if (name == "--page") {
      if (!is_page(value)) {
        return base::error("--page takes /PATH on the product origin or pavaro://localhost/PATH");
      }
      options.page = value;
    } else if (name == "--store") {
      if (value == "eds") {
        options.store = calendar::StoreKind::eds;
      } else if (value == "vdir") {
        options.store = calendar::StoreKind::vdir;
      } else {
        return base::error("--store takes eds or vdir");
      }
    } else {
      const std::string digits(value);
      char* end = nullptr;
      const unsigned long seconds = std::strtoul(digits.c_str(), &end, 10);
      // strtoul alone is too lenient: it reads an empty string as 0, negates "-5" into a huge
      // number and stops quietly at the s of "90s". An overflow gives ULONG_MAX, which the upper
      // limit catches, and that limit also makes the cast to unsigned lossless. Since 0 is
      // refused, --timeout cannot switch off a default timeout.
      if (digits.empty() || digits[0] == '-' || *end != '\0' || seconds == 0 ||
          seconds > 24UL * 3600) {
        return base::error("--timeout takes a number of seconds from 1 to 86400");
      }
      options.timeout_seconds = static_cast<unsigned>(seconds);
    }
  }
  // Either one is enough, and giving both is accepted.
  if (options.serve.empty() && !options.proxy)
    return base::error("give --serve DIR or --proxy URL");
  if (options.page.empty()) return base::error("--page is missing");
  return options;
}

std::string dev_usage(const DevDefaults& defaults) {
  const std::string program(defaults.program);
  std::string text =
      "usage: " + program +
      " (--serve DIR | --proxy http://localhost:PORT) [--page /PATH]\n"
      "       [--store eds|vdir] [--exit-on-result] [--timeout SECONDS]\n"
      "\n"
      "Runs the Pavaro application on a page you are writing. The window opens\n"
      "https://pavaro.test/PATH, which the application treats as its product origin: the page\n"
      "gets the real page interface, the real `apple` command, the real access question and\n"
      "your real calendar store.\n"
      "\n"
      "  --serve DIR      serve the files of DIR on https://pavaro.test (and on the other test\n"
      "                   origins: www.pavaro.test, sub.pavaro.test, other.test)\n"
      "  --proxy URL      forward every request for https://pavaro.test to a development server\n"
      "                   on this machine (http://localhost:PORT, 127.0.0.1 or [::1] only) and\n"
      "                   answer with its responses; bodies up to 64 MiB out and 128 MiB back,\n"
      "                   answers are passed on whole (no WebSocket, no streamed events)\n"
      "  --page PATH      what the window opens: /PATH on https://pavaro.test, or\n"
      "                   pavaro://localhost/PATH for the built-in page";
  // The pieces before each choice end without a line break, because both branches supply it. With
  // a default page of "/beta/?desktop=1" the line ends in " (default /beta/?desktop=1)"; without
  // one it just ends.
  text += defaults.page ? " (default " + *defaults.page + ")\n" : "\n";
  text += "  --store KIND     the calendar store: eds or vdir";
  text += defaults.store ? " (default vdir)\n" : " (default: your own setting)\n";
  text += "  --exit-on-result print the first body a page POSTs to /__result and exit 0";
  text += defaults.exit_on_result
              ? " (always on\n                   here)\n"
              : "; without it\n                   every result is printed and the window stays\n";
  text += "  --timeout SECS   end after SECS seconds: exit 1 when no result came, else 0";
  text += defaults.timeout_seconds != 0
              ? " (default " + std::to_string(defaults.timeout_seconds) + ")\n"
              : "\n";
  text +=
      "  --help           this text\n"
      "  --version        the program's version\n"
      "\n"
      "A page POSTs a result to /__result on its own origin; it is printed on standard output.\n"
      "Without DISPLAY an Xvfb of its own is started, and without DBUS_SESSION_BUS_ADDRESS a\n"
      "session bus; both end with the program.\n";
  return text;
}

}  // namespace pavaro::testing
