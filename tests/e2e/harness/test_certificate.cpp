/*
 * Builds a self-signed certificate with GnuTLS and hands it to GIO as one object that also carries
 * its private key. The path is: generate the key, fill in the certificate, sign it, export both as
 * PEM text, and load that text through GIO. Nothing is written to disk. The GnuTLS objects sit in
 * owners that free them on each return, and a failure at any step becomes a text that names the
 * step.
 */
#include "tests/e2e/harness/test_certificate.h"

#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <ctime>
#include <memory>
#include <type_traits>

namespace pavaro::testing {

namespace {

// GnuTLS handles are pointer typedefs, so the alias below strips the pointer to get the type that
// unique_ptr expects.
struct PrivateKeyDeinit {
  void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
using PrivateKey = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, PrivateKeyDeinit>;

struct CertificateDeinit {
  void operator()(gnutls_x509_crt_t certificate) const { gnutls_x509_crt_deinit(certificate); }
};
using Certificate = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CertificateDeinit>;

// PEM text that GnuTLS allocated.
class Pem {
 public:
  Pem() = default;
  // A copy would free the same buffer twice.
  Pem(const Pem&) = delete;
  Pem& operator=(const Pem&) = delete;
  // The pointer starts out null, so an object whose export failed or never ran can be destroyed
  // too.
  ~Pem() { gnutls_free(datum_.data); }
  gnutls_datum_t* out() { return &datum_; }
  // Takes the length from the datum instead of looking for a terminating NUL.
  std::string text() const { return {reinterpret_cast<const char*>(datum_.data), datum_.size}; }

 private:
  gnutls_datum_t datum_{nullptr, 0};
};

std::string failure(const char* step, int code) {
  return std::string("cannot make the test certificate (") + step + "): " + gnutls_strerror(code);
}

}  // namespace

std::variant<base::GRef<GTlsCertificate>, std::string> make_test_certificate(
    const std::vector<std::string>& hosts) {
  gnutls_x509_privkey_t raw_key = nullptr;
  if (const int code = gnutls_x509_privkey_init(&raw_key); code < 0) return failure("key", code);
  const PrivateKey key(raw_key);
  if (const int code = gnutls_x509_privkey_generate(
          key.get(), GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
      code < 0) {
    return failure("key", code);
  }

  gnutls_x509_crt_t raw_certificate = nullptr;
  if (const int code = gnutls_x509_crt_init(&raw_certificate); code < 0) {
    return failure("certificate", code);
  }
  const Certificate certificate(raw_certificate);
  std::array<unsigned char, 16> serial{};
  gnutls_rnd(GNUTLS_RND_NONCE, serial.data(), serial.size());
  serial[0] &= 0x7f;  // a positive number
  const std::time_t now = std::time(nullptr);
  // hosts must hold at least one name; the first becomes the common name.
  const std::string& subject = hosts.front();
  // From here on each call runs only while code is not negative, so the first failure is kept and
  // reported once, after signing. Version 3 is what allows the extensions set below.
  int code = gnutls_x509_crt_set_version(certificate.get(), 3);
  if (code >= 0) code = gnutls_x509_crt_set_serial(certificate.get(), serial.data(), serial.size());
  // Starting an hour back keeps the certificate valid for a clock that runs slightly behind.
  if (code >= 0) code = gnutls_x509_crt_set_activation_time(certificate.get(), now - 3600);
  if (code >= 0) code = gnutls_x509_crt_set_expiration_time(certificate.get(), now + 2L * 86400);
  if (code >= 0) {
    code = gnutls_x509_crt_set_dn_by_oid(certificate.get(), GNUTLS_OID_X520_COMMON_NAME, 0,
                                         subject.data(), static_cast<unsigned>(subject.size()));
  }
  for (const std::string& host : hosts) {
    if (code >= 0) {
      // Appending keeps the names already added; each host gets its own entry.
      code = gnutls_x509_crt_set_subject_alt_name(certificate.get(), GNUTLS_SAN_DNSNAME,
                                                  host.data(), static_cast<unsigned>(host.size()),
                                                  GNUTLS_FSAN_APPEND);
    }
  }
  // Zero marks it as no certificate authority, and -1 leaves out the path length.
  if (code >= 0) code = gnutls_x509_crt_set_basic_constraints(certificate.get(), 0, -1);
  if (code >= 0) code = gnutls_x509_crt_set_key(certificate.get(), key.get());
  if (code >= 0) {
    // Signing comes last because the signature covers all the fields set above. The certificate is
    // passed as its own issuer, which makes it self-signed.
    code = gnutls_x509_crt_sign2(certificate.get(), certificate.get(), key.get(), GNUTLS_DIG_SHA256,
                                 0);
  }
  if (code < 0) return failure("certificate", code);

  Pem certificate_pem;
  Pem key_pem;
  code = gnutls_x509_crt_export2(certificate.get(), GNUTLS_X509_FMT_PEM, certificate_pem.out());
  if (code >= 0) {
    code = gnutls_x509_privkey_export2_pkcs8(key.get(), GNUTLS_X509_FMT_PEM, nullptr,
                                             GNUTLS_PKCS_PLAIN, key_pem.out());
  }
  if (code < 0) return failure("export", code);

  // GIO finds the certificate and its key in the same PEM text; a TLS server needs both.
  const std::string pem = certificate_pem.text() + key_pem.text();
  GErrorSlot error;
  base::GRef<GTlsCertificate> loaded(
      g_tls_certificate_new_from_pem(pem.c_str(), static_cast<gssize>(pem.size()), error.out()));
  if (!loaded) return "cannot load the test certificate: " + error.message();
  return loaded;
}

}  // namespace pavaro::testing
