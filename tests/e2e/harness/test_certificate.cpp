#include "tests/e2e/harness/test_certificate.h"

#include <filesystem>
#include <system_error>

namespace pavaro::testing {

namespace {

// Removes the scratch directory holding the key as soon as the certificate is loaded.
class ScratchDirectory {
 public:
  explicit ScratchDirectory(std::filesystem::path path) : path_(std::move(path)) {}
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace

std::variant<GObjectPtr<GTlsCertificate>, std::string> make_test_certificate(
    const std::vector<std::string>& hosts) {
  GErrorSlot error;
  GCharPtr made(g_dir_make_tmp("pavaro-test-origins-XXXXXX", error.out()));
  if (!made) return "cannot make a directory for the test certificate: " + error.message();
  const ScratchDirectory scratch{std::filesystem::path(made.get())};
  const std::string key = (scratch.path() / "key.pem").string();
  const std::string certificate = (scratch.path() / "certificate.pem").string();

  std::string names = "subjectAltName=";
  for (const std::string& host : hosts) {
    if (names.back() != '=') names += ',';
    names += "DNS:" + host;
  }
  const std::string subject = "/CN=" + hosts.front();
  const char* argv[] = {"openssl",
                        "req",
                        "-x509",
                        "-newkey",
                        "ec",
                        "-pkeyopt",
                        "ec_paramgen_curve:prime256v1",
                        "-nodes",
                        "-days",
                        "2",
                        "-subj",
                        subject.c_str(),
                        "-addext",
                        names.c_str(),
                        "-keyout",
                        key.c_str(),
                        "-out",
                        certificate.c_str(),
                        nullptr};
  GCharPtr errors;
  char* errors_out = nullptr;
  int status = 0;
  const gboolean spawned =
      g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr,
                   static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL),
                   nullptr, nullptr, nullptr, &errors_out, &status, error.out());
  errors.reset(errors_out);
  if (!spawned) return "cannot run openssl: " + error.message();
  if (!g_spawn_check_wait_status(status, error.out())) {
    return "openssl could not make the test certificate: " + error.message() + ": " +
           (errors ? errors.get() : "");
  }

  GObjectPtr<GTlsCertificate> loaded(
      g_tls_certificate_new_from_files(certificate.c_str(), key.c_str(), error.out()));
  if (!loaded) return "cannot load the test certificate: " + error.message();
  return loaded;
}

}  // namespace pavaro::testing
